"""The comparison scripts under bench/ run to the end at a tiny size.

They are run as an analyst runs them (a separate ``python`` process), with our rows and the
numpy/pandas rows only (the other libraries may or may not be installed where the tests run);
this checks that they finish, that our rows ran and that their checks against the numpy/pandas
results pass (the WOE floors must give exactly our values, the qcut bins our bin sizes), never
how fast anything is.  A script is skipped while the
module it times cannot be imported, or while the member it times is still a placeholder.
"""

import importlib
import os
import subprocess
import sys
from pathlib import Path

import pytest

BENCH = Path(__file__).resolve().parents[2] / "bench"

SCRIPTS = [
    ("compare_binning.py", "Orvane.WOE.Ordered_Bucketer"),
    ("compare_apply.py", "Orvane.WOE.Ordered_Bucketer"),
    ("compare_score_binning.py", "Orvane.Core.Cutpoint_Kit"),
    ("gains_table.py", "Orvane.Eval.Gains_Desk"),
    ("gains_cross.py", "Orvane.Eval.Gains_Desk"),
]


def _importable(module: str) -> bool:
    try:
        importlib.import_module(module)
    except ImportError:
        return False
    return True


@pytest.mark.parametrize("script, module", SCRIPTS, ids=[s for s, _ in SCRIPTS])
def test_script_runs_at_tiny_size(script, module):
    if not (BENCH / script).exists():
        pytest.skip(f"bench/{script} is not in this checkout")
    if not _importable(module):
        pytest.skip(f"{module} is not importable yet")
    env = dict(os.environ, MPLBACKEND="Agg")
    proc = subprocess.run(
        [sys.executable, str(BENCH / script), "--rows", "2000", "--features", "1",
         "--repeat", "1", "--timeout", "240", "--only", "ours,floor,pandas"],
        capture_output=True, text=True, timeout=300, env=env, cwd=str(BENCH.parent),
    )
    report = f"stdout:\n{proc.stdout}\nstderr:\n{proc.stderr[-4000:]}"
    assert proc.returncode == 0, report
    ours = [ln for ln in proc.stdout.splitlines() if ln.startswith("ours ")]
    assert ours, report
    failed = [ln for ln in ours if "| failed" in ln or "| timed out" in ln]
    if failed and all("NotImplementedError" in ln for ln in failed):
        pytest.skip(f"placeholder member in {module}: {failed[0]}")
    assert not failed, report
    assert "### Comparable results" in proc.stdout
    assert "MISMATCH" not in proc.stdout, report


# bench/chart_save.py prints a table of its own: one row per chart entry, ms per chart, and with
# --baseline-stage the older build's ms, the ratio of the best times and the median ratio of the
# rounds (both builds timed in child processes). Alone, every row is drawn; against a baseline,
# two rows (--charts) show the paired columns, the other rows staying out of the table.
CHART_ROWS = ["plot_woe_graph overall", "plot_woe_graph pooled", "plot_woe_graph clustered",
              "plot_woe_graph small_multiples", "export_woe_report", "Odds_Chart_Kit.plot_woe",
              "evaluate_performance", "evaluate_distribution", "plot_roc_curve"]
PAIRED_ROWS = ["plot_woe_graph small_multiples", "plot_roc_curve"]


@pytest.mark.parametrize("against_baseline", [False, True], ids=["alone", "baseline"])
def test_chart_save_runs_at_tiny_size(against_baseline):
    if not _importable("Orvane.WOE.Ordered_Bucketer"):
        pytest.skip("Orvane.WOE.Ordered_Bucketer is not importable yet")
    import Orvane

    # the smallest data every chart row draws from (one feature, a few rows per month group)
    args = [sys.executable, str(BENCH / "chart_save.py"), "--rows", "500", "--features", "1",
            "--repeat", "1"]
    rows = CHART_ROWS
    if against_baseline:
        # the build under test stands in for the older one: the ratio column is filled
        stage = os.path.dirname(os.path.dirname(os.path.abspath(Orvane.__file__)))
        rows = PAIRED_ROWS
        args += ["--baseline-stage", stage, "--rounds", "1", "--charts", ",".join(rows)]
    env = dict(os.environ, MPLBACKEND="Agg")
    proc = subprocess.run(args, capture_output=True, text=True, timeout=600, env=env,
                          cwd=str(BENCH.parent))
    report = f"stdout:\n{proc.stdout}\nstderr:\n{proc.stderr[-4000:]}"
    assert proc.returncode == 0, report
    lines = {ln[:40].rstrip(): ln[40:].split() for ln in proc.stdout.splitlines()}
    assert not (set(CHART_ROWS) - set(rows)) & set(lines), report
    for row in rows:
        assert row in lines, report
        numbers = [float(v) for v in lines[row]]
        assert len(numbers) == (4 if against_baseline else 1), report
        assert all(v > 0 for v in numbers), report


@pytest.mark.parametrize("stat", [[], ["--best"]], ids=["medians", "best"])
def test_pandas_lines_driver_runs_at_tiny_size(stat):
    """bench/pandas_lines.py times every case in a child process and prints a row for each."""
    script = BENCH / "pandas_lines.py"
    if not script.exists():
        pytest.skip("bench/pandas_lines.py is not in this checkout")
    for module in ("Orvane.Eval.Gains_Desk", "Orvane.WOE.Odds_Kit", "Orvane.WOE.Ordered_Bucketer"):
        if not _importable(module):
            pytest.skip(f"{module} is not importable yet")
    env = dict(os.environ, MPLBACKEND="Agg")
    proc = subprocess.run(
        [sys.executable, str(script), "--python", f"this={sys.executable}", "--rows", "3000",
         "--woe-rows", "3000", "--repeat", "1", "--rounds", "1", "--final-features", "3",
         "--final-rows", "600", *stat],
        capture_output=True, text=True, timeout=300, env=env, cwd=str(BENCH.parent),
    )
    report = f"stdout:\n{proc.stdout}\nstderr:\n{proc.stderr[-4000:]}"
    assert proc.returncode == 0, report
    rows = [ln.split()[0] for ln in proc.stdout.splitlines()[2:] if ln[:1].isalpha()]
    for case in ("gains", "run_binning", "woe", "final_3"):
        assert case in rows, report


def test_woe_keep_bins_driver_runs_at_tiny_size():
    """bench/woe_keep_bins.py times both forms at each feature count in a child process."""
    script = BENCH / "woe_keep_bins.py"
    if not script.exists():
        pytest.skip("bench/woe_keep_bins.py is not in this checkout")
    if not _importable("Orvane.WOE.Odds_Kit"):
        pytest.skip("Orvane.WOE.Odds_Kit is not importable yet")
    env = dict(os.environ, MPLBACKEND="Agg")
    proc = subprocess.run(
        [sys.executable, str(script), "--python", f"this={sys.executable}", "--rows", "500",
         "--features", "2,4", "--rounds", "1"],
        capture_output=True, text=True, timeout=300, env=env, cwd=str(BENCH.parent),
    )
    report = f"stdout:\n{proc.stdout}\nstderr:\n{proc.stderr[-4000:]}"
    assert proc.returncode == 0, report
    for case in ("keep 2", "drop 2", "keep 4", "drop 4"):
        assert f"| {case} features |" in proc.stdout, report


def test_chart_instructions_worker_and_dump_reading(tmp_path):
    """Outside valgrind callgrind's client requests do nothing: the worker draws a row to the
    end; the dumps of a row are read back as instructions per chart."""
    if not _importable("Orvane.WOE.Ordered_Bucketer"):
        pytest.skip("Orvane.WOE.Ordered_Bucketer is not importable yet")
    if not os.path.exists("/usr/include/valgrind/callgrind.h"):
        pytest.skip("valgrind's headers are not installed")
    sys.path.insert(0, str(BENCH))
    try:
        import chart_instructions
    finally:
        sys.path.remove(str(BENCH))
    lib = chart_instructions.build_helper(str(tmp_path))
    proc = subprocess.run([sys.executable, str(BENCH / "chart_instructions.py"), "--worker", lib,
                           "--rows", "500", "--features", "1", "--charts", "plot_roc_curve"],
                          capture_output=True, text=True, timeout=600,
                          env=dict(os.environ, MPLBACKEND="Agg"), cwd=str(BENCH.parent))
    assert proc.returncode == 0, proc.stderr[-4000:]
    (tmp_path / "cg.out.1").write_text("version: 1\ndesc: Trigger: Client Request: row8:2:plot_"
                                       "woe_graph pooled\nsummary: 3000\n")
    (tmp_path / "cg.out").write_text("desc: Trigger: Program termination\nsummary: 99\n")
    assert chart_instructions.counts(str(tmp_path)) == {"plot_woe_graph pooled": 1500.0}
