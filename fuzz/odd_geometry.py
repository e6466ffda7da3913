#!/usr/bin/env python3
"""Random documents with odd page geometry, rendered in child processes.

Every document must give either a PDF that `qpdf --check` accepts without a
warning or a VellumPdfError; any other exception, a crash, a hang or a damaged
file is a finding. The documents mix tiny and huge pages, huge margins,
margins and sizes written with calc(), !important or garbage, running header
and footer bands taller than their margins, boxes with huge paddings and
margins, tall tables with header rows, forced breaks, footnotes and
endnotes.

    /usr/bin/python3 fuzz/odd_geometry.py [--count 3000] [--seed 1] [--jobs 8]
                                          [--keep DIR]

Document i of a run is made from the seed (seed, i), so a finding is replayed
with --seed S --first I --count 1. Findings are printed and their documents
written to DIR (build-fuzz/odd-geometry by default). Vellum is imported from
VELLUM_PKG_DIR when it is set, else from the source tree's python/ folder.
Not a test: tests/test_odd_geometry.py runs a small seeded sample.
"""
import argparse
import collections
import json
import os
import random
import resource
import select
import subprocess
import sys
import tempfile
import threading

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
TIMEOUT = 120  # seconds for one document
MEMORY = 4 << 30  # address space of a child process

WORDS = ("lorem ipsum dolor sit amet consectetur adipiscing elit sed do eiusmod tempor "
         "incididunt ut labore et dolore magna aliqua").split()
DATA = {"title": "Odd pages", "rows": [{"name": "widget", "qty": 2}, {"name": "gadget", "qty": 0}]}

# ----------------------------------------------------------------------------
# Documents


def text(rng, most=40):
    return " ".join(rng.choice(WORDS) for _ in range(rng.randint(1, most)))


def length(rng):
    """A CSS length, often an odd one; sometimes not a length at all."""
    kind = rng.random()
    if kind < 0.35:
        return f"{rng.choice([0, 0.5, 1, 2, 5, 10, 20, 50, 75.6, 100, 300, 500, 1000, 5000])}px"
    if kind < 0.55:
        return f"{rng.uniform(-20, 1200):.2f}{rng.choice(['px', 'px', 'mm', 'in', 'pt', 'em'])}"
    if kind < 0.7:
        return rng.choice(["0", "1e30px", "1e-30px", "-10px", "-3.4e38px", "0.001px",
                           "99999999px", "3.4e38px", "10", "50%"])
    if kind < 0.85:
        return rng.choice(["calc(100% - 10px)", "calc(10px + 5px)", "calc(100%-10px)",
                           "calc(1e6px * 2)", "min(10px, 5px)"])
    return rng.choice(["!important", "auto", "garbage", "nan", "inf", "-inf", "px", "--1px",
                       "10px!important", "1px/2px"])


def page_rule(rng):
    declarations = []
    if rng.random() < 0.8:
        roll = rng.random()
        if roll < 0.3:
            size = rng.choice(["a3", "A4", "a5", "letter", "legal", "Letter landscape",
                               "a4 portrait", "landscape"])
        elif roll < 0.9:
            size = " ".join(f"{rng.choice([1, 7, 30, 100, 200, 400, 800, 3000, 20000])}px"
                            for _ in range(rng.randint(1, 2)))
        elif roll < 0.95:
            size = " ".join(length(rng) for _ in range(rng.randint(1, 3)))
        else:
            size = rng.choice(["auto", "", "a4 !important", "10px 10px", "1px", "0.1px 5000px",
                               "5000px 2px"])
        declarations.append(f"size: {size}")
    for _ in range(rng.choice([0, 1, 1, 1, 2])):
        margin = " ".join(length(rng) for _ in range(rng.choice([1, 1, 2, 2, 3, 4, 4, 5])))
        if rng.random() < 0.1:
            margin += " !important"
        declarations.append(f"{rng.choice(['margin', 'MARGIN', 'margin-top'])}: {margin}")
    if rng.random() < 0.1:
        declarations.append(rng.choice(["size 10px", ";;", "margin:", ": 5px"]))
    rng.shuffle(declarations)
    selector = rng.choice(["", "", "", ":first "])
    rule = f"@page {selector}{{ {'; '.join(declarations)} }}"
    if rng.random() < 0.1:
        rule += " @page { size: 1px; margin: 0 }"
    return rule


def band(rng, tag):
    height = rng.choice([0, 5, 20, 50, 80, 200, 1000, 3000])
    content = rng.choice([
        f'<div style="height:{height}px">{text(rng, 5)} <t:page/> / <t:pages/></div>',
        f"<p>{text(rng, 30)}</p>" * rng.randint(1, 4),
        f'<div style="padding-top:{height}px">{{{{ data.title }}}}</div>',
    ])
    return f"<t:{tag}>{content}</t:{tag}>"


def paragraph(rng):
    style = []
    if rng.random() < 0.3:
        style.append(f"margin-top:{rng.choice([0, 50, 500, 1500, 5000])}px")
    if rng.random() < 0.3:
        style.append(f"padding-top:{rng.choice([0, 10, 900, 1000, 3000])}px")
    if rng.random() < 0.3:
        size = rng.choice([1, 4, 12, 40, 200])
        style.append(f"font-size:{size}px;line-height:{rng.choice([size, 2 * size, 1])}px")
    if rng.random() < 0.15:
        style.append(f"break-{rng.choice(['before', 'after'])}:page")
    if rng.random() < 0.1:
        style.append(f"orphans:{rng.randint(1, 5)};widows:{rng.randint(1, 5)}")
    body = text(rng)
    for _ in range(rng.choice([0, 0, 1, 3])):
        reset = ' footnote-reset="page"' if rng.random() < 0.2 else ""
        body += f"<t:footnote{reset}>{text(rng, 80)}</t:footnote> {text(rng, 10)}"
    if rng.random() < 0.1:
        body += f"<t:endnote>{text(rng, 10)}</t:endnote>"
    return f'<p style="{";".join(style)}">{body}</p>'


def table(rng):
    head = ""
    if rng.random() < 0.5:
        head = (f'<thead><tr><th style="height:{rng.choice([0, 20, 900, 1200])}px">'
                f"{text(rng, 3)}</th><th>{text(rng, 3)}</th></tr></thead>")
    rows = []
    for _ in range(rng.randint(1, 60)):
        pad = rng.choice([0, 0, 0, 2, 100, 1000, 3000])
        height = rng.choice(["", "", "height:40px", "height:1500px"])
        rows.append(f'<tr style="{height}"><td style="padding-top:{pad}px">{text(rng, 6)}</td>'
                    f"<td>{text(rng, 4)}</td></tr>")
    return f"<table>{head}<tbody>{''.join(rows)}</tbody></table>"


def nested(rng, depth=0):
    if depth >= 4 or rng.random() < 0.3:
        return block(rng, depth + 1)
    style = f"padding-top:{rng.choice([0, 5, 100, 1000, 2500])}px"
    if rng.random() < 0.2:
        style += ";break-inside:avoid"
    kids = "".join(nested(rng, depth + 1) for _ in range(rng.randint(1, 3)))
    return f'<div style="{style}">{kids}</div>'


def block(rng, depth=0):
    roll = rng.random()
    if roll < 0.3:
        return paragraph(rng)
    if roll < 0.45:
        return table(rng)
    if roll < 0.55 and depth < 4:
        return nested(rng, depth)
    if roll < 0.6:
        return f'<div style="height:{rng.choice([10, 900, 1500, 5000])}px;background:#ddd"></div>'
    if roll < 0.65:
        return ('<div style="display:flex">'
                f"<div>{paragraph(rng)}</div><div>{paragraph(rng)}{paragraph(rng)}</div></div>")
    if roll < 0.7:
        return (f'<div style="float:left;width:50px;height:{rng.choice([20, 2000])}px"></div>'
                + paragraph(rng))
    if roll < 0.75:
        return (f'<div style="position:{rng.choice(["absolute", "fixed"])};'
                f'top:{rng.choice([0, 500, 5000])}px">{text(rng, 5)}</div>')
    if roll < 0.8:
        return f'<div style="break-{rng.choice(["before", "after"])}:page"></div>'
    if roll < 0.85:
        return rng.choice(['<table><td style="padding-top:1000px"><img><br>b</td></table>',
                           '<table><b b"><figure ', "<img><br>", "<figure>" + text(rng, 5)])
    if roll < 0.9:
        return ('<div style="display:grid;grid-template-columns:1fr 1fr">'
                + "".join(f"<div>{text(rng, 8)}</div>" for _ in range(rng.randint(1, 12)))
                + "</div>")
    return f"<ul>{''.join(f'<li>{text(rng, 8)}</li>' for _ in range(rng.randint(1, 20)))}</ul>"


def document(rng):
    """A template and its CSS."""
    parts = []
    if rng.random() < 0.4:
        parts.append(band(rng, "running-header"))
    if rng.random() < 0.4:
        parts.append(band(rng, "running-footer"))
    parts += [block(rng) for _ in range(rng.randint(1, 8))]
    if rng.random() < 0.1:
        parts.append("<t:endnotes/>")
    css = page_rule(rng) if rng.random() < 0.95 else ""
    if rng.random() < 0.3:
        css += f" body {{ margin: {length(rng)} }}"
    return "".join(parts), css


def case(seed, i):
    return document(random.Random(f"{seed}:{i}"))


# ----------------------------------------------------------------------------
# Rendering, in a child process that reads one document a line and answers
# with one outcome a line.


def worker():
    import vellum

    for line in sys.stdin:
        job = json.loads(line)
        try:
            pdf = vellum.render(job["template"], DATA, job["css"])
        except vellum.VellumPdfError as e:
            outcome = {"ok": True, "what": f"VellumPdfError {e.code}: {str(e)[:40]}"}
        except Exception as e:  # anything else is a finding
            outcome = {"ok": False, "what": f"{type(e).__name__}: {e}"}
        else:
            outcome = qpdf_outcome(pdf)
        sys.stdout.write(json.dumps(outcome) + "\n")
        sys.stdout.flush()


def qpdf_outcome(pdf):
    with tempfile.NamedTemporaryFile(suffix=".pdf") as f:
        f.write(pdf)
        f.flush()
        r = subprocess.run(["qpdf", "--check", f.name], capture_output=True, text=True)
    out = r.stdout + r.stderr
    if r.returncode != 0 or "WARNING" in out:
        return {"ok": False, "what": "qpdf --check: " + out.strip()[-400:]}
    return {"ok": True, "what": "PDF"}


def limit_memory():
    resource.setrlimit(resource.RLIMIT_AS, (MEMORY, MEMORY))


class Child:
    """A worker process; a new one replaces it after a crash or a hang."""

    def __init__(self, package_dir):
        env = dict(os.environ, PYTHONPATH=package_dir)
        self.proc = subprocess.Popen([sys.executable, os.path.abspath(__file__), "--worker"],
                                     stdin=subprocess.PIPE, stdout=subprocess.PIPE, text=True,
                                     env=env, preexec_fn=limit_memory)

    def render(self, template, css):
        self.proc.stdin.write(json.dumps({"template": template, "css": css}) + "\n")
        self.proc.stdin.flush()
        ready, _, _ = select.select([self.proc.stdout], [], [], TIMEOUT)
        if not ready:
            self.proc.kill()
            self.proc.wait()
            return {"ok": False, "what": f"no answer within {TIMEOUT} s"}
        line = self.proc.stdout.readline()
        if not line:
            code = self.proc.wait()
            return {"ok": False, "what": f"child process ended with status {code}"}
        return json.loads(line)

    def alive(self):
        return self.proc.poll() is None

    def close(self):
        if self.alive():
            self.proc.stdin.close()
            self.proc.wait()


def run(cases, package_dir, jobs=1):
    """The outcome of each (template, css), in order."""
    outcomes = [None] * len(cases)
    next_case = iter(range(len(cases)))
    lock = threading.Lock()

    def serve():
        child = Child(package_dir)
        while True:
            with lock:
                i = next(next_case, None)
            if i is None:
                break
            if not child.alive():
                child = Child(package_dir)
            outcomes[i] = child.render(*cases[i])
        child.close()

    threads = [threading.Thread(target=serve) for _ in range(max(1, jobs))]
    for t in threads:
        t.start()
    for t in threads:
        t.join()
    return outcomes


def main():
    ap = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    ap.add_argument("--count", type=int, default=3000)
    ap.add_argument("--first", type=int, default=0)
    ap.add_argument("--seed", default="1")
    ap.add_argument("--jobs", type=int, default=os.cpu_count() or 1)
    ap.add_argument("--keep", default=os.path.join(ROOT, "build-fuzz", "odd-geometry"))
    args = ap.parse_args()
    package_dir = os.environ.get("VELLUM_PKG_DIR") or os.path.join(ROOT, "python")
    numbers = range(args.first, args.first + args.count)
    cases = [case(args.seed, i) for i in numbers]
    outcomes = run(cases, package_dir, args.jobs)
    tally = collections.Counter(o["what"] if o["ok"] else "finding" for o in outcomes)
    findings = 0
    for i, (template, css), outcome in zip(numbers, cases, outcomes):
        if outcome["ok"]:
            continue
        findings += 1
        os.makedirs(args.keep, exist_ok=True)
        path = os.path.join(args.keep, f"seed{args.seed}-{i}.json")
        with open(path, "w") as f:
            json.dump({"template": template, "css": css, "outcome": outcome["what"]}, f, indent=1)
        print(f"finding: document {i} (--seed {args.seed} --first {i} --count 1): "
              f"{outcome['what']} [{path}]")
    print(f"{len(cases)} documents: " + ", ".join(f"{n} {what}" for what, n in tally.most_common()))
    return 1 if findings else 0


if __name__ == "__main__":
    if sys.argv[1:] == ["--worker"]:
        worker()
    else:
        sys.exit(main())
