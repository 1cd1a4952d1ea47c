"""Every entry that writes into a caller's frame writes all of its columns or none: with a
MemoryError raised at one call of a DataFrame method, each call in turn, the caller's frames are
after the failure what they were before (the same object, its columns in their order, dtypes
and values).

The entries come from the door's registry (Orvane.Core._door.writes(): each entry's "frame
inout" arguments and the frames its instance holds that a method declares it writes), so an
entry declared later is walked too; each is called through its recipes (recipes_*.py), or where
a method has none, its class's. A recipe's first call runs without a failure and counts the
calls of each DataFrame method; then each of those calls fails in turn. A last walk holds the
declarations complete: a recipe whose call leaves a frame of its arguments changed must reach
an entry that declares a frame it writes."""
import collections
import contextlib
import importlib
import logging
import pathlib
import warnings

import matplotlib
import pandas as pd
import pytest

matplotlib.use("Agg")
import matplotlib.pyplot as plt  # noqa: E402

from entries import modules  # noqa: E402
from Orvane.Core import _door  # noqa: E402

_HERE = pathlib.Path(__file__).parent

# The DataFrame methods whose calls fail in turn: the writes (pandas' public ones and the
# internals they go through), the copies and reads a writer makes between its writes, and the
# whole-frame steps an entry may take on its way.
METHODS = ("__setitem__", "_set_item", "_set_item_mgr", "insert", "isetitem", "__delitem__",
           "_update_inplace", "copy", "__getitem__", "drop", "astype", "assign", "reindex",
           "merge", "join", "rename", "reset_index", "set_index", "sort_values", "fillna",
           "replace")


class Injected(MemoryError):
    pass


def _recipes():
    out = []
    for path in sorted(_HERE.glob("recipes_*.py")):
        out.extend(importlib.import_module(path.stem).RECIPES)
    return out


def _writers():
    """{qualified name as entries() gives it: [frames it writes]} from the door's registry,
    once every module of the package has loaded."""
    modules()
    return {f"{module}.{qualname}": list(frames)
            for (module, qualname), frames in _door.writes().items()}


def _owner_and_name(qualname):
    """The module or class that holds the entry, and its name there."""
    parts = qualname.split(".")
    for cut in range(len(parts) - 1, 0, -1):
        try:
            owner = importlib.import_module(".".join(parts[:cut]))
        except ImportError:
            continue
        for p in parts[cut:-1]:
            owner = getattr(owner, p)
        return owner, parts[-1]
    raise AssertionError(qualname)


def _recipes_of(writer, recipes):
    """The recipes that call `writer`: its own, or where a method has none, its class's."""
    own = [r for r in recipes if r.entry == writer]
    if own or not isinstance(_owner_and_name(writer)[0], type):
        return own
    cls = writer.rsplit(".", 1)[0]
    return [r for r in recipes if r.entry.rsplit(".", 1)[0] == cls]


def _cases():
    recipes = _recipes()
    out = []
    for writer, frames in _writers().items():
        # one recipe for each set of the frames it writes that a recipe gives, writing into
        # them or not (the recipes that vary other arguments take the same writes)
        by_frames = {}
        for r in _recipes_of(writer, recipes):
            given = frozenset(f.rsplit(".", 1)[-1] for f in frames) & set(r.make())
            by_frames.setdefault((given, r.inout), r)
        for r in by_frames.values():
            out.append(pytest.param(writer, r, id=f"{writer.replace('Orvane.', '')}"
                                                  f"[{r.id or r.entry.rsplit('.', 1)[-1]}]"))
    return out


def _frames(args):
    """The caller's frames among a recipe's arguments: the frames given, and those an object
    given holds (a method's instance)."""
    out = {}
    for k, v in args.items():
        if isinstance(v, pd.DataFrame):
            out[k] = v
        elif hasattr(v, "__dict__") and not isinstance(v, type):
            for a, w in vars(v).items():
                if isinstance(w, pd.DataFrame):
                    out[f"{k}.{a}"] = w
    return out


@contextlib.contextmanager
def _failing(at=None, inside=lambda: True, error=None):
    """DataFrame's METHODS, counted while `inside()` holds; with `at` = (method, k) the k-th
    call of that method (from 0) raises `error` (Injected), once. Yields the Counter of
    calls."""
    calls = collections.Counter()
    own = {name: pd.DataFrame.__dict__.get(name) for name in METHODS}  # None: inherited
    real = {name: next(k.__dict__[name] for k in pd.DataFrame.__mro__ if name in k.__dict__)
            for name in METHODS}

    def wrap(name, fn):
        def counted(self, *args, **kwargs):
            if not inside():
                return fn(self, *args, **kwargs)
            k = calls[name]
            calls[name] += 1
            if at == (name, k):
                raise (error or Injected)(f"injected at call {k} of DataFrame.{name}")
            return fn(self, *args, **kwargs)
        return counted

    for name, fn in real.items():
        setattr(pd.DataFrame, name, wrap(name, fn))
    try:
        yield calls
    finally:
        for name, fn in own.items():
            if fn is None:
                delattr(pd.DataFrame, name)
            else:
                setattr(pd.DataFrame, name, fn)


class _Calls:
    """Whether the entry has been called, and whether one of its calls is running."""
    def __init__(self):
        self.seen = False
        self.depth = 0

    def inside(self):
        return self.depth > 0


@contextlib.contextmanager
def _called(qualname):
    """Follows the entry's calls (made through its owner) while the block runs."""
    owner, name = _owner_and_name(qualname)
    real = owner.__dict__[name] if isinstance(owner, type) else getattr(owner, name)
    state = _Calls()

    def following(*args, **kwargs):
        state.seen = True
        state.depth += 1
        try:
            return real(*args, **kwargs)
        finally:
            state.depth -= 1

    setattr(owner, name, following)
    try:
        yield state
    finally:
        setattr(owner, name, real)


@pytest.fixture(autouse=True)
def _quiet(tmp_path, monkeypatch):
    monkeypatch.chdir(tmp_path)  # charts or files an entry leaves go here
    logging.disable(logging.WARNING)
    with warnings.catch_warnings():
        warnings.simplefilter("ignore")
        yield
    logging.disable(logging.NOTSET)
    plt.close("all")


def _same(after, before, where):
    assert list(after.columns) == list(before.columns), where
    pd.testing.assert_frame_equal(after, before, check_exact=True, obj=where)


@pytest.mark.parametrize("writer, recipe", _cases())
def test_a_failure_at_any_pandas_call_leaves_the_callers_frames_as_they_were(writer, recipe):
    # the call without a failure: which calls there are, and the frames it leaves. The calls
    # counted are those the entry makes (a recipe's own steps around it are left alone); a
    # function the recipe reaches by a name it imported has all the recipe's calls counted.
    with _called(writer) as entry:
        recipe.call(recipe.make())
    follow = entry.seen
    assert follow or recipe.entry == writer, f"the recipe {recipe.id or recipe.entry} does not " \
                                             f"call {writer}"

    def counting(entry):
        return entry.inside if follow else (lambda: True)

    args = recipe.make()
    with _called(writer) as entry, _failing(inside=counting(entry)) as calls:
        recipe.call(args)
    written = {k: f.copy(deep=True) for k, f in _frames(args).items()}
    points = [(name, k) for name in METHODS for k in range(calls[name])]
    assert points
    for at in points:
        args = recipe.make()
        frames = _frames(args)
        before = {k: (f, f.copy(deep=True)) for k, f in frames.items()}
        failed = False
        with _called(writer) as entry, _failing(at, counting(entry)):
            try:
                recipe.call(args)
            except Injected:
                failed = True
        for k, (frame, was) in before.items():
            where = f"{writer}: {k} after a failure at {at}"
            # the same object, which the entry holds where it holds the caller's frame
            if "." in k:
                owner, attr = k.split(".", 1)
                assert getattr(args[owner], attr) is frame, where
            _same(frame, was if failed else written[k], where)


@pytest.mark.parametrize("error", [KeyboardInterrupt, RecursionError])
def test_an_interrupt_or_a_recursion_limit_part_way_leaves_the_frame_as_it_was(error):
    """The other failures of the machine take the same path as memory: one writer, its
    training frame's second column failing."""
    from Orvane.WOE import Odds_Kit as ok
    import numpy as np
    d = pd.DataFrame({"x": np.arange(60.0) % 7, "y": (np.arange(60) % 3 == 0).astype(float)})
    before = d.copy()
    with _failing(("__setitem__", 1), error=error), pytest.raises(error):
        ok.woe_transform(d, "x", "y", 4, include_missing=True)
    _same(d, before, "train_df")


def test_every_writer_has_a_recipe():
    recipes = _recipes()
    missing = [w for w in _writers() if not _recipes_of(w, recipes)]
    assert not missing, "entries that write into a caller's frame with no recipe to call " \
                        "them:\n" + "\n".join(missing)


def _undeclared():
    """The recipes of the entries that declare no frame they write (drawing ones left out:
    a chart reads its frame)."""
    writers = _writers()
    return [pytest.param(r, id=r.id or r.entry.replace("Orvane.", "")) for r in _recipes()
            if not r.drawing and r.entry not in writers]


@pytest.mark.parametrize("recipe", _undeclared())
def test_an_entry_that_changes_a_callers_frame_declares_it(recipe):
    writers = _writers()
    args = recipe.make()
    before = {k: f.copy(deep=True) for k, f in _frames(args).items()}
    try:
        recipe.call(args)
    except Exception:
        pass  # a recipe of the entry's refusals: its frames are checked the same way
    cls = recipe.entry.rsplit(".", 1)[0]
    held = isinstance(_owner_and_name(recipe.entry)[0], type) and \
        [w for w in writers if w.rsplit(".", 1)[0] == cls]
    for k, frame in _frames(args).items():
        if k not in before:
            continue
        try:
            _same(frame, before[k], k)
        except AssertionError as e:
            assert held, f"{recipe.entry} changes the caller's frame {k!r} but no entry it " \
                         f"reaches declares a frame it writes: {e}"
