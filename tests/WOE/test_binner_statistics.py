"""Special-value split, bin statistics, NormalBinTable/SpecialBinTable, monotonicity test."""
import math

import numpy as np
import pandas as pd
import pytest

from Orvane.WOE.Ordered_Bucketer import MonotoneWOEBinner, _sv_label

COLS = ["bin", "n", "bad", "good", "bad_rate", "pct_bad", "pct_good", "woe", "iv"]


@pytest.mark.parametrize("sv, label", [
    (None, "[Missing]"), (float("nan"), "[Missing]"), (np.float64("nan"), "[Missing]"),
    (np.float32("nan"), "[sv=nan]"), (-100, "[sv=-100]"), (-100.0, "[sv=-100.0]"),
    ("A", "[sv=A]"), (np.int64(7), "[sv=7]"),
])
def test_sv_label(sv, label):
    assert _sv_label(sv) == label


@pytest.fixture
def frame():
    return pd.DataFrame({
        "x": [1.0, 2.0, np.nan, -1.0, 3.0, -1.0, 5.0, 2.0],
        "y": [0, 1, 1, 0, 1, 1, 0, np.nan],
        "z": list("abcdefgh"),
    }, index=[10, 11, 12, 13, 14, 15, 16, 17])


def test_split_special_missing_special(frame):
    b = MonotoneWOEBinner(["x"], "y", special_values=[-1, None, -7, -1.0])
    normal, groups = b._split_special(frame, "x")
    assert normal.index.tolist() == [10, 11, 14, 16, 17]
    assert list(normal.columns) == ["x", "y", "z"]
    keys = list(groups)
    assert math.isnan(keys[0]) and keys[1:] == [-1, -7]
    assert type(keys[1]) is int  # the first spelling of an equal key stays
    assert [len(g) for g in groups.values()] == [1, 2, 0]
    table = b._compute_sv_table(groups, 4.0, 3.0)
    assert list(table.columns) == ["n", "bad", "good", "bad_rate", "pct_bad", "pct_good", "woe",
                                   "iv", "bin_label", "sv"]
    assert table["bin_label"].tolist() == ["[Missing]", "[sv=-1]"]
    assert table["n"].tolist() == [1, 2] and table["bad"].tolist() == [1, 1]


def test_split_special_missing_not_special(frame):
    b = MonotoneWOEBinner(["x"], "y", special_values=[-1])
    normal, groups = b._split_special(frame, "x")
    assert 12 not in normal.index and list(groups) == [-1]
    assert b._compute_sv_table({-5: frame.iloc[:0]}, 1.0, 1.0).shape == (0, 0)


@pytest.mark.parametrize("dtype", ["Int64", "Float64"])
@pytest.mark.parametrize("svs", [[-1], [-1, None]])
def test_split_special_nullable_column(frame, dtype, svs):
    # a nullable column compares to <NA> on its missing rows; a boolean mask
    # with <NA> selects nothing there, as pandas' own row selection does
    frame["x"] = frame["x"].astype(dtype)
    b = MonotoneWOEBinner(["x"], "y", special_values=svs)
    normal, groups = b._split_special(frame, "x")
    assert normal.index.tolist() == [10, 11, 14, 16, 17]
    assert [g.index.tolist() for g in groups.values()] == [[12]] * (None in svs) + [[13, 15]]
    fit = b._greedy_fit_one(frame, "x")
    assert fit["sv_table"]["bin_label"].tolist() == ["[Missing]"] * (None in svs) + ["[sv=-1]"]
    assert fit["woe_table"]["n"].sum() == 5


def test_woe_table_bins_gaps_and_closed_right(frame):
    b = MonotoneWOEBinner(["x"], "y")
    normal = frame[frame["x"] > 0]
    table, iv = b._compute_woe_table(normal, "x", [1.0, 1.5, 3.0])
    # 1.0 falls in bin 0 (right-closed), (1.0, 1.5] is empty, 5.0 in the open last bin
    assert table["bin"].tolist() == [0, 2, 3]
    assert table["n"].tolist() == [1, 3, 1]
    assert list(table.columns) == COLS
    assert table.dtypes.astype(str).tolist() == ["int64"] * 4 + ["float64"] * 5
    assert iv == pytest.approx(table["iv"].sum())
    # a missing target counts in n but in neither bad nor good
    assert (table.loc[1, "bad"], table.loc[1, "good"]) == (2, 0)
    assert table.loc[1, "pct_bad"] == 2 / (2 + 1e-6)


def test_woe_table_native_and_pandas_paths_agree(frame):
    b = MonotoneWOEBinner(["x"], "y", eps=1e-3)
    rng = np.random.default_rng(3)
    df = pd.DataFrame({"x": np.round(rng.normal(size=500), 1), "y": rng.integers(0, 2, 500)})
    df.loc[::9, "x"] = np.nan
    df.loc[5, "x"] = -np.inf
    edges = [-1.0, -0.3, 0.0, 0.25, 1.1]
    native = b._compute_woe_table(df, "x", edges)
    as_object = b._compute_woe_table(df.astype({"x": object}), "x", edges)
    pd.testing.assert_frame_equal(native[0], as_object[0], check_exact=True)
    assert native[1] == as_object[1]
    # -inf lies in no bin but counts in the totals
    assert native[0]["n"].sum() == df["x"].notna().sum() - 1


def test_woe_table_empty_and_no_cuts(frame):
    b = MonotoneWOEBinner(["x"], "y")
    table, iv = b._compute_woe_table(frame.iloc[:0], "x", [1.0])
    assert list(table.columns) == COLS and len(table) == 0 and iv == 0.0
    table, _ = b._compute_woe_table(frame, "x", [])
    assert table["bin"].tolist() == [0] and table["n"].tolist() == [7]


def test_woe_table_refuses_unsorted_cuts(frame):
    b = MonotoneWOEBinner(["x"], "y")
    with pytest.raises(ValueError, match="monotonically"):
        b._compute_woe_table(frame, "x", [3.0, 1.0])


def test_single_bin_statistics():
    b = MonotoneWOEBinner(["x"], "y")
    all_bad = pd.DataFrame({"y": [1, 1, 1]})
    s = b._compute_woe_single_bin(all_bad, 3, 5)
    assert list(s) == ["n", "bad", "good", "bad_rate", "pct_bad", "pct_good", "woe", "iv"]
    assert s["pct_good"] == 0.0 and 0.999 < s["pct_bad"] < 1.0
    assert s["woe"] == pytest.approx(math.log((s["pct_bad"] + 1e-6) / 1e-6))
    none = b._compute_woe_single_bin(pd.DataFrame({"y": [np.nan, np.nan]}), 1, 1)
    assert (none["n"], none["bad"], none["good"], none["bad_rate"]) == (2, 0, 0, 0.0)
    assert type(none["bad"]) is int
    # a negative target can make the WOE ratio non-positive, as math.log reports it
    with pytest.raises(ValueError, match="^math domain error$"):
        b._compute_woe_single_bin(pd.DataFrame({"y": [-5, 0]}), 1, 1)


@pytest.mark.parametrize("rows, total_bad, total_good", [
    ([1, 0], 0.0, 4.0),   # a zero bad total
    ([1, 0], 4.0, 0.0),   # a zero good total
    ([1, 1], 4.0, 4.0),   # no good row: pct_good + eps is 0
])
def test_single_bin_zero_divisor_with_eps_zero(rows, total_bad, total_good):
    # with eps 0 the shares divide by zero, as Python's float division refuses
    b = MonotoneWOEBinner(["x"], "y", eps=0)
    with pytest.raises(ZeroDivisionError, match="^float division by zero$"):
        b._compute_woe_single_bin(pd.DataFrame({"y": rows}), total_bad, total_good)


@pytest.mark.parametrize("values, expected", [
    ([], True), ([1.0], True), ([1, 1, 1], True), ([3, 2, 2, 1], True), ([1, 2, 1], False),
    (np.array([1.0, np.nan]), False), (np.array([-1.0, 0.5, 2.0]), True),
])
def test_is_monotone(values, expected):
    assert MonotoneWOEBinner._is_monotone(values) is expected


@pytest.mark.parametrize("call, name, expected, got", [
    (lambda b, df: b._split_special(df, 1), "feat", "str", "int"),
    (lambda b, df: b._compute_woe_table(df, "x", (1.0,)), "edges", "list", "tuple"),
    (lambda b, df: b._compute_sv_table([], 1.0, 1.0), "sv_groups", "dict", "list"),
    (lambda b, df: b._compute_sv_table({}, "1", 1.0), "total_bad", "float", "str"),
    (lambda b, df: b._compute_woe_single_bin(df, 1.0, None), "total_good", "float", "NoneType"),
])
def test_member_argument_types(frame, call, name, expected, got):
    b = MonotoneWOEBinner(["x"], "y")
    with pytest.raises(TypeError) as ei:
        call(b, frame)
    assert str(ei.value) == f"Argument '{name}' has incorrect type (expected {expected}, got {got})"
