"""LRMaster: construction, scaling, fit and prediction, summaries, clone, stepwise selection,
calibration and the calibrated-outcome evaluation."""
import copy
import logging
import math
import pickle
import warnings

import matplotlib.pyplot as plt
import numpy as np
import pandas as pd
import pytest
from hypothesis import given, settings
from hypothesis import strategies as st
from sklearn.calibration import CalibratedClassifierCV, calibration_curve
from sklearn.frozen import FrozenEstimator
from sklearn.linear_model import LogisticRegression
from sklearn.metrics import brier_score_loss
from sklearn.preprocessing import MinMaxScaler, StandardScaler

import Orvane.Model.Logit_Kit as lk
from Orvane.Model.Logit_Kit import LRMaster

LOGGER = "Orvane.Model.Logit_Kit"


@pytest.fixture(scope="module")
def data():
    rng = np.random.default_rng(11)
    n = 700
    d = pd.DataFrame(rng.normal(size=(n, 5)), columns=["a", "b", "c", "n1", "n2"])
    d["a"] = d["a"] * 40 + 300  # a scale that standardisation changes
    logit = -1.0 + 0.03 * (d.a - 300) - 0.8 * d.b + 0.25 * d.c
    d["y"] = (rng.random(n) < 1 / (1 + np.exp(-logit))).astype(int)
    return d


FEATS = ["a", "b", "c", "n1", "n2"]


def messages(caplog):
    return [r.getMessage() for r in caplog.records if r.name == LOGGER]


# --------------------------------------------------------------------------------------
# construction, scaling, fit, prediction, summaries, clone
# --------------------------------------------------------------------------------------


def test_constructor_state():
    params = {"multi_class": "deprecated", "C": 0.5}
    m = LRMaster(params=params)
    assert list(vars(m)) == ["params", "model", "calibrated_model", "varlist", "tgt_name", "_data",
                             "standardize", "_scaler_proto", "standardizer"]
    assert m.params == {"multi_class": "auto", "C": 0.5} and m.params is not params
    params["C"] = 9
    assert m.params["C"] == 0.5 and params["multi_class"] == "deprecated"
    assert LRMaster().params == {}
    # anything dict() takes: pairs in a list, a tuple or a generator
    for form in ([("C", 0.5)], (("C", 0.5),), (p for p in [("C", 0.5)])):
        assert LRMaster(params=form).params == {"C": 0.5}
    for bad, exc in [(5, TypeError), ([1], TypeError), ([("C",)], ValueError)]:
        with pytest.raises(exc):
            LRMaster(params=bad)
    flag = "yes"
    assert LRMaster(standardize=flag).standardize is flag  # stored as given


def test_fit_without_standardisation(data):
    m = LRMaster(params={"C": 0.7})
    assert m.fit(data, FEATS, "y") is m
    assert (m.varlist, m.tgt_name, m._data, m.standardizer) == (FEATS, "y", data, None)
    np.testing.assert_array_equal(
        m.model.coef_, LogisticRegression(C=0.7).fit(data[FEATS], data["y"]).coef_)
    assert list(m.model.feature_names_in_) == FEATS  # the frame reached the estimator
    np.testing.assert_array_equal(m.predict_proba(data), m.model.predict_proba(data[FEATS]))
    np.testing.assert_array_equal(m.predict(data), m.model.predict(data[FEATS]))


def test_fit_with_scaler_prototype(data):
    proto = MinMaxScaler()
    m = LRMaster(standardize=True, scaler=proto).fit(data, FEATS, "y")
    assert not hasattr(proto, "data_min_")  # the prototype itself is never fitted
    assert type(m.standardizer) is MinMaxScaler and m.standardizer is not proto
    scaled = pd.DataFrame(MinMaxScaler().fit(data[FEATS]).transform(data[FEATS]),
                          columns=FEATS, index=data.index)
    np.testing.assert_allclose(m.predict_proba(data),
                               LogisticRegression().fit(scaled, data["y"]).predict_proba(scaled))
    # A refit without standardisation drops the scaler.
    m.standardize = False
    m.fit(data, FEATS, "y")
    assert m.standardizer is None


def test_apply_standardizer_forms(data):
    m = LRMaster(standardize=True)
    arr = data[FEATS].values
    assert m._apply_standardizer(arr) is arr  # no scaler yet
    out = m._fit_standardizer(data[FEATS])
    assert isinstance(out, pd.DataFrame) and list(out.columns) == FEATS
    assert out.index.equals(data.index)
    on_array = m._apply_standardizer(arr)
    assert isinstance(on_array, np.ndarray)
    np.testing.assert_allclose(on_array, StandardScaler().fit_transform(arr))
    off = LRMaster()
    frame = data[FEATS]
    assert off._fit_standardizer(frame) is frame and off.standardizer is None


def test_fit_validation_columns(data):
    m = LRMaster()
    m.fit(data, FEATS, "y", val_data=data, val_tgt_name="y")  # a target alone is fine
    with pytest.raises(KeyError):
        m.fit(data, FEATS, "y", val_data=data, val_varlist=["missing"])
    # The failed fit already stored its inputs; the previous model stays.
    assert m.varlist == FEATS and m.model is not None


def test_predict_needs_model_or_varlist(data):
    with pytest.raises(AttributeError):
        LRMaster(varlist=FEATS).predict(data)
    wrapped = LRMaster(model=LogisticRegression().fit(data[FEATS], data["y"]))
    with pytest.raises(KeyError):
        wrapped.predict(data)  # the frame is indexed with None
    assert wrapped.predict(data, varlist=FEATS).shape == (len(data),)


def test_summaries_fall_back_to_stored_values(data):
    m = LRMaster(standardize=True).fit(data, FEATS, "y")
    assert m.get_aic() == m.get_aic(data, FEATS, "y")
    assert m.get_bic() == lk.compute_bic(m.model, m._apply_standardizer(data[FEATS]), data["y"])
    half = data.iloc[:300]
    assert m.get_aic(half) == m.get_aic(half, FEATS, "y") != m.get_aic()
    table = m.get_statsmodel_summary()
    assert list(table.index) == ["Intercept"] + FEATS
    imp = m.get_variable_importance()
    assert imp["varlist"].iloc[0] == "a"  # standardised coefficients
    with pytest.raises(TypeError):
        LRMaster(model=m.model).get_aic()  # nothing stored: the None frame is indexed


@pytest.mark.parametrize("store", [
    lambda m, d: m.fit(d, FEATS, "y"),
    lambda m, d: m.fit(data_plain(d), FEATS, "y").set_data(d),
    lambda m, d: m.stepwise_selection(d, FEATS, "y", direction="backward", max_iter=0,
                                      verbose=False),
], ids=["fit", "set_data", "stepwise_selection"])
def test_stored_frame_is_the_callers_and_is_read_as_numbers(data, store):
    # The instance keeps the caller's frame itself; whatever reads it later (the
    # summaries, calibration) reads its nullable and categorical columns as the float64 copy.
    held = data.astype({"a": "Float64", "b": "double[pyarrow]"}).assign(
        y=pd.Categorical(data["y"]), n1=data["n1"].astype(object))
    m, plain = LRMaster(standardize=True), LRMaster(standardize=True)
    store(m, held)
    store(plain, data)
    assert m._data is held
    np.testing.assert_allclose(m.model.coef_, plain.model.coef_, rtol=1e-12)
    assert m.get_aic() == pytest.approx(plain.get_aic(), rel=1e-12)
    pd.testing.assert_frame_equal(m.get_statsmodel_summary(), plain.get_statsmodel_summary())
    m.calibrate_model(cv=3)
    plain.calibrate_model(cv=3)
    np.testing.assert_allclose(m.predict_proba(data, calibrated_model=True),
                               plain.predict_proba(data, calibrated_model=True), rtol=1e-12)
    assert held["y"].dtype == "category" and held["a"].dtype == "Float64"


def data_plain(d):
    return d.assign(**{c: d[c].to_numpy(float) for c in FEATS}).assign(
        y=d["y"].astype(object).astype(float))


class Mine(LRMaster):
    pass


def test_clone_subclass_copy_pickle(data):
    proto = StandardScaler()
    m = Mine(params={"C": 2.0}, standardize=True, scaler=proto).fit(data, FEATS, "y")
    c = m.clone()
    assert type(c) is LRMaster
    assert c.params == m.params and c.params is not m.params
    assert c.standardize is True and c._scaler_proto is proto
    assert (c.model, c.varlist, c.tgt_name, c._data, c.standardizer, c.calibrated_model) == (
        None,) * 6
    for other in (copy.copy(m), copy.deepcopy(m), pickle.loads(pickle.dumps(m))):
        assert type(other) is Mine
        np.testing.assert_array_equal(other.predict_proba(data), m.predict_proba(data))


# --------------------------------------------------------------------------------------
# stepwise selection against the documented steps
# --------------------------------------------------------------------------------------


def reference_stepwise(data, varlist, tgt, criterion="aic", direction="both", max_iter=100,
                       params=None):
    """The documented search, on frames, with the log lines it writes."""
    score = lk.compute_aic if criterion == "aic" else lk.compute_bic
    y = data[tgt]

    def fit(cols):
        x = data[cols]
        m = LogisticRegression(**(params or {})).fit(x, y)
        return float(score(m, x, y))

    def best(trials):
        out = None
        for name, cols in trials:
            try:
                s = fit(cols)
            except Exception:
                continue
            if out is None or s < out[1]:
                out = (name, s)
        return out

    lines = []
    selected, remaining = ([], list(varlist)) if direction == "forward" else (list(varlist), [])
    current = fit(selected) if selected else math.inf
    for it in range(max_iter):
        changed = False
        if direction in ("forward", "both") and remaining:
            b = best([(c, selected + [c]) for c in remaining])
            if b and b[1] < current:
                selected.append(b[0]); remaining.remove(b[0]); current = b[1]; changed = True
                lines.append(f"[Step {it + 1}] ADD '{b[0]}', {criterion.upper()}={current:.4f}")
        if direction in ("backward", "both") and len(selected) >= 2:
            b = best([(c, [s for s in selected if s != c]) for c in selected])
            if b and b[1] < current:
                selected.remove(b[0]); current = b[1]; changed = True
                if direction == "both":
                    remaining.append(b[0])
                lines.append(f"[Step {it + 1}] REMOVE '{b[0]}', {criterion.upper()}={current:.4f}")
        if not changed:
            break
    lines.append(f"Stepwise selection complete. Selected {len(selected)} features.")
    return selected, lines


@pytest.mark.parametrize(
    "direction, criterion, max_iter",
    [("both", "aic", 100), ("forward", "aic", 100), ("backward", "bic", 100),
     ("forward", "bic", 2), ("both", "aic", 1), ("backward", "aic", 0)],
)
def test_stepwise_follows_documented_steps(data, caplog, direction, criterion, max_iter):
    caplog.set_level(logging.INFO, logger=LOGGER)
    m = LRMaster(params={"C": 10.0})
    got = m.stepwise_selection(data, FEATS, "y", criterion=criterion, direction=direction,
                               max_iter=max_iter)
    want, lines = reference_stepwise(data, FEATS, "y", criterion, direction, max_iter,
                                     params={"C": 10.0})
    assert got == want
    assert messages(caplog) == lines
    assert m.varlist is got and m.tgt_name == "y" and m._data is data
    np.testing.assert_array_equal(
        m.model.coef_, LogisticRegression(C=10.0).fit(data[got], data["y"]).coef_)


def test_stepwise_collinear_features_any_order():
    # x and z are close copies whose difference is the signal: the search keeps the pair and
    # drops w whatever the candidate order.
    rng = np.random.default_rng(2)
    n = 1500
    z = rng.normal(size=n)
    x = z + 0.3 * rng.normal(size=n)
    d = pd.DataFrame({"x": x, "z": z, "w": rng.normal(size=n)})
    d["y"] = (rng.random(n) < 1 / (1 + np.exp(-3 * (x - z)))).astype(int)
    for varlist in (["w", "x", "z"], ["x", "z", "w"]):
        for direction in ("both", "forward"):
            got = LRMaster().stepwise_selection(d, varlist, "y", direction=direction,
                                                verbose=False)
            assert got == reference_stepwise(d, varlist, "y", direction=direction)[0]
            assert sorted(got) == ["x", "z"]


def test_stepwise_ties_take_the_first_listed(data):
    d = data.assign(a2=data["a"])
    m = LRMaster()
    assert m.stepwise_selection(d, ["a2", "a", "b"], "y", direction="forward", max_iter=1,
                                verbose=False) == ["a2"]
    assert LRMaster().stepwise_selection(d, ["a", "a2", "b"], "y", direction="forward",
                                         max_iter=1, verbose=False) == ["a"]


def test_stepwise_bic_label_and_quiet_run(data, caplog):
    caplog.set_level(logging.INFO, logger=LOGGER)
    m = LRMaster()
    got = m.stepwise_selection(data, FEATS, "y", criterion="bic", direction="backward")
    want, lines = reference_stepwise(data, FEATS, "y", "bic", "backward")
    assert got == want
    assert messages(caplog) == lines and all("', BIC=" in line for line in lines[:-1])
    caplog.clear()
    quiet = LRMaster().stepwise_selection(data, FEATS, "y", verbose=False)
    assert messages(caplog) == [] and quiet == reference_stepwise(data, FEATS, "y")[0]
    # Text subclasses of the accepted spellings are accepted.
    assert LRMaster().stepwise_selection(data, FEATS, "y", criterion=np.str_("bic"),
                                         direction=np.str_("backward"),
                                         verbose=False) == want


CRITERION_TEXT = "criterion must be one of 'aic', 'bic', got "
DIRECTION_TEXT = "direction must be one of 'forward', 'backward', 'both', got "


@pytest.mark.parametrize("kwargs, text", [
    ({"criterion": "AIC"}, CRITERION_TEXT + "'AIC'"),  # once scored BIC under an AIC label
    ({"criterion": " aic"}, CRITERION_TEXT + "' aic'"),
    ({"criterion": None}, CRITERION_TEXT + "None"),
    ({"criterion": b"aic"}, CRITERION_TEXT + "b'aic'"),
    ({"criterion": ["aic"]}, CRITERION_TEXT + "['aic']"),
    ({"direction": "Forward"}, DIRECTION_TEXT + "'Forward'"),  # once ran no step at all
    ({"direction": "stepwise"}, DIRECTION_TEXT + "'stepwise'"),
    ({"direction": None}, DIRECTION_TEXT + "None"),
    ({"direction": np.array(["both"])}, DIRECTION_TEXT + "array(['both'], dtype='<U4')"),
    ({"criterion": "x" * 300}, CRITERION_TEXT + "'" + "x" * 199 + "..."),
    # long non-ASCII text is cut by characters, never inside a character
    ({"direction": "é" * 150}, DIRECTION_TEXT + repr("é" * 150)),
    ({"direction": "é" * 300}, DIRECTION_TEXT + repr("é" * 300)[:200] + "..."),
])
def test_stepwise_refuses_unknown_criterion_or_direction(data, caplog, kwargs, text):
    caplog.set_level(logging.INFO, logger=LOGGER)
    m = LRMaster()
    with pytest.raises(ValueError) as err:
        m.stepwise_selection(data, FEATS, "y", **kwargs)
    assert str(err.value) == text
    # Refused before any work: nothing logged, nothing stored.
    assert messages(caplog) == []
    assert (m.varlist, m.model, m.tgt_name, m._data) == (None, None, None, None)


@settings(max_examples=60, deadline=None)
@given(criterion=st.one_of(st.sampled_from(["aic", "bic"]), st.text(max_size=5)),
       direction=st.one_of(st.sampled_from(["forward", "backward", "both"]),
                           st.text(max_size=210)))
def test_stepwise_text_options_property(criterion, direction):
    d = pd.DataFrame({"a": [0.0, 1.0, 2.0, 3.0], "y": [0, 1, 0, 1]})
    ok_c, ok_d = criterion in ("aic", "bic"), direction in ("forward", "backward", "both")
    if ok_c and ok_d:
        assert LRMaster().stepwise_selection(d, ["a"], "y", criterion, direction,
                                             verbose=False) == ["a"]
        return
    with pytest.raises(ValueError) as err:
        LRMaster().stepwise_selection(d, ["a"], "y", criterion, direction, verbose=False)
    bad = criterion if not ok_c else direction
    assert str(err.value) == (CRITERION_TEXT if not ok_c else DIRECTION_TEXT) + repr(bad)[:200] + (
        "..." if len(repr(bad)) > 200 else "")


def test_stepwise_standardised(data):
    m = LRMaster(standardize=True)
    got = m.stepwise_selection(data, FEATS, "y", verbose=False)
    # Trials see every candidate through one scaler fitted on all of them.
    design = pd.DataFrame(StandardScaler().fit_transform(data[FEATS]), columns=FEATS,
                          index=data.index).assign(y=data["y"])
    assert got == reference_stepwise(design, FEATS, "y")[0]
    # The final model has a scaler of its own, on the selected columns in their order.
    assert list(m.standardizer.feature_names_in_) == got
    scaled = StandardScaler().fit(data[got]).transform(data[got])
    np.testing.assert_allclose(m.model.coef_, LogisticRegression().fit(scaled, data["y"]).coef_)


def test_stepwise_failing_candidates(data):
    d = data.assign(text="x")
    # A trial that fails (a text column, an absent column) drops only that candidate.
    got = LRMaster().stepwise_selection(d, ["text", "missing", "a", "b"], "y",
                                        direction="forward", verbose=False)
    assert got == ["a", "b"]
    with pytest.raises(KeyError):  # the target's key error comes from the final fit
        LRMaster().stepwise_selection(d, ["a"], "nope", direction="forward", verbose=False)
    with pytest.raises(ValueError):  # nothing selected: the final fit has no columns
        LRMaster().stepwise_selection(d, ["a"], "y", direction="forward", max_iter=0)


@pytest.mark.parametrize("direction, standardize", [("backward", False), ("both", False),
                                                     ("forward", True), ("both", True)])
def test_stepwise_names_an_absent_candidate(data, direction, standardize):
    # a start from all candidates (or one scaler over them) reads every one: an absent
    # candidate is named with its argument and frame before any fit
    m = LRMaster(standardize=standardize)
    with pytest.raises(KeyError) as err:
        m.stepwise_selection(data, ["a", "scroe", "b"], "y", direction=direction, verbose=False)
    assert err.value.args[0] == "varlist 'scroe' is not a column of data"
    assert m.varlist is None and m.model is None


@settings(max_examples=60, deadline=None)
@given(name=st.text(max_size=8), direction=st.sampled_from(["backward", "both"]))
def test_stepwise_names_any_absent_text_candidate(name, direction):
    d = pd.DataFrame({"a": [0.0, 1.0, 2.0, 3.0], "y": [0, 1, 0, 1]})
    if name in ("a", "y"):
        return
    with pytest.raises(KeyError) as err:
        LRMaster().stepwise_selection(d, ["a", name], "y", direction=direction, verbose=False)
    assert err.value.args[0] == f"varlist {name!r} is not a column of data"


@pytest.mark.parametrize("max_iter, got", [(2.5, "float"), (None, "NoneType"), ("3", "str")])
def test_stepwise_bad_arguments_store_nothing(data, max_iter, got):
    m = LRMaster()
    with pytest.raises(TypeError) as err:
        m.stepwise_selection(data, FEATS, "y", max_iter=max_iter)
    assert str(err.value) == f"Argument 'max_iter' has incorrect type (expected int, got {got})"
    assert m.varlist is None and m.model is None


def test_stepwise_integer_kinds_of_max_iter(data):
    # numpy integers and bools count iterations as ints do
    want = LRMaster().stepwise_selection(data, FEATS, "y", direction="forward", max_iter=1,
                                         verbose=False)
    for n in (np.int64(1), True):
        assert LRMaster().stepwise_selection(data, FEATS, "y", direction="forward", max_iter=n,
                                             verbose=False) == want


# --------------------------------------------------------------------------------------
# calibration
# --------------------------------------------------------------------------------------


class LegacyLR(LogisticRegression):
    """An estimator whose parameters read back multi_class 'deprecated'."""

    def __init__(self, multi_class="deprecated", C=1.0):
        super().__init__(C=C)
        self.multi_class = multi_class


def test_calibrate_defaults(data):
    m = LRMaster().fit(data, FEATS, "y")
    coef = m.model.coef_.copy()
    assert m.calibrate_model() is m
    cal = m.calibrated_model
    assert cal.method == "sigmoid" and cal.cv == 5 and len(cal.calibrated_classifiers_) == 5
    np.testing.assert_array_equal(m.model.coef_, coef)
    first = cal
    m.calibrate_model()
    assert m.calibrated_model is not first
    # cv goes to the calibrator as it is: None is its own default of five folds
    assert m.calibrate_model(cv=None).calibrated_model.cv is None
    assert len(m.calibrated_model.calibrated_classifiers_) == 5
    # A refit keeps the calibrator.
    m.fit(data, ["a", "b"], "y")
    assert m.calibrated_model is not None
    assert m.predict_proba(data, varlist=FEATS, calibrated_model=True).shape == (len(data), 2)


def test_calibrate_prefit_uses_the_fitted_model(data):
    est = LogisticRegression().fit(data[FEATS], data["y"])
    m = LRMaster(model=est, tgt_name="y").set_data(data)
    m.calibrate_model(cv="prefit")
    cal = m.calibrated_model
    assert cal.get_params()["cv"] == "prefit" and len(cal.calibrated_classifiers_) == 1
    # One sigmoid fit on the model's own scores of every row; the model is not refitted.
    fold = cal.calibrated_classifiers_[0]
    np.testing.assert_array_equal(fold.estimator.predict_proba(data[FEATS]),
                                  est.predict_proba(data[FEATS]))
    ref = CalibratedClassifierCV(FrozenEstimator(est), method="sigmoid").fit(data[FEATS],
                                                                              data["y"])
    np.testing.assert_allclose(m.predict_proba(data, varlist=FEATS, calibrated_model=True),
                               ref.predict_proba(data[FEATS]), rtol=1e-9)
    # A tiny set with one bad row still calibrates (no per-class fold minimum).
    small = data.iloc[:12].copy()
    small["y"] = [1] + [0] * 11
    m.calibrate_model(train_df=small, cv="prefit")


@pytest.mark.parametrize(
    "make, kwargs, text",
    [
        (lambda d: LRMaster(model=LogisticRegression().fit(d[FEATS].values, d["y"]),
                            tgt_name="y").set_data(d), {},
         "Cannot infer feature list from model. Please provide `varlist` when initializing "
         "LRMaster."),
        (lambda d: LRMaster(model=LogisticRegression(), varlist=FEATS, tgt_name="y").set_data(d),
         {"cv": "prefit"},
         "cv='prefit' requires a fitted model with `classes_`. Please pass a fitted LR model "
         "object or use cv=5 to refit during calibration."),
    ],
)
def test_calibrate_errors(data, make, kwargs, text):
    m = make(data)
    with pytest.raises(ValueError) as err:
        m.calibrate_model(**kwargs)
    assert str(err.value) == text
    assert m.calibrated_model is None


def test_calibrate_repairs_deprecated_multi_class(data):
    prefit = LegacyLR().fit(data[FEATS], data["y"])
    LRMaster(model=prefit, tgt_name="y").set_data(data).calibrate_model(cv="prefit")
    assert prefit.get_params()["multi_class"] == "auto"  # repaired in place
    kept = LegacyLR().fit(data[FEATS], data["y"])
    m = LRMaster(model=kept, tgt_name="y").set_data(data).calibrate_model(cv=3)
    assert kept.get_params()["multi_class"] == "deprecated"
    assert m.calibrated_model.estimator is not kept
    assert m.calibrated_model.estimator.get_params()["multi_class"] == "auto"


def test_calibrate_standardised_space(data):
    m = LRMaster(standardize=True).fit(data, FEATS, "y").calibrate_model(cv="prefit")
    raw = m.predict_proba(data)[:, 1]
    cal = m.predict_proba(data, calibrated_model=True)[:, 1]
    # Same feature space: the calibrated scores are a monotone map of the raw ones.
    order = np.argsort(raw)
    assert np.all(np.diff(cal[order]) >= -1e-12)


def test_eval_calibrated_outcome(data, caplog):
    caplog.set_level(logging.INFO, logger=LOGGER)
    m = LRMaster().fit(data, FEATS, "y")
    with pytest.raises(AttributeError):
        m.eval_calibrated_outcome(data)  # no calibrator yet
    assert messages(caplog) == []
    m.calibrate_model()
    plt.close("all")
    assert m.eval_calibrated_outcome(data) is None
    raw = m.predict_proba(data)[:, 1]
    cal = m.predict_proba(data, calibrated_model=True)[:, 1]
    assert messages(caplog) == [f"Raw Brier: {brier_score_loss(data.y, raw):.6f}",
                                f"Cal Brier: {brier_score_loss(data.y, cal):.6f}"]
    assert plt.get_fignums() == []  # nothing drawn without plot


def test_eval_calibrated_outcome_chart(data, tmp_path):
    m = LRMaster().fit(data, FEATS, "y").calibrate_model(method="isotonic")
    plt.close("all")
    m.eval_calibrated_outcome(data, plot=True)
    assert len(plt.get_fignums()) == 1  # shown and left open
    ax = plt.gca()
    lines = ax.get_lines()
    assert [l.get_label() for l in lines] == ["Raw", "Platt", "Perfect"]
    frac, mean = calibration_curve(data.y, m.predict_proba(data)[:, 1], n_bins=10)
    np.testing.assert_allclose(lines[0].get_xdata(), mean)
    np.testing.assert_allclose(lines[0].get_ydata(), frac)
    assert list(lines[2].get_xdata()) == [0, 1] and list(lines[2].get_ydata()) == [0, 1]
    assert (lines[0].get_marker(), lines[1].get_marker(), lines[2].get_linestyle()) == (
        "s", "o", "--")
    assert ax.get_xlabel() == "Mean Predicted Probability"
    assert ax.get_ylabel() == "Fraction of Positives"
    assert [t.get_text() for t in ax.get_legend().get_texts()] == ["Raw", "Platt", "Perfect"]
    plt.gcf().savefig(tmp_path / "reliability.png")
    plt.close("all")


# --------------------------------------------------------------------------------------
# a list of names given as text
# --------------------------------------------------------------------------------------

LIST_ENTRIES = {
    "fit": ("varlist", lambda d, s: LRMaster().fit(d, s, "y")),
    "stepwise_selection": ("varlist", lambda d, s: LRMaster().stepwise_selection(
        d, s, "y", verbose=False)),
    "chi2_selection": ("feature_cols", lambda d, s: lk.FeatureSelectionAnalyzer()
                       .chi2_selection(d, s, "y")),
}


@settings(max_examples=25, deadline=None)
@given(text=st.one_of(st.sampled_from(["ab", "abc", "a", "y"]), st.text(max_size=6)),
       entry=st.sampled_from(sorted(LIST_ENTRIES)))
def test_text_is_never_read_letter_by_letter(data, text, entry):
    # "ab" would otherwise select the columns a and b, and "y" the target itself
    name, call = LIST_ENTRIES[entry]
    with pytest.raises(TypeError) as err:
        call(data, text)
    assert str(err.value) == f"Argument '{name}' has incorrect type (expected list, got str)"


@pytest.mark.parametrize("standardize", [False, True])
def test_lr_path_raises_no_warning_with_the_filters_reset(data, standardize):
    """The model is asked as it was fitted: with a frame of its feature names."""
    with warnings.catch_warnings(record=True) as caught:
        warnings.resetwarnings()
        warnings.simplefilter("always")
        m = LRMaster(params={"max_iter": 1000}, standardize=standardize).fit(data, FEATS, "y")
        m.get_statsmodel_summary()
        m.get_aic()
        m.get_bic()
        m.predict_proba(data)
        lk.get_lr_statsmodel_summary(m.model, m._apply_standardizer(data[FEATS]), data["y"])
    assert [str(w.message) for w in caught] == []
