"""Recipes of the Sample modules (Cohort_Divide, Declined_Fill) for the generated role table."""
import numpy as np
import pandas as pd

from Orvane.Sample import Cohort_Divide as cd
from role_table import Recipe


def _apps(n=60, seed=5):
    """Approved applications: a probability score and a 0/1 target."""
    rng = np.random.default_rng(seed)
    score = np.round(rng.uniform(0.05, 0.95, size=n), 3)
    return pd.DataFrame({"score": score, "target": (rng.random(n) < score).astype(float)})



RECIPES = [
    Recipe("Orvane.Sample.Cohort_Divide.CohortDivider.split_df",
           make=lambda: {"df": _apps(), "target": "target"},
           call=lambda a: cd.CohortDivider(test_size=0.25, random_state=1).split_df(**a),
           project=lambda r: [x.reset_index(drop=True) if hasattr(x, "reset_index") else x
                              for x in r]),
    Recipe("Orvane.Sample.Cohort_Divide.CohortDivider.split",
           make=lambda: {"X": _apps()[["score"]], "y": _apps()["target"]},
           call=lambda a: cd.CohortDivider(test_size=0.25, random_state=1).split(**a),
           project=lambda r: [x.reset_index(drop=True) for x in r]),
]
