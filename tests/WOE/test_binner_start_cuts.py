"""The starting cut points of a numeric feature are numpy's linear percentiles of its normal
values to the bit, whichever way the fit selects them: one sort of all values (other
targets), or the bad and the good values sorted apart and read as one sorted array (a 0/1
target). A minimum bin count above any reachable one keeps the greedy passes from merging,
so the fitted cut points are the starting ones."""
import numpy as np
import pandas as pd
import pytest
from hypothesis import given, settings
from hypothesis import strategies as st

from Orvane.WOE.Ordered_Bucketer import MonotoneWOEBinner

NO_MERGES = 10**6


def start_cuts(x: np.ndarray, n_init_bins: int, specials: list) -> list:
    normal = x[~np.isnan(x) & ~np.isin(x, specials)]
    if normal.size < 10:
        return []
    pct = np.linspace(0, 100, n_init_bins + 1)[1:-1]
    return list(np.unique(np.nanpercentile(normal, pct)))


def fitted_cuts(x, y, n_init_bins: int, specials: list) -> list:
    df = pd.DataFrame({"x": x, "y": y})
    b = MonotoneWOEBinner(["x"], "y", n_init_bins=n_init_bins, min_n_bins=NO_MERGES,
                          special_values=specials or None)
    b.fit(df)
    if "x" not in b._results:
        # fit refuses a feature without bad and good rows (nothing to fit); its cut points
        # are those of the per-feature fit, which fit runs
        return list(b._greedy_fit_one(df, "x")["edges"])
    return list(b._results["x"]["edges"])


# Values drawn from a small pool give ties across the bad and good parts; wide floats give
# distinct values.
VALUES = st.one_of(
    st.sampled_from([-3.0, -1.0, 0.0, 0.5, 2.0, 7.25, np.nan]),
    st.floats(min_value=-1e6, max_value=1e6, allow_nan=False),
)


@settings(max_examples=150, deadline=None)
@given(
    x=st.lists(VALUES, min_size=0, max_size=120),
    bits=st.lists(st.booleans(), min_size=120, max_size=120),
    n_init_bins=st.integers(2, 25),
    target=st.sampled_from(["int64", "bool", "float01"]),
)
def test_start_cuts_are_numpys_percentiles(x, bits, n_init_bins, target):
    x = np.array(x, dtype=np.float64)
    y01 = np.array(bits[: x.size], dtype=np.int64)
    y = {
        "int64": y01,
        "bool": y01.astype(bool),
        "float01": y01.astype(np.float64),
    }[target]
    assert fitted_cuts(x, y, n_init_bins, []) == start_cuts(x, n_init_bins, [])


@pytest.mark.parametrize(
    "x, y",
    [
        # every bad value below every good value, and the reverse
        (np.arange(40.0), np.r_[np.ones(20), np.zeros(20)].astype(np.int64)),
        (np.arange(40.0), np.r_[np.zeros(20), np.ones(20)].astype(np.int64)),
        # one target class only: one of the two sorted parts is empty
        (np.arange(30.0), np.ones(30, dtype=np.int64)),
        (np.arange(30.0), np.zeros(30, dtype=np.int64)),
        # parts interleaved value by value, with ties between them
        (np.repeat(np.arange(15.0), 2), np.tile([0, 1], 15)),
    ],
    ids=["bad-below", "bad-above", "all-bad", "all-good", "interleaved-ties"],
)
def test_start_cuts_with_lopsided_parts(x, y):
    assert fitted_cuts(x, y, 10, []) == start_cuts(x, 10, [])


def test_start_cuts_leave_out_special_values():
    rng = np.random.default_rng(3)
    x = np.round(rng.normal(size=400), 2)
    x[::7] = -999.0
    y = (rng.random(400) < 0.3).astype(np.int64)
    assert fitted_cuts(x, y, 20, [-999]) == start_cuts(x, 20, [-999])
