"""Bin counts capped by the row count, through every public entry that takes a bin count
and caps it; and Cutpoint_Kit's frame arguments refusing what is not a DataFrame.

get_max_nbins floor-divides the row count by a float share of it, so the cap can come back
as a float with a whole value: 368 // (368 * 0.05) is 19.0, and 11,040 rows cap 30 at
20.0. Inside the package a capped count is used as the whole number it stands for, so a
count above the cap gives exactly what the cap itself, given as an int, gives. A float
count from a caller is still refused where it was refused before."""
import logging
import math
import warnings

import numpy as np
import pandas as pd
import pytest

import Orvane.Core.Cutpoint_Kit as ck
import Orvane.Eval.Gains_Desk as gd
import Orvane.Feature.Drift_Kit as dk
from Orvane.Eval.Review_Suite import Model_Review_Suite

COUNT_OR_EDGES_REFUSED = "Argument 'nbins' has incorrect type (expected int or list, got float)"
NOT_A_FRAME = "Argument '{}' has incorrect type (expected pandas.DataFrame, got ndarray)"

# Row counts whose cap is a float just under the share's whole number: with the default
# share 0.05, 368 // 18.4 and 11040 // 552.0000000000001 both floor below 20.
ROWS = [368, 11040]


def sample(n, seed=5):
    rng = np.random.default_rng(seed)
    return pd.DataFrame({"y": (rng.random(n) < 0.3).astype(np.int64),
                         "s": rng.uniform(0.01, 1.0, n), "t": rng.uniform(0.01, 1.0, n)})


def two_groups(d):
    """Two segments of len(d) rows each, so that each segment is capped as d is."""
    other = d.assign(s=d["s"].to_numpy()[::-1], t=d["t"].to_numpy()[::-1])
    return pd.concat([d.assign(g="a"), other.assign(g="b")], ignore_index=True)


def shifted(d):
    return d.assign(s=d["t"])


def without_rates(t):
    # The top/bottom rates come from a percentile table of exactly the requested count
    # (not capped), so only the other columns follow the capped gains table.
    return t.drop(columns=[c for c in t.columns if c.startswith(("Btm", "Top"))])


def edges_bins(r):
    return len(r[1]) - 1


def tree_bins(r):
    # With missing values binned the tree's edges also hold the sentinel -999999.
    return len([e for e in r[1] if e != -999999]) - 1


def segment_bins(t):
    return t.groupby("g").size().max()


def quietly(call):
    def run(d, k):
        with warnings.catch_warnings():
            warnings.simplefilter("ignore")
            return call(d, k)
    return run


# name -> (call(frame, count), bins(result) or None, exact): `exact` entries cut uniform
# scores into exactly the count asked for; tree and chi-square cuts may make fewer.
ENTRIES = {
    "quick_binning": (lambda d, k: ck.quick_binning(d, "s", nbins=k), edges_bins, True),
    "quick_binning tree": (lambda d, k: ck.quick_binning(d, "s", nbins=k, tree_binning=True,
                                                         target="y"), edges_bins, False),
    "run_binning": (lambda d, k: ck.run_binning(d.copy(), "s", nbins=k), edges_bins, True),
    "super_binning": (lambda d, k: ck.super_binning(d.copy(), "s", "y", nbins=k,
                                                    return_edges=True), edges_bins, True),
    "super_binning without missing": (lambda d, k: ck.super_binning(
        d.copy(), "s", "y", nbins=k, include_missing=False, return_edges=True), edges_bins, True),
    "super_binning tree": (lambda d, k: ck.super_binning(
        d.copy(), "s", "y", nbins=k, tree_binning=True, return_edges=True), tree_bins, False),
    "super_binning chi-square": (lambda d, k: ck.super_binning(
        d.copy(), "s", "y", nbins=k, chi2_method=True, init_equi_bins=50, return_edges=True),
        edges_bins, False),
    "Binning": (lambda d, k: ck.Binning(d, "s", "y", nbins=k).run().get_result(), edges_bins,
                True),
    "Binning chi-square": (lambda d, k: ck.Binning(d, "s", "y", nbins=k, chi2_method=True,
                                                   init_equi_bins=50).run().get_result(),
                           edges_bins, False),
    "get_gains_table": (lambda d, k: gd.get_gains_table(d.copy(), "y", nbins=k, score="s"),
                        len, True),
    "get_gains_table without missing": (lambda d, k: gd.get_gains_table(
        d.copy(), "y", nbins=k, score="s", include_missing=False), len, True),
    "get_gains_table segments": (lambda d, k: gd.get_gains_table(
        two_groups(d), "y", nbins=k, score="s", include_missing=False, grp_name="g"),
        segment_bins, True),
    "GainsTableCalculator": (lambda d, k: gd.GainsTableCalculator(
        d.copy(), "y", score="s", nbins=k).calculate(), len, True),
    "get_gains_table_by_cust_metrics": (lambda d, k: gd.get_gains_table_by_cust_metrics(
        d.copy(), "y", score="s", eval_metrics=["t"], nbins=k), len, True),
    "cross_risk": (lambda d, k: gd.cross_risk(d.copy(), ["s", "t"], "y", k),
                   lambda t: len(t) - 1, True),
    "get_perf_summary": (lambda d, k: without_rates(gd.get_perf_summary(
        None, None, d.copy(), "y", "s", pct_bins=k, display=False)),
        lambda t: t["N_BINS"].iloc[0], True),
    "get_perf_summary three samples": (lambda d, k: without_rates(gd.get_perf_summary(
        d.copy(), shifted(d), d.copy(), "y", "s", pct_bins=k, display=False)),
        lambda t: t["N_BINS"].max(), True),
    "PerformanceEvaluator.evaluate": (lambda d, k: without_rates(gd.PerformanceEvaluator(
        "y", "s", pct_bins=k).add_dataset("x", d.copy()).evaluate(display=False)),
        lambda t: t["N_BINS"].iloc[0], True),
    "Model_Review_Suite.cross_perf_eval": (lambda d, k: Model_Review_Suite(
        d, "y", ["s"], nbins=k).cross_perf_eval(
            ["y"], ["s"], eval_metric=["AUC", "N_BINS", "KS_IN_GAINS", "IV"], melt=False),
        lambda t: t["N_BINS_y"].iloc[0], True),
    "_calculate_single_psi": (lambda d, k: dk._calculate_single_psi(
        d["s"], d["t"].rename("s"), buckets=k, return_details=True), lambda r: len(r[1]), True),
    "calculate_psi": (lambda d, k: dk.calculate_psi(d, shifted(d), "s", buckets=k), None, True),
    "calculate_multivar_psi_two_sets": (quietly(lambda d, k: dk.calculate_multivar_psi_two_sets(
        d, shifted(d), ["s", "t"], buckets=k)), None, True),
    "calculate_multigroup_psi_two_sets": (quietly(
        lambda d, k: dk.calculate_multigroup_psi_two_sets(
            d, two_groups(shifted(d)), ["s"], group_by="g", buckets=k)), None, True),
    "calculate_within_psi": (lambda d, k: dk.calculate_within_psi(
        two_groups(d), "g", "s", benchmark="a", buckets=k), None, True),
    "PSICalculator.calculate": (quietly(lambda d, k: dk.PSICalculator(buckets=k).calculate(
        d, shifted(d), ["s"])), None, True),
}


def assert_same(a, b):
    if isinstance(a, tuple):
        assert isinstance(b, tuple) and len(a) == len(b)
        for x, y in zip(a, b):
            assert_same(x, y)
    elif isinstance(a, dict):
        assert list(a) == list(b)
        for k in a:
            assert_same(a[k], b[k])
    elif isinstance(a, pd.DataFrame):
        pd.testing.assert_frame_equal(a, b, check_exact=True)
    elif isinstance(a, pd.Series):
        pd.testing.assert_series_equal(a, b, check_exact=True)
    elif isinstance(a, (np.ndarray, list)):
        np.testing.assert_array_equal(a, b)
    else:
        assert a == b or (math.isnan(a) and math.isnan(b))


@pytest.fixture(scope="module", params=ROWS, ids=lambda n: f"{n} rows")
def capped(request):
    d = sample(request.param)
    cap = ck.get_max_nbins(d, 30)
    # The fixture is only worth its rows while the cap comes back as a float.
    assert isinstance(cap, float) and cap.is_integer()
    return d, int(cap)


@pytest.fixture(autouse=True)
def quiet_logs(caplog):
    caplog.set_level(logging.CRITICAL)


@pytest.mark.parametrize("name", list(ENTRIES))
def test_counts_below_at_and_above_the_cap(name, capped):
    d, cap = capped
    call, bins, exact = ENTRIES[name]
    at_cap = call(d, cap)
    for above in (cap + 1, 30, 50):
        assert_same(call(d, above), at_cap)
    if bins is not None:
        for count, result in ((cap, at_cap), (10, call(d, 10))):
            got = bins(result)
            assert got == count if exact else 1 <= got <= count


def test_the_issues_perf_summary_calls():
    # 368 rows with 20 percentile bins, and 11,040 rows with 30: capped at 19 and 20 bins.
    for n, pct_bins, n_bins in ((368, 20, 19), (11040, 20, 20), (11040, 30, 20)):
        rng = np.random.default_rng(2)
        df = pd.DataFrame({"y": (rng.random(n) < .3).astype(float), "s": rng.random(n)})
        t = gd.get_perf_summary(None, None, df, "y", "s", pct_bins=pct_bins, display=False)
        assert t["N_BINS"].tolist() == [n_bins] and t["N"].tolist() == [n]


@pytest.mark.parametrize("name", [
    "quick_binning", "quick_binning tree", "run_binning", "super_binning",
    "super_binning without missing", "super_binning chi-square", "Binning",
    "get_gains_table", "get_gains_table without missing", "get_gains_table segments",
    "GainsTableCalculator", "get_gains_table_by_cust_metrics", "cross_risk"])
def test_a_float_count_from_the_caller_is_still_refused(name):
    call = ENTRIES[name][0]
    with pytest.raises(TypeError) as err:
        call(sample(368), 19.0)
    # every entry refuses it by the role of nbins, a count or edges
    assert str(err.value) == COUNT_OR_EDGES_REFUSED


# ---- frame arguments of Cutpoint_Kit ----------------------------------------------------

ARRAY = np.arange(20.0).reshape(10, 2)
PIVOT = ck.cre_pvt(pd.DataFrame({"x": [1, 1, 2, 2, 3, 3], "y": [0, 1, 0, 1, 1, 0]}), "x", "y")

# name -> (call(not_a_frame), the argument named in the error)
FRAME_ENTRIES = {
    "quick_binning": (lambda a: ck.quick_binning(a, "x"), "data"),
    "run_binning": (lambda a: ck.run_binning(a, "x"), "data"),
    "super_binning": (lambda a: ck.super_binning(a, "x", "y"), "data"),
    "super_binning chi-square": (lambda a: ck.super_binning(a, "x", "y", chi2_method=True),
                                 "data"),
    "chi2_binning": (lambda a: ck.chi2_binning(a, "x", tgt_name="y"), "data"),
    "Binning": (lambda a: ck.Binning(a, "x", "y"), "data"),
    "cre_pvt": (lambda a: ck.cre_pvt(a, "x", "y"), "df"),
    "merge_bins": (lambda a: ck.merge_bins(a, [2, 1]), "df_pvt"),
    "chi2_auto_binning": (lambda a: ck.chi2_auto_binning(a, 3, 2), "df_pvt"),
    "get_bin_range_list": (lambda a: ck.get_bin_range_list(a, "x"), "data"),
    "NumVarBinning.calc_equi_cutpoints": (
        lambda a: ck.NumVarBinning("x").calc_equi_cutpoints(a), "df"),
    "NumVarBinning.modify_cutpoints": (
        lambda a: ck.NumVarBinning("x").modify_cutpoints(a, [1.0]), "df"),
    "NumVarBinning.apt_binning": (lambda a: ck.NumVarBinning("x").apt_binning(a, [1.0]), "df"),
    "NumVarBinning.equi_binning": (lambda a: ck.NumVarBinning("x").equi_binning(a), "df"),
    "NumVarBinning.apply_binning": (lambda a: ck.NumVarBinning("x").apply_binning(a), "df"),
    "NumVarBinning.auto_binning": (lambda a: ck.NumVarBinning("x").auto_binning(a, "y"), "df"),
}


@pytest.mark.parametrize("name", list(FRAME_ENTRIES))
def test_frame_arguments_refuse_an_array_before_any_work(name, caplog):
    call, arg = FRAME_ENTRIES[name]
    caplog.set_level(logging.INFO)
    with pytest.raises(TypeError) as err:
        call(ARRAY)
    assert str(err.value) == NOT_A_FRAME.format(arg)
    assert caplog.records == []  # the binners log their first lines only once at work


def test_merge_bins_leaves_the_positions_unsorted_when_the_pivot_is_refused():
    ilocs = [2, 1]
    with pytest.raises(TypeError):
        ck.merge_bins(PIVOT.to_numpy(), ilocs)
    assert ilocs == [2, 1]


def test_array_likes_are_still_taken_where_they_are_by_design():
    assert ck.get_max_nbins(np.zeros((368, 2)), 30) == 19.0  # anything with a shape
    x = np.r_[np.linspace(0, 1, 50), np.linspace(2, 3, 50)]
    y = np.r_[np.zeros(50), np.ones(50)]
    assert ck.get_decision_tree_binning_edges(x, y, max_leaf_nodes=2) == \
        ck.get_decision_tree_binning_edges(pd.Series(x), pd.Series(y), max_leaf_nodes=2)
    np.testing.assert_allclose(ck.observed_laplace([[1, 0], [3, 4]], 1), [[1.1, 0.1], [3.1, 4.1]])
    assert ck.get_bin_range(np.array([0.0, 1.0, 2.0]), ascending=True) == \
        ["(0.0, 1.0]", "(1.0, 2.0]"]
