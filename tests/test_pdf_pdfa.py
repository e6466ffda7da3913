"""PDF/A preflight with Debian's PDFBox (libpdfbox2-java).

PDFBox's preflight validates PDF/A-1b only. The rules it applies that
PDF/A-2b (ISO 19005-2) relaxes or replaces are filtered out by their codes:

- 3.1.11, "The CIDSet entry is missing": a CIDSet is optional in PDF/A-2.
- 7.11.2, "part must be 1": our files declare pdfaid:part 2.
- 2.2.2 / 2.4.x transparency (soft masks, /ca, /SMask): allowed in PDF/A-2;
  a render from Python embeds no images and, under PDF/A, draws no
  transparency, so these do not occur today.
Everything else PDFBox reports is a real PDF/A-2b fault too.
"""
import os
import re
import shutil
import subprocess
import tempfile

import pytest

import vellum

JARS = ["preflight", "pdfbox2", "xmpbox", "fontbox2", "commons-logging", "javax.activation",
        "jaxb-api"]
CLASSPATH = ":".join(f"/usr/share/java/{j}.jar" for j in JARS)
PDF_A1_ONLY = [
    ("3.1.11", "CIDSet"),
    ("7.11.2", "part must be 1"),
]

pytestmark = pytest.mark.skipif(
    shutil.which("java") is None
    or not all(os.path.exists(p) for p in CLASSPATH.split(":")),
    reason="PDFBox preflight (libpdfbox2-java) is not installed",
)


def preflight(pdf: bytes) -> list:
    """PDFBox's findings, minus the PDF/A-1-only rules."""
    with tempfile.NamedTemporaryFile(suffix=".pdf") as f:
        f.write(pdf)
        f.flush()
        r = subprocess.run(["java", "-cp", CLASSPATH, "org.apache.pdfbox.preflight.Validator_A1b",
                            f.name], capture_output=True, text=True)
    out = r.stdout + r.stderr
    assert "Exception" not in out, out
    findings = [line.strip() for line in out.splitlines() if re.match(r"\s*\d+(\.\d+)+ : ", line)]
    return [f for f in findings
            if not any(f.startswith(code + " ") and text in f for code, text in PDF_A1_ONLY)]


REPORT = """
<h1>Annual report</h1>
<p>Text with <b>bold</b>, <i>italic</i> and a <a href="#end">link to the end</a>.</p>
<ul><li>one</li><li>two</li></ul>
<p><t:anchor name="end"></t:anchor>The end.</p>
"""


@pytest.mark.parametrize("pdf_ua", [False, True])
@pytest.mark.parametrize("width, links", [("auto", 1), ("90pt", 2)])
def test_pdf_a_render_passes_preflight(pdf_ua, width, links):
    # A narrow paragraph wraps the link: one annotation per line.
    css = "body { font-family: 'PT Serif' } p { width: %s }" % width
    pdf = vellum.render(REPORT, {}, css, pdf_a=True, pdf_ua=pdf_ua,
                     meta={"title": "Annual & <report>", "author": "Ann", "subject": "s",
                           "keywords": "k", "creation_date": 1700000000})
    assert pdf.count(b"/Subtype /Link") == links and pdf.count(b"/F 4") == links
    assert preflight(pdf) == []


def test_preflight_catches_a_broken_file():
    pdf = vellum.render(REPORT, {}, "", pdf_a=True, meta={"title": "T"})
    broken = pdf.replace(b"<pdfaid:conformance>B", b"<pdfaid:conformance>Q")
    assert preflight(broken) != []


def test_pdf_a_render_over_pages_passes_preflight():
    # Boxes cut over pages: their slices, elements whose content is referenced
    # on later pages, repeated header rows as artifacts, notes with IDs.
    rows = "".join(f"<tr><td>{i}</td><td>row {i}</td></tr>" for i in range(80))
    html = (f"<div class='card'><table><thead><tr><th>n</th><th>name</th></tr></thead>{rows}"
            "</table><p>Called<t:footnote>The note.</t:footnote>" + " words" * 900 + "</p></div>")
    pdf = vellum.render(html, {}, ".card { background: #eef; border: 1px solid #00c }",
                        pdf_a=True, pdf_ua=True, meta={"title": "Long"})
    assert pdf.count(b"/Type /MCR") > 0 and pdf.count(b"/Type /Page\n") >= 2
    assert preflight(pdf) == []
