"""Recipes of the Sample modules (Cohort_Divide, Declined_Fill) for the generated role table."""
from decimal import Decimal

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



def _parts(r):
    return [x.reset_index(drop=True) if hasattr(x, "reset_index") else x for x in r]


# A float parameter takes any object that converts to a float (a Decimal); an int parameter
# any number, truncated; None where None is the default.
RECIPES = [
    Recipe("Orvane.Sample.Cohort_Divide.CohortDivider.split_df",
           make=lambda: {"df": _apps(), "target": "target"},
           call=lambda a: cd.CohortDivider(test_size=0.25, random_state=1).split_df(**a),
           project=_parts,
           accepts={"exclude_cols": [None, [], ["absent"]],
                    "test_size": [None, 0.25, Decimal("0.25"), 1 / 3]}),
    Recipe("Orvane.Sample.Cohort_Divide.CohortDivider.split",
           make=lambda: {"X": _apps()[["score"]], "y": _apps()["target"]},
           call=lambda a: cd.CohortDivider(test_size=0.25, random_state=1).split(**a),
           project=_parts,
           accepts={"stratify": [None, True, False], "test_size": [None, Decimal("0.3")],
                    "X": [lambda: _apps()[["score"]].to_numpy()]}),
    Recipe("Orvane.Sample.Cohort_Divide.CohortDivider.__init__",
           make=lambda: {"df": _apps(), "target": "target", "test_size": 0.25,
                         "random_state": 1},
           call=lambda a: cd.CohortDivider(**{k: a[k] for k in ("test_size", "random_state",
                                                                "stratify") if k in a}
                                           ).split_df(a["df"], a["target"]),
           project=_parts,
           roles={"target": "target in df"},
           accepts={"test_size": [Decimal("0.25"), 1 / 3], "random_state": [None, 42.9,
                                                                          np.int64(7)],
                    "stratify": [0, 1, "yes", None]}),
]


# ---- StratifiedSampler: the target of a drawn frame -------------------------------------------

def _sampled(a):
    out = cd.StratifiedSampler(random_state=4).sample(**a)
    return out.reset_index()


def _balanced(a):
    sampler = cd.StratifiedSampler(**{k: a[k] for k in ("target_rate", "random_state")
                                      if k in a})
    out = sampler.balance(a["df"], a["target"]).reset_index()
    # the drawn rows keep the caller's target values: compared as the numbers they hold
    return out.assign(target=out["target"].astype(object).map(float))


def _flagged(n=80, seed=2):
    df = _apps(n, seed)
    return df.assign(flag=[1] * 60 + [2] * 20)


RECIPES += [
    Recipe("Orvane.Sample.Cohort_Divide.StratifiedSampler.sample",
           make=lambda: {"df": _apps(), "target": "target", "n_samples": 20}, call=_sampled,
           accepts={"n_samples": [None, 0, 20.7, np.int64(5)],
                    "sample_frac": [0.5, Decimal("0.5"), 1]}),
    Recipe("Orvane.Sample.Cohort_Divide.StratifiedSampler.__init__",
           make=lambda: {"df": _apps(), "target": "target", "random_state": 4},
           call=_balanced,
           roles={"target": "target in df"},
           accepts={"target_rate": [None, 0.3, Decimal("0.3"), 0.5], "random_state": [None, 4.9]}),
    Recipe("Orvane.Sample.Cohort_Divide.select_sample_seed",
           make=lambda: {"master_df": _flagged(), "oot_split_col": "flag", "model": "score",
                         "tgt_name": "target"},
           call=lambda a: cd.select_sample_seed(**{"seed_range": (7, 8), **a}),
           # the entry reads the target itself (a name of another type is split_df's refusal)
           roles={"tgt_name": "target in master_df"},
           project=lambda t: t.drop(columns=[c for c in t.columns if t[c].dtype == object]),
           accepts={"seed_range": [(7, 8), [7, 9], (5, 5), np.array([7, 8])], "ins_prop": [0.6]}),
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


# The approved frame's target column is returned beside the inferred 0/1 targets, so it is a
# 0/1 target also where a strategy does not read it (hard cut-off, a given bad rate).
for _cls, _kw, _roles in [
    (dfill.HardCutoffInferrer, {}, {"df_approved": "frame target=self.target_col",
                                    "df_rejected": "frame numeric=self.score_col"}),
    (dfill.FuzzyAugmentInferrer, {"weight_factor": 0.5}, _READS_BOTH),
    (dfill.ParcelingInferrer, {"n_parcels": 4}, _READS_BOTH),
    (dfill.SimpleAugmentInferrer, {}, {"df_approved": "frame target=self.target_col"}),
    (dfill.SimpleAugmentInferrer, {"bad_rate": 0.25}, {
        "df_approved": "frame target=self.target_col"}),
]:
    _make, _call = _infer(_cls, **_kw)
    RECIPES.append(Recipe(f"Orvane.Sample.Declined_Fill.{_cls.__name__}.infer", make=_make,
                          call=_call, roles=_roles, project=_inferred,
                          id=("Declined_Fill.SimpleAugmentInferrer.infer-bad_rate"
                              if "bad_rate" in _kw else ""),
                          # None or "" stand for the instance's score column
                          accepts={"score_col": [None, "", "score"]}))


# ---- the strategies' settings and the factory ------------------------------------------------

def _created(a):
    kw = {k: a[k] for k in ("bad_rate", "cutoff", "weight_factor", "n_parcels") if k in a}
    strategy = dfill.DeclinedFillFactory.create(a["method"], **kw)
    return strategy.infer(a["df_approved"], a["df_rejected"], score_col=a["score"])


def _factory(method, **kw):
    return lambda: {"method": method, "df_approved": _apps(), "df_rejected": _declined(),
                    "score": "score", **kw}


# `score` names the rejected score column the strategy reads.
_SCORE = {"score": "numeric in df_rejected"}
RECIPES += [
    Recipe("Orvane.Sample.Declined_Fill.DeclinedFillFactory.create", id="factory-hard",
           make=_factory("hard", cutoff=0.5), call=_created, roles=_SCORE, project=_inferred,
           accepts={"method": ["hard", "HARD", "HardCutoff"],
                    "cutoff": [0.5, 1, Decimal("0.25"), np.float32(0.5)]}),
    Recipe("Orvane.Sample.Declined_Fill.DeclinedFillFactory.create", id="factory-fuzzy",
           make=_factory("fuzzy", weight_factor=0.9), call=_created, roles=_SCORE,
           project=_inferred,
           accepts={"method": ["FUZZY", "Fuzzy"], "weight_factor": [2, Decimal("0.9")]}),
    Recipe("Orvane.Sample.Declined_Fill.DeclinedFillFactory.create", id="factory-parcel",
           make=_factory("parcel", n_parcels=5), call=_created, roles=_SCORE, project=_inferred,
           accepts={"method": ["parceling", "Parcel"], "n_parcels": [3, 4.9, np.int64(2)]}),
    # simple augmentation with a rate reads no score: the approved target is what it checks
    Recipe("Orvane.Sample.Declined_Fill.DeclinedFillFactory.create", id="factory-simple",
           make=_factory("simple", bad_rate=0.2, target="target"), call=_created,
           roles={"target": "target in df_approved"}, project=_inferred,
           accepts={"method": ["augment", "SIMPLE"],
                    "bad_rate": [None, 0, 1, Decimal("0.2")]}),
]
