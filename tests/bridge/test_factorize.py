"""Integer codes of a column's distinct values, read through the modules that use them:
the distinct values, their order and the rows of each must be pandas.factorize's."""
from decimal import Decimal

import numpy as np
import pandas as pd
import pytest
from hypothesis import HealthCheck, given, settings
from hypothesis import strategies as st

import Orvane.Eval.Gains_Desk as gd
from Orvane.WOE.Ordered_Bucketer import MonotoneWOEBinner

# Values pandas' object hash table groups by Python's hash and == (1, 1.0 and True are one
# value, "1" another), missing markers, and a few objects only pandas codes.
PLAIN = st.one_of(
    st.text(max_size=3),
    st.integers(-3, 3),
    st.integers(min_value=2**62, max_value=2**70),
    st.sampled_from([0.0, -0.0, 1.0, 2.5, float("inf"), float("nan")]),
    st.booleans(),
    st.sampled_from([None, pd.NA]),
)
OTHER = st.sampled_from([np.int64(1), Decimal("1.5"), np.float64(2.5), b"x", pd.NaT])


def expected_categories(b, col):
    """The fit's categories and the row count of each, from pandas.factorize."""
    codes, uniques = pd.factorize(col.to_numpy())  # the column's own values, numpy scalars
    counts = np.bincount(codes[codes >= 0], minlength=len(uniques))
    uniques = list(uniques)
    # sorting keeps pandas' objects, so each is found by identity (1 and True compare equal)
    at = [next(i for i, u in enumerate(uniques) if u is c) for c in b._sort_categories(uniques)]
    return [(type(uniques[i]), uniques[i], int(counts[i])) for i in at]


def fitted_categories(col):
    df = pd.DataFrame({"c": col, "y": np.arange(len(col)) % 2})
    b = MonotoneWOEBinner([], "y", cate_feats=["c"])
    fit = b._categorical_fit_one(df, "c")
    got = [(type(v), v, int(n)) for v, n in zip(fit["categories"], fit["woe_table"]["n"])]
    return b, got


@settings(max_examples=150, deadline=None, suppress_health_check=[HealthCheck.too_slow])
@given(st.lists(st.one_of(PLAIN, PLAIN, PLAIN, OTHER), min_size=1, max_size=40))
def test_object_columns_code_as_pandas_factorize(values):
    col = pd.Series(values, dtype=object)
    b, got = fitted_categories(col)
    assert got == expected_categories(b, col)


@pytest.mark.parametrize("col", [
    pd.Series([3, -1, 3, 0, 120, -128], dtype="int8"),
    pd.Series([7, 0, 65535, 7], dtype="uint16"),
    pd.Series([2**63 + 5, 1, 2**63 + 5], dtype="uint64"),
    pd.Series([1.5, np.nan, -0.0, 0.0, 1.5, np.inf], dtype="float32"),
    pd.Series([-0.0, 0.0, np.nan, -2.0, 1e300, -2.0]),
    pd.Series([10**12, -(10**12), 5, 5]),  # a range too wide for a value table
], ids=["int8", "uint16", "uint64", "float32", "float64", "wide int64"])
def test_numeric_columns_code_as_pandas_factorize(col):
    b, got = fitted_categories(col)
    assert got == expected_categories(b, col)


def seg_frame(seg):
    n = len(seg)
    rng = np.random.default_rng(5)
    return pd.DataFrame({"score": rng.normal(size=n), "bad": rng.integers(0, 2, n), "seg": seg})


@pytest.mark.parametrize("seg", [
    np.repeat(np.array([2.5, np.nan, -0.0, 0.0, 1.0]), 120),
    np.repeat(np.array([9, -3, 0], dtype="int8"), 110),
    np.repeat(np.array(["b", None, "a", np.nan], dtype=object), 105),
], ids=["float with NaN", "int8", "objects with missing"])
def test_segments_are_the_distinct_values_with_missing_as_its_own(seg):
    # segments follow the sorted distinct values, a missing value kept as one of its own
    seg = np.random.default_rng(1).permutation(seg)
    t = gd.get_gains_table(seg_frame(seg), "bad", score="score", grp_name="seg")
    codes, uniques = pd.factorize(pd.Series(seg), use_na_sentinel=False)
    sizes = np.bincount(codes)
    want = pd.Series(uniques).sort_values(kind="mergesort")
    got = t.groupby("seg", dropna=False, sort=False).N.sum()
    shown = [None if pd.isna(v) else v for v in got.index]
    assert shown == [v for v in want if not pd.isna(v)] + [None for v in want if pd.isna(v)]
    assert list(got) == [int(sizes[i]) for i in want.index]
