"""score_curves on plausible wrong inputs: a target that is not 0/1, bin counts that are arrays,
texts or beyond 64 bits, and datasets without a single pair. Each gives the documented result or
a plain Python error naming the parameter, never pybind11's cast text."""
import matplotlib.pyplot as plt
import numpy as np
import pandas as pd
import pytest
from hypothesis import given, settings
from hypothesis import strategies as st

from Orvane.Eval import score_curves as sc

pytestmark = pytest.mark.usefixtures("no_open_figures")

RNG = np.random.default_rng(7)
Y = (RNG.random(300) < 0.3).astype(np.int64)
S = RNG.random(300)
# the target role's refusal
NOT_ZERO_ONE = r"^Target column 'y_true' must hold 0/1 numbers; found "


def one(y=Y, s=S):
    return {"a": {"y_true": y, "y_score": s}}


# ---------------------------------------------------------------- the 0/1 target

TABLES = {
    "calc_equid_pct": lambda y, s: sc.calc_equid_pct(y, s),
    "calc_fixed_pct": lambda y, s: sc.calc_fixed_pct(y, s, bin_edges=[0, 0.5, 1]),
    "calc_equid_dist": lambda y, s: sc.calc_equid_dist(y, s),
}


@pytest.mark.parametrize("name", sorted(TABLES))
@pytest.mark.parametrize("other", [2, -1, 0.5, np.inf])
def test_tables_refuse_a_target_other_than_0_1(name, other):
    """The tables count a bin's bads as the sum of its targets: a 2 counted as two bads made
    sum_true, capture_rate and lift wrong. Such a target is refused, in integer or float form,
    naming the value found."""
    y = Y.astype(float)
    y[5] = other
    with pytest.raises(ValueError, match=NOT_ZERO_ONE + r".*'" + str(float(other))):
        TABLES[name](y, S)
    if float(other).is_integer():
        with pytest.raises(ValueError, match=NOT_ZERO_ONE + r".*'" + str(other) + "'"):
            TABLES[name](y.astype(np.int64), S)


@pytest.mark.parametrize("name", sorted(TABLES))
def test_tables_take_0_1_bool_and_missing_targets(name):
    y = Y.astype(float)
    y[:3] = np.nan
    as_float = TABLES[name](Y.astype(float), S)
    pd.testing.assert_frame_equal(TABLES[name](Y.astype(bool), S).astype(float),
                                  as_float.astype(float), check_dtype=False)
    # a list is read as the numbers it holds (a float64 copy: only the dtypes differ)
    pd.testing.assert_frame_equal(TABLES[name](list(Y), S), TABLES[name](Y, S), check_dtype=False)
    with_missing = TABLES[name](y, S)
    assert with_missing["capture_rate"].isna().all()  # the total of bads is missing


@settings(max_examples=60, deadline=None)
@given(st.lists(st.sampled_from([0.0, 1.0, np.nan, 2.0, -1.0, 0.25, -0.0]), min_size=1,
                max_size=40))
def test_equal_count_table_refuses_exactly_the_other_values(values):
    y = np.array(values)
    s = np.linspace(0, 1, len(y))
    ok = all(v in (0.0, 1.0) or np.isnan(v) for v in values)
    if ok:
        table = sc.calc_equid_pct(y, s, bins=3)
        assert table["sum_true"].sum() == np.nansum(y)
    else:
        with pytest.raises(ValueError, match=NOT_ZERO_ONE):
            sc.calc_equid_pct(y, s, bins=3)


GRIDS = {
    "evaluate_performance": lambda y: sc.evaluate_performance(one(y), gains_table=False,
                                                              to_show=False),
    "evaluate_performance gains": lambda y: sc.evaluate_performance(one(y), gains_table=True,
                                                                    to_show=False),
    "comparison_performance": lambda y: sc.comparison_performance(
        {"a": {"y_true": y, "y_score_dict": {"m": S}}}, to_show=False),
    "evaluate_distribution": lambda y: sc.evaluate_distribution(
        {"a": {"y_true": y, "y_score": S, "y_group": None}}, toplot=False),
    "calc_lift_apt": lambda y: sc.calc_lift_apt(y, S, 1, 2, 0.5),
}


@pytest.mark.parametrize("coding", [(-1, 1), (0, 2)], ids=["-1/1", "0/2"])
@pytest.mark.parametrize("grid", list(GRIDS))
def test_grids_refuse_a_target_other_than_0_1_before_drawing(grid, coding):
    """The ROC table alone takes a -1/1 target (scikit-learn's); the grids build percentile
    tables too, so they refuse it, and a 0/2 target, naming y_true before any figure: a 0/2
    target used to reach the ROC curve first and fail in scikit-learn's words."""
    y = np.where(Y == 1, coding[1], coding[0])
    if coding == (-1, 1):
        assert len(sc.calc_roc(y, S)) > 2
    with pytest.raises(ValueError, match=NOT_ZERO_ONE):
        GRIDS[grid](y)


# ---------------------------------------------------------------- bin counts


def _ax_call(fn, **kw):
    fig, ax = plt.subplots()
    try:
        return getattr(sc, fn)(Y, S if fn.endswith("single_kde_axes") else {"m": S}, ax=ax,
                               fontdicts=sc.fontdicts["main"], **kw)
    finally:
        plt.close(fig)


WRONG_COUNTS = [
    ("dist_bins", lambda v: sc.evaluate_performance(one(), dist_bins=v, to_show=False)),
    ("pct_bins", lambda v: sc.evaluate_performance(one(), pct_bins=v, to_show=False)),
    ("dist_bins", lambda v: sc.evaluate_distribution(
        {"a": {"y_true": Y, "y_score": S, "y_group": None}}, dist_bins=v, toplot=False)),
    ("pct_bins", lambda v: sc.comparison_performance(
        {"a": {"y_true": Y, "y_score_dict": {"m": S}}}, pct_bins=v, to_show=False)),
    ("bins", lambda v: sc.plot_kde_curve(Y, {"m": S}, bins=v, to_show=False)),
    ("bins", lambda v: sc.plot_kde_curve(Y, {"m": S, "n": S}, bins=v, to_show=False)),
    ("bins", lambda v: _ax_call("__plot_single_kde_axes", bins=v)),
    ("bins", lambda v: _ax_call("__plot_multi_kde_axes", bins=v)),
    ("bins", lambda v: sc.calc_equid_pct(Y, S, bins=v)),
    ("bins", lambda v: sc.calc_equid_dist(Y, S, bins=v)),
]


@pytest.mark.parametrize("param, call", WRONG_COUNTS)
@pytest.mark.parametrize("value", [np.array([10, 20]), "10", None, [10]])
def test_a_count_that_is_no_number_names_its_parameter(param, call, value):
    expected = "Argument '{}' has incorrect type (expected int, got {})".format(
        param, type(value).__name__)
    with pytest.raises(TypeError) as err:
        call(value)
    assert str(err.value) == expected


def test_equal_count_bins_need_a_whole_number():
    with pytest.raises(TypeError, match=r"^Argument 'bins' has incorrect type \(expected int, "
                                        r"got float\)$"):
        sc.calc_equid_pct(Y, S, bins=10.0)
    pd.testing.assert_frame_equal(sc.calc_equid_pct(Y, S, bins=np.int64(7)),
                                  sc.calc_equid_pct(Y, S, bins=7))
    with pytest.raises(ValueError, match=r"^bins must be a bin count of at least 1, got 0$"):
        sc.calc_equid_pct(Y, S, bins=0)


@pytest.mark.parametrize("bins, same_as", [(2**64, 301), (2**63, 301), (10**12, 301)])
def test_equal_count_bins_of_any_size(bins, same_as):
    """More slices than rows put every row in the last slice (labelled 100): a count beyond 64
    bits gives that table too."""
    table = sc.calc_equid_pct(Y, S, bins=bins)
    pd.testing.assert_frame_equal(table, sc.calc_equid_pct(Y, S, bins=same_as))
    assert table["thresholds"].tolist() == [100]


@pytest.mark.parametrize("bins", [-1, -2**64, -2**63 - 5])
def test_equal_count_bins_below_one_are_refused_at_any_size(bins):
    # a negative count would make no slice at all (every row labelled 0)
    with pytest.raises(ValueError, match=rf"^bins must be a bin count of at least 1, got {bins}$"):
        sc.calc_equid_pct(Y, S, bins=bins)


def test_lift_cut_offs_with_a_range_beyond_64_bits():
    """The bin count comes from the caller's range: a range beyond 64 bits asks for that many
    bins (or at least 200), as a smaller range of the same effect does."""
    pd.testing.assert_frame_equal(sc.calc_lift_apt(Y, S, 10**30, 2, 0.5),
                                  sc.calc_lift_apt(Y, S, 5, 2, 0.5))
    pd.testing.assert_frame_equal(sc.calc_lift_apt(Y, S, 0.5, 10**30, 0.5),
                                  sc.calc_lift_apt(Y, S, 0.5, 1000, 0.5))


def test_grid_with_counts_beyond_64_bits_gives_plain_results():
    table = sc.evaluate_performance(one(), pct_bins=2**64, gains_table=False, to_show=False)
    assert list(table.columns)[-2:] == ["Btm100%_TargetRate", "Top100%_TargetRate"]
    for call in (lambda: sc.evaluate_performance(one(), dist_bins=2**64, to_show=False),
                 lambda: sc.plot_kde_curve(Y, {"m": S}, bins=2**64, to_show=False)):
        with pytest.raises((ValueError, MemoryError)) as err:
            call()
        assert "Unable to cast" not in str(err.value)
        plt.close("all")  # a chart that fails part-way is left to the caller


# ---------------------------------------------------------------- datasets without pairs


def test_comparison_of_a_dataset_without_pairs_names_its_rates_after_its_missing_interval():
    # as the performance grid does: each row is NaN in the rate pair that is not its own
    data = {"gone": {"y_true": np.full(50, np.nan), "y_score_dict": {"m": S[:50]}},
            "a": {"y_true": Y, "y_score_dict": {"m": S}}}
    # (matplotlib's "No artists with labels" warning for the empty panel is no longer
    # raised: legends are drawn from the labels the panel holds)
    with np.errstate(all="ignore"), pytest.warns(RuntimeWarning):
        table = sc.comparison_performance(data, pct_bins=5, to_show=False)
    assert list(table.columns) == ["model", "KS", "AUC", "Btmnan%_TargetRate",
                                   "Topnan%_TargetRate", "N", "avgTrue", "dataset",
                                   "Btm20%_TargetRate", "Top20%_TargetRate"]
    assert table.iloc[0][["KS", "AUC", "Btmnan%_TargetRate", "Btm20%_TargetRate"]].isna().all()
