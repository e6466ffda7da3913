"""Flex and grid containers end to end: the text of their items reaches the
PDF in reading order, and items land where a browser puts them."""

import re
import shutil
import subprocess

import pytest

import vellum
from pdf_checks import words_of as pdf_words

pytestmark = pytest.mark.skipif(shutil.which("pdftotext") is None, reason="poppler-utils")


def text_of(pdf):
    return subprocess.run(["pdftotext", "-layout", "-", "-"], input=pdf,
                          capture_output=True, check=True).stdout.decode()


def words(pdf):
    return " ".join(text_of(pdf).split())


def test_text_directly_in_a_flex_container():
    # The text becomes an anonymous item; as in browsers, its trailing space
    # ends its only line and is not drawn, so the two items touch.
    pdf = vellum.render('<div style="display:flex">Total: <b>5</b></div>', {}, "")
    assert re.fullmatch(r"Total: ?5", words(pdf))


def test_flex_row_puts_items_side_by_side():
    css = ".row{display:flex;justify-content:space-between} .row div{width:100px}"
    pdf = vellum.render('<div class="row"><div>Left</div><div>Right</div></div><p>Below</p>',
                        {}, css)
    lines = [line for line in text_of(pdf).splitlines() if line.strip()]
    assert "Left" in lines[0] and "Right" in lines[0]
    assert lines[1].strip() == "Below"


def test_grid_places_cells_in_rows():
    css = ".g{display:grid;grid-template-columns:repeat(2, 1fr);gap:4px}"
    html = '<div class="g">{% for c in cells %}<div>{{ c }}</div>{% endfor %}</div>'
    pdf = vellum.render(html, {"cells": ["A1", "B1", "A2", "B2"]}, css)
    lines = [line.split() for line in text_of(pdf).splitlines() if line.strip()]
    assert lines[:2] == [["A1", "B1"], ["A2", "B2"]]


# Positions: words with their boxes in CSS pixels, read back by pdftotext.
LEFT, RIGHT = 75.59, 793.7 - 75.59  # the page's content edges


def words_of(html, css=""):
    """The words of a one-page document with their boxes in CSS pixels."""
    return [(w, *(v / 0.75 for v in box)) for w, *box in pdf_words(vellum.render(html, {}, css))]


def word(words, text):
    return next(w for w in words if w[0] == text)


def test_auto_margins_take_the_free_space():
    words = words_of('<div class="head"><div>ACME</div><div class="to-end">INVOICE</div></div>'
                     '<div class="head"><div class="centred">Centre</div></div>',
                     ".head { display: flex } .to-end { margin-left: auto }"
                     " .centred { margin: 0 auto }")
    assert word(words, "ACME")[1] == pytest.approx(LEFT, abs=0.5)
    assert word(words, "INVOICE")[3] == pytest.approx(RIGHT, abs=1)
    centre = word(words, "Centre")
    assert (centre[1] + centre[3]) / 2 == pytest.approx((LEFT + RIGHT) / 2, abs=1)


def test_content_box_items_add_their_padding():
    words = words_of('<div class="row"><div class="cell">one</div><div class="cell">two</div></div>',
                     ".row { display: flex } .cell { width: 100px; padding: 0 20px }")
    assert word(words, "two")[1] - word(words, "one")[1] == pytest.approx(140, abs=0.5)


@pytest.mark.parametrize("columns, gap", [("[a] 100px [b] 200px [c]", 100),
                                          ("[start] 150px [mid end] 1fr", 150)])
def test_grid_line_names_are_skipped(columns, gap):
    words = words_of('<div class="g"><div>first</div><div>second</div></div>',
                     f".g {{ display: grid; grid-template-columns: {columns} }}")
    assert word(words, "first")[2] == word(words, "second")[2]
    assert word(words, "second")[1] - word(words, "first")[1] == pytest.approx(gap, abs=0.5)


def test_negative_fr_ignores_the_track_list():
    words = words_of('<div class="g"><div>first</div><div>second</div></div>',
                     ".g { display: grid; grid-template-columns: -1fr 100px }")
    # One auto column: the items stack instead of sharing a spot.
    assert word(words, "second")[2] > word(words, "first")[4] - 0.5


def test_min_content_track_wraps_at_its_longest_word():
    words = words_of('<div class="g"><div>aaa bbbbbbbbbb c</div><div>x</div></div>',
                     ".g { display: grid; grid-template-columns: min-content 1fr }")
    tops = [word(words, w)[2] for w in ("aaa", "bbbbbbbbbb", "c")]
    assert tops == sorted(tops) and len(set(tops)) == 3
    assert word(words, "x")[1] >= word(words, "bbbbbbbbbb")[3] - 0.5


def test_auto_track_leaves_the_flexible_one_its_words():
    long = " ".join(["alpha bravo charlie delta echo foxtrot golf hotel"] * 4)
    words = words_of(f'<div class="g"><div>{long}</div><div>seventeen eighteen</div></div>',
                     ".g { display: grid; grid-template-columns: auto 1fr }")
    assert max(w[3] for w in words) <= RIGHT + 0.5
    assert word(words, "seventeen")[1] > max(w[3] for w in words if w[0] == "hotel")


@pytest.mark.parametrize("inner", ['<div class="f"><div>alpha beta</div><div>gamma delta</div></div>',
                                   '<div class="g"><div>alpha beta</div><div>gamma delta</div></div>'])
def test_containers_in_shrink_to_fit_boxes_keep_their_width(inner):
    words = words_of(f'<div style="float:left">{inner}</div>',
                     ".f { display: flex; gap: 8px } .g { display: grid;"
                     " grid-template-columns: auto auto; column-gap: 8px }")
    line = [word(words, w) for w in ("alpha", "beta", "gamma", "delta")]
    assert len({w[2] for w in line}) == 1
    assert word(words, "gamma")[1] - word(words, "beta")[3] > 8


LOREM = ("Lorem ipsum dolor sit amet, consectetur adipiscing elit, sed do eiusmod tempor "
         "incididunt ut labore et dolore magna aliqua. Ut enim ad minim veniam, quis nostrud "
         "exercitation ullamco laboris nisi ut aliquip ex ea commodo consequat.").split()


@pytest.mark.parametrize("width, first, second, css", [
    (337, 112, 60, ""),
    (337, 181, 140, ""),
    (341, 113, 60, ".col{padding:3px 7px; border:1px solid}"),
    (382, 82, 140, ".row{gap:13.3px}"),
    (423, 175, 60, ".row{display:grid; grid-template-columns:1fr 1fr}"),
])
def test_row_is_as_tall_as_its_tallest_column(width, first, second, css):
    # Each column is laid out at the width it was measured at, so what follows
    # the row starts right below the last line of the taller column.
    text = [" ".join((LOREM * 10)[skip:skip + n]) for skip, n in ((0, first), (3, second))]
    html = (f'<div class="row" style="width:{width}px"><div class="col">{text[0]} ENDA</div>'
            f'<div class="col">{text[1]} ENDB</div></div><p>AFTER</p>')
    found = words_of(html, "p{margin:0} .row{display:flex}" + css)
    bottom = max(word(found, "ENDA")[4], word(found, "ENDB")[4])
    insets = 4 if "padding" in css else 0  # the column's padding and border below its text
    assert word(found, "AFTER")[2] - bottom == pytest.approx(insets, abs=0.5)


ADDRESS = '<span style="width:80px">Address</span>Storgatan 18<br>411 38 Gothenburg<br>Sweden'


@pytest.mark.parametrize("html, expected", [
    # Three lines one under another beside the label, as in browsers.
    (f'<div style="display:flex">{ADDRESS}</div>',
     [("Address", 0, 0), ("Storgatan", 80, 0), ("18", 157.7, 0), ("411", 80, 20),
      ("38", 107.5, 20), ("Gothenburg", 131.8, 20), ("Sweden", 80, 40), ("After", 0, 60)]),
    (f'<div style="display:grid;grid-template-columns:80px auto auto">{ADDRESS}</div>',
     [("Address", 0, 0), ("Storgatan", 80, 0), ("18", 157.7, 0), ("411", 80, 20),
      ("38", 107.5, 20), ("Gothenburg", 131.8, 20), ("Sweden", 80, 40), ("After", 0, 60)]),
    # Between two inline elements: an item of one empty line (a guard).
    ('<div style="display:flex"><span>One</span><br><span>Two</span></div>',
     [("OneTwo", 0, 0), ("After", 0, 20)]),
    # Alone: the container holds that one line.
    ('<div style="display:flex"><br></div>', [("After", 0, 20)]),
], ids=["flex", "grid", "between inline elements", "alone"])
def test_a_line_break_in_a_flex_or_grid_container_breaks_the_text_around_it(html, expected):
    # Positions as Chromium prints them, from the page's content corner.
    found = words_of(html + "<p>After</p>", "body{line-height:20px} p{margin:0}")
    assert sorted(w[0] for w in found) == sorted(w[0] for w in expected)
    for text, dx, dy in expected:
        w = word(found, text)
        assert (w[1] - LEFT, w[2] - LEFT) == pytest.approx((dx, dy), abs=1), text


URL = "https://example.com/invoices/2026/09/northwind/statement/0001234"


@pytest.mark.parametrize("row, neighbour, lints", [
    # The URL's item is as wide as the URL: its neighbour moves right and
    # wraps its own words, as in Chromium.
    (f'<div class="f"><div class="grow">{URL}</div><div class="grow">Neighbour text</div></div>',
     (539.9, 0), []),
    (f'<div class="f"><div class="grow" style="padding:0 10px;border:2px solid">{URL}</div>'
     '<div class="grow">Neighbour text</div></div>', (563.9, 0), []),
    # A min-width of its own lets the item shrink, as before (a guard).
    (f'<div class="f"><div class="grow" style="min-width:0">{URL}</div>'
     '<div class="grow">Neighbour text</div></div>', (205, 0), []),
    # What passes the page is reported, as before (a guard).
    (f'<div class="f" style="width:auto"><div class="grow">{URL}{URL}</div>'
     '<div class="grow">Neighbour</div></div>', None, ["content wider than the page"]),
], ids=["flex 1", "padding and border", "min-width 0", "wider than the page"])
def test_a_flex_item_is_never_narrower_than_its_longest_word(row, neighbour, lints):
    css = ("body{line-height:20px} p{margin:0} .f{display:flex;width:400px;gap:10px}"
           " .grow{flex:1}")
    pdf, diagnostics, _ = vellum.compile(row + "<p>After</p>").render_full({}, css)
    assert [(d["code"], d["message"]) for d in diagnostics] == [
        ("RegionOverflow", m) for m in lints]
    found = [(w, *(v / 0.75 for v in box)) for w, *box in pdf_words(pdf)]
    if neighbour is not None:
        n = word(found, "Neighbour")
        assert (n[1] - LEFT, n[2] - LEFT) == pytest.approx(neighbour, abs=1)
