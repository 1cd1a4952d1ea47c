"""The child side of the fork forms of test_chart_thread_forms.py (and of dev/fork-stress):
`python fork_forms.py <form> <folder> [delay]` runs one form in a fresh interpreter that has
loaded score_curves and nothing else of ours, and prints one JSON line. Each forked child
draws a chart and computes a table; the parent waits for it under a time limit and counts the
children that did not end.

- first_chart: a thread begins the process's first chart (and goes on drawing); `delay`
  seconds later the main thread forks.
- in_import: a thread's call is inside an import it makes on first use (held there until the
  main thread has gone into the fork); the fork waits for the import to end.
"""
import json
import os
import pathlib
import sys
import threading
import time
import traceback
import warnings

FORM, OUT = sys.argv[1], pathlib.Path(sys.argv[2])
DELAY = float(sys.argv[3]) if len(sys.argv) > 3 else 0.0
REPORT = {"errors": [], "differ": [], "written": 0}
CHILD_LIMIT = 60  # seconds a forked child may take to draw and compute

import multiprocessing as mp  # noqa: E402

from Orvane.Eval import score_curves as sc  # noqa: E402

warnings.simplefilter("ignore", DeprecationWarning)  # fork with threads, on 3.12+
Y = [0, 1, 0, 1, 1, 0, 1, 0, 0, 1] * 20
S = [0.1, 0.9, 0.4, 0.6, 0.7, 0.3, 0.8, 0.35, 0.2, 0.55] * 20


def roc_chart(path):
    sc.plot_roc_curve({"d": sc.calc_roc(Y, S)}, square_figsize=3, to_show=False,
                      save_path=str(path))


def child(tag, compute):
    # a forked child computes and draws: it must find every module whole
    compute()
    roc_chart(OUT / f"{tag}.png")
    os._exit(0)


def fork_and_wait(tag, compute=lambda: sc.calc_roc(Y, S)):
    p = mp.get_context("fork").Process(target=child, args=(tag, compute))
    p.start()
    p.join(CHILD_LIMIT)
    hung = p.exitcode is None
    if hung:
        p.kill()
        p.join()
    REPORT["hung"] = REPORT.get("hung", 0) + hung
    REPORT["failed"] = REPORT.get("failed", 0) + (not hung and p.exitcode != 0)
    if not hung and p.exitcode == 0 and (OUT / f"{tag}.png").stat().st_size > 0:
        REPORT["written"] += 1


def form_first_chart():
    # the process's first chart, then more: its lazy pieces (backends, image writers, fonts)
    # are imported by the first, in the drawing thread
    started, stop = threading.Event(), threading.Event()

    def draw():
        started.set()
        r = 0
        while not stop.is_set():
            roc_chart(OUT / f"thread{r % 2}.png")
            r += 1

    t = threading.Thread(target=draw, daemon=True)
    t.start()
    started.wait()
    time.sleep(DELAY)
    fork_and_wait("child")
    stop.set()
    t.join(CHILD_LIMIT)
    REPORT["thread_done"] = not t.is_alive()


def form_in_import():
    # A library a call of ours imports on its first use (scikit-learn's linear models, which
    # calculate_slope_sklearn takes when it runs) is held inside its import, in the calling
    # thread, until the main thread has gone into the fork: a meta-path finder pauses the
    # import there, holding its module lock. The fork must wait for the import to end, so
    # the child finds the module whole and the same call works there.
    from importlib.abc import MetaPathFinder

    import pandas as pd

    from Orvane.Core import Trend_Gauge as tg

    asked, resumed = threading.Event(), threading.Event()
    main = threading.current_thread()

    class Pause(MetaPathFinder):
        def find_spec(self, name, path=None, target=None):
            if name == "sklearn.linear_model" and threading.current_thread() is not main:
                asked.set()
                resumed.wait(30)
            return None

    assert "sklearn.linear_model" not in sys.modules
    sys.meta_path.insert(0, Pause())
    frame = pd.DataFrame({"v": S[:10]})
    REPORT["slopes"] = []
    t = threading.Thread(target=lambda: REPORT["slopes"].append(
        float(tg.calculate_slope_sklearn(frame, "v"))), daemon=True)
    t.start()
    assert asked.wait(30)

    def resume():
        # once the main thread is in the fork's wait; the import then ends
        time.sleep(0.5)
        resumed.set()

    threading.Thread(target=resume, daemon=True).start()
    started = time.monotonic()
    fork_and_wait("child", lambda: float(tg.calculate_slope_sklearn(frame, "v")))
    REPORT["fork_waited"] = time.monotonic() - started
    t.join(CHILD_LIMIT)
    REPORT["thread_done"] = not t.is_alive()


try:
    globals()["form_" + FORM]()
except BaseException:
    REPORT["errors"].append(traceback.format_exc())
print(json.dumps(REPORT), flush=True)
