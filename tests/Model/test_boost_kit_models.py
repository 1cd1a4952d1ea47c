"""Boost_Kit model objects: LightGBMModel and XGBoostModel wrappers and the
GradientBoostingModel facade with its base-margin warm start."""
import copy
import pickle
import warnings

import lightgbm as lgb
import numpy as np
import pandas as pd
import pytest
import xgboost as xgb
from hypothesis import given, settings
from hypothesis import strategies as st
from sklearn.calibration import CalibratedClassifierCV, calibration_curve
from sklearn.linear_model import LogisticRegression
from sklearn.metrics import brier_score_loss, roc_auc_score
from sklearn.model_selection import KFold

import Orvane.Model.Boost_Kit as bk
from Orvane.Model.Boost_Kit import GradientBoostingModel, LightGBMModel, XGBoostModel

LGB_PARAMS = {"n_estimators": 40, "early_stopping_rounds": 5, "verbose": -1, "n_jobs": 2}
XGB_PARAMS = {"n_estimators": 40, "early_stopping_rounds": 5, "max_depth": 3, "n_jobs": 2}
FEATS = ["a", "b", "c", "d"]
KINDS = [(LightGBMModel, LGB_PARAMS, "lgb"), (XGBoostModel, XGB_PARAMS, "xgb")]


@pytest.fixture(scope="module")
def split():
    rng = np.random.default_rng(9)
    n = 1200
    x = pd.DataFrame(rng.normal(size=(n, 4)), columns=FEATS)
    y = pd.Series((rng.random(n) < 1 / (1 + np.exp(-(2.0 * x.a - 1.0 * x.b)))).astype(int))
    return x.iloc[:700], y.iloc[:700], x.iloc[700:], y.iloc[700:]


@pytest.mark.parametrize("cls, params, _", KINDS, ids=["lgb", "xgb"])
def test_wrapper_lifecycle(split, tmp_path, cls, params, _):
    x, y, vx, vy = split
    w = cls(params)
    assert (w.params, w.model, w.feature_names_) == (params, None, None)
    with pytest.raises(AttributeError):
        w.predict(vx)  # no model yet
    assert w.fit(x, y, vx, vy) is w
    assert w.feature_names_ == FEATS and w.params is params
    p = w.predict(vx)
    assert p.shape == (len(vx),)
    np.testing.assert_array_equal(p, w.model.predict_proba(vx)[:, 1])
    assert w.roc_auc(vx, vy) == roc_auc_score(vy, p) > 0.75
    assert w.brier_score(vx, vy) == brier_score_loss(vy, p)
    frac, mean = w.calibration_curve(vx, vy)
    ref = calibration_curve(vy, p, n_bins=10)
    np.testing.assert_array_equal(frac, ref[0]) and np.testing.assert_array_equal(mean, ref[1])
    assert w.get_feature_importance()["feature"].iloc[0] == "a"  # the planted signal

    # A later fit on arrays keeps the names; a fresh wrapper fitted on arrays has none.
    w.fit(x.values, y.values, vx.values, vy.values)
    assert w.feature_names_ == FEATS
    assert cls(params).fit(x.values, y.values, vx.values, vy.values).feature_names_ is None

    # Model files round-trip through Orvane.Core.utils.
    path = tmp_path / "model.skops"
    assert w.save(str(path)) is None
    other = cls({"kept": 1})
    other.feature_names_ = ["z"]
    assert other.load(str(path)) is other
    assert other.params == {"kept": 1} and other.feature_names_ == ["z"]
    np.testing.assert_array_equal(other.predict(vx.values), w.predict(vx.values))


@pytest.mark.parametrize("cls, params, _", KINDS, ids=["lgb", "xgb"])
def test_wrapper_calibration(split, tmp_path, cls, params, _):
    x, y, vx, vy = split
    w = cls(params).fit(x, y, vx, vy)
    raw = w.model
    assert w.calibrate(vx, vy) is w
    assert isinstance(w.model, CalibratedClassifierCV) and w.model.cv == "prefit"
    cal = w.predict(vx)
    assert not np.allclose(cal, raw.predict_proba(vx)[:, 1])
    # The boosted model was not refitted: the calibrator maps its own scores.
    np.testing.assert_array_equal(
        w.model.calibrated_classifiers_[0].estimator.predict_proba(vx), raw.predict_proba(vx))
    assert w.brier_score(vx, vy) == brier_score_loss(vy, cal)
    with pytest.raises(Exception):
        w.get_feature_importance()  # the importance functions need the bare classifier
    path = tmp_path / "calibrated.skops"
    w.save(str(path))
    np.testing.assert_allclose(cls(params).load(str(path)).predict(vx), cal)
    # A calibration that fails keeps the estimator the wrapper had.
    before = w.model
    with pytest.raises(ValueError):
        w.calibrate(vx, np.zeros(len(vx)), method="no-such-method")
    assert w.model is before


@pytest.mark.parametrize("cv", [None, 3, "splits"])
def test_calibration_takes_what_the_calibrator_takes(split, cv):
    # cv goes to scikit-learn's calibrator as it is: None (its default folds), a fold count,
    # an iterable of (train, test) splits
    x, y, vx, vy = split
    if cv == "splits":
        cv = list(KFold(3).split(vx))
    # folds refit copies of the estimator, so it is one without early stopping
    g = GradientBoostingModel.from_fitted(
        lgb.LGBMClassifier(n_estimators=20, verbose=-1, n_jobs=2).fit(x, y))
    assert g.calibrate(vx, vy, cv=cv) is g
    assert g._model.model.cv is cv
    p = g.predict(vx)
    assert p.shape == (len(vx),) and ((p >= 0) & (p <= 1)).all()


def test_wrapper_adopts_a_fitted_classifier(split, tmp_path):
    x, y, vx, vy = split
    est = lgb.LGBMClassifier(n_estimators=20, verbose=-1, n_jobs=2).fit(x, y)
    w = LightGBMModel({}, model=est)
    assert w.feature_names_ is None
    np.testing.assert_array_equal(w.predict(vx), est.predict_proba(vx)[:, 1])
    w.save(str(tmp_path / "m.skops"))
    assert w.calibrate(vx, vy, method="isotonic").roc_auc(vx, vy) > 0.7


def test_importance_kinds(split):
    x, y, vx, vy = split
    lw = LightGBMModel(LGB_PARAMS).fit(x, y, vx, vy)
    pd.testing.assert_frame_equal(lw.get_feature_importance(), bk.lgb_varimp(lw.model))
    split_counts = lw.get_feature_importance("split")
    assert dict(zip(split_counts.feature, split_counts.importance)) == dict(
        zip(FEATS, lw.model.booster_.feature_importance("split")))
    xw = XGBoostModel(XGB_PARAMS).fit(x, y, vx, vy)
    pd.testing.assert_frame_equal(xw.get_feature_importance(), bk.xgb_varimp(xw.model))
    cover = xw.get_feature_importance("cover")
    assert dict(zip(cover.feature, cover.importance)) == xw.model.get_booster().get_score(
        importance_type="cover")


# --------------------------------------------------------------------------------------
# GradientBoostingModel
# --------------------------------------------------------------------------------------


@pytest.mark.parametrize(
    "model_type, text",
    [("LGB", "model_type must be 'lgb' or 'xgb', got: 'LGB'"),
     (None, "model_type must be 'lgb' or 'xgb', got: None"),
     (1, "model_type must be 'lgb' or 'xgb', got: 1"),
     (b"lgb", "model_type must be 'lgb' or 'xgb', got: b'lgb'"),
     (np.array(["lgb"]), "model_type must be 'lgb' or 'xgb', got: array(['lgb'], dtype='<U3')")],
)
def test_facade_rejects_other_types(model_type, text):
    with pytest.raises(ValueError) as err:
        GradientBoostingModel(model_type, {})
    assert str(err.value) == text


@settings(max_examples=80, deadline=None)
@given(code=st.text(max_size=6))
def test_facade_codes_are_exact_text(code):
    if code in ("lgb", "xgb"):
        assert GradientBoostingModel(code, {}).model_type == code
        return
    with pytest.raises(ValueError) as err:
        GradientBoostingModel(code, {})
    assert str(err.value) == f"model_type must be 'lgb' or 'xgb', got: {code!r}"


def test_facade_forwards(split, tmp_path):
    x, y, vx, vy = split
    g = GradientBoostingModel("lgb", LGB_PARAMS)
    assert type(g._model) is LightGBMModel and g._model.params is LGB_PARAMS
    assert g.fit(x, y, vx, vy) is g
    np.testing.assert_array_equal(g.predict(vx), g._model.predict(vx))
    pd.testing.assert_frame_equal(g.get_feature_importance(), g._model.get_feature_importance())
    assert g.roc_auc(vx, vy) == g._model.roc_auc(vx, vy)
    assert g.save(str(tmp_path / "g.skops")) is None
    fresh = GradientBoostingModel("lgb", {})
    assert fresh.load(str(tmp_path / "g.skops")) is fresh and fresh.model_type == "lgb"
    np.testing.assert_array_equal(fresh.predict(vx), g.predict(vx))
    assert g.calibrate(vx, vy) is g and isinstance(g._model.model, CalibratedClassifierCV)
    assert g.brier_score(vx, vy) == g._model.brier_score(vx, vy)
    assert len(g.calibration_curve(vx, vy, n_bins=5)[0]) <= 5


def test_facade_fit_keywords(split):
    x, y, vx, vy = split
    w = np.linspace(0.5, 2, len(x))
    g = GradientBoostingModel("lgb", LGB_PARAMS).fit(x, y, vx, vy, wgt=w)
    np.testing.assert_array_equal(
        g.predict(vx), LightGBMModel(LGB_PARAMS).fit(x, y, vx, vy, wgt=w).predict(vx))
    gx = GradientBoostingModel("xgb", XGB_PARAMS)
    with pytest.raises(TypeError, match="base_margin"):
        gx.fit(x, y, vx, vy, base_margin=np.zeros(len(x)))
    with pytest.raises(TypeError):
        gx.fit(x, y, vx, vy, wgt=w)  # XGBoostModel.fit takes no wgt


@pytest.mark.parametrize("base_type", ["lgb", "xgb"])
@pytest.mark.parametrize("new_type", ["lgb", "xgb"])
def test_warm_start_from_base_margin(split, base_type, new_type):
    x, y, vx, vy = split
    params = {"lgb": LGB_PARAMS, "xgb": XGB_PARAMS}
    base = GradientBoostingModel(base_type, params[base_type]).fit(x, y, vx, vy)
    m_train, m_new = base.get_base_margin(x), base.get_base_margin(vx)
    assert m_train.shape == (len(x),)
    np.testing.assert_allclose(1 / (1 + np.exp(-m_new)), base.predict(vx), rtol=1e-6)

    warm = GradientBoostingModel(new_type, params[new_type]).fit(x, y, vx, vy, init_score=m_train)
    # The offset reached the library under its own name.
    wrapper = {"lgb": LightGBMModel, "xgb": XGBoostModel}[new_type](params[new_type])
    offset = {"lgb": "init_score", "xgb": "base_margin"}[new_type]
    wrapper.fit(x, y, vx, vy, **{offset: m_train})
    np.testing.assert_allclose(warm.predict(vx), wrapper.predict(vx), rtol=1e-6)

    own = warm.get_base_margin(vx)
    logit = warm.predict_with_base_margin(vx, m_new.reshape(-1, 1), return_prob=False)
    np.testing.assert_allclose(logit, m_new + own)
    expit = 1 / (1 + np.exp(-logit.astype(np.float64)))  # XGBoost margins are float32
    np.testing.assert_allclose(warm.predict_with_base_margin(vx, m_new), expit)
    np.testing.assert_allclose(warm.predict_with_base_margin(vx, np.zeros(len(vx))),
                               GradientBoostingModel._sigmoid(own))
    # predict ignores the base model.
    assert not np.allclose(warm.predict(vx), warm.predict_with_base_margin(vx, m_new))


def test_base_margin_needs_a_model():
    g = GradientBoostingModel("xgb", {})
    for call in (lambda: g.get_base_margin([[0.0]]),
                 lambda: g.predict_with_base_margin([[0.0]], [0.0])):
        with pytest.raises(RuntimeError) as err:
            call()
        assert str(err.value) == "model is not fitted yet; call fit() first"


def test_sigmoid():
    with warnings.catch_warnings():
        warnings.simplefilter("error")
        out = GradientBoostingModel._sigmoid([0, 1000, -1000, "2"])
    assert out[0] == 0.5 and out[1] == 1.0
    assert out[2] == pytest.approx(1 / (1 + np.exp(709.0)), rel=1e-12) and out[2] > 0
    assert out[3] == pytest.approx(1 / (1 + np.exp(-2.0)))


class _Both:
    pass


_Both.__module__ = "vendor.xgb_lgb_bridge"


@pytest.mark.parametrize(
    "estimator, expected",
    [(xgb.XGBClassifier(), "xgb"), (lgb.LGBMClassifier(), "lgb"), (_Both(), "xgb"),
     (lgb.Booster, None)],
)
def test_detect_model_type(estimator, expected):
    if expected is None:
        with pytest.raises(ValueError) as err:
            GradientBoostingModel._detect_model_type(object())
        assert str(err.value) == ("cannot infer model_type from 'object'; pass model_type='lgb' "
                                  "or 'xgb' explicitly")
    else:
        assert GradientBoostingModel._detect_model_type(estimator) == expected


def test_from_fitted(split):
    x, y, vx, vy = split
    g = GradientBoostingModel("lgb", LGB_PARAMS).fit(x, y, vx, vy)
    assert GradientBoostingModel.from_fitted(g, model_type="xgb") is g

    est = xgb.XGBClassifier(n_estimators=10, n_jobs=2).fit(x, y)
    adopted = GradientBoostingModel.from_fitted(est, model_type="")  # "" counts as not given
    assert adopted.model_type == "xgb" and adopted.params == est.get_params()
    assert adopted._model.model is est and list(adopted._model.feature_names_) == FEATS
    np.testing.assert_array_equal(adopted.predict(vx), est.predict_proba(vx)[:, 1])

    wrapper = LightGBMModel(LGB_PARAMS).fit(x.values, y.values, vx.values, vy.values)
    from_wrapper = GradientBoostingModel.from_fitted(wrapper, params={"p": 1})
    assert from_wrapper.model_type == "lgb" and from_wrapper.params == {"p": 1}
    assert from_wrapper._model.model is wrapper.model
    # The booster's made-up names (Column_0, ...) become the wrapper's; the estimator's
    # read-only feature_names_in_ refuses them silently.
    assert from_wrapper._model.feature_names_ == [f"Column_{i}" for i in range(4)]
    assert not hasattr(wrapper.model, "feature_names_in_")

    for empty in (None, LightGBMModel({})):
        with pytest.raises(ValueError) as err:
            GradientBoostingModel.from_fitted(empty)
        assert str(err.value) == "from_fitted received an unfitted / empty model"
    # an object of neither library, model or not, gets the type detection's own words; a type
    # given is checked by the constructor
    class Foo:
        pass

    for obj, name in [(LogisticRegression().fit(x, y), "LogisticRegression"), (Foo(), "Foo"),
                      ([1], "list")]:
        with pytest.raises(ValueError) as err:
            GradientBoostingModel.from_fitted(obj)
        assert str(err.value) == (f"cannot infer model_type from '{name}'; pass "
                                  "model_type='lgb' or 'xgb' explicitly")
    with pytest.raises(ValueError) as err:
        GradientBoostingModel.from_fitted(est, model_type=1)
    assert str(err.value) == "model_type must be 'lgb' or 'xgb', got: 1"


def test_attribute_delegation(split):
    x, y, vx, vy = split
    g = GradientBoostingModel("lgb", LGB_PARAMS)
    with pytest.raises(AttributeError) as err:
        g.predict_proba
    assert err.value.args == ("predict_proba",)
    with pytest.raises(AttributeError) as err:
        g.feature_names_in_
    assert err.value.args == ("feature_names_in_",)
    with pytest.raises(AttributeError):
        g.__nonexistent__
    g.fit(x, y, vx, vy)
    np.testing.assert_array_equal(g.predict_proba(vx), g._model.model.predict_proba(vx))
    assert g.get_params()["n_estimators"] == 40
    assert list(g.feature_names_in_) == FEATS  # the estimator's own
    # An estimator without names: the wrapper's feature_names_ as an object array.
    g2 = GradientBoostingModel("xgb", XGB_PARAMS).fit(x.values, y.values, vx.values, vy.values)
    with pytest.raises(AttributeError):
        g2.feature_names_in_
    g2._model.feature_names_ = ["p", "q", "r", "s"]
    names = g2.feature_names_in_
    assert names.dtype == object and list(names) == ["p", "q", "r", "s"]
    # Copies and pickles work (double-underscore names never reach the wrapper).
    for other in (copy.copy(g), copy.deepcopy(g), pickle.loads(pickle.dumps(g))):
        np.testing.assert_array_equal(other.predict(vx), g.predict(vx))


@pytest.mark.parametrize("cls, params, varimp", [
    (LightGBMModel, LGB_PARAMS, bk.lgb_varimp), (XGBoostModel, XGB_PARAMS, bk.xgb_varimp),
], ids=["lgb", "xgb"])
def test_importance_after_a_fit_on_arrays_names_no_earlier_columns(split, cls, params, varimp):
    x, y, vx, vy = split
    w = cls(params).fit(x, y, vx, vy)
    # The second fit sees the columns in another order and without names.
    order = ["d", "c", "b", "a"]
    w.fit(x[order].values, y.values, vx[order].values, vy.values)
    assert w.feature_names_ == FEATS  # kept, as fit on arrays leaves it
    for kind in ("gain", "split" if cls is LightGBMModel else "cover"):
        table = w.get_feature_importance(kind)
        assert not set(table["feature"]) & set(FEATS), kind
    pd.testing.assert_frame_equal(w.get_feature_importance(), varimp(w.model))
    booster_names = (w.model.booster_.feature_name() if cls is LightGBMModel
                     else [f"f{i}" for i in range(4)])
    assert set(w.get_feature_importance()["feature"]) <= set(booster_names)
    # The planted signal sits in "a", the last column of the second fit.
    assert w.get_feature_importance()["feature"].iloc[0] == booster_names[3]

