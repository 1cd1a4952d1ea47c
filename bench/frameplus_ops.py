"""FramePlus / SeriesPlus speed: the score, vintage and list-text methods against
what an analyst would write with pandas and the re module, on the same
synthetic columns, in one run. Prints medians and the ratio pandas / ours.

    python bench/frameplus_ops.py --rows 1000000 [--repeat 5]
"""
import os
import re
import sys

import numpy as np
import pandas as pd

from Orvane.Core.FramePlus import FramePlus

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import common  # noqa: E402

FACTOR = 20 / np.log(2)


def make_frame(rows, seed=0):
    rng = np.random.default_rng(seed)
    p = rng.uniform(0.001, 0.999, rows)
    p[rng.random(rows) < 0.05] = np.nan
    days = pd.Timestamp("2020-01-01") + pd.to_timedelta(rng.integers(0, 1500, rows), unit="D")
    words = np.array(["'ab'", "'cd e'", "'f_g'", "1.5"], dtype=object)
    lists = ["[" + ", ".join(words[rng.integers(0, 4, 3)]) + "]" for _ in range(rows)]
    return FramePlus({
        "p": p,
        "n": rng.integers(0, 2, rows),
        "TRAN_TMS": days.strftime("%Y-%m-%d %H:%M:%S").to_numpy(dtype=object),
        "lst": np.array(lists, dtype=object),
    })


def pandas_scale(x):
    s = x * 1.112
    return 0.9999999 if s > 0.9999999 else s


CASES = {
    "odds_score (float)": (
        lambda f: f["p"].odds_score(),
        lambda f: 500 - FACTOR * (np.log(15) + np.log(f["p"] / (1 - f["p"]))),
    ),
    "scale_score (float)": (
        lambda f: f.scale_score("p"),
        lambda f: pd.Series(f["p"]).apply(pandas_scale),
    ),
    "scale_score (int)": (
        lambda f: f.scale_score("n"),
        lambda f: pd.Series(f["n"]).apply(pandas_scale),
    ),
    "convert_to_vintage": (
        lambda f: f.convert_to_vintage()["VINTAGE"],
        lambda f: f["TRAN_TMS"].apply(lambda x: re.search(r"\d{4}-\d{2}", x).group().replace("-", "")),
    ),
    "convert_strlist_to_list": (
        lambda f: f.convert_strlist_to_list("lst"),
        lambda f: pd.Series([re.findall(r"\w+", x if isinstance(x, str) else str(x))
                             for x in f["lst"]]),
    ),
}


def same(a, b):
    a, b = pd.Series(a).reset_index(drop=True), pd.Series(b).reset_index(drop=True)
    if a.dtype == object or b.dtype == object:
        return a.tolist() == b.tolist()
    return np.allclose(a.to_numpy(float), b.to_numpy(float), rtol=1e-12, equal_nan=True)


def main():
    ap = common.quick_parser(None, repeat=5)
    args = ap.parse_args()
    frame = make_frame(args.rows)
    print(f"rows={args.rows} repeat={args.repeat} pandas {pd.__version__} numpy {np.__version__}")
    print(f"{'operation':28s} {'ours s':>9s} {'pandas s':>9s} {'ratio':>7s}  same")
    for name, (ours, theirs) in CASES.items():
        t_ours, out_ours = common.median_time(lambda: ours(frame), args.repeat)
        t_pd, out_pd = common.median_time(lambda: theirs(frame), args.repeat)
        print(f"{name:28s} {t_ours:9.4f} {t_pd:9.4f} {t_pd / t_ours:7.1f}  {same(out_ours, out_pd)}")


if __name__ == "__main__":
    main()
