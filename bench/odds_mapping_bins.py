"""Loading and applying a stored mapping table as its bin count grows.

    python bench/odds_mapping_bins.py --bins 1000,10000,100000,1000000 --rows 1000000 \
        [--baseline /path/to/older/build/stage]

For each bin count one variable's right-closed mapping table ("(-inf, 1.0]", "(1.0, 2.0]", ...,
"(k-1, inf]") is written to a CSV file (untimed), then timed in one run:

- ``ours``: ``Odds_Keeper.load_mapping_table(path)`` (the file read and checked), then
  ``Odds_Kit.mapping_woe`` of ``--rows`` uniform values on the loaded table;
- ``before`` (with ``--baseline``): the same calls on another staged build (for instance one
  made from an earlier commit), so a change is measured against what it replaces in one run;
- ``floor``: pandas ``read_csv`` (C engine, no checks) and numpy ``searchsorted`` + ``take``
  on the parsed upper edges.

Each variant runs in its own ``python`` process (a fresh import of its build), with a time limit.
Checks: ours gives the floor's WOE on every row. The growth columns show how the time grows per
step of the bin count: about the step itself for n log n work, its square for a search per edge.
"""

from __future__ import annotations

import argparse
import json
import os
import subprocess
import sys
import tempfile
import time

import numpy as np
import pandas as pd

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import common  # noqa: E402


def write_table(path: str, bins: int) -> None:
    edges = np.arange(1, bins, dtype=np.float64)
    lo = np.concatenate([[-np.inf], edges])
    hi = np.concatenate([edges, [np.inf]])
    pd.DataFrame({
        "BIN_NUM": np.arange(bins),
        "BIN_RANGE": [f"({a}, {b}]" for a, b in zip(lo.tolist(), hi.tolist())],
        "N": 1,
        "WOE": np.round(np.sin(np.arange(bins)), 6),
        "VAR": "x",
    }).to_csv(path, index=False)


def make_rows(rows: int, bins: int, seed: int) -> np.ndarray:
    return np.random.default_rng(seed).uniform(-1.0, bins + 1.0, rows)


def child(args) -> None:
    """One timed variant, run in its own process; prints one JSON line."""
    import logging

    logging.getLogger().setLevel(logging.ERROR)
    data = pd.DataFrame({"x": make_rows(args.rows, args.nbins, args.seed)})
    if args.variant == "floor":
        t0 = time.perf_counter()
        table = pd.read_csv(args.table)
        t1 = time.perf_counter()
        uppers = np.array([float(s.split(",")[1].strip(" ]")) for s in table["BIN_RANGE"]])
        woe = np.take(table["WOE"].to_numpy(), np.searchsorted(uppers, np.round(
            data["x"].to_numpy(), 5), side="left"))
        t2 = time.perf_counter()
    else:
        import Orvane.WOE.Odds_Keeper as keeper
        import Orvane.WOE.Odds_Kit as kit

        t0 = time.perf_counter()
        varlist, woe_dict = keeper.load_mapping_table(args.table)
        t1 = time.perf_counter()
        woe = kit.mapping_woe(data, varlist, woe_dict["x"])["x_woe"].to_numpy()
        t2 = time.perf_counter()
    print(json.dumps({"load": t1 - t0, "apply": t2 - t1,
                      "digest": float(np.nansum(woe * np.arange(1, len(woe) + 1) % 97))}))


def run_variant(variant: str, table: str, bins: int, args, stage: str | None) -> dict:
    env = dict(os.environ)
    if stage:
        env["PYTHONPATH"] = stage + os.pathsep + env.get("PYTHONPATH", "")
    cmd = [sys.executable, os.path.abspath(__file__), "--child", "--variant", variant,
           "--table", table, "--nbins", str(bins), "--rows", str(args.rows),
           "--seed", str(args.seed)]
    try:
        out = subprocess.run(cmd, env=env, capture_output=True, text=True, timeout=args.timeout)
    except subprocess.TimeoutExpired:
        return {"status": f"timed out after {args.timeout:g} s"}
    if out.returncode != 0:
        return {"status": "failed: " + (out.stderr.strip().splitlines() or ["?"])[-1]}
    return json.loads(out.stdout.strip().splitlines()[-1])


def main() -> int:
    p = argparse.ArgumentParser(description=__doc__,
                                formatter_class=argparse.RawDescriptionHelpFormatter)
    p.add_argument("--bins", default="1000,10000,100000,1000000")
    p.add_argument("--rows", type=int, default=1_000_000)
    p.add_argument("--seed", type=int, default=7)
    p.add_argument("--timeout", type=float, default=900.0)
    p.add_argument("--baseline", help="staged build tree timed as 'before'")
    p.add_argument("--child", action="store_true", help=argparse.SUPPRESS)
    p.add_argument("--variant", help=argparse.SUPPRESS)
    p.add_argument("--table", help=argparse.SUPPRESS)
    p.add_argument("--nbins", type=int, help=argparse.SUPPRESS)
    args = p.parse_args()
    if args.child:
        child(args)
        return 0
    counts = [int(b) for b in args.bins.split(",")]
    variants = [("ours", None)] + ([("before", args.baseline)] if args.baseline else [])
    variants.append(("floor", None))
    print(common.machine_line(args.rows, 1))
    print(f"\n### Loading a mapping table of k bins and mapping {args.rows} rows\n")
    print("| bins | variant | load s | apply s | total s | total / ours | growth per step |")
    print("|---|---|---|---|---|---|---|")
    ok = True
    last: dict[str, float] = {}
    with tempfile.TemporaryDirectory() as folder:
        for bins in counts:
            table = os.path.join(folder, f"map_{bins}.csv")
            write_table(table, bins)
            results = {name: run_variant(name, table, bins, args, stage)
                       for name, stage in variants}
            ours = results["ours"]
            for name, _ in variants:
                r = results[name]
                if "status" in r:
                    print(f"| {bins} | {name} | | | | | {r['status']} |")
                    continue
                total = r["load"] + r["apply"]
                ratio = total / (ours["load"] + ours["apply"]) if "load" in ours else float("nan")
                growth = f"{total / last[name]:.1f}x" if name in last else ""
                last[name] = total
                print(f"| {bins} | {name} | {r['load']:.3f} | {r['apply']:.3f} | {total:.3f} "
                      f"| {ratio:.2f} | {growth} |")
            same = "digest" in ours and ours["digest"] == results["floor"].get("digest")
            ok &= same
            print(f"| {bins} | check | ours equals the floor: {'yes' if same else 'MISMATCH'} "
                  "| | | | |")
    return 0 if ok else 1


if __name__ == "__main__":
    sys.exit(main())
