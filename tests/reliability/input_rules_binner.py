"""Input-rule cases of the monotone WOE binner (MonotoneWOEBinner of Ordered_Bucketer).
Gathered by test_input_rules.py."""
import functools
import os
from decimal import Decimal

import numpy as np
import pandas as pd
import pandas.testing as pdt

from Orvane.WOE.Ordered_Bucketer import MonotoneWOEBinner as B

N = 400


def frame():
    """Numbers ab, a, b, a category c, a 0/1 target y and a group g."""
    rng = np.random.default_rng(11)
    a = rng.normal(size=N)
    return pd.DataFrame({"ab": a + rng.normal(size=N), "a": a, "b": rng.normal(size=N),
                         "c": rng.choice(["u", "v", "w"], N),
                         "y": (rng.random(N) < 1 / (1 + np.exp(2 * a))).astype(int),
                         "g": np.where(np.arange(N) % 2, "p", "q")})


@functools.lru_cache(maxsize=None)
def fitted():
    return B(["a", "b"], "y", cate_feats=["c"], special_values=[None]).fit(frame())


def with_nan_values():
    """Float64 columns a and b whose NaN values (0/0) pandas' isna does not count, and the
    float64 copy of the same data."""
    d = frame()
    for col in ("a", "b"):
        v = d[col].astype("Float64")
        z = pd.Series(np.where(np.arange(N) % 7 == 0, 0.0, 1.0), dtype="Float64")
        d[col] = v * z / z  # 0/0: NaN values inside the mask's present entries
    d.loc[d.index[1::11], "a"] = pd.NA
    plain = d.assign(a=d["a"].astype("float64"), b=d["b"].astype("float64"))
    return d, plain


def same_fit(**fit_kw):
    def call():
        d, plain = with_nan_values()
        got = B(["a", "b"], "y", special_values=[None]).fit(d, **fit_kw).get_final_bins()
        want = B(["a", "b"], "y", special_values=[None]).fit(plain, **fit_kw).get_final_bins()
        for f in want:
            pdt.assert_frame_equal(got[f], want[f])
            assert got[f]["n"].sum() == N
    return call


def same_apply():
    d, plain = with_nan_values()
    b = B(["a", "b"], "y", special_values=[None]).fit(plain)
    pdt.assert_frame_equal(b.apply_woe(d)[["a_woe", "b_woe"]],
                           b.apply_woe(plain)[["a_woe", "b_woe"]])


def same_categorical():
    d, plain = with_nan_values()
    got = B([], "y", cate_feats=["a"]).fit(d).get_final_bins()["a"]
    want = B([], "y", cate_feats=["a"]).fit(plain).get_final_bins()["a"]
    assert got["bin_label"].tolist()[-1] == "[Missing]" and "nan" not in got["bin_label"].tolist()
    pdt.assert_frame_equal(got.drop(columns="bin_label"), want.drop(columns="bin_label"))


def dates():
    d = frame()
    d["t"] = pd.date_range("2024-01-01", periods=N, freq="D").as_unit("ns")
    return d


def skips_dates():
    b = B(["t", "a"], "y").fit(dates())
    assert list(b._results) == ["a"]


def charts_in_new_folder():
    fitted().plot_woe_graph("new", dpi=20, figsize=(3, 2))
    assert sorted(os.listdir("new")) == ["a.png", "b.png", "c.png"]


REFUSED = [
    ("names: fit feature list given as text", lambda: B("ab", "y"), TypeError,
     r"Argument 'feature_cols' has incorrect type \(expected list, got str\)"),
    ("names: refine_chi2 features given as text",
     lambda: fitted().refine_chi2(frame(), features="ab"), TypeError,
     r"Argument 'features' has incorrect type \(expected list, got str\)"),
    ("names: refine_dtree features given as text",
     lambda: fitted().refine_dtree(frame(), features="ab"), TypeError,
     r"Argument 'features' has incorrect type \(expected list, got str\)"),
    ("names: refine_cate features given as text",
     lambda: fitted().refine_cate(features="c"), TypeError,
     r"Argument 'features' has incorrect type \(expected list, got str\)"),
    ("numeric: a date feature fitted on its own", lambda: B([], "y")._greedy_fit_one(dates(), "t"),
     TypeError, r"variable 't' is not numeric \(dtype datetime64\[ns\]\)"),
    ("target: fit with a yes/no target",
     lambda: B(["a"], "y").fit(frame().assign(y=lambda d: np.where(d["y"] == 1, "yes", "no"))),
     ValueError, r"Target column 'y' must hold 0/1 numbers; found 'no', 'yes'"),
    ("target: refine_chi2 with a yes/no target",
     lambda: fitted().refine_chi2(frame().assign(y="no")), ValueError,
     r"Target column 'y' must hold 0/1 numbers; found 'no'"),
    ("target: refine_dtree with a yes/no target",
     lambda: fitted().refine_dtree(frame().assign(y="no")), ValueError,
     r"Target column 'y' must hold 0/1 numbers; found 'no'"),
    ("target: group charts with a yes/no target",
     lambda: fitted().plot_woe_graph("charts", group_name="g",
                                     _df_for_group=frame().assign(y="no")), ValueError,
     r"Target column 'y' must hold 0/1 numbers; found 'no'"),
    ("errors: fit on something that is not a frame", lambda: B(["a"], "y").fit(None), TypeError,
     r"Argument 'df' has incorrect type \(expected pandas.DataFrame, got NoneType\)"),
    ("errors: apply_woe on something that is not a frame", lambda: fitted().apply_woe([1, 2]),
     TypeError, r"Argument 'data' has incorrect type \(expected pandas.DataFrame, got list\)"),
    ("errors: group charts with a group frame that is not a frame",
     lambda: fitted().plot_woe_graph("charts", group_name="g", _df_for_group=[1]), TypeError,
     r"Argument '_df_for_group' has incorrect type \(expected pandas.DataFrame, got list\)"),
]

ACCEPTED = [
    ("none-ok: binner without special values or categorical features",
     lambda: B(["a"], "y", special_values=None, cate_feats=None).fit(frame())),
    ("none-ok: refine_chi2 and refine_dtree over every feature (features None)",
     lambda: fitted().refine_chi2(frame(), features=None).refine_dtree(frame(), features=None)),
    ("none-ok: refine_cate features None, badrate_tol None",
     lambda: fitted().refine_cate(features=None, badrate_tol=None)),
    ("none-ok: overall charts read no group frame, whatever it holds",
     lambda: fitted().plot_woe_graph("charts", _df_for_group="not read", dpi=20, figsize=(3, 2))),
    ("none-ok: group charts without a group frame skip each feature",
     lambda: fitted().plot_woe_graph("charts", group_name="g", _df_for_group=None, dpi=20,
                                     figsize=(3, 2))),
    ("numeric: a date feature is skipped by fit, the others fitted", skips_dates),
    ("missing: Float64 NaN values fit as the float64 copy", same_fit()),
    ("missing: Float64 NaN values fit as the float64 copy, chi-square merge",
     same_fit(chi2_binning=True, chi2_init_size=100)),
    ("missing: Float64 NaN values of a categorical feature join [Missing]", same_categorical),
    ("missing: apply_woe gives Float64 NaN values their missing bin's WOE", same_apply),
    ("names: list of names for refine_chi2",
     lambda: fitted().refine_chi2(frame(), features=["a"])),
    ("errors: charts written into a new folder", charts_in_new_folder),
]


# ---- the binner's arguments read through its declared roles -------------------------------

def same_fit_as_float_copy(feature):
    """bool and nullable boolean features fit as their float64 copy (0/1)."""
    def call():
        d = frame()
        if feature == "bool":
            d["f"] = d["a"] > 0
        else:
            d["f"] = pd.array(d["a"] > 0.3, dtype="boolean")
            d.loc[d.index[::13], "f"] = pd.NA
        plain = d.assign(f=d["f"].astype("float64"))
        got = B(["f", "a"], "y").fit(d)
        want = B(["f", "a"], "y").fit(plain)
        assert list(got._results) == ["f", "a"]
        for f in ("f", "a"):
            pdt.assert_frame_equal(got.get_final_bins()[f], want.get_final_bins()[f])
    return call


def skips_text():
    d = frame().assign(t=lambda f: np.where(f["a"] > 0, "hi", "lo"))
    b = B(["t", "a"], "y").fit(d)
    assert list(b._results) == ["a"]


REFUSED += [
    ("count: n_init_bins that would size a multi-GB allocation",
     lambda: B(["a"], "y", n_init_bins=10**9), ValueError,
     r"n_init_bins must be a bin count of at most 100000, got 1000000000"),
    ("count: refine_dtree max_bins 0", lambda: fitted().refine_dtree(frame(), max_bins=0),
     ValueError, r"max_bins must be a bin count of at least 1, got 0"),
    ("count: refine_cate max_bins 0 in the method's own words",
     lambda: fitted().refine_cate(max_bins=0), ValueError, r"^max_bins 必须 ≥ 1，收到: 0$"),
    ("none-ok: None for a float setting whose default is a number",
     lambda: B(["a"], "y", eps=None), TypeError,
     r"^Argument 'eps' has incorrect type \(expected float, got NoneType\)$"),
    ("none-ok: None for the worker count of fit",
     lambda: B(["a"], "y").fit(frame(), n_jobs=None), TypeError,
     r"^Argument 'n_jobs' has incorrect type \(expected int, got NoneType\)$"),
    ("target: fit with a target of 0, 1 and 2",
     lambda: B(["a"], "y").fit(frame().assign(y=lambda d: d["y"] * 2 + (d["a"] > 1))),
     ValueError, r"Target column 'y' must hold 0/1 numbers; found '0', '1', '2', '3'"),
]

ACCEPTED += [
    ("none-ok: decimals None and badrate_tol None, their defaults",
     lambda: B(["a"], "y", bin_label_decimals=None).fit(frame()).refine_cate(badrate_tol=None)),
    ("errors: a Decimal where a float setting is expected",
     lambda: B(["a"], "y", eps=Decimal("1e-6"), missing_woe=Decimal("0")).fit(
         frame(), chi2_binning=True, chi2_p=Decimal("0.9"), chi2_init_size=200)),
    ("numeric: bool features fit as their float64 copy", same_fit_as_float_copy("bool")),
    ("numeric: nullable boolean features fit as their float64 copy",
     same_fit_as_float_copy("boolean")),
    ("numeric: a text column given as a numeric feature is skipped by fit", skips_text),
    ("target: text 0/1 target fits as the numbers",
     lambda: pdt.assert_frame_equal(
         B(["a"], "y").fit(frame().assign(y=lambda d: d["y"].astype(str))).get_final_bins()["a"],
         B(["a"], "y").fit(frame()).get_final_bins()["a"])),
]

