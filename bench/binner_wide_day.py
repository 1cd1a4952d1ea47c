"""MonotoneWOEBinner on an analyst's day frame: 200,000 rows x 300 columns of mixed types.

    python bench/binner_wide_day.py [--rows 200000] [--rounds 3] [--only fit,jobs,steps]

The frame: 200 float64 features, 40 nullable ones as ``convert_dtypes()`` gives them
(Int64, Float64 and boolean), 40 text categoricals, dates, free text, IDs and a 0/1 target.
The binner fits the 240 numeric features. Measured in one run, the contenders of a row
alternating round by round, best of --rounds:
- fit with the nullable columns against the fit after casting them to float64
  (goal: at most 1.5x);
- fit with n_jobs=3 against n_jobs=1, nullable columns in the frame (goal: at most 0.6x);
- final tables, apply_woe and the chart data of plot_woe_graph of 20 features beside 300 extra
  text columns against the same features alone (goal: at most 1.5x each);
- optbinning's BinningProcess on the same 240 numeric features, when it is installed
  (bench/.venv; the row is listed as absent otherwise).
Checks that the nullable, threaded and wide calls give the same tables as their references.

    ... --baseline-stage /path/to/an/older/build/stage --only fit,jobs

With --baseline-stage, the fit rows (nullable and float64-cast frames, n_jobs=1 and 3) run in
two child processes, one importing this build and one that folder, each building the frame
once; every round times each fit in both children in turn, so both builds see the same load,
and each row keeps its best round.
"""

from __future__ import annotations

import argparse
import logging
import os
import subprocess
import sys
import time

import numpy as np
import pandas as pd

from Orvane.WOE.Ordered_Bucketer import MonotoneWOEBinner

SPECIALS = [-1]


def make_day_frame(rows: int, seed: int = 7):
    """The 300-column frame, its numeric feature names and the names of the nullable ones."""
    rng = np.random.default_rng(seed)
    cols: dict[str, object] = {}
    logit = np.full(rows, -2.2)
    floats = [f"x{i:03d}" for i in range(200)]
    for i, name in enumerate(floats):
        v = rng.normal(size=rows).round(3)
        if i % 4 == 0:
            logit += 0.15 * v * (1 if i % 8 else -1)
        v[rng.random(rows) < 0.05] = np.nan
        v[rng.random(rows) < 0.01] = -1
        cols[name] = v
    nullable = [f"z{i:02d}" for i in range(40)]
    raw = {}
    for i, name in enumerate(nullable):
        kind = i % 3
        if kind == 0:  # counts -> Int64
            v = rng.poisson(3 + i % 7, rows).astype(np.float64)
            logit += 0.05 * (v - 3) * (1 if i % 2 else -1)
            v[rng.random(rows) < 0.08] = np.nan
            raw[name] = v
        elif kind == 1:  # amounts -> Float64
            v = rng.gamma(2.0, 500.0, rows).round(2)
            v[rng.random(rows) < 0.08] = np.nan
            raw[name] = v
        else:  # flags with missing values -> boolean
            flag = rng.random(rows) < 0.3
            logit += 0.3 * flag
            v = flag.astype(object)
            v[rng.random(rows) < 0.08] = None
            raw[name] = v
    converted = pd.DataFrame(raw).convert_dtypes()
    cats = [f"c{i:02d}" for i in range(40)]
    words = np.array([f"level_{k}" for k in range(30)], dtype=object)
    for name in cats:
        cols[name] = words[rng.integers(0, 30, rows)]
    base = np.datetime64("2024-01-01")
    for i in range(6):
        cols[f"d{i}"] = base + rng.integers(0, 700, rows).astype("timedelta64[D]")
    notes = np.array([f"note {k} about the account" for k in range(500)], dtype=object)
    for i in range(6):
        cols[f"note{i}"] = notes[rng.integers(0, 500, rows)]
    for i in range(7):
        cols[f"id{i}"] = np.array([f"ID{i}-{k:08d}" for k in rng.permutation(rows)], dtype=object)
    y = (rng.random(rows) < 1 / (1 + np.exp(-logit))).astype(np.int64)
    frame = pd.concat([pd.DataFrame(cols), converted], axis=1)
    frame["y"] = y
    return frame, floats + nullable, nullable


def as_float64(frame: pd.DataFrame, names: list[str]) -> pd.DataFrame:
    out = frame.copy(deep=False)
    for n in names:
        out[n] = frame[n].astype("float64")
    return out


def alternate(contenders: dict, rounds: int) -> dict:
    """Best time of each contender over ``rounds`` rounds, the contenders alternating."""
    best = {k: float("inf") for k in contenders}
    for _ in range(rounds):
        for k, fn in contenders.items():
            t0 = time.perf_counter()
            fn()
            best[k] = min(best[k], time.perf_counter() - t0)
    return best


def same_tables(a: dict, b: dict) -> bool:
    if list(a) != list(b):
        return False
    try:
        for f in a:
            pd.testing.assert_frame_equal(a[f], b[f])
    except AssertionError:
        return False
    return True


FIT_CASES = [("nullable", 1), ("nullable", 3), ("float64", 1), ("float64", 3)]


def serve(rows: int) -> None:
    """Child of --baseline-stage: builds the frame, then times one fit per request line."""
    logging.disable(logging.CRITICAL)
    frame, feats, nullable = make_day_frame(rows)
    frames = {"nullable": frame, "float64": as_float64(frame, nullable)}
    print("ready", flush=True)
    for line in sys.stdin:
        kind, jobs = line.split()
        binner = MonotoneWOEBinner(feats, "y", special_values=SPECIALS)
        t0 = time.perf_counter()
        binner.fit(frames[kind], n_jobs=int(jobs))
        print(time.perf_counter() - t0, flush=True)


def compare_builds(args) -> None:
    """The fit rows of this build and of --baseline-stage, alternating round by round."""
    children = {}
    for name, stage in (("ours", None), ("baseline", args.baseline_stage)):
        env = dict(os.environ, MPLBACKEND="Agg")
        if stage:
            env["PYTHONPATH"] = stage
        children[name] = subprocess.Popen(
            [sys.executable, __file__, "--serve", "--rows", str(args.rows)], env=env,
            stdin=subprocess.PIPE, stdout=subprocess.PIPE, text=True)
    for child in children.values():
        if child.stdout.readline().strip() != "ready":
            raise SystemExit("a child process did not start")
    best: dict[tuple, float] = {}
    for _ in range(args.rounds):
        for case in FIT_CASES:
            for name, child in children.items():
                child.stdin.write(f"{case[0]} {case[1]}\n")
                child.stdin.flush()
                t = float(child.stdout.readline())
                best[(name, *case)] = min(best.get((name, *case), float("inf")), t)
    for child in children.values():
        child.stdin.close()
        child.wait()
    print(f"rows={args.rows} rounds={args.rounds} (best of rounds, builds and fits alternating); "
          f"load average {os.getloadavg()[0]:.1f}")
    print(f"  {'row':<44}{'ours ms':>9}{'baseline ms':>13}")
    for kind, jobs in FIT_CASES:
        label = f"fit n_jobs={jobs}, {kind}"
        print(f"  {label:<44}{best[('ours', kind, jobs)] * 1000:>9.1f}"
              f"{best[('baseline', kind, jobs)] * 1000:>13.1f}")
    for name in children:
        b = {c: best[(name, *c)] for c in FIT_CASES}
        print(f"  {name}: n_jobs=3 / n_jobs=1 (nullable) "
              f"{b[('nullable', 3)] / b[('nullable', 1)]:.2f}x, (float64) "
              f"{b[('float64', 3)] / b[('float64', 1)]:.2f}x; nullable / float64 (n_jobs=1) "
              f"{b[('nullable', 1)] / b[('float64', 1)]:.2f}x")


def main() -> None:
    ap = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    ap.add_argument("--rows", type=int, default=200_000)
    ap.add_argument("--rounds", type=int, default=3)
    ap.add_argument("--only", default="fit,jobs,steps,optbinning")
    ap.add_argument("--baseline-stage", default=None)
    ap.add_argument("--serve", action="store_true", help=argparse.SUPPRESS)
    args = ap.parse_args()
    if args.serve:
        serve(args.rows)
        return
    if args.baseline_stage:
        compare_builds(args)
        return
    only = set(args.only.split(","))
    logging.disable(logging.CRITICAL)
    t0 = time.perf_counter()
    frame, feats, nullable = make_day_frame(args.rows)
    casted = as_float64(frame, nullable)
    print(f"frame {frame.shape[0]} x {frame.shape[1]} built in {time.perf_counter() - t0:.1f} s; "
          f"{len(feats)} numeric features; nullable dtypes: "
          f"{sorted({str(frame[n].dtype) for n in nullable})}")

    def binner(names=feats):
        return MonotoneWOEBinner(names, "y", special_values=SPECIALS)

    results: list[tuple[str, float | None, float | None, str]] = []
    checks: dict[str, bool] = {}

    if "fit" in only:
        b = alternate({"nullable": lambda: binner().fit(frame),
                       "float64": lambda: binner().fit(casted)}, args.rounds)
        results.append(("fit n_jobs=1, nullable columns", b["nullable"], b["float64"], "<= 1.5x"))
        results.append(("fit n_jobs=1, nullable cast to float64", b["float64"], b["float64"], ""))
        checks["nullable fit = float64 fit"] = same_tables(
            binner().fit(frame).get_final_bins(), binner().fit(casted).get_final_bins())
    if "jobs" in only:
        b = alternate({"1": lambda: binner().fit(frame, n_jobs=1),
                       "3": lambda: binner().fit(frame, n_jobs=3)}, args.rounds)
        results.append(("fit n_jobs=3, nullable columns", b["3"], b["1"], "<= 0.6x"))
        checks["n_jobs=3 fit = n_jobs=1 fit"] = same_tables(
            binner().fit(frame, n_jobs=3).get_final_bins(), binner().fit(frame).get_final_bins())
    if "steps" in only:
        # 20 features (10 float64, 10 nullable) alone, and beside 300 more text columns.
        few = feats[:10] + nullable[:10]
        alone = frame[few + ["y"]].copy()
        words = np.array([f"w{k}" for k in range(50)], dtype=object)
        rng = np.random.default_rng(11)
        extra = pd.DataFrame({f"t{j}": words[rng.integers(0, 50, len(frame))]
                              for j in range(300)})
        wide = pd.concat([alone, extra], axis=1)
        fitted = binner(few).fit(alone)
        import matplotlib
        matplotlib.use("Agg")
        import matplotlib.pyplot as plt

        import tempfile
        four = binner(few[:4]).fit(alone)
        alone["grp"] = wide["grp"] = np.arange(len(alone)) % 6
        out_dir = tempfile.mkdtemp(prefix="binner_wide_day_")

        def plot(df):
            four.plot_woe_graph(out_dir, group_name="grp", _df_for_group=df, dpi=40)
            plt.close("all")

        steps = {
            "fit": (lambda df: binner(few).fit(df)),
            "refine_chi2 (final tables)": (
                lambda df: binner(few).fit(alone).refine_chi2(df).get_final_bins()),
            "apply_woe": (lambda df: fitted.apply_woe(df)),
            "apply_woe inplace": (lambda df: fitted.apply_woe(df.copy(deep=False), inplace=True)),
            "plot_woe_graph by group, 4 features": plot,
        }
        for label, fn in steps.items():
            b = alternate({"wide": (lambda fn=fn: fn(wide)), "alone": (lambda fn=fn: fn(alone))},
                          args.rounds)
            results.append((f"{label}, 20 features + 300 text columns", b["wide"], b["alone"],
                            "<= 1.5x"))
        checks["wide fit tables = alone"] = same_tables(
            binner(few).fit(wide).get_final_bins(), binner(few).fit(alone).get_final_bins())
        w, a = fitted.apply_woe(wide), fitted.apply_woe(alone)
        checks["wide apply_woe = alone"] = all(w[c].equals(a[c]) for c in a.columns)
        import shutil
        shutil.rmtree(out_dir, ignore_errors=True)
    if "optbinning" in only:
        try:
            from optbinning import BinningProcess
        except ImportError:
            results.append(("optbinning BinningProcess, 240 numeric features", None, None, ""))
        else:
            X = casted[feats]

            def opt():
                BinningProcess(feats, special_codes=SPECIALS).fit(X, casted["y"])
            t0 = time.perf_counter()
            opt()
            t_opt = time.perf_counter() - t0
            ref = next((t for lbl, t, _, _ in results if lbl.startswith("fit n_jobs=1, nullable c")),
                       None)
            results.append(("optbinning BinningProcess, 240 numeric features (one run)", t_opt,
                            ref, "vs our float64 fit"))

    print(f"rows={args.rows} rounds={args.rounds} (best of rounds, contenders alternating)")
    for label, t, ref, goal in results:
        if t is None:
            print(f"  {label:<62} absent")
            continue
        ratio = f"{t / ref:6.2f}x" if ref else ""
        print(f"  {label:<62} {t * 1000:9.1f} ms  {ratio}  {goal}")
    for k, ok in checks.items():
        print(f"  check {k}: {'ok' if ok else 'DIFFERENT'}")


if __name__ == "__main__":
    main()
