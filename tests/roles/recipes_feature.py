"""Recipes of the Feature modules (Drift_Kit, Spread_Kit, Var_Lens) for the generated role
table."""
from decimal import Decimal

import numpy as np
import pandas as pd

from Orvane.Feature import Drift_Kit as dk
from Orvane.Feature import Spread_Kit as sk
from Orvane.Feature import Var_Lens as vl
from role_table import Recipe


def _exact(x):
    """Multiples of 1/64: the same numbers in float32, so every representation holds them."""
    return np.round(x * 64) / 64


def _data(n=90, seed=7):
    """Two numeric variables, a 0/1 target and a group of three months."""
    rng = np.random.default_rng(seed)
    a = _exact(rng.normal(size=n))
    b = _exact(a * 0.9 + rng.normal(scale=0.3, size=n))
    return pd.DataFrame({"a": a, "b": b, "y": (rng.random(n) < 0.3).astype(float),
                         "m": np.array(["m1", "m2", "m3"], dtype=object)[np.arange(n) % 3]})


def _two():
    return {"expected": _data(), "actual": _data(seed=8)}


RECIPES = [
    # buckets and precision: any number, truncated to an int (True counts as 1);
    # min_bin_prop and content: any real number; the flags: any value, by its truth value
    Recipe("Orvane.Feature.Drift_Kit.calculate_psi",
           make=lambda: {**_two(), "target_col": "a", "buckets": 4},
           call=lambda a: dk.calculate_psi(**a),
           accepts={"buckets": [7.9, True, np.int64(4)], "precision": [3, 4.5],
                    "min_bin_prop": [0.5, 1, Decimal("0.1")], "content": [1e-4, Decimal("1e-6")],
                    "equal_freq": [0, "yes"], "return_details": [1],
                    "group_by": [None, "m", ["m"]]}),
    Recipe("Orvane.Feature.Drift_Kit.calculate_psi", id="Drift_Kit.calculate_psi-grouped",
           make=lambda: {**_two(), "target_col": "a", "buckets": 4, "group_by": "m"},
           call=lambda a: dk.calculate_psi(**a),
           accepts={"group_by": [["m"]], "return_details": [True]}),
    # group_by is handed on to calculate_psi: None, a column or a list of columns
    Recipe("Orvane.Feature.Drift_Kit.calculate_multivar_psi_two_sets",
           make=lambda: {"expected_df": _data(), "actual_df": _data(seed=8),
                         "varlist": ["a", "b"], "buckets": 4},
           call=lambda a: dk.calculate_multivar_psi_two_sets(**a),
           accepts={"group_by": [None, "m", ["m"]], "buckets": [7.9],
                    "min_bin_prop": [Decimal("0.2")], "varlist": [["b"]]}),
    # benchmark: a group value, None (every row) or a callable selecting the benchmark rows
    Recipe("Orvane.Feature.Drift_Kit.calculate_psi_within_dataset",
           make=lambda: {"data": _data(), "grp_name": "m", "varlist": ["a", "b"], "buckets": 4},
           call=lambda a: dk.calculate_psi_within_dataset(**a),
           accepts={"benchmark": ["m1", None, "absent", lambda: (lambda d: d["m"] != "m3")],
                    "precision": [2.9]}),
    Recipe("Orvane.Feature.Drift_Kit.calculate_within_psi",
           make=lambda: {"data": _data(), "grp_name": "m", "target_col": "a", "buckets": 4},
           call=lambda a: dk.calculate_within_psi(**a),
           accepts={"benchmark": ["m1", None, lambda: (lambda d: d["m"].isin(["m1", "m2"]))],
                    "benchmark_display_name": [None, "all", "m2"], "return_details": [1]}),
    Recipe("Orvane.Feature.Spread_Kit.get_distribution_shift",
           make=lambda: {"data": _data(), "varlist": ["a", "b"], "grp_name": "m",
                         "benchmark_value": "m1"},
           call=lambda a: sk.get_distribution_shift(**a),
           accepts={"varlist": [[], ["a", "a"]], "outlier_value": [0.5, 0, 1]}),
    Recipe("Orvane.Feature.Spread_Kit.get_distribution_shift_single_var",
           make=lambda: {"data": _data(), "var": "a", "grp_name": "m", "benchmark_value": "m1"},
           call=lambda a: sk.get_distribution_shift_single_var(**a),
           accepts={"outlier_value": [0.5, 0.95]}),
    # method: the three drawings by name; figsize: any pair of sizes
    Recipe("Orvane.Feature.Spread_Kit.plot_distribution",
           make=lambda: {"data": _data(), "score": "a", "nbins": 5},
           call=lambda a: sk.plot_distribution(**a),
           project=lambda r: None,
           accepts={"method": ["rugplot", "kdeplot", "displot"], "figsize": [(4, 3), [4, 3]],
                    "title": ["", "分布"]}),
]


# ---- CorrelationFilter: the frame the constructor stores is read by each pass ----------------

def _corr_data(n=120, seed=11):
    """a and b correlated, c apart; the target follows a, so every pass has a clear winner."""
    rng = np.random.default_rng(seed)
    a = _exact(rng.normal(size=n))
    b = _exact(a * 0.9 + rng.normal(scale=0.3, size=n))
    c = _exact(rng.normal(size=n))
    y = (rng.random(n) < 1 / (1 + np.exp(-2 * a))).astype(float)
    return pd.DataFrame({"a": a, "b": b, "c": c, "y": y})


def _corr_filter(a):
    f = vl.CorrelationFilter(a["data"], a["dep"], **{k: a[k] for k in (
        "method", "base_metric", "spec_values", "corr_cutpoint") if k in a})
    kept = f.remove_highly_correlated(a["varlist"])
    groups = {k: (v["corr"][["VAR1", "VAR2"]].reset_index(drop=True),
                  v["gains"][["var", "iv", "ks_in_gains"]].reset_index(drop=True))
              for k, v in f.correlated_dict.items()}
    return kept, f.filtered_varlist, groups


RECIPES += [
    # The variables a pass compares are named by its varlist, not by the constructor: the
    # table varies the first of them in the stored frame. With float64 columns the ranking's
    # gains tables add their bin columns to the caller's frame (inout: only the columns it
    # had are compared).
    Recipe("Orvane.Feature.Var_Lens.CorrelationFilter.__init__",
           id="Var_Lens.CorrelationFilter-passes",
           make=lambda: {"data": _corr_data(), "dep": "y", "varlist": ["a", "b", "c"]},
           call=_corr_filter,
           roles={"varlist": "names numeric in data", "dep": "target in data"},
           inout=True,
           accepts={"base_metric": ["iv", "KS", "Iv"], "method": ["spearman", "kendall"],
                    "spec_values": [[], [0.5], ["kept", None], "only stored"],
                    "varlist": [["a"], ["c", "b", "a"]]}),
]


# ---- DistributionShiftAnalyzer: a variable named after the frame was stored ------------------

RECIPES += [
    Recipe("Orvane.Feature.Spread_Kit.DistributionShiftAnalyzer.__init__",
           id="Spread_Kit.DistributionShiftAnalyzer-single-var",
           make=lambda: {"data": _data(), "grp_name": "m", "benchmark_value": "m1", "var": "a"},
           call=lambda a: sk.DistributionShiftAnalyzer(
               a["data"], a["grp_name"], a["benchmark_value"]).analyze_single_var(a["var"], 0.9),
           roles={"var": "numeric in data", "grp_name": "group in data"}),
]


# ---- PSI of variable lists split by a group column of the actual set ------------------------

RECIPES += [
    Recipe("Orvane.Feature.Drift_Kit.calculate_multigroup_psi_two_sets",
           make=lambda: {"expected_df": _data(), "actual_df": _data(seed=8),
                         "varlist": ["a", "b"], "buckets": 4, "group_name": "m",
                         "return_details": True},
           call=lambda a: dk.calculate_multigroup_psi_two_sets(**a),
           accepts={"varlist": [[]]}),
    Recipe("Orvane.Feature.Drift_Kit.PSICalculator.calculate",
           make=lambda: {"expected_df": _data(), "current_data": _data(seed=8),
                         "varlist": ["a", "b"], "group_name": "m"},
           call=lambda a: dk.PSICalculator(buckets=4).calculate(**a),
           accepts={"group_name": [None], "group_by": [None], "return_details": [True, 0]}),
    # the settings: numbers converted (buckets and precision truncated), flags by truth value
    Recipe("Orvane.Feature.Drift_Kit.PSICalculator.__init__",
           make=lambda: {"expected_df": _data(), "current_data": _data(seed=8),
                         "varlist": ["a"], "buckets": 4},
           call=lambda a: dk.PSICalculator(
               a["buckets"], **{k: a[k] for k in ("equal_freq", "min_bin_prop", "content",
                                                  "precision") if k in a}
           ).calculate(a["expected_df"], a["current_data"], a["varlist"]),
           roles={"varlist": "names numeric in expected_df"},
           accepts={"buckets": [12.6, True], "equal_freq": [0, "x"], "min_bin_prop": [1],
                    "content": [Decimal("0.001")], "precision": [3.2]}),
]


# ---- grouped statistics: numbers read as their float64 copy, text described as categories ---

def _means_data():
    d = _data()
    d["t"] = np.array(["x", "y", None, "x"] * 22 + ["z", "x"], dtype=object)
    return d


RECIPES += [
    # q: None (the default list) or any list of shares; spec_missing_value: a value or a list
    # of them; groupby: None or [] for no grouping
    Recipe("Orvane.Feature.Spread_Kit.proc_means_by_grp",
           make=lambda: {"data": _data(), "varlist": ["a", "b"], "groupby": ["m"],
                         "spec_missing_value": 0.5},
           call=lambda a: sk.proc_means_by_grp(**a),
           accepts={"groupby": [None, []], "varlist": [[]],
                    "q": [None, [0.9, 0.1], [0.995], [0.025, 0.5]],
                    "spec_missing_value": [None, [0.5, 1.0], "m1"]}),
    Recipe("Orvane.Feature.Spread_Kit.proc_means_by_grp", id="Spread_Kit.proc_means_by_grp-text",
           make=lambda: {"data": _means_data(), "varlist": ["a", "t"], "groupby": ["m"]},
           call=lambda a: sk.proc_means_by_grp(**a)),
    # the object keeps the caller's frame and reads its columns when called
    Recipe("Orvane.Feature.Spread_Kit.proc_means.__init__",
           make=lambda: {"data": _data(), "varlist": ["a", "b"], "groupby": ["m"]},
           call=lambda a: sk.proc_means(**a)(q=[0.1, 0.9]),
           roles={"varlist": "names variable in data", "groupby": "names group in data"},
           accepts={"groupby": [[]], "spec_missing_value": [None, 0.5, [0.5, "m2"]]}),
    Recipe("Orvane.Feature.Spread_Kit.DistributionPlotter.__init__",
           make=lambda: {"data": _data(), "score": "a"},
           call=lambda a: sk.DistributionPlotter(**a).plot_series),
]


# ---- correlated pairs and the variable report -----------------------------------------------

RECIPES += [
    Recipe("Orvane.Feature.Var_Lens.var_corr_filter",
           make=lambda: {"data": _corr_data(), "varlist": ["a", "b", "c"], "corr_cutpoint": 0.5},
           call=lambda a: vl.var_corr_filter(**a),
           accepts={"method": ["pearson", "spearman", "kendall"], "corr_cutpoint": [0.99, 1],
                    "varlist": [["a"], []]}),
    Recipe("Orvane.Feature.Var_Lens.VarExtractionInsights.get_var_analysis_report",
           make=lambda: {"self": vl.VarExtractionInsights(None, "y", None, nbins=4,
                                                          tree_binning=False),
                         "data": _corr_data(), "varlist": ["a", "b"], "iv_cut": 0},
           call=lambda a: a["self"].get_var_analysis_report(a["data"], a["varlist"],
                                                            **{k: a[k] for k in ("dep", "iv_cut")
                                                               if k in a}),
           inout=True,
           accepts={"dep": [None, "y"], "iv_cut": [0.01, 10]}),
]


# ---- VarExtractionInsights: the constructor stores its settings; each report or chart reads
# its target from the frame the call is given ----------------------------------------------

def _insights_report(a):
    ins = vl.VarExtractionInsights(a["data"], a["dep"], a["plot_path"], nbins=4,
                                   tree_binning=False)
    return ins.get_var_analysis_report(a["report_data"], a["varlist"], dep="y", iv_cut=0)


RECIPES += [
    Recipe("Orvane.Feature.Var_Lens.VarExtractionInsights.__init__",
           make=lambda: {"data": _corr_data(), "dep": "y", "plot_path": None,
                         "report_data": _corr_data(), "varlist": ["a", "b"]},
           call=_insights_report,
           roles={"varlist": "names variable in report_data"},
           inout=True,
           accepts={"data": [None, lambda: _corr_data().drop(columns=["y"])],
                    "dep": ["not_a_column", 3], "plot_path": [None, "charts"]}),
]
