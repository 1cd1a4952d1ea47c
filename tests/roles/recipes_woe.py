"""Recipes of the WOE modules (WOE tables, transforms, mapping, charts, the keeper and the
binner) for the generated role table."""
import io
import itertools
import os
import pathlib
from decimal import Decimal

import matplotlib

matplotlib.use("Agg")

import numpy as np  # noqa: E402
import pandas as pd  # noqa: E402
from PIL import Image  # noqa: E402

import Orvane.WOE.Odds_Chart_Kit as ock  # noqa: E402
import Orvane.WOE.Odds_Keeper as okp  # noqa: E402
import Orvane.WOE.Odds_Kit as ok  # noqa: E402
from Orvane.WOE.Odds_Workbook import OddsWorkbook, get_woe_plot_report_new  # noqa: E402
from Orvane.WOE.Ordered_Bucketer import MonotoneWOEBinner  # noqa: E402
from role_table import Recipe  # noqa: E402
from SheetForge.SheetForge import SheetForge  # noqa: E402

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
    import atexit
    import os
    import shutil
    import tempfile
    folder = tempfile.mkdtemp(prefix="orvane_recipe_vorlex_")
    atexit.register(shutil.rmtree, folder, True)
    path = os.path.join(folder, "vorlex.csv")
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
           accepts=_TRANSFORM_FORMS | {"varlist": [("x", "z"), pd.Index(["x"]), []]},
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
                                pd.Index(["x", "z"]), [], {"x"}]},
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


# ---- Ordered_Bucketer and Odds_Workbook: the forms their documentation accepts ---------------
# Each recipe passes every setting it makes, so a form put in place of one reaches the entry.

def _fit_settings(a, names):
    return {k: a[k] for k in names if k in a}


def _cate_frame():
    d = _frame()
    d["c"] = np.array(["p", "q", "r", "s"], dtype=object)[np.arange(N) % 4]
    d.loc[d.index[::13], "c"] = None
    return d


def _cate_binner():
    return MonotoneWOEBinner(["x"], "y", n_init_bins=6, cate_feats=["c"],
                             special_values=[None]).fit(_cate_frame())


_FIT_ARGS = ("chi2_binning", "chi2_p", "chi2_init_size", "n_jobs")
_SETTINGS = ("feature_cols", "target_col", "n_init_bins", "min_bin_size", "min_n_bins", "eps",
             "missing_woe", "special_values", "cate_feats", "bin_label_decimals")


class _SheetWriter:
    """The writer operations the WOE report sheet calls, recording the sheet handle of each;
    pictures come back as 40 rows by 9 columns, blocks with their written range."""

    def __init__(self):
        self.loc, self.gap_number, self.handles = (0, 0), 1, []

    def add_worksheet(self, name=None, cell_scale=None):
        return ("sheet", name)

    def get_curr_loc(self):
        return self.loc

    def reset_curr_loc(self, loc):
        self.loc = tuple(loc)

    def merge_col(self, ws, loc=None, ncols=1, text="", cformat=None, skipby="row"):
        self.handles.append(ws)

    def _resize_image(self, imgPath, resize, outPath):
        pass

    def insert_image(self, ws, figPath, retCellRange=None):
        self.handles.append(ws)
        return [self.loc[0], self.loc[1], self.loc[0] + 40, self.loc[1] + 9]

    def write_dataframe(self, ws, df, title=None, index=False, header=True, retCellRange=None):
        self.handles.append(ws)
        r, c = self.loc
        last = r + len(df) - (title is None)
        self.loc = (last + 1 + self.gap_number, c)
        return [r, c, last, c + len(df.columns) - (not index)]

    def set_color_scale(self, ws, cell_range, colors):
        self.handles.append(ws)

    def set_cell_format(self, ws, cell_range, cformat):
        self.handles.append(ws)

    def close_workbook(self):
        pass


_CHART_DIR = []


def _chart_dir():
    """A folder with the chart files of x for the groups "g" and 3 (made once)."""
    if not _CHART_DIR:
        import atexit
        import shutil
        import tempfile

        folder = tempfile.mkdtemp(prefix="orvane_recipe_charts_")
        atexit.register(shutil.rmtree, folder, True)
        for name in ("x", "x_g", "x_3"):
            open(f"{folder}/{name}.png", "wb").close()
        _CHART_DIR.append(folder)
    return _CHART_DIR[0]


def _report_frame():
    d = _frame()
    return d.assign(x_woe=np.where(d["x"] > 20, 0.5, -0.5))


def _means(data, varlist, groupby, spec_missing_value=None):
    return pd.DataFrame({"g": ["a", "b"], "attribute": ["x", "x"], "N_ALL": [2, 2],
                         "N": [2, 1], "MISSING_RATE": [0.0, 0.5]})


class _WithGet:
    """Explanations held by an object that only has get."""

    def get(self, key, default=""):
        return f"about {key}"


def _workbook():
    return OddsWorkbook(_SheetWriter(), _report_frame(), ["x"], proc_means_func=_means)


_WB = "Orvane.WOE.Odds_Workbook."
_MB = "Orvane.WOE.Ordered_Bucketer.MonotoneWOEBinner."

RECIPES += [
    Recipe(_MB + "__init__", id="Ordered_Bucketer.MonotoneWOEBinner-settings",
           make=lambda: {"feature_cols": ["x", "z"], "target_col": "y", "n_init_bins": 6,
                         "min_bin_size": 0.03, "min_n_bins": 2, "eps": 1e-6, "missing_woe": 0.0,
                         "special_values": None, "cate_feats": None, "bin_label_decimals": None},
           call=lambda a: MonotoneWOEBinner(**_fit_settings(a, _SETTINGS)),
           project=lambda b: (b.feature_cols, b.n_init_bins, b.min_n_bins),
           # any number for an int setting (truncated), any real number or object that
           # converts to a float for a float one, None or a list for the lists, and special
           # values of any kind (None and NaN mark missing values)
           accepts={"n_init_bins": [7.9, np.int64(5), True],
                    "min_bin_size": [1, np.float32(0.1), Decimal("0.05"), -1],
                    "min_n_bins": [2.5, np.int64(3)],
                    "eps": [0, Decimal("1e-6")],
                    "missing_woe": [-1, np.float64(0.25), Decimal("-0.5")],
                    "special_values": [[], [-1, None, float("nan"), -100, -1], [-1, "nan"],
                                       [np.float64("nan")]],
                    "cate_feats": [[], ["x"], ["x", "x"]],
                    "bin_label_decimals": [7.9, 0, np.int64(2)],
                    # a name given twice is fitted once; none is an empty binner
                    "feature_cols": [["x", "z", "x"], []]}),
    Recipe(_MB + "fit", id="Ordered_Bucketer.MonotoneWOEBinner.fit-settings",
           project=_binner_tables,
           make=lambda: {"self": MonotoneWOEBinner(["x", "z"], "y", n_init_bins=6),
                         "df": _frame(), "chi2_binning": False, "chi2_p": 0.99,
                         "chi2_init_size": 1000, "n_jobs": 1},
           call=lambda a: a["self"].fit(a["df"], **_fit_settings(a, _FIT_ARGS)),
           accepts={"chi2_binning": ["no", [], 1, None],
                    "chi2_p": [1, np.float32(0.5), Decimal("0.9")],
                    "chi2_init_size": [1000.0, 2.9, True],
                    "n_jobs": [1.9, True, np.int64(1)]}),
    Recipe(_MB + "refine_chi2", id="Ordered_Bucketer.MonotoneWOEBinner.refine_chi2-settings",
           project=_binner_tables,
           make=lambda: {"self": _fitted_binner(), "df": _frame(), "features": None,
                         "chi2_p": 0.5, "chi2_init_size": 1000, "n_jobs": 1},
           call=lambda a: a["self"].refine_chi2(
               a["df"], **_fit_settings(a, ("features",) + _FIT_ARGS)),
           accepts={"features": [["x"], [], ["x", "x"]],
                    "chi2_p": [1, Decimal("0.5")],
                    "chi2_init_size": [50.9, True],
                    "n_jobs": [1.9, True]}),
    Recipe(_MB + "refine_dtree", id="Ordered_Bucketer.MonotoneWOEBinner.refine_dtree-settings",
           project=_binner_tables,
           make=lambda: {"self": _fitted_binner(), "df": _frame(), "features": None,
                         "max_bins": 3, "min_samples_leaf": 0.05, "monotone": True, "n_jobs": 1},
           call=lambda a: a["self"].refine_dtree(a["df"], **_fit_settings(
               a, ("features", "max_bins", "min_samples_leaf", "monotone", "n_jobs"))),
           # min_samples_leaf of 1 or more is a row count
           accepts={"features": [["z"], []],
                    "max_bins": [3.9, np.int64(4)],
                    "min_samples_leaf": [20, Decimal("0.1"), np.float64(0.2)],
                    "monotone": ["", "yes", 0, None],
                    "n_jobs": [1.9, True]}),
    Recipe(_MB + "refine_cate", id="Ordered_Bucketer.MonotoneWOEBinner.refine_cate-settings",
           project=_binner_tables,
           make=lambda: {"self": _cate_binner(), "features": None, "max_bins": 2,
                         "min_bin_size": 0.0, "badrate_tol": None},
           call=lambda a: a["self"].refine_cate(**_fit_settings(
               a, ("features", "max_bins", "min_bin_size", "badrate_tol"))),
           # numeric features are skipped, a name may repeat; a share not above 0 is no rule
           accepts={"features": [["c"], ["c", "c"], ["x", "c"], []],
                    "max_bins": [2.9, True, np.int64(3)],
                    "min_bin_size": [0, -1, Decimal("0.01")],
                    "badrate_tol": [0, 1, Decimal("0.1"), np.float64(0.2)]}),
    Recipe(_MB + "apply_woe", id="Ordered_Bucketer.MonotoneWOEBinner.apply_woe-settings",
           make=lambda: {"self": _cate_binner(), "data": _cate_frame(), "suffix": "_woe",
                         "inplace": False},
           call=lambda a: a["self"].apply_woe(a["data"], suffix=a["suffix"],
                                              inplace=a["inplace"]),
           accepts={"suffix": ["", "_W"], "inplace": ["yes", 0, None, [1]]}),
    # in place: the WOE columns go into the caller's frame
    Recipe(_MB + "apply_woe", id="Ordered_Bucketer.MonotoneWOEBinner.apply_woe-inplace",
           make=lambda: {"self": _cate_binner(), "data": _cate_frame(), "suffix": "_woe",
                         "inplace": True},
           call=lambda a: a["self"].apply_woe(a["data"], suffix=a["suffix"],
                                              inplace=a["inplace"]),
           inout=True, accepts={"suffix": ["_W"]}),
    Recipe(_MB + "load_woe_bins", id="Ordered_Bucketer.MonotoneWOEBinner.load_woe_bins-forms",
           make=lambda: {"self": MonotoneWOEBinner([], "y"),
                         "bins_dict": _cate_binner().get_final_bins()},
           call=lambda a: a["self"].load_woe_bins(a["bins_dict"]),
           project=lambda b: list(b._results),
           # the saved tables, the edges-and-WOE-map payload, or nothing at all
           accepts={"bins_dict": [
               {"x": {"edges": [12.0, 25.0], "woe_map": {0: -0.4, 1: 0.0, 2: 0.6}}},
               {"x": {"edges": [12.0], "woe_map": {0: -0.4, 1: 0.5}, "missing_woe": 0.1,
                      "total_iv": 0.2}},
               {}]}),
    Recipe(_MB + "plot_woe_graph", id="Ordered_Bucketer.MonotoneWOEBinner.plot_woe_graph-forms",
           drawing=True,
           make=lambda: {"self": _fitted_binner(), "graph_path": "charts", "group_name": None,
                         "_df_for_group": None, "dpi": 20, "figsize": (3, 2)},
           call=lambda a: a["self"].plot_woe_graph(
               a["graph_path"], group_name=a["group_name"], _df_for_group=a["_df_for_group"],
               dpi=a["dpi"], figsize=a["figsize"]),
           # overall charts never read the group frame, whatever it holds
           accepts={"dpi": [20.9, np.int64(20)], "figsize": [(3.5, 2)],
                    "_df_for_group": ["not read", lambda: _frame()]}),
    Recipe(_WB + "get_woe_plot_report_new", id="WOE.Odds_Workbook.get_woe_plot_report_new",
           make=lambda: {"em": _SheetWriter(), "ws": ("sheet", "S"), "woe_plot_dir": _chart_dir(),
                         "grp_name": "g", "varlist": ["x"], "means_rpt": _means(None, 0, 0),
                         "var_dict": {"x": "about x"}},
           call=lambda a: (get_woe_plot_report_new(**a), a["em"].handles),
           # the writer and the sheet handle are passed through unchecked; a folder as a
           # path object; a group as a number (its decimal text); any iterable of names;
           # explanations from anything with get
           accepts={"ws": ["sheet handle", 0, None, lambda: object()],
                    "woe_plot_dir": [lambda: pathlib.Path(_chart_dir())],
                    "grp_name": [3],
                    "varlist": [("x",), lambda: (v for v in ["x", "none"]), lambda: pd.Index(["x"]),
                                lambda: pd.Series(["x"]), {"x"}, []],
                    "means_rpt": [None],
                    "var_dict": [None, {}, lambda: _WithGet(), lambda: pd.Series({"x": "s"})]}),
    Recipe(_WB + "OddsWorkbook.__init__", id="WOE.Odds_Workbook.OddsWorkbook",
           make=lambda: {"em": _SheetWriter(), "data": _report_frame(), "valid_varlist": ["x"],
                         "woe_suffix": "_woe", "proc_means_func": _means,
                         "missing_rate_ref": 0.95, "default_var_dict": None},
           call=lambda a: OddsWorkbook(**a).full_var_list,
           # the writer is kept as given; the missing-value reference goes to the statistics
           # as given (None: none, a list: each); a name not in the frame is only warned of
           accepts={"em": [None, 1, "writer"],
                    "missing_rate_ref": [None, [0.95, -1], "NA", Decimal("0.5")],
                    "proc_means_func": [None, lambda: len],
                    "default_var_dict": [{}, {"x": "about x"}],
                    "woe_suffix": ["", "_W"],
                    "valid_varlist": [[], ["x", "not a column"]]}),
    Recipe(_WB + "OddsWorkbook.add_group", id="WOE.Odds_Workbook.OddsWorkbook.add_group",
           make=lambda: {"self": _workbook(), "group_name": "g", "woe_plot_dir": _chart_dir(),
                         "sheet_name": None, "cell_scale": (1, 2), "var_dict": None},
           call=lambda a: (a["self"].add_group(**{k: v for k, v in a.items() if k != "self"}),
                           a["self"].em.handles),
           # cell_scale goes to the writer unchanged
           accepts={"sheet_name": ["Own"], "cell_scale": [(2, 1), ()],
                    "var_dict": [{}, {"x": "about x"}]}),
]


# ---- SheetForge: the writer's documented forms -----------------------------------------------

_BOOKS = itertools.count()


def _book_path():
    return f"{_chart_dir()}/book{next(_BOOKS)}.xlsx"


def _picture():
    path = f"{_chart_dir()}/picture.png"
    if not os.path.exists(path):
        Image.new("RGB", (40, 30), "red").save(path, format="PNG")
    return path


def _sheet(**more):
    em = SheetForge(_book_path())
    return {"self": em, "ws": em.add_worksheet(name="S"), **more}


def _on_sheet(method):
    """Calls the writer's `method` with the recipe's arguments, then writes the book."""
    def call(a):
        em = a["self"]
        out = getattr(em, method)(**{k: v for k, v in a.items() if k != "self"})
        em.close_workbook()
        return out
    return call


_SF = "SheetForge.SheetForge.SheetForge."

RECIPES += [
    Recipe(_SF + "__init__", id="SheetForge",
           make=lambda: {"filepath": _book_path(), "verbose": False, "gap_number": 1},
           call=lambda a: SheetForge(**a).close_workbook(),
           accepts={"filepath": [lambda: pathlib.Path(_book_path()), lambda: io.BytesIO()],
                    "verbose": [None, "yes"], "gap_number": [0, 2.0, np.int64(3)]}),
    Recipe(_SF + "add_worksheet", id="SheetForge.add_worksheet",
           make=lambda: {"self": SheetForge(_book_path()), "name": None, "cell_scale": None},
           call=_on_sheet("add_worksheet"),
           accepts={"name": ["Bivar_g", "x" * 31], "cell_scale": [(1, 2), [2.0, 1.5]]}),
    Recipe(_SF + "merge_col", id="SheetForge.merge_col",
           make=lambda: _sheet(loc=None, ncols=3, text="title", cformat=None, skipby="row"),
           call=_on_sheet("merge_col"),
           # a cell's content of any kind; named formats or format properties
           accepts={"loc": [(1, 2), [0, 0]], "ncols": [1, np.int64(2)],
                    "text": [7, 1.5, None, True, "=1+1"],
                    "cformat": ["BLUE_H1", "TEXT_NO_FORMAT", {"bold": True}],
                    "skipby": ["col", None]}),
    Recipe(_SF + "write_dataframe", id="SheetForge.write_dataframe",
           make=lambda: _sheet(df=pd.DataFrame({"a": [1.5, np.nan], "b": ["x", None]}),
                               title=None, index=False, header=True, titleformat=None,
                               retCellRange=None),
           call=_on_sheet("write_dataframe"),
           accepts={"title": ["Means for x"], "index": [True, 1], "header": [False, 0],
                    "titleformat": ["BLUE_H4", {"italic": True}], "retCellRange": ["value"]}),
    Recipe(_SF + "set_cell_format", id="SheetForge.set_cell_format",
           make=lambda: _sheet(cell_range=[0, 0, 2, 3], cformat="NUM%.2"),
           call=_on_sheet("set_cell_format"),
           accepts={"cell_range": [(0, 0, 0, 0), lambda: np.array([0, 0, 1, 1])],
                    "cformat": [{"bg_color": "#F8696B"}, "BLUE_H1"]}),
    Recipe(_SF + "set_color_scale", id="SheetForge.set_color_scale",
           make=lambda: _sheet(cell_range=[0, 0, 2, 0], colors=("#FFFFFF", "#F8696B")),
           call=_on_sheet("set_color_scale"),
           # two or three colours; a range whose last row comes before its first
           accepts={"colors": [("#FFFFFF", "#FFEB84", "#F8696B"), ["#000000", "#FFFFFF"]],
                    "cell_range": [[2, 0, 0, 0]]}),
    Recipe(_SF + "insert_image", id="SheetForge.insert_image",
           make=lambda: _sheet(figPath=_picture(), figScale=(1, 1), skipby="row",
                               retCellRange=None),
           call=_on_sheet("insert_image"),
           accepts={"figPath": [lambda: pathlib.Path(_picture())],
                    "figScale": [(0.62, 0.62), [2, 1]], "skipby": ["col", None],
                    "retCellRange": ["value"]}),
    Recipe(_SF + "reset_curr_loc", id="SheetForge.reset_curr_loc",
           make=lambda: {"self": SheetForge(_book_path()), "loc": (3, 4)},
           call=_on_sheet("reset_curr_loc"),
           accepts={"loc": [[0, 0], lambda: np.array([1, 1]), (np.int64(2), 5.0)]}),
]
