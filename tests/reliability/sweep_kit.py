"""Shared pieces of the bad-input sweeps: the awkward frames, the wrong-kind values, what
counts as a clear error, and a runner that keeps a crashing or hanging probe from taking
the test process down with it."""
import os
import select
import signal
import sys
import time
import traceback
import warnings

import numpy as np
import pandas as pd
import pytest

N = 40
CLEAR = (ValueError, TypeError, KeyError, IndexError, AttributeError, ZeroDivisionError,
         OverflowError, RuntimeError, NotImplementedError, UnboundLocalError)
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


def assert_clear(exc):
    assert isinstance(exc, CLEAR), f"{type(exc).__name__}: {exc}"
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


def isolated(fn, timeout=60.0):
    """Runs fn() in a forked child, so that a probe that crashes or hangs fails its own
    test instead of killing the test worker. An exception or failed assertion in the
    child is reported back by its text. Not for code that uses OpenMP once the parent
    has (a forked OpenMP runtime hangs): run such probes in the process itself."""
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
            fn()
            text = ""
        except BaseException as exc:  # noqa: BLE001 - everything is reported to the parent
            code = 1
            text = "".join(traceback.format_exception(type(exc), exc, exc.__traceback__))
        try:
            os.write(w, text[-8000:].encode("utf-8", "replace"))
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
        pytest.fail(f"probe hung (no answer within {timeout:.0f} s)")
    _, status = os.waitpid(pid, 0)
    if os.WIFSIGNALED(status):
        pytest.fail(f"probe crashed: signal {signal.Signals(os.WTERMSIG(status)).name}\n{text}")
    if os.WEXITSTATUS(status) != 0:
        pytest.fail(text, pytrace=False)
