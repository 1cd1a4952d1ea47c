"""load_woe_bins of MonotoneWOEBinner: final bin tables (format A) and woe_map payloads (format B)."""
import logging
import math

import numpy as np
import pandas as pd
import pytest

from Orvane.WOE.Ordered_Bucketer import MonotoneWOEBinner as B

LOGGER = "Orvane.WOE.Ordered_Bucketer"


def final_table(special=True):
    rows = [
        ("(-∞, 1.5]", 10, 2, 8, -0.5, 0.05, False),
        ("(1.5, 3]", 10, 4, 6, 0.1, 0.01, False),
        ("(3, +∞)", 10, 7, 3, 0.9, 0.2, False),
    ]
    if special:
        rows += [("[Missing]", 4, 2, 2, 0.3, 0.004, True), ("[sv=-1]", 2, 2, 0, 1.2, 0.03, True)]
    t = pd.DataFrame(rows, columns=["bin_label", "n", "bad", "good", "woe", "iv", "is_special"])
    t.insert(0, "bin_no", range(1, len(t) + 1))
    return t


def cat_table():
    return pd.DataFrame({"bin_label": ["A | 3", "B", "2.5"], "n": [5, 5, 5], "bad": [1, 2, 3],
                         "woe": [-0.2, 0.1, 0.4], "iv": [0.01, 0.0, 0.02],
                         "is_special": [False, False, False]})


def test_format_a_numeric():
    b = B([], "y", missing_woe=-2.0)
    src = final_table()
    before = src.copy()
    assert b.load_woe_bins({"x": src}) is b
    pd.testing.assert_frame_equal(src, before)
    rec = b._results["x"]
    assert list(rec) == ["edges", "woe_table", "sv_table", "iv", "missing_woe", "is_monotonic",
                         "n_bins"]
    assert rec["edges"] == [1.5, 3.0]
    assert rec["woe_table"]["bin"].tolist() == [0, 1, 2]
    assert rec["sv_table"]["bin_label"].tolist() == ["[Missing]", "[sv=-1]"]
    assert rec["iv"] == round(0.05 + 0.01 + 0.2 + 0.004 + 0.03, 6)
    assert rec["missing_woe"] == 0.0 and rec["n_bins"] == 3 and rec["is_monotonic"]
    assert b.feature_cols == ["x"] and b._is_fitted
    out = b.apply_woe(pd.DataFrame({"x": [1.0, 2.0, 5.0, np.nan, -1]}))
    assert out["x_woe"].tolist() == [-0.5, 0.1, 0.9, 0.3, 1.2]


def test_format_a_kinds():
    b = B(["x"], "y")
    no_flag = final_table().drop(columns=["is_special"])
    all_false = final_table(special=False)
    one_bin = pd.DataFrame({"bin_label": ["(-∞, +∞)"], "n": [3], "bad": [1], "woe": [0.0],
                            "iv": [0.0]})
    # Special labels among intervals without is_special would load as categories that no
    # value matches: refused, naming the first label that is not an interval.
    with pytest.raises(ValueError, match=r"特征 'no_flag' .*'\[Missing\]' 不是区间标签"):
        b.load_woe_bins({"no_flag": no_flag})
    b.load_woe_bins({"plain": all_false, "one": one_bin, "c": cat_table()})
    r = b._results
    assert r["plain"]["sv_table"].shape == (0, 0)
    assert r["one"]["edges"] == [] and r["one"]["is_monotonic"] is True
    c = r["c"]
    assert c["categories"] == ["A", 3, "B", 2.5]
    assert c["woe_table"]["cat_members"].tolist() == [["A", 3], ["B"], [2.5]]
    assert c["woe_table"]["cat_value"].tolist()[1:] == ["B", 2.5]
    assert math.isnan(c["woe_table"]["cat_value"][0])
    assert c["edges"] == [] and "missing_woe" in c
    out = b.apply_woe(pd.DataFrame({"c": ["A", 3, "3", "B", 2.5, "Q"]}))
    assert out["c_woe"].tolist() == [-0.2, -0.2, -0.2, 0.1, 0.4, 0.0]
    assert b.feature_cols == ["x", "plain", "one", "c"]


def test_mixed_formats_keep_order(caplog):
    b = B(["x"], "y", special_values=[-1, None])
    bins = {
        "p": {"edges": [-np.inf, 1.5, 3.0, np.inf], "woe_map": {0: 0.5, 1: 0.1, 2: -0.4}},
        "a": final_table(),
        "d1": {"bin_df": final_table(), "df": "ignored"},
        "d2": {"bin_df": None, "df": final_table()},
    }
    with caplog.at_level(logging.INFO, logger=LOGGER):
        b.load_woe_bins(bins)
    assert list(b._results) == ["p", "a", "d1", "d2"]
    assert [r.getMessage() for r in caplog.records] == ["[load_woe_bins] 加载完成: 4 个特征"]
    assert b.feature_cols == ["x", "p", "a", "d1", "d2"]


def test_format_b_without_table():
    b = B([], "y", special_values=[-1, None], bin_label_decimals=2)
    b.load_woe_bins({"p": {"edges": [-np.inf, 1.5, 3.0, np.inf], "woe_map": {0: 0.5, 1: 0.1, 2: -0.4},
                           "missing_woe": 0.25}})
    rec = b._results["p"]
    assert list(rec) == ["edges", "woe_table", "sv_table", "iv", "missing_woe", "is_monotonic",
                         "n_bins"]
    t = rec["woe_table"]
    assert list(t.columns) == ["bin", "bin_label", "woe", "n", "bad", "good", "bad_rate", "pct_n",
                               "iv"]
    assert t["bin_label"].tolist() == ["(-∞, 1.5]", "(1.5, 3]", "(3, +∞)"]  # default format
    assert t["woe"].tolist() == [0.5, 0.1, -0.4]
    assert rec["edges"] == [1.5, 3.0] and rec["n_bins"] == 3 and rec["iv"] == 0.0
    assert rec["is_monotonic"] and rec["missing_woe"] == 0.25
    sv = rec["sv_table"]
    assert sv["bin_label"].tolist() == ["[sv=-1]", "[Missing]"]
    assert sv["sv"].tolist() == [-1, "__nan__"]
    assert sv["woe"].tolist() == [0.25, 0.25]
    out = b.apply_woe(pd.DataFrame({"p": [1.0, 2.0, 4.0, -1.0, np.nan]}))
    assert out["p_woe"].tolist() == [0.5, 0.1, -0.4, 0.25, 0.25]


def test_format_b_numeric_text_keys_in_numeric_order():
    b = B([], "y")
    woe_map = {"0": 0.0, "1": 0.1, "2": 0.2, "10": 1.0}
    b.load_woe_bins({"p": {"edges": [1, 2, 3], "woe_map": woe_map}})
    assert b._results["p"]["woe_table"]["woe"].tolist() == [0.0, 0.1, 0.2, 1.0]
    assert b._results["p"]["is_monotonic"]


def test_format_b_with_short_table():
    b = B([], "y", bin_label_decimals=2)
    short = pd.DataFrame({"b": [0, 1, 2], "n": [10, 10, 10], "nb": [1, 3, 6],
                          "br": [0.1, 0.3, 0.6], "woe": [9.0, 9.0, 9.0], "pct": [1 / 3] * 3})
    b.load_woe_bins({"p": {"edges": [1.5, 3.0, np.nan], "woe_map": {0: 0.5, 1: 0.1, 2: -0.4},
                           "bin_df": short}})
    rec = b._results["p"]
    t = rec["woe_table"]
    assert {"bin", "bad", "bad_rate", "pct_n", "good", "iv", "bin_label"} <= set(t.columns)
    assert t["woe"].tolist() == [0.5, 0.1, -0.4]
    assert t["good"].tolist() == [0, 0, 0]
    assert t["bin_label"].tolist() == ["(-∞, 1.50]", "(1.50, 3.00]", "(3.00, +∞)"]
    eps = 1e-6
    expected = [(nb / (10 + eps) - eps) * w for nb, w in zip([1, 3, 6], [0.5, 0.1, -0.4])]
    assert t["iv"].tolist() == pytest.approx(expected)
    assert rec["iv"] == round(sum(t["iv"]), 6)
    assert rec["edges"] == [1.5, 3.0]
    with_iv = short.assign(iv=[0.1, 0.2, 0.3])
    b.load_woe_bins({"p": {"edges": [1.5, 3.0], "woe_map": {"0": 0.5, "1": 0.1, "2": -0.4},
                           "bin_df": with_iv}})
    assert b._results["p"]["iv"] == 0.0
    assert b._results["p"]["woe_table"]["woe"].tolist() == [0.5, 0.1, -0.4]


@pytest.mark.parametrize(
    "entry, exc, match",
    [
        ([1, 2], ValueError, r"特征 'f': 不支持的类型 <class 'list'>，期望 DataFrame 或含 woe_map 的 dict"),
        ({"bin_df": None}, ValueError, r"特征 'f': dict 格式既无 'woe_map' 也无 'bin_df'，无法识别格式"),
        (pd.DataFrame({"bin_label": ["(-∞, +∞)"], "n": [1], "bad": [0]}), ValueError,
         r"特征 'f' 的分箱表缺少列: \{'(woe|iv)', '(woe|iv)'\}"),
        ({"woe_map": {0: 1.0}}, KeyError, "edges"),
        ({"edges": [], "woe_map": {0: 1.0, 1: 2.0}}, IndexError,
         r"特征 'f': woe_map 有 2 个箱，而 edges（去掉 inf 与 NaN 后）只有 0 个切点"),
    ],
)
def test_failing_entry_leaves_binner_unchanged(entry, exc, match):
    b = B(["x"], "y")
    b.load_woe_bins({"x": final_table()})
    before = b._results
    with pytest.raises(exc, match=match):
        b.load_woe_bins({"ok": final_table(), "f": entry})
    assert b._results is before and list(b._results) == ["x"]
    assert b.feature_cols == ["x"]


def test_bins_dict_type_and_empty_load(caplog):
    b = B(["x"], "y")
    for bad in (None, [], type("D", (dict,), {})()):
        with pytest.raises(TypeError, match="Argument 'bins_dict' has incorrect type"):
            b.load_woe_bins(bad)
    with caplog.at_level(logging.INFO, logger=LOGGER):
        assert b.load_woe_bins({}) is b
    assert b._results == {} and b._is_fitted
    assert caplog.records[-1].getMessage() == "[load_woe_bins] 加载完成: 0 个特征"


def test_load_replaces_earlier_records():
    b = B(["x"], "y")
    b.load_woe_bins({"x": final_table(), "z": final_table()})
    b.load_woe_bins({"z": final_table()})
    assert list(b._results) == ["z"] and b.feature_cols == ["x", "z"]
