"""Chi-square path speed: Cutpoint_Kit.super_binning with chi2_method=True
(init_equi_bins=2000) against the quick path (chi2_method=False) on the same
synthetic 0/1-target column, plus chi-square binning that starts from 2000
equal-frequency bins of its own. Merge log lines are silenced while timing.

    python bench/cutpoint_chi2.py --rows 1000000 [--repeat 5]
"""
import logging
import os
import sys

import numpy as np
import pandas as pd

import Orvane.Core.Cutpoint_Kit as ck

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import common  # noqa: E402


def make_frame(rows, seed=0):
    rng = np.random.default_rng(seed)
    score = rng.normal(600, 80, rows).round(1)
    bad = (rng.random(rows) < 1 / (1 + np.exp((score - 520) / 40))).astype(int)
    score[rng.random(rows) < 0.03] = np.nan
    return pd.DataFrame({"score": score, "bad": bad})


def main():
    ap = common.quick_parser(__doc__.splitlines()[0], repeat=5)
    args = ap.parse_args()
    df = make_frame(args.rows)
    logging.getLogger().setLevel(logging.WARNING)
    cases = [
        ("super_binning quick path", lambda: ck.super_binning(df.copy(), "score", "bad")),
        ("super_binning chi2 (init_equi_bins=2000)",
         lambda: ck.super_binning(df.copy(), "score", "bad", chi2_method=True, init_equi_bins=2000)),
        ("chi2_binning from 2000 equal bins",
         lambda: ck.chi2_binning(df, "score", tgt_name="bad", init_equi_bins=2000)),
    ]
    times = [(name, common.median_time(fn, args.repeat)[0]) for name, fn in cases]
    base = times[0][1]
    print(f"rows={args.rows} repeat={args.repeat} (medians, seconds; ratio to the quick path)")
    print(f"{'method':<44}{'median_s':>10}{'ratio':>8}")
    for name, t in times:
        print(f"{name:<44}{t:>10.4f}{t / base:>8.2f}  {common.stack()}")


if __name__ == "__main__":
    main()
