"""calculate_within_psi's groups: missing values as one group of the rows whose group is
missing, nullable and tuple group columns, order of first appearance, and the entry check."""

import logging

import numpy as np
import pandas as pd
import pytest
from hypothesis import HealthCheck, given, settings
from hypothesis import strategies as st

from Orvane.Feature import Drift_Kit as dk


@pytest.fixture(autouse=True)
def _quiet(caplog):
    caplog.set_level(logging.ERROR, logger="Orvane.Feature.Drift_Kit")


def drifted(n_rep=50, seed=0):
    """Group column 3, 1, NaN, 2 repeated; the NaN rows' variable shifted by 5."""
    d = pd.DataFrame({"m": [3.0, 1.0, np.nan, 2.0] * n_rep,
                      "x": np.random.default_rng(seed).normal(size=4 * n_rep)})
    d.loc[d.m.isna(), "x"] += 5
    return d


def psi_of(data, rows, col="x", bench=None):
    return dk.calculate_psi(data if bench is None else data[bench], data[rows], target_col=col)


MISSING_FORMS = {
    "float NaN": lambda m: m,
    "object None": lambda m: m.astype(object).where(m.notna(), None),
    "object mixed NA": lambda m: pd.Series(
        [v if v == v else [None, np.nan, pd.NA, pd.NaT][i % 4] for i, v in enumerate(m)],
        dtype=object),
    "datetime NaT": lambda m: pd.to_datetime("2024-01-01") + pd.to_timedelta(m, unit="D"),
    "Int64": lambda m: m.astype("Int64"),
    "Float64": lambda m: m.astype("Float64"),
    "string": lambda m: m.map({1.0: "a", 2.0: "b", 3.0: "c"}).astype("string"),
    "boolean": lambda m: m.map({1.0: True, 2.0: False, 3.0: False}).astype("boolean"),
}


@pytest.mark.parametrize("form", list(MISSING_FORMS))
def test_missing_group_selects_the_rows_whose_group_is_missing(form):
    d = drifted()
    d["m"] = MISSING_FORMS[form](d["m"])
    out = dk.calculate_within_psi(d, "m", "x", return_details=True)
    t = out["psi"]
    assert list(t.columns) == ["m", "psi"]
    missing = t["m"].isna().to_numpy()
    assert missing.sum() == 1  # NaN, NaT, None and pd.NA are one group
    # every group, the missing one included, is its rows against all rows
    na = d["m"].isna()
    assert t["psi"][missing].iloc[0] == psi_of(d, na) > 1
    for value, p in zip(t["m"][~missing], t["psi"][~missing]):
        assert p == psi_of(d, d["m"].eq(value).fillna(False).astype(bool))
    detail = [v for k, v in out["details"].items() if pd.isna(k)]
    assert detail[0]["actual_count"].sum() == na.sum() == 50


def test_groups_come_in_order_of_first_appearance():
    t = dk.calculate_within_psi(drifted(), "m", "x")
    assert t["m"].iloc[[0, 1, 3]].tolist() == [3.0, 1.0, 2.0] and np.isnan(t["m"].iloc[2])
    # the per-variable function sorts, missing last
    s = dk.calculate_psi_within_dataset(drifted(), "m", ["x"])
    assert s["m"].iloc[:3].tolist() == [1.0, 2.0, 3.0] and np.isnan(s["m"].iloc[3])
    assert s["psi"].iloc[3] == t["psi"].iloc[2]


@pytest.mark.parametrize("bench, left_out", [
    (2, 2), (np.nan, None), (pd.NA, None), (None, "none"),
])
def test_benchmark_value_on_a_column_with_missing_groups(bench, left_out):
    d = drifted()
    d["m"] = d["m"].astype("Int64")
    t = dk.calculate_within_psi(d, "m", "x", benchmark=bench)
    shown = ["NA" if pd.isna(v) else v for v in t["m"]]
    if left_out is None:  # a missing benchmark value: the missing rows are the benchmark
        assert shown == [3, 1, 2]
        assert t["psi"].iloc[0] == psi_of(d, d.m.eq(3).fillna(False).astype(bool), bench=d.m.isna())
    elif left_out == "none":  # None benchmark: every row; no group left out
        assert shown == [3, 1, "NA", 2]
    else:
        assert shown == [3, 1, "NA"]
        assert t["psi"].iloc[2] == psi_of(d, d.m.isna(), bench=d.m.eq(2).fillna(False).astype(bool))


def test_tuple_groups_stay_values_of_one_column():
    d = pd.DataFrame({"g": [(0, 1), (1, 0), (0, 1), (1, 1)] * 30,
                      "x": np.random.default_rng(1).normal(size=120)})
    t = dk.calculate_within_psi(d, "g", "x", benchmark_display_name="all")
    assert list(t.columns) == ["g", "psi"]
    assert t["g"].tolist() == ["all", (0, 1), (1, 0), (1, 1)]
    rows = d["g"].map(lambda v: v == (1, 0)).astype(bool)
    assert t["psi"].iloc[2] == psi_of(d, rows)
    # a tuple benchmark names its group
    t = dk.calculate_within_psi(d, "g", "x", benchmark=(0, 1))
    assert t["g"].tolist() == [(1, 0), (1, 1)]
    s = dk.calculate_psi_within_dataset(d, "g", ["x"])
    assert s["g"].tolist() == [(0, 1), (1, 0), (1, 1)]


@pytest.mark.parametrize("data", [[1, 2], None, pd.Series([1.0])])
def test_data_must_be_a_frame(data):
    with pytest.raises(TypeError, match=r"^Argument 'data' has incorrect type \(expected "
                                        r"pandas.DataFrame, got "):
        dk.calculate_within_psi(data, "m", "x")


@settings(max_examples=30, deadline=None, suppress_health_check=[HealthCheck.too_slow])
@given(st.lists(st.one_of(st.none(), st.text(max_size=3)), min_size=20, max_size=60))
def test_text_groups_are_their_rows(labels):
    x = np.random.default_rng(len(labels)).normal(size=len(labels))
    d = pd.DataFrame({"g": pd.Series(labels, dtype=object), "x": x})
    t = dk.calculate_within_psi(d, "g", "x")
    distinct = list(dict.fromkeys("\0NA" if v is None else v for v in labels))
    assert ["\0NA" if v is None else v for v in t["g"]] == distinct
    for value, p in zip(t["g"], t["psi"]):
        rows = d["g"].isna() if value is None else d["g"].eq(value)
        assert p == psi_of(d, rows.astype(bool))
