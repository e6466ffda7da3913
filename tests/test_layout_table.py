"""Tables end to end: cells read row by row, and a table taller than a page
repeats its header rows at the top of every page it continues on."""

import shutil
import subprocess

import pytest

import vellum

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
