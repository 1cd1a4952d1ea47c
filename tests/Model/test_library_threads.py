"""Loops of many small library fits (stepwise selection, calibration, the VIF screen) run with
the BLAS and OpenMP thread pools at one thread, and the caller's own settings are back after
the call, whether it returns or raises, and when several calls run at once in threads."""
import os
from concurrent.futures import ThreadPoolExecutor

import numpy as np
import pandas as pd
import pytest
import sklearn.linear_model
from statsmodels.stats import outliers_influence
from threadpoolctl import threadpool_info, threadpool_limits

from Orvane.Model.Logit_Kit import FeatureSelectionAnalyzer, LRMaster

# Not 1 (the suite's own setting, and the limit of the fits) and at most the cores of a small
# machine, so every library takes it exactly and a call that leaves another value is seen.
CALLER_THREADS = 2


def thread_settings():
    return sorted((lib["filepath"], lib["user_api"], lib["num_threads"])
                  for lib in threadpool_info())


def threads_by_api():
    out = {}
    for lib in threadpool_info():
        out.setdefault(lib["user_api"], set()).add(lib["num_threads"])
    return out


ONE = {"blas": {1}, "openmp": {1}}


@pytest.fixture(scope="module")
def frame():
    rng = np.random.default_rng(5)
    n = 600
    d = pd.DataFrame(rng.normal(size=(n, 4)), columns=["a", "b", "c", "d"])
    d["b"] = d["b"] + 0.5 * d["a"]
    d["y"] = (rng.random(n) < 1 / (1 + np.exp(-(d.a - d.b)))).astype(int)
    return d


@pytest.fixture()
def fit_threads(monkeypatch):
    """Records, for every LogisticRegression fit and every VIF, the thread counts the
    libraries had."""
    seen = []

    class Recording(sklearn.linear_model.LogisticRegression):
        def fit(self, X, y, sample_weight=None):
            seen.append(threads_by_api())
            return super().fit(X, y, sample_weight=sample_weight)

    def recording_vif(exog, idx, _vif=outliers_influence.variance_inflation_factor):
        seen.append(threads_by_api())
        return _vif(exog, idx)

    monkeypatch.setattr(sklearn.linear_model, "LogisticRegression", Recording)
    monkeypatch.setattr(outliers_influence, "variance_inflation_factor", recording_vif)
    return seen


def stepwise(d, direction="both"):
    return LRMaster().stepwise_selection(d, ["a", "b", "c", "missing"], "y",
                                         direction=direction, verbose=False)


def calibrate(d, seen, train_df=None):
    m = LRMaster().fit(d, ["a", "b"], "y")
    seen.clear()  # the analyst's own fit is not part of the loop
    return m.calibrate_model(train_df=train_df)


def vif(d):
    return FeatureSelectionAnalyzer().compute_vif(d[["a", "b", "c"]])


@pytest.mark.parametrize("call, fails_on", [
    # A missing candidate fails the unguarded start fit of a backward search.
    (lambda d, _: stepwise(d, "forward"), lambda d, _: stepwise(d, "backward")),
    (calibrate, lambda d, seen: calibrate(d, seen, d.assign(y=0))),  # one class: folds fail
    (lambda d, _: vif(d), lambda d, _: vif(d.assign(c="text"))),
], ids=["stepwise", "calibrate", "vif"])
def test_fits_single_threaded_and_caller_settings_restored(frame, fit_threads, call, fails_on):
    with threadpool_limits(limits=CALLER_THREADS):
        before = thread_settings()
        assert {n for _, _, n in before} == {CALLER_THREADS}
        call(frame, fit_threads)
        assert fit_threads and all(seen == ONE for seen in fit_threads)
        assert thread_settings() == before
        with pytest.raises(Exception):
            fails_on(frame, fit_threads)
        assert thread_settings() == before
    assert all(seen == ONE for seen in fit_threads)


def test_concurrent_selections_restore_the_caller_settings(frame, fit_threads):
    # Calls in several threads overlap: each limits its own thread's OpenMP pool; none may
    # restore the process-wide BLAS setting that another call set, and the caller's settings
    # are back once all are done.
    with threadpool_limits(limits=CALLER_THREADS):
        before = thread_settings()
        with ThreadPoolExecutor(4) as pool:
            results = list(pool.map(lambda _: stepwise(frame, "forward"), range(8)))
        assert thread_settings() == before
    assert all(r == results[0] for r in results)
    assert len(fit_threads) > 8 and all(seen["openmp"] == {1} for seen in fit_threads)


def test_results_do_not_depend_on_the_caller_threads():
    # 40,000 rows by 15 columns: wide and long enough for multi-threaded BLAS to split its
    # sums, which rounds differently from one thread.
    rng = np.random.default_rng(0)
    n, names = 40_000, [f"v{i}" for i in range(15)]
    d = pd.DataFrame(rng.normal(size=(n, 15)), columns=names)
    d["y"] = (rng.random(n) < 1 / (1 + np.exp(-d[names[:3]].sum(axis=1)))).astype(int)

    def run(threads):
        with threadpool_limits(limits=threads):
            m = LRMaster()
            got = m.stepwise_selection(d, names, "y", direction="backward", max_iter=1,
                                       verbose=False)
            return (got, m.model.coef_, m.model.intercept_, m.get_statsmodel_summary(),
                    m.get_variable_importance(), m.get_aic())

    one, default = run(1), run(os.cpu_count())
    assert one[0] == default[0]
    for a, b in zip(one[1:3], default[1:3]):
        np.testing.assert_array_equal(a, b)
    pd.testing.assert_frame_equal(one[3], default[3], check_exact=True)
    pd.testing.assert_frame_equal(one[4], default[4], check_exact=True)
    assert one[5] == default[5]

