"""Where Model_Review_Suite spends its time, and what its fan-out holds in memory.

    python bench/review_suite.py [--rows 1000000] [--scores 5] [--repeat 3]
    python bench/review_suite.py --memory [--rows 1000000]

Time: ``model_perf_compare`` of a base score and challengers on one frame. Every call into
Gains_Desk's ``get_perf_summary`` is timed through a pass-through wrapper; the rest of the
call is the facade's own work (row masks, the selection of each score's rows and columns,
tagging, stacking, ordering). Goal: that rest stays under 10 % of the total.

Memory: one run of 12 groups x 3 subsets x 2 labels (an EvaluationPipeline grouping by a
12-value column and subsetting by 3 conditions, whose callable is the label fan-out
``multi_ylabel_wrapper`` over 2 labels of ``model_perf_compare``), and the same cells through
``multi_dim_eval`` with the evaluation grouped by that column. Each runs in a child process:
the frame is built, memory is settled (gc, malloc_trim) and the resident size read as the
baseline, the kernel's peak counter is reset, the run goes once, and the peak minus the
baseline is reported next to the frame's own size. Goal: at most two copies of the frame.
"""

from __future__ import annotations

import argparse
import json
import logging
import os
import subprocess
import sys
import time

import matplotlib

matplotlib.use("Agg")

import numpy as np  # noqa: E402
import pandas as pd  # noqa: E402

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from common import settle, status_kb  # noqa: E402

MB = 1024 * 1024


def make_frame(rows: int, scores: int, seed: int = 11) -> tuple[pd.DataFrame, list[str]]:
    rng = np.random.default_rng(seed)
    risk = rng.normal(size=rows)
    bad = (rng.random(rows) < 1 / (1 + np.exp(-(1.3 * risk - 2.2)))).astype(np.int64)
    data = {"bad": bad, "bad2": np.where(rng.random(rows) < 0.1, np.nan, bad ^ (rng.random(rows)
                                                                               < 0.05))}
    names = []
    for k in range(scores):
        noise = rng.normal(scale=0.5 + 0.3 * k, size=rows)
        s = 1 / (1 + np.exp(-(risk + noise)))
        s[rng.random(rows) < 0.01] = 0.0  # a few unscored rows
        names.append(f"score_{k}")
        data[names[-1]] = s
    data["grp12"] = rng.integers(0, 12, rows).astype(str)
    data["channel"] = rng.choice(["web", "app", "branch"], size=rows)
    for j in range(8):  # other columns an analyst's frame carries
        data[f"x{j}"] = rng.normal(size=rows)
    return pd.DataFrame(data), names


def time_compare(rows: int, scores: int, repeat: int) -> None:
    import Orvane.Eval.Review_Suite as rs

    df, names = make_frame(rows, scores)
    m = rs.Model_Review_Suite(df, "bad", names[1:], base_score=names[0])
    real = rs.get_perf_summary
    inside = [0.0]

    def timed(*a, **kw):
        t = time.perf_counter()
        try:
            return real(*a, **kw)
        finally:
            inside[0] += time.perf_counter() - t

    rs.get_perf_summary = timed
    runs = []
    for _ in range(repeat):
        inside[0] = 0.0
        t = time.perf_counter()
        out = m.model_perf_compare()
        total = time.perf_counter() - t
        runs.append((total, inside[0]))
    rs.get_perf_summary = real
    assert len(out) == scores
    total, called = sorted(runs)[len(runs) // 2]
    rest = total - called
    print(f"model_perf_compare: {scores} scores on {rows:,} rows x {df.shape[1]} columns, "
          f"median of {repeat}; load average {os.getloadavg()[0]:.1f}")
    print(f"  total                      {total:8.3f} s")
    print(f"  inside get_perf_summary    {called:8.3f} s  {called / total:6.1%}")
    print(f"  the facade's own steps     {rest:8.3f} s  {rest / total:6.1%}   (goal: < 10 %)")


# ---- memory -------------------------------------------------------------------------


def child(step: str, rows: int) -> dict:
    import Orvane.Eval.Review_Suite as rs

    logging.getLogger("Orvane.Eval.Review_Suite").disabled = True
    df, names = make_frame(rows, 2)
    frame_bytes = int(df.memory_usage(index=True, deep=True).sum())
    m = rs.Model_Review_Suite(df, "bad", names[1:], base_score=names[0])
    del df
    cond = {"all": "", "web": "channel == 'web'", "not_branch": "channel != 'branch'"}
    labels = ["bad", "bad2"]
    settle()
    base = status_kb("VmRSS")
    with open("/proc/self/clear_refs", "w") as f:
        f.write("5")
    t = time.perf_counter()
    if step == "pipeline":
        p = m.pipe().group_by("grp12", min_size=100).subset_by(cond, min_size=100)
        out = p.apply(m.multi_ylabel_wrapper, ylabels=labels)
    else:
        out = m.multi_dim_eval(cond, labels, ["grp12"], min_data_size=100)
    elapsed = time.perf_counter() - t
    peak = status_kb("VmHWM")
    return {"step": step, "frame_mb": frame_bytes / MB, "added_mb": (peak - base) / 1024,
            "seconds": elapsed, "rows_out": len(out)}


def memory(rows: int) -> None:
    print(f"12 groups x 3 subsets x 2 labels, model_perf_compare of 2 scores, {rows:,} rows")
    for step in ["pipeline", "multi_dim_eval"]:
        res = subprocess.run([sys.executable, __file__, "--child", step, "--rows", str(rows)],
                             capture_output=True, text=True, check=True)
        r = json.loads(res.stdout.strip().splitlines()[-1])
        print(f"  {step:15s} frame {r['frame_mb']:8.1f} MB   peak added {r['added_mb']:8.1f} MB "
              f"({r['added_mb'] / r['frame_mb']:4.2f} x frame)   {r['seconds']:7.1f} s   "
              f"{r['rows_out']} rows out")


def main() -> None:
    ap = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    ap.add_argument("--rows", type=int, default=1_000_000)
    ap.add_argument("--scores", type=int, default=5)
    ap.add_argument("--repeat", type=int, default=3)
    ap.add_argument("--memory", action="store_true")
    ap.add_argument("--child")
    args = ap.parse_args()
    if args.child:
        print(json.dumps(child(args.child, args.rows)))
    elif args.memory:
        memory(args.rows)
    else:
        time_compare(args.rows, args.scores, args.repeat)


if __name__ == "__main__":
    main()
