"""Final bin tables, edge lists, IV summary and repr of MonotoneWOEBinner."""
import math

import numpy as np
import pandas as pd
import pytest

from Orvane.WOE.Ordered_Bucketer import MonotoneWOEBinner as B

COLUMNS = ["bin_no", "bin_label", "n", "bad", "good", "bad_rate", "pct_n", "lift", "pct_bad",
           "pct_good", "woe", "iv", "cumiv", "is_special"]


def record(b, df, feat, edges):
    """A numeric FeatureFit built from the binner's own statistics members."""
    normal, groups = b._split_special(df, feat)
    wt, iv = b._compute_woe_table(normal, feat, list(edges))
    tb = float(df[b.target_col].sum())
    sv = b._compute_sv_table(groups, tb, float(len(df)) - tb)
    sv_iv = float(sv["iv"].sum()) if len(sv) else 0.0
    return {"edges": list(edges), "woe_table": wt, "sv_table": sv, "iv": round(iv + sv_iv, 6),
            "is_monotonic": bool(B._is_monotone(wt.sort_values("bin")["woe"].to_numpy())),
            "n_bins": len(wt)}


def install(b, df, records):
    b._results = records
    b._is_fitted = True
    b._bad_rate = float(df[b.target_col].mean())
    return b


@pytest.fixture
def frame():
    x = [0.5, 1.0, 1.5, 1.6, 2.0, 3.0, 3.5, 4.0, 5.0, 6.0, -1, -1, np.nan, np.nan, np.nan]
    y = [0, 0, 1, 0, 1, 0, 1, 1, 0, 1, 1, 0, 1, 1, 0]
    return pd.DataFrame({"x": x, "y": y})


@pytest.fixture
def binner(frame):
    b = B(["x"], "y", special_values=[-1, None])
    return install(b, frame, {"x": record(b, frame, "x", [1.5, 3.0])})


def test_final_table_layout(binner, frame):
    t = binner.get_final_bins()["x"]
    assert list(t.columns) == COLUMNS
    assert list(t.index) == [0, 1, 2, 3, 4]
    assert t["bin_no"].tolist() == [1, 2, 3, 4, 5]
    assert t["bin_label"].tolist() == ["(-∞, 1.5]", "(1.5, 3]", "(3, +∞)", "[Missing]", "[sv=-1]"]
    assert t["is_special"].tolist() == [False, False, False, True, True]
    assert t["n"].tolist() == [3, 3, 4, 3, 2]
    assert t["n"].dtype == np.int64 and t["is_special"].dtype == bool
    normal_iv = t["iv"][:3].sum()
    assert t["cumiv"][2] == pytest.approx(normal_iv)
    assert t["cumiv"][3] == round(normal_iv + t["iv"][3], 6)
    assert t["cumiv"][4] == round(normal_iv + t["iv"][3] + t["iv"][4], 6)
    assert t["pct_n"].sum() == pytest.approx(1.0)
    base = frame["y"].mean()
    assert t["lift"].tolist() == [round(r / base, 4) for r in t["bad_rate"]]
    # A new table on every call; the record is not touched.
    assert binner.get_final_bins()["x"] is not t
    assert "bin_no" not in binner._results["x"]["woe_table"].columns


def test_lift_against_training_bad_rate(binner):
    binner._bad_rate = 0.2
    t = binner.get_final_bins()["x"]
    rates = t["bad_rate"].tolist()
    assert t["lift"].tolist() == [round(r / 0.2, 4) for r in rates]


def test_lift_base_from_table_when_loaded(binner):
    del binner._bad_rate
    t = binner.get_final_bins()["x"]
    base = t["bad"].sum() / (t["bad"].sum() + t["good"].sum())
    assert t["lift"].tolist() == [round(r / base, 4) for r in t["bad_rate"]]


def test_all_zero_counts():
    b = B(["x"], "y")
    wt = pd.DataFrame({"bin": [0, 1], "n": [0, 0], "bad": [0, 0], "good": [0, 0],
                       "bad_rate": [0.0, 0.5], "pct_bad": [0.0, 0.0], "pct_good": [0.0, 0.0],
                       "woe": [0.1, 0.2], "iv": [0.0, 0.0]})
    b._results = {"x": {"edges": [1.0], "woe_table": wt, "sv_table": pd.DataFrame(), "iv": 0.0,
                        "is_monotonic": True, "n_bins": 2}}
    b._is_fitted = True
    t = b.get_final_bins()["x"]
    assert t["pct_n"].tolist() == [0.0, 0.0]
    assert t["lift"].tolist() == [0.0, round(0.5 / 1e-6, 4)]


def test_repair_of_missing_rates_comes_before_lift():
    b = B(["x"], "y")
    wt = pd.DataFrame({"bin": [0, 1], "n": [10, 10], "bad": [2, 6], "good": [8.0, np.nan],
                       "bad_rate": [0.2, np.nan], "woe": [-0.5, 0.7], "iv": [0.1, 0.2]})
    b._results = {"x": {"edges": [1.0], "woe_table": wt, "sv_table": pd.DataFrame(), "iv": 0.3,
                        "is_monotonic": True, "n_bins": 2}}
    b._is_fitted = True
    t = b.get_final_bins()["x"]
    assert t["good"].tolist() == [8.0, 0.0]
    assert t["bad_rate"].tolist() == [pytest.approx(2 / (10 + 1e-6)), pytest.approx(6 / (6 + 1e-6))]
    assert not t["lift"].isna().any()
    base = 8 / 16
    assert t["lift"].tolist() == [round(r / base, 4) for r in t["bad_rate"]]
    # Shares are made from the counts when the table has none.
    assert t["pct_bad"].tolist() == [pytest.approx(2 / 8), pytest.approx(6 / 8)]
    assert t["pct_good"].tolist() == [pytest.approx(1.0), 0.0]


def test_one_bin_feature_and_decimals(frame):
    b = B(["x"], "y", bin_label_decimals=2)
    install(b, frame, {"x": record(b, frame, "x", []), "z": record(b, frame, "x", [1.5])})
    bins = b.get_final_bins()
    assert bins["x"]["bin_label"].tolist() == ["(-∞, +∞)"]
    assert bins["z"]["bin_label"].tolist() == ["(-∞, 1.50]", "(1.50, +∞)"]
    assert bins["x"]["is_special"].tolist() == [False]
    assert bins["x"]["cumiv"].iloc[-1] == pytest.approx(bins["x"]["iv"].sum())
    assert b.get_bin_edges() == {"x": [-math.inf, math.inf], "z": [-math.inf, 1.5, math.inf]}


def test_categorical_feature(frame):
    b = B(["x"], "y", special_values=[-1, None])
    num = record(b, frame, "x", [2.0])
    wt = pd.DataFrame({"bin": [0, 1], "cat_value": ["A", "B"], "bin_label": ["A", "B"],
                       "n": [5, 5], "bad": [1, 4], "good": [4, 1], "bad_rate": [0.2, 0.8],
                       "pct_bad": [0.2, 0.8], "pct_good": [0.8, 0.2], "woe": [-1.38, 1.38],
                       "iv": [0.83, 0.83]})
    cat = {"edges": [], "woe_table": wt, "sv_table": pd.DataFrame(), "iv": 1.66,
           "is_monotonic": True, "n_bins": 2, "is_categorical": True, "categories": ["A", "B"]}
    install(b, frame, {"x": num, "c": cat})
    t = b.get_final_bins()["c"]
    assert t["bin_label"].tolist() == ["A", "B"]
    assert not {"bin", "cat_value", "cat_members"} & set(t.columns)
    assert list(b.get_bin_edges()) == ["x"]
    s = b.iv_summary
    assert list(s.columns) == ["feature", "iv", "n_bins", "n_sv_bins", "is_monotonic",
                               "is_categorical"]
    assert s["feature"].tolist() == ["c", "x"]
    assert s["is_categorical"].tolist() == [True, False]
    assert s["n_sv_bins"].tolist() == [0, 2]
    wt2 = wt.drop(columns=["bin_label"])
    cat["woe_table"] = wt2
    assert b.get_final_bins()["c"]["bin_label"].tolist() == ["0", "1"]


def test_empty_interval_keeps_labels_and_numbers_apart(binner, frame):
    rec = binner._results["x"]
    # A cut point with no rows above it up to the next one: bin 1 is empty.
    rec["edges"] = [1.5, 1.55, 3.0]
    rec["woe_table"], _ = binner._compute_woe_table(frame[frame["x"] > 0], "x", rec["edges"])
    rec["n_bins"] = len(rec["woe_table"])
    t = binner.get_final_bins()["x"]
    assert t["bin_label"].tolist() == ["(-∞, 1.5]", "(1.55, 3]", "(3, +∞)", "[Missing]", "[sv=-1]"]
    assert t["bin_no"].tolist() == [1, 3, 4, 5, 6]


def test_float_bin_numbers_with_special_rows():
    # A reloaded short-layout table may carry its bin numbers as floats.
    b = B([], "y", special_values=[-1])
    short = pd.DataFrame({"b": [0.0, 1.0, 2.0], "n": [10, 10, 10], "nb": [1, 3, 6],
                          "br": [0.1, 0.3, 0.6], "pct": [1 / 3] * 3})
    b.load_woe_bins({"p": {"edges": [1.5, 3.0], "woe_map": {0: 0.5, 1: 0.1, 2: -0.4},
                           "bin_df": short}})
    t = b.get_final_bins()["p"]
    assert t["bin_no"].tolist() == [1, 2, 3, 4]
    assert t["bin_label"].tolist() == ["(-∞, 1.5]", "(1.5, 3]", "(3, +∞)", "[sv=-1]"]
    assert t["is_special"].tolist() == [False, False, False, True]


def test_iv_summary_is_read_only(binner):
    assert isinstance(binner.iv_summary, pd.DataFrame)
    with pytest.raises(AttributeError):
        binner.iv_summary = None


def test_unfitted_views_raise():
    b = B(["x"], "y")
    for call in (b.get_final_bins, b.get_bin_edges, lambda: b.iv_summary):
        with pytest.raises(RuntimeError, match=r"请先调用 fit\(\) 或 load_woe_bins\(\) 进行初始化"):
            call()


def test_empty_binner_iv_summary():
    b = B([], "y")
    b._is_fitted = True
    b._results = {}
    s = b.iv_summary
    assert len(s) == 0 and list(s.columns)[:2] == ["feature", "iv"]


def test_repr():
    assert repr(B(["a", "b"], "y")) == "MonotoneWOEBinner(not fitted, features=2, n_init_bins=20)"
    b = B(["a", "b"], "y", special_values=[-1, -100, float("nan")], cate_feats=["c"],
          bin_label_decimals=2)
    b._is_fitted = True
    assert repr(b) == ("MonotoneWOEBinner(fitted, features=2, n_init_bins=20, "
                       "special_values=[-1, -100, nan], cate_feats=1, bin_label_decimals=2)")
