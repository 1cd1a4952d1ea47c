"""Bin summary tables: __agg, equal-width bins, percentile bins, the percentile summary
and the lift cut-offs."""
import math

import numpy as np
import pandas as pd
import pytest
from hypothesis import given, settings
from hypothesis import strategies as st

from Orvane.Eval import score_curves as sc

AGG = getattr(sc, "__agg")
DIGIT_MAX = getattr(sc, "__calc_digit_max")
DIGIT_MIN = getattr(sc, "__calc_digit_min")
COLS = ["thresholds", "min_score", "max_score", "n", "proportion", "sum_true", "sum_score",
        "avg_true", "avg_score", "capture_rate", "cumsum_n", "cumsum_proportion", "cumsum_true",
        "cumsum_score", "cumavg_true", "cumavg_score"]


def reference_agg(df):
    """The table by the documented pandas steps (group-by with unobserved categories)."""
    N = len(df["y_true"])
    T = sum(df["y_true"])
    keys = ["y_group", "thresholds"] if "y_group" in df.columns else ["thresholds"]
    out = df.groupby(keys, observed=False).agg(
        min_score=("y_score", "min"), max_score=("y_score", "max"), n=("y_true", "count"),
        sum_true=("y_true", "sum"), avg_true=("y_true", "mean"),
        avg_score=("y_score", "mean"), sum_score=("y_score", "sum")).reset_index()
    out[["n", "sum_true", "sum_score"]] = out[["n", "sum_true", "sum_score"]].fillna(0)
    out["proportion"] = out["n"] / N
    out["capture_rate"] = out["sum_true"] / T
    src = ["n", "proportion", "sum_true", "sum_score"]
    dst = ["cumsum_n", "cumsum_proportion", "cumsum_true", "cumsum_score"]
    if "y_group" in df.columns:
        out[dst] = out[src].to_numpy()
        out = out.astype(dict(zip(dst, out[src].dtypes)))
        for g in out["y_group"].unique():
            mask = out["y_group"] == g
            out.loc[mask, dst] = out.loc[mask, src].cumsum().to_numpy()
    else:
        out[dst] = out[src].cumsum()
    pos = out["cumsum_n"] > 0
    out["cumavg_true"] = np.where(pos, out["cumsum_true"] / out["cumsum_n"].where(pos), np.nan)
    out["cumavg_score"] = np.where(pos, out["cumsum_score"] / out["cumsum_n"].where(pos), np.nan)
    return out[keys[:-1] + COLS]


def labelled_rows(n, seed, grouped, categorical, nan_targets, int_score):
    rng = np.random.default_rng(seed)
    y = (rng.random(n) < 0.3).astype(float)
    if nan_targets:
        y[rng.random(n) < 0.1] = np.nan
    s = rng.integers(0, 50, n) if int_score else rng.normal(size=n) * 1e3
    lab = rng.integers(0, 6, n)
    df = pd.DataFrame({"y_true": y, "y_score": s})
    if categorical:
        df["thresholds"] = pd.Categorical.from_codes(lab, categories=[5, 1, 9, 3, 7, 2, 8],
                                                     ordered=True)
    else:
        df["thresholds"] = lab * 10
    if grouped:
        df["y_group"] = rng.choice(["b", "a", "c"], n)
    return df


@pytest.mark.parametrize("grouped, categorical, nan_targets, int_score", [
    (False, False, False, False), (False, True, False, True), (True, True, False, False),
    (True, False, False, True), (False, True, True, False), (True, True, True, True),
])
def test_agg_equals_the_pandas_steps(grouped, categorical, nan_targets, int_score):
    df = labelled_rows(3000, 7, grouped, categorical, nan_targets, int_score)
    if not nan_targets:
        df["y_true"] = df["y_true"].astype(np.int64)
    got = AGG(df)
    want = reference_agg(df)
    pd.testing.assert_frame_equal(got, want, check_exact=True)


def test_agg_shares_are_nan_without_positives_or_rows():
    df = pd.DataFrame({"y_true": [0, 0], "y_score": [0.1, 0.2], "thresholds": [1, 2]})
    assert AGG(df)["capture_rate"].isna().all()
    empty = pd.DataFrame({"y_true": pd.Series([], dtype=float), "y_score": pd.Series([], dtype=float),
                          "thresholds": pd.Categorical([], categories=[1.0, 2.0])})
    table = AGG(empty)
    assert len(table) == 2 and table["proportion"].isna().all() and list(table["n"]) == [0, 0]


@pytest.mark.parametrize("fn, value, want", [
    (DIGIT_MAX, 850, 1000.0), (DIGIT_MAX, 1000, 1000.0), (DIGIT_MAX, 20, 100.0),
    (DIGIT_MAX, 0.93, 1.0), (DIGIT_MAX, 0.05, 0.1), (DIGIT_MAX, 0, 0), (DIGIT_MAX, -3, 0),
    (DIGIT_MIN, -3, -10.0), (DIGIT_MIN, -10, -10.0), (DIGIT_MIN, -150, -1000.0),
    (DIGIT_MIN, -0.3, -1.0), (DIGIT_MIN, 0, 0), (DIGIT_MIN, 5, 0),
])
def test_digit_bounds(fn, value, want):
    got = fn(value)
    assert got == want and type(got) is type(want)


def test_digit_bounds_of_nan():
    assert DIGIT_MAX(float("nan")) == 0
    assert math.isnan(DIGIT_MIN(float("nan")))


@pytest.mark.parametrize("scores, labels", [
    ([300, 850, 512], [100.0 * i for i in range(1, 11)]),
    ([0.01, 0.93, 0.5], list(np.arange(0, 1.0, 0.1)[1:]) + [1.0]),
    ([-2.5, 3.1, 0.0], [-8.0, -6.0, -4.0, -2.0, 0.0, 2.0, 4.0, 6.0, 8.0, 10.0]),
    ([-5, -1, -3], [-9.0, -8.0, -7.0, -6.0, -5.0, -4.0, -3.0, -2.0, -1.0, 0.0]),
])
def test_equal_width_labels(scores, labels):
    table = sc.calc_equid_dist([0, 1, 0], scores)
    assert list(table.columns) == COLS
    assert isinstance(table["thresholds"].dtype, pd.CategoricalDtype)
    assert table["thresholds"].cat.ordered
    assert list(table["thresholds"]) == labels
    assert table["n"].sum() == 3


def test_equal_width_keeps_numpys_arange_values():
    table = sc.calc_equid_dist([0, 1], [0.01, 0.93])
    assert table["thresholds"].iloc[2] == 0.30000000000000004


def test_equal_width_edges_and_empty_bins():
    table = sc.calc_equid_dist([1, 0, 1, 0], [0.5, 0.75, 0.0, 1.0])
    # bins [0, 0.1), ... with numpy's arange edges; the maximum 1.0 is hi
    assert list(table["n"]) == [1, 0, 0, 0, 0, 1, 0, 1, 0, 1]
    assert math.isnan(table["min_score"].iloc[1]) and table["cumsum_n"].iloc[1] == 1
    assert table["cumavg_true"].iloc[4] == 1.0
    same = sc.calc_equid_dist([0, 1, 1], [0.5, 0.5, 0.5])
    assert list(same["n"]) == [0] * 5 + [3] + [0] * 4
    assert math.isnan(same["avg_true"].iloc[0]) and math.isnan(same["cumavg_true"].iloc[4])


@pytest.mark.parametrize("scores, bins", [([0.0, 45.0], 29), ([0.0, 45.0], 31),
                                          ([-0.7, 0.3], 3), ([0.0, 0.5], 7)])
def test_equal_width_has_exactly_the_bins_asked(scores, bins):
    table = sc.calc_equid_dist([0, 1], scores, bins=bins)
    assert len(table) == bins
    assert table["n"].sum() == 2


def test_equal_width_with_groups_and_missing_values():
    y = [0, 1, np.nan, 1, 0, 1]
    s = [0.15, 0.25, 0.35, np.nan, 0.95, 0.55]
    g = ["B", "A", "A", "B", "B", None]
    table = sc.calc_equid_dist(y, s, y_group=g)
    assert list(table.columns) == ["y_group"] + COLS
    assert list(table["y_group"]) == ["A"] * 10 + ["B"] * 10
    a, b = table[table.y_group == "A"], table[table.y_group == "B"]
    assert a["cumsum_n"].iloc[-1] == 1 and b["cumsum_n"].iloc[-1] == 2
    # the shares are of all rows; the missing target makes T missing
    assert a["cumsum_proportion"].iloc[-1] == 1 / 6
    assert table["capture_rate"].isna().all()
    row = a[a.thresholds == 0.4]
    assert row["n"].item() == 0 and row["min_score"].item() == 0.35
    assert math.isnan(row["avg_true"].item())


@pytest.mark.parametrize("scores", [[0.0, 0.0], [np.nan, np.nan], []])
def test_equal_width_without_a_range_raises(scores):
    with pytest.raises(ValueError, match="no range"):
        sc.calc_equid_dist([0] * len(scores), scores)


def test_equal_width_bounds_ignore_missing_scores():
    table = sc.calc_equid_dist([0, 1, 1], [0.2, np.nan, 0.7])
    assert table["thresholds"].iloc[-1] == 1.0 and table["n"].sum() == 2
    assert table["cumsum_proportion"].iloc[-1] == 2 / 3


def test_equal_count_examples():
    y = np.arange(95) % 2
    table = sc.calc_equid_pct(y, np.linspace(0, 1, 95))
    assert list(table.columns) == COLS + ["lift", "gain"]
    assert table["thresholds"].dtype == np.int64 and table["n"].dtype == np.int64
    assert list(table["thresholds"]) == list(range(10, 101, 10))
    assert list(table["n"]) == [9] * 9 + [14]
    assert table["lift"].iloc[-1] == pytest.approx(1.0)
    assert table["gain"].iloc[-1] == pytest.approx(1.0)
    assert list(sc.calc_equid_pct([0, 1, 0], [0.1, 0.2, 0.3], bins=3)["thresholds"]) == [33, 66, 100]
    few = sc.calc_equid_pct([0, 1, 0, 1, 1], [5, 4, 3, 2, 1])
    assert list(few["thresholds"]) == [100] and few["n"].item() == 5
    s = sc.summarize_pct(few)
    assert s == {"pct_bins": 1, "pct_interval": 100.0, "pct_top_avgTrue": 0.6,
                 "pct_btm_avgTrue": 0.6}
    assert list(sc.calc_equid_pct([0, 1], [0.3, 0.1], bins=1)["thresholds"]) == [100]


def test_equal_count_descending_and_200_bins():
    s = np.arange(1000) / 1000
    y = (s > 0.7).astype(int)
    desc = sc.calc_equid_pct(y, s, ascending=False)
    assert desc["min_score"].iloc[0] == 0.9
    assert desc["cumsum_proportion"].iloc[-1] == pytest.approx(1.0)
    assert desc["avg_true"].iloc[0] == 1.0
    fine = sc.calc_equid_pct(y, s, bins=200)
    assert len(fine) == 101 and list(fine["thresholds"][:3]) == [0, 1, 2]
    assert list(fine["n"][:3]) == [5, 10, 10] and fine["n"].iloc[-1] == 5


def test_equal_count_ties_split_as_numpy_argsort_orders():
    rng = np.random.default_rng(3)
    s = rng.integers(0, 4, 500).astype(float)
    y = rng.integers(0, 2, 500)
    table = sc.calc_equid_pct(y, s, bins=7)
    order = np.argsort(s)
    labels = np.zeros(500, dtype=int)
    p = int(500 / 7)
    for i in range(7):
        end = max(500, (i + 1) * p) if i == 6 else (i + 1) * p
        labels[order[i * p:end]] = 100 * (i + 1) / 7
    sums = pd.Series(y).groupby(labels).sum()
    assert list(table["sum_true"]) == list(sums)


def argsort_slices(s, bins, ascending):
    """Label of each row as numpy's argsort ranking slices the rows."""
    order = np.argsort(np.asarray(s))
    if not ascending:
        order = order[::-1]
    n, p = len(order), int(len(order) / bins)
    labels = np.zeros(n, dtype=int)
    for i in range(bins):
        end = max(n, (i + 1) * p) if i == bins - 1 else (i + 1) * p
        labels[order[i * p:end]] = 100 * (i + 1) / bins
    return labels


def _scores(kind):
    rng = np.random.default_rng(11)
    s = rng.random(1003)
    if kind == "pairs":  # each score twice: slice edges at even ranks fall between the pairs
        s = rng.permutation(np.repeat(np.arange(500.0), 2))
    if kind == "signed_zeros_at_an_edge":  # -0.0 == 0.0: a tie numpy orders itself
        s = rng.permutation(np.r_[np.full(100, -0.0), np.full(100, 0.0), np.arange(1.0, 804.0)])
    if kind == "missing":
        s[::50] = np.nan
    if kind == "int64":
        s = rng.integers(-10**6, 10**6, 1003)
    return s


@pytest.mark.parametrize("kind", ["distinct", "pairs", "signed_zeros_at_an_edge", "missing",
                                  "int64"])
@pytest.mark.parametrize("bins, ascending", [(10, True), (10, False), (7, False), (200, True)])
def test_equal_count_slices_as_numpy_argsort_ranks_them(kind, bins, ascending):
    s = _scores(kind)
    y = np.random.default_rng(len(s)).integers(0, 2, len(s))
    table = sc.calc_equid_pct(y, s, bins=bins, ascending=ascending)
    want = pd.Series(y).groupby(argsort_slices(s, bins, ascending)).agg(["size", "sum"])
    assert list(table["thresholds"]) == list(want.index)
    assert list(table["n"]) == list(want["size"])
    assert list(table["sum_true"]) == list(want["sum"])


def test_equal_count_with_groups_and_no_rows():
    y = [1, 0, 1, 0, 1, 0, 0, 1]
    s = [0.9, 0.1, 0.8, 0.2, 0.7, 0.3, 0.4, 0.6]
    g = ["x", "y"] * 4
    table = sc.calc_equid_pct(y, s, y_group=g, bins=4)
    assert list(table.columns) == ["y_group"] + COLS + ["lift", "gain"]
    assert list(table["y_group"]) == sorted(table["y_group"])
    assert table["gain"].iloc[-1] == 1.0
    assert table.groupby("y_group")["cumsum_n"].last().sum() == 8
    empty = sc.calc_equid_pct([], [])
    assert list(empty.columns) == COLS + ["lift", "gain"] and len(empty) == 0
    assert all(math.isnan(v) for v in sc.summarize_pct(empty).values())
    with pytest.raises(ValueError, match=r"^bins must be a bin count of at least 1, got 0$"):
        sc.calc_equid_pct([0, 1], [0.1, 0.2], bins=0)


def test_fixed_edges_examples():
    edges = (0.2, 0.5, "-inf", "INF")
    y, s = [1, 0, 1, 0], [0.1, 0.3, 0.6, 0.2]
    up = sc.calc_fixed_pct(y, s, bin_edges=edges)
    assert list(up["thresholds"]) == [33.333333333333336, 66.66666666666667, 100.0]
    assert list(up["thresholds"].cat.categories) == list(up["thresholds"])
    assert list(up["n"]) == [2, 1, 1]
    down = sc.calc_fixed_pct(y, s, bin_edges=list(edges), ascending=False)
    assert list(down["thresholds"]) == [100.0, 66.66666666666667, 33.333333333333336]
    assert list(down["n"]) == [2, 1, 1]
    assert edges == (0.2, 0.5, "-inf", "INF")
    one = sc.calc_fixed_pct([1, 1, 1], [0.1, 0.2, 0.3], bin_edges=[0.2, 0.5])
    assert list(one["thresholds"]) == [100.0]
    assert (one["proportion"].item(), one["capture_rate"].item(), one["gain"].item(),
            one["lift"].item()) == (1 / 3, 1 / 3, 1 / 3, 1.0)


@pytest.mark.parametrize("edges, error", [
    ([0.2, "x", 0.5], TypeError), ([0.2, 0.2, 0.5], ValueError),
])
def test_fixed_edges_errors(edges, error):
    with pytest.raises(error):
        sc.calc_fixed_pct([0, 1], [0.1, 0.3], bin_edges=edges)


def test_summarize_pct_capture_rates():
    table = sc.calc_equid_pct(np.arange(100) % 3 == 0, np.arange(100.0))
    s = sc.summarize_pct(table, ascending=False)
    assert list(s) == ["pct_bins", "pct_interval", "pct_top_captureRate", "pct_btm_captureRate"]
    assert s["pct_top_captureRate"] == table["capture_rate"].iloc[-1]
    assert s["pct_btm_captureRate"] == table["capture_rate"].iloc[0]


def lift_data(n=2000, seed=5):
    rng = np.random.default_rng(seed)
    s = rng.random(n)
    y = (rng.random(n) < 0.05 + 0.3 * s ** 3).astype(int)
    return y, s


def test_lift_cutoffs_from_one_upwards():
    y, s = lift_data()
    out = sc.calc_lift_apt(y, s, 1, 3, 0.5)
    assert list(out.columns) == ["lift", "lift_actual", "lower_limit", "cumsum_n",
                                 "cumsum_proportion", "cumsum_true", "cumavg_true"]
    assert list(out["lift"]) == sorted(out["lift"], reverse=True)
    assert list(out.index) == list(range(len(out)))[::-1]
    last = out.iloc[-1]
    assert last["lift"] == 1.0 and last["lift_actual"] == pytest.approx(1.0)
    assert last["cumsum_proportion"] == pytest.approx(1.0) and last["lower_limit"] == -math.inf
    table = sc.calc_equid_pct(y, s, bins=200, ascending=False)
    for _, row in out.iterrows():
        ok = table[table["lift"] >= row["lift"]]
        best = ok.iloc[ok["thresholds"].argmax()]
        assert row["cumsum_n"] == best["cumsum_n"] and row["lift_actual"] == best["lift"]
    assert out["cumsum_n"].dtype == np.int64
    # the given start is replaced by 1
    assert list(sc.calc_lift_apt(y, s, 2, 4, 0.5)["lift"])[-1] == 1.0


def test_lift_cutoffs_below_one_follow_numpys_grid():
    y, s = lift_data()
    out = sc.calc_lift_apt(y, s, 0.2, 0.6, 0.1)
    grid = np.arange(0.2, 1 + 0.1, 0.1)
    assert list(out.columns)[2] == "upper_limit"
    assert list(out["lift"]) == sorted(out["lift"])
    assert set(out["lift"]) <= set(grid)
    assert out["lift"].iloc[-1] == grid[-1]  # about 1.1, reached by the last row
    desc = sc.calc_lift_apt(y, s, 1, 2, 0.5, score_ascending=False)
    assert list(desc.columns)[2] == "upper_limit"


def test_lift_cutoffs_with_few_rows_or_missing_targets():
    y, s = lift_data(150)
    out = sc.calc_lift_apt(y, s, 1, 2, 0.1)
    assert list(out["lift"]) == [1.0] and out["lower_limit"].item() == -math.inf
    yy = y.astype(float)
    yy[0] = np.nan
    assert len(sc.calc_lift_apt(yy, s, 1, 2, 0.1)) == 0
    # the step of the lift grid is positive: 0 divides by zero in the bin count, whatever
    # its number type; a negative or NaN step is refused before any work
    for zero in (0, 0.0, np.float64(0), np.int32(0)):
        with pytest.raises(ZeroDivisionError, match=r"^float division by zero$"):
            sc.calc_lift_apt(y, s, 1, 2, zero)
    for bad in (-0.5, math.nan):
        with pytest.raises(ValueError, match=rf"^step must be in \(0, inf\), got {bad!r}$"):
            sc.calc_lift_apt(y, s, 1, 2, bad)


INF_TEXT = st.tuples(st.sampled_from(["", "-"]), st.sampled_from("iI"), st.sampled_from("nN"),
                     st.sampled_from("fF")).map("".join)


@settings(derandomize=True, max_examples=40, deadline=None)
@given(INF_TEXT)
def test_infinite_edge_texts_in_any_letter_case(text):
    table = sc.calc_fixed_pct([0, 1, 1], [0.1, 0.5, 0.9], bin_edges=[0.25, 0.75, text])
    assert list(table["thresholds"].cat.categories) == [50.0, 100.0]
    assert list(table["n"]) == [1, 1]
    # -inf opens a first bin below 0.25; +inf closes a last bin above 0.75
    assert table["min_score"].iloc[0] == (0.1 if text.startswith("-") else 0.5)


@settings(derandomize=True, max_examples=60, deadline=None)
@given(st.text(min_size=1, max_size=6).filter(lambda t: t.lower() not in ("inf", "-inf")))
def test_other_edge_texts_stay_text_and_fail(text):
    with pytest.raises((TypeError, ValueError)):
        sc.calc_fixed_pct([0, 1], [0.1, 0.9], bin_edges=[0.2, text, 0.8])
