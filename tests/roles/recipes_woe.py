"""Recipes of the WOE modules (WOE tables, transforms, mapping, charts, the keeper and the
binner) for the generated role table."""
import matplotlib

matplotlib.use("Agg")

import numpy as np  # noqa: E402
import pandas as pd  # noqa: E402

import Orvane.WOE.Odds_Chart_Kit as ock  # noqa: E402
import Orvane.WOE.Odds_Keeper as okp  # noqa: E402
import Orvane.WOE.Odds_Kit as ok  # noqa: E402
from Orvane.WOE.Ordered_Bucketer import MonotoneWOEBinner  # noqa: E402
from role_table import Recipe  # noqa: E402

N = 120


def _frame():
    """x: integral scores with a few missing; z: floats; y: 0/1; g: object groups with a
    missing one."""
    rng = np.random.default_rng(5)
    x = rng.integers(0, 40, N).astype(float)
    x[::17] = np.nan
    z = np.round(rng.normal(size=N), 3)
    y = (rng.random(N) < 1 / (1 + np.exp(-(np.nan_to_num(x) - 20) / 8))).astype(float)
    y[:2] = [0.0, 1.0]
    g = np.array(["a", "b", "c"], dtype=object)[np.arange(N) % 3]
    g[::11] = None
    return pd.DataFrame({"x": x, "z": z, "y": y, "g": g})


def _keeper(table=False):
    k = okp.Odds_Keeper(_frame(), ["x", "z"], "y")
    k.fit(nbins=4)
    return k.get_mapping_table() if table else k


_TABLE = _keeper(table=True)
_KEEPER = _keeper()


def _table():
    return _TABLE.copy()


# The lower-case layout of the [a, b) mapping tables.
_VORLEX = pd.DataFrame({"var_name": ["x_woe"] * 3, "bin_no": [0, 1, 2],
                        "bin_value": ["[-inf, 12.0)", "[12.0, 25.0)", "[25.0, inf)"],
                        "woe": [0.4, 0.0, -0.3], "n": [1, 1, 1]})


def _vorlex_csv():
    import os
    import tempfile
    path = os.path.join(tempfile.mkdtemp(), "vorlex.csv")
    _VORLEX.to_csv(path, index=False)
    return path


# The settings forms the transforms take: a chi-square pair as a tuple or a list (empty: off),
# a tree seed of 0 (off) or a number, special values None or a list.
_TRANSFORM_FORMS = {"chi2_config": [(20, 0.95), [20, 0.95], (), None],
                    "tree_binning_seed": [0, 7, None], "spec_values": [None, [], [0.0]]}


def _binned():
    d = _frame()
    d["_bin_num_x"] = np.where(d["x"].isna(), 0, np.digitize(d["x"].fillna(0), [12, 25]) + 1)
    d["_bin_range_x"] = d["_bin_num_x"].map({0: "missing", 1: "low", 2: "mid", 3: "high"})
    return d


def _frames(r):
    """The frames (and series) of a result, for comparison; figures are left out."""
    return r


def _plots(r):
    import os
    return sorted(os.listdir("."))


def _title(r):
    import matplotlib.pyplot as plt
    return plt.gcf().axes[0].get_title()


def _group_summary():
    return ock.get_mapped_woe_summary(_frame(), _table(), "y", ["x", "z"], ["g"])


# The columns Odds_Keeper.fit and update_woe read from the frame the keeper holds.
_HELD_ROLES = {"train_data": "frame", "varlist": "names numeric in train_data",
               "dep": "target in train_data"}


def _settings(a):
    """The fit settings among a recipe's arguments (the others are the keeper's)."""
    return {k: v for k, v in a.items() if k not in _HELD_ROLES}


def _held_fit(a):
    k = okp.Odds_Keeper(a["train_data"], a["varlist"], a["dep"])
    k.fit(**_settings(a))
    return k.woe_dict


def _held_update(a):
    k = okp.Odds_Keeper(a["train_data"], [], a["dep"])
    k.update_woe(a["varlist"], include_missing=False, **_settings(a))
    return k.woe_dict


# The fit settings' forms: fillna None (the keeper's own missing value) or a number, a
# chi-square pair or none, a tree seed or none, special values.
_FIT_FORMS = {"fillna": [None, 0, -1.5], "chi2_config": [None, (), (20, 0.95)],
              "tree_binning_seed": [None, 0, 7], "spec_values": [[], [0.0]]}


def _binner_tables(b):
    return {f: t.drop(columns=[c for c in ("bin_label",) if c in t]) for f, t in
            b.get_final_bins().items()}


def _fitted_binner():
    return MonotoneWOEBinner(["x", "z"], "y", n_init_bins=6).fit(_frame())


RECIPES = [
    # ---- Odds_Kit ------------------------------------------------------------------------
    Recipe("Orvane.WOE.Odds_Kit.woe_transform", inout=True,
           make=lambda: {"train_df": _frame(), "var": "x", "dep": "y", "nbins": 4},
           accepts=_TRANSFORM_FORMS | {"ascending": [False, None, "descending"]},
           call=lambda a: ok.woe_transform(**a, include_missing=True)[1]),
    Recipe("Orvane.WOE.Odds_Kit.woe_transformation", inout=True,
           make=lambda: {"train_df": _frame(), "varlist": ["x", "z"], "dep": "y"},
           accepts=_TRANSFORM_FORMS | {"varlist": [("x", "z"), pd.Index(["x"])]},
           call=lambda a: ok.woe_transformation(**a, nbins=4)[1]),
    Recipe("Orvane.WOE.Odds_Kit.WOETransformer.transform", inout=True,
           make=lambda: {"train_df": _frame(), "varlist": ["x", "z"], "dep": "y"},
           call=lambda a: ok.WOETransformer(nbins=4).transform(**a)[1]),
    Recipe("Orvane.WOE.Odds_Kit.WOETransformer.transform_single", inout=True,
           make=lambda: {"train_df": _frame(), "var": "x", "dep": "y"},
           call=lambda a: ok.WOETransformer(nbins=4).transform_single(**a)[1]),
    Recipe("Orvane.WOE.Odds_Kit.get_woe_table", inout=True,
           make=lambda: {"data": _frame(), "var": "x", "dep": "y", "grp_name": "g"},
           roles={"grp_name": "names or name group in data"},
           accepts={"grp_name": [None, ""], "chi2_config": [None, ()],
                    "tree_binning_seed": [0, None], "spec_values": [None, []]},
           call=lambda a: ok.get_woe_table(**a, nbins=4)[0]),
    # the entry checks varlist's columns itself, after each variable's rows of the table
    Recipe("Orvane.WOE.Odds_Kit.mapping_woe",
           make=lambda: {"data": _frame(), "varlist": ["x", "z"], "woe_mapping_table": _table()},
           roles={"varlist": "names numeric in data"},
           accepts={"varlist": [("x", "z"), lambda: (v for v in ["x", "z"]),
                                pd.Index(["x", "z"]), []]},
           call=lambda a: ok.mapping_woe(**a)),
    Recipe("Orvane.WOE.Odds_Kit.convert_single_var_woe", inout=True,
           make=lambda: {"data": _frame(), "var": "x", "woe_mapping_table": _VORLEX.copy()},
           accepts={"missing_ref": [-1, 0, None]},
           call=lambda a: ok.convert_single_var_woe(**a)),
    Recipe("Orvane.WOE.Odds_Kit.WOEMappingTransformer.transform_single", inout=True,
           make=lambda: {"data": _frame(), "var": "x"},
           call=lambda a: ok.WOEMappingTransformer(_VORLEX.copy(),
                                                   suffix="_woe").transform_single(**a)),
    Recipe("Orvane.WOE.Odds_Kit.WOEMappingTransformer.transform",
           make=lambda: {"data": _frame(), "varlist": ["x"]},
           call=lambda a: ok.WOEMappingTransformer(_VORLEX.copy(), suffix="_woe").transform(**a)),
    Recipe("Orvane.WOE.Odds_Kit.woe_transform_vorlex",
           make=lambda: {"data": _frame(), "varlist": ["x"], "woe_mapping_path": _VORLEX.copy()},
           accepts={"woe_mapping_path": [_vorlex_csv, lambda: _VORLEX.rename(columns=str.upper)]},
           call=lambda a: ok.woe_transform_vorlex(**a, suffix="_woe")),
    Recipe("Orvane.WOE.Odds_Kit.is_monotonic",
           make=lambda: {"data": _frame().sort_values("x"), "column": "x"},
           accepts={"direction": ["increasing", "decreasing"],
                    "handle_nan": ["forward", "backward"]},
           call=lambda a: ok.is_monotonic(**a)),
    Recipe("Orvane.WOE.Odds_Kit.check_monotonicity",
           make=lambda: {"data": pd.DataFrame({"_bin_num_x": [0, 0, 1, 1, 2, 2],
                                               "x": [1.0, 2.0, 3.0, 4.0, 5.0, 6.0],
                                               "x_woe": [0.8, 0.8, 0.2, 0.2, -0.5, -0.5]}),
                         "var": "x"},
           call=lambda a: ok.check_monotonicity(**a)),
    # the out-of-time frame's columns, varied in it: read as the training frame's are
    Recipe("Orvane.WOE.Odds_Kit.woe_transformation", id="woe_transformation-oot", inout=True,
           make=lambda: {"train_df": _frame(), "varlist": ["x", "z"], "dep": "y",
                         "oot_df": _frame()},
           roles={"varlist": "names numeric in oot_df,train_df"}, vary=("varlist",),
           call=lambda a: ok.woe_transformation(**a, nbins=4)[0]["OOT"]),
    Recipe("Orvane.WOE.Odds_Kit.plot_monotonicity_check", project=_title,
           make=lambda: {"data": pd.DataFrame({"x": [0.3, 0.1, np.nan, 0.2],
                                               "AVG_BAD": [0.9, 0.1, 0.2, 0.3]}),
                         "column": "x"},
           call=lambda a: ok.plot_monotonicity_check(**a)),
    # ---- Odds_Chart_Kit ------------------------------------------------------------------
    Recipe("Orvane.WOE.Odds_Chart_Kit.get_woe_table",
           make=lambda: {"binning_res": _binned(), "var": "x", "dep": "y"},
           call=lambda a: ock.get_woe_table(**a)[0]),
    # var and the target in any letter case: the entry finds and reads them
    Recipe("Orvane.WOE.Odds_Chart_Kit.get_mapped_woe_summary_single",
           make=lambda: {"data": _frame(), "var": "x", "ref_woe_table": _table(),
                         "tgt_name": "y"},
           roles={"var": "numeric in data", "tgt_name": "target in data"},
           accepts={"tgt_name": ["Y"], "var": ["x_woe"]},
           call=lambda a: ock.get_mapped_woe_summary_single(**a)),
    Recipe("Orvane.WOE.Odds_Chart_Kit.get_mapped_woe_summary_grp",
           make=lambda: {"data": _frame(), "var": "x", "ref_woe_table": _table(),
                         "tgt_name": "y", "grp_name": "g"},
           roles={"grp_name": "names or name group in data", "tgt_name": "target in data"},
           accepts={"tgt_name": ["Y"], "grp_name": [["g"], None, "", []]},
           call=lambda a: ock.get_mapped_woe_summary_grp(**a)),
    Recipe("Orvane.WOE.Odds_Chart_Kit.get_mapped_woe_summary",
           make=lambda: {"data": _frame(), "ref_woe_table": _table(), "tgt_name": "y",
                         "varlist": ["x", "z"], "grp_name": "g"},
           roles={"grp_name": "names or name group in data", "tgt_name": "target in data"},
           accepts={"tgt_name": ["Y"], "varlist": [None, ("x",)], "grp_name": [["g"], None]},
           call=lambda a: ock.get_mapped_woe_summary(**a)),
    Recipe("Orvane.WOE.Odds_Chart_Kit.WOEAnalyzer.get_mapped_woe_summary",
           make=lambda: {"data": _frame(), "varlist": ["x", "z"], "grp_name": "g"},
           roles={"grp_name": "names or name group in data"},
           accepts={"tgt_name": ["Y"]},
           call=lambda a: ock.WOEAnalyzer(_table(), "y").get_mapped_woe_summary(**a)),
    Recipe("Orvane.WOE.Odds_Chart_Kit.WOEAnalyzer.get_mapped_woe_summary_grp",
           make=lambda: {"data": _frame(), "var": "x", "tgt_name": "y", "grp_name": "g"},
           roles={"grp_name": "names or name group in data", "tgt_name": "target in data"},
           accepts={"tgt_name": ["Y"]},
           call=lambda a: ock.WOEAnalyzer(_table()).get_mapped_woe_summary_grp(**a)),
    Recipe("Orvane.WOE.Odds_Chart_Kit.get_bivar_graph", project=_plots, drawing=True,
           make=lambda: {"data": _frame(), "varlist": ["x_woe"], "sep": "y",
                         "ref_woe_table": _table(), "save_dir": ".", "group": "g"},
           roles={"group": "group in data"},
           accepts={"sep": ["Y"], "save_dir": [None, ""], "group": [None, ""],
                    "varlist": [("x",)]},
           call=lambda a: ock.get_bivar_graph(**a)),
    Recipe("Orvane.WOE.Odds_Chart_Kit.align_bin_num",
           make=lambda: {"woe_table": _table(), "grp_woe_df": _group_summary(), "grp_name": ["g"]},
           call=lambda a: ock.align_bin_num(**a)),
    Recipe("Orvane.WOE.Odds_Chart_Kit.WOEAnalyzer.align_bin_num",
           make=lambda: {"woe_table": _table(), "grp_woe_df": _group_summary(), "grp_name": "g"},
           call=lambda a: ock.WOEAnalyzer().align_bin_num(**a)),
    Recipe("Orvane.WOE.Odds_Chart_Kit.WOEAnalyzer.get_woe_table",
           make=lambda: {"binning_res": _binned(), "var": "x", "dep": "y"},
           call=lambda a: ock.WOEAnalyzer(None, "y").get_woe_table(**a)[0]),
    Recipe("Orvane.WOE.Odds_Chart_Kit.WOEAnalyzer.get_mapped_woe_summary_single",
           make=lambda: {"data": _frame(), "var": "x", "tgt_name": "y"},
           roles={"var": "numeric in data", "tgt_name": "target in data"},
           accepts={"tgt_name": ["Y"], "var": ["x_woe"]},
           call=lambda a: ock.WOEAnalyzer(_table()).get_mapped_woe_summary_single(**a)),
    Recipe("Orvane.WOE.Odds_Chart_Kit.WOEAnalyzer.get_bivar_graph", project=_plots, drawing=True,
           make=lambda: {"data": _frame(), "varlist": ["x", "z"], "group": "g"},
           roles={"group": "group in data"},
           accepts={"group": [None, ""]},
           call=lambda a: ock.WOEAnalyzer(_table(), "y").get_bivar_graph(**a, save_dir=".")),
    # ---- Odds_Keeper ---------------------------------------------------------------------
    # the columns of varlist are mapping_woe's to check (after the table's rows)
    Recipe("Orvane.WOE.Odds_Keeper.transform",
           make=lambda: {"data": _frame(), "varlist": ["x", "z"], "woe_mapping_table": _table()},
           roles={"varlist": "names numeric in data"},
           accepts={"varlist": [("x", "z"), []]},
           call=lambda a: okp.transform(**a)),
    Recipe("Orvane.WOE.Odds_Keeper.Odds_Keeper.transform",
           make=lambda: {"data": _frame(), "varlist": ["x", "z"]},
           roles={"varlist": "names numeric in data"},
           accepts={"varlist": [None, ("x",), []], "data": [None]},
           call=lambda a: _KEEPER.transform(**a)),
    # varlist None: the keeper's own list, read under the same rule as a list given
    Recipe("Orvane.WOE.Odds_Keeper.Odds_Keeper.transform", id="Odds_Keeper.transform-varlist-None",
           make=lambda: {"self": _KEEPER, "data": _frame(), "varlist": None},
           roles={"varlist": "names numeric in data or self.varlist"},
           call=lambda a: a["self"].transform(a["data"], varlist=a["varlist"])),
    Recipe("Orvane.WOE.Odds_Keeper.get_overall_woe_table",
           make=lambda: {"odds_keeper": _KEEPER, "data": _frame(), "varlist": ["x", "z"]},
           accepts={"varlist": [None, ("x",)]},
           call=lambda a: okp.get_overall_woe_table(**a)),
    Recipe("Orvane.WOE.Odds_Keeper.get_group_woe_table",
           make=lambda: {"odds_keeper": _KEEPER, "data": _frame(), "group": "g",
                         "varlist": ["x", "z"]},
           call=lambda a: okp.get_group_woe_table(**a)),
    Recipe("Orvane.WOE.Odds_Keeper.get_overall_woe_table", id="get_overall_woe_table-varlist-None",
           make=lambda: {"odds_keeper": _KEEPER, "data": _frame(), "varlist": None},
           call=lambda a: okp.get_overall_woe_table(**a), vary=("varlist",)),
    Recipe("Orvane.WOE.Odds_Keeper.get_group_woe_table", id="get_group_woe_table-varlist-None",
           make=lambda: {"odds_keeper": _KEEPER, "data": _frame(), "group": "g",
                         "varlist": None},
           call=lambda a: okp.get_group_woe_table(**a), vary=("varlist",)),
    Recipe("Orvane.WOE.Odds_Keeper.plot_bivar_graph_func", project=_plots, drawing=True,
           make=lambda: {"data": _frame(), "varlist": ["x"], "dep": "y",
                         "ref_woe_table": _table(), "group": "g", "save_dir": "."},
           roles={"group": "group in data"},
           accepts={"dep": ["Y"], "group": [None, ""], "save_dir": [None, ""]},
           call=lambda a: okp.plot_bivar_graph_func(**a)),
    # fit and update_woe read the frame the keeper holds: the recipe makes it an argument
    Recipe("Orvane.WOE.Odds_Keeper.Odds_Keeper.fit", inout=True,
           make=lambda: {"train_data": _frame(), "varlist": ["x", "z"], "dep": "y", "nbins": 4},
           roles=_HELD_ROLES, vary=("varlist", "dep"), accepts=_FIT_FORMS,
           call=lambda a: _held_fit(a)),
    Recipe("Orvane.WOE.Odds_Keeper.Odds_Keeper.update_woe", inout=True,
           make=lambda: {"train_data": _frame(), "varlist": ["x", "z"], "dep": "y", "nbins": 4},
           roles=_HELD_ROLES, vary=("varlist", "dep"), accepts=_FIT_FORMS,
           call=lambda a: _held_update(a)),
    Recipe("Orvane.WOE.Odds_Keeper.Odds_Keeper.plot_bivar_graph", project=_plots, drawing=True,
           make=lambda: {"self": _KEEPER, "data": _frame(), "group": "g", "dirname": ".",
                         "varlist": ["x", "z"]},
           roles={"group": "group in data"},
           accepts={"group": [None, ""], "varlist": [None, ("x",)]},
           call=lambda a: a["self"].plot_bivar_graph(a["data"], a["group"], a["dirname"],
                                                     varlist=a["varlist"])),
    # ---- Ordered_Bucketer ----------------------------------------------------------------
    Recipe("Orvane.WOE.Ordered_Bucketer.MonotoneWOEBinner.fit", project=_binner_tables,
           make=lambda: {"self": MonotoneWOEBinner(["x", "z"], "y", n_init_bins=6),
                         "df": _frame()},
           call=lambda a: a["self"].fit(a["df"])),
    Recipe("Orvane.WOE.Ordered_Bucketer.MonotoneWOEBinner.refine_chi2", project=_binner_tables,
           make=lambda: {"self": _fitted_binner(), "df": _frame()},
           call=lambda a: a["self"].refine_chi2(a["df"], chi2_p=0.5)),
    Recipe("Orvane.WOE.Ordered_Bucketer.MonotoneWOEBinner.refine_dtree", project=_binner_tables,
           make=lambda: {"self": _fitted_binner(), "df": _frame()},
           call=lambda a: a["self"].refine_dtree(a["df"], max_bins=3)),
]
