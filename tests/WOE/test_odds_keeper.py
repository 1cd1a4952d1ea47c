"""Odds_Keeper: fitting, CSV storage and reload, transform, new-data tables and charts."""
import importlib.util
import os
import re
import warnings

import numpy as np
import pandas as pd
import pytest

import Orvane.WOE.Odds_Keeper as kp
from Orvane.WOE.Odds_Keeper import Odds_Keeper

COLUMNS = ["BIN_NUM", "BIN_RANGE", "MIN", "MAX", "N", "AVG_SCORE", "AVG_BAD", "AVG_GOOD",
           "N_BAD", "N_GOOD", "BAD_PCT_PER_BIN", "GOOD_PCT_PER_BIN", "LIFT", "WOE", "IV", "VAR"]


def make_frame(seed=1, n=3000):
    rng = np.random.default_rng(seed)
    age = rng.normal(40, 10, n)
    df = pd.DataFrame({"age": age, "income": rng.lognormal(8, 1, n),
                       "score": rng.uniform(0, 1, n),
                       "bad": (rng.random(n) < 1 / (1 + np.exp((age - 30) / 5))).astype(int),
                       "city": rng.choice(["b", "a", "c"], n)})
    df.loc[::13, "income"] = np.nan
    return df


@pytest.fixture
def frame():
    return make_frame()


def test_fit_builds_one_table_per_variable(frame):
    k = Odds_Keeper(frame, ["age", "income", "score"], "bad")
    assert k.woe_dict == {} and k.graph_save_dir == "" and k.missing_ref_value == -999999
    assert k.fit(nbins=5) is None
    assert list(k.woe_dict) == ["age", "income", "score"]
    for var, t in k.woe_dict.items():
        assert t.columns.tolist() == COLUMNS and t["VAR"].eq(var).all()
        assert t.index.tolist() == list(range(len(t)))
    # include_missing (the default) leaves bin and WOE columns in the training frame
    assert {"_bin_num_age", "_bin_range_age", "age_woe"} <= set(frame.columns)
    assert k.woe_dict["income"]["BIN_NUM"].iloc[0] == 0


def test_fit_without_missing_bins_leaves_the_frame(frame):
    before = frame.columns.tolist()
    Odds_Keeper(frame, ["age"], "bad").fit(include_missing=False)
    assert frame.columns.tolist() == before


def test_update_woe_merges_only_after_every_variable(frame):
    k = Odds_Keeper(frame, ["age"], "bad")
    k.fit(nbins=4)
    old = k.woe_dict["age"]
    k.update_woe(["score"], nbins=3)
    assert list(k.woe_dict) == ["age", "score"] and k.varlist == ["age"]
    with pytest.raises(KeyError):
        k.update_woe(["age", "nope"], nbins=6)
    assert list(k.woe_dict) == ["age", "score"] and k.woe_dict["age"] is old
    with pytest.raises(KeyError):
        Odds_Keeper(frame, ["age", "nope"], "bad").fit()
    k2 = Odds_Keeper(frame, ["age", "nope"], "bad")
    with pytest.raises(KeyError):
        k2.fit()
    assert k2.woe_dict == {}  # a failed fit stores nothing


@pytest.mark.parametrize("precision, error, text", [
    (None, TypeError, "Argument 'precision' has incorrect type (expected number, got NoneType)"),
    (2.5, TypeError, "Argument 'precision' has incorrect type (expected int, got float)"),
    ("5", TypeError, "Argument 'precision' has incorrect type (expected number, got str)"),
    (2**40, OverflowError, "too large to convert to C int"),
])
def test_fit_refuses_a_precision_by_name(frame, precision, error, text):
    k = Odds_Keeper(frame, ["age"], "bad")
    before = frame.columns.tolist()
    with pytest.raises(error, match=re.escape(text)):
        k.fit(precision=precision)
    with pytest.raises(error, match=re.escape(text)):
        k.update_woe(["age"], precision=precision)
    assert k.woe_dict == {} and frame.columns.tolist() == before


def test_a_failed_fit_names_the_variable_and_leaves_the_object(frame):
    k = Odds_Keeper(frame, ["age"], "bad")
    k.fit(nbins=4)
    old = k.woe_dict["age"]
    before = frame.columns.tolist()
    k.varlist = ["score", "city"]
    # the frame's own dtype of the text column (object on pandas 2, str on 3)
    msg = f"variable 'city' is not numeric (dtype {frame['city'].dtype})"
    with pytest.raises(TypeError, match="^" + re.escape(msg)):
        k.fit(nbins=4)
    # Checked before any binning: no table changed, none added, the frame as it was.
    assert list(k.woe_dict) == ["age"] and k.woe_dict["age"] is old
    assert frame.columns.tolist() == before
    # transform names the variables without a table instead of an IndexError.
    with pytest.raises(ValueError, match="^no WOE table for 'score', 'city': fit"):
        k.transform()
    assert "age_woe" in k.transform(frame, ["age"]).columns


def test_dep_none_fails_in_fit(frame):
    with pytest.raises(Exception):
        Odds_Keeper(frame, ["age"]).fit()


def test_stack_save_reload_and_the_same_transform(frame, tmp_path):
    k = Odds_Keeper(frame, ["age", "income"], "bad")
    k.fit(nbins=6)
    stacked = k.get_mapping_table()
    n_age = len(k.woe_dict["age"])
    assert stacked.index.tolist() == list(range(n_age)) + list(range(len(stacked) - n_age))
    path = tmp_path / "map.csv"
    k.save_mapping_table(str(path))
    lines = path.read_text(encoding="utf-8").splitlines()
    assert len(lines) == len(stacked) + 1 and lines[0] == ",".join(COLUMNS)
    assert lines[1].split(",")[1].startswith('"(')

    fresh = Odds_Keeper(pd.DataFrame(), ["other"], "bad")
    assert fresh.load_mapping_table(str(path)) is None
    assert fresh.varlist == ["age", "income"]
    assert fresh.woe_dict["income"].index[0] == n_age  # row labels of the whole file
    # Bit for bit, dtypes included (VAR is text as the fit gives it): every number reads
    # back as the double that was written, where pandas 2's default parser is one ulp off.
    for var in ("age", "income"):
        pd.testing.assert_frame_equal(fresh.woe_dict[var].reset_index(drop=True),
                                      k.woe_dict[var], check_exact=True)
    new = make_frame(seed=2)
    new.loc[::7, "age"] = np.nan
    new.loc[5, "income"] = -999999.0
    pd.testing.assert_frame_equal(fresh.transform(new), k.transform(new), check_exact=True)
    out = k.transform(new)
    assert out.columns.tolist() == new.columns.tolist() + ["age_woe", "income_woe"]


def test_reload_from_a_frame_and_refused_inputs(frame, tmp_path):
    k = Odds_Keeper(frame, ["age", "score"], "bad")
    k.fit(nbins=4)
    varlist, woe_dict = kp.load_mapping_table(k.get_mapping_table())
    assert varlist == ["age", "score"]
    for var in varlist:
        pd.testing.assert_frame_equal(woe_dict[var], k.woe_dict[var])
    for bad in (tmp_path / "map.csv", 3, None):
        with pytest.raises(AttributeError) as e:
            kp.load_mapping_table(bad)
        assert str(e.value) == "Please give either CSV path or Pandas DataFrame as an input! "
    with pytest.raises(ValueError):
        Odds_Keeper(frame, ["age"], "bad").get_mapping_table()


@pytest.mark.parametrize("names", [["it's", "a b"], ["7", "8"]])
def test_quoted_and_number_like_names_reload(tmp_path, names):
    df = make_frame().rename(columns={"age": names[0], "score": names[1]})
    k = Odds_Keeper(df, names, "bad")
    k.fit(nbins=4, include_missing=False)
    path = str(tmp_path / "m.csv")
    kp.save_mapping_table(k.woe_dict, path)
    varlist, woe_dict = kp.load_mapping_table(path)
    assert varlist == names
    assert [len(woe_dict[v]) for v in varlist] == [len(k.woe_dict[v]) for v in varlist]
    out = kp.transform(df, varlist, kp.get_mapping_table(woe_dict))
    pd.testing.assert_frame_equal(out, k.transform(df))


def test_transform_forms(frame):
    k = Odds_Keeper(frame, ["age"], "bad", woe_suffix="_w")
    k.fit(nbins=4)
    out = k.transform()
    assert "age_w" in out.columns and "_bin_num_age" in out.columns
    pd.testing.assert_frame_equal(k.transform(frame, varlist=[]), frame)
    same = kp.transform(frame, ["age"], k.get_mapping_table(), "_w")
    pd.testing.assert_frame_equal(same, out)


def test_extra_column_is_stored_and_read_back(frame, tmp_path):
    k = Odds_Keeper(frame, ["age", "score"], "bad")
    k.fit(nbins=3)
    k.woe_dict["age"]["NOTE"] = "x"
    path = str(tmp_path / "m.csv")
    k.save_mapping_table(path)
    _, woe_dict = kp.load_mapping_table(path)
    assert woe_dict["score"]["NOTE"].isna().all() and woe_dict["age"]["NOTE"].eq("x").all()


def test_overall_table_of_new_data(frame):
    k = Odds_Keeper(frame, ["age", "income"], "bad")
    k.fit(nbins=5)
    new = make_frame(seed=3)[["age", "income", "bad"]]
    new.loc[0, "bad"] = np.nan
    before = new.copy()
    stored = {v: t.copy() for v, t in k.woe_dict.items()}
    t = kp.get_overall_woe_table(k, new)
    assert t.columns.tolist() == ["VAR", "BIN_NUM", "BIN_RANGE", "MIN", "MAX", "N", "AVG_BAD",
                                  "WOE", "IV", "N_BAD", "N_GOOD", "BAD_PCT_PER_BIN",
                                  "GOOD_PCT_PER_BIN", "LIFT"]
    pd.testing.assert_frame_equal(new, before)
    for v in stored:
        pd.testing.assert_frame_equal(k.woe_dict[v], stored[v])
    inc = t[t["VAR"] == "income"]
    # missing values sit in the bin of the sentinel
    miss = inc[inc["MIN"] == -999999]
    assert miss["N"].iloc[0] == new["income"].isna().sum() and miss["MAX"].iloc[0] == -999999
    assert inc["N"].sum() == len(new) and t.index.tolist() == list(range(len(t)))
    age = t[t["VAR"] == "age"]
    assert age["N_BAD"].sum() + age["N_GOOD"].sum() == len(new) - 1
    pd.testing.assert_frame_equal(kp.get_overall_woe_table(k, new, ["age", "income"]), t)


def test_group_tables_of_new_data(frame):
    k = Odds_Keeper(frame, ["age", "score"], "bad")
    k.fit(nbins=4)
    new = make_frame(seed=4)
    new.loc[:20, "city"] = np.nan
    r = kp.get_group_woe_table(k, new, "city")
    assert list(r) == ["summary", "pivot", "detail"]
    d = r["detail"]
    assert d.columns.tolist() == ["city", "_BIN_NUM", "_BIN_RANGE", "MIN", "MAX", "N", "AVG_BAD",
                                  "N_BAD", "N_GOOD", "BAD_PCT_PER_BIN", "GOOD_PCT_PER_BIN",
                                  "WOE", "IV", "LIFT", "VAR"]
    age = d[d["VAR"] == "age"]
    assert age["BAD_PCT_PER_BIN"].sum() == pytest.approx(1)
    assert age["city"].isna().tolist()[-1] and age["city"].dropna().is_monotonic_increasing
    s = r["summary"]
    assert s.columns.tolist() == ["city", "N", "IV", "KS_PER_BIN", "TOP_LIFT", "BTM_LIFT",
                                  "SLOPE", "direction", "VAR"]
    assert s["city"].tolist() == ["a", "b", "c"] * 2
    assert (s["KS_PER_BIN"] == s["TOP_LIFT"]).all()
    assert (s["direction"] == np.sign(s["SLOPE"])).all()
    assert s.loc[s["VAR"] == "age", "direction"].eq(-1).all()
    p = r["pivot"]
    assert p.index.names == ["VAR", "BIN_NUM", "BIN_RANGE"]
    assert p.columns.tolist() == ["a", "b", "c"]


def test_group_with_one_bin_has_no_slope(frame):
    k = Odds_Keeper(frame, ["score"], "bad")
    k.fit(nbins=4)
    new = pd.DataFrame({"score": [0.01, 0.02, 0.5, 0.9], "bad": [1, 0, 0, 1],
                        "g": ["x", "x", "y", "y"]})
    s = kp.get_group_woe_table(k, new, "g")["summary"]
    assert np.isnan(s["SLOPE"].iloc[0]) and s["direction"].tolist()[0] == 0


def test_remove_exist_dir_and_remove_folder(tmp_path, frame):
    root = tmp_path / "charts"
    (root / "old").mkdir(parents=True)
    (root / "old" / "x.png").write_bytes(b"x")
    Odds_Keeper(frame, ["age"], "bad", graph_save_dir=str(root), remove_exist_dir=True)
    assert root.is_dir() and list(root.iterdir()) == []
    Odds_Keeper(frame, ["age"], "bad", remove_exist_dir=True)  # "" removes nothing
    Odds_Keeper.remove_folder(str(tmp_path / "absent"))
    afile = tmp_path / "file.txt"
    afile.write_text("x")
    with pytest.raises(OSError):
        Odds_Keeper.remove_folder(str(afile))
    assert afile.exists()


def test_chart_entry_points(frame, tmp_path):
    root = tmp_path / "out"
    k = Odds_Keeper(frame, ["age", "income"], "bad", graph_save_dir=str(root),
                    remove_exist_dir=True)
    k.fit(nbins=4)
    (root / "charts").mkdir()
    woe_frame = k.transform(frame)
    assert k.plot_bivar_graph(woe_frame, group="city", dirname="charts") is None
    assert sorted(os.listdir(root / "charts")) == ["age.png", "age_city.png", "income.png",
                                                   "income_city.png"]
    other = tmp_path / "func"
    other.mkdir()
    kp.plot_bivar_graph_func(woe_frame, ["age"], "bad", k.get_mapping_table(), None, str(other))
    assert os.listdir(other) == ["age.png"]


@pytest.mark.parametrize("values, shown", [([np.inf], "inf"), ([-np.inf, 5.0], "-inf"),
                                           ([np.inf, -np.inf], "-inf and inf")])
def test_fit_refuses_infinite_values_by_name(frame, values, shown):
    frame.loc[:len(values) - 1, "income"] = values
    before = frame.columns.tolist()
    k = Odds_Keeper(frame, ["age", "income"], "bad")
    text = f"^variable 'income' holds {re.escape(shown)}: infinite values cannot be binned"
    with pytest.raises(ValueError, match=text):
        k.fit()
    with pytest.raises(ValueError, match=text):
        k.update_woe(["income"], equal_freq=False)
    # refused before any binning: 'age', first in the list, wrote nothing either
    assert k.woe_dict == {} and frame.columns.tolist() == before
    # as the message says: as NaN they are binned with the missing values
    frame["income"] = frame["income"].replace([np.inf, -np.inf], np.nan)
    k.fit(nbins=4)
    assert k.woe_dict["income"]["N"].sum() == len(frame)


@pytest.fixture
def fitted(frame, tmp_path):
    k = Odds_Keeper(frame, ["age"], "bad", graph_save_dir=str(tmp_path))
    k.fit(nbins=4)
    (tmp_path / "charts").mkdir()
    return k


# Each public entry that takes a frame, with `bad` in the place of one frame: (call, name).
FRAME_ENTRIES = {
    "fit": (lambda k, bad: Odds_Keeper(bad, ["age"], "bad").fit(), "train_data"),
    "update_woe": (lambda k, bad: Odds_Keeper(bad, [], "bad").update_woe(["age"]), "train_data"),
    "transform": (lambda k, bad: k.transform(bad), "data"),
    "transform of train_data": (lambda k, bad: Odds_Keeper(bad, ["age"]).transform(),
                                "train_data"),
    "plot_bivar_graph": (lambda k, bad: k.plot_bivar_graph(bad, "city", "charts"), "data"),
    "transform function": (lambda k, bad: kp.transform(bad, ["age"], k.get_mapping_table()),
                           "data"),
    "transform function, table": (lambda k, bad: kp.transform(k.train_data, ["age"], bad),
                                  "woe_mapping_table"),
    # data is read for the grouped charts only
    "plot_bivar_graph_func": (lambda k, bad: kp.plot_bivar_graph_func(
        bad, ["age"], "bad", k.get_mapping_table(), "city", k.graph_save_dir), "data"),
    "plot_bivar_graph_func, table": (lambda k, bad: kp.plot_bivar_graph_func(
        k.train_data, ["age"], "bad", bad, None, k.graph_save_dir), "ref_woe_table"),
    "get_overall_woe_table": (lambda k, bad: kp.get_overall_woe_table(k, bad), "data"),
    "get_group_woe_table": (lambda k, bad: kp.get_group_woe_table(k, bad, "city"), "data"),
}


@pytest.mark.parametrize("entry", FRAME_ENTRIES)
@pytest.mark.parametrize("bad", [pd.Series([1.0], name="age"), {"age": [1.0]}, np.zeros((3, 2))],
                         ids=["Series", "dict", "ndarray"])
def test_a_frame_argument_refuses_what_is_not_a_frame(fitted, tmp_path, entry, bad):
    call, name = FRAME_ENTRIES[entry]
    text = (f"Argument '{name}' has incorrect type (expected pandas.DataFrame, "
            f"got {type(bad).__name__})")
    with pytest.raises(TypeError, match=re.escape(text)):
        call(fitted, bad)
    assert sorted(os.listdir(tmp_path)) == ["charts"] and os.listdir(tmp_path / "charts") == []


TARGET_ENTRIES = {
    "fit": lambda k, df: Odds_Keeper(df, ["age"], "bad").fit(),
    "update_woe": lambda k, df: Odds_Keeper(df, [], "bad").update_woe(["age"], nbins=4),
    "plot_bivar_graph": lambda k, df: k.plot_bivar_graph(df, "city", "charts"),
    "plot_bivar_graph_func": lambda k, df: kp.plot_bivar_graph_func(
        df, ["age"], "bad", k.get_mapping_table(), "city", os.path.join(k.graph_save_dir,
                                                                         "charts")),
    "get_overall_woe_table": lambda k, df: kp.get_overall_woe_table(k, df),
    "get_group_woe_table": lambda k, df: kp.get_group_woe_table(k, df, "city"),
}


@pytest.mark.parametrize("entry", TARGET_ENTRIES)
def test_a_target_of_text_is_refused_before_any_work(fitted, tmp_path, entry):
    df = make_frame(seed=5)
    df["bad"] = np.where(df["bad"] == 1, "yes", "no")
    before = df.copy()
    with pytest.raises(ValueError, match=re.escape(
            "Target column 'bad' must hold 0/1 numbers; found 'no', 'yes'")):
        TARGET_ENTRIES[entry](fitted, df)
    pd.testing.assert_frame_equal(df, before)  # no bin columns written
    assert os.listdir(tmp_path / "charts") == []


def test_charts_without_a_group_do_not_read_the_target(fitted, tmp_path):
    df = make_frame(seed=5).assign(bad="text")
    fitted.plot_bivar_graph(df, None, "charts")
    assert os.listdir(tmp_path / "charts") == ["age.png"]


@pytest.mark.parametrize("name, written", [("...", "....png"), ("a.b", "a.b.png")])
def test_chart_of_a_dotted_variable_is_written_under_its_name(tmp_path, name, written):
    """A name of dots before ".png" is one file name, not a name without extension."""
    rng = np.random.default_rng(0)
    df = pd.DataFrame({name: rng.normal(size=400), "bad": (rng.random(400) < .2).astype(int)})
    k = Odds_Keeper(df, [name], "bad")
    k.fit()
    k.graph_save_dir = str(tmp_path)
    (tmp_path / "out").mkdir()
    k.plot_bivar_graph(df, None, "out")
    assert os.listdir(tmp_path / "out") == [written]


_KEEPER_ENTRIES = {
    "transform": lambda k, d, v: k.transform(d, v),
    "overall": lambda k, d, v: kp.get_overall_woe_table(k, d, v),
    "group": lambda k, d, v: kp.get_group_woe_table(k, d, "city", v),
}


@pytest.fixture(scope="module")
def fitted_age_income():
    k = Odds_Keeper(make_frame(), ["age", "income"], "bad")
    k.fit(nbins=5, include_missing=False)
    return k


def _same(a, b):
    if isinstance(a, dict):
        assert list(a) == list(b)
        for key in a:
            _same(a[key], b[key])
    else:
        pd.testing.assert_frame_equal(a, b, check_dtype=False)


@pytest.mark.parametrize("entry", list(_KEEPER_ENTRIES))
@pytest.mark.parametrize("form", ["Int64", "object", pytest.param(
    "double[pyarrow]", marks=pytest.mark.skipif(importlib.util.find_spec("pyarrow") is None,
                                                reason="pyarrow is not installed"))])
def test_varlist_none_reads_the_keepers_columns_as_a_given_list_does(fitted_age_income, entry,
                                                                     form):
    call = _KEEPER_ENTRIES[entry]
    data = make_frame(seed=4)
    data["age"] = data["age"].round()
    base = call(fitted_age_income, data.copy(), None)
    ages = data["age"].to_numpy()
    if form == "Int64":
        data["age"] = pd.array(ages.astype(np.int64), dtype="Int64")
        data.loc[::7, "age"] = pd.NA
        base = call(fitted_age_income, data.astype({"age": "float64"}), None)
    elif form == "object":
        data["age"] = np.array(ages, dtype=object)
    else:
        data["age"] = pd.array(ages, dtype=form)
    before = data.copy()
    _same(call(fitted_age_income, data, None), base)
    _same(call(fitted_age_income, data, ["age", "income"]), base)
    pd.testing.assert_frame_equal(data, before)


@pytest.mark.parametrize("entry", list(_KEEPER_ENTRIES))
@pytest.mark.parametrize("values", [pd.date_range("2020-01-01", periods=3000, freq="h"),
                                    np.array(["a", "b", "c"] * 1000, dtype=object)],
                         ids=["dates", "text"])
def test_varlist_none_refuses_what_a_given_list_refuses(fitted_age_income, entry, values):
    call = _KEEPER_ENTRIES[entry]
    data = make_frame(seed=4)
    data["income"] = values
    with pytest.raises(TypeError) as given:
        call(fitted_age_income, data, ["age", "income"])
    with pytest.raises(TypeError) as held:
        call(fitted_age_income, data, None)
    assert str(held.value) == str(given.value)
    assert "'income'" in str(held.value)


# What the keeper holds from its constructor (the variable list and the settings) is kept as
# given and checked where it is read, with the words the value would get as an argument:
# (attribute, stored value, exception, message).
BAD_HELD = [
    ("varlist", 5, TypeError, "Argument 'varlist' has incorrect type (expected list, got int)"),
    ("varlist", "age", TypeError,
     "Argument 'varlist' has incorrect type (expected list, got str)"),
    ("varlist", None, TypeError,
     "Argument 'varlist' has incorrect type (expected list, got NoneType)"),
    ("varlist", ["age", "age"], ValueError, "varlist names 'age' more than once"),
    ("dep", ["bad"], TypeError,
     "Argument 'dep' has incorrect type (expected str or number, got list)"),
    ("dep", b"bad", TypeError,
     "Argument 'dep' has incorrect type (expected str or number, got bytes)"),
    ("woe_suffix", None, TypeError,
     "Argument 'woe_suffix' has incorrect type (expected str, got NoneType)"),
    ("woe_suffix", 1, TypeError,
     "Argument 'woe_suffix' has incorrect type (expected str, got int)"),
    ("missing_ref_value", "-1", TypeError,
     "Argument 'missing_ref_value' has incorrect type (expected number, got str)"),
    ("missing_ref_value", None, TypeError,
     "Argument 'missing_ref_value' has incorrect type (expected number, got NoneType)"),
]
BAD_HELD_IDS = ["varlist-int", "varlist-str", "varlist-None", "varlist-twice", "dep-list",
                "dep-bytes", "woe_suffix-None", "woe_suffix-int", "missing_ref_value-str",
                "missing_ref_value-None"]

# Each entry that reads what the keeper holds: (the attributes it reads, call). The list is
# read when the entry is given none; missing_ref_value when fit and update_woe get no fillna.
HELD_ENTRIES = {
    "fit": ({"varlist", "dep", "missing_ref_value"}, lambda k, df: k.fit(nbins=4)),
    "fit, fillna given": ({"varlist", "dep"}, lambda k, df: k.fit(nbins=4, fillna=-1)),
    "update_woe": ({"dep", "missing_ref_value"}, lambda k, df: k.update_woe(["age"], nbins=4)),
    "update_woe, fillna given": ({"dep"},
                                 lambda k, df: k.update_woe(["age"], nbins=4, fillna=-1)),
    "transform": ({"varlist", "woe_suffix"}, lambda k, df: k.transform()),
    "transform of data": ({"varlist", "woe_suffix"}, lambda k, df: k.transform(df)),
    "plot_bivar_graph": ({"varlist", "dep"},
                         lambda k, df: k.plot_bivar_graph(df, "city", "charts")),
    "get_overall_woe_table": ({"varlist", "dep", "missing_ref_value"},
                              lambda k, df: kp.get_overall_woe_table(k, df)),
    "get_group_woe_table": ({"varlist", "dep", "missing_ref_value"},
                            lambda k, df: kp.get_group_woe_table(k, df, "city")),
}


def _held_cases(read):
    """(attr, stored, error, text, entry) of every bad value and entry, where the entry reads
    the attribute (`read`) or does not."""
    return [pytest.param(attr, stored, error, text, entry, id=f"{case}-{entry}")
            for (attr, stored, error, text), case in zip(BAD_HELD, BAD_HELD_IDS)
            for entry, (reads, _) in HELD_ENTRIES.items() if (attr in reads) == read]


def _holding(fitted, folder, how, attr, stored):
    """A keeper holding `stored` as `attr` and the fitted tables, made with it or given it."""
    if how == "set later":
        setattr(fitted, attr, stored)
        return fitted
    given = {"varlist": ["age"], "dep": "bad", "graph_save_dir": str(folder), attr: stored}
    k = Odds_Keeper(fitted.train_data, **given)
    assert getattr(k, attr) is stored  # the constructor keeps what it was given
    k.woe_dict.update(fitted.woe_dict)
    return k


@pytest.mark.parametrize("attr, stored, error, text, entry", _held_cases(read=True))
@pytest.mark.parametrize("how", ["constructed", "set later"])
def test_a_bad_held_value_is_kept_and_refused_where_it_is_read(fitted, tmp_path, attr, stored,
                                                               error, text, entry, how):
    call = HELD_ENTRIES[entry][1]
    k = _holding(fitted, tmp_path, how, attr, stored)
    frame = k.train_data
    tables = dict(k.woe_dict)
    before = frame.copy()
    with pytest.raises(error, match="^" + re.escape(text) + "$"):
        call(k, frame)
    # refused before any work: no table changed, no column written, no chart drawn
    assert k.woe_dict == tables and getattr(k, attr) is stored
    pd.testing.assert_frame_equal(frame, before)
    assert os.listdir(tmp_path / "charts") == []


@pytest.mark.parametrize("attr, stored, error, text, entry", _held_cases(read=False))
def test_a_bad_held_value_leaves_the_entries_that_do_not_read_it(fitted, tmp_path, attr, stored,
                                                                 error, text, entry):
    k = _holding(fitted, tmp_path, "constructed", attr, stored)
    HELD_ENTRIES[entry][1](k, k.train_data)
    assert getattr(k, attr) is stored and list(k.woe_dict) == ["age"]


@pytest.mark.parametrize("names", [("income", "age"), pd.Index(["income", "age"])],
                         ids=["tuple", "Index"])
def test_a_list_of_another_form_is_kept_as_given_and_fitted_in_order(frame, names):
    k = Odds_Keeper(frame, names, "bad")
    assert k.varlist is names
    k.fit(nbins=4)
    assert k.varlist is names and list(k.woe_dict) == ["income", "age"]
    assert list(k.transform()[["income_woe", "age_woe"]].columns) == ["income_woe", "age_woe"]
    assert kp.get_overall_woe_table(k, frame)["VAR"].unique().tolist() == ["income", "age"]


def test_transform_adds_the_woe_columns_as_one_block():
    """60 variables: the WOE columns join as one block; the next insert finds no fragmented frame."""
    rng = np.random.default_rng(5)
    feats = [f"f{i}" for i in range(60)]
    df = pd.DataFrame(rng.uniform(0, 4, (80, 60)), columns=feats)
    df["bad"] = np.arange(80) % 2
    df["city"] = rng.choice(["a", "b"], 80)
    k = Odds_Keeper(df[["f0", "bad"]], ["f0"], "bad")
    k.fit(nbins=3)
    table = k.woe_dict["f0"]
    k.woe_dict = {f: table.assign(VAR=f) for f in feats}
    k.varlist = feats
    out = k.transform(df)
    assert out._mgr.nblocks <= df._mgr.nblocks + 1
    assert list(out.columns) == list(df.columns) + [f + "_woe" for f in feats]
    one = k.transform(df[["f7"]], varlist=["f7"])
    pd.testing.assert_series_equal(out["f7_woe"], one["f7_woe"])
    pd.testing.assert_frame_equal(out[list(df.columns)], df)
    with warnings.catch_warnings():
        warnings.simplefilter("error")
        out["score"] = 1.0
