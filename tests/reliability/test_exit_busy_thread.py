"""A script whose daemon thread is inside a pooled native call when the interpreter exits.

CPython 3.11 ends a thread that asks for the GIL while the interpreter shuts down with
pthread_exit, whose unwind through native frames used to abort the process ("FATAL: exception
not rethrown", "terminate called without an active exception") or crash it. Each form runs in
fresh interpreters, a few times over (the fault showed in nearly every run), with this process's
environment, so a sanitizer run checks the subprocesses as well.
"""
import os
import subprocess
import sys
import textwrap

import pytest

RUNS = 5

# The thread loops over the call for ever; the main thread exits once the loop has gone round
# at least once, so the exit meets the thread inside the call (or between two calls).
LOOP = """
import threading, time
import numpy as np, pandas as pd
rng = np.random.default_rng(0)
{setup}
went_round = threading.Event()
def loop():
    while True:
        {call}
        went_round.set()
threading.Thread(target=loop, daemon=True).start()
went_round.wait(120)
time.sleep(0.2)
print("main exits")
"""

FORMS = {
    "calculate_psi": (
        """
from Orvane.Feature import Drift_Kit
a = pd.DataFrame({"v": rng.normal(size=200000)})
b = pd.DataFrame({"v": rng.normal(size=200000)})
""",
        'Drift_Kit.calculate_psi(a, b, "v")',
    ),
    "calculate_multivar_psi_two_sets": (
        """
from Orvane.Feature import Drift_Kit
cols = [f"v{i}" for i in range(12)]
a = pd.DataFrame(rng.normal(size=(50000, 12)), columns=cols)
b = pd.DataFrame(rng.normal(size=(50000, 12)), columns=cols)
""",
        "Drift_Kit.calculate_multivar_psi_two_sets(a, b, cols)",
    ),
    "MonotoneWOEBinner.fit(n_jobs=-1)": (
        """
from Orvane.WOE.Ordered_Bucketer import MonotoneWOEBinner
cols = [f"x{i}" for i in range(12)]
df = pd.DataFrame(rng.normal(size=(50000, 12)), columns=cols)
df["y"] = (rng.random(50000) < 0.2).astype(int)
""",
        'MonotoneWOEBinner(cols, "y").fit(df, n_jobs=-1)',
    ),
}


@pytest.mark.parametrize("form", FORMS)
def test_exit_while_a_daemon_thread_runs_pooled_work(form):
    setup, call = FORMS[form]
    script = textwrap.dedent(LOOP).format(setup=textwrap.dedent(setup), call=call)
    for run in range(RUNS):
        # the environment as it is (PYTHONPATH to the build under test, a sanitizer's preload)
        proc = subprocess.run([sys.executable, "-c", script], capture_output=True, text=True,
                              timeout=600, env=dict(os.environ))
        detail = f"run {run + 1} of {form}: exit status {proc.returncode}\n{proc.stderr[-3000:]}"
        assert proc.returncode == 0, detail
        assert "main exits" in proc.stdout, detail
