"""fit and apply_woe stay bit for bit what an earlier release gave on seeded random frames.

binner_bitexact.json holds, per fitted feature, the cut points and IV as exact float hex,
the bin counts and a digest of every table, and a digest of every WOE column that apply_woe
wrote; it was written once by an earlier release (`python tests/WOE/test_binner_bitexact.py
--write`) and is never rewritten to make a change pass. The frames are drawn with numpy's
seeded generator through uniform draws and IEEE arithmetic only, so every platform builds the
same bits. They cover what the fit's fast paths decide on: many distinct values, few distinct
values, sorted input, integer columns, -0.0 beside 0.0, infinite values, a constant column, too
few values, a categorical column, a 0/1 target and one with missing values, the chi-square
sample, and frames above and below the sizes where the native selection changes strategy.
"""
import hashlib
import json
import pathlib
import sys

import numpy as np
import pandas as pd
import pytest

from Orvane.WOE.Ordered_Bucketer import MonotoneWOEBinner

FIXTURE = pathlib.Path(__file__).with_name("binner_bitexact.json")
NUMERIC = ["cont", "skew", "ties", "ints", "sorted", "rounded", "signed_zero", "with_inf",
           "const", "few"]
SPECIALS = [-999, -1]


def make_frame(rows: int, seed: int) -> pd.DataFrame:
    rng = np.random.default_rng(seed)
    u = rng.random((12, rows))
    cols = {
        "cont": u[0] * 1000.0,
        "skew": 1.0 / (u[1] + 0.001),
        "ties": np.floor(u[2] * 6.0),
        "ints": rng.integers(0, 200, rows),
        "sorted": np.sort(u[3]) * 50.0,
        "rounded": np.round(u[4] * 50.0, 1),
        "signed_zero": np.round(u[5] * 4.0 - 2.0),  # -0.0 for values in (-0.5, 0)
        "with_inf": np.where(u[6] < 0.001, np.inf, u[6] * 10.0),
        "const": np.full(rows, 3.0),
        "few": np.where(np.arange(rows) < 8, u[7], np.nan),
    }
    for k, name in enumerate(("cont", "skew", "ties", "rounded", "signed_zero")):
        m = (u[8] + 0.1 * k) % 1.0  # each feature its own missing and special rows
        x = cols[name]
        x[m < 0.05] = np.nan
        x[(m >= 0.05) & (m < 0.07)] = -999
        x[(m >= 0.07) & (m < 0.08)] = -1
    cat = np.array(list("ABCDE"), dtype=object)[np.floor(u[9] * 5).astype(int)]
    cat[u[8] > 0.96] = None
    # A wavy bad rate, so that the greedy passes have merges to make.
    wave = np.abs((u[0] * 8.0) % 2.0 - 1.0)
    p = 0.04 + 0.10 * u[0] + 0.06 * wave + 0.05 * (cols["ties"] == 2) + 0.08 * u[4] ** 2
    y = (u[10] < p).astype(np.int64)
    y_nan = y.astype(np.float64)
    y_nan[u[11] < 0.03] = np.nan
    frame = pd.DataFrame({**cols, "cat": cat, "y": y, "y_nan": y_nan})
    # A shuffled, gapped index: the row labels must not matter to the fit or the apply.
    return frame.set_axis(rng.permutation(rows) * 3 + 7)


def dtype_name(dtype) -> str:
    """The dtype's name, pandas' default text dtype named as on pandas 2: text the binner
    takes from the data or writes as labels is held as objects there and in the str dtype
    on pandas 3, with the same values."""
    if isinstance(dtype, pd.StringDtype) and str(dtype) == "str":
        return "object"
    return str(dtype)


def digest_table(t: pd.DataFrame) -> str:
    h = hashlib.sha256(repr((list(t.columns), t.index.tolist())).encode())
    for name in t.columns:
        col = t[name]
        h.update(f"{name}:{dtype_name(col.dtype)}".encode())
        if col.dtype.kind in "iufb":
            h.update(np.ascontiguousarray(col.to_numpy()).tobytes())
        else:
            h.update(repr(col.tolist()).encode())
    return h.hexdigest()[:24]


def hexf(x: float) -> str:
    return float(x).hex()


def fit_record(b: MonotoneWOEBinner) -> dict:
    out = {}
    for feat, r in b._results.items():
        out[feat] = {
            "keys": list(r),
            "edges": [hexf(e) for e in r["edges"]],
            "edge_types": sorted({type(e).__name__ for e in r["edges"]}),
            "iv": hexf(r["iv"]),
            "n_bins": r["n_bins"],
            "is_monotonic": r["is_monotonic"],
            "woe_table": digest_table(r["woe_table"]),
            "sv_table": digest_table(r["sv_table"]),
        }
    return out


def apply_record(b: MonotoneWOEBinner, df: pd.DataFrame) -> dict:
    out = b.apply_woe(df)
    woe = [c for c in out.columns if c.endswith("_woe")]
    return {
        "columns": [str(c) for c in out.columns],
        "dtypes": [dtype_name(t) for t in out.dtypes],
        "index": hashlib.sha256(out.index.to_numpy().tobytes()).hexdigest()[:24],
        "woe": {c: hashlib.sha256(out[c].to_numpy().tobytes()).hexdigest()[:24] for c in woe},
    }


# name -> (rows, seed, binner settings, fit arguments)
CASES = {
    "binary_target": (100_000, 1, dict(target_col="y", special_values=SPECIALS + [None]), {}),
    "target_with_missing_chi2": (
        100_000, 2, dict(target_col="y_nan", special_values=[-999]),
        dict(chi2_binning=True, chi2_init_size=2000)),
    "many_start_bins_chi2": (
        100_000, 3, dict(target_col="y", special_values=SPECIALS, n_init_bins=50, min_n_bins=3),
        dict(chi2_binning=True)),
    "large_frame": (300_000, 4, dict(target_col="y", special_values=SPECIALS + [None]), {}),
    "small_frame": (3_000, 5, dict(target_col="y", special_values=[None]), {}),
}


def run_case(name: str, n_jobs: int = 1) -> dict:
    rows, seed, settings, fit_args = CASES[name]
    df = make_frame(rows, seed)
    settings = dict(settings)
    b = MonotoneWOEBinner(NUMERIC, settings.pop("target_col"), cate_feats=["cat"], **settings)
    b.fit(df, n_jobs=n_jobs, **fit_args)
    return {"fit": fit_record(b), "apply": apply_record(b, df)}


# Features whose rows hold one target class only (the 8 values of "few" fall on good rows in
# these frames): the earlier release fitted them with an IV made of eps alone; fit now refuses
# such a feature (nothing to fit), so it and its WOE column leave the frozen record, and every
# other feature and column stays bit for bit.
REFUSED = {"target_with_missing_chi2": ["few"], "many_start_bins_chi2": ["few"]}


def expected(frozen: dict, name: str) -> dict:
    want = json.loads(json.dumps(frozen[name]))
    for feat in REFUSED.get(name, []):
        del want["fit"][feat]
        apply = want["apply"]
        at = apply["columns"].index(f"{feat}_woe")
        del apply["columns"][at], apply["dtypes"][at], apply["woe"][f"{feat}_woe"]
    return want


@pytest.fixture(scope="module")
def frozen() -> dict:
    return json.loads(FIXTURE.read_text(encoding="utf-8"))


@pytest.mark.parametrize("name", list(CASES))
def test_fit_and_apply_match_the_frozen_release(frozen, name):
    got = run_case(name)
    want = expected(frozen, name)
    assert list(got["fit"]) == list(want["fit"])
    for feat in want["fit"]:
        assert got["fit"][feat] == want["fit"][feat], feat
    assert got["apply"] == want["apply"]


@pytest.mark.parametrize("name", ["binary_target", "target_with_missing_chi2", "large_frame"])
def test_threads_match_the_frozen_release(frozen, name):
    # large_frame: each row pass of a feature split into chunks that the threads share
    assert run_case(name, n_jobs=3) == expected(frozen, name)


@pytest.mark.parametrize("rows", [20_000, 100_000])
def test_apply_copy_keeps_the_frame_and_matches_inplace(rows):
    df = make_frame(rows, 6)
    b = MonotoneWOEBinner(NUMERIC, "y", special_values=SPECIALS + [None], cate_feats=["cat"])
    b.fit(df)
    # Columns of other kinds ride along in the copy unchanged.
    df["f32"] = df["cont"].astype(np.float32)
    df["flag"] = df["ties"] > 2
    df["grade"] = pd.Categorical(df["cat"])
    df["text"] = pd.array(df["cat"], dtype="string")
    df["count"] = pd.array(df["ints"], dtype="Int64")
    df["when"] = pd.Timestamp("2026-01-01") + pd.to_timedelta(df["ints"], unit="D")
    before = df.copy()
    out = b.apply_woe(df)
    pd.testing.assert_frame_equal(df, before)
    same = before.copy()
    assert b.apply_woe(same, inplace=True) is same
    pd.testing.assert_frame_equal(out, same)
    assert list(out.columns) == list(before.columns) + [f + "_woe" for f in b._results]
    # The copy shares no memory with the caller's frame.
    for name in before.columns:
        a, c = out[name].to_numpy(), df[name].to_numpy()
        assert not np.shares_memory(a, c), name


def shaped_column(shape: str, rows: int, rng) -> np.ndarray:
    u = rng.random(rows)
    return {
        "continuous": u * 100.0,
        "zero_inflated": np.where(u < 0.4, 0.0, rng.random(rows) * 50.0),
        "few_values": np.floor(u * 7.0),
        "heavy_tail": 1.0 / (u + 1e-6),
        "sorted": np.sort(u) * 3.0,
        "signed_zeros": np.where(u < 0.3, -0.0, np.where(u < 0.6, 0.0, np.floor(u * 9.0) - 6.0)),
        "one_value_often": np.where(u < 0.25, 7.0, rng.random(rows) * 20.0),
    }[shape]


@pytest.mark.parametrize("target", ["binary", "counts", "binary_with_missing"])
@pytest.mark.parametrize("shape", ["continuous", "zero_inflated", "few_values", "heavy_tail",
                                   "sorted", "signed_zeros", "one_value_often"])
def test_large_column_fit_matches_the_pandas_steps(shape, target):
    # Above 2^16 rows the native fit takes its starting cut points and counts from
    # passes over the rows; an object copy of the column takes the pandas steps.
    rows = 80_000
    rng = np.random.default_rng(len(shape) * 7 + len(target))
    x = shaped_column(shape, rows, rng)
    m = rng.random(rows)
    x[m < 0.04] = np.nan
    x[(m >= 0.04) & (m < 0.06)] = -1.0
    y = (rng.random(rows) < 0.1 + 0.2 * (np.nan_to_num(x) % 2 > 1)).astype(float)
    if target == "counts":
        y = y * np.floor(rng.random(rows) * 3.0)
    elif target == "binary_with_missing":
        y[rng.random(rows) < 0.02] = np.nan
    df = pd.DataFrame({"x": x, "y": y if target != "binary" else y.astype(np.int64)})
    df["obj"] = df["x"].astype(object)
    b = MonotoneWOEBinner(["x"], "y", special_values=[-1, None])
    a = b._greedy_fit_one(df, "x")
    o = b._greedy_fit_one(df, "obj")
    assert [float(e).hex() for e in a["edges"]] == [float(e).hex() for e in o["edges"]]
    pd.testing.assert_frame_equal(a["woe_table"], o["woe_table"], check_exact=True)
    pd.testing.assert_frame_equal(a["sv_table"], o["sv_table"], check_exact=True)
    assert (a["iv"], a["n_bins"], a["is_monotonic"]) == (o["iv"], o["n_bins"], o["is_monotonic"])


@pytest.mark.parametrize("values", [[0, 1]])
def test_fit_same_for_every_target_dtype(values):
    # int64 and bool targets are read from their own buffers, float64 ones as they are.
    df = make_frame(100_000, 7)
    rng = np.random.default_rng(7)
    target = np.asarray(values)[np.floor(rng.random(len(df)) * len(values)).astype(int)]
    fits = []
    for dtype in (["int64", "float64", "bool"] if len(values) == 2 else ["int64", "float64"]):
        df["t"] = target.astype(dtype)
        b = MonotoneWOEBinner(NUMERIC[:6], "t", special_values=SPECIALS + [None])
        fits.append(fit_record(b.fit(df)))
    assert all(f == fits[0] for f in fits[1:])


def record(edges, woe):
    wt = pd.DataFrame({"bin": range(len(woe)), "woe": woe})
    return {"edges": list(edges), "woe_table": wt, "sv_table": pd.DataFrame(), "iv": 0.0,
            "is_monotonic": True, "n_bins": len(woe)}


def loaded(results):
    b = MonotoneWOEBinner(list(results), "y")
    b._results, b._is_fitted = dict(results), True
    return b


@pytest.mark.parametrize("rows", [4, 100_000])
@pytest.mark.parametrize("inplace", [False, True])
def test_apply_feature_that_reads_an_earlier_woe_column(rows, inplace):
    # "x_woe" is fitted too: it maps the column that the feature x has just written.
    b = loaded({"x": record([0.5], [1.0, 2.0]), "x_woe": record([1.5], [-1.0, -2.0])})
    df = pd.DataFrame({"x": np.tile([0.0, 1.0], rows // 2), "x_woe": 9.0})
    out = b.apply_woe(df, inplace=inplace)
    assert list(out.columns) == ["x", "x_woe", "x_woe_woe"]
    assert out["x_woe"].tolist()[:2] == [1.0, 2.0]
    assert out["x_woe_woe"].tolist()[:2] == [-1.0, -2.0]
    assert (out is df) == inplace


@pytest.mark.parametrize("rows", [4, 100_000])
def test_apply_failure_keeps_what_came_before_only_in_place(rows):
    b = loaded({"a": record([0.5], [1.0, 2.0]), "t": record([0.5], [3.0, 4.0]),
                "c": record([0.5], [5.0, 6.0])})
    text = np.full(rows, 1.0, dtype=object)
    text[-1] = "text"  # cannot be ordered against a cut point
    df = pd.DataFrame({"a": np.zeros(rows), "t": text, "c": np.ones(rows)})
    with pytest.raises(TypeError):
        b.apply_woe(df)
    assert list(df.columns) == ["a", "t", "c"]
    with pytest.raises(TypeError):
        b.apply_woe(df, inplace=True)
    assert list(df.columns) == ["a", "t", "c", "a_woe"]
    assert (df["a_woe"] == 1.0).all()


def test_apply_copy_of_other_frames():
    b = loaded({"x": record([0.5], [1.0, 2.0])})
    df = pd.DataFrame([[0.0, 1, 2.0], [1.0, 3, 4.0]], columns=["x", "k", "k"])
    df.attrs["source"] = ["train"]
    out = b.apply_woe(df)  # repeated labels: copied by pandas
    assert list(out.columns) == ["x", "k", "k", "x_woe"] and out["x_woe"].tolist() == [1.0, 2.0]
    plain = pd.DataFrame({"x": [0.0, 1.0]}, index=pd.Index([5, 6], name="id"))
    plain.attrs["source"] = ["train"]
    out = b.apply_woe(plain)
    assert out.attrs == plain.attrs and out.attrs["source"] is not plain.attrs["source"]
    out.index.name = "other"  # the copy's index is its own object
    assert plain.index.name == "id"


if __name__ == "__main__" and sys.argv[1:] == ["--write"]:
    FIXTURE.write_text(json.dumps({n: run_case(n) for n in CASES}, indent=1) + "\n",
                       encoding="utf-8")



@pytest.mark.parametrize("shape", ["heavy_tail", "one_value_often"])
def test_threaded_fit_of_a_column_beyond_the_caches_matches_numpy(shape):
    # Above 2^21 rows the first pass writes the row codes around the caches, and with
    # n_jobs=3 each pass runs in row chunks that the threads share. Starting cut points
    # are numpy's percentiles of the normal values, the bins their counts per interval.
    rows = 2_200_000
    rng = np.random.default_rng(11)
    x = shaped_column(shape, rows, rng)
    m = rng.random(rows)
    x[m < 0.04] = np.nan
    x[(m >= 0.04) & (m < 0.06)] = -1.0
    y = (rng.random(rows) < 0.1 + 0.2 * (np.nan_to_num(x) % 2 > 1)).astype(np.int64)
    df = pd.DataFrame({"x": x, "x2": x[::-1].copy(), "y": y})
    b = MonotoneWOEBinner(["x", "x2"], "y", special_values=[-1, None], min_n_bins=100)
    fit = b.fit(df, n_jobs=3)._results["x"]  # min_n_bins=100: no merge
    normal = (~np.isnan(x)) & (x != -1.0)
    cuts = np.unique(np.nanpercentile(x[normal], np.linspace(0, 100, 21)[1:-1]))
    assert [float(e).hex() for e in fit["edges"]] == [float(e).hex() for e in cuts]
    k = np.searchsorted(cuts, x[normal], side="left")
    n = np.bincount(k, minlength=len(cuts) + 1)
    bad = np.bincount(k, weights=y[normal], minlength=len(cuts) + 1)
    wt = fit["woe_table"]
    assert wt["bin"].tolist() == np.flatnonzero(n).tolist()
    assert wt["n"].tolist() == n[n > 0].tolist() and wt["bad"].tolist() == bad[n > 0].tolist()
