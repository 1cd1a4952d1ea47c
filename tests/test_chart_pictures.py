"""Every chart kind draws the picture it drew before the chart layer's speed work: the same
size, and at most a small share of its 8 x 8 squares moved (tests/chart_pictures.py). A kind
that moves more is named with the share that moved."""
import pytest

import chart_pictures

pytestmark = pytest.mark.drawing

STORED = chart_pictures.load(chart_pictures.__file__.replace(".py", ".npz"))


@pytest.mark.parametrize("kind", chart_pictures.kinds())
def test_a_chart_kind_draws_its_stored_picture(kind, tmp_path):
    drawn = chart_pictures.prints(kind, tmp_path)
    assert sorted(drawn) == sorted(n for n in STORED if n.split("/")[0] == kind)
    moved = {}
    for name, got in drawn.items():
        share = chart_pictures.differing_share(STORED[name], got)
        if share is None or share > chart_pictures.SHARE:
            moved[name] = "another size" if share is None else f"{share:.2%} of squares moved"
    assert not moved, f"{kind} moved: {moved}"
