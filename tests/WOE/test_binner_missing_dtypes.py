"""apply_woe puts every row that fit counted as missing into the [Missing] bin, whatever
the column's dtype: fit, apply on the same rows, and each row's WOE is its bin's WOE in the
fitted table."""

import numpy as np
import pandas as pd
import pytest
from hypothesis import given, settings
from hypothesis import strategies as st

from Orvane.WOE.Ordered_Bucketer import MonotoneWOEBinner as B

N = 60
Y = [0, 1, 1, 0, 0, 1, 0, 0, 1, 1] * (N // 10)


def repeat(values):
    return (values * (N // len(values) + 1))[:N]


# name -> (column, categorical?). Every column holds missing entries in the dtype's own
# form and at least two values.
COLUMNS = {
    "datetime": (lambda: pd.Series(pd.to_datetime(repeat(["2024-01-01", "2024-01-02", None]))),
                 True),
    "datetime_seconds": (lambda: pd.Series(pd.to_datetime(
        repeat(["2024-01-01", None, "2024-03-01"]))).astype("datetime64[s]"), True),
    "datetime_tz": (lambda: pd.Series(pd.to_datetime(
        repeat(["2024-01-01", None, "2024-01-02"]))).dt.tz_localize("Asia/Shanghai"), True),
    "timedelta": (lambda: pd.Series(pd.to_timedelta(repeat(["1D", None, "2D"]))), True),
    "period": (lambda: pd.Series(pd.PeriodIndex(repeat(["2024-01", None, "2024-02"]), freq="M")),
               True),
    "string": (lambda: pd.Series(repeat(["a", None, "b", "c"]), dtype="string"), True),
    "Int64_cat": (lambda: pd.Series(repeat([1, None, 2]), dtype="Int64"), True),
    "Float64_cat": (lambda: pd.Series(repeat([1.5, None, 2.5]), dtype="Float64"), True),
    "boolean": (lambda: pd.Series(repeat([True, None, False]), dtype="boolean"), True),
    "category": (lambda: pd.Series(repeat(["u", None, "v"]), dtype="category"), True),
    "object_mixed_missing": (lambda: pd.Series(repeat(["a", None, "b", np.nan, "a", pd.NA]),
                                               dtype=object), True),
    "object_nat": (lambda: pd.Series(repeat([pd.Timestamp("2024-01-01"), pd.NaT, "x"]),
                                     dtype=object), True),
    "Int64": (lambda: pd.Series(repeat([1, None, 2, 3, 4, 5, 6, 7]), dtype="Int64"), False),
    "Float64": (lambda: pd.Series(repeat([1.5, None, 2.5, 3.5, 4.5, 5.5]), dtype="Float64"),
                False),
    "float_nan": (lambda: pd.Series(repeat([1.0, np.nan, 2.0, 3.0, 4.0, 5.0])), False),
    "object_numbers": (lambda: pd.Series(repeat([1.0, None, 2, pd.NA, 3.5, np.nan, 4]),
                                         dtype=object), False),
}


@pytest.fixture(autouse=True)
def quiet(quiet_binner_log):
    yield


def expected_woe(binner, values):
    """Each row's WOE read from the fitted table: [Missing] for a row pandas calls missing,
    the category's row or the interval's row otherwise."""
    rec = binner._results["x"]
    sv = rec["sv_table"]
    missing = sv.loc[sv["bin_label"] == "[Missing]", "woe"]
    assert len(missing) == 1, "fit made a [Missing] bin"
    wt = rec["woe_table"]
    if rec.get("is_categorical"):
        by_value = dict(zip(wt["cat_value"], wt["woe"]))
        present = [by_value[v] for v in values[values.notna()]]
    else:
        edges = [-np.inf] + list(rec["edges"]) + [np.inf]
        bins = pd.cut(values[values.notna()].astype(float), edges, labels=False, right=True)
        by_bin = dict(zip(wt["bin"], wt["woe"]))
        present = [by_bin[b] for b in bins]
    out = pd.Series(missing.iloc[0], index=values.index)
    out[values.notna()] = present
    return out


@pytest.mark.parametrize("name", list(COLUMNS))
def test_every_row_gets_its_fitted_bins_woe(name):
    make, categorical = COLUMNS[name]
    values = make()
    assert values.isna().any() and values.notna().any()
    df = pd.DataFrame({"x": values, "y": Y})
    b = (B([], "y", cate_feats=["x"], missing_woe=-99.0) if categorical
         else B(["x"], "y", n_init_bins=3, special_values=[None], missing_woe=-99.0))
    b.fit(df)
    assert "x" in b._results
    got = b.apply_woe(df)["x_woe"]
    want = expected_woe(b, values)
    np.testing.assert_array_equal(got.to_numpy(), want.to_numpy().astype(float))
    # And the missing rows carry the [Missing] bin's WOE, never the fallback.
    assert (got[values.isna()] != -99.0).all()


def test_issue_example_datetime_categories():
    d = pd.DataFrame({"c": pd.to_datetime(["2024-01-01", "2024-01-02", None] * 20),
                      "bad": [0, 1, 1, 0, 0, 1] * 10})
    b = B([], "bad", cate_feats=["c"]).fit(d)
    sv = b._results["c"]["sv_table"]
    assert sv["bin_label"].tolist() == ["[Missing]"] and sv["n"].tolist() == [20]
    out = b.apply_woe(d)
    assert (out.loc[d["c"].isna(), "c_woe"] == sv["woe"].iloc[0]).all()


missing_entries = st.sampled_from([None, np.nan, pd.NA, pd.NaT, float("nan")])
present_entries = st.sampled_from(["a", "b", "c", "d"])


@settings(max_examples=60, deadline=None)
@given(st.lists(st.one_of(missing_entries, present_entries), min_size=12, max_size=40))
def test_object_column_any_mix_of_missing_markers(entries):
    values = pd.Series(entries, dtype=object)
    if values.isna().all() or values.notna().all():
        return
    y = [i % 2 for i in range(len(values))]
    df = pd.DataFrame({"x": values, "y": y})
    b = B([], "y", cate_feats=["x"], missing_woe=-99.0).fit(df)
    np.testing.assert_array_equal(b.apply_woe(df)["x_woe"].to_numpy(),
                                  expected_woe(b, values).to_numpy().astype(float))
