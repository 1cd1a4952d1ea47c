"""Bad-input sweep over the WOE table, chart and workflow modules (Odds_Kit, Odds_Chart_Kit,
odds_sketch, Odds_Keeper, Odds_Workbook): every awkward frame and every parameter given a
value of a wrong kind gives a result or a clear Python error, never a crash, a hang or a C++
message, and the caller's frames are unchanged beyond the bin columns the binning documents
adding. Each probe runs in a child process inside its own folder; charts are saved there
and never shown."""
import functools

import numpy as np
import pandas as pd
import pytest

from Orvane.WOE import Odds_Chart_Kit as ock
from Orvane.WOE import Odds_Keeper as okp
from Orvane.WOE import Odds_Kit as ok
from Orvane.WOE import Odds_Workbook as owb
from Orvane.WOE import odds_sketch as osk
from SheetForge.SheetForge import SheetForge

from sweep_kit import (check_frames, check_good_input, check_params, frame_groups, normal,
                       param_groups, target, warm_up)


def prep(df):
    """The columns these calls read besides x and y: a second variable and a group column."""
    n = len(df)
    df["z"] = np.cos(np.arange(n, dtype=float))
    df["g"] = np.where(np.arange(n) % 2 == 0, "a", "b")


def good():
    df = pd.DataFrame({"x": normal, "y": target()})
    prep(df)
    return df


@functools.lru_cache(maxsize=None)
def keeper():
    """An Odds_Keeper fitted on good data (first made in the warm-up's folder)."""
    k = okp.Odds_Keeper(good(), ["x", "z"], "y", graph_save_dir=".")
    k.fit(nbins=4)
    return k


def ref_table():
    return keeper().get_mapping_table()


def group_bin_table():
    """The second chart module's table: three bins of x in two groups."""
    rows = []
    for g, shift in (("a", 0.0), ("b", 0.1)):
        for b in range(3):
            rows.append(dict(Var_Name="x", Bin_No=b, Bin_Value=f"bin{b}", Group_Name=g,
                             n=10 + b, n1=2 + b, p=(0.2, 0.3, 0.5)[b], tr=0.2 + 0.1 * b + shift,
                             lift=0.8 + 0.2 * b, woe=-0.5 + 0.5 * b, iv=0.01 * (b + 1)))
    return pd.DataFrame(rows)


def vorlex_table():
    """The lower-case mapping layout: three intervals of x."""
    return pd.DataFrame({"var_name": "x_woe", "bin_no": [0, 1, 2],
                         "bin_value": ["[-inf, -0.5)", "[-0.5, 0.5)", "[0.5, inf)"],
                         "woe": [-0.4, 0.1, 0.5], "n": [12, 16, 12]})


def woe_frame():
    return keeper().transform(good())


def mapped_summary():
    return ock.get_mapped_woe_summary_single(good(), "x", ref_table(), "y")


def mapped_group_summary():
    return ock.get_mapped_woe_summary_grp(good(), "x", ref_table(), "y", grp_name="g")


def fit_and_transform(df):
    k = okp.Odds_Keeper(df, ["x", "z"], "y")
    k.fit(nbins=4)
    return k.transform(df)


def workbook_group(df, folder="no_charts"):
    em = SheetForge("report.xlsx")
    try:
        owb.OddsWorkbook(em, df, ["x", "z"]).add_group("g", folder)
    finally:
        em.close_workbook()


CALLS = {
    "woe_transform": lambda df: ok.woe_transform(df, "x", "y", 4),
    "woe_transform_chi2": lambda df: ok.woe_transform(df, "x", "y", 4, include_missing=True,
                                                      chi2_config=(20, 0.9)),
    "get_woe_table": lambda df: ok.get_woe_table(df, "x", "y", grp_name="g", nbins=4),
    "woe_transformation": lambda df: ok.woe_transformation(df, ["x", "z"], "y", oot_df=df,
                                                           nbins=4),
    "mapping_woe": lambda df: ok.mapping_woe(df, ["x", "z"], ref_table()),
    "WOEMappingTransformer": lambda df: ok.WOEMappingTransformer(vorlex_table()).transform(
        df, ["x"]),
    "is_monotonic": lambda df: ok.is_monotonic(df, "x"),
    "mapped_summary": lambda df: ock.get_mapped_woe_summary(df, ref_table(), "y", ["x", "z"]),
    "mapped_summary_grp": lambda df: ock.get_mapped_woe_summary_grp(df, "x", ref_table(), "y",
                                                                    grp_name="g"),
    "get_bivar_graph": lambda df: ock.get_bivar_graph(keeper().transform(df), ["x"], None,
                                                      ref_table(), ".", group="g"),
    "keeper_fit": lambda df: fit_and_transform(df),
    "keeper_transform": lambda df: keeper().transform(df),
    "overall_woe_table": lambda df: okp.get_overall_woe_table(keeper(), df),
    "group_woe_table": lambda df: okp.get_group_woe_table(keeper(), df, "g"),
    "workbook_group": workbook_group,
}

# Faults of modules mended elsewhere, as (call, frame) or (target, param, value).
KNOWN = {}


@pytest.fixture(scope="module", autouse=True)
def imported():
    warm_up(CALLS.values(), good, prep)


def cast_report_variables(before):
    """OddsWorkbook casts the report's variables to float in the caller's frame, all of
    them or (when one does not convert) none."""
    if list(before.columns).count("x") != 1:
        return before
    try:
        return before.assign(**before[["x", "z"]].astype(float))
    except (TypeError, ValueError):
        return before


@pytest.mark.parametrize("call_name, frame_name", frame_groups(CALLS, KNOWN))
def test_bad_frames(call_name, frame_name, tmp_path):
    expect = cast_report_variables if call_name == "workbook_group" else None
    check_frames(call_name, frame_name, CALLS, tmp_path, KNOWN, prep=prep, keep_added=True,
                 expect=expect)


def method(make, name):
    """A call of make(**ctor).name(**rest), ctor being the arguments make names."""
    import inspect
    ctor_params = list(inspect.signature(make).parameters)

    def call(**kw):
        ctor = {k: kw.pop(k) for k in ctor_params if k in kw}
        return getattr(make(**ctor), name)(**kw)
    return call


def sheet_call(name):
    def call(**kw):
        em = SheetForge("report.xlsx")
        try:
            ws = em.add_worksheet("s")
            return getattr(em, name)(ws, **kw)
        finally:
            em.close_workbook()
    return call


TARGETS = {
    "woe_transform": (ok.woe_transform,
                      dict(train_df=good, var="x", dep="y", nbins=4, oot_df=good,
                           chi2_config=(20, 0.9),
                           tree_binning_seed=None, precision=3, include_missing=True,
                           spec_values=[0.0], ret_woe_table=True, check_monotonicity=True)),
    "get_woe_table": (ok.get_woe_table, dict(data=good, var="x", dep="y", grp_name="g", nbins=4,
                                             precision=3, tree_binning_seed=1)),
    "mapping_woe": (ok.mapping_woe, dict(data=good, varlist=["x"], woe_mapping_table=ref_table,
                                         suffix="_w", drop_bin_info=False)),
    "WOEMappingTransformer": (method(ok.WOEMappingTransformer, "transform"),
                              dict(woe_mapping_table=vorlex_table, missing_ref=-1, ret_bin_no=True,
                                   data=good, varlist=["x"])),
    "WOETransformer": (method(ok.WOETransformer, "transform"),
                       dict(nbins=4, precision=3, chi2_config=None, spec_values=[0.0],
                            train_df=good, varlist=["x", "z"], dep="y", oot_df=good)),
    "is_monotonic": (ok.is_monotonic, dict(data=good, column="x", direction="increasing",
                                           strict=True, handle_nan="fill")),
    "mapped_summary": (ock.get_mapped_woe_summary,
                       dict(data=good, ref_woe_table=ref_table, tgt_name="y", varlist=["x"],
                            grp_name="g")),
    "WOEPlotter.plot": (method(ock.WOEPlotter, "plot"),
                        dict(woe_df=mapped_summary, var_rename="xx", to_show=False,
                             save_dir=".", fig_name="x.png")),
    "plot_woe_group": (ock.plot_woe_group,
                       dict(woe_grp_df=mapped_group_summary, grp_name="g", var_rename="xx",
                            to_show=False, save_dir=".", fig_name="xg.png")),
    "sketch_plot_woe": (osk.plot_woe, dict(woe_df=lambda: group_bin_table().query(
        "Group_Name == 'a'"), var_rename="xx", to_show=False, save_dir=".")),
    "sketch_plot_woe_group": (osk.plot_woe_group, dict(woe_grp_df=group_bin_table,
                                                       var_rename="xx", to_show=False,
                                                       save_dir=".")),
    "cre_psi_table": (osk.cre_psi_table, dict(woe_grp_df=group_bin_table,
                                              exp_values=[0.2, 0.3, 0.5], value_name="p")),
    "extract_group_value": (osk.extract_group_value, dict(woe_grp_df=group_bin_table,
                                                          value_name="woe")),
    "keeper_fit": (lambda train_data, varlist, dep, **kw:
                   okp.Odds_Keeper(train_data, varlist, dep, graph_save_dir="").fit(**kw),
                   dict(train_data=good, varlist=["x", "z"], dep="y", nbins=4, equal_freq=False,
                        tree_binning_seed=None, chi2_config=None, precision=3,
                        min_bin_prop=0.05, include_missing=True, fillna=-1, spec_values=[0.0])),
    "keeper_transform": (lambda **kw: keeper().transform(**kw),
                         dict(data=good, varlist=["x"])),
    "keeper_plot": (lambda **kw: keeper().plot_bivar_graph(**kw),
                    dict(data=good, group="g", dirname=".", varlist=["x"])),
    "save_mapping_table": (lambda **kw: keeper().save_mapping_table(**kw),
                           dict(save_dir="table.csv")),
    "transform_func": (okp.transform, dict(data=good, varlist=["x"], woe_mapping_table=ref_table,
                                           woe_suffix="_w")),
    "group_woe_table": (lambda **kw: okp.get_group_woe_table(keeper(), **kw),
                        dict(data=good, group="g", varlist=["x"])),
    "OddsWorkbook": (lambda folder, group_name, sheet_name, cell_scale, **kw:
                     workbook_add(folder, group_name, sheet_name, cell_scale, **kw),
                     dict(folder="no_charts", group_name="g", sheet_name="S", cell_scale=(1, 2),
                          data=woe_frame, valid_varlist=["x"], woe_suffix="_woe",
                          missing_rate_ref=0.9,
                          default_var_dict={"x": "the x"})),
    "get_woe_plot_report_new": (lambda **kw: report_sheet(**kw),
                                dict(woe_plot_dir="no_charts", grp_name="g", varlist=["x"],
                                     means_rpt=None, var_dict={"x": "the x"})),
    "SheetForge": (lambda filepath, verbose, gap_number: SheetForge(
        filepath, verbose, gap_number).close_workbook(),
        dict(filepath="book.xlsx", verbose=False, gap_number=2)),
    "add_worksheet": (lambda **kw: sheet_forge_add(**kw), dict(name="s", cell_scale=(1, 2))),
    "write_dataframe": (sheet_call("write_dataframe"),
                        dict(df=good, title="t", index=True, header=True, retCellRange=None)),
    "merge_col": (sheet_call("merge_col"), dict(loc=(0, 0), ncols=3, text="t", skipby="col")),
    "set_color_scale": (sheet_call("set_color_scale"), dict(cell_range=[0, 0, 2, 1],
                                                            colors=("#FFFFFF", "#F8696B"))),
    "insert_image": (sheet_call("insert_image"), dict(figPath=lambda: small_png(),
                                                      figScale=(1, 1), skipby="row")),
    "reset_curr_loc": (lambda **kw: SheetForge("book.xlsx").reset_curr_loc(**kw),
                       dict(loc=(1, 2))),
}


def small_png():
    """A small chart file in the working folder; returns its name."""
    import matplotlib.pyplot as plt
    fig, ax = plt.subplots(figsize=(1, 1))
    fig.savefig("img.png")
    plt.close(fig)
    return "img.png"


def workbook_add(folder, group_name, sheet_name, cell_scale, **kw):
    em = SheetForge("report.xlsx")
    try:
        owb.OddsWorkbook(em, **kw).add_group(group_name, folder, sheet_name=sheet_name,
                                             cell_scale=cell_scale)
    finally:
        em.close_workbook()


def report_sheet(**kw):
    em = SheetForge("report.xlsx")
    try:
        owb.get_woe_plot_report_new(em, em.add_worksheet("s"), **kw)
    finally:
        em.close_workbook()


def sheet_forge_add(**kw):
    em = SheetForge("report.xlsx")
    try:
        em.add_worksheet(**kw)
    finally:
        em.close_workbook()


@pytest.mark.parametrize("target_name, param, wrong", param_groups(TARGETS, KNOWN))
def test_wrong_kind_of_argument(target_name, param, wrong, tmp_path):
    check_params(target_name, param, wrong, TARGETS, tmp_path, KNOWN, keep_added=True)


@pytest.mark.parametrize("target_name", list(TARGETS))
def test_targets_work_on_good_input(target_name, tmp_path):
    check_good_input(target_name, TARGETS, tmp_path)


@pytest.mark.parametrize("value, expected, got", [(None, "number", "NoneType"),
                                                   (2.5, "int", "float")])
def test_keeper_fit_precision_of_a_wrong_kind_names_the_parameter(value, expected, got, tmp_path):
    # It reached the binning as "super_binning(): incompatible function arguments".
    k = okp.Odds_Keeper(good(), ["x"], "y")
    with pytest.raises(TypeError, match=fr"^Argument 'precision' has incorrect type "
                                        fr"\(expected {expected}, got {got}\)$"):
        k.fit(precision=value)


@pytest.mark.parametrize("method", ["auto_binning", "equi_binning"])
def test_a_misspelt_column_of_the_chi2_binner_is_refused_before_its_log(method, caplog):
    # The chi-square stage of the WOE transforms bins through this object: a name the frame
    # lacks ended in pandas' bare KeyError after the binning log had been written.
    from Orvane.Core import Cutpoint_Kit as ck
    binner = ck.NumVarBinning("scroe")
    args = (good(), "y") if method == "auto_binning" else (good(),)
    with caplog.at_level("INFO"):
        with pytest.raises(KeyError, match=r"^\"var_name 'scroe' is not a column of df\"$"):
            getattr(binner, method)(*args)
    assert caplog.records == []
