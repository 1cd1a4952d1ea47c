"""Tuple names on two-level columns: every recipe of the role tables again, its data frames'
named columns under a first level ("k", name) and its names the tuples that label them. Each
entry then runs, or refuses in one line of its own naming what it cannot take; never a
library's error from inside it."""
import os
import re
import traceback
import warnings

import matplotlib
import numpy as np
import pandas as pd
import pytest

matplotlib.use("Agg")

import Orvane.WOE.Odds_Chart_Kit as ock  # noqa: E402
import Orvane.WOE.Odds_Kit as ok  # noqa: E402
from entries import roles_of  # noqa: E402
from test_role_table import _quiet, _recipes  # noqa: E402,F401  (_quiet: autouse here too)

TOP = "k"


def _frames_named(roles):
    """The frame arguments whose columns the entry's roles name."""
    out = set()
    for text in roles.values():
        words = (text or "").split()
        if "in" in words:
            out.update(words[words.index("in") + 1].split(","))
    return out


def _tuple(name):
    return (TOP, name)


def _derived(label, names):
    """The label the package writes for a column named from a variable's text: the bin columns
    and the WOE column of a tuple name carry its text, one level deep ("_bin_num_('k', 'x')")."""
    m = re.fullmatch(r"(_bin_num_|_bin_range_)(.+)", label) if isinstance(label, str) else None
    if m and m.group(2) in names:
        return (m.group(1) + str(_tuple(m.group(2))), "")
    if isinstance(label, str) and label.endswith("_woe") and label[:-4] in names:
        return (str(_tuple(label[:-4])) + "_woe", "")
    return None


def _two_level(df, names):
    """`df` with the named columns under ("k", name), the others as (label, "")."""
    out = df.copy()
    out.columns = pd.MultiIndex.from_tuples([
        _tuple(c) if c in names else _derived(c, names) or (c, "") for c in df.columns])
    return out


def _tables_of(df, names):
    """A stored table (mapping table, vorlex table) naming the variables as the package writes
    them for tuple names: VAR holds the tuple, var_name the tuple's text and the suffix."""
    out = df.copy()
    if "VAR" in out:
        out["VAR"] = pd.Series([_tuple(v) if v in names else v for v in out["VAR"]],
                               index=out.index, dtype=object)
    if "var_name" in out:
        out["var_name"] = [str(_tuple(v[:-4])) + "_woe" if v[:-4] in names else v
                           for v in out["var_name"]]
    return out


def _as_tuples(value, names):
    if isinstance(value, str) and value in names:
        return _tuple(value)
    if isinstance(value, list) and value and all(isinstance(v, str) and v in names
                                                 for v in value):
        return [_tuple(v) for v in value]
    return value


def tuple_form(recipe):
    """The recipe's arguments on two-level columns, and the arguments that became tuples; None
    where no frame argument holds a named column."""
    roles = (roles_of(recipe.entry) or {}) | recipe.roles
    args = recipe.make()
    framed = [f for f in _frames_named(roles) if isinstance(args.get(f), pd.DataFrame)]
    columns = {c for f in framed for c in args[f].columns if isinstance(c, str)}
    names = set()
    for arg, value in args.items():
        if arg not in framed and _as_tuples(value, columns) is not value:
            names.update([value] if isinstance(value, str) else value)
    if not names:
        return None
    out = {}
    for arg, value in args.items():
        if arg in framed:
            out[arg] = _two_level(value, names)
        elif isinstance(value, pd.DataFrame):
            out[arg] = _tables_of(value, names)
        else:
            out[arg] = _as_tuples(value, names)
    return out, sorted(a for a in out if a not in framed and out[a] is not args[a]
                       and not isinstance(args[a], pd.DataFrame))


# Texts of errors that come from inside Python or a library, never one of the package's own.
_NOT_OURS = re.compile(r"object has no attribute|can only concatenate|Length of values|"
                       r"Cannot subset|must be one fewer|Buffer has wrong|not supported between|"
                       r"unhashable|incompatible function arguments|Unable to cast|^\d+$")


def library_error(e):
    """Whether exception `e` is a library's (raised inside pandas, numpy, matplotlib...) or
    Python's own text, not a refusal of the package."""
    frames = traceback.extract_tb(e.__traceback__)
    inside = bool(frames) and "site-packages" in frames[-1].filename
    return inside or bool(_NOT_OURS.search(str(e))) or not isinstance(
        e, (TypeError, ValueError, KeyError, IndexError, AttributeError))


def _cases():
    out = []
    for recipe in _recipes():
        ident = recipe.id or recipe.entry.replace("Orvane.", "")
        marks = [pytest.mark.drawing] if recipe.drawing else []
        out.append(pytest.param(recipe, id=ident, marks=marks))
    return out



# Recipes whose call builds an object that holds the plain names (a keeper fitted on a frame of
# one level, a transformer holding a table made in the call): the two-level form mixes both
# worlds, which no caller's data does.
_HELD_PLAIN = {"get_group_woe_table-varlist-None", "get_overall_woe_table-varlist-None",
               "Odds_Keeper.transform-varlist-None"}


@pytest.mark.parametrize("recipe", _cases())
def test_tuple_names_run_or_are_refused_by_the_package(recipe):
    if (recipe.id or recipe.entry.replace("Orvane.", "")) in _HELD_PLAIN:
        pytest.skip("the recipe's object holds the plain names")
    made = tuple_form(recipe)
    if made is None:
        pytest.skip("the recipe names no column of a frame it gives")
    args, tupled = made
    try:
        with warnings.catch_warnings():
            warnings.simplefilter("ignore")
            recipe.call(args)
    except Exception as e:  # noqa: BLE001 (a refusal is one line of the package's own)
        assert not library_error(e), f"{tupled}: {''.join(traceback.format_exception(e))}"
        assert "\n" not in str(e).strip(), str(e)


# ---- the two forms the issue reported, with their results -----------------------------------

def _issue_frame(n=400):
    rng = np.random.default_rng(0)
    x, z = rng.normal(size=n), rng.normal(size=n)
    y = (rng.random(n) < 1 / (1 + np.exp(-x))).astype(int)
    plain = pd.DataFrame({"x": x, "z": z, "y": y})
    two = pd.DataFrame({("a", "x"): x, ("a", "z"): z, ("t", "y"): y})
    return plain, two


@pytest.mark.parametrize("drop_bin_info", [True, False])
def test_woe_transformation_takes_tuple_names_with_the_plain_names_values(drop_bin_info):
    plain, two = _issue_frame()
    with warnings.catch_warnings():
        # a new column's text key is written as its full tuple (pandas deprecates the short key)
        warnings.simplefilter("error")
        got = ok.woe_transformation(two, [("a", "x"), ("a", "z")], ("t", "y"), nbins=4,
                                    drop_bin_info=drop_bin_info)
    want = ok.woe_transformation(plain, ["x", "z"], "y", nbins=4, drop_bin_info=drop_bin_info)
    table, base = got[1], want[1]
    assert table["VAR"].tolist() == [("a", "x")] * (base["VAR"] == "x").sum() + \
        [("a", "z")] * (base["VAR"] == "z").sum()
    pd.testing.assert_frame_equal(table.drop(columns="VAR"), base.drop(columns="VAR"))
    frame = got[0]["TRAIN"]
    for var in ("x", "z"):
        assert (str(("a", var)) + "_woe", "") in frame.columns
        np.testing.assert_array_equal(frame[str(("a", var)) + "_woe"].to_numpy().ravel(),
                                      want[0]["TRAIN"][var + "_woe"].to_numpy())


def test_get_bivar_graph_refuses_a_tuple_entry_naming_it(tmp_path):
    plain, _ = _issue_frame()
    table = ok.woe_transformation(plain, ["x"], "y", nbins=4)[1]
    with pytest.raises(AttributeError) as info:
        ock.get_bivar_graph(plain, [("x", None)], "y", table, str(tmp_path))
    assert str(info.value) == \
        "varlist ('x', None) is not text: chart file names are made from it"
    assert os.listdir(tmp_path) == []
