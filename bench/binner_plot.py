"""plot_woe_graph of MonotoneWOEBinner by a 12-value group: time per feature, tables vs drawing.

    python bench/binner_plot.py --rows 1000000 --features 50

Synthetic numeric features (5 % missing, special values -999 and -1), a 0/1 target and a
12-value group column (months); the binner is fitted untimed. Timed, in one run:
- plot_woe_graph(group_name="month", bar_mode="clustered"): the whole call. Inside it, the
  per-feature tables (every row's group and bin found once, then counts per (group, bin) in one
  native pass) are timed from the end of the axes set-up to the first use of the colour map,
  which comes right after them; the rest is drawing and saving the PNG files;
- the same tables the literal pandas way, one row slice per group: _split_special_for_plot,
  _assign_normal_bins and per-bin counts for the whole frame and for each of the 12 groups;
- overall charts (no group), for scale.
"""

from __future__ import annotations

import os
import sys
import tempfile
import time

import matplotlib

matplotlib.use("Agg")
import matplotlib.axes  # noqa: E402
import numpy as np  # noqa: E402
import pandas as pd  # noqa: E402

from Orvane.WOE.Ordered_Bucketer import MonotoneWOEBinner  # noqa: E402

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import common  # noqa: E402


class TableClock:
    """Time between the twin axes of a group chart and its colour map: the tables."""

    def __init__(self):
        self.total = 0.0
        self._t0 = None

    def __enter__(self):
        twinx, registry = matplotlib.axes.Axes.twinx, type(matplotlib.colormaps)
        getitem = registry.__getitem__
        clock = self

        def timed_twinx(ax, *a, **k):
            out = twinx(ax, *a, **k)
            clock._t0 = time.perf_counter()
            return out

        def timed_getitem(reg, name):
            if clock._t0 is not None:
                clock.total += time.perf_counter() - clock._t0
                clock._t0 = None
            return getitem(reg, name)

        self._saved = (twinx, getitem)
        matplotlib.axes.Axes.twinx = timed_twinx
        registry.__getitem__ = timed_getitem
        return self

    def __exit__(self, *exc):
        matplotlib.axes.Axes.twinx, type(matplotlib.colormaps).__getitem__ = self._saved


def pandas_tables(b: MonotoneWOEBinner, df: pd.DataFrame, group: str) -> list:
    out = []
    for feat, vr in b._results.items():
        def counts(rows):
            normal, _ = b._split_special_for_plot(rows, feat, vr)
            sub = normal[[feat, "target"]].dropna(subset=[feat]).copy()
            sub["_bin"] = b._assign_normal_bins(sub, feat, vr, list(vr["edges"]))
            sub = sub[sub["_bin"].notna()]
            return [(len(r), r["target"].sum(), (r["target"] == 0).sum())
                    for r in (sub[sub["_bin"] == k] for k in range(vr["n_bins"]))]

        out.append(counts(df))
        for v in sorted(df[group].dropna().unique()):
            out.append(counts(df[df[group] == v]))
    return out


def main() -> None:
    p = common.quick_parser(__doc__.splitlines()[0], repeat=1, features=True)
    p.set_defaults(features=50)
    a = p.parse_args()
    df, names = common.make_numeric_frame(a.rows, a.features)
    rng = np.random.default_rng(7)
    df["month"] = rng.choice([f"2026-{m:02d}" for m in range(1, 13)], a.rows)
    b = MonotoneWOEBinner(names, "target", special_values=list(common.SPECIAL_VALUES) + [None])
    b.fit(df, n_jobs=-1)
    n = len(b._results)
    with tempfile.TemporaryDirectory() as tmp:
        with TableClock() as clock:
            t_group, _ = common.median_time(
                lambda: b.plot_woe_graph(os.path.join(tmp, "g"), group_name="month",
                                         _df_for_group=df, bar_mode="clustered"), a.repeat)
        tables = clock.total / a.repeat
        t_pandas, _ = common.median_time(lambda: pandas_tables(b, df, "month"), a.repeat)
        t_overall, _ = common.median_time(lambda: b.plot_woe_graph(os.path.join(tmp, "o")),
                                          a.repeat)
    bins = np.mean([vr["n_bins"] for vr in b._results.values()])
    print(f"plot_woe_graph by a 12-value group, {a.rows:,} rows x {n} features "
          f"({bins:.1f} normal bins each; median of {a.repeat})")
    print(f"{'':<46}{'total s':>10}{'ms/feature':>12}")
    rows = [("plot_woe_graph(group, clustered)", t_group),
            ("  tables: one native pass per feature", tables),
            ("  drawing and saving", t_group - tables),
            ("tables the pandas way (a slice per group)", t_pandas),
            ("plot_woe_graph overall (no group)", t_overall)]
    for name, t in rows:
        print(f"{name:<46}{t:>10.3f}{1000 * t / n:>12.1f}")
    print(f"tables: pandas way / ours = {t_pandas / tables:.1f}x")


if __name__ == "__main__":
    main()
