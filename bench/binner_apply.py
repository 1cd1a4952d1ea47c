"""apply_woe of MonotoneWOEBinner: the default copy against the in-place form and a numpy floor.

    python bench/binner_apply.py --rows 10000000 --features 20 [--layout blocks|consolidated]

Synthetic numeric features (float64, 5 % missing, special values -999 and -1) and a 0/1 target;
by default the frame holds one block per column, as a frame built from a dict of arrays without
a copy does (``--layout consolidated``: one 2-D block, as pandas' default dict constructor
makes). The binner is fitted with ``fit`` (untimed). Timed, in one run:
- apply_woe(df): works on a copy of the frame (the default);
- apply_woe(df, inplace=True): writes into the frame (pandas copies every column set into a
  frame, so this form pays one more copy of each WOE column than the default, which hands its
  new arrays to one frame construction without a copy);
- floor: per column ``np.searchsorted(edges, x, side="left")`` then ``woe[idx]``, on the same
  cut points and WOE values, with no missing or special handling and no frame writes, in one
  thread.
Prints the medians, the ratios to the floor and of the copy to the in-place form, the memory
each form adds at its peak (one call in a forked child, bench/binner_memory.py) next to the
frame's size and the size of the WOE columns, and checks that the floor gives our WOE on the
normal values and that both forms give the same frame.
"""

from __future__ import annotations

import os
import sys

import numpy as np
import pandas as pd

from Orvane.WOE.Ordered_Bucketer import MonotoneWOEBinner

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import common  # noqa: E402
from binner_memory import gib, run_measured  # noqa: E402

SPECIALS = list(common.SPECIAL_VALUES)


def main() -> None:
    ap = common.quick_parser(__doc__.splitlines()[0], repeat=5, features=True)
    ap.add_argument("--layout", choices=["blocks", "consolidated"], default="blocks")
    a = ap.parse_args()

    df, names = common.make_numeric_frame(a.rows, a.features)
    if a.layout == "blocks":
        df = pd.DataFrame({c: df[c].to_numpy().copy() for c in df.columns}, copy=False)
    b = MonotoneWOEBinner(names, "target", special_values=SPECIALS + [None])
    b.fit(df, n_jobs=-1)
    tables = {f: (np.asarray(r["edges"], dtype=float),
                  r["woe_table"].set_index("bin")["woe"].reindex(range(len(r["edges"]) + 1)).to_numpy())
              for f, r in b._results.items()}
    cols = {f: df[f].to_numpy() for f in names}

    def floor():
        return [w[np.searchsorted(e, cols[f], side="left")] for f, (e, w) in tables.items()]

    work = df.copy()
    b.apply_woe(work, inplace=True)  # the WOE columns exist: later calls replace them
    # Each result is dropped at once, so that at most one copy is alive at a time.
    t_copy, _ = common.median_time(lambda: b.apply_woe(df) is None, a.repeat)
    t_inplace, _ = common.median_time(lambda: b.apply_woe(work, inplace=True) is None, a.repeat)
    t_floor, _ = common.median_time(lambda: len(floor()), a.repeat)
    _, mem_copy = run_measured(lambda: b.apply_woe(df))
    _, mem_inplace = run_measured(lambda: b.apply_woe(work, inplace=True))
    out = b.apply_woe(df)

    ok = True
    for f, got in zip(names, floor()):
        x = cols[f]
        normal = ~np.isnan(x) & ~np.isin(x, SPECIALS)
        ok &= np.array_equal(out[f + "_woe"].to_numpy()[normal], got[normal])
    same = out.equals(work)
    frame_bytes = int(df.memory_usage(index=True, deep=True).sum())
    woe_bytes = a.rows * len(names) * 8

    print(f"apply_woe, {a.rows:,} rows x {a.features} numeric features, layout {a.layout} "
          f"({df._mgr.nblocks} blocks); median of {a.repeat}; {os.cpu_count()} cores, "
          f"load average {os.getloadavg()[0]:.1f}")
    print(f"{'contender':<34}{'median s':>10}{'x floor':>10}{'peak adds':>12}")
    for name, t, mem in [("apply_woe(df)  [copy]", t_copy, mem_copy),
                         ("apply_woe(df, inplace=True)", t_inplace, mem_inplace),
                         ("floor: searchsorted + take", t_floor, None)]:
        print(f"{name:<34}{t:>10.3f}{t / t_floor:>10.2f}{gib(mem) if name[0] != 'f' else '':>12}"
              f"  {common.stack()}")
    print(f"copy / in place: {t_copy / t_inplace:.2f} (goal <= 1.50)")
    if mem_copy is not None:
        print(f"copy adds {gib(mem_copy)} at its peak; frame {gib(frame_bytes)} + WOE columns "
              f"{gib(woe_bytes)} = {gib(frame_bytes + woe_bytes)} (goal: at most that)")
    print(f"check: floor equals apply_woe on normal values: {'ok' if ok else 'FAILED'}")
    print(f"check: copy and in-place forms give the same frame: {'ok' if same else 'FAILED'}")


if __name__ == "__main__":
    main()
