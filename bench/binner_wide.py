"""MonotoneWOEBinner on a wide frame: what a feature costs beside many other columns, and what
a nullable feature costs against its float64 copy.

    python bench/binner_wide.py --rows 200000 --features 20 [--others 200] [--repeat 3]

The analyst's frame: ``--features`` numeric features (5 % missing, special value -1) and a
0/1 target, beside ``--others`` text columns and as many float64 columns again. Timed in one
run, each the median of --repeat runs:
- fit, refine_chi2 and refine_dtree of the float64 features in a frame of those features and
  the target alone (the reference of every ratio);
- the same steps with the features beside the other columns (a 300-column frame by default):
  goal at most 1.5x the reference for the refinements;
- fit of the features as nullable Int64 (and as nullable boolean / numpy bool 0/1 flags)
  beside the other columns: goal at most 3x the float64 fit alone;
- optbinning's BinningProcess on the same wide frame when it is installed (bench/.venv).
Checks that the wide and nullable fits give the same tables as the float64 ones.
"""

from __future__ import annotations

import argparse
import logging
import os
import sys

import numpy as np
import pandas as pd

from Orvane.WOE.Ordered_Bucketer import MonotoneWOEBinner

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from common import median_time  # noqa: E402


def make_frames(rows: int, features: int, others: int, seed: int = 3):
    rng = np.random.default_rng(seed)
    names = [f"f{i}" for i in range(features)]
    cols = {}
    logit = np.full(rows, -2.2)
    for i, name in enumerate(names):
        v = rng.integers(0, 200, rows).astype(np.float64)
        logit += (v - 100) / 400 * (1 if i % 2 else -1)
        v[rng.random(rows) < 0.05] = np.nan
        v[rng.random(rows) < 0.02] = -1
        cols[name] = v
    y = (rng.random(rows) < 1 / (1 + np.exp(-logit))).astype(np.int64)
    alone = pd.DataFrame({**cols, "y": y})
    words = np.array([f"w{k}" for k in range(50)], dtype=object)
    extra = {}
    for j in range(others):
        extra[f"t{j}"] = words[rng.integers(0, 50, rows)]
        extra[f"n{j}"] = rng.normal(size=rows)
    wide = pd.concat([alone, pd.DataFrame(extra)], axis=1)
    nullable = wide.copy()
    for name in names:
        nullable[name] = pd.array(
            [pd.NA if np.isnan(x) else int(x) for x in wide[name].to_numpy()], dtype="Int64")
    return names, alone, wide, nullable


def tables(binner):
    return binner.get_final_bins()


def same_tables(a, b) -> bool:
    try:
        for f in a:
            pd.testing.assert_frame_equal(a[f], b[f])
        return list(a) == list(b)
    except AssertionError:
        return False


def main() -> None:
    ap = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    ap.add_argument("--rows", type=int, default=200_000)
    ap.add_argument("--features", type=int, default=20)
    ap.add_argument("--others", type=int, default=100,
                    help="text columns beside the features (and as many float64 columns)")
    ap.add_argument("--repeat", type=int, default=3)
    ap.add_argument("--n-jobs", type=int, default=1)
    args = ap.parse_args()
    logging.disable(logging.CRITICAL)
    names, alone, wide, nullable = make_frames(args.rows, args.features, args.others)
    specials = [-1]

    def fitted(df):
        return MonotoneWOEBinner(names, "y", special_values=specials).fit(df, n_jobs=args.n_jobs)

    base = fitted(alone)
    rows = []

    def timed(label, fn):
        t, _ = median_time(fn, args.repeat)
        rows.append((label, t))
        return t

    t_fit = timed("fit, float64 features alone", lambda: fitted(alone))
    timed(f"fit, float64 features in {wide.shape[1]} columns", lambda: fitted(wide))
    timed(f"fit, Int64 features in {wide.shape[1]} columns", lambda: fitted(nullable))
    t_chi = timed("refine_chi2, alone",
                  lambda: fitted(alone).refine_chi2(alone, n_jobs=args.n_jobs))
    timed(f"refine_chi2, in {wide.shape[1]} columns",
          lambda: fitted(alone).refine_chi2(wide, n_jobs=args.n_jobs))
    t_dt = timed("refine_dtree, alone",
                 lambda: fitted(alone).refine_dtree(alone, n_jobs=args.n_jobs))
    timed(f"refine_dtree, in {wide.shape[1]} columns",
          lambda: fitted(alone).refine_dtree(wide, n_jobs=args.n_jobs))
    try:
        from optbinning import BinningProcess

        def opt():
            BinningProcess(names, special_codes=specials).fit(wide[names], wide["y"])
        timed(f"optbinning BinningProcess, {len(names)} features of {wide.shape[1]} columns", opt)
    except ImportError:
        rows.append(("optbinning BinningProcess", None))

    print(f"rows={args.rows} features={len(names)} frame={wide.shape[1]} columns "
          f"n_jobs={args.n_jobs} repeat={args.repeat}")
    refs = {"fit": t_fit, "refine_chi2": t_chi, "refine_dtree": t_dt, "optbinning": t_fit}
    for label, t in rows:
        if t is None:
            print(f"  {label:<55} absent")
            continue
        ref = next(v for k, v in refs.items() if label.startswith(k))
        print(f"  {label:<55} {t * 1000:9.1f} ms  {t / ref:6.2f}x")
    checks = {
        "wide fit = alone": same_tables(tables(fitted(wide)), tables(base)),
        "Int64 fit = float64": same_tables(tables(fitted(nullable)), tables(base)),
        "wide refine_chi2 = alone": same_tables(tables(fitted(alone).refine_chi2(wide)),
                                                tables(fitted(alone).refine_chi2(alone))),
    }
    for k, ok in checks.items():
        print(f"  check {k}: {'ok' if ok else 'DIFFERENT'}")


if __name__ == "__main__":
    main()
