"""What analysts pass to the WOE tables, charts and workflow: text where a list of names is
expected, infinite values beyond the stored bins, NaN values inside nullable float columns,
and reference charts drawn without data."""
import os

import numpy as np
import pandas as pd
import pandas.testing as pdt
import pytest
from hypothesis import given, settings
from hypothesis import strategies as st

from Orvane.WOE import Odds_Chart_Kit as ock
from Orvane.WOE import Odds_Keeper as okp
from Orvane.WOE import Odds_Kit as ok


def frame(n=300, seed=3):
    rng = np.random.default_rng(seed)
    a = rng.normal(size=n)
    return pd.DataFrame({"a": a, "b": rng.normal(size=n),
                         "y": (rng.random(n) < 1 / (1 + np.exp(2 * a))).astype(int)})


FRAME = frame()
KEEPER = okp.Odds_Keeper(FRAME.copy(), ["a", "b"], "y")
KEEPER.fit(nbins=4)
TABLE = KEEPER.get_mapping_table()

LIST_ENTRIES = {
    "woe_transformation": lambda v: ok.woe_transformation(FRAME, v, "y"),
    "mapping_woe": lambda v: ok.mapping_woe(FRAME, v, TABLE),
    "get_bivar_graph": lambda v: ock.get_bivar_graph(None, v, None, TABLE, None),
    # the constructor stores the list as given; fit reads it
    "Odds_Keeper.fit": lambda v: okp.Odds_Keeper(FRAME, v, "y").fit(),
}


@settings(max_examples=25, deadline=None)
@given(text=st.text(max_size=6), entry=st.sampled_from(sorted(LIST_ENTRIES)))
def test_any_text_for_a_list_of_names_is_refused_before_work(text, entry):
    # Read letter by letter, "ab" would bin or chart the columns a and b.
    with pytest.raises(TypeError, match=r"^Argument 'varlist' has incorrect type "
                                        r"\(expected list, got str\)$"):
        LIST_ENTRIES[entry](text)


@settings(max_examples=25, deadline=None)
@given(names=st.lists(st.sampled_from(["a", "b"]), min_size=1, max_size=3),
       entry=st.sampled_from(sorted(LIST_ENTRIES)))
def test_bytes_or_a_set_of_names_is_refused_before_work(names, entry):
    # Read as a list, bytes would be small ints, and a set's order changes from run to run
    # (mapping_woe takes any iterable of names, in the order it gives them).
    for value in ["".join(names).encode(), set(names)]:
        if entry == "mapping_woe" and isinstance(value, set):
            continue
        with pytest.raises(TypeError) as info:
            LIST_ENTRIES[entry](value)
        assert info.value.args[0] == ("Argument 'varlist' has incorrect type (expected list, "
                                      f"got {type(value).__name__})")


def test_a_bivar_variable_without_reference_rows_is_named(tmp_path):
    # the charts of the entries before it stay, as the reference rows are drawn one by one
    with pytest.raises(ValueError) as info:
        ock.get_bivar_graph(None, ["a_woe", "nosuch_woe", "b"], None, TABLE, str(tmp_path))
    assert info.value.args[0] == "varlist 'nosuch' is not a VAR of ref_woe_table"
    assert os.listdir(tmp_path) == ["a.png"]


def labelled(labels, woe=(-0.5, 0.1, 0.7)):
    return pd.DataFrame({"VAR": "a", "BIN_NUM": range(len(labels)), "BIN_RANGE": labels,
                         "WOE": woe, "N": 1})


@pytest.mark.parametrize(("labels", "value", "which"), [
    (["(-inf, 0.0]", "(0.0, 1.0]", "(1.0, inf]"], -np.inf, "-inf"),
    (["[-inf, 0.0)", "[0.0, 1.0)", "[1.0, inf)"], np.inf, "inf"),
])
def test_an_infinity_beyond_the_open_end_is_named(labels, value, which):
    data = pd.DataFrame({"a": [0.5, value, 2.0]})
    for call in (lambda: ok.mapping_woe(data, ["a"], labelled(labels)),
                 lambda: ok.mapping_woe(data, ["a"], labelled(labels), drop_bin_info=False)):
        with pytest.raises(ValueError, match=fr"^variable 'a' holds {which}, which falls in no "
                                             fr"bin of its stored intervals$"):
            call()


@pytest.mark.parametrize(("labels", "value", "woe"), [
    (["[-inf, 0.0]", "(0.0, 1.0]", "(1.0, inf]"], -np.inf, -0.5),  # closed at -inf
    (["(-inf, 0.0]", "(0.0, 1.0]", "(1.0, inf]"], np.inf, 0.7),
])
def test_an_infinity_inside_a_closed_end_maps(labels, value, woe):
    out = ok.mapping_woe(pd.DataFrame({"a": [value]}), ["a"], labelled(labels))
    assert out["a_woe"].tolist() == [woe]


def with_nan_values(d):
    """A Float64 copy of `a` in which every fourth value is pd.NA and every fourth a NaN
    value (0/0), which pandas' isna does not count."""
    a = pd.Series(d["a"].to_numpy(copy=True), dtype="Float64")  # not a view of d
    pos = np.arange(len(d))
    a[pos % 4 == 3] = pd.NA
    a[pos % 4 == 1] = a[pos % 4 == 1] * 0 / 0
    return d.assign(a=a)


def test_nan_values_of_float64_are_missing_in_the_workflow():
    d = with_nan_values(FRAME)
    plain = d.assign(a=d["a"].astype("float64"))
    for include_missing in (False, True):
        got = ok.woe_transformation(d, ["a"], "y", nbins=4, include_missing=include_missing)
        want = ok.woe_transformation(plain, ["a"], "y", nbins=4, include_missing=include_missing)
        pdt.assert_frame_equal(got[1], want[1])
        assert len(got[0]["TRAIN"]) == len(want[0]["TRAIN"])
    k = okp.Odds_Keeper(plain, ["a"], "y")
    k.fit(nbins=4)
    pdt.assert_frame_equal(k.transform(d)[["a_woe"]], k.transform(plain)[["a_woe"]])
    pdt.assert_frame_equal(okp.get_overall_woe_table(k, d), okp.get_overall_woe_table(k, plain),
                           check_dtype=False)
    pdt.assert_frame_equal(ock.get_mapped_woe_summary(d, k.get_mapping_table(), "y"),
                           ock.get_mapped_woe_summary(plain, k.get_mapping_table(), "y"),
                           check_dtype=False)


@pytest.mark.parametrize("settings", [
    {"include_missing": True, "drop_bin_info": False},
    {"include_missing": True},
    {},
])
@pytest.mark.parametrize("form", ["list", "single"])
def test_nan_values_of_float64_keep_the_in_place_columns(settings, form):
    """The binning reads a copy in which the NaN values are missing; the columns it writes
    in place still reach the caller's frame, and a result that is that frame stays it."""
    def run(frame):
        t = ok.WOETransformer(nbins=4, **settings)
        if form == "list":
            return t.transform(frame, ["a"], "y")[0]["TRAIN"]
        return t.transform_single(frame, "a", "y")[0]

    d = with_nan_values(FRAME)
    plain = d.assign(a=d["a"].astype("float64"))
    d_a = d["a"].copy()
    got, want = run(d), run(plain)
    assert (got is d) == (want is plain)
    assert d.columns.tolist() == plain.columns.tolist()
    pdt.assert_series_equal(got["a_woe"], want["a_woe"])
    pdt.assert_series_equal(d["a"], d_a)  # the caller's own values stay


def test_reference_charts_need_no_data(tmp_path):
    # Without a group only the stored rows are drawn; data is never read.
    ock.get_bivar_graph(None, ["a_woe", "b"], None, TABLE, str(tmp_path))
    assert sorted(os.listdir(tmp_path)) == ["a.png", "b.png"]
    with pytest.raises(TypeError, match=r"^Argument 'data' has incorrect type \(expected "
                                        r"pandas.DataFrame, got NoneType\)$"):
        ock.get_bivar_graph(None, ["a"], "y", TABLE, str(tmp_path), group="g")


def with_objects(d, cols=("a",)):
    """The columns `cols` as Python floats in object columns, every fifth value None."""
    out = d.copy()
    for c in cols:
        out[c] = pd.Series([None if i % 5 == 0 else float(v) for i, v in enumerate(d[c])],
                           index=d.index, dtype=object)
    return out


def as_float(d, cols=("a",)):
    return d.assign(**{c: d[c].astype("float64") for c in cols})


def keeper_fit(train):
    k = okp.Odds_Keeper(train, ["a", "b"], "y")
    k.fit(nbins=4)
    return k.woe_dict, train[["_bin_num_a", "_bin_range_a", "a_woe"]]


def oot_list(oot):
    res, table = ok.woe_transformation(FRAME.copy(), ["a", "b"], "y", oot_df=oot, nbins=4)
    return res["OOT"][["a_woe", "b_woe"]], table, oot[["_BIN_NUM_", "a_woe"]]


def oot_single(oot):
    _, oot_res, table = ok.woe_transform(FRAME.copy(), "a", "y", 4, oot_df=oot)
    return oot_res["a_woe"], table, oot[["_BIN_NUM_", "_BIN_RANGE_", "a_woe"]]


@pytest.mark.parametrize("run", [keeper_fit, oot_list, oot_single],
                         ids=["Odds_Keeper.fit", "woe_transformation-oot", "woe_transform-oot"])
def test_numbers_held_as_objects_give_the_float64_result(run):
    """An object column of numbers with None (pandas' column of a list holding None) is read
    as its float64 copy, training and out-of-time alike; the caller's frame keeps its own
    values and gains the columns the float64 copy's frame gains."""
    d = with_objects(FRAME)
    plain = as_float(d)
    got, want = run(d), run(plain)
    for g, w in zip(got, want):
        if isinstance(g, dict):
            assert list(g) == list(w)
            for var in g:
                pdt.assert_frame_equal(g[var], w[var])
        elif isinstance(g, pd.Series):
            pdt.assert_series_equal(g, w)
        else:
            pdt.assert_frame_equal(g, w)
    assert d["a"].dtype == object and d["a"].isna().sum() == len(d) // 5


CHI2_ENTRIES = {
    "woe_transform": lambda d, c: ok.woe_transform(d, "a", "y", 4, include_missing=True,
                                                   chi2_config=c),
    "woe_transformation": lambda d, c: ok.woe_transformation(d, ["a"], "y", chi2_config=c,
                                                             include_missing=True),
    "WOETransformer": lambda d, c: ok.WOETransformer(
        4, include_missing=True, chi2_config=c).transform_single(d, "a", "y"),
    "Odds_Kit.get_woe_table": lambda d, c: ok.get_woe_table(d, "a", "y", chi2_config=c),
    "Odds_Keeper.fit": lambda d, c: okp.Odds_Keeper(d, ["a"], "y").fit(chi2_config=c),
    "Odds_Keeper.update_woe": lambda d, c: okp.Odds_Keeper(d, [], "y").update_woe(
        ["a"], chi2_config=c),
}


@pytest.mark.parametrize("config, shown", [((0, 0.95), "0"), ([-2, 0.9], "-2"),
                                           ((np.int64(0), 0.9), "0")])
@pytest.mark.parametrize("entry", sorted(CHI2_ENTRIES))
def test_a_chi2_config_below_one_initial_bin_is_refused_by_name(entry, config, shown):
    # Merging from no bins would otherwise fold every value into one bin; refused before the
    # training frame is written.
    d = FRAME.copy()
    with pytest.raises(ValueError, match=fr"^chi2_config\[0\] must be a bin count of at least "
                                         fr"1, got {shown}$"):
        CHI2_ENTRIES[entry](d, config)
    pdt.assert_frame_equal(d, FRAME)


def repeated(d, label):
    """`d` with a second column labelled `label` (a copy of the first)."""
    return pd.concat([d, d[[label]]], axis=1)


@pytest.mark.parametrize("label", ["a", "y"])
@pytest.mark.parametrize("call", ["fit", "update_woe"])
def test_a_repeated_label_of_the_held_frame_is_refused_before_binning(call, label):
    d = repeated(FRAME, label)
    before = d.columns.tolist()
    k = okp.Odds_Keeper(d, ["a", "b"], "y")
    run = k.fit if call == "fit" else lambda: k.update_woe(["b", "a"])
    with pytest.raises(ValueError, match=fr"^train_data has more than one column labelled "
                                         fr"'{label}'$"):
        run()
    assert k.woe_dict == {} and d.columns.tolist() == before


@pytest.mark.parametrize("label", ["a", "g", "y"])
def test_a_repeated_label_of_the_charted_frame_is_refused_before_any_chart(tmp_path, label):
    d = repeated(FRAME.assign(g=np.arange(len(FRAME)) % 3), label)
    k = okp.Odds_Keeper(FRAME.copy(), ["a", "b"], "y", graph_save_dir=str(tmp_path))
    k.fit(nbins=4)
    (tmp_path / "charts").mkdir()
    with pytest.raises(ValueError, match=fr"^data has more than one column labelled '{label}'$"):
        k.plot_bivar_graph(d, "g", "charts")
    assert os.listdir(tmp_path / "charts") == []



# Entries that read the target the keeper or the analyzer names (not an argument).
HELD_TARGET_ENTRIES = {
    "get_overall_woe_table": lambda d: okp.get_overall_woe_table(KEEPER, d),
    "get_group_woe_table": lambda d: okp.get_group_woe_table(KEEPER, d, "g"),
    "WOEAnalyzer.get_mapped_woe_summary_single": lambda d: ock.WOEAnalyzer(
        TABLE, "y").get_mapped_woe_summary_single(d, "a"),
    "WOEAnalyzer.get_mapped_woe_summary": lambda d: ock.WOEAnalyzer(
        TABLE, "y").get_mapped_woe_summary(d, grp_name=["g"]),
}


@pytest.mark.parametrize("label", ["a", "y"])
@pytest.mark.parametrize("entry", sorted(HELD_TARGET_ENTRIES))
def test_a_repeated_label_of_a_column_the_object_names_is_refused(entry, label):
    d = repeated(FRAME.assign(g=np.arange(len(FRAME)) % 3), label)
    with pytest.raises(ValueError, match=fr"^data has more than one column labelled '{label}'$"):
        HELD_TARGET_ENTRIES[entry](d)


def keeper_charts(d, group, folder):
    k = okp.Odds_Keeper(FRAME, ["a", "b"], "y", graph_save_dir=folder)
    k.woe_dict = KEEPER.woe_dict
    k.plot_bivar_graph(d, group, ".")


CHART_ENTRIES = {
    "get_bivar_graph": lambda d, g, folder: ock.get_bivar_graph(d, ["a", "b"], "y", TABLE,
                                                                folder, group=g),
    "WOEAnalyzer.get_bivar_graph": lambda d, g, folder: ock.WOEAnalyzer(TABLE, "y")
    .get_bivar_graph(d, ["a", "b"], save_dir=folder, group=g),
    "plot_bivar_graph_func": lambda d, g, folder: okp.plot_bivar_graph_func(
        d, ["a", "b"], "y", TABLE, g, folder),
    "Odds_Keeper.plot_bivar_graph": keeper_charts,
}


@pytest.mark.parametrize("entry", sorted(CHART_ENTRIES))
def test_an_empty_group_draws_the_reference_charts_and_a_missing_one_none(tmp_path, entry):
    d = FRAME.assign(g=np.arange(len(FRAME)) % 3)
    for group, files in [("", ["a.png", "b.png"]), (None, ["a.png", "b.png"]),
                         ("g", ["a.png", "a_g.png", "b.png", "b_g.png"])]:
        folder = tmp_path / repr(group)
        folder.mkdir()
        CHART_ENTRIES[entry](d, group, str(folder))
        assert sorted(os.listdir(folder)) == files
    # a group column data lacks is named before the first chart
    (tmp_path / "missing").mkdir()
    with pytest.raises(KeyError, match="group 'G' is not a column of data"):
        CHART_ENTRIES[entry](d, "G", str(tmp_path / "missing"))
    assert os.listdir(tmp_path / "missing") == []


def test_an_empty_group_name_asks_for_the_plain_tables():
    d = FRAME.assign(g=np.arange(len(FRAME)) % 3)
    plain = ock.get_mapped_woe_summary(d, TABLE, "y")
    for empty in ("", []):
        pdt.assert_frame_equal(ock.get_mapped_woe_summary(d, TABLE, "y", grp_name=empty), plain)
    assert len(ok.get_woe_table(d, "a", "y", grp_name="")) == 4  # the form without a group
    with pytest.raises(KeyError, match="grp_name 'G' is not a column of data"):
        ock.get_mapped_woe_summary(d, TABLE, "y", grp_name=["g", "G"])
    with pytest.raises(KeyError, match="grp_name 'G' is not a column of data"):
        ok.get_woe_table(d, "a", "y", grp_name="G")
