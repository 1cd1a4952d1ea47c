"""Recipes of the model modules for the generated role table."""
import numpy as np
import pandas as pd

from Orvane.Model import Boost_Kit as bk
from Orvane.Model import Logit_Kit as lk
from role_table import Recipe


def _frame(n=160, seed=3):
    rng = np.random.default_rng(seed)
    a = rng.integers(0, 10, n).astype(float)
    b = rng.integers(0, 5, n).astype(float)
    c = rng.normal(size=n).round(2)
    logit = 0.4 * a - 0.6 * b + c
    y = (rng.random(n) < 1 / (1 + np.exp(-(logit - 1)))).astype(float)
    return pd.DataFrame({"a": a, "b": b, "c": c, "y": y})


def _xy(**kw):
    df = _frame(**kw)
    return df[["a", "b", "c"]], df["y"]


def _lr():
    return lk.LRMaster().fit(_frame(), ["a", "b", "c"], "y")


def _summary(table):
    return table.drop(columns=[c for c in table.columns if table[c].dtype == object])


_LGB = {"n_estimators": 5, "num_leaves": 4, "min_child_samples": 5, "verbose": -1, "n_jobs": 1,
        "early_stopping_rounds": 3}

RECIPES = [
    Recipe("Orvane.Model.Logit_Kit.lr_model",
           make=lambda: dict(zip(("mdlx", "mdly"), _xy())) | {"valx": None, "valy": None,
                                                              "params_dict": None},
           call=lambda a: lk.lr_model(**a), project=lambda m: m.coef_, vary=("mdly",)),
    Recipe("Orvane.Model.Logit_Kit.compute_aic",
           make=lambda: {"model": lk.lr_model(*_xy(), None, None, None), "x": _xy()[0],
                         "y": _xy()[1]},
           call=lambda a: lk.compute_aic(**a)),
    Recipe("Orvane.Model.Logit_Kit.get_lr_statsmodel_summary",
           make=lambda: {"model": lk.lr_model(*_xy(), None, None, None), "x": _xy()[0],
                         "y": _xy()[1], "feature_names": None},
           call=lambda a: lk.get_lr_statsmodel_summary(**a), project=_summary),
    Recipe("Orvane.Model.Logit_Kit.LRMaster.fit",
           make=lambda: {"data": _frame(), "varlist": ["a", "b", "c"], "tgt_name": "y"},
           call=lambda a: lk.LRMaster().fit(**a).model.coef_),
    Recipe("Orvane.Model.Logit_Kit.LRMaster.get_aic",
           make=lambda: {"self": _lr(), "data": _frame(), "varlist": ["a", "b", "c"],
                         "tgt_name": "y"},
           call=lambda a: a["self"].get_aic(a["data"], a["varlist"], a["tgt_name"])),
    Recipe("Orvane.Model.Logit_Kit.LRMaster.predict_proba",
           make=lambda: {"self": _lr(), "data": _frame(), "varlist": ["a", "b", "c"]},
           call=lambda a: a["self"].predict_proba(a["data"], a["varlist"])),
    Recipe("Orvane.Model.Logit_Kit.FeatureSelectionAnalyzer.compute_vif",
           make=lambda: {"data": _frame()[["a", "b", "c"]]},
           call=lambda a: lk.FeatureSelectionAnalyzer().compute_vif(a["data"]),
           project=lambda t: t.set_index(t.columns[0]) if t.dtypes.iloc[0] == object else t),
    Recipe("Orvane.Model.Boost_Kit.lgb_model",
           make=lambda: dict(zip(("x", "y"), _xy())) | dict(zip(("valx", "valy"), _xy(seed=4)))
           | {"params_dict": dict(_LGB)},
           call=lambda a: bk.lgb_model(**a), project=lambda m: m.predict_proba(_xy()[0])[:, 1],
           vary=("y", "valy")),
]
