"""Finite values of any size, up to the largest double, through the WOE fits: Odds_Keeper,
woe_transformation and the monotone binner fit them with rising edges, and their WOE maps
every training row (a row of the fitting data never goes without a WOE)."""
import logging
import sys

import numpy as np
import pandas as pd
import pytest
from hypothesis import example, given, settings
from hypothesis import strategies as st

from Orvane.WOE.Odds_Keeper import Odds_Keeper
from Orvane.WOE.Odds_Kit import woe_transformation
from Orvane.WOE.Ordered_Bucketer import MonotoneWOEBinner

BIGGEST = sys.float_info.max
MAGNITUDES = [1e307, 1e308, BIGGEST]


@pytest.fixture(autouse=True)
def _quiet(caplog):
    caplog.set_level(logging.CRITICAL)


def huge_frame(m, seed=0, n=240):
    """Ordinary values beside +-m and +-m/2, so that percentiles, widths and splits fall
    between huge values of both signs; the target leans on the sign."""
    rng = np.random.default_rng(seed)
    v = rng.choice([-1.0, -0.5, 0.5, 1.0], size=n) * m
    v[: n // 3] = np.round(rng.normal(size=n // 3), 3)
    y = (rng.random(n) < np.where(v > 0, 0.6, 0.2)).astype(int)
    return pd.DataFrame({"v": v, "y": y})


def edges_of(labels):
    """The edges named by interval labels such as "(-inf, 1e+308]"."""
    out = set()
    for lab in labels:
        out.update(float(t) for t in lab[1:-1].split(", "))
    return np.array(sorted(out))


def assert_rising(edges):
    e = np.asarray(edges, dtype=float)
    assert not np.isnan(e).any()
    assert (e[1:] > e[:-1]).all(), e


def assert_one_woe_per_value(values, woe):
    """Every row has a WOE, and rows holding the same value share it."""
    assert woe.notna().all()
    assert pd.DataFrame({"v": values, "w": woe}).groupby("v")["w"].nunique().max() == 1


KEEPER_FITS = {
    "equal frequency": {},
    "equal width": {"equal_freq": False},
    "tree": {"tree_binning_seed": 7},
    "chi-square": {"chi2_config": (20, 0.95)},
}


@pytest.mark.parametrize("m", MAGNITUDES)
@pytest.mark.parametrize("fit", list(KEEPER_FITS))
def test_the_keeper_fits_the_largest_magnitudes(m, fit):
    d = huge_frame(m)
    k = Odds_Keeper(d.copy(), ["v"], "y")
    k.fit(nbins=5, **KEEPER_FITS[fit])
    table = k.woe_dict["v"]
    assert_rising(edges_of(table["BIN_RANGE"]))
    # the stored table maps every training row
    mapped = k.transform(d.copy())["v_woe"]
    assert_one_woe_per_value(d["v"], mapped)
    if "v_woe" in k.train_data:  # written by the fits that bin the frame itself
        np.testing.assert_array_equal(mapped.to_numpy(), k.train_data["v_woe"].to_numpy())


@pytest.mark.parametrize("m", MAGNITUDES)
@pytest.mark.parametrize("sign", [1, -1])
def test_woe_transformation_fits_the_largest_magnitudes(m, sign):
    d = huge_frame(m)
    d["v"] *= sign
    out, table = woe_transformation(d.copy(), ["v"], "y", nbins=5, oot_df=d.copy())
    assert_rising(edges_of(table["BIN_RANGE"]))
    assert_one_woe_per_value(d["v"], out["TRAIN"]["v_woe"])
    np.testing.assert_array_equal(out["OOT"]["v_woe"].to_numpy(),
                                  out["TRAIN"]["v_woe"].to_numpy())


@pytest.mark.parametrize("m", MAGNITUDES)
def test_the_binner_fits_the_largest_magnitudes(m):
    d = huge_frame(m)
    b = MonotoneWOEBinner(["v"], "y")
    b.fit(d)
    assert_rising(b.get_bin_edges()["v"])
    assert_one_woe_per_value(d["v"], b.apply_woe(d)["v_woe"])


@settings(max_examples=25, deadline=None)
@given(m=st.floats(min_value=1e300, max_value=BIGGEST), seed=st.integers(0, 2**16),
       fit=st.sampled_from(sorted(KEEPER_FITS)))
@example(m=1e307, seed=0, fit="equal width")
@example(m=1e308, seed=1, fit="equal frequency")
@example(m=BIGGEST, seed=2, fit="tree")
def test_every_woe_fit_over_magnitudes(m, seed, fit):
    d = huge_frame(m, seed=seed, n=150)
    k = Odds_Keeper(d.copy(), ["v"], "y")
    k.fit(nbins=4, **KEEPER_FITS[fit])
    assert_rising(edges_of(k.woe_dict["v"]["BIN_RANGE"]))
    assert_one_woe_per_value(d["v"], k.transform(d.copy())["v_woe"])
    b = MonotoneWOEBinner(["v"], "y")
    b.fit(d)
    assert_rising(b.get_bin_edges()["v"])
    assert_one_woe_per_value(d["v"], b.apply_woe(d)["v_woe"])
