"""Backward-elimination overhead: Prune_Kit.backward_lgbm (one round, no summaries) against a
bare LightGBM round written by hand on the same data and settings (Dataset, train with early
stopping on the validation set, gain importance); also the same round with the per-dataset
performance summaries, for scale.

    python bench/boost_prune.py --rows 100000 --features 30 [--repeat 5] [--threads 8]
"""
import os
import sys
import warnings

import numpy as np
import pandas as pd

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import common  # noqa: E402

pk = common.import_orvane("Orvane.Model.Prune_Kit")


def bare_round(lgb, train, valid, names, params, rounds):
    """What an analyst writes for one round: train, rank by gain, cut at 99 % of the gain."""
    dtrain = lgb.Dataset(train[names], label=train[common.TARGET])
    dvalid = lgb.Dataset(valid[names], label=valid[common.TARGET])
    model = lgb.train(params=dict(params), train_set=dtrain, num_boost_round=rounds,
                      valid_sets=[dvalid], valid_names=["hd"],
                      callbacks=[lgb.early_stopping(20, verbose=False),
                                 lgb.log_evaluation(period=-1)])
    imp = pd.DataFrame({"feature": model.feature_name(),
                        "importance": model.feature_importance(importance_type="gain")})
    imp = imp.sort_values("importance", ascending=False).reset_index(drop=True)
    share = imp["importance"].cumsum() / imp["importance"].sum()
    return imp.loc[share <= 0.99, "feature"].tolist(), model


def main():
    ap = common.quick_parser(__doc__.splitlines()[0], repeat=5, features=True)
    ap.set_defaults(rows=100_000, features=30)
    ap.add_argument("--threads", type=int, default=8)
    ap.add_argument("--rounds", type=int, default=200)
    ap.add_argument("--skip-summaries", action="store_true")
    args = ap.parse_args()
    if pk is None:
        print("Orvane.Model.Prune_Kit is not importable")
        return
    import lightgbm as lgb

    warnings.simplefilter("ignore")
    frame, names = common.make_numeric_frame(args.rows * 3 // 2, args.features)
    frame = frame.fillna(-999999.0)
    train, valid = frame.iloc[: args.rows], frame.iloc[args.rows:]
    params = {"metric": "auc", "seed": 42, "objective": "binary", "boosting_type": "gbdt",
              "num_threads": args.threads, "verbose": -1}

    def ours():
        return pk.backward_lgbm(train, names, common.TARGET, dict(params),
                                num_boost_round=args.rounds, validation_data=valid,
                                ret_perf=False, min_vars=0)

    # Interleaved, after one untimed warm-up of each, so load changes hit both alike.
    bare_round(lgb, train, valid, names, params, args.rounds)
    ours()
    bare_times, our_times = [], []
    for _ in range(args.repeat):
        t, (bare_sel, _) = common.median_time(
            lambda: bare_round(lgb, train, valid, names, params, args.rounds), 1)
        bare_times.append(t)
        t, (sel, model) = common.median_time(ours, 1)
        our_times.append(t)
    bare_t, ours_t = float(np.median(bare_times)), float(np.median(our_times))
    print(common.machine_line(args.rows, args.features))
    print(f"one round, LightGBM {lgb.__version__}, {args.threads} threads, up to {args.rounds} "
          f"boosting rounds (trained {model.current_iteration()}), repeat={args.repeat} "
          f"(medians, seconds)")
    print(f"{'method':<44}{'median_s':>10}{'vs bare':>9}")
    print(f"{'bare lgb.train round':<44}{bare_t:>10.4f}{1.0:>9.3f}")
    print(f"{'Prune_Kit.backward_lgbm (ret_perf=False)':<44}{ours_t:>10.4f}{ours_t / bare_t:>9.3f}")
    print(f"overhead {100 * (ours_t / bare_t - 1):+.1f} %; same selection: {sel == bare_sel}")
    if not args.skip_summaries:
        perf_t, _ = common.median_time(
            lambda: pk.backward_lgbm(train, names, common.TARGET, dict(params),
                                     num_boost_round=args.rounds, validation_data=valid,
                                     min_vars=0),
            max(1, args.repeat // 2))
        print(f"{'backward_lgbm with summaries (mdl, hd)':<44}{perf_t:>10.4f}"
              f"{perf_t / bare_t:>9.3f}")


if __name__ == "__main__":
    main()
