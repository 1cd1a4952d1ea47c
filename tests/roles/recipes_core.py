"""Recipes of the Core modules for the generated role table."""
import numpy as np
import pandas as pd

from Orvane.Core import Trend_Gauge as tg
from role_table import Recipe


def _rates():
    return pd.DataFrame({"rate": [0.0, 2.0, 1.0, 3.0, 5.0, 4.0, 7.0, 9.0, 8.0]})


RECIPES = [
    Recipe(f"Orvane.Core.Trend_Gauge.{name}", make=lambda: {"data": _rates(), "column": "rate"},
           call=lambda a, name=name: getattr(tg, name)(**a))
    for name in ("calculate_slope_sklearn", "calculate_slope_scipy", "calculate_slope_numpy",
                 "calculate_slope_manual")
] + [
    Recipe("Orvane.Core.Trend_Gauge.SlopeCalculator.calculate",
           make=lambda: {"data": _rates(), "column": "rate", "method": "numpy"},
           call=lambda a: tg.SlopeCalculator.calculate(**a)),
]


# ---- Cutpoint_Kit and utils ---------------------------------------------------------------

import Orvane.Core.Cutpoint_Kit as ck  # noqa: E402
from Orvane.Core import utils as cu  # noqa: E402


def _scored(n=80):
    """A score x (two decimals, so no ties at the cut points) and a 0/1 target y."""
    rng = np.random.default_rng(11)
    x = np.round(rng.normal(size=n), 2)
    y = (rng.random(n) < 1 / (1 + np.exp(2 * x))).astype(float)
    return pd.DataFrame({"x": x, "y": y})


def _bins(frame, cols):
    return tuple(frame[c].astype(str).tolist() for c in cols)


def _binning_result(args):
    b = ck.Binning(**args)
    b.run()
    return b.result


RECIPES += [
    Recipe("Orvane.Core.Cutpoint_Kit.quick_binning",
           make=lambda: {"data": _scored(), "column": "x", "nbins": 4},
           call=lambda a: ck.quick_binning(**a),
           project=lambda r: (r[0].astype(str).tolist(), np.asarray(r[1], dtype=float))),
    Recipe("Orvane.Core.Cutpoint_Kit.run_binning",
           make=lambda: {"data": _scored(), "column": "x", "nbins": 4},
           call=lambda a: ck.run_binning(**a),
           project=lambda r: (_bins(r[0], ["bin_num", "bin_range"]),
                              np.asarray(r[1], dtype=float)),
           inout=True),
    Recipe("Orvane.Core.Cutpoint_Kit.cre_pvt",
           make=lambda: {"df": _scored().assign(x=lambda d: (d["x"] > 0).astype(float)),
                         "var_name": "x", "tgt_name": "y"},
           call=lambda a: ck.cre_pvt(**a),
           project=lambda r: r.reset_index(drop=True)),
    Recipe("Orvane.Core.Cutpoint_Kit.Binning.__init__",
           make=lambda: {"data": _scored(), "column": "x", "tgt_name": "y", "nbins": 4},
           call=lambda a: _binning_result(a),
           project=lambda r: _bins(r, ["_bin_num", "_bin_range"])),
]
