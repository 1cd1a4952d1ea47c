"""Entries that write columns into the caller's frame, with pandas' copy-on-write on and off.

Under copy-on-write pandas hands out the arrays behind a frame read-only; an entry that
writes into one of them fails part way and leaves the caller's frame half-written. Each
writer runs on a fresh frame in every mode; the caller's frame must gain exactly the
documented columns and the result must be the one the entry gives without copy-on-write.
"""
import functools
import logging
import warnings

import numpy as np
import pandas as pd
import pytest

from Orvane.Core import Cutpoint_Kit as ck
from Orvane.Eval import Gains_Desk as gd
from Orvane.WOE import Odds_Keeper as okp
from Orvane.WOE import Odds_Kit as ok
from Orvane.WOE.Ordered_Bucketer import MonotoneWOEBinner

N = 240
PANDAS_3 = int(pd.__version__.split(".")[0]) >= 3
# pandas 3 always copies on write (its option is gone); pandas 2 runs both ways.
MODES = ["always"] if PANDAS_3 else [False, True]


def frame():
    i = np.arange(N)
    return pd.DataFrame({"x1": np.sin(i * 1.7), "x2": np.cos(i * 0.9) * 10,
                         "y": (i % 5 < 2).astype(int),
                         "s": np.linspace(0.05, 0.95, N)})


def labelled():
    d = frame()
    d["_bin_range"] = np.where(d["x1"] > 0, "(0.0, inf]", "(-inf, 0.0]")
    return d


def _fitted_mapping_table():
    keeper = okp.Odds_Keeper(frame(), ["x1", "x2"], "y", graph_save_dir=".")
    keeper.fit(nbins=4)
    return keeper.get_mapping_table()


@functools.lru_cache(maxsize=None)
def _mapping_table():
    if PANDAS_3:  # no option to set (pandas 3 refuses an empty option_context)
        return _fitted_mapping_table()
    with pd.option_context("mode.copy_on_write", False):
        return _fitted_mapping_table()


def mapping_table():
    return _mapping_table().copy()


def keeper_fit(d):
    k = okp.Odds_Keeper(d, ["x1", "x2"], "y", graph_save_dir=".")
    k.fit(nbins=4)
    return k.get_mapping_table()


def keeper_transform(d):
    k = okp.Odds_Keeper(frame(), ["x1", "x2"], "y", graph_save_dir=".")
    k.fit(nbins=4)
    return k.transform(d)


def binner_apply(d):
    b = MonotoneWOEBinner(["x1", "x2"], "y", n_init_bins=8)
    b.fit(frame())
    return b.apply_woe(d, inplace=True)


BIN = ["_bin_num", "_bin_range"]
X1 = ["_bin_num_x1", "_bin_range_x1", "x1_woe"]
X2 = ["_bin_num_x2", "_bin_range_x2", "x2_woe"]

# name: (call on the caller's frame, frame factory, columns the caller's frame gains)
WRITERS = {
    "run_binning": (lambda d: ck.run_binning(d, "x1"), frame, ["bin_num", "bin_range"]),
    "super_binning": (lambda d: ck.super_binning(d, "x1", "y"), frame, BIN),
    "get_bin_range_list": (lambda d: ck.get_bin_range_list(d), labelled, ["bin_value_list"]),
    "Odds_Kit.get_woe_table": (lambda d: ok.get_woe_table(d, "x1", "y", nbins=4), frame, BIN),
    "Gains_Desk.get_gains_table": (lambda d: gd.get_gains_table(
        data=d, dep="y", nbins=5, score="s"), frame, BIN),
    "get_gains_table_by_cust_metrics": (lambda d: gd.get_gains_table_by_cust_metrics(
        d, "y", score="s", eval_metrics=["x1"], metric_agg_func="mean"), frame, BIN),
    "cross_risk": (lambda d: gd.cross_risk(d, ["s", "x2"], "y", 4), frame, []),
    "woe_transform": (lambda d: ok.woe_transform(d, "x1", "y", 4, include_missing=True),
                      frame, X1),
    "woe_transform.oot": (lambda d: ok.woe_transform(frame(), "x1", "y", 4, oot_df=d,
                                                     include_missing=True), frame, ["_BIN_NUM_", "_BIN_RANGE_", "x1_woe"]),
    "woe_transformation": (lambda d: ok.woe_transformation(
        d, ["x1", "x2"], "y", include_missing=True, drop_bin_info=False), frame, X1 + X2),
    "WOETransformer.transform": (lambda d: ok.WOETransformer(include_missing=True).transform(
        d, ["x1", "x2"], "y"), frame, X1),
    "WOETransformer.transform_single": (lambda d: ok.WOETransformer(
        include_missing=True).transform_single(d, "x1", "y"), frame, X1),
    "mapping_woe": (lambda d: ok.mapping_woe(d, ["x1", "x2"], mapping_table()), frame, []),
    "Odds_Keeper.fit": (keeper_fit, frame, X1 + X2),
    "Odds_Keeper.transform": (keeper_transform, frame, []),
    "MonotoneWOEBinner.apply_woe": (binner_apply, frame, ["x1_woe", "x2_woe"]),
}


def same(got, want):
    """Results compared as values: frames and series by pandas, containers item by item."""
    if isinstance(want, pd.DataFrame):
        pd.testing.assert_frame_equal(got, want)
    elif isinstance(want, pd.Series):
        pd.testing.assert_series_equal(got, want)
    elif isinstance(want, (tuple, list)) and not isinstance(want, str):
        assert type(got) is type(want) and len(got) == len(want)
        for g, w in zip(got, want):
            same(g, w)
    elif isinstance(want, dict):
        assert list(got) == list(want)
        for k in want:
            same(got[k], want[k])
    elif isinstance(want, np.ndarray):
        np.testing.assert_array_equal(got, want)
    elif isinstance(want, float) and np.isnan(want):
        assert np.isnan(got)
    else:
        assert got == want


def run(call, make, cow):
    """The result and the caller's frame after the call, copy-on-write set as asked."""
    d = make()
    with warnings.catch_warnings():
        warnings.simplefilter("ignore")
        if cow == "always":
            return call(d), d
        with pd.option_context("mode.copy_on_write", cow):
            return call(d), d


@pytest.fixture(autouse=True)
def _quiet(tmp_path, monkeypatch):
    monkeypatch.chdir(tmp_path)  # charts or files an entry leaves go here
    logging.disable(logging.WARNING)
    yield
    logging.disable(logging.NOTSET)


@pytest.mark.parametrize("cow", MODES)
@pytest.mark.parametrize("name", list(WRITERS))
def test_writer_adds_the_documented_columns(name, cow):
    call, make, added = WRITERS[name]
    _, after = run(call, make, cow)
    original = list(make().columns)
    assert list(after.columns) == original + added
    pd.testing.assert_frame_equal(after[original], make())
    for col in added:
        assert after[col].notna().any(), col


@pytest.mark.skipif(PANDAS_3, reason="pandas 3 has no mode without copy-on-write")
@pytest.mark.parametrize("name", list(WRITERS))
def test_writer_gives_the_same_result_with_copy_on_write(name):
    call, make, _ = WRITERS[name]
    want, want_frame = run(call, make, False)
    got, got_frame = run(call, make, True)
    same(got, want)
    pd.testing.assert_frame_equal(got_frame, want_frame)


@pytest.mark.skipif(PANDAS_3, reason="pandas 3 has no mode without copy-on-write")
def test_a_column_pandas_hands_out_read_only_is_left_as_it_was():
    """The WOE table reads the bin columns in place: they must stay untouched."""
    with pd.option_context("mode.copy_on_write", True):
        d = frame()
        out = ok.WOETransformer(include_missing=True).transform_single(d, "x1", "y")
        labels = d["_bin_range_x1"].copy()
        again = ok.WOETransformer(include_missing=True).transform_single(d, "x1", "y")
    pd.testing.assert_series_equal(d["_bin_range_x1"], labels)
    same(again, out)
