"""Arguments that must be DataFrames: every public entry that takes a frame refuses anything
else (a numpy array, a dict of columns) up front with an error that names the argument and
says a DataFrame was expected. Also the target columns that must hold 0/1 numbers and the
grouped statistics on MultiIndex columns: each names the column or argument at fault."""
import functools
import os

import matplotlib.pyplot as plt
import numpy as np
import pandas as pd
import pytest
from hypothesis import assume, given, settings
from hypothesis import strategies as st

from Orvane.Core import Text_Masker as tm
from Orvane.Core import utils
from Orvane.Eval import Gains_Desk as gd
from Orvane.Eval import Review_Suite as rs
from Orvane.Eval import score_curves as sc
from Orvane.Feature import Drift_Kit as dk
from Orvane.Feature import Spread_Kit as sk
from Orvane.Feature import Var_Lens as vl
from Orvane.Model import Boost_Kit as bk
from Orvane.Model import Logit_Kit as lk
from Orvane.Model import Prune_Kit as pk
from Orvane.Sample import Cohort_Divide as cd
from Orvane.Sample import Declined_Fill as dfl
from Orvane.WOE import Odds_Chart_Kit as ock
from Orvane.WOE import Odds_Keeper as okp
from Orvane.WOE import Odds_Kit as ok
from Orvane.WOE import Odds_Workbook as owb
from Orvane.WOE import odds_sketch as osk
from SheetForge.SheetForge import SheetForge

N = 40


def data():
    i = np.arange(N)
    return pd.DataFrame({"x": np.sin(i * 1.7), "z": np.cos(i * 0.9),
                         "y": (i % 5 < 2).astype(int), "g": np.where(i % 2, "a", "b"),
                         "s": np.linspace(0.05, 0.95, N), "f": np.where(i % 4, 1, 2)})


@functools.lru_cache(maxsize=None)
def mapping_table():
    keeper = okp.Odds_Keeper(data(), ["x", "z"], "y", graph_save_dir=".")
    keeper.fit(nbins=4)
    return keeper.get_mapping_table()


def mapped():
    return ock.get_mapped_woe_summary_single(data(), "x", mapping_table(), "y")


def mapped_by(group):
    return ock.get_mapped_woe_summary_grp(data(), "x", mapping_table(), "y", [group])


@functools.lru_cache(maxsize=None)
def fitted_lr():
    return lk.LRMaster().fit(data(), ["x", "z"], "y")


def suite():
    return rs.Model_Review_Suite(data(), "y", ["z"], base_score="x", min_data_size=5)


def insights():
    return vl.VarExtractionInsights(data(), "y", "plots", tree_binning=False)


def workbook(make):
    em = SheetForge("report.xlsx")
    try:
        return make(em)
    finally:
        em.close_workbook()


LGB = {"n_estimators": 2, "num_leaves": 4, "min_child_samples": 2, "verbose": -1, "n_jobs": 1}
INFERRERS = {"simple": lambda: dfl.SimpleAugmentInferrer("y", "x"),
             "hard": lambda: dfl.HardCutoffInferrer("y", "s"),
             "fuzzy": lambda: dfl.FuzzyAugmentInferrer("y", "s"),
             "parceling": lambda: dfl.ParcelingInferrer("y", "x", n_parcels=4)}

# label: (argument named in the error, call with the bad value v in that argument's place)
FRAME_ARGS = {
    # Gains_Desk
    "get_gains_table": ("data", lambda v: gd.get_gains_table(v, "y", nbins=4, score="x")),
    "gains_cust_metrics": ("data", lambda v: gd.get_gains_table_by_cust_metrics(
        v, "y", nbins=4, score="x", eval_metrics=["z"])),
    "cross_risk": ("data", lambda v: gd.cross_risk(v, ["x", "z"], "y", 3)),
    "tie_score_rate": ("data", lambda v: gd.tie_score_rate(v, "x")),
    "perf_summary.train": ("train", lambda v: gd.get_perf_summary(
        v, None, None, "y", scr_name="x", display=False)),
    "perf_summary.validation": ("validation", lambda v: gd.get_perf_summary(
        data(), v, None, "y", scr_name="x", display=False)),
    "perf_summary.oot": ("oot", lambda v: gd.get_perf_summary(
        data(), None, v, "y", scr_name="x", display=False)),
    # (the constructor holds the frame unchecked: calculate reads it)
    "GainsTableCalculator": ("data", lambda v: gd.GainsTableCalculator(
        v, "y", score="x").calculate()),
    "PerformanceEvaluator.add_dataset": ("data", lambda v: gd.PerformanceEvaluator(
        "y", scr_name="x").add_dataset("t", v)),
    "PerformanceEvaluator.benchmark": ("benchmark_dataset", lambda v: gd.PerformanceEvaluator(
        "y", scr_name="x").add_dataset("t", data()).evaluate(
            display=False, min_data_size=5, benchmark_dataset=v)),
    # Review_Suite
    # (the constructor stores the frame unchecked: each method reads it)
    "Model_Review_Suite": ("data", lambda v: rs.Model_Review_Suite(v, "y", ["z"],
                                                                   base_score="x")
                           .model_perf_compare()),
    "get_gains_summary": ("data", lambda v: suite().get_gains_summary(data=v, disp=False)),
    "model_perf_compare": ("data", lambda v: suite().model_perf_compare(data=v)),
    "cross_perf_eval": ("data", lambda v: suite().cross_perf_eval(["y"], ["x"], data=v)),
    "run_variable_analysis_summary": ("data", lambda v: suite().run_variable_analysis_summary(
        ["x"], data=v)),
    "pipe": ("data", lambda v: suite().pipe(data=v)),
    "EvaluationPipeline": ("data", lambda v: rs.EvaluationPipeline(suite(), data=v)),
    # score_curves: the functions that take tables (the metric functions take array-likes)
    "summarize_roc": ("roc_df", lambda v: sc.summarize_roc(v)),
    "summarize_pr": ("pr_df", lambda v: sc.summarize_pr(v)),
    "summarize_pct": ("pct_df", lambda v: sc.summarize_pct(v)),
    "resturct_gains": ("gains_table", lambda v: sc.resturct_gains(v)),
    "plot_ks_curve": ("roc_df", lambda v: sc.plot_ks_curve(v, to_show=False)),
    "plot_roc_curve": ("roc_dfs['d']", lambda v: sc.plot_roc_curve({"d": v}, to_show=False)),
    "plot_pr_curve": ("pr_dfs['d']", lambda v: sc.plot_pr_curve({"d": v}, to_show=False)),
    "plot_pct_curve": ("pct_dfs['d']", lambda v: sc.plot_pct_curve({"d": v}, to_show=False)),
    "plot_cumpct_curve": ("pct_dfs['d']", lambda v: sc.plot_cumpct_curve({"d": v},
                                                                          to_show=False)),
    "plot_gain_curve": ("pct_dfs['d']", lambda v: sc.plot_gain_curve({"d": v}, to_show=False)),
    "plot_dist_curve": ("dist_dfs['d']", lambda v: sc.plot_dist_curve({"d": v}, to_show=False)),
    "plot_cumdist_curve": ("dist_dfs['d']", lambda v: sc.plot_cumdist_curve({"d": v},
                                                                             to_show=False)),
    # Drift_Kit
    "calculate_psi.expected": ("expected", lambda v: dk.calculate_psi(v, data(), "x")),
    "calculate_psi.actual": ("actual", lambda v: dk.calculate_psi(data(), v, "x")),
    "multivar_psi.expected": ("expected_df", lambda v: dk.calculate_multivar_psi_two_sets(
        v, data(), ["x"])),
    "multivar_psi.actual": ("actual_df", lambda v: dk.calculate_multivar_psi_two_sets(
        data(), v, ["x"])),
    "multigroup_psi.expected": ("expected_df", lambda v: dk.calculate_multigroup_psi_two_sets(
        v, data(), ["x"], "g")),
    "multigroup_psi.actual": ("actual_df", lambda v: dk.calculate_multigroup_psi_two_sets(
        data(), v, ["x"], "g")),
    "within_psi": ("data", lambda v: dk.calculate_within_psi(v, "g", "x")),
    "psi_within_dataset": ("data", lambda v: dk.calculate_psi_within_dataset(v, "g", ["x"])),
    "PSICalculator.expected": ("expected_df", lambda v: dk.PSICalculator().calculate(
        v, data(), ["x"])),
    "PSICalculator.current": ("current_data", lambda v: dk.PSICalculator().calculate(
        data(), v, ["x"])),
    # Spread_Kit
    "proc_means_by_grp": ("data", lambda v: sk.proc_means_by_grp(v, ["x"], ["g"])),
    "proc_means": ("data", lambda v: sk.proc_means(v, ["x"], ["g"])),
    "get_distribution_shift": ("data", lambda v: sk.get_distribution_shift(v, ["x"], "g", "a")),
    "shift_single_var": ("data", lambda v: sk.get_distribution_shift_single_var(v, "x", "g",
                                                                                "a")),
    "DistributionShiftAnalyzer": ("data", lambda v: sk.DistributionShiftAnalyzer(v, "g", "a")),
    "plot_distribution": ("data", lambda v: sk.plot_distribution(v, "x")),
    "DistributionPlotter": ("data", lambda v: sk.DistributionPlotter(v, "x")),
    # Var_Lens
    "var_corr_filter": ("data", lambda v: vl.var_corr_filter(v, ["x", "z"])),
    "CorrelationFilter": ("data", lambda v: vl.CorrelationFilter(v, "y")),
    "calculate_vif": ("df", lambda v: vl.CorrelationFilter.calculate_vif(v)),
    "VarExtractionInsights": ("data", lambda v: vl.VarExtractionInsights(v, "y", "plots")),
    "get_var_analysis_report": ("data", lambda v: insights().get_var_analysis_report(v, ["x"])),
    "VarExtractionInsights.plot_woe": ("data", lambda v: insights().plot_woe(v, ["x"])),
    # Logit_Kit (the module functions on x and y take array-likes by design)
    "LRMaster.fit": ("data", lambda v: lk.LRMaster().fit(v, ["x"], "y")),
    "LRMaster.fit.val_data": ("val_data", lambda v: lk.LRMaster().fit(data(), ["x"], "y",
                                                                       val_data=v,
                                                                       val_varlist=["x"])),
    "LRMaster.set_data": ("data", lambda v: lk.LRMaster().set_data(v)),
    "LRMaster.predict": ("data", lambda v: fitted_lr().predict(v)),
    "LRMaster.predict_proba": ("data", lambda v: fitted_lr().predict_proba(v)),
    "LRMaster.calibrate_model": ("train_df", lambda v: fitted_lr().calibrate_model(
        train_df=v)),
    "LRMaster.eval_calibrated_outcome": ("evalset",
                                         lambda v: fitted_lr().eval_calibrated_outcome(v)),
    "LRMaster.get_statsmodel_summary": ("data", lambda v: fitted_lr().get_statsmodel_summary(
        data=v)),
    "LRMaster.get_aic": ("data", lambda v: fitted_lr().get_aic(data=v)),
    "LRMaster.get_bic": ("data", lambda v: fitted_lr().get_bic(data=v)),
    "stepwise_selection": ("data", lambda v: lk.LRMaster().stepwise_selection(
        v, ["x", "z"], "y", verbose=False)),
    "chi2_selection": ("data", lambda v: lk.FeatureSelectionAnalyzer().chi2_selection(
        v, ["x"], "y")),
    "compute_vif": ("data", lambda v: lk.FeatureSelectionAnalyzer().compute_vif(v)),
    "correlation_filter": ("data", lambda v: lk.FeatureSelectionAnalyzer().correlation_filter(
        v)),
    # Boost_Kit (the model wrappers take array-likes by design) and Prune_Kit
    "lgbm_quick_train.train": ("train_data", lambda v: bk.lgbm_quick_train(
        v, data(), ["x"], "y", dict(LGB))),
    "lgbm_quick_train.validation": ("validation_data", lambda v: bk.lgbm_quick_train(
        data(), v, ["x"], "y", dict(LGB))),
    "xgbm_quick_train.train": ("train_data", lambda v: bk.xgbm_quick_train(
        v, data(), ["x"], "y", None, {"n_estimators": 2})),
    "xgbm_quick_train.validation": ("validation_data", lambda v: bk.xgbm_quick_train(
        data(), v, ["x"], "y", None, {"n_estimators": 2})),
    "backward_lgbm.train": ("train_data", lambda v: pk.backward_lgbm(v, ["x"], "y")),
    "backward_lgbm.validation": ("validation_data", lambda v: pk.backward_lgbm(
        data(), ["x"], "y", validation_data=v)),
    "backward_xgbm.test": ("test_data_dict['t']", lambda v: pk.backward_xgbm(
        data(), ["x"], "y", test_data_dict={"t": v})),
    # the eliminator stores its frames unchecked; the first round run refuses them
    "BackwardVariableEliminator": ("train_data", lambda v: pk.BackwardVariableEliminator(
        v, ["x"], "y").run(n_rounds=1)),
    "BackwardVariableEliminator.validation": ("validation_data",
                                              lambda v: pk.BackwardVariableEliminator(
                                                  data(), ["x"], "y", validation_data=v)
                                              .run(n_rounds=1)),
    # Cohort_Divide (split and fit_resample take array-likes by design) and Declined_Fill
    "split_df": ("df", lambda v: cd.CohortDivider().split_df(v, "y")),
    "StratifiedSampler.sample": ("df", lambda v: cd.StratifiedSampler().sample(v, "y",
                                                                               n_samples=5)),
    "StratifiedSampler.balance": ("df", lambda v: cd.StratifiedSampler(0.5).balance(v, "y")),
    "select_sample_seed": ("master_df", lambda v: cd.select_sample_seed(v, "f", "x", "y")),
    **{f"{k}.infer.approved": ("df_approved", lambda v, k=k: INFERRERS[k]().infer(v, data()))
       for k in INFERRERS},
    **{f"{k}.infer.rejected": ("df_rejected", lambda v, k=k: INFERRERS[k]().infer(data(), v))
       for k in INFERRERS},
    # Text_Masker, utils (Trend_Gauge measures any object whose item lookup gives a column,
    # a dict of columns included: tests/Core/test_trend_gauge.py)
    "encrypt_dataframe": ("data", lambda v: tm.TextEncryptor().encrypt_dataframe(v)),
    "decrypt_dataframe": ("data", lambda v: tm.TextEncryptor().decrypt_dataframe(v)),
    "calc_woe": ("data", lambda v: utils.calc_woe(v, "b", "g")),
    "calc_iv": ("data", lambda v: utils.calc_iv(v, "b", "g")),
    # Odds_Kit
    "get_woe_table": ("data", lambda v: ok.get_woe_table(v, "x", "y", nbins=4)),
    "woe_transform": ("train_df", lambda v: ok.woe_transform(v, "x", "y", 4)),
    "woe_transform.oot": ("oot_df", lambda v: ok.woe_transform(data(), "x", "y", 4, oot_df=v)),
    "woe_transformation": ("train_df", lambda v: ok.woe_transformation(v, ["x"], "y")),
    "woe_transformation.oot": ("oot_df", lambda v: ok.woe_transformation(data(), ["x"], "y",
                                                                         oot_df=v)),
    "WOETransformer.transform": ("train_df", lambda v: ok.WOETransformer().transform(
        v, ["x"], "y")),
    "WOETransformer.transform.oot": ("oot_df", lambda v: ok.WOETransformer().transform(
        data(), ["x"], "y", oot_df=v)),
    "WOETransformer.transform_single": ("train_df", lambda v: ok.WOETransformer(
        ).transform_single(v, "x", "y")),
    "mapping_woe": ("data", lambda v: ok.mapping_woe(v, ["x"], mapping_table())),
    "mapping_woe.table": ("woe_mapping_table", lambda v: ok.mapping_woe(data(), ["x"], v)),
    "convert_single_var_woe": ("data", lambda v: ok.convert_single_var_woe(
        v, "x_woe", mapping_table())),
    "convert_single_var_woe.table": ("woe_mapping_table", lambda v: ok.convert_single_var_woe(
        data(), "x", v)),
    "woe_transform_vorlex": ("data", lambda v: ok.woe_transform_vorlex(v, ["x"], pd.DataFrame(
        {"var_name": ["x_woe"], "bin_no": [0], "bin_value": ["[-inf, inf)"], "woe": [0.1]}))),
    "woe_transform_vorlex.path": ("woe_mapping_path", lambda v: ok.woe_transform_vorlex(
        data(), ["x"], v)),
    "WOEMappingTransformer": ("woe_mapping_table", lambda v: ok.WOEMappingTransformer(v)),
    "check_monotonicity": ("data", lambda v: ok.check_monotonicity(v, "x")),
    "is_monotonic": ("data", lambda v: ok.is_monotonic(v, "x")),
    "plot_monotonicity_check": ("data", lambda v: ok.plot_monotonicity_check(v, "x")),
    # Odds_Chart_Kit and odds_sketch
    "chart.get_woe_table": ("binning_res", lambda v: ock.get_woe_table(v, "x", "y")),
    "WOEAnalyzer.get_woe_table": ("binning_res", lambda v: ock.WOEAnalyzer().get_woe_table(
        v, "x", "y")),
    "mapped_single": ("data", lambda v: ock.get_mapped_woe_summary_single(
        v, "x", mapping_table(), "y")),
    "mapped_single.ref": ("ref_woe_table", lambda v: ock.get_mapped_woe_summary_single(
        data(), "x", v, "y")),
    "mapped_grp": ("data", lambda v: ock.get_mapped_woe_summary_grp(
        v, "x", mapping_table(), "y", "g")),
    "mapped_grp.ref": ("ref_woe_table", lambda v: ock.get_mapped_woe_summary_grp(
        data(), "x", v, "y", "g")),
    "mapped": ("data", lambda v: ock.get_mapped_woe_summary(v, mapping_table(), "y")),
    "mapped.ref": ("ref_woe_table", lambda v: ock.get_mapped_woe_summary(data(), v, "y")),
    # the constructor stores its table unchecked; the summary that reads it refuses it
    "WOEAnalyzer": ("ref_woe_table", lambda v: ock.WOEAnalyzer(ref_woe_table=v, tgt_name="y"
                                                               ).get_mapped_woe_summary(data())),
    "WOEAnalyzer.mapped": ("data", lambda v: ock.WOEAnalyzer(mapping_table(), "y"
                                                             ).get_mapped_woe_summary(v)),
    "align_bin_num": ("woe_table", lambda v: ock.align_bin_num(v, mapped_by("g"), "g")),
    "align_bin_num.grp": ("grp_woe_df", lambda v: ock.align_bin_num(mapped(), v, "g")),
    # data is read only for the grouped charts
    "get_bivar_graph": ("data", lambda v: ock.get_bivar_graph(v, ["x_woe"], "y",
                                                              mapping_table(), ".", group="g")),
    "get_bivar_graph.ref": ("ref_woe_table", lambda v: ock.get_bivar_graph(
        data(), ["x_woe"], None, v, ".")),
    "chart.plot_woe": ("woe_df", lambda v: ock.plot_woe(v, to_show=False)),
    "chart.plot_woe_group": ("woe_grp_df", lambda v: ock.plot_woe_group(v, to_show=False)),
    "WOEPlotter.plot": ("woe_df", lambda v: ock.WOEPlotter(to_show=False).plot(v)),
    "WOEPlotter.plot_group": ("woe_grp_df", lambda v: ock.WOEPlotter(to_show=False
                                                                     ).plot_group(v)),
    "cre_psi_table": ("woe_grp_df", lambda v: osk.cre_psi_table(v, [0.5, 0.5])),
    "extract_group_value": ("woe_grp_df", lambda v: osk.extract_group_value(v)),
    "sketch.plot_woe": ("woe_df", lambda v: osk.plot_woe(v, to_show=False)),
    "sketch.plot_woe_group": ("woe_grp_df", lambda v: osk.plot_woe_group(v, to_show=False)),
    # Odds_Workbook
    "OddsWorkbook": ("data", lambda v: workbook(lambda em: owb.OddsWorkbook(em, v, ["x"]))),
    "get_woe_plot_report_new": ("means_rpt", lambda v: workbook(
        lambda em: owb.get_woe_plot_report_new(em, em.add_worksheet("s"), ".", "g", ["x"],
                                               means_rpt=v))),
}

NOT_FRAMES = {"ndarray": lambda: np.arange(12.0).reshape(6, 2),
              "dict": lambda: {"x": [1.0, 2.0], "y": [0, 1]}}


@pytest.fixture
def in_tmp(tmp_path):
    cwd = os.getcwd()
    os.chdir(tmp_path)
    try:
        yield tmp_path
    finally:
        os.chdir(cwd)
        plt.close("all")


@pytest.mark.parametrize("kind", list(NOT_FRAMES))
@pytest.mark.parametrize("label", list(FRAME_ARGS))
def test_a_frame_argument_refuses_what_is_not_a_frame(label, kind, in_tmp):
    arg, call = FRAME_ARGS[label]
    with pytest.raises((TypeError, ValueError)) as err:
        call(NOT_FRAMES[kind]())
    text = str(err.value)
    assert f"'{arg}'" in text and "DataFrame" in text, f"{type(err.value).__name__}: {text}"
    # Refused before any work: nothing drawn, nothing written.
    assert not plt.get_fignums()
    assert sorted(os.listdir(in_tmp)) in ([], ["report.xlsx"])


# ---- a target column of text ------------------------------------------------------------

def text_target(labels=("no", "yes")):
    d = data()
    d["y"] = np.where(d["y"] == 1, labels[1], labels[0])
    return d


def evaluator(d):
    return gd.PerformanceEvaluator("y", scr_name="x", dist_bins=5, pct_bins=4).add_dataset("t", d)


TEXT_TARGET = {
    "get_gains_table": lambda d: gd.get_gains_table(d, "y", nbins=4, score="x"),
    "gains_by_segment": lambda d: gd.get_gains_table(d, "y", nbins=4, score="x", grp_name="g",
                                                     min_data_size=5),
    "gains_cust_metrics": lambda d: gd.get_gains_table_by_cust_metrics(
        d, "y", nbins=4, score="x", eval_metrics=["z"]),
    "GainsTableCalculator": lambda d: gd.GainsTableCalculator(d, "y", nbins=4,
                                                              score="x").calculate(),
    "get_perf_summary": lambda d: gd.get_perf_summary(d, None, None, "y", scr_name="x",
                                                      display=False, dist_bins=5, pct_bins=4),
    "perf_summary_by_segment": lambda d: gd.get_perf_summary(
        data(), None, d, "y", scr_name="x", display=False, dist_bins=5, pct_bins=4,
        oot_grp_name="g", min_data_size=5),
    "PerformanceEvaluator": lambda d: evaluator(d).evaluate(display=False, min_data_size=5),
    "PerformanceEvaluator.benchmark": lambda d: evaluator(d).evaluate(
        display=False, min_data_size=5, benchmark_dataset="t"),
}


@pytest.mark.parametrize("label", list(TEXT_TARGET))
def test_a_text_target_is_named_with_its_values(label, in_tmp):
    d = text_target()
    before = d.copy()
    with pytest.raises(ValueError) as err:
        TEXT_TARGET[label](d)
    assert str(err.value) == "Target column 'y' must hold 0/1 numbers; found 'no', 'yes'"
    # Refused before any work: no bin or score column added, nothing drawn.
    pd.testing.assert_frame_equal(d, before)
    assert not plt.get_fignums()


@settings(max_examples=40, deadline=None)
@given(st.lists(st.text(min_size=1, max_size=8), min_size=2, max_size=8, unique=True))
def test_text_target_labels_are_listed(labels):
    """Whatever the labels, the message names the column and shows (at most five of) the
    labels that are not numbers, as their reprs."""
    texts = [t for t in labels if pd.isna(pd.to_numeric(pd.Series([t]), errors="coerce")[0])]
    assume(texts)
    d = data()
    d["y"] = pd.Series([labels[i % len(labels)] for i in range(N)], dtype=object)
    with pytest.raises(ValueError) as err:
        gd.get_gains_table_by_cust_metrics(d, "y", nbins=4, score="x", eval_metrics=["z"])
    head = "Target column 'y' must hold 0/1 numbers; found "
    text = str(err.value)
    assert text.startswith(head)
    shown = text[len(head):]
    expected = sorted(repr(t) for t in texts)
    assert shown == ", ".join(expected[:5]) + (", ..." if len(expected) > 5 else "")


# ---- grouped statistics on MultiIndex columns -----------------------------------------------

def two_level():
    d = data()[["x", "z", "g"]]
    d.columns = pd.MultiIndex.from_tuples([("v", "x"), ("v", "z"), ("k", "g")])
    return d


@pytest.mark.parametrize("call", [
    lambda d: sk.proc_means_by_grp(d, [("v", "x")], [("k", "g")]),
    lambda d: sk.proc_means_by_grp(d, [("v", "x"), ("v", "z")]),
    lambda d: sk.proc_means(d, [("v", "x")], [])(),
], ids=["grouped", "ungrouped", "proc_means"])
def test_multiindex_columns_are_refused_by_name(call):
    with pytest.raises(ValueError) as err:
        call(two_level())
    text = str(err.value)
    assert "'data'" in text and "MultiIndex columns" in text and "_sum_ind" not in text
