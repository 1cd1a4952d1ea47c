"""Layout of the binner's charts within their fixed sizes: axis labels clear of their tick
labels, neighbouring bin labels clear of each other, and the group legend beside the plot
rather than over it or squeezing it."""
import numpy as np
import pandas as pd
import pytest
from matplotlib.backends.backend_agg import FigureCanvasAgg

from Orvane.WOE.Ordered_Bucketer import MonotoneWOEBinner as B

pytestmark = pytest.mark.usefixtures("no_open_figures")


@pytest.fixture(scope="module")
def frame():
    # scores with five decimals give long two-line interval labels, as real scores do
    rng = np.random.default_rng(4)
    n = 6000
    score = np.round(rng.normal(550, 30, n), 5)
    y = (rng.random(n) < 1 / (1 + np.exp((score - 530) / 12))).astype(int)
    score[:60] = -1
    month = rng.choice(["2026-01", "2026-02", "2026-03"], n)
    return pd.DataFrame({"score": score, "month": month, "y": y})


@pytest.fixture(scope="module")
def binner(frame):
    return B(["score"], "y", special_values=[-1], n_init_bins=8).fit(frame)


@pytest.fixture
def drawn(made_figures):
    """The figures the charts draw, drawn again for measuring."""
    return made_figures


def box(artist, renderer):
    return artist.get_window_extent(renderer)


def clear(a, b):
    return not a.overlaps(b)


def check_y_labels(ax, renderer):
    """The y label of an axes stays clear of its own tick labels (left or right side)."""
    label = box(ax.yaxis.label, renderer)
    right = ax.yaxis.get_label_position() == "right"
    ticks = [tk.label2 if right else tk.label1 for tk in ax.yaxis.get_major_ticks()]
    shown = [box(t, renderer) for t in ticks if t.get_visible() and t.get_text()]
    assert shown and all(clear(label, t) for t in shown)


def check_x_labels(ax, renderer):
    """Neighbouring bin labels do not print over each other. The labels are blocks turned by
    the same angle and set side by side: two of them, d apart, are clear of each other when
    the part of d across the text direction (d sin a) covers a block's height, or the part
    along it (d cos a) a block's width."""
    labels = [t for t in ax.get_xticklabels() if t.get_text()]
    angle = np.radians(labels[0].get_rotation())
    sizes = []
    for t in labels:
        turned = t.get_rotation()
        t.set_rotation(0)
        sizes.append((box(t, renderer).width, box(t, renderer).height))
        t.set_rotation(turned)
    xs = [ax.transData.transform((x, 0))[0] for x in ax.get_xticks()]
    for i in range(len(labels) - 1):
        d = xs[i + 1] - xs[i]
        w = max(sizes[i][0], sizes[i + 1][0])
        h = max(sizes[i][1], sizes[i + 1][1])
        assert d * np.sin(angle) >= h or d * np.cos(angle) >= w, (labels[i].get_text(), d, h)


def measured(fig):
    canvas = FigureCanvasAgg(fig)  # a closed figure keeps no drawing canvas of its own
    canvas.draw()
    return canvas.get_renderer()


@pytest.mark.parametrize("mode", ["pooled", "clustered"])
def test_group_chart_layout(binner, frame, mode, tmp_path, drawn):
    binner.plot_woe_graph(str(tmp_path), group_name="month", _df_for_group=frame, bar_mode=mode)
    fig = drawn[0]
    r = measured(fig)
    ax_bar, ax_woe = fig.axes
    check_y_labels(ax_bar, r)
    check_y_labels(ax_woe, r)
    check_x_labels(ax_bar, r)
    legend = box(ax_bar.get_legend(), r)
    # the legend stands right of the WOE axis with its tick labels and label, not over data
    assert legend.x0 >= box(ax_woe.yaxis.label, r).x1
    assert clear(legend, ax_bar.bbox)
    # the plot keeps the width of its part of the figure (the 78 % left of the legend strip)
    assert ax_bar.bbox.width >= 0.6 * fig.bbox.width


def test_overall_chart_layout(binner, tmp_path, drawn):
    binner.plot_woe_graph(str(tmp_path))
    fig = drawn[0]
    r = measured(fig)
    for ax in fig.axes:
        check_y_labels(ax, r)
    check_x_labels(fig.axes[0], r)


def test_small_multiples_layout(binner, frame, tmp_path, drawn):
    binner.plot_woe_graph(str(tmp_path), group_name="month", _df_for_group=frame,
                          bar_mode="small_multiples")
    fig = drawn[0]
    r = measured(fig)
    for ax in fig.axes:
        if ax.axison:
            check_y_labels(ax, r)


def test_report_chart_layout(binner, drawn):
    parts = binner.get_final_bins()["score"]
    normal, special = parts[~parts["is_special"]], parts[parts["is_special"]]
    binner._render_woe_chart("score", normal, special, binner._results["score"])
    fig = drawn[0]
    r = measured(fig)
    for ax in fig.axes:
        check_y_labels(ax, r)
    check_x_labels(fig.axes[0], r)
