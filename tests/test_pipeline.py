"""The render pipeline end to end: regions, footnotes, endnotes, page
geometry, appending and encryption, checked with independent PDF readers."""

import io
import os
import subprocess
import sys

import pikepdf
import pytest

import vellum
from pdf_checks import qpdf_check, run_tool, words_of


def page_texts(pdf):
    """The text of every page, as pdftotext reads it."""
    out = subprocess.run(["pdftotext", "-layout", "-", "-"], input=pdf,
                         capture_output=True, check=True).stdout.decode()
    return out.split("\f")[:-1]


def page_count(pdf):
    with pikepdf.open(io.BytesIO(pdf)) as doc:
        return len(doc.pages)


LONG = "".join(f"<p>Paragraph {i} " + "words in a line " * 30 + "</p>" for i in range(25))


def test_running_bands_show_page_facts_and_data():
    source = (
        "<t:running-header><p>{{ data.title }}: page <t:page/> of <t:pages/>"
        "{% if page.is_first %} (first){% endif %}</p></t:running-header>"
        "<t:running-footer><p>{% if page.is_last %}the end{% else %}more{% endif %}</p>"
        "</t:running-footer>" + LONG
    )
    program = vellum.compile(source)
    assert program.has_header() and program.has_footer()
    pdf, diagnostics, pages = program.render_full({"title": "Annual"})
    assert pages >= 3
    texts = page_texts(pdf)
    assert len(texts) == pages
    assert "Annual: page 1 of %d (first)" % pages in texts[0]
    assert "Annual: page 2 of %d" % pages in texts[1] and "(first)" not in texts[1]
    assert "more" in texts[0] and "the end" in texts[-1]
    assert diagnostics == []


def test_region_reading_a_top_level_key_is_undefined():
    program = vellum.compile("<t:running-header>{{ title }}</t:running-header><p>x</p>")
    with pytest.raises(vellum.VellumPdfError) as err:
        program.render({"title": "T"})
    assert err.value.code == "UndefinedValue"


def test_header_taller_than_the_margin_is_clipped_per_page():
    tall = "".join(f"<p>header line {i}</p>" for i in range(8))
    program = vellum.compile(f"<t:running-header>{tall}</t:running-header>" + LONG)
    pdf, diagnostics, pages = program.render_full()
    clipped = [d for d in diagnostics
               if d["message"] == "running region content taller than its band was clipped"]
    assert len(clipped) == pages
    assert all(d["code"] == "RegionOverflow" and d["line"] == 0 and d["col"] == 0
               for d in clipped)
    assert "header line 7" not in page_texts(pdf)[0]


def test_footnotes_are_numbered_and_placed_at_the_page_foot():
    source = ("<p>First<t:footnote>note one</t:footnote> and "
              "second<t:footnote mark=\"*\">starred</t:footnote> and "
              "third<t:footnote>note two</t:footnote>.</p>")
    pdf = vellum.render(source)
    text = page_texts(pdf)[0]
    for line in ("1 note one", "* starred", "2 note two"):
        assert line in text
    assert text.index("First") < text.index("1 note one")


def test_per_page_footnote_numbering_restarts_on_each_page():
    para = "<p>" + "filler text " * 60 + "</p>"
    source = ("<p>A<t:footnote footnote-reset=\"page\">on one</t:footnote></p>"
              + para * 6 + "<p>B<t:footnote>on two</t:footnote></p>")
    pdf, _, pages = vellum.compile(source).render_full()
    assert pages >= 2
    texts = page_texts(pdf)
    assert "1 on one" in texts[0]
    assert "1 on two" in texts[-1]


def test_endnotes_are_collected_at_the_placeholder():
    source = ("<p>Alpha<t:endnote>first note</t:endnote> beta"
              "<t:endnote>second note</t:endnote></p><t:endnotes/>")
    text = page_texts(vellum.render(source))[0]
    assert "1. first note" in text and "2. second note" in text


@pytest.mark.parametrize("css, size", [
    ("", (595.2756, 841.8898)),
    ("@page { size: letter landscape }", (792, 612)),
    ("@page { size: 100mm 50mm; margin: 5mm }", (283.4646, 141.7323)),
    # A rule with a page selector is for some pages only: it is not read.
    ("@page :first { size: A5 }", (595.2756, 841.8898)),
    ("@page :first { size: A5 } @page { size: letter } @page { size: A3 }", (612, 792)),
])
def test_page_size_from_the_first_page_rule(css, size):
    pdf = vellum.render("<p>x</p>", css=css)
    with pikepdf.open(io.BytesIO(pdf)) as doc:
        box = [float(v) for v in doc.pages[0].MediaBox]
    assert box[2] - box[0] == pytest.approx(size[0], abs=0.01)
    assert box[3] - box[1] == pytest.approx(size[1], abs=0.01)


@pytest.mark.parametrize("margins, left_top_pt", [
    # Three values: top, left and right, bottom (CSS box edges).
    ("margin: 40px 100px 10px", (75, 30)),
    # Longhands in declaration order with the shorthand.
    ("margin: 0; margin-left: 200px; margin-top: 20px", (150, 15)),
    ("margin-top: 60px; margin: 8px", (6, 6)),
])
def test_page_margins_as_written(margins, left_top_pt):
    # A 400 x 300 px page with a 40 px line: the word's box starts at the body's
    # top-left corner, so both margins show in its position.
    css = ("@page { size: 400px 300px; " + margins + " } "
           "body { font-family: Inter; font-size: 40px; line-height: 40px; margin: 0 }")
    [(word, x0, y0, _, _)] = words_of(vellum.render("<p style='margin:0'>Hx</p>", css=css))
    assert word == "Hx"
    assert x0 == pytest.approx(left_top_pt[0], abs=3)
    # Inter's ascender starts the glyph box a little below the line top.
    assert left_top_pt[1] <= y0 <= left_top_pt[1] + 8


def test_a_page_rule_with_a_selector_leaves_every_page_its_margins():
    # Once it took the margins off every page.
    pdf = vellum.render("<p>Dear</p>" + "<p>x</p>" * 80, css="@page :first { margin: 0 }")
    words = words_of(pdf)
    assert words[0][0] == "Dear"
    assert words[0][1] == pytest.approx(20 / 25.4 * 72, abs=1)


def test_unknown_page_size_is_a_render_error():
    with pytest.raises(vellum.VellumPdfError) as err:
        vellum.render("<p>x</p>", css="@page { size: Tabloid }")
    assert err.value.code == "Render"
    assert err.value.message == ("unknown @page size `Tabloid` "
                                 "(valid: A3, A4, A5, Letter, Legal, or `W H` lengths)")
    assert err.value.span == {"line": 0, "col": 0, "byte_offset": 0}


def test_without_append_documents_the_output_is_unchanged():
    program = vellum.compile("<p>same bytes</p>")
    plain = program.render()
    assert program.render(append_pdfs=None) == plain
    assert program.render(append_pdfs=[]) == plain


def test_appended_pages_are_not_counted(tmp_path):
    extra = vellum.render("<p>appended</p>")
    pdf, _, pages = vellum.compile("<p>own</p>").render_full(append_pdfs=[extra, extra])
    assert pages == 1
    assert page_count(pdf) == 3
    path = tmp_path / "merged.pdf"
    path.write_bytes(pdf)
    assert subprocess.run(["qpdf", "--check", str(path)], capture_output=True).returncode == 0


LINKED = ("<p><t:anchor name='top'></t:anchor><a href='#later'>to the later page</a></p>"
          "<p style='break-before: page'><t:anchor name='later'></t:anchor>"
          "<a href='#top'>back to the top</a></p>")


def _link_targets(pdf):
    """(page index of the link, page index its named destination leads to)
    for every link annotation."""
    with pikepdf.open(io.BytesIO(pdf)) as doc:
        pages = {page.obj.objgen: i for i, page in enumerate(doc.pages)}
        dests = doc.Root.get("/Dests", pikepdf.Dictionary())
        found = []
        for i, page in enumerate(doc.pages):
            for annot in page.obj.get("/Annots", []):
                name = str(annot.A.D)
                target = dests.get(name)
                found.append((i, None if target is None else pages.get(target[0].objgen)))
        return found


@pytest.mark.parametrize("append", [
    lambda base, extras: vellum.append_pdf(base, extras),
    lambda base, extras: vellum.compile(LINKED).render(append_pdfs=extras),
], ids=["append_pdf", "append_pdfs"])
def test_appending_keeps_the_links_of_the_base(append):
    base = vellum.compile(LINKED).render()
    before = _link_targets(base)
    assert before == [(0, 1), (1, 0)]
    # The appended document has anchors and links of its own, with the same names.
    pdf = append(base, [vellum.render(LINKED), vellum.render("<p>plain</p>")])
    assert page_count(pdf) == 5
    assert _link_targets(pdf)[:2] == before
    dests = run_tool(["pdfinfo", "-dests"], pdf)
    assert '"later"' in dests and '"top"' in dests
    qpdf_check(pdf)


def _raw_pdf(objects):
    """A PDF file of the given object texts, numbered from 1 (the catalog)."""
    out = bytearray(b"%PDF-1.7\n")
    offsets = []
    for number, text in enumerate(objects, start=1):
        offsets.append(len(out))
        out += b"%d 0 obj\n%s\nendobj\n" % (number, text)
    xref = len(out)
    out += b"xref\n0 %d\n0000000000 65535 f \n" % (len(objects) + 1)
    out += b"".join(b"%010d 00000 n \n" % offset for offset in offsets)
    out += b"trailer\n<< /Size %d /Root 1 0 R >>\nstartxref\n%d\n%%%%EOF\n" % (len(objects) + 1, xref)
    return bytes(out)


CATALOG = b"<< /Type /Catalog /Pages 2 0 R >>"


def _page(parent, extra=b""):
    return b"<< /Type /Page /Parent %d 0 R /MediaBox [0 0 200 200] %s>>" % (parent, extra)


def _non_page_kids():
    return _raw_pdf([CATALOG, b"<< /Type /Pages /Kids [3 0 R 4 0 R 5 0 R 99 0 R] /Count 4 >>",
                     _page(2), b"<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>", b"42"])


def _reference_chain(length):
    chain = [b"[%d 0 R]" % (5 + i) for i in range(length)]
    return _raw_pdf([CATALOG, b"<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
                     _page(2, b"/Resources 4 0 R "), *chain, b"<< >>"])


def _deep_page_tree(depth):
    nodes = [b"<< /Type /Pages %s/Kids [%d 0 R] /Count 1 >>"
             % (b"/Parent %d 0 R " % (n - 1) if n > 2 else b"", n + 1)
             for n in range(2, depth + 2)]
    return _raw_pdf([CATALOG, *nodes, _page(depth + 1)])


# Hostile foreign files give a clean result or a clean error, never a crash:
# each append runs in a process of its own, so that a crash fails the test.
@pytest.mark.parametrize("make, as_base, error", [
    (_non_page_kids, False, None),
    (lambda: _reference_chain(60_000), False,
     "malformed PDF input: appended PDF 1: its pages reach objects nested deeper than 1000 levels"),
    (lambda: _deep_page_tree(100_000), False,
     "malformed PDF input: appended PDF 1: its page tree is nested deeper than 1000 levels"),
    (lambda: _deep_page_tree(100_000), True,
     "malformed PDF input: base PDF: its page tree is nested deeper than 1000 levels"),
], ids=["non-page kids", "reference chain", "deep page tree", "deep page tree of the base"])
def test_hostile_foreign_documents_append_cleanly(tmp_path, make, as_base, error):
    foreign = tmp_path / "foreign.pdf"
    foreign.write_bytes(make())
    out = tmp_path / "out.pdf"
    script = (
        "import sys, vellum\n"
        "plain = vellum.render('<p>own page</p>')\n"
        "foreign = open(sys.argv[1], 'rb').read()\n"
        "base, extras = (foreign, [plain]) if sys.argv[3] == 'base' else (plain, [foreign])\n"
        "try:\n"
        "    open(sys.argv[2], 'wb').write(vellum.append_pdf(base, extras))\n"
        "except vellum.VellumPdfError as e:\n"
        "    print(e.code, e.message)\n"
    )
    package = os.path.dirname(os.path.dirname(os.path.abspath(vellum.__file__)))
    run = subprocess.run([sys.executable, "-c", script, str(foreign), str(out),
                          "base" if as_base else "extra"],
                         capture_output=True, text=True, env={**os.environ, "PYTHONPATH": package})
    assert run.returncode == 0, run.stderr
    if error is None:
        assert run.stdout == ""
        pdf = out.read_bytes()
        assert page_count(pdf) == 2
        qpdf_check(pdf)
    else:
        assert run.stdout == f"Render {error}\n"


# Without an owner password the base opens as user only; the append keeps its
# encryption and permissions all the same.
@pytest.mark.parametrize("encryption", [
    {"user_password": "u", "owner_password": "o"},
    {"user_password": "u", "print": False},
])
def test_encrypted_render_can_take_appended_documents(encryption):
    extra = vellum.render("<p>appended page</p>")
    pdf = vellum.render("<p>secret page</p>", encryption=encryption, append_pdfs=[extra])
    with pikepdf.open(io.BytesIO(pdf), password="u") as doc:
        assert len(doc.pages) == 2
        assert doc.is_encrypted
        assert not doc.owner_password_matched
        assert doc.allow.print_lowres == encryption.get("print", True)
    with pytest.raises(pikepdf.PasswordError):
        pikepdf.open(io.BytesIO(pdf))


@pytest.mark.parametrize("body, pages", [
    ("<p>one</p>", 1),
    ("<p>one</p><p style='break-before: page'>two</p>", 2),
    ("<p style='break-before: page'>first block breaks</p>", 1),
    ("<div><section><h1 style='break-before: page'>first, nested</h1></section></div>", 1),
    ("<div style='position:absolute'>x</div><h1 style='break-before: page'>after it</h1>", 1),
    ("<div></div><p style='break-before: page'>after an empty block</p>", 2),
    ("<p style='break-after: page'>trailing break</p>", 1),
    ("<p style='break-after: page'>a</p><p style='break-before: page'>b</p>", 3),
    ("<div><p>wrapped</p><p style='break-before: page'>forced inside</p></div>", 2),
])
def test_page_counts_follow_forced_breaks(body, pages):
    pdf, _, count = vellum.compile(body).render_full()
    assert count == pages
    assert page_count(pdf) == pages


def test_long_documents_flow_over_pages_in_order():
    pdf, diagnostics, pages = vellum.compile(LONG).render_full()
    texts = page_texts(pdf)
    assert len(texts) == pages > 1
    seen = [i for i in range(25) for t in texts if f"Paragraph {i} " in t]
    assert seen == sorted(seen) and set(seen) == set(range(25))
    assert diagnostics == []


@pytest.mark.parametrize("html, message, pages", [
    # A box that cannot be cut is clipped at the page's foot.
    ("<p>before</p><div style='height: 3000px'></div>",
     "content taller than the page body was clipped", 2),
    ("<p>before <span style='display: inline-block; height: 3000px; width: 9px'></span></p>",
     "a single line is taller than the page body", 1),
    # One that paints goes on over the pages it needs, a slice on each.
    ("<p>before</p><div style='height: 3000px; background: #eee'></div>", None, 4),
])
def test_content_taller_than_a_page_is_reported(html, message, pages):
    pdf, diagnostics, count = vellum.compile(html).render_full()
    assert count == pages
    assert {d["message"] for d in diagnostics if d["code"] == "RegionOverflow"} == \
        ({message} if message else set())
