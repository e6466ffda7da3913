"""Tables end to end: cells read row by row, a table taller than a page
repeats its header rows at the top of every page it continues on, and
captions, footers, nested tables, cell heights and collapsed borders land
where a browser puts them; CSS tables that leave out a row or cell keep their
content."""

import io
import shutil
import subprocess

import pikepdf
import pytest

import vellum
from pdf_checks import qpdf_check
from pdf_checks import words_of as pdf_words

pytestmark = pytest.mark.skipif(shutil.which("pdftotext") is None, reason="poppler-utils")


def pages_of(pdf):
    """The text of each page, as lists of the words of its non-empty lines."""
    text = subprocess.run(["pdftotext", "-layout", "-", "-"], input=pdf,
                          capture_output=True, check=True).stdout.decode()
    pages = text.split("\f")
    if pages and not pages[-1].strip():
        pages.pop()
    return [[line.split() for line in page.splitlines() if line.strip()] for page in pages]


TABLE = """
<table>
  <thead><tr><th>Item</th><th>Qty</th></tr></thead>
  <tbody>
  {% for r in rows %}<tr><td>item{{ r }}</td><td>{{ r * 3 }}</td></tr>{% endfor %}
  </tbody>
  <tfoot><tr><td>Total</td><td>{{ total }}</td></tr></tfoot>
</table>
<p>After</p>
"""


def test_cells_read_row_by_row():
    pdf = vellum.render(TABLE, {"rows": [1, 2], "total": 9}, "")
    (page,) = pages_of(pdf)
    assert page == [["Item", "Qty"], ["item1", "3"], ["item2", "6"], ["Total", "9"], ["After"]]


def test_header_rows_repeat_on_every_page():
    rows = list(range(1, 121))
    css = "td, th { padding: 4px } p { margin: 0 }"
    pdf, _, page_count = vellum.compile(TABLE).render_full(
        data={"rows": rows, "total": sum(rows) * 3}, css=css)
    pages = pages_of(pdf)
    assert page_count == len(pages) > 1
    seen = []
    for lines in pages:
        # Every page opens with the header row.
        assert lines[0] == ["Item", "Qty"]
        for words in lines[1:]:
            assert words != ["Item", "Qty"]
            if words[0].startswith("item"):
                seen.append(int(words[0][4:]))
                assert words[1] == str(int(words[0][4:]) * 3)
    # Each body row once, in order; the footer where it falls, then the text.
    assert seen == rows
    assert pages[-1][-2:] == [["Total", str(sum(rows) * 3)], ["After"]]


# Positions: words with their boxes in CSS pixels, read back by pdftotext.

def words_of(pdf):
    """The words of a one-page document with their boxes in CSS pixels."""
    return [(w, *(v / 0.75 for v in box)) for w, *box in pdf_words(pdf)]


def word(words, text):
    return next(w for w in words if w[0] == text)


INVOICE = """
<table class=lines>
  <caption>Invoice 2024-17</caption>
  <colgroup><col style="width:300px"><col></colgroup>
  <tfoot><tr><td>Total</td><td>{{ total }}</td></tr></tfoot>
  <thead><tr><th>Item</th><th>Amount</th></tr></thead>
  <tbody>{% for r in rows %}<tr><td>{{ r }}</td><td>{{ loop.index }}</td></tr>{% endfor %}</tbody>
</table>
"""


@pytest.mark.parametrize("layout", ["auto", "fixed"])
def test_caption_above_the_rows_and_the_footer_after_the_body(layout):
    css = f".lines {{ table-layout: {layout}; border-collapse: collapse }} td, th {{ padding: 4px }}"
    pdf = vellum.render(INVOICE, {"rows": ["apples", "pears"], "total": 3}, css)
    words = words_of(pdf)
    tops = [word(words, w)[2] for w in ["Invoice", "Item", "apples", "pears", "Total"]]
    assert tops == sorted(tops) and len(set(tops)) == 5
    # The caption is one line centred over the rows: an automatic table's
    # end after its widest last cell, a fixed one's fill the page.
    caption = word(words, "Invoice")[1], word(words, "2024-17")[3]
    assert word(words, "Invoice")[2] == word(words, "2024-17")[2]
    left = 75.59  # the page's content edges
    right = 793.7 - 75.59
    if layout == "auto":
        right = max(w[3] for w in words if w[0] in ("Amount", "3")) + 4
    assert caption[0] > left
    assert abs((caption[0] + caption[1]) / 2 - (left + right) / 2) < 2


def test_fixed_layout_reads_the_first_row_with_cells_past_columns():
    html = ('<table style="table-layout:fixed"><colgroup><col><col></colgroup>'
            '<tr><td style="width:300px">first</td><td>second</td></tr></table>')
    words = words_of(vellum.render(html, {}, "td { padding: 0 }"))
    # The first column is 300 px wide; the text starts at the top of the table.
    assert word(words, "second")[1] - word(words, "first")[1] == pytest.approx(300 + 2, abs=1)
    assert word(words, "first")[2] < 75.6 + 10


def test_nested_table_keeps_to_its_cell():
    html = ("<table><tr><td><table><tr><td>alpha</td><td>beta</td></tr></table></td>"
            "<td>NEXT</td></tr></table>")
    words = words_of(vellum.render(html, {}, ""))
    assert word(words, "NEXT")[1] > word(words, "beta")[3]
    assert word(words, "alpha")[2] == word(words, "beta")[2] == word(words, "NEXT")[2]


@pytest.mark.parametrize("box", ['<div style="float:left">{}</div>',
                                 '<div><span style="display:inline-block">{}</span></div>',
                                 '<div style="display:flex"><div>{}</div><div>after</div></div>',
                                 '<table><tr><td>{}</td></tr></table>'])
def test_table_in_a_shrink_to_fit_box_keeps_its_columns(box):
    table = "<table><tr><td>alpha beta</td><td>gamma delta</td></tr></table>"
    words = words_of(vellum.render(box.format(table), {}, ""))
    line = [w for w in words if w[0] in ("alpha", "beta", "gamma", "delta")]
    assert len({w[2] for w in line}) == 1
    assert word(words, "gamma")[1] > word(words, "beta")[3]


def test_cell_height_is_a_minimum():
    html = ('<table style="border-spacing:0"><tr><td style="height:20px;width:120px">'
            'one two three four five six seven</td></tr><tr><td>next</td></tr></table>'
            '<table><tr><td style="height:60px">mid</td><td style="height:60px;'
            'vertical-align:bottom">low</td><td>a<br>b<br>c</td></tr></table>')
    words = words_of(vellum.render(html, {}, ""))
    assert word(words, "next")[2] >= word(words, "seven")[4] - 0.5
    # Aligned in the whole row, its own height included.
    assert word(words, "low")[2] > word(words, "mid")[2] > word(words, "a")[2]


def test_negative_border_spacing_keeps_cells_inside():
    html = '<table style="border-spacing:-20px"><tr><td>left</td><td>right</td></tr></table>'
    words = words_of(vellum.render(html, {}, ""))
    assert word(words, "left")[1] >= 75.59
    assert word(words, "right")[1] > word(words, "left")[3]


# Automatic layout never makes a column narrower than its longest word.

URL = "https://example.com/reports/2024/quarterly/summary_final.pdf"
LONG = "Aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa"
SMALL = "table { font-size: 11px }"  # the long words side by side fit the page


@pytest.mark.parametrize("table, words", [
    (f'<table><tr><td style="width:80px">{URL}</td><td>Next cell</td></tr></table>',
     [URL, "Next", "cell"]),
    (f'<table><tr><td style="width:80px">{URL}</td><td style="width:60px">{LONG}</td>'
     '<td>Next</td></tr></table>', [URL, LONG, "Next"]),
    (f'<table style="border-collapse:collapse"><tr><td style="width:80px;border:1px solid">{URL}'
     '</td><td style="border:1px solid">Next</td></tr></table>', [URL, "Next"]),
], ids=["one cell", "two cells", "collapsed borders"])
def test_a_long_word_never_runs_into_the_next_cell(table, words):
    pdf = vellum.render(table, {}, SMALL)
    qpdf_check(pdf)
    found = [word(words_of(pdf), w) for w in words]
    # One line, each word starting right of the one before it.
    assert len({w[2] for w in found}) == 1
    for a, b in zip(found, found[1:]):
        assert a[3] < b[1]


def test_a_table_grows_past_its_width_to_hold_its_words():
    html = (f'<table style="width:300px;border:1px solid red"><tr><td style="width:100px">{LONG}'
            f'</td><td style="width:100px">{LONG.lower()}</td></tr></table>')
    pdf = vellum.render(html, {}, SMALL)
    qpdf_check(pdf)
    words = words_of(pdf)
    first, second = word(words, LONG), word(words, LONG.lower())
    left = 75.59  # the page's content edge
    assert first[2] == second[2]
    assert first[3] < second[1]
    assert second[3] > left + 300
    # The table's border encloses the columns: it grew with them.
    borders = [r for r in painted_rects(pdf) if r[0] == (1.0, 0.0, 0.0)]
    assert max((x + w) / 0.75 for _, x, _, w, _ in borders) > second[3]


def test_fixed_layout_keeps_the_widths_asked_for():
    # A guard: under fixed layout the long word overflows its 80 px cell.
    html = (f'<table style="table-layout:fixed;width:400px"><tr><td style="width:80px">{URL}'
            '</td><td>Next</td></tr></table>')
    words = words_of(vellum.render(html, {}, SMALL))
    left = 75.59
    # Spacing 2, the cell 80 wide plus its 1 px padding each side, spacing 2,
    # the next cell's padding 1.
    assert word(words, "Next")[1] == pytest.approx(left + 2 + 82 + 2 + 1, abs=0.5)
    assert word(words, URL)[3] > word(words, "Next")[1]


def painted_rects(pdf):
    """(fill colour, x, y, width, height) of every filled rectangle, in points."""
    rects, colour = [], None
    with pikepdf.open(io.BytesIO(pdf)) as doc:
        for operands, op in pikepdf.parse_content_stream(doc.pages[0]):
            if str(op) == "rg":
                colour = tuple(round(float(v), 3) for v in operands)
            elif str(op) == "re":
                rects.append((colour, *(float(v) for v in operands)))
    return rects


# A table without a width hugs its columns and its margins place it; a
# width counts its border. Where Chromium puts the words and the table's red
# border (left and right edges), in CSS px on a page without margins.
NO_MARGINS = "@page { size: A4; margin: 0 } body { font-family: Inter; font-size: 10px }"
RED = "border:1px solid red"
CELLS = "<tr><td>Alpha</td><td>Beta</td></tr>"


@pytest.mark.parametrize("body, lefts, edges", [
    (f'<table style="margin:0 auto;{RED}">{CELLS}</table>',
     {"Alpha": 370.8, "Beta": 401.8}, (366.8, 427.1)),
    (f'<table style="margin-left:auto;{RED}">{CELLS}</table>',
     {"Alpha": 737.7, "Beta": 768.7}, (733.7, 794.0)),
    ('<table style="width:100%;border:6px solid red"><tr><td>Full</td>'
     '<td style="text-align:right">End</td></tr></table>', {"Full": 9.0, "End": 767.0},
     (0, 793.7)),
    (f'<table style="margin:0 auto;{RED}"><caption>Cap</caption>{CELLS}</table>',
     {"Cap": 387.5, "Alpha": 370.8}, (366.8, 427.1)),
    (f'<table style="width:400px"><tr><td><table style="margin:0 auto;{RED}"><tr><td>In</td>'
     '</tr></table></td><td>Outer words</td></tr></table>', {"In": 44.2, "Outer": 98.0},
     (40.2, 56.8)),
    (f'<div style="display:flex"><div style="flex:1"><table style="margin-left:auto;{RED}">'
     '<tr><td>Alpha</td></tr></table></div><div>X</div></div>', {"Alpha": 756.2, "X": 787.2},
     (752.2, 787.2)),
    (f'<div style="text-align:right"><table style="{RED}">{CELLS}</table></div>',
     {"Alpha": 4.0, "Beta": 35.0}, (0, 60.3)),
], ids=["centred", "pushed right", "width 100% with a 6px border", "with a caption",
        "centred in a cell", "pushed right in a flex item", "text-align leaves it"])
def test_an_auto_table_hugs_its_columns(body, lefts, edges):
    pdf = vellum.render(body, {}, NO_MARGINS)
    qpdf_check(pdf)
    found = words_of(pdf)
    for text, x in lefts.items():
        assert word(found, text)[1] == pytest.approx(x, abs=1.5), text
    red = [r for r in painted_rects(pdf) if r[0] == (1.0, 0.0, 0.0)]
    assert min(x for _, x, _, _, _ in red) / 0.75 == pytest.approx(edges[0], abs=1.5)
    assert max(x + w for _, x, _, w, _ in red) / 0.75 == pytest.approx(edges[1], abs=1.5)


def test_collapsed_borders_draw_a_shared_edge_once():
    html = ('<table style="table-layout:fixed;border-collapse:collapse;width:200px"><tr>'
            '<td style="border:2px solid red">a</td><td style="border:4px solid blue">b</td>'
            '</tr></table>')
    pdf = vellum.render(html, {}, "")
    qpdf_check(pdf)
    words = words_of(pdf)
    left, right = word(words, "a")[3] * 0.75, word(words, "b")[1] * 0.75
    # Between the two texts, one vertical edge: the 4 px blue border.
    between = [r for r in painted_rects(pdf) if r[3] < r[4] and left < r[1] < right]
    assert [(r[0], r[3]) for r in between] == [((0.0, 0.0, 1.0), 3.0)]


@pytest.mark.parametrize("width", ["auto", "300px"])
def test_caption_stands_outside_the_table_border(width):
    # The table's border and background enclose its rows; its caption stands
    # above them, as wide as the table.
    html = (f'<table style="width:{width}; border:2px solid red; padding:4px; background:blue">'
            '<caption>Caption</caption><tr><td>cell</td></tr></table>')
    pdf = vellum.render(html, {}, "")
    qpdf_check(pdf)
    words = words_of(pdf)
    page_height = 841.89  # A4, in points

    def box(r):  # a painted rectangle as (left, top, right, bottom) in CSS px
        _, x, y, w, h = r
        return x / 0.75, (page_height - y - h) / 0.75, (x + w) / 0.75, (page_height - y) / 0.75

    rects = painted_rects(pdf)
    (background,) = [box(r) for r in rects if r[0] == (0.0, 0.0, 1.0)]
    borders = [box(r) for r in rects if r[0] == (1.0, 0.0, 0.0)]
    assert len(borders) == 4
    assert min(b[1] for b in borders) == pytest.approx(background[1], abs=0.01)
    caption, cell = word(words, "Caption"), word(words, "cell")
    assert caption[4] <= background[1] + 0.01
    assert background[1] + 2 + 4 < cell[2] < cell[4] < background[3] - 2 - 4
    if width == "300px":
        left, right = background[0], background[2]
        assert right - left == pytest.approx(300, abs=0.01)  # its border box
        assert (caption[1] + caption[3]) / 2 == pytest.approx((left + right) / 2, abs=1)


# CSS tables with a level left out: anonymous rows and cells (CSS 2.1 §17.2.1).

def lines_of(words):
    """The words of each line, top to bottom, each line left to right."""
    rows = {}
    for w in words:
        rows.setdefault(round(w[2]), []).append(w)
    return [[w[0] for w in sorted(line, key=lambda w: w[1])] for _, line in sorted(rows.items())]


CSS_TABLE = (".t { display: table } .g { display: table-row-group } .r { display: table-row }"
             " .c { display: table-cell; vertical-align: top } p { margin: 0 }"
             " td, th { padding: 0 }")


@pytest.mark.parametrize("html, lines", [
    ('<div class=t><div class=c>left</div> <div class=c>right</div></div>',
     [["left", "right"]]),
    ('<div class=t><div class=g><div class=c>left</div><div class=c>right</div></div></div>',
     [["left", "right"]]),
    ('<div class=t>text straight in the table</div>',
     [["text", "straight", "in", "the", "table"]]),
    ('<div class=t>one<div>two</div><div class=r><div class=c>three</div></div></div>',
     [["one"], ["two"], ["three"]]),
    ('<div class=t><div class=r>text <b>bold</b><div>block</div><div class=c>cell</div>'
     '</div></div>',
     [["text", "bold", "cell"], ["block"]]),
    ('<div class=t><div class=r><div class=c>first</div><p>block</p><div class=c>last</div>'
     '</div></div>',
     [["first", "block", "last"]]),
    ('<table><thead><tr><th>head</th><th>more</th></tr></thead>'
     '<tbody><tr><td>body</td><td>cell</td></tr></tbody></table>',
     [["head", "more"], ["body", "cell"]]),
    ('<div class=t><div><div class=r><div class=c>wrapped</div><div class=c>rows</div></div>'
     '</div></div>',
     [["wrapped", "rows"]]),
], ids=["cells in a table", "cells in a row group", "text in a table", "blocks and text in a table",
        "text and a block in a row", "cell, block, cell", "html table", "rows in a plain block"])
def test_css_table_with_a_level_left_out_keeps_its_content(html, lines):
    words = words_of(vellum.render(html + "<p>after</p>", {}, CSS_TABLE))
    assert lines_of(words) == lines + [["after"]]
    # Each piece of a line stands clear of the one before it.
    for line in lines:
        for a, b in zip(line, line[1:]):
            assert word(words, a)[3] < word(words, b)[1]
    assert word(words, lines[0][0])[1] == pytest.approx(75.59 + 2, abs=0.5)


def test_cells_straight_in_a_table_share_its_width():
    html = ('<div style="display:table;width:400px"><div style="display:table-cell">left</div>\n'
            '<div style="display:table-cell;text-align:right">right</div></div>\n'
            '<div style="display:table">text straight in the table</div>')
    words = words_of(vellum.render(html, {}, ""))
    left = 75.59  # the page's content edge
    # The right-aligned cell ends at the table's edge less the 2 px spacing.
    assert word(words, "left")[1] == pytest.approx(left + 2, abs=0.5)
    assert word(words, "right")[3] == pytest.approx(left + 400 - 2, abs=0.5)
    assert word(words, "right")[2] == word(words, "left")[2]
    # The second table stands below the first, its text on one line.
    assert word(words, "text")[2] > word(words, "left")[4]
    assert len({word(words, w)[2] for w in ["text", "straight", "table"]}) == 1


def test_what_the_parser_leaves_in_an_html_table_draws_nothing():
    plain = "<table><tr><td>a</td><td>b</td></tr></table><p>after</p>"
    extras = ("<table><form></form><input type=hidden name=k value=v><script>var s;</script>"
              "<tr><style>td {}</style><form></form><td>a</td><script>var t;</script><td>b</td>"
              "</tr></table><p>after</p>")
    assert words_of(vellum.render(extras, {}, "")) == words_of(vellum.render(plain, {}, ""))
