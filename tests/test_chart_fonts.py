"""Chart text from fonts mapped into memory: every chart's texts are measured and drawn with fonts
of the chart's own canvas, built as matplotlib builds them from the same files, and give the
same pixels as matplotlib's file-reading fonts. Each text's glyphs are drawn by the chart
renderer's own draw_text, with the same pixels as the Agg renderer's method. A matplotlib that
builds its fonts or draws its glyphs another way keeps its own, and the charts are the same."""
import hashlib
import os
import subprocess
import sys
import textwrap

import matplotlib

matplotlib.use("Agg")

import pytest  # noqa: E402

pytestmark = pytest.mark.drawing

# Draws the same charts as the picture test would (regular, bold, Chinese names from the
# fallback font, a 150 dpi save after a 100 dpi layout, a grid of panels, table cells) and prints
# a digest of every file; with "other", the process' matplotlib first gets a font builder of
# another signature and a glyph drawing method of another signature, as another matplotlib
# release would have.
CHILD = textwrap.dedent("""
    import functools, hashlib, os, sys
    import matplotlib
    matplotlib.use("Agg")
    from matplotlib import font_manager
    import matplotlib.backends.backend_agg as backend_agg
    if sys.argv[1] == "other":
        built = font_manager._get_font.__wrapped__
        @functools.lru_cache(64)
        def _get_font(font_filepaths, *, _kerning_factor, thread_id, enable_last_resort,
                      hinting=None):
            return built(font_filepaths, _kerning_factor=_kerning_factor, thread_id=thread_id,
                         enable_last_resort=enable_last_resort)
        font_manager._get_font = _get_font
        glyphs = backend_agg.RendererAgg._draw_text_glyphs_and_boxes
        def _draw_text_glyphs_and_boxes(self, *args, **kwargs):
            return glyphs(self, *args, **kwargs)
        backend_agg.RendererAgg._draw_text_glyphs_and_boxes = _draw_text_glyphs_and_boxes
    import tempfile
    import numpy as np, pandas as pd
    from Orvane.WOE.Ordered_Bucketer import MonotoneWOEBinner
    from Orvane.WOE import Odds_Chart_Kit as cc
    from Orvane.Eval import score_curves as sc

    def charts(out):
        rng = np.random.default_rng(3)
        n = 4000
        df = pd.DataFrame({"年龄": rng.normal(40, 9, n), "income": rng.lognormal(8, 1, n),
                           "月份": rng.choice(["一月", "二月", "三月"], n)})
        df.loc[:200, "income"] = -999
        df["target"] = (rng.random(n) < 1 / (1 + np.exp((df["年龄"] - 40) / 9 + 2))).astype(int)
        b = MonotoneWOEBinner(["年龄", "income"], "target", special_values=[-999])
        b.fit(df)
        b.plot_woe_graph(os.path.join(out, "overall"))
        b.plot_woe_graph(os.path.join(out, "group"), group_name="月份", _df_for_group=df)
        table = pd.DataFrame({"VAR": "年龄", "BIN_NUM": [1, 2, 3], "BIN_RANGE": ["(-inf, 30]",
                              "(30, 45]", "(45, inf)"], "N": [900, 1800, 1300],
                              "N_BAD": [200, 180, 60], "AVG_BAD": [0.22, 0.1, 0.046],
                              "LIFT": [1.6, 0.8, 0.4], "WOE": [0.6, -0.1, -0.9],
                              "IV": [0.1, 0.01, 0.2]})
        cc.plot_woe(table, to_show=False, save_dir=out, fig_name="odds.png")
        y = df["target"].to_numpy()
        s = 1 / (1 + np.exp((df["年龄"].to_numpy() - 40) / 9))
        sc.evaluate_performance({"训练": {"y_true": y, "y_score": s}}, to_show=False,
                                save_path=os.path.join(out, "perf.png"))

    # Each chart module checks what this matplotlib does on its first chart: the charts are
    # drawn once uncounted, then counted.
    with tempfile.TemporaryDirectory() as warm:
        charts(warm)
    drawn, calls = [], []
    plain_draw_text = backend_agg.RendererAgg.draw_text
    def draw_text(self, gc, x, y, s, prop, angle, ismath=False, mtext=None):
        if not ismath:
            drawn.append(1)
        return plain_draw_text(self, gc, x, y, s, prop, angle, ismath=ismath, mtext=mtext)
    backend_agg.RendererAgg.draw_text = draw_text
    plain_get_font = backend_agg.get_font
    backend_agg.get_font = lambda *a, **k: calls.append(1) or plain_get_font(*a, **k)
    out = sys.argv[2]
    charts(out)
    for root, _, files in sorted(os.walk(out)):
        for f in sorted(files):
            p = os.path.join(root, f)
            print(os.path.relpath(p, out), hashlib.sha256(open(p, "rb").read()).hexdigest())
    print("plain texts drawn by the renderer's method", len(drawn))
    print("matplotlib fonts asked for", len(calls))
""")


def draw(tmp_path, form):
    out = tmp_path / form
    out.mkdir()
    proc = subprocess.run([sys.executable, "-c", CHILD, form, str(out)], capture_output=True,
                          text=True, timeout=300, env={**os.environ, "MPLBACKEND": "Agg"})
    assert proc.returncode == 0, proc.stderr[-3000:]
    lines = proc.stdout.strip().splitlines()
    drawn, asked = (int(line.rsplit(" ", 1)[1]) for line in lines[-2:])
    return dict(line.rsplit(" ", 1) for line in lines[:-2]), drawn, asked


@pytest.mark.skipif(tuple(map(int, matplotlib.__version__.split(".")[:2])) < (3, 11),
                    reason="the fonts from memory mirror matplotlib 3.11's font building")
def test_charts_from_fonts_in_memory_are_the_charts_of_matplotlibs_own_fonts(tmp_path):
    ours, ours_drawn, ours_asked = draw(tmp_path, "memory")
    theirs, theirs_drawn, theirs_asked = draw(tmp_path, "other")
    assert len(ours) == 6 and ours == theirs  # file for file, byte for byte
    # fonts from memory: no text of the charts took a file-reading font from matplotlib, and
    # none was drawn by the renderer's method; the other release left every text to
    # matplotlib's fonts and its method
    assert ours_asked == 0 and ours_drawn == 0
    assert theirs_asked > 100 and theirs_drawn > 100


def test_a_figure_handed_to_pyplot_and_back_draws_alike(tmp_path):
    """A chart's figure after a show (pyplot's canvas, then the chart layer's again) saves the
    pixels of a figure that never left."""
    import Orvane.Eval.score_curves as sc
    import numpy as np

    rng = np.random.default_rng(0)
    y = (rng.random(500) < 0.3).astype(int)
    s = rng.random(500) + y * 0.3
    roc = sc.calc_roc(y, s)
    digests = []
    for show in (False, True):
        path = str(tmp_path / f"roc_{show}.png")
        sc.plot_roc_curve({"train": roc}, to_show=show, save_path=path)
        with open(path, "rb") as f:
            digests.append(hashlib.sha256(f.read()).hexdigest())
    assert digests[0] == digests[1]


# Draws one chart, then 199 more, then one in each of three threads that end, then one in a
# forked child, all with the cycle collector off, and prints the font files the process holds
# open (/proc/self/fd) and mapped (/proc/self/maps) after the first chart and after the rest.
FILES_CHILD = textwrap.dedent("""
    import gc, os, sys, tempfile, threading
    gc.disable()
    import matplotlib
    matplotlib.use("Agg")
    import pandas as pd
    from Orvane.WOE import Odds_Chart_Kit as cc

    FONT = (".ttf", ".otf", ".ttc", ".pfb", ".afm")
    TABLE = pd.DataFrame({"VAR": "年龄", "BIN_NUM": [1, 2, 3], "BIN_RANGE": ["(-inf, 30]",
                          "(30, 45]", "(45, inf)"], "N": [900, 1800, 1300],
                          "N_BAD": [200, 180, 60], "AVG_BAD": [0.22, 0.1, 0.046],
                          "LIFT": [1.6, 0.8, 0.4], "WOE": [0.6, -0.1, -0.9],
                          "IV": [0.1, 0.01, 0.2]})

    def held():
        fds = []
        for fd in os.listdir("/proc/self/fd"):
            try:
                fds.append(os.readlink(f"/proc/self/fd/{fd}"))
            except OSError:
                pass
        with open("/proc/self/maps") as f:
            maps = [line.split()[-1] for line in f if len(line.split()) >= 6]
        return (sum(p.lower().endswith(FONT) for p in fds),
                sum(p.lower().endswith(FONT) for p in maps))

    out = tempfile.mkdtemp()
    chart = lambda i: cc.plot_woe(TABLE, to_show=False, save_dir=out, fig_name=f"{i}.png")
    chart(0)
    one = held()
    for i in range(1, 200):
        chart(i)
    many = held()
    for i in range(3):
        t = threading.Thread(target=chart, args=(1000 + i,))
        t.start()
        t.join()
    threads = held()
    pid = os.fork()
    if pid == 0:
        try:
            chart(2000)
            os._exit(0 if os.path.getsize(os.path.join(out, "2000.png")) > 0 else 1)
        except BaseException:
            os._exit(1)
    _, status = os.waitpid(pid, 0)
    print(*one, *many, *threads, os.waitstatus_to_exitcode(status),
          len([f for f in os.listdir(out) if f.endswith(".png")]))
""")


@pytest.mark.skipif(not os.path.isdir("/proc/self/fd"), reason="needs /proc")
def test_charts_share_the_process_font_files_with_the_collector_off():
    """Fonts are opened once per process: 200 charts hold no more font files open or mapped
    than one chart does, charts from threads that end map none again, and a forked child draws
    with the maps it keeps."""
    proc = subprocess.run([sys.executable, "-c", FILES_CHILD], capture_output=True, text=True,
                          timeout=600, env={**os.environ, "MPLBACKEND": "Agg"})
    assert proc.returncode == 0, proc.stderr[-3000:]
    fds_one, maps_one, fds_many, maps_many, fds_threads, maps_threads, child, files = map(
        int, proc.stdout.split())
    assert fds_one > 0
    assert (fds_many, maps_many) == (fds_one, maps_one)
    # A thread's charts map no file again: the chart layer's fonts read the process' maps.
    # (matplotlib's own fonts, which its math text takes for tick labels, and every text takes
    # on releases whose font building the chart layer does not mirror, are cached by
    # matplotlib per thread, 64 at most, each with its file open.)
    assert maps_threads == maps_one
    assert child == 0 and files == 204  # the child's chart in the same folder
