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
        [sys.executable, str(BENCH / script), "--rows", "2000", "--features", "3",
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
