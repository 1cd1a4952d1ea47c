"""Single charts of score_curves: texts, artists, file and figure life cycle."""
import matplotlib

matplotlib.use("Agg")

import matplotlib.pyplot as plt  # noqa: E402
import numpy as np  # noqa: E402
import pandas as pd  # noqa: E402
import pytest  # noqa: E402
from scipy.stats import gaussian_kde  # noqa: E402

from Orvane.Eval import score_curves as sc  # noqa: E402

EX_Y = [0, 0, 1, 1]
EX_S = [0.1, 0.4, 0.35, 0.8]


pytestmark = pytest.mark.usefixtures("no_open_figures")


@pytest.fixture
def shown(show_recorder, tmp_path):
    """Replaces plt.show: records the figure on screen and whether the file existed then."""
    return show_recorder(lambda fig: {"fig": fig,
                                      "file_before_show": (tmp_path / "c.png").exists()})


def data(n=3000, seed=1):
    rng = np.random.default_rng(seed)
    y = (rng.random(n) < 0.2).astype(int)
    s = 1 / (1 + np.exp(-(rng.normal(size=n) + 1.5 * y - 1.5)))
    s2 = np.clip(s + rng.normal(0, 0.1, n), 0, 1)
    return y, s, s2


def texts(ax):
    leg = ax.get_legend()
    return ax.get_title(), [t.get_text() for t in leg.get_texts()] if leg else None


def labelled_lines(ax):
    return [l.get_label() for l in ax.get_lines() if not l.get_label().startswith("_")]


def test_roc_examples_single_form(shown, tmp_path):
    roc = sc.calc_roc(EX_Y, EX_S)
    sc.plot_roc_curve({"A": roc}, save_path=str(tmp_path / "c.png"))
    fig = shown[0]["fig"]
    assert fig.get_size_inches().tolist() == [8, 8]
    assert fig._suptitle.get_text() == "ROC Curve" and fig._suptitle.get_fontsize() == 20
    (ax,) = fig.axes
    assert ax.get_title() == "KS=0.500  AUC=0.750" and ax.get_legend() is None
    diag, curve, seg = ax.get_lines()
    assert curve.get_label() == "ROC" and list(curve.get_xdata()) == [0, 0, 0.5, 0.5, 1]
    assert list(seg.get_xdata()) == [0, 0] and list(seg.get_ydata()) == [0, 0.5]
    assert seg.get_color() == "r" and seg.get_linewidth() == 4
    assert ax.get_xlabel() == "False Positive Rate" and ax.get_xlim() == (0, 1)
    assert (tmp_path / "c.png").stat().st_size > 0
    assert not shown[0]["file_before_show"]  # shown first, then saved


def test_roc_multi_form_and_empty_single():
    roc = sc.calc_roc(EX_Y, EX_S)
    fig, ax = plt.subplots()
    getattr(sc, "__plot_multi_roc_axes")({"A": roc, "B": roc}, ax, sc.fontdicts["sub"])
    assert texts(ax) == ("", ["A (KS=0.500  AUC=0.750)", "B (KS=0.500  AUC=0.750)"])
    assert [l.get_color() for l in ax.get_lines()[1:]] == ["#965454", "#656565"]
    ax2 = fig.add_subplot(2, 2, 4)
    getattr(sc, "__plot_single_roc_axes")(sc.calc_roc([], []), ax2, sc.fontdicts["sub"])
    assert ax2.get_title() == "KS=NaN  AUC=NaN" and len(ax2.get_lines()) == 1
    plt.close(fig)


def test_ks_chart(shown, tmp_path):
    sc.plot_ks_curve(sc.calc_roc(EX_Y, EX_S), square_figsize=6, save_path=str(tmp_path / "c.png"))
    fig = shown[0]["fig"]
    ax = fig.axes[0]
    assert fig._suptitle.get_text() == "KS Curve"
    assert texts(ax) == ("Threshold=0.800  KS=0.500",
                         ["False Positive Rate", "True Positive Rate", "KS"])
    seg = ax.get_lines()[2]
    assert list(seg.get_xdata()) == [100, 100] and list(seg.get_ydata()) == [0, 0.5]
    assert list(ax.get_lines()[0].get_xdata()) == [100, 100, 75, 50, 25]


def test_pr_chart_single_and_multi(shown):
    pr = sc.calc_pr(np.array(EX_Y), np.array(EX_S))
    sc.plot_pr_curve({"A": pr})
    sc.plot_pr_curve({"A": pr, "B": pr}, to_show=True)
    single, multi = shown[0]["fig"].axes[0], shown[1]["fig"].axes[0]
    assert texts(single) == ("BEP: Threshold=0.400  Precison=50.00%", ["P-R", "BEP"])
    assert texts(multi) == ("", ["A (BEP P=50.00%)", "B (BEP P=50.00%)"])
    dot, guide1, guide2 = single.get_lines()[2:5]
    assert list(dot.get_xdata()) == [0.5] and dot.get_markersize() == 20
    assert list(guide1.get_xdata()) == [0.5, 0.5] and list(guide2.get_ydata()) == [0.5, 0.5]


def test_kde_density_equals_scipy():
    y, s, _ = data(4000)
    fig, ax = plt.subplots()
    getattr(sc, "__plot_single_kde_axes")(y, s, 20, ax, sc.fontdicts["main"])
    total, neg, pos = None, None, None
    lines = {l.get_label(): l for l in ax.get_lines()}
    for label, cls in (("Neg KDE", 0), ("Pos KDE", 1)):
        line = lines[label]
        x = line.get_xdata()
        assert len(x) == 200
        kde = gaussian_kde(s[y == cls], bw_method=1 / 20 / 2)
        np.testing.assert_allclose(line.get_ydata(), kde(x), rtol=1e-9, atol=0)
        h = np.sqrt(kde.covariance.squeeze())
        assert x[0] == pytest.approx(s[y == cls].min() - 3 * h)
    assert ax.get_xlim() == (0, 1)
    title, legend = texts(ax)
    assert legend == ["Total", "Neg KDE", "Pos KDE", "True", "Score"]
    assert title == "N={:,}  True={:.2%}  Score={:.2%}".format(len(y), y.mean(), s.mean())
    bars = ax.patches
    assert len(bars) == 20
    plt.close(fig)


def test_kde_multi_form_texts(shown):
    y, s, s2 = data()
    sc.plot_kde_curve(pd.Series(y), {"A": s, "B": pd.Series(s2)})
    ax = shown[0]["fig"].axes[0]
    title, legend = texts(ax)
    assert title == "A vs. B (N=3,000  True={:.2%})".format(y.mean())
    assert legend == ["A (Score={:.2%})".format(s.mean()), "B (Score={:.2%})".format(s2.mean()),
                      "True"]
    sc.plot_kde_curve(y, {}, to_show=True)
    assert shown[1]["fig"].axes[0].get_title().startswith(" (N=3,000")


@pytest.mark.parametrize("scores, bins", [
    # two clusters apart: grid points in the gap (density ~1e-22 of the peak) are
    # reached only by kernel tails
    (lambda rng: np.r_[rng.normal(0, 0.01, 30000), rng.normal(1, 0.01, 30000)], 5),
    # a few far outliers: most of the grid lies between them and the bulk
    (lambda rng: np.r_[rng.normal(0, 1, 60000), [40.0, 41.0, -35.0]], 20),
    # a plain bell over many points
    (lambda rng: rng.normal(0, 1, 60000), 20),
], ids=["gap", "outliers", "bell"])
def test_kde_far_from_every_score_equals_scipy(scores, bins):
    """The kernels are first summed within a limited reach of each point; grid points far
    from every point still get scipy's density (to the last nine digits)."""
    s = scores(np.random.default_rng(3))
    fig, ax = plt.subplots()
    getattr(sc, "__plot_multi_kde_axes")(np.zeros(len(s)), {"s": s}, bins, ax,
                                         sc.fontdicts["main"])
    line = ax.get_lines()[0]
    ours, ref = line.get_ydata(), gaussian_kde(s, bw_method=1 / bins / 2)(line.get_xdata())
    plt.close(fig)
    np.testing.assert_allclose(ours, ref, rtol=1e-9, atol=0)


def test_kde_of_a_very_narrow_bandwidth_keeps_its_subnormal_tail():
    """Grid points 37-39 kernel widths from every score get subnormal densities (or 0)
    exactly where scipy does."""
    s = np.random.default_rng(7).normal(size=20000)
    fig, ax = plt.subplots()
    getattr(sc, "__plot_multi_kde_axes")(np.zeros(20000), {"s": s}, 50000, ax,
                                         sc.fontdicts["main"])
    line = ax.get_lines()[0]
    ours, ref = line.get_ydata(), gaussian_kde(s, bw_method=1 / 50000 / 2)(line.get_xdata())
    plt.close(fig)
    tiny = (ref > 0) & (ref < np.finfo(float).tiny)
    assert tiny.any() and ((ours == 0) == (ref == 0)).all()
    np.testing.assert_allclose(ours, ref, rtol=1e-6, atol=0)


@pytest.mark.parametrize("y, s, bins", [
    (np.array([0, 0, 0, 1]), np.array([0.1, 0.2, 0.3, 0.4]), 10),  # one positive
    # 300 equal positives: their mean is a rounding error off 0.37, so their variance is not 0
    (np.r_[np.zeros(100), np.ones(300)], np.r_[np.linspace(0, 1, 100), np.full(300, 0.37)], 100),
])
def test_kde_class_without_spread_is_skipped_with_a_warning(y, s, bins):
    fig, ax = plt.subplots()
    with pytest.warns(UserWarning, match="skipping density estimate"):
        getattr(sc, "__plot_single_kde_axes")(y, s, bins, ax, sc.fontdicts["main"])
    assert "Pos KDE" not in labelled_lines(ax) and "Neg KDE" in labelled_lines(ax)
    plt.close(fig)


def test_percentile_and_cumulative_percentile_titles(shown):
    table = pd.DataFrame({
        "thresholds": np.arange(10, 101, 10), "avg_score": np.linspace(0.1, 0.9, 10),
        "avg_true": [0.0123] + [0.05] * 8 + [0.1234], "cumavg_true": [0.02] * 9 + [0.0321],
        "cumavg_score": np.linspace(0.1, 0.5, 10), "cumsum_n": np.arange(1, 11) * 1234 + 5})
    table.loc[9, "cumsum_n"] = 12345
    sc.plot_pct_curve({"A": table})
    sc.plot_cumpct_curve({"A": table})
    sc.plot_pct_curve({"A": table, "B": table.iloc[:5]})
    sc.plot_cumpct_curve({"A": table, "B": table})
    pct, cum, multi, cummulti = (s["fig"].axes[0] for s in shown)
    assert texts(pct) == ("Bins=10  Top10%=12.34%  BTM10%=1.23%", ["Score", "True", "Random"])
    assert list(pct.get_lines()[0].get_xdata()) == [5, 15, 25, 35, 45, 55, 65, 75, 85, 95]
    assert pct.get_lines()[2].get_ydata()[0] == 0.0321
    assert texts(cum) == ("Bins=10  Top10%=12.34%  Btm10%=1.23%", ["Score", "True"])
    assert cum.title.get_fontsize() == sc.fontdicts["main"]["axislabel"]["size"]
    assert texts(multi) == ("N=6,175  True=2.00%", ["A True", "B True", "Random"])
    assert texts(cummulti) == ("N=12,345  True=3.21%", ["A True", "B True"])
    for s in shown:
        assert s["fig"]._suptitle.get_text() == "Score Percentile Curve"


def test_percentile_chart_of_an_empty_table():
    fig, ax = plt.subplots()
    getattr(sc, "__plot_single_pct_axes")(sc.calc_equid_pct([], []), ax, sc.fontdicts["main"])
    assert ax.get_title() == "Percentile Chart (No Data)" and ax.get_lines() == []
    plt.close(fig)


def test_gain_chart(shown):
    y, s, s2 = data()
    table = sc.calc_equid_pct(y, s)
    sc.plot_gain_curve({"A": table})
    sc.plot_gain_curve({"A": table[::-1].reset_index(drop=True), "B": sc.calc_equid_pct(y, s2)})
    single, multi = shown[0]["fig"].axes[0], shown[1]["fig"].axes[0]
    curve = single.get_lines()[1]
    assert curve.get_xdata()[0] == 0 and len(curve.get_xdata()) == 11
    assert curve.get_xdata()[-1] == pytest.approx(100) and curve.get_ydata()[-1] == pytest.approx(1)
    top, btm = table["capture_rate"].iloc[-1], table["capture_rate"].iloc[0]
    assert texts(single) == ("Bins=10  Top10%={:.2%}  BTM10%={:.2%}".format(top, btm), ["avgScore"])
    assert texts(multi) == ("", ["A avgTrue", "B avgTrue"])
    np.testing.assert_allclose(multi.get_lines()[1].get_ydata(), curve.get_ydata())
    empty = sc.calc_equid_pct([], [])
    fig, ax = plt.subplots()
    getattr(sc, "__plot_single_gain_axes")(empty, ax, sc.fontdicts["main"])
    assert ax.get_title() == "Bins=nan  Topnan%=nan%  BTMnan%=nan%"
    plt.close(fig)


def test_distribution_charts(shown, tmp_path):
    y, s, s2 = data()
    d = sc.calc_equid_dist(y, s)
    sc.plot_dist_curve({"A": d}, save_path=str(tmp_path / "c.png"))
    assert shown[0]["file_before_show"]  # saved first, then shown
    fig = shown[0]["fig"]
    ax, tw = fig.axes
    assert fig._suptitle.get_text() == "Score Distribution Curve"
    assert ax.get_title() == "N=3,000  True={:.2%}  Score={:.2%}".format(y.mean(), s.mean())
    assert [t.get_text() for t in tw.get_legend().get_texts()] == ["True", "Random"]
    assert len(ax.patches) == 10 and tw.get_ylim()[0] == 0
    assert ax.patches[0].get_width() == pytest.approx(-0.9)
    sc.plot_cumdist_curve({"A": d})
    ax, tw = shown[1]["fig"].axes
    assert shown[1]["fig"]._suptitle.get_text() == "Score Cumulative Distribution Curve"
    assert [t.get_text() for t in tw.get_legend().get_texts()] == ["Score", "True"]
    assert tw.get_ylim()[1] == pytest.approx(1.1 * d["cumavg_true"].max())
    assert ax.patches[-1].get_height() == pytest.approx(1.0)
    sc.plot_dist_curve({"A": d, "B": sc.calc_equid_dist(y, s2)})
    ax, tw = shown[2]["fig"].axes
    assert ax.get_title() == "" and len(ax.patches) == 20
    assert [t.get_text() for t in tw.get_legend().get_texts()] == ["A", "B", "Random"]


def test_stacked_forms_order_groups_by_first_appearance(shown):
    y, s, _ = data()
    d = sc.calc_equid_dist(y, s, y_group=np.where(np.arange(len(y)) < 10, "zz", "aa"))
    sc.plot_dist_curve({"A": d})
    sc.plot_cumdist_curve({"A": d})
    for entry in shown:
        ax, tw = entry["fig"].axes
        # the table lists groups sorted ("aa" first), so first appearance is "aa"
        assert [t.get_text() for t in ax.get_legend().get_texts()] == ["aa", "zz"]
        assert [t.get_text() for t in tw.get_legend().get_texts()] == ["aa True", "zz True"]
        alphas = sorted({p.get_alpha() for p in ax.patches}, reverse=True)
        assert alphas == [1.0, pytest.approx(0.6)]
        assert ax.get_title() == ""


@pytest.mark.parametrize("to_show, save_path, shows, writes", [
    (False, None, 0, False), (False, "", 0, False), (True, None, 1, False), (False, "c.png", 0, True),
])
@pytest.mark.parametrize("front", ["roc", "dist"])
def test_show_and_save_only_when_asked(shown, tmp_path, to_show, save_path, shows, writes, front):
    path = str(tmp_path / save_path) if save_path else save_path
    if front == "roc":
        sc.plot_roc_curve({"A": sc.calc_roc(EX_Y, EX_S)}, to_show=to_show, save_path=path)
    else:
        sc.plot_dist_curve({"A": sc.calc_equid_dist(EX_Y, EX_S)}, to_show=to_show, save_path=path)
    assert len(shown) == shows
    assert (tmp_path / "c.png").exists() == writes


@pytest.mark.parametrize("call", [
    lambda: sc.plot_roc_curve({"A": pd.DataFrame({"x": [1.0]})}, to_show=False),
    lambda: sc.plot_pct_curve({"A": pd.DataFrame({"thresholds": [10]})}, to_show=False),
    lambda: sc.plot_dist_curve({"A": pd.DataFrame({"thresholds": [1]})}, to_show=False),
    lambda: sc.plot_kde_curve([0, 1], {"A": [np.inf, 0.5]}, to_show=False),
])
def test_a_failing_chart_closes_its_figure(call):
    with pytest.raises((KeyError, ValueError)):
        call()
    assert plt.get_fignums() == []


def test_more_models_than_palette_colours_take_matplotlibs_cycle(shown):
    roc = sc.calc_roc(EX_Y, EX_S)
    sc.plot_roc_curve({k: roc for k in "ABCD"})
    colours = [l.get_color() for l in shown[0]["fig"].axes[0].get_lines()[1:]]
    assert colours == ["#965454", "#656565", "#6b5152", "C3"]


def test_palette_is_read_when_drawing(monkeypatch, shown):
    monkeypatch.setitem(sc.palette, "ClassicBlueRedGrey", ["#111111", "#222222", "#333333"])
    sc.plot_roc_curve({"A": sc.calc_roc(EX_Y, EX_S)})
    assert shown[0]["fig"].axes[0].get_lines()[1].get_color() == "#111111"


def test_main_preset_changes_show_in_later_calls(monkeypatch, shown):
    monkeypatch.setitem(sc.fontdicts["main"]["suptitle"], "size", 30)
    sc.plot_gain_curve({"A": sc.calc_equid_pct(EX_Y, EX_S)})
    assert shown[0]["fig"]._suptitle.get_fontsize() == 30


@pytest.mark.parametrize("name", ["cost$ $5", "$x^{2}$", "{" * 400 + "$" + "}" * 400])
def test_dataset_names_in_the_legend_are_drawn_as_written(name):
    roc = sc.calc_roc(EX_Y, EX_S)
    fig, ax = plt.subplots()
    try:
        getattr(sc, "__plot_multi_roc_axes")({name: roc, "B": roc}, ax, sc.fontdicts["sub"])
        entry = ax.get_legend().get_texts()[0]
        text, is_math = entry._preprocess_math(entry.get_text())
        assert not is_math
        want = f"{name} (KS=0.500  AUC=0.750)"
        assert text == want if len(want) <= 100 else (len(text) == 100 and text.endswith("…"))
        fig.canvas.draw()
    finally:
        plt.close(fig)


@pytest.mark.parametrize("dtype", [object, "string", "category"])
def test_stacked_forms_take_each_groups_rows_wherever_they_stand(shown, dtype):
    """Groups interleaved in the table, in a plain, nullable or categorical column: each group's
    bars and line hold its own rows in table order."""
    t = pd.DataFrame({"thresholds": [1.0, 1.0, 2.0, 2.0, 3.0, 3.0],
                      "y_group": pd.Series(["a", "b", "a", "b", "a", "b"], dtype=dtype),
                      "proportion": [0.1, 0.2, 0.15, 0.25, 0.05, 0.25],
                      "cumsum_proportion": [0.1, 0.2, 0.25, 0.45, 0.3, 0.7],
                      "avg_true": [0.01, 0.02, 0.03, 0.04, 0.05, 0.06],
                      "cumavg_true": [0.11, 0.12, 0.13, 0.14, 0.15, 0.16]})
    sc.plot_dist_curve({"A": t})
    sc.plot_cumdist_curve({"A": t})
    for entry, bar_col, line_col in zip(shown, ["proportion", "cumsum_proportion"],
                                        ["avg_true", "cumavg_true"]):
        ax, tw = entry["fig"].axes
        for k, g in enumerate(["a", "b"]):
            want = t[t["y_group"] == g]
            heights = [p.get_height() for p in ax.containers[k].patches]
            assert heights == pytest.approx(want[bar_col].tolist())
            assert list(tw.get_lines()[k].get_ydata()) == pytest.approx(want[line_col].tolist())
        assert [lb.get_text() for lb in ax.get_xticklabels()] == ["1.0", "2.0", "3.0"]


def front_ends():
    """Every front end that shows a chart (to_show=True), each a function of its keywords."""
    y, s, _ = data(600)
    roc, pct, dist = sc.calc_roc(y, s), sc.calc_equid_pct(y, s), sc.calc_equid_dist(y, s)
    pr = sc.calc_pr(y, s)
    small = {"square_figsize": 3}
    return {
        "plot_roc_curve": lambda **kw: sc.plot_roc_curve({"A": roc}, **small, **kw),
        "plot_ks_curve": lambda **kw: sc.plot_ks_curve(roc, **small, **kw),
        "plot_pr_curve": lambda **kw: sc.plot_pr_curve({"A": pr}, **small, **kw),
        "plot_kde_curve": lambda **kw: sc.plot_kde_curve(y, {"A": s}, **small, **kw),
        "plot_pct_curve": lambda **kw: sc.plot_pct_curve({"A": pct}, **small, **kw),
        "plot_cumpct_curve": lambda **kw: sc.plot_cumpct_curve({"A": pct}, **small, **kw),
        "plot_gain_curve": lambda **kw: sc.plot_gain_curve({"A": pct}, **small, **kw),
        "plot_dist_curve": lambda **kw: sc.plot_dist_curve({"A": dist}, **small, **kw),
        "plot_cumdist_curve": lambda **kw: sc.plot_cumdist_curve({"A": dist}, **small, **kw),
    }


def another_backends_canvas(fig):
    from matplotlib.backends.backend_svg import FigureCanvasSVG

    FigureCanvasSVG(fig)


# what plt.show does to the figure it shows: a window the user closes, the figure shown on
# another backend's canvas (as a backend switched during the show puts it), nothing
SHOWS = {
    "closes the figure": lambda fig: plt.close(fig),
    "gives it another backend's canvas": another_backends_canvas,
    "leaves it": lambda fig: None,
}


@pytest.mark.parametrize("show", SHOWS)
@pytest.mark.parametrize("front", [
    "plot_roc_curve", "plot_ks_curve", "plot_pr_curve", "plot_kde_curve", "plot_pct_curve",
    "plot_cumpct_curve", "plot_gain_curve", "plot_dist_curve", "plot_cumdist_curve"])
def test_a_shown_chart_is_saved_as_the_lone_call_saves_it(show_recorder, tmp_path, front, show):
    """The figure is pyplot's current one during the show and no longer pyplot's once the show
    returns; its file is the one the same call writes without a show, whatever the show did."""
    call = front_ends()[front]
    call(to_show=False, save_path=str(tmp_path / "lone.png"))

    def during(fig):
        held = fig.canvas.manager is not None and plt.get_fignums() == [fig.number]
        SHOWS[show](fig)
        return held

    shown = show_recorder(during)
    call(to_show=True, save_path=str(tmp_path / "shown.png"))
    assert shown == [True]
    assert plt.get_fignums() == []
    assert (tmp_path / "shown.png").read_bytes() == (tmp_path / "lone.png").read_bytes()
