"""The child side of the Ctrl-C rows of test_chart_thread_forms.py: one form per run, `python
interrupt_forms.py <form> <folder>`, printing one JSON line (as chart_forms.py). SIGINT reaches
the main thread while it draws charts of ours, with or without other threads drawing; the
main thread's call must end with KeyboardInterrupt, its write leave the old file whole, and the
exit that follows end cleanly. Two forms show where an interrupt is lost all the same, in our
calls as in plain code: raised inside a weakref callback, whose exceptions Python itself drops,
and raised where matplotlib's renderer turns it into a ValueError of its own."""
import json
import os
import pathlib
import signal
import sys
import threading
import traceback

# Ctrl-C as at a terminal, also where the tests run in the background (SIGINT ignored there)
signal.signal(signal.SIGINT, signal.default_int_handler)

import matplotlib

matplotlib.use("Agg")
import numpy as np  # noqa: E402
import pandas as pd  # noqa: E402

from Orvane.WOE.Ordered_Bucketer import MonotoneWOEBinner  # noqa: E402

FORM, OUT = sys.argv[1], pathlib.Path(sys.argv[2])
REPORT = {"errors": [], "differ": [], "written": 0}
# the errors matplotlib's Agg renderer raises in place of a KeyboardInterrupt (see
# form_interrupt_in_converter)
TURNED_BY_MATPLOTLIB = ("Invalid affine transformation matrix", "Invalid bounding box")

# four binners of one feature each, as the daemon threads of the Ctrl-C form draw them
rng = np.random.default_rng(11)
n = 3000
df = pd.DataFrame({f"x{i}": rng.normal(size=n) for i in range(4)})
df["y"] = (rng.random(n) < 1 / (1 + np.exp(-df["x0"]))).astype(int)
binners = [MonotoneWOEBinner([f"x{k}"], "y").fit(df) for k in range(4)]


def roc_chart_setup():
    """The ROC chart the main thread draws in the Ctrl-C forms, its reference file, and the
    folder it writes to."""
    from Orvane.Eval import score_curves as sc

    roc = sc.calc_roc(df["y"], df["x0"])
    folder = OUT / "main"
    folder.mkdir()

    def chart():
        sc.plot_roc_curve({"a": roc}, square_figsize=3, to_show=False,
                          save_path=str(folder / "roc.png"))

    chart()
    return chart, folder, (folder / "roc.png").read_bytes()


def check_main_writes(folder, ref):
    # a write that Ctrl-C ended leaves the old file (or the new one whole) and no private folder
    if (folder / "roc.png").read_bytes() != ref:
        REPORT["differ"].append("main/roc.png")
    left = [p.name for p in folder.iterdir() if p.name != "roc.png"]
    if left:
        REPORT["errors"].append(f"left behind by an interrupted write: {left}")


def interrupt_at_points(counts, pick):
    """SIGINT raised at one chosen event of each of many calls of the main thread's chart:
    `counts(frame, event)` tells the profile events that count, `pick(n)` the points among the n
    one call makes. Whichever point the KeyboardInterrupt is raised at, the call must end with
    it; the report names the points that did not (lost), those a call ended before (unreached)
    and those matplotlib turned into its own error (converted). Returns n."""
    chart, folder, ref = roc_chart_setup()
    count = [0]

    def counting(frame, event, arg):
        if counts(frame, event):
            count[0] += 1

    sys.setprofile(counting)
    chart()
    sys.setprofile(None)
    points = pick(count[0])
    # A KeyboardInterrupt raised in code whose errors Python itself reports as unraisable and
    # drops (a weakref callback run as an object goes) is lost in plain Python code too: such
    # a point is not counted against the chart.
    dropped_by_python = []

    def unraisable(u):
        if isinstance(u.exc_value, KeyboardInterrupt) and not isinstance(u.object, str):
            dropped_by_python.append(point)

    sys.unraisablehook = unraisable
    # matplotlib's Agg renderer reports any exception raised while it reads a path's transform
    # or clip box (a KeyboardInterrupt included) as a ValueError of its own, as it does for a
    # figure of the caller's: such a point ends the call with that error, not counted either.
    converted_by_matplotlib = []
    lost, unreached = [], []
    for point in points:
        seen = [0]

        def at_point(frame, event, arg):
            if counts(frame, event):
                seen[0] += 1
                if seen[0] == point:
                    signal.raise_signal(signal.SIGINT)

        try:
            sys.setprofile(at_point)
            chart()
            sys.setprofile(None)
            # A call can make a few events fewer than the counting run (the garbage collector's
            # weakref callbacks fall where they fall): a point past its end raised no signal.
            if seen[0] < point:
                unreached.append(point)
            elif point not in dropped_by_python:
                lost.append(point)
        except KeyboardInterrupt:
            sys.setprofile(None)
        except ValueError as e:
            sys.setprofile(None)
            if str(e) not in TURNED_BY_MATPLOTLIB:
                raise
            converted_by_matplotlib.append(point)
        check_main_writes(folder, ref)
    REPORT["points"], REPORT["lost"], REPORT["unreached"] = len(points), lost, unreached
    REPORT["converted"] = converted_by_matplotlib
    return count[0]


def form_interrupt_points():
    # SIGINT raised at chosen points of one chart call of the main thread (every Python call
    # the chart makes is a point where Python runs the signal's handler: matplotlib's drawing,
    # the file's write and its private folder, the figure's closing, the records it logs),
    # spread over the call, and every one of its last 40 (the figure's closing, the private
    # folder's removal, the records logged once the turn is let go)
    interrupt_at_points(lambda frame, event: True,
                        lambda n: sorted({*range(1, n + 1, max(1, n // 60)),
                                          *range(max(1, n - 40), n + 1)}))


def form_interrupt_in_lookups():
    # SIGINT raised as a property of matplotlib's runs for a lookup the chart makes (Artist.figure,
    # asked for every text laid out, and the like): a lookup that read any error as "no such
    # attribute" would drop the KeyboardInterrupt there and the call would go on
    import matplotlib.artist
    import matplotlib.axes
    import matplotlib.axis
    import matplotlib.figure
    import matplotlib.text

    getters = set()
    for cls in (matplotlib.artist.Artist, matplotlib.text.Text, matplotlib.text.Annotation,
                matplotlib.axes.Axes, matplotlib.axis.Axis, matplotlib.figure.Figure):
        for klass in cls.__mro__:
            for value in vars(klass).values():
                if isinstance(value, property) and hasattr(value.fget, "__code__"):
                    getters.add(value.fget.__code__)
    REPORT["getter_calls"] = interrupt_at_points(
        lambda frame, event: event == "call" and frame.f_code in getters,
        lambda n: range(1, n + 1, max(1, n // 80)))


def form_interrupt_wait():
    # Ctrl-C while the main thread's chart waits for the turn, which another thread holds for
    # a long while (a caller's figure drawn under matplotlib's lock): the wait ends with
    # KeyboardInterrupt soon after the signal, not when the turn comes free
    import time

    from matplotlib.figure import Figure

    chart, folder, ref = roc_chart_setup()
    holding = threading.Event()

    def hold():
        with Figure._render_lock:  # the turn, once a chart of ours has been drawn
            holding.set()
            time.sleep(3)

    threading.Thread(target=hold, daemon=True).start()
    holding.wait(60)
    timer = threading.Timer(0.3, lambda: (sent.append(time.monotonic()),
                                          signal.raise_signal(signal.SIGINT)))
    sent = []
    timer.start()
    try:
        chart()
        REPORT["errors"].append("the chart ended without KeyboardInterrupt")
    except KeyboardInterrupt:
        REPORT["interrupt_after"] = time.monotonic() - sent[0]
    check_main_writes(folder, ref)


def form_interrupt():
    # Ctrl-C while the main thread loops over ROC charts and 7 daemon threads draw WOE charts
    # and reports: the main thread's call ends with KeyboardInterrupt soon after the signal,
    # and the exit that follows, the daemons still drawing, does not abort
    import time

    chart, folder, ref = roc_chart_setup()

    def drawer(i):
        own = OUT / "daemons" / f"d{i}"
        own.mkdir(parents=True)
        while True:
            if i % 2:
                binners[i % 4].plot_woe_graph(str(own), dpi=30, figsize=(4, 3))
            else:
                binners[i % 4].export_woe_report(str(own / "r.xlsx"))

    for i in range(7):
        threading.Thread(target=drawer, args=(i,), daemon=True).start()
    # A KeyboardInterrupt that Python drops (its handler ran inside a weakref callback, see
    # form_interrupt_in_callback) or that matplotlib's renderer turns into a ValueError of its
    # own (form_interrupt_in_converter) is lost in plain code too: Ctrl-C is pressed again
    # then, and the time counts from that press.
    dropped = []
    sys.unraisablehook = lambda u: (dropped.append(1) if isinstance(u.exc_value, KeyboardInterrupt)
                                    else sys.__unraisablehook__(u))
    sent, done = [], threading.Event()

    def ctrl_c():
        if done.wait(1.5):
            return
        while not done.is_set():
            seen = len(dropped)
            sent.append(time.monotonic())
            os.kill(os.getpid(), signal.SIGINT)
            while not done.wait(0.05) and len(dropped) == seen:
                pass

    threading.Thread(target=ctrl_c, daemon=True).start()
    start = time.monotonic()
    try:
        while time.monotonic() - start < 60:
            try:
                chart()
            except ValueError as e:
                if str(e) not in TURNED_BY_MATPLOTLIB:
                    raise
                dropped.append(1)
        REPORT["errors"].append("no KeyboardInterrupt within 60 s")
    except KeyboardInterrupt:
        REPORT["interrupt_after"] = time.monotonic() - sent[-1]
    done.set()
    REPORT["dropped_by_python"] = len(dropped)
    check_main_writes(folder, ref)


def form_interrupt_in_callback():
    # The form that loses Ctrl-C in plain Python and in our calls alike: the signal's handler
    # runs inside code whose exceptions Python itself reports as unraisable and drops, here a
    # weakref callback that runs as the last reference to an object goes. Python prints
    # "Exception ignored in: ..." with the KeyboardInterrupt and goes on; nothing of it is left
    # for the call to see (only the process-wide sys.unraisablehook or SIGINT handler could).
    # In our call the object is the keeper's old table dict, which load_mapping_table lets go.
    import io
    import weakref

    from Orvane.WOE.Odds_Keeper import Odds_Keeper

    class Tables(dict):
        pass  # a dict that takes a weakref

    inside, ran_inside = [False], []

    def on_free(_):
        ran_inside.append(inside[0])
        os.kill(os.getpid(), signal.SIGINT)  # Ctrl-C while the callback runs
        sum(range(1000))  # Python code after it: its handler runs here at the latest

    keeper = Odds_Keeper(df, ["x0"], "y")
    keeper.fit(nbins=4)
    table = keeper.get_mapping_table()

    def plain():
        held = [Tables()]
        ref = weakref.ref(held[0], on_free)
        held.clear()
        return ref

    def ours():
        keeper.woe_dict = Tables(keeper.woe_dict)
        ref = weakref.ref(keeper.woe_dict, on_free)
        inside[0] = True
        try:
            keeper.load_mapping_table(table)
        finally:
            inside[0] = False
        return ref

    for name, run in (("plain", plain), ("ours", ours)):
        printed, sys.stderr = sys.stderr, io.StringIO()
        try:
            ref = run()
            outcome = {"returned": True, "freed": ref() is None}
        except KeyboardInterrupt:
            outcome = {"returned": False}
        printed, sys.stderr = sys.stderr.getvalue(), printed
        outcome["printed"] = "Exception ignored in" in printed and "KeyboardInterrupt" in printed
        REPORT[name] = outcome
    REPORT["callback_inside_our_call"] = ran_inside


def form_interrupt_in_converter():
    # The form where a library turns Ctrl-C into an error of its own: matplotlib's Agg renderer
    # reads a path's transform and clip box through Python calls from its compiled draw_path
    # and reports any failure there, a KeyboardInterrupt included, as a ValueError of its own
    # ("Invalid affine transformation matrix", "Invalid bounding box"). A chart of ours ends
    # with that error as a figure of the caller's does. SIGINT is raised at the first such call.
    from matplotlib.figure import Figure

    chart, folder, ref = roc_chart_setup()

    def plain():
        fig = Figure(figsize=(3, 3))
        fig.add_subplot().plot([0, 1], [0, 1])
        fig.savefig(OUT / "plain.png")

    for name in ("AffineBase.__array__", "BboxBase.__array__"):
        def at_read(frame, event, arg, name=name):
            if (event == "call" and frame.f_code.co_qualname == name and frame.f_back is not None
                    and frame.f_back.f_code.co_name == "draw_path"):
                signal.raise_signal(signal.SIGINT)

        for who, run in (("plain", plain), ("ours", chart)):
            sys.setprofile(at_read)
            try:
                run()
                ended = "returned"
            except BaseException as e:  # noqa: B036 (the KeyboardInterrupt is the answer)
                ended = f"{type(e).__name__}: {e}"
            finally:
                sys.setprofile(None)
            REPORT.setdefault(who, {})[name] = ended
    check_main_writes(folder, ref)


try:
    globals()["form_" + FORM]()
except BaseException:
    REPORT["errors"].append(traceback.format_exc())
print(json.dumps(REPORT), flush=True)
