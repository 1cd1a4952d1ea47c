"""Texts inside a chart's plot left out of its tight layout's measure: the layout reads only the
union of each subplot's boxes, and a text whose bounded box lies inside the rest of its subplot
leaves that union, and so the layout, as it is.

Each tight_layout a chart makes is checked as it runs: with the texts the chart layer left out,
and again with every text measured, each subplot's union of Axes boxes (the class' own
get_tightbbox, as the layout asks it) must be the same, bit for bit."""
import matplotlib
import matplotlib.figure
import numpy as np
import pandas as pd
import pytest
from matplotlib.transforms import Bbox

from Orvane.WOE.Ordered_Bucketer import MonotoneWOEBinner

pytestmark = pytest.mark.drawing


class Layouts:
    """Figure.tight_layout wrapped: for each call, the texts left out, the texts measured, and
    each subplot's union of boxes both ways."""

    def __init__(self, monkeypatch):
        self.records = []
        plain = matplotlib.figure.Figure.tight_layout

        def checking(fig, *args, **kwargs):
            renderer = fig._get_renderer()
            groups = {}
            for ax in fig.axes:
                spec = ax.get_subplotspec() if ax.get_in_layout() else None
                if spec is not None:
                    groups.setdefault(spec.get_topmost_subplotspec(), []).append(ax)

            def unions():
                out = []
                for axes in groups.values():
                    boxes = [type(ax).get_tightbbox(ax, renderer, for_layout_only=True)
                             for ax in axes if ax.get_visible()]
                    boxes = [b for b in boxes if b is not None]
                    out.append(tuple(Bbox.union(boxes).extents) if boxes else None)
                return out

            texts = [t for ax in fig.axes for t in ax.texts]
            left_out = [t for t in texts if not t.get_in_layout()]
            as_laid_out = unions()
            for t in left_out:
                t.set_in_layout(True)
            try:
                all_measured = unions()
            finally:
                for t in left_out:
                    t.set_in_layout(False)
            self.records.append((len(left_out), len(texts) - len(left_out), as_laid_out,
                                 all_measured))
            return plain(fig, *args, **kwargs)

        monkeypatch.setattr(matplotlib.figure.Figure, "tight_layout", checking)


@pytest.fixture(scope="module")
def binner():
    rng = np.random.default_rng(11)
    n = 6000
    df = pd.DataFrame({"年龄": rng.normal(40, 9, n), "income": rng.lognormal(8, 1, n),
                       "util": rng.random(n), "month": rng.choice(["m1", "m2", "m3"], n)})
    df.loc[:300, "income"] = -999
    df.loc[301:500, "util"] = np.nan
    risk = (df["年龄"] - 40) / 9 - 2 * df["util"].fillna(0.5)
    df["target"] = (rng.random(n) < 1 / (1 + np.exp(risk + 2))).astype(int)
    b = MonotoneWOEBinner(["年龄", "income", "util"], "target", special_values=[-999])
    b.fit(df)
    return b, df


@pytest.mark.parametrize("form", ["overall", "pooled", "clustered", "small_multiples"])
def test_texts_left_out_leave_every_layout_as_it_is(binner, form, monkeypatch, tmp_path):
    b, df = binner
    layouts = Layouts(monkeypatch)
    if form == "overall":
        b.plot_woe_graph(str(tmp_path))
    else:
        b.plot_woe_graph(str(tmp_path), group_name="month", _df_for_group=df, bar_mode=form)
    assert layouts.records
    for left_out, measured, as_laid_out, all_measured in layouts.records:
        assert as_laid_out == all_measured
    assert sum(r[0] for r in layouts.records) > 0
    if form == "overall":
        # the value labels over the bars: every one inside the plot
        assert all(r[0] >= 3 for r in layouts.records)
    if form == "small_multiples":
        # panels too small for some labels' bounds: those are measured as before
        assert sum(r[1] for r in layouts.records) > 0

