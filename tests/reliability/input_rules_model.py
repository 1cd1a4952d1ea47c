"""Input-rule cases of the model modules (Logit_Kit, Boost_Kit, Prune_Kit): list arguments
given as text, dates among the variables, a 0/1 target that is text, arguments read only
under a condition, and a round without rows or features."""
import numpy as np
import pandas as pd

from Orvane.Model import Boost_Kit as bk
from Orvane.Model import Logit_Kit as lk
from Orvane.Model import Prune_Kit as pk

N = 60


def frame(**cols):
    """Columns a, b, ab (numbers), y (0/1)."""
    rng = np.random.default_rng(5)
    base = {"a": rng.normal(size=N), "b": rng.normal(size=N), "ab": rng.normal(size=N)}
    base["y"] = (base["a"] + rng.normal(size=N) > 0).astype(int)
    base.update(cols)
    return pd.DataFrame(base)


def fitted(**cols):
    return lk.LRMaster().fit(frame(**cols), ["a", "b"], "y")


YES_NO = np.where(np.arange(N) % 3 == 0, "yes", "no")
DATES = pd.date_range("2024-01-01", periods=N).as_unit("ns")
LGB = {"n_estimators": 3, "num_leaves": 4, "min_child_samples": 2, "verbose": -1, "n_jobs": 1,
       "early_stopping_rounds": 2}
XGB = {"n_estimators": 3, "max_depth": 2, "n_jobs": 1}
PRUNE = {"num_leaves": 4, "min_data_in_leaf": 2, "verbose": -1, "num_threads": 1}
XPRUNE = {"max_depth": 2, "nthread": 1}


def names_text(name):
    return rf"^Argument '{name}' has incorrect type \(expected list, got str\)$"


def not_numeric(var):
    return rf"^variable '{var}' is not numeric \(dtype datetime64\[ns\]\)$"


TEXT_TARGET = r"^Target column '{}' must hold 0/1 numbers; found 'no', 'yes'$"


def xy(df):
    return df[["a", "b"]], df["y"]


REFUSED = [
    # a list of names given as text (it would be read letter by letter: "ab" -> a, b)
    ("names: LRMaster.fit varlist", lambda: lk.LRMaster().fit(frame(), "ab", "y"), TypeError,
     names_text("varlist")),
    ("names: LRMaster.fit val_varlist", lambda: lk.LRMaster().fit(
        frame(), ["a"], "y", val_data=frame(), val_varlist="ab"), TypeError,
     names_text("val_varlist")),
    ("names: LRMaster varlist", lambda: lk.LRMaster(varlist="ab"), TypeError,
     names_text("varlist")),
    ("names: stepwise_selection", lambda: lk.LRMaster().stepwise_selection(
        frame(), "ab", "y", verbose=False), TypeError, names_text("varlist")),
    *[(f"names: {m}", lambda m=m: getattr(fitted(), m)(frame(), "ab"), TypeError,
       names_text("varlist"))
      for m in ("predict", "predict_proba", "get_statsmodel_summary", "get_aic", "get_bic")],
    ("names: chi2_selection", lambda: lk.FeatureSelectionAnalyzer().chi2_selection(
        frame(), "ab", "y"), TypeError, names_text("feature_cols")),
    ("names: get_lr_statsmodel_summary", lambda: lk.get_lr_statsmodel_summary(
        fitted().model, frame()[["a", "b"]], None, feature_names="ab"), TypeError,
     names_text("feature_names")),
    ("names: lgbm_quick_train", lambda: bk.lgbm_quick_train(frame(), frame(), "ab", "y",
                                                            dict(LGB)),
     TypeError, names_text("x")),
    ("names: xgbm_quick_train", lambda: bk.xgbm_quick_train(frame(), frame(), "ab", "y", None,
                                                            dict(XGB)),
     TypeError, names_text("x")),
    ("names: backward_lgbm", lambda: pk.backward_lgbm(frame(), "ab", "y"), TypeError,
     names_text("varlist")),
    ("names: BackwardVariableEliminator", lambda: pk.BackwardVariableEliminator(
        frame(), "ab", "y"), TypeError, names_text("varlist")),
    # dates among variables read as numbers (the selection's design array and pandas'
    # correlation would take their integer stamps)
    ("numeric: stepwise_selection date", lambda: lk.LRMaster().stepwise_selection(
        frame(d=DATES), ["a", "d"], "y", direction="forward", verbose=False), TypeError,
     not_numeric("d")),
    ("numeric: LRMaster.fit date", lambda: lk.LRMaster().fit(frame(d=DATES), ["d"], "y"),
     TypeError, not_numeric("d")),
    ("numeric: correlation_filter date", lambda: lk.FeatureSelectionAnalyzer()
     .correlation_filter(frame(d=DATES)[["a", "d"]]), TypeError, not_numeric("d")),
    ("numeric: chi2_selection date", lambda: lk.FeatureSelectionAnalyzer().chi2_selection(
        frame(d=DATES), ["d"], "y"), TypeError, not_numeric("d")),
    ("numeric: predict date", lambda: fitted().predict(frame(a=DATES)), TypeError,
     not_numeric("a")),
    # a target of text
    ("target: LRMaster.fit", lambda: lk.LRMaster().fit(frame(y=YES_NO), ["a"], "y"), ValueError,
     TEXT_TARGET.format("y")),
    ("target: stepwise_selection", lambda: lk.LRMaster().stepwise_selection(
        frame(y=YES_NO), ["a", "b"], "y", verbose=False), ValueError, TEXT_TARGET.format("y")),
    ("target: get_aic", lambda: fitted().get_aic(frame(y=YES_NO)), ValueError,
     TEXT_TARGET.format("y")),
    ("target: calibrate_model", lambda: fitted().calibrate_model(train_df=frame(y=YES_NO)),
     ValueError, TEXT_TARGET.format("y")),
    ("target: eval_calibrated_outcome", lambda: fitted().calibrate_model()
     .eval_calibrated_outcome(frame(y=YES_NO)), ValueError, TEXT_TARGET.format("y")),
    ("target: chi2_selection", lambda: lk.FeatureSelectionAnalyzer().chi2_selection(
        frame(y=YES_NO), ["a"], "y"), ValueError, TEXT_TARGET.format("y")),
    ("target: lr_model", lambda: lk.lr_model(frame()[["a"]], YES_NO, None, None, None),
     ValueError, TEXT_TARGET.format("mdly")),
    ("target: compute_bic", lambda: lk.compute_bic(fitted().model, frame()[["a", "b"]], YES_NO),
     ValueError, TEXT_TARGET.format("y")),
    ("target: lgbm_quick_train", lambda: bk.lgbm_quick_train(
        frame(y=YES_NO), frame(), ["a", "b"], "y", dict(LGB)), ValueError,
     TEXT_TARGET.format("y")),
    ("target: xgbm_quick_train validation", lambda: bk.xgbm_quick_train(
        frame(), frame(y=YES_NO), ["a", "b"], "y", None, dict(XGB)), ValueError,
     TEXT_TARGET.format("y")),
    ("target: LightGBMModel.fit", lambda: bk.LightGBMModel(dict(LGB)).fit(
        frame()[["a"]], YES_NO, frame()[["a"]], frame()["y"]), ValueError,
     TEXT_TARGET.format("y")),
    ("target: XGBoostModel.fit valy", lambda: bk.XGBoostModel(dict(XGB)).fit(
        frame()[["a"]], frame()["y"], frame()[["a"]], YES_NO), ValueError,
     TEXT_TARGET.format("valy")),
    *[(f"target: {f.__name__}", lambda f=f: f(frame(y=YES_NO), ["a", "b"], "y"), ValueError,
       TEXT_TARGET.format("y")) for f in (pk.backward_lgbm, pk.backward_xgbm)],
    ("target: backward_lgbm validation", lambda: pk.backward_lgbm(
        frame(), ["a", "b"], "y", validation_data=frame(y=YES_NO)), ValueError,
     TEXT_TARGET.format("y")),
    # a round without rows or features
    *[(f"errors: {f.__name__} empty train_data", lambda f=f: f(frame().iloc[:0], ["a", "b"], "y"),
       ValueError, r"^Argument 'train_data' has no rows") for f in (pk.backward_lgbm,
                                                                    pk.backward_xgbm)],
    *[(f"errors: {f.__name__} empty varlist", lambda f=f: f(frame(), [], "y"), ValueError,
       r"^varlist must name at least one column, got \[\]$") for f in (pk.backward_lgbm,
                                                                    pk.backward_xgbm)],
    ("errors: backward_xgbm empty validation_data", lambda: pk.backward_xgbm(
        frame(), ["a"], "y", validation_data=frame().iloc[:0]), ValueError,
     r"^Argument 'validation_data' has no rows"),
    ("errors: eliminator on an empty frame", lambda: pk.BackwardVariableEliminator(
        frame().iloc[:0], ["a", "b"], "y", model_type="xgbm").run(n_rounds=1), ValueError,
     r"^Argument 'train_data' has no rows"),
]


def _fit_ignores_val_data():
    # the validation frame is read only when its columns are named
    a = lk.LRMaster().fit(frame(), ["a", "b"], "y", val_data="not read")
    b = lk.LRMaster().fit(frame(), ["a", "b"], "y")
    np.testing.assert_array_equal(a.model.coef_, b.model.coef_)


def _set_data_none():
    lr = fitted().set_data(None)
    assert lr._data is None
    # the summaries then take the frame they are given
    assert lr.get_aic(frame()) == fitted().get_aic()


def _round_with_names(fn, params):
    df = frame().rename(columns={"a": "a b", "b": "b[1]"})
    kept, _ = fn(df, ["a b", "b[1]", "ab"], "y", varreduct_params=dict(params),
                 num_boost_round=3, min_vars=1, ret_perf=False)
    assert kept and set(kept) <= {"a b", "b[1]", "ab"}


def _float64_with_nan_values():
    # a NaN value inside a nullable Float64 feature is missing, as in the float64 copy
    a = pd.Series(np.linspace(-1, 1, N), dtype="Float64")
    zero = pd.Series(np.where(np.arange(N) % 5 == 0, 0.0, 1.0), dtype="Float64")
    nullable = frame(a=a * zero / zero)
    plain = nullable.assign(a=nullable["a"].to_numpy("float64", na_value=np.nan))
    got = pk.backward_lgbm(nullable, ["a", "b"], "y", varreduct_params=dict(PRUNE),
                           num_boost_round=3, min_vars=1, ret_perf=False)[1]
    expected = pk.backward_lgbm(plain, ["a", "b"], "y", varreduct_params=dict(PRUNE),
                                num_boost_round=3, min_vars=1, ret_perf=False)[1]
    np.testing.assert_allclose(got.predict(plain[["a", "b"]]), expected.predict(plain[["a", "b"]]))


ACCEPTED = [
    ("none-ok: LRMaster.fit val_data without val columns", _fit_ignores_val_data),
    ("none-ok: LRMaster.set_data None", _set_data_none),
    ("none-ok: LRMaster.fit val_data None", lambda: lk.LRMaster().fit(
        frame(), ["a"], "y", val_data=None, val_varlist=None, val_tgt_name=None)),
    ("none-ok: predict varlist None", lambda: fitted().predict(frame(), varlist=None)),
    ("none-ok: calibrate_model train_df None", lambda: fitted().calibrate_model(train_df=None)),
    ("none-ok: get_lr_statsmodel_summary feature_names None", lambda: lk
     .get_lr_statsmodel_summary(fitted().model, frame()[["a", "b"]], None, feature_names=None)),
    ("none-ok: backward_xgbm validation_data and tests None", lambda: pk.backward_xgbm(
        frame(), ["a", "b"], "y", varreduct_params=dict(XPRUNE), num_boost_round=3, min_vars=1,
        validation_data=None, test_data_dict=None, ret_perf=False)),
    ("none-ok: eliminator validation_data None", lambda: pk.BackwardVariableEliminator(
        frame(), ["a", "b"], "y", validation_data=None, test_data_dict=None)),
    ("names: LRMaster.fit Index of names", lambda: lk.LRMaster().fit(
        frame(), pd.Index(["a", "b"]), "y")),
    ("names: lgbm round on rewritten names", lambda: _round_with_names(pk.backward_lgbm, PRUNE)),
    ("names: xgbm round on refused names", lambda: _round_with_names(pk.backward_xgbm, XPRUNE)),
    ("target: LRMaster.fit boolean target", lambda: lk.LRMaster().fit(
        frame(y=frame()["y"].astype(bool)), ["a"], "y")),
    ("missing: backward_lgbm Float64 with NaN values", _float64_with_nan_values),
]
