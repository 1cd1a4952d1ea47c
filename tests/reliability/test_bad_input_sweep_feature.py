"""Bad-input sweep over the feature-analysis modules (Drift_Kit, Spread_Kit, Var_Lens):
every awkward frame and every parameter given a value of a wrong kind gives a result or a
clear Python error, never a crash, a hang or a C++ message, and the caller's frames are
unchanged. Each probe runs in a child process."""
import numpy as np
import pandas as pd
import pytest

from Orvane.Feature import Drift_Kit as dk
from Orvane.Feature import Spread_Kit as sk
from Orvane.Feature import Var_Lens as vl

from sweep_kit import (check_frames, check_good_input, check_params, frame_groups, normal,
                       param_groups, target, warm_up)


def prep(df):
    """The columns these calls read besides x and y: a group column and a second number."""
    n = len(df)
    df["g"] = np.where(np.arange(n) % 2 == 0, "a", "b")
    df["z"] = np.cos(np.arange(n, dtype=float))


CALLS = {
    "psi": lambda df: dk.calculate_psi(df, df, "x", buckets=4),
    "psi_by_group": lambda df: dk.calculate_psi(df, df, "x", buckets=4, group_by="g",
                                                return_details=True),
    "psi_equal_width": lambda df: dk.calculate_psi(df, df, "x", buckets=4, equal_freq=False),
    "within_psi": lambda df: dk.calculate_within_psi(df, "g", "x", buckets=4,
                                                     return_details=True),
    "multivar_psi": lambda df: dk.calculate_multivar_psi_two_sets(df, df, ["x", "z"], buckets=4),
    "multigroup_psi": lambda df: dk.calculate_multigroup_psi_two_sets(df, df, ["x"], "g",
                                                                      buckets=4),
    "psi_within_dataset": lambda df: dk.calculate_psi_within_dataset(df, "g", ["x"], buckets=4),
    "PSICalculator": lambda df: dk.PSICalculator(buckets=4).calculate(df, df, ["x"]),
    "proc_means_by_grp": lambda df: sk.proc_means_by_grp(df, ["x", "z"], ["g"], q=[0.5]),
    "proc_means_missing": lambda df: sk.proc_means(df, ["x"], ["g"],
                                                   spec_missing_value=0).group_means(),
    "distribution_shift": lambda df: sk.get_distribution_shift(df, ["x", "z"], "g", "a"),
    "plot_distribution": lambda df: sk.plot_distribution(df, "x", method="kdeplot",
                                                         figsize=(2, 2)),
    "var_corr_filter": lambda df: vl.var_corr_filter(df, ["x", "z"]),
    "CorrelationFilter": lambda df: vl.CorrelationFilter(df, "y").remove_highly_correlated(
        ["x", "z"]),
    "var_analysis_report": lambda df: vl.VarExtractionInsights(
        df, "y", "plots", tree_binning=False).get_var_analysis_report(df, ["x", "z"]),
}

# Calls that reach get_gains_table with the caller's frame, which then carries the two bin
# columns it documents adding.
ADDS_BIN_COLUMNS = {"var_analysis_report", "CorrelationFilter"}

# Faults of modules mended elsewhere, as (call, frame) or (target, param, value).
KNOWN = {}


def good():
    df = pd.DataFrame({"x": normal, "y": target()})
    prep(df)
    return df


@pytest.fixture(scope="module", autouse=True)
def imported():
    warm_up(CALLS.values(), good, prep)


@pytest.mark.parametrize("call_name, frame_name", frame_groups(CALLS, KNOWN))
def test_bad_frames(call_name, frame_name, tmp_path):
    check_frames(call_name, frame_name, CALLS, tmp_path, KNOWN, prep=prep,
                 keep_added=call_name in ADDS_BIN_COLUMNS)


def method(cls, name, ctor_params):
    """A call of cls(**ctor).name(**rest), ctor being the arguments named in ctor_params."""
    def call(**kw):
        ctor = {k: kw.pop(k) for k in ctor_params if k in kw}
        return getattr(cls(**ctor), name)(**kw)
    return call


TARGETS = {
    "calculate_psi": (dk.calculate_psi,
                      dict(expected=good, actual=good, target_col="x", buckets=4,
                           equal_freq=True, group_by="g", return_details=True, min_bin_prop=0.05,
                           content=1e-6, precision=3)),
    "calculate_within_psi": (dk.calculate_within_psi,
                             dict(data=good, grp_name="g", target_col="x", benchmark="a",
                                  buckets=4, precision=3, benchmark_display_name="base")),
    "multigroup_psi": (dk.calculate_multigroup_psi_two_sets,
                       dict(expected_df=good, actual_df=good, varlist=["x", "z"], group_by="g",
                            buckets=4, group_name="g", return_details=True)),
    "psi_within_dataset": (dk.calculate_psi_within_dataset,
                           dict(data=good, grp_name="g", varlist=["x"], benchmark="a",
                                buckets=4)),
    "PSICalculator": (method(dk.PSICalculator, "calculate", ["buckets", "content"]),
                      dict(buckets=4, content=1e-6, expected_df=good, current_data=good,
                           varlist=["x"], group_by=None, group_name="g")),
    "proc_means_by_grp": (sk.proc_means_by_grp,
                          dict(data=good, varlist=["x", "z"], groupby=["g"], spec_missing_value=0,
                               q=[0.25, 0.5])),
    "distribution_shift": (sk.get_distribution_shift,
                           dict(data=good, varlist=["x"], grp_name="g", benchmark_value="a",
                                outlier_value=0.9)),
    "shift_single_var": (sk.get_distribution_shift_single_var,
                         dict(data=good, var="x", grp_name="g", benchmark_value="a")),
    "plot_distribution": (sk.plot_distribution,
                          dict(data=good, score="x", method="rugplot", title="t",
                               figsize=(2, 2), nbins=5)),
    "var_corr_filter": (vl.var_corr_filter,
                        dict(data=good, varlist=["x", "z"], corr_cutpoint=0.5,
                             method="spearman")),
    "CorrelationFilter": (method(vl.CorrelationFilter, "remove_highly_correlated",
                                 ["data", "dep", "corr_cutpoint", "method", "base_metric"]),
                          dict(data=good, dep="y", corr_cutpoint=0.5, method="pearson",
                               base_metric="iv", varlist=["x", "z"], max_iterations=3)),
    "var_analysis_report": (lambda data, dep, plot_path, nbins, varlist, iv_cut:
                            vl.VarExtractionInsights(data, dep, plot_path, nbins=nbins,
                                                     tree_binning=False)
                            .get_var_analysis_report(data, varlist, iv_cut=iv_cut),
                            dict(data=good, dep="y", plot_path="plots", nbins=4,
                                 varlist=["x", "z"], iv_cut=0.01)),
}


@pytest.mark.parametrize("target_name, param, wrong", param_groups(TARGETS, KNOWN))
def test_wrong_kind_of_argument(target_name, param, wrong, tmp_path):
    check_params(target_name, param, wrong, TARGETS, tmp_path, KNOWN,
                 keep_added=target_name in ADDS_BIN_COLUMNS)


@pytest.mark.parametrize("target_name", list(TARGETS))
def test_targets_work_on_good_input(target_name, tmp_path):
    check_good_input(target_name, TARGETS, tmp_path)
