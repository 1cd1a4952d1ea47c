"""apply_woe of MonotoneWOEBinner: numeric, special, missing and categorical lookups."""
import contextlib
import logging
import warnings

import numpy as np
import pandas as pd
import pytest
from hypothesis import given, settings
from hypothesis import strategies as st

from Orvane.WOE.Ordered_Bucketer import MonotoneWOEBinner as B

WOE = {0: -0.5, 1: 0.25, 2: 0.9}


def numeric_record(edges=(1.5, 3.0), woe=WOE, sv=None, **extra):
    wt = pd.DataFrame({"bin": list(woe), "n": 1, "bad": 0, "good": 1, "woe": list(woe.values())})
    rec = {"edges": list(edges), "woe_table": wt,
           "sv_table": sv if sv is not None else pd.DataFrame(), "iv": 0.1}
    rec.update(extra)
    rec.update({"is_monotonic": True, "n_bins": len(wt)})
    return rec


def sv_table(**labels):
    return pd.DataFrame({"bin_label": list(labels), "woe": list(labels.values())})


def binner(results, **kw):
    b = B(list(results), "y", **kw)
    b._results = dict(results)
    b._is_fitted = True
    return b


def test_right_closed_bins_and_infinities():
    b = binner({"x": numeric_record()})
    df = pd.DataFrame({"x": [1.5, 1.6, 3.0, 3.1, -np.inf, np.inf, -1e300, 1.0]})
    out = b.apply_woe(df)
    assert out["x_woe"].tolist() == [-0.5, 0.25, 0.25, 0.9, -0.5, 0.9, -0.5, -0.5]
    assert out["x_woe"].dtype == np.float64


@pytest.mark.parametrize("dtype", ["float64", "int64", "object", "float32"])
def test_same_answer_for_every_column_type(dtype):
    sv = sv_table(**{"[sv=-1]": 7.0, "[Missing]": 3.0})
    b = binner({"x": numeric_record(sv=sv)})
    values = [-1, 0, 2, 3, 5, -2]
    df = pd.DataFrame({"x": pd.Series(values, dtype=dtype)})
    assert b.apply_woe(df)["x_woe"].tolist() == [7.0, -0.5, 0.25, 0.25, 0.9, -0.5]


def test_special_and_missing_values():
    sv = sv_table(**{"[Missing]": 3.0, "[sv=-1]": 7.0, "[sv=abc]": 8.0, "[sv=2]": 9.0})
    b = binner({"x": numeric_record(sv=sv)})
    df = pd.DataFrame({"x": [np.nan, -1.0, 2.0, -2.0, 0.0]})
    # 2 is special although it lies inside bin 1; -2 is not special.
    assert b.apply_woe(df)["x_woe"].tolist() == [3.0, 7.0, 9.0, -0.5, -0.5]
    obj = pd.DataFrame({"x": pd.Series([None, -1, True, "abc", 2.5], dtype=object)})
    sv_true = sv_table(**{"[Missing]": 3.0, "[sv=1]": 5.0, "[sv=abc]": 8.0})
    b = binner({"x": numeric_record(sv=sv_true)})
    # True equals the key 1.0; the text key matches only that text.
    assert b.apply_woe(obj)["x_woe"].tolist() == [3.0, -0.5, 5.0, 8.0, 0.25]


def test_missing_without_missing_bin_uses_the_fallbacks():
    df = pd.DataFrame({"x": [np.nan, None]})
    assert binner({"x": numeric_record()}).apply_woe(df)["x_woe"].tolist() == [0.0, 0.0]
    b = binner({"x": numeric_record()}, missing_woe=-0.3)
    assert b.apply_woe(df)["x_woe"].tolist() == [-0.3, -0.3]
    b = binner({"x": numeric_record(missing_woe=0.6)}, missing_woe=-0.3)
    assert b.apply_woe(df)["x_woe"].tolist() == [0.6, 0.6]


def test_bin_without_row_and_one_bin_feature():
    b = binner({"x": numeric_record(woe={0: -0.5, 2: 0.9}, missing_woe=0.4),
                "z": numeric_record(edges=(), woe={0: 0.7})})
    df = pd.DataFrame({"x": [1.0, 2.0, 4.0], "z": [-5.0, 0.0, 1e9]})
    out = b.apply_woe(df)
    assert out["x_woe"].tolist() == [-0.5, 0.4, 0.9]
    assert out["z_woe"].tolist() == [0.7, 0.7, 0.7]


def test_text_in_numeric_feature_raises_and_leaves_caller_frame():
    b = binner({"x": numeric_record()})
    df = pd.DataFrame({"x": pd.Series([1.0, "a"], dtype=object)})
    with pytest.raises(TypeError):
        b.apply_woe(df)
    assert list(df.columns) == ["x"]


@settings(max_examples=80, deadline=None)
@given(text=st.one_of(st.just("abc"), st.text(max_size=12)))
def test_text_in_numeric_feature_is_its_special_value_or_refused_as_fit_refuses(text):
    b = binner({"x": numeric_record(sv=sv_table(**{"[sv=abc]": 8.0}))})
    df = pd.DataFrame({"x": pd.Series([2.0, text], dtype=object)})
    if text == "abc":
        assert b.apply_woe(df)["x_woe"].tolist() == [0.25, 8.0]
    else:
        with pytest.raises(TypeError) as err:
            b.apply_woe(df)
        assert str(err.value) == "variable 'x' is not numeric (dtype object)"


def categorical_record(with_missing=True):
    wt = pd.DataFrame({"bin": [0, 1], "cat_value": [np.nan, "3"],
                       "cat_members": [["A", "B"], ["3"]], "bin_label": ["A | B", "3"],
                       "n": [5, 5], "bad": [1, 2], "good": [4, 3], "woe": [-0.4, 0.8]})
    sv = sv_table(**{"[Missing]": 1.5}) if with_missing else pd.DataFrame()
    return {"edges": [], "woe_table": wt, "sv_table": sv, "iv": 0.2, "is_monotonic": True,
            "n_bins": 2, "is_categorical": True, "categories": ["A", "B", "3"]}


def test_categorical_lookup():
    b = binner({"c": categorical_record()}, missing_woe=-9.0)
    df = pd.DataFrame({"c": ["A", "B", "3", 3, None, np.nan, "Z", "A | B"]})
    assert b.apply_woe(df)["c_woe"].tolist() == [-0.4, -0.4, 0.8, 0.8, 1.5, 1.5, -9.0, -0.4]
    b = binner({"c": categorical_record(with_missing=False)}, missing_woe=-9.0)
    assert b.apply_woe(df)["c_woe"].tolist()[4:7] == [-9.0, -9.0, -9.0]


def test_categorical_pandas_category_column():
    b = binner({"c": categorical_record()})
    df = pd.DataFrame({"c": pd.Categorical(["A", "3", None, "Q"])})
    assert b.apply_woe(df)["c_woe"].tolist() == [-0.4, 0.8, 1.5, 0.0]


def test_nullable_columns_treat_pd_na_as_missing():
    sv = sv_table(**{"[Missing]": 3.0})
    b = binner({"x": numeric_record(sv=sv), "c": categorical_record()})
    df = pd.DataFrame({"x": pd.array([1, None, 4], dtype="Int64"),
                       "c": pd.array(["A", None, "3"], dtype="string")})
    out = b.apply_woe(df)
    assert out["x_woe"].tolist() == [-0.5, 3.0, 0.9]
    assert out["c_woe"].tolist() == [-0.4, 1.5, 0.8]


def test_missing_feature_is_logged_and_skipped(caplog):
    b = binner({"x": numeric_record(), "w": numeric_record()})
    df = pd.DataFrame({"x": [1.0], "other": [2]})
    with caplog.at_level(logging.INFO, logger="Orvane.WOE.Ordered_Bucketer"):
        out = b.apply_woe(df)
    assert list(out.columns) == ["x", "other", "x_woe"]
    assert [r.getMessage() for r in caplog.records] == ["  [WARN] 'w' 不在 data 中，跳过"]


def test_copy_inplace_and_repeat():
    b = binner({"x": numeric_record()})
    df = pd.DataFrame({"x": [1.0, 4.0], "k": [1, 2]}, index=[10, 20])
    out = b.apply_woe(df)
    assert out is not df and list(df.columns) == ["x", "k"]
    assert list(out.index) == [10, 20]
    same = b.apply_woe(df, inplace=1)
    assert same is df and list(df.columns) == ["x", "k", "x_woe"]
    df["x"] = [4.0, 1.0]
    b.apply_woe(df, inplace=True)
    assert list(df.columns) == ["x", "k", "x_woe"] and df["x_woe"].tolist() == [0.9, -0.5]
    out = b.apply_woe(df, suffix="")
    assert list(out.columns) == ["x", "k", "x_woe"] and out["x"].tolist() == [0.9, -0.5]


def test_argument_and_state_errors():
    b = binner({"x": numeric_record()})
    df = pd.DataFrame({"x": [1.0]})
    for bad in (None, 1, b"_w"):
        with pytest.raises(TypeError, match="Argument 'suffix' has incorrect type"):
            b.apply_woe(df, suffix=bad)
    fresh = B(["x"], "y")
    with pytest.raises(RuntimeError, match="请先调用 fit"):
        fresh.apply_woe(df, inplace=True)
    assert list(df.columns) == ["x"]


PANDAS_3 = int(pd.__version__.split(".")[0]) >= 3
COW_MODES = [None] if PANDAS_3 else [False, True]


def wide_frame(n_feats, rows=50):
    rng = np.random.default_rng(3)
    d = pd.DataFrame(rng.uniform(0, 4, (rows, n_feats)), columns=[f"f{i}" for i in range(n_feats)])
    d["y"] = np.arange(rows) % 2
    d["name"] = [f"r{i}" for i in range(rows)]
    return d


@pytest.mark.parametrize("cow", COW_MODES)
@pytest.mark.parametrize("inplace", [False, True])
def test_woe_columns_come_back_as_one_block(inplace, cow):
    """60 WOE columns join as one block: the next insert finds no fragmented frame."""
    feats = [f"f{i}" for i in range(60)]
    b = binner({f: numeric_record() for f in feats})
    want = wide_frame(60)
    for f in feats:  # what adding the columns one by one gives
        want[f + "_woe"] = want[f].map(lambda v: -0.5 if v <= 1.5 else 0.25 if v <= 3 else 0.9)
    mode = contextlib.nullcontext() if cow is None else pd.option_context("mode.copy_on_write", cow)
    with mode:
        d = wide_frame(60)
        taken = d["f0"]  # a column the caller took before: copy-on-write keeps it apart
        before = d._mgr.nblocks
        out = b.apply_woe(d, inplace=inplace)
        assert (out is d) == inplace
        assert out._mgr.nblocks <= before + 1
        pd.testing.assert_frame_equal(out, want)
        with warnings.catch_warnings():
            warnings.simplefilter("error")
            out["score"] = 1.0
        # Written again, each WOE column is replaced where it stands.
        again = b.apply_woe(out.drop(columns="score"), inplace=inplace)
        assert again._mgr.nblocks <= before + 1
        pd.testing.assert_frame_equal(again, want)
        if cow is not False:
            out.loc[0, "f0"] = 99.0
            assert taken.iloc[0] != 99.0
