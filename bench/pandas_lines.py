"""Label columns and result tables on two pandas lines, for one or two builds, in one run.

    python bench/pandas_lines.py --python 2.3=/path/venv/bin/python \
        --python 3.1=/path/venv3/bin/python --build new=build/x/stage --build old=../main/stage

Times, for each interpreter and each build (each pair in a child process of its own, the
pairs taken in turn, ``--rounds`` times, so a change in the machine's load falls on all of
them alike):
- ``get_gains_table``: one score of ``--rows`` rows (5 % missing), ten bins;
- ``run_binning``: the same score, ten bins, a number and a label written for every row;
- ``woe_transformation``: ``--woe-rows`` rows x 20 features, ten bins each;
- ``get_final_bins``: a binner fitted on ``--final-rows`` rows (5 000) of 100 and of 300
  features (``--final-features``; a missing bin and two special values each); the figure is
  milliseconds per feature.
Prints the median of the rounds per case (``--best``: the best call of every round, each timed
with the release of its result, and the best round) and the ratio of each later interpreter to the
first, per build; and, with two builds, each build against the first on each interpreter.

``--script NAME [ARGS...]`` instead runs another bench script (``gains_table.py`` ...) with
each interpreter in turn, the same arguments, and prints each output under its pandas line.
"""

from __future__ import annotations

import argparse
import json
import logging
import os
import statistics
import subprocess
import sys
import time

HERE = os.path.dirname(os.path.abspath(__file__))
def cases(final_features: list[int]) -> list[str]:
    return ["gains", "run_binning", "woe"] + [f"final_{k}" for k in final_features]


def call_and_drop(fn) -> float:
    """Seconds of one call and of letting its result go (as in a median run, where each call
    but the first also drops the result before it)."""
    t0 = time.perf_counter()
    out = fn()
    del out
    return time.perf_counter() - t0


def child(rows: int, woe_rows: int, repeat: int, final_rows: int,
          final_features: list[int], best: bool) -> dict:
    import numpy as np
    import pandas as pd

    sys.path.insert(0, HERE)
    import common

    from Orvane.Core.Cutpoint_Kit import run_binning
    from Orvane.Eval.Gains_Desk import get_gains_table
    from Orvane.WOE.Odds_Kit import woe_transformation
    from Orvane.WOE.Ordered_Bucketer import MonotoneWOEBinner

    logging.disable(logging.CRITICAL)
    frame, names = common.make_scores(rows, 1)
    frame = frame.rename(columns={names[0]: "score"})
    wide, feats = common.make_numeric_frame(woe_rows, 20)

    def final(k):
        df, fs = common.make_numeric_frame(final_rows, k, seed=k)
        b = MonotoneWOEBinner(fs, "target", special_values=[-999, -1, None])
        b.fit(df)
        return lambda: b.get_final_bins(), 1000.0 / k

    runs = {
        "gains": (lambda: get_gains_table(frame.copy(), "target", score="score", nbins=10), 1.0),
        "run_binning": (lambda: run_binning(frame.copy(), "score", nbins=10), 1.0),
        "woe": (lambda: woe_transformation(wide, feats, "target", nbins=10), 1.0),
    }
    for k in final_features:
        runs[f"final_{k}"] = final(k)
    out = {"pandas": pd.__version__, "numpy": np.__version__, "stack": common.stack()}
    for name, (fn, scale) in runs.items():
        fn()  # warm-up
        if best:
            t = min(call_and_drop(fn) for _ in range(repeat))
        else:
            t, _ = common.median_time(fn, repeat)
        out[name] = t * scale
    return out


def search_path(stage: str) -> str:
    return os.pathsep.join(os.path.abspath(p) for p in stage.split(os.pathsep) if p)


def run_child(python: str, stage: str, args) -> dict:
    env = dict(os.environ, PYTHONPATH=search_path(stage), MPLBACKEND="Agg")
    cmd = [python, os.path.abspath(__file__), "--child", "--rows", str(args.rows),
           "--woe-rows", str(args.woe_rows), "--repeat", str(args.repeat),
           "--final-rows", str(args.final_rows), "--final-features", args.final_features]
    if args.best:
        cmd.append("--best")
    res = subprocess.run(cmd, env=env, capture_output=True, text=True, check=True)
    return json.loads(res.stdout.strip().splitlines()[-1])


def pairs(items: list[str], what: str) -> list[tuple[str, str]]:
    out = []
    for s in items:
        name, sep, value = s.partition("=")
        if not sep:
            raise SystemExit(f"--{what} takes NAME=VALUE, got {s!r}")
        out.append((name, value))
    return out


def pythons_and_builds(args) -> tuple[list[tuple[str, str]], list[tuple[str, str]]]:
    """The --python and --build pairs, each defaulting to this interpreter and PYTHONPATH."""
    pythons = pairs(args.python, "python") or [("this", sys.executable)]
    builds = pairs(args.build, "build") or [("this", os.environ.get("PYTHONPATH", "."))]
    return pythons, builds


def run_rounds(keys, rounds: int, run) -> tuple[dict, list[float]]:
    """Each (python, build) key run in turn for `rounds` rounds: its results, and the load
    average before and after."""
    got: dict = {k: [] for k in keys}
    load = [os.getloadavg()[0]]
    for _ in range(rounds):
        for k in keys:
            got[k].append(run(k[0][1], k[1][1]))
    load.append(os.getloadavg()[0])
    return got, load


def run_script(pythons, builds, script: list[str]) -> None:
    stage = builds[0][1]
    for label, python in pythons:
        env = dict(os.environ, PYTHONPATH=search_path(stage), MPLBACKEND="Agg")
        print(f"===== {script[0]} on pandas line {label} ({python}), build {builds[0][0]}")
        sys.stdout.flush()
        subprocess.run([python, os.path.join(HERE, script[0]), *script[1:]], env=env, check=False)


def main(argv=None) -> int:
    ap = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    ap.add_argument("--python", action="append", default=[], help="LABEL=interpreter")
    ap.add_argument("--build", action="append", default=[], help="NAME=stage folder")
    ap.add_argument("--rows", type=int, default=10_000_000)
    ap.add_argument("--woe-rows", type=int, default=1_000_000)
    ap.add_argument("--repeat", type=int, default=3)
    ap.add_argument("--rounds", type=int, default=3)
    ap.add_argument("--final-rows", type=int, default=5000)
    ap.add_argument("--final-features", default="100,300", help="feature counts, comma-separated")
    ap.add_argument("--best", action="store_true",
                    help="best call and best round in place of medians (a loaded machine)")
    ap.add_argument("--child", action="store_true", help=argparse.SUPPRESS)
    ap.add_argument("--script", nargs=argparse.REMAINDER)
    args = ap.parse_args(argv)
    finals = [int(k) for k in args.final_features.split(",") if k]
    if args.child:
        print(json.dumps(child(args.rows, args.woe_rows, args.repeat, args.final_rows, finals,
                               args.best)))
        return 0
    names = cases(finals)
    pythons, builds = pythons_and_builds(args)
    if args.script:
        run_script(pythons, builds, args.script)
        return 0
    keys = [(p, b) for p in pythons for b in builds]
    got, load = run_rounds(keys, args.rounds, lambda py, build: run_child(py, build, args))
    print(f"rows={args.rows} woe_rows={args.woe_rows}x20 repeat={args.repeat} "
          f"rounds={args.rounds} ({'best' if args.best else 'medians'}) cores={os.cpu_count()} "
          f"load average {load[0]:.1f} before, {load[1]:.1f} after")
    pick = min if args.best else statistics.median
    med = {k: {c: pick([r[c] for r in got[k]]) for c in names} for k in keys}
    head = "".join(f"{f'{p[0]} {b[0]}':>14}" for p, b in keys)
    # each column's stack: the pandas and whether pyarrow keeps its text
    print("stacks: " + "; ".join(f"{p[0]} {b[0]} = {got[(p, b)][0]['stack']}" for p, b in keys))
    print(f"{'case':<22}{head}")
    for c in names:
        unit = "ms/feature" if c.startswith("final_") else "s"
        print(f"{c + ' (' + unit + ')':<22}" + "".join(f"{med[k][c]:>14.4f}" for k in keys))
    base_py = pythons[0]
    for b in builds:
        for p in pythons[1:]:
            ratios = " ".join(f"{c} {med[(p, b)][c] / med[(base_py, b)][c]:.2f}" for c in names)
            print(f"build {b[0]}: pandas {p[0]} / {base_py[0]}: {ratios}")
    for b in builds[1:]:
        for p in pythons:
            ratios = " ".join(f"{c} {med[(p, b)][c] / med[(p, builds[0])][c]:.2f}" for c in names)
            print(f"pandas {p[0]}: build {b[0]} / {builds[0][0]}: {ratios}")
    return 0


if __name__ == "__main__":
    raise SystemExit(main())
