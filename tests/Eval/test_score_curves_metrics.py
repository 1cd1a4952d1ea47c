"""ROC and precision-recall tables and their summaries."""
import math
import warnings

import numpy as np
import pandas as pd
import pytest
from sklearn.exceptions import UndefinedMetricWarning
from sklearn.metrics import auc, precision_recall_curve, roc_curve

from Orvane.Eval import score_curves as sc

ROC_COLS = ["fpr", "tpr", "thresholds", "thresholds_percentile"]
PR_COLS = ["precision", "recall", "thresholds", "thresholds_percentile"]
INF = math.inf


def rows(df):
    return [tuple(r) for r in df.itertuples(index=False)]


@pytest.mark.parametrize("scores, table, summary", [
    ([0.1, 0.4, 0.35, 0.8],
     [(0, 0, INF, 100), (0, 0.5, 0.8, 100), (0.5, 0.5, 0.4, 75), (0.5, 1, 0.35, 50),
      (1, 1, 0.1, 25)],
     {"auc": 0.75, "ks_index": 1, "ks_threshold": 0.8, "ks": 0.5}),
    ([0.8, 0.35, 0.4, 0.1],
     [(0, 0, INF, 100), (0.5, 0, 0.8, 100), (0.5, 0.5, 0.4, 75), (1, 0.5, 0.35, 50),
      (1, 1, 0.1, 25)],
     {"auc": 0.25, "ks_index": 0, "ks_threshold": INF, "ks": 0.5}),
    ([0.3, 0.3, 0.3, 0.3],
     [(0, 0, INF, 100), (1, 1, 0.3, 100)],
     {"auc": 0.5, "ks_index": 0, "ks_threshold": INF, "ks": 0.0}),
])
def test_roc_examples(scores, table, summary):
    roc = sc.calc_roc([0, 0, 1, 1], scores)
    assert list(roc.columns) == ROC_COLS
    assert all(roc.dtypes == "float64")
    assert list(roc.index) == list(range(len(table)))
    assert rows(roc) == table
    got = sc.summarize_roc(roc)
    assert list(got) == ["auc", "ks_index", "ks_threshold", "ks"]
    assert got == summary


@pytest.mark.parametrize("extra_true, extra_score", [
    ([np.nan, 1, 0], [0.5, np.inf, -np.inf]),
    ([np.inf, 0, 1], [0.2, np.nan, np.nan]),
])
def test_roc_drops_non_finite_pairs(extra_true, extra_score):
    y = np.array([0, 0, 1, 1] + extra_true, dtype=float)
    s = pd.Series([0.1, 0.4, 0.35, 0.8] + extra_score, index=list("abcdefg"))
    y_before, s_before = y.copy(), s.copy()
    roc = sc.calc_roc(y, s)
    assert rows(roc)[1:] == [(0, 0.5, 0.8, 100), (0.5, 0.5, 0.4, 75), (0.5, 1, 0.35, 50),
                             (1, 1, 0.1, 25)]
    np.testing.assert_array_equal(y, y_before)
    pd.testing.assert_series_equal(s, s_before)


@pytest.mark.parametrize("y_true, y_score", [([], []), ([1.0, np.nan], [np.nan, 0.3])])
def test_roc_without_pairs_is_an_empty_table_with_nan_summary(y_true, y_score):
    roc = sc.calc_roc(y_true, y_score)
    assert list(roc.columns) == ROC_COLS and len(roc) == 0
    summary = sc.summarize_roc(roc)
    assert list(summary) == ["auc", "ks_index", "ks_threshold", "ks"]
    assert all(math.isnan(v) for v in summary.values())


@pytest.mark.parametrize("target, nan_rate", [([0, 0, 0], "tpr"), ([1, 1, 1], "fpr")])
def test_one_class_table_warns_and_its_summary_is_nan(target, nan_rate):
    with pytest.warns(UndefinedMetricWarning):
        roc = sc.calc_roc(target, [0.1, 0.5, 0.9])
    other = "fpr" if nan_rate == "tpr" else "tpr"
    assert roc[nan_rate].isna().all() and not roc[other].isna().any()
    assert list(roc.thresholds) == [INF, 0.9, 0.1]
    assert list(roc.thresholds_percentile) == [100.0, 100.0, 1 / 3 * 100]
    assert all(math.isnan(v) for v in sc.summarize_roc(roc).values())


def random_case(n, seed, decimals):
    rng = np.random.default_rng(seed)
    y = (rng.random(n) < 0.15).astype(np.int64)
    s = np.round(rng.normal(size=n) + 0.8 * y, decimals)
    return y, s


@pytest.mark.parametrize("n, decimals", [(50, 1), (3000, 2), (200_000, 3), (200_000, 12)])
def test_roc_and_pr_equal_the_libraries(n, decimals):
    y, s = random_case(n, n + decimals, decimals)
    roc = sc.calc_roc(y, s)
    fpr, tpr, thr = roc_curve(y, s)
    np.testing.assert_array_equal(roc.fpr, fpr)
    np.testing.assert_array_equal(roc.tpr, tpr)
    np.testing.assert_array_equal(roc.thresholds, thr)
    srt = np.sort(s)
    share = np.searchsorted(srt, thr, side="right") / n * 100
    np.testing.assert_array_equal(roc.thresholds_percentile, share)
    summary = sc.summarize_roc(roc)
    assert summary["auc"] == auc(fpr, tpr)
    gap = tpr - fpr
    assert summary["ks_index"] == int(np.argmax(gap))
    assert summary["ks"] == np.max(np.abs(gap))

    pr = sc.calc_pr(y, s)
    p, r, t = precision_recall_curve(y, s)
    np.testing.assert_array_equal(pr.precision, p)
    np.testing.assert_array_equal(pr.recall, r)
    np.testing.assert_array_equal(pr.thresholds[:-1], t)
    np.testing.assert_array_equal(pr.thresholds_percentile[:-1],
                                  np.searchsorted(srt, t, side="right") / n * 100)


def test_minus_one_plus_one_target_and_bool_target():
    base = sc.calc_roc([0, 0, 1, 1], [0.1, 0.4, 0.35, 0.8])
    pd.testing.assert_frame_equal(sc.calc_roc([-1, -1, 1, 1], [0.1, 0.4, 0.35, 0.8]), base)
    pd.testing.assert_frame_equal(
        sc.calc_roc(np.array([False, False, True, True]), [0.1, 0.4, 0.35, 0.8]), base)


@pytest.mark.parametrize("fn", [sc.calc_roc, sc.calc_pr])
@pytest.mark.parametrize("target", [[0, 1, 2, 1], [0, 0.5, 1, 1], [-1, 0, 1, 1]])
def test_targets_that_are_not_binary_raise_the_library_error(fn, target):
    with pytest.raises(ValueError):
        fn(target, np.array([0.1, 0.2, 0.3, 0.4]))


def test_roc_of_text_scores_raises_numpy_type_error():
    with pytest.raises(TypeError):
        sc.calc_roc([0, 1], ["a", "b"])


@pytest.mark.parametrize("bad", [np.nan, np.inf])
def test_pr_filters_nothing(bad):
    with pytest.raises(ValueError):
        sc.calc_pr(np.array([0, 1, 1]), np.array([0.1, bad, 0.3]))


def test_pr_examples():
    pr = sc.calc_pr(np.array([0, 0, 1, 1]), np.array([0.1, 0.4, 0.35, 0.8]))
    assert list(pr.columns) == PR_COLS and all(pr.dtypes == "float64")
    last = rows(pr)[-1]
    assert last[:2] == (1.0, 0.0) and math.isnan(last[2]) and last[3] == 0.0
    assert rows(pr)[2] == (0.5, 0.5, 0.4, 75.0)
    assert sc.summarize_pr(pr) == {"bep_index": 2, "bep_threshold": 0.4,
                                   "bep_precision": 0.5, "bep_recall": 0.5}
    ties = sc.calc_pr(np.array([1, 0, 0, 1]), np.array([0.2, 0.2, 0.5, 0.9]))
    assert ties.loc[ties.thresholds == 0.2, "thresholds_percentile"].item() == 50.0
    # a plain list of scores is taken like an array
    pd.testing.assert_frame_equal(sc.calc_pr([0, 0, 1, 1], [0.1, 0.4, 0.35, 0.8]), pr)


def test_break_even_tie_takes_the_first_row():
    table = pd.DataFrame({"precision": [0.4, 0.6, 0.5, 1.0], "recall": [0.5, 0.5, 0.4, 0.0],
                          "thresholds": [0.1, 0.2, 0.3, np.nan]})
    assert sc.summarize_pr(table)["bep_index"] == 0


def test_pr_without_positives_warns():
    with pytest.warns(UserWarning, match="No positive class found"):
        pr = sc.calc_pr(np.array([0, 0]), np.array([0.1, 0.2]))
    assert list(pr.recall) == [1.0, 1.0, 0.0]


def test_summaries_of_bad_tables_raise_the_library_errors():
    with pytest.raises(ValueError, match="empty sequence"):
        sc.summarize_pr(pd.DataFrame(columns=PR_COLS, dtype=float))
    with pytest.raises(KeyError):
        sc.summarize_roc(pd.DataFrame({"fpr": [0.0, 1.0], "thresholds": [1.0, 0.0]}))
    with pytest.raises(ValueError, match="neither increasing nor decreasing"):
        sc.summarize_roc(pd.DataFrame({"fpr": [0.0, 1.0, 0.5], "tpr": [0.0, 1.0, 1.0],
                                       "thresholds": [INF, 0.5, 0.2]}))


@pytest.mark.parametrize("t_dtype, s_dtype", [
    (np.int32, np.float64), (np.float64, np.float32), (np.uint8, np.int64), (np.int64, np.float64),
])
def test_input_dtypes_give_the_libraries_tables(t_dtype, s_dtype):
    y, s = random_case(2000, 11, 2)
    y, s = y.astype(t_dtype), (s * 100).astype(s_dtype)
    roc = sc.calc_roc(pd.Series(y), s)
    fpr, tpr, thr = roc_curve(y, s)
    np.testing.assert_array_equal(roc.fpr, fpr)
    np.testing.assert_array_equal(roc.thresholds, thr)
    p, r, t = precision_recall_curve(y, s)
    pr = sc.calc_pr(y, pd.Series(s))
    np.testing.assert_array_equal(pr.precision, p)
    np.testing.assert_array_equal(pr.thresholds[:-1], t)
