"""The child side of the fork forms of test_chart_thread_forms.py (and of dev/fork-stress):
`python fork_forms.py <form> <folder> [delay]` runs one form in a fresh interpreter that has
loaded score_curves and nothing else of ours, and prints one JSON line. Each forked child
draws a chart and computes a table; the parent waits for it under a time limit and counts the
children that did not end.

- first_chart: a thread begins the process's first chart (and goes on drawing); `delay`
  seconds later the main thread forks.
- logging_lock: a thread inside a draw (a caller's figure's draw-event callback) asks for
  logging's module lock just after the main thread has gone into the fork, whose handlers
  include logging's own, which takes that lock.
- in_import: a thread's call is inside an import it makes on first use (held there until the
  main thread has gone into the fork); the fork waits for the import to end.
- fork_in_import: the main thread forks from a module's top-level code while a thread's call,
  under the turn for an import of its own, waits for that module; the fork goes ahead.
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
import multiprocessing.popen_fork  # noqa: E402,F401  (imported before any form's thread starts)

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


def form_logging_lock():
    # logging's fork handler takes logging's module lock; a draw asks for the same lock (a
    # logger's first record at a level, a logger made for the first time). That handler must
    # run after the turn's: taken first, the fork would wait for the draw holding the turn
    # while the draw waited for logging's lock.
    import logging

    from matplotlib.backends.backend_agg import FigureCanvasAgg
    from matplotlib.figure import Figure

    roc_chart(OUT / "first.png")  # the turn now stands in for matplotlib's render lock
    inside, forked = threading.Event(), threading.Event()

    def callback(event):
        inside.set()
        time.sleep(0.5)  # the main thread is in the fork's handlers by now
        logging.getLogger("fork_forms.late").debug("made under the turn")

    def draw():
        fig = Figure(figsize=(2, 2))
        FigureCanvasAgg(fig).mpl_connect("draw_event", callback)
        fig.canvas.draw()
        # The thread waits until the fork is done rather than ending as it happens: the
        # sanitizer's allocator (this form runs under it) is not held across fork, and a
        # thread ending frees its allocation caches.
        forked.wait(CHILD_LIMIT)

    t = threading.Thread(target=draw, daemon=True)
    t.start()
    assert inside.wait(30)
    fork_and_wait("child")
    forked.set()
    t.join(CHILD_LIMIT)
    REPORT["thread_done"] = not t.is_alive()


def hold_import(name, inside):
    """Makes the next import of `name` by a thread other than the main one run `inside()`
    first, inside the import: while the module's own code runs, under its module lock (a
    finder's find_spec would run under the global import lock instead, which every import
    of the main thread would then wait for)."""
    from importlib.abc import Loader, MetaPathFinder
    from importlib.machinery import PathFinder

    main = threading.current_thread()

    class Held(Loader):
        def __init__(self, real):
            self.real = real

        def create_module(self, spec):
            return self.real.create_module(spec)

        def exec_module(self, module):
            inside()
            self.real.exec_module(module)

    class Holder(MetaPathFinder):
        def find_spec(self, fullname, path=None, target=None):
            if fullname != name or threading.current_thread() is main:
                return None
            sys.meta_path.remove(self)
            spec = PathFinder.find_spec(fullname, path)
            spec.loader = Held(spec.loader)
            return spec

    assert name not in sys.modules
    sys.meta_path.insert(0, Holder())


def slope_thread():
    """A thread whose call (calculate_slope_sklearn) imports scikit-learn's linear models on
    its first use, and the same call for a forked child."""
    import pandas as pd

    from Orvane.Core import Trend_Gauge as tg

    frame = pd.DataFrame({"v": S[:10]})
    REPORT["slopes"] = []

    def call():
        return float(tg.calculate_slope_sklearn(frame, "v"))

    return threading.Thread(target=lambda: REPORT["slopes"].append(call()), daemon=True), call


def form_in_import():
    # The thread's call is held inside its import until the main thread has gone into the
    # fork. The fork must wait for the import to end, so the child finds the module whole and
    # the same call works there.
    asked, resumed = threading.Event(), threading.Event()

    def pause():
        asked.set()
        resumed.wait(30)

    hold_import("sklearn.linear_model", pause)
    t, call = slope_thread()
    t.start()
    assert asked.wait(30)

    def resume():
        # once the main thread is in the fork's wait; the import then ends
        time.sleep(0.5)
        resumed.set()

    threading.Thread(target=resume, daemon=True).start()
    started = time.monotonic()
    fork_and_wait("child", call)
    REPORT["fork_waited"] = time.monotonic() - started
    t.join(CHILD_LIMIT)
    REPORT["thread_done"] = not t.is_alive()


def form_fork_in_import():
    # The main thread forks from a module's top-level code, holding that module's import
    # lock, while the thread's call, holding the turn for its own import, waits inside that
    # import for the main thread's module. Neither can go on until the fork returns: the fork
    # must go ahead without the turn.
    waiting = threading.Event()

    def needs_the_forking_module():
        waiting.set()
        import forking_module  # noqa: F401  (the main thread is running its body)

    hold_import("sklearn.linear_model", needs_the_forking_module)
    t, _ = slope_thread()

    def inside_import():
        t.start()
        assert waiting.wait(30)
        time.sleep(0.3)  # the thread now waits for this module's import lock
        started = time.monotonic()
        fork_and_wait("child")
        REPORT["fork_waited"] = time.monotonic() - started

    globals()["inside_import"] = inside_import
    (OUT / "forking_module.py").write_text("import __main__\n__main__.inside_import()\n")
    sys.path.insert(0, str(OUT))
    import forking_module  # noqa: F401
    t.join(CHILD_LIMIT)
    REPORT["thread_done"] = not t.is_alive()


try:
    globals()["form_" + FORM]()
except BaseException:
    REPORT["errors"].append(traceback.format_exc())
print(json.dumps(REPORT), flush=True)
