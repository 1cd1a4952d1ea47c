"""Finite values of any size, up to the largest double, through every binning path of
Cutpoint_Kit: the edges rise, every row lands in the bin whose label holds its value, and
pandas' categories keep one interval per gap. Infinity keeps its refusal where it had one."""
import logging
import sys

import numpy as np
import pandas as pd
import pytest
from hypothesis import example, given, settings
from hypothesis import strategies as st

import Orvane.Core.Cutpoint_Kit as ck

BIGGEST = sys.float_info.max
MAGNITUDES = [1e307, 1e308, BIGGEST]


@pytest.fixture(autouse=True)
def _quiet(caplog):
    caplog.set_level(logging.CRITICAL)


def huge_frame(m, seed=0, n=240):
    """Ordinary values beside +-m and +-m/2 (equal shares), and a 0/1 target that leans on
    the sign, so percentiles, widths and splits all fall between huge values of both signs."""
    rng = np.random.default_rng(seed)
    v = rng.choice([-1.0, -0.5, 0.5, 1.0], size=n) * m
    v[: n // 3] = np.round(rng.normal(size=n // 3), 3)
    y = (rng.random(n) < np.where(v > 0, 0.6, 0.2)).astype(int)
    return pd.DataFrame({"v": v, "y": y})


def assert_rising(edges):
    e = np.asarray(edges, dtype=float)
    assert not np.isnan(e).any()
    assert (e[1:] > e[:-1]).all(), e
    assert np.isfinite(e[1:-1]).all(), e


def working(values, precision=5):
    """The values as the cut reads them: np.round's, except where scaling by 10**precision
    overflows (numpy's infinity there), which keeps the value as it is."""
    v = np.asarray(values, dtype=float)
    with np.errstate(over="ignore", invalid="ignore"):
        return np.where(np.isinf(v * 10.0**precision), v, np.round(v, precision))


def assert_rows_in_their_labels(values, labels):
    """Each row's working value lies inside the interval its label names."""
    for v, lab in zip(working(values), labels):
        a, b = (float(t) for t in lab[1:-1].split(", "))
        lo, hi = min(a, b), max(a, b)
        # a descending label names the upper edge first; its signs keep their places
        lo_ok = v >= lo if lab[0] == "[" else v > lo
        hi_ok = v <= hi if lab[-1] == "]" else v < hi
        assert lo_ok and hi_ok, (v, lab)


RUN_BINNING_METHODS = {
    "equal frequency": {},
    "equal width": {"equal_freq": False},
    "tree": {"tree_binning": True, "target": "y"},
    "equal frequency, descending labels": {"ascending": False},
}


@pytest.mark.parametrize("m", MAGNITUDES)
@pytest.mark.parametrize("sign", [1, -1])
@pytest.mark.parametrize("method", list(RUN_BINNING_METHODS))
def test_run_binning_takes_the_largest_magnitudes(m, sign, method):
    d = huge_frame(m)
    d["v"] *= sign
    out, edges = ck.run_binning(d, "v", nbins=5, **RUN_BINNING_METHODS[method])
    assert_rising(edges)
    assert out["bin_num"].notna().all()
    assert_rows_in_their_labels(out["v"], out["bin_range"])
    # the labels read back into the edges that hold the rows
    parsed = ck.get_bin_range_list(out[["bin_range"]].copy(), col="bin_range")
    assert_rising(parsed)
    assert set(parsed) <= set(np.asarray(edges, dtype=float).tolist())


@pytest.mark.parametrize("m", MAGNITUDES)
def test_given_edges_of_any_size_cut_the_unrounded_values(m):
    # Rounding a value this large to 5 decimals leaves it as it is: it stays inside
    # (-m, m] instead of turning into an infinity beyond the given ends.
    d = huge_frame(m)
    edges = [-BIGGEST, -m / 2, 0.0, m / 2, BIGGEST]
    out, got = ck.run_binning(d, "v", nbins=edges, ascending=True, include_lowest=True)
    assert list(got) == edges
    assert_rows_in_their_labels(out["v"], out["bin_range"])
    assert sorted(out["bin_num"].unique()) == [0, 1, 2, 3]


@pytest.mark.parametrize("m", MAGNITUDES)
def test_chi_square_paths_take_the_largest_magnitudes(m):
    d = huge_frame(m)
    sb, edges = ck.super_binning(d.copy(), "v", "y", nbins=5, chi2_method=True, return_edges=True)
    assert_rising(edges)
    assert_rows_in_their_labels(sb["v"], sb["_bin_range"])
    cb, cb_edges = ck.chi2_binning(d.copy(), "v", tgt_name="y", nbins=5, equal_freq=False)
    assert_rising(cb_edges)
    assert_rows_in_their_labels(cb["v"], cb["_bin_range"])
    b = ck.Binning(d.copy(), "v", "y", nbins=5, chi2_method=True)
    b.run()
    res = b.get_result()
    frame = res[0] if isinstance(res, tuple) else res
    assert_rows_in_their_labels(frame["v"], frame["_bin_range"])


@pytest.mark.parametrize("m", MAGNITUDES)
def test_pandas_categories_keep_one_interval_per_gap(m):
    # pandas writes category bounds rounded by scaling, which turns such edges into
    # infinities and merges bins; the categories carry the exact edges instead.
    d = huge_frame(m)
    for kw in ({}, {"equal_freq": False}, {"ascending": False}):
        binned, edges = ck.quick_binning(d, "v", nbins=5, **kw)
        cats = binned.cat.categories
        assert len(cats) == len(edges) - 1
        bounds = sorted(set(cats.left) | set(cats.right))
        assert bounds == sorted(np.asarray(edges).tolist())
        assert binned.notna().all()
        for v, iv in zip(binned.index.map(d["v"]), binned):
            assert v in iv


def test_the_tree_splits_values_beyond_float32_as_it_splits_their_order():
    # The tree reads float32: a column beyond its range is fitted on its order, and the
    # cut points separate the same rows as on a copy scaled into range.
    rng = np.random.default_rng(3)
    u = np.round(rng.uniform(-1, 1, 400), 2)
    y = pd.Series((rng.random(400) < np.where(u > 0.3, 0.7, 0.2)).astype(int))
    big = ck.get_decision_tree_binning_edges(pd.Series(u * 1e300), y, max_leaf_nodes=4)
    small = ck.get_decision_tree_binning_edges(pd.Series(u * 1e10), y, max_leaf_nodes=4)
    assert len(big) == len(small) > 0
    assert np.isfinite(big).all()
    cut = lambda x, e: np.searchsorted(np.asarray(e), x, side="left")  # noqa: E731
    np.testing.assert_array_equal(cut(u * 1e300, big), cut(u * 1e10, small))


@settings(max_examples=40, deadline=None)
@given(m=st.floats(min_value=1e300, max_value=BIGGEST), seed=st.integers(0, 2**16),
       method=st.sampled_from(sorted(RUN_BINNING_METHODS)))
@example(m=1e307, seed=0, method="equal width")
@example(m=1e308, seed=0, method="equal frequency")
@example(m=BIGGEST, seed=0, method="tree")
def test_run_binning_over_magnitudes(m, seed, method):
    d = huge_frame(m, seed=seed, n=120)
    out, edges = ck.run_binning(d, "v", nbins=4, **RUN_BINNING_METHODS[method])
    assert_rising(edges)
    assert_rows_in_their_labels(out["v"], out["bin_range"])


@pytest.mark.parametrize("edges, labels", [
    ([0.0, 1e308, BIGGEST], ["(0.0, 1e+308]", "(1e+308, 1.7976931348623157e+308]"]),
    (np.array([-BIGGEST, 1e307]), ["(-1.7976931348623157e+308, 1e+307]"]),
    ([np.float64(-1e308), np.float64(2.5)], ["(-1e+308, 2.5]"]),
])
def test_labels_write_the_largest_edges_as_they_are(edges, labels):
    assert ck.get_bin_range(edges, ascending=True) == labels


INFINITE_PATHS = {
    "equal frequency": lambda d: ck.run_binning(d, "v", nbins=5),
    "equal width": lambda d: ck.run_binning(d, "v", nbins=5, equal_freq=False),
    "tree": lambda d: ck.run_binning(d, "v", nbins=5, tree_binning=True, target="y"),
    "closed on the left": lambda d: ck.run_binning(d, "v", nbins=5, right=False),
    "chi-square": lambda d: ck.chi2_binning(d, "v", tgt_name="y", nbins=5),
    "super_binning chi-square": lambda d: ck.super_binning(d, "v", "y", nbins=5,
                                                           chi2_method=True),
}


@pytest.mark.parametrize("infinities", [[np.inf], [-np.inf], [np.inf, -np.inf]], ids=str)
@pytest.mark.parametrize("path", list(INFINITE_PATHS))
def test_infinities_bin_at_a_closed_end_or_are_refused_naming_the_column(path, infinities):
    # An infinity lands in the outer bin that is closed at it, or the call says in one
    # line that the column holds it: never numpy's or pandas' own words about NaN
    # edges, unsorted bins or float32.
    d = pd.DataFrame({"v": np.r_[np.arange(60.0), infinities]})
    d["y"] = np.arange(len(d)) % 2
    try:
        out = INFINITE_PATHS[path](d.copy())
    except ValueError as e:
        message = str(e)
        assert message.startswith("Column 'v' holds "), message
        assert "mark such values missing (NaN) or give them a finite value" in message
        assert len(message.splitlines()) == 1
        return
    frame = out[0]
    assert frame[[c for c in frame.columns if "bin_num" in str(c)][0]].notna().all()


def test_an_infinity_where_the_right_closed_bins_reach_it_stays_binned():
    d = pd.DataFrame({"v": np.r_[np.arange(60.0), np.inf]})
    out, edges = ck.run_binning(d, "v", nbins=5, ascending=True)
    assert out["bin_range"].iloc[-1].endswith(", inf]")
