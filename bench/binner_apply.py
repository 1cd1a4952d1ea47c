"""apply_woe of MonotoneWOEBinner against the floor of one numpy searchsorted + take per column.

    python bench/binner_apply.py --rows 1000000 --features 20

Synthetic numeric features (5 % missing, special values -999 and -1) and a 0/1 target. The
binner is fitted with ``fit`` (untimed) when the module has it; otherwise it is loaded from
woe_map payloads with decile cut points, which gives apply_woe the same work. Timed, in one run:
- apply_woe(df): works on a copy of the frame (the default);
- apply_woe(df, inplace=True): writes into the frame;
- floor: per column ``np.searchsorted(edges, x, side="left")`` then ``woe[idx]``, on the same
  cut points and WOE values, with no missing or special handling and no frame writes.
Prints the medians and the ratios to the floor, and checks that the floor gives our WOE on the
normal values.
"""

from __future__ import annotations

import os
import sys

import numpy as np
import pandas as pd

from Orvane.WOE.Ordered_Bucketer import MonotoneWOEBinner

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import common  # noqa: E402

SPECIALS = list(common.SPECIAL_VALUES)


def build_binner(df: pd.DataFrame, names: list[str]) -> tuple[MonotoneWOEBinner, str]:
    b = MonotoneWOEBinner(names, "target", special_values=SPECIALS + [None])
    try:
        b.fit(df)
        return b, "fit"
    except NotImplementedError:
        pass
    payloads = {}
    for i, name in enumerate(names):
        x = df[name].to_numpy()
        normal = x[~np.isnan(x) & ~np.isin(x, SPECIALS)]
        edges = list(np.unique(np.quantile(normal, np.linspace(0.1, 0.9, 9))))
        woe = np.linspace(-0.8, 0.8, len(edges) + 1) * (1 if i % 2 else -1)
        payloads[name] = {"edges": [-np.inf] + edges + [np.inf],
                          "woe_map": dict(enumerate(woe)), "missing_woe": 0.05}
    b.load_woe_bins(payloads)
    return b, "load_woe_bins"


def main() -> None:
    a = common.quick_parser(__doc__.splitlines()[0], repeat=5, features=True).parse_args()

    df, names = common.make_numeric_frame(a.rows, a.features)
    b, how = build_binner(df, names)
    tables = {f: (np.asarray(r["edges"], dtype=float),
                  r["woe_table"].set_index("bin")["woe"].reindex(range(len(r["edges"]) + 1)).to_numpy())
              for f, r in b._results.items()}
    cols = {f: df[f].to_numpy() for f in names}

    def floor():
        return [w[np.searchsorted(e, cols[f], side="left")] for f, (e, w) in tables.items()]

    work = df.copy()
    t_copy, _ = common.median_time(lambda: b.apply_woe(df), a.repeat)
    t_inplace, _ = common.median_time(lambda: b.apply_woe(work, inplace=True), a.repeat)
    t_floor, _ = common.median_time(floor, a.repeat)

    out = b.apply_woe(df)
    ok = True
    for f, got in zip(names, floor()):
        x = cols[f]
        normal = ~np.isnan(x) & ~np.isin(x, SPECIALS)
        ok &= np.array_equal(out[f + "_woe"].to_numpy()[normal], got[normal])

    print(f"apply_woe, {a.rows:,} rows x {a.features} numeric features "
          f"(binner built by {how}; median of {a.repeat})")
    print(f"{'contender':<34}{'median s':>10}{'x floor':>10}")
    for name, t in [("apply_woe(df)  [copy]", t_copy), ("apply_woe(df, inplace=True)", t_inplace),
                    ("floor: searchsorted + take", t_floor)]:
        print(f"{name:<34}{t:>10.3f}{t / t_floor:>10.2f}")
    print(f"check: floor equals apply_woe on normal values: {'ok' if ok else 'FAILED'}")


if __name__ == "__main__":
    main()
