"""Footnotes end to end: every call shows its own note on its own page, and
the footnote band never covers body text. Words are read back with
pdftotext -bbox (points from the page's top-left corner).

Body text calls its notes with words "C<name>" and a note's text is
"N<name>", so a page's calls and its band can be matched word for word."""

import html
import random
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


def band_words(words):
    """The words of a page's footnote band: notes' words and marks (body text
    holds neither a word starting with "N" nor a number)."""
    return [w for w in words if w[0].startswith("N") or w[0].isdigit()]


def check_bands(pdf):
    """Asserts that no band covers body text (every band word lies below
    every body word of its page) and returns the notes' words in the order
    the bands show them."""
    shown = []
    for number, words in enumerate(page_words(pdf)):
        band = band_words(words)
        body = [w for w in words if w not in band]
        if band and body:
            assert max(w[4] for w in body) <= min(w[2] for w in band) + 0.01, f"page {number + 1}"
        shown += [w[0] for w in sorted(band, key=lambda w: (round(w[2], 1), w[1]))
                  if w[0].startswith("N")]
    return shown


def note_text(name, n):
    return " ".join(f"N{name}x{i}" for i in range(n))


def filler(n, tag="body"):
    return " ".join(f"{tag}{chr(97 + i % 26)}" for i in range(n))


NOT_BEGUN = ("footnote/body layout did not converge: a footnote called on page {} does not "
             "begin on that page")


@pytest.mark.parametrize("source, lints", [
    # The loop of walks swings between the calls of the last paragraphs on
    # the first page and on the second; the layout used shows every note on
    # its call's page, so nothing is reported.
    ("".join(f"<p>C{i}<t:footnote>N{i}</t:footnote></p>" for i in range(19)), []),
    # The same for a call that fits at the page foot only without its note:
    # it moves on with it.
    ('<div style="height:940px"></div>'
     '<p style="margin:0">Ccall<t:footnote>Ncall</t:footnote> here</p>', []),
    # A line taller than the page leaves its note no room: no layout begins
    # the note on the page of its call. It is reported, and shown next.
    ('<p style="line-height:990px;margin:0">Ccall<t:footnote>Ncall</t:footnote></p><p>after</p>',
     [NOT_BEGUN.format(1)]),
], ids=["nineteen-notes", "call-moves-on", "line-taller-than-a-page"])
def test_footnote_convergence_is_reported_only_when_a_note_leaves_its_page(source, lints):
    pdf, diagnostics, _ = vellum.compile(source).render_full()
    assert [d["message"] for d in diagnostics if d["code"] == "FootnoteConvergence"] == lints
    pages = notes_by_page(pdf)
    called = [name for calls, _ in pages for name in calls]
    assert sorted(name for _, band in pages for _, name in band) == sorted(called)
    if not lints:
        for calls, band in pages:
            assert sorted(calls) == sorted(name for _, name in band)


def test_a_long_last_note_runs_on_to_pages_of_its_own():
    # Lines still to show after the last page of the body get pages of
    # their own: the note begins beside its call and shows whole.
    words = note_text("long", 800)
    pdf, diagnostics, count = vellum.compile(
        f"<p>Ccall<t:footnote>{words}</t:footnote></p>").render_full()
    assert diagnostics == []
    assert count >= 2
    assert check_bands(pdf) == words.split()
    assert notes_by_page(pdf)[0][1][0] == ("1", "longx0")


@pytest.mark.parametrize("words, css", [
    (800, ""),  # longer than a page: it begins beside its call and runs on
    (450, "@page { size: A5 }"),  # carried over several pages
])
def test_a_long_note_never_covers_the_body_and_shows_whole(words, css):
    source = ("<h1>Title</h1><p>" + filler(60) + "</p><p>Ccall " + filler(30)
              + f"<t:footnote>{note_text('long', words)}</t:footnote> " + filler(40) + "</p>"
              + "".join(f"<p>{filler(120)}</p>" for _ in range(12)))
    pdf = vellum.compile(source).render({}, css)
    assert check_bands(pdf) == note_text("long", words).split()
    pages = notes_by_page(pdf)
    calling = next(i for i, (calls, _) in enumerate(pages) if calls == ["call"])
    assert pages[calling][1][0] == ("1", "longx0")  # it begins on the page of its call


def generated(rng):
    """A document of headings, paragraphs, table rows, flex rows, forced
    breaks and tall blocks with footnotes of random lengths at random
    places; returns (source, css, the notes' words in document order)."""
    notes, parts = [], []
    for i in range(rng.randint(3, 20)):
        words = filler(rng.choice([3, 20, 60, 150])).split()
        for _ in range(rng.choice([0, 0, 1, 1, 2])):
            pos = rng.randint(0, len(words))
            words.insert(pos, f"<t:footnote>\0</t:footnote>")
        text = " ".join(words)
        while "\0" in text:
            name = f"{len(notes)}"
            notes.append(note_text(name, rng.choice([1, 3, 10, 40, 120, 300])))
            text = text.replace("\0", notes[-1], 1)
        kind = rng.random()
        if kind < 0.1:
            parts.append("<h2>Heading</h2>")
        if kind < 0.2:
            parts.append(f"<table><tr><td>{text}</td><td>cell</td></tr></table>")
        elif kind < 0.3:
            parts.append(f'<div style="display:flex"><div style="flex:1">{text}</div>'
                         f'<div style="flex:1">side</div></div>')
        elif kind < 0.35:
            parts.append(f'<p style="break-before:page">{text}</p>')
        elif kind < 0.4:
            parts.append(f'<div style="height:{rng.randint(50, 900)}px">{text}</div>')
        else:
            parts.append(f"<p>{text}</p>")
    # Room after the last call for what runs on.
    parts.append(f"<p>{filler(sum(len(n.split()) for n in notes) * 2 + 50, 'end')}</p>")
    css = rng.choice(["", "@page { size: A5 }", "@page { size: 100mm 80mm; margin: 8mm }",
                      "@page { size: letter; margin: 30mm }"])
    css += rng.choice(["", "p.footnote { font-size: 10px; line-height: 12px }",
                       "body { line-height: 1.0 }"])
    return "".join(parts), css, notes


def test_bands_never_cover_body_text_in_generated_documents():
    rng = random.Random(16)
    for _ in range(30):
        source, css, notes = generated(rng)
        pdf = vellum.compile(source).render({}, css)
        shown = check_bands(pdf)
        expected = " ".join(notes).split()
        # Notes are shown whole, once each; calls laid out side by side (a
        # table or flex row) may show theirs in another order.
        assert sorted(shown) == sorted(expected), (source, css)
