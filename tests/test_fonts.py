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
PT_SERIF = os.path.join(ROOT, "third_party", "fonts", "PTSerif-Regular.ttf")


def read(path):
    with open(path, "rb") as f:
        return f.read()


@pytest.fixture(scope="module")
def good_font():
    if not os.path.exists(ROBOTO):
        pytest.skip("built-in fonts not fetched (scripts/fetch-fonts)")
    return read(ROBOTO)


def embedded_families(pdf):
    """The PostScript name of every subset font in the file (its BaseFont
    after the subset tag)."""
    return sorted(set(m.decode() for m in re.findall(rb"/BaseFont\s*/[A-Z]{6}\+([\w-]+)", pdf)))


def test_load_accepts_real_faces(good_font):
    assert isinstance(vellum.Fonts.load([good_font, read(os.path.join(FIXTURES, "bad_cmap.ttf"))]),
                      vellum.Fonts)
    assert isinstance(vellum.Fonts.load([]), vellum.Fonts)


@pytest.mark.parametrize("blob, reason", [
    (b"", "too short for a font file"),
    (b"junk" * 100, "not an OpenType or TrueType file"),
    ("truncated", "bad table directory"),
    ("woff", "a WOFF file (give the TrueType or OpenType file)"),
    ("no head", "no readable 'head' table"),
], ids=["empty", "junk", "truncated", "woff", "no-head"])
def test_load_refuses_what_is_not_a_font(good_font, blob, reason):
    if blob == "truncated":
        blob = good_font[:40]
    elif blob == "woff":
        blob = b"wOFF" + good_font[4:]
    elif blob == "no head":
        blob = good_font.replace(b"head", b"hexd", 1)
    with pytest.raises(vellum.VellumPdfError) as err:
        vellum.Fonts.load([good_font, blob])
    assert err.value.code == "Render"
    assert err.value.message == "fonts[1] is not a font the parser can read: " + reason
    assert err.value.span == {"line": 0, "col": 0, "byte_offset": 0}


def test_load_accepts_any_bytes_like_blob(good_font):
    for blob in (good_font, bytearray(good_font), memoryview(good_font)):
        assert isinstance(vellum.Fonts.load([blob]), vellum.Fonts)


@pytest.mark.parametrize("family, expected", [
    ("font1", ["PTSerif-Regular"]),  # the blob at position 1
    ("font0", ["Roboto-Regular"]),
    ("FONT1", ["PTSerif-Regular"]),  # names match ASCII case-insensitively
    ("font7", ["Roboto-Regular"]),   # no such face: the first caller face serves
    ("serif", ["LiberationSerif"]),
])
def test_caller_faces_are_numbered_by_blob_position(good_font, family, expected):
    fonts = vellum.Fonts.load([good_font, read(PT_SERIF)])
    pdf = vellum.render("<p>Hello</p>", css="p { font-family: %s }" % family,
                     fonts=fonts)
    assert embedded_families(pdf) == expected


def test_without_caller_faces_the_last_resort_is_inter():
    pdf = vellum.render("<p>Hello</p>", css="p { font-family: nothing-such }")
    assert embedded_families(pdf) == ["Inter-Regular"]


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
        assert embedded_families(pdf) == ["Roboto-Regular"]
