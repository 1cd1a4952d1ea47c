"""The one thread pool of the native code, seen from the modules that run work on it: work
started from several Python threads at once, row passes nested in per-feature jobs, and a
forked child of a process whose pool has already started all finish, with the results that
one thread at a time gives."""
import os
import time
from concurrent.futures import ThreadPoolExecutor

import matplotlib

matplotlib.use("Agg")

import numpy as np  # noqa: E402
import pandas as pd  # noqa: E402
import pytest  # noqa: E402

from Orvane.Eval import score_curves as sc  # noqa: E402
from Orvane.WOE.Ordered_Bucketer import MonotoneWOEBinner  # noqa: E402

ROWS = 300_000  # two row chunks or more on a machine of two threads or more


def frame(seed, rows=ROWS):
    rng = np.random.default_rng(seed)
    u = rng.random((4, rows))
    y = (u[3] < 0.05 + 0.2 * u[0]).astype(np.int64)
    return pd.DataFrame({"a": u[0] * 100.0, "b": 1.0 / (u[1] + 0.01), "c": np.floor(u[2] * 30.0),
                         "y": y})


def woe(df, n_jobs):
    """The binner's WOE columns: a fit whose features run as jobs, each with row passes."""
    b = MonotoneWOEBinner(["a", "b", "c"], "y")
    b.fit(df, n_jobs=n_jobs)
    return b.apply_woe(df)


def roc(df):
    return sc.summarize_roc(sc.calc_roc(df["y"].to_numpy(), df["a"].to_numpy()))


def test_work_from_several_python_threads_at_once_matches_one_at_a_time():
    frames = [frame(seed) for seed in range(3)]
    alone = [(woe(df, 1), roc(df)) for df in frames]
    with ThreadPoolExecutor(6) as ex:
        fits = [ex.submit(woe, df, -1) for df in frames]
        rocs = [ex.submit(roc, df) for df in frames]
        together = [(f.result(timeout=300), r.result(timeout=300)) for f, r in zip(fits, rocs)]
    for (w1, r1), (w2, r2) in zip(alone, together):
        pd.testing.assert_frame_equal(w1, w2, check_exact=True)
        assert r1 == r2


def test_a_forked_child_runs_threaded_work_after_the_parent_started_the_pool():
    df = frame(7)
    expected = woe(df, -1)  # the parent's pool has workers now
    pid = os.fork()
    if pid == 0:
        code = 1
        try:
            got = woe(df, -1)
            code = 0 if got.equals(expected) else 2
        finally:
            os._exit(code)
    deadline = time.monotonic() + 240
    while True:
        done, status = os.waitpid(pid, os.WNOHANG)
        if done:
            break
        if time.monotonic() > deadline:
            os.kill(pid, 9)
            os.waitpid(pid, 0)
            pytest.fail("the forked child hung on threaded work")
        time.sleep(0.05)
    assert os.waitstatus_to_exitcode(status) == 0
