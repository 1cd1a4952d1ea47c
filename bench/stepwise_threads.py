"""Stepwise selection and library threads: LRMaster.stepwise_selection (both directions, AIC)
with the libraries' default threads next to the same call inside threadpool_limits(1), on the
machine as it is ("idle") and with every core kept busy by other processes ("busy").

    python bench/stepwise_threads.py [--rows 1000 100000] [--features 15] [--repeat 3]
                                     [--modes idle busy] [--previous]

Every fit of a selection runs with the BLAS and OpenMP pools at one thread, so the default-
threads call should take what the one-thread call takes (goal: at most 1.2x). --previous adds
a row with that limit switched off (threadpoolctl's limit made a no-op for our calls only),
which is how every fit ran before: each tiny fit then wakes the whole thread team.

The busy case starts one busy-loop child process per core (os.cpu_count()) before timing and
stops them afterwards. The load average is printed before and after each case: the machine
may be shared, and an "idle" case on a loaded machine is not idle.
"""
import argparse
import multiprocessing as mp
import os
import statistics
import sys
import time
import warnings

import numpy as np
import pandas as pd

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import common  # noqa: E402

lk = common.import_orvane("Orvane.Model.Logit_Kit")


def make_data(rows, features, seed=1):
    rng = np.random.default_rng(seed)
    x = rng.normal(size=(rows, features))
    beta = np.where(np.arange(features) % 3 == 0, 0.3, 0.0)  # one feature in three matters
    y = (rng.random(rows) < 1 / (1 + np.exp(-(-2.0 + x @ beta)))).astype(np.int64)
    names = [f"x{i:02d}" for i in range(features)]
    return pd.DataFrame(x, columns=names).assign(target=y), names


def spin():
    while True:
        pass


class BusyCores:
    """One busy-loop child process per core while the block runs."""

    def __init__(self, n):
        self.n = n
        self.procs = []

    def __enter__(self):
        ctx = mp.get_context("fork")
        self.procs = [ctx.Process(target=spin, daemon=True) for _ in range(self.n)]
        for p in self.procs:
            p.start()
        time.sleep(1.0)  # let the scheduler spread them
        return self

    def __exit__(self, *exc):
        for p in self.procs:
            p.terminate()
        for p in self.procs:
            p.join()
        self.procs = []


class PreviousBehaviour:
    """Makes threadpoolctl.threadpool_limits, looked up by our calls at every call, a no-op;
    a caller's own threadpool_limits (bound at import) keeps working."""

    class _Noop:
        def __init__(self, **kw):
            pass

        def __enter__(self):
            return self

        def __exit__(self, *exc):
            return None

    def __enter__(self):
        import threadpoolctl

        self.module = threadpoolctl
        self.saved = threadpoolctl.threadpool_limits
        threadpoolctl.threadpool_limits = PreviousBehaviour._Noop
        return self

    def __exit__(self, *exc):
        self.module.threadpool_limits = self.saved


def run_once(frame, names, how):
    from threadpoolctl import threadpool_limits

    m = lk.LRMaster()
    t0 = time.perf_counter()
    if how == "one":
        with threadpool_limits(limits=1):
            selected = m.stepwise_selection(frame, names, "target", verbose=False)
    elif how == "previous":
        with PreviousBehaviour():
            selected = m.stepwise_selection(frame, names, "target", verbose=False)
    else:
        selected = m.stepwise_selection(frame, names, "target", verbose=False)
    return time.perf_counter() - t0, selected, m.model.coef_.copy()


def load():
    return "load average " + " ".join(f"{x:.2f}" for x in os.getloadavg())


def measure(frame, names, hows, repeat):
    """Medians per way of running. Default and one thread alternate run by run so drift hits
    both alike; the earlier behaviour runs after them, since its thread teams keep spinning
    for a while after each fit and would slow whatever runs next."""
    times = {h: [] for h in hows}
    results = {}
    for _ in range(repeat):
        for h in ("default", "one"):
            t, sel, coef = run_once(frame, names, h)
            times[h].append(t)
            results[h] = (sel, coef)
    if "previous" in hows:
        for _ in range(repeat):
            t, sel, coef = run_once(frame, names, "previous")
            times["previous"].append(t)
            results["previous"] = (sel, coef)
        time.sleep(1.0)  # let the teams of the last run go to sleep before the next case
    return {h: statistics.median(v) for h, v in times.items()}, results


def main():
    ap = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    ap.add_argument("--rows", type=int, nargs="+", default=[1_000, 100_000])
    ap.add_argument("--features", type=int, default=15)
    ap.add_argument("--repeat", type=int, default=3)
    ap.add_argument("--modes", nargs="+", default=["idle", "busy"], choices=["idle", "busy"])
    ap.add_argument("--previous", action="store_true",
                    help="add a row with our thread limit switched off (the earlier behaviour)")
    args = ap.parse_args()
    if lk is None:
        print("Orvane.Model.Logit_Kit is not importable")
        return
    warnings.simplefilter("ignore")
    from threadpoolctl import threadpool_info

    print(common.machine_line(max(args.rows), args.features))
    print("libraries: " + ", ".join(f"{i['internal_api']} {i['num_threads']} threads"
                                    for i in threadpool_info()))
    hows = ["default", "one"] + (["previous"] if args.previous else [])
    labels = {"default": "default threads", "one": "threadpool_limits(1) around the call",
              "previous": "default threads, our limit off (before)"}
    worst = 0.0
    for mode in args.modes:
        for rows in args.rows:
            frame, names = make_data(rows, args.features)
            run_once(frame, names, "one")  # warm-up: imports, first-touch of the data
            before = load()
            if mode == "busy":
                with BusyCores(os.cpu_count()):
                    med, res = measure(frame, names, hows, args.repeat)
            else:
                med, res = measure(frame, names, hows, args.repeat)
            after = load()
            same = all(res[h][0] == res["one"][0] and np.array_equal(res[h][1], res["one"][1])
                       for h in ("default",))
            print(f"\n{mode}: stepwise_selection(both, aic), rows={rows} candidates="
                  f"{args.features} repeat={args.repeat} ({before} before, {after} after)")
            print(f"{'how':<42}{'median_s':>10}{'x one-thread':>14}")
            for h in hows:
                print(f"{labels[h]:<42}{med[h]:>10.3f}{med[h] / med['one']:>14.2f}")
            print(f"check: default-threads selection and coefficients identical to the "
                  f"one-thread run: {same} ({len(res['one'][0])} selected)")
            worst = max(worst, med["default"] / med["one"])
    print(f"\nworst default / one-thread ratio: {worst:.2f} (goal: at most 1.2)")


if __name__ == "__main__":
    main()
