"""Boxes cut over pages. Each page shows a slice of the box (CSS
box-decoration-break: slice, as browsers print it): its background over the
slice, its side borders, its top border where it begins and its bottom
border where it ends. Under PDF/UA the box stays one structure element,
whose content on later pages is referenced with the page named. Pages are
read back with pdftoppm (pixels, antialiasing off), pdftotext and pikepdf."""
import io
import os
import shutil
import subprocess
import tempfile

import pytest

import vellum
from pdf_checks import qpdf_check, run_tool, ua_problems, words_of

pikepdf = pytest.importorskip("pikepdf")
needs_poppler = pytest.mark.skipif(shutil.which("pdftoppm") is None, reason="poppler-utils")

FILL = (0xdd, 0xe6, 0xff)
BLUE = (0, 0, 0xc0)
RED = (0xc0, 0, 0)
A4_HEIGHT = 841.89
MARGIN = 56.69  # 20 mm, in points


class Page:
    """One page rendered at 72 dpi: a pixel per point."""

    def __init__(self, width, height, data):
        self.width, self.height, self.data = width, height, data

    def at(self, x, y):
        i = 3 * (int(y) * self.width + int(x))
        return tuple(self.data[i:i + 3])

    def column(self, x):
        return [self.at(x, y) for y in range(self.height)]

    def count(self, colour):
        return sum(1 for i in range(0, len(self.data), 3) if tuple(self.data[i:i + 3]) == colour)


def pages_of(pdf):
    with tempfile.TemporaryDirectory() as tmp:
        path = os.path.join(tmp, "doc.pdf")
        with open(path, "wb") as f:
            f.write(pdf)
        subprocess.run(["pdftoppm", "-r", "72", "-aa", "no", "-aaVector", "no", path,
                        os.path.join(tmp, "p")], check=True)
        pages = []
        for name in sorted(n for n in os.listdir(tmp) if n.endswith(".ppm")):
            with open(os.path.join(tmp, name), "rb") as f:
                magic, width, height, _, data = f.read().split(maxsplit=4)
            assert magic == b"P6"
            pages.append(Page(int(width), int(height), data))
        return pages


def rows(column, colour):
    return [y for y, c in enumerate(column) if c == colour]


CARD_CSS = """.card { background: #dde6ff; border: 2px solid #0000c0;
                      border-left: 8px solid #c00000; padding: 10px }"""


@needs_poppler
def test_a_card_over_pages_shows_its_fill_and_borders_on_every_page():
    paragraphs = "".join(f"<p>Paragraph {i} of the card, a few words.</p>" for i in range(60))
    # A footnote called on the first page: no slice covers its band.
    html = (f"<div class='card'><p>Called<t:footnote>The note.</t:footnote></p>"
            f"{paragraphs}</div>")
    pdf = vellum.render(html, {}, CARD_CSS)
    qpdf_check(pdf)
    pages = pages_of(pdf)
    assert len(pages) == 3
    for i, page in enumerate(pages):
        # The left border and the fill all down the body, but not in the
        # margins; the top border on the first page only, the bottom border
        # on the last only (x = 500 is right of every line of text).
        left = rows(page.column(MARGIN + 3), RED)
        fill = rows(page.column(500), FILL)
        blue = rows(page.column(500), BLUE)
        assert left and fill, i
        assert min(left) >= MARGIN - 1 and max(left) <= A4_HEIGHT - MARGIN + 1, i
        assert min(fill) - 3 <= min(left), i
        assert bool(blue and min(blue) <= MARGIN + 2) == (i == 0), i
        assert bool(blue and max(blue) > MARGIN + 2) == (i == len(pages) - 1), i
        if i < len(pages) - 1:
            assert max(left) >= A4_HEIGHT - MARGIN - 60, i
    # The first page's slice ends above the footnote band.
    [note] = [w for w in words_of(pdf) if w[0] == "note."]
    first = pages[0].column(500)
    assert max(rows(first, FILL)) < note[2] - 5
    assert max(rows(pages[0].column(MARGIN + 3), RED)) < note[2] - 5


@needs_poppler
def test_a_frame_one_millimetre_taller_than_the_body_ends_on_the_next_page():
    # A4's body is 257 mm high: the frame's last millimetre and its bottom
    # border go to the second page, and what follows comes after them.
    pdf, diagnostics, count = vellum.compile(
        "<div class='f'><p>framed</p></div><p>after</p>").render_full(
        {}, ".f { height: 258mm; border: 3px solid #c00000; background: #dde6ff }")
    assert count == 2 and diagnostics == []
    first, second = pages_of(pdf)
    # Top border and sides down to the body's foot on the first page.
    top = rows(first.column(300), RED)
    assert top and min(top) <= MARGIN + 1 and max(top) <= MARGIN + 3
    left = rows(first.column(MARGIN + 1), RED)
    assert min(left) <= MARGIN + 1 and max(left) >= A4_HEIGHT - MARGIN - 2
    # The rest at the top of the second: about 1 mm of fill and the bottom
    # border, 2.83 + 4.5 points in all.
    end = rows(second.column(300), RED)
    assert end and MARGIN + 5 <= min(end) and max(end) <= MARGIN + 9
    assert rows(second.column(300), FILL)
    assert not rows(second.column(300), FILL)[-1] > max(end)
    # What follows is on the second page, below the frame.
    [after] = [w for w in words_of(pdf) if w[0] == "after"]
    assert after[2] > max(end) + 3
    assert "after" in run_tool(["pdftotext", "-f", "2", "-l", "2", None, "-"], pdf)


# Each kind of box the walker cuts shows its fill on every page it spans.
KINDS = {
    "div": ("<div class='x'>{}</div>", ".x {{ background: #dde6ff }}"),
    "section": ("<section class='x'>{}</section>", ".x {{ background: #dde6ff }}"),
    "table": ("<table class='x'>{}</table>", ".x {{ background: #dde6ff }}"),
    "flex": ("<div class='x'>{}</div>",
             ".x {{ display: flex; flex-direction: column; background: #dde6ff }}"),
    "grid": ("<div class='x'>{}</div>", ".x {{ display: grid; background: #dde6ff }}"),
    # A row taller than a page: both cells, the short one's empty remainder
    # included.
    "cells of a tall row": ("<table><tr><td class='x'>{}</td><td class='x'>short</td></tr></table>",
                            ".x {{ background: #dde6ff }}"),
}


@needs_poppler
@pytest.mark.parametrize("kind", KINDS)
def test_every_kind_of_box_cut_over_pages_shows_its_slices(kind):
    html, css = KINDS[kind]
    inner = ("<p>" + " words" * 1500 + "</p>" if kind == "cells of a tall row" else
             "".join(f"<tr><td>row {i}</td></tr>" if kind == "table" else f"<p>Line {i}</p>"
                     for i in range(90)))
    pages = pages_of(vellum.render(html.format(inner), {}, css.format()))
    assert len(pages) >= 2
    for i, page in enumerate(pages):
        assert page.count(FILL) > 1_000, i
    if kind == "cells of a tall row":
        # The short cell beside the long one shows on both pages.
        for page in pages:
            assert rows(page.column(520), FILL), page


def structure(pdf):
    """The structure tree as (type, [kids]) from the Document element down,
    and every marked-content reference (element type, its page, the MCR's
    page)."""
    doc = pikepdf.open(io.BytesIO(pdf))
    pages = {p.obj.objgen: i for i, p in enumerate(doc.pages)}
    refs = []

    def walk(elem):
        kids = elem.get("/K")
        kids = kids if isinstance(kids, pikepdf.Array) else [kids] if kids is not None else []
        out = []
        for kid in kids:
            if isinstance(kid, pikepdf.Dictionary) and kid.get("/Type") == "/MCR":
                refs.append((str(elem.S), pages[elem.Pg.objgen], pages[kid.Pg.objgen]))
            elif isinstance(kid, pikepdf.Dictionary) and kid.get("/Type") == "/StructElem":
                out.append(walk(kid))
        return (str(elem.S), out)

    return walk(doc.Root.StructTreeRoot.K), refs, len(doc.pages)


def content_pages(pdf):
    """The pages the content of the Document element's first kid lies on:
    its elements' pages and those of the marked content they reference."""
    doc = pikepdf.open(io.BytesIO(pdf))
    index = {p.obj.objgen: i for i, p in enumerate(doc.pages)}
    found = set()
    stack = [doc.Root.StructTreeRoot.K.K[0]]
    while stack:
        elem = stack.pop()
        kids = elem.get("/K")
        for kid in kids if isinstance(kids, pikepdf.Array) else [kids]:
            if isinstance(kid, pikepdf.Dictionary) and kid.get("/Type") == "/StructElem":
                stack.append(kid)
            elif isinstance(kid, pikepdf.Dictionary) and kid.get("/Type") == "/MCR":
                found.add(index[kid.Pg.objgen])
            elif isinstance(kid, int):
                found.add(index[elem.Pg.objgen])
    return found


LONG = {
    "table": ("<table><thead><tr><th>Number</th><th>Name</th></tr></thead><tbody>"
              + "".join(f"<tr><td>{i}</td><td>row {i}</td></tr>" for i in range(90))
              + "</tbody></table>", "/Table"),
    "list": ("<ul>" + "".join(f"<li>item {i}</li>" for i in range(90)) + "</ul>", "/L"),
    "paragraph": ("<p>" + " ".join(["word"] * 1200) + "</p>", "/P"),
    "div": ("<div>" + "".join(f"<p>Paragraph {i}</p>" for i in range(150)) + "</div>", "/Div"),
}


@pytest.mark.parametrize("name", LONG)
def test_an_element_over_pages_is_one_structure_element(name):
    html, kind = LONG[name]
    pdf = vellum.render(html, {}, "", pdf_ua=True)
    qpdf_check(pdf)
    assert ua_problems(pdf) == []
    (document, [(top, kids)]), refs, page_count = structure(pdf)
    assert document == "/Document" and page_count >= 2
    assert top == kind
    # It holds content of every page.
    assert content_pages(pdf) == set(range(page_count))
    if name == "table":
        # One header row (its repeats are artifacts), then the 90 rows.
        assert [k for k, _ in kids] == ["/TR"] * 91
        assert [k for k, _ in kids[0][1]] == ["/TH", "/TH"]
        assert all([k for k, _ in row] == ["/TD", "/TD"] for _, row in kids[1:])
    if name == "list":
        assert all(k == "/LI" and [b for b, _ in body] == ["/LBody"] for k, body in kids)
        assert len(kids) == 90


@needs_poppler
def test_repeated_header_rows_are_read_once():
    pdf = vellum.render(LONG["table"][0], {}, "", pdf_ua=True)
    pages = len(pikepdf.open(io.BytesIO(pdf)).pages)
    assert pages >= 2
    # Drawn on every page, read once: the tagged text has it once.
    assert [w[0] for w in words_of(pdf)].count("Number") == pages
    with tempfile.NamedTemporaryFile(suffix=".pdf") as f:
        f.write(pdf)
        f.flush()
        tagged = subprocess.run(["pdfinfo", "-struct-text", f.name], capture_output=True,
                                check=True, text=True).stdout
    assert tagged.count('"Number"') == 1


def test_table_cells_carry_their_scope_and_spans():
    html = """<table><thead><tr><th>a</th><th colspan="2">b</th></tr></thead>
        <tr><th>r1</th><td rowspan="2">x</td><td>y</td></tr>
        <tr><th>r2</th><td>z</td></tr>
        <tr><th>h1</th><th>h2</th><th>h3</th></tr></table>"""
    pdf = vellum.render(html, {}, "", pdf_ua=True)
    assert ua_problems(pdf) == []
    doc = pikepdf.open(io.BytesIO(pdf))
    table = doc.Root.StructTreeRoot.K.K[0]
    attrs = []
    for row in table.K:
        cells = []
        for cell in row.K:
            a = cell.get("/A")
            a = dict(a[0].items()) if a is not None else {}
            cells.append((str(cell.S), {k: str(v) if isinstance(v, pikepdf.Name) else int(v)
                                        for k, v in a.items() if k != "/O"}))
        attrs.append(cells)
    assert attrs == [
        [("/TH", {"/Scope": "/Column"}), ("/TH", {"/Scope": "/Column", "/ColSpan": 2})],
        [("/TH", {"/Scope": "/Row"}), ("/TD", {"/RowSpan": 2}), ("/TD", {})],
        [("/TH", {"/Scope": "/Row"}), ("/TD", {})],
        [("/TH", {"/Scope": "/Column"})] * 3,
    ]


def test_footnotes_and_endnotes_are_notes():
    html = ("<p>A call<t:footnote>" + " ".join(["long"] * 1500) + "</t:footnote>"
            " and an endnote<t:endnote>The endnote.</t:endnote>.</p>"
            "<p>Another call<t:footnote>The short note.</t:footnote></p><t:endnotes/>")
    pdf = vellum.render(html, {}, "", pdf_ua=True)
    assert ua_problems(pdf) == []
    (_, kids), refs, _ = structure(pdf)
    notes = [k for k, _ in kids if k == "/Note"]
    # The two footnotes at the root, after the body of their page; the
    # endnote inside the endnotes block. The long footnote runs on to the
    # next page as one Note.
    assert len(notes) == 2
    assert ("/Div", [("/Note", [])]) in kids
    assert any(kind == "/Note" and started < on for kind, started, on in refs)
    ids = pikepdf.open(io.BytesIO(pdf)).Root.StructTreeRoot.IDTree.Names
    assert [bytes(ids[i]) for i in range(0, len(ids), 2)] == [b"note-1", b"note-2", b"note-3"]


def test_a_link_on_the_second_page_of_a_paragraph_stays_tagged():
    html = "<p>" + " ".join(["word"] * 900) + " <a href='#end'>the link</a> tail</p>" \
           "<p><t:anchor name='end'></t:anchor>End.</p>"
    pdf = vellum.render(html, {}, "", pdf_ua=True)
    assert ua_problems(pdf) == []
    (_, kids), refs, pages = structure(pdf)
    assert pages == 2 and [k for k, _ in kids] == ["/P", "/P"]
    assert ("/Link", []) in kids[0][1]


def damaged(pdf, damage):
    doc = pikepdf.open(io.BytesIO(pdf))
    damage(doc)
    out = io.BytesIO()
    doc.save(out)
    return ua_problems(out.getvalue())


def first(doc, kind):
    stack = [doc.Root.StructTreeRoot.K]
    while stack:
        elem = stack.pop(0)
        if str(elem.get("/S")) == kind:
            return elem
        kids = elem.get("/K")
        for k in kids if isinstance(kids, pikepdf.Array) else [kids]:
            if isinstance(k, pikepdf.Dictionary) and k.get("/Type") == "/StructElem":
                stack.append(k)


def drop_mcr(doc):
    p = first(doc, "/P")
    p.K = pikepdf.Array([k for k in p.K if not isinstance(k, pikepdf.Dictionary)])


def claim_twice(doc):
    p = first(doc, "/P")
    doc.Root.StructTreeRoot.K.K.append(pikepdf.Dictionary(
        Type=pikepdf.Name.StructElem, S=pikepdf.Name.P, P=doc.Root.StructTreeRoot.K, Pg=p.Pg,
        K=pikepdf.Array([0])))


@pytest.mark.parametrize("html, damage, problem", [
    (LONG["paragraph"][0], drop_mcr, "belongs to no element"),
    (LONG["paragraph"][0], claim_twice, "claimed by two elements"),
    (LONG["paragraph"][0], lambda doc: first(doc, "/P").K.append(9999),
     "claimed but not painted"),
    (LONG["list"][0], lambda doc: setattr(first(doc, "/LI"), "P", doc.Root.StructTreeRoot.K),
     "/P does not point at its parent"),
    (LONG["list"][0], lambda doc: setattr(first(doc, "/L"), "S", pikepdf.Name.Div),
     "/LI stands in /Div"),
    (LONG["table"][0], lambda doc: first(doc, "/TH").__delitem__("/A"), "TH without a Scope"),
], ids=["mcr dropped", "claimed twice", "not painted", "wrong parent", "item outside list",
        "scope dropped"])
def test_ua_checker_catches_broken_structure(html, damage, problem):
    pdf = vellum.render(html, {}, "", pdf_ua=True)
    assert ua_problems(pdf) == []
    found = damaged(pdf, damage)
    assert any(problem in p for p in found), found
