"""Block layout end to end: what the author wrote wins (shorthands against
longhands), margins, clearance, floats and positioned boxes, read back from
the PDF with pdftotext -bbox."""

import re
import shutil
import subprocess

import pytest

import vellum

pytestmark = pytest.mark.skipif(shutil.which("pdftotext") is None, reason="poppler-utils")

# No page margins; everything sits in one top-level box, so the positions
# read back are layout's own. Text is Inter at 10 px.
PAGE = ("@page { size: A4; margin: 0 } body { font-family: Inter; font-size: 10px }"
        " .doc { padding-top: 1px }\n")


def words(body, css=""):
    """(text, x0, y0, x1) of every word, in CSS pixels from the page corner."""
    pdf = vellum.render(f'<div class="doc">{body}</div>', {}, PAGE + css)
    out = subprocess.run(["pdftotext", "-bbox", "-", "-"], input=pdf, capture_output=True,
                         check=True).stdout.decode()
    found = re.findall(r'<word xMin="([\d.]+)" yMin="([\d.]+)" xMax="([\d.]+)" yMax="[\d.]+">'
                       r'([^<]*)</word>', out)
    return [(w, float(x0) / 0.75, float(y0) / 0.75, float(x1) / 0.75) for x0, y0, x1, w in found]


def word(found, text):
    hits = [w for w in found if w[0] == text]
    assert len(hits) == 1, (text, found)
    return hits[0]


def test_a_shorthand_after_a_longhand_wins_it():
    found = words('<ul style="padding:0"><li>Listed</li></ul>'
                  '<div class="a b">Boxed</div><div class="c">Kept</div>',
                  ".a{padding-left:30px} .b.a{padding:0} .c{padding:0} .c{padding-left:30px}")
    assert word(found, "Listed")[1] == pytest.approx(0, abs=0.1)
    assert word(found, "Boxed")[1] == pytest.approx(0, abs=0.1)
    assert word(found, "Kept")[1] == pytest.approx(30, abs=0.1)

