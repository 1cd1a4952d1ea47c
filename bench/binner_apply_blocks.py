"""apply_woe's result as a frame to work with: the call and the whole-frame steps after it.

    python bench/binner_apply_blocks.py --rows 1000000 --features 40

Synthetic numeric features (bench/common.py: float64, 5 % missing, special values) and a 0/1
target in one frame as pandas' dict constructor makes it (one block per dtype); the binner is
fitted (untimed). Timed, one run each (``--repeat`` for medians): apply_woe(df) (the default
copy) and apply_woe on a copy with inplace=True; then, on the result, ``to_numpy()``,
``copy()``, a row mask (half the rows) and the next column assignment. Prints each time, the
pandas blocks of the caller's frame and of each result, and whether the next assignment raised
pandas' "highly fragmented" PerformanceWarning. Run it on two builds to compare them.

``--entries`` adds the entries that write many columns through calls that add them one by one
(Odds_Keeper.fit's training frame, woe_transformation with drop_bin_info=False, run_binning once
per feature into the caller's frame) and the WOE frames of woe_transformation and
WOETransformer.transform: the call, the PerformanceWarnings raised inside it, the
frame's blocks, ``to_numpy()`` on it and whether the next column assignment warned.
``--stage DIR[,DIR...]`` runs the script once per staged build, each in a child process that
imports the package from DIR, one after another in one run (``--stage`` names the builds in
the headings).
"""

from __future__ import annotations

import os
import subprocess
import sys
import warnings

import numpy as np
import pandas as pd

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import common  # noqa: E402


def steps(out: pd.DataFrame, repeat: int) -> dict[str, float]:
    """The whole-frame steps an analyst takes next, timed on the result."""
    mask = np.arange(len(out)) % 2 == 0
    times = {
        "to_numpy()": common.median_time(lambda: out.to_numpy() is None, repeat)[0],
        "copy()": common.median_time(lambda: out.copy() is None, repeat)[0],
        "row mask": common.median_time(lambda: out[mask] is None, repeat)[0],
    }
    with warnings.catch_warnings(record=True) as caught:
        warnings.simplefilter("always")
        times["next column"] = common.median_time(
            lambda: out.__setitem__("score", 1.0), 1)[0]
    times["warned"] = any("fragmented" in str(w.message) for w in caught)
    return times


def entry_rows(df: pd.DataFrame, names: list[str]) -> None:
    """The entries that add columns one call at a time, each on its own copy of the frame."""
    from Orvane.Core.Cutpoint_Kit import run_binning
    from Orvane.WOE.Odds_Kit import WOETransformer, woe_transformation
    from Orvane.WOE.Odds_Keeper import Odds_Keeper

    def keeper(d):
        Odds_Keeper(d, names, "target").fit(nbins=10)
        return d

    def loop(d):
        for f in names:
            run_binning(d, f, bin_colnames=(f + "_num", f + "_range"))
        return d

    entries = {
        "Odds_Keeper.fit": keeper,
        "woe_transformation(drop_bin_info=False)":
            lambda d: woe_transformation(d, names, "target", drop_bin_info=False)[0]["TRAIN"],
        f"run_binning x {len(names)}": loop,
        "woe_transformation": lambda d: woe_transformation(d, names, "target")[0]["TRAIN"],
        "WOETransformer.transform":
            lambda d: WOETransformer().transform(d, names, "target")[0]["TRAIN"],
    }
    print("| entry | call | warnings inside | blocks | to_numpy() | next column warned | stack |")
    print("|---|---|---|---|---|---|---|")
    for label, call in entries.items():
        d = df.copy()
        with warnings.catch_warnings(record=True) as caught:
            warnings.simplefilter("always")
            t, out = common.median_time(lambda: call(d), 1)
        inside = sum(issubclass(w.category, pd.errors.PerformanceWarning) for w in caught)
        s = steps(out, 1)
        print(f"| {label} | {t:.3f} s | {inside} | {out._mgr.nblocks} | {s['to_numpy()']:.3f} s | "
              f"{'yes' if s['warned'] else 'no'} | {common.stack()} |")


def main() -> None:
    ap = common.quick_parser(__doc__.splitlines()[0], repeat=1, features=True)
    ap.add_argument("--entries", action="store_true")
    ap.add_argument("--stage", default="")
    a = ap.parse_args()
    if a.stage:
        args, skip = [], False
        for x in sys.argv[1:]:  # the same options, without --stage
            if not skip and x != "--stage" and not x.startswith("--stage="):
                args.append(x)
            skip = x == "--stage"
        for stage in a.stage.split(","):
            print(f"### {stage}")
            env = dict(os.environ, PYTHONPATH=os.path.abspath(stage))
            subprocess.run([sys.executable, os.path.abspath(__file__), *args], env=env, check=True)
        return
    from Orvane.WOE.Ordered_Bucketer import MonotoneWOEBinner

    df, names = common.make_numeric_frame(a.rows, a.features)
    b = MonotoneWOEBinner(names, "target", special_values=list(common.SPECIAL_VALUES) + [None])
    b.fit(df, n_jobs=-1)
    print(f"pandas {pd.__version__}, {a.rows} rows x {a.features} features, "
          f"caller's frame {df._mgr.nblocks} blocks")
    t_copy, out = common.median_time(lambda: b.apply_woe(df), a.repeat)
    work = df.copy()
    t_in, _ = common.median_time(lambda: b.apply_woe(work, inplace=True), a.repeat)
    pd.testing.assert_frame_equal(work, out)
    print("| form | apply_woe | blocks | to_numpy() | copy() | row mask | next column | warned "
          "| stack |")
    print("|---|---|---|---|---|---|---|---|---|")
    for form, t, frame in (("default copy", t_copy, out), ("in place", t_in, work)):
        s = steps(frame, a.repeat)
        print(f"| {form} | {t:.3f} s | {frame._mgr.nblocks} | {s['to_numpy()']:.3f} s | "
              f"{s['copy()']:.3f} s | {s['row mask']:.3f} s | {s['next column']:.4f} s | "
              f"{'yes' if s['warned'] else 'no'} | {common.stack()} |")
    if a.entries:
        entry_rows(df, names)


if __name__ == "__main__":
    main()
