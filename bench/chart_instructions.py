"""Chart entries in instructions: ours beside an older build, each chart counted under callgrind.

    PYTHONPATH=build/<name>/stage python bench/chart_instructions.py \\
        --baseline-stage /path/to/an/older/build/stage [--rows 100000] [--charts a,b]

Wall time on a shared machine moves by a third between minutes (chart_save.py measures both
builds seconds apart for that reason, and a small chart's ratio still moves by 0.2 between
runs). An instruction count does not: the same build, data and hash seed give the same count
whatever else the machine runs, to a few parts in a thousand. Each build runs in one child
process under `valgrind --tool=callgrind` with PYTHONHASHSEED=0, the data of chart_save.py
set up untimed, then every chart row of chart_save.py drawn once untimed (fonts, caches) and
once counted: the counts are zeroed just before the call and dumped just after it, through
callgrind's client requests (a small C helper compiled here with `cc` against
valgrind/callgrind.h). A row's figure is the instructions of one call divided by the charts it
draws, Python's garbage collector run to the end before it so that both builds start from the
same state. Instructions are not seconds (a cache miss counts once), but the chart layer's
work is the interpreter's: the ratio follows chart_save.py's on a quiet machine.

Needs valgrind with its headers (Debian's valgrind package) and a C compiler; a full run at the
default size takes 15-25 minutes on two cores.
"""
from __future__ import annotations

import argparse
import ctypes
import gc
import glob
import os
import re
import subprocess
import sys
import tempfile

HELPER = r"""
#include <valgrind/callgrind.h>
void chart_zero(void) { CALLGRIND_ZERO_STATS; }
void chart_dump(const char *name) { CALLGRIND_DUMP_STATS_AT(name); }
"""


def build_helper(folder):
    src, lib = os.path.join(folder, "cg_helper.c"), os.path.join(folder, "cg_helper.so")
    with open(src, "w") as f:
        f.write(HELPER)
    subprocess.run(["cc", "-O1", "-shared", "-fPIC", "-o", lib, src], check=True)
    return lib


def worker(lib, rows, features, wanted):
    """Child under callgrind: each chart row drawn once untimed, then once between a zero and a
    dump of the counts named after the row."""
    sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
    import matplotlib

    matplotlib.use("Agg")
    import contextlib
    import matplotlib.pyplot as plt
    import chart_save

    helper = ctypes.CDLL(lib)
    with tempfile.TemporaryDirectory() as tmp, contextlib.redirect_stdout(sys.stderr):
        table = chart_save.charts(rows, features, tmp)
        for i, (name, (fn, k)) in enumerate(table.items()):
            if wanted and name not in wanted:
                continue
            fn()
            plt.close("all")
            gc.collect()
            helper.chart_zero()
            fn()
            helper.chart_dump(f"row{i}:{k}:{name}".encode())
            plt.close("all")


def counts(folder):
    """{row name: instructions per chart} from the dumps callgrind wrote into `folder`."""
    out = {}
    for path in glob.glob(os.path.join(folder, "cg.out*")):
        with open(path, errors="replace") as f:
            text = f.read()
        trigger = re.search(r"^desc: Trigger: Client Request: row\d+:(\d+):(.*)$", text, re.M)
        total = re.search(r"^(?:summary|totals): (\d+)", text, re.M)
        if trigger and total:
            out[trigger.group(2)] = int(total.group(1)) / int(trigger.group(1))
    return out


def run_build(stage, lib, args, folder):
    env = dict(os.environ, PYTHONHASHSEED="0", OPENBLAS_NUM_THREADS="1", MPLBACKEND="Agg")
    if stage:
        env["PYTHONPATH"] = stage
    cmd = ["valgrind", "--tool=callgrind", "--callgrind-out-file=" + os.path.join(folder, "cg.out"),
           sys.executable, os.path.abspath(__file__), "--worker", lib, "--rows", str(args.rows),
           "--features", str(args.features)]
    if args.charts:
        cmd += ["--charts", args.charts]
    return subprocess.Popen(cmd, env=env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)


def main():
    p = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    p.add_argument("--rows", type=int, default=100000)
    p.add_argument("--features", type=int, default=8)
    p.add_argument("--baseline-stage", help="an older build's stage folder, counted beside ours")
    p.add_argument("--charts", help="only these rows (comma-separated)")
    p.add_argument("--worker", help=argparse.SUPPRESS)
    args = p.parse_args()
    wanted = set(args.charts.split(",")) if args.charts else set()
    if args.worker:
        worker(args.worker, args.rows, args.features, wanted)
        return
    with tempfile.TemporaryDirectory() as tmp:
        lib = build_helper(tmp)
        builds = [("ours", None)] + ([("baseline", args.baseline_stage)] if args.baseline_stage
                                     else [])
        folders = {name: os.path.join(tmp, name) for name, _ in builds}
        procs = []
        for name, stage in builds:
            os.makedirs(folders[name])
            procs.append(run_build(stage, lib, args, folders[name]))
        for proc in procs:
            proc.wait()
        found = {name: counts(folders[name]) for name, _ in builds}
    print(f"{args.rows} rows x {args.features} features, Python {sys.version.split()[0]}; "
          "millions of instructions per chart, PYTHONHASHSEED=0")
    head = f"{'chart':40} {'ours':>10}"
    if args.baseline_stage:
        head += f" {'baseline':>10} {'ours/baseline':>14}"
    print(head)
    for name, n in found["ours"].items():
        line = f"{name:40} {n / 1e6:10.1f}"
        if args.baseline_stage and name in found["baseline"]:
            b = found["baseline"][name]
            line += f" {b / 1e6:10.1f} {n / b:14.2f}"
        print(line)


if __name__ == "__main__":
    main()
