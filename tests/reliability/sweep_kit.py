"""Shared pieces of the bad-input sweeps: the awkward frames, the wrong-kind values, what
counts as a clear error, and a runner that keeps a crashing or hanging probe from taking
the test process down with it."""
import importlib
import logging
import os
import select
import shutil
import signal
import sys
import tempfile
import time
import traceback
import warnings

import matplotlib.pyplot as plt
import numpy as np
import pandas as pd
import pytest
from threadpoolctl import threadpool_limits

N = 40
CLEAR = (ValueError, TypeError, KeyError, IndexError, AttributeError, ZeroDivisionError,
         OverflowError, RuntimeError, NotImplementedError, UnboundLocalError,
         OSError, pd.errors.InvalidIndexError)
# Texts that only leak out of C++ or of a binding layer, never from Python code.
NATIVE_TEXTS = ("Unable to cast", "incompatible function arguments", "std::", "basic_string",
                "_M_", "vector::", "bad_alloc", "stoi", "stod", "stol",
                "error return without exception set")


def target(n=N):
    return np.array([0, 0, 1, 0, 1] * (n // 5 + 1))[:n]


def frame(x, y=None, index=None):
    n = len(x)
    return pd.DataFrame({"x": x, "y": target(n) if y is None else y}, index=index)


rng = np.random.default_rng(7)
normal = rng.normal(size=N)

FRAMES = {
    "empty": lambda: frame(np.array([], dtype=float)),
    "one_row": lambda: frame([1.5]),
    "all_nan": lambda: frame(np.full(N, np.nan)),
    "all_inf": lambda: frame(np.where(np.arange(N) % 2, np.inf, -np.inf)),
    "some_inf": lambda: frame(np.where(np.arange(N) % 7 == 0, np.inf, normal)),
    "constant": lambda: frame(np.full(N, 3.0)),
    "object_numbers": lambda: frame(pd.Series(list(normal[:-2]) + [None, "7"], dtype=object)),
    "strings": lambda: frame([f"s{i % 4}" for i in range(N)]),
    "nullable_int": lambda: frame(pd.array([i if i % 6 else None for i in range(N)],
                                           dtype="Int64")),
    "nullable_float": lambda: frame(pd.array([v if i % 6 else None for i, v in enumerate(normal)],
                                             dtype="Float64")),
    "boolean": lambda: frame(np.arange(N) % 3 == 0),
    "nullable_boolean": lambda: frame(pd.array([bool(i % 3) if i % 5 else None
                                                for i in range(N)], dtype="boolean")),
    "datetime": lambda: frame(pd.date_range("2024-01-01", periods=N, freq="D")),
    "categorical": lambda: frame(pd.Categorical([f"c{i % 3}" for i in range(N)])),
    "huge_ints": lambda: frame(np.array([2**62, -2**62, 1, 0] * (N // 4), dtype=np.int64)),
    "uint64_max": lambda: frame(np.array([2**64 - 1, 0] * (N // 2), dtype=np.uint64)),
    "negative_ints": lambda: frame(-np.arange(N, dtype=np.int64) * 1000),
    "string_index": lambda: frame(normal, index=[f"r{i}" for i in range(N)]),
    "repeated_index": lambda: frame(normal, index=np.repeat(np.arange(N // 2), 2)),
    "duplicate_labels": lambda: pd.DataFrame(np.c_[normal, normal, target()],
                                             columns=["x", "x", "y"]),
    "target_nullable": lambda: frame(normal, pd.array(list(target(N - 1)) + [None], dtype="Int64")),
    "target_bool": lambda: frame(normal, target().astype(bool)),
    "target_nan": lambda: frame(normal, np.where(np.arange(N) == 3, np.nan, target())),
}

WRONG = {
    "object": object(), "text": "zz", "huge": 10**30, "negative": -7, "zero": 0,
    "nan": float("nan"), "inf": float("inf"), "none": None, "list": [1, "a"], "dict": {"a": 1},
    "tuple": (1,), "bytes": b"x", "frame": pd.DataFrame({"q": [1]}), "function": len,
    "float_list": [0.5, 1.5], "huge_list": [10**30],
}

# The wrong values of the newer sweeps: one of each kind that a plausible mistake gives.
WRONG_SHORT = {k: WRONG[k] for k in ("object", "text", "huge", "negative", "zero", "nan",
                                     "none", "list", "tuple", "frame")}


# Errors of the libraries the models hand their data to, with texts that say what is wrong.
LIBRARY_ERRORS = (("statsmodels.tools.sm_exceptions", "MissingDataError"),
                  ("lightgbm.basic", "LightGBMError"), ("xgboost.core", "XGBoostError"))


def clear_kinds():
    """CLEAR and the library errors of the libraries loaded (no other can be raised)."""
    return CLEAR + tuple(getattr(sys.modules[m], name) for m, name in LIBRARY_ERRORS
                         if m in sys.modules)


def assert_clear(exc):
    assert isinstance(exc, clear_kinds()), f"{type(exc).__name__}: {exc}"
    text = str(exc)
    assert not any(t in text for t in NATIVE_TEXTS), f"{type(exc).__name__}: {text}"


def truth(v):
    try:
        return bool(v)
    except Exception:  # noqa: BLE001 - no truth value: nothing was done in place
        return False


def materialise(v):
    return v() if callable(v) and not isinstance(v, type) else v


def call_clearly(fn, *args, **kwargs):
    """Calls fn; any exception must be a clear one. Returns the result or None."""
    try:
        return fn(*args, **kwargs)
    except Exception as exc:  # noqa: BLE001 - the kind of failure is what is checked
        assert_clear(exc)
        return None


def assert_frames_kept(frames, keep_added=False):
    """frames: {name: (after, copy taken before)}. With keep_added, columns added after
    the original ones are allowed; the original ones must be as they were."""
    for name, (after, before) in frames.items():
        if keep_added and list(after.columns) != list(before.columns):
            assert list(after.columns[:before.shape[1]]) == list(before.columns), name
            after = after.iloc[:, :before.shape[1]]
        pd.testing.assert_frame_equal(after, before, check_exact=True, obj=name)


def _pipe_text(fd, deadline):
    chunks = []
    while True:
        left = deadline - time.monotonic()
        if left <= 0:
            return None
        ready, _, _ = select.select([fd], [], [], left)
        if not ready:
            return None
        data = os.read(fd, 65536)
        if not data:
            return b"".join(chunks).decode("utf-8", "replace")
        chunks.append(data)


def _quietly_in(folder, fn):
    """fn() with logging and warnings silenced and `folder` as the working directory (so a
    chart or file named by a wrong value lands there), all put back afterwards."""
    cwd = os.getcwd()
    logging.disable(logging.CRITICAL)
    try:
        with warnings.catch_warnings():
            warnings.simplefilter("ignore")
            os.chdir(folder)
            fn()
    finally:
        os.chdir(cwd)
        logging.disable(logging.NOTSET)
        plt.close("all")


def _run_cases(cases, folder, note):
    """Runs every (label, body) case; returns the failures' texts. note(label) is told
    which case starts, so that a crash can be put down to its case."""
    failures = []
    for label, body in cases:
        note(label)
        try:
            _quietly_in(folder, body)
        except Exception as exc:  # noqa: BLE001 - every failure is reported
            failures.append(f"[{label}] " + "".join(
                traceback.format_exception(type(exc), exc, exc.__traceback__, limit=-4)))
    return failures


_STARTED = "\x01started "


def run_cases(cases, folder, isolate=True, timeout=600.0):
    """Runs the (label, body) cases of one group and fails the test with every failing
    case's text. With isolate, the group runs in a forked child, so that a case that crashes
    or hangs fails this test (naming the case) instead of killing the test worker. Not for
    code that uses OpenMP with a thread count of its own once this process has used OpenMP
    (a forked OpenMP runtime hangs there): run such cases with isolate False."""
    if not isolate:
        # One OpenMP thread here too: the libraries' own default of one thread per core
        # crawls on a machine shared with other test workers.
        with threadpool_limits(1, user_api="openmp"):
            failures = _run_cases(cases, folder, lambda label: None)
        if failures:
            pytest.fail("\n".join(failures), pytrace=False)
        return
    r, w = os.pipe()
    sys.stdout.flush()
    sys.stderr.flush()
    with warnings.catch_warnings():
        warnings.simplefilter("ignore", DeprecationWarning)  # fork in a threaded process
        pid = os.fork()
    if pid == 0:  # child: never return into pytest
        os.close(r)
        code = 0
        try:
            # An OpenMP runtime the parent has used hangs in a forked child at its next
            # parallel region unless that region runs on one thread.
            threadpool_limits(1, user_api="openmp")
            failures = _run_cases(cases, folder,
                                  lambda label: os.write(w, f"{_STARTED}{label}\n".encode()))
            text = "\n".join(failures)
            code = 1 if failures else 0
        except BaseException as exc:  # noqa: BLE001 - everything is reported to the parent
            code = 1
            text = "".join(traceback.format_exception(type(exc), exc, exc.__traceback__))
        try:
            os.write(w, text[-16000:].encode("utf-8", "replace"))
        finally:
            os._exit(code)
    os.close(w)
    try:
        text = _pipe_text(r, time.monotonic() + timeout)
    finally:
        os.close(r)
    if text is None:
        os.kill(pid, signal.SIGKILL)
        os.waitpid(pid, 0)
        pytest.fail(f"cases hung (no answer within {timeout:.0f} s)")
    started = [ln[len(_STARTED):] for ln in text.splitlines() if ln.startswith(_STARTED)]
    text = "\n".join(ln for ln in text.splitlines() if not ln.startswith(_STARTED))
    _, status = os.waitpid(pid, 0)
    if os.WIFSIGNALED(status):
        pytest.fail(f"case {started[-1] if started else '?'} crashed: signal "
                    f"{signal.Signals(os.WTERMSIG(status)).name}\n{text}")
    if os.WEXITSTATUS(status) != 0:
        pytest.fail(text, pytrace=False)


def frame_body(call, make_frame, prep=None, keep_added=False, expect=None):
    """One case: call(df) on an awkward frame gives a result or a clear error and leaves df
    as it was (with keep_added, new columns after the old ones are allowed; expect(copy)
    gives the frame a call documented to change it in place should leave)."""
    def body():
        df = make_frame()
        if prep is not None:
            prep(df)
        before = df.copy(deep=True)
        if expect is not None:
            before = expect(before)
        call_clearly(call, df)
        assert_frames_kept({"df": (df, before)}, keep_added)
    return body


def param_body(fn, base, param, value, keep_added=False):
    """One case: fn(**base) with base[param] replaced by a value of a wrong kind gives a
    result or a clear error and changes none of the frames it was given."""
    def body():
        kwargs = {k: materialise(v) for k, v in base.items()}
        kwargs[param] = value
        frames = {k: (v, v.copy(deep=True)) for k, v in kwargs.items()
                  if isinstance(v, pd.DataFrame) and k != param}
        call_clearly(fn, **kwargs)
        assert_frames_kept(frames, keep_added)
    return body


ALL = "*"


def grouped(groups, known, being_mended=None, skipped=None):
    """Test params: one per group key (ALL cases of the group, known faults left out) and
    one per known fault, each marked xfail: strict for a fault of `known`, not strict for
    one of `being_mended` (mended elsewhere now; it passes once the mend lands); a case of
    `skipped` (one that cannot run here, with the reason) gets a skipped param of its own.
    groups: {group key (a tuple): [case key, ...]}; a fault's key is group key + case key."""
    out = []
    marks = ((known or {}, lambda r: pytest.mark.xfail(strict=True, reason=r)),
             (being_mended or {}, lambda r: pytest.mark.xfail(strict=False, reason=r)),
             (skipped or {}, lambda r: pytest.mark.skip(reason=r)))
    for gkey, members_ in groups.items():
        out.append(pytest.param(*gkey, ALL))
        for member in members_:
            for faults, mark in marks:
                if gkey + (member,) in faults:
                    out.append(pytest.param(*gkey, member,
                                            marks=[mark(faults[gkey + (member,)])]))
    return out


def members(gkey, member, all_members, *left_out):
    """The case keys one test param stands for (see grouped): left_out are the dicts of
    cases that have params of their own."""
    if member != ALL:
        return [member]
    skip = set().union(*(set(d or {}) for d in left_out))
    return [m for m in all_members if gkey + (m,) not in skip]


def frame_groups(calls, known, being_mended=None, skipped=None):
    return grouped({(c,): list(FRAMES) for c in calls}, known, being_mended, skipped)


def param_groups(targets, known, being_mended=None, wrong=None, skipped=None):
    """A group per (target, parameter); a target is (function, its arguments on good input
    [, the parameters to sweep when not all])."""
    wrong = WRONG_SHORT if wrong is None else wrong
    return grouped({(t, p): list(wrong) for t, spec in targets.items()
                    for p in (spec[2] if len(spec) > 2 else spec[1])}, known, being_mended,
                   skipped)


def check_frames(call_name, frame_name, calls, folder, known, being_mended=None, prep=None,
                 keep_added=False, expect=None, isolate=True, skipped=None):
    names = members((call_name,), frame_name, list(FRAMES), known, being_mended, skipped)
    run_cases([(f, frame_body(calls[call_name], FRAMES[f], prep, keep_added, expect))
               for f in names], folder, isolate)


def check_params(target_name, param, wrong, targets, folder, known, being_mended=None,
                 keep_added=False, isolate=True, skipped=None):
    fn, base = targets[target_name][:2]
    names = members((target_name, param), wrong, list(WRONG_SHORT), known, being_mended,
                    skipped)
    run_cases([(w, param_body(fn, base, param, WRONG_SHORT[w], keep_added)) for w in names],
              folder, isolate)


def check_good_input(target_name, targets, folder, isolate=True):
    """The target's call on its good arguments succeeds: the wrong-kind cases, which change
    one argument at a time, then test what they mean to."""
    fn, base = targets[target_name][:2]
    run_cases([("good input", lambda: fn(**{k: materialise(v) for k, v in base.items()}))],
              folder, isolate)


# Libraries the package imports on first use, some only on an error path (the first
# failing scikit-learn metric imports most of SciPy): imported once before the forks.
HEAVY_IMPORTS = ("sklearn.metrics", "sklearn.tree", "sklearn.linear_model",
                 "sklearn.model_selection", "sklearn.calibration", "scipy.stats", "seaborn",
                 "statsmodels.api", "tqdm", "imblearn", "xlsxwriter")


def warm_up(calls, make_frame, prep=None):
    """Runs every call once in this process, so that what they import on first use is
    imported before the probes fork (each child would import it again otherwise)."""
    def body():
        for call in calls:
            df = make_frame()
            if prep is not None:
                prep(df)
            try:
                call(df)
            except Exception:  # noqa: BLE001 - only the imports matter here
                pass
    for name in HEAVY_IMPORTS:
        try:
            importlib.import_module(name)
        except ImportError:
            pass
    folder = tempfile.mkdtemp()
    try:
        _quietly_in(folder, body)
    finally:
        shutil.rmtree(folder, ignore_errors=True)
