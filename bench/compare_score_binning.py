"""Binning a score: run_binning / super_binning against pandas.qcut plus labelling.

    python bench/compare_score_binning.py --rows 1000000 --features 20

``--features K`` is the number of score columns binned one after the other (each 300-900
points, 5 % missing), ten equal-frequency bins each, missing values kept as the -999999
sentinel, a bin number and an interval label written for every row:
- ours: run_binning(frame, score, nbins=10) and super_binning(frame, score, "target");
- pandas: fillna(-999999) and round(5), pandas.qcut(10, duplicates="drop"), the category
  codes as bin numbers and the interval text as labels, as an analyst writes it;
- floor: numpy percentile + searchsorted for the bin numbers and a take of the ten label
  strings for the labels.

``--drop-missing``: rows with a missing score are dropped instead of binned (what
``cross_risk`` asks for): ours with include_missing=False (the frame without those rows comes
back), pandas with dropna before qcut, the floor on the present values only.

Check: every contender's bin sizes per score, sorted, must match ours (the same percentiles,
bins closed on the right) to within 0.1 % of the rows.
"""

from __future__ import annotations

import os
import sys

import numpy as np
import pandas as pd

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import common  # noqa: E402
from common import TARGET, Contender  # noqa: E402

OURS_MODULE = "Orvane.Core.Cutpoint_Kit"
SENTINEL = -999999
NBINS = 10


def build_contenders(frame: pd.DataFrame, scores: list[str],
                     drop_missing: bool = False) -> list[Contender]:
    def sizes(values) -> list[int]:
        return sorted(pd.Series(values).value_counts(dropna=False).tolist())

    def names(s):
        return f"{s}_bin", f"{s}_range"

    # -- ours -----------------------------------------------------------------------------
    def ours_setup():
        import importlib
        import logging

        mod = importlib.import_module(OURS_MODULE)
        logging.getLogger().setLevel(logging.WARNING)  # the module sets the root logger up
        return mod, frame.copy()

    def run_binning_run(state):
        mod, work = state
        for s in scores:
            work, _edges = mod.run_binning(work, s, nbins=NBINS, bin_colnames=names(s),
                                           include_missing=not drop_missing)
        return work

    def super_binning_run(state):
        mod, work = state
        for s in scores:
            work = mod.super_binning(work, s, TARGET, nbins=NBINS, bin_colnames=names(s),
                                     include_missing=not drop_missing)
        return work

    def frame_summary(_, work):
        return {s: sizes(work[names(s)[0]]) for s in scores}

    # -- pandas ---------------------------------------------------------------------------
    def pandas_run(work):
        for s in scores:
            if drop_missing:
                work = work.dropna(subset=[s])
                w = work[s].round(5)
            else:
                w = work[s].round(5).fillna(SENTINEL)
            cat = pd.qcut(w, NBINS, duplicates="drop")
            work[names(s)[0]] = cat.cat.codes
            work[names(s)[1]] = cat.astype(str)
        return work

    # -- floor ----------------------------------------------------------------------------
    cols = {s: frame[s].to_numpy() for s in scores}
    levels = np.arange(1, NBINS) * (100.0 / NBINS)

    def floor_run(_):
        out = {}
        keep = np.ones(len(frame), dtype=bool)
        for s in scores:
            x = cols[s]
            if drop_missing:
                # Each score is cut on the rows the earlier scores left, as the frame
                # shrinks score by score.
                keep = keep & ~np.isnan(x)
                x = x[keep]
            else:
                x = np.nan_to_num(x, nan=SENTINEL)
            cuts = np.unique(np.percentile(x, levels))
            codes = np.searchsorted(cuts, x, side="left")
            edges = np.concatenate(([-np.inf], cuts, [np.inf]))
            labels = np.array([f"({a:g}, {b:g}]" for a, b in zip(edges[:-1], edges[1:])],
                              dtype=object)
            out[s] = (codes, np.take(labels, codes), keep)
        return out

    def floor_summary(_, out):
        # Bin sizes among the rows every score kept (all rows without --drop-missing).
        final = out[scores[-1]][2]
        return {s: sizes(out[s][0][final[out[s][2]]]) for s in scores}

    return [
        Contender("ours run_binning", run_binning_run, setup=ours_setup,
                  summarize=frame_summary, needs=(OURS_MODULE,), ours=True),
        Contender("ours super_binning", super_binning_run, setup=ours_setup,
                  summarize=frame_summary, needs=(OURS_MODULE,), ours=True),
        Contender("pandas qcut + labels", pandas_run, setup=frame.copy,
                  summarize=frame_summary),
        Contender("floor: numpy percentile+searchsorted+take", floor_run,
                  summarize=floor_summary, floor=True),
    ]


def checks(outcomes, scores: list[str], rows: int) -> list[tuple[str, bool, str]]:
    have = [o for o in outcomes if o.summary]
    ref = common.reference(outcomes)
    out = []
    if ref is None:
        return out
    for o in have:
        if o is ref:
            continue
        worst, where = 0, ""
        for s in scores:
            a, b = ref.summary[s], o.summary[s]
            if len(a) != len(b):
                gap = rows
            else:
                gap = int(np.max(np.abs(np.asarray(a) - np.asarray(b)))) if a else 0
            if gap > worst or not where:
                worst, where = gap, s
        out.append((f"{o.name} bin sizes vs {ref.name}", worst <= 0.001 * rows,
                    f"largest difference {worst} rows at {where} "
                    f"({len(o.summary[where])} vs {len(ref.summary[where])} bins)"))
    return out


def main(argv=None) -> int:
    parser = common.base_parser(__doc__.splitlines()[0])
    parser.add_argument("--drop-missing", action="store_true",
                        help="drop rows with a missing score instead of binning them")
    args = parser.parse_args(argv)
    frame, scores = common.make_scores(args.rows, args.features, seed=args.seed)
    title = f"Binning {args.features} scores into {NBINS} equal-frequency bins with labels"
    if args.drop_missing:
        title += ", rows with a missing score dropped"
    return common.run_and_report(args, build_contenders(frame, scores, args.drop_missing), title,
                                 lambda outcomes: checks(outcomes, scores, args.rows))


if __name__ == "__main__":
    sys.exit(main())
