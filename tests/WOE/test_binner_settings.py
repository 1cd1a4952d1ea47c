"""MonotoneWOEBinner constructor: stored settings, derived settings, argument checks."""
import math
from decimal import Decimal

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
# for accepted values, or (kwargs, None, (name, expected, got)) for refused ones. The refusal
# names the declared type (int or float); None is refused where the default is not None; a
# float setting takes any object that converts to a float (a Decimal) and stores that float.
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
    (dict(min_bin_size=Decimal("0.25")), "min_bin_size", 0.25),
    (dict(min_bin_size=None), None, ("min_bin_size", "float", "NoneType")),
    (dict(eps=None), None, ("eps", "float", "NoneType")),
    (dict(eps=Decimal("1e-4")), "eps", 1e-4),
    (dict(missing_woe=np.int64(-2)), "missing_woe", -2.0),
    (dict(missing_woe="0"), None, ("missing_woe", "float", "str")),
    (dict(missing_woe=Decimal("-0.5")), "missing_woe", -0.5),
    (dict(min_n_bins="2"), None, ("min_n_bins", "int", "str")),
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


# A call that does not fit the signature is told as the interpreter tells it, naming the
# argument, never as a dump of the binding's parameter types.
@pytest.mark.parametrize("args, kwargs, words", [
    ((["a"], "y"), {"n_jobs": "2"}, "got an unexpected keyword argument 'n_jobs'"),
    ((["a"],), {}, "missing 1 required positional argument: 'target_col'"),
    ((["a"], "y"), {"target_col": "y"}, "got multiple values for argument 'target_col'"),
])
def test_a_call_that_does_not_fit_the_constructor(args, kwargs, words):
    with pytest.raises(TypeError) as ei:
        MonotoneWOEBinner(*args, **kwargs)
    assert str(ei.value).endswith(words)
    assert "incompatible function arguments" not in str(ei.value)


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
    (dict(n_jobs=None), None, ("n_jobs", "int", "NoneType")),
    (dict(n_jobs=1.9), "_is_fitted", True),
    (dict(chi2_p="0.99"), None, ("chi2_p", "float", "str")),
    (dict(chi2_p=1), "_chi2_p", 1.0),
    (dict(chi2_p=Decimal("0.5"), chi2_binning=True), "_chi2_p", 0.5),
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


# ---- the frame handed to a member: checked before any work ------------------------

def frame_members(tmp_path):
    """member name -> call(binner, frame) for every public member that takes a frame."""
    return {
        "fit": lambda b, df: b.fit(df),
        "fit_threads": lambda b, df: b.fit(df, n_jobs=2),
        "apply_woe": lambda b, df: b.apply_woe(df),
        "apply_woe_inplace": lambda b, df: b.apply_woe(df, inplace=True),
        "refine_chi2": lambda b, df: b.refine_chi2(df),
        "refine_dtree": lambda b, df: b.refine_dtree(df, n_jobs=2),
        "plot_woe_graph": lambda b, df: b.plot_woe_graph(str(tmp_path / "g"), group_name="g",
                                                         _df_for_group=df),
    }


ARG_OF = {"apply_woe": "data", "apply_woe_inplace": "data", "plot_woe_graph": "_df_for_group"}


@pytest.fixture
def fitted_small(small_df):
    df = small_df.assign(c=np.where(small_df["x"] > 0, "p", "n"), g="m")
    return MonotoneWOEBinner(["x"], "y", n_init_bins=4, cate_feats=["c"]).fit(df), df


@pytest.mark.parametrize("member", ["fit", "fit_threads", "apply_woe", "apply_woe_inplace",
                                    "refine_chi2", "refine_dtree", "plot_woe_graph"])
@pytest.mark.parametrize("wrong, type_name", [
    (lambda df: df.to_numpy(), "ndarray"), (lambda df: df.to_dict("list"), "dict"),
    (lambda df: df["x"], "Series"), (lambda df: [[1.0, 0]], "list")])
def test_a_frame_argument_that_is_no_frame(fitted_small, tmp_path, member, wrong, type_name):
    b, df = fitted_small
    before = dict(b._results)
    with pytest.raises(TypeError) as ei:
        frame_members(tmp_path)[member](b, wrong(df))
    arg = ARG_OF.get(member, "df")
    assert str(ei.value) == MSG.format(arg, "pandas.DataFrame", type_name)
    assert b._results == before and not (tmp_path / "g").exists()


@pytest.mark.parametrize("member", ["fit", "fit_threads", "refine_chi2", "refine_dtree",
                                    "plot_woe_graph"])
def test_a_target_of_text_is_named_with_its_values(fitted_small, tmp_path, caplog, member):
    b, df = fitted_small
    text = df.assign(y=np.where(df["y"] == 1, "yes", "no"))
    fresh = MonotoneWOEBinner(["x"], "y")
    target = fresh if member.startswith("fit") else b
    before = {k: dict(v) for k, v in b._results.items()}
    with caplog.at_level("INFO", logger="Orvane.WOE.Ordered_Bucketer"):
        with pytest.raises(ValueError, match=r"^Target column 'y' must hold 0/1 numbers; "
                                             r"found 'no', 'yes'$"):
            frame_members(tmp_path)[member](target, text)
    # refused before the start line (a refinement may have noted the categorical
    # features it leaves out)
    assert not [m for m in caplog.messages if "开始拟合" in m or "个特征做" in m]
    assert not hasattr(fresh, "_train_n") and not fresh._is_fitted
    assert {k: dict(v) for k, v in b._results.items()}.keys() == before.keys()
    assert all(b._results[f]["edges"] == before[f]["edges"] for f in before)


REPEATED = "Column 'x' appears 2 times among the frame's columns; feature 'x' must be exactly " \
           "one column"


@pytest.mark.parametrize("n_jobs", [1, 2])
@pytest.mark.parametrize("categorical", [False, True])
def test_a_repeated_feature_column_fails_that_feature(small_df, caplog, capsys, n_jobs,
                                                      categorical):
    df = pd.concat([small_df[["x"]], small_df.assign(z=small_df["x"])], axis=1)
    b = MonotoneWOEBinner(["z"], "y", n_init_bins=4, cate_feats=["x"] if categorical else [])
    b.feature_cols.insert(0, "x")
    with caplog.at_level("INFO", logger="Orvane.WOE.Ordered_Bucketer"):
        b.fit(df, n_jobs=n_jobs)
    assert f"  ✗ x: 拟合失败 — {REPEATED}" in caplog.messages
    assert capsys.readouterr().out.endswith(f"ValueError: {REPEATED}\n\n")
    assert list(b._results) == ["z"] and b._is_fitted


def test_a_repeated_feature_column_in_the_other_members(fitted_small, tmp_path, caplog, capsys):
    b, df = fitted_small
    dup = pd.concat([df[["x"]], df], axis=1)
    for member in ("apply_woe", "apply_woe_inplace", "plot_woe_graph"):
        with pytest.raises(ValueError, match=f"^{REPEATED}$"):
            frame_members(tmp_path)[member](b, dup)
    assert list(dup.columns) == ["x", "x", "y", "c", "g"] and not (tmp_path / "g").exists()
    # The refinements fail that feature alone, as fit does.
    for member in ("refine_chi2", "refine_dtree"):
        caplog.clear()
        with caplog.at_level("INFO", logger="Orvane.WOE.Ordered_Bucketer"):
            frame_members(tmp_path)[member](b, dup)
        assert any(m.startswith("  ✗ x: ") and m.endswith(REPEATED) for m in caplog.messages)
        assert capsys.readouterr().out.endswith(f"ValueError: {REPEATED}\n\n")
