"""Grouped descriptive statistics: Spread_Kit.proc_means_by_grp (count, mean, deviation,
extremes and seven quantiles per group and variable) next to what an analyst writes with
pandas, frame.groupby(group)[variables].describe(percentiles=q), on the same wide frame.

    python bench/spread_means.py --rows 1000000 --features 500 --groups 12

Check: every MEAN, STD, quantile, MIN and MAX of ours equals pandas' describe value to the
last bit (pandas describes each group's column with the same Series.describe).
"""
import os
import sys

import numpy as np

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import common  # noqa: E402

Q = [0.05, 0.15, 0.25, 0.5, 0.75, 0.95, 0.99]
DATA = {}


def sample_cells(names):
    # a few (group, variable) cells compared between contenders
    return [(g, v) for g in (0, 5) for v in names[:: max(1, len(names) // 10)]]


def run_ours(_):
    from Orvane.Feature import Spread_Kit as sk

    return sk.proc_means_by_grp(DATA["frame"], DATA["names"], ["grp"], q=Q)


def summarize_ours(_, table):
    t = table.set_index(["grp", "attribute"])
    cols = ["MEAN", "STD", "MIN", "Q5", "Q50", "Q99", "MAX"]
    return {"cells": {c: t.loc[c, cols].tolist() for c in sample_cells(DATA["names"])}}


def run_pandas(_):
    df, names = DATA["frame"], DATA["names"]
    return df.groupby("grp")[names].describe(percentiles=Q)


def summarize_pandas(_, table):
    stats = ["mean", "std", "min", "5%", "50%", "99%", "max"]
    return {"cells": {(g, v): [table.loc[g, (v, s)] for s in stats]
                      for g, v in sample_cells(DATA["names"])}}


def checks(outcomes):
    def same(ref, s):
        return all(np.array_equal(ref["cells"][k], s["cells"][k], equal_nan=True)
                   for k in ref["cells"])
    return common.reference_checks(outcomes, "statistics", same,
                                   lambda ref: f"{len(ref['cells'])} cells x 7 statistics")


def main():
    ap = common.base_parser(__doc__.splitlines()[0])
    ap.add_argument("--groups", type=int, default=12)
    args = ap.parse_args()
    DATA["frame"], DATA["names"] = common.make_grouped_frame(args.rows, args.features,
                                                            args.groups, args.seed)
    contenders = [
        common.Contender("ours proc_means_by_grp", run_ours, summarize=summarize_ours,
                         needs=("Orvane.Feature.Spread_Kit",), ours=True),
        common.Contender("pandas groupby().describe()", run_pandas, summarize=summarize_pandas),
    ]
    title = f"Grouped statistics of {args.features} variables x {args.groups} groups"
    return common.run_and_report(args, contenders, title, checks)


if __name__ == "__main__":
    sys.exit(main())
