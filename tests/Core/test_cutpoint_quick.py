"""Cutpoint_Kit quick path: bin-count cap, cutting, interval labels, column binning."""
import logging
import re
import warnings

import numpy as np
import pandas as pd
import pytest

import Orvane.Core.Cutpoint_Kit as ck
from Orvane.Core._kept import entry

bin_codes = entry("Orvane.Core.Cutpoint_Kit", "_bin_codes")

INF = np.inf


@pytest.fixture
def one_to_100():
    return pd.DataFrame({"x": np.arange(1, 101, dtype=float)})


def frame(n):
    return pd.DataFrame({"a": np.zeros(n)})


# ---- get_max_nbins ------------------------------------------------------------


@pytest.mark.parametrize(
    "rows, nbins, prop, expected",
    [
        (1000, 30, 0.05, 20),
        (999, 30, 0.05, 19),
        (69, 30, 0.05, 19),
        (43, 30, 0.05, 20),
        (1000, 10, 0.05, 10),
        (999, 10, 0.05, 10),
        (1000, 10, 0.5, 5),  # the floor of 5 wins over the quotient 2
        (7, 10, 0, 7),
        (0, 10, 0.05, 10),
    ],
)
def test_get_max_nbins(rows, nbins, prop, expected):
    got = ck.get_max_nbins(frame(rows), nbins, prop)
    assert got == expected
    assert int(got) == expected


def test_get_max_nbins_is_float_floor_division():
    assert isinstance(ck.get_max_nbins(frame(1000), 30), float)
    assert ck.get_max_nbins(frame(0), 30) == 30


# ---- quick_binning ------------------------------------------------------------


def test_equal_frequency_edges_and_counts(one_to_100):
    s, edges = ck.quick_binning(one_to_100, "x", nbins=4)
    np.testing.assert_array_equal(edges, [-INF, 25.75, 50.5, 75.25, INF])
    assert s.value_counts(sort=False).tolist() == [25, 25, 25, 25]
    assert s.dtype == "category"
    assert str(s.cat.categories.dtype) == "interval[float64, right]"
    assert s.index.equals(one_to_100.index) and s.name == "x"


def test_missing_as_sentinel_equal_frequency():
    df = pd.DataFrame({"x": list(np.arange(1.0, 71.0)) + [np.nan] * 30})
    s, edges = ck.quick_binning(df, "x", nbins=4, include_missing=True)
    np.testing.assert_array_equal(edges, [-INF, -999999, 20.5, 45.25, INF])
    first = s.cat.categories[0]
    assert (s == first).sum() == 30 and s[df.x.isna()].eq(first).all()

    df = pd.DataFrame({"x": list(np.arange(1.0, 91.0)) + [np.nan] * 10})
    s, edges = ck.quick_binning(df, "x", nbins=4, include_missing=True)
    assert edges[1] == 15.75
    first = s.cat.categories[0]
    assert (s == first).sum() == 25  # 10 missing rows and the values 1 to 15


def test_missing_as_sentinel_equal_width():
    df = pd.DataFrame({"x": list(np.arange(1.0, 71.0)) + [np.nan] * 30})
    s, edges = ck.quick_binning(df, "x", nbins=4, include_missing=True, equal_freq=False)
    np.testing.assert_array_equal(edges, [-INF, -999999, 18.25, 35.5, 52.75, INF])
    assert s[df.x.isna()].astype(str).eq("(-inf, -999999.0]").all()
    assert (s.cat.codes == 0).sum() == 30


def test_missing_dropped_by_default():
    df = pd.DataFrame({"x": [1.0, np.nan, 3.0, 4.0]})
    s, _ = ck.quick_binning(df, "x", nbins=2)
    assert list(s.index) == [0, 2, 3]


def test_special_values_become_edges():
    df = pd.DataFrame({"x": [-1.0] * 10 + list(np.arange(0.0, 101.0))})
    s, edges = ck.quick_binning(df, "x", nbins=4, spec_values=[-1])
    assert -1 in edges
    first = s.cat.categories[0]
    assert str(first) == "(-inf, -1.0]" and (s == first).sum() == 10

    df = pd.DataFrame({"x": [0.1234567] * 5 + list(np.arange(0.0, 10.0))})
    _, edges = ck.quick_binning(df, "x", nbins=4, precision=5, spec_values=[0.1234567])
    assert 0.12346 in edges and 0.1234567 in edges


@pytest.mark.parametrize(
    "values, kwargs",
    [
        ([-0.3] * 50 + [0.3] * 50 + list(range(1, 101)), dict(nbins=5)),
        ([-0.3, 0.3] * 50 + list(range(-100, 0)), dict(nbins=2)),
        ([-0.3, 0.3] * 50 + list(range(-100, 0)), dict(nbins=4)),
        ([-1.0, -1.0, -1.0, 4.2, 0.3], dict(nbins=10, equal_freq=False)),
    ],
)
def test_signed_zero_edges_follow_numpy(values, kwargs):
    # Rounded to whole numbers, small negatives become -0.0: which of the two
    # zeros becomes the edge (and so "-0.0" or "0.0" in the labels) is numpy's
    # choice in its percentile and in its unique.
    df = pd.DataFrame({"x": np.asarray(values, dtype=float)})
    core = df["x"].round(0).to_numpy()
    k = kwargs["nbins"]
    if kwargs.get("equal_freq", True):
        cuts = np.percentile(core, [(100 / k) * i for i in range(1, k)])
    else:
        cuts = np.linspace(core.min(), core.max(), k + 1)[1:-1]
    expected = np.sort(np.unique([-INF] + [np.round(c, 0) for c in cuts] + [INF]))
    _, edges = ck.quick_binning(df, "x", precision=0, **kwargs)
    assert [str(e) for e in edges] == [str(e) for e in expected]
    out, _ = ck.run_binning(df.copy(), "x", precision=0, include_missing=False, ascending=True, **kwargs)
    assert set(out["bin_range"]) <= set(ck.get_bin_range(expected, 0, True))


@pytest.mark.parametrize(
    "values, kwargs",
    [([-1.0, -1.0], dict(spec_values=[-1])), ([np.nan, np.nan], {})],
)
def test_nothing_left_to_cut(values, kwargs):
    s, edges = ck.quick_binning(pd.DataFrame({"x": values}), "x", **kwargs)
    assert len(s) == 0 and edges == []


def test_descending_categories_are_ordered(one_to_100):
    s, edges = ck.quick_binning(one_to_100, "x", nbins=4, ascending=False)
    assert s.cat.ordered
    assert [str(c) for c in s.cat.categories][0] == "(75.25, inf]"
    np.testing.assert_array_equal(edges, [-INF, 25.75, 50.5, 75.25, INF])
    assert str(s[29]) == "(25.75, 50.5]"


def test_caller_edge_list_is_used_as_is():
    df = pd.DataFrame({"x": [0.0, 5.0, 10.0, 15.0, 20.0, 25.0]})
    s, edges = ck.quick_binning(df, "x", nbins=[0, 10, 20])
    assert list(edges) == [0, 10, 20]
    assert s.isna().tolist() == [True, False, False, False, False, True]


def test_bin_count_capped_by_row_count():
    df = pd.DataFrame({"x": np.random.default_rng(1).normal(size=999)})
    _, edges = ck.quick_binning(df, "x", nbins=30)
    assert len(edges) - 1 <= 19


def test_labels_are_handed_to_pandas(one_to_100):
    s, _ = ck.quick_binning(one_to_100, "x", nbins=2, labels=["lo", "hi"])
    assert s.iloc[0] == "lo" and s.iloc[-1] == "hi"


@pytest.mark.parametrize("nbins", [4.0, np.int64(4), np.array([0, 1])])
def test_unsupported_nbins_type(one_to_100, nbins):
    with pytest.raises(TypeError, match="nbins"):
        ck.quick_binning(one_to_100, "x", nbins=nbins)
    with pytest.raises(TypeError, match="nbins"):
        ck.run_binning(one_to_100, "x", nbins=nbins)


# ---- interval labels ------------------------------------------------------------

EDGES = [-INF, 25.75, 50.5, INF]


@pytest.mark.parametrize(
    "edges, kwargs, labels",
    [
        (EDGES, dict(ascending=True), ["(-inf, 25.75]", "(25.75, 50.5]", "(50.5, inf]"]),
        (EDGES, {}, ["(inf, 50.5]", "(50.5, 25.75]", "(25.75, -inf]"]),
        (EDGES, dict(left_sign="[", right_sign=")"), ["[inf, 50.5)", "[50.5, 25.75)", "[25.75, -inf)"]),
        ([0, 10, 20, 30], dict(precision=0, ascending=True), ["(0, 10]", "(10, 20]", "(20, 30]"]),
        ([0.0, 10.0, 20.0, 30.0], dict(ascending=True), ["(0.0, 10.0]", "(10.0, 20.0]", "(20.0, 30.0]"]),
        ([30.0, 10.0, 20.0, 0.0], dict(ascending=True), ["(0.0, 10.0]", "(10.0, 20.0]", "(20.0, 30.0]"]),
        ([0.1234567, 0.12346], dict(precision=5), ["(0.12346, 0.12346]"]),
        ([0.0, 0.0000123], dict(precision=5, ascending=True), ["(0.0, 1e-05]"]),
        (np.array([-999999.0, 1e16]), dict(ascending=True), ["(-999999.0, 1e+16]"]),
        ([1.0], {}, []),
        ([], {}, []),
    ],
)
def test_get_bin_range(edges, kwargs, labels):
    assert ck.get_bin_range(edges, **kwargs) == labels


@pytest.mark.parametrize("order", [slice(None), slice(None, None, -1)])
def test_get_bin_range_list_round_trip(order):
    for ascending in (True, False):
        labels = ck.get_bin_range(EDGES, ascending=ascending)[order] * 3
        df = pd.DataFrame({"_bin_range": labels})
        assert ck.get_bin_range_list(df) == [-INF, 25.75, 50.5, INF]
    first = ck.get_bin_range(EDGES, ascending=True)[0]
    df = pd.DataFrame({"r": [first]})
    ck.get_bin_range_list(df, "r")
    assert df["bin_value_list"][0] == ["-inf", " 25.75"]


def test_get_bin_range_list_other_forms():
    assert ck.get_bin_range_list(pd.DataFrame({"c": ["[0.0, 3.0)", "[3.0, 7.5)"]}), "c") == [0.0, 3.0, 7.5]
    empty = pd.DataFrame({"_bin_range": pd.Series([], dtype=object)})
    assert ck.get_bin_range_list(empty) == [] and "bin_value_list" in empty
    bad = pd.DataFrame({"_bin_range": ["(0.0, 1.0]", "Missing"]})
    with pytest.raises(ValueError):
        ck.get_bin_range_list(bad)
    assert "bin_value_list" in bad


def test_cat_2_list():
    s = pd.cut(pd.Series([0.5, 1.5, 2.5]), [0, 1, 2, 3])
    assert sorted(ck.cat_2_list(s)) == [0, 1, 2, 3]
    assert len(ck.cat_2_list(s)) == 4


# ---- run_binning ------------------------------------------------------------------


@pytest.mark.parametrize(
    "kwargs, numbers, labels, bin_of_30",
    [
        (dict(ascending=True), [0, 1, 2, 3], ["(-inf, 25.75]", "(25.75, 50.5]", "(50.5, 75.25]", "(75.25, inf]"], 1),
        ({}, [0, 1, 2, 3], ["(inf, 75.25]", "(75.25, 50.5]", "(50.5, 25.75]", "(25.75, -inf]"], 2),
        (dict(ascending=True, include_missing=False), [1, 2, 3, 4], ["(-inf, 25.75]", "(25.75, 50.5]", "(50.5, 75.25]", "(75.25, inf]"], 2),
    ],
)
def test_run_binning_numbers_and_labels(one_to_100, kwargs, numbers, labels, bin_of_30):
    out, edges = ck.run_binning(one_to_100, "x", nbins=4, **kwargs)
    pairs = out[["bin_num", "bin_range"]].drop_duplicates()
    pairs = pairs.sort_values("bin_num")
    assert pairs["bin_num"].tolist() == numbers and pairs["bin_range"].tolist() == labels
    assert out.loc[29, "bin_num"] == bin_of_30
    # labels are text: object on pandas 2, pandas 3's str dtype (inferred from str cells)
    assert out["bin_num"].dtype == object and pd.api.types.is_string_dtype(out["bin_range"])
    assert all(type(v) is str for v in out["bin_range"])
    assert type(out["bin_num"].iloc[0]) is int
    np.testing.assert_array_equal(edges, [-INF, 25.75, 50.5, 75.25, INF])


def test_run_binning_writes_into_callers_frame_only_with_missing_kept():
    df = pd.DataFrame({"x": [1.0, np.nan, 3.0, 4.0, 5.0], "y": list("abcde")})
    out, _ = ck.run_binning(df, "x", nbins=2)
    assert out is df and list(df.columns) == ["x", "y", "bin_num", "bin_range"]
    assert df["x"].isna().sum() == 1  # the raw values are kept

    df = pd.DataFrame({"x": [1.0, np.nan, 3.0, 4.0, 5.0]})
    before = df.copy()
    out, _ = ck.run_binning(df, "x", nbins=2, include_missing=False, bin_colnames=("n", "r"))
    pd.testing.assert_frame_equal(df, before)
    assert list(out.index) == [0, 2, 3, 4] and list(out.columns) == ["x", "n", "r"]


@pytest.mark.parametrize(
    "include_missing, number, label", [(True, 0, "Missing"), (False, 1, "All")]
)
def test_run_binning_degenerate(include_missing, number, label):
    df = pd.DataFrame({"x": [np.nan, np.nan], "y": [1, 2]})
    out, edges = ck.run_binning(df, "x", include_missing=include_missing)
    assert out is not df and "bin_num" not in df
    assert out["bin_num"].tolist() == [number] * 2 and out["bin_range"].tolist() == [label] * 2
    assert edges == []
    empty, edges = ck.run_binning(pd.DataFrame({"x": []}), "x")
    assert list(empty.columns) == ["x", "bin_num", "bin_range"] and edges == []
    with pytest.raises(ValueError):
        ck.run_binning(df, "x", bin_colnames=("a", "b", "c"))


def test_run_binning_equal_width_missing_bin():
    rng = np.random.default_rng(3)
    x = rng.uniform(0, 100, 200)
    x[::10] = np.nan
    for ascending, number in ((True, 0), (False, None)):
        df = pd.DataFrame({"x": x})
        out, edges = ck.run_binning(df, "x", equal_freq=False, ascending=ascending)
        miss = out[df.x.isna()]
        expected = number if number is not None else len(edges) - 2
        assert miss["bin_num"].eq(expected).all()
        assert miss["bin_range"].isin(["(-inf, -999999.0]", "(-999999.0, -inf]"]).all()


def test_run_binning_caps_again_at_five_percent():
    df = pd.DataFrame({"x": np.random.default_rng(5).normal(size=1000)})
    _, edges = ck.run_binning(df, "x", nbins=30, min_bin_prop=0.01)
    assert len(edges) - 1 <= 20


def test_run_binning_parsed_edges_rebin():
    df = pd.DataFrame({"x": [-5.0, 0.0, 3.0, 10.0, 11.0]})
    out, edges = ck.run_binning(df, "x", nbins=[-INF, 0, 10, INF], ascending=True)
    assert list(edges) == [-INF, 0, 10, INF]
    assert out["bin_range"].tolist() == ["(-inf, 0.0]", "(-inf, 0.0]", "(0.0, 10.0]", "(0.0, 10.0]", "(10.0, inf]"]
    labels = out["bin_range"].copy()
    again, _ = ck.run_binning(df.drop(columns=["bin_num", "bin_range"]), "x",
                              nbins=ck.get_bin_range_list(out, "bin_range"), ascending=True)
    assert again["bin_range"].equals(labels)


def test_run_binning_failure_leaves_frame_unchanged():
    # An edge list that misses some values: no row may be left half-labelled.
    df = pd.DataFrame({"x": [1.0, 5.0, 50.0]})
    with pytest.raises(ValueError):
        ck.run_binning(df, "x", nbins=[0, 10])
    assert list(df.columns) == ["x"]
    # Only special values left: a clear error naming the column.
    df = pd.DataFrame({"score": [-1.0, -1.0, np.nan]})
    with pytest.raises(ValueError, match="score"):
        ck.run_binning(df, "score", spec_values=[-1], include_missing=False)
    df = pd.DataFrame({"score": [-1.0, -1.0]})
    with pytest.raises(ValueError, match="score"):
        ck.run_binning(df, "score", spec_values=[-1])
    assert list(df.columns) == ["score"]


# ---- super_binning (without chi-square merging) -----------------------------------


def test_super_binning_defaults(one_to_100):
    df = one_to_100.assign(y=np.arange(100) % 2)
    out = ck.super_binning(df, "x", "y", nbins=4)
    assert out is df
    assert out["_bin_num"].tolist()[:1] == [0] and out["_bin_range"].iloc[0] == "(-inf, 25.75]"
    out, edges = ck.super_binning(df, "x", "y", nbins=4, return_edges=True)
    np.testing.assert_array_equal(edges, [-INF, 25.75, 50.5, 75.25, INF])
    a = ck.super_binning(df.copy(), "x", "y", nbins=4, chi2_p=0.5, init_equi_bins=7, fillna=3)
    pd.testing.assert_frame_equal(a, out)


def test_super_binning_all_missing():
    df = pd.DataFrame({"x": [np.nan] * 3, "y": [0, 1, 0]})
    out, edges = ck.super_binning(df, "x", "y", return_edges=True)
    assert out["_bin_num"].tolist() == [0] * 3 and out["_bin_range"].eq("Missing").all()
    assert edges == []


# ---- decision-tree cut points --------------------------------------------------------


@pytest.fixture
def tree_data():
    rng = np.random.default_rng(7)
    x = rng.uniform(0, 10, 2000)
    y = (rng.uniform(0, 10, 2000) < x).astype(int)
    return pd.Series(x), pd.Series(y)


def test_tree_edges(tree_data):
    x, y = tree_data
    edges = ck.get_decision_tree_binning_edges(x, y)
    assert 1 <= len(edges) <= 4 and edges == sorted(set(edges))
    with_marker = ck.get_decision_tree_binning_edges(x, y, missing_ref_value=-999999)
    assert with_marker == sorted(edges + [-999999])
    assert ck.get_decision_tree_binning_edges(x, y, missing_ref_value=0) == edges
    # A plain list of values is compared element by element, as an array is.
    assert ck.get_decision_tree_binning_edges(x.tolist(), y, missing_ref_value=-999999) == with_marker
    # Special rows are kept out of the fit.
    xs = pd.concat([x, pd.Series([-1.0] * 300)], ignore_index=True)
    ys = pd.concat([y, pd.Series([1] * 300)], ignore_index=True)
    assert ck.get_decision_tree_binning_edges(xs, ys, spec_values=[-1]) == edges


def test_tree_keeps_a_real_threshold_of_minus_two():
    x = pd.Series([-3.0] * 50 + [-1.0] * 50)
    y = pd.Series([0] * 50 + [1] * 50)
    assert ck.get_decision_tree_binning_edges(x, y) == [-2.0]


def test_tree_single_class_or_constant(caplog):
    x = pd.Series(np.arange(100.0))
    assert ck.get_decision_tree_binning_edges(x, pd.Series([0] * 100)) == []
    assert ck.get_decision_tree_binning_edges(x, pd.Series([0] * 100), missing_ref_value=-999999) == [-999999]
    with caplog.at_level(logging.INFO, logger="Orvane.Core.Cutpoint_Kit"):
        got = ck.get_decision_tree_binning_edges(pd.Series([7.5] * 10), pd.Series([0, 1] * 5))
    assert got == [7.5, 7.5]
    rec = [r for r in caplog.records if r.name == "Orvane.Core.Cutpoint_Kit"]
    assert [r.getMessage() for r in rec] == ["警告: 特征方差为0，无法分箱"]
    got = ck.get_decision_tree_binning_edges(pd.Series([-1.0] * 4), pd.Series([0, 1] * 2), spec_values=[-1])
    assert np.isnan(got).all() and len(got) == 2


def test_tree_binning_through_run_binning(tree_data):
    x, y = tree_data
    df = pd.DataFrame({"x": x, "y": y})
    df.loc[:99, "x"] = np.nan
    out, edges = ck.run_binning(df, "x", tree_binning=True, target="y", ascending=True)
    assert -999999 in edges and edges[0] == -INF and edges[-1] == INF
    assert out.loc[:99, "bin_range"].eq("(-inf, -999999.0]").all()
    with pytest.raises(KeyError):
        ck.run_binning(df, "x", tree_binning=True)


def test_flags_take_any_truth_value(one_to_100):
    a, _ = ck.run_binning(one_to_100.copy(), "x", nbins=4, ascending="yes", include_missing=[])
    b, _ = ck.run_binning(one_to_100.copy(), "x", nbins=4, ascending=True, include_missing=False)
    pd.testing.assert_frame_equal(a, b)
    with pytest.raises(TypeError, match=r"^Argument 'ascending' has incorrect type "
                                        r"\(expected truth value, got DataFrame\)$"):
        ck.quick_binning(one_to_100, "x", ascending=one_to_100)


# ---- binning without categories: the same bins as pandas' categories ------------

from hypothesis import HealthCheck, assume, given, settings  # noqa: E402
from hypothesis import strategies as st  # noqa: E402

_scales = st.sampled_from([1.0, 1e-3, 1e-99, 1e-101, 1e-120, 1e14, 1e15, 1e16, 1e300])


@st.composite
def _columns(draw):
    """Values around one size, some of them a hair apart (relative 1e-12 to 1e-8), so the
    computed edges meet pandas' label rounding where it can merge them."""
    scale = draw(_scales)
    base = draw(st.lists(st.floats(-10, 10, allow_nan=False), min_size=3, max_size=30))
    hair = draw(st.sampled_from([1e-12, 1e-10, 1e-9, 1e-8]))
    values = [v * scale for v in base] + [v * scale * (1 + hair) for v in base[:5]]
    if draw(st.booleans()):
        values.append(0.0)
    return values


@settings(max_examples=150, deadline=None, suppress_health_check=[HealthCheck.too_slow])
@given(values=_columns(), nbins=st.integers(2, 6), precision=st.sampled_from([3, 5, 12, 20]),
       equal_freq=st.booleans(), ascending=st.booleans())
def test_bins_without_categories_match_pandas_categories(values, nbins, precision, equal_freq,
                                                         ascending):
    """run_binning reads no categories; where pandas' cut is certain it skips making them.
    Its edges, bin per row and failures are those of quick_binning, whose categories are
    pandas' own."""
    df = pd.DataFrame({"x": values})
    kw = dict(nbins=nbins, precision=precision, equal_freq=equal_freq, ascending=ascending,
              min_bin_prop=0.0, include_missing=False)
    try:
        cats, q_edges = ck.quick_binning(df, "x", **kw)
    except ValueError as e:
        with pytest.raises(ValueError) as got:
            ck.run_binning(df.copy(), "x", **kw)
        assert str(got.value) == str(e)
        return
    # (a value that rounds past the largest float falls in no bin: run_binning refuses it)
    assume(not cats.isna().any())
    out, r_edges = ck.run_binning(df.copy(), "x", **kw)
    np.testing.assert_array_equal(np.asarray(r_edges), np.asarray(q_edges))
    # bin numbers start at 1 with missing values dropped; descending numbers count down
    # from the last category, so they also check the category count
    assert out["bin_num"].astype(int).tolist() == (cats.cat.codes + 1).tolist()


_edge_values = st.one_of(
    st.floats(allow_nan=False),
    st.sampled_from([0.0, -0.0, 1e16, 9.999999999999998e15, 1e-4, 9.99995e-5, 0.5, 2.5, -2.5]),
    st.floats(-1e6, 1e6, allow_nan=False).map(lambda v: round(v, 3)))


@settings(max_examples=300, deadline=None)
@given(values=st.lists(_edge_values, max_size=12), precision=st.integers(-3, 12),
       ascending=st.booleans())
def test_labels_of_a_float_array_match_those_of_its_numpy_floats(values, precision, ascending):
    """A float64 edge array is labelled without a Python call per edge; the labels are those
    of the same numpy floats given one by one (numpy's round, Python's stable sort, each
    value's text)."""
    arr = np.array(values, dtype=float)
    kw = dict(precision=precision, ascending=ascending)
    with warnings.catch_warnings(record=True) as fast_warned:
        warnings.simplefilter("always")
        fast = ck.get_bin_range(arr, **kw)
    with warnings.catch_warnings(record=True) as slow_warned:
        warnings.simplefilter("always")
        slow = ck.get_bin_range(list(arr), **kw)
    assert fast == slow
    # numpy's overflow warnings of the rounding stay
    assert [str(w.message) for w in fast_warned] == [str(w.message) for w in slow_warned]


BIN_COUNT_ENTRIES = {
    "quick_binning": lambda df, n, eq: ck.quick_binning(df, "x", nbins=n, equal_freq=eq),
    "run_binning": lambda df, n, eq: ck.run_binning(df, "x", nbins=n, equal_freq=eq),
    "super_binning": lambda df, n, eq: ck.super_binning(df, "x", "y", nbins=n, equal_freq=eq),
    "super_binning_chi2": lambda df, n, eq: ck.super_binning(df, "x", "y", nbins=n,
                                                             equal_freq=eq, chi2_method=True),
    "chi2_binning": lambda df, n, eq: ck.chi2_binning(df, "x", nbins=n, tgt_name="y",
                                                      equal_freq=eq),
    "Binning": lambda df, n, eq: ck.Binning(df, "x", "y", nbins=n, equal_freq=eq).run(),
    "Binning_chi2": lambda df, n, eq: ck.Binning(df, "x", "y", nbins=n, equal_freq=eq,
                                                 chi2_method=True).run(),
    "bin_codes": lambda df, n, eq: bin_codes(df, "x", "y", n, 5, 0.05, True, eq, [], False,
                                             42, True, ("a", "b"), False),
}


@pytest.mark.parametrize("equal_freq", [True, False])
@pytest.mark.parametrize("nbins", [0, -7, False])
@pytest.mark.parametrize("entry", list(BIN_COUNT_ENTRIES))
def test_a_bin_count_below_one_is_refused_naming_nbins(entry, nbins, equal_freq):
    # A count below 1 used to give one bin holding every row (equal frequency) or,
    # negative with equal width, numpy's error about a number of samples.
    df = pd.DataFrame({"x": np.arange(30, dtype=float), "y": [0, 1, 1] * 10})
    before = df.copy()
    msg = f"nbins must be a bin count of at least 1, got {nbins!r}"
    with pytest.raises(ValueError, match=f"^{re.escape(msg)}$"):
        BIN_COUNT_ENTRIES[entry](df, nbins, equal_freq)
    pd.testing.assert_frame_equal(df, before)


@pytest.mark.parametrize("values", [[np.nan] * 40, [-999999.0] * 40])
def test_tree_cut_points_of_a_column_with_no_value_are_the_missing_bin(values):
    """Nothing left for the tree once the missing marker is taken out: the rows form the
    missing bin, as with equal-frequency cut points, instead of a NaN edge failing the cut."""
    d = pd.DataFrame({"x": values, "y": [0, 1] * 20})
    tree = ck.quick_binning(d, "x", tree_binning=True, target="y", include_missing=True)
    quick = ck.quick_binning(d, "x", include_missing=True)
    assert list(tree[1]) == list(quick[1]) == [-np.inf, -999999.0, np.inf]
    pd.testing.assert_series_equal(tree[0], quick[0])
    binned, edges = ck.super_binning(d, "x", "y", tree_binning=True, return_edges=True)
    assert binned["_bin_num"].nunique() == 1
