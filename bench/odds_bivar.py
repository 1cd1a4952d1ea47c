"""Bivar chart files of Odds_Chart_Kit: where the time of get_bivar_graph goes.

    python bench/odds_bivar.py --rows 1000000 --features 50 --groups 4

One reference mapping table is fitted (untimed) with Odds_Kit.woe_transformation; then timed,
in this process: the grouped tables that get_bivar_graph computes before it draws
(get_mapped_woe_summary over all variables with one group column, then align_bin_num), and the
whole get_bivar_graph call, which writes one reference and one grouped PNG per variable. The
drawing time is the difference. Prints both and the share of the tables.
"""

from __future__ import annotations

import logging
import os
import sys
import tempfile

import numpy as np

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import common  # noqa: E402


def main() -> int:
    p = common.quick_parser(__doc__, repeat=1, features=True)
    p.add_argument("--groups", type=int, default=4)
    args = p.parse_args()
    ok = common.import_orvane("Orvane.WOE.Odds_Kit")
    cc = common.import_orvane("Orvane.WOE.Odds_Chart_Kit")
    if ok is None or cc is None:
        print("Odds_Kit / Odds_Chart_Kit not importable: nothing to time")
        return 0
    import matplotlib

    matplotlib.use("Agg")
    df, feats = common.make_numeric_frame(args.rows, args.features)
    df["grp"] = np.random.default_rng(1).integers(0, args.groups, len(df)).astype(str)
    logging.getLogger().setLevel(logging.ERROR)
    ref = ok.woe_transformation(df.iloc[: min(len(df), 200_000)], feats, common.TARGET,
                                nbins=10)[1]

    def tables():
        s = cc.get_mapped_woe_summary(df, ref, common.TARGET, feats, ["grp"])
        return cc.align_bin_num(ref, s, ["grp"])

    t_tables, aligned = common.median_time(tables, args.repeat)
    with tempfile.TemporaryDirectory() as folder:
        t_all, _ = common.median_time(
            lambda: cc.get_bivar_graph(df, feats, common.TARGET, ref, folder, group="grp"),
            args.repeat)
        files = len(os.listdir(folder))
    draw = t_all - t_tables
    print(f"## get_bivar_graph, {args.features} variables x {args.groups} groups")
    print(common.machine_line(args.rows, args.features))
    print(f"tables (mapped summaries + alignment): {t_tables:.2f} s ({len(aligned)} rows)")
    print(f"whole call ({files} PNG files):          {t_all:.2f} s")
    print(f"drawing and saving:                    {draw:.2f} s")
    print(f"tables' share of the call:             {t_tables / t_all:.1%}")
    return 0


if __name__ == "__main__":
    sys.exit(main())
