"""Template compile and render faults as the caller sees them: codes, spans
and messages, running regions, and the rendered-HTML checks that fail a
render before layout."""
import sys

import pytest

import vellum
from pdf_checks import text_of


def compile_fault(source):
    with pytest.raises(vellum.VellumPdfError) as e:
        vellum.compile(source)
    return e.value


def render_fault(source, data=None, **kwargs):
    with pytest.raises(vellum.VellumPdfError) as e:
        vellum.render(source, data if data is not None else {}, "", **kwargs)
    return e.value


def span(err):
    return (err.span["line"], err.span["col"], err.span["byte_offset"])


def test_importing_vellum_does_not_start_the_engine():
    import os
    import subprocess

    package_parent = os.path.dirname(os.path.dirname(os.path.abspath(vellum.__file__)))
    code = "import sys, vellum; print('jinja2' in sys.modules)"
    out = subprocess.run([sys.executable, "-c", code], capture_output=True, text=True,
                         env={"PYTHONPATH": package_parent}, check=True)
    assert out.stdout.strip() == "False"


@pytest.mark.parametrize("source, code, message, where", [
    ("<p>\n{% for %}</p>", "TemplateSyntax",
     "TemplateSyntaxError: Expected an expression, got 'end of statement block' (in __main__:2)",
     (2, 0, 4)),
    ("{{ x|nosuch }}", "UnknownFilter",
     "TemplateAssertionError: No filter named 'nosuch'. (in __main__:1)", (1, 0, 0)),
    ("a\n\n{{ x is nosuch }}", "UnknownFilter",
     "TemplateAssertionError: No test named 'nosuch'. (in __main__:3)", (3, 0, 3)),
    ("{% switch x %}{% case 1 %}", "TemplateSyntax", "unterminated {% switch %}", (1, 1, 0)),
    # Header faults name the region; lines count in the whole template.
    ("<t:running-header>\n{% if %}</t:running-header>", "TemplateSyntax",
     "TemplateSyntaxError: Expected an expression, got 'end of statement block' "
     "(in __header__:2)", (2, 0, 19)),
])
def test_compile_faults(source, code, message, where):
    err = compile_fault(source)
    assert (err.code, err.message, span(err)) == (code, message, where)


@pytest.mark.parametrize("source, data, code, message, where", [
    ("{{ nosuch() }}", {}, "UnknownFilter",
     "UnknownFunctionError: no function named 'nosuch' (in __main__:1)", (1, 0, 0)),
    ("<p>\n{{ invoice.total() }}</p>", {"invoice": {"items": []}}, "UnknownFilter",
     "UnknownMethodError: 'dict' object has no method named 'total' (in __main__:2)",
     (2, 0, 4)),
    ("{% if x %}{{ x|nosuch }}{% endif %}", {"x": 1}, "UnknownFilter",
     "TemplateRuntimeError: No filter named 'nosuch' found. (in __main__:1)", (1, 0, 0)),
    ("{{ customer.name }}", {}, "UndefinedValue",
     "UndefinedError: 'customer' is undefined (in __main__:1)", (1, 0, 0)),
    ("{{ now() }}", {}, "Render",
     "TemplateRuntimeError: now() requires the now= argument of render (in __main__:1)", (1, 0, 0)),
    ("{{ now(1) }}", {}, "Render", "TypeError: now() takes no arguments (1 given) (in __main__:1)",
     (1, 0, 0)),
    ("{{ 1|number(2, 3) }}", {}, "Render",
     "TypeError: number() takes at most 2 arguments (3 given) (in __main__:1)", (1, 0, 0)),
    ("{{ 0|date(tz='+0530') }}", {}, "Render",
     "TemplateRuntimeError: date(): tz must be +HH:MM or -HH:MM (hours 00 to 23, minutes 00 "
     "to 59), Z or UTC, got str '+0530' (in __main__:1)", (1, 0, 0)),
    ("{{ 1|pad(10**7) }}", {}, "Render",
     "TemplateRuntimeError: pad(): width must be at most 1000000, got int 10000000 "
     "(in __main__:1)", (1, 0, 0)),
    ("{{ 1|number(10**7) }}", {}, "Render",
     "TemplateRuntimeError: number(): decimals must be from 0 to 65535, got int 10000000 "
     "(in __main__:1)",
     (1, 0, 0)),
    # The region is cut out; its lines still count.
    ("<t:running-footer>F\n\n</t:running-footer>\n{{ missing }}", {}, "UndefinedValue",
     "UndefinedError: 'missing' is undefined (in __main__:4)", (4, 0, 41)),
    # The engine's own message decides, not the template name or the suffix.
    ("{{ recursion }}", {}, "UndefinedValue",
     "UndefinedError: 'recursion' is undefined (in __main__:1)", (1, 0, 0)),
])
def test_render_faults(source, data, code, message, where):
    err = render_fault(source, data)
    assert (err.code, err.message, span(err)) == (code, message, where)


@pytest.mark.parametrize("source", [
    "{% include '__main__' %}",
    "{% macro m() %}{{ m() }}{% endmacro %}{{ m() }}",
    "{% import '__main__' as me %}",
])
def test_runaway_recursion_is_include_depth_exceeded(source):
    err = render_fault(source)
    assert err.code == "IncludeDepthExceeded"
    assert "recursion" in err.message
    assert err.message.endswith("(in __main__:1)")


def test_now_is_not_left_behind_by_a_failed_render():
    assert render_fault("{{ now() }}{{ missing }}", now=42).code == "UndefinedValue"
    err = render_fault("{{ now() }}")
    assert err.message == "TemplateRuntimeError: now() requires the now= argument of render (in __main__:1)"


def test_regions_set_the_program_flags():
    program = vellum.compile("<t:running-header class='h'>A</t:running-header>B")
    assert program.has_header() and not program.has_footer()
    program = vellum.compile("<t:running-footer></t:running-footer>")
    assert program.has_footer() and not program.has_header()
    # A self-closing region tag without a closing tag cuts nothing.
    assert not vellum.compile("<t:running-header/>B").has_header()


def test_unknown_t_element_fails_after_rendering():
    err = render_fault("<p><T:NOPE>x</T:NOPE></p>")
    assert (err.code, err.message, span(err)) == ("UnknownElement", "unknown t: element 't:nope'",
                                                  (1, 4, 3))


def test_deep_nesting_is_a_render_fault():
    err = render_fault("{% for i in range(300) %}<div>{% endfor %}x")
    assert (err.code, err.message, span(err)) == (
        "Render", "document nesting is deeper than 256 elements", (0, 0, 0))


def test_output_with_a_lone_surrogate_is_a_render_fault():
    err = render_fault("{{ '\\ud800' }}")
    assert err.code == "Render"
    assert "surrogates not allowed" in err.message


@pytest.mark.parametrize("source, message, where", [
    ("<t:running-header>\n{{ page.number }}{{ nope }}</t:running-header><p>x</p>",
     "UndefinedError: 'nope' is undefined (in __header__:2)", (2, 0, 19)),
    ("<p>x</p><t:running-footer>{{ data.missing.x }}</t:running-footer>",
     "UndefinedError: 'dict object' has no attribute 'missing' (in __footer__:1)", (1, 0, 0)),
])
def test_region_render_faults_name_the_region(source, message, where):
    err = render_fault(source, {"name": "n"})
    assert (err.code, err.message, span(err)) == ("UndefinedValue", message, where)


def text_both_ways(source, data=None):
    """The words of the PDF, which render and render_full must agree on, and
    render_full's diagnostics."""
    pdf = vellum.render(source, data or {}, "")
    full, diagnostics, _ = vellum.compile(source).render_full(data or {}, "")
    assert full == pdf
    return text_of(pdf).split(), diagnostics


def fault_both_ways(source, data=None):
    """The fault of render, which compile and render_full must give alike."""
    err = render_fault(source, data)
    with pytest.raises(vellum.VellumPdfError) as again:
        vellum.compile(source).render_full(data or {}, "")
    assert (again.value.code, again.value.message, again.value.span) == (
        err.code, err.message, err.span)
    return err


# What a comment, a {% raw %} block or a string literal holds is text to the
# passes that cut the bands and rewrite {% switch %}, as it is to the engine.
@pytest.mark.parametrize("source, data, words", [
    ("{# <t:running-header>OLD</t:running-header> #}<p>Body</p>", {}, ["Body"]),
    ("{% raw %}{% switch x %}{% case 1 %}one{% endswitch %}{% endraw %}", {},
     ["{%", "switch", "x", "%}{%", "case", "1", "%}one{%", "endswitch", "%}"]),
    ("{# {% switch x %} #}<p>Body</p>", {}, ["Body"]),
    ("<p>{{ '{% switch x %}' }} {{ \"{% case 1 %}\" }}</p>", {},
     ["{%", "switch", "x", "%}", "{%", "case", "1", "%}"]),
    ('{% switch n %}{% case "Smith, J", "Doe, A" %}yes{% default %}no{% endswitch %}',
     {"n": "Doe, A"}, ["yes"]),
    ('{% switch n %}{% case "Smith, J" %}yes{% default %}no{% endswitch %}', {"n": "Smith"},
     ["no"]),
    # A band in a string literal is printed where it stands, not cut.
    ("<p>{{ '<t:running-footer>F</t:running-footer>' }}</p>", {},
     ["<t:running-footer>F</t:running-footer>"]),
], ids=["band-in-comment", "switch-in-raw", "switch-in-comment", "switch-in-string",
        "comma-in-case", "comma-in-case-default", "band-in-string"])
def test_the_pre_pass_reads_jinja_syntax(source, data, words):
    assert text_both_ways(source, data) == (words, [])
    assert not vellum.compile(source).has_header() and not vellum.compile(source).has_footer()


# Where a band is cut, its line breaks print nothing: the body prints as if
# the band were written on one line.
@pytest.mark.parametrize("band, body", [
    ("<t:running-header>\n  <p>Head</p>\n</t:running-header>\n", "<h1>Title</h1>\n<p>Body</p>"),
    ("<pre>a<t:running-footer>\n\nF\n</t:running-footer>b{{ x }}</pre>", ""),
    ("{% if true %}<t:running-footer>\nF\n</t:running-footer>\nA{% endif %}", "<p>B</p>"),
    ("<pre>A \n<t:running-footer>\nF\n</t:running-footer>\n{%- if true %}B{% endif %}</pre>", ""),
])
def test_a_cut_band_leaves_no_white_space(band, body):
    one_line = band.replace("\n", "")
    program, flat = vellum.compile(band + body), vellum.compile(one_line + body)
    assert program.render({"x": 1}) == flat.render({"x": 1})


@pytest.mark.parametrize("source, where", [
    ("<p>Intro</p>\n<t:running-header>Title\n<p>Body</p>", ("running-header", 2, 1, 13)),
    ("<t:running-footer class='f'>Page <t:page/>", ("running-footer", 1, 1, 0)),
    ("<t:running-header>A</t:running-header>\n  <t:running-header>B", ("running-header", 2, 3, 41)),
    ("<t:running-footer>F {# </t:running-footer> #}", ("running-footer", 1, 1, 0)),
])
def test_an_unclosed_band_is_a_syntax_error(source, where):
    name, line, col, offset = where
    err = fault_both_ways(source)
    assert (err.code, err.message, span(err)) == (
        "TemplateSyntax", f"<t:{name}> on line {line} has no closing </t:{name}>",
        (line, col, offset))
    assert compile_fault(source).message == err.message


def test_a_band_inside_a_block_tag_is_on_every_page_and_reported_once():
    source = ("<p>Start</p>\n{% if show %}<t:running-header>Head</t:running-header>{% endif %}"
              + "<p>text</p>" * 120)
    pdf, diagnostics, pages = vellum.compile(source).render_full({"show": False})
    assert pages >= 2
    assert all("Head" in page for page in text_of(pdf).split("\f")[:pages])
    assert diagnostics == [{
        "code": "UnsupportedHtml",
        "message": "<t:running-header> inside {% if %} is used on every page: running bands "
                   "are cut out before the template runs",
        "line": 2, "col": 14}]


# Every fault points at the line as the caller wrote it; the column where
# the fault is Vellum's own.
@pytest.mark.parametrize("source, code, where, message", [
    ("{% switch 1\n   %}{% case 1 %}one{% endswitch %}{% switch 2\n %}{% endswitch %}\n"
     "<p>{{ missing }}</p>", "UndefinedValue", (4, 0, 78),
     "UndefinedError: 'missing' is undefined (in __main__:4)"),
    ("<t:running-header>\n  Head\n</t:running-header>\n<p>{{ missing }}</p>", "UndefinedValue",
     (4, 0, 46), "UndefinedError: 'missing' is undefined (in __main__:4)"),
    ("<p>a</p><t:running-footer>F\n</t:running-footer><p>{{ missing }}</p>", "UndefinedValue",
     (2, 0, 28), "UndefinedError: 'missing' is undefined (in __main__:2)"),
    ("<t:running-header>H\n\n</t:running-header>{% if %}", "TemplateSyntax", (3, 0, 21),
     "TemplateSyntaxError: Expected an expression, got 'end of statement block' "
     "(in __main__:3)"),
    ("<p>x</p>\n<t:running-header>\nHead {{ missing }}</t:running-header>", "UndefinedValue",
     (3, 0, 28), "UndefinedError: 'missing' is undefined (in __header__:3)"),
    ("<t:running-header>H\n</t:running-header>\n<t:running-footer>\n<t:page/>\n{{ page.x.y }}"
     "</t:running-footer>", "UndefinedValue", (5, 0, 69),
     "UndefinedError: 'dict object' has no attribute 'x' (in __footer__:5)"),
    ("<p>\n{% case 1 %}", "TemplateSyntax", (2, 1, 4), "{% case %} outside of {% switch %}"),
    ("<t:running-header>H</t:running-header>{% case 1 %}", "TemplateSyntax", (1, 39, 38),
     "{% case %} outside of {% switch %}"),
    ("{% switch x %}{% case 1 %}\n{% default %}a{% default %}b{% endswitch %}", "TemplateSyntax",
     (2, 15, 41), "multiple {% default %} in {% switch %}"),
    ("<p>\n  {% switch x %}{% case 1 %}", "TemplateSyntax", (2, 3, 6),
     "unterminated {% switch %}"),
    ("<t:running-footer>\n{% endswitch %}</t:running-footer>", "TemplateSyntax", (2, 1, 19),
     "{% endswitch %} without {% switch %}"),
    ("<p>\n  <t:footnot>x</t:footnot></p>", "UnknownElement", (2, 3, 6),
     "unknown t: element 't:footnot'"),
    ("<t:running-footer>\n{# <t:pagez/> #}<T:PAGEZ/></t:running-footer>", "UnknownElement",
     (2, 17, 35), "unknown t: element 't:pagez'"),
    ("<p>\n{{ 1" + "0" * 5000 + " }}</p>", "TemplateSyntax", (2, 0, 4),
     "TemplateSyntaxError: integer literal too long: 5001 digits, more than 4300 (in __main__:2)"),
], ids=["multi-line-switches", "after-a-band", "band-mid-line", "syntax-after-a-band",
        "in-the-header", "in-the-footer", "case-outside", "case-after-a-band", "second-default",
        "unterminated-switch", "stray-endswitch-in-a-band", "unknown-element",
        "unknown-element-in-a-band", "integer-literal"])
def test_faults_point_at_the_line_as_written(source, code, where, message):
    err = fault_both_ways(source)
    assert (err.code, span(err), err.message) == (code, where, message)


@pytest.mark.parametrize("source, line", [
    # A padding the sandbox does not bound asks for a petabyte at once.
    ("<p>\n{{ 'x'.ljust(10**15) }}</p>", 2),
    # The second replace asks for 256 TB at once, more than any address
    # space holds, so the test never fills the machine's memory.
    ("{{ ('x' * 4000)|replace('x', 'x' * 4000)|replace('x', 'x' * 16000000) }}", 1),
    ("<t:running-footer>\n{{ 'x'.ljust(10**15) }}</t:running-footer>", 2),
])
def test_running_out_of_memory_is_a_render_fault(source, line):
    err = fault_both_ways(source)
    assert (err.code, err.message, err.span["line"]) == (
        "Render", "the template ran out of memory", line)
