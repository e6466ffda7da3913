#!/usr/bin/env python3
"""Time of many positioned boxes in one document.

Renders n boxes of one word each, side by side in one parent, for n = 4,000
and 32,000, each in a fresh process: absolutely positioned and fixed boxes
with no positioned ancestor (placed by their offsets on the first page) and,
for comparison, the same boxes relatively positioned (in flow). Prints the
render's CPU time and the ratio from each n to the next. Every kind should
grow linearly, as relative boxes do: the check is that the ratio of absolute
and of fixed boxes is at most 1.5 times the ratio of relative ones (an
eightfold step costs somewhat more than eight times on most machines, as
the larger document outgrows the caches; work that grows with the square
of n makes the ratio about 8 times the relative one).

    /usr/bin/python3 bench/positioned_bench.py [--runs 3] [--sizes 4000,32000]

Vellum is imported from the directory named by VELLUM_PKG_DIR, else from the
source tree's python/ folder.
"""
import argparse
import json
import os
import statistics
import subprocess
import sys

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))

KINDS = ("absolute", "fixed", "relative")

CHILD = r"""
import json, os, sys, time
sys.path.insert(0, os.environ.get("VELLUM_PKG_DIR") or os.path.join(sys.argv[3], "python"))
import vellum
program = vellum.compile(
    '<div>{% for b in boxes %}<div class="box" style="top: {{ b.top }}px; left: {{ b.left }}px">'
    'box{{ loop.index }}</div>{% endfor %}</div>')
css = ".box { position: %s; width: 60px }" % sys.argv[2]
program.render({"boxes": []}, css=css)
n = int(sys.argv[1])
boxes = [{"top": (i * 37) % 900, "left": (i * 53) % 560} for i in range(n)]
start = time.process_time()
pdf = program.render({"boxes": boxes}, css=css)
print(json.dumps({"cpu": time.process_time() - start, "bytes": len(pdf)}))
"""


def measure(n, kind):
    out = subprocess.run([sys.executable, "-c", CHILD, str(n), kind, ROOT], capture_output=True,
                         text=True, check=True).stdout
    return json.loads(out)


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--runs", type=int, default=3)
    parser.add_argument("--sizes", default="4000,32000")
    args = parser.parse_args()
    sizes = [int(s) for s in args.sizes.split(",")]
    print(f"{'position':>9} {'boxes':>7} {'cpu ms':>9} {'x prev':>7}")
    growth = {}  # kind: the largest ratio from one size to the next
    for kind in KINDS:
        prev = None
        for n in sizes:
            cpu = statistics.median(measure(n, kind)["cpu"] for _ in range(args.runs))
            line = f"{kind:>9} {n:>7} {cpu * 1e3:>9.1f}"
            if prev is not None:
                ratio = cpu / prev if prev > 0 else float("inf")
                growth[kind] = max(growth.get(kind, 0.0), ratio)
                line += f" {ratio:>7.2f}"
            print(line)
            prev = cpu
    if "relative" not in growth:
        return
    worst = max(growth[k] for k in KINDS if k != "relative") / growth["relative"]
    verdict = "linear" if worst <= 1.5 else "NOT linear"
    print(f"worst ratio against relative boxes: {worst:.2f} ({verdict}; the check is at most 1.5)")


if __name__ == "__main__":
    main()
