"""Odds_Kit.mapping_woe: the inputs the one-step path leaves to the variable-by-variable
path, and the failures it meets after its checks, give the same frame, error and
warnings as mapping each variable in turn (drop_bin_info=False, bin columns dropped)."""
import logging

import numpy as np
import pandas as pd
import pytest

import Orvane.WOE.Odds_Kit as ok

BIN_COLUMNS = ["_BIN_NUM_", "_BIN_RANGE_"]


def table(var, labels, woes):
    return pd.DataFrame({"BIN_NUM": range(len(labels)), "BIN_RANGE": labels, "N": 1,
                         "WOE": woes, "VAR": var})


def right(var, woes=(-0.5, 0.1, 0.7)):
    return table(var, ["(-inf, 10.0]", "(10.0, 20.0]", "(20.0, inf]"], list(woes))


class SubFrame(pd.DataFrame):
    @property
    def _constructor(self):
        return SubFrame


def outcome(data, varlist, ref, drop, caplog, suffix="_woe"):
    """The frame (or the error) and the warnings of one call."""
    caplog.clear()
    with caplog.at_level(logging.WARNING):
        try:
            frame = ok.mapping_woe(data, varlist, ref, suffix=suffix, drop_bin_info=drop)
        except Exception as exc:  # noqa: BLE001 - the error itself is compared
            frame = (type(exc), str(exc))
    warned = [r.getMessage() for r in caplog.records if r.levelno == logging.WARNING]
    if not drop and isinstance(frame, pd.DataFrame):
        frame = frame.drop(columns=[c for c in BIN_COLUMNS if c in frame.columns])
    return frame, warned


def assert_same(data, varlist, ref, caplog, suffix="_woe"):
    before = data.copy()
    quick, quick_warned = outcome(data, varlist, ref, True, caplog, suffix)
    stepwise, stepwise_warned = outcome(data, varlist, ref, False, caplog, suffix)
    if isinstance(stepwise, pd.DataFrame):
        assert isinstance(quick, pd.DataFrame), quick
        pd.testing.assert_frame_equal(quick, stepwise, check_exact=True)
        assert type(quick) is type(stepwise)
    else:
        assert quick == stepwise
    assert quick_warned == stepwise_warned
    pd.testing.assert_frame_equal(data, before)
    return quick, quick_warned


REF = pd.concat([right("a"), right("b", (0.3, -0.2, 0.4)), right("a_woe"), right("_BIN_NUM")],
                ignore_index=True)
NUMS = [5.0, 15.0, 25.0, np.nan]


@pytest.mark.parametrize("data, varlist, ref, suffix", [
    # no rows, and columns without any value (float64 and float32)
    (pd.DataFrame({"a": pd.Series([], dtype=float), "b": pd.Series([], dtype=float)}),
     ["a", "b"], REF, "_woe"),
    (pd.DataFrame({"a": NUMS, "b": [np.nan] * 4}), ["a", "b"], REF, "_woe"),
    (pd.DataFrame({"a": NUMS, "b": np.full(4, np.nan, dtype="float32")}), ["a", "b"], REF, "_woe"),
    # WOE columns that meet names: the variable itself, another variable, a bin column
    (pd.DataFrame({"a": NUMS, "b": NUMS}), ["a", "b"], REF, ""),
    (pd.DataFrame({"a": NUMS, "a_woe": [1.0, 11.0, 21.0, 2.0]}), ["a", "a_woe"], REF, "_woe"),
    (pd.DataFrame({"_BIN_NUM": NUMS}), ["_BIN_NUM"], REF, "_"),
    # frames the one-step path does not read: a subclass, repeated labels
    (SubFrame({"a": NUMS, "x": 1}), ["a"], REF, "_woe"),
    (pd.DataFrame([[5.0, 1, 2], [25.0, 3, 4]], columns=["a", "x", "x"]), ["a"], REF, "_woe"),
    # columns that are not numpy numbers
    (pd.DataFrame({"a": pd.array([5, 15, None, 25], dtype="Int64")}), ["a"], REF, "_woe"),
    (pd.DataFrame({"a": [True, False, True, True]}), ["a"], REF, "_woe"),
    (pd.DataFrame({"a": pd.Series([5.0, 15.0, 25.0, None], dtype=object)}), ["a"], REF, "_woe"),
    # tables the one-step reader leaves alone
    (pd.DataFrame({"a": NUMS}), ["a"], REF.drop(columns="N"), "_woe"),
    (pd.DataFrame({"a": NUMS}), ["a"], right("a", ("x", "y", "z")), "_woe"),
    (pd.DataFrame({"a": NUMS}), ["a"], right("a", (True, False, True)), "_woe"),
    (pd.DataFrame({"a": NUMS}), ["a"], right("a").astype({"WOE": object}), "_woe"),
    (pd.DataFrame({"a": NUMS}), ["a"], table("a", ["(-inf, nan]", "(nan, inf]"], [1.0, 2.0]),
     "_woe"),
    (pd.DataFrame({"a": NUMS}), ["a"], table("a", ["Missing"], [0.0]), "_woe"),
    # names the table or the frame lacks
    (pd.DataFrame({"a": NUMS}), ["a", "zz"], REF, "_woe"),
    (pd.DataFrame({"a": NUMS}), ["b"], REF, "_woe"),
])
def test_inputs_left_to_the_step_path_map_the_same(data, varlist, ref, suffix, caplog):
    assert_same(data, varlist, ref, caplog, suffix)


def test_value_in_no_bin_fails_after_the_warnings_of_earlier_variables(caplog):
    # "a" is mapped (and warned about) before "b", whose -inf lies in no (a, b] bin.
    ref = pd.concat([table("a", ["(-inf, 10.0]", "(10.0, 20.0]", "(20.0, inf]"], [1.0, -1.0, 1.0]),
                     right("b")], ignore_index=True)
    data = pd.DataFrame({"a": [5.0, 6.0, 15.0, 16.0, 25.0, 26.0, np.nan],
                         "b": [5.0, 6.0, 15.0, 16.0, 25.0, 26.0, -np.inf]})
    quick, warned = assert_same(data, ["a", "b"], ref, caplog)
    assert quick == (ValueError, "variable 'b' holds -inf, which falls in no bin of its stored "
                                 "intervals")
    assert warned == ["WARNING: a WOE values are NOT monotonic in the given Dataset!"]


def test_numeric_names_and_integer_columns_map_in_one_step(caplog):
    ref = pd.concat([right(7), right("c")], ignore_index=True)
    data = pd.DataFrame({7: [5.0, 25.0, np.nan], "c": np.array([5, 15, 30], dtype="int64"),
                         "other": ["x", "y", "z"]})
    out, warned = assert_same(data, [7, "c"], ref, caplog)
    assert out.columns.tolist() == [7, "c", "other", "7_woe", "c_woe"]
    assert out["7_woe"].tolist() == [-0.5, 0.7, -0.5]
    assert out["c_woe"].tolist() == [-0.5, 0.1, 0.7]
    assert warned == []
