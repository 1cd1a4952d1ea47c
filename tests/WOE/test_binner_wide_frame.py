"""MonotoneWOEBinner on frames wider than its features, and on nullable feature columns.

A feature's tables must not depend on what else the frame holds, nor on whether its
numbers come as numpy float64 or as pandas' nullable dtypes; a cut point at zero keeps
the sign numpy's quantiles give it whichever thread fits the feature.
"""

import logging

import numpy as np
import pandas as pd
import pytest

from Orvane.WOE.Ordered_Bucketer import MonotoneWOEBinner

logging.getLogger("Orvane.WOE.Ordered_Bucketer").setLevel(logging.WARNING)

ROWS = 3000


def _tables_equal(a, b):
    assert list(a) == list(b)
    for f in a:
        pd.testing.assert_frame_equal(a[f], b[f])


@pytest.fixture(scope="module")
def narrow():
    rng = np.random.default_rng(5)
    y = (rng.random(ROWS) < 0.2).astype(np.int64)
    cols = {}
    for i in range(4):
        v = rng.integers(0, 60, ROWS) + 15 * y * (1 if i % 2 else -1)
        v = v.astype(np.float64)
        v[rng.random(ROWS) < 0.05] = np.nan
        v[rng.random(ROWS) < 0.03] = -1
        cols[f"f{i}"] = v
    cols["y"] = y
    return pd.DataFrame(cols)


@pytest.fixture(scope="module")
def wide(narrow):
    rng = np.random.default_rng(6)
    words = np.array([f"w{k}" for k in range(20)], dtype=object)
    extra = {f"t{j}": words[rng.integers(0, 20, ROWS)] for j in range(300)}
    # a nullable float column outside the features, holding a NaN outside its mask
    extra["other_float"] = pd.array(np.where(rng.random(ROWS) < 0.1, np.nan, 1.0), dtype="Float64")
    extra["other_float"][:5] = pd.NA
    return pd.concat([pd.DataFrame(extra), narrow], axis=1)


def _binner(feats=("f0", "f1", "f2", "f3")):
    return MonotoneWOEBinner(list(feats), "y", special_values=[-1])


@pytest.mark.parametrize("n_jobs", [1, 3])
def test_wide_frame_gives_the_tables_and_woe_of_the_narrow_one(narrow, wide, n_jobs):
    a = _binner().fit(narrow, n_jobs=n_jobs)
    b = _binner().fit(wide, n_jobs=n_jobs)
    _tables_equal(a.get_final_bins(), b.get_final_bins())
    a.refine_chi2(narrow, n_jobs=n_jobs)
    b.refine_chi2(wide, n_jobs=n_jobs)
    _tables_equal(a.get_final_bins(), b.get_final_bins())
    wa, wb = a.apply_woe(narrow), b.apply_woe(wide)
    for f in ("f0", "f1", "f2", "f3"):
        pd.testing.assert_series_equal(wa[f + "_woe"], wb[f + "_woe"])
    assert list(wb.columns[:301]) == list(wide.columns[:301])


def _nullable(narrow, dtype):
    out = narrow.copy()
    for f in ("f0", "f1", "f2", "f3"):
        out[f] = narrow[f].astype(dtype)
    return out


@pytest.mark.parametrize("dtype", ["Int64", "Int32", "UInt16", "Float64", "Float32"])
@pytest.mark.parametrize("n_jobs", [1, 2])
def test_nullable_features_fit_as_their_float64_copy(narrow, dtype, n_jobs):
    # UInt16 cannot hold the special value -1: shift the data for it
    base = narrow.assign(**{f: narrow[f] + 20 for f in ("f0", "f1", "f2", "f3")}) \
        if dtype.startswith("U") else narrow
    frame = _nullable(base, dtype)
    as_float = frame.assign(**{f: frame[f].astype("float64") for f in ("f0", "f1", "f2", "f3")})
    _tables_equal(_binner().fit(frame, n_jobs=n_jobs).get_final_bins(),
                  _binner().fit(as_float, n_jobs=n_jobs).get_final_bins())


@pytest.mark.parametrize("dtype", ["Int64", "Float64", "boolean"])
def test_greedy_fit_one_reads_nullable_buffers_as_float64(dtype):
    # _greedy_fit_one is called without the argument conversion of fit: the
    # nullable column reaches the native reading of its buffers.
    rng = np.random.default_rng(9)
    y = (rng.random(ROWS) < 0.25).astype(np.int64)
    if dtype == "boolean":
        values = pd.array(rng.random(ROWS) < 0.3 + 0.3 * y, dtype="boolean")
    else:
        values = pd.array(rng.integers(0, 40, ROWS) + 10 * y, dtype=dtype)
    values[rng.random(ROWS) < 0.1] = pd.NA
    frame = pd.DataFrame({"x": values, "y": y})
    if dtype == "Float64":
        # NaN held outside the mask is missing too, as in the float64 copy
        raw = values.to_numpy(dtype="float64", na_value=np.nan)
        raw[:7] = np.nan
        frame["x"] = pd.arrays.FloatingArray(np.nan_to_num(raw, nan=0.0) * 0 + raw,
                                             np.asarray(values.isna()))
    as_float = pd.DataFrame({"x": frame["x"].to_numpy(dtype="float64", na_value=np.nan), "y": y})
    b = _binner(["x"])
    got = b._greedy_fit_one(frame, "x")
    want = b._greedy_fit_one(as_float, "x")
    assert list(got["edges"]) == list(want["edges"])
    pd.testing.assert_frame_equal(got["woe_table"], want["woe_table"])
    pd.testing.assert_frame_equal(got["sv_table"], want["sv_table"])
    assert got["iv"] == want["iv"]


def test_zero_cut_point_takes_numpy_sign_on_every_path():
    # Rounded values hold -0.0 beside 0.0; the median cut point is zero.
    rng = np.random.default_rng(2)
    n = 4001
    x = rng.normal(size=n).round(2)
    y = (rng.random(n) < 1 / (1 + np.exp(1.5 - x))).astype(np.int64)
    assert (np.signbit(x) & (x == 0)).any()
    frame = pd.DataFrame({f"x{i}": x for i in range(4)} | {"y": y})
    qs = np.linspace(0, 100, 21)[1:-1] / 100
    want = np.unique(np.nanquantile(x, qs))
    assert (want == 0).any()
    want_zero_sign = np.signbit(want[want == 0][-1])
    feats = [f"x{i}" for i in range(4)]
    for n_jobs in (1, 3):
        b = MonotoneWOEBinner(feats, "y", n_init_bins=20).fit(frame, n_jobs=n_jobs)
        for f in feats:
            edges = np.asarray(b._results[f]["edges"], dtype=float)
            zeros = edges[edges == 0]
            if len(zeros):
                assert np.signbit(zeros[0]) == want_zero_sign, (f, n_jobs)
