"""Hostile input: documents and templates built to crash the process, to take
unbounded time or memory, or to trip the parsers; each must end in an orderly
fault (or a valid PDF) and leave the caller's objects usable."""
import os
import resource
import subprocess
import sys
import textwrap

import pytest

import vellum
from pdf_checks import qpdf_check, text_of

_PACKAGE_PARENT = os.path.dirname(os.path.dirname(os.path.abspath(vellum.__file__)))


def run_child(code, memory_mb=None, timeout=300):
    """Runs `code` in a fresh interpreter that imports this package, its
    address space capped at `memory_mb` when given; a crash or a memory
    blow-up ends the child, not the test run."""
    def cap():
        if memory_mb is not None:
            limit = memory_mb << 20
            resource.setrlimit(resource.RLIMIT_AS, (limit, limit))

    env = dict(os.environ, PYTHONPATH=_PACKAGE_PARENT)
    return subprocess.run([sys.executable, "-c", textwrap.dedent(code)], env=env, text=True,
                          capture_output=True, timeout=timeout, preexec_fn=cap)


def test_deeply_nested_switches_fail_as_a_syntax_fault():
    out = run_child("""
        import vellum
        n = 10000
        source = "{% switch 1 %}{% case 1 %}" * n + "x" + "{% endswitch %}" * n
        try:
            vellum.compile(source)
        except vellum.VellumPdfError as e:
            print(e.code, e.message, sep="|")
    """)
    assert out.returncode == 0, out.stderr
    assert out.stdout.strip() == "TemplateSyntax|{% switch %} nesting is deeper than 100 levels"


def test_deep_nesting_fails_without_parsing_the_rest():
    # 100,000 nested divs took the HTML parser 20 s before the nesting fault.
    with pytest.raises(vellum.VellumPdfError) as e:
        vellum.render("<div>" * 100_000 + "x", {}, "")
    assert (e.value.code, e.value.message) == ("Render",
                                               "document nesting is deeper than 256 elements")
    pdf = vellum.render("<div>" * 256 + "deep", {}, "")
    assert "deep" in text_of(pdf)


def test_text_the_parser_trimmed_keeps_what_is_merged_into_it():
    # The document's leading white space is trimmed from its first text; the
    # text of the unterminated tag at the end joins it (this overran the
    # parser's storage).
    pdf = vellum.render(" " * 20 + "first <dddddddddddd", {}, "")
    qpdf_check(pdf)
    assert text_of(pdf).split() == ["first", "dddddddddddd"]
