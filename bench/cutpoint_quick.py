"""Quick-path binning speed: Cutpoint_Kit.run_binning against what an analyst
would write with pandas (qcut on the filled, rounded column, then one bin
number and one interval label per row), on the same synthetic column.

    python bench/cutpoint_quick.py --rows 1000000 [--bins 10] [--repeat 7]
"""
import os
import sys

import numpy as np
import pandas as pd

import Orvane.Core.Cutpoint_Kit as ck

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import common  # noqa: E402


def make_column(rows, seed=0):
    rng = np.random.default_rng(seed)
    x = rng.lognormal(6, 1, rows).round(3)
    x[rng.random(rows) < 0.05] = np.nan
    return pd.DataFrame({"x": x})


def pandas_quick(df, bins):
    work = df["x"].round(5).fillna(-999999)
    cat, edges = pd.qcut(work, bins, retbins=True, duplicates="drop")
    codes = cat.cat.codes
    labels = np.array([f"({a}, {b}]" for a, b in zip(edges[:-1], edges[1:])], dtype=object)
    out = df.copy()
    out["bin_num"] = codes.astype(object)
    out["bin_range"] = labels[codes.to_numpy()]
    return out


def orvane_quick(df, bins):
    return ck.run_binning(df.copy(), "x", nbins=bins, ascending=True)[0]


def main():
    ap = common.quick_parser(__doc__.splitlines()[0], repeat=7)
    ap.add_argument("--bins", type=int, default=10)
    args = ap.parse_args()
    df = make_column(args.rows)
    copy_t, _ = common.median_time(lambda: df.copy(), args.repeat)
    ours, _ = common.median_time(lambda: orvane_quick(df, args.bins), args.repeat)
    theirs, _ = common.median_time(lambda: pandas_quick(df, args.bins), args.repeat)
    print(f"rows={args.rows} bins={args.bins} repeat={args.repeat} (medians, seconds; "
          f"each includes one frame copy of {copy_t:.4f}s)")
    print(f"{'method':<34}{'median_s':>10}{'ratio':>8}")
    print(f"{'Cutpoint_Kit.run_binning':<34}{ours:>10.4f}{1.0:>8.2f}  {common.stack()}")
    print(f"{'pandas qcut + labelling':<34}{theirs:>10.4f}{theirs / ours:>8.2f}  {common.stack()}")


if __name__ == "__main__":
    main()
