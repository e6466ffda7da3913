"""A seeded sample of the odd page geometry generator (fuzz/odd_geometry.py):
tiny and huge pages, huge and garbage margins, bands taller than margins,
huge paddings, tall tables, forced breaks and footnotes. Each document,
rendered in a child process, gives a PDF that qpdf --check accepts or a
VellumPdfError."""
import os
import shutil
import sys

import pytest

import vellum

sys.path.insert(0, os.path.join(os.path.dirname(os.path.dirname(__file__)), "fuzz"))
import odd_geometry  # noqa: E402


@pytest.mark.skipif(shutil.which("qpdf") is None, reason="qpdf")
def test_odd_page_geometries_render_or_fail_cleanly():
    cases = [odd_geometry.case("sample", i) for i in range(150)]
    outcomes = odd_geometry.run(cases, os.path.dirname(vellum.__path__[0]), jobs=2)
    findings = [(i, o["what"], cases[i]) for i, o in enumerate(outcomes) if not o["ok"]]
    assert not findings
    rendered = sum(o["what"] == "PDF" for o in outcomes)
    assert rendered >= len(cases) // 2
