"""Charts from several threads in the ways notebooks and services run them: 2, 4 and 8 threads
(each on a binner of its own, and on shared ones), a fork while a thread draws (also during
the process's first chart, and during an import a call makes: fork_forms.py), an atexit
chart while a daemon thread draws (our charts, or figures of its own), a logging handler that
draws, a draw-event callback that waits a while for another thread's chart, a caller's own
figure whose draw-event callback draws our chart while other threads draw ours, a logging
handler at DEBUG that blocks on every record (matplotlib's own included), and a caller's own
pyplot loop (current figure and axes) in the main thread beside threads drawing every kind of
chart of ours. Each form runs in
a child interpreter (chart_forms.py) under a time limit, so a crash or a hang fails its test,
not the run, and every chart it writes must equal the file the same call writes with no other
thread drawing.

Not marked `drawing`: the charts are small, and these are the forms where threads meet our
turn, the exit gate and the fork hooks, which the sanitizer phase must see; the forks beside a
thread that goes on running run in the plain half (the sanitizer's allocator is not held across
fork: _FORK_RACES in tests/conftest.py)."""
import json
import os
import pathlib
import subprocess
import sys

import pytest
from child_report import run_child
from exit_runs import runs_per_form

CHILD = pathlib.Path(__file__).with_name("chart_forms.py")
LIMIT = 240  # seconds; a form takes a few seconds on 2 cores


def run_form(form, tmp_path):
    return run_child(CHILD, form, tmp_path, LIMIT)


def test_threads_on_own_and_shared_binners_write_the_serial_files(tmp_path):
    report = run_form("threads", tmp_path)
    # 2 + 4 + 8 threads, on own and on shared binners, one chart each
    assert report["written"] == 14 * 2


def test_a_child_forked_while_a_thread_draws_writes_its_chart(tmp_path):
    report = run_form("fork", tmp_path)
    assert report["children_ok"] == 10
    assert report["written"] == 10


FORK_CHILD = pathlib.Path(__file__).with_name("fork_forms.py")


def run_fork_form(form, tmp_path, delay=0.0):
    # a fresh interpreter each: the form needs the process's first chart (or first import)
    proc = subprocess.run([sys.executable, str(FORK_CHILD), form, str(tmp_path), str(delay)],
                          capture_output=True, text=True, timeout=LIMIT,
                          env=dict(os.environ, MPLBACKEND="Agg"))
    assert proc.returncode == 0, proc.stderr[-4000:]
    report = json.loads(proc.stdout.strip().splitlines()[-1])
    assert report["errors"] == [], report["errors"][0]
    return report


@pytest.mark.parametrize("delay", [0.0, 0.1, 0.3, 1.0])
def test_a_fork_during_another_threads_first_chart_gives_a_child_that_draws(tmp_path, delay):
    # the first chart imports matplotlib's lazy pieces in its thread; the fork waits for them
    report = run_fork_form("first_chart", tmp_path, delay)
    assert report["hung"] == 0 and report["failed"] == 0
    assert report["written"] == 1 and report["thread_done"]


def test_a_fork_while_a_draw_asks_for_loggings_lock_goes_ahead(tmp_path):
    # logging's own fork handler holds its lock while the fork waits for the draw in progress
    # unless the turn's handler runs first
    report = run_fork_form("logging_lock", tmp_path)
    assert report["hung"] == 0 and report["failed"] == 0
    assert report["written"] == 1 and report["thread_done"]


@pytest.mark.parametrize("form", ["in_import", "fork_in_import"])
def test_a_fork_and_an_import_a_call_of_ours_makes(tmp_path, form):
    # in_import: the import is held inside its module lock until the fork has begun; forked
    # at once, the child would wait for good for that lock at its first use of the module.
    # fork_in_import: the fork comes from a module's top-level code that the import waits
    # for; waiting for the import would wait for good
    report = run_fork_form(form, tmp_path)
    assert report["hung"] == 0 and report["failed"] == 0 and report["written"] == 1
    if form == "in_import":
        assert report["fork_waited"] >= 0.4
    assert report["thread_done"] and len(report["slopes"]) == 1


@pytest.mark.parametrize("run", range(runs_per_form()))
def test_an_atexit_chart_is_written_while_a_daemon_thread_draws(tmp_path, run):
    # the exit meets the daemon thread at a random point of its chart: a few exits, as many
    # as each exit form of the suite runs
    report = run_form("atexit", tmp_path)
    assert report.get("atexit_written") is True


@pytest.mark.parametrize("run", range(runs_per_form()))
def test_a_daemon_thread_drawing_its_own_figures_ends_at_exit(tmp_path, run):
    # once the atexit handlers have returned, the exit gate waits for the figure in progress
    # and refuses the next draw, so the interpreter never stops the thread inside matplotlib's
    # native code (the child's status is checked); the atexit chart is written. The refusal
    # reaches the daemon's Python code only where it gets the GIL before the interpreter
    # shuts down.
    report = run_form("atexit_plain", tmp_path)
    assert report.get("atexit_written") is True
    ended = tmp_path / "daemon.txt"
    if ended.exists():
        assert ended.read_text() == "the interpreter is shutting down"


def test_a_logging_handler_may_draw_while_threads_draw(tmp_path):
    report = run_form("logging", tmp_path)
    # one alert per plot_woe_graph call of the two threads (3 calls each)
    assert report["alerts"] == 2 * 3


def test_a_callback_waiting_for_another_threads_chart_lets_it_draw_after_its_own(tmp_path):
    report = run_form("callback", tmp_path)
    # the outer chart and the inner one are whole (checked in the child); the inner chart
    # waited for the turn while the callback ran, with no error
    assert report["during"] is None
    assert report["inner"] == "drawn"


def test_a_callers_draw_callback_draws_our_chart_while_threads_draw_ours(tmp_path):
    # at 2, 4 and 8 threads, three of the caller's figures each, every file the serial one
    report = run_form("render_lock", tmp_path)
    assert report["written"] >= 3 * 3 + 1 + 3 + 7


def test_a_blocking_debug_handler_fails_no_chart(tmp_path):
    report = run_form("debug_log", tmp_path)
    assert report["records"] > 0
    assert report["written"] == 3 * 2


@pytest.mark.drawing  # the caller's pyplot state, not the turn: no sanitizer phase needed
@pytest.mark.parametrize("count", [1, 3, 7])
def test_a_callers_pyplot_loop_beside_our_charts_keeps_both_sides_whole(tmp_path, count):
    # the caller draws through pyplot's current figure in the main thread while 1, 3 and 7
    # threads draw every kind of chart of ours: our charts are never pyplot's current figure,
    # so neither side's calls land on the other's figure
    report = run_form(f"callers_pyplot_{count}", tmp_path)
    assert report["caller_figures"] > 0
    # every thread's files: the serial run's set, every file equal
    assert report["written"] == report["serial_files"] * count * (2 if count == 1 else 1)


@pytest.mark.drawing  # the caller's pyplot state beside shown charts: no sanitizer phase needed
@pytest.mark.parametrize("caller", ["callers_pyplot", "close_all"])
def test_a_shown_chart_is_pyplots_only_for_its_show(tmp_path, caller):
    # the caller's pyplot loop, or a loop that only closes every figure, in the main thread
    # while 2, 4 and 8 threads draw every chart that shows (to_show=True): every file is the
    # lone call's (also where the caller closed the figure during its show) and pyplot ends
    # with no figure open; the caller's own figures come out whole, except where a call of
    # theirs falls into a show itself, as with any figure pyplot shows (at most 1 in 50)
    report = run_form(f"shown_{caller}", tmp_path)
    assert report["written"] == 11 * 3
    assert report["caller_calls"] > 0
    if caller == "close_all":
        assert report["met"] == 0
    else:
        assert report["met"] <= (report["written"] + report["caller_calls"]) // 50


INTERRUPTS = pathlib.Path(__file__).with_name("interrupt_forms.py")


def test_ctrl_c_at_any_point_of_a_chart_ends_the_call_with_keyboard_interrupt(tmp_path):
    # SIGINT raised at some 100 points of one chart call (drawing, writing, closing)
    report = run_child(INTERRUPTS, "interrupt_points", tmp_path, LIMIT)
    assert report["points"] > 30
    assert report["lost"] == []
    # a call may end a few events short of the counting run: only the last points can miss
    assert len(report["unreached"]) <= 5
    # at most a few points fall where matplotlib's renderer turns the interrupt into its own
    # ValueError (docs/threads-fork-exit.md, Ctrl-C)
    assert len(report["converted"]) <= 3


def test_ctrl_c_inside_a_property_the_chart_looks_up_ends_the_call(tmp_path):
    # SIGINT at some 80 entries of matplotlib's property getters (Artist.figure, asked of every
    # text the chart lays out, among them): no lookup of the chart layer reads the
    # KeyboardInterrupt as a missing attribute
    report = run_child(INTERRUPTS, "interrupt_in_lookups", tmp_path, LIMIT)
    assert report["getter_calls"] > 100 and report["points"] > 40
    assert report["lost"] == []
    assert len(report["unreached"]) <= 5
    assert len(report["converted"]) <= 3


def test_ctrl_c_ends_a_chart_waiting_for_the_turn(tmp_path):
    # the turn is held for 3 s by another thread (from 0.3 s before the signal); the wait looks
    # at signals every 20 ms, so it ends with the signal, well before the turn comes free (the
    # bound leaves room for a loaded machine)
    report = run_child(INTERRUPTS, "interrupt_wait", tmp_path, LIMIT)
    assert report["interrupt_after"] < 2.0


def test_ctrl_c_raised_inside_a_weakref_callback_is_dropped_by_python_in_our_calls_too(tmp_path):
    # The one form the package cannot see (docs/threads-fork-exit.md, Ctrl-C, names it): Python
    # drops an exception raised in a weakref callback and prints it; a callback run inside
    # one of our calls (load_mapping_table letting go of the keeper's old tables) loses the
    # KeyboardInterrupt as plain code does, and the call returns as usual
    report = run_child(INTERRUPTS, "interrupt_in_callback", tmp_path, LIMIT)
    expected = {"returned": True, "freed": True, "printed": True}
    assert report["plain"] == expected
    assert report["ours"] == expected
    assert report["callback_inside_our_call"] == [False, True]


def test_ctrl_c_that_matplotlibs_renderer_turns_into_its_own_error_ends_our_chart_alike(tmp_path):
    # The other form that section names: matplotlib's Agg renderer reports a failure in reading a
    # path's transform or clip box, a KeyboardInterrupt included, as a ValueError of its own
    # (matplotlib 3.11); a chart of ours ends as a caller's own figure does, with that error
    report = run_child(INTERRUPTS, "interrupt_in_converter", tmp_path, LIMIT)
    assert report["ours"] == report["plain"]
    assert set(report["plain"].values()) <= {
        "KeyboardInterrupt: ", "ValueError: Invalid affine transformation matrix",
        "ValueError: Invalid bounding box"}


def test_ctrl_c_beside_seven_daemon_drawers_ends_the_call_and_the_exit_cleanly(tmp_path):
    # the exit then meets the daemons anywhere in their charts and reports: no abort (the
    # child's status is checked), no KeyboardInterrupt lost
    report = run_child(INTERRUPTS, "interrupt", tmp_path, LIMIT)
    assert report["interrupt_after"] < 5
