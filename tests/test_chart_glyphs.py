"""Chinese names on every chart: each chart family draws Chinese feature, group, bin and dataset
names with real glyphs (no "Glyph ... missing from font" warning), keeps its own font family
first, takes only the missing glyphs from the shipped font, and leaves the process-wide font
setting alone."""
import io
import logging
import os
import warnings
from contextlib import contextmanager

import matplotlib

matplotlib.use("Agg")

import matplotlib.figure  # noqa: E402
import matplotlib.pyplot as plt  # noqa: E402
import matplotlib.text  # noqa: E402
import numpy as np  # noqa: E402
import pandas as pd  # noqa: E402
import pytest  # noqa: E402
from hypothesis import given, settings  # noqa: E402
from hypothesis import strategies as st  # noqa: E402
from matplotlib import font_manager  # noqa: E402

import Orvane  # noqa: E402
from Orvane.Eval import score_curves as sc  # noqa: E402
from Orvane.Feature import Spread_Kit  # noqa: E402
from Orvane.WOE import Odds_Chart_Kit as cc  # noqa: E402
from Orvane.WOE import Odds_Kit as ok  # noqa: E402
from Orvane.WOE import odds_sketch as sk  # noqa: E402
from Orvane.WOE.Ordered_Bucketer import MonotoneWOEBinner  # noqa: E402
from figure_log import figures_made  # noqa: E402

# Pixels and glyphs of drawn charts: left out of CI's sanitizer phase (tests/conftest.py).
pytestmark = pytest.mark.drawing

FALLBACK = "Orvane KaiTi"
SHIPPED = os.path.join(os.path.dirname(Orvane.__file__), "ref_font", "KaiTi.ttf")


@contextmanager
def real_glyphs(caplog=None):
    """Every text drawn inside has all its glyphs; the font manager logs no warning."""
    with warnings.catch_warnings(record=True) as seen:
        warnings.simplefilter("always")
        yield
    missing = [str(w.message) for w in seen if "missing from font" in str(w.message)]
    assert missing == []
    if caplog is not None:
        assert [r.getMessage() for r in caplog.records
                if r.name.startswith("matplotlib") and r.levelno >= logging.WARNING] == []


@pytest.fixture(autouse=True)
def closed_figures():
    plt.close("all")
    yield
    plt.close("all")


@pytest.fixture(scope="module")
def credit():
    rng = np.random.default_rng(11)
    n = 3000
    x = rng.normal(40, 10, n)
    y = (rng.random(n) < 1 / (1 + np.exp((x - 35) / 6))).astype(int)
    x[:40] = -1
    return pd.DataFrame({"年龄": x,
                         "城市": rng.choice(["北京", "上海", "广州"], n).astype(object),
                         "月份": rng.choice(["一月", "二月", "三月"], n), "y": y})


@pytest.fixture(scope="module")
def binner(credit):
    return MonotoneWOEBinner(["年龄"], "y", special_values=[-1], cate_feats=["城市"]).fit(credit)


@pytest.mark.parametrize("mode", [None, "pooled", "clustered", "small_multiples"])
def test_binner_charts(binner, credit, mode, tmp_path, caplog):
    with real_glyphs(caplog):
        if mode is None:
            binner.plot_woe_graph(str(tmp_path), dpi=30)
        else:
            binner.plot_woe_graph(str(tmp_path), group_name="月份", _df_for_group=credit, dpi=30,
                                  bar_mode=mode)
    suffix = "" if mode is None else "_by_月份"
    assert sorted(os.listdir(tmp_path)) == [f"城市{suffix}.png", f"年龄{suffix}.png"]
    assert matplotlib.rcParams["font.family"] == ["DejaVu Sans"]


def test_binner_report_charts(binner, tmp_path, caplog):
    with real_glyphs(caplog):
        binner.export_woe_report(str(tmp_path / "报告.xlsx"))
    assert (tmp_path / "报告.xlsx").exists()


def drawable(text):
    """Whether the text's own font (its families without the fallback) has every character."""
    props = text.get_fontproperties().copy()
    props.set_family([f for f in props.get_family() if f != FALLBACK])
    chars = font_manager.get_font(font_manager.findfont(props)).get_charmap()
    return all(ord(c) in chars or c in "\n\r\t" for c in text.get_text())


def test_binner_chart_texts_keep_their_family_first(binner, made_figures, tmp_path):
    """A text the default font draws whole keeps that font alone; a text with Chinese in it
    (the title, named after the feature) takes the shipped font after it; the tick labels of an
    axis share one family list."""
    kept = made_figures
    binner.plot_woe_graph(str(tmp_path), dpi=20)
    ax_bar = kept[0].axes[0]
    plain = [ax_bar.yaxis.label, ax_bar.get_legend().get_texts()[0], *ax_bar.get_xticklabels()]
    assert all(drawable(t) for t in plain)
    assert {tuple(t.get_fontfamily()) for t in plain} == {("DejaVu Sans",)}
    title = kept[0].axes[1].title
    assert "年龄" in title.get_text()
    assert tuple(title.get_fontfamily()) == ("DejaVu Sans", FALLBACK)
    found = font_manager.findfont(font_manager.FontProperties(family=FALLBACK, weight="bold"))
    assert os.path.realpath(os.fspath(found)) == os.path.realpath(SHIPPED)


def test_category_tick_labels_named_at_draw_time_get_the_fallback(made_figures, tmp_path):
    """Bin labels of a text feature reach the axis only when it lays out its ticks: they are
    read then, and one Chinese label gives the whole axis the fallback."""
    df = pd.DataFrame({"城市": ["北京", "Leeds", "上海"] * 200,
                       "y": ([0] * 5 + [1]) * 100})
    b = MonotoneWOEBinner(["城市"], "y", cate_feats=["城市"]).fit(df)
    kept = made_figures
    with real_glyphs():
        b.plot_woe_graph(str(tmp_path), dpi=20)
    labels = kept[0].axes[0].get_xticklabels()
    assert any(not drawable(t) for t in labels)
    assert {tuple(t.get_fontfamily()) for t in labels} == {("DejaVu Sans", FALLBACK)}


ROC = sc.calc_roc([0, 1, 0, 1, 1, 0], [0.1, 0.8, 0.3, 0.6, 0.4, 0.2])


@settings(max_examples=25, deadline=None)
@given(st.text(st.characters(codec="utf-8", exclude_categories=["Cs", "Cc"]), min_size=1,
               max_size=8).filter(lambda t: not t.startswith("_")))
def test_a_name_takes_the_fallback_exactly_when_its_font_lacks_a_character(name):
    # (a label starting with "_" is one matplotlib's legend leaves out: not a glyph question)
    """A dataset name in the legend: the shipped font is added after the legend's own family
    exactly when that family's font cannot draw every character of the label."""
    with figures_made() as kept:
        sc.plot_roc_curve({name: ROC, "base": ROC}, to_show=False)
    legend = kept[0].axes[0].get_legend().get_texts()
    # a "$" is drawn as itself: the label holds it escaped from mathtext
    assert legend[0].get_text().startswith(name.replace("$", "\\$"))
    for t in legend:
        family = t.get_fontfamily()
        assert (family[-1] == FALLBACK) == (not drawable(t)), (t.get_text(), family)
        assert FALLBACK not in family[:-1]


def test_odds_chart_kit_charts(credit, tmp_path, caplog):
    data = credit.rename(columns={"y": "坏"})
    _, ref = ok.woe_transformation(data, ["年龄"], "坏", nbins=5)
    with real_glyphs(caplog):
        cc.get_bivar_graph(data, ["年龄"], "坏", ref, str(tmp_path), group="城市")
    assert sorted(os.listdir(tmp_path)) == ["年龄.png", "年龄_城市.png"]


def sketch_table(groups):
    return pd.DataFrame([{"Var_Name": "收入", "Bin_No": b + 1, "Bin_Value": f"档位{b}",
                          "Group_Name": g, "n": 100, "n1": 10 * (b + 1), "p": 1 / 3,
                          "tr": 0.1 * (b + 1), "lift": 1.0, "woe": 0.2 * b - 0.2, "iv": 0.01}
                         for g in groups for b in range(3)])


def test_odds_sketch_charts(tmp_path, caplog):
    with real_glyphs(caplog):
        sk.plot_woe(sketch_table(["全部"]), to_show=False, save_dir=str(tmp_path))
        sk.plot_woe_group(sketch_table(["训练", "验证"]), to_show=False, save_dir=str(tmp_path))
    assert sorted(os.listdir(tmp_path)) == ["收入.png", "收入_group.png"]


def test_monotonicity_chart(caplog):
    with real_glyphs(caplog):
        ok.plot_monotonicity_check(pd.DataFrame({"AVG_BAD": [0.1, 0.2, 0.3]}), "AVG_BAD",
                                   title="单调性检验：年龄")
        plt.gcf().canvas.draw()


def scores(seed):
    rng = np.random.default_rng(seed)
    y = (rng.random(600) < 0.3).astype(int)
    return {"y_true": y, "y_score": 1 / (1 + np.exp(-(rng.normal(size=600) + 1.5 * y)))}


def test_score_curves_charts(tmp_path, caplog):
    a, b = scores(1), scores(2)
    roc = {"训练集": sc.calc_roc(a["y_true"], a["y_score"]),
           "跨时间": sc.calc_roc(b["y_true"], b["y_score"])}
    dist = {"训练集": sc.calc_equid_dist(a["y_true"], a["y_score"])}
    with real_glyphs(caplog):
        sc.plot_roc_curve(roc, to_show=False, save_path=str(tmp_path / "roc.png"))
        sc.plot_dist_curve(dist, to_show=False, save_path=str(tmp_path / "dist.png"))
        sc.evaluate_performance({"训练集": a, "跨时间": b}, to_show=False, gains_table=False,
                                save_path=str(tmp_path / "grid.png"))
    assert sorted(os.listdir(tmp_path)) == ["dist.png", "grid.png", "roc.png"]


def test_score_curves_grid_on_screen(monkeypatch, caplog):
    # shown without a file: the figure on screen has the fallback too
    monkeypatch.setattr(plt, "show", lambda *a, **k: plt.gcf().canvas.draw())
    with real_glyphs(caplog):
        sc.evaluate_performance({"训练集": scores(1), "跨时间": scores(2)}, gains_table=False)


def test_distribution_plots(caplog):
    frame = pd.DataFrame({"年龄": np.random.default_rng(3).normal(40, 9, 300)})
    with real_glyphs(caplog):
        Spread_Kit.plot_distribution(frame, "年龄", title="年龄分布")
        plt.gcf().canvas.draw()


@settings(max_examples=25, deadline=None)
@given(name=st.text(alphabet=st.characters(min_codepoint=0x4E00, max_codepoint=0x9FA5),
                    min_size=1, max_size=8))
def test_any_common_chinese_name(name):
    """Any name made of common Chinese characters draws from the shipped font."""
    with real_glyphs():
        roc = sc.calc_roc([0, 1, 0, 1], [0.1, 0.8, 0.3, 0.6])
        sc.plot_roc_curve({name: roc, "基准": roc}, to_show=False, save_path=io.BytesIO())
