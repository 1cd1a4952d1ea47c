"""refine_cate of MonotoneWOEBinner: bad-rate clustering of categorical bins."""
import logging
import math

import numpy as np
import pandas as pd
import pytest

from Orvane.WOE.Ordered_Bucketer import MonotoneWOEBinner as B

LOGGER = "Orvane.WOE.Ordered_Bucketer"


def cat_record(rows, eps, sv_iv=None):
    """A fitted-looking categorical record from (category, n, bad) rows."""
    cats = [c for c, _, _ in rows]
    n = np.array([r[1] for r in rows], dtype=float)
    bad = np.array([r[2] for r in rows], dtype=float)
    good = n - bad
    pb, pg = bad / (bad.sum() + eps), good / (good.sum() + eps)
    woe = np.log((pb + eps) / (pg + eps))
    wt = pd.DataFrame({"bin": range(len(rows)), "cat_value": cats, "bin_label": [str(c) for c in cats],
                       "n": n.astype(int), "bad": bad.astype(int), "good": good.astype(int),
                       "bad_rate": bad / n, "pct_bad": pb, "pct_good": pg, "woe": woe,
                       "iv": (pb - pg) * woe})
    sv = pd.DataFrame({"n": [3], "bad": [1], "good": [2], "bad_rate": [1 / 3], "pct_bad": [0.1],
                       "pct_good": [0.1], "woe": [0.2], "iv": [sv_iv], "bin_label": ["[Missing]"],
                       "sv": [np.nan]}) if sv_iv is not None else pd.DataFrame()
    return {"edges": [], "woe_table": wt, "sv_table": sv,
            "iv": round(float(wt["iv"].sum()) + (sv_iv or 0.0), 6), "is_monotonic": False,
            "n_bins": len(rows), "is_categorical": True, "categories": cats}


def binner(records, eps=0.0):
    b = B([], "y", eps=eps)
    b._results = records
    b._is_fitted = True
    return b


def members(b, feat="c"):
    return b._results[feat]["woe_table"]["cat_members"].tolist()


# Bad rates 0.25, 0.5, 0.75 are exact, so equal gaps are equal to the bit.
EVEN = [("A", 4, 1), ("B", 4, 2), ("C", 4, 3)]


@pytest.mark.parametrize(
    "rows, kw, expected",
    [
        (EVEN, {"max_bins": 2}, [["A", "B"], ["C"]]),  # equal gaps: lowest pair first
        ([("A", 4, 1), ("B", 2, 1), ("C", 4, 3)], {"min_bin_size": 0.3},
         [["A", "B"], ["C"]]),  # equal distances: joins the left neighbour
        ([("A", 2, 1), ("B", 4, 3), ("C", 8, 7)], {"min_bin_size": 0.2},
         [["A", "B"], ["C"]]),  # first position joins the second
        ([("A", 4, 1), ("B", 4, 2), ("C", 2, 2)], {"min_bin_size": 0.3},
         [["A"], ["B", "C"]]),  # last position joins the one before
        ([("A", 2, 1), ("B", 4, 2), ("C", 2, 2)], {"min_bin_size": 0.3},
         [["A", "B", "C"]]),  # equal n: the lower position is merged first, then the other
        (EVEN, {"max_bins": 2, "badrate_tol": 0.25}, [["A", "B"], ["C"]]),  # gap == tol merges
        (EVEN, {"max_bins": 1}, [["A", "B", "C"]]),
        (EVEN, {"min_bin_size": 1.0, "max_bins": 9}, [["A", "B", "C"]]),
        ([("A", 9, 1), ("B", 1, 1), ("C", 9, 8)], {"max_bins": 3, "min_bin_size": 0.1,
                                                 "badrate_tol": -1.0},
         [["A"], ["C", "B"]]),  # share rule ignores max_bins and the tolerance
    ],
)
def test_merge_rules(rows, kw, expected):
    b = binner({"c": cat_record(rows, eps=0.0)})
    b.refine_cate(**kw)
    assert members(b) == expected
    rec = b._results["c"]
    assert rec["n_bins"] == len(expected)
    assert rec["categories"] == [m for g in expected for m in g]
    if len(expected) == 1:
        assert rec["is_monotonic"]


@pytest.mark.parametrize("kw", [{"max_bins": 2, "badrate_tol": 0.2}, {"max_bins": 2, "badrate_tol": -1},
                                {"max_bins": 5}])
def test_no_merge_leaves_record(kw, caplog):
    rec = cat_record(EVEN, eps=0.0)
    table = rec["woe_table"]
    b = binner({"c": rec})
    with caplog.at_level(logging.INFO, logger=LOGGER):
        b.refine_cate(**kw)
    assert b._results["c"]["woe_table"] is table
    assert caplog.records[1].getMessage() == "  - " + "c".ljust(40) + " | 3 箱无需聚类"


def test_rewritten_table_and_log(caplog):
    rows = [("A", 50, 5), ("B", 30, 12), ("C", 20, 3), ("D", 40, 30)]
    rec = cat_record(rows, eps=1e-6, sv_iv=0.0123)
    sv = rec["sv_table"]
    b = binner({"c": rec}, eps=1e-6)
    with caplog.at_level(logging.INFO, logger=LOGGER):
        assert b.refine_cate(max_bins=3) is b
    assert b._results["c"] is rec and rec["sv_table"] is sv
    t = rec["woe_table"]
    assert list(t.columns) == ["bin", "cat_value", "cat_members", "bin_label", "n", "bad", "good",
                               "bad_rate", "pct_bad", "pct_good", "woe", "iv"]
    # Rates: A .1, C .15, B .4, D .75 -> A and C merge (smallest gap).
    assert t["cat_members"].tolist() == [["A", "C"], ["B"], ["D"]]
    assert t["bin_label"].tolist() == ["A | C", "B", "D"]
    assert math.isnan(t["cat_value"][0]) and t["cat_value"].tolist()[1:] == ["B", "D"]
    assert t["n"].tolist() == [70, 30, 40] and t["bad"].tolist() == [8, 12, 30]
    eps = 1e-6
    pb, pg = 8 / (50 + eps), 62 / (90 + eps)
    assert t["woe"][0] == pytest.approx(math.log((pb + eps) / (pg + eps)))
    assert rec["iv"] == round(float(t["iv"].sum()) + 0.0123, 6)
    assert rec["categories"] == ["A", "C", "B", "D"]
    msgs = [r.getMessage() for r in caplog.records]
    assert msgs[0] == ("[refine_cate] 对 1 个类别特征按坏率聚类 (max_bins=3, min_bin_size=0.0, "
                       "badrate_tol=None) ...")
    assert msgs[1] == ("  ✓ " + "c".ljust(40) + f" | bins: 4 → 3 | IV={rec['iv']:.4f} | mono=True")
    assert msgs[2] == "[refine_cate] 完成，1 个类别特征处理完毕"
    # A second call continues from the merged bins.
    b.refine_cate(max_bins=2, min_bin_size=0.02)
    assert rec["woe_table"]["bin_label"].tolist() == ["A | C | B", "D"]
    assert rec["woe_table"]["cat_members"].tolist() == [["A", "C", "B"], ["D"]]


def test_selection_and_log_lines(caplog, capsys):
    num = {"edges": [1.0], "woe_table": pd.DataFrame(), "sv_table": pd.DataFrame(), "iv": 0.0,
           "is_monotonic": True, "n_bins": 2}
    broken = dict(cat_record(EVEN, eps=0.0))
    del broken["woe_table"]
    b = binner({"x": num, "c": cat_record(EVEN, eps=0.0), "bad": broken, "one":
                cat_record([("Q", 5, 1)], eps=0.0)})
    with caplog.at_level(logging.INFO, logger=LOGGER):
        b.refine_cate(features=[], max_bins=2)
        b.refine_cate(features=["x"], max_bins=2)
        with pytest.raises(ValueError, match=r"以下特征尚未拟合，无法做类别聚类: \['nope'\]"):
            b.refine_cate(features=["x", "nope"], max_bins=2)
        assert b._results["c"]["n_bins"] == 3
        caplog.clear()
        b.refine_cate(features=["c", "bad", "one", "c"], max_bins=2, min_bin_size=0.02,
                      badrate_tol=1)
    msgs = [r.getMessage() for r in caplog.records]
    assert msgs[0] == ("[refine_cate] 对 4 个类别特征按坏率聚类 (max_bins=2, min_bin_size=0.02, "
                       "badrate_tol=1.0) ...")
    assert msgs[2] == "  ✗ bad: 类别聚类失败 — 'woe_table'"
    assert msgs[3] == "  - " + "one".ljust(40) + " | 1 箱无需聚类"
    assert msgs[1].startswith("  ✓ " + "c".ljust(40) + " | bins: 3 → 2 | IV=")
    assert msgs[4] == "  - " + "c".ljust(40) + " | 2 箱无需聚类"  # already within the rules
    assert msgs[5] == "[refine_cate] 完成，4 个类别特征处理完毕"
    out = capsys.readouterr().out
    assert "KeyError: 'woe_table'" in out


def test_selection_messages(caplog):
    num = {"edges": [1.0], "woe_table": pd.DataFrame(), "sv_table": pd.DataFrame(), "iv": 0.0,
           "is_monotonic": True, "n_bins": 2}
    b = binner({"x": num})
    with caplog.at_level(logging.INFO, logger=LOGGER):
        b.refine_cate(features=[])
        b.refine_cate(features=["x", "x"])
        b.refine_cate()
    none_line = "[refine_cate] 无类别特征可聚类（需先 fit 含 cate_feats 的特征）"
    assert [r.getMessage() for r in caplog.records] == [
        none_line, "[refine_cate] 跳过 2 个非类别特征（仅适用类别特征）", none_line, none_line]


@pytest.mark.parametrize("max_bins, shown", [(0, 0), (0.9, 0), (-3, -3), (False, 0)])
def test_max_bins_below_one_has_its_own_text_after_the_fitted_check(max_bins, shown):
    # the truncated count is shown; an unfitted binner is told so first
    with pytest.raises(RuntimeError, match="请先调用 fit"):
        B([], "y").refine_cate(max_bins=max_bins)
    b = binner({"c": cat_record(EVEN, eps=0.0)})
    before = b._results["c"]["woe_table"].copy()
    with pytest.raises(ValueError) as err:
        b.refine_cate(max_bins=max_bins)
    assert str(err.value) == f"max_bins 必须 ≥ 1，收到: {shown}"
    pd.testing.assert_frame_equal(b._results["c"]["woe_table"], before)


def test_argument_checks():
    with pytest.raises(RuntimeError, match="请先调用 fit"):
        B([], "y").refine_cate(max_bins=1)
    b = binner({"c": cat_record(EVEN, eps=0.0)})
    with pytest.raises(TypeError, match="Argument 'features' has incorrect type"):
        b.refine_cate(features=("c",))
    with pytest.raises(TypeError, match="Argument 'badrate_tol' has incorrect type"):
        b.refine_cate(badrate_tol="0.1")
    with pytest.raises(TypeError, match="Argument 'vr' has incorrect type"):
        b._cluster_cate_one([], 2, 0.0, None)
    assert b._cluster_cate_one(b._results["c"], 5, 0.0, None) is None


def test_fitted_categories_map_to_merged_bins():
    rng = np.random.default_rng(3)
    cats = rng.choice(["a", "b", "c", "d", "e"], size=4000)
    rate = pd.Series(cats).map({"a": 0.05, "b": 0.06, "c": 0.2, "d": 0.22, "e": 0.5}).to_numpy()
    df = pd.DataFrame({"c": cats, "y": (rng.random(4000) < rate).astype(int)})
    df.loc[:30, "c"] = None
    b = B([], "y", cate_feats=["c"], special_values=[None]).fit(df)
    missing_woe = b._results["c"]["sv_table"]["woe"][0]
    b.refine_cate(max_bins=3)
    t = b._results["c"]["woe_table"]
    assert t["cat_members"].tolist() == [["a", "b"], ["c", "d"], ["e"]]
    out = b.apply_woe(df)["c_woe"]
    merged = dict(zip(t["bin_label"], t["woe"]))
    assert out[df["c"] == "b"].unique().tolist() == [merged["a | b"]]
    assert out[df["c"] == "d"].unique().tolist() == [merged["c | d"]]
    assert out[df["c"].isna()].unique().tolist() == [missing_woe]
