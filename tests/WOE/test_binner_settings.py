"""MonotoneWOEBinner constructor: stored settings, derived settings, argument checks."""
import math

import numpy as np
import pandas as pd
import pytest

from Orvane.WOE.Ordered_Bucketer import MonotoneWOEBinner

MSG = "Argument '{}' has incorrect type (expected {}, got {})"


class ListSub(list):
    pass


def test_defaults():
    b = MonotoneWOEBinner(["x"], "y")
    assert list(vars(b)) == [
        "feature_cols", "target_col", "n_init_bins", "min_bin_size", "min_n_bins", "eps",
        "missing_woe", "special_values", "cate_feats", "_cate_feats_set", "bin_label_decimals",
        "_sv_has_nan", "_sv_numeric", "_results", "_is_fitted"]
    assert (b.special_values, b.cate_feats, b._cate_feats_set, b._sv_numeric, b._results) == (
        [], [], set(), [], {})
    assert b._sv_has_nan is False and b._is_fitted is False and b.bin_label_decimals is None
    assert (b.n_init_bins, b.min_bin_size, b.min_n_bins, b.eps, b.missing_woe) == (
        20, 0.03, 2, 1e-6, 0.0)
    assert type(b.min_bin_size) is float and type(b.n_init_bins) is int


@pytest.mark.parametrize("svs, has_nan, numeric", [
    ([-1, None, float("nan"), -100, -1], True, [-1, -100, -1]),
    ([-1, "nan"], False, [-1, "nan"]),
    ([np.float64("nan")], True, []),
    ([None], True, []),
    ([], False, []),
])
def test_special_values_split(svs, has_nan, numeric):
    b = MonotoneWOEBinner(["x"], "y", special_values=svs)
    assert b._sv_has_nan is has_nan
    assert b._sv_numeric == numeric
    assert b.special_values == svs or (b.special_values[2] != b.special_values[2])


def test_lists_are_copied():
    cols, svs = ["a", "b"], [-1]
    b = MonotoneWOEBinner(cols, "y", special_values=svs, cate_feats=["b", "b"])
    cols.append("c")
    svs.append(-2)
    assert b.feature_cols == ["a", "b"] and b.special_values == [-1]
    assert b._cate_feats_set == {"b"} and b.cate_feats == ["b", "b"]


def test_check_fitted():
    b = MonotoneWOEBinner(["x"], "y")
    with pytest.raises(RuntimeError, match="^请先调用 fit\\(\\) 或 load_woe_bins\\(\\) 进行初始化$"):
        b._check_fitted()
    b._is_fitted = True
    assert b._check_fitted() is None


def test_unhashable_cate_feat():
    with pytest.raises(TypeError):
        MonotoneWOEBinner(["x"], "y", cate_feats=[["a"]])


# Declared-type rules, through the constructor and fit: (kwargs, attribute, stored value)
# for accepted values, or (kwargs, None, (name, expected, got)) for refused ones.
CTOR_CASES = [
    (dict(feature_cols=("x",)), None, ("feature_cols", "list", "tuple")),
    (dict(feature_cols=ListSub(["x"])), None, ("feature_cols", "list", "ListSub")),
    (dict(feature_cols=None), None, ("feature_cols", "list", "NoneType")),
    (dict(target_col=1), None, ("target_col", "str", "int")),
    (dict(target_col=np.str_("y")), None, ("target_col", "str", "str_")),
    (dict(n_init_bins="10"), None, ("n_init_bins", "int", "str")),
    (dict(n_init_bins=2.9), "n_init_bins", 2),
    (dict(n_init_bins=True), "n_init_bins", 1),
    (dict(min_n_bins=np.float64(3.7)), "min_n_bins", 3),
    (dict(min_bin_size=1), "min_bin_size", 1.0),
    (dict(min_bin_size="0.1"), None, ("min_bin_size", "float", "str")),
    (dict(eps=None), None, ("eps", "float", "NoneType")),
    (dict(missing_woe=np.int64(-2)), "missing_woe", -2.0),
    (dict(special_values=None), "special_values", []),
    (dict(special_values=(-1,)), None, ("special_values", "list", "tuple")),
    (dict(cate_feats=ListSub()), None, ("cate_feats", "list", "ListSub")),
    (dict(cate_feats="c"), None, ("cate_feats", "list", "str")),
    (dict(bin_label_decimals=None), "bin_label_decimals", None),
    (dict(bin_label_decimals=7.9), "bin_label_decimals", 7),
    (dict(bin_label_decimals="2"), None, ("bin_label_decimals", "int", "str")),
]


@pytest.mark.parametrize("kwargs, attr, expected", CTOR_CASES)
def test_constructor_argument_rules(kwargs, attr, expected):
    args = dict(feature_cols=["x"], target_col="y")
    args.update(kwargs)
    if attr is None:
        with pytest.raises(TypeError) as ei:
            MonotoneWOEBinner(**args)
        assert str(ei.value) == MSG.format(*expected)
    else:
        value = getattr(MonotoneWOEBinner(**args), attr)
        assert value == expected and type(value) is type(expected)


@pytest.fixture
def small_df():
    rng = np.random.default_rng(0)
    return pd.DataFrame({"x": rng.normal(size=200), "y": rng.integers(0, 2, 200)})


FIT_CASES = [
    (dict(chi2_init_size="1000"), None, ("chi2_init_size", "int", "str")),
    (dict(chi2_init_size=1000.0, chi2_binning=1), "_chi2_init_size", 1000),
    (dict(chi2_init_size=2.9), "_chi2_init_size", 2),
    (dict(chi2_init_size=True), "_chi2_init_size", 1),
    (dict(n_jobs="1"), None, ("n_jobs", "int", "str")),
    (dict(n_jobs=1.9), "_is_fitted", True),
    (dict(chi2_p="0.99"), None, ("chi2_p", "float", "str")),
    (dict(chi2_p=1), "_chi2_p", 1.0),
    (dict(chi2_binning="no"), "_chi2_binning", True),
    (dict(chi2_binning=[]), "_chi2_binning", False),
]


@pytest.mark.parametrize("kwargs, attr, expected", FIT_CASES)
def test_fit_argument_rules(small_df, kwargs, attr, expected):
    b = MonotoneWOEBinner(["x"], "y")
    if attr is None:
        with pytest.raises(TypeError) as ei:
            b.fit(small_df, **kwargs)
        assert str(ei.value) == MSG.format(*expected)
        assert not hasattr(b, "_train_n")
    else:
        value = getattr(b.fit(small_df, **kwargs), attr)
        assert value == expected and type(value) is type(expected)
