"""Footnotes end to end: every call shows its own note on its own page, and
the footnote band never covers body text. Words are read back with
pdftotext -bbox (points from the page's top-left corner).

Body text calls its notes with words "C<name>" and a note's text is
"N<name>", so a page's calls and its band can be matched word for word."""

import html
import re
import shutil
import subprocess

import pytest

import vellum

pytestmark = pytest.mark.skipif(shutil.which("pdftotext") is None, reason="poppler-utils")

WORD = re.compile(
    r'<word xMin="([\d.]+)" yMin="([\d.]+)" xMax="([\d.]+)" yMax="([\d.]+)">(.*?)</word>')


def page_words(pdf):
    """Per page, (text, x_min, y_min, x_max, y_max) of every word."""
    out = subprocess.run(["pdftotext", "-bbox", "-", "-"], input=pdf, capture_output=True,
                         check=True).stdout.decode()
    return [[(html.unescape(m.group(5)),) + tuple(float(m.group(i)) for i in range(1, 5))
             for m in WORD.finditer(body)]
            for body in out.split("<page ")[1:]]


def band_lines(words):
    """The footnote lines of a page as (mark, note name), top to bottom: a
    line holds the words sharing a top; a note's first line starts with its
    mark."""
    lines = {}
    for w, x0, y0, *_ in words:
        lines.setdefault(round(y0, 1), []).append((x0, w))
    found = []
    for _, line in sorted(lines.items()):
        texts = [w for _, w in sorted(line)]
        notes = [t for t in texts if t.startswith("N")]
        if notes:
            found.append((texts[0] if texts[0] != notes[0] else None, notes[0][1:]))
    return found


def notes_by_page(pdf):
    """Per page: the names called in the body (in reading order) and the
    (mark, name) of each note in the band."""
    pages = []
    for words in page_words(pdf):
        calls = [w[1:] for w, *_ in sorted(words, key=lambda w: (w[2], w[1])) if w.startswith("C")]
        pages.append((calls, band_lines(words)))
    return pages


ROWS = "".join(f"<tr><td>row {i}</td></tr>" for i in range(50))


@pytest.mark.parametrize("source, expected", [
    # A hidden footnote takes no number and shifts no later call.
    ('<p><span style="display:none"><t:footnote>Nhidden</t:footnote></span>'
     'Cshown<t:footnote>Nshown</t:footnote> and Cnext<t:footnote>Nnext</t:footnote></p>',
     [(["shown", "next"], [("1", "shown"), ("2", "next")])]),
    # A call in a table caption, one in a cell, one after the table.
    ('<table><caption>Ccap<t:footnote>Ncap</t:footnote></caption>'
     '<tr><td>Ccell<t:footnote>Ncell</t:footnote></td></tr></table>'
     '<p>Cafter<t:footnote>Nafter</t:footnote></p>',
     [(["cap", "cell", "after"], [("1", "cap"), ("2", "cell"), ("3", "after")])]),
    # The footer row is written first but laid out last, on the next page:
    # each call keeps its own note, numbered in document order.
    ('<table><tfoot><tr><td>Cfoot<t:footnote>Nfoot</t:footnote></td></tr></tfoot>'
     f'<tbody><tr><td>Cbody<t:footnote>Nbody</t:footnote></td></tr>{ROWS}</tbody></table>',
     [(["body"], [("2", "body")]), (["foot"], [("1", "foot")])]),
    # A footnote inside content that is not laid out, then a visible one.
    ('<t:page-master><p>x<t:footnote>Nmaster</t:footnote></p></t:page-master>'
     '<p>Cseen<t:footnote>Nseen</t:footnote></p>',
     [(["seen"], [("1", "seen")])]),
], ids=["hidden", "caption", "footer-first", "not-laid-out"])
def test_each_call_shows_its_own_note(source, expected):
    assert notes_by_page(vellum.render(source)) == expected


def test_per_page_numbers_follow_the_calls_on_each_page():
    source = ('<table><tfoot><tr><td>Cfoot<t:footnote footnote-reset="page">Nfoot</t:footnote>'
              '</td></tr></tfoot><tbody><tr><td><span style="display:none">'
              '<t:footnote>Nhidden</t:footnote></span>Cbody<t:footnote>Nbody</t:footnote>'
              f' Cmore<t:footnote>Nmore</t:footnote></td></tr>{ROWS}</tbody></table>')
    assert notes_by_page(vellum.render(source)) == [
        (["body", "more"], [("1", "body"), ("2", "more")]),
        (["foot"], [("1", "foot")]),
    ]
