"""Forms the WOE tables, charts and workflow take as documented (a target named in any letter
case, a WOE column's name, no group, no chart folder), and the refusals they keep in their own
words (a variable the mapping table lacks)."""
import os
import re

import numpy as np
import pandas as pd
import pandas.testing as pdt
import pytest
from hypothesis import given, settings
from hypothesis import strategies as st

from Orvane.WOE import Odds_Chart_Kit as ock
from Orvane.WOE import Odds_Keeper as okp
from Orvane.WOE import Odds_Kit as ok


def frame(n=300, seed=11):
    rng = np.random.default_rng(seed)
    age = np.round(rng.normal(40, 10, n), 1)
    age[::23] = np.nan
    bad = (rng.random(n) < 1 / (1 + np.exp((age - 40) / 8))).astype(int)
    return pd.DataFrame({"Age": age, "Bad": bad, "City": np.array(["n", "s"])[np.arange(n) % 2]})


FRAME = frame()
KEEPER = okp.Odds_Keeper(FRAME.copy(), ["Age"], "Bad")
KEEPER.fit(nbins=4)
TABLE = KEEPER.get_mapping_table()

# Each summary with the target named `tgt` (the variable Age, by City where it groups).
SUMMARIES = {
    "single": lambda d, tgt: ock.get_mapped_woe_summary_single(d, "Age", TABLE, tgt),
    "grp": lambda d, tgt: ock.get_mapped_woe_summary_grp(d, "Age", TABLE, tgt, ["City"]),
    "summary": lambda d, tgt: ock.get_mapped_woe_summary(d, TABLE, tgt, ["Age"], ["City"]),
    "WOEAnalyzer.single": lambda d, tgt: ock.WOEAnalyzer(TABLE).get_mapped_woe_summary_single(
        d, "Age", tgt_name=tgt),
    "WOEAnalyzer.grp": lambda d, tgt: ock.WOEAnalyzer(TABLE, tgt).get_mapped_woe_summary_grp(
        d, "Age", grp_name="City"),
    "WOEAnalyzer.summary": lambda d, tgt: ock.WOEAnalyzer(TABLE, tgt).get_mapped_woe_summary(
        d, varlist=["Age"], grp_name=["City"]),
}


@pytest.mark.parametrize("entry", sorted(SUMMARIES))
def test_the_target_is_found_in_any_letter_case(entry):
    want = SUMMARIES[entry](FRAME, "Bad")
    assert set(want["VAR"]) == {"Age"}  # as passed, so it matches the reference rows
    for tgt in ("BAD", "bad", "bAD"):
        pdt.assert_frame_equal(SUMMARIES[entry](FRAME, tgt), want)
    # a name no letter case finds is refused as given, before any work
    with pytest.raises(KeyError, match=r"^\"tgt_name 'Bads' is not a column of data\"$"):
        SUMMARIES[entry](FRAME, "Bads")


def test_a_target_in_any_letter_case_is_still_read_as_a_target():
    d = FRAME.assign(Bad=FRAME["Bad"].map({0: "no", 1: "yes"}))
    with pytest.raises(ValueError, match="Bad"):
        ock.get_mapped_woe_summary_single(d, "Age", TABLE, "BAD")


@settings(max_examples=20, deadline=None)
@given(name=st.text(alphabet="abcXYZ_", min_size=1, max_size=6),
       flips=st.lists(st.booleans(), min_size=6, max_size=6))
def test_any_letter_case_of_a_target_name_finds_it(name, flips):
    d = FRAME.rename(columns={"Bad": name})  # no letter case of these names is Age or City
    asked = "".join(c.swapcase() if f else c for c, f in zip(name, flips))
    pdt.assert_frame_equal(ock.get_mapped_woe_summary_single(d, "Age", TABLE, asked),
                           ock.get_mapped_woe_summary_single(FRAME, "Age", TABLE, "Bad"))


def test_the_single_summary_of_a_woe_column_maps_it_first():
    # The variable is mapped under its name without "_woe": data need not hold Age_woe.
    got = ock.get_mapped_woe_summary_single(FRAME, "Age_woe", TABLE, "Bad")
    plain = ock.get_mapped_woe_summary_single(FRAME, "Age", TABLE, "Bad")
    assert set(got["VAR"]) == {"Age_woe"}
    pdt.assert_series_equal(got["N"], plain["N"])
    pdt.assert_series_equal(got["MIN"], got["MAX"], check_names=False)  # one WOE per bin
    with pytest.raises(KeyError, match=r"^\"var 'Agee' is not a column of data\"$"):
        ock.get_mapped_woe_summary_single(FRAME, "Agee_woe", TABLE, "Bad")


# A variable the table lacks is the mapping's IndexError, met on its first stored label, before
# the frame is asked for its column; one the table holds but the frame lacks is a KeyError.
MAPPINGS = {
    "mapping_woe": lambda d, v: ok.mapping_woe(d, v, TABLE),
    "mapping_woe-bins": lambda d, v: ok.mapping_woe(d, v, TABLE, drop_bin_info=False),
    "Odds_Keeper.transform": lambda d, v: okp.transform(d, v, TABLE),
}


@pytest.mark.parametrize("entry", sorted(MAPPINGS))
@pytest.mark.parametrize("data, varlist, error, text", [
    (FRAME, ["Age", "Income"], IndexError, "no rows for the variable 'Income'"),
    (FRAME, ["Income"], IndexError, "no rows for the variable 'Income'"),
    (FRAME.drop(columns="Age"), ["Income", "Age"], IndexError, "variable 'Income'"),
    (FRAME.drop(columns="Age"), ["Age"], KeyError, "varlist 'Age' is not a column of data"),
], ids=["after-a-good-one", "alone", "before-a-missing-column", "column-only"])
def test_a_variable_the_table_lacks_is_an_index_error(entry, data, varlist, error, text):
    d = data.copy()
    with pytest.raises(error, match=text):
        MAPPINGS[entry](d, varlist)
    pdt.assert_frame_equal(d, data)  # nothing written


def test_the_chart_target_is_read_only_for_charts_by_group(tmp_path):
    # Without a group any target passes unread; with one it is text, in any letter case.
    for sep in (None, 0, "nothing"):
        ock.get_bivar_graph(FRAME, ["Age"], sep, TABLE, str(tmp_path))
    assert os.listdir(tmp_path) == ["Age.png"]
    ock.get_bivar_graph(FRAME, ["Age"], "BAD", TABLE, str(tmp_path), group="City")
    assert sorted(os.listdir(tmp_path)) == ["Age.png", "Age_City.png"]
    with pytest.raises(TypeError, match=r"^Argument 'sep' has incorrect type "
                                        r"\(expected str, got int\)$"):
        ock.get_bivar_graph(FRAME, ["Age"], 0, TABLE, str(tmp_path), group="City")
    with pytest.raises(TypeError, match=r"^Argument 'dep' has incorrect type "
                                        r"\(expected str, got NoneType\)$"):
        okp.plot_bivar_graph_func(FRAME, ["Age"], None, TABLE, "City", str(tmp_path))


@pytest.mark.parametrize("group", [None, "", "City"])
def test_the_chart_entry_points_take_no_group_and_no_folder(tmp_path, group):
    okp.plot_bivar_graph_func(FRAME, ["Age"], "bad", TABLE, group, None)
    ock.get_bivar_graph(FRAME, ["Age"], "bad", TABLE, None, group=group)
    assert os.listdir(tmp_path) == []
    k = okp.Odds_Keeper(FRAME, ["Age"], "BAD", graph_save_dir=str(tmp_path))
    k.woe_dict = KEEPER.woe_dict
    k.plot_bivar_graph(FRAME, group, "")
    assert sorted(os.listdir(tmp_path)) == (["Age.png", "Age_City.png"] if group else ["Age.png"])


BAD_DIRECTION = "direction参数必须是'auto'、'increasing'或'decreasing'"
BAD_POLICY = "handle_nan参数必须是'drop'、'forward'、'backward'或'error'"


@pytest.mark.parametrize("values, kwargs, outcome", [
    ([0.3], {"direction": None}, (True, 0)),  # fewer than two values: never looked at
    ([0.3, np.nan], {"direction": 1}, (True, 0)),
    ([0.1, 0.2], {"direction": None}, BAD_DIRECTION),
    ([0.1, 0.2], {"direction": 1}, BAD_DIRECTION),
    ([0.1, 0.2], {"handle_nan": None}, (True, 1)),  # no missing value: never looked at
    ([0.1, np.nan, 0.2], {"handle_nan": None}, BAD_POLICY),
    ([0.1, np.nan, 0.2], {"handle_nan": 0}, BAD_POLICY),
])
def test_the_monotonicity_test_words_its_own_refusals(values, kwargs, outcome):
    data = pd.DataFrame({"v": values})
    if isinstance(outcome, str):
        with pytest.raises(ValueError, match=f"^{outcome}$"):
            ok.is_monotonic(data, "v", **kwargs)
    else:
        assert tuple(ok.is_monotonic(data, "v", **kwargs)) == outcome


@pytest.mark.parametrize("draw", [
    lambda rename: ock.plot_woe(TABLE.copy(), var_rename=rename, to_show=False),
    lambda rename: ock.WOEPlotter(var_rename=rename, to_show=False).plot(TABLE.copy()),
], ids=["plot_woe", "WOEPlotter.plot"])
def test_a_rename_shows_as_its_text(draw, saved_figure):
    draw(2024)
    assert saved_figure["fig"].axes[2].get_title().startswith("2024: IV=")


def test_the_analyzer_stores_its_settings_unchecked():
    an = ock.WOEAnalyzer("not yet a table", 3)
    assert (an.ref_woe_table, an.tgt_name) == ("not yet a table", 3)
    an.ref_woe_table, an.tgt_name = TABLE, "bad"  # set before use: the methods read them then
    assert set(an.get_mapped_woe_summary_single(FRAME, "Age")["VAR"]) == {"Age"}


def test_the_keeper_names_a_variable_without_a_table_before_reading_the_frame():
    # As the mapping meets them: the tables first, then the frame's columns.
    with pytest.raises(ValueError, match="^no WOE table for 'Income': fit"):
        KEEPER.transform(FRAME, ["Age", "Income"])
    with pytest.raises(KeyError, match="varlist 'Age' is not a column of data"):
        KEEPER.transform(FRAME.drop(columns="Age"), ["Age"])


@pytest.mark.parametrize("call, text", [
    (lambda: ok.woe_transform(FRAME, "Age", "Bad"),
     "woe_transform() missing 1 required positional argument: 'nbins'"),
    (lambda: ok.woe_transformation(FRAME),
     "woe_transformation() missing 2 required positional arguments: 'varlist' and 'dep'"),
    (lambda: ok.WOETransformer().transform_single(FRAME, "Age"),
     "WOETransformer.transform_single() missing 1 required positional argument: 'dep'"),
    (lambda: ok.woe_transform(FRAME, "Age", "Bad", 4, bins=4),
     "woe_transform() got an unexpected keyword argument 'bins'"),
])
def test_a_transform_called_wrongly_gets_the_interpreters_words(call, text):
    with pytest.raises(TypeError, match=f"^{re.escape(text)}$"):
        call()
