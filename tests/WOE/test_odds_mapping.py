"""Odds_Kit: re-applying a stored WOE mapping table (mapping_woe, _mapping_woe_single_var)."""
import logging

import numpy as np
import pandas as pd
import pytest
from hypothesis import HealthCheck, given, settings
from hypothesis import strategies as st

import Orvane.WOE.Odds_Kit as ok


def table(var, labels, woes, nums=None):
    return pd.DataFrame({
        "BIN_NUM": nums if nums is not None else list(range(len(labels))),
        "BIN_RANGE": labels, "MIN": 0.0, "N": 1, "WOE": woes, "VAR": var,
    })


RIGHT = table("a", ["(-inf, 10.0]", "(10.0, 20.0]", "(20.0, inf]"], [-0.5, 0.1, 0.7])
LEFT = table("a", ["[-inf, 10.0)", "[10.0, 20.0)", "[20.0, inf)"], [-0.5, 0.1, 0.7])


def warnings_of(caplog):
    return [r.getMessage() for r in caplog.records if r.levelno == logging.WARNING]


@pytest.mark.parametrize("ref, values, expected", [
    # values are rounded to five decimals before the cut; a missing value is -999999
    (RIGHT, [10.0, 10.000004, 20.1, np.nan], [-0.5, -0.5, 0.7, -0.5]),
    (LEFT, [10.0, 9.99, 20.0, np.nan], [0.1, -0.5, 0.7, -0.5]),
])
def test_values_get_the_woe_of_their_bin(ref, values, expected, caplog):
    data = pd.DataFrame({"a": values, "other": range(len(values))})
    with caplog.at_level(logging.WARNING):
        out = ok.mapping_woe(data, ["a"], ref)
    assert out.columns.tolist() == ["a", "other", "a_woe"]
    assert out["a_woe"].tolist() == expected
    assert data.columns.tolist() == ["a", "other"]
    assert warnings_of(caplog) == []


def test_rows_beyond_the_stored_edges_stay_unmapped(caplog):
    ref = table("a", ["(0.0, 5.0]", "(5.0, 9.0]"], [0.2, -0.2])
    with caplog.at_level(logging.WARNING):
        out = ok.mapping_woe(pd.DataFrame({"a": [-3.0, 1.0, 6.0, 12.0]}), ["a"], ref)
    assert out["a_woe"].tolist()[1:3] == [0.2, -0.2]
    assert out["a_woe"].isna().tolist() == [True, False, False, True]
    assert warnings_of(caplog) == ["WARNING: Failed to Map WOE values for 2 Records! "
                                   "(variable 'a': 2 records, values -3.0 to 12.0)"]


def test_the_unmapped_warning_names_each_variable_and_its_count(caplog):
    # "b" was fitted on 12/36/60 with its top bin closed at 60: 72 and 96 lie above it.
    ref = pd.concat([table("a", ["(-inf, 1.0]", "(1.0, inf]"], [0.1, 0.2]),
                     table("b", ["(-inf, 24.0]", "(24.0, 48.0]", "(48.0, 60.0]"],
                           [0.3, -0.1, -0.4]),
                     table(7, ["(0.0, 1.0]"], [0.5])])
    data = pd.DataFrame({"a": [0.0, 2.0, 3.0], "b": [12.0, 72.0, 96.0], 7: [0.5, 2.0, np.nan]})
    with caplog.at_level(logging.WARNING):
        out = ok.mapping_woe(data, ["a", "b", 7], ref)
    assert out["b_woe"].isna().tolist() == [False, True, True]
    assert [m for m in warnings_of(caplog) if "Failed to Map" in m] == [
        "WARNING: Failed to Map WOE values for 2 Records! "
        "(variable 'b': 2 records, values 72.0 to 96.0)",
        # a missing value in no stored bin has no value to show
        "WARNING: Failed to Map WOE values for 2 Records! (variable 7: 2 records, values 2.0 to 2.0)",
    ]


def test_two_variables_keep_the_bins_of_the_last_one():
    ref = pd.concat([RIGHT, table("b", ["(-inf, 0.0]", "(0.0, inf]"], [1.0, 2.0])])
    data = pd.DataFrame({"a": [5.0, 25.0], "b": [1.0, -1.0]})
    out = ok.mapping_woe(data, ["a", "b"], ref, drop_bin_info=False)
    assert out.columns.tolist() == ["a", "b", "_BIN_NUM_", "_BIN_RANGE_", "a_woe", "b_woe"]
    assert out["_BIN_NUM_"].tolist() == [1, 0]
    assert out["_BIN_RANGE_"].tolist() == ["(0.0, inf]", "(-inf, 0.0]"]
    assert out["a_woe"].tolist() == [-0.5, 0.7] and out["b_woe"].tolist() == [2.0, 1.0]
    dropped = ok.mapping_woe(data.assign(_BIN_NUM_=9), ["a"], ref)
    assert dropped.columns.tolist() == ["a", "b", "a_woe"]


def test_single_variable_writes_into_the_given_frame():
    data = pd.DataFrame({"a": [5.0, 15.0]})
    out = ok._mapping_woe_single_var(data, "a", RIGHT)
    assert data.columns.tolist() == ["a", "_BIN_NUM_", "_BIN_RANGE_", "a_woe"]
    assert out.columns.tolist() == ["a", "a_woe"]
    assert data["_BIN_RANGE_"].tolist() == ["(-inf, 10.0]", "(10.0, 20.0]"]


@pytest.mark.parametrize("data, warned", [
    (pd.DataFrame({"a": [np.nan, np.nan, np.nan]}), True),
    (pd.DataFrame({"a": pd.Series([], dtype=float)}), False),
])
def test_frames_without_values(data, warned, caplog):
    before = data.copy()
    with caplog.at_level(logging.WARNING):
        out = ok._mapping_woe_single_var(data, "a", RIGHT, drop_bin_info=False)
    pd.testing.assert_frame_equal(data, before)
    assert out["_BIN_RANGE_"].eq("Missing").all() and out["a_woe"].isna().all()
    expected = (["WARNING: Failed to Map WOE values for 3 Records! (variable 'a': 3 records)"]
                if warned else [])
    assert warnings_of(caplog) == expected


def test_empty_suffix_replaces_the_raw_values():
    out = ok.mapping_woe(pd.DataFrame({"a": [5.0, 25.0]}), ["a"], RIGHT, suffix="")
    assert out.columns.tolist() == ["a"] and out["a"].tolist() == [-0.5, 0.7]


@pytest.mark.parametrize("ref, var, error, text", [
    (table("a", ["Missing"], [0.0]), "a", ValueError,
     "the stored bin of 'a' is 'Missing', no interval"),
    (table("a", ["All"], [0.0]), "a", ValueError, "the stored bin of 'a' is 'All', no interval"),
    (RIGHT, "b", IndexError, "the WOE mapping table has no rows for the variable 'b'"),
    (RIGHT.drop(columns="N"), "a", KeyError, "N"),
])
def test_tables_that_cannot_be_applied(ref, var, error, text):
    data = pd.DataFrame({"a": [1.0], "b": [1.0]})
    with pytest.raises(error, match=text):
        ok.mapping_woe(data, [var], ref)
    assert data.columns.tolist() == ["a", "b"]


@pytest.mark.parametrize("ref, value", [(RIGHT, -np.inf), (LEFT, np.inf)])
def test_an_infinite_value_outside_every_bin_fails(ref, value):
    data = pd.DataFrame({"a": [1.0, value]})
    with pytest.raises(ValueError):
        ok._mapping_woe_single_var(data, "a", ref)
    assert data.columns.tolist() == ["a"]


def test_trend_is_read_in_bin_order_not_label_order(caplog):
    # Label text order would put (100.0, inf] before (20.0, 100.0] and warn.
    ref = table("a", ["(-inf, 10.0]", "(10.0, 20.0]", "(20.0, 100.0]", "(100.0, inf]"],
                [-1.0, -0.5, 0.2, 0.8])
    data = pd.DataFrame({"a": [1.0, 2.0, 11.0, 12.0, 30.0, 40.0, 200.0, 300.0]})
    with caplog.at_level(logging.WARNING):
        ok.mapping_woe(data, ["a"], ref)
    assert warnings_of(caplog) == []
    falling = ref.assign(WOE=[-1.0, 0.5, 0.2, 0.8])
    with caplog.at_level(logging.WARNING):
        ok.mapping_woe(data, ["a"], falling)
    assert warnings_of(caplog) == ["WARNING: a WOE values are NOT monotonic in the given Dataset!"]


def test_single_valued_bins_are_left_out_of_the_trend(caplog):
    ref = table("a", ["(-inf, 0.0]", "(0.0, 10.0]", "(10.0, inf]"], [5.0, -1.0, 1.0])
    data = pd.DataFrame({"a": [-5.0, -5.0, 1.0, 2.0, 11.0, 12.0]})
    with caplog.at_level(logging.WARNING):
        ok.mapping_woe(data, ["a"], ref)
    assert warnings_of(caplog) == []
    # a bin of missing values only has no raw minimum: it stays in the trend
    with caplog.at_level(logging.WARNING):
        ok.mapping_woe(data.assign(a=[np.nan, np.nan, 1.0, 2.0, 11.0, 12.0]), ["a"], ref)
    assert warnings_of(caplog) == ["WARNING: a WOE values are NOT monotonic in the given Dataset!"]


def test_numeric_names_and_quotes_select_their_rows(caplog):
    ref = pd.concat([table(3, ["(-inf, 0.0]", "(0.0, inf]"], [1.0, 2.0]),
                     table("it's", ["(-inf, 0.0]", "(0.0, inf]"], [3.0, 4.0])])
    data = pd.DataFrame({3: [-1.0, 1.0], "it's": [1.0, -1.0]})
    with caplog.at_level(logging.WARNING):
        out = ok.mapping_woe(data, [3, "it's"], ref)
    assert out["3_woe"].tolist() == [1.0, 2.0] and out["it's_woe"].tolist() == [4.0, 3.0]


def test_integer_columns_and_stored_integer_edges():
    ref = table("a", ["(-inf, 1]", "(1, 3]", "(3, inf]"], [0.1, 0.2, 0.3])
    out = ok.mapping_woe(pd.DataFrame({"a": [1, 2, 4]}), ["a"], ref)
    # labels are rebuilt from float edges ("(1.0, 3.0]"), so none matches
    assert out["a_woe"].isna().all()
    ref = table("a", ["(-inf, 1.0]", "(1.0, 3.0]", "(3.0, inf]"], [0.1, 0.2, 0.3])
    out = ok.mapping_woe(pd.DataFrame({"a": np.array([1, 2, 4], dtype="int32")}), ["a"], ref)
    assert out["a_woe"].tolist() == [0.1, 0.2, 0.3]


edges_st = st.lists(st.floats(-1e6, 1e6, allow_nan=False).map(lambda v: round(v, 3)),
                    min_size=1, max_size=6, unique=True).map(sorted)


@settings(derandomize=True, max_examples=60, deadline=None)
@given(edges=edges_st, closed_right=st.booleans(),
       values=st.lists(st.one_of(st.floats(-2e6, 2e6), st.just(np.nan)), min_size=1,
                       max_size=30))
def test_labels_written_as_text_map_like_a_sorted_search(edges, closed_right, values):
    cuts = [-np.inf] + edges + [np.inf]
    texts = [repr(float(c)) for c in cuts]
    labels = [("(" if closed_right else "[") + f"{a}, {b}" + ("]" if closed_right else ")")
              for a, b in zip(texts[:-1], texts[1:])]
    woes = [float(i) / 7 for i in range(len(labels))]
    data = pd.DataFrame({"v": values})
    out = ok.mapping_woe(data, ["v"], table("v", labels, woes))
    x = np.round(np.array(values, dtype=float), 5)
    x = np.where(np.isnan(x), -999999.0, x)
    side = "left" if closed_right else "right"
    expected = np.take(woes, np.searchsorted(np.array(cuts), x, side=side) - 1)
    if data["v"].isna().all():  # a column without values is one "Missing" bin
        expected = np.full(len(values), np.nan)
    np.testing.assert_array_equal(out["v_woe"].to_numpy(), expected)


def test_existing_woe_columns_are_overwritten_in_place_and_any_iterable_serves():
    data = pd.DataFrame({"a_woe": [0.0, 0.0], "a": [5.0, 25.0], "_BIN_RANGE_": ["x", "y"]})
    out = ok.mapping_woe(data, (v for v in ["a"]), RIGHT)
    assert out.columns.tolist() == ["a_woe", "a"] and out["a_woe"].tolist() == [-0.5, 0.7]
    assert data["a_woe"].tolist() == [0.0, 0.0]
    out["a"] = 0.0
    assert data["a"].tolist() == [5.0, 25.0]  # a copy, not a view



def mapped_both_ways(data, varlist, ref, caplog):
    """mapping_woe in one step, and variable by variable with the bin columns dropped after:
    both frames and the warnings of each."""
    out = []
    for drop in (True, False):
        caplog.clear()
        with caplog.at_level(logging.WARNING):
            frame = ok.mapping_woe(data, varlist, ref, drop_bin_info=drop)
        if not drop:
            frame = frame.drop(columns=["_BIN_NUM_", "_BIN_RANGE_"])
        out.append((frame, warnings_of(caplog)))
    return out


label_texts = st.sampled_from([repr, lambda v: f" {v} ", lambda v: f"{v:.6g}"])


@settings(derandomize=True, max_examples=40, deadline=None,
          suppress_health_check=[HealthCheck.function_scoped_fixture])
@given(data=st.data(), closed_right=st.booleans(), fmt=label_texts)
def test_one_step_and_variable_by_variable_agree(data, closed_right, fmt, caplog):
    # Any labels, values, WOE gaps and column types: the same frame and warnings.
    n = data.draw(st.integers(1, 40))
    frame, parts, names = {}, [], ["a", 7, "c"]
    for name in names:
        edges = data.draw(edges_st)
        texts = [fmt(float(c)) for c in [-np.inf] + edges + [np.inf]]
        labels = [("(" if closed_right else "[") + f"{a},{b}" + ("]" if closed_right else ")")
                  for a, b in zip(texts[:-1], texts[1:])]
        woes = data.draw(st.lists(st.one_of(st.floats(-3, 3), st.just(np.nan)),
                                  min_size=len(labels), max_size=len(labels)))
        parts.append(table(name, labels, woes).iloc[::-1])  # rows in any order
        frame[name] = data.draw(st.lists(
            st.one_of(st.floats(-2e6, 2e6), st.just(np.nan), st.sampled_from(edges)),
            min_size=n, max_size=n))
    frame = pd.DataFrame(frame)
    frame["c"] = frame["c"].round().fillna(0).astype("int64")
    frame["other"] = "x"
    ref = pd.concat(parts, ignore_index=True)
    varlist = names + ["a"]  # a name given twice maps twice
    try:
        (quick, quick_warned), (stepwise, stepwise_warned) = mapped_both_ways(
            frame, varlist, ref, caplog)
    except ValueError:  # an infinite value outside every bin: both paths must fail
        for drop in (True, False):
            with pytest.raises(ValueError):
                ok.mapping_woe(frame, varlist, ref, drop_bin_info=drop)
        return
    pd.testing.assert_frame_equal(quick, stepwise, check_exact=True)
    assert quick_warned == stepwise_warned


@pytest.mark.parametrize("case", ["threaded", "missing column", "underscored label", "all missing"])
def test_one_step_path_on_large_and_awkward_inputs(case, caplog):
    # Many rows (the work spread over threads) and inputs the one-step path hands back
    # to the variable-by-variable one: both give the same.
    rng = np.random.default_rng(5)
    n = 70_000 if case == "threaded" else 50
    data = pd.DataFrame({v: rng.normal(0, 10, n) for v in ["a", "b", "c", "d"]})
    data.loc[data.index % 17 == 0, "b"] = np.nan
    data["d"] = rng.integers(-5, 5, n)
    ref = pd.concat([table(v, ["(-inf, -5.0]", "(-5.0, 0.0]", "(0.0, 4.00001]", "(4.00001, inf]"],
                           [0.3, np.nan if v == "c" else 0.1, -0.2, -0.1]) for v in "abcd"])
    varlist = ["a", "b", "c", "d"]
    if case == "missing column":
        ref = pd.concat([ref, table("e", ["(-inf, 0.0]", "(0.0, inf]"], [1.0, 2.0])])
        varlist = ["a", "e", "b"]
        warned = []
        for drop in (True, False):
            caplog.clear()
            with caplog.at_level(logging.WARNING), pytest.raises(KeyError):
                ok.mapping_woe(data, varlist, ref, drop_bin_info=drop)
            warned.append(warnings_of(caplog))
        assert warned[0] == warned[1]
        return
    if case == "underscored label":  # float() reads "1_0.0" as 10.0
        ref.loc[ref["VAR"].eq("b") & ref["BIN_NUM"].eq(1), "BIN_RANGE"] = "(-5.0, 1_0.0]"
    if case == "all missing":
        data["c"] = np.nan
    (quick, quick_warned), (stepwise, stepwise_warned) = mapped_both_ways(data, varlist, ref, caplog)
    pd.testing.assert_frame_equal(quick, stepwise, check_exact=True)
    assert quick_warned == stepwise_warned
    assert quick.columns.tolist() == ["a", "b", "c", "d", "a_woe", "b_woe", "c_woe", "d_woe"]


@pytest.mark.parametrize("order", ["sorted", "shuffled", "repeated"])
def test_many_bins_in_any_row_order_map_like_a_sorted_search(order):
    # Every label holds two edges, each edge is in two labels: the edges are read, made
    # unique and sorted however the table's rows stand.
    k = 20000
    edges = np.arange(1, k, dtype=float) * 0.5
    lo, hi = np.r_[-np.inf, edges], np.r_[edges, np.inf]
    ref = table("a", [f"({a}, {b}]" for a, b in zip(lo, hi)], np.cos(np.arange(k)))
    if order == "shuffled":
        ref = ref.sample(frac=1.0, random_state=3)
    elif order == "repeated":
        ref = pd.concat([ref, ref.iloc[::7]])
    x = np.random.default_rng(5).uniform(-2, k / 2 + 2, 50000)
    out = ok.mapping_woe(pd.DataFrame({"a": x}), ["a"], ref)
    expected = np.cos(np.arange(k))[np.searchsorted(edges, np.round(x, 5), side="left")]
    np.testing.assert_array_equal(out["a_woe"].to_numpy(), expected)
