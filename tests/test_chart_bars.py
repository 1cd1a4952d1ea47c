"""The bar charts add their bars as `Axes.bar` adds them: every bar counted in the Axes' data
limits exactly as matplotlib finds them from the bars' outlines (a fresh `relim` gives the same
limits to the last bit), each bar standing on its own bottom edge for autoscaling, and every bar
in a BarContainer of the Axes, the labelled ones giving the legend entries."""
import numpy as np
import pandas as pd
import pytest
from matplotlib.container import BarContainer
from matplotlib.patches import Rectangle


GROUPS = ["2026-01", "2026-02", "2026-03"]


@pytest.fixture(scope="module")
def frame():
    rng = np.random.default_rng(11)
    n = 3000
    score = np.round(rng.normal(550, 30, n), 3)
    y = (rng.random(n) < 1 / (1 + np.exp((score - 530) / 12))).astype(int)
    score[:40] = -1
    return pd.DataFrame({"score": score, "month": rng.choice(GROUPS, n), "y": y})


def group_chart(mode):
    def draw(frame, tmp_path):
        from Orvane.WOE.Ordered_Bucketer import MonotoneWOEBinner

        b = MonotoneWOEBinner(["score"], "y", special_values=[-1], n_init_bins=6).fit(frame)
        b.plot_woe_graph(str(tmp_path), group_name="month", _df_for_group=frame, bar_mode=mode)
    return draw


def distribution(frame, tmp_path):
    import Orvane.Eval.score_curves as sc

    s = 1 / (1 + np.exp((frame["score"].to_numpy() - 550) / 30))
    data = {"train": {"y_true": frame["y"].to_numpy(), "y_score": s,
                      "y_group": frame["month"].to_numpy()}}
    sc.evaluate_distribution(data, toplot=False, save_path=str(tmp_path / "d.png"))


def odds_groups(frame, tmp_path):
    import Orvane.WOE.Odds_Chart_Kit as cc

    table = pd.DataFrame({"VAR": "x", "BIN_NUM": [1, 2, 3],
                          "BIN_RANGE": ["(0, 1]", "(1, 2]", "(2, 3]"], "N": [500, 300, 200], "N_BAD": [20, 30, 40],
                          "AVG_BAD": [0.04, 0.1, 0.2], "LIFT": [0.5, 1.2, 2.4],
                          "WOE": [-0.9, 0.2, 1.1], "IV": [0.2, 0.01, 0.3]})
    groups = pd.concat([table.assign(g=k) for k in "AB"], ignore_index=True)
    cc.plot_woe_group(groups, "g", to_show=False, save_dir=str(tmp_path), fig_name="g.png")


@pytest.mark.parametrize("draw", [group_chart("pooled"), group_chart("clustered"), distribution,
                                  odds_groups],
                         ids=["pooled", "clustered", "distribution", "odds_groups"])
def test_bars_are_added_as_axes_bar_adds_them(draw, frame, tmp_path, made_figures):
    draw(frame, tmp_path)
    checked = 0
    for fig in made_figures:
        for ax in fig.axes:
            bars = [p for p in ax.patches if isinstance(p, Rectangle)]
            if not bars:
                continue
            checked += len(bars)
            points, minpos = ax.dataLim.get_points().copy(), ax.dataLim.minpos.copy()
            ax.relim()
            assert np.array_equal(ax.dataLim.get_points(), points)
            assert np.array_equal(ax.dataLim.minpos, minpos)
            # clipped to the Axes' box, as add_artist clips them
            box = ax.patch.get_transform().transform([[0, 0], [1, 1]])
            for bar in bars:
                assert bar.sticky_edges.y == [bar.get_y()]
                assert bar.get_label() == "_nolegend_"
                assert bar.axes is ax and bar.get_figure(root=False) is fig
                assert bar.get_clip_on() and bar.get_clip_path() is None
                assert np.array_equal(bar.get_clip_box().get_points(), box)
            in_containers = [p for c in ax.containers if isinstance(c, BarContainer) for p in c]
            assert in_containers == bars
            labelled = [c.get_label() for c in ax.containers if not c.get_label().startswith("_")]
            legend = ax.get_legend()
            if labelled and legend is not None:
                shown = [t.get_text() for t in legend.get_texts()]
                assert all(label in shown for label in labelled)
    assert checked


def test_a_bar_removed_leaves_its_axes(frame, tmp_path, made_figures):
    distribution(frame, tmp_path)
    ax = next(ax for fig in made_figures for ax in fig.axes
              if any(isinstance(p, Rectangle) for p in ax.patches))
    bar = next(p for p in ax.patches if isinstance(p, Rectangle))
    bar.remove()
    assert bar not in ax.patches and bar.axes is None
