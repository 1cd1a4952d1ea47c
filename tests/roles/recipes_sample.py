"""Recipes of the Sample modules (Cohort_Divide, Declined_Fill) for the generated role table."""
import numpy as np
import pandas as pd

from Orvane.Sample import Cohort_Divide as cd
from role_table import Recipe


def _apps(n=60, seed=5):
    """Approved applications: a probability score and a 0/1 target (scores in 64ths, which
    float32 holds exactly)."""
    rng = np.random.default_rng(seed)
    score = rng.integers(3, 61, size=n) / 64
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


# ---- StratifiedSampler: the target of a drawn frame -------------------------------------------

def _sampled(a):
    out = cd.StratifiedSampler(random_state=4).sample(**a, n_samples=20)
    return out.reset_index()


def _flagged(n=80, seed=2):
    df = _apps(n, seed)
    return df.assign(flag=[1] * 60 + [2] * 20)


RECIPES += [
    Recipe("Orvane.Sample.Cohort_Divide.StratifiedSampler.sample",
           make=lambda: {"df": _apps(), "target": "target"}, call=_sampled),
    Recipe("Orvane.Sample.Cohort_Divide.select_sample_seed",
           make=lambda: {"master_df": _flagged(), "oot_split_col": "flag", "model": "score",
                         "tgt_name": "target"},
           call=lambda a: cd.select_sample_seed(**a, seed_range=(7, 8)),
           project=lambda t: t.drop(columns=[c for c in t.columns if t[c].dtype == object])),
]


# ---- Declined_Fill: the columns each strategy reads -------------------------------------------
# A strategy looks its score and target columns up itself (the score column may come from the
# call), so the recipes name the columns it reads.

from Orvane.Sample import Declined_Fill as dfill  # noqa: E402


def _declined(n=40, seed=9):
    rng = np.random.default_rng(seed)
    return pd.DataFrame({"score": rng.integers(3, 61, size=n) / 64})


_READS_BOTH = {"df_approved": "frame numeric=self.score_col target=self.target_col",
               "df_rejected": "frame numeric=self.score_col"}


def _inferred(out):
    # what a strategy computes: the rejected rows' targets and the weights (the other columns
    # pass through as the caller gave them)
    got = {"target": pd.to_numeric(out["target"].iloc[60:].astype(object))}
    if "_weight" in out:
        got["_weight"] = out["_weight"]
    return got


def _infer(cls, **kw):
    def call(a):
        a = dict(a)
        strategy = a.pop("self")
        return strategy.infer(**a)
    return lambda: {"self": cls(**kw), "df_approved": _apps(), "df_rejected": _declined()}, call


for _cls, _kw, _roles in [
    (dfill.HardCutoffInferrer, {}, {"df_rejected": "frame numeric=self.score_col"}),
    (dfill.FuzzyAugmentInferrer, {"weight_factor": 0.5}, _READS_BOTH),
    (dfill.ParcelingInferrer, {"n_parcels": 4}, _READS_BOTH),
    (dfill.SimpleAugmentInferrer, {}, {"df_approved": "frame target=self.target_col"}),
]:
    _make, _call = _infer(_cls, **_kw)
    RECIPES.append(Recipe(f"Orvane.Sample.Declined_Fill.{_cls.__name__}.infer", make=_make,
                          call=_call, roles=_roles, project=_inferred))
