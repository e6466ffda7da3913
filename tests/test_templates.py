"""Template compile and render faults as the caller sees them: codes, spans
and messages, running regions, and the rendered-HTML checks that fail a
render before layout."""
import sys

import pytest

import vellum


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
    ("{% switch x %}{% case 1 %}", "TemplateSyntax", "unterminated {% switch %}", (0, 0, 0)),
    ("{% switch x %}{% case 'a,b' %}A{% endswitch %}", "TemplateSyntax",
     "comma inside a quoted {% case %} value", (0, 0, 0)),
    # Header faults name the region; lines count in the region's own text.
    ("<t:running-header>\n{% if %}</t:running-header>", "TemplateSyntax",
     "TemplateSyntaxError: Expected an expression, got 'end of statement block' "
     "(in __header__:2)", (2, 0, 1)),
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
    # The region is cut out: line 2 of what the engine compiled.
    ("<t:running-footer>F\n\n</t:running-footer>\n{{ missing }}", {}, "UndefinedValue",
     "UndefinedError: 'missing' is undefined (in __main__:2)", (2, 0, 1)),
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
                                                  (0, 0, 0))


def test_deep_nesting_is_a_render_fault():
    err = render_fault("{% for i in range(300) %}<div>{% endfor %}x")
    assert (err.code, err.message, span(err)) == (
        "Render", "document nesting is deeper than 256 elements", (0, 0, 0))


def test_output_with_a_lone_surrogate_is_a_render_fault():
    err = render_fault("{{ '\\ud800' }}")
    assert err.code == "Render"
    assert "surrogates not allowed" in err.message


def test_memory_error_passes_through_unchanged():
    # A padding the sandbox does not bound asks for a petabyte at once.
    with pytest.raises(MemoryError):
        vellum.render("{{ 'x'.ljust(10**15) }}", {}, "")


@pytest.mark.parametrize("source, message, where", [
    ("<t:running-header>\n{{ page.number }}{{ nope }}</t:running-header><p>x</p>",
     "UndefinedError: 'nope' is undefined (in __header__:2)", (2, 0, 1)),
    ("<p>x</p><t:running-footer>{{ data.missing.x }}</t:running-footer>",
     "UndefinedError: 'dict object' has no attribute 'missing' (in __footer__:1)", (1, 0, 0)),
])
def test_region_render_faults_name_the_region(source, message, where):
    err = render_fault(source, {"name": "n"})
    assert (err.code, err.message, span(err)) == ("UndefinedValue", message, where)
