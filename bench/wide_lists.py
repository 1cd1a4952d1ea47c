"""Entries over a variable list on a wide frame: what 20 variables cost inside an analyst's
300-column frame, and what nullable variables cost against their float64 cast.

    python bench/wide_lists.py --rows 200000 [--vars 20] [--repeat 3] [--only keeper,psi,gains]

The wide frame (the shape analysts hand these entries): 200 float64 columns, 40 nullable
columns as ``convert_dtypes()`` gives them (Int64, Float64, boolean), 40 text categoricals,
dates, free text, IDs, a 0/1 target and a month group. Of it, ``--vars`` float64 columns are
the variables (``--vars`` nullable Int64/Float64 columns for the nullable rows).

Per entry, in one run, each the median of --repeat runs:
- narrow: the variables in a frame of just them (+ target / group): the reference;
- wide: the same call with the variables inside the wide frame; goal at most 1.5x narrow;
- nullable: the call on the nullable variables in the wide frame, against the same call on
  their float64 casts in the wide frame; goal at most 1.5x.
The keeper's transform returns a copy of the whole frame it is given (its contract), so the
copy of the wide frame is printed as the floor of its wide rows.
Each pair's results are compared (frames equal, the wide result read on the narrow columns).
"""

from __future__ import annotations

import argparse
import logging
import os
import sys
import warnings

import numpy as np
import pandas as pd

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from common import median_time  # noqa: E402


# --------------------------------------------------------------------------------------------
# data
# --------------------------------------------------------------------------------------------


def make_wide(rows: int, seed: int = 7) -> pd.DataFrame:
    rng = np.random.default_rng(seed)
    cols: dict[str, object] = {}
    logit = np.full(rows, -2.2)
    for i in range(200):
        v = np.round(rng.normal(size=rows) * 10, 2)
        if i < 40:
            logit += v / 40 * (1 if i % 2 else -1)
        v[rng.random(rows) < 0.05] = np.nan
        cols[f"f{i:03d}"] = v
    # the nullable block: Int64 (with pd.NA), Float64, boolean
    for i in range(40):
        kind = i % 4
        if kind in (0, 1):
            raw = rng.integers(0, 300, rows).astype(np.float64)
            logit += (raw - 150) / 600 * (1 if i % 2 else -1)
            raw[rng.random(rows) < 0.05] = np.nan
            cols[f"i{i:02d}"] = pd.array(np.where(np.isnan(raw), 0, raw).astype(np.int64),
                                         dtype="Int64")
            cols[f"i{i:02d}"][np.isnan(raw)] = pd.NA
        elif kind == 2:
            raw = np.round(rng.gamma(2.0, 50.0, rows), 3)
            mask = rng.random(rows) < 0.05
            arr = pd.array(raw, dtype="Float64")
            arr[mask] = pd.NA
            cols[f"i{i:02d}"] = arr
        else:
            arr = pd.array(rng.random(rows) < 0.3, dtype="boolean")
            arr[rng.random(rows) < 0.02] = pd.NA
            cols[f"i{i:02d}"] = arr
    words = np.array([f"cat_{k}" for k in range(30)], dtype=object)
    for i in range(40):
        cols[f"c{i:02d}"] = pd.Categorical(words[rng.integers(0, 30, rows)])
    base = np.datetime64("2024-01-01")
    for i in range(6):
        cols[f"d{i}"] = base + rng.integers(0, 700, rows).astype("timedelta64[D]")
    for i in range(6):
        cols[f"txt{i}"] = np.array([f"note {k} of row" for k in rng.integers(0, 5000, rows)],
                                   dtype=object)
    for i in range(6):
        cols[f"id{i}"] = np.arange(rows, dtype=np.int64) * (i + 3) + 10_000_000
    y = (rng.random(rows) < 1 / (1 + np.exp(-logit))).astype(np.int64)
    cols["y"] = y
    cols["month"] = np.array([f"2024-{m:02d}" for m in range(1, 7)],
                             dtype=object)[rng.integers(0, 6, rows)]
    cols["score1"] = rng.random(rows) + y * 0.3
    cols["score2"] = rng.random(rows) + y * 0.2
    return pd.DataFrame(cols)


# --------------------------------------------------------------------------------------------
# entries
# --------------------------------------------------------------------------------------------


def entries(nvars: int):
    """name -> (area, call(frame, vars) -> result, extra columns the call reads)."""
    from Orvane.Eval import Gains_Desk as gd
    from Orvane.Feature import Drift_Kit as dk
    from Orvane.WOE import Odds_Keeper as okp

    def keeper_fit(df, v):
        k = okp.Odds_Keeper(df.copy(deep=False), v, "y")
        k.fit(nbins=10)
        return k.get_mapping_table()

    fitted = {}

    def fitted_keeper(df, v):
        key = tuple(v)
        if key not in fitted:
            k = okp.Odds_Keeper(df[v + ["y"]].copy(), v, "y")
            k.fit(nbins=10)
            fitted[key] = k
        return fitted[key]

    def keeper_transform(df, v):
        k = fitted_keeper(df, v)
        return k.transform(df, v)[[f"{x}_woe" for x in v]]

    def keeper_transform_fn(df, v):
        k = fitted_keeper(df, v)
        return okp.transform(df, v, k.get_mapping_table())[[f"{x}_woe" for x in v]]

    def halves(df):
        n = len(df) // 2
        return df.iloc[:n], df.iloc[n:]

    def multivar(df, v):
        e, a = halves(df)
        return dk.calculate_multivar_psi_two_sets(e, a, v)

    def multigroup(df, v):
        e, a = halves(df)
        return dk.calculate_multigroup_psi_two_sets(e, a, v, group_by="month")

    def within_dataset(df, v):
        return dk.calculate_psi_within_dataset(df, "month", v)

    def calculator(df, v):
        e, a = halves(df)
        return dk.PSICalculator().calculate(e, a, v)

    models = {}

    def model_for(df, v):
        key = tuple(v)
        if key not in models:
            from sklearn.linear_model import LogisticRegression
            x = df[v].astype("float64").fillna(0.0).to_numpy()
            models[key] = _NanSafe(LogisticRegression(max_iter=200).fit(x, df["y"]))
        return models[key]

    def gains_model(df, v):
        return gd.get_gains_table(df.copy(deep=False), "y", model=model_for(df, v), varlist=v)

    def gains_calc(df, v):
        return gd.GainsTableCalculator(df.copy(deep=False), "y", model=model_for(df, v),
                                       varlist=v).calculate()

    def perf_summary(df, v):
        n = len(df) // 3
        parts = [df.iloc[:n].copy(deep=False), df.iloc[n:2 * n].copy(deep=False),
                 df.iloc[2 * n:].copy(deep=False)]
        return gd.get_perf_summary(*parts, "y", model=model_for(df, v), feature_cols=v,
                                   display=False)

    def cross(df, v):
        return gd.cross_risk(df.copy(deep=False), ["score1", "score2"], "y", 5)

    return {
        "Odds_Keeper.fit": ("keeper", keeper_fit, ["y"]),
        "Odds_Keeper.transform": ("keeper", keeper_transform, ["y"]),
        "Odds_Keeper module transform": ("keeper", keeper_transform_fn, ["y"]),
        "calculate_multivar_psi_two_sets": ("psi", multivar, []),
        "calculate_multigroup_psi_two_sets": ("psi", multigroup, ["month"]),
        "calculate_psi_within_dataset": ("psi", within_dataset, ["month"]),
        "PSICalculator.calculate": ("psi", calculator, []),
        "get_gains_table (model, varlist)": ("gains", gains_model, ["y"]),
        "GainsTableCalculator.calculate": ("gains", gains_calc, ["y"]),
        "get_perf_summary (feature_cols)": ("gains", perf_summary, ["y"]),
        "cross_risk (score_list)": ("gains", cross, ["y", "score1", "score2"]),
    }


class _NanSafe:
    """A fitted logistic regression that reads its features as float64 with missing as 0, so
    the same model scores a frame of float64 and of nullable columns alike."""

    def __init__(self, model):
        self.model = model
        self.classes_ = model.classes_

    def predict_proba(self, x):
        x = np.asarray(pd.DataFrame(x).astype("float64").fillna(0.0), dtype=np.float64)
        return self.model.predict_proba(x)


def same(a, b) -> bool:
    try:
        if isinstance(a, tuple):
            return all(same(x, y) for x, y in zip(a, b))
        if isinstance(a, dict):
            return list(a) == list(b) and all(same(a[k], b[k]) for k in a)
        if isinstance(a, pd.DataFrame):
            pd.testing.assert_frame_equal(a, b, check_dtype=False)
            return True
        if isinstance(a, pd.Series):
            pd.testing.assert_series_equal(a, b, check_dtype=False)
            return True
        return bool(np.all(a == b))
    except AssertionError:
        return False


def main() -> None:
    ap = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    ap.add_argument("--rows", type=int, default=200_000)
    ap.add_argument("--vars", type=int, default=20)
    ap.add_argument("--repeat", type=int, default=3)
    ap.add_argument("--only", default="", help="areas or entry names, comma-separated")
    args = ap.parse_args()
    logging.disable(logging.CRITICAL)
    warnings.simplefilter("ignore")
    import matplotlib
    matplotlib.use("Agg")

    wide = make_wide(args.rows)
    fvars = [f"f{i:03d}" for i in range(args.vars)]
    # nullable numbers (Int64 and Float64; the boolean flags are left out of PSI/WOE lists)
    nvars = [c for c in wide.columns if c.startswith("i") and str(wide[c].dtype) != "boolean"]
    nvars = (nvars * ((args.vars + len(nvars) - 1) // len(nvars)))[:args.vars]
    nvars = list(dict.fromkeys(nvars))
    cast = wide.copy(deep=False)
    for c in nvars:
        cast[c] = wide[c].astype("float64")
    only = {s for s in args.only.split(",") if s}
    print(f"rows={args.rows} wide frame={wide.shape[1]} columns vars={len(fvars)} "
          f"(nullable: {len(nvars)}) repeat={args.repeat}")
    print(f"  {'entry':<36} {'narrow':>9} {'wide':>9} {'ratio':>6}  {'float64':>9} "
          f"{'nullable':>9} {'ratio':>6}  checks")
    if not only or "keeper" in only:
        # transform returns a copy of the frame it is given: on the wide frame that copy alone
        # is the floor of the wide row
        t_copy, _ = median_time(lambda: wide.copy(), args.repeat)
        print(f"  {'floor: copy of the wide frame':<36} {'':>9} {t_copy * 1e3:7.1f}ms")
    for name, (area, fn, extra) in entries(args.vars).items():
        if only and area not in only and name not in only:
            continue
        narrow = wide[fvars + extra].copy()
        # untimed: the fitted keepers and models the calls share are made here
        fn(narrow, fvars)
        fn(cast, nvars)
        t_n, r_n = median_time(lambda: fn(narrow, fvars), args.repeat)
        t_w, r_w = median_time(lambda: fn(wide, fvars), args.repeat)
        t_c, r_c = median_time(lambda: fn(cast, nvars), args.repeat)
        t_x, r_x = median_time(lambda: fn(wide, nvars), args.repeat)
        ok_w = "ok" if same(r_n, r_w) else "DIFFERENT"
        ok_x = "ok" if same(r_c, r_x) else "DIFFERENT"
        print(f"  {name:<36} {t_n * 1e3:7.1f}ms {t_w * 1e3:7.1f}ms {t_w / t_n:5.2f}x  "
              f"{t_c * 1e3:7.1f}ms {t_x * 1e3:7.1f}ms {t_x / t_c:5.2f}x  "
              f"wide={ok_w} nullable={ok_x}", flush=True)


if __name__ == "__main__":
    main()
