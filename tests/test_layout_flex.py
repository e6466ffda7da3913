"""Flex and grid containers end to end: the text of their items reaches the
PDF in reading order."""

import re
import shutil
import subprocess

import pytest

import vellum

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
