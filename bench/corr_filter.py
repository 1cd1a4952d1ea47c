"""Correlated pairs: Var_Lens.var_corr_filter (pairwise-complete Pearson of every pair, the
pairs above the cut) next to pandas, DataFrame.corr() of the same columns followed by the
same pair listing.

    python bench/corr_filter.py --rows 100000 --features 500

Check: the pairs and their coefficients are equal to the last bit.
"""
import os
import sys

import numpy as np
import pandas as pd

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import common  # noqa: E402

DATA = {}
CUT = 0.8


def make_frame(rows, features, seed):
    """Blocks of five variables built on one shared factor (correlated within a block),
    5 % missing values in every column."""
    rng = np.random.default_rng(seed)
    cols = {}
    factor = None
    for i in range(features):
        if i % 5 == 0:
            factor = rng.normal(size=rows)
        x = factor * (1 + 0.1 * (i % 5)) + rng.normal(scale=0.3 + 0.2 * (i % 5), size=rows)
        x[rng.random(rows) < 0.05] = np.nan
        cols[f"x{i:03d}"] = x
    return pd.DataFrame(cols), [f"x{i:03d}" for i in range(features)]


def run_ours(_):
    from Orvane.Feature import Var_Lens as vl

    return vl.var_corr_filter(DATA["frame"], DATA["names"], corr_cutpoint=CUT)


def run_pandas(_):
    names = DATA["names"]
    mat = DATA["frame"][names].corr().to_numpy()
    i, j = np.triu_indices(len(names), k=1)
    keep = np.abs(mat[i, j]) > CUT
    return pd.DataFrame({"VAR1": np.asarray(names)[i[keep]], "VAR2": np.asarray(names)[j[keep]],
                         "CORR": mat[i, j][keep]})


def summarize(_, table):
    return {"pairs": list(zip(table["VAR1"], table["VAR2"], table["CORR"]))}


def checks(outcomes):
    return common.reference_checks(outcomes, "pairs", lambda ref, s: s["pairs"] == ref["pairs"],
                                   lambda ref: f"{len(ref['pairs'])} pairs")


def main():
    ap = common.base_parser(__doc__.splitlines()[0])
    args = ap.parse_args()
    DATA["frame"], DATA["names"] = make_frame(args.rows, args.features, args.seed)
    contenders = [
        common.Contender("ours var_corr_filter", run_ours, summarize=summarize,
                         needs=("Orvane.Feature.Var_Lens",), ours=True),
        common.Contender("pandas DataFrame.corr() + pairs", run_pandas, summarize=summarize),
    ]
    title = f"Correlated pairs of {args.features} variables (|r| > {CUT})"
    return common.run_and_report(args, contenders, title, checks)


if __name__ == "__main__":
    sys.exit(main())
