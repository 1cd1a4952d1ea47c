"""PSI of many variables per group: Drift_Kit.calculate_multigroup_psi_two_sets (every month
of the frame against the whole frame, 10 equal-frequency bins cut on the whole frame) next
to toad (quantile Combiner fitted on the whole frame, toad.metrics.PSI per month) and a
single-threaded numpy floor (per variable one percentile pass for the edges, then per month
a searchsorted + bincount and the PSI sum).

    python bench/psi_compare.py --rows 1000000 --features 300 --groups 12

Checks: the floor computes the same bins and floors as Drift_Kit, so its PSI values must
agree with ours; toad cuts its own quantile bins, so only the order of magnitude is shown.
"""
import os
import sys

import numpy as np

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import common  # noqa: E402

DATA = {}


def run_ours(_):
    from Orvane.Feature import Drift_Kit as dk

    df, names = DATA["frame"], DATA["names"]
    return dk.calculate_multigroup_psi_two_sets(df, df, names, group_name="month")


def summarize_table(_, table):
    return {"psi": {(int(g), v): float(p) for g, v, p in
                    zip(table["month"], table["var"], table["psi"])}}


def run_floor(_):
    df, names = DATA["frame"], DATA["names"]
    month = df["month"].to_numpy()
    groups = np.unique(month)
    rows_of = [np.flatnonzero(month == g) for g in groups]
    out = {}
    for v in names:
        x = np.round(df[v].to_numpy(), 5)
        clean = x[~np.isnan(x)]
        cuts = np.round(np.percentile(clean, [10.0 * i for i in range(1, 10)]), 5)
        edges = np.unique(np.r_[-np.inf, cuts, np.inf])
        k = len(edges) - 1
        e = np.bincount(np.searchsorted(edges, clean, side="left") - 1, minlength=k)[:k]
        ep = np.maximum(e / e.sum(), 1e-6)
        for g, rows in zip(groups, rows_of):
            xa = x[rows]
            xa = xa[~np.isnan(xa)]
            idx = np.searchsorted(edges, xa, side="left") - 1
            a = np.bincount(idx[(idx >= 0) & (idx < k)], minlength=k)[:k]
            ap = np.maximum(a / a.sum(), 1e-6)
            out[(int(g), v)] = float(np.sum((ap - ep) * np.log(ap / ep)))
    return out


def run_toad(_):
    import toad

    df, names = DATA["frame"], DATA["names"]
    base = df[names]
    comb = toad.transform.Combiner()
    comb.fit(base, method="quantile", n_bins=10)
    month = df["month"].to_numpy()
    out = {}
    for g in np.unique(month):
        psi = toad.metrics.PSI(base[month == g], base, combiner=comb)
        for v, p in psi.items():
            out[(int(g), v)] = float(p)
    return out


def checks(outcomes):
    ref = common.reference(outcomes)
    if ref is None:
        return []
    ours = ref.summary["psi"]
    result = []
    for o in outcomes:
        if o is ref or not o.summary:
            continue
        theirs = o.summary["psi"]
        keys = [k for k in ours if k in theirs]
        diff = max((abs(ours[k] - theirs[k]) for k in keys), default=float("nan"))
        if o.floor:
            result.append((f"{o.name} PSI = ours", len(keys) == len(ours) and diff < 1e-9,
                           f"{len(keys)} values, largest difference {diff:.2e}"))
        else:
            med = float(np.median([theirs[k] for k in keys])) if keys else float("nan")
            result.append((f"{o.name} (own bins)", True,
                           f"median PSI {med:.4g} against ours "
                           f"{float(np.median(list(ours.values()))):.4g}"))
    return result


def main():
    ap = common.base_parser(__doc__.splitlines()[0])
    ap.add_argument("--groups", type=int, default=12)
    args = ap.parse_args()
    # every variable but each fifth drifts with the month
    DATA["frame"], DATA["names"] = common.make_grouped_frame(
        args.rows, args.features, args.groups, args.seed, group_col="month", drift=0.02,
        decimals=3)
    contenders = [
        common.Contender("ours calculate_multigroup_psi_two_sets", run_ours,
                         summarize=lambda s, r: summarize_table(s, r),
                         needs=("Orvane.Feature.Drift_Kit",), ours=True),
        common.Contender("floor numpy percentile+searchsorted+bincount (1 thread)", run_floor,
                         summarize=lambda s, r: {"psi": r}, floor=True),
        common.Contender("toad Combiner(quantile) + metrics.PSI", run_toad,
                         summarize=lambda s, r: {"psi": r}, needs=("toad",)),
    ]
    title = (f"PSI of {args.features} variables x {args.groups} groups, "
             f"{args.rows} rows")
    return common.run_and_report(args, contenders, title, checks)


if __name__ == "__main__":
    sys.exit(main())
