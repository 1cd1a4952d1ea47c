"""Frames our entries write many columns into: at 150 features each returned or written frame
holds one block per numpy dtype (text columns on pandas 3 are a block each), pandas never warns
inside the call nor on the caller's next insert, the values equal those of the entry run on one
feature at a time, and a column the caller took before an in-place call stays apart.

The same entries run once more in a process of their own with pandas' block internals hidden from
our code (pandas' own code still sees them): the bridge's check at first use, or the internal
raising later, sends every write to pandas' public path, with the same frames."""

import contextlib
import importlib.util
import os
import pickle
import sys
import warnings

import numpy as np
import pandas as pd
import pytest
from fork_server import ForkServer

from Orvane.Core.Cutpoint_Kit import run_binning
from Orvane.WOE import Odds_Kit as ok
from Orvane.WOE.Odds_Keeper import Odds_Keeper
from Orvane.WOE.Ordered_Bucketer import MonotoneWOEBinner

N_FEATS, N_ROWS = 150, 120
PANDAS_3 = int(pd.__version__.split(".")[0]) >= 3


def wide_frame(feats=None, rows=N_ROWS):
    rng = np.random.default_rng(11)
    names = [f"f{i}" for i in range(N_FEATS)]
    d = pd.DataFrame(rng.normal(size=(rows, N_FEATS)).round(2), columns=names)
    d["y"] = (np.arange(rows) % 3 == 0).astype(int)
    d["name"] = np.array([f"r{i % 5}" for i in range(rows)], dtype=object)
    return d if feats is None else d[list(feats) + ["y", "name"]].copy()


def _keeper_fit(d, feats):
    Odds_Keeper(d, feats, "y").fit(nbins=4)
    return d


def _transformation(**kw):
    return lambda d, feats: ok.woe_transformation(d, feats, "y", nbins=4, **kw)[0]["TRAIN"]


def _with_oot(d, feats):
    return ok.woe_transformation(d, feats, "y", oot_df=d.copy(), nbins=4,
                                 drop_bin_info=False)[0]["OOT"]


_BINNER = []


def _apply_woe(inplace):
    def run(d, feats):
        if not _BINNER:  # fitted once, on every feature
            _BINNER.append(MonotoneWOEBinner(FEATS, "y", n_init_bins=4).fit(wide_frame(), n_jobs=1))
        out = _BINNER[0].apply_woe(d, inplace=inplace)
        return d if inplace else out
    return run


def _binning_loop(d, feats):
    for f in feats:  # one call per column, as an analyst's loop writes them
        run_binning(d, f, nbins=4, bin_colnames=(f + "_num", f + "_range"))
    return d


# entry -> (call on (frame, features) returning the frame written, writes the caller's frame)
ENTRIES = {
    "Odds_Keeper.fit": (_keeper_fit, True),
    "woe_transformation": (_transformation(), False),
    "woe_transformation keep bins": (_transformation(drop_bin_info=False), True),
    "woe_transformation missing bin": (_transformation(include_missing=True), False),
    "woe_transformation with oot": (_with_oot, False),
    "WOETransformer.transform": (
        lambda d, feats: ok.WOETransformer(nbins=4).transform(d, feats, "y")[0]["TRAIN"], False),
    "apply_woe": (_apply_woe(False), False),
    "apply_woe inplace": (_apply_woe(True), True),
    "run_binning loop": (_binning_loop, True),
}
FEATS = [f"f{i}" for i in range(N_FEATS)]


def run_entry(name, feats=FEATS):
    """The entry on a fresh 150-feature frame: (frame written, warnings raised inside)."""
    call, _ = ENTRIES[name]
    d = wide_frame()
    with warnings.catch_warnings(record=True) as caught:
        warnings.simplefilter("always")
        out = call(d, feats)
    perf = [str(w.message) for w in caught if issubclass(w.category, pd.errors.PerformanceWarning)]
    return out, perf


def _numpy_blocks(frame):
    return sum(not b.is_extension for b in frame._mgr.blocks)


def _storages():
    """The storages of pandas 3's str dtype this stack offers: Python objects always, Arrow
    where pyarrow is installed (pandas 2 keeps text as objects: its default only)."""
    if not PANDAS_3:
        return [None]
    marks = [] if importlib.util.find_spec("pyarrow") else [
        pytest.mark.skip(reason="pyarrow is not installed")]
    return ["python", pytest.param("pyarrow", marks=marks)]


@pytest.mark.parametrize("storage", _storages())
@pytest.mark.parametrize("name", list(ENTRIES))
def test_wide_frames_are_written_whole(name, storage):
    """Whichever storage pandas 3 gives the str dtype (Arrow, or Python objects where pyarrow
    is not installed), the text columns go in with the others, in one step."""
    context = (pd.option_context("mode.string_storage", storage) if storage
               else contextlib.nullcontext())
    with context:
        _written_whole(name, storage)


def _written_whole(name, storage):
    call, in_place = ENTRIES[name]
    d = wide_frame()
    taken = d["f0"]  # a column the caller took before: copy-on-write keeps it apart
    with warnings.catch_warnings():
        warnings.simplefilter("error", pd.errors.PerformanceWarning)
        out = call(d, FEATS)
    # the caller's blocks, and one block per numpy dtype of the new columns
    own = wide_frame()
    added = out.drop(columns=list(own.columns)).dtypes
    assert len(added) >= N_FEATS
    new_dtypes = {str(t) for t in added if isinstance(t, np.dtype)}
    if storage:  # the text columns as pandas stores text under this storage
        assert {t.storage for t in added if isinstance(t, pd.StringDtype)} <= {storage}
    if name == "run_binning loop":  # joined whenever pandas would warn on the next insert
        assert _numpy_blocks(out) <= 100
    else:
        assert _numpy_blocks(out) <= _numpy_blocks(own) + len(new_dtypes)
    # values: the entry run on one feature at a time
    for f in ("f0", "f77", "f149"):
        one = call(wide_frame([f]), [f])
        added = [c for c in one.columns if c not in ("y", "name", f)]
        assert added
        pd.testing.assert_frame_equal(out[added], one[added], check_exact=True)
    with warnings.catch_warnings():
        warnings.simplefilter("error")
        out["score"] = 1.0
    if in_place and PANDAS_3:
        d.loc[0, "f0"] = 99.0
        assert taken.iloc[0] != 99.0


def test_a_frame_in_pieces_is_joined_in_place_before_the_next_insert():
    """A caller's frame of 150 one-column blocks: run_binning joins it first (the same object,
    values and column order) so pandas' insert does not warn inside the call."""
    d = pd.DataFrame({"x": np.linspace(0, 1, 50)})
    for i in range(150):
        d[f"c{i}"] = float(i)  # pandas warns here, in the caller's own code: not ours
    want = d.copy()
    with warnings.catch_warnings():
        warnings.simplefilter("error", pd.errors.PerformanceWarning)
        out, _ = run_binning(d, "x", nbins=3)
    # two float blocks (the joined ones), and the call's two columns
    assert out is d and _numpy_blocks(d) <= 4
    pd.testing.assert_frame_equal(d[list(want.columns)], want)
    assert list(d.columns) == list(want.columns) + ["bin_num", "bin_range"]


def test_a_failing_fit_leaves_the_training_frame_as_it_was():
    d = wide_frame()
    d["f140"] = pd.array(["a"] * N_ROWS, dtype=object)  # refused when its turn comes
    before = d.copy()
    with pytest.raises(Exception):
        Odds_Keeper(d, FEATS[:139] + ["f140"], "y").fit(nbins=4)
    pd.testing.assert_frame_equal(d, before)


# ---- the same entries with pandas' internals hidden from our code -------------------------

# name -> the module that holds it (None: a DataFrame attribute; "class X": an attribute of
# the instances of class X, named by the part after the name's last dot)
HIDDEN = {
    "BlockManager": "pandas.core.internals",
    "new_block": "pandas.core.internals.blocks",
    "BlockPlacement": "pandas._libs.internals",
    "make_block": "pandas.core.internals.api",
    "create_dataframe_from_blocks": "pandas.api.internals",
    "_from_mgr": None,
    "_update_inplace": None,
    "_consolidate_inplace": None,
    "_set_item_mgr": None,
    "_get_column_array": None,
    "Index._values": "class pandas.Index",
    "Series._values": "class pandas.Series",
    "masked._data": "class pandas.core.arrays.masked.BaseMaskedArray",
    "masked._mask": "class pandas.core.arrays.masked.BaseMaskedArray",
}
READS = ["_get_column_array", "Index._values", "Series._values", "masked._data", "masked._mask"]


def _binner_reads(d, feats):
    """Reads beside the writes: a binner fitted on float, nullable Int64 and text features
    (the door's and the fit's reads of stored columns and nullable arrays, the text feature's
    values), its final tables (read back by column) stacked, and its WOE frame."""
    d = d.assign(n0=(d[feats[0]] * 10).round().astype("Int64"))
    d.loc[d.index[::7], "n0"] = pd.NA
    b = MonotoneWOEBinner(list(feats[:3]) + ["n0"], "y", n_init_bins=4, cate_feats=["name"])
    b.fit(d, n_jobs=1)
    tables = b.get_final_bins()
    stacked = pd.concat([t.reset_index(drop=True) for t in tables.values()], keys=list(tables))
    return stacked.reset_index(level=0).astype({"level_0": object}), b.apply_woe(d)


READERS = {"binner reads": _binner_reads}

CHILD = r"""
import importlib, pickle, sys, types
import pandas as pd
names, late, out_path = sys.argv[1].split(","), sys.argv[2] == "late", sys.argv[3]
import test_frame_blocks as t  # on the server's path, imported there

def ours():
    # the access comes from outside pandas: our extension, called from this script (a name
    # refused here comes back through pandas' own __getattr__, which asks for our caller)
    f = sys._getframe(2)
    while f.f_code.co_name in ("__getattr__", "__getattribute__"):
        f = f.f_back
    return not f.f_globals.get("__name__", "").startswith("pandas")

def hide_on_class(cls, name):
    real = next(k.__dict__[name] for k in cls.__mro__ if name in k.__dict__)
    class Hidden:
        def __get__(self, obj, typ=None, real=real, name=name):
            if ours():
                raise AttributeError(name)
            return real.__get__(obj, typ)
    setattr(cls, name, Hidden())

def hide_on_instances(where, attr):
    module, _, cls_name = where[len("class "):].rpartition(".")
    cls = getattr(importlib.import_module(module), cls_name)
    if hasattr(cls, "__getattr__"):  # (a refusal would come back through it: the class's own)
        return hide_on_class(cls, attr)
    inner = cls.__getattribute__
    def __getattribute__(self, a, inner=inner, attr=attr):
        if a == attr and ours():
            raise AttributeError(a)
        return inner(self, a)
    cls.__getattribute__ = __getattribute__

def hide():
    for name in names:
        where = t.HIDDEN[name]
        if where is not None and where.startswith("class "):
            hide_on_instances(where, name.rpartition(".")[2])
            continue
        if where is None:
            hide_on_class(pd.DataFrame, name)
            continue
        try:
            mod = importlib.import_module(where)
        except ImportError:
            continue
        hidden = set(getattr(type(mod), "hidden", ())) | {name}
        class Hiding(types.ModuleType):
            def __getattribute__(self, a, hidden=hidden):
                if a in hidden and ours():
                    raise AttributeError(a)
                return super().__getattribute__(a)
        Hiding.hidden = hidden
        mod.__class__ = Hiding

if late:  # the check passes first; the internals go afterwards
    t.run_entry("run_binning loop", t.HIDDEN_FEATS)
hide()
res = {}
for entry in t.ENTRIES:
    out, perf = t.run_entry(entry, t.HIDDEN_FEATS)
    res[entry] = out
for entry, call in t.READERS.items():
    res[entry] = call(t.wide_frame(), t.HIDDEN_FEATS)
with open(out_path, "wb") as f:
    pickle.dump(res, f)
"""

# Every internal hidden, or one (the check fails: the public path from the first call); or the
# frame methods hidden once the check has passed (an internal raises inside a call: the public
# path from there on). Hiding any other single name takes the first form's path.
HIDE_CASES = [pytest.param(",".join(HIDDEN), "first", id="all"),
              pytest.param("new_block", "first", id="new_block"),
              pytest.param("_update_inplace,_consolidate_inplace,_set_item_mgr", "late", id="late"),
              *(pytest.param(name, "first", id=name) for name in READS),
              pytest.param(",".join(READS), "late", id="reads late")]
# the public path's values need no 150 features
HIDDEN_FEATS = FEATS[:12]


@pytest.fixture(scope="module")
def with_internals():
    out = {name: run_entry(name, HIDDEN_FEATS)[0] for name in ENTRIES}
    out.update((name, call(wide_frame(), HIDDEN_FEATS)) for name, call in READERS.items())
    return out


HERE = os.path.dirname(os.path.abspath(__file__))


@pytest.fixture(scope="module")
def fresh_process():
    """Each case in a process of its own (our modules' check at first use is made once a
    process), forked from one that has imported this module and called nothing of ours."""
    server = ForkServer(["test_frame_blocks"], path=[HERE], env={"MPLBACKEND": "Agg"})
    yield server
    server.close()


@pytest.mark.parametrize("names,when", HIDE_CASES)
def test_hidden_internals_give_the_same_frames(names, when, with_internals, fresh_process,
                                               tmp_path):
    out = tmp_path / "frames.pkl"
    r = fresh_process.run(CHILD, [names, when, out])
    assert r.returncode == 0, r.stderr[-3000:]
    with open(out, "rb") as f:
        hidden = pickle.load(f)
    for name, frames in with_internals.items():
        for got, want in zip(*(x if isinstance(x, tuple) else (x,) for x in (hidden[name], frames))):
            pd.testing.assert_frame_equal(got, want, check_exact=True, obj=name)
    # the public path was taken: column by column, a block each
    entry = "apply_woe inplace"
    assert hidden[entry]._mgr.nblocks > with_internals[entry]._mgr.nblocks + len(HIDDEN_FEATS) // 2


# ---- an internal that fails part way: the caller's frame as it was ------------------------

def _called_by_us():
    # the access comes from our extension (the caller's Python frame is no pandas code)
    return not sys._getframe(2).f_globals.get("__name__", "").startswith("pandas")


def _fail_from(monkeypatch, name, at):
    """DataFrame.<name> raises MemoryError from our code's call number `at` on (pandas' own
    calls go through); returns the list of our calls, for counting with `at` None."""
    real = next(k.__dict__[name] for k in pd.DataFrame.__mro__ if name in k.__dict__)
    ours = []

    def failing(self, *args, **kwargs):
        if _called_by_us():
            ours.append(name)
            if at is not None and len(ours) > at:
                raise MemoryError(f"no memory left in {name}")
        return real(self, *args, **kwargs)

    monkeypatch.setattr(pd.DataFrame, name, failing)
    return ours


def _in_pieces(blocks):
    """A frame of `blocks` float columns added one by one (a block each): run_binning's number
    column goes in as it is, and the frame is joined before its label column."""
    d = pd.DataFrame({"x": np.linspace(0, 1, 60)})
    for i in range(blocks - 1):
        d[f"c{i}"] = float(i)
    return d


def _binning_pieces(d):
    run_binning(d, "x", nbins=3, bin_colnames=("x_num", "x_range"))


def _fit_wide(d):
    Odds_Keeper(d, FEATS[:40], "y").fit(nbins=4)


FAILING = {
    "run_binning": (lambda: _in_pieces(99), _binning_pieces),
    "Odds_Keeper.fit": (lambda: wide_frame(FEATS[:40]), _fit_wide),
}


# Which of our n calls of the internal fails: the first, the second and the last (nothing,
# one column and all but one to put back), or each call between them (the same putting back,
# of more columns).
FAILING_CALLS = {"ends": lambda n: sorted({0, min(1, n - 1), n - 1}),
                 "between": lambda n: range(2, n - 1)}


@pytest.mark.parametrize("internal", ["_update_inplace", "_set_item_mgr"])
@pytest.mark.parametrize("entry", list(FAILING))
@pytest.mark.parametrize("calls", list(FAILING_CALLS))
def test_an_internal_failing_part_way_leaves_the_callers_frame_as_it_was(calls, entry, internal,
                                                                          monkeypatch):
    """After the bridge's check has passed, the internal raises at one of our calls after
    another: the entry raises that error and the caller's frame keeps its columns, values and
    dtypes (put back through pandas' public API, whichever internal failed)."""
    make, call = FAILING[entry]
    call(make())  # the check at first use passes (each module asks once)
    with monkeypatch.context() as m:
        ours = _fail_from(m, internal, None)
        call(make())
    assert ours
    if not FAILING_CALLS[calls](len(ours)):
        pytest.skip("no call of ours between the second and the last")
    for at in FAILING_CALLS[calls](len(ours)):
        d = make()
        before = d.copy()
        with monkeypatch.context() as m:
            _fail_from(m, internal, at)
            with pytest.raises(MemoryError, match=internal):
                call(d)
        pd.testing.assert_frame_equal(d, before, check_exact=True, obj=f"call {at}")
        assert d.columns.tolist() == before.columns.tolist()
