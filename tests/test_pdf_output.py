"""End-to-end checks of the PDF files a render returns, read back with
independent readers (qpdf, pikepdf, poppler)."""
import decimal
import io
import os
import re
import shutil
import subprocess
import sys
import tempfile
import textwrap

import pytest

import vellum
from pdf_checks import (fonts_problems, qpdf_check, run_tool, shown_codes, tagged_text, text_of,
                        to_unicode_maps, ua_problems, words_of)

pikepdf = pytest.importorskip("pikepdf")
needs_poppler = pytest.mark.skipif(shutil.which("pdftotext") is None, reason="poppler-utils")

DOC = """
<h1 id="top">Quarterly report</h1>
<p>Plain, <b>bold</b> and <i>italic</i> text with a <a href="#later">link</a>.</p>
<ul><li>first item</li><li>second item</li></ul>
<h2>Later</h2>
<p><t:anchor name="later"></t:anchor>The target paragraph.</p>
"""
META = {"title": "Report & <Summary>", "author": "Ann", "subject": "Q3",
        "keywords": "a, b", "creation_date": 0}


def render(html=DOC, **kwargs):
    return vellum.render(html, {}, "", **kwargs)


def open_pdf(pdf):
    return pikepdf.open(io.BytesIO(pdf))


@needs_poppler
def test_plain_render_is_a_clean_pdf_with_embedded_subsets():
    pdf = render(meta=META)
    assert pdf.startswith(b"%PDF-1.7\n")
    qpdf_check(pdf)
    assert fonts_problems(pdf) == []
    text = text_of(pdf)
    for piece in ["Quarterly report", "Plain, bold and italic text with a link.",
                  "first item", "The target paragraph."]:
        assert piece in text, text
    doc = open_pdf(pdf)
    assert str(doc.docinfo.Title) == "Report & <Summary>"
    assert str(doc.docinfo.CreationDate) == "D:19700101000000Z"
    assert "/ID" not in doc.trailer


@needs_poppler
def test_ligatures_and_case_forms_extract_as_typed():
    css = ".code { font-family: 'Fira Code' } .ui { font-family: Inter }"
    pdf = vellum.render('<p class="code">a!=b x->y === www</p><p class="ui">(A) A-B</p>',
                     {}, css)
    text = text_of(pdf)
    assert "a!=b x->y === www" in text
    assert "(A) A-B" in text


@needs_poppler
def test_extracted_text_is_the_documents_text():
    css = ".r { font-family: Roboto } .s { font-family: 'PT Serif' } .i { font-family: Inter }"
    words = "office efficient affiliated flow"
    greek = "\u0395\u03bb\u03bb\u03b7\u03bd\u03b9\u03ba\u03ac"
    pdf = vellum.render("<p class=r>%s</p><p class=s>%s</p><p class=i>%s</p>"
                        % (words, words, greek), {}, css)
    lines = [line.strip() for line in text_of(pdf).splitlines() if line.strip()]
    assert lines == [words, words, greek]
    maps = to_unicode_maps(pdf)
    texts = {family.split("+")[1]: set(m.values()) for family, m in maps.items()}
    roboto, pt_serif, inter = texts["Roboto-Regular"], texts["PTSerif-Regular"], texts["Inter-Regular"]
    # Ligature glyphs read as their letters, never as presentation forms.
    assert {"ffi", "fl"} <= roboto
    assert {"fi", "fl"} <= pt_serif
    assert not any("\ufb00" <= c <= "\ufb06" for t in roboto | pt_serif for c in t)
    # Greek iota shares its glyph with Latin iota (U+0269): it reads as Greek.
    assert "\u03b9" in inter and "\u0269" not in inter


@needs_poppler
def test_a_glyph_for_two_characters_reads_as_its_first_use():
    pdf = render("<p>\u0269 \u03b9</p>")
    [mapping] = to_unicode_maps(pdf).values()
    assert "\u0269" in mapping.values() and "\u03b9" not in mapping.values()
    text = text_of(pdf)
    assert text.count("\u0269") == 2 and "\u03b9" not in text


def test_one_character_with_many_marks_takes_linear_memory():
    # The child's address space is capped at what a small render takes plus
    # 400 MB: a glyph list per mark, each holding the whole cluster, would
    # take tens of gigabytes.
    child = textwrap.dedent("""
        import resource, sys
        sys.path.insert(0, %r)
        import vellum
        vellum.render("<p>warm up</p>")
        with open("/proc/self/status") as f:
            size = next(int(l.split()[1]) for l in f if l.startswith("VmSize:")) * 1024
        limit = size + 400 * 1024 * 1024
        resource.setrlimit(resource.RLIMIT_AS, (limit, limit))
        pdf = vellum.render("<p>{{ t }}</p>", {"t": "a" + "\\u0301" * 100000})
        print(len(pdf))
    """) % os.path.dirname(vellum.__path__[0])
    result = subprocess.run([sys.executable, "-c", child], capture_output=True, text=True,
                            timeout=120)
    assert result.returncode == 0, result.stderr[-2000:]
    assert int(result.stdout) > 100000


@needs_poppler
def test_pre_keeps_its_lines_and_spaces():
    pdf = render("<pre>def f(x):\n    return x\n\nprint(f(1))</pre><p>after</p>")
    lines = [line.rstrip() for line in text_of(pdf).splitlines()]
    start = lines.index("def f(x):")
    assert lines[start:start + 4] == ["def f(x):", "    return x", "", "print(f(1))"]


@needs_poppler
def test_no_break_spaces_hold_words_together_and_keep_lines():
    css = "p { margin: 0 } .narrow { width: 60pt }"
    table = "<table><tr><td>{0}</td></tr><tr><td>three</td></tr></table>"

    def words(blank):
        html = ("<p>one</p><p>{0}</p><p>two</p>"
                "<p class=narrow>Paris&nbsp;France 10&#x202F;km</p>" + table).format(blank)
        return {w[0]: w for w in words_of(vellum.render(html, {}, css))}

    blank, filled = words("&nbsp;"), words("x")
    # The blank paragraph and the blank cell are each one line high.
    for word in ["two", "three"]:
        assert blank[word][2] == pytest.approx(filled[word][2], abs=0.01), word
    # The words around a no-break space share a line, however narrow.
    assert blank["Paris"][2] == blank["France"][2]
    assert blank["10"][2] == blank["km"][2] > blank["France"][2]
    # Poppler reads it as a space.
    assert "Paris France" in text_of(render("<p>Paris&nbsp;France</p>"))


@needs_poppler
def test_internal_links_point_at_named_destinations():
    pdf = render()
    dests = run_tool(["pdfinfo", "-dests"], pdf)
    assert re.search(r'\[ XYZ .*\] "later"', dests), dests
    doc = open_pdf(pdf)
    annots = [a for page in doc.pages for a in page.obj.get("/Annots", [])]
    assert [str(a.A.D) for a in annots] == ["/later"]
    assert all(a.Subtype == "/Link" and list(a.Border) == [0, 0, 0] for a in annots)


def link_annotations(doc):
    return [a for page in doc.pages for a in page.obj.get("/Annots", [])]


@pytest.mark.parametrize("body, leads_to, reported", [
    ('<a href="#end">to the end</a> <t:anchor name="end"></t:anchor>', ["/end"], []),
    ('<a href="#nowhere">lost</a> and <a href="#nowhere">lost again</a>', [], ["nowhere"]),
    ('<a href="#end">ok</a> <a href="#gone">gone</a> <a href="#Gone">also gone</a>'
     '<t:anchor name="end"></t:anchor>', ["/end"], ["gone", "Gone"]),
    ('<a href="#x">in a footnote<t:footnote>note</t:footnote></a>', [], ["x"]),
])
@pytest.mark.parametrize("tagged", [False, True])
def test_a_link_to_no_anchor_gets_no_annotation_and_is_reported(body, leads_to, reported, tagged):
    pdf, diagnostics, _ = vellum.compile(f"<p>{body}</p>").render_full({}, "", pdf_ua=tagged)
    assert [str(a.A.D) for a in link_annotations(open_pdf(pdf))] == leads_to
    assert [(d["code"], d["message"]) for d in diagnostics] == [
        ("UnsupportedHtml", f'HTML not drawn: link to "#{target}" (no anchor of that name)')
        for target in reported]
    if tagged:
        assert ua_problems(pdf) == []


LINK_TEXT = "a link whose text runs on over several lines"


@needs_poppler
@pytest.mark.parametrize("width, lines", [("200pt", 2), ("120pt", 3)])
@pytest.mark.parametrize("tagged", [False, True])
def test_links_wrap_with_an_annotation_per_line(width, lines, tagged):
    html = ('<p style="width: %s">before <a href="#end">%s</a> after</p>'
            '<p><t:anchor name="end"></t:anchor>The end.</p>' % (width, LINK_TEXT))
    pdf = render(html, meta=META, pdf_a=tagged, pdf_ua=tagged)
    qpdf_check(pdf)
    doc = open_pdf(pdf)
    annots = link_annotations(doc)
    assert len(annots) == lines
    assert all(str(a.A.D) == "/end" for a in annots)
    if tagged:
        assert ua_problems(pdf) == []
        assert all(int(a.F) == 4 and "/StructParent" in a for a in annots)
        assert " ".join(str(a.Contents) for a in annots) == LINK_TEXT
        assert doc.pages[0].obj.Tabs == "/S"
    # Each word of the link lies in exactly one annotation, each annotation
    # holds words of one line only, and the link's words sit on the baselines
    # of the text around them.
    height = float(doc.pages[0].mediabox[3])
    words = words_of(pdf)
    link_words = words[1:1 + len(LINK_TEXT.split())]
    assert [w[0] for w in link_words] == LINK_TEXT.split()
    assert len({w[2] for w in words[:-2]}) == lines
    assert words[0][2] == link_words[0][2] and words[-3][2] == link_words[-1][2]

    def holds(annot, word):
        x0, y0, x1, y1 = (float(v) for v in annot.Rect)
        return (x0 - 0.5 <= word[1] and word[3] <= x1 + 0.5 and
                height - y1 - 0.5 <= word[2] and word[4] <= height - y0 + 0.5)

    for word in link_words:
        assert sum(holds(a, word) for a in annots) == 1, word
    for annot in annots:
        assert len({w[2] for w in words if holds(annot, w)}) == 1
    assert not any(holds(a, w) for a in annots for w in [words[0], words[-3]])


def test_pdf_ua_structure_is_complete():
    pdf = render(meta=META, pdf_ua=True, lang="en-GB")
    qpdf_check(pdf)
    assert ua_problems(pdf) == []
    doc = open_pdf(pdf)
    assert str(doc.Root.Lang) == "en-GB"
    # The link reads as its text and is tagged as a Link element.
    [link] = link_annotations(doc)
    assert str(link.Contents) == "link"
    nums = doc.Root.StructTreeRoot.ParentTree.Nums
    keys = {int(nums[i]): nums[i + 1] for i in range(0, len(nums), 2)}
    assert keys[int(link.StructParent)].S == "/Link"
    document = doc.Root.StructTreeRoot.K
    assert document.S == "/Document"
    types = []
    stack = list(document.K)
    while stack:
        elem = stack.pop(0)
        if isinstance(elem, pikepdf.Dictionary) and elem.get("/Type") == "/StructElem":
            types.append(str(elem.S))
            stack.extend(k for k in elem.K if isinstance(k, pikepdf.Dictionary))
    for expected in ["/H1", "/H2", "/P", "/L", "/LI", "/Link"]:
        assert expected in types, types


def test_pdf_a_metadata_matches_the_information_dictionary():
    pdf = render(meta=META, pdf_a=True)
    qpdf_check(pdf)
    doc = open_pdf(pdf)
    meta = doc.open_metadata()
    assert meta.pdfa_status == "2B"
    assert meta["dc:title"] == "Report & <Summary>"
    assert meta["dc:creator"] == ["Ann"]
    assert meta["pdf:Producer"] == "vellum-pdf"
    assert meta["xmp:CreateDate"] == "1970-01-01T00:00:00Z"
    intent = doc.Root.OutputIntents[0]
    assert intent.S == "/GTS_PDFA1"
    assert intent.DestOutputProfile.read_bytes()[36:40] == b"acsp"
    ident = list(doc.trailer.ID)
    assert len(ident) == 2 and bytes(ident[0]) == bytes(ident[1]) and len(bytes(ident[0])) == 16
    # The identifier depends on the metadata and the time only.
    assert list(open_pdf(render("<p>other</p>", meta=META, pdf_a=True)).trailer.ID) == ident


def test_pdf_a_and_pdf_ua_together():
    pdf = render(meta=META, pdf_a=True, pdf_ua=True)
    qpdf_check(pdf)
    assert ua_problems(pdf) == []
    doc = open_pdf(pdf)
    meta = doc.open_metadata()
    assert meta.pdfa_status == "2B"
    assert meta["{http://www.aiim.org/pdfua/ns/id/}part"] == "1"
    assert b"pdfaExtension:schemas" in doc.Root.Metadata.read_bytes()
    [link] = link_annotations(doc)
    assert int(link.F) == 4 and "/StructParent" in link


def test_pdf_ua_encrypted_links_stay_tagged():
    pdf = render(meta=META, pdf_ua=True, encryption={"user_password": "pw"})
    assert b"(link)" not in pdf
    qpdf_check(pdf, password="pw")
    assert ua_problems(pdf, password="pw") == []
    [link] = link_annotations(pikepdf.open(io.BytesIO(pdf), password="pw"))
    assert str(link.Contents) == "link"


@pytest.mark.parametrize("damage, problem", [
    (lambda doc, link: link.obj.__delitem__("/StructParent"), "without /StructParent"),
    (lambda doc, link: link.obj.__delitem__("/Contents"), "without /Contents"),
    (lambda doc, link: doc.pages[0].obj.__delitem__("/Tabs"), "no /Tabs /S"),
    (lambda doc, link: setattr(link.obj, "StructParent", 0), "not in the parent tree"),
])
def test_ua_checker_catches_untagged_links(damage, problem):
    doc = open_pdf(render(pdf_ua=True))
    link = pikepdf.Annotation(doc.pages[0].obj.Annots[0])
    damage(doc, link)
    out = io.BytesIO()
    doc.save(out)
    assert any(problem in p for p in ua_problems(out.getvalue())), ua_problems(out.getvalue())


# Appending rebuilds the catalog without the XMP metadata, output intent and
# structure tree: a conformance asked for is refused rather than dropped.
@pytest.mark.parametrize("option, message", [
    ({"pdf_a": True, "encryption": {"user_password": "x"}},
     "pdf_a cannot be combined with encryption"),
    ({"pdf_a": True, "cmyk": True}, "pdf_a cannot be combined with cmyk"),
    ({"pdf_a": True, "append_pdfs": [b"not even a PDF"]},
     "pdf_a cannot be combined with append_pdfs"),
    ({"pdf_ua": True, "lang": "en", "append_pdfs": [b"not even a PDF"]},
     "pdf_ua cannot be combined with append_pdfs"),
    # PDF/UA-1 §7.16: assistive technology must be allowed to read the text.
    ({"pdf_ua": True, "encryption": {"user_password": "", "accessibility": False}},
     "pdf_ua cannot be combined with encryption that denies 'accessibility'"),
])
def test_conformance_refuses_what_would_undo_it(option, message):
    for call in (lambda: vellum.render("<p>x</p>", {}, "", **option),
                 lambda: vellum.compile("<p>x</p>").render_full({}, "", **option)):
        with pytest.raises(vellum.VellumPdfError) as info:
            call()
        assert info.value.code == "Render"
        assert info.value.span == {"line": 0, "col": 0, "byte_offset": 0}
        assert info.value.message == message


def test_conformance_with_nothing_to_append_is_kept():
    # An empty list appends nothing, so nothing is undone.
    doc = open_pdf(vellum.render("<p>x</p>", {}, "", pdf_a=True, pdf_ua=True, lang="en",
                                 append_pdfs=[]))
    assert "/Metadata" in doc.Root and "/StructTreeRoot" in doc.Root


def test_cmyk_colours():
    pdf = render("<p style='color: #ff0000; background-color: #000000'>red</p>", cmyk=True)
    doc = open_pdf(pdf)
    content = doc.pages[0].Contents.read_bytes()
    assert b"0 1 1 0 k" in content
    assert b"0 0 0 1 k" in content
    assert b" rg\n" not in content


def fill_colours(pdf):
    """(operator, operands) of every fill colour set on the first page, and
    the set of all operators there."""
    doc = open_pdf(pdf)
    ops = list(pikepdf.parse_content_stream(doc.pages[0]))
    fills = [(str(op), [float(v) for v in operands]) for operands, op in ops
             if str(op) in ("rg", "k")]
    return fills, {str(op) for _, op in ops}


def as_fill(rgb, cmyk):
    """The fill operation the painter writes for an opaque RGB colour."""
    r, g, b = (c / 255 for c in rgb)
    if not cmyk:
        return ("rg", [r, g, b])
    k = 1 - max(r, g, b)
    if k == 1:
        return ("k", [0, 0, 0, 1])
    return ("k", [(1 - r - k) / (1 - k), (1 - g - k) / (1 - k), (1 - b - k) / (1 - k), k])


# A translucent colour paints as its blend over white; alpha 0 paints nothing
# and alpha 255 is the colour itself (guards).
@pytest.mark.parametrize("colour, painted", [
    ("rgba(0, 0, 0, 0.2)", (204, 204, 204)),
    ("#00000033", (204, 204, 204)),
    ("rgba(255, 0, 0, 0.5)", (255, 127, 127)),
    ("#ff000080", (255, 127, 127)),
    ("rgb(101 / 0 / 200 / 0.5)", (178, 127, 227)),
    ("rgba(0, 0, 0, 0)", None),
    ("#00000000", None),
    ("rgba(0, 0, 255, 1)", (0, 0, 255)),
    ("#0000ffff", (0, 0, 255)),
])
@pytest.mark.parametrize("cmyk", [False, True], ids=["rgb", "cmyk"])
def test_translucent_colours_are_blended_over_white(colour, painted, cmyk):
    pdf = render(f"<p style='background: {colour}; color: {colour}; "
                 f"border-bottom: 2px solid {colour}'>tint</p>", cmyk=cmyk)
    fills, ops = fill_colours(pdf)
    # Background, border and text, in painting order.
    expected = [] if painted is None else [as_fill(painted, cmyk)] * 3
    assert [op for op, _ in fills] == [op for op, _ in expected]
    for (_, got), (_, want) in zip(fills, expected):
        assert got == pytest.approx(want, abs=1e-6)
    # No transparency: no graphics state, group or soft mask.
    assert "gs" not in ops
    assert b"/Group" not in pdf and b"/SMask" not in pdf and b"/ExtGState" not in pdf


@needs_poppler
def test_a_translucent_background_renders_as_a_light_tint():
    pdf = render("<div style='height: 200px; background: rgba(0, 0, 0, 0.05)'></div>",
                 pdf_a=True, pdf_ua=True, lang="en")
    # A pixel inside the box, 100 points from the top-left corner of the page.
    with tempfile.TemporaryDirectory() as tmp:
        path = os.path.join(tmp, "page.pdf")
        with open(path, "wb") as f:
            f.write(pdf)
        ppm = subprocess.run(["pdftoppm", "-r", "72", "-x", "100", "-y", "100", "-W", "1",
                              "-H", "1", path], capture_output=True, check=True).stdout
    assert ppm.startswith(b"P6") and tuple(ppm[-3:]) == (242, 242, 242)
    assert ua_problems(pdf) == []


@needs_poppler
def test_encrypted_render_opens_with_the_password():
    pdf = render(meta=META, encryption={"user_password": "pw", "owner_password": "owner"})
    assert b"Quarterly" not in pdf
    doc = pikepdf.open(io.BytesIO(pdf), password="pw")
    assert doc.is_encrypted
    assert "Quarterly report" in run_tool(["pdftotext", "-upw", "pw", None, "-"], pdf)


def _opened_as(pdf, password):
    """How qpdf, pikepdf and pypdf each open the file with this password:
    "owner", "user" or None (refused)."""
    import pypdf

    roles = []
    if shutil.which("qpdf") is not None:
        with tempfile.NamedTemporaryFile(suffix=".pdf") as f:
            f.write(pdf)
            f.flush()
            r = subprocess.run(["qpdf", "--show-encryption", f"--password={password}", f.name],
                               capture_output=True, text=True)
        roles.append(None if r.returncode != 0 or "Incorrect password" in r.stdout else
                     "owner" if "Supplied password is owner password" in r.stdout else "user")
    try:
        with pikepdf.open(io.BytesIO(pdf), password=password) as doc:
            roles.append("owner" if doc.owner_password_matched else "user")
    except pikepdf.PasswordError:
        roles.append(None)
    reader = pypdf.PdfReader(io.BytesIO(pdf))
    roles.append({pypdf.PasswordType.OWNER_PASSWORD: "owner", pypdf.PasswordType.USER_PASSWORD: "user",
                  pypdf.PasswordType.NOT_DECRYPTED: None}[reader.decrypt(password)])
    return roles


# The user password never opens the file as owner, unless the caller gave the
# same text for both: without an owner password (or with an empty one) nobody
# gets more than the permissions asked for.
@pytest.mark.parametrize("settings, roles", [
    ({"user_password": "u"}, {"u": "user", "": None}),
    ({"user_password": "u", "owner_password": ""}, {"u": "user", "": None}),
    ({"user_password": ""}, {"": "user"}),
    ({"user_password": "", "owner_password": ""}, {"": "user"}),
    ({"user_password": "u", "owner_password": "o"}, {"u": "user", "o": "owner", "": None}),
    ({"user_password": "", "owner_password": "o"}, {"": "user", "o": "owner"}),
    ({"user_password": "same", "owner_password": "same"}, {"same": "owner"}),
])
def test_encryption_passwords_open_with_their_own_rights(settings, roles):
    pytest.importorskip("pypdf")
    pdf = render(encryption=settings)
    for password, role in roles.items():
        assert _opened_as(pdf, password) == [role] * (3 if shutil.which("qpdf") else 2), password
    qpdf_check(pdf, settings["user_password"])


def test_encryption_permissions_bind_the_user_password():
    pdf = render(encryption={"user_password": "u", "print": False, "copy": False,
                             "modify": False, "high_quality_print": False})
    with pikepdf.open(io.BytesIO(pdf), password="u") as doc:
        assert not doc.owner_password_matched
        assert int(doc.encryption.P) == -3904 + 0x20 + 0x100 + 0x200 + 0x400
        allow = doc.allow
        assert not allow.print_lowres and not allow.print_highres
        assert not allow.extract and not allow.modify_other
        assert allow.accessibility and allow.modify_annotation and allow.modify_assembly
    if shutil.which("qpdf") is not None:
        shown = run_tool(["qpdf", "--show-encryption", "--password=u"], pdf)
        assert "Supplied password is owner password" not in shown
        assert "print low resolution: not allowed" in shown
        assert "extract for any purpose: not allowed" in shown


# Each permission key takes away exactly its own right, as readers see it.
@pytest.mark.parametrize("key, denied", [
    ("print", {"print_lowres", "print_highres"}),
    ("modify", {"modify_other"}),
    ("copy", {"extract"}),
    ("annotate", {"modify_annotation"}),
    ("fill_forms", {"modify_form"}),
    ("accessibility", {"accessibility"}),
    ("assemble", {"modify_assembly"}),
    ("high_quality_print", {"print_highres"}),
])
def test_each_permission_key_binds(key, denied):
    pdf = render(encryption={"user_password": "u", key: False})
    with pikepdf.open(io.BytesIO(pdf), password="u") as doc:
        rights = {"accessibility", "extract", "modify_annotation", "modify_assembly",
                  "modify_form", "modify_other", "print_lowres", "print_highres"}
        assert {r for r in rights if not getattr(doc.allow, r)} == denied


HUGE = "1" + "0" * 30  # a length of 10^30 px, written without an exponent


# Extreme lengths keep every number of the file within what readers take, so
# the file checks clean and its named destinations, with them every link,
# stay readable.
@pytest.mark.parametrize("style", [
    "line-height: 1e30",
    f"font-size: {HUGE}px",
    f"margin-left: {HUGE}px; letter-spacing: {HUGE}px",
    f"position: relative; top: -{HUGE}px",
])
def test_extreme_lengths_keep_the_file_and_its_links_readable(style):
    html = (f"<p><t:anchor name='first'></t:anchor><a href='#far'>far</a></p>"
            f"<p style='{style}'>x<t:anchor name='far'></t:anchor></p>"
            f"<p><t:anchor name='after'></t:anchor><a href='#first'>first</a></p>")
    pdf = render(html)
    qpdf_check(pdf)
    with open_pdf(pdf) as doc:
        assert sorted(doc.Root.Dests.keys()) == ["/after", "/far", "/first"]
        pages = {page.obj.objgen for page in doc.pages}
        annots = [annot for page in doc.pages for annot in page.obj.get("/Annots", [])]
        assert len(annots) == 2
        assert {doc.Root.Dests[str(annot.A.D)][0].objgen for annot in annots} <= pages
        numbers = [v for name in doc.Root.Dests.keys() for v in list(doc.Root.Dests[name])[2:]]
        numbers += [v for annot in annots for v in annot.Rect]
        for page in doc.pages:
            numbers += list(page.MediaBox)
            for operands, _ in pikepdf.parse_content_stream(page):
                numbers += [v for v in operands if isinstance(v, (int, decimal.Decimal))]
        assert max(abs(v) for v in numbers) < 10**10


def test_many_pages_share_one_font_object_per_face():
    html = "".join(f"<p>Paragraph {i} <code>code</code></p>" for i in range(400))
    pdf, diagnostics, pages = vellum.compile(html).render_full({},
                                         "code { font-family: 'Fira Code' }")
    assert pages > 1
    doc = open_pdf(pdf)
    assert len(doc.pages) == pages
    fonts = {page.obj.Resources.Font[name].objgen for page in doc.pages
             for name in page.obj.Resources.Font.keys()}
    assert len(fonts) == 2


@needs_poppler
def test_example_report(tmp_path):
    import importlib.util
    import os

    path = os.path.join(os.path.dirname(os.path.dirname(os.path.abspath(__file__))),
                        "examples", "report.py")
    spec = importlib.util.spec_from_file_location("report_example", path)
    report = importlib.util.module_from_spec(spec)
    spec.loader.exec_module(report)
    out = tmp_path / "report.pdf"
    import sys
    argv, sys.argv = sys.argv, ["report.py", str(out)]
    try:
        report.main()
    finally:
        sys.argv = argv
    pdf = out.read_bytes()
    qpdf_check(pdf)
    assert ua_problems(pdf) == []
    assert fonts_problems(pdf) == []
    doc = open_pdf(pdf)
    assert len(doc.pages) > 2
    assert str(doc.docinfo.Title) == "Quarterly Report Q3"
    dests = run_tool(["pdfinfo", "-dests"], pdf)
    for i in range(1, 7):
        assert f'"section-{i}"' in dests
    assert "Northwind Traders" in text_of(pdf)


WORD_CASES = [
    # (markup, what every reader gets)
    ("<p>The quick brown fox jumps.</p>", "The quick brown fox jumps."),
    ("<p>The office's <b>financial</b> <i>workflow</i>, <span style='color: red'>step</span> "
     "by step.</p>", "The office's financial workflow, step by step."),
    ("<p style='letter-spacing: 3px'>spaced out letters</p>", "spaced out letters"),
    ("<p style='font-family: Liberation Serif; font-size: 31px'>AVATAR Tj fi Wo</p>",
     "AVATAR Tj fi Wo"),
    ("<p style='white-space: pre-wrap'>a   b</p>", "a   b"),
]


@needs_poppler
@pytest.mark.parametrize("html, expected", WORD_CASES)
def test_every_reader_gets_the_words_with_their_spaces(html, expected):
    import pypdf
    plain = vellum.render(html, {}, "")
    tagged = vellum.render(html, {}, "", pdf_ua=True)
    # pypdf 3.4 takes every new text position after a long run for a word
    # break: a comma after an italic word comes out as " ,".
    extracted = pypdf.PdfReader(io.BytesIO(plain)).pages[0].extract_text()
    assert expected in re.sub(r" ([,.])", r"\1", extracted)
    assert [text for _, text in tagged_text(tagged)] == [expected]
    if "   " not in expected:  # poppler sets runs of blanks as one
        assert expected in text_of(plain)
    assert ua_problems(tagged) == []


@pytest.mark.parametrize("markup, reads, drawn", [
    # A no-break space reads as itself, also from a face that lacks it
    # (Roboto has no U+202F: the character comes from another face).
    ("Paris&nbsp;France", "Paris\u00a0France", 3),
    ("10&#x202F;km", "10\u202fkm", 3),
    ("<span style='font-family: Roboto'>10&#x202F;km</span>", "10\u202fkm", 3),
    # A soft hyphen and a zero-width space draw nothing and read as nothing.
    ("hy&shy;phen", "hyphen", 0),
    ("zero&#x200B;width", "zerowidth", 0),
])
def test_special_spaces_read_as_themselves_or_draw_nothing(markup, reads, drawn):
    import pypdf
    pdf, diagnostics, _ = vellum.compile(f"<p>{markup}</p>").render_full({}, "", pdf_ua=True)
    assert diagnostics == []
    assert [text for _, text in tagged_text(pdf)] == [reads]
    text = pypdf.PdfReader(io.BytesIO(pdf)).pages[0].extract_text()
    assert text.replace(" ", "") == reads.replace(" ", "")
    # What the fonts can read: the special character itself, or nothing.
    read = "".join("".join(m.values()) for m in to_unicode_maps(pdf).values())
    assert not set("\u00ad\u200b") & set(read)


def test_a_character_no_face_has_is_not_drawn_as_notdef_under_pdf_ua():
    html = "<p>a\U0001FB00b</p>"  # no face has it
    for pdf_ua in (False, True):
        pdf, diagnostics, _ = vellum.compile(html).render_full({}, "", pdf_ua=pdf_ua)
        assert [d["code"] for d in diagnostics] == ["NotdefGlyph"]
        codes = [code for _, code, _ in shown_codes(pdf)[0]]
        assert (0 in codes) is (not pdf_ua), codes
        if pdf_ua:
            assert ua_problems(pdf) == []


@pytest.mark.parametrize("lang, accepted", [
    ("en", True), ("en-US", True), ("EN-us", True), ("zh-Hant-TW", True), ("es-419", True),
    ("de-CH-1901", True), ("sl-rozaj-biske", True), ("zh-yue-HK", True),
    ("en-a-bbb-x-private", True), ("x-whatever", True), ("i-klingon", True), ("en-GB-oed", True),
    ("", False), ("en_US", False), ("not a tag!", False), ("en-", False), ("-en", False),
    ("e", False), ("englishman", False), ("en-x", False), ("en-a", False), ("x", False),
    ("de-419-DE", False), ("12", False), ("fr\u00e9", False),
])
def test_lang_must_be_a_language_tag(lang, accepted):
    for pdf_ua in (False, True):
        call = lambda: vellum.render("<p>x</p>", {}, "", pdf_ua=pdf_ua, lang=lang)
        if accepted:
            if pdf_ua:
                assert open_pdf(call()).Root.Lang == lang
            else:
                call()
            continue
        with pytest.raises(vellum.VellumPdfError) as info:
            call()
        assert info.value.code == "Render"
        assert info.value.message == f"lang '{lang}' is not a BCP 47 language tag"


def test_pdf_ua_keeps_encryption_that_allows_accessibility():
    pdf = vellum.render("<p>x</p>", {}, "", pdf_ua=True,
                        encryption={"user_password": "", "print": False, "copy": False})
    assert ua_problems(pdf) == []


@needs_poppler
def test_font_dictionaries_say_what_each_face_is():
    css = "".join(f".f{i} {{ font-family: {family}; font-weight: {weight}; font-style: {style} }}"
                  for i, (family, weight, style) in enumerate(FACES))
    html = "".join(f"<p class=f{i}>Hamburg</p>" for i in range(len(FACES)))
    pdf = vellum.render(html, {}, css)
    listed = run_tool(["pdffonts"], pdf)
    doc = open_pdf(pdf)
    seen = {}
    for font in doc.objects:
        if isinstance(font, pikepdf.Dictionary) and font.get("/Subtype") == "/Type0":
            tag, name = str(font.BaseFont)[1:].split("+")
            descriptor = font.DescendantFonts[0].FontDescriptor
            assert str(descriptor.FontName) == str(font.BaseFont)
            seen[name] = (int(descriptor.Flags), round(float(descriptor.ItalicAngle), 2),
                          round(float(descriptor.CapHeight)))
            assert re.search(rf"^{tag}\+{name} ", listed, re.M), listed
    assert seen == {name: expected for name, expected in FACES.values()}
    assert fonts_problems(pdf) == []


# (family, weight, style) -> (PostScript name, (Flags, ItalicAngle, CapHeight))
FACES = {
    ("Inter", 400, "normal"): ("Inter-Regular", (32, 0, 728)),
    ("Inter", 700, "italic"): ("Inter-BoldItalic", (96, -9.4, 728)),
    ("Roboto", 400, "italic"): ("Roboto-Italic", (96, 0, 711)),
    ("Liberation Serif", 400, "italic"): ("LiberationSerif-Italic", (98, -16.33, 655)),
    ("PT Serif", 700, "normal"): ("PTSerif-Bold", (34, 0, 700)),
    ("Fira Code", 400, "normal"): ("FiraCode-Regular", (33, 0, 706)),
    ("IBM Plex Mono", 400, "italic"): ("IBMPlexMono-Italic", (97, -9, 698)),
}


def test_subset_tags_differ_with_the_glyphs_even_across_merged_files():
    def tags(pdf):
        doc = open_pdf(pdf)
        return {str(f.BaseFont)[1:] for f in doc.objects
                if isinstance(f, pikepdf.Dictionary) and f.get("/Subtype") == "/Type0"}

    one, same, other = (vellum.render(f"<p>{text}</p>") for text in ("abc", "abc", "abd"))
    assert tags(one) == tags(same)
    assert len(tags(one) | tags(other)) == 2
    merged = vellum.append_pdf(one, [other])
    assert len(tags(merged)) == 2


@pytest.mark.parametrize("options, extended", [
    ({}, False),
    ({"pdf_ua": True}, False),
    ({"encryption": {"user_password": "u"}}, True),
    ({"encryption": {"user_password": "u"}, "pdf_ua": True}, True),
    # Appending rewrites the file through qpdf, which keeps the declaration.
    ({"encryption": {"user_password": "u"}, "append_pdfs": [vellum.render("<p>more</p>")]}, True),
])
def test_an_encrypted_file_declares_the_extension_it_uses(options, extended):
    pdf = vellum.render("<p>x</p>", {}, "", **options)
    doc = pikepdf.open(io.BytesIO(pdf), password="u" if "encryption" in options else "")
    if not extended:
        assert "/Extensions" not in doc.Root
        return
    adbe = doc.Root.Extensions.ADBE
    assert (adbe.BaseVersion, int(adbe.ExtensionLevel)) == ("/1.7", 8)
    assert doc.encryption.R == 6
    assert "extension level 8" in qpdf_check(pdf, password="u")
