"""MonotoneWOEBinner.fit with nullable feature columns that leave the native path.

fit reads a nullable feature column from its values and missing flags on the thread
that fits it; a feature that the pandas path fits instead (an infinite value, special
values the native path cannot compare, a categorical feature, a replaced
_greedy_fit_one) must see that column as it did when the columns came converted:
the same tables as a fit of the float64 copy of the frame (a categorical feature
keeps its own values).
"""

import logging
from decimal import Decimal

import numpy as np
import pandas as pd
import pytest

from Orvane.WOE.Ordered_Bucketer import MonotoneWOEBinner

logging.getLogger("Orvane.WOE.Ordered_Bucketer").setLevel(logging.WARNING)

ROWS = 2000
FEATS = ["a", "b", "c"]


@pytest.fixture(scope="module")
def frames():
    """(nullable frame, its float64 copy): Int64, Float64 holding +inf, boolean."""
    rng = np.random.default_rng(21)
    y = (rng.random(ROWS) < 0.25).astype(np.int64)
    a = (rng.integers(0, 30, ROWS) + 8 * y).astype(np.float64)
    a[rng.random(ROWS) < 0.06] = np.nan
    a[rng.random(ROWS) < 0.03] = -1
    b = np.round(rng.gamma(2.0, 100.0, ROWS) - 60 * y, 1)
    b[rng.random(ROWS) < 0.06] = np.nan
    b[:3] = np.inf  # an infinite normal value: only the pandas path fits it
    c = (rng.random(ROWS) < 0.3 + 0.2 * y).astype(object)
    c[rng.random(ROWS) < 0.06] = None
    plain = pd.DataFrame({"a": a, "b": b, "y": y})
    nullable = pd.DataFrame({"a": pd.array(a).astype("Int64"),
                             "b": pd.array(b, dtype="Float64"),
                             "c": pd.array(c, dtype="boolean"), "y": y})
    plain.insert(2, "c", nullable["c"].to_numpy(dtype="float64", na_value=np.nan))
    return nullable, plain


def _same_fit(got, want):
    assert list(got) == list(want)
    for f in want:
        pd.testing.assert_frame_equal(got[f], want[f])


@pytest.mark.parametrize("n_jobs", [1, 3])
@pytest.mark.parametrize("settings", [
    pytest.param({}, id="native-with-inf-feature"),
    pytest.param({"special_values": [Decimal(-1)]}, id="decimal-special-pandas-path"),
    pytest.param({"cate_feats": ["c"]}, id="nullable-categorical-also-listed"),
])
def test_nullable_columns_fit_as_their_float64_copy_on_every_path(frames, settings, n_jobs):
    nullable, plain = frames
    if "cate_feats" in settings:
        # a categorical feature bins its own values: the labels of the boolean column
        plain = plain.assign(c=nullable["c"])
    kw = {"special_values": [-1], **settings}
    got = MonotoneWOEBinner(FEATS, "y", **kw).fit(nullable, n_jobs=n_jobs)
    want = MonotoneWOEBinner(FEATS, "y", **kw).fit(plain, n_jobs=n_jobs)
    _same_fit(got.get_final_bins(), want.get_final_bins())
    # the caller's frame keeps its dtypes
    assert [str(t) for t in nullable.dtypes] == ["Int64", "Float64", "boolean", "int64"]


@pytest.mark.parametrize("n_jobs", [1, 2])
def test_replaced_greedy_fit_one_gets_float64_feature_columns(frames, n_jobs):
    nullable, plain = frames
    seen = []

    class Recording(MonotoneWOEBinner):
        def _greedy_fit_one(self, df, feat, chi2_binning=False, chi2_p=0.99,
                            chi2_init_size=1000):
            seen.append((feat, str(df[feat].dtype)))
            return super()._greedy_fit_one(df, feat, chi2_binning, chi2_p, chi2_init_size)

    got = Recording(FEATS, "y", special_values=[-1]).fit(nullable, n_jobs=n_jobs)
    assert sorted(seen) == [(f, "float64") for f in FEATS]
    want = MonotoneWOEBinner(FEATS, "y", special_values=[-1]).fit(plain, n_jobs=n_jobs)
    _same_fit(got.get_final_bins(), want.get_final_bins())
