"""Charts asked for from several threads come out whole: the package's drawing and saving take
turns at pyplot's one process-wide state, so every file equals, pixel for pixel, the file the
same call writes with no other thread drawing, and the report workbook keeps its layout.

The threads run in a child interpreter with a time limit, so a lost turn shows as a timeout
rather than a hung test run."""
import io
import json
import os
import pathlib
import subprocess
import sys
import textwrap

import numpy as np
import pytest
from PIL import Image

_SCRIPT = textwrap.dedent(r"""
    import json, os, sys, threading, traceback
    import matplotlib
    matplotlib.use("Agg")
    import numpy as np
    import pandas as pd
    from Orvane.WOE.Ordered_Bucketer import MonotoneWOEBinner
    from Orvane.WOE.Odds_Keeper import Odds_Keeper
    from Orvane.Eval import score_curves

    out, rounds = sys.argv[1], int(sys.argv[2])
    rng = np.random.default_rng(7)
    n = 1200
    df = pd.DataFrame({
        "a": rng.normal(size=n), "b": rng.gamma(2.0, size=n), "c": rng.integers(0, 9, n) * 1.0,
        "g": rng.choice(["north", "south", "east"], n),
    })
    df["y"] = (rng.random(n) < 1 / (1 + np.exp(-(df["a"] - 0.4 * df["b"])))).astype(int)
    b1 = MonotoneWOEBinner(["a", "b"], "y").fit(df)
    b2 = MonotoneWOEBinner(["b", "c"], "y").fit(df)
    keeper = Odds_Keeper(df, ["a", "c"], "y", graph_save_dir=os.path.join(out, "keeper"))
    keeper.fit(nbins=4)
    woe = keeper.transform(df)
    data = {"train": {"y_true": df["y"], "y_score": df["a"]},
            "test": {"y_true": df["y"][::-1].reset_index(drop=True), "y_score": df["b"]}}

    def folder(*parts):
        path = os.path.join(out, *parts)
        os.makedirs(path, exist_ok=True)
        return path

    def overall(tag):
        b1.plot_woe_graph(folder(tag, "overall"), dpi=40)

    def grouped(tag):
        b2.plot_woe_graph(folder(tag, "grouped"), group_name="g", _df_for_group=df, dpi=40)

    def grid(tag):
        score_curves.evaluate_performance(data, pct_bins=4, dist_bins=5, to_show=False,
                                          gains_table=False,
                                          save_path=os.path.join(folder(tag, "grid"), "p.png"))

    def bivar(tag):
        folder("keeper", tag)
        keeper.plot_bivar_graph(woe, group="g", dirname=tag)

    def report(tag):
        b1.export_woe_report(os.path.join(folder(tag, "report"), "r.xlsx"))

    jobs = [[overall, grouped], [grid, report], [bivar]]
    # The reference files: every job once, one after another.
    for job in [j for js in jobs for j in js]:
        job("serial")
    errors = []

    def run(k, js):
        try:
            for r in range(rounds):
                for job in js:
                    job(f"t{k}r{r}")
        except BaseException:
            errors.append(traceback.format_exc())

    threads = [threading.Thread(target=run, args=(k, js)) for k, js in enumerate(jobs)]
    for t in threads:
        t.start()
    for t in threads:
        t.join()
    print(json.dumps({"errors": errors}))
""")


def _pixels(path):
    with Image.open(path) as im:
        return im.size, np.asarray(im.convert("RGBA")).tobytes()


def _workbook(path):
    from openpyxl import load_workbook
    wb = load_workbook(path)
    out = {}
    for ws in wb.worksheets:
        cells = [(c.coordinate, c.value) for row in ws.iter_rows() for c in row
                 if c.value is not None]
        anchors = [(im.anchor._from.row, im.anchor._from.col, im.width, im.height,
                    _pixels(io.BytesIO(im._data())))
                   for im in ws._images]
        merged = sorted(str(r) for r in ws.merged_cells.ranges)
        out[ws.title] = (cells, anchors, merged)
    return out


def test_charts_from_three_threads_equal_the_serial_files(tmp_path):
    rounds = 10
    proc = subprocess.run([sys.executable, "-c", _SCRIPT, str(tmp_path), str(rounds)],
                          capture_output=True, text=True, timeout=900, env=dict(os.environ))
    assert proc.returncode == 0, proc.stderr[-4000:]
    report = json.loads(proc.stdout.strip().splitlines()[-1])
    assert report["errors"] == []

    serial = tmp_path / "serial"
    serial_keeper = tmp_path / "keeper" / "serial"
    compared = 0
    for k in range(3):
        for r in range(rounds):
            tag = f"t{k}r{r}"
            pairs = []
            if (tmp_path / tag).exists():
                for f in sorted((tmp_path / tag).rglob("*.png")):
                    pairs.append((f, serial / f.relative_to(tmp_path / tag)))
                for f in sorted((tmp_path / tag).rglob("*.xlsx")):
                    assert _workbook(f) == _workbook(serial / f.relative_to(tmp_path / tag)), f
                    compared += 1
            keeper_dir = tmp_path / "keeper" / tag
            if keeper_dir.exists():
                for f in sorted(keeper_dir.glob("*.png")):
                    pairs.append((f, serial_keeper / f.name))
            for got, want in pairs:
                assert want.exists(), got
                assert _pixels(got) == _pixels(want), got
                compared += 1
    # overall (2 files) + grouped (2) + grid (1) + report (1) + keeper (4), every round
    assert compared == rounds * 10
