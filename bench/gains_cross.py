"""Cross-risk table of two scores: cross_risk against pandas.crosstab on pre-cut codes.

    python bench/gains_cross.py --rows 10000000

Two scores (300-900 points, 5 % missing), a 0/1 target near a 10 % bad rate and an amount
column; five equal-frequency bins per score, the mean of the amount per pair of bins with
margins:
- ours: cross_risk(frame, [s1, s2], "target", 5, agg_col="amount"): binning both scores
  (cut points, bin codes and interval labels; missing scores dropped, as the default
  include_missing=False does) and the table;
- ours on codes: cross_risk on the same pre-cut codes as the two scores, with
  binning_numeric [False, False] (the codes taken as they are): the table part alone;
- pandas: pandas.crosstab(codes1, codes2, values=amount, aggfunc="mean", margins=True) on
  bin codes cut beforehand (qcut, untimed): the cross-tabulation alone;
- floor: numpy bincount of the combined codes (counts and sums) on the same pre-cut codes.

Check: the inner cells of every contender match ours to 1e-9 (same cut points: the codes are
made from our bins' edges).
"""

from __future__ import annotations

import os
import sys

import numpy as np
import pandas as pd

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import common  # noqa: E402
from common import TARGET, Contender  # noqa: E402

OURS_MODULE = "Orvane.Eval.Gains_Desk"
NBINS = 5


def make_frame(rows: int, seed: int) -> pd.DataFrame:
    frame, names = common.make_scores(rows, 2, seed=seed)
    frame = frame.rename(columns={names[0]: "s1", names[1]: "s2"})
    rng = np.random.default_rng(seed + 1)
    frame["amount"] = np.round(rng.lognormal(7.0, 1.0, size=rows), 2)
    return frame


def precut_codes(frame: pd.DataFrame):
    """Bin codes of both scores at equal-frequency edges; rows with a missing score get -1.
    The second score is cut on the rows the first one keeps, as cross_risk bins it."""
    out = []
    kept = np.ones(len(frame), dtype=bool)
    for s in ("s1", "s2"):
        x = frame[s].to_numpy()
        ok = ~np.isnan(x) & kept
        kept = ok
        cuts = np.unique(np.percentile(x[ok], np.arange(1, NBINS) * (100.0 / NBINS)))
        codes = np.where(ok, np.searchsorted(cuts, x, side="left"), -1)
        out.append(codes)
    return out


def build_contenders(frame: pd.DataFrame) -> list[Contender]:
    c1, c2 = precut_codes(frame)
    keep = (c1 >= 0) & (c2 >= 0)
    k1, k2, amt = c1[keep], c2[keep], frame["amount"].to_numpy()[keep]

    def ours_setup():
        import importlib

        return importlib.import_module(OURS_MODULE), frame.copy()

    def ours_run(state):
        mod, work = state
        return mod.cross_risk(work, ["s1", "s2"], TARGET, NBINS, agg_col="amount")

    def ours_summary(_, table):
        return {"cells": table.iloc[:-1, :-1].to_numpy().ravel().tolist()}

    def codes_setup():
        import importlib

        work = pd.DataFrame({"s1": k1, "s2": k2, TARGET: frame[TARGET].to_numpy()[keep],
                             "amount": amt})
        return importlib.import_module(OURS_MODULE), work

    def codes_run(state):
        mod, work = state
        return mod.cross_risk(work, ["s1", "s2"], TARGET, NBINS, agg_col="amount",
                              binning_numeric=[False, False])

    def pandas_run(_):
        return pd.crosstab(k1, k2, values=amt, aggfunc="mean", margins=True)

    def pandas_summary(_, table):
        return {"cells": table.iloc[:-1, :-1].to_numpy().ravel().tolist()}

    def floor_run(_):
        comb = k1 * NBINS + k2
        n = np.bincount(comb, minlength=NBINS * NBINS)
        s = np.bincount(comb, weights=amt, minlength=NBINS * NBINS)
        return n, s

    def floor_summary(_, out):
        n, s = out
        return {"cells": (s / n).tolist()}

    return [
        Contender("ours cross_risk (binning + table)", ours_run, setup=ours_setup,
                  summarize=ours_summary, needs=(OURS_MODULE,), ours=True),
        Contender("ours cross_risk on pre-cut codes (table only)", codes_run, setup=codes_setup,
                  summarize=ours_summary, needs=(OURS_MODULE,), ours=True),
        Contender("pandas crosstab on pre-cut codes", pandas_run, summarize=pandas_summary),
        Contender("floor: numpy bincount on pre-cut codes", floor_run, summarize=floor_summary,
                  floor=True),
    ]


def checks(outcomes) -> list[tuple[str, bool, str]]:
    ref = common.reference(outcomes)
    out = []
    if ref is None:
        return out
    a = np.asarray(ref.summary["cells"])
    for o in outcomes:
        if o is ref or not o.summary:
            continue
        b = np.asarray(o.summary["cells"])
        same = a.shape == b.shape and np.allclose(a, b, rtol=1e-9, atol=0)
        gap = float(np.max(np.abs(a - b))) if a.shape == b.shape else float("inf")
        out.append((f"{o.name} cells vs {ref.name}", same, f"largest difference {gap:.3g}"))
    return out


def main(argv=None) -> int:
    args = common.base_parser(__doc__.splitlines()[0]).parse_args(argv)
    args.features = 2
    frame = make_frame(args.rows, args.seed)
    title = f"Cross-risk table of two scores, {NBINS}x{NBINS} bins, mean of one column"
    return common.run_and_report(args, build_contenders(frame), title, checks)


if __name__ == "__main__":
    sys.exit(main())
