#!/usr/bin/env python3
"""Time and memory of one character carrying many combining marks.

Renders a paragraph holding "a" followed by n copies of U+0301 (one cluster
of n marks) for n = 25,000, 100,000 and 400,000, each in a fresh process,
and prints the render's CPU time and the process's peak memory above what a
one-word render leaves, with the ratio from each n to the next. Both should
grow linearly: each ratio about 4, at most 5.

    /usr/bin/python3 bench/cluster_bench.py [--runs 3] [--sizes 25000,100000,400000]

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

CHILD = r"""
import json, os, resource, sys, time
sys.path.insert(0, os.environ.get("VELLUM_PKG_DIR") or os.path.join(sys.argv[2], "python"))
import vellum
program = vellum.compile("<p>{{ t }}</p>")
program.render({"t": "a"})
base = resource.getrusage(resource.RUSAGE_SELF).ru_maxrss
text = "a" + "\u0301" * int(sys.argv[1])
start = time.process_time()
pdf = program.render({"t": text})
cpu = time.process_time() - start
peak = resource.getrusage(resource.RUSAGE_SELF).ru_maxrss
print(json.dumps({"cpu": cpu, "memory_kb": peak - base, "bytes": len(pdf)}))
"""


def measure(n):
    out = subprocess.run([sys.executable, "-c", CHILD, str(n), ROOT], capture_output=True,
                         text=True, check=True).stdout
    return json.loads(out)


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--runs", type=int, default=3)
    parser.add_argument("--sizes", default="25000,100000,400000")
    args = parser.parse_args()
    sizes = [int(s) for s in args.sizes.split(",")]
    rows = []
    for n in sizes:
        runs = [measure(n) for _ in range(args.runs)]
        rows.append((n, statistics.median(r["cpu"] for r in runs),
                     statistics.median(r["memory_kb"] for r in runs)))
    print(f"{'marks':>9} {'cpu ms':>9} {'x prev':>7} {'memory MB':>10} {'x prev':>7}")
    worst = 0.0
    for i, (n, cpu, mem) in enumerate(rows):
        line = f"{n:>9} {cpu * 1e3:>9.1f}"
        if i > 0:
            prev_n, prev_cpu, prev_mem = rows[i - 1]
            scale = n / prev_n
            t_ratio = cpu / prev_cpu if prev_cpu > 0 else float("inf")
            m_ratio = mem / prev_mem if prev_mem > 0 else float("inf")
            # Normalised to a fourfold step, the ratio the check names.
            worst = max(worst, t_ratio * 4 / scale, m_ratio * 4 / scale)
            line += f" {t_ratio:>7.2f} {mem / 1024:>10.1f} {m_ratio:>7.2f}"
        else:
            line += f" {'':>7} {mem / 1024:>10.1f}"
        print(line)
    verdict = "linear" if worst <= 5 else "NOT linear"
    print(f"worst ratio per fourfold step: {worst:.2f} ({verdict}; the check is at most 5)")


if __name__ == "__main__":
    main()
