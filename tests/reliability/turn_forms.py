"""The child side of test_turn_forms.py: `python turn_forms.py <forms> <folder>` runs the
forms named (comma-separated, in order) in one process and prints one JSON line, the report.
A form that must meet matplotlib's own render lock comes first: the process's first chart puts
the turn in its place. Every chart another thread writes must equal the file the same call
writes with no other thread drawing (same process, same matplotlib: the PNG writer is
deterministic)."""
import io
import json
import os
import pathlib
import signal
import sys
import threading
import time
import traceback

FORMS, OUT = sys.argv[1].split(","), pathlib.Path(sys.argv[2])
REPORT = {"errors": [], "differ": [], "written": 0}

# Python's own handler, whatever the parent left (a SIGINT ignored is inherited as ignored)
signal.signal(signal.SIGINT, signal.default_int_handler)

import matplotlib  # noqa: E402

matplotlib.use("Agg")
import numpy as np  # noqa: E402
import pandas as pd  # noqa: E402
from matplotlib.artist import Artist  # noqa: E402
from matplotlib.backends.backend_agg import FigureCanvasAgg  # noqa: E402
from matplotlib.figure import Figure  # noqa: E402

from Orvane.Eval import score_curves  # noqa: E402
from Orvane.WOE.Ordered_Bucketer import MonotoneWOEBinner  # noqa: E402

rng = np.random.default_rng(11)
n = 500
df = pd.DataFrame({f"x{i}": rng.normal(size=n) for i in range(8)})
df["y"] = (rng.random(n) < 1 / (1 + np.exp(-df["x0"]))).astype(int)
binners = [MonotoneWOEBinner([f"x{k}"], "y").fit(df) for k in range(8)]
ROC = score_curves.calc_roc(df["y"], df["x0"])


def draw(k, tag):
    """Binner k's WOE chart into OUT/tag; checked against OUT/serial unless tag is serial."""
    folder = OUT / tag / f"b{k}"
    folder.mkdir(parents=True, exist_ok=True)
    binners[k].plot_woe_graph(str(folder), dpi=30, figsize=(4, 3))
    if tag == "serial":
        return
    for f in sorted(folder.glob("*.png")):
        if f.read_bytes() != (OUT / "serial" / f"b{k}" / f.name).read_bytes():
            REPORT["differ"].append(str(f.relative_to(OUT)))
        REPORT["written"] += 1


def roc_chart(path):
    path.parent.mkdir(parents=True, exist_ok=True)
    score_curves.plot_roc_curve({"d": ROC}, square_figsize=3, to_show=False,
                                save_path=str(path))


def callers_figure(*artists):
    fig = Figure(figsize=(3, 2), dpi=30)
    FigureCanvasAgg(fig)
    fig.add_subplot().plot([1, 2, 3])
    for a in artists:
        fig.add_artist(a)
    return fig


def guarded(fn):
    def run(*args):
        try:
            fn(*args)
        except BaseException:
            REPORT["errors"].append(traceback.format_exc())
    return run


def holding(lock, seconds):
    """A thread that holds `lock` until let go or `seconds` pass: (thread, let_go)."""
    held, let_go = threading.Event(), threading.Event()

    def hold():
        with lock:
            held.set()
            let_go.wait(seconds)

    t = threading.Thread(target=hold)
    t.start()
    held.wait(30)
    return t, let_go


class SlowArtist(Artist):
    """Records when its draw enters and leaves, and takes a while in between."""

    def __init__(self):
        super().__init__()
        self.inside = threading.Event()
        self.spans = []

    def draw(self, renderer):
        enter = time.monotonic()
        self.inside.set()
        time.sleep(0.4)
        self.spans.append((enter, time.monotonic()))


def form_adopt():
    # The caller's figure is being drawn in a thread of its own (under matplotlib's own lock)
    # when the process's first chart starts: our figure is drawn only after that draw ends.
    plain_draw = Figure.draw
    ours = []

    def timed_draw(self, renderer):
        enter = time.monotonic()
        try:
            return plain_draw(self, renderer)
        finally:
            if self is not fig:
                ours.append((enter, time.monotonic()))

    slow = SlowArtist()
    fig = callers_figure(slow)
    Figure.draw = timed_draw
    try:
        caller = threading.Thread(target=guarded(lambda: fig.savefig(io.BytesIO(), format="png")))
        caller.start()
        slow.inside.wait(30)
        roc_chart(OUT / "adopt" / "roc.png")
        caller.join(60)
    finally:
        Figure.draw = plain_draw
    (_, leave), = slow.spans
    REPORT["adopt"] = {"ours": len(ours), "overlaps": sum(a < leave for a, _ in ours)}


def form_adopt_in_callback():
    # The process's first chart drawn by a draw-event callback of the caller's figure: the
    # thread holds matplotlib's own lock inside its draw, and takes it once more for the swap.
    fig = callers_figure()
    fig.canvas.mpl_connect("draw_event", lambda event: roc_chart(OUT / "cb" / "roc.png"))
    fig.savefig(OUT / "cb" / "mine.png")
    roc_chart(OUT / "cb-serial" / "roc.png")
    same = (OUT / "cb" / "roc.png").read_bytes() == (OUT / "cb-serial" / "roc.png").read_bytes()
    REPORT["adopt_in_callback"] = {"same": same, "owned": Figure._render_lock._is_owned()}


def form_condition():
    # threading.Condition on the lock, waited on at depth 1 and 2 and notified from another
    # thread: the wait lets the lock go at every depth and takes it back at the same depth.
    lock = Figure._render_lock
    got = {}
    for depth in (1, 2):
        cond = threading.Condition(lock)
        for _ in range(depth):
            lock.acquire()

        def notifier():
            time.sleep(0.2)
            with cond:
                cond.notify()

        t = threading.Thread(target=guarded(notifier))
        t.start()
        start = time.monotonic()
        notified = cond.wait(timeout=5)
        waited = time.monotonic() - start
        depth_after = lock._recursion_count()
        for _ in range(depth):
            lock.release()
        t.join(30)
        got[depth] = {"notified": notified, "waited": waited, "depth": depth_after,
                      "owned": lock._is_owned()}
    REPORT["condition"] = got


def form_deadline():
    # Signals whose handlers return: a wait with a timeout keeps its deadline; a handler that
    # asks for the turn itself while the main thread waits for it is served, then the wait.
    lock = Figure._render_lock
    handled = []

    def note(signum, frame):
        handled.append(signum)

    def take_turn(signum, frame):
        with lock:
            handled.append(signum)

    got = {}
    for name, handler, hold, timeout in (("deadline", note, 10, 1.0),
                                         ("handler_takes_turn", take_turn, 0.6, 30)):
        previous = signal.signal(signal.SIGUSR1, handler)
        holder, let_go = holding(lock, hold)
        handled.clear()
        timer = threading.Timer(0.2, os.kill, (os.getpid(), signal.SIGUSR1))
        timer.start()
        start = time.monotonic()
        taken = lock.acquire(timeout=timeout)
        waited = time.monotonic() - start
        if taken:
            lock.release()
        timer.join()
        let_go.set()
        holder.join(30)
        signal.signal(signal.SIGUSR1, previous)
        got[name] = {"taken": taken, "waited": waited, "handled": len(handled)}
    REPORT["deadline"] = got


def raise_exit(signum, frame):
    raise SystemExit(128 + signum)


def form_signals(others):
    # SIGINT (and SIGTERM whose handler raises SystemExit) 0.5 s after the main thread starts
    # waiting for the turn, in the caller's own savefig and in one of our charts, while one
    # thread holds the turn (up to 10 s) and `others` threads wait to draw our charts.
    for k in range(1, others + 1):
        draw(k, "serial")  # the first chart of the process, where no form drew before
    lock = Figure._render_lock
    rounds = []
    for sig, exc in ((signal.SIGINT, KeyboardInterrupt), (signal.SIGTERM, SystemExit)):
        previous = signal.signal(signal.SIGTERM, raise_exit)
        for where in ("savefig", "chart"):
            tag = f"{sig.name}-{where}"
            holder, let_go = holding(lock, 10)
            drawers = [threading.Thread(target=guarded(draw), args=(k, f"{tag}-t{k}"))
                       for k in range(1, others + 1)]
            for t in drawers:
                t.start()
            target = OUT / tag / "main"
            target.mkdir(parents=True)
            sent = []
            timer = threading.Timer(0.5, lambda: (sent.append(time.monotonic()),
                                                  os.kill(os.getpid(), sig)))
            start = time.monotonic()
            timer.start()
            try:
                if where == "savefig":
                    callers_figure().savefig(target / "mine.png")
                else:
                    roc_chart(target / "roc.png")
                outcome = "returned"
            except exc:
                outcome = "raised"
            except BaseException as e:  # noqa: BLE001 - reported
                outcome = repr(e)
            end = time.monotonic()
            timer.cancel()  # (a call that did not wait: no signal after it)
            timer.join()
            r = {"tag": tag, "outcome": outcome, "waited": end - start,
                 "late": end - sent[0] if sent else None, "owned": lock._is_owned(),
                 "left": sorted(p.name for p in target.iterdir())}
            let_go.set()
            for t in [holder, *drawers]:
                t.join(60)
            r["hung"] = sum(t.is_alive() for t in [holder, *drawers])
            r["free"] = lock.acquire(blocking=False)
            if r["free"]:
                lock.release()
            rounds.append(r)
        signal.signal(signal.SIGTERM, previous)
    REPORT["signals"] = rounds


try:
    for form in FORMS:
        if form.startswith("signals"):
            form_signals(int(form[len("signals"):]))
        else:
            globals()["form_" + form]()
except BaseException:
    REPORT["errors"].append(traceback.format_exc())
print(json.dumps(REPORT), flush=True)
