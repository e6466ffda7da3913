"""Pagination end to end: pages keep the laid-out geometry, and content that
sits side by side continues side by side. Positions are read back with
pdftotext -bbox (points from the page's top-left corner; px = pt / 0.75)."""

import html
import os
import re
import shutil
import subprocess
import sys
import textwrap

import pytest

import vellum
from pdf_checks import qpdf_check

pytestmark = pytest.mark.skipif(shutil.which("pdftotext") is None, reason="poppler-utils")

CSS = "body{margin:0} p{margin:0;font-family:Inter;font-size:16px;line-height:20px}"
WORD = re.compile(
    r'<word xMin="([\d.]+)" yMin="([\d.]+)" xMax="([\d.]+)" yMax="([\d.]+)">(.*?)</word>')


def words(pdf):
    """(page, text, x, y) of every word, page by page in content order."""
    return [(page, text, x, y) for page, text, x, y, _, _ in word_boxes(pdf)]


def where(pdf, word):
    """(page, x, y) of the only occurrence of `word`."""
    hits = [(p, x, y) for p, w, x, y in words(pdf) if w == word]
    assert len(hits) == 1, (word, hits)
    return hits[0]


def render(body, css=CSS):
    pdf, diagnostics, pages = vellum.compile(body).render_full({}, css)
    return pdf, pages


def numbered(tag, n):
    return " ".join(f"{tag}{i:04d}" for i in range(n))


def reading_order(found):
    """The words as read: page by page, line by line (words whose tops lie
    within 6 pt of the line's first word), left to right."""
    order = []
    for page in sorted({p for p, *_ in found}):
        rest = sorted((y, x, w) for p, w, x, y in found if p == page)
        while rest:
            top = rest[0][0]
            line = [r for r in rest if r[0] - top < 6]
            rest = [r for r in rest if r[0] - top >= 6]
            order += [w for _, _, w in sorted(line, key=lambda r: r[1])]
    return order


# Each case: a document whose word "W" lands on `page` at `dy` px below where
# a first paragraph with no margin starts.
@pytest.mark.parametrize("body, page, dy", [
    pytest.param('<p style="margin-top:200px">W</p>', 0, 200,
                 id="the first page keeps the space above the first block"),
    pytest.param('<p>a</p><p style="margin-top:40px;break-before:page">W</p>', 1, 40,
                 id="a forced break keeps the space above the next block"),
    pytest.param('<p>a</p><section><p style="margin-top:50px;break-before:page">W</p></section>',
                 1, 50, id="so does a forced break inside a section"),
    pytest.param('<div style="height:960px"></div><p style="margin-top:40px">W</p>', 1, 0,
                 id="an unforced break drops it"),
    pytest.param('<p>a</p><p style="position:relative;top:30px">b</p><p>W</p>', 0, 40,
                 id="a relative offset moves only its own box"),
    pytest.param('<p>a</p><div style="position:absolute;top:300px;height:500px">x</div><p>W</p>',
                 0, 20, id="an absolutely positioned box pushes nothing"),
    pytest.param('<div style="position:fixed;top:0;left:400px;height:900px">x</div><p>W</p>', 0, 0,
                 id="nor does a fixed box"),
    pytest.param('<p>a</p><p style="margin-top:-10px">W</p>', 0, 10,
                 id="a negative top margin stays negative"),
    pytest.param('<p style="margin-top:30px;break-before:page">W</p>', 0, 30,
                 id="a forced break before the first content leaves no blank page"),
    pytest.param('<section><div><p style="break-before:page">W</p></div></section><p>b</p>', 0, 0,
                 id="nor does one before nested first content"),
])
def test_blocks_land_where_layout_put_them(body, page, dy):
    _, _, ref_y = where(render("<p>W</p>")[0], "W")
    got_page, _, y = where(render(body)[0], "W")
    assert got_page == page
    assert y - ref_y == pytest.approx(dy * 0.75, abs=0.2)


def test_text_runs_beside_a_top_level_float():
    body = ('<div style="float:left;width:150px;height:100px;margin-right:10px"></div>'
            f"<p>{numbered('F', 400)}</p>")
    found = words(render(body)[0])
    _, _, top = where(render("<p>W</p>")[0], "W")
    first = [(x, y) for p, w, x, y in found if w == "F0000"][0]
    assert first[1] == pytest.approx(top, abs=0.2)  # on the first line, beside the float
    assert first[0] == pytest.approx(56.69 + 160 * 0.75, abs=0.5)
    below = [x for p, w, x, y in found if p == 0 and y > top + 100 * 0.75]
    assert min(below) == pytest.approx(56.69, abs=0.5)  # lines below the float start flush
    assert reading_order(found) == numbered("F", 400).split()


def test_a_float_at_the_foot_of_a_page_moves_with_the_text_beside_it():
    body = ('<div style="height:900px"></div>'
            '<div style="float:left;width:150px;height:120px;margin-right:10px"></div>'
            f"<p>{numbered('G', 30)}</p>")
    page, x, _ = where(render(body)[0], "G0000")
    assert page == 1 and x == pytest.approx(56.69 + 160 * 0.75, abs=0.5)


def columns(found, prefix):
    return [(p, x, y) for p, w, x, y in found if w.startswith(prefix)]


def test_flex_columns_continue_side_by_side():
    body = ('<div style="display:flex;gap:20px">'
            f'<div style="flex:1"><p>{numbered("L", 700)}</p></div>'
            f'<div style="flex:1"><p>{numbered("R", 950)}</p></div></div><p>After</p>')
    pdf, pages = render(body)
    found = words(pdf)
    left, right = columns(found, "L"), columns(found, "R")
    # Side by side: as many pages as the longer column needs, not the sum.
    assert pages == 4
    assert max(p for p, *_ in left) == 2
    for page in range(3):
        # Both columns start each page at its top.
        assert min(y for p, x, y in left if p == page) == pytest.approx(
            min(y for p, x, y in right if p == page), abs=0.2)
    assert min(x for *_, x, y in right) > max(x for *_, x, y in left)
    assert [w for w in reading_order(found) if w[0] == "L"] == numbered("L", 700).split()
    assert [w for w in reading_order(found) if w[0] == "R"] == numbered("R", 950).split()
    # What follows keeps its laid-out distance below the longer column (as
    # on one page tall enough for all of it).
    tall = render(body, CSS + " @page{size:210mm 3000mm}")[0]
    gap = where(tall, "After")[2] - max(y for p, x, y in columns(words(tall), "R"))
    page, _, y = where(pdf, "After")
    assert page == 3 and y - max(y for p, x, y in right if p == 3) == pytest.approx(gap, abs=0.2)


def test_grid_rows_keep_their_cells_level():
    css = CSS + " .g{display:grid;grid-template-columns:repeat(4,1fr)}"
    body = '<div class="g">' + "".join(f"<p>C{i:03d}</p>" for i in range(240)) + "</div>"
    pdf, pages = render(body, css)
    at = {w: (p, y) for p, w, x, y in words(pdf)}
    assert pages == 2
    for row in range(60):
        cells = {at[f"C{4 * row + c:03d}"] for c in range(4)}
        assert len(cells) == 1, (row, cells)  # same page, same top


def test_table_row_taller_than_a_page_splits_with_its_cells_side_by_side():
    css = CSS + " td,th{vertical-align:top;padding:0} table{border-spacing:0;width:100%}"
    body = ('<table><thead><tr><th><p>Head</p></th><th><p>Head</p></th></tr></thead>'
            f'<tr><td><p>{numbered("A", 700)}</p></td><td><p>{numbered("B", 700)}</p></td></tr>'
            '</table>')
    pdf, pages = render(body, css)
    found = words(pdf)
    heads = [(p, y) for p, w, x, y in found if w == "Head"]
    assert pages >= 3 and sorted({p for p, _ in heads}) == list(range(pages))
    for page in range(pages):
        head_y = min(y for p, y in heads if p == page)
        a = min(y for p, x, y in columns(found, "A") if p == page)
        b = min(y for p, x, y in columns(found, "B") if p == page)
        # The header row tops each page; both cells continue right below it.
        assert a == pytest.approx(b, abs=0.2) and a == pytest.approx(head_y + 15, abs=0.2)
    assert [w for w in reading_order(found) if w[0] == "A"] == numbered("A", 700).split()


def test_inline_boxes_and_links_keep_their_place_when_a_paragraph_splits():
    # The link and the inline box stand on the first of the paragraph's pages.
    source = (numbered("P", 300) + ' <a href="#end">LINK</a> LINKAFTER '
              '<span style="display:inline-block">INLINEBOX</span> BOXAFTER ' + numbered("Q", 500))
    pdf, pages = render(f"<p>{source}</p><t:anchor name='end'/>")
    assert pages == 2 and where(pdf, "LINK")[0] == where(pdf, "INLINEBOX")[0] == 0
    order = reading_order(words(pdf))
    expected = re.sub(r"<[^>]*>", "", source).split()
    assert order == expected


def test_one_paragraph_of_many_lines_paginates_in_linear_time(tmp_path):
    # 400,000 lines of a listing: paginated in linear time the whole render
    # takes about five seconds; grouping each line by a search through the
    # lines before it takes over half a minute.
    out = tmp_path / "listing.pdf"
    script = textwrap.dedent(f"""
        import vellum
        lines = "\\n".join(f"line {{i}}" for i in range(400000))
        body = '<p style="white-space:pre;margin:0">' + lines + '</p>'
        pdf, diagnostics, pages = vellum.compile(body).render_full()
        open({str(out)!r}, "wb").write(pdf)
        print(pages, len(diagnostics))
    """)
    env = dict(os.environ, PYTHONPATH=os.path.dirname(vellum.__path__[0]))
    done = subprocess.run([sys.executable, "-c", script], capture_output=True, text=True,
                          timeout=30, env=env)
    assert done.returncode == 0, done.stderr
    pages, lints = map(int, done.stdout.split())
    assert lints == 0 and 8000 <= pages <= 8100  # 50 lines a page, give or take rounding

    def page_text(n):
        return subprocess.run(["pdftotext", "-f", str(n), "-l", str(n), str(out), "-"],
                              capture_output=True, text=True, check=True).stdout.split("\n")

    assert page_text(1)[0] == "line 0" and "line 399999" in page_text(pages)


def test_header_rows_that_leave_no_room_do_not_repeat():
    # The header runs past the first page's foot; repeated, it would leave the
    # next page no room for a row, so that page goes without it and holds
    # every row.
    body = ("<table><thead><tr><th style='height:1200px'>Head</th></tr></thead>"
            + "".join(f"<tr><td>Row{i}</td></tr>" for i in range(5)) + "</table>")
    pdf, pages = render(body)
    found = words(pdf)
    assert pages == 2
    assert [p for p, w, *_ in found if w == "Head"] == [0]
    rows = [(p, y) for p, w, x, y in found if w.startswith("Row")]
    assert [p for p, _ in rows] == [1] * 5
    assert rows[0][1] == pytest.approx(56.69 + 0.75, abs=0.2)  # at the top, below the padding
    assert all(y < 785 for _, y in rows)


@pytest.mark.parametrize("box", ["", "border:2px solid;padding:3px"])
def test_table_caption_header_and_footer_over_pages(box):
    # A table's border encloses its rows below the caption; split, the table
    # draws its content on each page, as any box does, without its border.
    body = (f"<table style='width:100%;{box}'><caption>Caption</caption>"
            "<thead><tr><th>Head</th></tr></thead><tbody>"
            + "".join(f"<tr><td>Row{i:02d}</td></tr>" for i in range(90))
            + "</tbody><tfoot><tr><td>Foot</td></tr></tfoot></table>")
    pdf, pages = render(body)
    found = words(pdf)
    at = {w: (p, y) for p, w, x, y in found}
    assert pages == 3
    # The caption stands above the header where the table starts; the
    # header tops every later page; the footer comes once, after the rows.
    assert at["Caption"][0] == 0 and at["Caption"][1] < min(y for p, w, x, y in found
                                                            if w == "Head" and p == 0)
    for page in range(1, pages):
        assert min((y, w) for p, w, x, y in found if p == page)[1] == "Head"
    assert [p for p, w, *_ in found if w == "Foot"] == [2]
    assert at["Foot"][1] > at["Row89"][1]
    rows = [w for w in reading_order(found) if w.startswith("Row")]
    assert rows == [f"Row{i:02d}" for i in range(90)]


# Content whose top lies below the body even at the top of a fresh page goes
# to the top of the next page; every word reaches a page.
@pytest.mark.parametrize("body, expected, lints, pages", [
    pytest.param('<table><td style="padding-top:1000px"><img><br>b</td></table>', ["b"], 0, 2,
                 id="a leaf and a line below a cell's top padding"),
    pytest.param('<table><td style="padding-top:3000px">far down</td><td>beside</td></table>',
                 ["far", "down", "beside"], 0, 2, id="a cell's padding taller than pages"),
    pytest.param('<p style="margin-top:3000px">far</p><p>next</p>', ["far", "next"], 0, 2,
                 id="space above the first block taller than pages"),
    pytest.param('<div style="padding-top:3000px"><div style="height:2000px"></div>'
                 '<p>after</p></div>', ["after"], 2, 3,
                 id="a block taller than the body below it"),
])
def test_content_below_a_fresh_pages_body_starts_the_next_page(body, expected, lints, pages):
    pdf, diagnostics, count = vellum.compile(body).render_full({}, CSS)
    qpdf_check(pdf)
    assert sorted(w for _, w, *_ in words(pdf)) == sorted(expected)
    assert [d["message"] for d in diagnostics if d["code"] == "RegionOverflow"] == (
        ["content taller than the page body was clipped"] * lints)
    assert count == pages


def test_a_body_of_a_few_pixels_still_paginates():
    pdf = vellum.render('<table><b b"><figure ', {}, "@page { size: 200px 7px; margin: 1px }")
    qpdf_check(pdf)


@pytest.mark.parametrize("body, css, message", [
    pytest.param('<table><b b"><figure ', "@page { size: 10px 10px; margin: calc(100% - 10px) }",
                 "10\u00d710 px page with margins of 75.59 px", id="page smaller than its margins"),
    pytest.param("<p>x</p>", "@page { size: 100px 3000px; margin: 10px 50px 20px 50px }",
                 "100\u00d73000 px page with margins of 10 50 20 50 px", id="no width"),
    pytest.param('<t:running-header><div style="height:60px">H</div></t:running-header>'
                 '<t:running-footer><div style="height:60px">F</div></t:running-footer><p>x</p>',
                 "@page { size: 300px 200px; margin: 50px }",
                 "300\u00d7200 px page with margins of 50 px and running header and footer "
                 "bands of 50 and 50 px", id="bands fill the body"),
])
def test_a_page_without_room_for_a_body_fails_naming_the_page_rule(body, css, message):
    with pytest.raises(vellum.VellumPdfError) as e:
        vellum.render(body, {}, css)
    assert e.value.code == "Render"
    assert e.value.span == {"line": 0, "col": 0, "byte_offset": 0}
    assert str(e.value) == "@page leaves no room for the page body: " + message


def word_boxes(pdf):
    """(page, text, x0, y0, x1, y1) of every word, in points."""
    out = subprocess.run(["pdftotext", "-bbox", "-", "-"], input=pdf, capture_output=True,
                         check=True).stdout.decode()
    found = []
    for page, body in enumerate(out.split("<page ")[1:]):
        for m in WORD.finditer(body):
            found.append((page, html.unescape(m.group(5)))
                         + tuple(float(m.group(i)) for i in range(1, 5)))
    return found


A4_BODY_TOP = 75.59055 * 0.75
A4_BODY_FOOT = (1122.5198 - 75.59055) * 0.75
BANDS = ('<t:running-header><div style="height:40px">Head</div></t:running-header>'
         '<t:running-footer><div style="height:30px">Foot</div></t:running-footer>')
PINNED_CSS = "body{margin:0} div, p{margin:0;font-family:Inter;font-size:16px;line-height:normal}"


# Fixed boxes, and absolutely positioned boxes with no positioned ancestor,
# take the first page's body as their containing block: `edge` of the word
# "Pin" lies at `at` pt, on the first page, drawn once.
@pytest.mark.parametrize("body, edge, at", [
    pytest.param('<p>First line</p><div style="position:fixed;bottom:0">Pin</div>',
                 "bottom", A4_BODY_FOOT, id="fixed, bottom 0"),
    pytest.param('<p>First line</p><div><div style="position:absolute;bottom:0">Pin</div></div>',
                 "bottom", A4_BODY_FOOT, id="absolute, bottom 0"),
    pytest.param('<p>First line</p><div style="display:flex"><div>Beside</div>'
                 '<div style="position:absolute;bottom:0">Pin</div></div>',
                 "bottom", A4_BODY_FOOT, id="absolute in a flex container, bottom 0"),
    pytest.param('<p>First line</p><div style="display:grid"><div>Beside</div>'
                 '<div style="position:absolute;bottom:0">Pin</div></div>',
                 "bottom", A4_BODY_FOOT, id="absolute in a grid container, bottom 0"),
    pytest.param(BANDS + '<p>First line</p><div style="position:fixed;bottom:0">Pin</div>',
                 "bottom", (1122.5198 - 75.59055 - 30) * 0.75, id="above a running footer"),
    pytest.param('<p>First line</p><div style="position:absolute;top:50%">Pin</div>',
                 "top", A4_BODY_TOP + (1122.5198 - 2 * 75.59055) / 2 * 0.75, id="top 50%"),
    pytest.param(BANDS + '<p>First line</p><div style="position:absolute;top:50%">Pin</div>',
                 "top", (75.59055 + 40 + (1122.5198 - 2 * 75.59055 - 70) / 2) * 0.75,
                 id="top 50% between running bands"),
    pytest.param('<p>First line</p><div style="position:absolute;top:0;height:50%">'
                 '<div style="position:absolute;bottom:0">Pin</div></div>',
                 "bottom", A4_BODY_TOP + (1122.5198 - 2 * 75.59055) / 2 * 0.75, id="height 50%"),
])
def test_boxes_pinned_to_the_first_pages_body(body, edge, at):
    pdf, diagnostics, pages = vellum.compile(body).render_full({}, PINNED_CSS)
    assert pages == 1 and diagnostics == []
    found = word_boxes(pdf)
    pin = [b for b in found if b[1] == "Pin"]
    assert len(pin) == 1
    _, _, x0, y0, x1, y1 = pin[0]
    assert (y1 if edge == "bottom" else y0) == pytest.approx(at, abs=0.2)
    # Nothing else lies under it, and the first line stays where it was.
    for _, w, a0, b0, a1, b1 in found:
        if w != "Pin":
            assert a1 <= x0 or a0 >= x1 or b1 <= y0 + 0.01 or b0 >= y1 - 0.01, w
    first = [b for b in found if b[1] == "First"][0]
    ref = [b for b in word_boxes(vellum.render(body.split("<p>")[0] + "<p>First line</p>", {},
                                               PINNED_CSS)) if b[1] == "First"][0]
    assert first[3] == pytest.approx(ref[3], abs=0.01)


def test_a_pinned_box_stays_on_the_first_page_whatever_the_flow_does():
    # Pinned inside a block that starts on the second page, and beside a
    # paragraph that crosses the first page's foot.
    paragraphs = "".join(f"<p>{numbered(f'P{i}x', 12)}</p>" for i in range(40))
    body = ('<div style="position:fixed;bottom:0;left:600px">Early</div>' + paragraphs
            + '<div><p>Last</p><div style="position:fixed;bottom:0">Late</div></div>')
    pdf, diagnostics, pages = vellum.compile(body).render_full({}, PINNED_CSS)
    found = word_boxes(pdf)
    assert pages == 2 and diagnostics == []
    assert [b[0] for b in found if b[1] == "Last"] == [1]
    for name in ("Early", "Late"):
        (page, _, _, _, _, bottom), = [b for b in found if b[1] == name]
        assert page == 0 and bottom == pytest.approx(A4_BODY_FOOT, abs=0.2)


ROWS = "".join(f"<tr><td>Row {i}</td><td>{i * 7}</td></tr>" for i in range(80))


# Content that lands outside every page is reported, each cause once.
@pytest.mark.parametrize("body, lints", [
    pytest.param('<div style="position:absolute;top:0">'
                 + "".join(f"<p>Paragraph {i}</p>" for i in range(80)) + "</div>",
                 ["positioned content below the page body was clipped"],
                 id="an absolute box taller than the body"),
    pytest.param("<p>Called<t:footnote footnote-reset=\"page\">A note</t:footnote></p>"
                 '<div style="position:fixed;top:900px">Low<br>Lower<br>Lowest</div>'
                 '<div style="position:relative"><div style="position:absolute;top:2000px">'
                 + "".join(f"<p>Far {i}</p>" for i in range(80)) + "</div></div>",
                 ["positioned content below the page body was clipped"],
                 id="once, over two paginations of several walks"),
    pytest.param("<table><tr><td>" + "w" * 300 + "</td><td>Second</td></tr></table>",
                 ["content wider than the page"], id="a table widened by a long word"),
    pytest.param("<table><tr><td>" + "w" * 300 + "</td><td>Second</td></tr></table>"
                 '<div style="position:absolute;top:0">'
                 + "".join(f"<p>Paragraph {i}</p>" for i in range(80)) + "</div>",
                 ["content wider than the page",
                  "positioned content below the page body was clipped"],
                 id="both"),
    # Guards: what stays on its page is not reported.
    pytest.param(BANDS + '<div style="position:absolute;top:0;right:0">Logo</div>'
                 '<h1>Invoice</h1><table style="width:100%;border-collapse:collapse">'
                 '<thead><tr><th>Item</th><th>Amount</th></tr></thead>' + ROWS + "</table>"
                 '<p style="float:right;width:200px">Thank you for your order.</p>'
                 '<div style="position:fixed;bottom:0;right:0">Page footer</div>'
                 "<p style='margin-right:-60px'>Reaching into the right margin.</p>",
                 [], id="an invoice over pages, pinned boxes on the page"),
])
def test_content_outside_every_page_is_reported_once(body, lints):
    _, diagnostics, _ = vellum.compile(body).render_full({}, PINNED_CSS)
    assert [(d["code"], d["message"]) for d in diagnostics] == [
        ("RegionOverflow", message) for message in lints]
