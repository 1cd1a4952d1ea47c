"""The chart turn as the threading.RLock it replaces in matplotlib (Figure._render_lock), where
a caller can tell: Ctrl-C (and a SIGTERM handler that raises SystemExit) ends a wait for it
at once in the main thread, with 1, 3 and 7 other threads waiting to draw; a signal handler
that returns leaves a wait's deadline as it was; the swap waits for a draw in progress under
matplotlib's own lock (and takes it once more inside a draw callback); a Condition on it lets
it go at every depth. Each thread count runs in one child interpreter (turn_forms.py) under a
time limit, together with the forms that need a fresh process, so a hang fails its test."""
import pathlib

import pytest
from child_report import run_child

CHILD = pathlib.Path(__file__).with_name("turn_forms.py")
LIMIT = 240  # seconds; a child takes a few seconds on 2 cores

# the forms each child runs besides the signal rounds: the adoption forms first (each needs
# the process's first chart)
CHILDREN = {1: ["adopt", "condition", "deadline"], 3: ["adopt_in_callback"], 7: []}


def run_forms(forms, tmp_path):
    return run_child(CHILD, ",".join(forms), tmp_path, LIMIT)


def check_signal_rounds(rounds):
    assert [r["tag"] for r in rounds] == ["SIGINT-savefig", "SIGINT-chart", "SIGTERM-savefig",
                                          "SIGTERM-chart"]
    for r in rounds:
        # raised where the main thread waited, within half a second of the signal, after
        # waiting for the holder (the signal came during the wait)
        assert r["outcome"] == "raised", r
        assert r["waited"] >= 0.45 and r["late"] < 0.5, r
        # the turn left consistent: not the main thread's, no file under the final name (nor
        # a temporary one), every other thread served, then free
        assert not r["owned"] and r["left"] == [] and r["hung"] == 0 and r["free"], r


@pytest.mark.parametrize("others", sorted(CHILDREN))
def test_signal_adoption_and_condition_forms(tmp_path, others):
    # one child per thread count: the signal rounds, and the forms that child runs first
    report = run_forms(CHILDREN[others] + [f"signals{others}"], tmp_path)
    check_signal_rounds(report["signals"])
    # every waiting thread drew its chart in each of the four rounds, each the serial file
    assert report["written"] == 4 * others

    if "adopt" in report:
        # the caller's draw in progress when the first chart started: ours drawn after it
        assert report["adopt"]["ours"] >= 1
        assert report["adopt"]["overlaps"] == 0
    if "adopt_in_callback" in report:
        assert report["adopt_in_callback"] == {"same": True, "owned": False}
    if "condition" in report:
        for depth, got in report["condition"].items():
            assert got == {"notified": True, "waited": got["waited"], "depth": int(depth),
                           "owned": False}, depth
            assert got["waited"] < 2
    if "deadline" in report:
        d = report["deadline"]["deadline"]
        assert d["taken"] is False and d["handled"] == 1 and 0.95 <= d["waited"] < 2, d
        h = report["deadline"]["handler_takes_turn"]
        assert h["taken"] is True and h["handled"] == 1 and h["waited"] < 5, h

