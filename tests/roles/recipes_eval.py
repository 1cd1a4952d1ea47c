"""Recipes of the Eval modules (Gains_Desk, score_curves, Review_Suite) for the generated role
table."""
import decimal

import numpy as np
import pandas as pd

from Orvane.Eval import Gains_Desk as gd
from Orvane.Eval import Review_Suite as rs
from Orvane.Eval import score_curves as sc
from role_table import Recipe

N = 120


def _frame():
    rng = np.random.default_rng(11)
    s = np.round(rng.random(N) * 64) / 64  # exact in float32 too
    s[::17] = np.nan
    return pd.DataFrame({
        "s": s,
        "c": np.round(rng.random(N) * 64) / 64,
        "y": (rng.random(N) < 0.35).astype(float),
        "g": np.array([["a", "b", None][i % 3] for i in range(N)], dtype=object),
        "flow_id": np.arange(N),
    })


def _scores():
    d = _frame()
    return {"y_true": d["y"].astype(int).to_numpy(), "y_score": d["s"].to_numpy()}


def _suite_frame():
    d = _frame()
    d["s"] = d["s"].fillna(0.5)
    return d


RECIPES = [
    Recipe("Orvane.Eval.score_curves.calc_equid_pct",
           make=lambda: {**_scores(), "y_group": _frame()["g"].to_numpy(), "bins": 5},
           call=lambda a: sc.calc_equid_pct(**a), accepts={"y_group": [None]}),
    Recipe("Orvane.Eval.score_curves.calc_equid_dist",
           make=lambda: {**_scores(), "y_group": _frame()["g"].to_numpy(), "bins": 5},
           call=lambda a: sc.calc_equid_dist(**a)),
    Recipe("Orvane.Eval.score_curves.calc_fixed_pct",
           make=lambda: {**_scores(), "y_group": None, "bin_edges": [-np.inf, 0.3, 0.6, np.inf]},
           call=lambda a: sc.calc_fixed_pct(**a),
           # numbers and the texts "inf" and "-inf" in any letter case, in any order
           accepts={"bin_edges": [["-INF", 0.3, 0.6, "inf"], [0.6, "-inf", 0.3, "Inf"],
                                  (-np.inf, 0.5, np.inf),
                                  lambda: np.array([-np.inf, 0.5, np.inf])]}),
    Recipe("Orvane.Eval.score_curves.calc_lift_apt",
           make=lambda: {**_scores(), "start": 1.0, "stop": 2.0, "step": 0.5},
           call=lambda a: sc.calc_lift_apt(**a),
           # a grid below 1 (stop then becomes 1) or starting above 1 (start becomes 1)
           accepts={"start": [0.5, 3], "stop": [0.2, 5]}),
    Recipe("Orvane.Eval.Gains_Desk.tie_score_rate",
           make=lambda: {"data": _frame(), "score": "s"}, call=lambda a: gd.tie_score_rate(**a)),
    Recipe("Orvane.Eval.Gains_Desk.get_gains_table",
           make=lambda: {"data": _frame(), "dep": "y", "score": "s", "nbins": 4},
           call=lambda a: gd.get_gains_table(**a), inout=True, vary=("score",),
           # with a score, model and varlist are ignored whatever they hold; nbins may be the
           # edge list itself
           accepts={"model": [object(), 1, "m"], "varlist": [5, "v", ["no such column"]],
                    "nbins": [[-np.inf, 0.3, 0.6, np.inf], (-np.inf, 0.5, np.inf)]}),
    Recipe("Orvane.Eval.Gains_Desk.cross_risk",
           make=lambda: {"data": _frame(), "score_list": ["s", "c"], "dep": "y", "nbins": 3},
           call=lambda a: gd.cross_risk(**a), inout=True,
           # a list splits nbins per score (a count or an edge list each); a tuple goes to both
           accepts={"nbins": [[3, 4], [[-np.inf, 0.3, 0.6, np.inf], [-np.inf, 0.5, np.inf]],
                              [2, [-np.inf, 0.5, np.inf]], (-np.inf, 0.5, np.inf)],
                    "precision": [[2, 3]], "min_bin_prop": [[0.05, 0.1]]}),
    Recipe("Orvane.Eval.Review_Suite.Utility_Functions.valid_average",
           make=lambda: {"x": pd.Series(_frame()["c"].to_numpy() - 0.5)},
           call=lambda a: rs.Utility_Functions.valid_average(**a)),
    # the constructor takes dep and base_score as texts (their declared type) and keeps the
    # frame as given; every method reads the target and the scores there
    Recipe("Orvane.Eval.Review_Suite.Model_Review_Suite.__init__",
           make=lambda: {"data": _suite_frame(), "dep": "y", "base_score": "s",
                         "min_data_size": 10},
           call=lambda a: rs.Model_Review_Suite(a["data"], a["dep"], ["c"],
                                                base_score=a["base_score"],
                                                **{k: v for k, v in a.items()
                                                   if k not in ("data", "dep", "base_score")})
           .model_perf_compare(min_data_size=10),
           roles={"data": "frame", "dep": "target in data", "base_score": "numeric in data"},
           # any object for the model (only get_base_score reads it), the missing-value marker,
           # the fill value and the special values (stored only); numbers converted
           accepts={"model": [object(), "m"],
                    "missing_rate_ref": ["missing", None, decimal.Decimal("-1")],
                    "fillna": [None, "x", decimal.Decimal("-1")],
                    "spec_values": [None, "any", {"a": 1}, 5],
                    "chi2_p": [decimal.Decimal("0.5"), 1], "min_bin_prop": [decimal.Decimal("0.1")],
                    "nbins": [7.9, True], "precision": [3.5, np.int32(2)],
                    "min_data_size": [10.5], "random_seed": [-2.5],
                    "equal_freq": [0, "no", None], "include_missing": [[1], ""],
                    "excel_path": [None, "book.xlsx"]}),
]


def _suite():
    return rs.Model_Review_Suite(_suite_frame(), "y", ["c"], base_score="s", min_data_size=10)


def _perf_frame():
    d = _suite_frame()
    d["y"] = d["y"].astype(int)
    return d


def _quiet(call):
    import contextlib
    import io

    def run(a):
        with contextlib.redirect_stdout(io.StringIO()):
            return call(a)
    return run


RECIPES += [
    Recipe("Orvane.Eval.score_curves.calc_roc", make=_scores, call=lambda a: sc.calc_roc(**a)),
    # the precision-recall curve takes no missing score
    Recipe("Orvane.Eval.score_curves.calc_pr",
           make=lambda: {**_scores(), "y_score": _suite_frame()["s"].to_numpy()},
           call=lambda a: sc.calc_pr(**a)),
    Recipe("Orvane.Eval.Gains_Desk.score_unique_rate",
           make=lambda: {"data": None, "score": _frame()["s"]},
           call=lambda a: gd.score_unique_rate(**a)),
    Recipe("Orvane.Eval.Gains_Desk.get_gains_table_by_cust_metrics",
           make=lambda: {"data": _frame(), "dep": "y", "score": "s", "nbins": 4,
                         "eval_metrics": ["c"]},
           call=lambda a: gd.get_gains_table_by_cust_metrics(**a), inout=True,
           vary=("score",),
           accepts={"model": [object(), 1], "varlist": [5, "v", ["no such column"]]}),
    Recipe("Orvane.Eval.Gains_Desk.get_perf_summary",
           make=lambda: {"train": _perf_frame(), "validation": None, "oot": _perf_frame(),
                         "tgt_name": "y", "scr_name": "s", "display": False, "pct_bins": 4,
                         "dist_bins": 5},
           call=_quiet(lambda a: gd.get_perf_summary(**a)), inout=True,
           vary=("scr_name",),
           # a model without feature columns is not read when the score column is given
           accepts={"model": [object(), 1]}),
    Recipe("Orvane.Eval.Gains_Desk.PerformanceEvaluator.add_dataset",
           make=lambda: {"self": gd.PerformanceEvaluator("y", "s", pct_bins=4, dist_bins=5),
                         "name": "t", "data": _perf_frame()},
           call=_quiet(lambda a: a["self"].add_dataset(a["name"], a["data"])
                       .evaluate(display=False))),
    Recipe("Orvane.Eval.Review_Suite.Model_Review_Suite.cross_perf_eval",
           make=lambda: {"self": _suite(), "bad_list": ["y"], "scr_list": ["s", "c"],
                         "data": _suite_frame()},
           call=_quiet(lambda a: a["self"].cross_perf_eval(a["bad_list"], a["scr_list"],
                                                           data=a["data"]))),
    Recipe("Orvane.Eval.Review_Suite.Model_Review_Suite.run_variable_analysis_summary",
           make=lambda: {"self": _suite(), "varlist": ["c"], "data": _suite_frame(), "dep": "y"},
           call=_quiet(lambda a: a["self"].run_variable_analysis_summary(
               a["varlist"], data=a["data"], dep=a["dep"],
               **{k: v for k, v in a.items() if k not in ("self", "varlist", "data", "dep")})),
           skip={"category": "a categorical variable is binned by its categories"},
           accepts={"missing_rate_ref": [-1.5, None], "nbins": [4.7],
                    "min_bin_prop": [decimal.Decimal("0.1")], "seed": [7.9]}),
    Recipe("Orvane.Eval.Review_Suite.Model_Review_Suite.get_gains_summary",
           make=lambda: {"self": _suite(), "data": _suite_frame()},
           call=_quiet(lambda a: a["self"].get_gains_summary(data=a["data"], disp=False))),
]


# ---- score_curves and Gains_Desk: targets of the tables and charts, the datasets of the
# grids (read inside their dicts), and the frames the calculator and the evaluator hold ----

def _curve_args():
    return {**_scores(), "y_score": _suite_frame()["s"].to_numpy()}



RECIPES += [
    Recipe("Orvane.Eval.score_curves.plot_kde_curve",
           make=lambda: {"y_true": _scores()["y_true"], "y_score": _suite_frame()["s"].to_numpy()},
           roles={"y_score": "numeric"},
           # a model's scores are named after the model: here it is called y_score
           call=lambda a: sc.plot_kde_curve(a["y_true"], {"y_score": a["y_score"]}, bins=5,
                                            to_show=False)),
    Recipe("Orvane.Eval.score_curves.evaluate_performance", id="Eval.score_curves."
           "evaluate_performance datasets",
           make=_curve_args, roles={"y_true": "target", "y_score": "numeric"},
           call=lambda a: sc.evaluate_performance(
               {"t": {"y_true": a["y_true"], "y_score": a["y_score"]}}, dist_bins=5, pct_bins=4,
               to_show=False, gains_table=True)),
    Recipe("Orvane.Eval.score_curves.evaluate_distribution", id="Eval.score_curves."
           "evaluate_distribution datasets",
           make=lambda: {**_curve_args(), "y_group": _frame()["g"].to_numpy()},
           roles={"y_true": "target", "y_score": "numeric", "y_group": "group"},
           call=lambda a: sc.evaluate_distribution(
               {"t": {"y_true": a["y_true"], "y_score": a["y_score"], "y_group": a["y_group"]}},
               dist_bins=5, toplot=False)),
    Recipe("Orvane.Eval.score_curves.comparison_performance", id="Eval.score_curves."
           "comparison_performance datasets",
           make=_curve_args, roles={"y_true": "target", "y_score": "numeric"},
           call=lambda a: sc.comparison_performance(
               {"t": {"y_true": a["y_true"], "y_score_dict": {"y_score": a["y_score"]}}}, pct_bins=4,
               to_show=False)),
    Recipe("Orvane.Eval.Gains_Desk.get_gains_table", id="Eval.Gains_Desk.get_gains_table dep",
           make=lambda: {"data": _frame(), "dep": "y", "score": "s", "nbins": 4},
           call=lambda a: gd.get_gains_table(**a), inout=True, vary=("dep",)),
    Recipe("Orvane.Eval.Gains_Desk.get_gains_table_by_cust_metrics",
           id="Eval.Gains_Desk.get_gains_table_by_cust_metrics dep",
           make=lambda: {"data": _frame(), "dep": "y", "score": "s", "nbins": 4,
                         "eval_metrics": ["c"]},
           call=lambda a: gd.get_gains_table_by_cust_metrics(**a), inout=True, vary=("dep",)),
    Recipe("Orvane.Eval.Gains_Desk.get_perf_summary", id="Eval.Gains_Desk.get_perf_summary "
           "tgt_name",
           make=lambda: {"train": _perf_frame(), "validation": None, "oot": _perf_frame(),
                         "tgt_name": "y", "scr_name": "s", "display": False, "pct_bins": 4,
                         "dist_bins": 5},
           call=_quiet(lambda a: gd.get_perf_summary(**a)), inout=True,
           vary=("tgt_name",)),
    Recipe("Orvane.Eval.Gains_Desk.GainsTableCalculator.__init__",
           make=lambda: {"data": _frame(), "dep": "y", "score": "s", "nbins": 4},
           # the calculator holds the caller's frame: the table's bin columns land there, and
           # calculate reads the target and the score from it
           call=lambda a: gd.GainsTableCalculator(**a).calculate(), inout=True,
           roles={"data": "frame", "dep": "target in data", "score": "numeric in data"},
           accepts={"model": [object(), 1], "varlist": [5, "v"],
                    "nbins": [[-np.inf, 0.3, 0.6, np.inf]]}),
    Recipe("Orvane.Eval.Gains_Desk.PerformanceEvaluator.__init__",
           make=lambda: {"tgt_name": "y", "scr_name": "s", "pct_bins": 4, "dist_bins": 5,
                         "data": _perf_frame()},
           # the settings are read by evaluate, on the frames added to the evaluator
           call=_quiet(lambda a: gd.PerformanceEvaluator(
               **{k: v for k, v in a.items() if k != "data"}).add_dataset("t", a["data"])
               .evaluate(display=False)),
           roles={"data": "frame", "tgt_name": "target in data", "scr_name": "numeric in data"},
           # a list or tuple of labels (one label here); with a score column the model is not
           # read
           accepts={"tgt_name": [["y"], ("y",)], "model": [object(), 1]}),
    Recipe("Orvane.Eval.Gains_Desk.PerformanceEvaluator.evaluate",
           make=lambda: {"self": gd.PerformanceEvaluator("y", "s", pct_bins=4, dist_bins=5)
                         .add_dataset("t", _perf_frame()),
                         "benchmark_dataset": _perf_frame()},
           call=_quiet(lambda a: a["self"].evaluate(display=False,
                                                    benchmark_dataset=a["benchmark_dataset"]))),
]

# ---- Review_Suite: scores and metric columns read from the facade's own frame ---------------

def _with_frame(method):
    """Calls `method` of the recipe's facade after putting the recipe's frame into its data."""
    def run(a):
        a["self"].data = a["data"]
        return method(a)
    return run


RECIPES += [
    Recipe("Orvane.Eval.Review_Suite.Model_Review_Suite.get_score_correlation",
           make=lambda: {"self": _suite(), "data": _suite_frame(), "score_list": ["s", "c"]},
           call=_with_frame(lambda a: a["self"].get_score_correlation(a["score_list"])),
           roles={"data": "frame", "score_list": "names numeric in data"}),
    Recipe("Orvane.Eval.Review_Suite.Model_Review_Suite.get_cust_metric_summary",
           make=lambda: {"self": _suite(), "data": _suite_frame(), "eval_metrics": ["flow_id"]},
           call=_with_frame(lambda a: a["self"].get_cust_metric_summary(
               eval_metrics=a["eval_metrics"])),
           roles={"data": "frame target=self.dep numeric=self.comp_scrlist "
                          "numeric=self.base_score",
                  "eval_metrics": "names variable in data"}),
]
