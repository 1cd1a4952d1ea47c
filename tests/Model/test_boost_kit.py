"""Boost_Kit: library loaders, feature-name helpers, quick training and importance tables."""
import subprocess
import sys
import textwrap
import types

import lightgbm as lgb
import numpy as np
import pandas as pd
import pytest
import xgboost as xgb

import Orvane.Model.Boost_Kit as bk

# Two threads each: small models on a shared machine.
LGB_PARAMS = {"n_estimators": 40, "early_stopping_rounds": 5, "verbose": -1, "n_jobs": 2}
XGB_PARAMS = {"n_estimators": 40, "early_stopping_rounds": 5, "max_depth": 3, "n_jobs": 2}


@pytest.fixture(scope="module")
def split():
    rng = np.random.default_rng(4)
    n = 900
    x = pd.DataFrame(rng.normal(size=(n, 5)), columns=["a", "b", "c", "d", "e"])
    x["e"] = 1.0  # a constant: no split can use it
    y = pd.Series((rng.random(n) < 1 / (1 + np.exp(-(2.0 * x.a - 1.0 * x.b)))).astype(int),
                  name="y")
    frame = x.assign(y=y, w=rng.uniform(0.5, 2.0, n))
    return frame.iloc[:600], frame.iloc[600:]


FEATS = ["a", "b", "c", "d", "e"]


def run_python(code):
    proc = subprocess.run([sys.executable, "-c", textwrap.dedent(code)], capture_output=True,
                          text=True, timeout=300)
    assert proc.returncode == 0, proc.stderr
    return proc.stdout


def test_libraries_load_only_when_needed():
    out = run_python("""
        import sys
        import Orvane.Model.Boost_Kit as bk
        print("lightgbm" in sys.modules, "xgboost" in sys.modules)
        bk._get_xgb()
        print("xgboost" in sys.modules)
    """)
    assert out.split() == ["False", "False", "True"]


def test_missing_libraries_give_install_hints():
    out = run_python("""
        import sys
        sys.modules["lightgbm"] = None  # the import of lightgbm now raises ImportError
        import Orvane.Model.Boost_Kit as bk
        def show(call):
            try:
                call()
            except ImportError as e:
                ctx = e.__context__
                print(repr(str(e)), type(ctx).__name__ if ctx else None)
        show(bk._get_lgb)
        show(lambda: bk.LightGBMModel({}))
        show(lambda: bk.lgbm_quick_train(None, None, ["a"], "y", {}))  # before any column
        show(lambda: bk.lgb_model(None, None, None, None, None))
        show(lambda: bk.GradientBoostingModel("lgb", {}))
        print(type(bk.XGBoostModel({})).__name__)
        sys.modules["xgboost"] = None
        show(bk._get_xgb)
        show(lambda: bk.xgbm_quick_train(None, None, ["a"], "y", None, {}))
    """)
    lgb_hint = ("'lightgbm is required. Install with: pip install lightgbm>=3.3.0' "
                "ModuleNotFoundError")
    xgb_hint = "'xgboost is required. Install with: pip install xgboost>=1.7.0' ModuleNotFoundError"
    assert out.splitlines() == [lgb_hint] * 5 + ["XGBoostModel"] + [xgb_hint] * 2


@pytest.mark.parametrize(
    "value, expected",
    [(None, None), ([], None), (7, None), (("a", "b"), ["a", "b"]), ("ab", ["a", "b"]),
     (np.array(["x", "y"]), ["x", "y"]), (pd.Index(["p"]), ["p"]), ((), None)],
)
def test_coerce_feature_names(value, expected):
    assert bk._coerce_feature_names(value) == expected


class _Raises:
    @property
    def feature_names_in_(self):
        raise ValueError("broken")


def _booster(names):
    return types.SimpleNamespace(feature_name=lambda: names)


def _raise():
    raise RuntimeError("not fitted")


@pytest.mark.parametrize(
    "estimator, expected",
    [
        (types.SimpleNamespace(feature_names_in_=np.array([]), feature_name_=["f", "g"]),
         ["f", "g"]),
        (types.SimpleNamespace(feature_names_=("u",)), ["u"]),
        (types.SimpleNamespace(booster_=_booster(["b1", "b2"])), ["b1", "b2"]),
        (types.SimpleNamespace(booster_=types.SimpleNamespace(feature_name=["no"]),
                               get_booster=lambda: types.SimpleNamespace(feature_names=["g1"])),
         ["g1"]),
        (types.SimpleNamespace(get_booster=_raise), None),
        (object(), None),
    ],
    ids=["empty_then_lgb", "names_", "booster", "noncallable_then_xgb", "get_booster_raises",
         "plain"],
)
def test_extract_estimator_feature_names(estimator, expected):
    assert bk._extract_estimator_feature_names(estimator) == expected


def test_extract_propagates_other_attribute_errors():
    with pytest.raises(ValueError, match="broken"):
        bk._extract_estimator_feature_names(_Raises())


def test_extract_from_fitted_estimators(split):
    train, valid = split
    on_array = xgb.XGBClassifier(n_estimators=2, n_jobs=2).fit(train[FEATS].values, train["y"])
    assert bk._extract_estimator_feature_names(on_array) is None
    unfitted = xgb.XGBClassifier()
    assert bk._extract_estimator_feature_names(unfitted) is None  # get_booster() raises
    booster_only = lgb.LGBMClassifier(n_estimators=2, verbose=-1, n_jobs=2)
    booster_only.fit(train[FEATS], train["y"])
    assert bk._extract_estimator_feature_names(booster_only) == FEATS


def test_ensure_feature_names_in():
    est = types.SimpleNamespace()
    bk._ensure_feature_names_in(est, None)
    assert vars(est) == {}
    bk._ensure_feature_names_in(est, ["a", "b"])
    assert est.feature_names_in_.dtype == object and list(est.feature_names_in_) == ["a", "b"]
    bk._ensure_feature_names_in(est, ["other"])
    assert list(est.feature_names_in_) == ["a", "b"]  # kept
    frozen = object()  # refuses new attributes: left as it is, silently
    bk._ensure_feature_names_in(frozen, ["a"])
    assert not hasattr(frozen, "feature_names_in_")


@pytest.mark.parametrize(
    "args, expected",
    [((), 0), ((5, 0.5), 16), ((4, 0), 16), ((5, 1.5), -16), ((5, 0.3), 22), ((5, 0), 32)],
)
def test_set_num_leaves(args, expected):
    out = bk.set_num_leaves(*args)
    assert out == expected and type(out) is int


# --------------------------------------------------------------------------------------
# training functions
# --------------------------------------------------------------------------------------


@pytest.mark.parametrize(
    "extra, used, unused",
    [
        ({}, "auc", None),
        ({"metric": "binary_logloss"}, "binary_logloss", "auc"),
        ({"metric": "binary_error", "eval_metric": "auc"}, "auc", None),
    ],
)
def test_lgb_model_evaluation_metric(split, extra, used, unused):
    train, valid = split
    params = dict(LGB_PARAMS, **extra)
    before = dict(params)
    m = bk.lgb_model(train[FEATS], train["y"], valid[FEATS], valid["y"], params)
    assert isinstance(m, lgb.LGBMClassifier) and params == before
    metrics = list(m.evals_result_["valid_0"])
    assert used in metrics and (unused is None or unused not in metrics)
    assert "eval_metric" not in m.get_params()
    if "metric" in extra:
        assert m.get_params()["metric"] == extra["metric"]  # still a constructor setting


def test_lgb_model_needs_early_stopping_rounds(split):
    train, valid = split
    with pytest.raises(KeyError, match="early_stopping_rounds"):
        bk.lgb_model(train[FEATS], train["y"], valid[FEATS], valid["y"], {"n_jobs": 2})
    # settings are read through items(): without it, that reading's AttributeError
    for fn in (bk.lgb_model, bk.xgb_model):
        with pytest.raises(AttributeError, match="^'list' object has no attribute 'items'$"):
            fn(train[FEATS], train["y"], valid[FEATS], valid["y"], [("a", 1)])
    with pytest.raises(AttributeError, match="^'NoneType' object has no attribute 'items'$"):
        bk.lgbm_quick_train(train, valid, FEATS, "y", None)


def test_lgb_model_weights_and_offsets_reach_the_fit(split):
    train, valid = split
    args = (train[FEATS], train["y"], valid[FEATS], valid["y"], LGB_PARAMS)
    plain = bk.lgb_model(*args)
    direct = lgb.LGBMClassifier(**LGB_PARAMS).fit(
        train[FEATS], train["y"], eval_set=[(valid[FEATS], valid["y"])], eval_metric="auc",
        callbacks=[lgb.early_stopping(5, verbose=False)], sample_weight=train["w"],
        init_score=np.full(len(train), 0.3))
    weighted = bk.lgb_model(*args, wgt=train["w"], init_score=np.full(len(train), 0.3))
    np.testing.assert_allclose(weighted.predict_proba(valid[FEATS]),
                               direct.predict_proba(valid[FEATS]))
    assert not np.allclose(weighted.predict_proba(valid[FEATS]), plain.predict_proba(valid[FEATS]))


def test_xgb_model_metric_reaches_the_estimator(split):
    train, valid = split
    params = dict(XGB_PARAMS, eval_metric="auc")
    m = bk.xgb_model(train[FEATS], train["y"], valid[FEATS], valid["y"], params)
    assert isinstance(m, xgb.XGBClassifier)
    assert m.get_params()["eval_metric"] == "auc" and m.get_params()["n_estimators"] == 40
    # Early stopping watched the validation AUC.
    assert list(m.evals_result()["validation_0"]) == ["auc"]
    assert m.best_iteration < 39


def test_importance_tables(split):
    train, valid = split
    lm = bk.lgb_model(train[FEATS], train["y"], valid[FEATS], valid["y"], LGB_PARAMS)
    lt = bk.lgb_varimp(lm)
    assert list(lt.columns) == ["feature", "importance"] and list(lt.index) == list(range(5))
    assert lt["feature"].iloc[0] == "a" and set(lt["feature"]) == set(FEATS)  # zero included
    assert lt.loc[lt.feature == "e", "importance"].item() == 0
    np.testing.assert_allclose(
        lt.set_index("feature")["importance"].sort_index(),
        pd.Series(lm.booster_.feature_importance("gain"), index=FEATS).sort_index())
    xm = bk.xgb_model(train[FEATS], train["y"], valid[FEATS], valid["y"], XGB_PARAMS)
    xt = bk.xgb_varimp(xm)
    assert "e" not in set(xt["feature"])  # unused features are absent
    assert dict(zip(xt.feature, xt.importance)) == xm.get_booster().get_fscore()
    assert xt["importance"].is_monotonic_decreasing and list(xt.index) == list(range(len(xt)))
    stump = bk.xgb_model(train[FEATS], train["y"], valid[FEATS], valid["y"],
                         {"n_estimators": 2, "min_child_weight": 1e9, "n_jobs": 2})
    empty = bk.xgb_varimp(stump)
    assert empty.empty and list(empty.columns) == ["feature", "importance"]


# LightGBM reads "a b" as "a_b" and 3 as "3"; XGBoost reads 3 as "3".
ODD = dict(zip(FEATS, ["a b", "年龄", "c d", 3, "e"]))


@pytest.mark.parametrize("fit, varimp, params, other", [
    (bk.lgb_model, bk.lgb_varimp, LGB_PARAMS, "split"),
    (bk.xgb_model, bk.xgb_varimp, XGB_PARAMS, "cover"),
], ids=["lgb", "xgb"])
def test_importance_tables_name_the_callers_columns(split, fit, varimp, params, other):
    train, valid = split
    odd = [f.rename(columns=ODD) for f in (train[FEATS], valid[FEATS])]
    model = fit(odd[0], train["y"], odd[1], valid["y"], params)
    plain = fit(train[FEATS], train["y"], valid[FEATS], valid["y"], params)
    got, expected = varimp(model), varimp(plain)
    assert got["feature"].tolist() == [ODD[f] for f in expected["feature"]]
    assert bk._extract_estimator_feature_names(model) == list(ODD.values())
    np.testing.assert_array_equal(got["importance"], expected["importance"])
    wrapper = bk.LightGBMModel if fit is bk.lgb_model else bk.XGBoostModel
    w_odd = wrapper(params).fit(odd[0], train["y"], odd[1], valid["y"])
    w_plain = wrapper(params).fit(train[FEATS], train["y"], valid[FEATS], valid["y"])
    for kind in ("gain", other):
        assert w_odd.get_feature_importance(kind)["feature"].tolist() == [
            ODD[f] for f in w_plain.get_feature_importance(kind)["feature"]]


def test_quick_train_front_ends(split):
    train, valid = split
    base = bk.lgbm_quick_train(train, valid, FEATS, "y", LGB_PARAMS)
    for anything in (["a"], "a", 3, object()):  # accepted and ignored, whatever it holds
        ignored = bk.lgbm_quick_train(train, valid, FEATS, "y", LGB_PARAMS,
                                      cat_x_train=anything)
        np.testing.assert_array_equal(base.predict_proba(valid[FEATS]),
                                      ignored.predict_proba(valid[FEATS]))
    weighted = bk.lgbm_quick_train(train, valid, FEATS, "y", LGB_PARAMS, wgt_col="w")
    direct = bk.lgb_model(train[FEATS], train["y"], valid[FEATS], valid["y"], LGB_PARAMS,
                          wgt=train["w"])
    np.testing.assert_array_equal(weighted.predict_proba(valid[FEATS]),
                                  direct.predict_proba(valid[FEATS]))
    xm = bk.xgbm_quick_train(train, valid, FEATS, "y", None, XGB_PARAMS)
    xw = bk.xgbm_quick_train(train, valid, FEATS, "y", "w", XGB_PARAMS,
                             sample_weight_eval_set=[valid["w"]])
    assert not np.allclose(xm.predict_proba(valid[FEATS]), xw.predict_proba(valid[FEATS]))
    # the weight column is the training frame's: the validation frame need not hold it
    unweighted_valid = bk.lgbm_quick_train(train, valid.drop(columns="w"), FEATS, "y", LGB_PARAMS,
                                           wgt_col="w")
    np.testing.assert_array_equal(unweighted_valid.predict_proba(valid[FEATS]),
                                  weighted.predict_proba(valid[FEATS]))
    with pytest.raises(KeyError, match="^\"wgt_col 'nope' is not a column of train_data\"$"):
        bk.lgbm_quick_train(train, valid, FEATS, "y", LGB_PARAMS, wgt_col="nope")
    with pytest.raises(KeyError, match="^\"y 'y' is not a column of validation_data\"$"):
        bk.xgbm_quick_train(train, valid.drop(columns="y"), FEATS, "y", None, XGB_PARAMS)
