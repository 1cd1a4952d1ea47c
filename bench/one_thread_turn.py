"""What one thread pays for the chart turn, the exit gate and the log records kept under the
turn: 200 small charts (plot_woe_graph of a one-feature binner, 2,000 rows, dpi 30) and 200
small applies (apply_woe of two features on 2,000 rows) in builds given by their staged
folders. Each build runs in a child process of its own, the builds in turns, so every figure
comes from one run.

    python bench/one_thread_turn.py --stage build/old/stage --stage build/new/stage
                                    [--charts 200] [--applies 200] [--turns 3]

Prints, per build, the median over turns of the ms per chart and per apply, and each build
over the first.
"""
import argparse
import json
import os
import statistics
import subprocess
import sys

CHILD = r"""
import json, logging, os, sys, tempfile, time
import matplotlib
matplotlib.use("Agg")
import numpy as np, pandas as pd
from Orvane.WOE.Ordered_Bucketer import MonotoneWOEBinner
charts, applies = int(sys.argv[1]), int(sys.argv[2])
logging.getLogger("Orvane.WOE.Ordered_Bucketer").setLevel(logging.WARNING)  # no console time
rng = np.random.default_rng(5)
n = 2000
df = pd.DataFrame({"a": rng.normal(size=n), "b": rng.gamma(2.0, size=n)})
df["y"] = (rng.random(n) < 1 / (1 + np.exp(-df["a"]))).astype(int)
one = MonotoneWOEBinner(["a"], "y").fit(df)
two = MonotoneWOEBinner(["a", "b"], "y").fit(df)
folder = tempfile.TemporaryDirectory()  # removed at exit
out = folder.name
one.plot_woe_graph(out, dpi=30, figsize=(4, 3))  # first-call imports and caches untimed
two.apply_woe(df)
t = time.perf_counter()
for _ in range(charts):
    one.plot_woe_graph(out, dpi=30, figsize=(4, 3))
chart_ms = (time.perf_counter() - t) / charts * 1e3
t = time.perf_counter()
for _ in range(applies):
    two.apply_woe(df)
apply_ms = (time.perf_counter() - t) / applies * 1e3
print(json.dumps({"chart": chart_ms, "apply": apply_ms}))
"""


def run(stage, charts, applies):
    env = dict(os.environ, PYTHONPATH=stage, MPLBACKEND="Agg")
    proc = subprocess.run([sys.executable, "-c", CHILD, str(charts), str(applies)],
                          capture_output=True, text=True, env=env)
    if proc.returncode != 0:
        sys.exit(f"the run with {stage} failed:\n{proc.stderr[-2000:]}")
    return json.loads(proc.stdout.strip().splitlines()[-1])


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--stage", action="append", required=True)
    ap.add_argument("--charts", type=int, default=200)
    ap.add_argument("--applies", type=int, default=200)
    ap.add_argument("--turns", type=int, default=3)
    a = ap.parse_args()
    print(f"load average before: {os.getloadavg()}")
    got = {s: [] for s in a.stage}
    for turn in range(a.turns):
        # the order of the builds alternates turn by turn
        for s in (a.stage if turn % 2 == 0 else a.stage[::-1]):
            got[s].append(run(s, a.charts, a.applies))
    first = None
    for s in a.stage:
        med = {k: statistics.median(r[k] for r in got[s]) for k in ("chart", "apply")}
        first = first or med
        print(f"{s:40s} chart {med['chart']:7.2f} ms ({med['chart'] / first['chart']:.3f})  "
              f"apply {med['apply']:6.3f} ms ({med['apply'] / first['apply']:.3f})")
    print(f"load average after: {os.getloadavg()}")


if __name__ == "__main__":
    main()
