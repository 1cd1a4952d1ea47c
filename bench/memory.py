"""Peak resident memory of MonotoneWOEBinner.fit and apply_woe next to the frame's own size.

    python bench/memory.py --rows 10000000 --features 20

Each measurement runs in a child process of its own (a fresh interpreter), so one step's
memory cannot hide in another's. The child builds the synthetic numeric frame of
``common.make_numeric_frame`` (and, for apply_woe, fits the binner on it, untimed), frees what
it can (gc, malloc_trim), reads its resident size as the baseline, resets the kernel's peak
counter (/proc/self/clear_refs, Linux) and runs the step once; the peak (VmHWM) minus the
baseline is what the step added. Steps:

- fit, n_jobs=1 and n_jobs=-1 (one thread per core);
- apply_woe(df) (works on a copy of the frame, as documented) and apply_woe(df, inplace=True).

Goals printed beside the figures: fit adds at most 25 % of the frame; apply_woe adds at most
its output columns plus one column per thread (inplace; the default also copies the frame).
"""

from __future__ import annotations

import argparse
import json
import os
import subprocess
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import common  # noqa: E402
from common import settle, status_kb  # noqa: E402

MB = 1024 * 1024
STEPS = ["fit_1", "fit_all", "apply_copy", "apply_inplace"]


def child(step: str, rows: int, features: int) -> dict:
    import logging

    from Orvane.WOE.Ordered_Bucketer import MonotoneWOEBinner

    logging.getLogger("Orvane.WOE.Ordered_Bucketer").disabled = True
    df, names = common.make_numeric_frame(rows, features)
    frame_bytes = int(df.memory_usage(index=True, deep=True).sum())
    binner = MonotoneWOEBinner(names, common.TARGET, special_values=list(common.SPECIAL_VALUES))
    if step.startswith("apply"):
        binner.fit(df, n_jobs=-1)
    settle()
    base_kb = status_kb("VmRSS")
    with open("/proc/self/clear_refs", "w") as f:
        f.write("5")  # the peak (VmHWM) starts again from the current size
    t0 = time.perf_counter()
    out = None  # apply_woe's result stays alive until the peak is read
    if step == "fit_1":
        binner.fit(df, n_jobs=1)
    elif step == "fit_all":
        binner.fit(df, n_jobs=-1)
    elif step == "apply_copy":
        out = binner.apply_woe(df)
    else:
        out = binner.apply_woe(df, inplace=True)
    seconds = time.perf_counter() - t0
    peak_kb = status_kb("VmHWM")
    out_cols = len(names) if step.startswith("apply") else 0
    return {"step": step, "rows": rows, "features": features, "frame_mb": frame_bytes / MB,
            "base_mb": base_kb / 1024, "peak_mb": peak_kb / 1024,
            "added_mb": (peak_kb - base_kb) / 1024, "seconds": seconds,
            "threads": os.cpu_count() or 1, "out_cols": out_cols}


def goal_mb(r: dict) -> float:
    column_mb = r["rows"] * 8 / MB
    if r["step"].startswith("fit"):
        return 0.25 * r["frame_mb"]
    goal = (r["out_cols"] + r["threads"]) * column_mb
    if r["step"] == "apply_copy":
        goal += r["frame_mb"]  # the documented copy of the frame
    return goal


def main() -> None:
    p = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    p.add_argument("--rows", type=int, default=10_000_000)
    p.add_argument("--features", type=int, default=20)
    p.add_argument("--only", default="", help="comma-separated steps: " + ",".join(STEPS))
    p.add_argument("--json", default="")
    p.add_argument("--child", default="", help=argparse.SUPPRESS)
    a = p.parse_args()
    if a.child:
        print(json.dumps(child(a.child, a.rows, a.features)))
        return

    steps = [s for s in STEPS if not a.only or s in a.only.split(",")]
    results = []
    for step in steps:
        cmd = [sys.executable, os.path.abspath(__file__), "--child", step,
               "--rows", str(a.rows), "--features", str(a.features)]
        run = subprocess.run(cmd, capture_output=True, text=True)
        if run.returncode != 0:
            print(f"{step}: child failed ({run.returncode})\n{run.stderr[-2000:]}")
            continue
        results.append(json.loads(run.stdout.strip().splitlines()[-1]))

    print(common.machine_line(a.rows, a.features))
    print(f"{'step':<14}{'frame MB':>10}{'base MB':>10}{'peak MB':>10}{'added MB':>10}"
          f"{'added/frame':>13}{'goal MB':>10}{'time s':>9}")
    for r in results:
        g = goal_mb(r)
        flag = "" if r["added_mb"] <= g else "  over goal"
        print(f"{r['step']:<14}{r['frame_mb']:>10.0f}{r['base_mb']:>10.0f}{r['peak_mb']:>10.0f}"
              f"{r['added_mb']:>10.0f}{r['added_mb'] / r['frame_mb']:>12.0%} {g:>9.0f}"
              f"{r['seconds']:>9.1f}{flag}")
    if a.json:
        with open(a.json, "w") as f:
            json.dump(results, f, indent=2)


if __name__ == "__main__":
    main()
