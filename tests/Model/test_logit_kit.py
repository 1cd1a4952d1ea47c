"""Logit_Kit module functions (parameter repair, fitting, importance, Wald table,
log-likelihood, AIC, BIC) and FeatureSelectionAnalyzer."""
import types
import warnings

import numpy as np
import pandas as pd
import pytest
import statsmodels.api as sm
from scipy import stats
from sklearn.feature_selection import chi2 as sk_chi2
from sklearn.linear_model import LogisticRegression
from sklearn.preprocessing import MinMaxScaler
from statsmodels.stats.outliers_influence import variance_inflation_factor

import Orvane.Model.Logit_Kit as lk


@pytest.fixture(scope="module")
def frame():
    rng = np.random.default_rng(7)
    n = 800
    x = pd.DataFrame(rng.normal(size=(n, 3)), columns=["a", "b", "c"])
    logit = -0.7 + 1.1 * x.a - 0.6 * x.b
    y = pd.Series((rng.random(n) < 1 / (1 + np.exp(-logit))).astype(int), name="y")
    return x, y


def mle(x, y, **kw):
    """An unpenalised fit converged tightly, so it sits at the maximum likelihood."""
    return LogisticRegression(C=np.inf, tol=1e-12, max_iter=10_000, **kw).fit(x, y)


# --------------------------------------------------------------------------------------
# _sanitize_lr_params, _patch_calibrated_model, lr_model, lr_varimp
# --------------------------------------------------------------------------------------


@pytest.mark.parametrize(
    "params, expected",
    [
        (None, {}),
        ({"multi_class": "deprecated", "C": 0.5}, {"multi_class": "auto", "C": 0.5}),
        ({"multi_class": "ovr", "C": 2}, {"multi_class": "ovr", "C": 2}),
        ({"C": 2}, {"C": 2}),
        ([("multi_class", "deprecated")], {"multi_class": "auto"}),
    ],
)
def test_sanitize_lr_params(params, expected):
    before = list(params.items()) if isinstance(params, dict) else None
    out = lk._sanitize_lr_params(params)
    assert out == expected and list(out) == list(expected)
    assert out is not params
    if isinstance(params, dict):
        assert list(params.items()) == before  # the argument is never modified


def test_patch_calibrated_model():
    assert lk._patch_calibrated_model(None) is None
    inner, fold_inner = object(), object()
    fold = types.SimpleNamespace(base_estimator=fold_inner)
    cal = types.SimpleNamespace(base_estimator=inner, calibrated_classifiers_=[fold])
    assert lk._patch_calibrated_model(cal) is None
    assert cal.estimator is inner and fold.estimator is fold_inner
    # Already patched / already current: nothing changes.
    lk._patch_calibrated_model(cal)
    assert cal.estimator is inner
    current = types.SimpleNamespace(estimator=1, base_estimator=2)
    lk._patch_calibrated_model(current)
    assert current.estimator == 1
    bare = types.SimpleNamespace()
    lk._patch_calibrated_model(bare)
    assert vars(bare) == {}


def test_lr_model_ignores_validation_pair(frame):
    x, y = frame
    plain = lk.lr_model(x, y, None, None, None)
    other = lk.lr_model(x, y, x.iloc[:10] * 5, y.iloc[:10], {})
    assert isinstance(plain, LogisticRegression)
    assert plain.get_params() == LogisticRegression().get_params()
    np.testing.assert_array_equal(plain.coef_, other.coef_)
    np.testing.assert_array_equal(plain.coef_, LogisticRegression().fit(x, y).coef_)


def test_lr_model_takes_multi_class_entries(frame):
    # Parameter sets read back from older releases carry multi_class; a binary model is the
    # same with or without it.
    x, y = frame
    params = {"multi_class": "deprecated", "C": 0.3}
    m = lk.lr_model(x, y, None, None, params)
    assert params == {"multi_class": "deprecated", "C": 0.3}
    np.testing.assert_allclose(m.coef_, LogisticRegression(C=0.3).fit(x, y).coef_)


def test_lr_model_params_in_any_form_dict_takes(frame):
    x, y = frame
    want = LogisticRegression(C=0.3).fit(x, y).coef_
    for form in ([("C", 0.3)], (("C", 0.3),), (p for p in [("C", 0.3)]), {"C": 0.3}.items()):
        np.testing.assert_allclose(lk.lr_model(x, y, None, None, form).coef_, want)
    # what dict() refuses fails with the conversion's own error
    with pytest.raises(TypeError, match="not iterable"):
        lk.lr_model(x, y, None, None, 0.3)
    with pytest.raises(ValueError, match="has length 1; 2 is required"):
        lk.lr_model(x, y, None, None, ["C"])


def test_lr_model_passes_library_errors(frame):
    x, y = frame
    with pytest.raises(TypeError):
        lk.lr_model(x, y, None, None, {"no_such_setting": 1})


def test_lr_varimp(frame):
    x, y = frame
    on_array = lk.lr_varimp(LogisticRegression().fit(x.values, y.values))
    assert list(on_array.columns) == ["varlist", "coef", "importance"]
    assert on_array["varlist"].tolist() == ["x0", "x1", "x2"]  # a, then b, then c by |coef|
    assert list(on_array.index) == [0, 1, 2]
    assert on_array.loc[1, "coef"] < 0 < on_array.loc[1, "importance"]
    np.testing.assert_array_equal(on_array["importance"], on_array["coef"].abs())
    on_frame = lk.lr_varimp(LogisticRegression().fit(x[["c", "a"]], y))
    assert on_frame["varlist"].tolist() == ["a", "c"]


# --------------------------------------------------------------------------------------
# Wald coefficient table
# --------------------------------------------------------------------------------------


def test_wald_table_matches_statsmodels(frame):
    x, y = frame
    ours = lk.get_lr_statsmodel_summary(mle(x, y), x, y)
    ref = sm.Logit(y, sm.add_constant(x)).fit(disp=0, method="newton", tol=1e-12)
    assert list(ours.columns) == ["coef", "std_err", "z", "p_value", "ci_lower", "ci_upper"]
    assert list(ours.index) == ["Intercept", "a", "b", "c"]
    assert (ours.dtypes == np.float64).all()
    np.testing.assert_allclose(ours["coef"], ref.params, rtol=1e-6)
    np.testing.assert_allclose(ours["std_err"], ref.bse, rtol=1e-6)
    np.testing.assert_allclose(ours["z"], ref.tvalues, rtol=1e-6)
    np.testing.assert_allclose(ours["p_value"], ref.pvalues, rtol=1e-5, atol=1e-12)
    np.testing.assert_allclose(ours["ci_lower"], ours["coef"] - 1.96 * ours["std_err"], rtol=1e-15)
    np.testing.assert_allclose(ours["ci_upper"], ours["coef"] + 1.96 * ours["std_err"], rtol=1e-15)


def numpy_table(model, values):
    """The documented steps with numpy's broadcast product."""
    values = np.asarray(values)
    p = model.predict_proba(values)[:, 1]
    xd = np.hstack([np.ones((len(values), 1)), values])
    info = (xd.T * (p * (1 - p))) @ xd
    try:
        cov = np.linalg.inv(info)
    except np.linalg.LinAlgError:
        cov = np.linalg.pinv(info)
    est = np.concatenate([np.ravel(model.intercept_)[:1], model.coef_[0]])
    se = np.sqrt(np.diag(cov))
    return est, se, 2 * (1 - stats.norm.cdf(np.abs(est / se)))


@pytest.mark.parametrize(
    "layout",
    [
        lambda v: np.ascontiguousarray(v),
        lambda v: np.asfortranarray(v),
        lambda v: np.repeat(v, 2, axis=1)[:, ::2],  # a strided view
        lambda v: np.round(v * 3).astype(np.int64),
        lambda v: np.round(v * 3).astype(np.float32),
    ],
    ids=["c_order", "f_order", "strided", "int64", "float32"],
)
def test_wald_table_any_array_layout(frame, layout):
    x, y = frame
    values = layout(x.values)
    model = LogisticRegression().fit(values, y)
    ours = lk.get_lr_statsmodel_summary(model, values, y)
    est, se, p = numpy_table(model, values)
    np.testing.assert_array_equal(ours["coef"], est)
    np.testing.assert_allclose(ours["std_err"], se, rtol=1e-12)
    np.testing.assert_allclose(ours["p_value"], p, rtol=1e-9, atol=1e-15)
    assert list(ours.index) == ["Intercept", "x0", "x1", "x2"]


def test_wald_table_many_rows_across_threads():
    # Enough rows to be summed in several chunks.
    rng = np.random.default_rng(3)
    values = rng.normal(size=(300_000, 4))
    y = (rng.random(300_000) < 1 / (1 + np.exp(-values[:, 0]))).astype(int)
    model = LogisticRegression().fit(values, y)
    est, se, _ = numpy_table(model, values)
    np.testing.assert_allclose(lk.get_lr_statsmodel_summary(model, values, y)["std_err"], se,
                               rtol=1e-10)


def test_wald_table_row_names(frame):
    x, y = frame
    on_frame = LogisticRegression().fit(x, y)
    renamed = x.set_axis(["p", "q", "r"], axis=1)
    with warnings.catch_warnings():
        warnings.simplefilter("ignore")  # scikit-learn warns about the changed names
        assert list(lk.get_lr_statsmodel_summary(on_frame, renamed, y).index) == [
            "Intercept", "p", "q", "r"]
        # An array takes the model's names.
        assert list(lk.get_lr_statsmodel_summary(on_frame, x.values, y).index) == [
            "Intercept", "a", "b", "c"]
    given = lk.get_lr_statsmodel_summary(on_frame, x, y, feature_names=["u", "v", "w"])
    assert list(given.index) == ["Intercept", "u", "v", "w"]
    with pytest.raises(ValueError):
        lk.get_lr_statsmodel_summary(on_frame, x, y, feature_names=["u"])


def test_wald_table_singular_information_uses_pinv(frame):
    x, y = frame
    zero = x.assign(z=0.0)
    model = LogisticRegression().fit(zero, y)
    table = lk.get_lr_statsmodel_summary(model, zero, y)
    est, se, _ = numpy_table(model, zero.values)
    np.testing.assert_allclose(table["std_err"], se, rtol=1e-9)
    assert table.loc["z", "coef"] == 0.0


class FixedModel:
    """A fitted model whose probabilities do not depend on the design it is shown, so two
    designs that differ in one column's scale give two tables of one model."""

    def __init__(self, prob, coef, intercept):
        self.prob, self.coef_, self.intercept_ = prob, np.array([coef]), np.array([intercept])

    def predict_proba(self, values):
        return np.column_stack([1 - self.prob, self.prob])


@pytest.mark.parametrize("factor", [1e-200, 1e200, 2.0 ** -1000, 1e-3])
def test_wald_table_one_column_out_of_scale(frame, factor):
    # Scaling one column scales its own standard error inversely and leaves every other
    # figure as it is; unscaled, 1e-200 underflowed to NaN and spoilt the other rows.
    x, y = frame
    model = mle(x, y)
    fixed = FixedModel(model.predict_proba(x.values)[:, 1], model.coef_[0], model.intercept_[0])
    base = lk.get_lr_statsmodel_summary(fixed, x, y)
    scaled = lk.get_lr_statsmodel_summary(fixed, x.assign(b=x.b * factor), y)
    others = ["Intercept", "a", "c"]
    np.testing.assert_allclose(scaled.loc[others].to_numpy(), base.loc[others].to_numpy(),
                               rtol=1e-12)
    np.testing.assert_allclose(scaled.loc["b", "std_err"] * factor, base.loc["b", "std_err"],
                               rtol=1e-12)


def test_wald_table_fitted_on_a_tiny_column(frame):
    # A fit leaves a column of 1e-200 values at a coefficient of about 0: the other rows are
    # those of the same model read on the column at its own scale, and close to those of a
    # column of zeros (unscaled, the intercept's error was NaN and another's 13 times small).
    x, y = frame
    tiny = x.assign(b=x.b * 1e-200)
    lr = lk.LRMaster().fit(tiny.assign(y=y), ["a", "b", "c"], "y")
    table = lr.get_statsmodel_summary()
    rescaled = lk.get_lr_statsmodel_summary(lr.model, tiny.assign(b=x.b).values, y,
                                            feature_names=["a", "b", "c"])
    others = (["Intercept", "a", "c"], ["std_err", "z", "p_value"])
    assert np.isfinite(table["std_err"]).all()
    np.testing.assert_allclose(table.loc[others], rescaled.loc[others], rtol=1e-9)
    with warnings.catch_warnings():
        warnings.simplefilter("ignore", RuntimeWarning)  # 0/0 in the zero column's z
        zero = lk.LRMaster().fit(x.assign(b=0.0, y=y), ["a", "b", "c"], "y")
        zero = zero.get_statsmodel_summary()
    np.testing.assert_allclose(table.loc[others[0], "std_err"], zero.loc[others[0], "std_err"],
                               rtol=1e-2)


def test_wald_table_without_intercept_and_y_unused(frame):
    x, y = frame
    model = LogisticRegression(fit_intercept=False).fit(x, y)
    table = lk.get_lr_statsmodel_summary(model, x, y)
    assert len(table) == 4 and table.index[0] == "Intercept"
    assert table.loc["Intercept", "coef"] == 0.0
    pd.testing.assert_frame_equal(table, lk.get_lr_statsmodel_summary(model, x, 1 - y))


# --------------------------------------------------------------------------------------
# log-likelihood, AIC, BIC
# --------------------------------------------------------------------------------------


def test_log_likelihood_aic_bic(frame):
    x, y = frame
    model = LogisticRegression().fit(x, y)
    p = np.clip(model.predict_proba(x.values)[:, 1], 1e-15, 1 - 1e-15)
    ll = np.sum(y.values * np.log(p) + (1 - y.values) * np.log(1 - p))
    got = lk._compute_log_likelihood(model, x, y)
    assert isinstance(got, np.float64) and got == ll
    aic, bic = lk.compute_aic(model, x, y), lk.compute_bic(model, x, y)
    assert isinstance(aic, np.float64) and isinstance(bic, np.float64)
    assert aic == pytest.approx(2 * 4 - 2 * ll, rel=1e-15)
    assert bic == pytest.approx(4 * np.log(len(x)) - 2 * ll, rel=1e-15)
    # An intercept-free model still counts p + 1 parameters.
    free = LogisticRegression(fit_intercept=False).fit(x, y)
    ll_free = lk._compute_log_likelihood(free, x, y)
    assert lk.compute_aic(free, x, y) == pytest.approx(8 - 2 * ll_free, rel=1e-15)
    # Another y changes the criteria.
    assert lk.compute_aic(model, x, 1 - y) != aic


def test_log_likelihood_of_certain_predictions_is_finite():
    x = np.array([[-50.0], [-40.0], [40.0], [50.0]])
    y = np.array([0, 1, 0, 1])  # two rows predicted with certainty the wrong way
    model = LogisticRegression(C=1e6).fit(np.array([[-1.0], [1.0]] * 5), [0, 1] * 5)
    ll = lk._compute_log_likelihood(model, x, y)
    # The clip bounds are 1e-15 and the double 1 - 1e-15, whose complement is not 1e-15.
    assert ll == pytest.approx(np.log(1e-15) + np.log(1 - (1 - 1e-15)), rel=1e-12)


# --------------------------------------------------------------------------------------
# FeatureSelectionAnalyzer
# --------------------------------------------------------------------------------------


@pytest.fixture(scope="module")
def screened(frame):
    x, y = frame
    data = x.assign(y=y, noise=np.random.default_rng(1).normal(size=len(x)))
    data.loc[::7, "c"] = np.nan
    return data


def test_chi2_selection(screened):
    fsa = lk.FeatureSelectionAnalyzer()
    assert (fsa.significance_level, fsa.selected_features_, fsa.chi2_results_) == (0.05, None, None)
    cols = ["noise", "c", "b", "a"]
    table = fsa.chi2_selection(screened, cols, "y")
    stat, pv = sk_chi2(MinMaxScaler().fit_transform(screened[cols].fillna(0)), screened["y"])
    expected = (pd.DataFrame({"feature": cols, "chi2": stat, "p_value": pv, "selected": pv < 0.05})
                .sort_values("chi2", ascending=False).reset_index(drop=True))
    pd.testing.assert_frame_equal(table, expected)
    assert fsa.chi2_results_ is table
    assert table["feature"].iloc[0] == "a"
    assert fsa.selected_features_ == table.loc[table["selected"], "feature"].tolist()
    assert screened["c"].isna().any()  # the caller's frame is not filled

    # A p-value exactly at the level is not selected; a later assignment takes effect.
    fsa.significance_level = table.loc[1, "p_value"]
    again = fsa.chi2_selection(screened, cols, "y")
    assert again["selected"].tolist() == [True, False, False, False]
    assert fsa.selected_features_ == ["a"]
    # Another call replaces both attributes.
    fsa.significance_level = 1e-300
    last = fsa.chi2_selection(screened, ["b"], "y")
    assert fsa.chi2_results_ is last and fsa.selected_features_ == []


def test_compute_vif(screened):
    frame = screened[["a", "b", "y"]]
    table = lk.FeatureSelectionAnalyzer().compute_vif(frame)
    values = frame.fillna(0).values
    expected = [variance_inflation_factor(values, i) for i in range(3)]
    assert list(table.columns) == ["feature", "VIF"]
    assert table["VIF"].is_monotonic_decreasing and list(table.index) == [0, 1, 2]
    assert dict(zip(table["feature"], table["VIF"])) == dict(zip(["a", "b", "y"], expected))


def test_correlation_filter():
    rng = np.random.default_rng(5)
    n = 4000
    a = rng.normal(size=n)
    c = 0.5 * a + np.sqrt(0.75) * rng.normal(size=n)  # r(a, c) about 0.5
    b = (a + c) / np.sqrt(3)  # r(a, b) and r(b, c) about 0.87
    frame = pd.DataFrame({"a": a, "b": b, "c": c, "neg": -a * 0.9 - 0.3 * rng.normal(size=n),
                          "const": 1.0, "free": rng.normal(size=n)})
    fsa = lk.FeatureSelectionAnalyzer()
    # b goes with a, c with b (though b itself is dropped), neg with a (|r| counts).
    assert fsa.correlation_filter(frame) == ["a", "const", "free"]
    assert fsa.correlation_filter(frame, threshold=0.99) == list(frame.columns)
    # any number is a threshold: above 1 nothing is dropped, below 0 every column with a
    # correlation to an earlier one
    assert fsa.correlation_filter(frame, threshold=1.5) == list(frame.columns)
    assert fsa.correlation_filter(frame, threshold=-1) == ["a", "const"]
    assert fsa.correlation_filter(frame[["free"]]) == ["free"]
