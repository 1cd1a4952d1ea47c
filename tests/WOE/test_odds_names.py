"""Variable names that must survive: through Odds_Keeper's mapping CSV, and from the
chart writers to the WOE report workbook (one file name for both sides)."""
import logging
import os
import tempfile

import numpy as np
import openpyxl
import pandas as pd
import pytest
from hypothesis import HealthCheck, given, settings
from hypothesis import strategies as st

import Orvane.WOE.Odds_Keeper as kp
from Orvane.WOE.Odds_Keeper import Odds_Keeper
from Orvane.WOE.Odds_Workbook import OddsWorkbook
from SheetForge.SheetForge import SheetForge

TEXT_NAMES = ["007", "NA", "null", "None", "nan", "", "True", "1e5", "a,b", 'q"uote',
              "x\ny", " pad ", "中文", "#c"]


def make_frame(names, n=600, seed=2):
    rng = np.random.default_rng(seed)
    x = rng.normal(size=n)
    cols = {name: x + rng.normal(scale=0.1 * (i + 1), size=n) for i, name in enumerate(names)}
    cols["bad"] = (rng.random(n) < 1 / (1 + np.exp(x))).astype(int)
    cols["seg"] = rng.choice(["p", "q"], n)
    return pd.DataFrame(cols)


@pytest.fixture(scope="module")
def one_table():
    k = Odds_Keeper(make_frame(["v"]), ["v"], "bad")
    k.fit(nbins=3)
    return k.woe_dict["v"]


def stacked_dict(table, names):
    # VAR as an object column: pandas 3's text dtype (Arrow-backed) cannot hold
    # every str, e.g. a lone surrogate, which the save must refuse itself
    return {name: table.assign(VAR=pd.Series([name] * len(table), index=table.index, dtype=object))
            for name in dict.fromkeys(names)}


def test_names_come_back_as_the_text_written(tmp_path):
    df = make_frame(TEXT_NAMES)
    k = Odds_Keeper(df, list(TEXT_NAMES), "bad")
    k.fit(nbins=4)
    path = str(tmp_path / "m.csv")
    k.save_mapping_table(path)
    fresh = Odds_Keeper(None, ["other"], "bad")
    fresh.load_mapping_table(path)
    assert fresh.varlist == TEXT_NAMES
    assert all(isinstance(v, str) for v in fresh.varlist)
    for name in TEXT_NAMES:
        got = fresh.woe_dict[name].reset_index(drop=True)
        pd.testing.assert_frame_equal(got, k.woe_dict[name], check_dtype=False)
    # The reloaded tables map the same data to the same WOE columns.
    pd.testing.assert_frame_equal(fresh.transform(df), k.transform(df))


@pytest.mark.parametrize("name, why", [
    ("x\0y", "holds a NUL character"),
    ("a\rb", "holds a carriage return"),
    ("\udc80", "cannot be written as UTF-8"),
    (7, "is int, not text"),
    (True, "is bool, not text"),
    # The csv module that reads the file back takes at most 131072 characters a field.
    ("n" * 131073, "is 131073 characters long, more than the 131072 a CSV field may hold"),
])
def test_a_name_the_file_cannot_give_back_is_refused_at_save(tmp_path, one_table, name, why):
    woe_dict = stacked_dict(one_table, ["fine", name])
    path = tmp_path / "m.csv"
    msg = f"cannot save the mapping table: the variable name {name!r} {why}"
    with pytest.raises(ValueError, match="^" + msg.replace("\\", "\\\\")):
        kp.save_mapping_table(woe_dict, str(path))
    k = Odds_Keeper(None, ["fine"], "bad")
    k.woe_dict = woe_dict
    with pytest.raises(ValueError, match="^cannot save the mapping table"):
        k.save_mapping_table(str(path))
    assert not path.exists()


def is_refused(name, limit=131072):
    if "\0" in name or "\r" in name or len(name) > limit:
        return True
    try:
        name.encode("utf-8")
    except UnicodeEncodeError:
        return True
    return False


@settings(max_examples=150, deadline=None, suppress_health_check=[HealthCheck.too_slow])
@given(st.lists(st.text(st.characters(blacklist_categories=())), min_size=1, max_size=4))
def test_any_text_name_survives_or_is_refused(one_table, names):
    woe_dict = stacked_dict(one_table, names)
    with tempfile.TemporaryDirectory() as folder:
        path = os.path.join(folder, "m.csv")
        if any(is_refused(n) for n in woe_dict):
            with pytest.raises(ValueError, match="^cannot save the mapping table"):
                kp.save_mapping_table(woe_dict, path)
            assert not os.path.exists(path)
            return
        kp.save_mapping_table(woe_dict, path)
        varlist, loaded = kp.load_mapping_table(path)
    assert varlist == list(woe_dict)
    for name in varlist:
        assert loaded[name]["VAR"].tolist() == [name] * len(one_table)
        # in the dtype a fit gives VAR (pandas' text dtype on pandas 3, object before)
        assert loaded[name]["VAR"].dtype == one_table["VAR"].dtype
        assert loaded[name]["BIN_RANGE"].tolist() == one_table["BIN_RANGE"].tolist()


@settings(max_examples=25, deadline=None, suppress_health_check=[HealthCheck.too_slow])
@given(char=st.characters(blacklist_characters="\0\r", blacklist_categories=("Cs",)),
       length=st.integers(131060, 131085), head=st.text(max_size=3))
def test_long_names_round_trip_up_to_the_field_limit(one_table, char, length, head):
    name = (head + char * length)[:length]
    if "\0" in name or "\r" in name or any(0xD800 <= ord(c) <= 0xDFFF for c in name):
        return
    woe_dict = stacked_dict(one_table, [name])
    with tempfile.TemporaryDirectory() as folder:
        path = os.path.join(folder, "m.csv")
        if length > 131072:
            with pytest.raises(ValueError, match=f"is {length} characters long"):
                kp.save_mapping_table(woe_dict, path)
            assert not os.path.exists(path)
            return
        kp.save_mapping_table(woe_dict, path)
        varlist, loaded = kp.load_mapping_table(path)
    assert varlist == [name] and loaded[name]["VAR"].tolist() == [name] * len(one_table)


def test_a_lowered_field_limit_of_this_process_is_kept(tmp_path, one_table):
    import csv

    before = csv.field_size_limit()
    csv.field_size_limit(50)
    try:
        with pytest.raises(ValueError, match="is 51 characters long, more than the 50"):
            kp.save_mapping_table(stacked_dict(one_table, ["n" * 51]), str(tmp_path / "m.csv"))
        kp.save_mapping_table(stacked_dict(one_table, ["n" * 50]), str(tmp_path / "m.csv"))
        assert kp.load_mapping_table(str(tmp_path / "m.csv"))[0] == ["n" * 50]
    finally:
        csv.field_size_limit(before)


def warnings_of(caplog):
    return [r.getMessage() for r in caplog.records if r.levelno == logging.WARNING]


def test_charts_that_share_a_file_name_are_warned_about(tmp_path, caplog):
    df = make_frame(["a/b", "a_b", "x", "x_seg"])
    k = Odds_Keeper(df, ["a/b", "a_b", "x", "x_seg"], "bad", graph_save_dir=str(tmp_path))
    k.fit(nbins=3)
    (tmp_path / "c").mkdir()
    with caplog.at_level(logging.WARNING):
        k.plot_bivar_graph(k.transform(df), group="seg", dirname="c")
    shared = [m for m in warnings_of(caplog) if "share the file name" in m]
    assert shared == [
        "WARNING: the charts of 'a/b' and 'a_b' share the file name a_b.png: "
        "the later chart overwrites the earlier one",
        "WARNING: the charts of 'a/b' and 'a_b' share the file name a_b_seg.png: "
        "the later chart overwrites the earlier one",
        # x's chart by group and x_seg's overall chart are both x_seg.png.
        "WARNING: the charts of 'x_seg' and 'x' share the file name x_seg.png: "
        "the later chart overwrites the earlier one",
    ]
    caplog.clear()
    with caplog.at_level(logging.WARNING):
        kp.plot_bivar_graph_func(df, ["a/b", "a_b"], "bad", k.get_mapping_table(), None,
                                 str(tmp_path / "c"))
    assert [m for m in warnings_of(caplog) if "share the file name" in m] == [shared[0]]
    # a name given twice is no second chart: refused before any is drawn
    with pytest.raises(ValueError, match="^varlist names 'a_b' more than once$"):
        kp.plot_bivar_graph_func(df, ["a/b", "a_b", "a_b"], "bad", k.get_mapping_table(), None,
                                 str(tmp_path / "c"))


def test_workbook_finds_the_charts_of_names_with_separators(tmp_path, caplog):
    names = ["debt:income", "a\\b", "plain"]
    df = make_frame(names)
    k = Odds_Keeper(df, names, "bad", graph_save_dir=str(tmp_path))
    k.fit(nbins=3)
    woe = k.transform(df)
    (tmp_path / "seg").mkdir()
    k.plot_bivar_graph(woe, group="seg", dirname="seg", varlist=names[:2])
    path = str(tmp_path / "r.xlsx")
    wb = OddsWorkbook(SheetForge(path), woe, names)
    with caplog.at_level(logging.INFO):
        wb.add_group("seg", str(tmp_path / "seg"))
    wb.close()
    assert "Valid Number of Vars: 2" in caplog.messages
    # plain was not charted: left out by name, not only in the count.
    assert [m.split(" (")[0] for m in warnings_of(caplog)] == [
        "Variable left out of the WOE report, its chart by group is missing: plain"]
    s = openpyxl.load_workbook(path)["Bivar_seg"]
    assert len(s._images) == 4
    assert [s.cell(3, 1).value, s.cell(47, 1).value] == names[:2]
