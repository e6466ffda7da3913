"""Block layout end to end: what the author wrote wins (shorthands against
longhands), margins, clearance, floats and positioned boxes, read back from
the PDF with pdftotext -bbox."""

import os
import re
import shutil
import subprocess
import sys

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


def test_margins_of_empty_blocks_collapse_as_one_set():
    found = words('<p style="margin:0">A</p><div style="margin:40px 0"></div>'
                  '<div style="margin:-10px 0"></div><p style="margin:0">B</p>')
    assert word(found, "B")[2] - word(found, "A")[2] == pytest.approx(12.1 + 30, abs=0.2)


def test_a_cleared_first_child_leaves_the_float_in_place():
    # The float stays at the top of its parent and the paragraph clears it:
    # nothing moves down by the paragraph's top margin.
    found = words('<p style="margin:0">top</p><div><div style="float:left;width:40px;'
                  'height:50px">F</div><p style="clear:both;margin:80px 0 0">x</p></div>'
                  '<p style="margin:0">after</p>')
    line = 12.1  # Inter's line at 10 px
    assert word(found, "F")[2] == pytest.approx(word(found, "top")[2] + line, abs=0.2)
    assert word(found, "x")[2] == pytest.approx(word(found, "F")[2] + 50, abs=0.2)
    assert word(found, "after")[2] == pytest.approx(word(found, "x")[2] + line, abs=0.2)


# Auto side margins count one by one (CSS 2.1 §10.3.3). Where Chromium puts
# the word's left edge, on this page.
@pytest.mark.parametrize("body, text, x", [
    ('<div style="width:240px;margin:10px 0 0 auto;border:1px solid;padding:0 4px">'
     'Total 20.00</div>', "Total", 549.0),
    ('<div style="width:200px;margin-left:auto;margin-right:40px">Right</div>', "Right", 554.0),
    ('<div style="width:200px;margin:0 auto 0 30px">Left</div>', "Left", 30.0),
    ('<div style="width:200px;margin:0 auto">Centre</div>', "Centre", 297.0),
    ('<div style="max-width:200px;margin-left:auto">Capped</div>', "Capped", 594.0),
    ('<div style="text-align:right"><div style="width:200px;margin-right:auto;'
     'text-align:left">Stays</div></div>', "Stays", 0.0),
    ('<div style="float:left;width:100px;height:30px">F</div>'
     '<div style="width:200px;margin-left:auto">Beside</div>', "Beside", 594.0),
    ('<div style="width:300px"><div style="width:400px;margin:0 auto">Wide</div></div>',
     "Wide", 0.0),
], ids=["totals box in the right margin", "left auto", "right auto alone", "both auto",
        "auto width under max-width", "an auto margin over text-align", "beside a float",
        "no room left"])
def test_auto_margins_count_side_by_side(body, text, x):
    assert word(words(body), text)[1] == pytest.approx(x, abs=1.0)


def test_absolute_boxes_shrink_to_fit():
    # A4 is 793.7 px wide; the page has no margins here.
    found = words('<div style="position:absolute;right:0;top:0;padding-right:5px">Right</div>'
                  '<div style="position:absolute;left:720px;top:40px">Left seven hundred</div>')
    right = word(found, "Right")
    assert right[3] == pytest.approx(793.7 - 5, abs=1.0)
    # From a left offset the box wraps at the page's edge instead of running off it.
    assert max(w[3] for w in found) <= 793.7
    assert word(found, "Left")[2] < word(found, "hundred")[2]


def test_floats_keep_their_order_and_lines_do_not_run_over_them():
    found = words(
        '<div style="width:500px"><div class="l" style="height:50px">L1</div>'
        '<div class="l" style="height:80px">L2</div><div class="l" style="height:40px">L3</div>'
        '<div style="float:right;width:80px;height:30px">R1</div>'
        '<p style="margin:0;font-size:20px">Ash Birch Cinderwoodsmoke Dogwood</p></div>',
        ".l{float:left;width:200px}")
    # The right float is not placed above the third left float, placed before it.
    assert word(found, "R1")[2] == pytest.approx(word(found, "L3")[2], abs=0.1)
    # The long word does not fit beside the first floats: it moves down
    # beside the third left float, between it and the right float.
    cinder = word(found, "Cinderwoodsmoke")
    assert cinder[2] == pytest.approx(word(found, "L3")[2], abs=2)
    assert cinder[1] == pytest.approx(200, abs=0.1)
    assert cinder[3] <= 420


def test_thousands_of_stacked_floats_take_linear_time():
    # Placement used to scan every earlier float at every candidate position
    # (cubic: 10,000 floats took minutes); the subprocess's time limit is
    # far above what it needs now.
    script = (
        "import sys, vellum\n"
        "floats = ''.join('<div style=\"float:left;width:%dpx;height:%dpx;margin:1px\">%d</div>'"
        " % (20 + i * 37 % 90, 10 + i * 53 % 70, i) for i in range(10000))\n"
        "pdf = vellum.render('<div>' + floats + '</div><p>end</p>', {}, '')\n"
        "sys.stdout.write(str(len(pdf)))\n")
    env = dict(os.environ, PYTHONPATH=os.path.dirname(vellum.__path__[0]))
    out = subprocess.run([sys.executable, "-c", script], capture_output=True, text=True,
                         timeout=60, env=env, check=True)
    assert int(out.stdout) > 0


@pytest.mark.parametrize("sizing, height", [
    ("min-height:300px", 300),            # content is shorter: the minimum counts
    ("height:300px", 300),
    ("height:10px;min-height:300px", 300),
    ("max-height:20px", 20),              # content is taller: the maximum counts
])
def test_a_box_pinned_to_the_bottom_sits_at_its_parents_foot(sizing, height):
    # The invoice pattern: company details at the foot of a sized box.
    found = words(f'<div style="position:relative;{sizing}"><p style="margin:0">first</p>'
                  '<p style="margin:0">second</p><p style="margin:0">third</p>'
                  '<div style="position:absolute;bottom:0;left:0">footer</div></div>'
                  '<p style="margin:0">after</p>')
    line = 12.1  # Inter's line at 10 px
    top = word(found, "first")[2]
    assert word(found, "footer")[2] == pytest.approx(top + height - line, abs=0.2)
    assert word(found, "after")[2] == pytest.approx(top + height, abs=0.2)
