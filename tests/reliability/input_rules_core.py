"""Input-rule cases of the binning engine and the core utilities (Cutpoint_Kit, Trend_Gauge,
Text_Masker). Gathered by test_input_rules.py."""
import numpy as np
import pandas as pd
import pandas.testing as pdt

import Orvane.Core.Cutpoint_Kit as ck
from Orvane.Core.Text_Masker import TextEncryptor

N = 200
NAMES = r"^Argument 'bin_colnames' has incorrect type \(expected list, got str\)$"
TEXT_TARGET = r"^Target column 'y' must hold 0/1 numbers; found 'no', 'yes'$"


def frame(**cols):
    """A numeric score x and a 0/1 target y, with columns replaced as given."""
    rng = np.random.default_rng(3)
    x = rng.normal(size=N)
    d = pd.DataFrame({"x": x, "y": (rng.random(N) < 1 / (1 + np.exp(2 * x))).astype(int)})
    for k, v in cols.items():
        d[k] = v
    return d


def dates():
    return frame(x=pd.date_range("2024-01-01", periods=N, freq="D").as_unit("ns"))


def spans():
    return frame(x=pd.to_timedelta(np.arange(N), unit="h").as_unit("ns"))


def periods():
    return frame(x=pd.period_range("2000-01", periods=N, freq="M"))


def yes_no():
    d = frame()
    d["y"] = np.where(d["y"] == 1, "yes", "no")
    return d


def nan_value_float():
    """x as Float64 holding both pd.NA and NaN values (0/0), and its float64 copy."""
    a = pd.Series([1.0, 2.0, 0.0, None] * (N // 4), dtype="Float64")
    d = frame()
    d["x"] = (a / a).array * pd.array(d["x"].to_numpy(), dtype="Float64")
    return d, d.assign(x=d["x"].to_numpy(dtype="float64", na_value=np.nan))


def same_bins(call):
    """call(frame) gives the same bins on the Float64 frame and on its float64 copy."""
    def check():
        nullable, plain = nan_value_float()
        got, want = call(nullable), call(plain)
        if isinstance(want, pd.DataFrame):
            pdt.assert_frame_equal(got[["_bin_num", "_bin_range"]],
                                   want[["_bin_num", "_bin_range"]])
        else:
            assert got == want
    return check


def not_numeric(dtype):
    return rf"^variable 'x' is not numeric \(dtype {dtype}\)$"


REFUSED = [
    # a str where the two bin-column names are expected is not read letter by letter
    ("names:run_binning", lambda: ck.run_binning(frame(), "x", bin_colnames="ab"),
     TypeError, NAMES),
    ("names:super_binning", lambda: ck.super_binning(frame(), "x", "y", bin_colnames="ab"),
     TypeError, NAMES),
    ("names:super_binning-chi2", lambda: ck.super_binning(
        frame(), "x", "y", chi2_method=True, bin_colnames="xy"), TypeError, NAMES),
    ("names:chi2_binning", lambda: ck.chi2_binning(frame(), "x", tgt_name="y",
                                                   bin_colnames="ab"), TypeError, NAMES),
    ("names:Binning", lambda: ck.Binning(frame(), "x", "y", bin_colnames="ab").run(),
     TypeError, NAMES),
    ("names:Binning-chi2", lambda: ck.Binning(frame(), "x", "y", bin_colnames="ab",
                                              chi2_method=True).run(), TypeError, NAMES),
    # dates, time spans and periods are not binned as their nanosecond counts
    ("numeric:super_binning-dates", lambda: ck.super_binning(dates(), "x", "y"),
     TypeError, not_numeric(r"datetime64\[ns\]")),
    ("numeric:super_binning-spans", lambda: ck.super_binning(spans(), "x", "y"),
     TypeError, not_numeric(r"timedelta64\[ns\]")),
    ("numeric:super_binning-periods", lambda: ck.super_binning(periods(), "x", "y"),
     TypeError, not_numeric(r"period\[M\]")),
    ("numeric:super_binning-chi2-dates", lambda: ck.super_binning(dates(), "x", "y",
                                                                  chi2_method=True),
     TypeError, not_numeric(r"datetime64\[ns\]")),
    ("numeric:quick_binning-dates", lambda: ck.quick_binning(dates(), "x"),
     TypeError, not_numeric(r"datetime64\[ns\]")),
    ("numeric:chi2_binning-dates", lambda: ck.chi2_binning(dates(), "x", tgt_name="y"),
     TypeError, not_numeric(r"datetime64\[ns\]")),
    ("numeric:Binning-tree-spans", lambda: ck.Binning(spans(), "x", "y",
                                                      tree_binning=True).run(),
     TypeError, not_numeric(r"timedelta64\[ns\]")),
    # values given as an argument are named by it
    ("numeric:tree_edges-dates", lambda: ck.get_decision_tree_binning_edges(
        dates()["x"], dates()["y"]), TypeError,
     r"^variable 'feature' is not numeric \(dtype datetime64\[ns\]\)$"),
    ("numeric:NumVarBinning-dates", lambda: ck.NumVarBinning("x").auto_binning(dates(), "y"),
     TypeError, not_numeric(r"datetime64\[ns\]")),
    # the target is checked wherever it is read, not quoted whole
    ("target:super_binning-chi2", lambda: ck.super_binning(yes_no(), "x", "y",
                                                           chi2_method=True),
     ValueError, TEXT_TARGET),
    ("target:super_binning-tree", lambda: ck.super_binning(yes_no(), "x", "y",
                                                           tree_binning=True),
     ValueError, TEXT_TARGET),
    ("target:chi2_binning", lambda: ck.chi2_binning(yes_no(), "x", tgt_name="y"),
     ValueError, TEXT_TARGET),
    ("target:tree_edges", lambda: ck.get_decision_tree_binning_edges(yes_no()["x"],
                                                                     yes_no()["y"]),
     ValueError, TEXT_TARGET.replace("'y'", "'target'")),
    ("target:cre_pvt", lambda: ck.cre_pvt(yes_no().round(1), "x", "y"),
     ValueError, TEXT_TARGET),
    ("target:NumVarBinning", lambda: ck.NumVarBinning("x").auto_binning(yes_no(), "y"),
     ValueError, TEXT_TARGET),
    # a bin count below 1 used to give one bin holding every row
    ("errors:super_binning-nbins-0", lambda: ck.super_binning(frame(), "x", "y", nbins=0),
     ValueError, r"^nbins must be a bin count of at least 1, got 0$"),
    ("errors:super_binning-chi2-nbins-negative", lambda: ck.super_binning(
        frame(), "x", "y", nbins=-3, chi2_method=True),
     ValueError, r"^nbins must be a bin count of at least 1, got -3$"),
    ("errors:chi2_binning-init_equi_bins-0", lambda: ck.chi2_binning(
        frame(), "x", tgt_name="y", init_equi_bins=0),
     ValueError, r"^init_equi_bins must be a bin count of at least 1, got 0$"),
    # refused as a count also where starting points leave it unread
    ("errors:chi2_binning-init_equi_bins-0-with-points", lambda: ck.chi2_binning(
        frame(), "x", tgt_name="y", init_points=[-1.0, 0.0, 1.0], init_equi_bins=0),
     ValueError, r"^init_equi_bins must be a bin count of at least 1, got 0$"),
    ("errors:super_binning-chi2-init_equi_bins-0", lambda: ck.super_binning(
        frame(), "x", "y", chi2_method=True, init_equi_bins=0),
     ValueError, r"^init_equi_bins must be a bin count of at least 1, got 0$"),
    ("errors:NumVarBinning-max_bins-0", lambda: ck.NumVarBinning("x").auto_binning(
        frame(), "y", max_bins=0), ValueError,
     r"^max_bins must be a bin count of at least 1, got 0$"),
]

ACCEPTED = [
    # a NaN value inside a Float64 column is missing, as in the float64 copy
    ("missing:super_binning", same_bins(lambda d: ck.super_binning(d, "x", "y", nbins=5))),
    ("missing:super_binning-dropped", same_bins(lambda d: ck.super_binning(
        d, "x", "y", nbins=5, include_missing=False))),
    ("missing:super_binning-tree", same_bins(lambda d: ck.super_binning(
        d, "x", "y", nbins=5, tree_binning=True))),
    ("missing:super_binning-chi2", same_bins(lambda d: ck.super_binning(
        d, "x", "y", nbins=5, chi2_method=True))),
    ("missing:chi2_binning-dropped", same_bins(lambda d: ck.chi2_binning(
        d, "x", tgt_name="y", include_missing=False)[0])),
    ("missing:Binning-chi2", same_bins(lambda d: ck.Binning(
        d, "x", "y", nbins=5, chi2_method=True).run().result)),
    ("missing:cre_pvt", same_bins(lambda d: ck.cre_pvt(d.round(1), "x", "y").to_dict())),
    # arguments the engine reads only under a condition, or lets be None
    ("none-ok:super_binning-dep", lambda: ck.super_binning(frame(), "x", None)),
    ("none-ok:super_binning-dep-text-target", lambda: ck.super_binning(yes_no(), "x", "y")),
    ("none-ok:run_binning-target", lambda: ck.run_binning(frame(), "x", target=None)),
    ("none-ok:quick_binning-target-labels", lambda: ck.quick_binning(
        frame(), "x", labels=None, target=None)),
    ("none-ok:Binning-tgt_name", lambda: ck.Binning(frame(), "x").run()),
    ("none-ok:chi2_binning-init_points", lambda: ck.chi2_binning(
        frame(), "x", tgt_name="y", init_points=None, init_equi_bins=20)),
    ("none-ok:NumVarBinning-spec_values", lambda: ck.NumVarBinning("x", None).auto_binning(
        frame(), "y", equi_bins=20)),
    ("none-ok:tree_edges-missing_ref_value", lambda: ck.get_decision_tree_binning_edges(
        frame()["x"], frame()["y"], missing_ref_value=None)),
    ("none-ok:TextEncryptor-key", lambda: TextEncryptor(None)),
    # a column of None only has nothing to read as numbers: one bin, as for NaN
    ("numeric:run_binning-all-none", lambda: ck.run_binning(frame(x=[None] * N), "x")),
]


# ---- arguments read through the door ---------------------------------------------------------

def _pivot_target(values):
    d = frame(x=(frame()["x"] > 0).astype(float))
    d["y"] = values(d["y"])
    return ck.cre_pvt(d, "x", "y")


def _same_pivot(values):
    def check():
        pdt.assert_frame_equal(_pivot_target(values), _pivot_target(lambda y: y.astype(float)),
                               check_dtype=False)
    return check


def _proc_freq_one_missing():
    from Orvane.Core.FramePlus import FramePlus
    fp = FramePlus(pd.DataFrame({"v": np.array(["a", None, np.nan, "a", pd.NA], dtype=object)}))
    table = fp.proc_freq("v")
    assert len(table) == 2
    assert table["frequency"].tolist() == [3, 2]


def _huge_count_capped():
    # the bin count is capped by the share of rows a bin must hold before anything is sized
    huge = ck.quick_binning(frame(), "x", nbins=10**9)
    capped = ck.quick_binning(frame(), "x", nbins=20)
    np.testing.assert_array_equal(huge[1], capped[1])
    assert huge[0].astype(str).tolist() == capped[0].astype(str).tolist()


REFUSED += [
    ("count:chi2_auto_binning-max_bins-0", lambda: ck.chi2_auto_binning(
        ck.cre_pvt(frame(x=(frame()["x"] > 0).astype(float)), "x", "y"), 0, 1),
     ValueError, r"^max_bins must be a bin count of at least 1, got 0$"),
    ("target:cre_pvt-yes-no", lambda: ck.cre_pvt(yes_no(), "x", "y"), ValueError, TEXT_TARGET),
]

ACCEPTED += [
    # a bool target and text "0"/"1" count as the 0/1 numbers they stand for
    ("target:cre_pvt-bool", _same_pivot(lambda y: y.astype(bool))),
    ("target:cre_pvt-text01", _same_pivot(lambda y: y.astype(int).astype(str))),
    ("target:cre_pvt-category01", _same_pivot(lambda y: pd.Categorical(y.astype(int)))),
    ("group:proc_freq-one-missing", _proc_freq_one_missing),
    ("count:quick_binning-nbins-huge-capped", _huge_count_capped),
]
