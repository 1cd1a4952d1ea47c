"""Where select_sample_seed spends its time.

Each seed costs one stratified split of the in-time rows and one PerformanceEvaluator run over
train, validation and out-of-time rows (score curves, their chart grid, one gains table per
dataset). This script times the whole search over the seeds and, for the same seeds, the split
alone and the evaluation alone, so the per-seed cost can be read by step.

    python bench/sample_seed.py [--rows 100000] [--seeds 50]
"""

from __future__ import annotations

import argparse
import time

import matplotlib

matplotlib.use("Agg")

import numpy as np  # noqa: E402
import pandas as pd  # noqa: E402


def make_frame(rows: int) -> pd.DataFrame:
    rng = np.random.default_rng(7)
    target = (rng.random(rows) < 0.1).astype(np.int64)
    score = 1 / (1 + np.exp(-(rng.normal(size=rows) + 1.2 * target)))
    flag = np.where(rng.random(rows) < 0.8, 1, 2)
    return pd.DataFrame({"score": score, "target": target, "flag": flag})


def main() -> None:
    ap = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    ap.add_argument("--rows", type=int, default=100_000)
    ap.add_argument("--seeds", type=int, default=50)
    args = ap.parse_args()

    from Orvane.Eval.Gains_Desk import PerformanceEvaluator
    from Orvane.Sample.Cohort_Divide import CohortDivider, select_sample_seed

    df = make_frame(args.rows)
    seeds = (3000, 3000 + args.seeds)

    t0 = time.perf_counter()
    out = select_sample_seed(df, "flag", "score", "target", seed_range=seeds)
    total = time.perf_counter() - t0
    assert len(out) == 3 * args.seeds

    split_t = eval_t = 0.0
    in_time = df.loc[df["flag"].isin([1])]
    oot = df.loc[df["flag"].isin([2])]
    for seed in range(*seeds):
        t = time.perf_counter()
        dev, val = CohortDivider(test_size=0.3, random_state=seed).split_df(in_time, "target")
        split_t += time.perf_counter() - t
        t = time.perf_counter()
        ev = PerformanceEvaluator(tgt_name="target", scr_name="score")
        ev.add_dataset("train", dev).add_dataset("validation", val).add_dataset("oot", oot)
        ev.evaluate(to_show=False, display=False)
        eval_t += time.perf_counter() - t

    n = args.seeds
    print(f"select_sample_seed: {n} seeds on {args.rows:,} rows")
    print(f"  total           {total:8.2f} s   {total / n * 1000:8.1f} ms per seed")
    print(f"  split alone     {split_t:8.2f} s   {split_t / n * 1000:8.1f} ms per seed")
    print(f"  evaluate alone  {eval_t:8.2f} s   {eval_t / n * 1000:8.1f} ms per seed")
    rest = total - split_t - eval_t
    print(f"  the rest        {rest:8.2f} s   (row selection, tagging, stacking, progress bar)")


if __name__ == "__main__":
    main()
