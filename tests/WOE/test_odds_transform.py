"""Odds_Kit: WOE tables and transforms of one variable and of a variable list."""
import logging
import re

import numpy as np
import pandas as pd
import pytest

import Orvane.Core.Cutpoint_Kit as ck
import Orvane.Core.utils as utils
import Orvane.WOE.Odds_Kit as ok

COLUMNS = ["MIN", "MAX", "N", "AVG_SCORE", "AVG_BAD", "AVG_GOOD", "N_BAD", "N_GOOD",
           "BAD_PCT_PER_BIN", "GOOD_PCT_PER_BIN", "LIFT", "WOE", "IV"]


@pytest.fixture
def frame():
    rng = np.random.default_rng(7)
    n = 3000
    x = rng.normal(size=n)
    bad = (rng.random(n) < 1 / (1 + np.exp(-(x - 1.5)))).astype(int)
    df = pd.DataFrame({"x": x, "z": rng.normal(size=n), "bad": bad})
    df.loc[::10, "x"] = np.nan
    return df


def test_module_binds_the_outside_woe_functions():
    assert ok.calc_woe is utils.calc_woe and ok.calc_iv is utils.calc_iv


def test_table_matches_a_pandas_aggregation_of_the_bins(frame):
    train, woe_table = ok.woe_transform(frame, "x", "bad", 5)
    assert woe_table.columns.tolist() == ["_bin_num_x", "_bin_range_x"] + COLUMNS
    binned = ck.super_binning(frame.dropna(subset=["x"]), "x", "bad", nbins=5,
                              bin_colnames=("_bin_num_x", "_bin_range_x"))
    g = binned.groupby(["_bin_num_x", "_bin_range_x"])
    assert woe_table["_bin_range_x"].tolist() == [k[1] for k in g.groups]
    np.testing.assert_array_equal(woe_table["MIN"], g["x"].min())
    np.testing.assert_allclose(woe_table["AVG_SCORE"], g["x"].mean(), rtol=0, atol=1e-15)
    np.testing.assert_array_equal(woe_table["N"], g["x"].count())
    np.testing.assert_array_equal(woe_table["AVG_BAD"], g["bad"].mean())
    np.testing.assert_array_equal(woe_table["N_BAD"], g["bad"].sum())
    assert woe_table["N_BAD"].dtype == np.int64 and woe_table["N"].dtype == np.int64
    assert woe_table["BAD_PCT_PER_BIN"].sum() == pytest.approx(1)
    np.testing.assert_array_equal(woe_table["WOE"],
                                  utils.calc_woe(woe_table, "BAD_PCT_PER_BIN", "GOOD_PCT_PER_BIN"))
    # every training row carries the WOE of its bin; the bin columns are dropped
    assert train.columns.tolist() == ["x", "z", "bad", "x_woe"]
    assert len(train) == frame["x"].notna().sum()
    by_bin = dict(zip(woe_table["_bin_range_x"], woe_table["WOE"]))
    assert (train["x_woe"] == binned["_bin_range_x"].map(by_bin).to_numpy()).all()


def test_lift_is_against_the_unweighted_mean_and_missing_targets_count_in_n():
    df = pd.DataFrame({"v": [1.0] * 10 + [2.0] * 10,
                       "t": [1] + [0] * 9 + [1, 1, 1, 0, 0, 0, 0, 0, 0, np.nan]})
    _, t = ok.woe_transform(df, "v", "t", [-np.inf, 1.5, np.inf])
    assert t["N"].tolist() == [10, 10]
    assert t["AVG_BAD"].tolist() == [0.1, 1 / 3]
    assert t["LIFT"].tolist() == [0.1 / ((0.1 + 1 / 3) / 2), (1 / 3) / ((0.1 + 1 / 3) / 2)]
    assert t["N_BAD"].dtype == np.float64  # as the target


def test_result_shapes(frame):
    oot = frame.copy()
    assert isinstance(ok.woe_transform(frame, "x", "bad", 5, ret_woe_table=False), pd.DataFrame)
    tr, oo, tb = ok.woe_transform(frame, "x", "bad", 5, oot_df=oot, drop_bin_info=False)
    assert "_bin_num_x" in tr.columns and "_bin_num_x" not in oo.columns
    assert oo["x_woe"].notna().all() and "_BIN_NUM_" in oot.columns  # caller's OOT is binned
    pair = ok.woe_transform(frame, "x", "bad", 5, oot_df=frame.copy(), ret_woe_table=False)
    assert len(pair) == 2 and len(pair[1]) == len(frame)


def test_include_missing_writes_into_the_callers_frame(frame):
    train, table = ok.woe_transform(frame, "x", "bad", 5, include_missing=True)
    assert frame.columns.tolist()[-3:] == ["_bin_num_x", "_bin_range_x", "x_woe"]
    assert train.columns.tolist() == ["x", "z", "bad", "x_woe"] and train is not frame
    assert table["_bin_num_x"].iloc[0] == 0 and table["N"].sum() == len(frame)
    # missing values fall into the lowest bin; its MIN is that of its present values
    assert frame.loc[frame["x"].isna(), "_bin_num_x"].eq(0).all()


def test_all_missing_and_empty_variables():
    df = pd.DataFrame({"v": [np.nan] * 4, "t": [1, 0, 0, 0]})
    train, t = ok.woe_transform(df, "v", "t", 5)
    assert t["_bin_range_v"].tolist() == ["All"] and t["_bin_num_v"].tolist() == [1]
    assert t["N"].tolist() == [4] and np.isnan(t["MIN"].iloc[0])
    assert t["LIFT"].tolist() == [1.0] and t["BAD_PCT_PER_BIN"].tolist() == [1.0]
    assert len(train) == 4 and train["v_woe"].eq(t["WOE"].iloc[0]).all()
    train, t = ok.woe_transform(df.iloc[:0], "v", "t", 5)
    assert len(t) == 0 and len(train) == 0


@pytest.mark.parametrize("rows, include_missing, text", [
    (slice(None), False, "variable 'v' has no value in train_df"),
    (slice(None), True, "variable 'v' has no value in train_df"),
    (slice(0, 0), False, "train_df has no rows, so 'v' has no bins to map oot_df through"),
])
def test_an_oot_frame_needs_bins_to_map_through(rows, include_missing, text):
    # Said before any binning (the caller's frame keeps its columns), not as an
    # IndexError or a failed number conversion of the label "All".
    df = pd.DataFrame({"v": [np.nan] * 4, "t": [1, 0, 0, 0]}).iloc[rows]
    before = df.columns.tolist()
    with pytest.raises(ValueError, match=text):
        ok.woe_transform(df, "v", "t", 5, oot_df=df.copy(), include_missing=include_missing)
    with pytest.raises(ValueError, match=text):
        ok.woe_transformation(df, ["v"], "t", oot_df=df.copy(), include_missing=include_missing)
    assert df.columns.tolist() == before


@pytest.mark.parametrize("column, dtype", [
    (["a", "b"] * 10, "object"),
    (pd.array(["a", "b"] * 10, dtype="string"), "string"),
    (pd.Categorical(["a", "b"] * 10), "category"),
])
def test_a_variable_of_text_is_named(column, dtype):
    df = pd.DataFrame({"ok": np.arange(20.0), "v": column, "t": [0, 1] * 10})
    # a list of texts is stored as object on pandas 2 and as str on pandas 3: the message
    # names the dtype the frame holds
    assert str(df["v"].dtype) == dtype or (dtype == "object" and df["v"].dtype == "str")
    msg = f"variable 'v' is not numeric (dtype {df['v'].dtype})"
    with pytest.raises(TypeError, match=re.escape(msg)):
        ok.woe_transform(df, "v", "t", 5)
    # A list is checked before its first variable is binned.
    before = df.columns.tolist()
    with pytest.raises(TypeError, match=re.escape(msg)):
        ok.woe_transformation(df, ["ok", "v"], "t", include_missing=True)
    assert df.columns.tolist() == before


def test_numbers_in_categories_and_booleans_still_bin():
    df = pd.DataFrame({"c": pd.Categorical([1, 2] * 10), "b": [True, False] * 10,
                       "t": [0, 1] * 10})
    for var in ("c", "b"):
        assert len(ok.woe_transform(df, var, "t", 5)[1]) >= 1


@pytest.mark.parametrize("precision, error", [
    (None, TypeError), (2.0, TypeError), ("5", TypeError), (2**40, OverflowError)])
def test_precision_is_refused_by_name(frame, precision, error):
    text = "Argument 'precision'" if error is TypeError else "too large to convert to C int"
    with pytest.raises(error, match=text):
        ok.woe_transform(frame, "x", "bad", 5, precision=precision)
    with pytest.raises(error, match=text):
        ok.woe_transformation(frame, ["x"], "bad", precision=precision)
    assert len(ok.woe_transform(frame, "x", "bad", 5, precision=np.int64(3))[1]) > 1


def test_repeated_labels_give_two_rows_and_the_later_woe_in_the_map():
    binned = pd.DataFrame({"_bin_num_v": [1, 1, 2, 2, 2], "_bin_range_v": ["(0.0, 1.0]"] * 5,
                           "v": [0.2, 0.3, 0.6, 0.7, 0.8], "t": [1, 0, 1, 1, 0]})
    t, mapping = ok.WOETransformer()._get_woe_table(binned, "v", "t")
    assert t["_bin_num_v"].tolist() == [1, 2] and t["N"].tolist() == [2, 3]
    assert mapping == {"(0.0, 1.0]": t["WOE"].iloc[1]}


def test_a_missing_bin_number_forms_a_last_row_with_no_count():
    binned = pd.DataFrame({"_bin_num_v": [1, 1, np.nan], "_bin_range_v": ["a", "a", "b"],
                           "v": [1.0, 2.0, 3.0], "t": [1, 0, 1]})
    t, _ = ok.WOETransformer()._get_woe_table(binned, "v", "t")
    assert t["_bin_range_v"].tolist() == ["a", "b"] and t["N"].tolist() == [2, 0]
    assert t["N_BAD"].tolist() == [1, 1]


def test_numeric_variable_names(frame):
    df = frame.rename(columns={"x": 3})
    oot = df.copy()
    train, oot_res, t = ok.woe_transform(df, 3, "bad", 5, oot_df=oot)
    assert "3_woe" in train.columns and "_bin_num_3" in t.columns
    assert oot_res["3_woe"].notna().all()


@pytest.mark.parametrize("kwargs, chi2", [({}, (False, 100, 0.99)),
                                          ({"chi2_config": (50, 0.95)}, (True, 50, 0.95))])
def test_chi_square_settings_reach_the_binning(frame, kwargs, chi2):
    _, t = ok.woe_transform(frame, "x", "bad", 8, **kwargs)
    binned = ck.super_binning(frame.copy(), "x", "bad", nbins=8, include_missing=False,
                              chi2_method=chi2[0], init_equi_bins=chi2[1], chi2_p=chi2[2],
                              bin_colnames=("n", "r"))
    assert t["_bin_range_x"].tolist() == list(dict.fromkeys(binned.sort_values("n")["r"]))


@pytest.mark.parametrize("seed, tree", [(0, False), (7, True), (None, False)])
def test_tree_seed(frame, seed, tree):
    _, t = ok.woe_transform(frame, "x", "bad", 4, tree_binning_seed=seed)
    binned = ck.super_binning(frame.copy(), "x", "bad", nbins=4, include_missing=False,
                              tree_binning=tree, random_state=seed if tree else 42,
                              bin_colnames=("n", "r"))
    assert t["_bin_range_x"].tolist() == list(dict.fromkeys(binned.sort_values("n")["r"]))


def test_ascending_has_no_effect(frame):
    a = ok.woe_transform(frame, "x", "bad", 5, ascending=True)[1]
    b = ok.woe_transform(frame, "x", "bad", 5, ascending=False)[1]
    pd.testing.assert_frame_equal(a, b)


def test_nbins_is_required():
    with pytest.raises(TypeError):
        ok.woe_transform(pd.DataFrame({"x": [1.0], "bad": [0]}), "x", "bad")


def test_monotonicity_warning(caplog):
    rates = [5, 1, 9, 2]  # bads per bin of ten rows
    df = pd.DataFrame({"v": np.arange(40.0),
                       "t": sum(([1] * r + [0] * (10 - r) for r in rates), [])})
    with caplog.at_level(logging.WARNING):
        ok.woe_transform(df, "v", "t", [-np.inf, 9.5, 19.5, 29.5, np.inf],
                         check_monotonicity=True)
    assert [r.getMessage() for r in caplog.records] == [
        "WARNING: v WOE values are NOT monotonic in Train Dataset!"]


def test_transformer_keeps_only_its_settings():
    t = ok.WOETransformer(chi2_config=(50, 0.95))
    assert vars(t) == {"nbins": 10, "precision": 5, "min_bin_prop": 0.05,
                       "include_missing": False, "equal_freq": True, "fillna": -999999,
                       "chi2_config": (50, 0.95), "tree_binning_seed": None, "spec_values": [],
                       "drop_bin_info": True, "ret_woe_table": True}
    assert ok.WOETransformer().spec_values is not ok.WOETransformer().spec_values


def test_variable_list_stacks_the_tables(frame):
    oot = frame.copy()
    res, stacked = ok.woe_transformation(frame, ["x", "z"], "bad", oot_df=oot, nbins=5)
    assert list(res) == ["TRAIN", "OOT"]
    assert stacked.columns.tolist() == ["BIN_NUM", "BIN_RANGE"] + COLUMNS + ["VAR"]
    k1 = (stacked["VAR"] == "x").sum()
    assert stacked.index.tolist() == list(range(k1)) + list(range(len(stacked) - k1))
    assert stacked["VAR"].tolist()[0] == "x"
    assert res["TRAIN"].columns.tolist()[-2:] == ["x_woe", "z_woe"]
    assert res["OOT"].columns.tolist() == ["x", "z", "bad", "x_woe", "z_woe"]
    # rows missing x are gone before z is binned
    assert stacked.loc[stacked["VAR"] == "z", "N"].sum() == frame["x"].notna().sum()
    # the stacked table maps data back to the training WOE
    mapped = ok.mapping_woe(res["TRAIN"], ["x", "z"], stacked)
    np.testing.assert_array_equal(mapped["z_woe"], res["TRAIN"]["z_woe"])


def test_variable_list_without_tables_and_repeats(frame):
    res = ok.woe_transformation(frame, ["x", "x"], "bad", ret_woe_table=False)
    assert isinstance(res, dict) and res["TRAIN"].columns.tolist().count("x_woe") == 1
    _, stacked = ok.woe_transformation(frame, ["z", "z"], "bad")
    assert stacked.index.tolist().count(0) == 2 and stacked["VAR"].eq("z").all()
    res, stacked = ok.woe_transformation(frame, [], "bad")
    assert res["TRAIN"] is frame and len(stacked) == 0 and stacked.shape[1] == 16


class Stepwise(ok.WOETransformer):
    """Takes transform's variable-by-variable path (transform_single per variable)."""


def wide_frame(index):
    rng = np.random.default_rng(11)
    n = len(index)
    x = rng.normal(size=n)
    df = pd.DataFrame({
        "name": [f"r{i}" for i in range(n)],
        "x": x,
        "z": rng.lognormal(size=n),
        "w": rng.integers(0, 6, n),
        "grade": pd.Categorical(rng.choice(["A", "B", "C"], n)),
        "bad": (rng.random(n) < 1 / (1 + np.exp(-(x - 1.5)))).astype(int),
    }, index=index)
    df.loc[df.index[::9], "x"] = np.nan
    df.loc[df.index[::7], "z"] = np.nan
    df["gaps"] = np.where(df["x"].isna(), df["z"], np.nan)  # values only where x has none
    df["w_na"] = pd.array(np.where(np.arange(n) % 5 == 0, None, df["w"]), dtype="Int64")
    df["full"] = rng.normal(size=n)  # float64 without a missing value
    return df


N = 2000
AGREEMENT_CASES = {
    "missing values in two variables": (pd.RangeIndex(N), ["x", "z", "w"], {}, False),
    "repeated index labels": (pd.Index(np.arange(N) // 3), ["z", "x"], {}, False),
    "dated index": (pd.date_range("2020-01-01", periods=N, freq="D", name="day"), ["x", "z"],
                    {}, False),
    "no missing value": (pd.RangeIndex(N), ["w"], {}, False),
    "a column without values": (pd.RangeIndex(N), ["x", "empty", "z"], {}, False),
    "tree binning, trend checked": (pd.RangeIndex(N), ["x", "z"], {"tree_binning_seed": 3},
                                    True),
    "special values, no tables": (pd.RangeIndex(N), ["z", "x"],
                                  {"spec_values": [0.0], "ret_woe_table": False}, True),
    "no value left once an earlier variable's rows went": (pd.RangeIndex(N), ["x", "gaps", "z"],
                                                           {}, False),
    "nullable integer column": (pd.RangeIndex(N), ["w_na", "x"], {}, False),
    "float64 column without a missing value": (pd.RangeIndex(N), ["full", "x"], {}, True),
    # float64 columns are cut in chunks of 2**17 rows, one per thread
    "rows over several chunks": (pd.RangeIndex(3 * 2**17 + 5), ["x", "z", "full"], {}, False),
    # bin number and label columns kept: taken over the final rows from each variable's binning
    "kept bins, missing values in three variables": (pd.RangeIndex(N), ["x", "z", "w"],
                                                     {"drop_bin_info": False}, False),
    "kept bins, repeated index labels": (pd.Index(np.arange(N) // 3), ["z", "x"],
                                         {"drop_bin_info": False}, False),
    "kept bins, a column without values": (pd.RangeIndex(N), ["x", "empty", "z"],
                                           {"drop_bin_info": False}, False),
    "kept bins, no value left once an earlier variable's rows went": (
        pd.RangeIndex(N), ["x", "gaps", "z"], {"drop_bin_info": False}, False),
    "kept bins, nullable integer column": (pd.RangeIndex(N), ["w_na", "x"],
                                           {"drop_bin_info": False}, False),
    "kept bins, tree binning, special values, no tables": (
        pd.RangeIndex(N), ["x", "z"], {"drop_bin_info": False, "tree_binning_seed": 3,
                                       "spec_values": [0.0], "ret_woe_table": False}, True),
    "kept bins, float64 column without a missing value": (pd.RangeIndex(N), ["full", "w"],
                                                          {"drop_bin_info": False}, True),
}


@pytest.mark.parametrize("case", list(AGREEMENT_CASES))
def test_variable_list_on_its_own_columns_agrees_with_the_step_path(case, caplog):
    # transform bins each variable on its column and the target only, then takes the
    # kept rows from the frame once: the same frames, tables and warnings as
    # transform_single variable by variable.
    import warnings

    index, varlist, settings, check = AGREEMENT_CASES[case]
    df = wide_frame(index)
    df["empty"] = np.nan
    out = []
    for cls in (ok.WOETransformer, Stepwise):
        caplog.clear()
        with caplog.at_level(logging.WARNING), warnings.catch_warnings(record=True) as caught:
            warnings.simplefilter("always")
            res = cls(nbins=5, **settings).transform(df, iter(varlist), "bad",
                                                     check_monotonicity_flag=check)
        logged = [r.getMessage() for r in caplog.records if r.levelno >= logging.WARNING]
        out.append((res, logged, [str(w.message) for w in caught]))
    (quick, quick_logged, quick_warned), (step, step_logged, step_warned) = out
    if settings.get("ret_woe_table", True):
        (quick, quick_table), (step, step_table) = quick, step
        pd.testing.assert_frame_equal(quick_table, step_table, check_exact=True)
    assert list(quick) == ["TRAIN"]
    pd.testing.assert_frame_equal(quick["TRAIN"], step["TRAIN"], check_exact=True)
    assert quick["TRAIN"].index.equals(step["TRAIN"].index)
    assert type(quick["TRAIN"].index) is type(step["TRAIN"].index)
    assert getattr(quick["TRAIN"].index, "freq", None) == getattr(step["TRAIN"].index, "freq", None)
    assert quick_logged == step_logged and quick_warned == step_warned
    assert df.columns.tolist() == ["name", "x", "z", "w", "grade", "bad", "gaps", "w_na", "full",
                                   "empty"]


def _numpy_blocks(frame):
    """pandas' blocks other than extension arrays (text columns on pandas 3 are one each)."""
    return sum(not b.is_extension for b in frame._mgr.blocks)


@pytest.mark.parametrize("entry", ["woe_transformation", "Odds_Keeper.fit"])
def test_many_variables_come_back_as_one_block_per_dtype(entry):
    """40 variables: the frame handed back (the result, or the training frame the keeper writes
    into) holds at most the caller's numpy blocks plus one per numpy dtype of the new columns."""
    rng = np.random.default_rng(8)
    feats = [f"v{i}" for i in range(40)]
    d = pd.DataFrame(rng.normal(size=(300, 40)), columns=feats)
    d["y"] = (np.arange(300) % 3 == 0).astype(int)
    before, own = _numpy_blocks(d), list(d.columns)
    if entry == "woe_transformation":
        out = ok.woe_transformation(d, feats, "y", nbins=4)[0]["TRAIN"]
    else:
        from Orvane.WOE.Odds_Keeper import Odds_Keeper
        Odds_Keeper(d, feats, "y").fit(nbins=4)
        out = d
    added = out.drop(columns=own).dtypes
    assert len(added) >= 40
    assert _numpy_blocks(out) <= before + len({str(t) for t in added if isinstance(t, np.dtype)})
