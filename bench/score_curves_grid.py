"""Where the time of evaluate_performance goes: three datasets of --rows rows, to_show=False,
gains path on, measured in one run.

- total: the whole call.
- metrics computed: the same call with every panel drawn on a stand-in axes that draws
  nothing (matplotlib.pyplot.subplot replaced while timing), so what remains is everything the
  call computes: finite pairs, the gains table, ROC table and summary, percentile tables and
  summary, the two class densities (KDE), the histogram counts and the means of the density
  panel. The figure itself, its title and its closing are still done in this run, so they
  count as metrics: the split leans against the module, never for it. (Builds before the
  native histogram counts left those to matplotlib's hist, which the stand-in skips: for them
  read the metrics as total - drawing alone.)
- drawing alone: the same figure drawn from tables computed beforehand (the panels' axes
  functions on the ROC, gains-panel and descending percentile tables; the density panel from a
  2,000-row sample of each dataset, whose histogram and curves are as many artists). It runs in
  turns with the call, each from a collected heap, so both meet the same load; the metrics
  share is also given run by run.
- The call computes the density curves and the ROC and percentile tables on threads of their
  own while the gains tables are computed and the rows drawn, so metrics + drawing alone can
  exceed the total: the share of the call's time that metrics cost is total - drawing alone.
- the metric parts, each timed on its own through the public functions (the KDE part is the
  density panel drawn on the stand-in axes: its masks, densities, means and title text).

- --save: also the same measures with the grid written to a PNG (save_path), as an analyst
  who keeps the picture runs it: the figure is then rendered, which the call without a file
  never does.

    python bench/score_curves_grid.py --rows 1000000 [--repeat 5] [--save]
"""
import gc
import os
import statistics
import sys
import tempfile
import time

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


def with_file(datasets, folder):
    return sc.evaluate_performance(datasets, to_show=False,
                                   save_path=os.path.join(folder, "grid.png"))


def drawn_tables(datasets):
    """What the panels draw, computed once: ROC table, gains-panel table, descending
    percentile table, and a 2,000-row sample for the density panel."""
    out = []
    for d in datasets.values():
        y, s = d["y_true"], d["y_score"]
        panel = sc.resturct_gains(gains_of(d))
        panel["thresholds"] = panel["proportion"].cumsum() * 100
        out.append((sc.calc_roc(y, s), panel, sc.calc_equid_pct(y, s, None, bins=10,
                                                                  ascending=False),
                    y[:2000], s[:2000]))
    return out


def drawing_alone(tables, png=None):
    fd = sc.fontdicts["sub"]
    fig = plt.figure(figsize=(24, 18))
    fig.subplots_adjust(top=1 - 1 / 18, wspace=0.2, hspace=0.2)
    fig.suptitle("Model Evaluation (Row Dataset: ins, oos, oot)", fontsize=16, fontweight="bold")
    for i, (roc, panel, desc, y, s) in enumerate(tables):
        getattr(sc, "__plot_single_roc_axes")(roc, plt.subplot(3, 4, 4 * i + 1), fd)
        getattr(sc, "__plot_single_kde_axes")(y, s, 20, plt.subplot(3, 4, 4 * i + 2), fd)
        getattr(sc, "__plot_single_pct_axes")(panel, plt.subplot(3, 4, 4 * i + 3), fd)
        getattr(sc, "__plot_single_gain_axes")(desc, plt.subplot(3, 4, 4 * i + 4), fd)
    if png:
        fig.savefig(png, bbox_inches="tight")
    plt.close("all")


PARTS = {
    "Gains_Desk.get_gains_table": lambda d: gains_of(d),
    "calc_roc + summarize_roc": lambda d: sc.summarize_roc(sc.calc_roc(d["y_true"], d["y_score"])),
    "descending percentile table": lambda d: sc.calc_equid_pct(d["y_true"], d["y_score"], None,
                                                               bins=10, ascending=False),
    "density panel, no drawing": lambda d: getattr(sc, "__plot_single_kde_axes")(
        d["y_true"], d["y_score"], 20, NoAxes(), sc.fontdicts["sub"]),
    "histogram counts (numpy's histogram)": lambda d: np.histogram(d["y_score"], bins=20),
}


def main():
    parser = common.quick_parser(__doc__.splitlines()[0], repeat=5)
    parser.add_argument("--save", action="store_true",
                        help="also measure with the grid written to a PNG")
    args = parser.parse_args()
    datasets = {"ins": make(args.rows, 1, 1.4), "oos": make(args.rows, 2, 1.2),
                "oot": make(args.rows, 3, 1.0)}
    sc.evaluate_performance(datasets, to_show=False)  # warm-up (imports, fonts)
    tables = drawn_tables(datasets)
    drawing_alone(tables)
    # the call and the drawing alone run in turns, so a change of the machine's load during
    # the run falls on both; the share is also taken run by run
    totals, draws = [], []
    for _ in range(args.repeat):
        gc.collect()  # each run starts from the same collector state
        t0 = time.perf_counter()
        table = sc.evaluate_performance(datasets, to_show=False)
        totals.append(time.perf_counter() - t0)
        gc.collect()
        t0 = time.perf_counter()
        drawing_alone(tables)
        draws.append(time.perf_counter() - t0)
    t_total, t_draw = statistics.median(totals), statistics.median(draws)
    shares = sorted(100 * (t - d) / t for t, d in zip(totals, draws))
    t_metrics, _ = common.median_time(lambda: without_drawing(datasets), args.repeat)
    print(f"3 datasets x {args.rows:,} rows  repeat={args.repeat}  (median seconds)")
    print(f"  evaluate_performance (to_show=False)     {t_total:8.3f} s")
    print(f"  drawing alone (tables computed before)   {t_draw:8.3f} s   "
          f"{100 * t_draw / t_total:5.1f} %")
    print(f"  metrics: total - drawing alone           {t_total - t_draw:8.3f} s   "
          f"{100 * (t_total - t_draw) / t_total:5.1f} %")
    print(f"    run by run: median {statistics.median(shares):5.1f} %, "
          f"quartiles {shares[len(shares) // 4]:5.1f} - {shares[(3 * len(shares)) // 4]:5.1f} %")
    print(f"  metrics computed (call without drawing)  {t_metrics:8.3f} s   "
          f"{100 * t_metrics / t_total:5.1f} %")
    if args.save:
        with tempfile.TemporaryDirectory() as folder:
            with_file(datasets, folder)  # warm-up
            t_file, _ = common.median_time(lambda: with_file(datasets, folder), args.repeat)
            png = os.path.join(folder, "alone.png")
            t_draw_file, _ = common.median_time(lambda: drawing_alone(tables, png), args.repeat)
        print(f"  with the PNG written (save_path):        {t_file:8.3f} s")
        print(f"    drawing + rendering alone              {t_draw_file:8.3f} s   "
              f"{100 * t_draw_file / t_file:5.1f} %")
        print(f"    metrics: total - drawing alone         {t_file - t_draw_file:8.3f} s   "
              f"{100 * (t_file - t_draw_file) / t_file:5.1f} %")
    print("  metric parts, each on its own (3 datasets):")
    for name, fn in PARTS.items():
        t, _ = common.median_time(lambda: [fn(d) for d in datasets.values()], args.repeat)
        print(f"    {name:37s}  {t:8.3f} s   {100 * t / t_total:5.1f} %")
    print(table.to_string())


if __name__ == "__main__":
    main()
