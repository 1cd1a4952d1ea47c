"""Worked example on synthetic credit data: bin a score, fit a monotone WOE
binner on a few features, read its tables and map new data to WOE.

    python examples/demo.py
"""
import numpy as np
import pandas as pd

from Orvane.Core import Cutpoint_Kit
from Orvane.WOE.Ordered_Bucketer import MonotoneWOEBinner


def make_data(n=20_000, seed=7):
    rng = np.random.default_rng(seed)
    income = rng.lognormal(10, 0.5, n)
    utilisation = rng.beta(2, 5, n)
    age = rng.integers(18, 75, n).astype(float)
    logit = -2.2 + 2.5 * utilisation - 0.4 * np.log(income / 20_000) - 0.02 * (age - 40)
    target = (rng.random(n) < 1 / (1 + np.exp(-logit))).astype(int)
    income[rng.random(n) < 0.05] = np.nan           # not reported
    utilisation[rng.random(n) < 0.03] = -999         # no credit line: a special value
    region = rng.choice(["north", "south", "east", "west"], n)
    score = 600 - 80 * logit + rng.normal(0, 20, n)
    return pd.DataFrame({"income": income, "utilisation": utilisation, "age": age,
                         "region": region, "score": score, "target": target})


def main():
    df = make_data()
    print(f"{len(df)} accounts, bad rate {df['target'].mean():.2%}\n")

    # 1. Bin a score into ten equal-frequency bins with interval labels.
    binned, edges = Cutpoint_Kit.super_binning(df.copy(), "score", "target", nbins=10,
                                               return_edges=True)
    table = binned.groupby("_bin_range", observed=True)["target"].agg(["size", "mean"])
    print("Score bins (count, bad rate):")
    print(table.to_string(), "\n")

    # 2. Monotone WOE binning of the predictors.
    binner = MonotoneWOEBinner(["income", "utilisation", "age"], "target",
                               special_values=[-999, None], cate_feats=["region"])
    binner.fit(df)
    print(binner)
    print(binner.iv_summary.to_string(), "\n")
    print("Final bins of utilisation:")
    print(binner.get_final_bins()["utilisation"][["bin_label", "n", "bad_rate", "woe", "iv"]]
          .to_string(), "\n")

    # 3. Map new data to WOE.
    new = make_data(5, seed=11)
    print(binner.apply_woe(new)[["income", "income_woe", "utilisation", "utilisation_woe",
                                 "region", "region_woe"]].to_string())


if __name__ == "__main__":
    main()
