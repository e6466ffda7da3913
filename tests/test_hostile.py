"""Hostile input: documents and templates built to crash the process, to take
unbounded time or memory, or to trip the parsers; each must end in an orderly
fault (or a valid PDF) and leave the caller's objects usable."""
import os
import resource
import signal
import subprocess
import sys
import textwrap
import time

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


def test_size_bombs_in_templates_fail_with_a_render_fault():
    # Each of these asked for gigabytes (or ran out of memory) before the
    # sandbox bounded repetition and formatting; the child's address space is
    # capped so a regression fails here instead of taking the machine.
    out = run_child("""
        import vellum
        for source in [
            "{{ '%0999999999d' % 1 }}",
            "{{ '%.999999999f' % 1.0 }}",
            "{{ '%*d' % (999999999, 1) }}",
            "{{ '%(a)0999999999d' % {'a': 1} }}",
            "{{ '%0999999999d'|format(1) }}",
            "{{ '{:>999999999}'.format(1) }}",
            "{{ '{:>{}}'.format(1, 999999999) }}",
            "{{ ('{:>9000000}' * 2).format(1, 2) }}",
            "{{ '{x:>999999999}'.format_map({'x': 1}) }}",
            "{{ ('{:>999999999}'|safe).format(1) }}",
            "{{ 'x' * 10**10 }}",
            "{{ 10**10 * 'ab' }}",
            "{{ [0] * 10**9 }}",
        ]:
            try:
                vellum.render(source, {}, "")
                print("rendered", source)
            except vellum.VellumPdfError as e:
                print(e.code, e.message.split(":")[0], e.message.split(" (in ")[-1])
    """, memory_mb=1024)
    assert out.returncode == 0, out.stderr
    assert out.stdout.splitlines() == ["Render ResultTooLargeError __main__:1)"] * 13


def test_repetition_and_formatting_within_the_limit_are_unchanged():
    source = ("{{ 'ab' * 3 }}|{{ 2 * 'c' }}|{{ ([1] * 2)|length }}|{{ 2 * 3.5 }}|{{ 7 % 3 }}|"
              "{{ '%05.1f' % 3.14159 }}|{{ '%d%%' % 50 }}|{{ '%*d' % (3, 12345678901) }}|"
              "{{ '%s-%s'|format(1, 2) }}|{{ '{:_>4}'.format('x') }}|{{ '{:.3}'.format('abcdef') }}|"
              "{{ ('<{}>'|safe).format('&') }}|{{ ('y' * 16777216)|length }}")
    pdf = vellum.render(source, {}, "")
    assert text_of(pdf).split() == [
        "ababab|cc|2|7.0|1|003.1|50%|12345678901|1-2|___x|abc|<&>|16777216"]


def test_ctrl_c_during_layout_arrives_promptly_and_the_program_still_renders():
    # A paragraph of 800,000 words takes seconds of layout and pagination
    # (its text is transparent, so the file stays small); Ctrl-C came only
    # when they had ended.
    child = subprocess.Popen([sys.executable, "-c", textwrap.dedent("""
        import time
        import vellum
        data = {"text": " ".join("word%d" % i for i in range(800_000))}
        program = vellum.compile("<p>{{ text }}</p>")
        print("rendering", flush=True)
        try:
            program.render(data, "p { color: transparent }")
            print("finished", flush=True)
        except KeyboardInterrupt:
            print("interrupted", flush=True)
        assert len(data["text"].split()) == 800_000
        pdf = program.render({"text": "after"}, "")
        print("rendered again" if pdf.startswith(b"%PDF-") else "no PDF", flush=True)
    """)], env=dict(os.environ, PYTHONPATH=_PACKAGE_PARENT), stdout=subprocess.PIPE, text=True)
    try:
        assert child.stdout.readline().strip() == "rendering"
        time.sleep(0.5)
        child.send_signal(signal.SIGINT)
        sent = time.monotonic()
        first = child.stdout.readline().strip()
        latency = time.monotonic() - sent
        rest = child.stdout.read().split()
        assert child.wait(timeout=120) == 0
    finally:
        child.kill()
    assert first == "interrupted"
    assert latency < 3, f"KeyboardInterrupt came {latency:.1f} s after the signal"
    assert rest == ["rendered", "again"]
