"""UnsupportedCss: every piece of author CSS a render does not apply is
reported by render_full, once per render, and nothing it applies is."""
import os

import pytest

import vellum
from repo_scripts import ROOT, load_script


def unsupported(body, css="", **options):
    _, diagnostics, _ = vellum.compile(body).render_full({}, css, **options)
    assert all(d["line"] == 0 and d["col"] == 0 for d in diagnostics)
    return [d["message"] for d in diagnostics if d["code"] == "UnsupportedCss"]


P = "<p>text</p>"

# (css, body, the one message expected)
REPORTED = [
    # Properties nothing reads.
    ("p { font: bold 11px/15px Roboto }", P,
     "CSS not applied: font: bold 11px/15px Roboto (property not supported)"),
    ("p { text-transform: uppercase }", P,
     "CSS not applied: text-transform: uppercase (property not supported)"),
    ("p { column-count: 2 }", P, "CSS not applied: column-count: 2 (property not supported)"),
    ("a { text-decoration: underline }", "<p><a>x</a></p>",
     "CSS not applied: text-decoration: underline (property not supported)"),
    ("p { page-break-before: always }", P,
     "CSS not applied: page-break-before: always (property not supported)"),
    # Values the reader of a read property cannot read.
    ("p { color: orange }", P, "CSS not applied: color: orange (value not understood)"),
    ("p { color: hsl(0, 100%, 50%) }", P,
     "CSS not applied: color: hsl(0, 100%, 50%) (value not understood)"),
    ("p { color: rgb(0 128 0) }", P, "CSS not applied: color: rgb(0 128 0) (value not understood)"),
    ("p { width: calc(2 * 100px) }", P,
     "CSS not applied: width: calc(2 * 100px) (value not understood)"),
    ("p { width: min(100px, 50%) }", P,
     "CSS not applied: width: min(100px, 50%) (value not understood)"),
    ("p { margin: 1px 2px 3px 4px 5px }", P,
     "CSS not applied: margin: 1px 2px 3px 4px 5px (value not understood)"),
    ("p { display: blok }", P, "CSS not applied: display: blok (value not understood)"),
    ("p { position: absolut }", P, "CSS not applied: position: absolut (value not understood)"),
    ("p { font-weight: bolder }", P, "CSS not applied: font-weight: bolder (value not understood)"),
    ("p { border: solid }", P, "CSS not applied: border: solid (value not understood)"),
    # Declarations of style attributes, footnote bodies and bands.
    ("", '<p style="colour: red">x</p>', "CSS not applied: colour: red (property not supported)"),
    ("", '<p>x<t:footnote><b style="float: top">n</b></t:footnote></p>',
     "CSS not applied: float: top (value not understood)"),
    ("", '<t:running-header><p style="letter-spacing: wide">h</p></t:running-header>' + P,
     "CSS not applied: letter-spacing: wide (value not understood)"),
    # Rules of conditional blocks that apply.
    ("@media screen { p { widows: many } }", P,
     "CSS not applied: widows: many (value not understood)"),
    ("@supports (display: grid) { p { hyphens: auto } }", P,
     "CSS not applied: hyphens: auto (property not supported)"),
    # At-rules.
    ("@font-face { font-family: Brand; src: url(brand.ttf) }", P,
     "CSS not applied: @font-face (at-rule not supported)"),
    ("@import url(theme.css);", P, "CSS not applied: @import url(theme.css) (at-rule not supported)"),
    ("@keyframes spin { to { opacity: 0 } }", P,
     "CSS not applied: @keyframes spin (at-rule not supported)"),
    ("@counter-style thumbs { system: cyclic; symbols: x }", P,
     "CSS not applied: @counter-style thumbs (at-rule not supported)"),
    ("@page { margin: 1cm } @page { margin: 3cm }", P,
     "CSS not applied: @page (only the first top-level @page rule is read)"),
    ("@media screen { @page { margin: 1cm } }", P,
     "CSS not applied: @page (only the first top-level @page rule is read)"),
    ("@page { margin: 1cm 2cm 3cm 4cm 5cm }", P,
     "CSS not applied: @page { margin: 1cm 2cm 3cm 4cm 5cm } (value not understood)"),
    ("@page { padding: 1cm }", P, "CSS not applied: @page { padding: 1cm } (property not supported)"),
    # Style sheets written into the templates.
    ("", "<style>p { color: red }</style>" + P,
     "CSS not applied: <style> element (CSS is passed with css=)"),
    ("", P + "<style>p { color: red }</style>",
     "CSS not applied: <style> element (CSS is passed with css=)"),
    ("", '<link rel="stylesheet" href="theme.css">' + P,
     'CSS not applied: <link rel="stylesheet" href="theme.css"> (CSS is passed with css=)'),
    ("", P + '<link rel="Alternate StyleSheet" href="b.css">',
     'CSS not applied: <link rel="stylesheet" href="b.css"> (CSS is passed with css=)'),
    ("", "<t:running-footer><style>p { color: red }</style><p>f</p></t:running-footer>" + P,
     "CSS not applied: <style> element (CSS is passed with css=)"),
    # Families no face carries.
    ("p { font-family: Georgia }", P,
     "CSS not applied: font-family: Georgia (no such font; Inter used instead)"),
    ("p { font-family: 'Times New Roman', Georgia }", P,
     "CSS not applied: font-family: 'Times New Roman', Georgia (no such font; Inter used instead)"),

    # The README's "What it does not do", line by line.
    # Values read and never drawn as asked.
    ("p { border-radius: 6px }", P, "CSS not applied: border-radius: 6px (corners are drawn square)"),
    ("p { box-shadow: 0 1px 3px #000 }", P,
     "CSS not applied: box-shadow: 0 1px 3px #000 (not drawn)"),
    ("p { transform: rotate(2deg) }", P, "CSS not applied: transform: rotate(2deg) (not drawn)"),
    ("p { opacity: 0.5 }", P, "CSS not applied: opacity: 0.5 (drawn opaque)"),
    ("p { background: linear-gradient(#fff, #eee) }", P,
     "CSS not applied: background: linear-gradient(#fff, #eee) (images and gradients are not drawn)"),
    ("p { background-image: url(logo.png) }", P,
     "CSS not applied: background-image: url(logo.png) (images and gradients are not drawn)"),
    ("p { mask-image: url(m.svg) }", P, "CSS not applied: mask-image: url(m.svg) (not drawn)"),
    ("p { position: relative; z-index: 2 }", P,
     "CSS not applied: z-index: 2 (painted in document order)"),
    ("p { overflow: hidden }", P, "CSS not applied: overflow: hidden (nothing is clipped)"),
    ("p { overflow-y: auto }", P, "CSS not applied: overflow-y: auto (nothing is clipped)"),
    ("p { border: 1px dashed red }", P, "CSS not applied: border: 1px dashed red (drawn solid)"),
    ("p { border-bottom: 3px double #000 }", P,
     "CSS not applied: border-bottom: 3px double #000 (drawn solid)"),
    ("p { border-style: dotted }", P,
     "CSS not applied: border-style: dotted (property not supported)"),
    ("p { text-align: justify }", P, "CSS not applied: text-align: justify (set flush left)"),
    ("p { text-align: end }", P, "CSS not applied: text-align: end (value not understood)"),
    ("h2 { break-after: avoid }", "<h2>T</h2>" + P,
     "CSS not applied: break-after: avoid (no effect)"),
    ("p { break-before: avoid-page }", P, "CSS not applied: break-before: avoid-page (no effect)"),
    # Rules that never apply.
    ("@media print { p { color: red } }", P,
     "CSS not applied: @media print (query never matches the 1280\u00d7800 screen)"),
    ("@media screen and (min-width: 1400px) { p { color: red } }", P,
     "CSS not applied: @media screen and (min-width: 1400px) (query never matches the 1280\u00d7800 screen)"),
    ("@page :first { margin: 0 }", P,
     "CSS not applied: @page :first (page selectors are not supported)"),
    ("@page { margin: 1cm } @page wide { size: A3 }", P,
     "CSS not applied: @page wide (page selectors are not supported)"),
    ("p::before { content: '\u2022' }", P,
     "CSS not applied: p::before (pseudo-elements are not supported)"),
    ("p:first-letter { color: red }", P,
     "CSS not applied: p:first-letter (pseudo-elements are not supported)"),
    ("li::marker { color: red }", "<ul><li>i</li></ul>",
     "CSS not applied: li::marker (pseudo-elements are not supported)"),
    # Declarations with no effect where layout meets them.
    ("span { background: #eee }", "<p>a <span>b</span></p>",
     "CSS not applied: background: #eee (on an inline element)"),
    ("span { padding: 2px 4px }", "<p>a <span>b</span></p>",
     "CSS not applied: padding: 2px 4px (on an inline element)"),
    ("", '<p>a <span style="border: 1px solid #ccc">b</span></p>',
     "CSS not applied: border: 1px solid #ccc (on an inline element)"),
    ("a { margin-left: 1em }", "<p>a <a>b</a></p>",
     "CSS not applied: margin-left: 1em (on an inline element)"),
    ("span { float: right }", "<p>a <span>b</span></p>",
     "CSS not applied: float: right (on an inline element)"),
    ("span { position: absolute }", "<p>a <span>b</span></p>",
     "CSS not applied: position: absolute (on an inline element)"),
    (".half { height: 50% }", '<div class="half">x</div>',
     "CSS not applied: height: 50% (a block keeps its content height)"),
    ("td { width: 30% }", "<table><tr><td>a</td><td>b</td></tr></table>",
     "CSS not applied: width: 30% (table cells take no percentage width)"),
    ("", '<table><colgroup><col style="width: 80px"></colgroup><tr><td>a</td></tr></table>',
     "CSS not applied: width: 80px (column widths are not read)"),
    (".row { display: flex; column-gap: 8px }", '<div class="row"><p>a</p><p>b</p></div>',
     "CSS not applied: column-gap: 8px (flex containers read gap only)"),
    (".row { display: flex; gap: 4px 8px }", '<div class="row"><p>a</p><p>b</p></div>',
     "CSS not applied: gap: 4px 8px (value not understood)"),
    (".g { display: grid } .g p { margin: 0 auto }", '<div class="g"><p>a</p></div>',
     "CSS not applied: margin: 0 auto (grid items take auto margins as 0)"),
    ("body { margin: 2cm }", P, "CSS not applied: margin: 2cm (on the html or body element)"),
    ("html { background: #eee }", P,
     "CSS not applied: background: #eee (on the html or body element)"),
    ("", '<body style="padding: 1cm">' + P + "</body>",
     'CSS not applied: <body style="padding: 1cm"> (style attributes of html and body are not read)'),
    ("p { line-height: 8px }", P,
     "CSS not applied: line-height: 8px (a line is never shorter than its font's ascent plus"
     " descent)"),
    ("table { height: 300px }", "<table><tr><td>a</td></tr></table>",
     "CSS not applied: height: 300px (a table keeps its rows at their content height)"),
    (".row { display: flex; height: 200px }",
     '<div class="row"><table><tr><td>a</td></tr></table><p>b</p></div>',
     "CSS not applied: align-items: stretch (a table keeps its rows at their content height)"),
    # Properties and values nothing reads.
    ("p { line-height: 150% }", P, "CSS not applied: line-height: 150% (value not understood)"),
    ("p { direction: rtl }", P, "CSS not applied: direction: rtl (property not supported)"),
    ("p { text-indent: 2em }", P, "CSS not applied: text-indent: 2em (property not supported)"),
    ("p { word-spacing: 2px }", P, "CSS not applied: word-spacing: 2px (property not supported)"),
    ("ul { list-style: square }", "<ul><li>i</li></ul>",
     "CSS not applied: list-style: square (property not supported)"),
    (".row { display: flex } p { order: 2 }", '<div class="row"><p>a</p></div>',
     "CSS not applied: order: 2 (property not supported)"),
    (".g { display: grid; grid-auto-rows: 40px }", '<div class="g"><p>a</p></div>',
     "CSS not applied: grid-auto-rows: 40px (property not supported)"),
    # Text the parser leaves out.
    (".a { color: #f00\n.b { color: blue }", P,
     "CSS not applied: .a { color: #f00 .b { color: blue } (block not closed)"),
    ("p { color: red }} q { color: blue }", P,
     'CSS not applied: } q { color: blue } (a "}" closes no block: the rest of the sheet is lost)'),
    ("<style> p { color: red }", P, "CSS not applied: <style> p (selector not understood)"),
    ("p:has(img) { color: red }", P, "CSS not applied: p:has(img) (selector not understood)"),
    ("{ color: red }", P, "CSS not applied: { color: red } (rule without a selector)"),
    ("p { color red }", P, "CSS not applied: color red (declaration not understood)"),
    ("p { font-size: -2px }", P, "CSS not applied: font-size: -2px (value not understood)"),
    ("", '<p style="color: red; margin 0">x</p>',
     "CSS not applied: margin 0 (declaration not understood)"),
    # Statement at-rules end at their semicolon, not at the next rule.
    ("@namespace svg url(http://www.w3.org/2000/svg); p { color: red }", P,
     "CSS not applied: @namespace svg url(http://www.w3.org/2000/svg) (at-rule not supported)"),
    ("@layer base, theme; p { color: red }", P,
     "CSS not applied: @layer base, theme (at-rule not supported)"),
]


@pytest.mark.parametrize("css,body,message", REPORTED)
def test_what_is_not_applied_is_reported_once(css, body, message):
    assert unsupported(body, css) == [message]


# Applied declarations of read properties, including values read only in part,
# keywords a reader takes as the property's default on purpose, and values
# drawn as asked (no radius, shadow or transform, opaque, unclipped).
APPLIED = """
p { color: #1a3d6d; color: rgba(0, 0, 0, 0.5); color: Grey; border: 1px solid red;
    background: #fff; background: none; width: calc(100% - 20px); max-width: none;
    margin: 0 auto; padding: 1em 2% 0; display: contents; display: flow-root; position: static;
    float: none; font-weight: 600; font-style: oblique; line-height: normal; line-height: 1.4;
    text-align: start; text-align: left; white-space: pre-wrap; vertical-align: middle;
    break-after: page; break-inside: auto; orphans: 3; box-shadow: none; transform: none;
    transform-origin: left top; opacity: 1; opacity: 0; visibility: visible; overflow: visible;
    z-index: auto; aspect-ratio: 16 / 9; border-radius: 0; box-sizing: border-box;
    border-bottom: 0 dotted red; letter-spacing: normal; font-size: larger; clear: both;
    clip: auto; --brand: whatever }
div { display: flex; flex: 1 1 0; flex-direction: row-reverse; flex-wrap: wrap; gap: 4px;
      align-items: baseline; justify-content: space-between; align-self: auto }
section { display: grid; grid-template-columns: 100px 1fr; grid-template-rows: repeat(2, 20px);
          grid-template-areas: "a b"; grid-area: a; grid-column: 1 / 3; justify-items: center;
          row-gap: 4px; column-gap: 2px }
table { border-collapse: separate; border-spacing: 4px 2px; table-layout: fixed; height: auto }
td { width: 120px }
a { text-decoration: none; color: inherit; margin: initial; width: unset; padding: 0 }
span { margin: 0; border: none; background: transparent; position: static }
ul { list-style: none }
body { margin: 0; padding: 0; background: #fff }
.abs { position: absolute; height: 50% }
"""


# The sheets of the benchmark documents: a letter, a report and a book.
BENCH = load_script("bench_compare", "bench", "compare.py")
BENCH_BODY = ("<h1>T</h1><h2>H</h2><p>p <a href='#t'>l</a></p><ul><li>i</li></ul>"
              "<table><tr><th>h</th><td class='num'>1</td></tr></table>")

# Every element the default sheet styles.
DEFAULT_SHEET_DOCUMENT = """
<h1>a</h1><h2>b</h2><h3>c</h3><h4>d</h4><h5>e</h5><h6>f</h6>
<p><b>b</b> <strong>s</strong> <i>i</i> <em>e</em> <a href="#x">a</a> <small>s</small>
<span>s</span> <code>c</code> <kbd>k</kbd> <samp>s</samp> <sub>1</sub><sup>2</sup> <abbr>a</abbr>
<cite>c</cite> <q>q</q> <mark>m</mark> <u>u</u> <s>s</s> <label>l</label> <time>t</time></p>
<pre>pre</pre><ul><li>one</li></ul><ol><li>two</li></ol><center>c</center><hr>
<table><caption>c</caption><colgroup><col></colgroup><thead><tr><th>h</th></tr></thead>
<tbody><tr><td>d</td></tr></tbody><tfoot><tr><td>f</td></tr></tfoot></table>
<input type="text"><input type="hidden"><textarea></textarea><select></select><button>b</button>
"""


@pytest.mark.parametrize("css,body", [
    (APPLIED, "<p>x</p><div>y</div><section>z</section><table><tr><td>t</td></tr></table>"
              '<p><a>l</a> <span>s</span></p><ul><li>i</li></ul><div class="abs">a</div>'),
    ("", DEFAULT_SHEET_DOCUMENT),
    ("p { font-family: Georgia, serif } b { font-family: ROBOTO } i { font-family: monospace }"
     "code { font-family: ' IBM Plex Mono ' }", "<p><b>b</b> <i>i</i> <code>c</code></p>"),
    ("@media screen and (max-width: 2000px) { p { color: red } }"
     "@supports not (display: grid) { p { foo: 1 } }", P),
    ("@page { size: A5; margin: 1cm 2cm 3cm; margin-left: 5mm }", P),
    ("a:hover, p:not(:nth-child(2)), li:nth-of-type(odd) { color: red }", P),
    ("", '<link rel="icon" href="i.png"><p>x</p>'),
], ids=["mixed-sheet", "default-sheet", "known-families", "conditional-blocks", "page-rule",
        "pseudo-classes", "icon-link"])
def test_what_is_applied_is_not_reported(css, body):
    # A guard: these render as before.
    assert unsupported(body, css) == []


@pytest.mark.parametrize("css", [BENCH.LETTER_CSS, BENCH.BASE_CSS, BENCH.BOOK_CSS],
                         ids=["letter", "report", "book"])
def test_the_benchmark_sheets_report_only_what_they_do_not_apply(css):
    # A guard: their paragraphs ask to be justified; all else is applied.
    assert unsupported(BENCH_BODY, css) == [
        "CSS not applied: text-align: justify (set flush left)"]


def test_the_rule_after_a_statement_at_rule_applies():
    # It was once read as part of the at-rule's prelude.
    for statement in ("@namespace svg url(http://www.w3.org/2000/svg);", "@layer a, b;"):
        pdf = vellum.render("<p>x</p>", css=statement + " p { color: #ff0000 }")
        assert b"\n1 0 0 rg\n" in pdf


def test_the_example_report_renders_without_unsupported_css():
    # A guard: the example's sheet is applied whole.
    example = load_script("report_example", "examples", "report.py")
    _, diagnostics, _ = vellum.compile(example.TEMPLATE).render_full(
        example.report_data(), example.CSS)
    assert [d for d in diagnostics if d["code"] == "UnsupportedCss"] == []


def test_sixty_elements_with_one_style_attribute_give_one_lint_per_declaration():
    body = '<p style="color: orange; font-variant: small-caps">x</p>' * 60
    assert unsupported(body) == [
        "CSS not applied: color: orange (value not understood)",
        "CSS not applied: font-variant: small-caps (property not supported)",
    ]


def test_one_finding_in_the_sheet_and_in_attributes_is_one_lint():
    css = "p { color: orange } h1 { color: orange }"
    body = '<h1>t</h1><p style="color: orange">x</p><div style="color:orange">y</div>'
    assert unsupported(body, css) == ["CSS not applied: color: orange (value not understood)"]


def test_a_band_on_every_page_reports_once():
    header = ('<t:running-header><style>p { color: red }</style>'
              '<p style="text-shadow: 1px 1px red">Page <t:page></t:page></p></t:running-header>')
    body = header + "<p>x</p>" * 3 + '<p style="break-before: page">y</p>' * 3
    _, diagnostics, pages = vellum.compile(body).render_full()
    assert pages == 4
    assert [d["message"] for d in diagnostics if d["code"] == "UnsupportedCss"] == [
        "CSS not applied: <style> element (CSS is passed with css=)",
        "CSS not applied: text-shadow: 1px 1px red (property not supported)",
    ]


@pytest.mark.parametrize("css,body,expected", [
    # Judged after substitution: the value that reaches the reader counts.
    (":root { --accent: orange } p { color: var(--accent) }", P,
     ["CSS not applied: color: orange (value not understood)"]),
    (":root { --accent: red } p { color: var(--accent) }", P, []),
    ("p { color: var(--missing, hsl(0, 0%, 0%)) }", P,
     ["CSS not applied: color: hsl(0, 0%, 0%) (value not understood)"]),
    ("p { --gap: 5px 6px 7px 8px 9px; margin: var(--gap) }", P,
     ["CSS not applied: margin: 5px 6px 7px 8px 9px (value not understood)"]),
    # One substituted value on many elements under many parents: one lint.
    (":root { --w: calc(2 * 1px) } p { width: var(--w) }", "<div><p>a</p></div><p>b</p>" * 5,
     ["CSS not applied: width: calc(2 * 1px) (value not understood)"]),
    ("", '<p style="--c: orange; color: var(--c)">x</p>',
     ["CSS not applied: color: orange (value not understood)"]),
])
def test_values_through_var_are_judged_after_substitution(css, body, expected):
    assert unsupported(body, css) == expected


def test_findings_come_in_the_order_found():
    css = ("p { zoom: 2 } @font-face { src: url(a.ttf) } q { color: orange }"
           "@page { margin: 1cm; bleed: 3mm }")
    body = '<style>p{}</style><p style="cursor: pointer">x<q>y</q></p>'
    assert unsupported(body, css) == [
        "CSS not applied: zoom: 2 (property not supported)",
        "CSS not applied: @font-face (at-rule not supported)",
        "CSS not applied: color: orange (value not understood)",
        "CSS not applied: <style> element (CSS is passed with css=)",
        "CSS not applied: @page { bleed: 3mm } (property not supported)",
        "CSS not applied: cursor: pointer (property not supported)",
    ]


def test_a_family_no_face_carries_names_the_first_caller_face_when_there_is_one():
    with open(os.path.join(ROOT, "third_party", "fonts", "Roboto-Regular.ttf"), "rb") as f:
        fonts = vellum.Fonts.load([f.read()])
    assert unsupported(P, "p { font-family: Georgia }", fonts=fonts) == [
        "CSS not applied: font-family: Georgia (no such font; font0 used instead)"]
    assert unsupported(P, "p { font-family: font0 }", fonts=fonts) == []


def test_a_long_value_is_shown_cut():
    url = "data:image/png;base64," + "A" * 400
    [message] = unsupported(P, f"p {{ cursor: url({url}) }}")
    assert message.startswith("CSS not applied: cursor: url(data:image/png;base64,AAAA")
    assert message.endswith("\u2026 (property not supported)")
    assert len(message) < 200
