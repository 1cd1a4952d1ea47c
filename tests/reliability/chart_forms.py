"""The child side of test_chart_thread_forms.py: one form per run, `python chart_forms.py
<form> <folder>`, printing one JSON line. Every form first draws the reference charts it needs
with no other thread drawing; each chart it writes later must equal its reference file byte
for byte (same process, same matplotlib: the PNG writer is deterministic)."""
import atexit
import json
import os
import pathlib
import sys
import threading
import traceback

FORM, OUT = sys.argv[1], pathlib.Path(sys.argv[2])
REPORT = {"errors": [], "differ": [], "written": 0}


def last_chart():
    # registered before the package is imported, as a service's lazy imports do: it runs
    # after the package's exit gate has closed, while the daemon thread may still draw
    try:
        draw(0, "atexit")
        check(0, "atexit")
        REPORT["atexit_written"] = True
    except BaseException:
        REPORT["errors"].append(traceback.format_exc())
    print(json.dumps(REPORT), flush=True)


if FORM == "atexit":
    atexit.register(last_chart)

import matplotlib  # noqa: E402

matplotlib.use("Agg")
import numpy as np  # noqa: E402
import pandas as pd  # noqa: E402

from Orvane.WOE.Ordered_Bucketer import MonotoneWOEBinner  # noqa: E402

N_BINNERS = 8
rng = np.random.default_rng(11)
n = 500
df = pd.DataFrame({f"x{i}": rng.normal(size=n) for i in range(N_BINNERS + 1)})
df["g"] = rng.choice(["east", "west"], n)
df["y"] = (rng.random(n) < 1 / (1 + np.exp(-df["x0"]))).astype(int)
# binner k: feature x<k>, so every binner draws a chart of its own (one file per call)
binners = [MonotoneWOEBinner([f"x{k}"], "y").fit(df) for k in range(N_BINNERS)]


def draw(k, tag, mode="overall", dpi=30):
    folder = OUT / tag / f"b{k}" / mode
    folder.mkdir(parents=True, exist_ok=True)
    if mode == "overall":
        binners[k].plot_woe_graph(str(folder), dpi=dpi, figsize=(4, 3))
    else:
        binners[k].plot_woe_graph(str(folder), group_name="g", _df_for_group=df, dpi=30,
                                  figsize=(4, 3), bar_mode=mode)


def check(k, tag, mode="overall"):
    got = sorted((OUT / tag / f"b{k}" / mode).glob("*.png"))
    assert len(got) == 1, got
    for f in got:
        want = OUT / "serial" / f"b{k}" / mode / f.name
        if f.read_bytes() != want.read_bytes():
            REPORT["differ"].append(str(f.relative_to(OUT)))
        REPORT["written"] += 1


MODES = ("overall", "small_multiples", "clustered")


def references(*charts):
    """The reference files of (binner, mode) pairs, drawn before any other thread draws."""
    for k, mode in charts:
        if not (OUT / "serial" / f"b{k}" / mode).exists():
            draw(k, "serial", mode)


if FORM == "atexit":
    references((0, "overall"))


def in_threads(count, target):
    threads = [threading.Thread(target=target, args=(i,)) for i in range(count)]
    for t in threads:
        t.start()
    for t in threads:
        t.join()


def guarded(fn):
    def run(*args):
        try:
            fn(*args)
        except BaseException:
            REPORT["errors"].append(traceback.format_exc())
    return run


def form_threads():
    # at 2, 4 and 8 threads: each thread on a binner of its own, then every thread on the
    # same two binners (a thread's charts go to a folder of its own); the threads take the
    # three chart kinds in turn
    references(*[(i, MODES[i % 3]) for i in range(8)], *[(i % 2, MODES[i % 3]) for i in range(6)])
    for count in (2, 4, 8):
        @guarded
        def own(i):
            draw(i, f"own{count}t{i}", MODES[i % 3])
            check(i, f"own{count}t{i}", MODES[i % 3])

        @guarded
        def shared(i):
            draw(i % 2, f"shared{count}t{i}", MODES[i % 3])
            check(i % 2, f"shared{count}t{i}", MODES[i % 3])

        in_threads(count, own)
        in_threads(count, shared)


def drawing_loop(stop, tag, binner=1):
    def loop():
        r = 0
        while not stop.is_set():
            draw(binner, f"{tag}{r}")
            r += 1
    return loop


def child_chart(k):
    # a forked child: its first chart must come out whole
    draw(0, f"fork{k}")
    check(0, f"fork{k}")
    if REPORT["differ"]:
        os._exit(2)


def form_fork():
    import multiprocessing as mp
    import warnings

    warnings.simplefilter("ignore", DeprecationWarning)  # fork with threads, on 3.12+
    references((0, "overall"))
    stop = threading.Event()
    drawer = threading.Thread(target=guarded(drawing_loop(stop, "loop")))
    drawer.start()
    ctx = mp.get_context("fork")
    # forked one after another while the thread draws (each fork waits for its chart)
    children = [ctx.Process(target=child_chart, args=(k,)) for k in range(10)]
    for p in children:
        p.start()
    codes = []
    for p in children:
        p.join(60)
        codes.append(p.exitcode)
        if p.exitcode is None:
            p.kill()
    stop.set()
    drawer.join()
    REPORT["children_ok"] = sum(c == 0 for c in codes)
    for k in range(10):
        check(0, f"fork{k}")


def form_atexit():
    import random
    import time

    drew = threading.Event()

    def loop():
        # large files: the thread spends most of its time saving, inside the chart's turn
        r = 0
        while True:
            draw(1, f"loop{r}", dpi=200)
            drew.set()
            r += 1

    threading.Thread(target=loop, daemon=True).start()
    drew.wait(60)
    time.sleep(random.uniform(0, 0.2))
    # the main thread ends here; last_chart() runs at exit


def form_logging():
    import logging

    here = threading.local()

    class AlertHandler(logging.Handler):
        """Draws a chart whenever a plot_woe_graph call reports its folder (an alerting
        handler): it holds the handler's lock while it waits for its turn to draw."""

        def emit(self, record):
            msg = record.getMessage()
            if getattr(here, "busy", False) or not msg.startswith("[plot_woe_graph] "):
                return
            here.busy = True
            try:
                draw(2, f"alert{threading.get_ident()}-{self.count}")
                self.count += 1
            finally:
                here.busy = False

    references((0, "overall"), (1, "overall"), (2, "overall"))
    handler = AlertHandler()
    handler.count = 0
    log = logging.getLogger("Orvane.WOE.Ordered_Bucketer")
    log.addHandler(handler)
    log.setLevel(logging.INFO)

    @guarded
    def drawing(i):
        for r in range(3):
            draw(i, f"logged{i}-{r}")

    in_threads(2, drawing)
    log.removeHandler(handler)
    for i in range(2):
        for r in range(3):
            check(i, f"logged{i}-{r}")
    alerts = sorted(p.name for p in OUT.iterdir() if p.name.startswith("alert"))
    REPORT["alerts"] = len(alerts)
    for name in alerts:
        check(2, name)


# A draw-event callback of the caller's that, inside the package's chart, has another
# thread draw a chart and waits for it: that thread's wait could never end.
callback = {"armed": False}


def on_draw(event):
    if not callback["armed"]:
        return
    callback["armed"] = False

    def other():
        try:
            draw(3, "inner")
            callback["inner"] = "drawn"
        except RuntimeError as e:
            callback["inner"] = str(e)

    t = threading.Thread(target=other)
    t.start()
    t.join()


def connect(fig):
    fig.canvas.mpl_connect("draw_event", on_draw)


def form_callback():
    references((0, "overall"), (3, "overall"))
    matplotlib.rcParams["figure.hooks"] = ["__main__:connect"]
    callback["armed"] = True
    draw(0, "outer")
    matplotlib.rcParams["figure.hooks"] = []
    check(0, "outer")
    REPORT["inner"] = callback.get("inner")
    # the turn is free again: the refused chart can be drawn now
    draw(3, "after")
    check(3, "after")


if FORM != "atexit":
    try:
        globals()["form_" + FORM]()
    except BaseException:
        REPORT["errors"].append(traceback.format_exc())
    print(json.dumps(REPORT), flush=True)
else:
    form_atexit()
