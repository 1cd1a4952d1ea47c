"""The binner's WOE charts as a session draws them the first time, ms per chart: each round a
fresh child process per build fits --features features, draws one warm-up chart of another
feature on other data (fonts, first-figure checks), then times the first plot_woe_graph of the
fitted features. Texts and sizes the chart layer keeps for the process then serve only what the
charts of that call share with each other and with the warm-up chart, not a repeat of the same
charts (chart_save.py times repeated calls of the same data).

    PYTHONPATH=build/<name>/stage python bench/chart_first_call.py \\
        --baseline-stage /path/to/an/older/build/stage [--rows 100000 --features 8 --rounds 5]

The builds run in turns, the order swapped every round; each keeps its best round, and the
ratio column gives our best over the baseline's best and the median of the per-round ratios.
"""
import argparse
import os
import statistics
import subprocess
import sys

CHILD = r"""
import os, sys, tempfile, time
sys.path.insert(0, {bench!r})
import matplotlib
matplotlib.use("Agg")
import numpy as np, pandas as pd
import common
from Orvane.WOE.Ordered_Bucketer import MonotoneWOEBinner
df, names = common.make_numeric_frame({rows}, {features})
b = MonotoneWOEBinner(names, "target", special_values=list(common.SPECIAL_VALUES) + [None])
b.fit(df, n_jobs=1)
rng = np.random.default_rng(11)
warm = pd.DataFrame({{"warm_up": rng.normal(size=2000)}})
warm["target"] = (rng.random(2000) < 0.2).astype(int)
w = MonotoneWOEBinner(["warm_up"], "target")
w.fit(warm)
with tempfile.TemporaryDirectory() as tmp:
    w.plot_woe_graph(os.path.join(tmp, "warm"))
    t = time.perf_counter()
    b.plot_woe_graph(os.path.join(tmp, "charts"))
    print((time.perf_counter() - t) * 1000 / len(b._results))
"""


def run(stage, args):
    here = os.path.dirname(os.path.abspath(__file__))
    env = {**os.environ, "PYTHONPATH": stage, "MPLBACKEND": "Agg"}
    code = CHILD.format(bench=here, rows=args.rows, features=args.features)
    out = subprocess.run([sys.executable, "-c", code], env=env, capture_output=True, text=True,
                         check=True)
    return float(out.stdout.strip().splitlines()[-1])


def main():
    p = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    p.add_argument("--rows", type=int, default=100_000)
    p.add_argument("--features", type=int, default=8)
    p.add_argument("--rounds", type=int, default=5)
    p.add_argument("--baseline-stage", required=True)
    a = p.parse_args()
    ours_stage = os.environ.get("PYTHONPATH", "").split(os.pathsep)[0]
    sides = [("ours", ours_stage), ("baseline", a.baseline_stage)]
    ms = {name: [] for name, _ in sides}
    load = os.getloadavg()
    for r in range(a.rounds):
        for name, stage in (sides if r % 2 == 0 else sides[::-1]):
            ms[name].append(run(stage, a))
    print(f"{a.rows} rows x {a.features} features, first plot_woe_graph of a process, "
          f"{a.rounds} rounds; load average (1 min) {load[0]:.1f} before, "
          f"{os.getloadavg()[0]:.1f} after")
    for name, v in ms.items():
        print(f"{name:<10} best {min(v):8.1f} ms   median {statistics.median(v):8.1f} ms")
    o, b = ms["ours"], ms["baseline"]
    print("ours / baseline: %.2f best over best, %.2f median of the rounds"
          % (min(o) / min(b), statistics.median(x / y for x, y in zip(o, b))))


if __name__ == "__main__":
    main()
