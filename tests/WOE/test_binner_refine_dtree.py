"""refine_dtree of MonotoneWOEBinner, with _dtree_edges and _monotone_merge_edges."""
import copy
import logging

import numpy as np
import pandas as pd
import pytest

from Orvane.WOE.Ordered_Bucketer import MonotoneWOEBinner as B

LOGGER = "Orvane.WOE.Ordered_Bucketer"


def bins_frame(bad_counts, n=20):
    """x = 1, 2, ... with n rows each and the given number of bad rows per value."""
    x, y = [], []
    for i, bad in enumerate(bad_counts, start=1):
        x += [float(i)] * n
        y += [1] * bad + [0] * (n - bad)
    return pd.DataFrame({"x": x, "y": y})


def cuts_for(k):
    return [i + 0.5 for i in range(1, k)]


@pytest.mark.parametrize(
    "bad_counts, expected",
    [
        ([6, 6, 2, 8], [1.5, 2.5]),  # WOE .3 .3 .1 .4 shape: the third step removes cut 2
        ([10, 4, 12, 18, 19], [1.5, 4.5]),  # first step sets the direction, never a majority
        ([5, 5, 5], [1.5, 2.5]),  # equal WOE is monotone
        ([2, 5, 9, 14], [1.5, 2.5, 3.5]),
        ([9, 3], [1.5]),  # two bins are always monotone
    ],
)
def test_monotone_merge_edges(bad_counts, expected):
    df = bins_frame(bad_counts)
    edges = cuts_for(len(bad_counts))
    given = list(edges)
    assert B._monotone_merge_edges(df, "x", "y", edges, 1e-6) == expected
    assert edges == given


def test_monotone_merge_edges_cases():
    df = bins_frame([6, 6, 2, 8])
    assert B._monotone_merge_edges(df, "x", "y", [], 1e-6) == []
    assert B._monotone_merge_edges(df.iloc[:0], "x", "y", [1.5], 1e-6) == [1.5]
    df_nan = df.copy()
    df_nan.loc[:5, "x"] = np.nan
    assert B._monotone_merge_edges(df_nan, "x", "y", [1.5, 2.5, 3.5], 1e-6) == [1.5, 3.5]
    with pytest.raises(ZeroDivisionError, match="float division"):
        B._monotone_merge_edges(bins_frame([6, 20, 2]), "x", "y", [1.5, 2.5], 0)
    with pytest.raises(ValueError):
        B._monotone_merge_edges(df, "x", "y", [2.5, 1.5], 1e-6)
    with pytest.raises(TypeError, match="Argument 'edges' has incorrect type"):
        B._monotone_merge_edges(df, "x", "y", (1.5,), 1e-6)
    with pytest.raises(TypeError, match="Argument 'feat' has incorrect type"):
        B._monotone_merge_edges(df, 1, "y", [1.5], 1e-6)


def test_dtree_edges():
    rng = np.random.default_rng(0)
    x = rng.normal(size=2000)
    df = pd.DataFrame({"x": x, "y": (rng.random(2000) < 1 / (1 + np.exp(-2 * x))).astype(int)})
    edges = B._dtree_edges(df, "x", "y", 5, 0.05)
    assert 1 <= len(edges) <= 4 and edges == sorted(set(edges))
    assert all(type(e) is float for e in edges)
    assert len(B._dtree_edges(df, "x", "y", 2.9, 0.05)) == 1
    assert B._dtree_edges(df.iloc[:3], "x", "y", 5, 1) == []
    assert B._dtree_edges(df.assign(x=1.0), "x", "y", 5, 0.05) == []
    assert B._dtree_edges(df.assign(y=0), "x", "y", 5, 0.05) == []
    with pytest.raises(TypeError, match="Argument 'target_col' has incorrect type"):
        B._dtree_edges(df, "x", None, 5, 0.05)


@pytest.fixture(scope="module")
def data():
    rng = np.random.default_rng(11)
    n = 5000
    df = pd.DataFrame({f"x{i}": rng.normal(size=n) for i in range(3)})
    df["c"] = rng.choice(list("PQ"), size=n)
    logit = -1.5 + 1.1 * df["x0"] + 0.5 * df["x1"] ** 2 - 0.4 * df["x2"]
    df["y"] = (rng.random(n) < 1 / (1 + np.exp(-logit))).astype(int)
    df.loc[df.sample(250, random_state=3).index, "x0"] = np.nan
    return df


@pytest.fixture(scope="module")
def fitted(data):
    b = B(["x0", "x1", "x2"], "y", special_values=[None], cate_feats=["c"])
    logging.getLogger(LOGGER).disabled = True
    try:
        return b.fit(data)
    finally:
        logging.getLogger(LOGGER).disabled = False


def run(b, caplog, *args, **kw):
    caplog.clear()
    with caplog.at_level(logging.INFO, logger=LOGGER):
        assert b.refine_dtree(*args, **kw) is b
    return [r.getMessage() for r in caplog.records]


def test_refine_in_place(fitted, data, caplog):
    b = copy.deepcopy(fitted)
    recs = dict(b._results)
    sv = b._results["x0"]["sv_table"]
    before = {f: r["n_bins"] for f, r in recs.items()}
    msgs = run(b, caplog, data, max_bins=5)
    assert msgs[0] == "[refine_dtree] 跳过 1 个类别特征（不适用决策树重分箱）"
    assert msgs[1] == ("[refine_dtree] 对 3 个特征做决策树重分箱 (max_bins=5, min_samples_leaf=0.05, "
                       "monotone=True, n_jobs=1) ...")
    assert msgs[-1] == "[refine_dtree] 完成，3 个特征处理完毕"
    for i, f in enumerate(["x0", "x1", "x2"]):
        r = b._results[f]
        assert r is recs[f] and list(r) == list(fitted._results[f])
        assert len(r["edges"]) <= 4 and r["is_monotonic"]
        assert r["n_bins"] == len(r["woe_table"])
        sv_iv = float(r["sv_table"]["iv"].sum()) if len(r["sv_table"]) else 0.0
        assert r["iv"] == round(float(r["woe_table"]["iv"].sum()) + sv_iv, 6)
        assert msgs[2 + i] == (f"  ✓ {f:<40s} | bins: {before[f]} → {r['n_bins']} | "
                               f"IV={r['iv']:.4f} | mono={r['is_monotonic']}")
    assert b._results["x0"]["sv_table"] is sv
    normal = data[data["x1"].notna()]
    plain = copy.deepcopy(fitted).refine_dtree(data, ["x1"], max_bins=5, monotone=False)
    assert plain._results["x1"]["edges"] == B._dtree_edges(normal, "x1", "y", 5, 0.05)


def test_whole_row_min_samples_leaf_reaches_the_tree(fitted, data, caplog, capsys):
    b = copy.deepcopy(fitted)
    msgs = run(b, caplog, data, ["x0"], 4, 20)
    assert "min_samples_leaf=20.0" in msgs[0]
    assert msgs[1].startswith("  ✓ x0")
    assert capsys.readouterr().out == ""


@pytest.mark.parametrize("n_jobs", [2, -1])
def test_threads_match_callers_thread(fitted, data, caplog, capsys, n_jobs):
    base = copy.deepcopy(fitted)
    base._results["gone"] = copy.deepcopy(base._results["x2"])
    a, b = copy.deepcopy(base), copy.deepcopy(base)
    feats = ["x0", "gone", "x1", "x2"]
    serial = run(a, caplog, data, feats, 4)
    s_out = capsys.readouterr().out
    threaded = run(b, caplog, data, feats, 4, n_jobs=n_jobs)
    t_out = capsys.readouterr().out
    assert threaded[0].endswith(f"n_jobs={n_jobs}) ...") and serial[1:] == threaded[1:]
    assert threaded[2] == "  ✗ gone: dtree 重分箱失败 — 'gone'"
    assert "KeyError" in s_out and s_out == t_out
    for f in feats:
        assert a._results[f]["edges"] == b._results[f]["edges"]
        pd.testing.assert_frame_equal(a._results[f]["woe_table"], b._results[f]["woe_table"])
    assert b._results["gone"]["edges"] == base._results["gone"]["edges"]


def test_few_rows_and_empty_normal_part(caplog):
    df = pd.DataFrame({"x": [1.0, 2.0, 3.0, np.nan, np.nan], "y": [0, 1, 0, 1, 0]})
    b = B(["x"], "y", special_values=[None])
    b._results = {"x": {"edges": [1.5], "woe_table": pd.DataFrame(),
                        "sv_table": pd.DataFrame({"bin_label": ["[Missing]"], "iv": [0.25]}),
                        "iv": 0.0, "is_monotonic": True, "n_bins": 2}}
    b._is_fitted = True
    b.refine_dtree(df)
    r = b._results["x"]
    assert r["edges"] == [] and r["n_bins"] == 1
    b.refine_dtree(df.assign(x=np.nan))
    assert r["n_bins"] == 0 and r["is_monotonic"] and r["iv"] == 0.25


def test_checks_and_selection(fitted, data, caplog):
    b = copy.deepcopy(fitted)
    with pytest.raises(ValueError, match="n_jobs 不能为 0"):
        b.refine_dtree(data, n_jobs=0)
    with pytest.raises(ValueError, match=r"以下特征尚未拟合，无法做 dtree 重分箱: \['q'\]"):
        b.refine_dtree(data, ["x0", "q"])
    with pytest.raises(ValueError, match="目标列 'y' 不在 DataFrame 中"):
        b.refine_dtree(data[["x0"]])
    with pytest.raises(TypeError, match="Argument 'max_bins' has incorrect type"):
        b.refine_dtree(data, max_bins="6")
    with pytest.raises(RuntimeError, match="请先调用 fit"):
        B(["x0"], "y").refine_dtree(data)
    assert b._results["x0"]["edges"] == fitted._results["x0"]["edges"]
    assert run(b, caplog, data, ["c"]) == [
        "[refine_dtree] 跳过 1 个类别特征（不适用决策树重分箱）",
        "[refine_dtree] 对 0 个特征做决策树重分箱 (max_bins=6, min_samples_leaf=0.05, "
        "monotone=True, n_jobs=1) ...",
        "[refine_dtree] 完成，0 个特征处理完毕"]
