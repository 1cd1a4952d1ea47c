"""Bad-input sweep over the public functions of the Core modules and the binner.

Every call on every awkward frame gives a result or a clear Python exception: never a
crash, never a C++ message (a failed cast, a std:: error), never an error of the
interpreter itself (SystemError, an exception without its message). The caller's frame is
unchanged afterwards, except for the functions documented to add columns to it, which keep
every column they were given as it was."""
import copy
import logging

import numpy as np
import pandas as pd
import pytest

import Orvane.Core.Cutpoint_Kit as ck
import Orvane.Core.Trend_Gauge as tg
import Orvane.Core.utils as utils
from Orvane.Core.FramePlus import FramePlus, SeriesPlus
from Orvane.Core.Text_Masker import TextEncryptor
from Orvane.WOE.Ordered_Bucketer import MonotoneWOEBinner as B

from sweep_kit import (FRAMES, N, WRONG, assert_clear, frame, materialise,  # noqa: F401
                        normal, target, truth)


@pytest.fixture(scope="module")
def fitted():
    logging.getLogger("Orvane.WOE.Ordered_Bucketer").disabled = True
    try:
        good = frame(normal)
        good["c"] = [f"c{i % 3}" for i in range(N)]
        return B(["x"], "y", n_init_bins=4, min_bin_size=0.1, special_values=[-1, None],
                 cate_feats=["c"]).fit(good)
    finally:
        logging.getLogger("Orvane.WOE.Ordered_Bucketer").disabled = False


def binner_call(method, *args, **kw):
    def call(df, fitted):
        b = copy.deepcopy(fitted)
        if "c" not in df:
            b._results.pop("c", None)
        return getattr(b, method)(df, *args, **kw)
    return call


# name -> (call(df, fitted binner), whether the call may add columns to df)
CALLS = {
    "run_binning": (lambda df, _: ck.run_binning(df, "x", nbins=4), True),
    "run_binning_tree": (lambda df, _: ck.run_binning(df, "x", nbins=4, tree_binning=True,
                                                     target="y"), True),
    "super_binning": (lambda df, _: ck.super_binning(df, "x", "y", nbins=4), True),
    "super_binning_chi2": (lambda df, _: ck.super_binning(df, "x", "y", nbins=4, chi2_method=True,
                                                          init_equi_bins=20), True),
    "quick_binning": (lambda df, _: ck.quick_binning(df, "x", nbins=4), False),
    "chi2_binning": (lambda df, _: ck.chi2_binning(df, "x", nbins=4, tgt_name="y",
                                                   init_equi_bins=20), False),
    "Binning": (lambda df, _: ck.Binning(df, "x", "y", nbins=4).run(), False),
    "Binning_chi2": (lambda df, _: ck.Binning(df, "x", "y", nbins=4, chi2_method=True,
                                              init_equi_bins=20).run(), False),
    "tree_edges": (lambda df, _: ck.get_decision_tree_binning_edges(df["x"], df["y"]), False),
    "cre_pvt": (lambda df, _: ck.cre_pvt(df, "x", "y"), False),
    "get_max_nbins": (lambda df, _: ck.get_max_nbins(df, 10), False),
    "NumVarBinning": (lambda df, _: ck.NumVarBinning("x").auto_binning(df, "y", max_bins=4,
                                                                        equi_bins=20), False),
    "slope_manual": (lambda df, _: tg.calculate_slope_manual(df, "x"), False),
    "slope_numpy": (lambda df, _: tg.calculate_slope_numpy(df, "x"), False),
    "slope_scipy": (lambda df, _: tg.calculate_slope_scipy(df, "x"), False),
    "slope_all": (lambda df, _: tg.SlopeCalculator(df, "x").calculate_all(), False),
    "proc_freq": (lambda df, _: FramePlus(df).proc_freq("x"), False),
    "scale_score": (lambda df, _: FramePlus(df).scale_score("x"), False),
    "odds_score": (lambda df, _: SeriesPlus(df["x"]).odds_score(), False),
    "move_column": (lambda df, _: FramePlus(df).move_column("y", 0), False),
    "row_filter": (lambda df, _: FramePlus(df).row_filter_regex("x", "1", as_index=True), False),
    "strlist": (lambda df, _: FramePlus(df).convert_strlist_to_list("x"), False),
    "unify_names": (lambda df, _: FramePlus(df).unify_table_col_names("upper"), False),
    "mask_frame": (lambda df, _: TextEncryptor("k").decrypt_dataframe(
        TextEncryptor("k").encrypt_dataframe(df)), False),
    "calc_woe": (lambda df, _: utils.calc_woe(df, "x", "y"), False),
    "calc_iv": (lambda df, _: utils.calc_iv(df, "x", "y"), False),
    "fit": (lambda df, _: B(["x"], "y", n_init_bins=4).fit(df), False),
    "fit_threads": (lambda df, _: B(["x"], "y", n_init_bins=4).fit(df, n_jobs=2), False),
    "fit_chi2": (lambda df, _: B(["x"], "y", n_init_bins=4).fit(df, chi2_binning=True), False),
    "fit_categorical": (lambda df, _: B([], "y", cate_feats=["x"]).fit(df), False),
    "apply_woe": (binner_call("apply_woe"), False),
    "refine_chi2": (binner_call("refine_chi2", ["x"]), False),
    "refine_dtree": (binner_call("refine_dtree", ["x"], max_bins=3), False),
    "refine_dtree_threads": (binner_call("refine_dtree", ["x"], max_bins=3, n_jobs=2), False),
}


@pytest.mark.filterwarnings("ignore")
@pytest.mark.parametrize("call_name", list(CALLS))
@pytest.mark.parametrize("frame_name", list(FRAMES))
def test_bad_frames(frame_name, call_name, fitted, caplog):
    call, adds_columns = CALLS[call_name]
    df = FRAMES[frame_name]()
    before = df.copy(deep=True)
    caplog.set_level(logging.CRITICAL)
    try:
        call(df, fitted)
    except Exception as exc:  # noqa: BLE001 - the kind of failure is what is checked
        assert_clear(exc)
    if adds_columns and list(df.columns) != list(before.columns):
        assert list(df.columns[:before.shape[1]]) == list(before.columns)
        df = df.iloc[:, :before.shape[1]]
    pd.testing.assert_frame_equal(df, before, check_exact=True)


# ---- every parameter given a value of a wrong kind ----------------------------------

def good_frame():
    df = frame(normal)
    df["c"] = [f"c{i % 3}" for i in range(N)]
    df["lab"] = ck.get_bin_range([-np.inf, 0.0, np.inf], ascending=True) * (N // 2)
    return df


def enc():
    return TextEncryptor("k")


# name -> (function, its arguments on good input); the function is called with one
# argument at a time replaced by each WRONG value.
TARGETS = {
    "run_binning": (ck.run_binning, dict(data=good_frame, column="x", nbins=4, precision=5,
                                         min_bin_prop=0.05, include_missing=True,
                                         equal_freq=True, bin_colnames=("n", "r"),
                                         ascending=False, right=True, include_lowest=False,
                                         tree_binning=False, target="y", random_state=1,
                                         spec_values=[-1])),
    "super_binning": (ck.super_binning, dict(data=good_frame, score="x", dep="y", nbins=4,
                                             precision=5, min_bin_prop=0.05, chi2_method=True,
                                             chi2_p=0.9, init_equi_bins=20, fillna=-9,
                                             spec_values=[-1], return_edges=True)),
    "quick_binning": (ck.quick_binning, dict(data=good_frame, column="x", labels=None, nbins=4,
                                             precision=5, min_bin_prop=0.05, fillna=-9)),
    "chi2_binning": (ck.chi2_binning, dict(data=good_frame, column="x", nbins=4, precision=3,
                                           min_bin_prop=0.05, tgt_name="y", include_missing=True,
                                           init_equi_bins=20, fillna=-9, spec_values=[-1],
                                           init_points=None)),
    "Binning": (lambda **kw: ck.Binning(**kw).run(),
                dict(data=good_frame, column="x", tgt_name="y", nbins=4, precision=3,
                     chi2_method=True, init_equi_bins=20, bin_colnames=("n", "r"), fillna=-9)),
    "Binning_quick": (lambda **kw: ck.Binning(**kw).run(),
                      dict(data=good_frame, column="x", tgt_name="y", nbins=4, precision=3,
                           include_missing=False, ascending=False, right=False,
                           include_lowest=True, tree_binning=True, random_state=3)),
    "tree_edges": (ck.get_decision_tree_binning_edges,
                   dict(feature=lambda: good_frame()["x"], target=lambda: good_frame()["y"],
                        max_leaf_nodes=3, min_samples_leaf=0.1, missing_ref_value=-9,
                        spec_values=[-1])),
    "get_max_nbins": (ck.get_max_nbins, dict(data=good_frame, nbins=10, min_bin_prop=0.05)),
    "get_bin_range": (ck.get_bin_range, dict(edges=[0.0, 1.5, 3.0], precision=2, ascending=True,
                                             left_sign="[", right_sign=")")),
    "get_bin_range_list": (ck.get_bin_range_list, dict(data=good_frame, col="lab")),
    "cat_2_list": (ck.cat_2_list, dict(bin_series=lambda: pd.cut(normal, 3))),
    "cre_pvt": (ck.cre_pvt, dict(df=good_frame, var_name="x", tgt_name="y")),
    "merge_bins": (ck.merge_bins, dict(df_pvt=lambda: ck.cre_pvt(
        good_frame().assign(x=lambda d: d["x"].round()), "x", "y"), ilocs=[1, 2])),
    "observed_laplace": (ck.observed_laplace, dict(observed=lambda: np.array([[1, 0], [3, 4]]),
                                                   digit=3)),
    "chi2_auto_binning": (ck.chi2_auto_binning, dict(df_pvt=lambda: ck.cre_pvt(
        good_frame().assign(x=lambda d: d["x"].round(1)), "x", "y"), max_bins=3,
        min_cnt_in_bin=2, p=0.9)),
    "NumVarBinning": (lambda var_name, spec_values, spec_digit, **kw:
                      ck.NumVarBinning(var_name, spec_values, spec_digit).auto_binning(**kw),
                      dict(var_name="x", spec_values=[-1], spec_digit=3, df=good_frame,
                           tgt_name="y", max_bins=4, min_prop_in_bin=0.05, equi_bins=20,
                           equi_method="equif", init_points=None, chi2_p=0.9)),
    "slope_manual": (tg.calculate_slope_manual, dict(data=good_frame, column="x")),
    "slope_calculate": (tg.SlopeCalculator.calculate, dict(data=good_frame, column="x",
                                                           method="numpy")),
    "move_column": (lambda data, **kw: FramePlus(data).move_column(**kw),
                    dict(data=good_frame, colname="y", idx=1, inplace=True)),
    "convert_to_vintage": (lambda data, **kw: FramePlus(data).convert_to_vintage(**kw),
                           dict(data=lambda: good_frame().assign(T="2024-01-05"),
                                vintage_colname="V", by="T", inplace=False)),
    "col_filter_regex": (lambda data, **kw: FramePlus(data).col_filter_regex(**kw),
                         dict(data=good_frame, regex="x", case_sensitive=False, inplace=False)),
    "row_filter_regex": (lambda data, **kw: FramePlus(data).row_filter_regex(**kw),
                         dict(data=good_frame, col="c", regex="c1", case_sensitive=True,
                              as_index=True, inplace=False)),
    "scale_score": (lambda data, **kw: FramePlus(data).scale_score(**kw),
                    dict(data=good_frame, pb_score="x")),
    "proc_freq": (lambda data, **kw: FramePlus(data).proc_freq(**kw),
                  dict(data=good_frame, var="c")),
    "unify_table_col_names": (lambda data, **kw: FramePlus(data).unify_table_col_names(**kw),
                              dict(data=good_frame, how="cap", inplace=False)),
    "convert_strlist_to_list": (lambda data, **kw: FramePlus(data).convert_strlist_to_list(**kw),
                                dict(data=good_frame, col="lab")),
    "encrypt": (lambda key, suffix, text: TextEncryptor(key, suffix).encrypt(text),
                dict(key="k", suffix="_e", text="abc")),
    "decrypt": (lambda key, encrypted_text: TextEncryptor(key).decrypt(encrypted_text),
                dict(key="k", encrypted_text=lambda: enc().encrypt("abc"))),
    "encrypt_dataframe": (lambda data: enc().encrypt_dataframe(data), dict(data=good_frame)),
    "calc_woe": (utils.calc_woe, dict(data=lambda: pd.DataFrame({"b": [0.2, 0.8], "g": [0.5, 0.5]}),
                                      bad_pct="b", good_pct="g")),
    "get_feature_names": (utils.get_feature_names, dict(model=lambda: __import__(
        "sklearn.linear_model", fromlist=["x"]).LogisticRegression().fit(
            good_frame()[["x"]], good_frame()["y"]))),
    "binner_fit": (lambda feature_cols, target_col, n_init_bins, min_bin_size, min_n_bins, eps,
                   missing_woe, special_values, cate_feats, bin_label_decimals, **kw:
                   B(feature_cols, target_col, n_init_bins, min_bin_size, min_n_bins, eps,
                     missing_woe, special_values, cate_feats, bin_label_decimals).fit(**kw),
                   dict(feature_cols=["x"], target_col="y", n_init_bins=5, min_bin_size=0.05,
                        min_n_bins=2, eps=1e-6, missing_woe=0.0, special_values=[-1],
                        cate_feats=["c"], bin_label_decimals=2, df=good_frame,
                        chi2_binning=True, chi2_p=0.9, chi2_init_size=30, n_jobs=2)),
}


def fitted_binner():
    logging.getLogger("Orvane.WOE.Ordered_Bucketer").disabled = True
    try:
        return B(["x"], "y", n_init_bins=5, special_values=[-1], cate_feats=["c"]).fit(good_frame())
    finally:
        logging.getLogger("Orvane.WOE.Ordered_Bucketer").disabled = False


def method_of_fitted(name):
    return lambda **kw: getattr(fitted_binner(), name)(**kw)


TARGETS.update({
    "refine_chi2": (method_of_fitted("refine_chi2"),
                    dict(df=good_frame, features=["x"], chi2_p=0.9, chi2_init_size=30, n_jobs=2)),
    "refine_dtree": (method_of_fitted("refine_dtree"),
                     dict(df=good_frame, features=["x"], max_bins=3, min_samples_leaf=0.1,
                          monotone=True, n_jobs=2)),
    "refine_cate": (method_of_fitted("refine_cate"),
                    dict(features=["c"], max_bins=2, min_bin_size=0.1, badrate_tol=0.5)),
    "apply_woe": (method_of_fitted("apply_woe"), dict(data=good_frame, suffix="_w",
                                                      inplace=False)),
    "load_woe_bins": (lambda bins_dict: B([], "y").load_woe_bins(bins_dict),
                      dict(bins_dict=lambda: {"x": fitted_binner().get_final_bins()["x"]})),
    "bin_label": (B._bin_label, dict(edges=[1.0, 2.0], bin_idx=1, n_bins=3, decimals=2)),
    "make_bin_labels": (B._make_bin_labels, dict(edges=[1.0, 2.0], n_bins=3, decimals=None)),
    "reconstruct_edges": (B._reconstruct_edges, dict(bin_labels=["(-∞, 1]", "(1, +∞)"])),
    "looks_like_interval": (B._looks_like_interval, dict(label="(1, 2]")),
})

PARAM_CASES = [(t, p, w) for t, (_, base) in TARGETS.items() for p in base for w in WRONG]


@pytest.mark.filterwarnings("ignore")
@pytest.mark.parametrize("target_name, param, wrong", PARAM_CASES)
def test_wrong_kind_of_argument(target_name, param, wrong, caplog):
    fn, base = TARGETS[target_name]
    kwargs = {k: materialise(v) for k, v in base.items()}
    kwargs[param] = WRONG[wrong]
    frames = {k: (v, v.copy(deep=True)) for k, v in kwargs.items()
              if isinstance(v, pd.DataFrame) and k != param}
    caplog.set_level(logging.CRITICAL)
    try:
        fn(**kwargs)
    except Exception as exc:  # noqa: BLE001
        assert_clear(exc)
    mutators = {"run_binning", "super_binning", "get_bin_range_list", "chi2_auto_binning"}
    for k, (after, before) in frames.items():
        if target_name in mutators or truth(kwargs.get("inplace")):
            after = after[[c for c in before.columns]]
        # the labels are compared; a reselection may hold them as pandas 3's str dtype
        pd.testing.assert_frame_equal(after, before, check_exact=True, check_column_type=False)


# ---- the index never changes an answer ------------------------------------------

def binner_tables(b):
    return {f: r["woe_table"].drop(columns=["cat_members"], errors="ignore")
            for f, r in b._results.items()}


# name -> call(df, fitted) whose result is compared between a frame with the default
# index and the same rows under an unordered, repeated or text index.
SAME_ANSWER = {
    "run_binning": lambda df, _: ck.run_binning(df, "x", nbins=4)[0][["bin_num", "bin_range"]],
    "super_binning_chi2": lambda df, _: ck.super_binning(df, "x", "y", nbins=4, chi2_method=True,
                                                         init_equi_bins=20)["_bin_range"],
    "quick_binning": lambda df, _: ck.quick_binning(df, "x", nbins=4)[0].astype(str),
    "Binning": lambda df, _: ck.Binning(df, "x", "y", nbins=4).run().result["_bin_range"],
    "slope": lambda df, _: tg.calculate_slope_manual(df, "x"),
    "scale_score": lambda df, _: FramePlus(df).scale_score("x"),
    "fit": lambda df, _: binner_tables(B(["x"], "y", n_init_bins=4,
                                         special_values=[-1]).fit(df)),
    "fit_threads": lambda df, _: binner_tables(B(["x"], "y", n_init_bins=4,
                                                 special_values=[-1]).fit(df, n_jobs=2)),
    "apply_woe": binner_call("apply_woe"),
    "refine_dtree": lambda df, b: binner_tables(copy.deepcopy(b).refine_dtree(df, ["x"], 3)),
    "refine_chi2": lambda df, b: binner_tables(copy.deepcopy(b).refine_chi2(df, ["x"], 0.5)),
}

INDEXES = {
    "reversed": lambda n: np.arange(n)[::-1] * 3,
    "repeated": lambda n: np.repeat(np.arange(n // 2), 2),
    "text": lambda n: [f"r{i}" for i in range(n)],
}


def without_index(v):
    if isinstance(v, (pd.DataFrame, pd.Series)):
        return v.reset_index(drop=True)
    if isinstance(v, dict):
        return {k: without_index(x) for k, x in v.items()}
    return v


def assert_same(a, b):
    if isinstance(a, dict):
        assert a.keys() == b.keys()
        for k in a:
            assert_same(a[k], b[k])
    elif isinstance(a, pd.DataFrame):
        pd.testing.assert_frame_equal(a, b)
    elif isinstance(a, pd.Series):
        pd.testing.assert_series_equal(a, b)
    else:
        assert a == b or (a != a and b != b)


@pytest.mark.filterwarnings("ignore")
@pytest.mark.parametrize("index_name", list(INDEXES))
@pytest.mark.parametrize("call_name", list(SAME_ANSWER))
def test_index_does_not_change_the_answer(call_name, index_name, fitted, caplog):
    caplog.set_level(logging.CRITICAL)
    x = normal.copy()
    x[::9] = np.nan
    x[1::11] = -1
    plain = frame(x)
    other = plain.copy()
    other.index = INDEXES[index_name](N)
    call = SAME_ANSWER[call_name]
    assert_same(without_index(call(plain, fitted)), without_index(call(other, fitted)))
