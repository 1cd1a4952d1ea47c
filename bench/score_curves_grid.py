"""Where the time of evaluate_performance goes: three datasets of --rows rows, to_show=False,
gains path on. The whole call is timed, then the metrics it computes per dataset (the gains
table, calc_roc + summarize_roc, the descending percentile table and the percentile summary) are
timed on their own; the rest is drawing (ROC, KDE with its histogram, percentile and gain
panels). Measured in one run.

    python bench/score_curves_grid.py --rows 1000000 [--repeat 3]
"""
import os
import sys

import matplotlib

matplotlib.use("Agg")

import numpy as np  # noqa: E402
import pandas as pd  # noqa: E402

import Orvane.Eval.score_curves as sc  # noqa: E402
from Orvane.Eval import Gains_Desk  # noqa: E402

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import common  # noqa: E402


def make(rows, seed, shift):
    rng = np.random.default_rng(seed)
    y = (rng.random(rows) < 0.1).astype(np.int64)
    s = 1 / (1 + np.exp(-(rng.normal(size=rows) + shift * y - 2.0)))
    return {"y_true": y, "y_score": s}


def gains_of(d):
    return Gains_Desk.get_gains_table(
        data=pd.DataFrame({"y_true": d["y_true"], "y_score": d["y_score"]}), dep="y_true",
        nbins=10, precision=5, min_bin_prop=0.05, include_missing=False, score="y_score",
        equal_freq=True, ascending=True, withSummary=False)


def metrics(datasets):
    for d in datasets.values():
        y, s = d["y_true"], d["y_score"]
        gains = gains_of(d)
        sc.summarize_roc(sc.calc_roc(y, s))
        sc.summarize_pct(sc.resturct_gains(gains))
        sc.calc_equid_pct(y, s, ascending=False)


def main():
    args = common.quick_parser(__doc__.splitlines()[0], repeat=3).parse_args()
    datasets = {"ins": make(args.rows, 1, 1.4), "oos": make(args.rows, 2, 1.2),
                "oot": make(args.rows, 3, 1.0)}
    t_total, table = common.median_time(
        lambda: sc.evaluate_performance(datasets, to_show=False), args.repeat)
    t_metrics, _ = common.median_time(lambda: metrics(datasets), args.repeat)
    t_gains, _ = common.median_time(lambda: [gains_of(d) for d in datasets.values()], args.repeat)
    print(f"3 datasets x {args.rows:,} rows  repeat={args.repeat}  (median seconds)")
    print(f"  evaluate_performance (to_show=False)   {t_total:8.3f} s")
    print(f"  metrics alone                          {t_metrics:8.3f} s   {100 * t_metrics / t_total:5.1f} %")
    print(f"    of which Gains_Desk.get_gains_table  {t_gains:8.3f} s   {100 * t_gains / t_total:5.1f} %")
    print(f"  drawing (the rest)                     {t_total - t_metrics:8.3f} s   "
          f"{100 * (t_total - t_metrics) / t_total:5.1f} %")
    print(table.to_string())


if __name__ == "__main__":
    main()
