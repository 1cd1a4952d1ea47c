"""Shared pieces of the side-by-side benchmarks.

- ``make_credit_data``: seeded synthetic credit data (0/1 target near a 10 % bad rate, numeric
  features with 5 % missing values and the special values -999 and -1, a few categorical
  features), the same frame for every contender of a run.
- ``Contender`` and ``run_contenders``: each contender is set up and timed in a forked child
  process, so a slow library can be stopped at a time limit and a crashing one cannot take the
  whole run down; the child sends back its run times and a small summary for the checks.
- ``print_table``: medians and ratios to our rows, plus the machine facts the table needs;
  ``run_and_report`` runs the selected contenders and prints the table and the checks.
- ``median_time``, ``quick_parser`` and ``make_numeric_frame``: the in-process timing, options
  and data of the single-module scripts (cutpoint_*, binner_*, frameplus_ops).
- ``status_kb`` and ``settle``: resident memory read from /proc after a settled heap (the
  memory scripts).
- ``make_grouped_frame``, ``reference_checks``, ``woe_iv_summary``, ``iv_gap_check`` and
  ``toad_woe_fit``: the grouped frame, checks and WOE summaries several scripts share.

Scripts import this file as ``common`` (they put bench/ on sys.path themselves) and run with
plain ``python``; a contender whose package cannot be imported is listed as absent.
"""

from __future__ import annotations

import argparse
import ctypes
import datetime as _dt
import gc
import importlib
import importlib.util
import json
import math
import multiprocessing as mp
import os
import platform
import statistics
import sys
import time
import traceback
import warnings
from dataclasses import dataclass, field
from typing import Any, Callable

import numpy as np
import pandas as pd

TARGET = "target"
SPECIAL_VALUES = (-999, -1)
MISSING_SHARE = 0.05
SPECIAL_SHARES = (0.02, 0.01)  # shares of -999 and -1 in every numeric feature
BAD_RATE = 0.10

# Shape of a numeric feature's true relation to the log-odds of being bad.  The checks that
# compare IV across libraries use only the monotone ones: a U-shaped feature is cut differently
# by a binner that forces monotone WOE and one that does not, and that is no fault of either.
MONOTONE_SHAPES = ("up", "down", "log_up", "step_down")
OTHER_SHAPES = ("u_shape", "noise")


# --------------------------------------------------------------------------------------------
# data
# --------------------------------------------------------------------------------------------


@dataclass
class CreditData:
    frame: pd.DataFrame
    numeric: list[str]
    categorical: list[str]
    shapes: dict[str, str]  # feature -> shape name

    @property
    def features(self) -> list[str]:
        return self.numeric + self.categorical

    @property
    def monotone(self) -> list[str]:
        return [f for f in self.numeric if self.shapes[f] in MONOTONE_SHAPES]


def n_categorical_for(k: int) -> int:
    """A few categorical features among k: one in ten, at least one when k >= 2."""
    if k < 2:
        return 0
    return max(1, k // 10)


def _raw_numeric(rng: np.random.Generator, kind: int, n: int) -> np.ndarray:
    """Values of one numeric feature in one of four everyday forms."""
    if kind == 0:  # a balance or income: skewed, two decimals
        return np.round(rng.lognormal(mean=8.0, sigma=1.0, size=n), 2)
    if kind == 1:  # a utilisation ratio
        return np.round(rng.beta(2.0, 5.0, size=n), 4)
    if kind == 2:  # a count of events: few distinct values
        return rng.poisson(lam=2.5, size=n).astype(np.float64)
    return np.round(rng.normal(loc=50.0, scale=15.0, size=n), 3)  # a bureau-style score


def _signal(x: np.ndarray, shape: str) -> np.ndarray:
    """Contribution to the log-odds of a feature, from its rank (so any scale works)."""
    r = (np.argsort(np.argsort(x, kind="stable"), kind="stable") + 0.5) / len(x)  # in (0, 1)
    if shape == "up":
        return 1.2 * (r - 0.5)
    if shape == "down":
        return -1.0 * (r - 0.5)
    if shape == "log_up":
        return 0.5 * np.log(r / (1.0 - r)) / 3.0
    if shape == "step_down":
        return -0.8 * (r > 0.6) - 0.4 * (r > 0.3)
    if shape == "u_shape":
        return 3.0 * (r - 0.5) ** 2
    return np.zeros_like(r)


def make_credit_data(rows: int, features: int, seed: int = 42) -> CreditData:
    """The synthetic frame: ``features`` columns in all, of which ``n_categorical_for`` are
    categorical (object dtype, strings with missing values as None) and the rest numeric
    (float64 with NaN for missing, -999 and -1 as special values), plus the 0/1 ``target``."""
    if rows < 1 or features < 1:
        raise ValueError("rows and features must be at least 1")
    rng = np.random.default_rng(seed)
    n_cat = n_categorical_for(features)
    n_num = features - n_cat
    shapes_cycle = MONOTONE_SHAPES + OTHER_SHAPES
    logit = np.zeros(rows)
    cols: dict[str, Any] = {}
    shapes: dict[str, str] = {}
    numeric: list[str] = []
    for j in range(n_num):
        name = f"x{j:03d}"
        x = _raw_numeric(rng, j % 4, rows)
        shape = shapes_cycle[j % len(shapes_cycle)]
        logit += _signal(x, shape)
        # Missing and special values replace the value; each has a risk of its own.
        u = rng.random(rows)
        miss = u < MISSING_SHARE
        sv999 = (u >= MISSING_SHARE) & (u < MISSING_SHARE + SPECIAL_SHARES[0])
        sv1 = (u >= MISSING_SHARE + SPECIAL_SHARES[0]) & (
            u < MISSING_SHARE + SPECIAL_SHARES[0] + SPECIAL_SHARES[1]
        )
        logit += 0.6 * miss + 0.9 * sv999 - 0.5 * sv1
        x = x.copy()
        x[miss] = np.nan
        x[sv999] = SPECIAL_VALUES[0]
        x[sv1] = SPECIAL_VALUES[1]
        cols[name] = x
        shapes[name] = shape
        numeric.append(name)
    categorical: list[str] = []
    levels = np.array(list("ABCDEFGH"), dtype=object)
    for j in range(n_cat):
        name = f"c{j:03d}"
        p = rng.dirichlet(np.full(len(levels), 2.0))
        idx = rng.choice(len(levels), size=rows, p=p)
        effect = np.linspace(-0.7, 0.7, len(levels))[rng.permutation(len(levels))]
        logit += effect[idx]
        vals = levels[idx]
        vals[rng.random(rows) < MISSING_SHARE] = None
        cols[name] = vals
        shapes[name] = "categorical"
        categorical.append(name)
    logit += rng.normal(scale=0.5, size=rows)
    # Intercept chosen so that the mean probability is the wanted bad rate.
    lo, hi = -15.0, 5.0
    for _ in range(60):
        mid = 0.5 * (lo + hi)
        if np.mean(1.0 / (1.0 + np.exp(-(logit + mid)))) < BAD_RATE:
            lo = mid
        else:
            hi = mid
    prob = 1.0 / (1.0 + np.exp(-(logit + 0.5 * (lo + hi))))
    cols[TARGET] = (rng.random(rows) < prob).astype(np.int64)
    frame = pd.DataFrame(cols)
    return CreditData(frame=frame, numeric=numeric, categorical=categorical, shapes=shapes)


def make_scores(rows: int, k: int, seed: int = 42) -> tuple[pd.DataFrame, list[str]]:
    """``k`` model scores (300-900 points, continuous, 5 % missing) and a 0/1 ``target``
    near a 10 % bad rate: the input of the score-binning comparison."""
    rng = np.random.default_rng(seed)
    risk = rng.normal(size=rows)
    target = (rng.random(rows) < 1.0 / (1.0 + np.exp(-(risk * 1.2 - 2.6)))).astype(np.int64)
    cols: dict[str, Any] = {}
    names = []
    for j in range(k):
        name = f"score{j:02d}"
        s = 600.0 - 60.0 * (0.6 * risk + 0.8 * rng.normal(size=rows)) + 10.0 * j
        s = np.round(np.clip(s, 300.0, 900.0), 2)
        s[rng.random(rows) < MISSING_SHARE] = np.nan
        cols[name] = s
        names.append(name)
    cols[TARGET] = target
    return pd.DataFrame(cols), names


# --------------------------------------------------------------------------------------------
# information value, computed the same way for every contender
# --------------------------------------------------------------------------------------------


def iv_from_codes(codes: np.ndarray, target: np.ndarray) -> float:
    """IV of a partition of the rows given as integer codes (any values, one per row)."""
    codes = np.asarray(codes)
    target = np.asarray(target)
    _, inv = np.unique(codes, return_inverse=True)
    inv = inv.ravel()
    bad = np.bincount(inv, weights=target.astype(np.float64))
    tot = np.bincount(inv).astype(np.float64)
    good = tot - bad
    tb, tg = bad.sum(), good.sum()
    if tb <= 0 or tg <= 0:
        return 0.0
    pb = (bad + 0.5) / (tb + 0.5 * len(bad))
    pg = (good + 0.5) / (tg + 0.5 * len(good))
    return float(np.sum((pb - pg) * np.log(pb / pg)))


def iv_from_woe(woe_values: np.ndarray, target: np.ndarray) -> float:
    """IV of the partition that a WOE column defines (rows with equal WOE share a bin)."""
    w = np.asarray(woe_values, dtype=np.float64)
    w = np.where(np.isnan(w), np.inf, np.round(w, 9))
    return iv_from_codes(w, target)


# --------------------------------------------------------------------------------------------
# contenders and timing
# --------------------------------------------------------------------------------------------


@dataclass
class Contender:
    """One way of doing the benchmarked work.

    ``setup()`` runs once, untimed, in the child process and returns a state; ``run(state)`` is
    the timed work; ``summarize(state, result)`` turns the last result into a small picklable
    dict for the comparability checks.  ``needs`` names modules that must import, else the
    contender is listed as absent with ``absent_note``.  ``ours`` marks our own rows (the ratio
    columns), ``floor`` the hardware floor rows.
    """

    name: str
    run: Callable[[Any], Any]
    setup: Callable[[], Any] = lambda: None
    summarize: Callable[[Any, Any], dict] = lambda state, result: {}
    needs: tuple[str, ...] = ()
    absent_note: str = ""
    ours: bool = False
    floor: bool = False


@dataclass
class Outcome:
    name: str
    times: list[float] = field(default_factory=list)
    status: str = "ok"  # ok | absent | failed | timeout
    note: str = ""
    summary: dict = field(default_factory=dict)
    ours: bool = False
    floor: bool = False

    @property
    def median(self) -> float:
        return statistics.median(self.times) if self.times else math.nan


def missing_module(names: tuple[str, ...]) -> str | None:
    """The first of ``names`` that cannot be imported, with the reason, else None."""
    for mod in names:
        try:
            importlib.import_module(mod)
        except ModuleNotFoundError as exc:
            if exc.name and mod.startswith(exc.name):
                return f"{mod} not installed in this environment"
            return f"{mod}: {exc}"
        except Exception as exc:  # a library broken by numpy 2 / pandas 2, say
            text = str(exc).splitlines()[0] if str(exc) else ""
            return f"{mod} does not import here: {type(exc).__name__}: {text}"
    return None


def _child(conn, c: Contender, repeat: int, budget: float) -> None:
    # Libraries that print progress would fill the table's output: their prints go nowhere.
    sys.stdout = open(os.devnull, "w")
    warnings.simplefilter("ignore")  # and so do their deprecation warnings, on every call
    try:
        state = c.setup()
        times: list[float] = []
        result = None
        for _ in range(repeat):
            t0 = time.perf_counter()
            result = c.run(state)
            times.append(time.perf_counter() - t0)
            if sum(times) > budget:
                break
        summary = c.summarize(state, result)
        conn.send(("ok", times, summary, ""))
    except BaseException as exc:  # report any failure of the contender to the parent
        tb = traceback.format_exc(limit=6)
        conn.send(("failed", [], {}, f"{type(exc).__name__}: {exc}".splitlines()[0][:160], tb))
    finally:
        conn.close()


def run_contender(c: Contender, repeat: int, budget: float, timeout: float) -> Outcome:
    """Time one contender in a forked child; ``budget`` stops the repeats once that many
    seconds are spent, ``timeout`` kills the child (the contender is reported as timed out)."""
    out = Outcome(name=c.name, ours=c.ours, floor=c.floor)
    why = missing_module(c.needs)
    if why is not None:
        out.status, out.note = "absent", c.absent_note or why
        return out
    ctx = mp.get_context("fork")
    recv, send = ctx.Pipe(duplex=False)
    proc = ctx.Process(target=_child, args=(send, c, repeat, budget), daemon=False)
    proc.start()
    send.close()
    msg = None
    if recv.poll(timeout):
        try:
            msg = recv.recv()
        except EOFError:
            msg = None
    if msg is None:
        if proc.is_alive():
            proc.kill()
            out.status, out.note = "timeout", f"stopped after {timeout:.0f} s"
        else:
            out.status, out.note = "failed", f"child exited with code {proc.exitcode}"
        proc.join()
        return out
    proc.join()
    if msg[0] == "ok":
        _, out.times, out.summary, _ = msg
    else:
        out.status, out.note = "failed", msg[3]
        print(f"--- {c.name} failed:\n{msg[4]}", file=sys.stderr)
    return out


def run_contenders(
    contenders: list[Contender], repeat: int, budget: float, timeout: float, quiet: bool = False
) -> list[Outcome]:
    outcomes = []
    for c in contenders:
        if not quiet:
            print(f"  running {c.name} ...", file=sys.stderr, flush=True)
        o = run_contender(c, repeat, budget, timeout)
        if not quiet:
            t = f"median {o.median:.3f} s over {len(o.times)}" if o.times else o.status
            print(f"    {t} {o.note}", file=sys.stderr, flush=True)
        outcomes.append(o)
    return outcomes


# --------------------------------------------------------------------------------------------
# reporting
# --------------------------------------------------------------------------------------------


def stack() -> str:
    """The pandas stack a run is on: its version and whether pyarrow is installed (with it
    pandas 3 keeps text in Arrow; without it, in Python objects), e.g. "pandas 3.1.2 +
    pyarrow 26.0.1" or "pandas 3.1.2, no pyarrow". Every row a script prints carries it."""
    spec = importlib.util.find_spec("pyarrow")
    if spec is None:
        return f"pandas {pd.__version__}, no pyarrow"
    from importlib.metadata import PackageNotFoundError, version
    try:
        return f"pandas {pd.__version__} + pyarrow {version('pyarrow')}"
    except PackageNotFoundError:
        return f"pandas {pd.__version__} + pyarrow"


def machine_line(rows: int, features: int) -> str:
    return (
        f"{_dt.datetime.now(_dt.timezone.utc):%Y-%m-%d %H:%M} UTC, {os.cpu_count()} cores, "
        f"Python {platform.python_version()}, numpy {np.__version__}, {stack()}, "
        f"{rows} rows x {features} features"
    )


def _fmt_s(x: float) -> str:
    if math.isnan(x):
        return "-"
    if x >= 100:
        return f"{x:.0f}"
    if x >= 1:
        return f"{x:.2f}"
    return f"{x:.4f}"


def print_table(title: str, outcomes: list[Outcome], rows: int, features: int) -> str:
    """Print the medians and, for every one of our rows that ran, the ratio
    contender median / our median (above 1: we are faster).  Returns the text printed."""
    ours = [o for o in outcomes if o.ours and o.times]
    head = ["contender", "median s", "runs"] + [f"x vs {o.name}" for o in ours] + ["stack", "note"]
    lines = []
    for o in outcomes:
        if o.times:
            cells = [o.name, _fmt_s(o.median), str(len(o.times))]
            cells += [f"{o.median / r.median:.2f}" if r.median > 0 else "-" for r in ours]
        else:
            label = {"absent": "absent", "timeout": "timed out", "failed": "failed"}[o.status]
            cells = [o.name, label, "0"] + ["-" for _ in ours]
        cells += [stack(), o.note]
        lines.append(cells)
    widths = [max(len(str(r[i])) for r in lines + [head]) for i in range(len(head))]
    out = [f"## {title}", machine_line(rows, features), ""]
    out.append(" | ".join(h.ljust(w) for h, w in zip(head, widths)).rstrip())
    out.append("-|-".join("-" * w for w in widths))
    for r in lines:
        out.append(" | ".join(str(c).ljust(w) for c, w in zip(r, widths)).rstrip())
    floors = [o for o in outcomes if o.floor and o.times]
    for f in floors:
        for r in ours:
            if f.median > 0:
                out.append(f"{r.name} / {f.name}: {r.median / f.median:.1f}x the floor "
                           f"({stack()})")
    text = "\n".join(out)
    print(text, flush=True)
    return text


def print_checks(title: str, checks: list[tuple[str, bool, str]]) -> bool:
    """Print the comparability checks (name, passed, detail); returns whether all passed."""
    print(f"\n### {title}")
    ok = True
    for name, passed, detail in checks:
        ok &= passed
        print(f"  [{'ok' if passed else 'MISMATCH'}] {name}: {detail}")
    if not checks:
        print("  (nothing to compare: fewer than two contenders ran)")
    sys.stdout.flush()
    return ok


def reference(outcomes: list[Outcome]) -> Outcome | None:
    """The outcome the checks compare against: our first row that ran, else the first
    contender that ran (so the checks still say something while our module is absent)."""
    have = [o for o in outcomes if o.summary]
    return next((o for o in have if o.ours), next((o for o in have if not o.floor), None))


def base_parser(description: str) -> argparse.ArgumentParser:
    p = argparse.ArgumentParser(description=description)
    p.add_argument("--rows", type=int, default=100_000, help="rows of synthetic data")
    p.add_argument("--features", type=int, default=20, help="features (or scores) to bin")
    p.add_argument("--repeat", type=int, default=3, help="timed runs per contender")
    p.add_argument("--seed", type=int, default=42)
    p.add_argument(
        "--budget", type=float, default=120.0,
        help="stop repeating a contender once its runs took this many seconds",
    )
    p.add_argument(
        "--timeout", type=float, default=1800.0,
        help="kill a contender whose set-up and runs take longer than this (seconds)",
    )
    p.add_argument("--only", default="", help="comma-separated names of contenders to run")
    p.add_argument("--json", default="", help="also write the outcomes to this JSON file")
    p.add_argument("--strict", action="store_true", help="exit 1 when a check fails")
    return p


def select(contenders: list[Contender], only: str) -> list[Contender]:
    if not only:
        return contenders
    wanted = [w.strip() for w in only.split(",") if w.strip()]
    return [c for c in contenders if any(w in c.name for w in wanted)]


def write_json(path: str, title: str, outcomes: list[Outcome], rows: int, features: int) -> None:
    if not path:
        return
    data = {
        "title": title,
        "machine": machine_line(rows, features),
        "rows": rows,
        "features": features,
        "outcomes": [
            {
                "name": o.name,
                "status": o.status,
                "median": None if math.isnan(o.median) else o.median,
                "times": o.times,
                "note": o.note,
                "ours": o.ours,
                "floor": o.floor,
            }
            for o in outcomes
        ],
    }
    os.makedirs(os.path.dirname(os.path.abspath(path)), exist_ok=True)
    with open(path, "w", encoding="utf-8") as fh:
        json.dump(data, fh, indent=1)


def run_and_report(
    args: argparse.Namespace,
    contenders: list[Contender],
    title: str,
    checks: Callable[[list[Outcome]], list[tuple[str, bool, str]]],
) -> int:
    """Run the contenders ``--only`` selects, print the table and the comparable-results
    checks, write ``--json``; returns the exit code (1 when ``--strict`` and a check failed)."""
    outcomes = run_contenders(select(contenders, args.only), args.repeat, args.budget,
                              args.timeout)
    print_table(title, outcomes, args.rows, args.features)
    ok = print_checks("Comparable results", checks(outcomes))
    write_json(args.json, title, outcomes, args.rows, args.features)
    return 1 if (args.strict and not ok) else 0


# --------------------------------------------------------------------------------------------
# single-module scripts: timed in this process
# --------------------------------------------------------------------------------------------


def median_time(fn: Callable[[], Any], repeat: int) -> tuple[float, Any]:
    """Median wall time of ``repeat`` calls of ``fn`` and the result of the last call."""
    times, out = [], None
    for _ in range(repeat):
        t0 = time.perf_counter()
        out = fn()
        times.append(time.perf_counter() - t0)
    return statistics.median(times), out


def quick_parser(
    description: str | None, repeat: int, features: bool = False
) -> argparse.ArgumentParser:
    """The options every single-module script takes: --rows (a million by default),
    --features (20, when asked for) and --repeat."""
    p = argparse.ArgumentParser(description=description)
    p.add_argument("--rows", type=int, default=1_000_000)
    if features:
        p.add_argument("--features", type=int, default=20)
    p.add_argument("--repeat", type=int, default=repeat)
    return p


def make_numeric_frame(
    rows: int, features: int, seed: int = 42, wavy: bool = False
) -> tuple[pd.DataFrame, list[str]]:
    """Numeric features x00, x01, ... (normal and lognormal in turn; 5 % missing, 2 % -999,
    1 % -1) and a 0/1 ``target`` whose log-odds rise with every feature; ``wavy`` adds a
    non-monotone wave on every third feature. Returns the frame and the feature names."""
    rng = np.random.default_rng(seed)
    cols = {}
    logit = np.full(rows, -2.2)
    names = [f"x{i:02d}" for i in range(features)]
    for i, name in enumerate(names):
        x = rng.lognormal(mean=3.0, sigma=0.8, size=rows) if i % 2 else rng.normal(50, 15, rows)
        if wavy:
            z = (x - x.mean()) / x.std()
            logit += 0.15 * z + (0.1 * np.sin(2 * z) if i % 3 == 0 else 0.0)
        else:
            logit += 0.15 * (x - x.mean()) / x.std()
        u = rng.random(rows)
        x[u < 0.05] = np.nan
        x[(u >= 0.05) & (u < 0.07)] = SPECIAL_VALUES[0]
        x[(u >= 0.07) & (u < 0.08)] = SPECIAL_VALUES[1]
        cols[name] = x
    cols[TARGET] = (rng.random(rows) < 1 / (1 + np.exp(-logit))).astype(np.int64)
    return pd.DataFrame(cols), names


def import_orvane(module: str):
    """Import one of our modules, or return None (the contender is then absent)."""
    try:
        return importlib.import_module(module)
    except Exception:
        return None


# --------------------------------------------------------------------------------------------
# pieces several scripts share: grouped data, WOE IV summaries, checks against our rows
# --------------------------------------------------------------------------------------------


def make_grouped_frame(
    rows: int, features: int, groups: int, seed: int, group_col: str = "grp",
    drift: float = 0.0, decimals: int | None = None,
) -> tuple[pd.DataFrame, list[str]]:
    """A group column ``group_col`` (0 .. groups-1) and numeric features x000, x001, ...
    (lognormal and normal in turn, 5 % missing). ``drift`` shifts feature i by
    drift * (i % 5) * group; ``decimals`` rounds the values. Returns the frame and the names."""
    rng = np.random.default_rng(seed)
    group = rng.integers(0, groups, rows)
    cols = {group_col: group}
    for i in range(features):
        x = rng.normal(50, 15, rows) if i % 2 else rng.lognormal(3.0, 0.8, rows)
        if drift:
            x = x + drift * (i % 5) * group
        x[rng.random(rows) < 0.05] = np.nan
        cols[f"x{i:03d}"] = x if decimals is None else x.round(decimals)
    return pd.DataFrame(cols), [f"x{i:03d}" for i in range(features)]


def reference_checks(
    outcomes: list[Outcome], label: str, same: Callable[[dict, dict], bool],
    detail: Callable[[dict], str],
) -> list[tuple[str, bool, str]]:
    """The check "<contender> <label> = ours" of every other contender with a summary:
    ``same(reference summary, its summary)`` passes it, ``detail(reference summary)`` says
    what was compared."""
    ref = reference(outcomes)
    out = []
    for o in outcomes:
        if o is ref or not o.summary or ref is None:
            continue
        out.append((f"{o.name} {label} = ours", same(ref.summary, o.summary),
                    detail(ref.summary)))
    return out


def woe_iv_summary(y: np.ndarray, feats: list[str]) -> Callable[[Any, Any], dict]:
    """A ``summarize`` giving the IV of every feature's WOE column (``<f>_woe``, else ``<f>``)
    of a contender's result frame; a result that carries the target (a training frame that
    dropped rows) is measured on its own target, else on ``y``."""
    def summarize(state, result):
        target = result[TARGET].to_numpy() if TARGET in result else y
        return {f: iv_from_woe(np.asarray(result[f + "_woe"] if f + "_woe" in result
                                          else result[f], dtype=np.float64), target)
                for f in feats}
    return summarize


def iv_gap_check(ref: Outcome, other: Outcome, feats: list[str]) -> tuple[str, bool, str]:
    """``other``'s IV of every feature against ``ref``'s: passes below a 25 % relative gap."""
    gaps = [abs(other.summary[f] - ref.summary[f]) / max(ref.summary[f], 1e-9) for f in feats]
    worst = max(gaps)
    return (f"{other.name} IV vs {ref.name}", worst < 0.25, f"largest relative IV gap {worst:.2%}")


def toad_woe_fit(frame: pd.DataFrame, feats: list[str]):
    """toad's Combiner (quantile, 10 bins) and WOETransformer fitted on ``frame``."""
    import toad

    comb = toad.transform.Combiner()
    comb.fit(frame[feats + [TARGET]], y=TARGET, method="quantile", n_bins=10)
    woe = toad.transform.WOETransformer()
    woe.fit(comb.transform(frame[feats]), frame[TARGET])
    return comb, woe


# --------------------------------------------------------------------------------------------
# resident memory (memory.py, review_suite.py)
# --------------------------------------------------------------------------------------------


def status_kb(field: str) -> int:
    """A size of /proc/self/status (VmRSS, VmHWM, ...) in kB."""
    with open("/proc/self/status") as f:
        for line in f:
            if line.startswith(field + ":"):
                return int(line.split()[1])
    raise RuntimeError(f"{field} not in /proc/self/status")


def settle() -> None:
    """Collects garbage and hands the freed heap back, before a resident size is read."""
    gc.collect()
    try:
        ctypes.CDLL("libc.so.6").malloc_trim(0)
    except OSError:
        pass
