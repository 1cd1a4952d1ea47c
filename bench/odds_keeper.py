"""The WOE workflow: Odds_Keeper.fit and transform against toad's Combiner + WOETransformer.

    python bench/odds_keeper.py --rows 1000000 --features 50

Timed on the same numeric frame (``common.make_numeric_frame``):
- ours: ``Odds_Keeper(df, features, target).fit(nbins=10)`` (equal-frequency bins, missing
  values in a bin of their own, one mapping table per variable), and ``transform(df)`` of the
  fitted object (a copy of the frame with one WOE column per variable);
- toad: ``Combiner.fit(method="quantile", n_bins=10)`` + ``WOETransformer.fit`` on the binned
  frame, and ``WOETransformer.transform(Combiner.transform(df))``.
Each fit works on a fresh copy of the frame (the workflow writes its bin columns into the
training frame). Checks: the IV of every variable's WOE column, ours against toad's.
"""

from __future__ import annotations

import logging
import os
import sys


sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import common  # noqa: E402
from common import TARGET, Contender  # noqa: E402

OURS = "Orvane.WOE.Odds_Keeper"


def contenders(df, feats):
    y = df[TARGET].to_numpy()
    ivs = common.woe_iv_summary(y, feats)

    def ours_fit(_):
        import importlib

        logging.getLogger().setLevel(logging.ERROR)
        k = importlib.import_module(OURS).Odds_Keeper(df.copy(), feats, TARGET)
        k.fit(nbins=10)
        return k

    def ours_transform_setup():
        return ours_fit(None)

    def ours_transform(k):
        return k.transform(df)

    def toad_fit(_):
        return common.toad_woe_fit(df, feats)

    def toad_transform(state):
        comb, woe = state
        return woe.transform(comb.transform(df[feats]))

    return [
        Contender("Odds_Keeper fit", ours_fit, lambda: None, lambda s, r: {}, needs=(OURS,),
                  ours=True),
        Contender("Odds_Keeper transform", ours_transform, ours_transform_setup,
                  ivs, needs=(OURS,), ours=True),
        Contender("toad Combiner+WOETransformer fit", toad_fit, lambda: None,
                  lambda s, r: {}, needs=("toad",)),
        Contender("toad Combiner+WOETransformer transform", toad_transform,
                  lambda: toad_fit(None), ivs, needs=("toad",)),
    ]


def checks(feats):
    def run(outcomes):
        with_iv = [o for o in outcomes if o.summary]
        if len(with_iv) < 2:
            return []
        return [common.iv_gap_check(with_iv[0], with_iv[1], feats)]
    return run


def main() -> int:
    p = common.base_parser(__doc__)
    p.set_defaults(features=50)
    args = p.parse_args()
    df, feats = common.make_numeric_frame(args.rows, args.features, args.seed)
    return common.run_and_report(args, contenders(df, feats), "WOE workflow: fit and transform",
                                 checks(feats))


if __name__ == "__main__":
    sys.exit(main())
