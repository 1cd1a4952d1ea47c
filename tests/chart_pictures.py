"""Every kind of chart the package writes to a file, drawn from small fixed data, and the
comparison of a drawing with a stored one.

``KINDS`` maps a chart kind to a function that draws it into a folder and returns the PNG files
it wrote (a workbook's pictures are read out of the workbook, which must open whole).
tests/test_chart_pictures.py draws each kind and compares every picture with its stored print
in tests/chart_pictures.npz: the picture's size and its pixels averaged over BLOCK x BLOCK
squares (small enough to keep in the repository; a moved line, a changed text or colour moves
the squares it crosses). The prints were taken from the build before the chart layer's speed
work, on matplotlib STORED_MATPLOTLIB, and are taken again with

    PYTHONPATH=build/<name>/stage MPLBACKEND=Agg python tests/chart_pictures.py tests/chart_pictures.npz

On another matplotlib release the pictures are compared with plain matplotlib's of that release
instead (``plain_prints``): the same kind drawn again with ORVANE_PLAIN_CHARTS=1, which has the
chart layer lay out and save every figure through matplotlib's own tight_layout and savefig, with
matplotlib's fonts and text drawing.
"""
from __future__ import annotations

import os
import sys
import zipfile

import matplotlib

matplotlib.use("Agg")
import matplotlib.pyplot as plt  # noqa: E402
import numpy as np  # noqa: E402
import pandas as pd  # noqa: E402

# A square differs when one of its channels moves by more than TOLERANCE (of 255); a picture
# matches its print when it has the print's size and at most SHARE of its squares differ.
BLOCK = 8
TOLERANCE = 12
SHARE = 0.005
# The matplotlib release (major.minor) the stored prints were drawn with.
STORED_MATPLOTLIB = "3.11"

_rng = np.random.default_rng(11)
N = 3000
X = _rng.normal(size=N)
Y = (_rng.random(N) < 1 / (1 + np.exp(-(1.5 * X - 1.5)))).astype(int)
S = 1 / (1 + np.exp(-(X + _rng.normal(size=N))))
X[:60] = -999.0
X[60:120] = np.nan
FRAME = pd.DataFrame({"x": X, "u": np.round(_rng.gamma(2.0, 3.0, N), 1), "y": Y,
                      "g": _rng.choice(["a", "b", "c"], N)})
GRID = {"train": {"y_true": Y, "y_score": S}, "test": {"y_true": Y[::2], "y_score": S[::2]}}
ODDS = pd.DataFrame({"VAR": "x00", "BIN_NUM": list(range(1, 7)),
                     "BIN_RANGE": [f"({i}.0, {i + 1}.0]" for i in range(6)],
                     "N": [1200, 900, 800, 700, 500, 300], "N_BAD": [30, 45, 64, 77, 70, 60],
                     "AVG_BAD": [0.025, 0.05, 0.08, 0.11, 0.14, 0.2],
                     "LIFT": [0.25, 0.5, 0.8, 1.1, 1.4, 2.0],
                     "WOE": [-1.4, -0.7, -0.25, 0.1, 0.4, 0.8],
                     "IV": [0.2, 0.06, 0.01, 0.002, 0.02, 0.09]})
SKETCH = pd.DataFrame({"Var_Name": "v", "Bin_No": [1, 2, 3], "Bin_Value": ["lo", "mid", "hi"],
                       "Group_Name": "A", "n": [100, 200, 150], "n1": [5, 20, 30],
                       "p": [0.22, 0.44, 0.34], "tr": [0.05, 0.1, 0.2],
                       "lift": [0.5, 1.0, 1.8], "woe": [-0.7, 0.0, 0.8],
                       "iv": [0.1, 0.0, 0.15]})
ROUNDS = [{"round": i, "n_vars_out": 9 - 2 * i, "selected_vars": ["x"]} for i in (1, 2, 3, 4)]


def _binner():
    from Orvane.WOE.Ordered_Bucketer import MonotoneWOEBinner
    return MonotoneWOEBinner(["x", "u"], "y", special_values=[-999, None]).fit(FRAME)


def _pngs(folder):
    out = []
    for root, _, files in os.walk(folder):
        out += [os.path.join(root, f) for f in files if f.endswith(".png")]
    return sorted(out)


def _woe_graph(**kw):
    def draw(folder):
        _binner().plot_woe_graph(str(folder), _df_for_group=FRAME if kw else None, **kw)
        return _pngs(folder)
    return draw


def _woe_report(folder):
    path = os.path.join(folder, "report.xlsx")
    _binner().export_woe_report(path)
    return _workbook_pictures(path, folder)


def _workbook_pictures(path, folder):
    """The PNG pictures of a workbook, written out in the order the workbook holds them."""
    out = []
    with zipfile.ZipFile(path) as book:
        assert book.testzip() is None
        for name in sorted(n for n in book.namelist() if n.startswith("xl/media/")):
            target = os.path.join(folder, "wb_" + os.path.basename(name))
            with open(target, "wb") as f:
                f.write(book.read(name))
            out.append(target)
    return out


def _odds_workbook(folder):
    """The WOE workbook of chart files: the overall and by-group charts of a variable placed in
    a sheet (resized), read back out of the workbook."""
    import Orvane.WOE.Odds_Chart_Kit as cc
    from Orvane.WOE.Odds_Workbook import get_woe_plot_report_new
    from SheetForge.SheetForge import SheetForge

    charts = os.path.join(folder, "charts")
    os.makedirs(charts)
    cc.plot_woe(ODDS, to_show=False, save_dir=charts, fig_name="x00.png")
    cc.plot_woe_group(pd.concat([ODDS.assign(g=k) for k in "AB"], ignore_index=True), "g",
                      to_show=False, save_dir=charts, fig_name="x00_g.png")
    path = os.path.join(folder, "book.xlsx")
    em = SheetForge(path, gap_number=1)
    get_woe_plot_report_new(em, em.add_worksheet(name="S", cell_scale=(1, 2)), charts, "g",
                            ["x00"])
    em.close_workbook()
    return _workbook_pictures(path, folder)


def _one(call):
    def draw(folder):
        path = os.path.join(folder, "c.png")
        call(path)
        return [path]
    return draw


def _in_folder(call):
    def draw(folder):
        call(str(folder))
        return _pngs(folder)
    return draw


def _bivar(folder):
    from Orvane.WOE.Odds_Keeper import Odds_Keeper
    keeper = Odds_Keeper(FRAME, ["u"], "y", graph_save_dir=str(folder))
    keeper.fit(nbins=4)
    os.makedirs(os.path.join(folder, "d"))
    keeper.plot_bivar_graph(keeper.transform(FRAME), group="g", dirname="d")
    return _pngs(folder)


def _kinds():
    import Orvane.Eval.score_curves as sc
    import Orvane.Model.Prune_Kit as pk
    import Orvane.WOE.Odds_Chart_Kit as cc
    import Orvane.WOE.odds_sketch as osk

    roc, pct = sc.calc_roc(Y, S), sc.calc_equid_pct(Y, S)
    dist, pr = sc.calc_equid_dist(Y, S, None), sc.calc_pr(Y, S)
    odds_groups = pd.concat([ODDS.assign(g=k) for k in "AB"], ignore_index=True)
    sketch_groups = pd.concat([SKETCH, SKETCH.assign(Group_Name="B")], ignore_index=True)
    return {
        "woe_graph": _woe_graph(),
        "woe_graph_pooled": _woe_graph(group_name="g", bar_mode="pooled"),
        "woe_graph_clustered": _woe_graph(group_name="g", bar_mode="clustered"),
        "woe_graph_small_multiples": _woe_graph(group_name="g", bar_mode="small_multiples"),
        "woe_report": _woe_report,
        "odds_workbook": _odds_workbook,
        "odds_chart": _in_folder(lambda d: cc.plot_woe(ODDS, to_show=False, save_dir=d,
                                                       fig_name="w.png")),
        "odds_chart_group": _in_folder(lambda d: cc.plot_woe_group(
            odds_groups, "g", to_show=False, save_dir=d, fig_name="g.png")),
        "odds_bivar": _bivar,
        "sketch": _in_folder(lambda d: osk.plot_woe(SKETCH, to_show=False, save_dir=d)),
        "sketch_group": _in_folder(lambda d: osk.plot_woe_group(sketch_groups, to_show=False,
                                                                save_dir=d)),
        "roc": _one(lambda p: sc.plot_roc_curve({"a": roc}, to_show=False, save_path=p)),
        "ks": _one(lambda p: sc.plot_ks_curve(roc, to_show=False, save_path=p)),
        "kde": _one(lambda p: sc.plot_kde_curve(Y, {"a": S}, to_show=False, save_path=p)),
        "pct": _one(lambda p: sc.plot_pct_curve({"a": pct}, to_show=False, save_path=p)),
        "cumpct": _one(lambda p: sc.plot_cumpct_curve({"a": pct}, to_show=False, save_path=p)),
        "gain": _one(lambda p: sc.plot_gain_curve({"a": pct}, to_show=False, save_path=p)),
        "pr": _one(lambda p: sc.plot_pr_curve({"a": pr}, to_show=False, save_path=p)),
        "dist": _one(lambda p: sc.plot_dist_curve({"a": dist}, to_show=False, save_path=p)),
        "cumdist": _one(lambda p: sc.plot_cumdist_curve({"a": dist}, to_show=False,
                                                        save_path=p)),
        "evaluate_performance": _one(lambda p: sc.evaluate_performance(
            GRID, to_show=False, save_path=p)),
        "evaluate_distribution": _one(lambda p: sc.evaluate_distribution(
            {"a": {"y_true": Y, "y_score": S, "y_group": FRAME["g"].to_numpy()}},
            toplot=False, save_path=p)),
        "comparison_performance": _one(lambda p: sc.comparison_performance(
            {"a": {"y_true": Y, "y_score_dict": {"m": S, "n": 1 - S}}}, to_show=False,
            save_path=p)),
        "var_reduction": _one(lambda p: pk.BackwardEliminationAnalyzer(
            ROUNDS).plot_var_reduction(save_path=p)),
    }


def draw(kind, folder):
    """The PNG files of one chart kind drawn into `folder` (made when missing)."""
    os.makedirs(folder, exist_ok=True)
    try:
        return _kinds()[kind](folder)
    finally:
        plt.close("all")


def kinds():
    return list(_kinds())


def print_of(path):
    """(height, width) and the BLOCK x BLOCK means (uint8, RGB) of a picture; the squares at
    the right and bottom edges average what the picture holds there."""
    from PIL import Image
    with Image.open(path) as im:
        px = np.asarray(im.convert("RGB"), dtype=np.float64)
    h, w = px.shape[:2]
    hb, wb = -(-h // BLOCK), -(-w // BLOCK)
    padded = np.zeros((hb * BLOCK, wb * BLOCK, 3))
    count = np.zeros((hb * BLOCK, wb * BLOCK, 1))
    padded[:h, :w] = px
    count[:h, :w] = 1
    sums = padded.reshape(hb, BLOCK, wb, BLOCK, 3).sum(axis=(1, 3))
    counts = count.reshape(hb, BLOCK, wb, BLOCK, 1).sum(axis=(1, 3))
    return np.array([h, w]), np.rint(sums / counts).astype(np.uint8)


def differing_share(stored, drawn):
    """The share of squares of two prints that differ by more than TOLERANCE in a channel;
    None when the pictures' sizes differ."""
    (size_a, a), (size_b, b) = stored, drawn
    if not np.array_equal(size_a, size_b):
        return None
    moved = (np.abs(a.astype(np.int16) - b.astype(np.int16)) > TOLERANCE).any(axis=2)
    return float(moved.mean())


def prints(kind, folder):
    """{name: print} of the pictures one chart kind draws into `folder`."""
    return {f"{kind}/{i}": print_of(path) for i, path in enumerate(draw(kind, folder))}


def plain_prints(kind, folder):
    """prints(kind, folder), drawn with the chart layer's plain paths (ORVANE_PLAIN_CHARTS=1)."""
    before = os.environ.get("ORVANE_PLAIN_CHARTS")
    os.environ["ORVANE_PLAIN_CHARTS"] = "1"
    try:
        return prints(kind, folder)
    finally:
        if before is None:
            del os.environ["ORVANE_PLAIN_CHARTS"]
        else:
            os.environ["ORVANE_PLAIN_CHARTS"] = before


def stored_release():
    """Whether the running matplotlib is the release the stored prints were drawn with."""
    return ".".join(matplotlib.__version__.split(".")[:2]) == STORED_MATPLOTLIB


def load(path):
    """{name: print} stored in an npz file."""
    with np.load(path) as data:
        names = sorted({k.rsplit(":", 1)[0] for k in data.files})
        return {n: (data[n + ":size"], data[n + ":blocks"]) for n in names}


def main(out):
    import tempfile
    assert stored_release(), f"the stored prints are drawn with matplotlib {STORED_MATPLOTLIB}"
    arrays = {}
    for kind in kinds():
        with tempfile.TemporaryDirectory() as tmp:
            for name, (size, blocks) in prints(kind, tmp).items():
                arrays[name + ":size"], arrays[name + ":blocks"] = size, blocks
    np.savez_compressed(out, **arrays)


if __name__ == "__main__":
    main(sys.argv[1])
