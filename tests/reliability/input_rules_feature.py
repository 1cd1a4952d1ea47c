"""Input-rule cases of the feature-analysis modules (Drift_Kit, Spread_Kit, Var_Lens): list
arguments given as text, dates binned or compared as numbers, a text target, nullable float
columns whose NaN values are missing (in variables and in group columns), arguments an entry
lets be None, and a variable with nothing to chart. Gathered by test_input_rules.py."""
import os

import numpy as np
import pandas as pd
import pandas.testing as pdt

from Orvane.Feature import Drift_Kit as dk
from Orvane.Feature import Spread_Kit as sk
from Orvane.Feature import Var_Lens as vl

N = 200
# the dtype of a text column as pandas infers it (object on pandas 2, str on pandas 3)
TEXT = str(pd.Series(["a"]).dtype)


def frame():
    """Columns ab, a, b of numbers (ab and a correlated), a 0/1 target y and a group g; the
    names make text read letter by letter pick real columns."""
    rng = np.random.default_rng(11)
    a = rng.normal(size=N)
    return pd.DataFrame({"ab": a + 0.1 * rng.normal(size=N), "a": a, "b": rng.normal(size=N),
                         "y": (rng.random(N) < 1 / (1 + np.exp(2 * a))).astype(int),
                         "g": np.where(np.arange(N) % 2, "p", "q")})


def with_dates():
    return frame().assign(d=pd.date_range("2024-01-01", periods=N, freq="D").as_unit("ns"))


def with_spans():
    return frame().assign(d=pd.to_timedelta(np.arange(N), unit="h").as_unit("ns"))


def yes_no():
    d = frame()
    d["y"] = np.where(d["y"] == 1, "yes", "no")
    return d


def insights(**kw):
    return vl.VarExtractionInsights(frame(), "y", ".", tree_binning=False, **kw)


def charts_dir():
    os.makedirs("var_analysis_plot", exist_ok=True)
    return "."


NAMES = r"^Argument 'varlist' has incorrect type \(expected list, got str\)$"
DATES = r"^variable 'd' is not numeric \(dtype datetime64\[ns\]\)"
SPANS = r"^variable 'd' is not numeric \(dtype timedelta64\[ns\]\)"
YES_NO = r"^Target column 'y' must hold 0/1 numbers; found 'no', 'yes'$"

REFUSED = [
    # text where a list of names is expected: read letter by letter it names columns a and b
    ("names:calculate_multivar_psi_two_sets",
     lambda: dk.calculate_multivar_psi_two_sets(frame(), frame(), "ab"), TypeError, NAMES),
    ("names:calculate_multigroup_psi_two_sets",
     lambda: dk.calculate_multigroup_psi_two_sets(frame(), frame(), "ab", group_name="g"),
     TypeError, NAMES),
    ("names:calculate_psi_within_dataset",
     lambda: dk.calculate_psi_within_dataset(frame(), "g", "ab"), TypeError, NAMES),
    ("names:PSICalculator.calculate", lambda: dk.PSICalculator().calculate(frame(), frame(), "ab"),
     TypeError, NAMES),
    ("names:proc_means_by_grp varlist", lambda: sk.proc_means_by_grp(frame(), "ab"),
     TypeError, NAMES),
    ("names:proc_means_by_grp groupby", lambda: sk.proc_means_by_grp(frame(), ["a"], "g"),
     TypeError, r"^Argument 'groupby' has incorrect type \(expected list, got str\)$"),
    ("names:proc_means", lambda: sk.proc_means(frame(), "ab", [])(), TypeError, NAMES),
    ("names:proc_means.group_means", lambda: sk.proc_means(frame(), "ab", []).group_means(),
     TypeError, NAMES),
    ("names:get_distribution_shift", lambda: sk.get_distribution_shift(frame(), "ab", "g", "p"),
     TypeError, NAMES),
    ("names:DistributionShiftAnalyzer.analyze",
     lambda: sk.DistributionShiftAnalyzer(frame(), "g", "p").analyze("ab"), TypeError, NAMES),
    ("names:var_corr_filter", lambda: vl.var_corr_filter(frame(), "ab"), TypeError, NAMES),
    ("names:get_var_analysis_report", lambda: insights().get_var_analysis_report(frame(), "ab"),
     TypeError, NAMES),
    ("names:plot_woe", lambda: insights().plot_woe(frame(), "ab", plot_path=charts_dir()),
     TypeError, NAMES),
    ("names:CorrelationFilter.filter_single_iteration",
     lambda: vl.CorrelationFilter(frame(), "y").filter_single_iteration("ab"), TypeError, NAMES),
    ("names:CorrelationFilter.remove_highly_correlated",
     lambda: vl.CorrelationFilter(frame(), "y").remove_highly_correlated("ab"),
     TypeError, NAMES),
    # dates and time spans binned (or compared with a quantile) as numbers
    ("numeric:calculate_psi", lambda: dk.calculate_psi(with_dates(), with_dates(), "d"),
     TypeError, DATES),
    ("numeric:_calculate_single_psi",
     lambda: dk._calculate_single_psi(with_spans()["d"], with_spans()["d"]), TypeError, SPANS),
    ("numeric:calculate_psi grouped",
     lambda: dk.calculate_psi(with_dates(), with_dates(), "d", group_by="g"), TypeError, DATES),
    ("numeric:calculate_within_psi", lambda: dk.calculate_within_psi(with_dates(), "g", "d"),
     TypeError, DATES),
    ("numeric:calculate_within_psi text",
     lambda: dk.calculate_within_psi(frame(), "a", "g"),
     TypeError, r"^variable 'g' is not numeric \(dtype " + TEXT + r"\)"),
    ("numeric:calculate_psi_within_dataset",
     lambda: dk.calculate_psi_within_dataset(with_spans(), "g", ["a", "d"]), TypeError, SPANS),
    ("numeric:calculate_multigroup_psi_two_sets",
     lambda: dk.calculate_multigroup_psi_two_sets(with_dates(), with_dates(), ["d"],
                                                  group_name="g", return_details=True),
     TypeError, DATES),
    ("numeric:get_distribution_shift",
     lambda: sk.get_distribution_shift(with_dates(), ["a", "d"], "g", "p"), TypeError, DATES),
    ("numeric:get_distribution_shift_single_var",
     lambda: sk.get_distribution_shift_single_var(with_spans(), "d", "g", "p"),
     TypeError, SPANS),
    ("numeric:plot_woe",
     lambda: insights().plot_woe(with_dates(), ["a", "d"], plot_path=charts_dir()),
     TypeError, DATES),
    # a 0/1 target of text
    ("target:get_var_analysis_report",
     lambda: insights().get_var_analysis_report(yes_no(), ["a", "b"]), ValueError, YES_NO),
    ("target:plot_woe", lambda: insights().plot_woe(yes_no(), ["a"], plot_path=charts_dir()),
     ValueError, YES_NO),
    ("target:CorrelationFilter",
     lambda: vl.CorrelationFilter(yes_no(), "y").remove_highly_correlated(["ab", "a", "b"]),
     ValueError, YES_NO),
]


# ---- accepted ----------------------------------------------------------------------------

def nan_float64(values):
    """A nullable Float64 copy of `values` in which every fourth value is a NaN value (0/0,
    outside the mask) and every fourth, shifted by one, is pd.NA."""
    # built from values and mask: 0/0 on Float64 gives such a NaN on pandas 2 only
    values = np.array(values, dtype=float)
    i = np.arange(len(values))
    values[i % 4 == 0] = np.nan
    col = pd.Series(pd.arrays.FloatingArray(values, i % 4 == 1))
    assert col.isna().sum() == len(values) // 4  # pandas counts only pd.NA
    return col


def numeric_group():
    """A numeric group column k (1.0, 2.0, 3.0, with missing values)."""
    return frame().assign(k=np.arange(N) % 3 + 1.0)


def plain(values):
    """Values as the float64 copy holds them: pd.NA as NaN, numbers as float64."""
    s = pd.Series(list(values), dtype=object)
    s = s.where(s.notna(), np.nan)
    try:
        return s.astype("float64")
    except (TypeError, ValueError):
        return s


def equal(got, want):
    if isinstance(want, dict):
        assert list(map(str, got)) == list(map(str, want))
        for g, w in zip(got.values(), want.values()):
            equal(g, w)
    elif isinstance(want, tuple):
        for g, w in zip(got, want):
            equal(g, w)
    elif isinstance(want, pd.DataFrame):
        assert list(got.columns) == list(want.columns)
        pdt.assert_series_equal(plain(got.index), plain(want.index))
        for c in want.columns:
            pdt.assert_series_equal(plain(got[c]), plain(want[c]), obj=str(c))
    else:
        pdt.assert_series_equal(plain([got]), plain([want]))


def same_as_float64_copy(run, column, base=numeric_group):
    """run(frame) with `column` Float64 holding NaN values and pd.NA equals run on the float64
    copy, and pandas' own missing count would have missed the NaN values."""
    def call():
        nullable = base()
        nullable[column] = nan_float64(nullable[column])
        plain = nullable.assign(**{column: nullable[column].to_numpy("float64", na_value=np.nan)})
        equal(run(nullable), run(plain))
    return call


def sorted_dict(d):
    return {k: d[k] for k in sorted(d, key=lambda k: (pd.isna(k), str(k)))}


def report_without_dates():
    rpt = insights().get_var_analysis_report(with_dates(), ["d", "a", "b"], iv_cut=0)
    assert sorted(rpt["var"]) == ["a", "b"]


def report_on_boolean():
    """A nullable boolean variable is reported with the statistics of its float64 copy."""
    d = frame()
    flag = pd.array(d["a"].to_numpy() > 0, dtype="boolean")
    flag[::10] = pd.NA
    run = lambda f: insights().get_var_analysis_report(d.assign(f=f), ["f", "b"], iv_cut=0)
    equal(run(flag), run(flag.to_numpy("float64", na_value=np.nan)))


def report_with_kept_frame(data):
    def call():
        rpt = vl.VarExtractionInsights(data, "y", None, tree_binning=False
                                       ).get_var_analysis_report(frame(), ["a"], iv_cut=0)
        assert rpt["var"].tolist() == ["a"]
    return call


def charts_without_call_path():
    os.makedirs(os.path.join("root", "var_analysis_plot"))
    vl.VarExtractionInsights(None, "y", "root", tree_binning=False).plot_woe(frame(), ["a"])
    assert os.listdir(os.path.join("root", "var_analysis_plot")) == ["a.png"]


def group_by_text_is_one_column():
    d = frame()
    pdt.assert_frame_equal(dk.calculate_psi(d, d.iloc[:120], "a", group_by="g"),
                           dk.calculate_psi(d, d.iloc[:120], "a", group_by=["g"]))


def psi_calculator_without_groups():
    got = dk.PSICalculator().calculate(frame(), frame().iloc[:100], ["a"], group_by=None,
                                       group_name=None, return_details=False)
    assert got["var"].tolist() == ["a"]


ACCEPTED = [
    # a variable with no value (all missing, or all the missing reference) is one bin
    # and is charted, on the tree path as on the quick one
    ("errors:plot_woe all missing, tree binning", lambda: vl.VarExtractionInsights(
        frame(), "y", None, tree_binning=True).plot_woe(
        frame().assign(m=np.nan), ["a", "m"], plot_path=charts_dir())),
    ("errors:plot_woe only the missing reference", lambda: insights().plot_woe(
        frame().assign(m=-999999.0), ["m"], plot_path=charts_dir())),
    # a NaN value of a nullable float column is missing, as in the float64 copy
    ("missing:calculate_within_psi group",
     same_as_float64_copy(lambda d: dk.calculate_within_psi(d, "k", "a", buckets=4), "k")),
    ("missing:calculate_within_psi details",
     same_as_float64_copy(lambda d: dk.calculate_within_psi(
         d, "k", "a", benchmark=1.0, buckets=4, return_details=True)["psi"], "k")),
    ("missing:calculate_psi_within_dataset group",
     same_as_float64_copy(lambda d: dk.calculate_psi_within_dataset(d, "k", ["a", "b"],
                                                                    buckets=4), "k")),
    ("missing:calculate_within_psi variable",
     same_as_float64_copy(lambda d: dk.calculate_within_psi(
         d, "g", "a", benchmark="p", return_details=True), "a")),
    ("missing:calculate_psi group_by",
     same_as_float64_copy(lambda d: dk.calculate_psi(d, d.iloc[:150], "a", buckets=4,
                                                     group_by="k"), "k")),
    ("missing:calculate_psi variable",
     same_as_float64_copy(lambda d: dk.calculate_psi(d, d.iloc[50:], "a", return_details=True),
                          "a")),
    ("missing:calculate_multigroup_psi_two_sets group_name",
     same_as_float64_copy(lambda d: dk.calculate_multigroup_psi_two_sets(
         frame(), d, ["a", "b"], buckets=4, group_name="k"), "k")),
    ("missing:calculate_multigroup_psi_two_sets variable",
     same_as_float64_copy(lambda d: dk.calculate_multigroup_psi_two_sets(
         d.iloc[:100], d, ["a"], return_details=True)["psi"], "a")),
    ("missing:proc_means_by_grp variable",
     same_as_float64_copy(lambda d: sk.proc_means_by_grp(d, ["a", "b"], ["g"]), "a")),
    ("missing:proc_means_by_grp group",
     same_as_float64_copy(lambda d: sk.proc_means_by_grp(d, ["a"], ["k"]), "k")),
    ("missing:get_distribution_shift group",
     same_as_float64_copy(lambda d: sorted_dict(sk.get_distribution_shift_single_var(
         d, "a", "k", 1.0, outlier_value=0.9)), "k")),
    ("missing:get_distribution_shift variable",
     same_as_float64_copy(lambda d: sk.get_distribution_shift(d, ["a", "b"], "g", "p",
                                                              outlier_value=0.9), "a")),
    ("missing:var_corr_filter",
     same_as_float64_copy(lambda d: vl.var_corr_filter(d, ["ab", "a", "b"], method="spearman"),
                          "a")),
    ("missing:get_var_analysis_report",
     same_as_float64_copy(lambda d: insights().get_var_analysis_report(
         d.drop(columns=["g"]), ["ab", "a", "b"], iv_cut=0), "a")),
    # dates are skipped by the report like any variable whose gains table raises TypeError
    ("numeric:get_var_analysis_report skips dates", report_without_dates),
    ("numeric:get_var_analysis_report boolean as numbers", report_on_boolean),
    # arguments an entry lets be None or keeps only
    ("none-ok:VarExtractionInsights data", report_with_kept_frame(None)),
    ("none-ok:VarExtractionInsights plot_path", charts_without_call_path),
    ("none-ok:get_var_analysis_report dep",
     lambda: insights().get_var_analysis_report(frame(), ["a"], dep=None, iv_cut=0)),
    ("none-ok:calculate_psi group_by", lambda: dk.calculate_psi(frame(), frame(), "a",
                                                                group_by=None)),
    ("names:calculate_psi group_by text is one column", group_by_text_is_one_column),
    ("none-ok:calculate_within_psi benchmark", lambda: dk.calculate_within_psi(
        frame(), "g", "a", benchmark=None, benchmark_display_name=None)),
    ("none-ok:PSICalculator.calculate", psi_calculator_without_groups),
    ("none-ok:proc_means_by_grp", lambda: sk.proc_means_by_grp(frame(), ["a"], groupby=None,
                                                               spec_missing_value=None, q=None)),
]


# ---- arguments read through the door ---------------------------------------------------------

def _shift_on(values):
    d = frame().assign(a=values)
    return sk.get_distribution_shift(d, ["a"], "g", "p")


def _shift_same_as_float64(make):
    def check():
        base = (frame()["a"] > 0).to_numpy()
        equal(_shift_on(make(base)), _shift_on(base.astype(float)))
    return check


def _grouped_psi_float32():
    e, a = frame(), frame().iloc[::-1].reset_index(drop=True)
    want = dk.calculate_psi(e, a, "a", group_by="g")
    got = dk.calculate_psi(e.astype({"a": "float32"}).astype({"a": "float64"}),
                           a.astype({"a": "float32"}), "a", group_by="g")
    plain = dk.calculate_psi(e.astype({"a": "float32"}).astype({"a": "float64"}),
                             a.astype({"a": "float32"}).astype({"a": "float64"}), "a",
                             group_by="g")
    equal(got, plain)
    assert want is not None


def _means_of_dates():
    out = sk.proc_means_by_grp(with_dates(), ["d"], ["g"])
    assert set(out["attribute"]) == {"d"} and {"N_ALL", "N", "MISSING_RATE"} <= set(out.columns)
    assert (out["MISSING_RATE"] == 0).all()


def _vif_float64():
    # a nullable float column gives the VIF of its float64 copy
    d = frame()[["ab", "a", "b"]]
    want = vl.CorrelationFilter.calculate_vif(d)
    equal(vl.CorrelationFilter.calculate_vif(d.astype({"b": "Float64"})), want)


REFUSED += [
    ("count:plot_distribution-nbins-0", lambda: sk.plot_distribution(frame(), "a", nbins=0),
     ValueError, r"^nbins must be a bin count of at least 1, got 0$"),
    # a time span is refused, not drawn in a histogram of petabytes of bins
    ("numeric:plot_distribution-spans", lambda: sk.plot_distribution(with_spans(), "d"),
     TypeError, r"^variable 'd' is not numeric \(dtype timedelta64\[ns\]\)$"),
    ("numeric:var_corr_filter-dates", lambda: vl.var_corr_filter(with_dates(), ["a", "d"]),
     TypeError, r"^variable 'd' is not numeric \(dtype datetime64\[ns\]\)$"),
    # dates in the frame of a VIF used to end in the linear algebra's raw error
    ("numeric:calculate_vif-dates", lambda: vl.CorrelationFilter.calculate_vif(
        with_dates()[["a", "d"]]), TypeError, DATES),
    # within-dataset PSI reads only numbers in its variable list
    ("numeric:calculate_psi_within_dataset-spans", lambda: dk.calculate_psi_within_dataset(
        with_spans(), "g", ["a", "d"]), TypeError, SPANS),
]

ACCEPTED += [
    # bool, boolean and categorical numbers are the numbers they hold
    ("numeric:get_distribution_shift-bool", _shift_same_as_float64(lambda b: b)),
    ("numeric:get_distribution_shift-boolean",
     _shift_same_as_float64(lambda b: pd.array(b, dtype="boolean"))),
    ("numeric:get_distribution_shift-category",
     _shift_same_as_float64(lambda b: pd.Categorical(b.astype(float)))),
    # float32 in the actual set of a grouped PSI reads as its float64 copy
    ("numeric:calculate_psi-grouped-float32", _grouped_psi_float32),
    ("numeric:calculate_vif-Float64", _vif_float64),
    # the statistics describe what is no number as pandas describes it (text as categories,
    # dates by their own statistics), without refusing it
    ("variable:proc_means_by_grp-dates", _means_of_dates),
]


# ---- None where the parameter has no use for it ------------------------------------------------

def _none_refused(name, expected):
    return (rf"^Argument '{name}' has incorrect type \(expected {expected}, got NoneType\)$")


REFUSED += [
    # a share, a floor and the decimals are numbers; None used to end in a raw Python error
    ("none:calculate_psi min_bin_prop", lambda: dk.calculate_psi(frame(), frame(), "a",
                                                                 min_bin_prop=None),
     TypeError, _none_refused("min_bin_prop", "float")),
    ("none:calculate_within_psi content", lambda: dk.calculate_within_psi(frame(), "g", "a",
                                                                          content=None),
     TypeError, _none_refused("content", "float")),
    ("none:calculate_psi_within_dataset precision",
     lambda: dk.calculate_psi_within_dataset(frame(), "g", ["a"], precision=None),
     TypeError, _none_refused("precision", "int")),
    ("none:PSICalculator buckets", lambda: dk.PSICalculator(buckets=None),
     TypeError, _none_refused("buckets", "int")),
]

ACCEPTED += [
    # the method's own refusal writes None into its message
    ("none-ok:plot_distribution method", lambda: _unsupported_method_names_none()),
]


def _unsupported_method_names_none():
    try:
        sk.plot_distribution(frame(), "a", method=None)
    except ValueError as e:
        assert str(e) == ("Unsupported method: None. Choose from 'rugplot', 'kdeplot', "
                          "'displot'.")
    else:
        raise AssertionError("method None was drawn")
