#!/usr/bin/env python3
"""A multi-page quarterly report: headings, paragraphs with bold and italic
text, lists, a table of contents with internal links, a running footer with
page numbers and document metadata. Writes report.pdf (or the path given).

    python3 examples/report.py [output.pdf]
"""
import os
import sys

import vellum

TEMPLATE = """
<t:running-footer><p class="footer">{{ data.title }} · page <t:page></t:page> of <t:pages></t:pages></p></t:running-footer>
<h1>{{ title }}</h1>
<p class="lead">Prepared for <b>{{ company }}</b> on <i>{{ date }}</i>.</p>

<h2><t:anchor name="contents"></t:anchor>Contents</h2>
<ol class="toc">
{% for section in sections %}
  <li><a href="#section-{{ loop.index }}">{{ section.heading }}</a></li>
{% endfor %}
</ol>

{% for section in sections %}
<h2 style="break-before: page"><t:anchor name="section-{{ loop.index }}"></t:anchor>{{ loop.index }}. {{ section.heading }}</h2>
{% for paragraph in section.paragraphs %}
<p>{{ paragraph }}</p>
{% endfor %}
{% if section.points %}
<ul>
{% for point in section.points %}<li><b>{{ point.label }}:</b> {{ point.text }}</li>{% endfor %}
</ul>
{% endif %}
<p class="back"><a href="#contents">Back to the contents</a></p>
{% endfor %}
"""

CSS = """
@page { size: A4; margin: 22mm 20mm 24mm 20mm; }
body { font-family: 'PT Serif'; font-size: 11pt; line-height: 1.45; color: #222; }
h1 { font-family: Inter; font-size: 26pt; color: #1a3d6d; margin: 0 0 6pt; }
h2 { font-family: Inter; font-size: 16pt; color: #1a3d6d; margin: 18pt 0 6pt;
     border-bottom: 1px solid #9fb3cc; }
p { margin: 0 0 8pt; }
.lead { font-size: 13pt; color: #444; }
.toc li { margin-bottom: 3pt; }
a { color: #1a56a8; }
ul { margin: 0 0 8pt 18pt; }
li { margin-bottom: 4pt; }
.back { font-size: 9pt; }
.footer { font-family: Inter; font-size: 8pt; color: #777; text-align: center; }
"""

LOREM = (
    "Revenue grew in every region this quarter, led by subscription renewals and a "
    "steady rise in new accounts. Operating costs stayed within plan, although freight "
    "and energy prices remained above last year's levels. The board reviewed the "
    "investment programme and confirmed the priorities set out in the spring."
)


def report_data():
    sections = []
    headings = ["Summary", "Markets", "Products", "Operations", "People", "Outlook"]
    for i, heading in enumerate(headings):
        sections.append({
            "heading": heading,
            "paragraphs": [f"{heading}: {LOREM}"] + [LOREM] * (3 + i % 3),
            "points": [
                {"label": "Goal", "text": f"keep {heading.lower()} on the agreed track"},
                {"label": "Risk", "text": "costs rising faster than prices"},
                {"label": "Action", "text": "review the plan again in the next quarter"},
            ],
        })
    return {
        "title": "Quarterly Report Q3",
        "company": "Northwind Traders",
        "date": "30 September 2026",
        "sections": sections,
    }


def main() -> int:
    out = sys.argv[1] if len(sys.argv) > 1 else "report.pdf"
    data = report_data()
    program = vellum.compile(TEMPLATE)
    pdf, diagnostics, pages = program.render_full(
        data,
        CSS,
        meta={
            "title": data["title"],
            "author": "Finance team",
            "subject": "Results of the third quarter",
            "keywords": "report, quarterly, finance",
            "creation_date": 1790000000,
        },
        pdf_ua=True,
        lang="en-GB",
    )
    with open(out, "wb") as f:
        f.write(pdf)
    print(f"wrote {os.path.abspath(out)}: {pages} pages, {len(pdf)} bytes")
    for d in diagnostics:
        print(f"  {d['code']}: {d['message']}")
    return 0


if __name__ == "__main__":
    sys.exit(main())
