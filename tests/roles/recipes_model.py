"""Recipes of the model modules for the generated role table."""
import collections
import decimal
import types

import numpy as np
import pandas as pd
from sklearn.model_selection import KFold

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
# A model feature may be text (a booster can take it as categorical), so the matrix role lets
# text through and the booster names its own error about it.
_TEXT_X = {name: "a model feature may be text; the booster refuses it in its own words"
           for name in ("text", "string", "category-text")}


def _fitted_lgb():
    import lightgbm
    x, y = _xy()
    return lightgbm.LGBMClassifier(n_estimators=5, num_leaves=4, min_child_samples=5,
                                   verbose=-1, n_jobs=1).fit(x, y)

# The parameter dictionary of a logistic regression is read with dict(): pairs in a list, a
# tuple or a generator make the same settings.
_PAIRS = [[("C", 1.0)], (("C", 1.0),), lambda: (p for p in [("C", 1.0)]), {"C": 1.0}.items(),
          None]

RECIPES = [
    Recipe("Orvane.Model.Logit_Kit.lr_model",
           make=lambda: dict(zip(("mdlx", "mdly"), _xy())) | {"valx": None, "valy": None,
                                                              "params_dict": None},
           call=lambda a: lk.lr_model(**a), project=lambda m: m.coef_, vary=("mdly",),
           accepts={"params_dict": _PAIRS}),
    # the settings a new LRMaster stores are the ones its fit uses
    Recipe("Orvane.Model.Logit_Kit.LRMaster.__init__",
           make=lambda: {"params": None, "data": _frame(), "varlist": ["a", "b", "c"],
                         "tgt_name": "y"},
           call=lambda a: lk.LRMaster(params=a["params"]).fit(
               a["data"], a["varlist"], a["tgt_name"]).model.coef_,
           roles={"data": "frame", "varlist": "names numeric in data",
                  "tgt_name": "target in data"},
           accepts={"params": _PAIRS}),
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
    # the selection reads the frame it keeps: its target as the float64 copy's
    Recipe("Orvane.Model.Logit_Kit.LRMaster.stepwise_selection",
           make=lambda: {"data": _frame(), "varlist": ["a", "b", "c"], "tgt_name": "y",
                         "max_iter": 1},
           call=lambda a: (lambda m: (m.stepwise_selection(**a, direction="backward",
                                                           verbose=False), m.model.coef_))(
               lk.LRMaster()),
           # the iterations are counted by any integer
           accepts={"max_iter": [np.int64(1), True, 0]}),
    # the calibrator is fitted on the frame's features and target as the door reads them; cv
    # is handed to scikit-learn's calibrator as it is
    Recipe("Orvane.Model.Logit_Kit.LRMaster.calibrate_model",
           make=lambda: {"self": _lr(), "train_df": _frame(), "cv": 3},
           call=lambda a: a["self"].calibrate_model(train_df=a["train_df"], cv=a["cv"])
           .predict_proba(_frame(), calibrated_model=True)[:, 1],
           accepts={"cv": [None, "prefit", lambda: KFold(3),
                           lambda: list(KFold(3).split(_frame()))]}),
    Recipe("Orvane.Model.Logit_Kit.FeatureSelectionAnalyzer.compute_vif",
           make=lambda: {"data": _frame()[["a", "b", "c"]]},
           call=lambda a: lk.FeatureSelectionAnalyzer().compute_vif(a["data"]),
           project=lambda t: t.set_index(t.columns[0]) if t.dtypes.iloc[0] == object else t),
    # an adopted classifier scores the frame as the door reads it; the model may be the
    # classifier, a wrapper holding it or a facade, and a falsy model_type detects the type
    Recipe("Orvane.Model.Boost_Kit.GradientBoostingModel.from_fitted",
           make=lambda: {"model": _fitted_lgb(), "model_type": None, "params": None,
                         "x": _xy()[0]},
           call=lambda a: bk.GradientBoostingModel.from_fitted(
               a["model"], a["model_type"], a["params"]).predict(a["x"]),
           roles={"x": "matrix"}, skip=_TEXT_X,
           accepts={"model": [lambda: bk.LightGBMModel({}, model=_fitted_lgb()),
                              lambda: bk.GradientBoostingModel.from_fitted(_fitted_lgb())],
                    "model_type": ["", 0, False, "lgb"],
                    "params": [{}, lambda: collections.OrderedDict(_LGB)]}),
    Recipe("Orvane.Model.Boost_Kit.lgb_model",
           make=lambda: dict(zip(("x", "y"), _xy())) | dict(zip(("valx", "valy"), _xy(seed=4)))
           | {"params_dict": dict(_LGB)},
           call=lambda a: bk.lgb_model(**a), project=lambda m: m.predict_proba(_xy()[0])[:, 1],
           vary=("y", "valy"),
           # settings are read through items(): any dict-like object
           accepts={"params_dict": [lambda: collections.OrderedDict(_LGB),
                                    lambda: types.MappingProxyType(dict(_LGB))]}),
]


# ---- Prune_Kit: elimination rounds and the test sets they score -------------------------------

from Orvane.Model import Prune_Kit as pk  # noqa: E402

_ROUND = {"num_leaves": 4, "min_child_samples": 5, "verbose": -1, "num_threads": 1}
_XGB_ROUND = {"max_depth": 2, "nthread": 1}
# A model feature may be text (a booster can take it as categorical), so the feature role lets
# text through and the booster names its own error about it.
_TEXT_FEATURE = {name: "a model feature may be text; the booster refuses it in its own words"
                 for name in ("text", "string", "category-text")}


def _round_args():
    return {"train_data": _frame(200), "varlist": ["a", "b", "c"], "dep": "y",
            "validation_data": _frame(200, seed=4), "test": _frame(200, seed=5)}


def _round(fn, params=_ROUND):
    def call(a):
        a = dict(a)
        tests = {"t": a.pop("test")}
        return fn(**a, varreduct_params=dict(params), num_boost_round=5, early_stopping_rounds=3,
                  min_vars=1, test_data_dict=tests)
    return call


def _eliminate(a):
    a = dict(a)
    tests = {"t": a.pop("test")}
    model_type = a.get("model_type", "lgbm")
    params = _ROUND if model_type.lower() == "lgbm" else _XGB_ROUND
    e = pk.BackwardVariableEliminator(a["train_data"], a["varlist"], a["dep"],
                                      model_type=model_type,
                                      validation_data=a["validation_data"], test_data_dict=tests)
    e.run(n_rounds=2, varreduct_params=dict(params), num_boost_round=5, early_stopping_rounds=3,
          min_vars=1)
    return [(r["selected_vars"], r["perf"]) for r in e._results]


_IN_TEST = {"varlist": "names feature in test", "dep": "target in test"}
# The round functions and the driver check only types at the door; each round reads the
# training and validation columns after its library check, under these roles.
_IN_TRAIN = {"varlist": "names exact feature in train_data,validation_data",
             "dep": "target exact in train_data,validation_data"}
# What the declared types take beyond their kind: an int parameter truncates any number, a
# float one takes any object float() reads, None where the default is None.
_ROUND_ACCEPTS = {"seed": [42.7, np.int32(7)],
                  "cum_importance_threshold": [decimal.Decimal("0.9"), 1],
                  "min_bin_prop": [decimal.Decimal("0.05")], "fillna": [decimal.Decimal("-1"), 0],
                  "nbins": [2.5], "precision": [np.int64(4)], "spec_values": [[-1, None]],
                  "ret_perf": [np.bool_(True)]}

RECIPES += [
    Recipe("Orvane.Model.Prune_Kit.backward_lgbm", make=_round_args, call=_round(pk.backward_lgbm),
           project=lambda r: (r[0], r[2]), skip=_TEXT_FEATURE, roles=_IN_TRAIN,
           accepts=_ROUND_ACCEPTS),
    # the frames of test_data_dict are read under the training frame's rules
    Recipe("Orvane.Model.Prune_Kit.backward_lgbm", id="Prune_Kit.backward_lgbm-test-set",
           make=_round_args, call=_round(pk.backward_lgbm), project=lambda r: (r[0], r[2]),
           roles=_IN_TEST, skip=_TEXT_FEATURE),
    Recipe("Orvane.Model.Prune_Kit.backward_xgbm", id="Prune_Kit.backward_xgbm-test-set",
           make=_round_args, call=_round(pk.backward_xgbm, _XGB_ROUND), project=lambda r: (r[0], r[2]),
           roles=_IN_TEST, skip=_TEXT_FEATURE),
    # a test set the eliminator stores is read by each round it runs
    Recipe("Orvane.Model.Prune_Kit.BackwardVariableEliminator.__init__",
           id="Prune_Kit.BackwardVariableEliminator-test-set", make=_round_args, call=_eliminate,
           roles=_IN_TEST, skip=_TEXT_FEATURE),
    # the stored training and validation frames are read by each round; lgbm in any letter
    # case runs LightGBM, any other text XGBoost
    Recipe("Orvane.Model.Prune_Kit.BackwardVariableEliminator.__init__",
           id="Prune_Kit.BackwardVariableEliminator-train", make=_round_args, call=_eliminate,
           roles=_IN_TRAIN, skip=_TEXT_FEATURE,
           accepts={"model_type": ["LGBM", "xgbm", "xgb", "XGBoost"]}),
]
