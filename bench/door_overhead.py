"""What the argument door costs on input that is already canonical (float64 numbers, an int
0/1 target): per-call times of entries whose arguments pass the door, on float64 frames.

Run it once per build in one shell run to compare a build without the door with one with it,
e.g.:
    for p in build/old/stage build/new/stage; do PYTHONPATH=$p python bench/door_overhead.py; done
Each row is the median of --repeat calls, in milliseconds; `calls/s` rows time a tiny frame,
where the door's own work is largest relative to the entry's, and so does the last row
(calc_roc on 100 float64 rows, the best of 7 rounds of 300 calls, in microseconds).
"""
import logging
import os
import sys
import timeit

import numpy as np
import pandas as pd

sys.path.insert(0, os.path.dirname(__file__))
from common import median_time  # noqa: E402


def main():
    import argparse
    ap = argparse.ArgumentParser(description=__doc__)
    ap.add_argument("--rows", type=int, default=200_000)
    ap.add_argument("--features", type=int, default=20)
    ap.add_argument("--repeat", type=int, default=7)
    a = ap.parse_args()
    logging.disable(logging.INFO)  # the binner's progress lines
    import Orvane
    from Orvane.Core import Cutpoint_Kit, Trend_Gauge
    from Orvane.Eval import Gains_Desk, score_curves
    from Orvane.WOE.Ordered_Bucketer import MonotoneWOEBinner

    rng = np.random.default_rng(7)
    n, k = a.rows, a.features
    df = pd.DataFrame(rng.normal(size=(n, k)), columns=[f"x{i}" for i in range(k)])
    df["target"] = (rng.random(n) < 0.1).astype("int64")
    df["score"] = rng.random(n)
    tiny = df.head(20).copy()
    feats = [f"x{i}" for i in range(k)]
    rows = {
        "calc_roc (ms)": lambda: score_curves.calc_roc(df["target"], df["score"]),
        "get_gains_table (ms)": lambda: Gains_Desk.get_gains_table(df, "target", score="score"),
        "super_binning (ms)": lambda: Cutpoint_Kit.super_binning(df, "score", "target", nbins=10),
        f"binner fit {k} features (ms)":
            lambda: MonotoneWOEBinner(feats, "target").fit(df),
        "slope on 20 rows (us)": lambda: Trend_Gauge.calculate_slope_numpy(tiny, "score"),
    }
    print(f"Orvane from {os.path.dirname(Orvane.__file__)}; {n} rows x {k} features")
    for name, fn in rows.items():
        t, _ = median_time(fn, a.repeat)
        scale = 1e6 if name.endswith("(us)") else 1e3
        print(f"  {name:<36} {t * scale:10.2f}")
    # A call on 100 float64 rows is mostly the way in and out of the entry (the door's
    # binding and checks, the wrappers): the best of 7 rounds of 300 calls, per call.
    y100, s100 = df["target"].head(100).astype("float64"), df["score"].head(100)
    best = min(timeit.timeit(lambda: score_curves.calc_roc(y100, s100), number=300)
               for _ in range(7))
    print(f"  {'calc_roc on 100 rows float64 (us)':<36} {best / 300 * 1e6:10.2f}")


if __name__ == "__main__":
    main()
