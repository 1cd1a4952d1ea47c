"""MonotoneWOEBinner categorical fit next to one pandas factorize per column.

    python bench/binner_categorical.py --rows 1000000 [--repeat 7] [--compare-with STAGE_DIR]

Two object columns of 12 and 45 categories (the second one texts and a few numbers) with 4 %
and 10 % missing values (None and NaN), and a 0/1 target. Timed in one run, each the median
of --repeat runs:
- reference: ``pd.factorize`` of each column (what finding the categories costs in pandas;
  the fit finds them natively when the column holds plain str/int/float/bool values);
- ``_categorical_fit_one`` of each column;
- ``fit(n_jobs=1)`` of the binner holding both columns as categorical features.
With --compare-with, the same timings are taken of the modules staged in that folder (an
earlier build, e.g. ``build/<name>/stage``) in a child process of this run, printed next to
ours with the ratio earlier / ours, and the fits of both builds are checked to be identical.
"""

from __future__ import annotations

import argparse
import logging
import os
import pickle
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from common import median_time  # noqa: E402

import numpy as np
import pandas as pd


def make_frame(rows: int, seed: int = 42) -> pd.DataFrame:
    rng = np.random.default_rng(seed)
    small = np.array([f"grade_{i:02d}" for i in range(12)], dtype=object)
    large = np.array([f"city_{i:02d}" for i in range(42)] + [7, 8.5, -1], dtype=object)
    a = small[rng.integers(0, len(small), rows)]
    b = large[np.minimum(rng.geometric(0.08, rows) - 1, len(large) - 1)]
    u = rng.random(rows)
    a[u < 0.02] = None
    a[(u >= 0.02) & (u < 0.04)] = np.nan
    b[rng.random(rows) < 0.10] = None
    logit = -2.2 + 0.04 * rng.integers(0, 12, rows)
    y = (rng.random(rows) < 1 / (1 + np.exp(-logit))).astype(np.int64)
    return pd.DataFrame({"grade": a, "city": b, "target": y})


def measure(rows: int, repeat: int) -> dict:
    from Orvane.WOE.Ordered_Bucketer import MonotoneWOEBinner

    logging.getLogger("Orvane.WOE.Ordered_Bucketer").setLevel(logging.WARNING)
    df = make_frame(rows)
    feats = ["grade", "city"]
    b = MonotoneWOEBinner(feats, "target", cate_feats=feats)
    b._categorical_fit_one(df, "grade")  # warm-up: imports
    out = {"times": {}, "fits": {}}
    for f in feats:
        out["times"][f"pd.factorize {f}"], _ = median_time(
            lambda: pd.factorize(df[f]), repeat)
    for f in feats:
        t, fit = median_time(lambda: b._categorical_fit_one(df, f), repeat)
        out["times"][f"_categorical_fit_one {f}"] = t
        out["fits"][f] = fit

    def fit_all():
        return MonotoneWOEBinner(feats, "target", cate_feats=feats).fit(df, n_jobs=1)._results

    out["times"]["fit(n_jobs=1), both"], out["fits"]["fit"] = median_time(fit_all, repeat)
    return out


def same_fit(a, b) -> bool:
    if isinstance(a, dict):
        return list(a) == list(b) and all(same_fit(a[k], b[k]) for k in a)
    if isinstance(a, pd.DataFrame):
        try:
            pd.testing.assert_frame_equal(a, b, check_exact=True)
        except AssertionError:
            return False
        return all(type(x) is type(y) for c in a.columns if a[c].dtype == object
                   for x, y in zip(a[c], b[c]))
    if isinstance(a, list):
        return len(a) == len(b) and all(type(x) is type(y) and same_fit(x, y)
                                        for x, y in zip(a, b))
    return type(a) is type(b) and (a == b or (a != a and b != b))


def main() -> None:
    ap = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    ap.add_argument("--rows", type=int, default=1_000_000)
    ap.add_argument("--repeat", type=int, default=7)
    ap.add_argument("--compare-with", default=None, help="folder of an earlier staged build")
    ap.add_argument("--child-out", default=None, help=argparse.SUPPRESS)
    args = ap.parse_args()
    if args.child_out:
        with open(args.child_out, "wb") as fh:
            pickle.dump(measure(args.rows, args.repeat), fh)
        return
    earlier = None
    if args.compare_with:
        with tempfile.TemporaryDirectory() as tmp:
            path = os.path.join(tmp, "earlier.pkl")
            env = dict(os.environ, PYTHONPATH=os.path.abspath(args.compare_with))
            subprocess.run([sys.executable, os.path.abspath(__file__), "--rows", str(args.rows),
                            "--repeat", str(args.repeat), "--child-out", path],
                           env=env, check=True)
            with open(path, "rb") as fh:
                earlier = pickle.load(fh)
    ours = measure(args.rows, args.repeat)
    print(f"rows={args.rows}, 2 object categorical columns (12 and 45 values, 4 % and 10 % "
          f"missing), median of {args.repeat}")
    head = f"{'contender':<36}{'ours ms':>10}"
    if earlier:
        head += f"{'earlier ms':>12}{'ratio':>8}"
    print(head)
    for name, t in ours["times"].items():
        line = f"{name:<36}{t * 1e3:>10.1f}"
        if earlier:
            te = earlier["times"][name]
            line += f"{te * 1e3:>12.1f}{te / t:>8.2f}"
        print(line)
    if earlier:
        print(f"identical fits of both builds: {same_fit(ours['fits'], earlier['fits'])}")


if __name__ == "__main__":
    main()
