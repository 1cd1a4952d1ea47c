"""Where the time of evaluate_performance goes: three datasets of --rows rows, to_show=False,
gains path on, measured in one run.

- total: the whole call.
- metrics: the same call with every panel drawn on a stand-in axes that draws nothing
  (matplotlib.pyplot.subplot replaced while timing), so what remains is everything the call
  computes: finite pairs, the gains table, ROC table and summary, percentile tables and
  summary, the two class densities (KDE) and the means of the density panel, plus the
  histogram counts that matplotlib's hist computes from all scores (timed with numpy's
  histogram and added). The figure itself, its title and its closing are still done in this
  run, so they count as metrics: the split leans against the module, never for it.
- drawing: total - metrics.
- the metric parts, each timed on its own through the public functions (the KDE part is the
  density panel drawn on the stand-in axes: its masks, densities, means and title text).

    python bench/score_curves_grid.py --rows 1000000 [--repeat 5]
"""
import os
import sys

import matplotlib

matplotlib.use("Agg")

import matplotlib.pyplot as plt  # noqa: E402
import numpy as np  # noqa: E402
import pandas as pd  # noqa: E402

import Orvane.Eval.score_curves as sc  # noqa: E402
from Orvane.Eval import Gains_Desk  # noqa: E402

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import common  # noqa: E402


class NoAxes:
    """An axes that draws nothing: every method returns another NoAxes."""

    def __getattr__(self, name):
        return self

    def __call__(self, *args, **kwargs):
        return self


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


def without_drawing(datasets):
    real = plt.subplot
    plt.subplot = lambda *a, **k: NoAxes()
    try:
        sc.evaluate_performance(datasets, to_show=False)
    finally:
        plt.subplot = real
    for d in datasets.values():
        np.histogram(d["y_score"], bins=20)


PARTS = {
    "Gains_Desk.get_gains_table": lambda d: gains_of(d),
    "calc_roc + summarize_roc": lambda d: sc.summarize_roc(sc.calc_roc(d["y_true"], d["y_score"])),
    "descending percentile table": lambda d: sc.calc_equid_pct(d["y_true"], d["y_score"], None,
                                                               bins=10, ascending=False),
    "densities (KDE panel, no drawing)": lambda d: getattr(sc, "__plot_single_kde_axes")(
        d["y_true"], d["y_score"], 20, NoAxes(), sc.fontdicts["sub"]),
    "histogram counts": lambda d: np.histogram(d["y_score"], bins=20),
}


def main():
    args = common.quick_parser(__doc__.splitlines()[0], repeat=5).parse_args()
    datasets = {"ins": make(args.rows, 1, 1.4), "oos": make(args.rows, 2, 1.2),
                "oot": make(args.rows, 3, 1.0)}
    sc.evaluate_performance(datasets, to_show=False)  # warm-up (imports, fonts)
    t_total, table = common.median_time(
        lambda: sc.evaluate_performance(datasets, to_show=False), args.repeat)
    t_metrics, _ = common.median_time(lambda: without_drawing(datasets), args.repeat)
    print(f"3 datasets x {args.rows:,} rows  repeat={args.repeat}  (median seconds)")
    print(f"  evaluate_performance (to_show=False)     {t_total:8.3f} s")
    print(f"  metrics (the call without drawing)       {t_metrics:8.3f} s   "
          f"{100 * t_metrics / t_total:5.1f} %")
    print(f"  drawing (the rest)                       {t_total - t_metrics:8.3f} s   "
          f"{100 * (t_total - t_metrics) / t_total:5.1f} %")
    print("  metric parts, each on its own (3 datasets):")
    for name, fn in PARTS.items():
        t, _ = common.median_time(lambda: [fn(d) for d in datasets.values()], args.repeat)
        print(f"    {name:37s}  {t:8.3f} s   {100 * t / t_total:5.1f} %")
    print(table.to_string())


if __name__ == "__main__":
    main()
