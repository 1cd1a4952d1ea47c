"""Cutpoint_Kit chi-square path: merge engine, NumVarBinning, chi2_binning,
super_binning with merging and the Binning class."""
import logging
import re

import numpy as np
import pandas as pd
import pytest
from hypothesis import given, settings
from hypothesis import strategies as st
from scipy.stats import chi2, chi2_contingency

import Orvane.Core.Cutpoint_Kit as ck

INF = np.inf


def pivot(n0, n1, index=None):
    df = pd.DataFrame({0: np.asarray(n0, float), 1: np.asarray(n1, float)}, index=index)
    df["n"] = df[0] + df[1]
    df["tr"] = df[1] / df["n"]
    return df


@pytest.fixture
def root_lines(caplog):
    caplog.set_level(logging.INFO)

    def lines():
        return [r.getMessage() for r in caplog.records if r.name == "root"]

    return lines


@pytest.fixture
def scored():
    rng = np.random.default_rng(0)
    n = 5000
    x = rng.normal(size=n)
    y = (rng.random(n) < 1 / (1 + np.exp(-2 * x))).astype(int)
    x[:200] = np.nan
    return pd.DataFrame({"x": x, "y": y, "other": np.arange(n)}, index=np.arange(n) * 3)


# ---- count pivot, laplace, merge_bins -----------------------------------------------


def test_cre_pvt():
    df = pd.DataFrame({"b": [1, 1, 2, 2, 2, 3], "t": [0, 1, 0, 0, 1, 1]})
    p = ck.cre_pvt(df, "b", "t")
    assert list(p.columns) == [0, 1, "n", "tr"] and list(p.index) == [1, 2, 3]
    assert p["n"].tolist() == [2, 3, 1] and p["tr"].tolist() == [0.5, 1 / 3, 1.0]
    # A segment without bads still has both count columns.
    p = ck.cre_pvt(df.assign(t=0), "b", "t")
    assert list(p.columns) == [0, 1, "n", "tr"] and p[1].tolist() == [0, 0, 0]
    assert p["tr"].tolist() == [0.0, 0.0, 0.0]


@pytest.mark.parametrize("digit", [6, 2])
def test_observed_laplace(digit):
    got = ck.observed_laplace([[10, 20], [30, 40]], digit) if digit != 6 else ck.observed_laplace([[10, 20], [30, 40]])
    assert got.dtype == float
    np.testing.assert_array_equal(got, np.asarray([[10, 20], [30, 40]]) + 0.1 ** digit)


def test_merge_bins_sorts_positions_and_copies():
    p = pivot([5, 10, 40, 100, 80], [1, 2, 20, 10, 40], index=[10, 20, 30, 40, 50])
    p = ck.chi2_auto_binning(p, max_bins=10, min_cnt_in_bin=0, p=2)  # adds chisq, tr_diff
    before = p.copy()
    ilocs = [3, 2]
    out = ck.merge_bins(p, ilocs)
    assert ilocs == [2, 3]
    pd.testing.assert_frame_equal(p, before)
    assert list(out.index) == [10, 20, 30, 50]
    assert out.loc[30, [0, 1, "n"]].tolist() == [140, 30, 170]
    assert out.loc[30, "tr"] == 30 / 170
    assert out.loc[30, "tr_diff"] == out.loc[50, "tr"] - out.loc[30, "tr"]
    expect = chi2_contingency(ck.observed_laplace([[140, 30], [80, 40]]), correction=False)[0]
    assert out.loc[30, "chisq"] == expect
    # The row in front keeps its statistic against the merge's first member.
    assert out.loc[20, "chisq"] == p.loc[20, "chisq"] and out.loc[20, "tr_diff"] == p.loc[20, "tr_diff"]
    with pytest.raises(AttributeError):
        ck.merge_bins(p, (1, 2))
    with pytest.raises(IndexError):
        ck.merge_bins(p, [])


def test_pair_statistic_matches_scipy_bit_for_bit():
    rng = np.random.default_rng(1)
    for _ in range(300):
        a = rng.integers(0, 500, 4).astype(float)
        p = pivot([a[0], a[2]], [a[1], a[3]])
        out = ck.chi2_auto_binning(p, max_bins=5, min_cnt_in_bin=0, p=1.5)
        ref = chi2_contingency(ck.observed_laplace([[a[0], a[1]], [a[2], a[3]]]), correction=False)[0]
        assert out["chisq"].iloc[0] == ref


# ---- chi2_auto_binning ----------------------------------------------------------------


def test_everything_too_small(root_lines):
    p = pivot([10, 20], [10, 10], index=["a", "b"])
    out = ck.chi2_auto_binning(p, max_bins=5, min_cnt_in_bin=50)
    assert list(out.index) == ["a"] and list(out.columns) == [0, 1, "n", "tr"]
    assert out["n"].tolist() == [50]
    assert root_lines() == ["Merge ilocs: all"]


def test_head_merge(root_lines):
    p = pivot([5, 10, 30, 60, 40], [0, 0, 10, 40, 40], index=[1, 2, 3, 4, 5])
    out = ck.chi2_auto_binning(p, max_bins=10, min_cnt_in_bin=50, p=1.5)
    assert out.index[0] == 1 and out["n"].iloc[0] == 55
    lines = root_lines()
    assert lines[0] == "HeadMerge: ilocs=[0, 3], bins=5 -> 3"
    assert not any(l.startswith("TailMerge") for l in lines)
    assert "chisq" not in p  # the caller's pivot was not the one in hand


def test_tail_merge_line(root_lines):
    p = pivot([60, 40, 30, 5, 5], [40, 40, 10, 0, 0])
    ck.chi2_auto_binning(p, max_bins=10, min_cnt_in_bin=50, p=1.5)
    assert root_lines()[0] == "TailMerge: ilocs=[2, 5], bins=5 -> 3"


def test_one_row_pivot_comes_back_as_it_was(root_lines):
    p = pivot([60], [40], index=[7])
    out = ck.chi2_auto_binning(p, max_bins=1, min_cnt_in_bin=50)
    assert out is p
    assert out["chisq"].tolist() == [INF] and out["tr_diff"].tolist() == [0]
    assert root_lines() == ["LoopMerge: round=0, bins=1 -> 1", "Chi2Merge: round=0, bins=1 -> 1"]


def test_small_middle_bin_partners():
    # Equal rate steps on both sides: the left neighbour.
    p = pivot([50, 5, 50], [50, 5, 50], index=[0, 1, 2])
    p[1] = [40.0, 5.0, 60.0]
    p[0] = [60.0, 5.0, 40.0]
    p["n"] = p[0] + p[1]
    p["tr"] = p[1] / p["n"]
    out = ck.chi2_auto_binning(p, max_bins=10, min_cnt_in_bin=50, p=1.5)
    assert list(out.index) == [0, 2] and out["n"].tolist() == [110, 100]
    # A bin without rows has no rate: it goes to the right.
    p = pivot([60, 0, 50, 60], [40, 0, 50, 40])
    out = ck.chi2_auto_binning(p, max_bins=10, min_cnt_in_bin=50, p=1.5)
    assert list(out.index) == [0, 1, 3] and out["n"].tolist() == [100, 100, 100]


def test_small_bins_merged_one_per_pass(root_lines):
    p = pivot([60, 10, 60, 10, 60], [40, 10, 40, 10, 40])
    out = ck.chi2_auto_binning(p, max_bins=10, min_cnt_in_bin=50, p=1.5)
    assert len(out) == 3
    assert "LoopMerge: round=2, bins=5 -> 3" in root_lines()


def test_loop_merge_caps_the_bin_count(root_lines):
    p = pivot([100, 100, 100, 100, 100], [10, 12, 40, 41, 80])
    out = ck.chi2_auto_binning(p, max_bins=3, min_cnt_in_bin=10, p=1.5)
    assert list(out.index) == [0, 2, 4]
    assert "LoopMerge: round=2, bins=5 -> 3" in root_lines()
    # Equal smallest statistics: the first pair goes.
    p = pivot([100] * 4, [10, 10, 50, 50])
    assert list(ck.chi2_auto_binning(p, max_bins=3, min_cnt_in_bin=10, p=1.5).index) == [0, 2, 3]


def two_rows_with_statistic(lo, hi):
    for b in range(20, 80):
        a0, a1, b0 = 100, 40, 100
        stat = chi2_contingency(ck.observed_laplace([[a0, a1], [b0, b]]), correction=False)[0]
        if lo < stat < hi:
            return pivot([a0, b0], [a1, b]), stat
    raise AssertionError("no table found")


def test_chi2_threshold():
    thr = chi2.ppf(0.95, 1)
    p, stat = two_rows_with_statistic(3.0, thr)
    assert len(ck.chi2_auto_binning(p, max_bins=5, min_cnt_in_bin=1)) == 1
    p, stat = two_rows_with_statistic(thr, 5.0)
    assert len(ck.chi2_auto_binning(p, max_bins=5, min_cnt_in_bin=1)) == 2
    p, _ = two_rows_with_statistic(0, thr)
    assert len(ck.chi2_auto_binning(p, max_bins=5, min_cnt_in_bin=1, p=1.2)) == 2


def test_merging_stops_at_one_row():
    p = pivot([100, 100, 100], [10, 50, 90])
    out = ck.chi2_auto_binning(p, min_cnt_in_bin=10, max_bins=5, p=1)
    assert len(out) == 1 and out["n"].tolist() == [450]


@pytest.mark.parametrize("max_bins", [0, -2, False])
def test_a_bin_count_below_one_is_refused_not_merged_to_one_row(max_bins):
    # max_bins 0 or below used to merge every row into one bin
    p = pivot([100, 100, 100], [10, 50, 90])
    msg = f"max_bins must be a bin count of at least 1, got {max_bins!r}"
    with pytest.raises(ValueError, match=f"^{re.escape(msg)}$"):
        ck.chi2_auto_binning(p, min_cnt_in_bin=10, max_bins=max_bins)


INITIAL_BIN_COUNTS = {
    "super_binning": lambda df, n: ck.super_binning(df, "x", "y", chi2_method=True,
                                                    init_equi_bins=n),
    "chi2_binning": lambda df, n: ck.chi2_binning(df, "x", tgt_name="y", init_equi_bins=n),
    "chi2_binning_init_points": lambda df, n: ck.chi2_binning(df, "x", tgt_name="y",
                                                              init_equi_bins=n,
                                                              init_points=[10.0]),
    "Binning": lambda df, n: ck.Binning(df, "x", "y", chi2_method=True, init_equi_bins=n),
    "NumVarBinning.auto_binning": lambda df, n: ck.NumVarBinning("x").auto_binning(
        df, "y", equi_bins=n),
}


@pytest.mark.parametrize("count", [0, -3, False])
@pytest.mark.parametrize("entry", list(INITIAL_BIN_COUNTS))
def test_an_initial_bin_count_below_one_is_refused(entry, count):
    # super_binning hands the first binning's cut points on as starting points, so its
    # count of initial bins went unchecked and a 0 was accepted
    df = pd.DataFrame({"x": np.arange(30, dtype=float), "y": [0, 1, 1] * 10})
    before = df.copy()
    name = "equi_bins" if entry.startswith("NumVar") else "init_equi_bins"
    msg = f"{name} must be a bin count of at least 1, got {count!r}"
    with pytest.raises(ValueError, match=f"^{re.escape(msg)}$"):
        INITIAL_BIN_COUNTS[entry](df, count)
    pd.testing.assert_frame_equal(df, before)


TARGET_KINDS = {
    "int64": lambda t: np.asarray(t, dtype="int64"),
    "float64": lambda t: np.asarray(t, dtype="float64"),
    "bool": lambda t: np.asarray(t, dtype=bool),
    "Int64": lambda t: pd.array(t, dtype="Int64"),
    "boolean": lambda t: pd.array([bool(v) for v in t], dtype="boolean"),
    "text": lambda t: np.array([str(v) for v in t], dtype=object),
    "category": lambda t: pd.Categorical(t),
}


@pytest.mark.parametrize("kind", list(TARGET_KINDS))
def test_cre_pvt_labels_its_count_columns_by_the_integers_0_and_1(kind):
    # a bool target used to give the labels 0.0 and 1.0, an int one 0 and 1
    t = [0, 1, 0, 0, 1, 1]
    df = pd.DataFrame({"b": [1, 1, 2, 2, 2, 3], "t": TARGET_KINDS[kind](t)})
    want = ck.cre_pvt(df.assign(t=np.asarray(t)), "b", "t")
    got = ck.cre_pvt(df, "b", "t")
    assert [type(c) for c in got.columns[:2]] == [int, int]
    pd.testing.assert_frame_equal(got, want, check_dtype=False)
    pd.testing.assert_index_equal(got.columns, want.columns)


def test_labels_are_a_subset_in_order():
    rng = np.random.default_rng(4)
    p = pivot(rng.integers(0, 80, 60), rng.integers(0, 30, 60), index=np.arange(60) * 1.5)
    out = ck.chi2_auto_binning(p, max_bins=6, min_cnt_in_bin=200)
    assert len(out) <= 6 and set(out.index) <= set(p.index)
    assert list(out.index) == sorted(out.index) and out["n"].sum() == p["n"].sum()
    assert (out["n"] >= 200).all()


# ---- NumVarBinning --------------------------------------------------------------------


def test_integer_column_few_values():
    df = pd.DataFrame({"v": [1, 2, 3, 4] * 5})
    nv = ck.NumVarBinning("v")
    assert (nv.bins, nv.cut_points, nv.bin_names) == (None, None, None)
    s = nv.equi_binning(df, bins=10)
    assert list(nv.cut_points) == [-INF, 2, 3, 4, INF] and nv.bins == 4
    assert nv.equi_method == "equif"
    assert str(s.cat.categories[0]) == "[-inf, 2.0)" and s.value_counts(sort=False).tolist() == [5] * 4

# A method other than "equif" and "equid", of any type, is never looked at when the values
# are few, and is the binner's own ValueError when they are not.
@pytest.mark.parametrize("method", ["nope", "EQUIF", None, 1, ["equif"]])
@pytest.mark.parametrize("call", [
    lambda nv, df, bins, m: nv.equi_binning(df, bins=bins, equi_method=m),
    lambda nv, df, bins, m: nv.calc_equi_cutpoints(df, bins=bins, equi_method=m),
    lambda nv, df, bins, m: nv.auto_binning(df.assign(y=[0, 1] * 10), "y", equi_bins=bins,
                                            equi_method=m),
], ids=["equi_binning", "calc_equi_cutpoints", "auto_binning"])
def test_an_unknown_equal_split_method(call, method, caplog):
    df = pd.DataFrame({"v": [1, 2, 3, 4] * 5})
    call(ck.NumVarBinning("v"), df, 10, method)
    with pytest.raises(ValueError) as err:
        call(ck.NumVarBinning("v"), df, 2, method)
    assert str(err.value) == "equi_method取值错误."


@settings(max_examples=40, deadline=None)
@given(method=st.text(max_size=6))
def test_any_text_but_the_two_methods_is_refused_only_when_looked_at(method):
    df = pd.DataFrame({"v": [1, 2, 3, 4] * 5})
    ck.NumVarBinning("v").calc_equi_cutpoints(df, bins=10, equi_method=method)
    if method in ("equif", "equid"):
        assert len(ck.NumVarBinning("v").calc_equi_cutpoints(df, bins=2, equi_method=method)) == 1
        return
    with pytest.raises(ValueError, match="^equi_method取值错误.$"):
        ck.NumVarBinning("v").calc_equi_cutpoints(df, bins=2, equi_method=method)


def test_integer_special_value_lowest():
    df = pd.DataFrame({"v": [-1] * 10 + list(range(0, 100))})
    spec = [-1]
    nv = ck.NumVarBinning("v", spec_values=spec)
    s = nv.equi_binning(df, bins=5)
    assert nv.cut_points[0] == -1 and nv.cut_points[1] == -0.9
    assert str(s.cat.categories[0]) == "[-1.0, -0.9)"
    assert (s == s.cat.categories[0]).sum() == 10
    out = nv.apply_binning(pd.DataFrame({"v": [-5, -1, 50]}))
    assert out.isna().tolist() == [True, False, False]


def test_float_special_value_inside_range():
    rng = np.random.default_rng(2)
    x = np.round(rng.uniform(0, 1, 500), 4)
    x[:30] = 0.5
    nv = ck.NumVarBinning("v", spec_values=[0.5])
    s = nv.equi_binning(pd.DataFrame({"v": x}), bins=10)
    own = [c for c in s.cat.categories if c.left == 0.5][0]
    assert own.right == 0.501 and (s == own).sum() == (x == 0.5).sum()


def test_spec_values_none_and_sorting():
    df = pd.DataFrame({"v": np.arange(100.0)})
    a = ck.NumVarBinning("v", spec_values=None).equi_binning(df, bins=4)
    b = ck.NumVarBinning("v", spec_values=[]).equi_binning(df, bins=4)
    assert a.equals(b)
    spec = [50, 10]
    ck.NumVarBinning("v", spec_values=spec).calc_equi_cutpoints(df, bins=4)
    assert spec == [10, 50]


def test_higher_quantile_matches_pandas():
    rng = np.random.default_rng(8)
    x = pd.Series(rng.normal(size=3001))
    got = ck.NumVarBinning("v").calc_equi_cutpoints(pd.DataFrame({"v": x}), bins=37)
    ref = x.quantile(np.arange(1, 37) / 37, interpolation="higher").values
    np.testing.assert_array_equal(got, ref)
    got = ck.NumVarBinning("v").calc_equi_cutpoints(pd.DataFrame({"v": x}), bins=7, equi_method="equid")
    np.testing.assert_array_equal(got, np.arange(x.min(), x.max(), (x.max() - x.min()) / 7)[1:])


def test_numvar_errors():
    nv = ck.NumVarBinning("v")
    with pytest.raises(ValueError, match="^类self.cut_points变量为None。$"):
        nv.apply_binning(pd.DataFrame({"v": [1.0]}))
    with pytest.raises(ValueError, match="^v变量取值中出现NaN值$"):
        nv.calc_equi_cutpoints(pd.DataFrame({"v": [1.0, np.nan]}))


@pytest.mark.parametrize("label", ["a\x00b", "\ud800", 7])
def test_the_missing_value_message_shows_the_label_whole(label):
    # an object column index: pandas 3's text index cannot hold a lone surrogate
    df = pd.DataFrame({"v": [1.0, np.nan]})
    df.columns = pd.Index([label], dtype=object)
    with pytest.raises(ValueError) as err:
        ck.NumVarBinning(label).calc_equi_cutpoints(df)
    assert str(err.value) == f"{label}变量取值中出现NaN值"


@pytest.mark.parametrize("call", [
    lambda nv, df: nv.auto_binning(df, "y", equi_bins=5),
    lambda nv, df: nv.equi_binning(df, bins=5),
    lambda nv, df: nv.calc_equi_cutpoints(df, bins=5),
    lambda nv, df: nv.modify_cutpoints(df, [1.0]),
    lambda nv, df: nv.apt_binning(df, [1.0]),
], ids=["auto_binning", "equi_binning", "calc_equi_cutpoints", "modify_cutpoints",
        "apt_binning"])
def test_a_misspelt_column_is_named_before_anything_is_logged(call, root_lines):
    df = pd.DataFrame({"score": np.arange(20.0), "y": [0, 1] * 10})
    nv = ck.NumVarBinning("scroe")
    with pytest.raises(KeyError) as err:
        call(nv, df)
    assert err.value.args == ("var_name 'scroe' is not a column of df",)
    assert err.value.__context__ is None
    assert root_lines() == []
    fitted = ck.NumVarBinning("score")
    fitted.equi_binning(df, bins=4)
    fitted.var_name = "scroe"
    with pytest.raises(KeyError, match="var_name 'scroe' is not a column of df"):
        fitted.apply_binning(df)


def test_modify_cutpoints_cleans():
    df = pd.DataFrame({"v": [1.0, 2.0, 3.0, 8.0, 9.0]})
    nv = ck.NumVarBinning("v")
    got = nv.modify_cutpoints(df, [-5, 1.5, 1.5004, 4.0, 5.0, 20])
    # -5 and 20 out of range; 1.5004 rounds onto 1.5; the empty bin [4, 5) loses its
    # left edge and its range joins the bin below.
    assert list(got) == [-INF, 1.5, 5.0, INF]


def test_auto_binning_logs_and_min_count(root_lines):
    rng = np.random.default_rng(3)
    x = rng.normal(size=1000)
    df = pd.DataFrame({"v": x, "t": (rng.random(1000) < 0.3).astype(int)})
    nv = ck.NumVarBinning("v")
    s = nv.auto_binning(df, "t", equi_bins=50, binning_criteria="whatever")
    lines = root_lines()
    assert lines[:5] == [
        "\n---------------- [v : Auto binning] ----------------",
        "PARAMS: max_bins=10, min_cnt_in_bin=50.0, criteria=whatever",
        "-------- [v : EquiX Binning] --------",
        "PARAMS: bins=50, equi_method=equif",
        "-------- [v : Auto binning] --------",
    ]
    assert lines[-1].startswith("Chi2Merge: round=")
    assert s.value_counts().min() >= 50 and nv.bins == len(s.cat.categories) <= 10


def test_auto_binning_special_bins():
    rng = np.random.default_rng(5)
    x = rng.integers(0, 100, 2000).astype(float)
    x[:100] = -1
    x[100:200] = 30
    y = (rng.random(2000) < 0.2).astype(int)
    df = pd.DataFrame({"v": x, "t": y})
    nv = ck.NumVarBinning("v", spec_values=[-1, 30], spec_digit=3)
    s = nv.auto_binning(df, "t", max_bins=4, equi_bins=40)
    cps = list(nv.cut_points)
    assert cps[0] == -1 and 30 in cps and 30.001 in cps
    first = s.cat.categories[0]
    assert ((s == first) == (x == -1)).all()
    assert (s[x == 30].astype(str) == "[30.0, 30.001)").all() and (s == s[100]).sum() == (x == 30).sum()
    normal = [c for c in s.cat.categories if c.left not in (-1, 30)]
    assert len(normal) <= 3  # two merged bins, one of them split again at the special bin


def test_auto_binning_all_special(root_lines):
    df = pd.DataFrame({"v": [-1.0] * 50 + [-2.0] * 50, "t": [0, 1] * 50})
    nv = ck.NumVarBinning("v", spec_values=[-2, -1])
    s = nv.auto_binning(df, "t")
    assert "-------- [v : Auto binning] --------" not in root_lines()
    assert len(s.cat.categories) == 2 and s.notna().all()


# ---- chi2_binning ---------------------------------------------------------------------


def test_chi2_binning_defaults(scored):
    before = scored.copy()
    out, edges = ck.chi2_binning(scored, "x", tgt_name="y")
    pd.testing.assert_frame_equal(scored, before)
    assert list(out.index) == list(range(len(scored)))
    assert isinstance(edges, list) and edges == sorted(edges) and edges[-1] == INF
    lab = out["_bin_range"]
    assert lab.str.startswith("[").all() and lab.str.endswith(")").all()
    assert out["_bin_num"].dtype == object
    # Missing rows: the lowest bin, fillna's special bin.
    miss = out[scored["x"].isna().to_numpy()]
    assert miss["_bin_num"].eq(0).all() and miss["_bin_range"].eq("[-999999.0, -999998.99999)").all()
    # Every row's label is the interval holding its value.
    x = out["x"].fillna(-999999)
    lo = lab.str[1:].str.split(", ").str[0].astype(float)
    hi = lab.str[:-1].str.split(", ").str[1].astype(float)
    assert ((x >= lo) & (x < hi)).all()


def test_chi2_binning_descending(scored):
    up, e_up = ck.chi2_binning(scored, "x", tgt_name="y")
    down, e_down = ck.chi2_binning(scored, "x", tgt_name="y", ascending=False)
    assert e_up == e_down
    k = len(e_up) - 1
    assert (down["_bin_num"] == k - 1 - up["_bin_num"]).all()
    assert down["_bin_range"].str.startswith("(").all() and down["_bin_range"].str.endswith("]").all()
    top = down.loc[down["_bin_num"] == 0, "_bin_range"].iloc[0]
    assert top.startswith("(inf, ")


def test_chi2_binning_without_missing(scored):
    spec = [2.5, -3.0]
    out, edges = ck.chi2_binning(scored, "x", tgt_name="y", include_missing=False, spec_values=spec)
    assert out["_bin_num"].min() == 1 and out["x"].notna().all()
    assert list(out.index) == [i for i in range(len(scored)) if not np.isnan(scored["x"].iloc[i])]
    spec = [2.5, -3.0]
    ck.chi2_binning(scored, "x", tgt_name="y", include_missing=True, spec_values=spec)
    assert spec == [2.5, -3.0]


def test_chi2_binning_missing_target_is_refused(scored):
    df = scored.copy()
    df.loc[df.index[300], "y"] = np.nan
    before = df.copy()
    with pytest.raises(ValueError, match="target"):
        ck.chi2_binning(df, "x", tgt_name="y", include_missing=False)
    pd.testing.assert_frame_equal(df, before)
    with pytest.raises(KeyError):
        ck.chi2_binning(df, "x")


def test_chi2_binning_uses_exact_cut_points():
    df = pd.DataFrame({"x": np.r_[np.full(300, 1.0), np.full(300, 1.23456), np.full(300, 2.0)],
                       "y": np.r_[np.zeros(300), np.ones(300), np.zeros(300)].astype(int)})
    out, edges = ck.chi2_binning(df, "x", tgt_name="y", include_missing=False)
    assert 1.23456 in edges and 1.235 not in edges
    assert "[1.23456, 2.0)" in set(out["_bin_range"])
    again, _ = ck.run_binning(df[["x"]].copy(), "x", nbins=ck.get_bin_range_list(out), right=False,
                              ascending=True, include_missing=False)
    assert (again["bin_num"].astype(int).values == out["_bin_num"].astype(int).values).all()


def test_chi2_binning_init_points_and_fillna():
    df = pd.DataFrame({"x": [0.0] * 100 + [5.0] * 100 + [np.nan] * 50, "y": [0, 1] * 125})
    out, edges = ck.chi2_binning(df, "x", tgt_name="y", fillna=0)
    assert out.loc[out["x"].isna(), "_bin_range"].eq(out.loc[0, "_bin_range"]).all()
    # rates far apart, so that the merge keeps the two bins the starting points leave
    df = df.fillna(1.0).assign(y=[0, 1] * 50 + [1] * 100 + [0, 1] * 25)
    out, edges = ck.chi2_binning(df, "x", tgt_name="y", init_points=[2.0, 4.0],
                                 include_missing=False, min_bin_prop=0.0)
    assert edges == [-INF, 4.0, INF]  # [2, 4) holds no row and joins the bin below


# ---- super_binning with merging ------------------------------------------------------


def test_super_binning_chi2(scored):
    df = scored.copy()
    out, edges = ck.super_binning(df, "x", "y", chi2_method=True, return_edges=True)
    assert out is not df and "_bin_num" in df  # the caller keeps the first binning's columns
    assert df["_bin_range"].str.startswith("(").all()
    assert list(out.index) == list(range(len(df)))
    _, first = ck.run_binning(scored.copy(), "x", ascending=True)
    ref, ref_edges = ck.chi2_binning(scored, "x", tgt_name="y", init_points=list(first[1:-1]),
                                     init_equi_bins=5)
    assert edges == ref_edges and ref["_bin_range"].equals(out["_bin_range"])
    df = scored.copy()
    ck.super_binning(df, "x", "y", chi2_method=True, include_missing=False)
    pd.testing.assert_frame_equal(df, scored)


# ---- Binning class ---------------------------------------------------------------------


def test_binning_before_run_and_caps():
    df = pd.DataFrame({"x": np.arange(1000.0)})
    b = ck.Binning(df, "x", nbins=30, min_bin_prop=0.1)
    assert b.get_result() == (None, None) and b.get_result(return_edges=False) is None
    assert b.run_quick_binning() is b and b.nbins == 10
    b = ck.Binning(df, "x", nbins=30, min_bin_prop=0.01).run()
    assert b.nbins == 30 and len(b.bin_edges) - 1 <= 20
    assert list(df.columns) == ["x"]


def test_binning_quick_run_with_only_special_values():
    # Quick binning finds nothing to cut: the run fails, and the object holds
    # what the run had set by then (capped count, reduced frame, no edges).
    df = pd.DataFrame({"x": [-1.0] * 30 + [np.nan] * 10})
    b = ck.Binning(df, "x", nbins=30, include_missing=False, spec_values=[-1])
    with pytest.raises(ValueError, match="'x'"):
        b.run_quick_binning()
    assert b.bin_edges == [] and b.nbins == 20 and len(b.data) == 30 and b.result is None


def test_binning_quick_defaults():
    df = pd.DataFrame({"x": np.arange(1, 101.0)})
    res, edges = ck.Binning(df, "x", nbins=4, fillna=5).run().get_result()
    assert sorted(set(res["_bin_range"])) == sorted(["(-inf, 25.75]", "(25.75, 50.5]", "(50.5, 75.25]", "(75.25, inf]"])
    assert res.loc[0, "_bin_num"] == 0 and res.loc[99, "_bin_num"] == 3
    np.testing.assert_array_equal(edges, [-INF, 25.75, 50.5, 75.25, INF])
    b = ck.Binning(pd.DataFrame({"x": [np.nan] * 5}), "x").run()
    assert b.result["_bin_num"].tolist() == [0] * 5
    assert b.result["_bin_range"].eq("(-inf, -999999.0]").all()


def test_binning_chi2(scored):
    before = scored.copy()
    b = ck.Binning(scored, "x", "y", chi2_method=True, ascending=False).run()
    pd.testing.assert_frame_equal(scored, before)
    res, edges = b.get_result()
    assert res is b.data and isinstance(edges, list)
    assert list(res.index) == list(range(len(scored)))
    assert res["_bin_range"].str.startswith("(").all()
    top = res.loc[res["_bin_num"] == 0, "_bin_range"].iloc[0]
    low = res.loc[res["_bin_num"] == res["_bin_num"].max(), "_bin_range"].iloc[0]
    assert top.startswith("(inf, ") and low.endswith(", -999999.0]")
    spec = [1.5]
    b = ck.Binning(scored, "x", "y", chi2_method=True, include_missing=False, spec_values=spec).run()
    assert b.result["_bin_num"].min() == 1 and spec == [1.5]
    assert b.result["x"].notna().all()
