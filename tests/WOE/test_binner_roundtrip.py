"""Final bins of a fitted MonotoneWOEBinner reloaded into a fresh binner give the same WOE."""
import logging

import numpy as np
import pandas as pd
import pytest

from Orvane.WOE.Ordered_Bucketer import MonotoneWOEBinner as B


def between_cut_and_label(values, fitted_edges, loaded_edges):
    """Rows whose value lies between a cut point and the number printed for it."""
    mask = np.zeros(len(values), dtype=bool)
    for c, p in zip(fitted_edges[1:-1], loaded_edges[1:-1]):
        lo, hi = min(c, p), max(c, p)
        mask |= (values > lo) & (values <= hi)
    return mask


@pytest.mark.parametrize("decimals", [None, 3])
def test_round_trip_gives_same_woe(decimals):
    rng = np.random.default_rng(5)
    n = 8000
    df = pd.DataFrame({
        "a": rng.normal(100, 30, n).round(1),
        "b": rng.lognormal(2, 1, n),
        "k": rng.choice([1, 2, 3, 7], n),
        "s": rng.choice(["low", "mid", "high", "x"], n),
    })
    logit = -2 + 0.02 * (df["a"] - 100) + 0.3 * np.log(df["b"]) + (df["s"] == "high")
    df["y"] = (rng.random(n) < 1 / (1 + np.exp(-logit))).astype(int)
    df.loc[rng.random(n) < 0.05, "a"] = np.nan
    df.loc[rng.random(n) < 0.03, "b"] = -1
    df.loc[rng.random(n) < 0.02, "s"] = None
    logging.getLogger("Orvane.WOE.Ordered_Bucketer").disabled = True
    try:
        fitted = B(["a", "b"], "y", special_values=[-1, None], cate_feats=["k", "s"],
                   bin_label_decimals=decimals).fit(df)
        fitted.refine_cate(["s"], max_bins=2)
        loaded = B([], "y", bin_label_decimals=decimals).load_woe_bins(fitted.get_final_bins())
    finally:
        logging.getLogger("Orvane.WOE.Ordered_Bucketer").disabled = False
    assert loaded.feature_cols == ["a", "b", "k", "s"]
    want, got = fitted.apply_woe(df), loaded.apply_woe(df)
    fe, le = fitted.get_bin_edges(), loaded.get_bin_edges()
    for f in ["a", "b", "k", "s"]:
        keep = ~between_cut_and_label(df[f].to_numpy(dtype=float), fe[f], le[f]) \
            if f in fe else np.ones(n, dtype=bool)
        diff = np.abs(want[f + "_woe"].to_numpy() - got[f + "_woe"].to_numpy())[keep]
        assert diff.max() < 1e-4, f
        assert keep.mean() > 0.9
    # The reloaded tables read back as the same final tables.
    for f, t in fitted.get_final_bins().items():
        again = loaded.get_final_bins()[f]
        assert again["bin_label"].tolist() == t["bin_label"].tolist()
        assert again["woe"].tolist() == t["woe"].tolist()
