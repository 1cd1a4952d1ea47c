"""A target given as one column of two dimensions is read as that column: calc_roc on 10^6
rows with an (n, 1) target costs memory linear in n (broadcast against the n scores it would
be an n x n table, 8 TB), and gives the table of the one-dimensional call.

The call runs in a child process, whose peak resident memory is read after it."""
import json
import subprocess
import sys
import textwrap

_N = 1_000_000
# Bytes per row the call may add to the child's peak: a few float64 copies of the two
# columns and a sort. A rows x rows table would need 8 * n bytes per row.
_BYTES_PER_ROW = 200

_CHILD = textwrap.dedent("""
    import json, resource, sys
    import numpy as np
    import pandas as pd
    from Orvane.Eval import score_curves as sc

    n = int(sys.argv[1])
    rng = np.random.default_rng(3)
    y = (rng.random(n) < 0.3).astype(np.int64)
    s = np.round(rng.random(n) * 1000) / 1000  # a thousand thresholds
    flat = sc.calc_roc(y, s)  # the libraries' own first-call memory before the mark
    before = resource.getrusage(resource.RUSAGE_SELF).ru_maxrss
    column = sc.calc_roc(y.reshape(-1, 1), s)
    after = resource.getrusage(resource.RUSAGE_SELF).ru_maxrss
    pd.testing.assert_frame_equal(column, flat)
    print(json.dumps({"grown_kb": after - before}))
""")


def test_calc_roc_on_an_n_by_1_target_uses_memory_linear_in_n():
    run = subprocess.run([sys.executable, "-c", _CHILD, str(_N)], capture_output=True,
                         text=True, timeout=300)
    assert run.returncode == 0, run.stderr[-2000:]
    grown = json.loads(run.stdout.strip().splitlines()[-1])["grown_kb"] * 1024
    assert grown < _BYTES_PER_ROW * _N, f"peak grew by {grown / 2**20:.0f} MiB"
