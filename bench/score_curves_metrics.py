"""Metric speed of score_curves on one score column: calc_roc + summarize_roc and calc_pr +
summarize_pr next to one numpy sort of the same scores (the floor) and next to the
scikit-learn route an analyst would write (roc_curve + roc_auc_score, or
precision_recall_curve, plus the share of scores at or below each threshold); calc_equid_pct
and calc_equid_dist next to one numpy argsort. Ratios are to our rows, measured in one run.

    python bench/score_curves_metrics.py --rows 10000000 [--repeat 3]
"""
import os
import sys

import numpy as np

import Orvane.Eval.score_curves as sc

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import common  # noqa: E402


def make_scores(rows, seed=0):
    rng = np.random.default_rng(seed)
    y = (rng.random(rows) < 0.1).astype(np.int64)
    s = 1 / (1 + np.exp(-(rng.normal(size=rows) + 1.2 * y - 2.0)))
    return y, np.round(s, 6)


def sklearn_roc(y, s):
    from sklearn.metrics import roc_auc_score, roc_curve

    fpr, tpr, thr = roc_curve(y, s)
    pct = np.searchsorted(np.sort(s), thr, side="right") / len(s) * 100
    return roc_auc_score(y, s), np.max(np.abs(tpr - fpr)), pct


def sklearn_pr(y, s):
    from sklearn.metrics import precision_recall_curve

    p, r, thr = precision_recall_curve(y, s)
    pct = np.searchsorted(np.sort(s), thr, side="right") / len(s) * 100
    return int(np.argmin(np.abs(p - r))), pct


def main():
    args = common.quick_parser(__doc__.splitlines()[0], repeat=3).parse_args()
    y, s = make_scores(args.rows)
    r = args.repeat
    rows = []

    def timed(name, fn):
        t, out = common.median_time(fn, r)
        rows.append((name, t))
        return out

    timed("numpy sort (floor)", lambda: np.sort(s))
    timed("numpy argsort", lambda: np.argsort(s))
    ours_roc = timed("calc_roc + summarize_roc", lambda: sc.summarize_roc(sc.calc_roc(y, s)))
    ref_roc = timed("sklearn roc_curve + roc_auc_score + percentiles", lambda: sklearn_roc(y, s))
    ours_pr = timed("calc_pr + summarize_pr", lambda: sc.summarize_pr(sc.calc_pr(y, s)))
    timed("sklearn precision_recall_curve + percentiles", lambda: sklearn_pr(y, s))
    timed("calc_equid_pct (10 bins)", lambda: sc.calc_equid_pct(y, s))
    timed("calc_equid_dist (10 bins)", lambda: sc.calc_equid_dist(y, s))

    print(f"rows={args.rows:,}  repeat={r}  (median seconds; ratio = time / floor row)")
    floor = dict(rows)
    for name, t in rows:
        base = floor["numpy argsort"] if name.startswith("calc_equid") else floor["numpy sort (floor)"]
        print(f"  {name:<50} {t:8.3f} s   x{t / base:5.2f}")
    print(f"  sklearn ROC route / ours: {floor['sklearn roc_curve + roc_auc_score + percentiles'] / floor['calc_roc + summarize_roc']:.1f}x")
    print(f"  sklearn PR route / ours:  {floor['sklearn precision_recall_curve + percentiles'] / floor['calc_pr + summarize_pr']:.1f}x")
    # same answers
    assert abs(ours_roc["auc"] - ref_roc[0]) < 1e-9 and abs(ours_roc["ks"] - ref_roc[1]) < 1e-12
    print(f"  checks: AUC {ours_roc['auc']:.6f}  KS {ours_roc['ks']:.6f}  BEP row {ours_pr['bep_index']}")


if __name__ == "__main__":
    main()
