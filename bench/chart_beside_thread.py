"""A chart beside a busy Python thread: plot_woe_graph, ms per chart, alone and while another
thread of the same process runs Python without pause, in one or more staged builds.

    bench/.venv/bin/python bench/chart_beside_thread.py --stage build/a/stage --stage build/b/stage

Each build runs in a child process of its own (the builds in turn): a binner of --features
features on --rows rows is fitted untimed, one chart call is drawn untimed, then the call is
timed --repeat times alone (best and median) and --busy-repeat times with a thread that counts
in a Python loop until the call ends (best). A thread that gives up the GIL lets the busy thread
run for up to the interpreter's switch interval (5 ms) before it gets the GIL back, so the
chart's time there counts how often its own work lets the GIL go.
"""
from __future__ import annotations

import argparse
import json
import os
import statistics
import subprocess
import sys

CHILD = r"""
import json, os, sys, tempfile, threading, time
sys.path.insert(0, sys.argv[1])
import matplotlib
matplotlib.use("Agg")
import common
from Orvane.WOE.Ordered_Bucketer import MonotoneWOEBinner
rows, features, repeat, busy_repeat = map(int, sys.argv[2:6])
df, names = common.make_numeric_frame(rows, features)
b = MonotoneWOEBinner(names, "target", special_values=list(common.SPECIAL_VALUES) + [None])
b.fit(df)
folder = tempfile.TemporaryDirectory()  # removed at exit
out = folder.name
b.plot_woe_graph(out)
def timed():
    t = time.perf_counter()
    b.plot_woe_graph(out)
    return (time.perf_counter() - t) * 1000 / len(b._results)
alone = [timed() for _ in range(repeat)]
beside = []
for _ in range(busy_repeat):
    stop = threading.Event()
    def spin():
        n = 0
        while not stop.is_set():
            n += 1
    th = threading.Thread(target=spin)
    th.start()
    try:
        beside.append(timed())
    finally:
        stop.set()
        th.join()
print(json.dumps({"alone": alone, "beside": beside}))
"""


def main():
    p = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    p.add_argument("--stage", action="append", required=True,
                   help="a staged build's folder (repeat for each build)")
    p.add_argument("--rows", type=int, default=20_000)
    p.add_argument("--features", type=int, default=2)
    p.add_argument("--repeat", type=int, default=3)
    p.add_argument("--busy-repeat", type=int, default=1)
    a = p.parse_args()
    here = os.path.dirname(os.path.abspath(__file__))
    print(f"plot_woe_graph, {a.rows} rows, {a.features} features, ms per chart; "
          f"load average before {os.getloadavg()[0]:.1f}")
    print(f"{'build':<40}{'alone best':>12}{'median':>10}{'beside a busy thread':>22}{'x':>7}")
    for stage in a.stage:
        env = dict(os.environ, PYTHONPATH=stage, MPLBACKEND="Agg")
        run = subprocess.run([sys.executable, "-c", CHILD, here, str(a.rows), str(a.features),
                              str(a.repeat), str(a.busy_repeat)], env=env,
                             capture_output=True, text=True)
        if run.returncode != 0:
            raise SystemExit(f"{stage}: exit {run.returncode}\n{run.stderr[-3000:]}")
        got = json.loads(run.stdout.strip().splitlines()[-1])
        alone, beside = min(got["alone"]), min(got["beside"])
        print(f"{stage:<40}{alone:>12.1f}{statistics.median(got['alone']):>10.1f}"
              f"{beside:>22.1f}{beside / alone:>7.1f}")
    print(f"load average after {os.getloadavg()[0]:.1f}")


if __name__ == "__main__":
    main()
