#!/usr/bin/env python3
"""Time of many positioned boxes in one document.

Renders n boxes of one word each, side by side in one parent, for n = 4,000
and 32,000, each in a fresh process: absolutely positioned and fixed boxes
with no positioned ancestor (placed by their offsets on the first page) and,
for comparison, the same boxes relatively positioned (in flow). Prints the
render's CPU time (the best of several runs: the least disturbed by other
work on the machine), the ratio from each n to the next, and the ratio to
relative boxes of the same count. Every kind should grow linearly, as
relative boxes do: the check is that absolute and fixed boxes take at most
twice the time of relative ones at every n (work that grows with the square
of n takes over 10 times as long at 32,000 boxes).

    /usr/bin/python3 bench/positioned_bench.py [--runs 5] [--sizes 4000,32000]

Vellum is imported from the directory named by VELLUM_PKG_DIR, else from the
source tree's python/ folder.
"""
import argparse
import json
import os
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
    parser.add_argument("--runs", type=int, default=5)
    parser.add_argument("--sizes", default="4000,32000")
    args = parser.parse_args()
    sizes = [int(s) for s in args.sizes.split(",")]
    print(f"{'position':>9} {'boxes':>7} {'cpu ms':>9} {'x prev':>7} {'x relative':>11}")
    # The kinds take turns run by run, so a drift in the machine's speed
    # touches them alike.
    times = {}
    for _ in range(args.runs):
        for kind in KINDS:
            for n in sizes:
                cpu = measure(n, kind)["cpu"]
                times[kind, n] = min(times.get((kind, n), cpu), cpu)
    worst = 0.0
    for kind in KINDS:
        for i, n in enumerate(sizes):
            cpu = times[kind, n]
            growth = f"{cpu / times[kind, sizes[i - 1]]:>7.2f}" if i > 0 else f"{'':>7}"
            against = cpu / times["relative", n]
            if kind != "relative":
                worst = max(worst, against)
            print(f"{kind:>9} {n:>7} {cpu * 1e3:>9.1f} {growth} {against:>11.2f}")
    verdict = "linear" if worst <= 2 else "NOT linear"
    print(f"worst time against relative boxes: {worst:.2f} ({verdict}; the check is at most 2)")


if __name__ == "__main__":
    main()
