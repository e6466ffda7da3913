"""UnsupportedHtml: markup a render reads but does not draw is reported by
render_full, once per render, and markup that is drawn is not."""
import pytest

import vellum
from repo_scripts import load_script


def unsupported(source, css="", data=None):
    _, diagnostics, _ = vellum.compile(source).render_full(data or {}, css)
    assert all(d["line"] == 0 and d["col"] == 0 for d in diagnostics)
    return [d["message"] for d in diagnostics if d["code"] == "UnsupportedHtml"]


def not_drawn(what, why):
    return f"HTML not drawn: {what} ({why})"


IMAGES = "images are not placed"
EMBEDDED = "embedded content is not placed"
MEDIA = "media is not placed"
MARKERS = not_drawn("list item markers", "items are set without their bullet or number")
T_CONTAINER = "not supported; its content is not laid out"
ONLY_FIRST = "only the first one, with its closing tag, is used"
PAGE_NUMBER = not_drawn("<t:page>", "the page number is drawn only in a running header or footer")
PAGE_COUNT = not_drawn("<t:pages>", "the page count is drawn only in a running header or footer")
COUNTER = not_drawn("<t:counter>", "counters are not supported")
LEADER = not_drawn("<t:leader>", "leaders are not supported")
LONG_SRC = "data:image/png;base64," + "A" * 200

# (source, css, the messages expected in order)
REPORTED = [
    # Elements whose content is never drawn: once per name, an image named
    # by the first one's source.
    ('<p>Invoice<img src="logo.png"></p><img src="stamp.png"><img>', "",
     [not_drawn('<img src="logo.png">', IMAGES)]),
    ("<p>a<img alt='logo'></p>", "", [not_drawn("<img>", IMAGES)]),
    (f'<img src="{LONG_SRC}">', "",
     [not_drawn(f'<img src="{LONG_SRC[:120]}\u2026">', IMAGES)]),
    ('<svg width="10" height="10"><circle r="4"/></svg><svg></svg>', "",
     [not_drawn("<svg>", "SVG is not drawn")]),
    ("<canvas>fallback</canvas>", "", [not_drawn("<canvas>", "canvas is not drawn")]),
    ('<video src="a.mp4"></video><audio src="a.ogg"></audio>', "",
     [not_drawn("<video>", MEDIA), not_drawn("<audio>", MEDIA)]),
    ('<iframe src="x.html"></iframe><object data="x.pdf"></object><embed src="x.swf">', "",
     [not_drawn("<iframe>", EMBEDDED), not_drawn("<object>", EMBEDDED),
      not_drawn("<embed>", EMBEDDED)]),
    ('<picture><source srcset="a.webp"><img src="a.png"></picture>', "",
     [not_drawn("<picture>", IMAGES), not_drawn('<img src="a.png">', IMAGES)]),
    # List markers: once per render, whatever the lists.
    ("<ul><li>a</li><li>b</li></ul><ol><li>c</li></ol>", "", [MARKERS]),
    ("<ul><li>a</li></ul><ol><li>b</li></ol>", "ul { list-style-type: none }", [MARKERS]),
    ('<ul style="list-style: none"><li>a</li><li style="list-style: square">b</li></ul>', "",
     [MARKERS]),
    ('<div style="display: list-item">a</div>', "", [MARKERS]),
    ("<ul><li>a</li></ul>", "li { list-style: none; list-style-type: disc }", [MARKERS]),
    # A second band.
    ("<t:running-header>H1</t:running-header><p>x</p><t:running-header>H2</t:running-header>"
     "<t:running-header>H3</t:running-header>", "",
     [not_drawn("<t:running-header>", ONLY_FIRST)]),
    ("<t:running-footer>F1</t:running-footer><p>x</p><t:running-footer>F2</t:running-footer>",
     "", [not_drawn("<t:running-footer>", ONLY_FIRST)]),
    # t: elements that draw nothing where they stand.
    ("<t:page-master><p>master</p></t:page-master><t:region/><t:variant></t:variant>"
     "<t:use-master/><t:footnote-separator>*</t:footnote-separator><p>x</p>", "",
     [not_drawn(f"<t:{name}>", T_CONTAINER)
      for name in ("page-master", "region", "variant", "use-master", "footnote-separator")]),
    ("<p>Page <t:page/> of <t:pages/>: <t:counter/> <t:leader/> <t:page/></p>", "",
     [PAGE_NUMBER, PAGE_COUNT, COUNTER, LEADER]),
    # In a band the page number and count are drawn; counters and leaders
    # are not.
    ("<t:running-footer><t:page/> / <t:pages/> <t:leader/><t:counter/></t:running-footer>"
     "<p>x</p>", "", [LEADER, COUNTER]),
    # Endnotes that no <t:endnotes> lists: their numbers print, their text nowhere.
    ("<p>a<t:endnote>one</t:endnote> b<t:endnote>two</t:endnote></p>", "",
     [not_drawn("<t:endnote>", "no <t:endnotes> in the document lists the notes")]),
    # Anchors sharing a name, in the body, a footnote or an endnote: once per name.
    ("<t:anchor name='a'></t:anchor><p>x<t:footnote><t:anchor name='a'></t:anchor>n</t:footnote>"
     "<t:endnote><t:anchor name='b'></t:anchor></t:endnote></p><t:anchor name='a'></t:anchor>"
     "<t:endnotes></t:endnotes><t:anchor name='b'></t:anchor>", "",
     [not_drawn(f'<t:anchor name="{name}">', "another anchor has this name; links go to the first")
      for name in ("a", "b")]),
    # In footnotes and bands, as in the body.
    ("<p>x<t:footnote>See <img src='fig.png'> on <t:page/></t:footnote></p>", "",
     [not_drawn('<img src="fig.png">', IMAGES), PAGE_NUMBER]),
    ("<t:running-header><svg></svg></t:running-header><p>x</p>", "",
     [not_drawn("<svg>", "SVG is not drawn")]),
]


@pytest.mark.parametrize("source, css, expected", REPORTED)
def test_what_draws_nothing_is_reported_once(source, css, expected):
    assert unsupported(source, css) == expected


def test_a_band_repeated_on_every_page_reports_once():
    source = ("<t:running-footer><img src='logo.png'> <t:leader/> <t:page/></t:running-footer>"
              + "<p>text</p>" * 200)
    pdf, diagnostics, pages = vellum.compile(source).render_full()
    assert pages > 2
    assert [d["message"] for d in diagnostics if d["code"] == "UnsupportedHtml"] == [
        not_drawn('<img src="logo.png">', IMAGES), LEADER]


def test_findings_are_in_order_and_the_page_is_unchanged():
    # Reporting changes nothing on the page.
    source = "<p>a<img src='x.png' width='40' height='20'>b</p><ul><li>c</li></ul>"
    program = vellum.compile(source)
    pdf, diagnostics, _ = program.render_full()
    assert pdf == program.render()
    assert [(d["code"], d["message"]) for d in diagnostics] == [
        ("UnsupportedHtml", not_drawn('<img src="x.png">', IMAGES)),
        ("UnsupportedHtml", MARKERS),
    ]


def test_of_two_anchors_with_one_name_the_first_is_the_destination():
    import io

    import pikepdf

    source = ("<p><a href='#x'>go</a></p><t:anchor name='x'></t:anchor><p>first</p>"
              "<p style='break-before: page'>second</p><t:anchor name='x'></t:anchor>")
    pdf, diagnostics, pages = vellum.compile(source).render_full()
    assert pages == 2 and len(diagnostics) == 1
    with pikepdf.open(io.BytesIO(pdf)) as doc:
        assert doc.Root.Dests["/x"][0].objgen == doc.pages[0].obj.objgen


BENCH = load_script("bench_compare", "bench", "compare.py")


@pytest.mark.parametrize("source, css", [
    # Lists that ask for no marker, on the list, the item or the body.
    ("<ul><li>a</li></ul><ol><li>b</li></ol>", "ul, ol { list-style: none }"),
    ("<ul><li>a</li></ul>", "li { list-style-type: none }"),
    ("<ul><li>a</li></ul>", "body { list-style: none }"),
    ("<ul><li>a</li></ul>", "li { list-style-type: square; list-style: none }"),
    ("<ul><li>a</li></ul>", "li { display: block }"),
    # Bands used once, with the page number and count.
    ("<t:running-header>Page <t:page/> of <t:pages/></t:running-header>"
     "<t:running-footer><t:page></t:page></t:running-footer><p>x</p>", ""),
    # What is not laid out at all.
    ('<div style="display: none"><img src="a.png"><ul><li>x</li></ul></div>'
     '<img hidden src="b.png"><template><svg></svg></template><p>x</p>', ""),
    ("<p>x<t:footnote>note</t:footnote> <t:anchor name='a'></t:anchor></p>", ""),
    ("<p>x<t:endnote>n<t:anchor name='a'></t:anchor></t:endnote> <t:anchor name='b'></t:anchor>"
     "<t:anchor name=''></t:anchor><t:anchor></t:anchor><t:anchor name=''></t:anchor></p>"
     "<t:endnotes></t:endnotes>", ""),
], ids=["lists-none", "items-none", "body-none", "shorthand-wins", "items-as-blocks",
        "bands-once", "not-laid-out", "footnote-and-anchor", "endnotes-and-anchors"])
def test_what_is_drawn_is_not_reported(source, css):
    # A guard: these render as before.
    assert unsupported(source, css) == []


@pytest.mark.parametrize("job", [
    lambda: BENCH.letter(), lambda: BENCH.report(sections=3), lambda: BENCH.book(2, 3)],
    ids=["letter", "report", "book"])
def test_the_benchmark_documents_report_nothing(job):
    # A guard: their lists ask for no marker. Their justified paragraphs are
    # the one thing they ask for that is not drawn.
    template, data, css, _ = job()
    _, diagnostics, _ = vellum.compile(template).render_full(data, css)
    assert [d["message"] for d in diagnostics] == [
        "CSS not applied: text-align: justify (set flush left)"]
