"""Odds_Kit: the lower-case mapping layout with [a, b) bins."""
import numpy as np
import pandas as pd
import pytest
from hypothesis import given, settings
from hypothesis import strategies as st

import Orvane.WOE.Odds_Kit as ok

AGE = pd.DataFrame({"var_name": ["age_woe"] * 3, "bin_no": [0, 1, 2],
                    "bin_value": ["[-inf, 30.0)", "[30.0, 50.0)", "[50.0, inf)"],
                    "woe": [0.4, 0.0, -0.3], "n": [1, 1, 1]})


@pytest.mark.parametrize("kwargs, values, expected", [
    ({}, [29.9, 30.0, 75, np.nan], [0.4, 0.0, -0.3, np.nan]),
    ({"missing_ref": -1}, [np.nan], [0.4]),
    ({"missing_ref": 0}, [np.nan], [np.nan]),
    ({"ret_bin_no": True}, [29.9, 30.0, 75], [0, 1, 2]),
])
def test_convert_single_var_woe(kwargs, values, expected):
    data = pd.DataFrame({"age": values})
    r = ok.convert_single_var_woe(data, "age", AGE, **kwargs)
    np.testing.assert_array_equal(np.asarray(r, dtype=float), expected)
    assert r.index.equals(data.index)


def test_bin_numbers_from_one_shift_the_woe():
    table = AGE.assign(bin_no=[1, 2, 3])
    r = ok.convert_single_var_woe(pd.DataFrame({"age": [10, 40, 60]}), "age", table)
    np.testing.assert_array_equal(np.asarray(r, dtype=float), [np.nan, 0.4, 0.0])


@pytest.mark.parametrize("settings_, columns, result_col, raw_col", [
    ({}, ["age", "x"], "age", None),
    ({"suffix": "_woe"}, ["age", "x", "age_woe"], "age_woe", "age"),
    ({"rename_orig_var": True, "suffix": "_woe"}, ["age_woe", "x", "age"], "age", "age_woe"),
    ({"rename_orig_var": True}, ["age", "x"], "age", None),
])
def test_output_layout(settings_, columns, result_col, raw_col):
    data = pd.DataFrame({"age": [29.9, 30.0, 75.0], "x": [1, 2, 3]})
    out = ok.WOEMappingTransformer(AGE, **settings_).transform(data, ["age"])
    assert out.columns.tolist() == columns
    assert out[result_col].tolist() == [0.4, 0.0, -0.3] and out[result_col].dtype == float
    if raw_col:
        assert out[raw_col].tolist() == [29.9, 30.0, 75.0]
    assert data.columns.tolist() == ["age", "x"]


def test_bin_numbers_as_floats_unless_categories_are_asked():
    data = pd.DataFrame({"age": [29.9, 30.0, 75.0]})
    out = ok.WOEMappingTransformer(AGE, ret_bin_no=True).transform(data, ["age"])
    assert out["age"].tolist() == [0.0, 1.0, 2.0] and out["age"].dtype == float
    out = ok.WOEMappingTransformer(AGE, ret_bin_no=True, ret_category=True).transform(data, ["age"])
    assert isinstance(out["age"].dtype, pd.CategoricalDtype)


def test_vorlex_from_a_frame_or_a_file(tmp_path):
    upper = AGE.rename(columns=str.upper)
    data = pd.DataFrame({"age": [29.9, 75.0]})
    out = ok.woe_transform_vorlex(data, ["age"], upper)
    assert out["age"].tolist() == [0.4, -0.3]
    assert upper.columns.tolist() == ["var_name", "bin_no", "bin_value", "woe", "n"]
    # Read back as written, to the last bit (pandas 2's default parser is one ulp off)
    exact = [0.30000000000000004, 0.9999999999999999, -1.2345678901234568e-300]
    path = tmp_path / "m.csv"
    AGE.assign(woe=exact).rename(columns=str.upper).to_csv(path, index=False)
    out = ok.woe_transform_vorlex(data, ["age"], str(path), suffix="_w")
    assert out["age_w"].tolist() == [exact[0], exact[2]]


@pytest.mark.parametrize("table, error", [
    (AGE.assign(bin_value=["(-inf, 30.0]", "(30.0, 50.0]", "(50.0, inf]"]), ValueError),
    (AGE.assign(var_name="other_woe"), ValueError),
    (AGE.drop(columns="n"), KeyError),
])
def test_tables_that_cannot_be_read(table, error):
    with pytest.raises(error):
        ok.convert_single_var_woe(pd.DataFrame({"age": [1.0]}), "age", table)


@settings(derandomize=True, max_examples=60, deadline=None)
@given(edges=st.lists(st.floats(-1e5, 1e5, allow_nan=False), min_size=1, max_size=5,
                      unique=True).map(sorted),
       spaces=st.sampled_from(["", " ", "  "]),
       values=st.lists(st.floats(-2e5, 2e5), min_size=1, max_size=20))
def test_bin_texts_are_parsed_as_numbers(edges, spaces, values):
    cuts = [-np.inf] + edges + [np.inf]
    texts = ["-inf"] + [repr(e) for e in edges] + ["inf"]
    bins = [f"[{a},{spaces}{b})" for a, b in zip(texts[:-1], texts[1:])]
    table = pd.DataFrame({"var_name": "v_woe", "bin_no": range(len(bins)), "bin_value": bins,
                          "woe": [i / 3 for i in range(len(bins))], "n": 1})
    r = ok.convert_single_var_woe(pd.DataFrame({"v": values}), "v", table, ret_bin_no=True)
    expected = np.searchsorted(np.array(cuts), np.array(values), side="right") - 1
    np.testing.assert_array_equal(np.asarray(r, dtype=float), expected.astype(float))
