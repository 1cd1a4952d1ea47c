"""Gains_Desk on plausible wrong inputs: a target other than 0/1, infinite scores, bin counts
that are no numbers. Each gives the documented result or a plain error naming what is wrong,
and the caller's frame is left as it was."""
import math
import re

import numpy as np
import pandas as pd
import pytest
from hypothesis import given, settings
from hypothesis import strategies as st

import Orvane.Eval.Gains_Desk as gd

INF = math.inf


def scored(n=400, seed=0):
    rng = np.random.default_rng(seed)
    risk = rng.normal(size=n)
    return pd.DataFrame({
        "score": np.round(500 - 40 * risk + 30 * rng.normal(size=n)),
        "other": rng.normal(size=n),
        "bad": (rng.random(n) < 1 / (1 + np.exp(-(risk - 1.0)))).astype(np.int64),
        "seg": rng.choice(["a", "b"], size=n),
    })


# ---- the target holds 0 and 1 (missing allowed) -----------------------------------------
# The bins count bads as rows whose target is 1 while the totals row sums the target, so a
# target of 2 or -1 gave bins that did not add up to the totals and a wrong LIFT everywhere.
# The gains tables now refuse any other value, as the ROC does.

CALLS = {
    "table": lambda d: gd.get_gains_table(d, "bad", score="score", withSummary=True),
    "summary": lambda d: gd.get_gains_table(d, "bad", score="score", retSummary=True),
    "segments": lambda d: gd.get_gains_table(d, "bad", score="score", grp_name="seg",
                                             min_data_size=10),
    "calculator": lambda d: gd.GainsTableCalculator(d, "bad", score="score").calculate(),
    "private": lambda d: gd._get_gains_table_scr(d, "score", "bad"),
    "perf summary": lambda d: gd.get_perf_summary(d, None, None, "bad", "score", display=False),
    "evaluator": lambda d: gd.PerformanceEvaluator("bad", "score").add_dataset("x", d).evaluate(
        display=False),
}


@pytest.mark.parametrize("call", list(CALLS))
@pytest.mark.parametrize("value", [2, -1, 0.5, INF])
def test_a_target_other_than_0_1_is_refused(call, value):
    data = scored()
    data["bad"] = data.bad.astype(float if isinstance(value, float) else np.int64)
    data.loc[7, "bad"] = value
    before = data.copy()
    with pytest.raises(ValueError) as e:
        CALLS[call](data)
    if call == "private":  # no door: the table's own check
        assert str(e.value) == (
            "Target column 'bad' (`dep`) must hold only 0 and 1 (1 = bad, 0 = good; missing "
            f"values are allowed), found {value!r}.")
    else:  # the target role's refusal, listing the values found
        assert str(e.value).startswith("Target column 'bad' must hold 0/1 numbers; found ")
        assert repr(str(value)) in str(e.value)
    pd.testing.assert_frame_equal(data, before)  # refused before any bin column is written


@pytest.mark.parametrize("dep", [None, ["bad"], ("bad",), 5], ids=repr)
@pytest.mark.parametrize("call", ["table", "calculator"])
def test_a_target_that_names_no_column_is_the_wrong_type(call, dep):
    # None and a list ended in a bare KeyError: None and "unhashable type: 'list'" (the
    # calculator hands its held target to get_gains_table when it calculates)
    run = {"table": lambda d: gd.get_gains_table(d, dep, score="score"),
           "calculator": lambda d: gd.GainsTableCalculator(d, dep, score="score").calculate()}
    data = scored()
    with pytest.raises(TypeError) as e:
        run[call](data)
    assert str(e.value) == ("Argument 'dep' has incorrect type (expected str, got "
                            f"{type(dep).__name__})")
    assert list(data.columns) == list(scored().columns)


@pytest.mark.parametrize("dtype", ["int64", "int8", "uint8", "float64", "float32", "bool",
                                   "Int64", "boolean"])
def test_a_0_1_target_of_any_dtype_counts_the_same(dtype):
    data = scored()
    want = gd.get_gains_table(data.copy(), "bad", score="score", withSummary=True)
    got = gd.get_gains_table(data.assign(bad=data.bad.astype(dtype)), "bad", score="score",
                             withSummary=True)
    pd.testing.assert_frame_equal(got, want)
    assert got.N_BAD.iloc[:-1].sum() == got.N_BAD.iloc[-1]


def test_missing_targets_are_allowed_and_the_counts_agree():
    data = scored().astype({"bad": float})
    data.loc[::9, "bad"] = np.nan
    t = gd.get_gains_table(data, "bad", score="score", withSummary=True)
    bins, total = t.iloc[:-1], t.iloc[-1]
    assert bins.N_BAD.sum() == total.N_BAD and bins.N_GOOD.sum() == total.N_GOOD
    assert total.PERF_CNT == data.bad.notna().sum()


def test_the_custom_metric_table_still_sums_any_target():
    """That table sums the target as it is: a value other than 0 and 1 counts with its own
    value, so nothing is refused there."""
    data = scored()
    data.loc[3, "bad"] = 2
    t = gd.get_gains_table_by_cust_metrics(data, "bad", score="score", eval_metrics=["other"],
                                           withSummary=True)
    assert t.N_BAD.iloc[-1] == data.bad.sum()


@settings(max_examples=60, deadline=None, derandomize=True)
@given(st.lists(st.sampled_from([0.0, 1.0, np.nan, 2.0, -1.0, 0.25]), min_size=30,
                max_size=30))
def test_refused_exactly_when_a_value_is_not_0_1_or_missing(targets):
    data = scored(30).assign(bad=targets)
    others = [v for v in targets if not (np.isnan(v) or v in (0.0, 1.0))]
    if others:
        with pytest.raises(ValueError, match="^Target column 'bad' must hold 0/1 numbers; found .*"
                                             + re.escape(repr(str(min(others))))):
            gd.get_gains_table(data, "bad", score="score", nbins=3)
    else:
        t = gd.get_gains_table(data, "bad", score="score", nbins=3, withSummary=True)
        assert t.N_BAD.iloc[:-1].sum() == t.N_BAD.iloc[-1]


# ---- infinite scores -------------------------------------------------------------------
# Every bin is open on the left, so -inf lies in no bin: the binning step failed with
# "cannot convert float NaN to integer" (or "bins must increase monotonically.").

MINUS_INF = ("Score column 'score' holds -inf, which falls in no bin (every bin is open on the "
             "left); mark such scores missing (NaN) or give them a finite value.")
PLUS_INF_CHI2 = ("Score column 'score' holds inf, which chi-square merging (chi2_method) cannot "
                 "bin; mark such scores missing (NaN) or give them a finite value.")


@pytest.mark.parametrize("kw", [{}, {"include_missing": False}, {"equal_freq": False},
                                {"ascending": True}, {"nbins": [-INF, 500.0, INF]},
                                {"chi2_method": True}, {"grp_name": "seg", "min_data_size": 10}],
                         ids=str)
@pytest.mark.parametrize("values", [[-INF], [INF, -INF]], ids=["-inf", "both"])
def test_minus_inf_scores_are_refused_plainly(kw, values):
    data = scored()
    data.loc[: len(values) - 1, "score"] = values
    before = data.copy()
    with pytest.raises(ValueError) as e:
        gd.get_gains_table(data, "bad", score="score", **kw)
    assert str(e.value) == MINUS_INF
    pd.testing.assert_frame_equal(data, before)


def test_plus_inf_lies_in_the_top_bin_and_only_chi2_refuses_it():
    data = scored()
    data.loc[0, "score"] = INF
    t = gd.get_gains_table(data.copy(), "bad", score="score", ascending=True, withSummary=True)
    assert t.MAX.iloc[-2] == INF and t.index[-2][1].endswith(", inf]")
    assert t.N.iloc[-1] == len(data)
    with pytest.raises(ValueError) as e:
        gd.get_gains_table(data.copy(), "bad", score="score", chi2_method=True)
    assert str(e.value) == PLUS_INF_CHI2


@pytest.mark.parametrize("call", [
    lambda d: gd.cross_risk(d, ["score", "other"], "bad", 4),
    lambda d: gd.cross_risk(d, ["other", "score"], "bad", 4),
    lambda d: gd.cross_risk(d, ["score", "other"], "bad", 4, include_missing=True),
    lambda d: gd.get_gains_table_by_cust_metrics(d, "bad", score="score",
                                                 eval_metrics=["other"]),
    lambda d: gd.PerformanceEvaluator("bad", "score").add_dataset("x", d).evaluate(
        display=False, benchmark_dataset="x"),
], ids=["cross, first score", "cross, second score", "cross, missing binned", "custom metrics",
        "benchmark edges"])
def test_minus_inf_scores_are_refused_by_every_binning_caller(call):
    data = scored()
    data.loc[5, "score"] = -INF
    before = data.copy()
    with pytest.raises(ValueError) as e:
        call(data)
    assert str(e.value) == MINUS_INF
    pd.testing.assert_frame_equal(data, before)


# ---- bin counts of the performance summaries -------------------------------------------
# An array of edges for dist_bins ended in pybind11's "Unable to cast Python instance...";
# 0 in a ZeroDivisionError; a float 10.0 in numpy's "`bins` must be an integer".

SUMMARIES = {
    "evaluator": lambda d, **kw: gd.PerformanceEvaluator("bad", "score", **kw).add_dataset(
        "x", d).evaluate(display=False),
    "get_perf_summary": lambda d, **kw: gd.get_perf_summary(
        d, None, None, "bad", "score", display=False, **kw),
}


@pytest.mark.parametrize("how", list(SUMMARIES))
@pytest.mark.parametrize("name", ["dist_bins", "pct_bins"])
@pytest.mark.parametrize("value, error, text", [
    (np.array([10, 20]), TypeError,
     "Argument '{0}' has incorrect type (expected int, got ndarray)"),
    ([10, 20], TypeError, "Argument '{0}' has incorrect type (expected int, got list)"),
    ("10", TypeError, "Argument '{0}' has incorrect type (expected int, got str)"),
    (None, TypeError, "Argument '{0}' has incorrect type (expected int, got NoneType)"),
    (0, ValueError, "{0} must be a bin count of at least 1, got 0"),
    (-3, ValueError, "{0} must be a bin count of at least 1, got -3"),
    (float("nan"), ValueError, "`{0}` must be a whole number of bins, got nan."),
    (10**30, ValueError, "{0} must be a bin count of at most 100000, got " + str(10**30)),
], ids=["array", "list", "text", "None", "zero", "negative", "nan", "huge"])
def test_a_bin_count_that_is_no_count_names_its_parameter(tmp_path, how, name, value, error,
                                                          text):
    fig = tmp_path / "perf.png"
    kwargs = {name: value}
    with pytest.raises(error) as e:
        if how == "evaluator":
            gd.PerformanceEvaluator("bad", "score", **kwargs).add_dataset("x", scored()).evaluate(
                display=False, fig_save_path=str(fig))
        else:
            gd.get_perf_summary(scored(), None, None, "bad", "score", display=False,
                                fig_save_path=str(fig), **kwargs)
    assert str(e.value) == text.format(name)
    assert not fig.exists()  # refused before anything is drawn


@pytest.mark.parametrize("how", list(SUMMARIES))
@pytest.mark.parametrize("value", [np.int64(10), 10.0, np.int32(10)], ids=repr)
def test_a_count_of_another_number_type_is_taken_as_the_int(how, value):
    data = scored()
    want = SUMMARIES[how](data.copy())
    got = SUMMARIES[how](data.copy(), dist_bins=value * 2, pct_bins=value)
    pd.testing.assert_frame_equal(got, want)


def test_segment_summaries_check_the_counts_too():
    with pytest.raises(TypeError, match="^Argument 'dist_bins' has incorrect type"):
        gd.get_perf_summary(scored(), None, scored(), "bad", "score", display=False,
                            oot_grp_name="seg", min_data_size=10, dist_bins=np.array([5, 6]))


# ---- text where a list of names is expected ---------------------------------------------
# A str is iterable: cross_risk read "ab" as the scores 'a' and 'b', and a custom-metric table
# took "age" as the metrics 'a', 'g', 'e'. Any text is refused, naming the argument.
@settings(max_examples=40, deadline=None)
@given(st.text(min_size=0, max_size=6))
def test_text_for_names_is_refused(text):
    d = scored(60).assign(ab=0.5, a=0.1, b=0.2)
    with pytest.raises(TypeError, match=r"Argument 'score_list' has incorrect type \(expected "
                                        r"list, got str\)"):
        gd.cross_risk(d, text, "bad", 3)
    with pytest.raises(TypeError, match="Argument 'eval_metrics'"):
        gd.get_gains_table_by_cust_metrics(d, "bad", score="score", eval_metrics=text)


# ---- what is missing ----------------------------------------------------------------------
# A NaN value inside a Float64 column (0/0) and pd.NA are one missing value, as the NaN of the
# float64 copy: the tie rate counted them as two distinct values.
@pytest.mark.parametrize("dtype", ["Float64", "float64"])
def test_tie_rate_counts_every_missing_value_once(dtype):
    a = pd.Series([1.0, 0.0, None, 2.0], dtype="Float64")
    d = pd.DataFrame({"s": (a / a * pd.Series([3.0, 3.0, 3.0, 5.0], dtype="Float64"))
                      .astype(dtype)})          # 3.0, NaN value, NA, 5.0
    assert gd.tie_score_rate(d, "s") == pytest.approx(1 - 3 / 4)
