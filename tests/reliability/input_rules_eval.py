"""Input-rule cases of the Eval modules (Gains_Desk, score_curves, Review_Suite), gathered by
test_input_rules.py."""
import contextlib
import io

import numpy as np
import pandas as pd
from sklearn.linear_model import LogisticRegression

from Orvane.Eval import Gains_Desk as gd
from Orvane.Eval import Review_Suite as rs
from Orvane.Eval import score_curves as sc

N = 200


def frame():
    rng = np.random.default_rng(5)
    return pd.DataFrame({
        "ab": rng.random(N), "a": rng.random(N), "b": rng.random(N),
        "y": (rng.random(N) < 0.3).astype(int),
        "d": pd.date_range("2021-01-01", periods=N).as_unit("ns"),
        "g": rng.integers(0, 2, N),
    })


def yes_no():
    d = frame()
    d["y"] = np.where(d["y"] == 1, "yes", "no")
    return d


def model():
    d = frame()
    return LogisticRegression().fit(d[["a", "b"]], d["y"])


def suite(d=None, base="a", comp=("b",)):
    return rs.Model_Review_Suite(frame() if d is None else d, "y", list(comp), base_score=base,
                                 min_data_size=10)


def nan_value_frame():
    """A Float64 score and group column holding NaN values beside pd.NA, and its float64 copy."""
    rng = np.random.default_rng(9)
    a = pd.Series([1.0, 2.0, 0.0, None] * (N // 4), dtype="Float64")
    ratio = a / a                                  # 0/0 -> a NaN value, None -> pd.NA
    score = ratio * pd.Series(rng.random(N), dtype="Float64")
    d = pd.DataFrame({"s": score, "grp": ratio, "y": (rng.random(N) < 0.3).astype(int)})
    return d, d.astype({"s": "float64", "grp": "float64"})


def same_as_float64(call, compare=pd.testing.assert_frame_equal, **kw):
    """call(frame) on the Float64 frame gives what it gives on the float64 copy."""
    def check():
        nullable, plain = nan_value_frame()
        with contextlib.redirect_stdout(io.StringIO()):
            got, want = call(nullable.copy()), call(plain.copy())
        compare(got, want, **kw)
    return check


def equal(a, b):
    assert a == b, (a, b)


def same_table(a, b):
    pd.testing.assert_frame_equal(a, b, check_dtype=False)


def engine_input(kind, **kw):
    """get_gains_table of a nullable boolean or a categorical-of-numbers score equals the table
    of its float64 copy on every binning path."""
    def check():
        rng = np.random.default_rng(1)
        y = (rng.random(N) < 0.3).astype(int)
        if kind == "boolean":
            x = pd.array(rng.random(N) < 0.5, dtype="boolean")
            x[::10] = pd.NA
            col = pd.Series(x)
        else:
            col = pd.Series(pd.Categorical(rng.integers(1, 6, N).astype(float)))
        with contextlib.redirect_stdout(io.StringIO()):
            got = gd.get_gains_table(pd.DataFrame({"s": col, "y": y}), "y", score="s", **kw)
            want = gd.get_gains_table(pd.DataFrame({"s": col.astype("float64"), "y": y}), "y",
                                      score="s", **kw)
        same_table(got, want)
    return check


def draws_nothing(call):
    import matplotlib.pyplot as plt

    def check():
        plt.close("all")
        try:
            call()
        finally:
            opened = plt.get_fignums()
            plt.close("all")
        assert not opened
    return check


NOT_NUMERIC = r"variable '{}' is not numeric \(dtype datetime64\[ns\]\)"
LIST = r"Argument '{}' has incorrect type \(expected list, got str\)"
TARGET = r"Target column '{}' must hold 0/1 numbers; found 'no', 'yes'"

REFUSED = [
    # text where a list of names is expected: never read letter by letter
    ("names: get_gains_table varlist", lambda: gd.get_gains_table(
        frame(), "y", model=model(), varlist="ab"), TypeError, LIST.format("varlist")),
    ("names: cust-metric table varlist", lambda: gd.get_gains_table_by_cust_metrics(
        frame(), "y", model=model(), varlist="ab", eval_metrics=["a"]), TypeError,
     LIST.format("varlist")),
    ("names: cust-metric table eval_metrics", lambda: gd.get_gains_table_by_cust_metrics(
        frame(), "y", score="a", eval_metrics="ab"), TypeError, LIST.format("eval_metrics")),
    ("names: cross_risk score_list", lambda: gd.cross_risk(frame(), "ab", "y", 5), TypeError,
     LIST.format("score_list")),
    ("names: get_perf_summary feature_cols", lambda: gd.get_perf_summary(
        frame(), None, None, "y", model=model(), feature_cols="ab", display=False), TypeError,
     LIST.format("feature_cols")),
    ("names: PerformanceEvaluator feature_cols", lambda: gd.PerformanceEvaluator(
        "y", model=model(), feature_cols="ab").add_dataset("t", frame()).evaluate(display=False),
     TypeError, LIST.format("feature_cols")),
    ("names: GainsTableCalculator varlist", lambda: gd.GainsTableCalculator(
        frame(), "y", model=model(), varlist="ab").calculate(), TypeError, LIST.format("varlist")),
    ("names: Model_Review_Suite comp_scrlist", lambda: rs.Model_Review_Suite(
        frame(), "y", "ab"), TypeError, LIST.format("comp_scrlist")),
    # dates binned as numbers
    ("numeric: get_gains_table", lambda: gd.get_gains_table(frame(), "y", score="d"),
     TypeError, NOT_NUMERIC.format("d")),
    ("numeric: get_gains_table per segment", lambda: gd.get_gains_table(
        frame(), "y", score="d", grp_name="g", min_data_size=10), TypeError,
     NOT_NUMERIC.format("d")),
    ("numeric: cust-metric table", lambda: gd.get_gains_table_by_cust_metrics(
        frame(), "y", score="d", eval_metrics=["a"]), TypeError, NOT_NUMERIC.format("d")),
    ("numeric: get_perf_summary", draws_nothing(lambda: gd.get_perf_summary(
        frame(), None, None, "y", scr_name="d", display=False)), TypeError,
     NOT_NUMERIC.format("d")),
    ("numeric: PerformanceEvaluator", draws_nothing(lambda: gd.PerformanceEvaluator(
        "y", scr_name="d").add_dataset("t", frame()).evaluate(display=False)), TypeError,
     NOT_NUMERIC.format("d")),
    ("numeric: PerformanceEvaluator benchmark frame", lambda: gd.PerformanceEvaluator(
        "y", scr_name="a").add_dataset("t", frame()).evaluate(
        display=False, benchmark_dataset=frame().assign(a=lambda f: f["d"])), TypeError,
     NOT_NUMERIC.format("a")),
    ("numeric: suite get_gains_summary", lambda: suite(base="d").get_gains_summary(disp=False),
     TypeError, NOT_NUMERIC.format("d")),
    ("numeric: suite model_perf_compare", lambda: suite(base="d").model_perf_compare(),
     TypeError, NOT_NUMERIC.format("d")),
    ("numeric: suite challenger in model_perf_compare",
     lambda: suite(comp=["d"]).model_perf_compare(), TypeError, NOT_NUMERIC.format("d")),
    ("numeric: suite cross_perf_eval", lambda: suite().cross_perf_eval(["y"], ["d"]),
     TypeError, NOT_NUMERIC.format("d")),
    ("numeric: suite get_cust_metric_summary", lambda: suite(base="d").get_cust_metric_summary(
        eval_metrics=["a"]), TypeError, NOT_NUMERIC.format("d")),
    ("numeric: suite get_cross_risk_summary", lambda: suite(comp=["d"]).get_cross_risk_summary(),
     TypeError, NOT_NUMERIC.format("d")),
    ("numeric: calc_equid_pct", lambda: sc.calc_equid_pct(frame()["y"], frame()["d"]),
     TypeError, NOT_NUMERIC.format("y_score")),
    ("numeric: calc_equid_dist", lambda: sc.calc_equid_dist(frame()["y"], frame()["d"]),
     TypeError, NOT_NUMERIC.format("y_score")),
    ("numeric: calc_fixed_pct", lambda: sc.calc_fixed_pct(
        frame()["y"], frame()["d"], bin_edges=[-np.inf, 0.5, np.inf]), TypeError,
     NOT_NUMERIC.format("y_score")),
    ("numeric: evaluate_performance", draws_nothing(lambda: sc.evaluate_performance(
        {"t": {"y_true": frame()["y"], "y_score": frame()["d"]}}, to_show=False)), TypeError,
     NOT_NUMERIC.format("y_score")),
    ("numeric: evaluate_distribution", draws_nothing(lambda: sc.evaluate_distribution(
        {"t": {"y_true": frame()["y"], "y_score": frame()["d"], "y_group": None}},
        toplot=False)), TypeError, NOT_NUMERIC.format("y_score")),
    ("numeric: comparison_performance", draws_nothing(lambda: sc.comparison_performance(
        {"t": {"y_true": frame()["y"], "y_score_dict": {"m1": frame()["a"], "m2": frame()["d"]}}},
        to_show=False)), TypeError, NOT_NUMERIC.format("m2")),
    # a yes/no target named with the values found, not quoted whole
    ("target: _get_gains_by_custom_metrics_scr", lambda: gd._get_gains_by_custom_metrics_scr(
        yes_no(), "a", "y", eval_metrics=["b"]), ValueError, TARGET.format("y")),
    ("target: get_perf_summary", lambda: gd.get_perf_summary(
        yes_no(), None, None, "y", scr_name="a", display=False), ValueError, TARGET.format("y")),
    ("target: PerformanceEvaluator benchmark frame", lambda: gd.PerformanceEvaluator(
        "y", scr_name="a").add_dataset("t", frame()).evaluate(
        display=False, benchmark_dataset=yes_no()), ValueError, TARGET.format("y")),
    ("target: suite model_perf_compare", lambda: suite(yes_no()).model_perf_compare(),
     ValueError, TARGET.format("y")),
    ("target: suite get_gains_summary", lambda: suite(yes_no()).get_gains_summary(disp=False),
     ValueError, TARGET.format("y")),
    ("target: suite cross_perf_eval", lambda: suite(yes_no()).cross_perf_eval(["y"], ["a"]),
     ValueError, TARGET.format("y")),
    ("target: calc_equid_pct", lambda: sc.calc_equid_pct(yes_no()["y"], frame()["a"]),
     ValueError, TARGET.format("y_true")),
    ("target: evaluate_performance", draws_nothing(lambda: sc.evaluate_performance(
        {"t": {"y_true": yes_no()["y"], "y_score": frame()["a"]}}, to_show=False)), ValueError,
     TARGET.format("y_true")),
]

ACCEPTED = [
    # an argument the entry lets be None, or reads only under a condition, passes
    ("none-ok: get_perf_summary without train and validation", lambda: gd.get_perf_summary(
        None, None, frame(), "y", scr_name="a", display=False)),
    ("none-ok: varlist text unread beside a score column", lambda: gd.get_gains_table(
        frame(), "y", score="a", varlist="ab")),
    ("none-ok: feature_cols text unread beside a score column", lambda: gd.get_perf_summary(
        frame(), None, None, "y", scr_name="a", feature_cols="ab", display=False)),
    ("none-ok: model unread beside a score column", lambda: gd.get_gains_table(
        frame(), "y", score="a", model=object())),
    ("none-ok: a model that cannot score, without varlist, is the code -3", lambda: equal(
        gd.GainsTableCalculator(frame(), "y", model=object()).calculate(), -3)),
    ("none-ok: suite built before its frame has the columns it names", lambda: equal(
        rs.Model_Review_Suite(pd.DataFrame(), "y", ["later"], base_score="later too").base_score,
        "later too")),
    ("none-ok: PerformanceEvaluator dataset None", lambda: equal(len(gd.PerformanceEvaluator(
        "y", scr_name="a").add_dataset("t", frame()).add_dataset("v", None).evaluate(
        display=False)), 1)),
    # the report leaves out a variable whose gains table refuses it, a date as text
    ("numeric: suite run_variable_analysis_summary leaves a date out", lambda: equal(
        suite().run_variable_analysis_summary(["a", "d"])["var"].tolist(), ["a"])),
    ("none-ok: suite without data gives the empty gains summary", lambda: equal(len(
        rs.Model_Review_Suite(None, "y", ["b"], base_score="a").get_gains_summary(disp=False)), 0)),
    ("none-ok: suite method without data reads the suite's", lambda: equal(
        list(suite().model_perf_compare(data=None)["score_name"]), ["a", "b"])),
    ("none-ok: pipeline without data takes the suite's", lambda: rs.EvaluationPipeline(
        suite(), None)),
    # a NaN value inside a nullable float column is missing: results equal the float64 copy's
    ("missing: get_gains_table Float64 score", same_as_float64(
        lambda d: gd.get_gains_table(d, "y", score="s", nbins=4))),
    ("missing: get_gains_table Float64 score without missing bin", same_as_float64(
        lambda d: gd.get_gains_table(d, "y", score="s", nbins=4, include_missing=False))),
    ("missing: get_gains_table Float64 score chi-square", same_as_float64(
        lambda d: gd.get_gains_table(d, "y", score="s", nbins=4, chi2_method=True))),
    ("missing: get_gains_table Float64 segment column", same_as_float64(
        lambda d: gd.get_gains_table(d, "y", score="s", nbins=3, grp_name="grp",
                                     min_data_size=10).reset_index(drop=True))),
    ("missing: get_gains_table Float64 segments, summaries", same_as_float64(
        lambda d: gd.get_gains_table(d, "y", score="s", nbins=3, grp_name="grp", retSummary=True,
                                     min_data_size=10).reset_index(drop=True))),
    ("missing: cust-metric table Float64 segment column", same_as_float64(
        lambda d: gd.get_gains_table_by_cust_metrics(
            d, "y", score="s", nbins=3, grp_name="grp", min_data_size=10,
            eval_metrics=["s"]).reset_index(drop=True), check_dtype=False)),
    ("missing: get_perf_summary Float64 score and segments", same_as_float64(
        lambda d: gd.get_perf_summary(d, None, d, "y", scr_name="s", oot_grp_name="grp",
                                      min_data_size=10, display=False).reset_index(drop=True),
        check_dtype=False)),
    ("missing: PerformanceEvaluator Float64 segments", same_as_float64(
        lambda d: gd.PerformanceEvaluator("y", scr_name="s", pct_bins=4).add_dataset(
            "t", d).evaluate(display=False, oot_grp_name="grp", min_data_size=10),
        check_dtype=False)),
    ("missing: cross_risk Float64 score", same_as_float64(
        lambda d: gd.cross_risk(d, ["s", "grp"], "y", 4, include_missing=True),
        check_dtype=False)),
    ("missing: tie_score_rate Float64 score", same_as_float64(
        lambda d: gd.tie_score_rate(d, "s"), equal)),
    ("missing: calc_equid_pct Float64 score", same_as_float64(
        lambda d: sc.calc_equid_pct(d["y"], d["s"], bins=4), check_dtype=False)),
    ("missing: suite multi_group_wrapper Float64 group", same_as_float64(
        lambda d: suite(d, base="s", comp=[]).multi_group_wrapper(
            "grp", group_eval_func=lambda: pd.DataFrame({"n": [1]}), min_subset_size=5
        ).reset_index(drop=True), check_dtype=False)),
    ("missing: suite pipeline group Float64 group", same_as_float64(
        lambda d: rs.EvaluationPipeline(suite(d, base="s", comp=[]), None).group_by(
            "grp", min_size=5).apply(lambda **kw: pd.DataFrame({"n": [1]})),
        check_dtype=False)),
    ("missing: suite variable summary Float64 variable", same_as_float64(
        lambda d: suite(d, base="s", comp=[]).run_variable_analysis_summary(["s"]),
        check_dtype=False)),
    # the binning engine's own inputs: every path gives the float64 copy's table
    ("missing: gains table nullable boolean score, tree", engine_input("boolean",
                                                                        tree_binning=True)),
    ("missing: gains table nullable boolean score, chi-square", engine_input(
        "boolean", chi2_method=True)),
    ("missing: gains table categorical score, chi-square, no missing bin", engine_input(
        "categorical", chi2_method=True, include_missing=False)),
    ("missing: gains table categorical score, tree", engine_input("categorical",
                                                                  tree_binning=True)),
]
