"""woe_transformation with its bin columns kept, on two pandas lines and one or two builds in one run.

    python bench/woe_keep_bins.py --python 2.3=/work/venv2/bin/python \
        --python 3.1=/work/venv3/bin/python --build new=build/x/stage --build old=../main/stage

Times ``woe_transformation(df, features, "target", nbins=5, drop_bin_info=False)`` on
``--rows`` rows (20 000) of float64 features without a missing value (so no row is dropped
and every variable's columns stay in the frame) at each feature count of ``--features``
(50 and 300), and the default form (``drop_bin_info=True``) beside it for scale. Each
(interpreter, build) pair runs in a child process of its own, the pairs in turn for
``--rounds`` rounds; prints the best round per case (one call each), each later pandas line
over the first per build, and each build over the first per pandas line. A cost that grows
with the square of the feature count shows as a ratio 300 / 50 well above 6.
"""

from __future__ import annotations

import argparse
import json
import logging
import os
import subprocess
import sys
import time

# the --python/--build pairs and the rounds over them, as pandas_lines.py reads and runs them
from pandas_lines import pythons_and_builds, run_rounds


def make_frame(rows: int, features: int):
    import numpy as np
    import pandas as pd

    rng = np.random.default_rng(7)
    x = rng.normal(size=(rows, features))
    logit = -2.0 + 0.1 * x.sum(axis=1) / np.sqrt(features) * 3
    cols = {f"f{i}": x[:, i] for i in range(features)}
    cols["target"] = (rng.random(rows) < 1 / (1 + np.exp(-logit))).astype(np.int64)
    return pd.DataFrame(cols), [f"f{i}" for i in range(features)]


def cases(features: list[int]) -> list[str]:
    return [f"{form} {k}" for k in features for form in ("keep", "drop")]


def child(rows: int, features: list[int]) -> dict:
    import pandas as pd

    from Orvane.WOE.Odds_Kit import woe_transformation

    logging.disable(logging.CRITICAL)
    out = {"pandas": pd.__version__}
    for k in features:
        df, names = make_frame(rows, k)
        for form, drop in (("keep", False), ("drop", True)):
            t0 = time.perf_counter()
            res = woe_transformation(df, names, "target", nbins=5, drop_bin_info=drop)
            out[f"{form} {k}"] = time.perf_counter() - t0
            out[f"{form} {k} blocks"] = res[0]["TRAIN"]._mgr.nblocks
            del res
    return out


def run_child(python: str, stage: str, args) -> dict:
    path = os.pathsep.join(os.path.abspath(p) for p in stage.split(os.pathsep) if p)
    env = dict(os.environ, PYTHONPATH=path, MPLBACKEND="Agg")
    cmd = [python, os.path.abspath(__file__), "--child", "--rows", str(args.rows),
           "--features", args.features]
    res = subprocess.run(cmd, env=env, capture_output=True, text=True, check=True)
    return json.loads(res.stdout.strip().splitlines()[-1])


def main(argv=None) -> int:
    ap = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    ap.add_argument("--python", action="append", default=[], help="LABEL=interpreter")
    ap.add_argument("--build", action="append", default=[], help="NAME=stage folder")
    ap.add_argument("--rows", type=int, default=20_000)
    ap.add_argument("--features", default="50,300", help="feature counts, comma-separated")
    ap.add_argument("--rounds", type=int, default=3)
    ap.add_argument("--child", action="store_true", help=argparse.SUPPRESS)
    args = ap.parse_args(argv)
    counts = [int(k) for k in args.features.split(",") if k]
    if args.child:
        print(json.dumps(child(args.rows, counts)))
        return 0
    pythons, builds = pythons_and_builds(args)
    keys = [(p, b) for p in pythons for b in builds]
    got, load = run_rounds(keys, args.rounds, lambda py, build: run_child(py, build, args))
    names = cases(counts)
    best = {k: {c: min(r[c] for r in got[k]) for c in names} for k in keys}
    print(f"rows={args.rows} nbins=5 rounds={args.rounds} (best round) cores={os.cpu_count()} "
          f"load average {load[0]:.1f} before, {load[1]:.1f} after")
    print("| case | " + " | ".join(f"{p[0]} {b[0]} (s)" for p, b in keys) + " |")
    print("|---|" + "---:|" * len(keys))
    for c in names:
        blocks = [got[k][0][c + " blocks"] for k in keys]
        print(f"| {c} features | " + " | ".join(
            f"{best[k][c]:.2f} ({n} blocks)" for k, n in zip(keys, blocks)) + " |")
    for b in builds:
        for p in pythons[1:]:
            ratios = ", ".join(f"{c}: {best[(p, b)][c] / best[(pythons[0], b)][c]:.2f}"
                               for c in names)
            print(f"build {b[0]}, pandas {p[0]} / {pythons[0][0]}: {ratios}")
        for p in pythons:
            growth = ", ".join(
                f"{form} {counts[-1]} / {counts[0]}: "
                f"{best[(p, b)][f'{form} {counts[-1]}'] / best[(p, b)][f'{form} {counts[0]}']:.1f}"
                for form in ("keep", "drop"))
            print(f"build {b[0]}, pandas {p[0]}: {growth}")
    for b in builds[1:]:
        for p in pythons:
            ratios = ", ".join(f"{c}: {best[(p, b)][c] / best[(p, builds[0])][c]:.2f}"
                               for c in names)
            print(f"pandas {p[0]}, build {b[0]} / {builds[0][0]}: {ratios}")
    print("pandas versions:", {f"{p[0]} {b[0]}": got[(p, b)][0]["pandas"] for p, b in keys})
    return 0


if __name__ == "__main__":
    raise SystemExit(main())
