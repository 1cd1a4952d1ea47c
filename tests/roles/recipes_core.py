"""Recipes of the Core modules for the generated role table."""
import decimal

import numpy as np
import pandas as pd

from Orvane.Core import Trend_Gauge as tg
from role_table import Recipe


def _rates():
    return pd.DataFrame({"rate": [0.0, 2.0, 1.0, 3.0, 5.0, 4.0, 7.0, 9.0, 8.0]})


def _rate_columns():
    # any object whose item lookup gives a one-dimensional sequence serves as the frame
    return {"rate": [0.0, 2.0, 1.0, 3.0, 5.0, 4.0, 7.0, 9.0, 8.0]}


_SLOPE_ACCEPTS = {"data": [_rate_columns, lambda: {"rate": np.arange(5.0)},
                           lambda: {"rate": pd.Series([1, 3, 2], index=[7, 5, 6])}]}

RECIPES = [
    Recipe(f"Orvane.Core.Trend_Gauge.{name}", make=lambda: {"data": _rates(), "column": "rate"},
           call=lambda a, name=name: getattr(tg, name)(**a), accepts=_SLOPE_ACCEPTS)
    for name in ("calculate_slope_sklearn", "calculate_slope_scipy", "calculate_slope_numpy",
                 "calculate_slope_manual")
] + [
    Recipe("Orvane.Core.Trend_Gauge.SlopeCalculator.calculate",
           make=lambda: {"data": _rates(), "column": "rate", "method": "numpy"},
           call=lambda a: tg.SlopeCalculator.calculate(**a),
           accepts=_SLOPE_ACCEPTS | {"method": ["sklearn", "scipy", "numpy", "manual"]}),
]


# ---- Cutpoint_Kit and utils ---------------------------------------------------------------

import Orvane.Core.Cutpoint_Kit as ck  # noqa: E402
from Orvane.Core import utils as cu  # noqa: E402


def _scored(n=80):
    """A score x and a 0/1 target y. x holds multiples of 1/128, which float32 holds exactly,
    so that its float32 form is the same numbers."""
    rng = np.random.default_rng(11)
    x = np.round(rng.normal(size=n) * 128) / 128
    y = (rng.random(n) < 1 / (1 + np.exp(2 * x))).astype(float)
    return pd.DataFrame({"x": x, "y": y})


# edge lists that cover every value, taken as they are in place of a bin count
_EDGE_LISTS = [[-np.inf, -0.5, 0.5, np.inf], (-np.inf, 0.0, np.inf),
               [float("-inf"), 0, float("inf")]]
# the two names of the bin columns, in any flat sequence of two
_COLUMN_NAMES = [["n", "r"], ("n", "r"), pd.Index(["n", "r"])]


def _bins(frame, cols):
    return tuple(frame[c].astype(str).tolist() for c in cols)


def _binning_result(args):
    b = ck.Binning(**args)
    b.run()
    return b.result


RECIPES += [
    Recipe("Orvane.Core.Cutpoint_Kit.quick_binning",
           make=lambda: {"data": _scored(), "column": "x", "nbins": 4},
           call=lambda a: ck.quick_binning(**a),
           project=lambda r: (r[0].astype(str).tolist(), np.asarray(r[1], dtype=float)),
           accepts={"nbins": _EDGE_LISTS, "labels": [False, None],
                    "spec_values": [[0.0], (0.0, 1.0), np.array([0.5])],
                    "min_bin_prop": [0, 1, decimal.Decimal("0.1")],
                    "precision": [np.int64(3), 0]}),
    Recipe("Orvane.Core.Cutpoint_Kit.run_binning",
           make=lambda: {"data": _scored(), "column": "x", "nbins": 4},
           call=lambda a: ck.run_binning(**a),
           project=lambda r: (_bins(r[0], ["bin_num", "bin_range"]),
                              np.asarray(r[1], dtype=float)),
           inout=True,
           accepts={"nbins": _EDGE_LISTS, "bin_colnames": _COLUMN_NAMES,
                    "min_bin_prop": [decimal.Decimal("0.1")]}),
    # the edges read back from a column of interval labels (written into the frame)
    Recipe("Orvane.Core.Cutpoint_Kit.get_bin_range_list",
           make=lambda: {"data": _scored().assign(
               _bin_range=lambda d: np.where(d["x"] > 0, "(0.0, inf]", "(-inf, 0.0]"))},
           call=lambda a: ck.get_bin_range_list(**a), inout=True,
           accepts={"col": ["_bin_range"]}),
    Recipe("Orvane.Core.Cutpoint_Kit.cre_pvt",
           make=lambda: {"df": _scored().assign(x=lambda d: (d["x"] > 0).astype(float)),
                         "var_name": "x", "tgt_name": "y"},
           call=lambda a: ck.cre_pvt(**a),
           project=lambda r: r.reset_index(drop=True)),
    Recipe("Orvane.Core.Cutpoint_Kit.Binning.__init__",
           make=lambda: {"data": _scored(), "column": "x", "tgt_name": "y", "nbins": 4},
           call=lambda a: _binning_result(a),
           project=lambda r: _bins(r, ["_bin_num", "_bin_range"]),
           # the object stores the names; its runs read the columns
           roles={"column": "numeric in data"},
           accepts={"nbins": _EDGE_LISTS, "bin_colnames": _COLUMN_NAMES,
                    "tgt_name": [None, "not a column"],
                    "random_state": [None, np.random.RandomState(1)]}),
]

# A target named as a column but read only by tree binning or chi-square merging is declared
# `name in ...` (a target that is not read is not checked); the recipes below make it read and
# vary it as the target it then is.
RECIPES += [
    Recipe("Orvane.Core.Cutpoint_Kit.quick_binning", id="Core.Cutpoint_Kit.quick_binning-tree",
           make=lambda: {"data": _scored(), "column": "x", "nbins": 4, "tree_binning": True,
                         "target": "y", "include_missing": True},
           call=lambda a: ck.quick_binning(**a),
           project=lambda r: (r[0].astype(str).tolist(), np.asarray(r[1], dtype=float)),
           roles={"target": "target in data"}),
    Recipe("Orvane.Core.Cutpoint_Kit.super_binning",
           make=lambda: {"data": _scored(), "score": "x", "dep": "y", "nbins": 4,
                         "return_edges": True},
           call=lambda a: ck.super_binning(**a),
           project=lambda r: (_bins(r[0], ["_bin_num", "_bin_range"]),
                              np.asarray(r[1], dtype=float)),
           inout=True,
           # with chi2_method false the chi-square settings are not used
           accepts={"nbins": _EDGE_LISTS, "bin_colnames": _COLUMN_NAMES,
                    "chi2_p": [0, 1, decimal.Decimal("0.5")], "init_equi_bins": [1, 5000],
                    "fillna": [0, -1.5]}),
    Recipe("Orvane.Core.Cutpoint_Kit.super_binning", id="Core.Cutpoint_Kit.super_binning-chi2",
           make=lambda: {"data": _scored(), "score": "x", "dep": "y", "nbins": 4,
                         "chi2_method": True, "init_equi_bins": 20, "include_missing": False,
                         "return_edges": True},
           call=lambda a: ck.super_binning(**a),
           project=lambda r: (_bins(r[0], ["_bin_num", "_bin_range"]),
                              np.asarray(r[1], dtype=float)),
           roles={"dep": "target in data"},
           accepts={"chi2_p": [0.5, decimal.Decimal("0.99")],
                    "min_bin_prop": [decimal.Decimal("0.1")], "spec_values": [[0.0]]}),
    Recipe("Orvane.Core.Cutpoint_Kit.chi2_binning",
           make=lambda: {"data": _scored(), "column": "x", "tgt_name": "y", "nbins": 4,
                         "init_equi_bins": 20},
           call=lambda a: ck.chi2_binning(**a),
           project=lambda r: (_bins(r[0], ["_bin_num", "_bin_range"]),
                              np.asarray(r[1], dtype=float)),
           accepts={"init_points": [[-0.5, 0.5], np.array([0.0]), None],
                    "bin_colnames": _COLUMN_NAMES, "spec_values": [[0.0], (-1.0, 1.0)],
                    "fillna": [0, -1.5]}),
    Recipe("Orvane.Core.Cutpoint_Kit.Binning.__init__", id="Core.Cutpoint_Kit.Binning-chi2",
           make=lambda: {"data": _scored(), "column": "x", "tgt_name": "y", "nbins": 4,
                         "chi2_method": True, "init_equi_bins": 20},
           call=lambda a: _binning_result(a),
           project=lambda r: _bins(r, ["_bin_num", "_bin_range"]),
           roles={"column": "numeric in data", "tgt_name": "target in data"}),
    Recipe("Orvane.Core.Cutpoint_Kit.get_decision_tree_binning_edges",
           make=lambda: {"feature": _scored()["x"], "target": _scored()["y"],
                         "max_leaf_nodes": 4},
           call=lambda a: ck.get_decision_tree_binning_edges(**a),
           project=lambda r: np.asarray(r, dtype=float),
           # a marker that is not truthy changes nothing; the tree's settings are its own
           accepts={"missing_ref_value": [None, 0, 0.0, "", False, -999999, 7.5],
                    "min_samples_leaf": [5, 0.1, np.int64(3)], "max_leaf_nodes": [np.int64(3)],
                    "random_state": [None, np.random.RandomState(0)],
                    "spec_values": [[0.0], (0.0,), np.array([0.0])],
                    "feature": [lambda: _scored()["x"].tolist()]}),
    Recipe("Orvane.Core.Cutpoint_Kit.NumVarBinning.auto_binning",
           make=lambda: {"self": ck.NumVarBinning("x"), "df": _scored().fillna(0.0),
                         "tgt_name": "y", "max_bins": 4, "equi_bins": 20},
           call=lambda a: a["self"].auto_binning(**{k: v for k, v in a.items() if k != "self"}),
           project=lambda r: r.astype(str).tolist(),
           # the criteria only reach a log line; starting points replace the equal bins
           accepts={"binning_criteria": ["iv", None, 3], "init_points": [[-0.5, 0.5], None],
                    "equi_method": ["equid"], "chi2_p": [decimal.Decimal("0.9")]}),
]


# ---- utils: the per-bin WOE and IV columns ---------------------------------------------------

def _shares():
    # shares float32 holds exactly
    return pd.DataFrame({"bad": [0.125, 0.375, 0.0, 0.5], "good": [0.5, 0.25, 0.125, 0.125]})


RECIPES += [
    Recipe(f"Orvane.Core.utils.{name}",
           make=lambda: {"data": _shares(), "bad_pct": "bad", "good_pct": "good"},
           call=lambda a, name=name: getattr(cu, name)(**a))
    for name in ("calc_woe", "calc_iv")
]


# ---- SlopeCalculator stores the caller's frame and reads its column when a method runs -----

RECIPES += [
    Recipe("Orvane.Core.Trend_Gauge.SlopeCalculator.__init__",
           make=lambda: {"data": _rates(), "column": "rate"},
           call=lambda a: tg.SlopeCalculator(**a).calculate_all(), accepts=_SLOPE_ACCEPTS),
]
