"""Logistic-regression inference speed: Logit_Kit.get_lr_statsmodel_summary (Wald table of a
fitted scikit-learn model) against statsmodels Logit(...).fit() + summary() and against numpy
forming X'WX with a broadcast product; then LRMaster.stepwise_selection (both directions) with
its time and the number of model fits.

    python bench/logit_summary.py --rows 1000000 --features 30 [--repeat 3]
    python bench/logit_summary.py --stepwise-rows 100000 --stepwise-features 30

The statsmodels row fits the model itself (that is how an analyst gets the table there); the
numpy row is the same table computed from the same fitted model, the floor of the computation.
The stepwise fits run with the libraries' thread pools at one thread whatever --blas-threads
says; bench/stepwise_threads.py compares that with a one-thread caller, idle and busy.
"""
import os
import sys
import time
import warnings

import numpy as np
import pandas as pd
from scipy import stats
from sklearn.linear_model import LogisticRegression

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import common  # noqa: E402

lk = common.import_orvane("Orvane.Model.Logit_Kit")


def make_data(rows, features, seed=0):
    rng = np.random.default_rng(seed)
    x = rng.normal(size=(rows, features))
    beta = np.where(np.arange(features) % 3 == 0, 0.3, 0.0)  # one feature in three matters
    logit = -2.0 + x @ beta
    y = (rng.random(rows) < 1 / (1 + np.exp(-logit))).astype(np.int64)
    names = [f"x{i:02d}" for i in range(features)]
    return pd.DataFrame(x, columns=names), pd.Series(y, name="target"), names


def numpy_table(model, x):
    values = x.values
    p = model.predict_proba(values)[:, 1]
    xd = np.hstack([np.ones((len(values), 1)), values])
    cov = np.linalg.inv((xd.T * (p * (1 - p))) @ xd)
    est = np.concatenate([model.intercept_[:1], model.coef_[0]])
    se = np.sqrt(np.diag(cov))
    z = est / se
    return pd.DataFrame({"coef": est, "std_err": se, "z": z,
                         "p_value": 2 * (1 - stats.norm.cdf(np.abs(z)))})


def statsmodels_table(x, y):
    import statsmodels.api as sm

    res = sm.Logit(y, sm.add_constant(x)).fit(disp=0)
    res.summary()
    return res


def main():
    ap = common.quick_parser(__doc__.splitlines()[0], repeat=3, features=True)
    ap.set_defaults(features=30)
    ap.add_argument("--stepwise-rows", type=int, default=100_000)
    ap.add_argument("--stepwise-features", type=int, default=30)
    ap.add_argument("--skip-statsmodels", action="store_true")
    ap.add_argument("--blas-threads", type=int, default=None,
                    help="limit BLAS threads for the Wald table rows (stepwise limits its own)")
    args = ap.parse_args()
    if args.blas_threads:
        from threadpoolctl import threadpool_limits

        threadpool_limits(limits=args.blas_threads, user_api="blas")
    if lk is None:
        print("Orvane.Model.Logit_Kit is not importable")
        return
    warnings.simplefilter("ignore")

    x, y, _ = make_data(args.rows, args.features)
    model = LogisticRegression(C=np.inf, tol=1e-10, max_iter=1000).fit(x.values, y.values)
    ours, table = common.median_time(lambda: lk.get_lr_statsmodel_summary(model, x, y),
                                     args.repeat)
    floor, ref = common.median_time(lambda: numpy_table(model, x), args.repeat)
    rows = [("Logit_Kit.get_lr_statsmodel_summary", ours),
            ("numpy X'WX (broadcast) + inv", floor)]
    se_gap = float(np.max(np.abs(table["std_err"].values / ref["std_err"].values - 1)))
    if not args.skip_statsmodels:
        sm_t, res = common.median_time(lambda: statsmodels_table(x, y), args.repeat)
        rows.append(("statsmodels Logit.fit + summary", sm_t))
        sm_gap = float(np.max(np.abs(table["std_err"].values / res.bse.values - 1)))
    print(common.machine_line(args.rows, args.features))
    print(f"Wald table: rows={args.rows} features={args.features} repeat={args.repeat} "
          f"(medians, seconds)")
    print(f"{'method':<40}{'median_s':>10}{'ratio':>8}")
    for name, t in rows:
        print(f"{name:<40}{t:>10.4f}{t / ours:>8.2f}")
    print(f"check: max relative std_err gap to numpy {se_gap:.2e}"
          + ("" if args.skip_statsmodels else f", to statsmodels {sm_gap:.2e}"))

    # Stepwise selection, both directions, over all candidates.
    sx, sy, names = make_data(args.stepwise_rows, args.stepwise_features, seed=1)
    frame = sx.assign(target=sy)
    fits = 0
    original_fit = LogisticRegression.fit

    def counting_fit(self, *a, **kw):
        nonlocal fits
        fits += 1
        return original_fit(self, *a, **kw)

    LogisticRegression.fit = counting_fit
    try:
        t0 = time.perf_counter()
        selected = lk.LRMaster().stepwise_selection(frame, names, "target", verbose=False)
        elapsed = time.perf_counter() - t0
    finally:
        LogisticRegression.fit = original_fit
    print(f"stepwise_selection(both, aic): rows={args.stepwise_rows} "
          f"candidates={args.stepwise_features}: {elapsed:.2f}s, {fits} fits "
          f"({elapsed / max(fits, 1) * 1000:.1f} ms per fit), {len(selected)} selected"
          + (f", BLAS threads {args.blas_threads}" if args.blas_threads else ""))


if __name__ == "__main__":
    main()
