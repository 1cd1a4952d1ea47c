"""The README's "In a notebook" section, run as its cells: loading the binner selects Agg and
silences warnings for the process, so shown charts display nothing until `%matplotlib inline`
runs again after the imports; then each `to_show=True` chart displays once, whole."""
import json
import os
import pathlib
import subprocess
import sys

import pytest

pytestmark = pytest.mark.drawing


def test_inline_charts_come_back_after_the_imports():
    env = {k: v for k, v in os.environ.items() if k != "MPLBACKEND"}
    script = pathlib.Path(__file__).with_name("notebook_cells.py")
    run = subprocess.run([sys.executable, str(script)], env=env, capture_output=True, text=True,
                         timeout=300)
    assert run.returncode == 0, run.stderr
    got = json.loads(run.stdout.strip().splitlines()[-1])
    assert got["state"] == ["Agg", "ignore"]
    inline, imports, state, before, again, roc, grid, own = got["shown"]
    assert inline == imports == state == before == again == []  # Agg: nothing displays
    for cell in (roc, grid, own):  # one picture each, drawn
        assert len(cell) == 1 and cell[0] > 5000
