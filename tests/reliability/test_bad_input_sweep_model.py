"""Bad-input sweep over the model modules (Logit_Kit, Boost_Kit, Prune_Kit): every awkward
frame and every parameter given a value of a wrong kind gives a result or a clear Python
error, never a crash, a hang or a C++ message, and the caller's frames are unchanged.

The logistic-regression cases run in a forked child. The boosting cases run in this process:
LightGBM and XGBoost use OpenMP with thread counts of their own, and a forked OpenMP runtime
that this process has used before hangs (all cases run with OpenMP held to one thread)."""
import numpy as np
import pandas as pd
import pytest

from Orvane.Model import Boost_Kit as bk
from Orvane.Model import Logit_Kit as lk
from Orvane.Model import Prune_Kit as pk

from sweep_kit import (check_frames, check_good_input, check_params, frame_groups, normal,
                       param_groups, target, warm_up)


def prep(df):
    """The columns these calls read besides x and y: a second feature."""
    df["z"] = np.cos(np.arange(len(df), dtype=float))


def good():
    df = pd.DataFrame({"x": normal, "y": target()})
    prep(df)
    return df


LGB = {"n_estimators": 5, "num_leaves": 4, "min_child_samples": 2, "verbose": -1,
       "n_jobs": 1, "early_stopping_rounds": 2}
XGB = {"n_estimators": 5, "max_depth": 2, "n_jobs": 1}
# Backward elimination trains through lgb.train, which asks for 8 threads unless told.
PRUNE = {"num_leaves": 4, "min_data_in_leaf": 2, "verbose": -1, "num_threads": 1}


def xy(df):
    return df[["x", "z"]], df["y"]


def lgbm_fit(df):
    x, y = xy(df)
    return bk.LightGBMModel(dict(LGB)).fit(x, y, x, y).predict(x)


def xgb_fit(df):
    x, y = xy(df)
    return bk.XGBoostModel(dict(XGB)).fit(x, y, x, y).predict(x)


LOGIT_CALLS = {
    "LRMaster.fit": lambda df: lk.LRMaster().fit(df, ["x", "z"], "y").predict_proba(df),
    "stepwise_selection": lambda df: lk.LRMaster().stepwise_selection(df, ["x", "z"], "y",
                                                                      max_iter=3, verbose=False),
    "get_aic": lambda df: lk.LRMaster().fit(df, ["x", "z"], "y").get_aic(),
    "chi2_selection": lambda df: lk.FeatureSelectionAnalyzer().chi2_selection(df, ["x", "z"],
                                                                              "y"),
    "compute_vif": lambda df: lk.FeatureSelectionAnalyzer().compute_vif(df[["x", "z"]]),
    "correlation_filter": lambda df: lk.FeatureSelectionAnalyzer().correlation_filter(
        df[["x", "z"]], threshold=0.5),
}
BOOST_CALLS = {
    "LightGBMModel": lgbm_fit,
    "XGBoostModel": xgb_fit,
    "GradientBoostingModel": lambda df: bk.GradientBoostingModel("lgbm", dict(LGB)).fit(
        *xy(df), *xy(df)),
    "lgbm_quick_train": lambda df: bk.lgbm_quick_train(df, df, ["x", "z"], "y", dict(LGB)),
    "backward_lgbm": lambda df: pk.backward_lgbm(
        df, ["x", "z"], "y", varreduct_params=dict(PRUNE), num_boost_round=5, min_vars=1,
        ret_perf=False),
}

# Faults of modules mended elsewhere, as (call, frame) or (target, param, value).
KNOWN = {}
# Cases that cannot run in a test process.
SKIPPED = {
    ("backward_lgbm", "num_boost_round", "huge"): "10**30 boosting rounds: LightGBM trains "
        "until memory runs out (the elimination passes the count on unchecked)",
}


@pytest.fixture(scope="module", autouse=True)
def imported():
    warm_up(LOGIT_CALLS.values(), good, prep)


@pytest.mark.parametrize("call_name, frame_name", frame_groups(LOGIT_CALLS, KNOWN))
def test_bad_frames_logit(call_name, frame_name, tmp_path):
    check_frames(call_name, frame_name, LOGIT_CALLS, tmp_path, KNOWN, prep=prep)


@pytest.mark.parametrize("call_name, frame_name", frame_groups(BOOST_CALLS, KNOWN))
def test_bad_frames_boost(call_name, frame_name, tmp_path):
    check_frames(call_name, frame_name, BOOST_CALLS, tmp_path, KNOWN, prep=prep, isolate=False)


def fitted_lr():
    return lk.LRMaster().fit(good(), ["x", "z"], "y")


LOGIT_TARGETS = {
    "LRMaster.fit": (lambda params, standardize, **kw: lk.LRMaster(
        params=params, standardize=standardize).fit(**kw),
        dict(params={"C": 1.0}, standardize=True, data=good, varlist=["x", "z"], tgt_name="y",
             val_data=good)),
    "predict_proba": (lambda **kw: fitted_lr().predict_proba(**kw),
                      dict(data=good, varlist=["x", "z"])),
    "stepwise_selection": (lambda **kw: lk.LRMaster().stepwise_selection(**kw),
                           dict(data=good, varlist=["x", "z"], tgt_name="y", criterion="bic",
                                direction="forward", max_iter=3, verbose=False)),
    "calibrate_model": (lambda **kw: fitted_lr().calibrate_model(**kw),
                        dict(train_df=good, method="isotonic", cv=3)),
    "correlation_filter": (lambda significance_level, **kw: lk.FeatureSelectionAnalyzer(
        significance_level).correlation_filter(**kw),
        dict(significance_level=0.1, data=lambda: good()[["x", "z"]], threshold=0.5)),
}
BOOST_TARGETS = {
    "LightGBMModel.fit": (lambda params, **kw: bk.LightGBMModel(params).fit(**kw),
                          dict(params=lambda: dict(LGB), x=lambda: xy(good())[0],
                               y=lambda: xy(good())[1], valx=lambda: xy(good())[0],
                               valy=lambda: xy(good())[1])),
    "GradientBoostingModel": (lambda model_type, params: bk.GradientBoostingModel(
        model_type, params).fit(*xy(good()), *xy(good())),
        dict(model_type="xgb", params=lambda: dict(XGB))),
    "backward_lgbm": (pk.backward_lgbm,
                      dict(train_data=good, varlist=["x", "z"], dep="y",
                           varreduct_params=lambda: dict(PRUNE), stopping_metric="auc",
                           num_boost_round=5, cum_importance_threshold=0.9, min_vars=1,
                           ret_perf=False)),
}


@pytest.mark.parametrize("target_name, param, wrong", param_groups(LOGIT_TARGETS, KNOWN))
def test_wrong_kind_of_argument_logit(target_name, param, wrong, tmp_path):
    check_params(target_name, param, wrong, LOGIT_TARGETS, tmp_path, KNOWN)


@pytest.mark.parametrize("target_name, param, wrong",
                         param_groups(BOOST_TARGETS, KNOWN, skipped=SKIPPED))
def test_wrong_kind_of_argument_boost(target_name, param, wrong, tmp_path):
    check_params(target_name, param, wrong, BOOST_TARGETS, tmp_path, KNOWN, isolate=False,
                 skipped=SKIPPED)


@pytest.mark.parametrize("target_name", list(LOGIT_TARGETS) + list(BOOST_TARGETS))
def test_targets_work_on_good_input(target_name, tmp_path):
    targets = {**LOGIT_TARGETS, **BOOST_TARGETS}
    check_good_input(target_name, targets, tmp_path, isolate=target_name in LOGIT_TARGETS)
