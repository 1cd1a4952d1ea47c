"""Bad-input sweep over the evaluation modules (score_curves, Gains_Desk, Review_Suite):
every awkward frame and every parameter given a value of a wrong kind gives a result or a
clear Python error, never a crash, a hang or a C++ message, and the caller's frames are
unchanged beyond the bin columns the gains tables document adding. Each probe runs in a
child process; charts are drawn off screen and never shown."""
import numpy as np
import pandas as pd
import pytest

from Orvane.Eval import Gains_Desk as gd
from Orvane.Eval import Review_Suite as rs
from Orvane.Eval import score_curves as sc

from sweep_kit import (check_frames, check_good_input, check_params, frame_groups, normal,
                       param_groups, target, warm_up)


def prep(df):
    """The columns these calls read besides x and y: a second score and a group column."""
    n = len(df)
    df["z"] = np.cos(np.arange(n, dtype=float))
    df["g"] = np.where(np.arange(n) % 2 == 0, "a", "b")


def perf_sets(df):
    return {"d": {"y_true": df["y"], "y_score": df["x"]}}


def suite(df, **kw):
    return rs.Model_Review_Suite(df, "y", ["z"], base_score="x", min_data_size=5, nbins=4, **kw)


CALLS = {
    "calc_roc": lambda df: sc.calc_roc(df["y"], df["x"]),
    "calc_pr": lambda df: sc.calc_pr(df["y"], df["x"]),
    "calc_equid_dist": lambda df: sc.calc_equid_dist(df["y"], df["x"], df["g"], bins=5),
    "calc_equid_pct": lambda df: sc.calc_equid_pct(df["y"], df["x"], bins=5),
    "calc_fixed_pct": lambda df: sc.calc_fixed_pct(df["y"], df["x"], bin_edges=[-1.0, 0.0, 1.0]),
    "calc_lift_apt": lambda df: sc.calc_lift_apt(df["y"], df["x"], 0.1, 0.5, 0.2),
    "evaluate_performance": lambda df: sc.evaluate_performance(
        perf_sets(df), dist_bins=5, pct_bins=4, square_figsize=2, to_show=False),
    "evaluate_distribution": lambda df: sc.evaluate_distribution(
        {"d": {"y_true": df["y"], "y_score": df["x"], "y_group": df["g"]}}, dist_bins=5,
        square_figsize=2, toplot=False),
    "comparison_performance": lambda df: sc.comparison_performance(
        {"d": {"y_true": df["y"], "y_score_dict": {"x": df["x"], "z": df["z"]}}}, pct_bins=4,
        square_figsize=2, to_show=False),
    "get_gains_table": lambda df: gd.get_gains_table(df, "y", nbins=4, score="x"),
    "gains_by_group": lambda df: gd.get_gains_table(df, "y", nbins=4, score="x", grp_name="g",
                                                    min_data_size=5, withSummary=True),
    "gains_cust_metrics": lambda df: gd.get_gains_table_by_cust_metrics(
        df, "y", nbins=4, score="x", eval_metrics=["z"]),
    "cross_risk": lambda df: gd.cross_risk(df, ["x", "z"], "y", 3),
    "tie_score_rate": lambda df: gd.tie_score_rate(df, "x"),
    "score_unique_rate": lambda df: gd.score_unique_rate(df, "x"),
    "PerformanceEvaluator": lambda df: gd.PerformanceEvaluator(
        "y", scr_name="x", dist_bins=5, pct_bins=4).add_dataset("t", df).evaluate(
            min_data_size=5, display=False),
    "GainsTableCalculator": lambda df: gd.GainsTableCalculator(df, "y", nbins=4,
                                                               score="x").calculate(),
    "gains_summary": lambda df: suite(df).get_gains_summary(disp=False),
    "model_perf_compare": lambda df: suite(df).model_perf_compare(dist_bins=5, min_data_size=5),
    "score_correlation": lambda df: suite(df).get_score_correlation(),
    "cross_perf_eval": lambda df: suite(df).cross_perf_eval(["y"], ["x", "z"]),
    "cross_risk_summary": lambda df: suite(df).get_cross_risk_summary(nbins=3, disp=False),
}

# Faults of modules mended elsewhere: known ones being mended now (non-strict, they pass once
# the mend lands) and new ones (strict), as (call, frame) or (target, param, value).
BEING_MENDED = {}
KNOWN = {}


def good():
    df = pd.DataFrame({"x": normal, "y": target()})
    prep(df)
    return df


@pytest.fixture(scope="module", autouse=True)
def imported():
    warm_up(CALLS.values(), good, prep)


@pytest.mark.parametrize("call_name, frame_name", frame_groups(CALLS, KNOWN, BEING_MENDED))
def test_bad_frames(call_name, frame_name, tmp_path):
    check_frames(call_name, frame_name, CALLS, tmp_path, KNOWN, BEING_MENDED, prep=prep,
                 keep_added=True)


def y_true():
    return good()["y"]


def y_score():
    return good()["x"]


def method(cls, name, ctor_params, ctor_args=()):
    """A call of cls(*ctor_args, **ctor).name(**rest), ctor being the arguments named in
    ctor_params."""
    def call(**kw):
        ctor = {k: kw.pop(k) for k in ctor_params if k in kw}
        return getattr(cls(*[materialise(a) for a in ctor_args], **ctor), name)(**kw)
    return call


def materialise(v):
    return v() if callable(v) else v


TARGETS = {
    "calc_roc": (sc.calc_roc, dict(y_true=y_true, y_score=y_score)),
    "calc_equid_pct": (sc.calc_equid_pct, dict(y_true=y_true, y_score=y_score, y_group=None,
                                               bins=5, ascending=False)),
    "calc_equid_dist": (sc.calc_equid_dist, dict(y_true=y_true, y_score=y_score, bins=5)),
    "calc_fixed_pct": (sc.calc_fixed_pct, dict(y_true=y_true, y_score=y_score,
                                               bin_edges=[-1.0, 0.0, 1.0])),
    "calc_lift_apt": (sc.calc_lift_apt, dict(y_true=y_true, y_score=y_score, start=0.1,
                                             stop=0.5, step=0.2, score_ascending=False)),
    "evaluate_performance": (sc.evaluate_performance,
                             dict(datasets=lambda: perf_sets(good()), dist_bins=5, pct_bins=4,
                                  square_figsize=2, to_show=False, gains_table=False,
                                  equal_freq=False),
                             ["datasets", "dist_bins", "pct_bins", "square_figsize"]),
    "plot_kde_curve": (sc.plot_kde_curve,
                       dict(y_true=y_true, y_score_dict=lambda: {"x": y_score()}, bins=5,
                            square_figsize=2, to_show=False)),
    "get_gains_table": (gd.get_gains_table,
                        dict(data=good, dep="y", nbins=4, precision=3, score="x",
                             include_missing=False, grp_name="g", min_data_size=5,
                             spec_values=[0.0], withSummary=True)),
    "gains_cust_metrics": (gd.get_gains_table_by_cust_metrics,
                           dict(data=good, dep="y", nbins=4, score="x", eval_metrics=["z"],
                                metric_agg_func="sum")),
    "cross_risk": (gd.cross_risk, dict(data=good, score_list=["x", "z"], dep="y", nbins=3,
                                       agg_col="z", binning_numeric=[True, True])),
    "tie_score_rate": (gd.tie_score_rate, dict(data=good, score="x")),
    "get_perf_summary": (gd.get_perf_summary,
                         dict(train=good, validation=good, oot=good, tgt_name="y", scr_name="x",
                              display=False, dist_bins=5, pct_bins=4, min_data_size=5),
                         ["train", "tgt_name", "scr_name", "dist_bins", "display"]),
    "PerformanceEvaluator": (lambda data, **kw: gd.PerformanceEvaluator(**kw).add_dataset(
        "t", data).evaluate(min_data_size=5, display=False),
        dict(data=good, tgt_name="y", scr_name="x", dist_bins=5, pct_bins=4, precision=3)),
    "gains_summary": (method(rs.Model_Review_Suite, "get_gains_summary",
                             ["data", "dep", "comp_scrlist", "base_score", "nbins"]),
                      dict(data=good, dep="y", comp_scrlist=["z"], base_score="x", nbins=4,
                           grp_name="g", disp=False, grp_nbins=3, spec_values=[0.0]),
                      ["data", "comp_scrlist", "grp_name", "grp_nbins", "spec_values"]),
    "model_perf_compare": (method(rs.Model_Review_Suite, "model_perf_compare",
                                  ["data", "dep", "comp_scrlist", "base_score"]),
                           dict(data=good, dep="y", comp_scrlist=["z"], base_score="x",
                                dist_bins=5, pct_bins=4, min_data_size=5),
                           ["data", "dist_bins", "pct_bins", "min_data_size"]),
    "cross_perf_eval": (method(rs.Model_Review_Suite, "cross_perf_eval", ["comp_scrlist"],
                               ctor_args=(good, "y")),
                        dict(comp_scrlist=["z"], bad_list=["y"], scr_list=["x", "z"],
                             eval_metric=None, melt=False)),
}


@pytest.mark.parametrize("target_name, param, wrong",
                         param_groups(TARGETS, KNOWN, BEING_MENDED))
def test_wrong_kind_of_argument(target_name, param, wrong, tmp_path):
    check_params(target_name, param, wrong, TARGETS, tmp_path, KNOWN, BEING_MENDED,
                 keep_added=True)


@pytest.mark.parametrize("target_name", list(TARGETS))
def test_targets_work_on_good_input(target_name, tmp_path):
    check_good_input(target_name, TARGETS, tmp_path)
