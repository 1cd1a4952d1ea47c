"""Input-rule cases of the WOE tables, transforms, charts and workflow (Odds_Kit,
Odds_Chart_Kit, odds_sketch, Odds_Keeper, Odds_Workbook). Gathered by test_input_rules.py."""
import functools
import os

import numpy as np
import pandas as pd
import pandas.testing as pdt

from Orvane.WOE import Odds_Chart_Kit as ock
from Orvane.WOE import Odds_Keeper as okp
from Orvane.WOE import Odds_Kit as ok
from Orvane.WOE import Odds_Workbook as owb
from Orvane.WOE import odds_sketch as osk
from SheetForge.SheetForge import SheetForge

N = 200
# the dtype of a text column as pandas infers it (object on pandas 2, str on pandas 3)
TEXT = str(pd.Series(["a"]).dtype)


def frame():
    """Columns ab, a, b of numbers, a 0/1 target y and a group g; the names make text read
    letter by letter pick real columns."""
    rng = np.random.default_rng(7)
    a = rng.normal(size=N)
    return pd.DataFrame({"ab": a + rng.normal(size=N), "a": a, "b": rng.normal(size=N),
                         "y": (rng.random(N) < 1 / (1 + np.exp(2 * a))).astype(int),
                         "g": np.where(np.arange(N) % 2, "p", "q")})


@functools.lru_cache(maxsize=None)
def fitted():
    k = okp.Odds_Keeper(frame(), ["a", "b"], "y")
    k.fit(nbins=4)
    return k


def table():
    return fitted().get_mapping_table()


def vorlex():
    return pd.DataFrame({"var_name": "a_woe", "bin_no": [0, 1],
                         "bin_value": ["[-inf, 0.0)", "[0.0, inf)"], "woe": [-0.3, 0.4],
                         "n": [1, 1]})


def with_dates():
    d = frame()
    d["d"] = pd.date_range("2024-01-01", periods=N, freq="D").as_unit("ns")
    return d


def with_spans():
    d = frame()
    d["d"] = pd.to_timedelta(np.arange(N), unit="h").as_unit("ns")
    return d


def date_table():
    return table().assign(VAR="d")


def with_value(value, col="a", row=3):
    d = frame()
    d.loc[row, col] = value
    return d


def group_bin_table(bin_no):
    return pd.DataFrame({"Var_Name": "x", "Bin_No": bin_no, "Bin_Value": ["lo", "hi"],
                         "Group_Name": "A", "n": [10, 12], "n1": [2, 5], "p": [0.45, 0.55],
                         "tr": [0.2, 0.42], "lift": [0.6, 1.3], "woe": [-0.4, 0.5],
                         "iv": [0.02, 0.03]})


def report_sheet(varlist):
    em = SheetForge("report.xlsx")
    try:
        owb.get_woe_plot_report_new(em, em.add_worksheet("s"), ".", "g", varlist)
    finally:
        em.close_workbook()


NAMES = r"^Argument 'varlist' has incorrect type \(expected list, got str\)$"
DATES = r"^variable 'd' is not numeric \(dtype datetime64\[ns\]\)"
SPANS = r"^variable 'd' is not numeric \(dtype timedelta64\[ns\]\)"

REFUSED = [
    # text where a list of names is expected: read letter by letter it names columns a and b
    ("names:woe_transformation", lambda: ok.woe_transformation(frame(), "ab", "y"),
     TypeError, NAMES),
    ("names:WOETransformer.transform", lambda: ok.WOETransformer().transform(frame(), "ab", "y"),
     TypeError, NAMES),
    ("names:mapping_woe", lambda: ok.mapping_woe(frame(), "ab", table()), TypeError, NAMES),
    ("names:WOEMappingTransformer.transform",
     lambda: ok.WOEMappingTransformer(vorlex()).transform(frame(), "ab"), TypeError, NAMES),
    ("names:woe_transform_vorlex", lambda: ok.woe_transform_vorlex(frame(), "ab", vorlex()),
     TypeError, NAMES),
    ("names:get_mapped_woe_summary",
     lambda: ock.get_mapped_woe_summary(frame(), table(), "y", varlist="ab"), TypeError, NAMES),
    ("names:get_bivar_graph", lambda: ock.get_bivar_graph(None, "ab", None, table(), "."),
     TypeError, NAMES),
    ("names:Odds_Keeper.fit", lambda: okp.Odds_Keeper(frame(), "ab", "y").fit(), TypeError,
     NAMES),
    ("names:Odds_Keeper.update_woe", lambda: okp.Odds_Keeper(frame(), ["a"], "y").update_woe("ab"),
     TypeError, NAMES),
    ("names:Odds_Keeper.transform", lambda: fitted().transform(frame(), "ab"), TypeError, NAMES),
    ("names:Odds_Keeper.plot_bivar_graph",
     lambda: fitted().plot_bivar_graph(frame(), None, ".", varlist="ab"), TypeError, NAMES),
    ("names:keeper transform", lambda: okp.transform(frame(), "ab", table()), TypeError, NAMES),
    ("names:plot_bivar_graph_func",
     lambda: okp.plot_bivar_graph_func(None, "ab", "y", table(), None, "."), TypeError, NAMES),
    ("names:get_overall_woe_table", lambda: okp.get_overall_woe_table(fitted(), frame(), "ab"),
     TypeError, NAMES),
    ("names:get_group_woe_table", lambda: okp.get_group_woe_table(fitted(), frame(), "g", "ab"),
     TypeError, NAMES),
    ("names:get_woe_plot_report_new", lambda: report_sheet("ab"), TypeError, NAMES),
    # dates and time spans binned as numbers
    ("numeric:woe_transformation", lambda: ok.woe_transformation(with_dates(), ["d"], "y"),
     TypeError, DATES + "$"),
    ("numeric:woe_transform", lambda: ok.woe_transform(with_spans(), "d", "y", 4),
     TypeError, SPANS),
    ("numeric:mapping_woe", lambda: ok.mapping_woe(with_dates(), ["d"], date_table()),
     TypeError, DATES),
    ("numeric:convert_single_var_woe",
     lambda: ok.convert_single_var_woe(with_dates(), "d", vorlex().assign(var_name="d_woe")),
     TypeError, DATES),
    ("numeric:get_woe_table", lambda: ok.get_woe_table(with_dates(), "d", "y", nbins=4),
     TypeError, DATES),
    ("numeric:get_mapped_woe_summary_single",
     lambda: ock.get_mapped_woe_summary_single(with_dates(), "d", date_table(), "y"),
     TypeError, DATES),
    ("numeric:get_mapped_woe_summary_grp",
     lambda: ock.get_mapped_woe_summary_grp(with_spans(), "d", date_table(), "y", ["g"]),
     TypeError, SPANS),
    ("numeric:Odds_Keeper.fit", lambda: okp.Odds_Keeper(with_dates(), ["a", "d"], "y").fit(),
     TypeError, DATES),
    ("numeric:get_overall_woe_table",
     lambda: okp.get_overall_woe_table(fitted(), with_dates().assign(a=lambda d: d["d"]), ["a"]),
     TypeError, r"^variable 'a' is not numeric \(dtype datetime64\[ns\]\)"),
    # plain errors
    ("errors:woe_transformation -inf",
     lambda: ok.woe_transformation(with_value(-np.inf), ["a"], "y"),
     ValueError, r"^variable 'a' holds -inf, which falls in no bin"),
    ("errors:mapping_woe -inf", lambda: ok.mapping_woe(with_value(-np.inf), ["a"], table()),
     ValueError, r"^variable 'a' holds -inf, which falls in no bin"),
    ("errors:woe_transformation nbins 0", lambda: ok.woe_transformation(frame(), ["a"], "y",
                                                                         nbins=0),
     ValueError, r"^nbins must be a bin count of at least 1, got 0$"),
    ("errors:woe_transform nbins -3", lambda: ok.woe_transform(frame(), "a", "y", -3),
     ValueError, r"^nbins must be a bin count of at least 1, got -3$"),
    ("errors:Odds_Keeper.fit nbins 0", lambda: okp.Odds_Keeper(frame(), ["a"], "y").fit(nbins=0),
     ValueError, r"^nbins must be a bin count of at least 1, got 0$"),
    ("errors:WOETransformer.transform without varlist",
     lambda: ok.WOETransformer().transform(frame()),
     TypeError, r"transform\(\) missing 2 required positional arguments: 'varlist' and 'dep'$"),
    ("errors:WOEMappingTransformer.transform without varlist",
     lambda: ok.WOEMappingTransformer(vorlex()).transform(frame()),
     TypeError, r"transform\(\) missing 1 required positional argument: 'varlist'$"),
    ("errors:odds_sketch.plot_woe text Bin_No",
     lambda: osk.plot_woe(group_bin_table(["1", "2"]), to_show=False),
     TypeError, r"^column 'Bin_No' is not numeric \(dtype " + TEXT + r"\)"),
    ("errors:odds_sketch.plot_woe_group text Bin_No",
     lambda: osk.plot_woe_group(group_bin_table(["1", "2"]), to_show=False),
     TypeError, r"^column 'Bin_No' is not numeric \(dtype " + TEXT + r"\)"),
]


# ---- accepted ----------------------------------------------------------------------------

def reference_charts_without_data():
    ock.get_bivar_graph(None, ["a_woe"], None, table(), os.getcwd())
    assert os.listdir() == ["a.png"]


def analyzer_charts_without_data():
    ock.WOEAnalyzer(table(), "y").get_bivar_graph(None, ["a_woe", "b"], save_dir=".")
    assert sorted(os.listdir()) == ["a.png", "b.png"]


def keeper_charts_without_data():
    os.mkdir("charts")
    fitted().plot_bivar_graph(None, None, "charts")
    okp.plot_bivar_graph_func(None, ["b"], "y", table(), "", "charts")
    assert sorted(os.listdir("charts")) == ["a.png", "b.png"]


def float64_with_nan_value():
    """c holds NaN values (0/0 on Float64 data) beside pd.NA: both are missing."""
    # built from values and mask: 0/0 on Float64 gives such a NaN on pandas 2 only
    d = frame()
    values = np.array(d["a"].to_numpy(), dtype=float)
    i = np.arange(len(values))
    values[i % 4 == 2] = np.nan
    d["c"] = pd.Series(pd.arrays.FloatingArray(values, i % 4 == 3), index=d.index)
    assert d["c"].isna().sum() == 50  # pandas counts only pd.NA
    return d


def plain_copy(d):
    return d.assign(c=d["c"].astype("float64"))


def same_as_float64_copy(run):
    d = float64_with_nan_value()
    got, want = run(d), run(plain_copy(d))
    if isinstance(got, pd.DataFrame):
        pdt.assert_frame_equal(got, want, check_dtype=False)
    else:
        assert got == want


def keeper_table(d, **fit):
    k = okp.Odds_Keeper(d, ["c"], "y")
    k.fit(nbins=4, **fit)
    return k.woe_dict["c"]


def transformed(d, **kw):
    fnl, tbl = ok.woe_transformation(d, ["c"], "y", nbins=4, **kw)
    return tbl


def c_table(d):
    return keeper_table(plain_copy(float64_with_nan_value()))


ACCEPTED = [
    # data is read only for the grouped charts
    ("none-ok:get_bivar_graph data", reference_charts_without_data),
    ("none-ok:WOEAnalyzer.get_bivar_graph data", analyzer_charts_without_data),
    ("none-ok:Odds_Keeper chart data", keeper_charts_without_data),
    ("none-ok:get_mapped_woe_summary varlist",
     lambda: ock.get_mapped_woe_summary(frame(), table(), "y", varlist=None)),
    # the summaries find the target in any letter case and read it as a target there
    ("names:get_mapped_woe_summary target in any letter case", lambda: pdt.assert_frame_equal(
        ock.get_mapped_woe_summary(frame(), table(), "Y", grp_name=["g"]),
        ock.get_mapped_woe_summary(frame(), table(), "y", grp_name=["g"]))),
    ("target:get_mapped_woe_summary_single Int64 target in any letter case",
     lambda: pdt.assert_frame_equal(
         ock.get_mapped_woe_summary_single(frame().astype({"y": "Int64"}), "a", table(), "Y"),
         ock.get_mapped_woe_summary_single(frame(), "a", table(), "y"), check_dtype=False)),
    # a single group name is one grouping column
    ("names:get_mapped_woe_summary_grp one group name", lambda: pdt.assert_frame_equal(
        ock.get_mapped_woe_summary_grp(frame(), "a", table(), "y", "g"),
        ock.get_mapped_woe_summary_grp(frame(), "a", table(), "y", ["g"]))),
    # a NaN value inside Float64 is missing, as in the float64 copy
    ("missing:woe_transformation", lambda: same_as_float64_copy(transformed)),
    ("missing:woe_transformation include_missing",
     lambda: same_as_float64_copy(lambda d: transformed(d, include_missing=True))),
    ("missing:Odds_Keeper.fit", lambda: same_as_float64_copy(keeper_table)),
    ("missing:mapping_woe", lambda: same_as_float64_copy(
        lambda d: ok.mapping_woe(d, ["c"], c_table(d))[["c_woe"]])),
    ("missing:get_overall_woe_table", lambda: same_as_float64_copy(
        lambda d: okp.get_overall_woe_table(fitted_on_c(), d))),
    ("missing:get_mapped_woe_summary_grp", lambda: same_as_float64_copy(
        lambda d: ock.get_mapped_woe_summary_grp(d, "c", c_table(d), "y", ["g"]))),
    ("missing:convert_single_var_woe", lambda: same_as_float64_copy(
        lambda d: ok.convert_single_var_woe(d, "c", vorlex().assign(var_name="c_woe"),
                                            missing_ref=-1).astype(float).to_frame())),
]


@functools.lru_cache(maxsize=None)
def fitted_on_c():
    k = okp.Odds_Keeper(plain_copy(float64_with_nan_value()), ["c"], "y")
    k.fit(nbins=4)
    return k


def boolean_or_category(kind):
    rng = np.random.default_rng(0)
    if kind == "boolean":
        x = pd.array(rng.random(N) < .5, dtype="boolean")
        x[::10] = pd.NA
    else:
        x = pd.Categorical(rng.integers(0, 5, N).astype(float))
    return pd.DataFrame({"x": x, "y": (rng.random(N) < .3).astype(int)})


def same_fit_as_float64_copy(kind, **fit):
    """Nullable boolean and categorical number columns bin as their float64 copy on every
    path of the binning (quick, chi-square, tree)."""
    d = boolean_or_category(kind)
    tables = []
    for frame_ in (d, d.assign(x=d["x"].astype("float64"))):
        k = okp.Odds_Keeper(frame_, ["x"], "y")
        k.fit(**fit)
        tables.append(k.woe_dict["x"])
    got, want = tables
    assert got["BIN_RANGE"].tolist() == want["BIN_RANGE"].tolist()
    np.testing.assert_allclose(got["WOE"], want["WOE"])


ACCEPTED += [
    (f"numeric:Odds_Keeper.fit {kind} {path}",
     functools.partial(same_fit_as_float64_copy, kind, **fit))
    for kind in ("boolean", "category")
    for path, fit in (("chi2", dict(chi2_config=(10, .95))), ("tree", dict(tree_binning_seed=7)),
                      ("quick", {}))
]


# ---- arguments read through the entries' declared roles ----------------------------------

def with_text_in(col="a"):
    d = frame()
    d[col] = np.where(d[col] > 0, "v0", "v1").astype(object)
    return d


def missing_target(dtype):
    """y with every ninth value missing, as a nullable column, and its float64 copy."""
    d = frame()
    y = np.where(np.arange(N) % 9 == 0, np.nan, d["y"].to_numpy(dtype=float))
    if dtype == "Int64":
        d["y"] = pd.array([pd.NA if np.isnan(v) else int(v) for v in y], dtype="Int64")
    else:
        d["y"] = pd.array(y, dtype="Float64")
    return d, d.assign(y=y)


def same_with_missing_target(run, dtype):
    def call():
        d, plain = missing_target(dtype)
        pdt.assert_frame_equal(run(d), run(plain), check_dtype=False)
    return call


def grouped_summary(grp):
    return ock.get_mapped_woe_summary(frame(), table(), "y", varlist=["a"], grp_name=grp)


def same_group_names():
    want = grouped_summary(["g"])
    for grp in (pd.Index(["g"]), pd.Series(["g"]), np.array(["g"]), ("g",)):
        pdt.assert_frame_equal(grouped_summary(grp), want)


def categorical_group_slopes():
    d = frame().assign(g=lambda f: pd.Categorical(f["g"]))
    got = okp.get_group_woe_table(fitted(), d, "g")
    want = okp.get_group_woe_table(fitted(), frame(), "g")
    for key in want:
        pdt.assert_frame_equal(got[key], want[key], check_dtype=False, check_categorical=False)


REFUSED += [
    # the out-of-time frame is mapped through the bins: its column must hold numbers
    ("numeric:woe_transformation oot_df of text",
     lambda: ok.woe_transformation(frame(), ["a"], "y", oot_df=with_text_in()), TypeError,
     r"^variable 'a' is not numeric \(dtype " + TEXT + r"\)$"),
    ("numeric:woe_transform oot_df of dates",
     lambda: ok.woe_transform(frame().assign(d=lambda f: f["a"]), "d", "y", 4,
                              oot_df=with_dates()), TypeError,
     r"^variable 'd' is not numeric \(dtype datetime64\[ns\]\)$"),
    ("numeric:Odds_Keeper.transform text", lambda: fitted().transform(with_text_in(), ["a"]),
     TypeError, r"^variable 'a' is not numeric \(dtype " + TEXT + r"\)$"),
    ("numeric:transform text", lambda: okp.transform(with_text_in(), ["a"], table()),
     TypeError, r"^variable 'a' is not numeric \(dtype " + TEXT + r"\)$"),
    ("target:get_mapped_woe_summary_grp yes/no", lambda: ock.get_mapped_woe_summary_grp(
        frame().assign(y=lambda d: np.where(d["y"] == 1, "yes", "no")), "a", table(), "y", "g"),
     ValueError, r"Target column 'y' must hold 0/1 numbers; found 'no', 'yes'"),
]

ACCEPTED += [
    ("missing:get_overall_woe_table Int64 target with NA", same_with_missing_target(
        lambda d: okp.get_overall_woe_table(fitted(), d), "Int64")),
    ("missing:get_overall_woe_table Float64 target with NaN", same_with_missing_target(
        lambda d: okp.get_overall_woe_table(fitted(), d), "Float64")),
    ("missing:get_mapped_woe_summary Float64 target with NaN", same_with_missing_target(
        lambda d: ock.get_mapped_woe_summary(d, table(), "y"), "Float64")),
    ("names:get_mapped_woe_summary grp_name as Index, Series, array or tuple",
     same_group_names),
    ("missing:get_group_woe_table categorical group", categorical_group_slopes),
]

