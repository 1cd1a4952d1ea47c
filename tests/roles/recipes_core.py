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
