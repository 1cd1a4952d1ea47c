"""load_woe_bins refuses damaged tables that would map rows to wrong WOE values (an interval
label that lost a character among intervals, a NaN or text WOE, a text IV, a NaN or text
woe_map value), naming the feature and what is wrong, and leaves the binner as it was."""
import re

import numpy as np
import pandas as pd
import pytest
from hypothesis import given, settings
from hypothesis import strategies as st

from Orvane.WOE.Ordered_Bucketer import MonotoneWOEBinner as B


@pytest.fixture(autouse=True)
def quiet(quiet_binner_log):
    yield


def table(labels=("(-∞, 1.5]", "(1.5, 3]", "(3, +∞)"), woe=(-0.5, 0.1, 0.9),
          iv=(0.05, 0.01, 0.2)):
    n = len(labels)
    t = pd.DataFrame({"bin_label": list(labels) + ["[Missing]"], "n": [10] * (n + 1),
                      "bad": [3] * (n + 1), "woe": list(woe) + [0.3],
                      "iv": list(iv) + [0.004], "is_special": [False] * n + [True]})
    return t


def loaded():
    """A binner holding one loaded feature, to check a refused load leaves it alone."""
    return B([], "y").load_woe_bins({"keep": table()})


def refused(entry, match):
    b = loaded()
    before, cols = b._results, list(b.feature_cols)
    with pytest.raises(ValueError, match=match):
        b.load_woe_bins({"keep": table(), "x": entry})
    assert b._results is before and b.feature_cols == cols
    assert b.apply_woe(pd.DataFrame({"keep": [1.0, 5.0]}))["keep_woe"].tolist() == [-0.5, 0.9]


def with_label(i, text):
    labels = ["(-∞, 1.5]", "(1.5, 3]", "(3, +∞)"]
    labels[i] = text
    return table(labels)


@pytest.mark.parametrize("entry, label", [
    (with_label(1, "1.5, 3]"), "1.5, 3]"),            # lost its "("
    (with_label(1, "(1.5 3]"), "(1.5 3]"),            # lost its comma
    (with_label(1, "(1.5, 3"), "(1.5, 3"),            # lost its "]"
    (with_label(0, "(-∞, abc]"), "(-∞, abc]"),        # an edge that is no number
    (with_label(2, "(3, +∞"), "(3, +∞"),
    (table().drop(columns="is_special"), "[Missing]"),  # special row not marked
    ({"bin_df": with_label(1, "(1.5; 3]")}, "(1.5; 3]"),
])
def test_a_non_interval_label_among_intervals_is_refused(entry, label):
    refused(entry, re.escape(f"特征 'x' 的分箱表无法载入：普通箱标签 {label!r} 不是区间标签"))


@pytest.mark.parametrize("entry, match", [
    (table(woe=(-0.5, np.nan, 0.9)), r"特征 'x' .*标签 '\(1.5, 3\]' 一行的 woe 为空（NaN）"),
    (table().assign(woe=[-0.5, 0.1, 0.9, None]), r"特征 'x' .*'\[Missing\]' 一行的 woe 为空"),
    (table(woe=(-0.5, "abc", 0.9)), r"特征 'x' .*列 woe 在标签 '\(1.5, 3\]' 一行的值 'abc' 不是数"),
    (table(iv=(0.05, 0.01, "big")), r"特征 'x' .*列 iv 在标签 '\(3, \+∞\)' 一行的值 'big' 不是数"),
    (table(woe=(-0.5, True, 0.9)), r"特征 'x' .*列 woe .*一行的值 True 不是数"),
    ({"edges": [1.5, 3.0], "woe_map": {0: 0.5, 1: np.nan, 2: -0.4}},
     r"特征 'x' 的 woe_map 无法载入：箱 1 的 WOE 为 NaN"),
    ({"edges": [1.5, 3.0], "woe_map": {0: 0.5, 1: "abc", 2: -0.4}},
     r"特征 'x' 的 woe_map 无法载入：箱 1 的 WOE 'abc' 不是数"),
])
def test_missing_or_text_woe_and_text_iv_are_refused(entry, match):
    refused(entry, match)


def test_tables_of_numbers_as_text_and_categories_still_load():
    text = table(woe=("-0.5", "0.1", "0.9"), iv=("0.05", "0.01", None))
    cats = pd.DataFrame({"bin_label": ["A", "1.5, 3]", "(x"], "n": [1, 1, 1], "bad": [0, 1, 0],
                         "woe": [0.1, 0.2, 0.3], "iv": [0.0, 0.0, 0.0]})
    b = B([], "y").load_woe_bins({"t": text, "c": cats})
    assert b._results["t"]["edges"] == [1.5, 3.0]
    assert b._results["t"]["iv"] == round(0.05 + 0.01 + 0.004, 6)
    assert b._results["c"]["is_categorical"] is True  # no interval label at all
    out = b.apply_woe(pd.DataFrame({"t": [1.0, 2.0, 9.0, np.nan], "c": ["A", "(x", "B", None]}))
    assert out["t_woe"].tolist() == [-0.5, 0.1, 0.9, 0.3]
    assert out["c_woe"].tolist() == [0.1, 0.3, 0.0, 0.0]


# Damage of one character: drop or replace "(", ",", "]" or ")", or a digit by a letter.
damage = st.tuples(st.sampled_from(["(", ",", "]", ")"]), st.sampled_from(["", ";", " ", "x"]))


@settings(max_examples=80, deadline=None)
@given(row=st.integers(0, 2), hit=damage)
def test_any_one_character_damage_of_one_label_is_refused(row, hit):
    labels = ["(-∞, 1.5]", "(1.5, 3]", "(3, +∞)"]
    char, repl = hit
    if char not in labels[row]:
        return
    labels[row] = labels[row].replace(char, repl, 1)
    b = loaded()
    with pytest.raises(ValueError, match=re.escape(repr(labels[row])) + " 不是区间标签"):
        b.load_woe_bins({"x": table(labels)})
    assert list(b._results) == ["keep"]
