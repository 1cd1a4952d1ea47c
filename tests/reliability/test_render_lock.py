"""matplotlib's render lock is the chart turn once the package has drawn: the caller's figures
and our charts take one lock, with the RLock API matplotlib and its users call."""
import threading

import matplotlib
import numpy as np
import pandas as pd
import pytest
from matplotlib.backends.backend_agg import FigureCanvasAgg
from matplotlib.figure import Figure

from Orvane.Eval import score_curves


@pytest.fixture(scope="module")
def roc():
    matplotlib.use("Agg")
    r = np.random.default_rng(0)
    y = pd.Series((r.random(400) < 0.3).astype(int))
    s = pd.Series(r.normal(size=400))
    return score_curves.calc_roc(y, s)


@pytest.fixture
def lock(roc, tmp_path):
    # the first chart of the process puts the turn in place of the render lock
    score_curves.plot_roc_curve({"d": roc}, to_show=False, save_path=str(tmp_path / "first.png"))
    return Figure._render_lock


def in_thread(fn):
    out = {}

    def run():
        try:
            out["value"] = fn()
        except BaseException as e:  # noqa: BLE001 - handed back to the test
            out["error"] = e

    t = threading.Thread(target=run)
    t.start()
    t.join(30)
    assert not t.is_alive()
    if "error" in out:
        raise out["error"]
    return out["value"]


def test_the_lock_is_reentrant_and_refuses_what_rlock_refuses(lock):
    assert type(lock).__name__ == "ChartTurn"
    assert not lock._is_owned()
    with lock:
        assert lock.acquire() is True
        assert lock._is_owned()
        # another thread finds it taken: a try, and a wait that runs out
        assert in_thread(lambda: lock.acquire(blocking=False)) is False
        assert in_thread(lambda: lock.acquire(timeout=0.05)) is False
        lock.release()
        assert lock._is_owned()
    assert not lock._is_owned()
    assert in_thread(lambda: (lock.acquire(False), lock.release())[0]) is True
    with pytest.raises(RuntimeError, match="cannot release un-acquired lock"):
        lock.release()
    with pytest.raises(ValueError, match="can't specify a timeout for a non-blocking call"):
        lock.acquire(False, 1)
    with pytest.raises(ValueError, match="timeout value must be a non-negative number"):
        lock.acquire(timeout=-2)


def test_our_chart_waits_while_a_callers_thread_holds_the_lock(lock, roc, tmp_path):
    held, let_go = threading.Event(), threading.Event()

    def holder():
        with lock:
            held.set()
            let_go.wait(30)

    h = threading.Thread(target=holder)
    h.start()
    held.wait(30)
    path = tmp_path / "waited.png"
    chart = threading.Thread(
        target=lambda: score_curves.plot_roc_curve({"d": roc}, to_show=False, save_path=str(path)))
    chart.start()
    chart.join(0.5)
    assert chart.is_alive() and not path.exists()  # it cannot draw while the lock is held
    let_go.set()
    chart.join(30)
    h.join(30)
    assert path.exists()


def test_a_callers_draw_callback_draws_our_chart_in_its_own_turn(lock, roc, tmp_path):
    fig = Figure(figsize=(3, 2), dpi=30)
    FigureCanvasAgg(fig)
    fig.add_subplot().plot([1, 2, 3])
    seen = []

    def on_draw(event):
        seen.append(lock._is_owned())  # matplotlib runs the callback under its lock: ours
        score_curves.plot_roc_curve({"d": roc}, to_show=False, save_path=str(tmp_path / "cb.png"))

    fig.canvas.mpl_connect("draw_event", on_draw)
    fig.savefig(tmp_path / "mine.png")
    assert seen == [True]
    assert (tmp_path / "cb.png").exists() and not lock._is_owned()
