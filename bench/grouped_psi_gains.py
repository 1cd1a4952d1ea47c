"""Per-group cost of the grouped drift and gains functions: Drift_Kit.calculate_within_psi
against one calculate_psi over the same rows, and Gains_Desk.get_gains_table(grp_name=...)
against one ungrouped table of the same score, at several group counts, in one run.

    python bench/grouped_psi_gains.py [--rows 1000000] [--groups 100,1000,10000] [--repeat 3]

A ratio is the grouped call's median time over its one-call reference; the goal is at most
50x at 10^4 groups.
"""
import logging
import os
import sys
import warnings

import numpy as np
import pandas as pd

from Orvane.Eval import Gains_Desk as gd
from Orvane.Feature import Drift_Kit as dk

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import common  # noqa: E402

GOAL = 50.0


def make_frame(rows, groups, seed=0):
    """A numeric variable, a score with 3 % missing, a 0/1 target and a group column of
    `groups` values whose rows are spread over the frame (groups differ a little in level)."""
    rng = np.random.default_rng(seed)
    g = rng.integers(0, groups, rows)
    x = rng.normal(size=rows) + 0.2 * (g % 5)
    score = rng.random(rows).round(4)
    score[rng.random(rows) < 0.03] = np.nan
    target = (rng.random(rows) < 0.05 + 0.2 * np.nan_to_num(score)).astype(np.int64)
    return pd.DataFrame({"grp": g, "x": x, "score": score, "target": target})


def main():
    ap = common.quick_parser(__doc__.splitlines()[0], repeat=3)
    ap.add_argument("--groups", default="100,1000,10000",
                    help="comma-separated group counts")
    args = ap.parse_args()
    logging.disable(logging.WARNING)  # PSI-of-0 warnings of tiny groups
    warnings.simplefilter("ignore")
    print(f"rows={args.rows} repeat={args.repeat} threads={os.cpu_count()} "
          f"(medians, seconds; ratio = grouped / one call over the same rows)")
    print(f"{'groups':>8}  {'within_psi':>11}{'calc_psi':>10}{'ratio':>8}"
          f"  {'gains_grp':>11}{'gains_one':>10}{'ratio':>8}")
    worst = 0.0
    for groups in (int(x) for x in args.groups.split(",")):
        df = make_frame(args.rows, groups)
        one = df.copy()  # the ungrouped table writes its bin columns into the frame it is given
        t_within, _ = common.median_time(
            lambda: dk.calculate_within_psi(df, "grp", "x"), args.repeat)
        t_psi, _ = common.median_time(
            lambda: dk.calculate_psi(df, df, target_col="x"), args.repeat)
        t_grp, _ = common.median_time(
            lambda: gd.get_gains_table(df, "target", score="score", grp_name="grp",
                                       min_data_size=1), args.repeat)
        t_one, _ = common.median_time(
            lambda: gd.get_gains_table(one, "target", score="score"), args.repeat)
        r_psi, r_gains = t_within / t_psi, t_grp / t_one
        if groups >= 10_000:
            worst = max(worst, r_psi, r_gains)
        print(f"{groups:>8}  {t_within:>11.4f}{t_psi:>10.4f}{r_psi:>8.1f}"
              f"  {t_grp:>11.4f}{t_one:>10.4f}{r_gains:>8.1f}")
    if worst:
        print(f"largest ratio at 10^4 groups or more: {worst:.1f} (goal <= {GOAL:.0f})")


if __name__ == "__main__":
    main()
