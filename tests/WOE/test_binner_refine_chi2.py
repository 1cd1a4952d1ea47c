"""refine_chi2 of MonotoneWOEBinner and its chunk worker."""
import copy
import logging

import numpy as np
import pandas as pd
import pytest

from Orvane.WOE import Ordered_Bucketer as ob
from Orvane.WOE.Ordered_Bucketer import MonotoneWOEBinner as B

LOGGER = "Orvane.WOE.Ordered_Bucketer"
NUMERIC = ["x0", "x1", "x2", "flat"]


@pytest.fixture(scope="module")
def data():
    rng = np.random.default_rng(7)
    n = 6000
    df = pd.DataFrame({f"x{i}": rng.normal(size=n) for i in range(3)})
    df["flat"] = 1.0
    df["c"] = rng.choice(list("PQR"), size=n)
    logit = -1.5 + 1.2 * df["x0"] + 0.6 * df["x1"] + 0.2 * df["x2"]
    df["y"] = (rng.random(n) < 1 / (1 + np.exp(-logit))).astype(int)
    df.loc[df.sample(300, random_state=1).index, "x0"] = np.nan
    df.loc[df.sample(200, random_state=2).index, "x1"] = -1
    return df


@pytest.fixture(scope="module")
def fitted(data):
    b = B(NUMERIC, "y", special_values=[-1, None], cate_feats=["c"])
    logging.getLogger(LOGGER).disabled = True
    try:
        b.fit(data)
    finally:
        logging.getLogger(LOGGER).disabled = False
    # A one-bin record: no cut points to merge.
    flat = b._results["flat"]
    flat["edges"] = []
    flat["woe_table"], iv = b._compute_woe_table(data, "flat", [])
    flat["n_bins"] = len(flat["woe_table"])
    return b


def fresh(fitted):
    return copy.deepcopy(fitted)


def run(b, caplog, *args, **kw):
    caplog.clear()
    with caplog.at_level(logging.INFO, logger=LOGGER):
        out = b.refine_chi2(*args, **kw)
    assert out is b
    return [r.getMessage() for r in caplog.records]


def test_refines_numeric_features_in_place(fitted, data, caplog):
    b = fresh(fitted)
    recs = {f: b._results[f] for f in b._results}
    sv_tables = {f: r["sv_table"] for f, r in recs.items()}
    before = {f: (list(r["edges"]), r["n_bins"]) for f, r in recs.items()}
    msgs = run(b, caplog, data, chi2_p=0.9)
    assert msgs[0] == "[refine_chi2] 跳过 1 个类别特征（不适用卡方合并）"
    assert msgs[1] == "[refine_chi2] 对 4 个特征做卡方后合并 (chi2_p=0.9, sample=1000, n_jobs=1) ..."
    assert msgs[-1] == "[refine_chi2] 完成，3/4 个特征参与合并"
    assert msgs[5] == "  - " + "flat".ljust(40) + " | 仅 1 箱，跳过卡方合并"
    for i, f in enumerate(["x0", "x1", "x2"]):
        r = b._results[f]
        assert r is recs[f] and r["sv_table"] is sv_tables[f]
        assert list(r) == list(fitted._results[f])
        assert set(r["edges"]) <= set(before[f][0])
        assert r["n_bins"] == len(r["woe_table"]) == len(r["edges"]) + 1
        sv_iv = float(r["sv_table"]["iv"].sum()) if len(r["sv_table"]) else 0.0
        assert r["iv"] == round(float(r["woe_table"]["iv"].sum()) + sv_iv, 6)
        assert msgs[2 + i] == (f"  ✓ {f:<40s} | bins: {before[f][1]} → {r['n_bins']} | "
                               f"IV={r['iv']:.4f} | mono={r['is_monotonic']}")
    assert (b._chi2_binning, b._chi2_p, b._chi2_init_size) == (True, 0.9, 1000)
    # A later call starts from the cut points this one left.
    left = {f: list(b._results[f]["edges"]) for f in NUMERIC}
    run(b, caplog, data, chi2_p=0.99)
    for f in NUMERIC:
        assert set(b._results[f]["edges"]) <= set(left[f])


@pytest.mark.parametrize("n_jobs", [2, 3, -1, 2.7])
def test_threads_match_callers_thread(fitted, data, caplog, capsys, n_jobs):
    feats = ["x0", "x1", "missing_col", "x2", "flat"]
    fitted_ = fresh(fitted)
    fitted_._results["missing_col"] = copy.deepcopy(fitted_._results["x2"])
    a, b = fresh(fitted_), fresh(fitted_)
    serial = run(a, caplog, data, feats, 0.95, 500)
    serial_out = capsys.readouterr().out
    threaded = run(b, caplog, data, feats, 0.95, 500, n_jobs)
    threaded_out = capsys.readouterr().out
    assert threaded[0].endswith(f"n_jobs={int(n_jobs)}) ...")
    assert serial[1:] == threaded[1:]
    assert serial_out == threaded_out and "KeyError" in serial_out
    assert threaded[3] == "  ✗ missing_col: chi2 合并失败 — 'missing_col'"
    assert threaded[-1] == "[refine_chi2] 完成，4/5 个特征参与合并"
    for f in feats:
        ra, rb = a._results[f], b._results[f]
        assert ra["edges"] == rb["edges"] and ra["iv"] == rb["iv"]
        pd.testing.assert_frame_equal(ra["woe_table"], rb["woe_table"])
    # The failed feature keeps its record.
    assert b._results["missing_col"]["edges"] == fitted_._results["missing_col"]["edges"]


@pytest.mark.parametrize("n_jobs", [1, 2])
def test_nothing_to_refine(fitted, data, caplog, n_jobs):
    b = fresh(fitted)
    assert run(b, caplog, data, ["c"], n_jobs=n_jobs) == [
        "[refine_chi2] 跳过 1 个类别特征（不适用卡方合并）",
        f"[refine_chi2] 对 0 个特征做卡方后合并 (chi2_p=0.99, sample=1000, n_jobs={n_jobs}) ...",
        "[refine_chi2] 完成，0/0 个特征参与合并"]
    assert b._chi2_binning is True
    assert run(b, caplog, data, [], 1, n_jobs=n_jobs)[1:] == ["[refine_chi2] 完成，0/0 个特征参与合并"]
    assert b._chi2_p == 1.0


def test_checks_before_any_change(fitted, data, caplog):
    b = fresh(fitted)
    edges = {f: list(r["edges"]) for f, r in b._results.items()}
    with pytest.raises(ValueError, match=r"n_jobs 不能为 0；请使用正整数或 -1（全部核心）"):
        b.refine_chi2(data, n_jobs=0)
    with pytest.raises(ValueError, match=r"以下特征尚未拟合，无法做 chi2 合并: \['x9', 'x8'\]"):
        b.refine_chi2(data, ["x0", "x9", "c", "x8"])
    with pytest.raises(ValueError, match="目标列 'y' 不在 DataFrame 中"):
        b.refine_chi2(data.drop(columns="y"))
    with pytest.raises(TypeError, match="Argument 'features' has incorrect type"):
        b.refine_chi2(data, "x0")
    with pytest.raises(TypeError, match="Argument 'chi2_init_size' has incorrect type"):
        b.refine_chi2(data, chi2_init_size="1000")
    assert {f: list(r["edges"]) for f, r in b._results.items()} == edges
    with pytest.raises(RuntimeError, match="请先调用 fit"):
        B(["x0"], "y").refine_chi2(data)


def test_chunk_worker(fitted, data):
    lite = copy.copy(fitted)
    lite._results, lite._is_fitted = {}, False
    edges_map = {f: list(fitted._results[f]["edges"]) for f in NUMERIC}
    ok, err = ob._chunk_chi2_worker((lite, data, ["x0", "flat", "nope"], edges_map,
                                     {"x0": 0.5}, 0.9, 1000))
    assert ok["flat"] is None and ok["nope"] is None and err == {}
    assert list(ok["x0"]) == ["edges", "woe_table", "iv", "is_monotonic", "n_bins"]
    assert ok["x0"]["iv"] == round(float(ok["x0"]["woe_table"]["iv"].sum()) + 0.5, 6)
    ok, err = ob._chunk_chi2_worker((lite, data, ["zz"], {"zz": [1.0]}, {}, 0.9, 1000))
    assert ok == {} and isinstance(err["zz"][0], KeyError) and "KeyError" in err["zz"][1]
    # A special IV that is not a number fails that feature only.
    ok, err = ob._chunk_chi2_worker((lite, data, ["x1", "x0"], edges_map, {"x1": "0.1"}, 0.9,
                                     1000))
    assert list(ok) == ["x0"] and isinstance(err["x1"][0], TypeError)


def test_record_without_bin_count_fails_alone(fitted, data, caplog, capsys):
    b = fresh(fitted)
    del b._results["x1"]["n_bins"]
    kept = list(b._results["x1"]["edges"])
    msgs = run(b, caplog, data, ["x1", "x2"])
    assert msgs[1] == "  ✗ x1: chi2 合并失败 — 'n_bins'"
    assert msgs[2].startswith("  ✓ x2")
    assert "KeyError" in capsys.readouterr().out
    assert b._results["x1"]["edges"] == kept and "n_bins" not in b._results["x1"]
