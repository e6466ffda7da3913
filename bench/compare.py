#!/usr/bin/env python3
"""Vellum against WeasyPrint and headless Chromium on generated documents.

Renders a one-page letter, a 100-page report and a 1,000-page book of
paragraphs with Vellum, and the same HTML and CSS with WeasyPrint and headless
Chromium (--print-to-pdf), each engine in its own process, and prints the
median wall time and peak memory of each, the page count it produced and the
ratios against Vellum. The engines take turns run by run, and a time ratio is
the median of the per-run ratios, so a drift in the machine's speed during the
call moves both sides of a ratio alike.

    /usr/bin/python3 bench/compare.py [--runs 3] [--docs letter,report,book]
                                      [--engines vellum,weasyprint,chromium]
                                      [--keep DIR]

Vellum is imported from the directory named by VELLUM_PKG_DIR (a build made
with -DVELLUM_MODULE_DIR=<build>/pkg/vellum, as for the tests), else from the
source tree's python/ folder, else from an installed package. WeasyPrint and
Chromium are benchmark tools only (Debian's `weasyprint` and `chromium`,
installed by scripts/setup); a missing one is named in the output and
skipped, and Vellum is still measured.

Vellum renders a template with data (its normal use, so template rendering is
part of the figure); the competitors get the HTML that template produces, with
an `id` on each link target where Vellum has a t:anchor. Wall time is the
whole process (start-up, import, render, writing the file). CPU time (user +
system) is shown beside it as it is steadier on a busy machine; for Chromium
it is summed over its process tree, sampled. Peak memory is the highest
resident set size of the process, or for Chromium, whose work is split over
several processes, the highest sum of proportional set sizes over its process
tree, sampled every 20 ms. The targets checked at the end: the report at least
30x faster than WeasyPrint and 10x faster than Chromium, the book in at most
10x the report's time, the book's peak memory under 300 MB.
"""
import argparse
import html
import json
import os
import random
import shutil
import statistics
import subprocess
import sys
import tempfile
import threading
import time

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))

# ----------------------------------------------------------------------------
# Documents. Each is a template with data for Vellum and the same markup,
# expanded here, for the other engines. Only features all three share: list
# markers, text decoration and text indents are left out as Vellum does not
# draw them.

BASE_CSS = """
@page { size: A4; margin: 20mm 18mm 22mm 18mm; }
body { font-family: 'Liberation Serif'; font-size: 11pt; line-height: 1.4; color: #222; margin: 0; }
h1 { font-size: 24pt; color: #1a3d6d; margin: 0 0 8pt; }
h2 { font-size: 15pt; color: #1a3d6d; margin: 16pt 0 6pt; border-bottom: 1px solid #9fb3cc; }
p { margin: 0 0 7pt; text-align: justify; }
ul, ol { margin: 0 0 8pt; padding-left: 18pt; list-style: none; }
li { margin-bottom: 3pt; }
a { color: #1a56a8; text-decoration: none; }
table { border-collapse: collapse; width: 100%; margin: 4pt 0 10pt; }
th { background: #e4ebf4; text-align: left; font-weight: bold; }
th, td { border: 1px solid #9fb3cc; padding: 3pt 5pt; }
td.num { text-align: right; }
"""

LETTER_CSS = BASE_CSS + """
.sender { text-align: right; margin-bottom: 18pt; }
.date { margin: 12pt 0; }
.subject { font-weight: bold; margin-bottom: 12pt; }
"""

BOOK_CSS = BASE_CSS + """
h2 { break-before: page; border-bottom: none; font-size: 18pt; margin: 0 0 14pt; }
p { margin: 0; }
"""

WORDS = (
    "account agreed analysis annual balance board budget capital change clients "
    "committee contract costs customer delivery demand depot design energy "
    "estimate export factory figures forecast freight growth income industry "
    "invoice ledger margin market measure network office orders output partner "
    "period plan price product quarter rate region renewal report revenue review "
    "risk sales schedule season service share staff stock supplier target team "
    "trade transport value volume warehouse week year"
).split()


def sentence(rng):
    words = [rng.choice(WORDS) for _ in range(rng.randint(7, 18))]
    words[0] = words[0].capitalize()
    return " ".join(words) + "."


def paragraph_runs(rng, sentences):
    """A paragraph as runs of (style, text): mostly plain, some bold, some italic."""
    runs = []
    for i in range(sentences):
        text = sentence(rng) + " "
        roll = rng.random()
        if roll < 0.15:
            words = text.split(" ", 3)
            runs.append(("b", " ".join(words[:2]) + " "))
            runs.append(("", " ".join(words[2:])))
        elif roll < 0.3:
            runs.append(("i", text))
        else:
            runs.append(("", text))
    return [{"s": s, "t": t} for s, t in runs]


# One paragraph: runs with bold and italic spans, written without whitespace
# between the runs so the expanded text equals the concatenated runs.
PARA_TPL = ('<p>{% for r in p %}{% if r.s == "b" %}<b>{{ r.t }}</b>{% elif r.s == "i" %}'
            '<i>{{ r.t }}</i>{% else %}{{ r.t }}{% endif %}{% endfor %}</p>')


def para_html(runs):
    out = []
    for r in runs:
        t = html.escape(r["t"], quote=False)
        out.append(f"<b>{t}</b>" if r["s"] == "b" else f"<i>{t}</i>" if r["s"] == "i" else t)
    return "<p>" + "".join(out) + "</p>"


def esc(s):
    return html.escape(str(s), quote=True)


def letter():
    rng = random.Random(1)
    data = {
        "sender": ["Northwind Traders", "12 Harbour Road", "Bristol BS1 4QA"],
        "recipient": ["Ms Jane Cooper", "Cooper & Daughters Ltd", "4 Mill Lane", "Leeds LS2 7HY"],
        "date": "30 September 2026",
        "subject": "Your order 4711 and the revised delivery schedule",
        "paragraphs": [paragraph_runs(rng, 3) for _ in range(3)],
        "items": [{"name": n, "qty": q, "price": p} for n, q, p in
                  [("Copy paper A4, 500 sheets", 40, "4.20"), ("Toner cartridge", 6, "58.00"),
                   ("Archive boxes", 25, "2.10"), ("Desk lamps", 4, "31.50")]],
        "points": ["Delivery in two parts, on 7 and 14 October",
                   "No charge for the second delivery",
                   "Invoices follow each delivery"],
    }
    tpl = (
        '<div class="sender">{% for l in sender %}{{ l }}<br>{% endfor %}</div>\n'
        '<div>{% for l in recipient %}{{ l }}<br>{% endfor %}</div>\n'
        '<p class="date">{{ date }}</p>\n'
        '<p class="subject">{{ subject }}</p>\n'
        '<p>Dear Ms Cooper,</p>\n'
        '{% for p in paragraphs %}' + PARA_TPL + '\n{% endfor %}'
        '<ul>{% for x in points %}<li>{{ x }}</li>{% endfor %}</ul>\n'
        '<table><thead><tr><th>Item</th><th>Quantity</th><th>Unit price</th></tr></thead>\n'
        '<tbody>{% for i in items %}<tr><td>{{ i.name }}</td><td class="num">{{ i.qty }}</td>'
        '<td class="num">{{ i.price }}</td></tr>{% endfor %}</tbody></table>\n'
        '<p>Yours sincerely,</p>\n<p><b>Tom Baker</b><br><i>Customer accounts</i></p>\n'
    )
    body = (
        '<div class="sender">' + "".join(f"{esc(l)}<br>" for l in data["sender"]) + "</div>\n"
        "<div>" + "".join(f"{esc(l)}<br>" for l in data["recipient"]) + "</div>\n"
        f'<p class="date">{esc(data["date"])}</p>\n'
        f'<p class="subject">{esc(data["subject"])}</p>\n'
        "<p>Dear Ms Cooper,</p>\n"
        + "".join(para_html(p) + "\n" for p in data["paragraphs"])
        + "<ul>" + "".join(f"<li>{esc(x)}</li>" for x in data["points"]) + "</ul>\n"
        "<table><thead><tr><th>Item</th><th>Quantity</th><th>Unit price</th></tr></thead>\n"
        "<tbody>" + "".join(
            f'<tr><td>{esc(i["name"])}</td><td class="num">{i["qty"]}</td>'
            f'<td class="num">{esc(i["price"])}</td></tr>' for i in data["items"])
        + "</tbody></table>\n"
        "<p>Yours sincerely,</p>\n<p><b>Tom Baker</b><br><i>Customer accounts</i></p>\n"
    )
    return tpl, data, LETTER_CSS, body


def report(sections=82):
    rng = random.Random(2)
    secs = []
    for n in range(sections):
        secs.append({
            "heading": " ".join(rng.choice(WORDS) for _ in range(3)).capitalize(),
            "paragraphs": [paragraph_runs(rng, rng.randint(3, 7)) for _ in range(rng.randint(4, 8))],
            "points": [sentence(rng) for _ in range(rng.randint(2, 5))],
            "rows": [{"region": rng.choice(WORDS).capitalize(), "q1": rng.randint(100, 9999),
                      "q2": rng.randint(100, 9999), "q3": rng.randint(100, 9999)}
                     for _ in range(rng.randint(4, 9))],
        })
    data = {"title": "Annual Operations Report", "sections": secs}
    tpl = (
        '<h1>{{ title }}</h1>\n<h2 id="contents"><t:anchor name="contents"></t:anchor>Contents</h2>\n'
        '<ol>{% for s in sections %}<li><a href="#s{{ loop.index }}">{{ s.heading }}</a></li>'
        '{% endfor %}</ol>\n'
        '{% for s in sections %}'
        '<h2 id="s{{ loop.index }}"><t:anchor name="s{{ loop.index }}"></t:anchor>'
        '{{ loop.index }}. {{ s.heading }}</h2>\n'
        '{% for p in s.paragraphs %}' + PARA_TPL + '\n{% endfor %}'
        '<ul>{% for x in s.points %}<li>{{ x }}</li>{% endfor %}</ul>\n'
        '<table><thead><tr><th>Region</th><th>Q1</th><th>Q2</th><th>Q3</th></tr></thead>\n'
        '<tbody>{% for r in s.rows %}<tr><td>{{ r.region }}</td><td class="num">{{ r.q1 }}</td>'
        '<td class="num">{{ r.q2 }}</td><td class="num">{{ r.q3 }}</td></tr>{% endfor %}'
        '</tbody></table>\n'
        '<p><a href="#contents">Back to the contents</a></p>\n'
        '{% endfor %}'
    )
    out = [f'<h1>{esc(data["title"])}</h1>\n<h2 id="contents">Contents</h2>\n<ol>']
    out += [f'<li><a href="#s{n}">{esc(s["heading"])}</a></li>' for n, s in enumerate(secs, 1)]
    out.append("</ol>\n")
    for n, s in enumerate(secs, 1):
        out.append(f'<h2 id="s{n}">{n}. {esc(s["heading"])}</h2>\n')
        out += [para_html(p) + "\n" for p in s["paragraphs"]]
        out.append("<ul>" + "".join(f"<li>{esc(x)}</li>" for x in s["points"]) + "</ul>\n")
        out.append("<table><thead><tr><th>Region</th><th>Q1</th><th>Q2</th><th>Q3</th></tr></thead>\n<tbody>")
        out += [f'<tr><td>{esc(r["region"])}</td><td class="num">{r["q1"]}</td>'
                f'<td class="num">{r["q2"]}</td><td class="num">{r["q3"]}</td></tr>' for r in s["rows"]]
        out.append("</tbody></table>\n")
        out.append('<p><a href="#contents">Back to the contents</a></p>\n')
    return tpl, data, BASE_CSS, "".join(out)


def book(chapters=100, paragraphs=79):
    rng = random.Random(3)
    chs = [{"title": " ".join(rng.choice(WORDS) for _ in range(2)).capitalize(),
            "paragraphs": [paragraph_runs(rng, rng.randint(3, 8)) for _ in range(paragraphs)]}
           for _ in range(chapters)]
    data = {"chapters": chs}
    tpl = ('{% for c in chapters %}<h2>Chapter {{ loop.index }}: {{ c.title }}</h2>\n'
           '{% for p in c.paragraphs %}' + PARA_TPL + '\n{% endfor %}{% endfor %}')
    out = []
    for n, c in enumerate(chs, 1):
        out.append(f"<h2>Chapter {n}: {esc(c['title'])}</h2>\n")
        out += [para_html(p) + "\n" for p in c["paragraphs"]]
    return tpl, data, BOOK_CSS, "".join(out)


DOCS = {"letter": letter, "report": report, "book": book}


def full_html(css, body):
    return ('<!DOCTYPE html>\n<html lang="en"><head><meta charset="utf-8"><title>bench</title>'
            f"<style>{css}</style></head><body>\n{body}</body></html>\n")


# ----------------------------------------------------------------------------
# Engines: each returns the command line that renders one document.

VELLUM_IMPORT = r"""
import json, os, sys
pkg = os.environ.get("VELLUM_PKG_DIR")
if pkg:
    sys.path.insert(0, pkg)
elif os.path.exists(os.path.join(sys.argv[3], "python", "vellum", "_vellum.abi3.so")):
    sys.path.insert(0, os.path.join(sys.argv[3], "python"))
import vellum
"""

VELLUM_RUNNER = VELLUM_IMPORT + r"""
with open(sys.argv[1], encoding="utf-8") as f:
    job = json.load(f)
pdf = vellum.compile(job["template"]).render(job["data"], css=job["css"])
with open(sys.argv[2], "wb") as f:
    f.write(pdf)
"""


def vellum_cmd(work, name, out):
    return [sys.executable, "-c", VELLUM_RUNNER, os.path.join(work, name + ".json"), out, ROOT]


def weasyprint_cmd(work, name, out):
    return ["weasyprint", os.path.join(work, name + ".html"), out]


def chromium_cmd(work, name, out):
    profile = tempfile.mkdtemp(prefix="chromium-", dir=work)
    return [CHROMIUM, "--headless", "--no-sandbox", "--disable-gpu", "--no-first-run",
            "--disable-background-networking", "--disable-component-update", "--disable-sync",
            "--no-pdf-header-footer", f"--user-data-dir={profile}", f"--print-to-pdf={out}",
            "file://" + os.path.join(work, name + ".html")]


CHROMIUM = shutil.which("chromium") or shutil.which("chromium-browser") or "chromium"

ENGINES = {"vellum": vellum_cmd, "weasyprint": weasyprint_cmd, "chromium": chromium_cmd}


def missing_engine(name):
    """Why an engine cannot run here, or None."""
    if name == "vellum":
        probe = subprocess.run([sys.executable, "-c", VELLUM_IMPORT, "-", "-", ROOT],
                               capture_output=True, text=True)
        return None if probe.returncode == 0 else "vellum cannot be imported: " + \
            (probe.stderr.strip().splitlines() or ["?"])[-1]
    if name == "weasyprint" and shutil.which("weasyprint") is None:
        return "weasyprint is not installed (apt-get install weasyprint)"
    if name == "chromium" and shutil.which(CHROMIUM) is None:
        return "chromium is not installed (apt-get install chromium)"
    return None


# ----------------------------------------------------------------------------
# Measuring one process: wall time, and peak resident memory of its tree.

def _tree_sample(root, cpu):
    """Sum of the proportional set sizes (bytes) of root and its descendants:
    shared pages are split between the processes that map them, so the sum
    is what the tree really holds. Records each descendant's CPU seconds so
    far in `cpu` (pid -> seconds)."""
    parents, ticks = {}, {}
    for entry in os.listdir("/proc"):
        if not entry.isdigit():
            continue
        try:
            with open(f"/proc/{entry}/stat", "rb") as f:
                stat = f.read()
        except OSError:
            continue
        fields = stat[stat.rfind(b")") + 2:].split()
        parents[int(entry)] = int(fields[1])
        ticks[int(entry)] = int(fields[11]) + int(fields[12])  # utime + stime
    total = 0
    for pid in parents:
        p, hops = pid, 0
        while p and p != root and hops < 64:
            p, hops = parents.get(p, 0), hops + 1
        if p != root:
            continue
        cpu[pid] = ticks[pid] / CLOCK_TICKS
        try:
            with open(f"/proc/{pid}/smaps_rollup", "rb") as f:
                for line in f:
                    if line.startswith(b"Pss:"):
                        total += int(line.split()[1]) * 1024
                        break
        except OSError:
            pass
    return total


CLOCK_TICKS = os.sysconf("SC_CLK_TCK")


def measure(cmd, sample_tree):
    """Wall seconds, peak memory (bytes) and CPU seconds of one run."""
    start = time.perf_counter()
    proc = subprocess.Popen(cmd, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
    peak = [0]
    cpu = {}
    done = threading.Event()

    def sampler():
        while not done.wait(0.02):
            peak[0] = max(peak[0], _tree_sample(proc.pid, cpu))

    thread = threading.Thread(target=sampler, daemon=True) if sample_tree else None
    if thread:
        thread.start()
    stderr = proc.stderr.read()
    _, status, usage = os.wait4(proc.pid, 0)
    wall = time.perf_counter() - start
    done.set()
    if thread:
        thread.join()
    proc.returncode = os.waitstatus_to_exitcode(status)
    if proc.returncode != 0:
        raise RuntimeError(f"{cmd[0]} exited with {proc.returncode}: "
                           + stderr.decode(errors="replace").strip()[-500:])
    # Helper processes a browser does not wait for are missing from the
    # rusage; their last sampled CPU time stands in for them.
    own = usage.ru_utime + usage.ru_stime
    sampled = sum(cpu.values())
    return wall, max(usage.ru_maxrss * 1024, peak[0]), max(own, sampled)


def page_count(path):
    if shutil.which("qpdf"):
        r = subprocess.run(["qpdf", "--show-npages", path], capture_output=True, text=True)
        if r.returncode in (0, 3) and r.stdout.strip().isdigit():
            return int(r.stdout.strip())
    with open(path, "rb") as f:
        data = f.read()
    return data.count(b"/Type /Page") - data.count(b"/Type /Pages") or None


# ----------------------------------------------------------------------------

def main():
    ap = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    ap.add_argument("--runs", type=int, default=3, help="runs per engine and document (median)")
    ap.add_argument("--docs", default="letter,report,book")
    ap.add_argument("--engines", default="vellum,weasyprint,chromium")
    ap.add_argument("--keep", metavar="DIR", help="keep the documents and PDFs in DIR")
    args = ap.parse_args()
    docs = [d for d in args.docs.split(",") if d]
    engines = [e for e in args.engines.split(",") if e]
    for name in docs + engines:
        if name not in DOCS and name not in ENGINES:
            ap.error(f"unknown document or engine {name!r}")

    work = args.keep or tempfile.mkdtemp(prefix="vellum-compare-")
    os.makedirs(work, exist_ok=True)
    available = []
    for e in engines:
        why = missing_engine(e)
        if why:
            print(f"skipped {e}: {why}")
        else:
            available.append(e)
    print(f"documents in {work}; median of {args.runs} runs; Vellum from "
          f"{os.environ.get('VELLUM_PKG_DIR') or 'the source tree or installed package'}\n")

    results, ratios = {}, {}
    try:
        for doc in docs:
            tpl, data, css, body = DOCS[doc]()
            with open(os.path.join(work, doc + ".json"), "w", encoding="utf-8") as f:
                json.dump({"template": tpl, "data": data, "css": css}, f)
            with open(os.path.join(work, doc + ".html"), "w", encoding="utf-8") as f:
                f.write(full_html(css, body))
            # The engines take turns run by run, so a drift in the machine's
            # speed during the call reaches every engine alike; each ratio is
            # the median of the per-run ratios.
            runs = {e: ([], [], []) for e in available}
            for _ in range(args.runs):
                for e in list(runs):
                    out = os.path.join(work, f"{doc}-{e}.pdf")
                    cmd = ENGINES[e](work, doc, out)
                    try:
                        wall, peak, cpu = measure(cmd, e == "chromium")
                    except RuntimeError as err:
                        print(f"{doc:7} {e:11} failed: {err}")
                        del runs[e]
                        continue
                    finally:
                        for arg in cmd:  # a fresh browser profile per run
                            if arg.startswith("--user-data-dir="):
                                shutil.rmtree(arg.split("=", 1)[1], ignore_errors=True)
                    for series, value in zip(runs[e], (wall, peak, cpu)):
                        series.append(value)
            for e, (walls, peaks, cpus) in runs.items():
                r = results[(doc, e)] = (statistics.median(walls), statistics.median(peaks),
                                         page_count(os.path.join(work, f"{doc}-{e}.pdf")),
                                         statistics.median(cpus))
                print(f"{doc:7} {e:11} {r[0]:9.3f} s {r[1] / 2**20:8.1f} MB {r[2] or '?':>6} pages"
                      f"   (cpu {r[3]:.3f} s)", flush=True)
            if "vellum" in runs:
                for e, (walls, _, _) in runs.items():
                    if e != "vellum":
                        ratios[(doc, e)] = statistics.median(
                            o / v for o, v in zip(walls, runs["vellum"][0]))
    finally:
        if not args.keep:
            shutil.rmtree(work, ignore_errors=True)

    print("\nratios (other engine / Vellum)")
    for doc in docs:
        v = results.get((doc, "vellum"))
        for e in ("weasyprint", "chromium"):
            o = results.get((doc, e))
            if v and o and (doc, e) in ratios:
                print(f"{doc:7} {e:11} time {ratios[(doc, e)]:7.1f}x   memory {o[1] / v[1]:6.1f}x")

    print("\ntargets")
    v_report, v_book = results.get(("report", "vellum")), results.get(("book", "vellum"))
    checks = []
    for e, want in (("weasyprint", 30), ("chromium", 10)):
        if ("report", e) in ratios:
            checks.append((f"report {want}x faster than {e}", ratios[("report", e)], want, ">="))
    if v_report and v_book:
        checks.append(("book time / report time at most 10", v_book[0] / v_report[0], 10, "<="))
    if v_book:
        checks.append(("book peak memory under 300 MB", v_book[1] / 2**20, 300, "<"))
    for label, got, want, op in checks:
        ok = got >= want if op == ">=" else got <= want if op == "<=" else got < want
        print(f"  {'PASS' if ok else 'FAIL'}  {label}: {got:.1f}")
    if not checks:
        print("  (not enough results)")
    return 0


if __name__ == "__main__":
    sys.exit(main())
