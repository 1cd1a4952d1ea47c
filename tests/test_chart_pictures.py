"""Every chart kind draws the picture it drew before the chart layer's speed work: the same
size, and at most a small share of its 8 x 8 squares moved (tests/chart_pictures.py). On the
matplotlib release the stored prints were drawn with, a kind is compared with its stored print;
on any other release (CI draws the oldest that pyproject.toml accepts), with the picture plain
matplotlib of that release draws of the same chart (the chart layer's plain paths), so that
every faster path that mirrors matplotlib's internals is checked where it falls back as well.
A kind that moves more is named with the share that moved."""
import pytest

import chart_pictures

pytestmark = pytest.mark.drawing

STORED = chart_pictures.load(chart_pictures.__file__.replace(".py", ".npz"))


def moved(reference, drawn):
    out = {}
    for name, got in drawn.items():
        share = chart_pictures.differing_share(reference[name], got)
        if share is None or share > chart_pictures.SHARE:
            out[name] = "another size" if share is None else f"{share:.2%} of squares moved"
    return out


@pytest.mark.parametrize("kind", chart_pictures.kinds())
def test_a_chart_kind_draws_matplotlibs_picture(kind, tmp_path):
    drawn = chart_pictures.prints(kind, tmp_path / "drawn")
    if chart_pictures.stored_release():
        reference = STORED
        assert sorted(drawn) == sorted(n for n in STORED if n.split("/")[0] == kind)
    else:
        reference = chart_pictures.plain_prints(kind, tmp_path / "plain")
        assert sorted(drawn) == sorted(reference) and drawn
    assert not moved(reference, drawn), f"{kind} moved: {moved(reference, drawn)}"


@pytest.mark.skipif(not chart_pictures.stored_release(),
                    reason="the stored prints are of another matplotlib release")
@pytest.mark.parametrize("kind", ["woe_graph_small_multiples", "woe_report", "odds_bivar",
                                  "evaluate_performance", "comparison_performance"])
def test_plain_charts_draw_the_stored_pictures(kind, tmp_path):
    """The references of other releases are sound: on the stored prints' release, the plain
    paths draw the stored pictures too (a sample of kinds: grids, groups, workbook images)."""
    drawn = chart_pictures.plain_prints(kind, tmp_path)
    assert sorted(drawn) == sorted(n for n in STORED if n.split("/")[0] == kind)
    assert not moved(STORED, drawn), f"{kind} moved: {moved(STORED, drawn)}"
