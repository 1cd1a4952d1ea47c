"""Chart files: every chart entry writes the pixels a plain savefig of its figure writes.

The package saves with the tight box measured once and one draw into the file. Each test
records every Figure.savefig the entry makes (the figure, the arguments, the bytes written),
then saves each recorded figure again the plain way (bbox_inches "tight" at the entry's dpi,
into memory) and compares the decoded pixels. No stored digests: the reference is drawn by the
matplotlib at hand.
"""
import io
import os
import warnings
import zipfile

import matplotlib.figure
import matplotlib.text
import matplotlib.pyplot as plt
import numpy as np
import pandas as pd
import pytest
from matplotlib.backends.backend_agg import RendererAgg
from matplotlib.transforms import Bbox
from PIL import Image

import Orvane.Eval.score_curves as sc
import Orvane.WOE.Odds_Chart_Kit as cc
from Orvane.WOE.Ordered_Bucketer import MonotoneWOEBinner

# Pixels and glyphs of drawn charts: left out of CI's sanitizer phase (tests/conftest.py).
pytestmark = pytest.mark.drawing


# What a pass over a chart sets on its artists for the length of the pass only.
PASS_ONLY = {"_get_layout", "_update_ticks", "_get_ticklabel_bboxes", "get_tightbbox"}


class Saves:
    """Figure.savefig and Figure.draw wrapped: what was saved, and how often figures drew; every
    text the Agg renderer measures, before a save and inside savefig; and every text laid out
    inside savefig, with the state its layout depends on."""

    def __init__(self, monkeypatch):
        self.records = []
        self.draws = 0
        self.measured_before, self.measured_in_save = [], []
        self.laid_out = []  # per save: (text, its layout's inputs) of every layout
        self._saving = False
        savefig, draw = matplotlib.figure.Figure.savefig, matplotlib.figure.Figure.draw
        measure = RendererAgg.get_text_width_height_descent
        layout = matplotlib.text.Text._get_layout
        rec = self

        def recording_layout(text, renderer):
            if rec._saving:
                rec.laid_out[-1].append((id(text), text.get_text(), hash(text._fontproperties),
                                         text.get_figure(root=True).dpi, text.get_rotation(),
                                         text.get_ha(), text.get_va()))
            return layout(text, renderer)

        def recording_measure(renderer, s, prop, ismath):
            key = (renderer.dpi, s, str(prop), hash(prop), ismath)
            (rec.measured_in_save if rec._saving else rec.measured_before).append(key)
            return measure(renderer, s, prop, ismath)

        def recording_savefig(fig, target, **kwargs):
            rec.laid_out.append([])
            rec._saving = True
            try:
                out = savefig(fig, target, **kwargs)
            finally:
                rec._saving = False
            if isinstance(target, (str, os.PathLike)):
                with open(target, "rb") as f:
                    data = f.read()
            else:
                data = target.getvalue()
            if kwargs.get("format") == "rgba":
                # the pixels of a PNG the chart layer encodes itself
                drawn = fig.canvas.renderer
                data = np.frombuffer(data, np.uint8).reshape(drawn.height, drawn.width, 4)
            rec.records.append((fig, dict(kwargs), data))
            return out

        def counting_draw(fig, renderer):
            rec.draws += 1
            return draw(fig, renderer)

        monkeypatch.setattr(matplotlib.figure.Figure, "savefig", recording_savefig)
        monkeypatch.setattr(matplotlib.figure.Figure, "draw", counting_draw)
        monkeypatch.setattr(RendererAgg, "get_text_width_height_descent", recording_measure)
        monkeypatch.setattr(matplotlib.text.Text, "_get_layout", recording_layout)
        self._plain_savefig = savefig

    def plain(self, fig, kwargs):
        """The file savefig writes for the figure when asked plainly."""
        kw = dict(kwargs)
        if kw.get("format") == "rgba":
            kw["format"] = "png"
        if isinstance(kw.get("bbox_inches"), Bbox):
            kw["bbox_inches"] = "tight"
        buf = io.BytesIO()
        self._plain_savefig(fig, buf, **kw)
        return buf.getvalue()


def pixels(data):
    if isinstance(data, np.ndarray):
        return data
    return np.asarray(Image.open(io.BytesIO(data)).convert("RGBA"))


@pytest.fixture
def saves(monkeypatch):
    yield Saves(monkeypatch)
    plt.close("all")


def zlib_level(png):
    """The compression level class a PNG's first IDAT stream declares (zlib FLEVEL: 0 fastest,
    2 default)."""
    pos = 8
    while pos < len(png):
        length = int.from_bytes(png[pos:pos + 4], "big")
        if png[pos + 4:pos + 8] == b"IDAT":
            return png[pos + 9] >> 6
        pos += 12 + length
    raise AssertionError("no IDAT chunk")


def check_files(saves, count, tight=True):
    """`count` files, each of one draw and pixel for pixel a plain save of its figure, with no
    text measured again in the draw that was measured at the save dpi before it, and each PNG
    compressed at the fastest zlib level (the pixels do not depend on it). The draw into the file
    lays out no text twice in one state, and after a tight box none but an Axes' texts inside
    their plot, which the box leaves to the draw;
    nothing the save set on the figure's artists for itself stays there."""
    assert len(saves.records) == count
    assert saves.draws == count          # no layout pass, no draw after the file
    again = set(saves.measured_in_save) & set(saves.measured_before)
    assert not again, sorted(again)[:5]
    for laid_out, (fig, kwargs, _) in zip(saves.laid_out, saves.records):
        assert len(set(laid_out)) == len(laid_out), len(laid_out) - len(set(laid_out))
        # the tight box lays out every text but those inside their plot, which cannot move
        # the box (an Axes' own texts and annotations): the draw lays out those alone
        inner = {id(t) for ax in fig.axes for t in ax.texts}
        assert not (tight and [x for x in laid_out if x[0] not in inner]), laid_out[:3]
    for fig, kwargs, data in saves.records:
        left = [(type(a).__name__, sorted(PASS_ONLY & set(vars(a)))) for a in fig.findobj()]
        assert not [x for x in left if x[1]], [x for x in left if x[1]][:3]
        if tight:
            assert isinstance(kwargs["bbox_inches"], Bbox)
        if isinstance(data, bytes) and data.startswith(b"\x89PNG"):
            assert zlib_level(data) == 0
        ours, plain = pixels(data), pixels(saves.plain(fig, kwargs))
        assert ours.shape == plain.shape
        assert np.array_equal(ours, plain), f"{int((ours != plain).any(axis=2).sum())} pixels differ"


# ---- data ---------------------------------------------------------------------------------


@pytest.fixture(scope="module")
def credit():
    rng = np.random.default_rng(5)
    n = 3000
    x = rng.normal(size=n)
    y = (rng.random(n) < 1 / (1 + np.exp(-(1.2 * x - 1.8)))).astype(float)
    x[:40] = -1
    x[40:80] = np.nan
    return pd.DataFrame({"年龄": x, "amount": np.exp(rng.normal(8, 1, n)), "y": y,
                         "city": rng.choice(["北京", "上海", "Leeds"], n)})


@pytest.fixture(scope="module")
def binner(credit):
    return MonotoneWOEBinner(["年龄", "amount"], "y", special_values=[-1]).fit(credit)


def odds_rows(var="age"):
    return pd.DataFrame({"VAR": var, "BIN_NUM": [1, 2, 3],
                         "BIN_RANGE": ["(-inf, 1.0]", "(1.0, 2.0]", "(2.0, inf)"],
                         "N": [12345, 1000, 500], "N_BAD": [700, 100, 50],
                         "AVG_BAD": [0.0567, 0.1, 0.1], "LIFT": [12.5, 0.5, 0.98765],
                         "WOE": [-0.41234, 0.2, 0.8], "IV": [0.1, 0.2, 0.123456]})


def scores(n=2000, seed=1):
    rng = np.random.default_rng(seed)
    y = (rng.random(n) < 0.2).astype(int)
    s = 1 / (1 + np.exp(-(rng.normal(size=n) + 1.5 * y - 1.5)))
    return y, s


# ---- entries --------------------------------------------------------------------------------


@pytest.mark.parametrize("mode", [None, "pooled", "clustered", "small_multiples"])
def test_woe_graph_files(saves, binner, credit, tmp_path, mode):
    kw = {} if mode is None else {"group_name": "city", "_df_for_group": credit, "bar_mode": mode}
    binner.plot_woe_graph(str(tmp_path / "g"), dpi=72, **kw)
    files = sorted(os.listdir(tmp_path / "g"))
    assert len(files) == len(saves.records) == 2
    check_files(saves, 2)


def test_woe_graph_leaves_pyplot_as_a_plain_save_would(saves, binner, tmp_path):
    """The layout engine tight_layout leaves is back after the save; no figure stays open."""
    binner.plot_woe_graph(str(tmp_path / "g"), dpi=72)
    for fig, _, _ in saves.records:
        assert type(fig.get_layout_engine()).__name__ == "PlaceHolderLayoutEngine"
    assert plt.get_fignums() == []


def test_woe_report_images(saves, binner, tmp_path):
    binner.export_woe_report(str(tmp_path / "r.xlsx"))
    assert saves.records
    check_files(saves, len(saves.records))


@pytest.mark.parametrize("rename", [None, "年龄（岁）"])
def test_odds_chart_files(saves, tmp_path, rename):
    cc.plot_woe(odds_rows(), var_rename=rename, to_show=False, save_dir=str(tmp_path),
                fig_name="a.png")
    groups = pd.concat([odds_rows().assign(city=c) for c in ("上海", "B")], ignore_index=True)
    cc.plot_woe_group(groups, "city", to_show=False, save_dir=str(tmp_path), fig_name="g.png")
    check_files(saves, 2)


@pytest.mark.parametrize("draw", [
    lambda y, s, p: sc.plot_roc_curve({"训练": sc.calc_roc(y, s)}, to_show=False, save_path=p),
    lambda y, s, p: sc.plot_ks_curve(sc.calc_roc(y, s), to_show=False, save_path=p),
    lambda y, s, p: sc.evaluate_performance({"train": {"y_true": y, "y_score": s},
                                             "测试": {"y_true": y[::2], "y_score": s[::2]}},
                                            to_show=False, save_path=p),
], ids=["roc", "ks", "evaluate_performance"])
def test_score_curve_files(saves, tmp_path, draw):
    y, s = scores()
    draw(y, s, str(tmp_path / "c.png"))
    check_files(saves, 1)


def chunks(png):
    """(type, data) of every chunk of a PNG, in order."""
    out, pos = [], 8
    while pos < len(png):
        length = int.from_bytes(png[pos:pos + 4], "big")
        out.append((png[pos + 4:pos + 8], png[pos + 8:pos + 8 + length]))
        pos += 12 + length
    return out


@pytest.mark.parametrize("entry", ["roc file", "report images"])
def test_png_files(saves, binner, tmp_path, entry):
    """A PNG the chart layer encodes is one every reader opens (signature, chunk CRCs, zlib
    stream), with the header, "Software" text and pixel density Pillow writes for savefig, the
    fastest zlib level, and pixel for pixel the file a plain savefig writes."""
    if entry == "roc file":
        y, s = scores()
        sc.plot_roc_curve({"A": sc.calc_roc(y, s)}, to_show=False,
                          save_path=str(tmp_path / "c.png"))
        files = [(tmp_path / "c.png").read_bytes()]
    else:
        binner.export_woe_report(str(tmp_path / "r.xlsx"))
        with zipfile.ZipFile(tmp_path / "r.xlsx") as book:
            media = sorted((n for n in book.namelist() if n.startswith("xl/media/")),
                           key=lambda n: int("".join(filter(str.isdigit, n))))
            files = [book.read(n) for n in media]
    assert files and len(files) == len(saves.records)
    for data, (fig, kwargs, _) in zip(files, saves.records):
        plain = saves.plain(fig, kwargs)
        assert data[:8] == plain[:8] == b"\x89PNG\r\n\x1a\n"
        assert [t for t, _ in chunks(data)] == [b"IHDR", b"tEXt", b"pHYs", b"IDAT", b"IEND"]
        assert [c for c in chunks(data) if c[0] != b"IDAT"] == \
            [c for c in chunks(plain) if c[0] != b"IDAT"]
        Image.open(io.BytesIO(data)).verify()
        assert zlib_level(data) == 0
        assert np.array_equal(pixels(data), pixels(plain))


def test_distribution_grid_file(saves, tmp_path):
    """Saved without a box: still one draw, though tight_layout left its placeholder engine;
    the Chinese group name is laid out with its glyph (no warning from tight_layout)."""
    y, s = scores()
    group = np.where(np.arange(len(y)) % 2, "甲", "B")
    with warnings.catch_warnings():
        warnings.filterwarnings("error", message="Glyph .* missing from font")
        sc.evaluate_distribution({"train": {"y_true": y, "y_score": s, "y_group": group}},
                                 toplot=False, save_path=str(tmp_path / "d.png"))
    check_files(saves, 1, tight=False)


def test_vector_file_is_saved_as_asked(saves, tmp_path):
    """A PDF is drawn by another canvas: savefig gets bbox_inches "tight" itself."""
    y, s = scores()
    sc.plot_roc_curve({"A": sc.calc_roc(y, s)}, to_show=False, save_path=str(tmp_path / "c.pdf"))
    [(_, kwargs, data)] = saves.records
    assert kwargs["bbox_inches"] == "tight" and kwargs["format"] == "pdf"
    assert data.startswith(b"%PDF")


# ---- layouts --------------------------------------------------------------------------------


class Layouts:
    """Figure.tight_layout wrapped: for each call, the subplot parameters matplotlib's own
    tight_layout computes for the figure as it stands (each Axes measured by its own method),
    the parameters the call left, and how many layout boxes the call measured."""

    def __init__(self, monkeypatch):
        from matplotlib._tight_layout import get_subplotspec_list, get_tight_layout_figure
        import matplotlib.axes

        self.calls = []
        self.measured = 0
        tight_layout = matplotlib.figure.Figure.tight_layout
        measure = matplotlib.axes.Axes.get_tightbbox
        rec = self

        def counting_measure(ax, *args, **kwargs):
            rec.measured += 1
            return measure(ax, *args, **kwargs)

        def recording_tight_layout(fig, **kwargs):
            # what matplotlib computes with nothing in its way: any function set on an Axes
            # in place of its method is set aside for this
            set_aside = {ax: ax.__dict__.pop("get_tightbbox") for ax in fig.axes
                         if "get_tightbbox" in ax.__dict__}
            want = get_tight_layout_figure(
                fig, fig.axes, get_subplotspec_list(fig.axes), fig._get_renderer(),
                pad=kwargs.get("pad", 1.08), h_pad=kwargs.get("h_pad"),
                w_pad=kwargs.get("w_pad"), rect=kwargs.get("rect"))
            for ax, fn in set_aside.items():
                ax.get_tightbbox = fn
            before = rec.measured
            out = tight_layout(fig, **kwargs)
            p = fig.subplotpars
            got = {k: getattr(p, k) for k in ("left", "right", "top", "bottom", "wspace", "hspace")}
            visible = sum(ax.get_visible() for ax in fig.axes)
            rec.calls.append((fig, kwargs, want, got, rec.measured - before, visible))
            return out

        monkeypatch.setattr(matplotlib.figure.Figure, "tight_layout", recording_tight_layout)
        monkeypatch.setattr(matplotlib.axes.Axes, "get_tightbbox", counting_measure)


@pytest.mark.parametrize("entry", ["distribution", "woe_graph_pooled", "small_multiples"])
def test_tight_layout_in_a_rect_measures_once(monkeypatch, binner, credit, tmp_path, entry):
    """Layouts fitted inside a rect (two fits in matplotlib) measure each Axes once and set the
    subplot parameters matplotlib's own tight_layout sets; nothing is left on the Axes."""
    layouts = Layouts(monkeypatch)
    if entry == "distribution":
        y, s = scores()
        group = np.where(np.arange(len(y)) % 3, "甲", "B")
        sc.evaluate_distribution({"train": {"y_true": y, "y_score": s, "y_group": group},
                                  "test": {"y_true": y, "y_score": s, "y_group": None}},
                                 toplot=False, save_path=str(tmp_path / "d.png"))
    else:
        mode = entry.split("_")[-1] if entry != "small_multiples" else entry
        binner.plot_woe_graph(str(tmp_path / "g"), dpi=72, group_name="city",
                              _df_for_group=credit, bar_mode=mode)
    plt.close("all")
    fitted = [c for c in layouts.calls if c[1].get("rect") is not None]
    assert fitted
    for fig, kwargs, want, got, measured, visible in fitted:
        assert want and {k: got[k] for k in want} == want, kwargs
        assert measured == visible
        assert not any(PASS_ONLY & set(vars(a)) for a in fig.findobj())
