"""Odds_Chart_Kit: load-time names, per-bin WOE tables, mapped summaries and alignment."""
import logging

import numpy as np
import pandas as pd
import pytest

import Orvane.Core.utils as utils
import Orvane.WOE.Odds_Chart_Kit as cc
import Orvane.WOE.Odds_Kit as ok

NAN = np.nan


def test_load_time_names():
    assert cc.calc_woe is utils.calc_woe and cc.calc_iv is utils.calc_iv
    assert cc.mapping_woe is ok.mapping_woe and cc.mkdir_if_not_exist is utils.mkdir_if_not_exist
    assert cc.palette == {"single_01": ["#0099CC", "#FF6666"], "grey": "#000000",
                          "blue": "#336699", "red_list": ["#CC0033", "#CC3333", "#FF6666"]}
    assert cc.zhfont.get_file().replace("\\", "/").endswith("ref_font/KaiTi.ttf")


def binned(nums, labels, v, t):
    return pd.DataFrame({"_bin_num_v": nums, "_bin_range_v": labels, "v": v, "t": t})


def test_per_bin_table():
    df = binned([1, 1, 1, 2, 2, 2, 2, NAN], ["a", "a", "a", "b", "b", "b", "b", "c"],
                [1.0, 2.0, 3.0, 4.0, 5.0, 6.0, 7.0, 8.0], [1, 0, 0, 1, 0, 0, NAN, 2])
    t, mapping = cc.get_woe_table(df, "v", "t")
    assert t.columns.tolist()[:3] == ["_bin_num_v", "_bin_range_v", "MIN"]
    assert t["N"].tolist() == [3, 4, 0]  # a missing bin number counts no row
    np.testing.assert_allclose(t["AVG_BAD"], [1 / 3, 1 / 3, 0])
    np.testing.assert_allclose(t["AVG_GOOD"], [2 / 3, 2 / 3, 0])
    assert t["N_BAD"].tolist() == [1, 1, 2] and t["N_GOOD"].tolist() == [2, 2, 0]
    assert list(mapping) == ["a", "b", "c"]
    assert df.columns.tolist() == ["_bin_num_v", "_bin_range_v", "v", "t"]


def test_lift_denominator_is_the_plain_mean_of_bad_rates():
    df = binned([1] * 90 + [2] * 10, ["a"] * 90 + ["b"] * 10, np.arange(100.0),
                [1] * 9 + [0] * 81 + [1] * 5 + [0] * 5)
    t, _ = cc.get_woe_table(df, "v", "t")
    np.testing.assert_allclose(t["LIFT"], [1 / 3, 5 / 3])


@pytest.fixture
def ref_and_data():
    rng = np.random.default_rng(11)
    n = 3000
    x = rng.normal(size=n)
    data = pd.DataFrame({"x": x, "y": rng.uniform(0, 10, n),
                         "bad": (rng.random(n) < 0.1 + 0.2 * (x > 0.5)).astype(int),
                         "g": rng.choice(["b", "a", "c"], n), "h": rng.choice([1, 2], n)})
    _, ref = ok.woe_transformation(data, ["x", "y"], "bad", nbins=5)
    return ref, data


def pandas_summary(data, var, ref, tgt):
    """The mapped summary of one variable computed with pandas from mapping_woe."""
    m = ok.mapping_woe(data, [var], ref, drop_bin_info=False)
    g = m.groupby("_BIN_NUM_")
    out = pd.DataFrame({"MIN": g[var].min(), "MAX": g[var].max(), "N": g[var].size(),
                        "AVG_BAD": g[tgt].mean(), "N_BAD": g[tgt].sum()})
    out["BAD_PCT_PER_BIN"] = out["N_BAD"] / out["N_BAD"].sum()
    out["LIFT"] = out["AVG_BAD"] / out["AVG_BAD"].mean()
    return out.reset_index(drop=True)


def test_single_summary_against_pandas(ref_and_data):
    ref, data = ref_and_data
    data.loc[:9, "x"] = NAN
    s = cc.get_mapped_woe_summary_single(data, "x", ref, "bad")
    assert s.columns.tolist() == ref.columns.tolist() and s["VAR"].eq("x").all()
    assert s["BIN_NUM"].tolist() == list(range(len(s)))
    expected = pandas_summary(data, "x", ref, "bad")
    for col in expected:
        np.testing.assert_allclose(s[col], expected[col], rtol=1e-12, err_msg=col)
    assert s["N"].sum() == len(data)  # missing values counted in the bin of -999999


def test_grouped_summary_drops_missing_values_and_splits_by_group(ref_and_data, caplog):
    ref, data = ref_and_data
    data.loc[:9, "x"] = NAN
    with caplog.at_level(logging.INFO):
        s = cc.get_mapped_woe_summary_grp(data, "x", ref, "bad", ["g"])
    assert "WARNING: Found Missing Value in x, Missing Records Had Been Dropped!" in [
        r.getMessage() for r in caplog.records]
    assert s["g"].drop_duplicates().tolist() == ["a", "b", "c"]
    kept = data[data["x"].notna()]
    part = s[s["g"] == "b"].drop(columns="g")
    single = cc.get_mapped_woe_summary_single(kept[kept["g"] == "b"], "x", ref, "bad")
    pd.testing.assert_frame_equal(part, single)


def test_two_grouping_columns_and_plain_forms(ref_and_data):
    ref, data = ref_and_data
    s = cc.get_mapped_woe_summary(data, ref, "bad", grp_name=["g", "h"])
    assert s.columns.tolist()[-2:] == ["g", "h"]
    keys = s[["VAR", "g", "h"]].drop_duplicates().values.tolist()
    assert keys[:2] == [["x", "a", 1], ["x", "a", 2]] and len(keys) == 12
    for empty in (None, [], ""):
        plain = cc.get_mapped_woe_summary_grp(data, "y", ref, "bad", empty)
        pd.testing.assert_frame_equal(plain, cc.get_mapped_woe_summary_single(data, "y", ref,
                                                                               "bad"))


def test_names_in_any_case_and_a_reduced_reference(ref_and_data):
    ref, data = ref_and_data
    upper = data.rename(columns={"x": "X", "bad": "Bad"})
    small = ref[["VAR", "BIN_NUM", "BIN_RANGE", "WOE", "N"]].replace({"x": "X"})
    s = cc.get_mapped_woe_summary_single(upper, "X", small, "Bad")
    assert s.columns.tolist() == ["VAR", "BIN_NUM", "BIN_RANGE", "WOE", "N"]
    assert s["VAR"].eq("X").all() and s["N"].sum() == len(data)
    with pytest.raises(KeyError):
        cc.get_mapped_woe_summary_single(data, "x", ref.assign(EXTRA=1), "bad")


def test_a_woe_column_is_summarised_on_the_reference_bins(ref_and_data):
    ref, data = ref_and_data
    woe_frame = ok.mapping_woe(data, ["x"], ref)
    s = cc.get_mapped_woe_summary_single(woe_frame, "x_woe", ref, "bad")
    assert s["VAR"].eq("x_woe").all()
    np.testing.assert_array_equal(s["MIN"], s["MAX"])  # one WOE per bin
    np.testing.assert_array_equal(s["MIN"], ref.loc[ref["VAR"] == "x", "WOE"])


def test_empty_inputs_fail_in_the_stacking(ref_and_data):
    ref, data = ref_and_data
    with pytest.raises(ValueError):
        cc.get_mapped_woe_summary(data, ref, "bad", varlist=[])
    with pytest.raises(ValueError):
        cc.get_mapped_woe_summary_grp(data.assign(g=NAN), "x", ref, "bad", ["g"])


def test_alignment_lays_every_group_onto_the_reference_bins(ref_and_data):
    ref, data = ref_and_data
    first_bin = ref.loc[(ref["VAR"] == "x"), "BIN_RANGE"].iloc[0]
    # group "c" has no row in the first bin of x
    s = cc.get_mapped_woe_summary(data, ref, "bad", varlist=["x"], grp_name=["g"])
    s = s[~((s["g"] == "c") & (s["BIN_RANGE"] == first_bin))]
    a = cc.align_bin_num(ref, s, ["g"])
    assert a.columns.tolist()[:3] == ["BIN_RANGE", "VAR", "BIN_NUM"]
    assert a.columns.tolist()[-1] == "g"
    kx = (ref["VAR"] == "x").sum()
    block = a[(a["VAR"] == "x") & (a["g"] == "c")]
    assert block["BIN_NUM"].tolist() == list(range(1, kx + 1))
    assert block.index.tolist() == list(range(kx))
    assert np.isnan(block["N"].iloc[0]) and block["g"].iloc[0] == "c"
    # y is in the reference only: its blocks have every statistic missing
    y = a[a["VAR"] == "y"]
    assert len(y) == 3 * (ref["VAR"] == "y").sum() and y["N"].isna().all()
    assert a["VAR"].drop_duplicates().tolist() == ["x", "y"]


def test_a_group_whose_rows_all_miss_the_variable_has_no_summary(ref_and_data):
    ref, data = ref_and_data
    data.loc[data["g"] == "c", "x"] = NAN
    s = cc.get_mapped_woe_summary(data, ref, "bad", ["x", "y"], ["g"])
    assert s.loc[s["VAR"] == "x", "g"].drop_duplicates().tolist() == ["a", "b"]
    assert s.loc[s["VAR"] == "y", "g"].drop_duplicates().tolist() == ["a", "b", "c"]
    kept = data[data["x"].notna()]
    pd.testing.assert_frame_equal(
        cc.get_mapped_woe_summary_grp(data, "x", ref, "bad"),
        cc.get_mapped_woe_summary_single(kept, "x", ref, "bad"))
