"""Caller fonts: `Fonts.load`, the numbering of caller faces and a handle
shared by many renders."""
import io
import os
import re
import threading

import pytest

import vellum

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
FIXTURES = os.path.join(ROOT, "core", "tests", "data", "fonts")
ROBOTO = os.path.join(ROOT, "third_party", "fonts", "Roboto-Regular.ttf")


def read(path):
    with open(path, "rb") as f:
        return f.read()


@pytest.fixture(scope="module")
def good_font():
    if not os.path.exists(ROBOTO):
        pytest.skip("built-in fonts not fetched (scripts/fetch-fonts)")
    return read(ROBOTO)


def embedded_families(pdf):
    """The family part of every subset font name in the file."""
    return sorted(set(m.decode() for m in re.findall(rb"/BaseFont\s*/[A-Z]{6}\+(\w+)", pdf)))


def test_load_accepts_fonts_and_skips_what_is_not_a_font(good_font):
    truncated = good_font[: len(good_font) // 3]
    woff = b"wOFF" + good_font[4:]
    fonts = vellum.Fonts.load([b"", b"junk" * 100, truncated, woff, good_font,
                               read(os.path.join(FIXTURES, "bad_cmap.ttf"))])
    assert isinstance(fonts, vellum.Fonts)
    assert isinstance(vellum.Fonts.load([]), vellum.Fonts)


def test_load_accepts_any_bytes_like_blob(good_font):
    for blob in (good_font, bytearray(good_font), memoryview(good_font)):
        assert isinstance(vellum.Fonts.load([blob]), vellum.Fonts)


@pytest.mark.parametrize("family, expected", [
    ("font1", ["font1"]),      # the blob at position 1
    ("font2", ["font2"]),
    ("FONT1", ["font1"]),      # names match ASCII case-insensitively
    ("font0", ["font1"]),      # the rejected blob keeps its number: no face is
                               # called font0, so the first caller face serves
    ("serif", ["LiberationSerif"]),
])
def test_caller_faces_are_numbered_by_blob_position(good_font, family, expected):
    fonts = vellum.Fonts.load([b"not a font", good_font, good_font])
    pdf = vellum.render("<p>Hello</p>", css="p { font-family: %s }" % family,
                     fonts=fonts)
    assert embedded_families(pdf) == expected


def test_without_caller_faces_the_last_resort_is_inter():
    pdf = vellum.render("<p>Hello</p>", css="p { font-family: nothing-such }")
    assert embedded_families(pdf) == ["Inter"]


def font_programs(pdf):
    """The embedded font files of a document, sorted."""
    pikepdf = pytest.importorskip("pikepdf")
    doc = pikepdf.open(io.BytesIO(pdf))
    programs = []
    for font in doc.objects:
        if isinstance(font, pikepdf.Dictionary) and font.get("/Type") == "/FontDescriptor":
            key = "/FontFile2" if "/FontFile2" in font else "/FontFile3"
            programs.append(font[key].read_bytes())
    return sorted(programs)


def test_without_a_matching_family_bold_and_italic_keep_their_faces():
    html = ("<p>plain <b>bold</b> <i>italic</i> <b><i>both</i></b></p>"
            "<h1>plain bold italic both</h1>")
    for css in ["", "p, h1 { font-family: nothing-such }"]:
        programs = font_programs(vellum.render(html, css=css))
        # The same four faces as the family named outright.
        assert len(programs) == 4
        assert programs == font_programs(vellum.render(html, css="p, h1 { font-family: Inter }"))


def test_one_handle_serves_many_renders_and_threads(good_font):
    fonts = vellum.Fonts.load([good_font])
    css = "p { font-family: font0 }"
    first = vellum.render("<p>Shared {{ n }}</p>", data={"n": 0}, css=css, fonts=fonts)
    results, errors = [], []

    def work(n):
        try:
            results.append(vellum.render("<p>Shared {{ n }}</p>", data={"n": n}, css=css,
                                         fonts=fonts))
        except Exception as exc:  # reported below
            errors.append(exc)

    threads = [threading.Thread(target=work, args=(n,)) for n in range(8)]
    for t in threads:
        t.start()
    for t in threads:
        t.join()
    assert errors == []
    assert len(results) == 8
    for pdf in [first] + results:
        assert embedded_families(pdf) == ["font0"]
