"""The generated table over the recipes of every area (see role_table.py)."""
import copy
import importlib
import pathlib
import re

import matplotlib
import numpy as np
import pandas as pd
import pytest

matplotlib.use("Agg")
import matplotlib.pyplot as plt  # noqa: E402

import role_table as rt  # noqa: E402
from entries import roles_of  # noqa: E402

_HERE = pathlib.Path(__file__).parent
_DATA_ROLES = ("numeric", "target", "group", "variable", "feature")


def _recipes():
    out = []
    for path in sorted(_HERE.glob("recipes_*.py")):
        mod = importlib.import_module(path.stem)
        out.extend(mod.RECIPES)
    return out


def _parse(text):
    words = text.split()
    # "in a,b": the column is read from each of the frames; the table varies it in the first
    frame = words[words.index("in") + 1].split(",")[0] if "in" in words else None
    kind = words[0]
    if kind == "names":
        data = [w for w in words[1:] if w in _DATA_ROLES]
        kind = data[0] if data else None
    return kind, frame


def _targets(recipe, args):
    """(argument, role kind, frame argument or None, column or None) of each varied datum."""
    roles = roles_of(recipe.entry) | recipe.roles
    out = []
    for arg, text in roles.items():
        if recipe.vary and arg not in recipe.vary:
            continue
        words = text.split()
        fallback = [w for w in words if w.startswith("self.")]
        if arg in args and args[arg] is None and words[0] == "names" and fallback:
            # "names ... or self.attr": None stands for the names the first argument holds
            owner = args["self"] if "self" in args else next(iter(args.values()))
            named = list(getattr(owner, fallback[0][5:], None) or [])
            kind, frame = _parse(text)
            if named and kind in _DATA_ROLES and frame is not None:
                out.append((arg, kind, frame, named[0]))
            continue
        if arg not in args or args[arg] is None:
            continue
        if words[0] == "frame":
            for w in words[1:]:
                if "=self." not in w:
                    continue
                kind, attr = w.split("=self.")
                # the door reads "self." from the first argument (a function's first
                # argument may be the object that names the columns, as Odds_Keeper does)
                owner = args["self"] if "self" in args else next(iter(args.values()))
                named = getattr(owner, attr, None)
                if named is None:
                    continue
                listed = [named] if isinstance(named, str) else list(named)
                if not listed:
                    continue
                first = listed[0]
                out.append((arg + "." + attr, kind, arg, first))
            continue
        value = args[arg]
        if words[0] == "matrix":
            # model features: a frame's first column stands for them all
            if isinstance(value, pd.DataFrame):
                out.append((arg, "numeric", arg, value.columns[0]))
            continue
        kind, frame = _parse(text)
        if kind == "feature":
            kind = "numeric"
        if kind not in _DATA_ROLES:
            continue
        if frame is not None and isinstance(value, str):
            out.append((arg, kind, frame, value))
        elif frame is not None and words[0] == "names":
            names = list(value)
            if names:
                out.append((arg, kind, frame, names[0]))
        else:
            out.append((arg, kind, None, None))
    return out


def _get(args, frame, column, arg):
    if frame is None:
        return args[arg]
    return args[frame][column]



def _put(args, frame, column, arg, values):
    if frame is None:
        old = args[arg]
        if isinstance(old, pd.Series):
            args[arg] = pd.Series(values, index=old.index, name=old.name)
        else:
            args[arg] = values
    else:
        df = args[frame]
        df[column] = pd.Series(values, index=df.index) if not isinstance(values, pd.Series) \
            else values.set_axis(df.index)


def _nullable_as_float(obj):
    """`obj` (a DataFrame or Series) with its nullable number columns (Float64, Int64, Arrow
    numbers) and its object columns of numbers as float64, pd.NA and None as NaN: the
    comparison ignores dtypes, and pandas 3's assert_frame_equal no longer takes NaN, None
    and pd.NA as the same missing value."""
    def nullable_number(dt):
        return (isinstance(dt, pd.api.extensions.ExtensionDtype)
                and not isinstance(dt, pd.CategoricalDtype)
                and pd.api.types.is_numeric_dtype(dt) and not pd.api.types.is_bool_dtype(dt))

    def numbers_as_objects(col):
        return col.dtype == object and all(
            isinstance(v, (int, float, np.number)) and not isinstance(v, (bool, np.bool_))
            for v in col[col.notna()])

    if isinstance(obj, pd.Series):
        if not (nullable_number(obj.dtype) or numbers_as_objects(obj)):
            return obj
        return pd.Series(obj.to_numpy(dtype="float64", na_value=np.nan), index=obj.index,
                         name=obj.name)
    where = [i for i, dt in enumerate(obj.dtypes)
             if nullable_number(dt) or numbers_as_objects(obj.iloc[:, i])]
    if not where:
        return obj
    out = obj.copy()
    for i in where:
        out.isetitem(i, obj.iloc[:, i].to_numpy(dtype="float64", na_value=np.nan))
    return out


_BASES = {}


def base_result(recipe):
    """The projected result of the recipe's own arguments. An entry's result depends on its
    arguments alone, so it is worked out once in each process: every walk over representations
    and name forms compares with it."""
    if id(recipe) not in _BASES:  # the recipes live as long as their modules
        _BASES[id(recipe)] = recipe.project(recipe.call(recipe.make()))
    return _BASES[id(recipe)]


def assert_same(a, b, path="result"):
    if isinstance(a, (pd.DataFrame, pd.Series)) and isinstance(b, type(a)):
        a, b = _nullable_as_float(a), _nullable_as_float(b)
    if isinstance(a, pd.DataFrame):
        pd.testing.assert_frame_equal(a, b, check_dtype=False, rtol=1e-12, atol=0,
                                      check_index_type=False, check_column_type=False,
                                      check_categorical=False, obj=path)
    elif isinstance(a, pd.Series):
        pd.testing.assert_series_equal(a, b, check_dtype=False, rtol=1e-12, atol=0,
                                       check_index_type=False, check_categorical=False,
                                       check_names=False, obj=path)
    elif isinstance(a, (pd.Index, np.ndarray)):
        np.testing.assert_allclose(np.asarray(a, dtype=float), np.asarray(b, dtype=float),
                                   rtol=1e-12, err_msg=path) if np.asarray(a).dtype.kind in "fiub" \
            else np.testing.assert_array_equal(np.asarray(a), np.asarray(b), err_msg=path)
    elif isinstance(a, dict):
        assert list(a) == list(b), path
        for k in a:
            assert_same(a[k], b[k], f"{path}[{k!r}]")
    elif isinstance(a, (list, tuple)):
        assert len(a) == len(b), path
        for i, (x, y) in enumerate(zip(a, b)):
            assert_same(x, y, f"{path}[{i}]")
    elif isinstance(a, (float, np.floating)) and isinstance(b, (int, float, np.number)):
        if np.isnan(a):
            assert np.isnan(b), path
        else:
            assert b == pytest.approx(a, rel=1e-12, abs=0), path
    else:
        assert a == b, path


def _cases(kind):
    out = []
    for recipe in _recipes():
        # a drawing entry's good calls spend their time drawing every representation's charts
        marks = [pytest.mark.drawing] if kind == "good" and recipe.drawing else []
        out.append(pytest.param(recipe, id=recipe.id or recipe.entry.replace("Orvane.", ""),
                                marks=marks))
    return out


@pytest.fixture(autouse=True)
def _quiet(tmp_path, monkeypatch):
    monkeypatch.chdir(tmp_path)
    yield
    plt.close("all")


def _snapshot(args):
    return {k: v.copy(deep=True) for k, v in args.items() if isinstance(v, pd.DataFrame)}


def _check_frames_unchanged(args, snap, inout):
    for k, before in snap.items():
        after = args[k]
        if inout:
            after = after[list(before.columns)]
        pd.testing.assert_frame_equal(after, before, obj=f"the caller's frame {k!r}")


@pytest.mark.parametrize("recipe", _cases("good"))
def test_good_representations_give_the_float64_result(recipe):
    base = base_result(recipe)
    targets = _targets(recipe, recipe.make())
    # a recipe of an entry without data carries the forms it accepts instead
    assert targets or recipe.accepts, f"{recipe.entry}: no argument of a data role to vary"
    for arg, kind, frame, column in targets:
        probe = recipe.make()
        x = _get(probe, frame, column, arg.split(".")[0])
        if frame is None:  # values given: as one column of two dimensions, as that column
            for name, (two_d, one_d) in rt.column_reps(x).items():
                args, flat = recipe.make(), recipe.make()
                args[arg.split(".")[0]], flat[arg.split(".")[0]] = two_d, one_d
                try:
                    assert_same(recipe.project(recipe.call(flat)),
                                recipe.project(recipe.call(args)))
                except Exception as e:  # name the form in the failure
                    raise AssertionError(f"{recipe.entry} {arg} as {name}: {e!r}") from e
        if kind in ("numeric", "variable"):
            if not pd.api.types.is_float_dtype(x) and kind == "variable":
                continue
            reps = rt.numeric_reps(np.asarray(x, dtype=float))
        elif kind == "target":
            reps = rt.target_reps(np.asarray(x, dtype=float))
        else:
            reps = rt.group_reps([None if pd.isna(v) else v for v in x])
        for name, values in reps.items():
            if name in recipe.skip:
                continue
            args = recipe.make()
            _put(args, frame, column, arg.split(".")[0], values)
            snap = _snapshot(args)
            try:
                got = recipe.project(recipe.call(args))
                assert_same(base, got)
                _check_frames_unchanged(args, snap, recipe.inout)
            except Exception as e:  # name the representation in the failure
                raise AssertionError(f"{recipe.entry} {arg} as {name}: {e!r}") from e


@pytest.mark.parametrize("recipe", _cases("bad"))
def test_bad_representations_are_refused_naming_the_argument(recipe):
    for arg, kind, frame, column in _targets(recipe, recipe.make()):
        if frame is None and "(n, 2)" not in recipe.skip:
            # two columns where one is meant: refused by shape, before any work
            args = recipe.make()
            x = args[arg.split(".")[0]]
            args[arg.split(".")[0]] = rt.wide(x)
            with pytest.raises(ValueError, match=re.escape(arg.split(".")[0]) + r".* must be one "
                               rf"column of values, got shape \({len(x)}, 2\)$"):
                recipe.call(args)
        if kind not in ("numeric", "target"):
            continue
        probe = recipe.make()
        x = _get(probe, frame, column, arg.split(".")[0])
        n = len(x)
        bad = rt.numeric_bad(n) if kind == "numeric" else rt.target_bad(np.asarray(x, dtype=float))
        named = re.escape(repr(column if frame is not None else arg.split(".")[0]))
        for name, values in bad.items():
            if name in recipe.skip:
                continue
            args = recipe.make()
            _put(args, frame, column, arg.split(".")[0], values)
            snap = _snapshot(args)
            with pytest.raises((TypeError, ValueError), match=named) as info:
                recipe.call(args)
            assert info.value is not None, f"{recipe.entry} {arg} as {name}"
            _check_frames_unchanged(args, snap, recipe.inout)
