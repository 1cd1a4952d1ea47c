"""Greedy, chi-square and categorical fits, and the fit driver with its log lines."""
import logging
import math
import subprocess
import sys
from decimal import Decimal
from fractions import Fraction

import numpy as np
import pandas as pd
import pytest

import Orvane.WOE.Ordered_Bucketer as ob
from Orvane.WOE.Ordered_Bucketer import MonotoneWOEBinner, _chunk_fit_worker

LOGGER = "Orvane.WOE.Ordered_Bucketer"


def credit_frame(n=4000, seed=7):
    rng = np.random.default_rng(seed)
    x1 = rng.normal(size=n)
    x2 = rng.gamma(2.0, 2.0, size=n)
    logit = -1.5 + 0.8 * x1 - 0.2 * x2 + 0.6 * np.sin(3 * x1)
    y = (rng.random(n) < 1 / (1 + np.exp(-logit))).astype(int)
    df = pd.DataFrame({"x1": x1, "x2": np.round(x2, 1), "y": y})
    df.loc[rng.random(n) < 0.05, "x1"] = np.nan
    df.loc[rng.random(n) < 0.04, "x2"] = -1
    df["x3"] = rng.integers(0, 50, n)
    df["grade"] = pd.Series(rng.choice(list("ABCD"), n)).where(rng.random(n) > 0.05)
    return df


def check_fit(fit):
    wt = fit["woe_table"]
    assert fit["n_bins"] == len(wt)
    sv_iv = float(fit["sv_table"]["iv"].sum()) if len(fit["sv_table"]) else 0.0
    assert fit["iv"] == round(float(wt["iv"].sum()) + sv_iv, 6)
    assert fit["is_monotonic"] is MonotoneWOEBinner._is_monotone(wt.sort_values("bin")["woe"].values)


# ---- greedy fit ------------------------------------------------------------------

def test_greedy_fit_numeric_entry():
    df = credit_frame()
    b = MonotoneWOEBinner(["x1"], "y", special_values=[-1, None])
    fit = b._greedy_fit_one(df, "x1")
    assert list(fit) == ["edges", "woe_table", "sv_table", "iv", "is_monotonic", "n_bins"]
    assert fit["is_monotonic"] is True
    assert all(type(e) is np.float64 for e in fit["edges"])
    assert fit["edges"] == sorted(set(fit["edges"]))
    assert fit["sv_table"]["bin_label"].tolist() == ["[Missing]"]  # no -1 in x1
    check_fit(fit)
    # shares of special bins are taken against the whole frame
    assert fit["sv_table"].loc[0, "pct_bad"] == fit["sv_table"].loc[0, "bad"] / (df["y"].sum() + 1e-6)


@pytest.mark.parametrize("feat, target", [("x2", "y"), ("x3", "y"), ("x2", "y_nan")])
def test_greedy_fit_native_and_pandas_paths_agree(feat, target):
    # float, int and 0/1-with-missing targets on the native path; the object copy of the
    # column takes the pandas path
    df = credit_frame()
    df["y_nan"] = df["y"].where(df.index % 17 != 0)
    df["obj"] = df[feat].astype(object)
    b = MonotoneWOEBinner([feat], target, special_values=[-1, None], n_init_bins=25)
    for chi2 in (False, True):
        a = b._greedy_fit_one(df, feat, chi2, 0.95, 600)
        o = b._greedy_fit_one(df, "obj", chi2, 0.95, 600)
        assert [float(e) for e in a["edges"]] == [float(e) for e in o["edges"]]
        pd.testing.assert_frame_equal(a["woe_table"], o["woe_table"], check_exact=True)
        pd.testing.assert_frame_equal(a["sv_table"], o["sv_table"], check_exact=True)
        assert (a["iv"], a["n_bins"], a["is_monotonic"]) == (o["iv"], o["n_bins"], o["is_monotonic"])


@pytest.mark.parametrize("sv, label", [
    (Decimal(-1), "[sv=-1]"), (Fraction(-1), "[sv=-1]"), (complex(-1), "[sv=(-1+0j)]"),
    (np.True_, "[sv=True]"), (Decimal("0.1"), None), (b"-1", None),
])
def test_greedy_fit_special_values_of_other_number_types(sv, label):
    # a special value matches the rows that pandas' == matches, whatever its type
    df = credit_frame()
    value = {"[sv=True]": 1.0}.get(label, -1.0)
    b = MonotoneWOEBinner(["x2"], "y", special_values=[sv])
    fit = b._greedy_fit_one(df, "x2")
    held = int((df["x2"] == value).sum()) if label else 0
    assert fit["sv_table"].get("bin_label", pd.Series(dtype=object)).tolist() == ([label] if label else [])
    assert fit["woe_table"]["n"].sum() == df["x2"].notna().sum() - held


@pytest.mark.parametrize("values, n_init_bins, n_bins, rows", [
    ([1.0, 2, 3, 4, 5, 6, 7, 8, 9], 20, 1, 1),        # 9 values: one bin
    ([-1.0] * 12, 20, 1, 0),                           # every value special: empty table
    ([4.0] * 15, 20, 1, 1),                            # constant: one cut, one bin
    (list(range(30)), 1, 1, 1),                        # n_init_bins 1: no cut point
])
def test_greedy_fit_early_paths(values, n_init_bins, n_bins, rows):
    n = len(values)
    df = pd.DataFrame({"x": values, "y": [i % 2 for i in range(n)]})
    b = MonotoneWOEBinner(["x"], "y", n_init_bins=n_init_bins, special_values=[-1])
    fit = b._greedy_fit_one(df, "x")
    assert fit["n_bins"] == n_bins and len(fit["woe_table"]) == rows
    assert fit["is_monotonic"] is True
    if values[0] == 4.0:
        assert fit["edges"] == [4.0]
    elif n < 10 or n_init_bins == 1:
        assert fit["edges"] == []
    if rows == 0:
        assert list(fit["woe_table"].columns) == ["bin", "n", "bad", "good", "bad_rate",
                                                  "pct_bad", "pct_good", "woe", "iv"]
        assert fit["iv"] == round(float(fit["sv_table"]["iv"].sum()), 6)


@pytest.mark.parametrize("target", ["y", "y_nan"])
def test_greedy_fit_zero_cut_keeps_numpys_sign(target):
    # Among equal values a percentile reads whichever element numpy's partition
    # leaves there: with -0.0 and 0.0 in a column, a zero cut point carries
    # numpy's sign. min_n_bins 100 stops the passes before any merge.
    rng = np.random.default_rng(3)
    signs = set()
    for _ in range(30):
        n = int(rng.integers(40, 400))
        x = rng.choice([-0.0, 0.0], n)
        x[: n // 4] = -rng.random(n // 4) - 1
        x[-(n // 4):] = rng.random(n // 4) + 1
        rng.shuffle(x)
        y = (rng.random(n) < 0.3).astype(float)
        df = pd.DataFrame({"x": x, "y": y, "y_nan": np.where(rng.random(n) < 0.1, np.nan, y)})
        b = MonotoneWOEBinner(["x"], target, n_init_bins=4, min_n_bins=100)
        got = b._greedy_fit_one(df, "x")["edges"]
        want = np.unique(np.nanpercentile(x, [25.0, 50.0, 75.0])).tolist()
        assert [(v, math.copysign(1, v)) for v in got] == [(v, math.copysign(1, v)) for v in want]
        signs |= {math.copysign(1, v) for v in want if v == 0}
    assert signs == {-1.0, 1.0}  # both signs occur among the cases


def test_greedy_fit_keeps_monotone_quantile_cuts():
    rng = np.random.default_rng(0)
    x = rng.uniform(0, 1, 5000)
    df = pd.DataFrame({"x": x, "y": (rng.random(5000) < x).astype(int)})
    fit = MonotoneWOEBinner(["x"], "y", n_init_bins=5)._greedy_fit_one(df, "x")
    expected = np.unique(np.nanpercentile(x, np.linspace(0, 100, 6)[1:-1]))
    assert fit["edges"] == list(expected)


def test_greedy_merge_removes_the_cuts_between_the_chosen_bins():
    # Starting cuts 0, 0.6, 1.4, 2.2 leave (0, 0.6] empty: bins 0, 2, 3, 4 hold the
    # values 0, 1, 2, 3 with bad rates 10%, 20%, 50%, 45%. The single down-step is
    # bins 3 -> 4; merging it must join the values 2 and 3, not 1 and 2.
    x = [0] * 40 + [1] * 20 + [2] * 20 + [3] * 20
    y = [1] * 4 + [0] * 36 + [1] * 4 + [0] * 16 + [1] * 10 + [0] * 10 + [1] * 9 + [0] * 11
    df = pd.DataFrame({"x": np.array(x, float), "y": y})
    b = MonotoneWOEBinner(["x"], "y", n_init_bins=5)
    fit = b._greedy_fit_one(df, "x")
    assert fit["edges"] == pytest.approx([0.0, 0.6, 1.4])
    assert fit["woe_table"]["bin"].tolist() == [0, 2, 3]
    assert fit["woe_table"]["n"].tolist() == [40, 20, 40]
    assert fit["is_monotonic"] is True


def test_greedy_min_n_bins_bound():
    # three bins of non-monotone WOE (rates 10%, 50%, 20%)
    x = [0.0] * 10 + [1.0] * 10 + [2.0] * 10
    y = [1] + [0] * 9 + [1] * 5 + [0] * 5 + [1] * 2 + [0] * 8
    df = pd.DataFrame({"x": x, "y": y})
    fit = MonotoneWOEBinner(["x"], "y", n_init_bins=3, min_n_bins=3)._greedy_fit_one(df, "x")
    assert fit["n_bins"] == 2  # one merge is still made at exactly min_n_bins bins
    fit = MonotoneWOEBinner(["x"], "y", n_init_bins=3, min_n_bins=5)._greedy_fit_one(df, "x")
    assert fit["n_bins"] == 3 and fit["is_monotonic"] is False


def literal_greedy_edges(df, feat, target, n_init_bins, min_n_bins, eps=1e-6):
    """The greedy passes step by step on pandas tables (special values: none)."""
    normal = df[df[feat].notna()]
    edges = list(np.unique(np.nanpercentile(normal[feat], np.linspace(0, 100, n_init_bins + 1)[1:-1])))

    def table(e):
        bins = pd.cut(normal[feat], [-np.inf] + e + [np.inf], labels=False, right=True)
        tb, tg = normal[target].sum(), (normal[target] == 0).sum()
        rows = []
        for b in sorted(bins.dropna().unique()):
            g = normal[target][bins == b]
            pb, pg = g.sum() / (tb + eps), (g == 0).sum() / (tg + eps)
            rows.append((int(b), math.log((pb + eps) / (pg + eps))))
        return rows

    for _ in range(100):
        rows = table(edges)
        w = [r[1] for r in rows]
        if MonotoneWOEBinner._is_monotone(w) or len(edges) < min_n_bins - 1:
            break
        up = [(i, abs(w[i] - w[i - 1])) for i in range(1, len(w)) if w[i - 1] <= w[i]]
        down = [(i, abs(w[i] - w[i - 1])) for i in range(1, len(w)) if w[i - 1] >= w[i]]
        fix = up if len(up) < len(down) else down
        if not fix:
            break
        i = min(fix, key=lambda t: t[1])[0]
        del edges[rows[i - 1][0]:rows[i][0]]  # the cuts between the two chosen bins
    return edges


@pytest.mark.parametrize("seed, n_init_bins, min_n_bins, levels", [
    (1, 20, 2, 0), (2, 10, 3, 0), (3, 30, 2, 12), (4, 7, 4, 5), (5, 25, 2, 40), (6, 15, 1, 3),
])
def test_greedy_passes_match_the_documented_steps(seed, n_init_bins, min_n_bins, levels):
    # levels > 0: few distinct values, so equal WOE, empty intervals and ties occur
    rng = np.random.default_rng(seed)
    n = 3000
    x = rng.normal(size=n)
    if levels:
        x = np.floor((x - x.min()) / (x.max() - x.min()) * levels)
    y = (rng.random(n) < 1 / (1 + np.exp(-np.sin(2.5 * x)))).astype(int)
    df = pd.DataFrame({"x": x, "y": y})
    b = MonotoneWOEBinner(["x"], "y", n_init_bins=n_init_bins, min_n_bins=min_n_bins)
    fit = b._greedy_fit_one(df, "x")
    assert fit["edges"] == literal_greedy_edges(df, "x", "y", n_init_bins, min_n_bins)
    check_fit(fit)


# ---- chi-square post-merge --------------------------------------------------------

def literal_chi2_merge(df, feat, target, edges, chi2_p, size, min_n_bins, eps=1e-6):
    """The post-merge step by step through pandas, scipy and the documented sample."""
    from scipy.stats import chi2 as dist
    alpha, edges = 1.0 - chi2_p, list(edges)
    full = df[[feat, target]].dropna(subset=[feat])
    sample = full
    if len(full) > size:
        idx = []
        for _, g in full.groupby(target, sort=False):
            k = min(max(1, round(size * len(g) / len(full))), len(g))
            idx += g.sample(n=k, random_state=42).index.tolist()
        sample = full.loc[idx]
        if len(sample) < size:
            rest = full.drop(sample.index)
            extra = min(size - len(sample), len(rest))
            if extra > 0:
                sample = pd.concat([sample, rest.sample(extra, random_state=42)])
    cut = lambda d, e: pd.cut(d[feat], [-np.inf] + e + [np.inf], labels=False, right=True)

    def pval(e, bi):
        bins = cut(sample, e)
        gi, gj = sample[bins == bi][target], sample[bins == bi + 1][target]
        if len(gi) == 0 or len(gj) == 0:
            return 1.0
        t = np.array([[(gi == 1).sum(), (gi == 0).sum()], [(gj == 1).sum(), (gj == 0).sum()]], float)
        if t.sum() == 0:
            return 1.0
        ex = t.sum(axis=1, keepdims=True) * t.sum(axis=0, keepdims=True) / t.sum()
        return 0.0 if (ex == 0).any() else 1.0 - dist.cdf(float(((t - ex) ** 2 / ex).sum()), df=1)

    def woes(e):
        bins = cut(full, e)
        tb, tg = full[target].sum(), (full[target] == 0).sum()
        out = []
        for b in sorted(bins.dropna().unique()):
            g = full[target][bins == b]
            pb, pg = g.sum() / (tb + eps), (g == 0).sum() / (tg + eps)
            out.append(math.log((pb + eps) / (pg + eps)))
        return out

    forbidden = set()
    for _ in range(200):
        if len(edges) + 1 <= min_n_bins:
            break
        cands = [(bi, p) for bi, p in ((bi, pval(edges, bi)) for bi in range(len(edges)))
                 if p >= alpha and bi not in forbidden]
        if not cands:
            break
        best = max(cands, key=lambda c: c[1])[0]
        trial = edges[:best] + edges[best + 1:]
        if MonotoneWOEBinner._is_monotone(woes(trial)):
            edges = trial
            forbidden = {f - 1 if f > best else f for f in forbidden}
        else:
            forbidden.add(best)
    return edges


@pytest.mark.parametrize("size, chi2_p, min_n_bins", [(300, 0.99, 2), (1000, 0.9, 3), (50000, 0.99, 2)])
def test_chi2_merge_matches_the_documented_steps(size, chi2_p, min_n_bins):
    df = credit_frame(6000, seed=11)
    b = MonotoneWOEBinner(["x2"], "y", min_n_bins=min_n_bins, special_values=[-1])
    normal, _ = b._split_special(df, "x2")
    edges = list(np.unique(np.nanpercentile(normal["x2"], np.arange(5, 100, 5))))
    given = list(edges)
    got = b._chi2_merge_one(normal, "x2", edges, chi2_p, size)
    assert edges == given  # the caller's list is untouched
    assert got == literal_chi2_merge(normal, "x2", "y", edges, chi2_p, size, min_n_bins)
    assert len(got) + 1 >= min_n_bins


def test_chi2_merge_sample_ignores_index_labels():
    # The sample is drawn by row position: repeated index labels neither select
    # extra rows nor drop more than the drawn ones.
    df = credit_frame(5000, seed=5)
    b = MonotoneWOEBinner(["x2"], "y", special_values=[-1])
    normal, _ = b._split_special(df, "x2")
    edges = list(np.unique(np.nanpercentile(normal["x2"], np.arange(5, 100, 5))))
    unique = b._chi2_merge_one(normal.reset_index(drop=True), "x2", edges, 0.99, 700)
    repeated = normal.set_axis(np.arange(len(normal)) // 3)
    assert b._chi2_merge_one(repeated, "x2", edges, 0.99, 700) == unique


def test_chi2_merge_small_cases():
    b = MonotoneWOEBinner(["x"], "y")
    df = pd.DataFrame({"x": [1.0, 1, 2, 2, 5, 5, 6, 6], "y": [0, 0, 0, 0, 1, 0, 1, 1]})
    assert b._chi2_merge_one(df, "x", [], 0.99, 1000) == []
    edges = [1.0, 2.0, 3.0, 5.0]  # (2, 3] is empty: p = 1.0 for its two pairs
    assert b._chi2_merge_one(df, "x", edges, 0.99, 1000) == literal_chi2_merge(
        df, "x", "y", edges, 0.99, 1000, 2)
    # two bins with only good rows have p = 0.0 and stay apart; the other pair merges
    df = pd.DataFrame({"x": [1.0, 1, 2, 2, 3, 3], "y": [0, 0, 0, 0, 1, 1]})
    assert b._chi2_merge_one(df, "x", [1.0, 2.0], 0.99, 1000) == [1.0]
    assert b._chi2_merge_one(df, "x", [3.0], 0.5, 1000) == [3.0]  # already min_n_bins bins


def test_fit_with_chi2_records_run():
    df = credit_frame()
    b = MonotoneWOEBinner(["x1", "x2"], "y", special_values=[-1, None])
    b.fit(df, chi2_binning=True, chi2_p=0.95, chi2_init_size=800)
    assert (b._chi2_binning, b._chi2_p, b._chi2_init_size) == (True, 0.95, 800)
    for feat in ("x1", "x2"):
        check_fit(b._results[feat])
        plain = MonotoneWOEBinner(["x1", "x2"], "y", special_values=[-1, None])
        assert len(b._results[feat]["edges"]) <= len(plain._greedy_fit_one(df, feat)["edges"])


# ---- categorical fit --------------------------------------------------------------

def test_categorical_fit_entry():
    df = pd.DataFrame({"c": [3, 1, 2, 3, 1, np.nan, 2, -1], "y": [1, 0, 0, 1, 1, 0, np.nan, 1]})
    b = MonotoneWOEBinner([], "y", special_values=[-1], cate_feats=["c"])
    fit = b._greedy_fit_one(df, "c", chi2_binning=True)
    assert list(fit) == ["edges", "woe_table", "sv_table", "iv", "is_monotonic", "n_bins",
                         "is_categorical", "categories"]
    wt = fit["woe_table"]
    assert list(wt.columns) == ["bin", "cat_value", "bin_label", "n", "bad", "good", "bad_rate",
                                "pct_bad", "pct_good", "woe", "iv"]
    assert wt["bin_label"].tolist() == ["-1.0", "1.0", "2.0", "3.0"]  # -1 is an ordinary value
    assert wt["bin"].tolist() == [0, 1, 2, 3] and wt["n"].tolist() == [1, 2, 2, 2]
    assert fit["categories"] == [-1.0, 1.0, 2.0, 3.0] and fit["edges"] == []
    assert fit["sv_table"]["bin_label"].tolist() == ["[Missing]"]
    # category shares against the non-missing rows, the missing bin against all rows
    assert wt.loc[3, "pct_bad"] == 2 / (4 + 1e-6)
    assert fit["sv_table"].loc[0, "pct_good"] == 1 / (3 + 1e-6)
    check_fit(fit)


@pytest.mark.parametrize("values, labels", [
    ([10, 9, "a", 9], ["10", "9", "a"]),   # values that do not compare sort by text
    (["b", "a", "c"], ["a", "b", "c"]),
])
def test_categorical_sort_order(values, labels):
    df = pd.DataFrame({"c": values, "y": [0, 1] * (len(values) // 2) + [0] * (len(values) % 2)})
    fit = MonotoneWOEBinner([], "y", cate_feats=["c"])._categorical_fit_one(df, "c")
    assert fit["woe_table"]["bin_label"].tolist() == labels
    assert fit["sv_table"].shape == (0, 0)


def test_categorical_all_missing():
    df = pd.DataFrame({"c": [None, None, None], "y": [1, 0, 0]})
    fit = MonotoneWOEBinner([], "y", cate_feats=["c"])._categorical_fit_one(df, "c")
    assert len(fit["woe_table"]) == 0 and len(fit["woe_table"].columns) == 11
    assert (fit["n_bins"], fit["categories"], fit["is_monotonic"]) == (0, [], True)
    assert fit["iv"] == round(float(fit["sv_table"]["iv"].sum()), 6)


def test_sort_categories_static():
    assert MonotoneWOEBinner._sort_categories([3, 1, 2]) == [1, 2, 3]
    assert MonotoneWOEBinner._sort_categories([10, "a", 9]) == [10, 9, "a"]


# ---- fit driver -------------------------------------------------------------------

def fit_log(caplog, binner, df, **kw):
    caplog.clear()
    with caplog.at_level(logging.INFO, logger=LOGGER):
        binner.fit(df, **kw)
    return [r.getMessage() for r in caplog.records if r.name == LOGGER]


def test_fit_log_lines(caplog):
    df = credit_frame()
    long_name = "n" * 50
    df[long_name] = df["x3"]
    b = MonotoneWOEBinner(["x1", "x2", long_name], "y", special_values=[-1, None],
                          cate_feats=["grade", "grade"])
    lines = fit_log(caplog, b, df, chi2_binning=True, chi2_p=1, chi2_init_size=500.7)
    assert lines[0] == ("[MonotoneWOEBinner] 开始拟合 4 个特征， special_values=[-1, None]， "
                        "cate_feats=2个， chi2_binning=True (p=1.0, sample=500) ...")
    r = b._results
    for line, feat in zip(lines[1:5], ["x1", "x2", long_name, "grade"]):
        fit = r[feat]
        sv = f" | sv_bins={len(fit['sv_table'])}" if len(fit["sv_table"]) else ""
        cate = " | CATE" if fit.get("is_categorical") else ""
        assert line == (f"  ✓ {feat:<40} | n_bins={fit['n_bins']}{sv}{cate} | "
                        f"IV={fit['iv']:.4f} | mono={fit['is_monotonic']}")
    assert lines[3].startswith("  ✓ " + long_name + " | n_bins=")
    assert "| sv_bins=1 | CATE |" in lines[4]
    n_mono = sum(bool(v["is_monotonic"]) for v in r.values())
    assert lines[5] == f"[MonotoneWOEBinner] 拟合完成 (greedy+chi2): {n_mono}/4 个特征单调"
    assert len(lines) == 6
    lines = fit_log(caplog, MonotoneWOEBinner(["x1"], "y"), df)
    assert lines[0] == "[MonotoneWOEBinner] 开始拟合 1 个特征 ..."
    assert lines[-1].startswith("[MonotoneWOEBinner] 拟合完成 (greedy): ")


def test_fit_records_training_facts_and_feature_order():
    df = credit_frame()
    df["a"], df["b"], df["c"] = df["x1"], df["grade"], df["grade"]
    b = MonotoneWOEBinner(["a", "b", "a"], "y", cate_feats=["b", "c"])
    assert b.fit(df) is b
    assert list(b._results) == ["a", "b", "c"]
    assert b._results["b"]["is_categorical"] is True and "is_categorical" not in b._results["a"]
    assert (b._train_n, b._bad_rate, b._is_fitted) == (len(df), float(df["y"].mean()), True)
    assert (b._chi2_binning, b._chi2_p, b._chi2_init_size) == (False, 0.99, 1000)


@pytest.mark.parametrize("n_jobs", [1, 3])
@pytest.mark.parametrize("rows, share", [(1, 1.0), (7, 0.4), (3_000_001, 0.1), (2_500_000, 0.0)])
def test_fit_bad_rate_is_pandas_mean_for_every_target_dtype(rows, share, n_jobs):
    # a 0/1 int64 or bool target is counted natively (on threads above 2^20 rows)
    rng = np.random.default_rng(rows)
    y = rng.random(rows) < share
    for target in (y.astype(np.int64), y, y.astype(np.float64)):
        df = pd.DataFrame({"x": rng.random(rows), "y": target})
        b = MonotoneWOEBinner([], "y").fit(df, n_jobs=n_jobs)
        want = df["y"].mean()
        assert type(b._bad_rate) is type(want) and float(b._bad_rate).hex() == float(want).hex()


@pytest.mark.parametrize("jobs", [2, 3, -3, 64])
def test_fit_threads_match_callers_thread(caplog, jobs):
    df = credit_frame()
    df["txt"] = np.where(df["x3"] > 25, "hi", "lo")  # numeric feature that fails
    df["x4"] = np.where(df["x1"] > 1.5, np.inf, df["x1"])  # infinite values: pandas path
    feats = ["x1", "txt", "x2", "x3", "x4"]
    logs = []
    fits = []
    for n_jobs in (1, jobs):
        b = MonotoneWOEBinner(feats, "y", special_values=[-1, None], cate_feats=["grade"])
        logs.append(fit_log(caplog, b, df, chi2_binning=True, chi2_init_size=700, n_jobs=n_jobs))
        fits.append(b._results)
    assert logs[0] == logs[1]
    # x4: an infinite percentile gives a NaN cut point, which pandas refuses
    assert list(fits[0]) == list(fits[1]) == ["x1", "x2", "x3", "grade"]
    for feat in fits[0]:
        a, c = fits[0][feat], fits[1][feat]
        assert list(a) == list(c)
        for key in a:
            if isinstance(a[key], pd.DataFrame):
                pd.testing.assert_frame_equal(a[key], c[key], check_exact=True)
            else:
                assert a[key] == c[key]
    assert logs[0][2].startswith("  ✗ txt: 拟合失败 — ")
    assert logs[0][5] == "  ✗ x4: 拟合失败 — bins must increase monotonically."


def test_fit_failure_isolation(caplog, capsys):
    df = credit_frame()
    df["txt"] = np.where(df["x1"] > 0, "hi", "lo")  # text given as a numeric feature
    b = MonotoneWOEBinner(["txt", "x2"], "y")
    lines = fit_log(caplog, b, df)
    shown = f"variable 'txt' is not numeric (dtype {df['txt'].dtype})"  # object, or str on pandas 3
    assert lines[1] == f"  ✗ txt: 拟合失败 — {shown}"
    assert capsys.readouterr().out.endswith(f"TypeError: {shown}\n\n")
    assert list(b._results) == ["x2"] and b._is_fitted is True
    assert lines[-1] == f"[MonotoneWOEBinner] 拟合完成 (greedy): {int(b._results['x2']['is_monotonic'])}/1 个特征单调"


@pytest.mark.parametrize("n_jobs", [1, 2])
def test_fit_eps_zero_bin_without_good_rows_fails(caplog, capsys, n_jobs):
    # eps 0 and a bin holding only bad rows: the WOE ratio divides by zero and
    # the feature fails instead of carrying an infinite WOE
    df = pd.DataFrame({"x": np.arange(40.0), "c": ["a"] * 30 + ["z"] * 10,
                       "y": [0, 1] * 15 + [1] * 10})
    b = MonotoneWOEBinner(["x"], "y", eps=0, n_init_bins=4, cate_feats=["c"])
    lines = fit_log(caplog, b, df, n_jobs=n_jobs)
    assert lines[1:3] == ["  ✗ x: 拟合失败 — float division by zero",
                          "  ✗ c: 拟合失败 — float division by zero"]
    assert capsys.readouterr().out.count("ZeroDivisionError: float division by zero\n") == 2
    assert b._results == {}


@pytest.mark.parametrize("n_jobs", [1, 2])
def test_fit_failure_traceback_and_kept_entries(caplog, capsys, n_jobs):
    class Flaky(MonotoneWOEBinner):
        fail = False

        def _greedy_fit_one(self, df, feat, chi2_binning=False, chi2_p=0.99,
                            chi2_init_size=1000):
            if self.fail and feat == "x2":
                raise KeyError("boom")
            return super()._greedy_fit_one(df, feat, chi2_binning, chi2_p, chi2_init_size)

    df = credit_frame()
    b = Flaky(["x1", "x2"], "y", special_values=[-1])
    b.fit(df, n_jobs=n_jobs)
    first = b._results["x2"]
    capsys.readouterr()
    b.fail = True
    lines = fit_log(caplog, b, df, n_jobs=n_jobs)
    assert lines[2] == "  ✗ x2: 拟合失败 — 'boom'"
    out = capsys.readouterr().out
    assert out.startswith("Traceback (most recent call last):\n")
    assert 'raise KeyError("boom")' in out and out.endswith("KeyError: 'boom'\n\n")
    assert b._results["x2"] is first  # the earlier entry stays
    assert lines[-1].endswith(f"/2 个特征单调")


def test_fit_every_feature_failing_and_empty_lists(caplog):
    df = credit_frame()
    df["s1"] = "a" * 3
    b = MonotoneWOEBinner(["s1"], "y")
    df["s1"] = [str(i) for i in range(len(df))]
    lines = fit_log(caplog, b, df, n_jobs=2)
    assert lines[-1] == "[MonotoneWOEBinner] 拟合完成 (greedy): 0/0 个特征单调"
    assert b._is_fitted is True
    for n_jobs in (1, 2):
        lines = fit_log(caplog, MonotoneWOEBinner([], "y"), df, n_jobs=n_jobs)
        assert lines == ["[MonotoneWOEBinner] 开始拟合 0 个特征 ...",
                         "[MonotoneWOEBinner] 拟合完成 (greedy): 0/0 个特征单调"]


def _small_frame():
    return pd.DataFrame({"x": np.arange(12.0), "c": list("ab") * 6, "y": [0, 1] * 6})


NO_ROWS = "nothing to fit: no row holds a value of {!r}"
NO_GOOD = "nothing to fit: the rows of {!r} hold no good row (target 0); WOE needs bad and good rows"
NO_BAD = "nothing to fit: the rows of {!r} hold no bad row (target 1); WOE needs bad and good rows"


@pytest.mark.parametrize("n_jobs", [1, 2])
@pytest.mark.parametrize("case, frame, why", [
    ("no rows", lambda d: d.iloc[:0], {"x": NO_ROWS, "c": NO_ROWS}),
    ("one row", lambda d: d.iloc[[1]], {"x": NO_GOOD, "c": NO_GOOD}),
    ("good rows only", lambda d: d.assign(y=0), {"x": NO_BAD, "c": NO_BAD}),
    # every value missing and no missing bin: the numeric bins hold nothing, while the
    # categorical feature keeps its [Missing] bin
    ("values all missing", lambda d: d.assign(x=np.nan, c=None), {"x": NO_ROWS}),
])
def test_fit_nothing_to_fit_fails_like_a_failed_feature(caplog, capsys, n_jobs, case, frame, why):
    df = frame(_small_frame())
    b = MonotoneWOEBinner(["x"], "y", cate_feats=["c"])
    lines = fit_log(caplog, b, df, n_jobs=n_jobs)
    failed = [f"  ✗ {f}: 拟合失败 — {text.format(f)}" for f, text in why.items()]
    assert [ln for ln in lines if ln.startswith("  ✗")] == failed
    assert not any(ln.startswith(f"  ✓ {f} ") for f in why for ln in lines)
    assert capsys.readouterr().out.count("ValueError: nothing to fit") == len(why)
    fitted = [f for f in ("x", "c") if f not in why]
    assert list(b._results) == fitted and b._is_fitted is True
    assert lines[-1].endswith(f"/{len(fitted)} 个特征单调")
    if fitted:
        assert b.iv_summary["feature"].tolist() == fitted
    assert [c for c in b.apply_woe(df).columns if c.endswith("_woe")] == [f + "_woe" for f in fitted]


def test_fit_frame_checks():
    df = credit_frame()
    b = MonotoneWOEBinner(["x1", "x9", "x10"], "y")
    with pytest.raises(ValueError, match=r"^以下特征列不在 DataFrame 中: \['x9', 'x10'\]$"):
        b.fit(df)
    assert not hasattr(b, "_train_n")
    with pytest.raises(ValueError, match="^目标列 'bad' 不在 DataFrame 中$"):
        MonotoneWOEBinner(["x1"], "bad").fit(df)


def test_fit_n_jobs_zero(caplog):
    df = credit_frame()
    b = MonotoneWOEBinner(["x1"], "y")
    caplog.clear()
    with caplog.at_level(logging.INFO, logger=LOGGER):
        with pytest.raises(ValueError, match="^n_jobs 不能为 0；请使用正整数或 -1（全部核心）$"):
            b.fit(df.iloc[:100], n_jobs=0)
    assert [r.getMessage() for r in caplog.records] == ["[MonotoneWOEBinner] 开始拟合 1 个特征 ..."]
    assert b._train_n == 100 and b._is_fitted is False


@pytest.mark.parametrize("n_jobs", [10**20, -10**20])
def test_fit_n_jobs_beyond_64_bits(n_jobs):
    # more workers than features: one feature per chunk; negative: one worker per CPU
    df = credit_frame(600)
    fits = []
    for jobs in (1, n_jobs):
        b = MonotoneWOEBinner(["x1", "x2", "x3"], "y", cate_feats=["grade"]).fit(df, n_jobs=jobs)
        fits.append(b._results)
    assert list(fits[0]) == list(fits[1]) == ["x1", "x2", "x3", "grade"]
    for feat in fits[0]:
        pd.testing.assert_frame_equal(fits[0][feat]["woe_table"], fits[1][feat]["woe_table"])


def test_chunk_fit_worker():
    df = credit_frame()
    df["txt"] = "z"
    df.loc[:20, "txt"] = "q"
    b = MonotoneWOEBinner(["x1"], "y")
    results, errors = _chunk_fit_worker((b, df, ["x1", "txt", "nope"], False, 0.99, 1000))
    assert list(results) == ["x1"] and list(errors) == ["txt", "nope"]
    exc, text = errors["nope"]
    assert isinstance(exc, KeyError) and text.startswith("Traceback (most recent call last):")
    pd.testing.assert_frame_equal(results["x1"]["woe_table"], b._greedy_fit_one(df, "x1")["woe_table"])


# ---- module set-up (fresh interpreters) --------------------------------------------

def run_fresh(code):
    return subprocess.run([sys.executable, "-c", code], capture_output=True, text=True,
                          env={**__import__("os").environ, "MPLBACKEND": ""}, check=True)


def test_load_effects_in_fresh_interpreter(tmp_path):
    out = run_fresh(
        "import warnings, matplotlib\n"
        "import Orvane.WOE.Ordered_Bucketer as m\n"
        "warnings.warn('should be silenced')\n"
        "print(matplotlib.get_backend(), matplotlib.rcParams['font.family'], m.logger.name,\n"
        "      m.logger.handlers, repr(m._CATE_GROUP_SEP))\n"
        "print(list(m.MonotoneWOEBinner.__dict__)[2:6])\n")
    assert out.stderr == ""
    first, second = out.stdout.lower().splitlines()
    assert first == "agg ['dejavu sans'] orvane.woe.ordered_bucketer [] ' | '"
    assert second == "['__init__', '_split_special', '_cat_to_bin_map', '_split_special_for_plot']"


def test_scipy_missing_with_chi2(tmp_path):
    out = run_fresh(
        "import sys; sys.modules['scipy'] = None\n"
        "import pandas as pd\n"
        "from Orvane.WOE.Ordered_Bucketer import MonotoneWOEBinner\n"
        "b = MonotoneWOEBinner(['x'], 'y')\n"
        "df = pd.DataFrame({'x': range(20), 'y': [0, 1] * 10})\n"
        "try:\n"
        "    b.fit(df, chi2_binning=True)\n"
        "except ImportError as e:\n"
        "    print(e, type(e.__context__).__name__, hasattr(b, '_train_n'))\n"
        "b.fit(df)\n"
        "print(b._is_fitted)\n")
    assert out.stdout.splitlines() == [
        "chi2_binning=True 需要 scipy，请先安装: pip install scipy ModuleNotFoundError False", "True"]
