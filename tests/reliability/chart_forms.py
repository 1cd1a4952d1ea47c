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


if FORM in ("atexit", "atexit_plain"):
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


if FORM in ("atexit", "atexit_plain"):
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


def rounds_in_threads(count, rounds, tag):
    """Thread i of `count` draws binner i's chart `rounds` times; then every file is checked."""
    @guarded
    def drawing(i):
        for r in range(rounds):
            draw(i, f"{tag}{i}-{r}")

    in_threads(count, drawing)
    for i in range(count):
        for r in range(rounds):
            check(i, f"{tag}{i}-{r}")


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


def form_atexit_plain():
    # A daemon thread drawing the caller's own figures (matplotlib's lock, no call of ours)
    # while the interpreter exits: the atexit chart takes its turn beside the daemon's, and
    # once every handler has returned the exit gate takes the turn after the figure in
    # progress, so the daemon's next draw is refused with RuntimeError and the interpreter
    # never stops the thread inside matplotlib's native code (which crashes plain matplotlib
    # in most such exits).
    import io
    import time

    from matplotlib.backends.backend_agg import FigureCanvasAgg
    from matplotlib.figure import Figure

    drew = threading.Event()

    def loop():
        fig = Figure(figsize=(4, 3), dpi=100)
        FigureCanvasAgg(fig)
        fig.add_subplot().plot(np.arange(2000.0) ** 0.5)
        try:
            while True:
                fig.savefig(io.BytesIO(), format="png")
                drew.set()
        except RuntimeError as e:
            # after every atexit handler (the report is printed by then)
            (OUT / "daemon.txt").write_text(str(e))
        except BaseException:
            REPORT["errors"].append(traceback.format_exc())

    threading.Thread(target=loop, daemon=True).start()
    drew.wait(60)
    time.sleep(0.05)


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

    rounds_in_threads(2, 3, "logged")
    log.removeHandler(handler)
    alerts = sorted(p.name for p in OUT.iterdir() if p.name.startswith("alert"))
    REPORT["alerts"] = len(alerts)
    for name in alerts:
        check(2, name)


# A draw-event callback of the caller's that, inside the package's chart, has another thread
# draw a chart and waits for it a while: the other chart waits for the turn (the callback runs
# under it, as under matplotlib's lock) and is drawn once the outer chart is let go.
callback = {"armed": False}


def on_draw(event):
    if not callback["armed"]:
        return
    callback["armed"] = False

    @guarded
    def other():
        draw(3, "inner")
        callback["inner"] = "drawn"

    t = threading.Thread(target=other)
    t.start()
    t.join(0.5)
    callback["during"] = callback.get("inner")
    callback["thread"] = t


def connect(fig):
    fig.canvas.mpl_connect("draw_event", on_draw)


def form_callback():
    references((0, "overall"), (3, "overall"))
    matplotlib.rcParams["figure.hooks"] = ["__main__:connect"]
    callback["armed"] = True
    draw(0, "outer")
    matplotlib.rcParams["figure.hooks"] = []
    check(0, "outer")
    callback["thread"].join(60)
    REPORT["during"] = callback["during"]
    REPORT["inner"] = callback.get("inner")
    check(3, "inner")


def check_loop(k, prefix):
    """Checks every chart a drawing_loop with tag `prefix` wrote."""
    for d in sorted(OUT.glob(prefix + "*")):
        check(k, d.name)


def form_render_lock():
    # A caller's own figure (not pyplot's) whose draw-event callback draws one of our charts,
    # while 1, 3 and 7 other threads draw ours: the caller's thread holds matplotlib's render
    # lock inside its draw when it asks for our chart.
    from matplotlib.backends.backend_agg import FigureCanvasAgg
    from matplotlib.figure import Figure

    def mine(name, armed):
        fig = Figure(figsize=(3, 2), dpi=30)
        FigureCanvasAgg(fig)
        fig.add_subplot().plot([1, 2, 3])
        if armed:
            fig.canvas.mpl_connect("draw_event", lambda event: draw(0, name))
        path = OUT / f"{name}.png"
        fig.savefig(path)
        return path.read_bytes()

    references(*[(k, "overall") for k in range(8)])
    serial = mine("mine-serial", False)
    for count in (2, 4, 8):
        stop = threading.Event()
        drawers = [threading.Thread(target=guarded(drawing_loop(stop, f"bg{count}-{i}-", i)))
                   for i in range(1, count)]
        for t in drawers:
            t.start()
        for r in range(3):
            if mine(f"cb{count}-{r}", True) != serial:
                REPORT["differ"].append(f"cb{count}-{r}.png")
            check(0, f"cb{count}-{r}")
        stop.set()
        for t in drawers:
            t.join()
        for i in range(1, count):
            check_loop(i, f"bg{count}-{i}-")


def form_debug_log():
    # The root logger at DEBUG with a handler that waits for a sender thread to acknowledge
    # each record (up to 50 ms): matplotlib's own records reach it while our charts are drawn.
    import logging
    import queue
    import time

    class AckHandler(logging.Handler):
        def __init__(self):
            super().__init__()
            self.sent = queue.Queue()
            self.count = 0
            threading.Thread(target=self.sender, daemon=True).start()

        def sender(self):
            while True:
                acked = self.sent.get()
                time.sleep(0.01)
                acked.set()

        def emit(self, record):
            self.count += 1
            acked = threading.Event()
            self.sent.put(acked)
            acked.wait(0.05)

    references((0, "overall"), (1, "overall"), (2, "overall"))
    # a cold font cache, as in a fresh process: matplotlib's font manager logs a record for
    # every font it scores while the threads draw
    from matplotlib import font_manager

    font_manager.fontManager._findfont_cached.cache_clear()
    root = logging.getLogger()
    handler, level = AckHandler(), root.level
    root.addHandler(handler)
    root.setLevel(logging.DEBUG)

    rounds_in_threads(3, 2, "debug")
    root.removeHandler(handler)
    root.setLevel(level)
    REPORT["records"] = handler.count


def callers_figure(k):
    """The caller's own figure, drawn the common way: through pyplot's current figure and
    axes, saved into memory."""
    import io

    import matplotlib.pyplot as plt

    plt.figure(figsize=(3, 2), dpi=40)
    plt.plot([0, 1, k % 3], color="C%d" % (k % 3))
    plt.title(f"mine {k % 3}")
    buf = io.BytesIO()
    plt.savefig(buf, format="png")
    plt.close()
    return buf.getvalue()


def chart_kinds():
    """Every kind of chart of ours, each a function of a folder: the WOE charts of the binner
    (overall and by group) and its report's pictures, the ROC and KS charts and the grid, and
    the charts of Odds_Keeper and Var_Lens (which draw through the chart module)."""
    import zipfile

    from Orvane.Eval import score_curves as sc
    from Orvane.Feature import Var_Lens as vl
    from Orvane.WOE.Odds_Keeper import Odds_Keeper

    small = df.iloc[:300]
    keeper = Odds_Keeper(small, ["x1", "x2"], "y", graph_save_dir=str(OUT))
    keeper.fit(nbins=3)
    woe = keeper.transform(small)
    lens = vl.VarExtractionInsights(small, "y", None, nbins=3, tree_binning=False)
    roc = sc.calc_roc(df["y"], df["x0"])
    grid_data = {"a": {"y_true": df["y"], "y_score": df["x0"]}}

    def woe_charts(folder):
        binners[0].plot_woe_graph(str(folder), dpi=30, figsize=(4, 3))
        binners[1].plot_woe_graph(str(folder), group_name="g", _df_for_group=df, dpi=30,
                                  figsize=(4, 3), bar_mode="small_multiples")

    def report(folder):
        # the workbook's pictures (the workbook itself carries its time of writing)
        binners[2].export_woe_report(str(folder / "r.xlsx"))
        with zipfile.ZipFile(folder / "r.xlsx") as z:
            for name in z.namelist():
                if name.startswith("xl/media/"):
                    (folder / name.replace("/", "_")).write_bytes(z.read(name))
        (folder / "r.xlsx").unlink()

    def curves(folder):
        sc.plot_roc_curve({"a": roc}, square_figsize=3, to_show=False,
                          save_path=str(folder / "roc.png"))
        sc.plot_ks_curve(roc, square_figsize=3, to_show=False, save_path=str(folder / "ks.png"))
        sc.evaluate_performance(grid_data, square_figsize=2, pct_bins=4, dist_bins=5,
                                gains_table=False, to_show=False,
                                save_path=str(folder / "grid.png"))

    def keeper_charts(folder):
        keeper.plot_bivar_graph(woe, group="g", dirname=folder.relative_to(OUT).as_posix())

    def lens_charts(folder):
        (folder / "var_analysis_plot").mkdir()
        lens.plot_woe(small, ["x3"], plot_path=str(folder))

    return [woe_charts, report, curves, keeper_charts, lens_charts]


def callers_pyplot(count):
    # The caller's pyplot loop in the main thread (plt.figure, plt.plot, plt.title,
    # plt.savefig) while `count` threads draw every kind of chart of ours: the caller's figures
    # are those of a loop with no chart of ours beside it, and ours are the lone calls' files.
    kinds = chart_kinds()
    mine = [callers_figure(k) for k in range(3)]

    def run(tag, first=0):
        # every kind once, from kind `first` on, each into a folder of its own
        for j in range(len(kinds)):
            kind = kinds[(first + j) % len(kinds)]
            folder = OUT / tag / kind.__name__
            folder.mkdir(parents=True)
            kind(folder)

    run("serial")
    serial = {p.relative_to(OUT / "serial"): p.read_bytes()
              for p in (OUT / "serial").rglob("*") if p.is_file()}
    REPORT["serial_files"] = len(serial)
    rounds = 2 if count == 1 else 1
    tags = [f"t{i}r{r}" for i in range(count) for r in range(rounds)]

    @guarded
    def drawing(i):
        for r in range(rounds):
            run(f"t{i}r{r}", first=i)

    threads = [threading.Thread(target=drawing, args=(i,)) for i in range(count)]
    for t in threads:
        t.start()
    k = 0
    while any(t.is_alive() for t in threads):
        if callers_figure(k) != mine[k % 3]:
            REPORT["differ"].append(f"caller figure {k}")
        k += 1
    for t in threads:
        t.join()
    REPORT["caller_figures"] = k
    for tag in tags:
        got = {p.relative_to(OUT / tag): p.read_bytes() for p in (OUT / tag).rglob("*")
               if p.is_file()}
        if set(got) != set(serial):
            REPORT["differ"].append(f"{tag}: files {sorted(map(str, set(got) ^ set(serial)))}")
        REPORT["differ"].extend(f"{tag}/{name}" for name in sorted(got)
                                if name in serial and got[name] != serial[name])
        REPORT["written"] += len(got)


def form_callers_pyplot_1():
    callers_pyplot(1)


def form_callers_pyplot_3():
    callers_pyplot(3)


def form_callers_pyplot_7():
    callers_pyplot(7)


def shown_front_ends():
    """Every front end that shows its chart (to_show=True, the default), each a function of the
    file it saves: the seven that show, then save, the two that save, then show, and the two
    grids."""
    from Orvane.Eval import score_curves as sc

    y, s, s2 = df["y"], df["x0"], df["x1"]
    roc, pct, dist = sc.calc_roc(y, s), sc.calc_equid_pct(y, s), sc.calc_equid_dist(y, s)
    pr = sc.calc_pr(y, s)
    small = {"square_figsize": 2}
    grid = {"a": {"y_true": y, "y_score": s}}
    pair = {"a": {"y_true": y, "y_score_dict": {"A": s, "B": s2}}}
    return {
        "roc": lambda p: sc.plot_roc_curve({"a": roc}, save_path=p, **small),
        "ks": lambda p: sc.plot_ks_curve(roc, save_path=p, **small),
        "pr": lambda p: sc.plot_pr_curve({"a": pr}, save_path=p, **small),
        "kde": lambda p: sc.plot_kde_curve(y, {"a": s}, save_path=p, **small),
        "pct": lambda p: sc.plot_pct_curve({"a": pct}, save_path=p, **small),
        "cumpct": lambda p: sc.plot_cumpct_curve({"a": pct}, save_path=p, **small),
        "gain": lambda p: sc.plot_gain_curve({"a": pct}, save_path=p, **small),
        "dist": lambda p: sc.plot_dist_curve({"a": dist}, save_path=p, **small),
        "cumdist": lambda p: sc.plot_cumdist_curve({"a": dist}, save_path=p, **small),
        "grid": lambda p: sc.evaluate_performance(grid, pct_bins=4, dist_bins=5,
                                                  gains_table=False, save_path=p, **small),
        "comparison": lambda p: sc.comparison_performance(pair, pct_bins=4, save_path=p,
                                                          **small),
    }


def shown_beside(caller):
    # At 2, 4 and 8 threads, drawing every shown chart between them (thread i the front ends
    # i, i + count, ...), while the main thread runs `caller(k)` in a loop: the charts are
    # pyplot's only during their shows, so their files are the lone calls' and pyplot ends
    # with no figure open. A caller's call that falls into a show meets the shown figure as
    # it would any figure pyplot shows: such meetings are counted (`met`: a file of ours or a
    # caller's figure that differs, or a caller's figure left open), not failed.
    import matplotlib.pyplot as plt

    charts = shown_front_ends()
    names = list(charts)
    (OUT / "serial").mkdir()
    for name in names:
        charts[name](str(OUT / "serial" / f"{name}.png"))
    REPORT.update(caller_calls=0, met=0)
    for count in (2, 4, 8):
        @guarded
        def drawing(i):
            for name in names[i::count]:
                charts[name](str(OUT / f"{count}t{i}-{name}.png"))

        threads = [threading.Thread(target=drawing, args=(i,)) for i in range(count)]
        for t in threads:
            t.start()
        k = 0
        while any(t.is_alive() for t in threads):
            REPORT["met"] += bool(caller(k))
            k += 1
        for t in threads:
            t.join()
        REPORT["caller_calls"] += k
        REPORT["met"] += len(plt.get_fignums())
        plt.close("all")
        for i in range(count):
            for name in names[i::count]:
                got = (OUT / f"{count}t{i}-{name}.png").read_bytes()
                REPORT["met"] += got != (OUT / "serial" / f"{name}.png").read_bytes()
                REPORT["written"] += 1


def form_shown_callers_pyplot():
    mine = [callers_figure(k) for k in range(3)]
    shown_beside(lambda k: callers_figure(k) != mine[k % 3])


def form_shown_close_all():
    import time

    import matplotlib.pyplot as plt

    def tidy(k):
        plt.close("all")
        time.sleep(0.001)

    shown_beside(tidy)


if FORM not in ("atexit", "atexit_plain"):
    try:
        globals()["form_" + FORM]()
    except BaseException:
        REPORT["errors"].append(traceback.format_exc())
    print(json.dumps(REPORT), flush=True)
else:
    globals()["form_" + FORM]()
