"""MonotoneWOEBinner.fit against the floor of one numpy sort per feature column.

    python bench/binner_fit.py --rows 1000000 --features 20 [--repeat 5] [--chi2]

Synthetic numeric features (float64, 5 % missing, special values -999 and -1) and a 0/1
target. Timed in one run, each the median of --repeat runs:
- floor: ``np.sort`` of every feature column once (what any quantile binner must at least do);
- fit(n_jobs=1): every feature in the caller's thread (goal: at most the floor);
- fit(n_jobs=cores): the features on native worker threads, one per core;
- parallel floor: the same sorts on ``cores`` Python threads (numpy releases the GIL while
  it sorts), which shows how far sorting itself scales on this machine;
- read floor: one ``np.sum`` per column, in one thread and on ``cores`` threads: reading the
  columns once, which shows how far the memory bandwidth lets a pass over the rows scale.
The two fits alternate run by run, so that both see the same load on a shared machine, and
each run also records the CPU time of the whole process (every thread): the CPU time of
n_jobs=cores over that of n_jobs=1 is the work the threads add (memory stalls, chunking), and
the CPU time of n_jobs=1 over that of n_jobs=cores spread on every core is the speed-up the fit
would reach with the machine to itself.
Prints the medians, the ratio of fit(n_jobs=1) to the floor, the speed-up of n_jobs=cores
over n_jobs=1 next to the speed-up of the sorts themselves, the memory each fit adds at its
peak (one call in a forked child, bench/binner_memory.py), the load average of the machine,
and checks that both fits give the same results.
"""

from __future__ import annotations

import logging
import os
import resource
import statistics
import sys
import time
from concurrent.futures import ThreadPoolExecutor

import numpy as np

from Orvane.WOE.Ordered_Bucketer import MonotoneWOEBinner

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import common  # noqa: E402
from binner_memory import gib, run_measured  # noqa: E402
from common import median_time  # noqa: E402

SPECIALS = list(common.SPECIAL_VALUES)


def cpu_seconds() -> float:
    r = resource.getrusage(resource.RUSAGE_SELF)  # every thread of the process, ended ones too
    return r.ru_utime + r.ru_stime


def alternating_fits(fits: list, repeat: int) -> list[tuple[float, float, object]]:
    """Runs the fits in turn, ``repeat`` rounds; per fit the median wall time, the CPU time
    of that same run and the result of its last run."""
    runs: list[list[tuple[float, float]]] = [[] for _ in fits]
    outs: list[object] = [None] * len(fits)
    for _ in range(repeat):
        for k, fn in enumerate(fits):
            c0, t0 = cpu_seconds(), time.perf_counter()
            outs[k] = fn()
            runs[k].append((time.perf_counter() - t0, cpu_seconds() - c0))
    out = []
    for k, r in enumerate(runs):
        wall = statistics.median(w for w, _ in r)
        cpu = min(r, key=lambda wc: abs(wc[0] - wall))[1]
        out.append((wall, cpu, outs[k]))
    return out


def main() -> None:
    ap = common.quick_parser(__doc__.splitlines()[0], repeat=5, features=True)
    ap.add_argument("--chi2", action="store_true", help="fit with chi2_binning=True")
    args = ap.parse_args()
    logging.getLogger("Orvane.WOE.Ordered_Bucketer").setLevel(logging.WARNING)
    cores = os.cpu_count() or 1
    df, names = common.make_numeric_frame(args.rows, args.features, wavy=True)

    def fit(n_jobs: int) -> dict:
        b = MonotoneWOEBinner(names, "target", special_values=SPECIALS + [None])
        b.fit(df, chi2_binning=args.chi2, n_jobs=n_jobs)
        return b._results

    cols = [df[n].to_numpy() for n in names]
    fit(1)  # warm-up: imports and first-touch of the columns
    t_floor, _ = median_time(lambda: [np.sort(c) for c in cols], args.repeat)
    with ThreadPoolExecutor(cores) as pool:
        t_pfloor, _ = median_time(lambda: list(pool.map(np.sort, cols)), args.repeat)
    t_read, _ = median_time(lambda: [c.sum() for c in cols], args.repeat)
    with ThreadPoolExecutor(cores) as pool:
        t_pread, _ = median_time(lambda: list(pool.map(np.sum, cols)), args.repeat)
    load_before = os.getloadavg()[0]
    (t_one, c_one, r_one), (t_all, c_all, r_all) = alternating_fits(
        [lambda: fit(1), lambda: fit(cores)], args.repeat)
    load_after = os.getloadavg()[0]
    _, mem_one = run_measured(lambda: fit(1))
    _, mem_all = run_measured(lambda: fit(cores))

    same = list(r_one) == list(r_all) and all(
        r_one[k]["edges"] == r_all[k]["edges"] and r_one[k]["iv"] == r_all[k]["iv"]
        and r_one[k]["woe_table"].equals(r_all[k]["woe_table"]) for k in r_one)
    print(f"rows={args.rows} features={args.features} cores={cores} repeat={args.repeat} "
          f"chi2_binning={args.chi2} load average {load_before:.1f} before the fits, "
          f"{load_after:.1f} after")
    print(f"{'contender':<28}{'median s':>10}{'ratio':>10}{'peak adds':>12}")
    print(f"{'floor: np.sort per column':<28}{t_floor:>10.3f}{1.0:>10.2f}")
    print(f"{'fit(n_jobs=1)':<28}{t_one:>10.3f}{t_one / t_floor:>10.2f}{gib(mem_one):>12}")
    print(f"{f'fit(n_jobs={cores})':<28}{t_all:>10.3f}{t_all / t_floor:>10.2f}{gib(mem_all):>12}")
    print(f"{f'parallel floor ({cores} thr)':<28}{t_pfloor:>10.3f}{t_pfloor / t_floor:>10.2f}")
    print(f"{'read: np.sum per column':<28}{t_read:>10.3f}{t_read / t_floor:>10.2f}")
    print(f"{f'parallel read ({cores} thr)':<28}{t_pread:>10.3f}{t_pread / t_floor:>10.2f}")
    speedup = t_one / t_all
    print(f"speed-up n_jobs={cores} over n_jobs=1: {speedup:.2f}x "
          f"({speedup / cores:.2f} per core; goal >= 0.70); "
          f"the sorts alone scale {t_floor / t_pfloor:.2f}x on {cores} threads, "
          f"reading the columns {t_read / t_pread:.2f}x")
    print(f"CPU time: fit(n_jobs=1) {c_one:.3f} s, fit(n_jobs={cores}) {c_all:.3f} s "
          f"({c_all / c_one - 1:+.0%} work, {c_all / t_all:.1f} cores busy on average); "
          f"with every core ours: {c_one / (c_all / cores):.2f}x "
          f"({c_one / (c_all / cores) / cores:.2f} per core)")
    print(f"fit(n_jobs=1) / floor: {t_one / t_floor:.2f} (goal <= 1.00)")
    print(f"identical results for n_jobs=1 and n_jobs={cores}: {same}")


if __name__ == "__main__":
    main()
