"""pyplot's state after each kind of chart call, with a figure of the caller's open and current
before it: a chart that closes its figure leaves the caller's figure current and untouched; a
driver that closes every figure leaves none; a chart that leaves its figure open leaves it
current, next to the caller's; a shown chart is pyplot's current figure while it is shown. The
chart never draws on the caller's figure, except the calibration chart, which draws on the
current axes by design."""
import matplotlib.pyplot as plt
import numpy as np
import pandas as pd
import pytest

import Orvane.Eval.Gains_Desk as gd
import Orvane.Eval.score_curves as sc
import Orvane.Feature.Spread_Kit as sk
import Orvane.Model.Prune_Kit as pk
import Orvane.WOE.Odds_Chart_Kit as cc
import Orvane.WOE.Odds_Kit as ok
import Orvane.WOE.odds_sketch as osk
from Orvane.Model.Logit_Kit import LRMaster
from Orvane.WOE.Odds_Keeper import Odds_Keeper
from Orvane.WOE.Ordered_Bucketer import MonotoneWOEBinner

pytestmark = pytest.mark.drawing

rng = np.random.default_rng(3)
N = 600
X = rng.normal(size=N)
Y = (rng.random(N) < 1 / (1 + np.exp(-(X - 1)))).astype(int)
S = 1 / (1 + np.exp(-(X + rng.normal(size=N))))
FRAME = pd.DataFrame({"x": X, "z": rng.normal(size=N), "y": Y, "g": rng.choice(["a", "b"], N)})
ROC = sc.calc_roc(Y, S)
PCT = sc.calc_equid_pct(Y, S)
DIST = sc.calc_equid_dist(Y, S, None)
GRID = {"a": {"y_true": Y, "y_score": S}}
ROUNDS = [{"round": i, "n_vars_out": 4 - i, "selected_vars": ["x"]} for i in (1, 2, 3)]
SKETCH = pd.DataFrame({"Var_Name": "v", "Bin_No": [1, 2], "Bin_Value": ["lo", "hi"],
                       "Group_Name": "A", "n": [10, 20], "n1": [1, 4], "p": [0.3, 0.7],
                       "tr": [0.1, 0.2], "lift": [1.0, 1.2], "woe": [-0.1, 0.2],
                       "iv": [0.01, 0.02]})
ODDS = pd.DataFrame({"VAR": "v", "BIN_NUM": [1, 2], "BIN_RANGE": ["(-inf, 1]", "(1, inf)"],
                     "N": [100, 50], "N_BAD": [10, 10], "AVG_BAD": [0.1, 0.2],
                     "LIFT": [0.8, 1.5], "WOE": [-0.2, 0.4], "IV": [0.01, 0.03]})


@pytest.fixture(scope="module")
def binner():
    return MonotoneWOEBinner(["x"], "y").fit(FRAME)


@pytest.fixture(scope="module")
def lr():
    return LRMaster().fit(FRAME, ["x", "z"], "y").calibrate_model()


@pytest.fixture
def mine():
    """The caller's figure, open and current; closed with every other figure afterwards."""
    plt.close("all")
    fig = plt.figure(figsize=(3, 2))
    plt.plot([0, 1])
    yield fig
    plt.close("all")


def untouched(fig):
    return len(fig.axes) == 1 and len(fig.axes[0].lines) == 1 and fig.axes[0].get_title() == ""


# Charts that close their own figure: the caller's figure stays current and untouched.
CLOSING = {
    "roc": lambda t, b, m: sc.plot_roc_curve({"a": ROC}, to_show=False,
                                             save_path=str(t / "c.png")),
    "ks": lambda t, b, m: sc.plot_ks_curve(ROC, to_show=False),
    "kde": lambda t, b, m: sc.plot_kde_curve(Y, {"a": S}, to_show=False),
    "pct": lambda t, b, m: sc.plot_pct_curve({"a": PCT}, to_show=False),
    "cumpct": lambda t, b, m: sc.plot_cumpct_curve({"a": PCT}, to_show=False),
    "gain": lambda t, b, m: sc.plot_gain_curve({"a": PCT}, to_show=False),
    "pr": lambda t, b, m: sc.plot_pr_curve({"a": sc.calc_pr(Y, S)}, to_show=False),
    "dist": lambda t, b, m: sc.plot_dist_curve({"a": DIST}, to_show=False),
    "cumdist": lambda t, b, m: sc.plot_cumdist_curve({"a": DIST}, to_show=False),
    "woe_graph": lambda t, b, m: b.plot_woe_graph(str(t), dpi=30),
    "woe_graph_small_multiples": lambda t, b, m: b.plot_woe_graph(
        str(t), group_name="g", _df_for_group=FRAME, dpi=30, bar_mode="small_multiples"),
    "woe_report": lambda t, b, m: b.export_woe_report(str(t / "r.xlsx")),
    "odds_chart": lambda t, b, m: cc.plot_woe(ODDS, to_show=False, save_dir=str(t)),
    "odds_chart_group": lambda t, b, m: cc.plot_woe_group(
        pd.concat([ODDS.assign(g=k) for k in "AB"], ignore_index=True), "g", to_show=False),
    "sketch": lambda t, b, m: osk.plot_woe(SKETCH, to_show=False, save_dir=str(t)),
    "sketch_group": lambda t, b, m: osk.plot_woe_group(
        pd.concat([SKETCH, SKETCH.assign(Group_Name="B")], ignore_index=True), to_show=False),
    "keeper": lambda t, b, m: keeper_charts(t),
    "var_reduction_saved": lambda t, b, m: pk.BackwardEliminationAnalyzer(
        ROUNDS).plot_var_reduction(save_path=str(t / "r.png")),
}

# Drivers that close every open figure, the caller's too.
CLOSING_ALL = {
    "evaluate_performance": lambda t: sc.evaluate_performance(GRID, to_show=False),
    "evaluate_distribution": lambda t: sc.evaluate_distribution(
        {"a": {"y_true": Y, "y_score": S, "y_group": None}}, toplot=False),
    "comparison_performance": lambda t: sc.comparison_performance(
        {"a": {"y_true": Y, "y_score_dict": {"m": S, "n": 1 - S}}}, to_show=False),
    "perf_summary": lambda t: gd.get_perf_summary(FRAME.assign(s=S), None, None, "y",
                                                  scr_name="s", display=False, to_show=False),
}

# Charts left open for the caller: their figure is the current one, beside the caller's.
# Each gives the chart's figure's title (on its first axes).
LEFT_OPEN = {
    "monotonicity": (lambda t, m: ok.plot_monotonicity_check(
        pd.DataFrame({"AVG_BAD": [0.1, 0.2, 0.3]}), "AVG_BAD", "mono"), "mono"),
    "var_reduction_shown": (lambda t, m: pk.BackwardEliminationAnalyzer(
        ROUNDS).plot_var_reduction(save_path=""), None),
    "rugplot": (lambda t, m: sk.plot_distribution(FRAME, "z", method="rugplot", figsize=(3, 2),
                                                  title="rug"), "rug"),
    "kdeplot": (lambda t, m: sk.plot_distribution(FRAME, "z", method="kdeplot", figsize=(3, 2),
                                                  title="kde"), "kde"),
    "displot": (lambda t, m: sk.plot_distribution(FRAME, "z", figsize=(3, 2), title="hist"),
                "hist"),
}


def keeper_charts(folder):
    keeper = Odds_Keeper(FRAME, ["x"], "y", graph_save_dir=str(folder))
    keeper.fit(nbins=3)
    (folder / "d").mkdir()
    keeper.plot_bivar_graph(keeper.transform(FRAME), group="g", dirname="d")


@pytest.mark.parametrize("name", CLOSING)
def test_a_chart_that_closes_its_figure_leaves_the_callers_current(name, mine, binner, tmp_path):
    CLOSING[name](tmp_path, binner, mine)
    assert plt.get_fignums() == [mine.number]
    assert plt.gcf() is mine and untouched(mine)


@pytest.mark.parametrize("name", CLOSING_ALL)
def test_a_driver_closes_every_figure(name, mine, tmp_path):
    CLOSING_ALL[name](tmp_path)
    assert plt.get_fignums() == []
    assert untouched(mine)


@pytest.mark.parametrize("name", LEFT_OPEN)
def test_a_chart_left_open_is_the_current_figure_beside_the_callers(name, mine, tmp_path):
    draw, title = LEFT_OPEN[name]
    draw(tmp_path, mine)
    ours = plt.gcf()
    assert ours is not mine and plt.get_fignums() == [mine.number, mine.number + 1]
    assert ours.number == mine.number + 1 and plt.gca() is ours.axes[0]
    assert ours.axes[0].lines or ours.axes[0].collections or ours.axes[0].patches
    if title is not None:
        assert ours.axes[0].get_title() == title
    assert untouched(mine)
    # pyplot holds it as its own: closing it leaves the caller's current again
    plt.close(ours)
    assert plt.gcf() is mine


def test_the_calibration_chart_draws_on_the_current_axes_or_a_figure_it_leaves_open(mine, lr):
    lr.eval_calibrated_outcome(FRAME, plot=True)  # on the caller's current axes, by design
    assert plt.get_fignums() == [mine.number]
    assert [line.get_label() for line in mine.axes[0].lines][1:] == ["Raw", "Platt", "Perfect"]
    plt.close("all")
    lr.eval_calibrated_outcome(FRAME, plot=True)  # no figure open: one of its own, left open
    fig = plt.gcf()
    assert plt.get_fignums() == [fig.number] and len(fig.axes[0].lines) == 3


@pytest.mark.parametrize("show", [
    lambda t: sc.plot_roc_curve({"a": ROC}, to_show=True),
    lambda t: sc.plot_dist_curve({"a": DIST}, to_show=True),
    lambda t: cc.plot_woe(ODDS, to_show=True),
    lambda t: sc.evaluate_performance(GRID, to_show=True),
], ids=["roc", "dist", "odds_chart", "evaluate_performance"])
def test_a_shown_chart_is_pyplots_current_figure_while_shown(show, mine, monkeypatch, tmp_path):
    seen = []
    monkeypatch.setattr(plt, "show", lambda *a, **k: seen.append(
        (plt.gcf(), plt.get_fignums())))
    show(tmp_path)
    [(shown, nums)] = seen
    assert shown is not mine and nums == [mine.number, shown.number]
    assert untouched(mine)
    assert plt.get_fignums() in ([mine.number], [])  # closed (a driver closes every figure)


def test_a_figure_number_taken_while_a_chart_is_handed_over_keeps_both_figures(mine,
                                                                                  monkeypatch):
    # pyplot numbers figures without a lock: another thread's plt.figure may take the number
    # the hand-over chose (here inside the making of the chart's figure manager)
    backend = plt._get_backend_mod()
    real, other = backend.new_figure_manager_given_figure, []

    def racing(num, fig):
        other.append(plt.figure())
        return real(num, fig)
    monkeypatch.setattr(backend, "new_figure_manager_given_figure", racing)
    ok.plot_monotonicity_check(pd.DataFrame({"AVG_BAD": [0.1, 0.2]}), "AVG_BAD", "mono")
    ours = plt.gcf()
    assert ours.axes[0].get_title() == "mono"
    assert (other[0].number, ours.number) == (mine.number + 1, mine.number + 2)
    assert plt.get_fignums() == [mine.number, mine.number + 1, mine.number + 2]


def test_a_distribution_plot_that_fails_part_way_is_left_open(mine, monkeypatch):
    # its figure stays with pyplot, current, also when the drawing fails
    import seaborn

    def failing(*args, ax=None, **kwargs):
        ax.plot([0, 1])
        raise RuntimeError("drawing failed")
    monkeypatch.setattr(seaborn, "histplot", failing)
    with pytest.raises(RuntimeError, match="drawing failed"):
        sk.plot_distribution(FRAME, "z", figsize=(3, 2))
    ours = plt.gcf()
    assert ours is not mine and plt.get_fignums() == [mine.number, ours.number]
    assert len(ours.axes[0].lines) == 1 and untouched(mine)
