"""Prune_Kit: one elimination round (LightGBM and XGBoost), the multi-round driver and the
analysis of its records. Round summaries come from Orvane.Eval.Gains_Desk.get_perf_summary."""
import collections
import copy
import logging
import subprocess
import sys
import textwrap

import lightgbm as lgb
import matplotlib.pyplot as plt
import numpy as np
import pandas as pd
import pytest
import xgboost as xgb
from hypothesis import given, settings
from hypothesis import strategies as st

import Orvane.Model.Prune_Kit as pk
from Orvane.Eval.Gains_Desk import get_perf_summary

FEATS = [f"v{i}" for i in range(8)]
LGB = {"verbose": -1, "num_threads": 2}
XGB = {"nthread": 2}
TYPE_TEXT = "Argument '{}' has incorrect type (expected {}, got {})"
NEED_FRAMES = "请提供pandas.DataFrame格式数据"


@pytest.fixture(scope="module")
def frames():
    rng = np.random.default_rng(21)
    n = 1500
    x = pd.DataFrame(rng.normal(size=(n, 8)), columns=FEATS)
    y = (rng.random(n) < 1 / (1 + np.exp(-(1.6 * x.v0 - 1.0 * x.v1 + 0.5 * x.v2)))).astype(int)
    d = x.assign(y=y)
    return d.iloc[:900].copy(), d.iloc[900:1200].copy(), d.iloc[1200:].copy()


def root_messages(caplog):
    return [r.getMessage() for r in caplog.records if r.name == "root"]


def expected_selection(names, importance, threshold, min_vars, zero_total_as_one=False):
    """The documented cut: leading rows whose cumulative share is within the threshold,
    at least min(min_vars, rows)."""
    table = (pd.DataFrame({"feature": names, "importance": importance})
             .sort_values("importance", ascending=False, kind="stable").reset_index(drop=True))
    total = table["importance"].sum()
    if zero_total_as_one and total == 0:
        total = 1
    share = table["importance"].cumsum() / total
    idx = list(table.index[share <= threshold])
    if len(idx) < min_vars:
        idx = list(range(min(min_vars, len(table))))
    return table, table.loc[idx, "feature"].tolist()


# --------------------------------------------------------------------------------------
# declared types
# --------------------------------------------------------------------------------------


@pytest.mark.parametrize(
    "kwargs, name, expected, got",
    [
        ({"varlist": tuple(FEATS)}, "varlist", "list", "tuple"),
        ({"dep": ["y"]}, "dep", "str", "list"),
        ({"varreduct_params": collections.OrderedDict()}, "varreduct_params", "dict",
         "OrderedDict"),
        ({"test_data_dict": collections.OrderedDict()}, "test_data_dict", "dict", "OrderedDict"),
        ({"seed": "42"}, "seed", "int", "str"),
        ({"num_boost_round": "9"}, "num_boost_round", "int", "str"),
        ({"min_vars": None}, "min_vars", "int", "NoneType"),
        ({"precision": "5"}, "precision", "int", "str"),
        ({"stopping_metric": None}, "stopping_metric", "str", "NoneType"),
        ({"cum_importance_threshold": "high"}, "cum_importance_threshold", "float", "str"),
        ({"min_bin_prop": None}, "min_bin_prop", "float", "NoneType"),
        ({"fillna": "x"}, "fillna", "float", "str"),
        ({"spec_values": (1,)}, "spec_values", "list", "tuple"),
        ({"monotone_constraints": [1]}, "monotone_constraints", "dict", "list"),
    ],
)
def test_round_declared_types(frames, kwargs, name, expected, got):
    train, _, _ = frames
    args = dict(train_data=train, varlist=FEATS, dep="y")
    args.update(kwargs)
    fn = pk.backward_xgbm if name == "monotone_constraints" else pk.backward_lgbm
    with pytest.raises(TypeError) as err:
        fn(**args)
    assert str(err.value) == TYPE_TEXT.format(name, expected, got)


def run_python(code, *flags):
    proc = subprocess.run([sys.executable, *flags, "-c", textwrap.dedent(code)],
                          capture_output=True, text=True, timeout=300)
    assert proc.returncode == 0, proc.stderr
    return proc.stdout.splitlines()


def test_missing_library_after_type_checks():
    out = run_python("""
        import sys
        sys.modules["lightgbm"] = None
        sys.modules["xgboost"] = None
        import pandas as pd
        import Orvane.Model.Prune_Kit as pk
        print("lightgbm" in sys.modules and sys.modules["lightgbm"] is None)
        frame = pd.DataFrame({"a": [1.0], "y": [0]})
        text_target = frame.assign(y=["no"])
        def show(call):
            try:
                call()
            except Exception as e:
                print(type(e).__name__, e, type(e.__context__).__name__)
        for fn in (pk.backward_lgbm, pk.backward_xgbm):
            # the types first; then the library, before any column or target is read
            for args in ((frame, ("a",), "y"), (frame, ["a"], "y"), (frame, ["zz"], "y"),
                         (text_target, ["a"], "y"), ("not a frame", ["a"], "y")):
                show(lambda: fn(*args))
        # the driver stores what it is given; its rounds meet the missing library first
        for model_type in ("lgbm", "xgbm"):
            e = pk.BackwardVariableEliminator(text_target, ["zz"], "y", model_type=model_type)
            show(lambda: e.run(n_rounds=1))
    """)
    lgb_missing = "ImportError 请安装lightgbm: pip install lightgbm ModuleNotFoundError"
    xgb_missing = "ImportError 请安装xgboost: pip install xgboost ModuleNotFoundError"
    tuple_list = ("TypeError Argument 'varlist' has incorrect type (expected list, got tuple) "
                  "NoneType")
    assert out == ["True", tuple_list, *[lgb_missing] * 4, tuple_list, *[xgb_missing] * 4,
                   lgb_missing, xgb_missing]


# --------------------------------------------------------------------------------------
# one round
# --------------------------------------------------------------------------------------


def test_lgbm_round_completes_parameters_and_selects(frames):
    train, valid, _ = frames
    params = {"learning_rate": 0.2, "metric": "binary_logloss", "verbose": -1}
    # Few rounds: the preset asks for 8 threads.
    selected, model, = pk.backward_lgbm(train, FEATS, "y", params, seed=42.7, min_vars=3,
                                        validation_data=valid, ret_perf=False,
                                        num_boost_round=3)
    assert list(params.items()) == [("learning_rate", 0.2), ("metric", "binary_logloss"),
                                    ("verbose", -1), ("seed", 42), ("objective", "binary"),
                                    ("boosting_type", "gbdt"), ("num_threads", 8)]
    assert isinstance(model, lgb.Booster)
    assert list(model.best_score) == ["hd"]  # early stopping watched the validation set
    assert "binary_logloss" in model.best_score["hd"]
    table, want = expected_selection(model.feature_name(), model.feature_importance("gain"), 0.99,
                                     3)
    assert selected == want and selected[0] == "v0"
    # Without a validation set, the training set is the one evaluated.
    _, alone = pk.backward_lgbm(train, FEATS, "y", dict(LGB), ret_perf=False, num_boost_round=5)
    assert list(alone.best_score) == ["mdl"] or alone.best_score == {}


def test_xgbm_round_completes_parameters_and_selects(frames):
    train, valid, _ = frames
    params = dict(XGB)
    selected, model = pk.backward_xgbm(train, ["v0", "v1", "v2", "v3"], "y", params,
                                       validation_data=valid, ret_perf=False, min_vars=1,
                                       monotone_constraints={"v0": 1, "zz": -1})
    assert list(params) == ["nthread", "eval_metric", "tree_method", "booster", "seed",
                            "monotone_constraints", "objective"]
    assert params["monotone_constraints"] == {"v0": 1, "v1": 0, "v2": 0, "v3": 0}
    assert list(params["monotone_constraints"]) == ["v0", "v1", "v2", "v3"]
    assert params["objective"] == "binary:logistic" and params["eval_metric"] == "auc"
    assert isinstance(model, xgb.Booster)
    pred = model.predict(xgb.DMatrix(valid[["v0", "v1", "v2", "v3"]]))
    assert pred.min() >= 0 and pred.max() <= 1  # probabilities, not regression scores
    scores = model.get_score(importance_type="gain")
    names = list(scores) + [f for f in ["v0", "v1", "v2", "v3"] if f not in scores]
    values = list(scores.values()) + [0.0] * (len(names) - len(scores))
    assert selected == expected_selection(names, values, 0.99, 1)[1]
    # A caller's objective stands.
    own = {"nthread": 2, "objective": "binary:logitraw"}
    pk.backward_xgbm(train, ["v0", "v1"], "y", own, ret_perf=False, num_boost_round=3)
    assert own["objective"] == "binary:logitraw"


def test_one_feature_carries_all_importance(frames):
    train, _, _ = frames
    flat = train.assign(**{f: 1.0 for f in FEATS[1:]})
    for min_vars, threshold, want in [(2, 0.99, 2), (20, 0.99, 8), (0, 0.5, 0), (0, 1.0, 8)]:
        sel, _ = pk.backward_lgbm(flat, FEATS, "y", dict(LGB), num_boost_round=20,
                                  cum_importance_threshold=threshold, min_vars=min_vars,
                                  ret_perf=False)
        assert len(sel) == want
        if want:
            assert sel[0] == "v0"


def test_boosters_without_splits(frames):
    train, _, _ = frames
    flat = train.assign(**{f: 1.0 for f in FEATS})
    # LightGBM: all shares NaN, so the floor alone decides.
    sel, _ = pk.backward_lgbm(flat, FEATS, "y", dict(LGB), num_boost_round=5, min_vars=3,
                              ret_perf=False)
    assert len(sel) == 3
    sel, _ = pk.backward_lgbm(flat, FEATS, "y", dict(LGB), num_boost_round=5, min_vars=0,
                              ret_perf=False)
    assert sel == []
    # XGBoost: every feature, in varlist order, at any threshold of 0 or more.
    order = FEATS[::-1]
    sel, _ = pk.backward_xgbm(flat, order, "y", dict(XGB), num_boost_round=5, min_vars=0,
                              cum_importance_threshold=0.0, ret_perf=False)
    assert sel == order


def test_round_summaries(frames):
    train, valid, oot = frames
    before = [f.copy() for f in frames]
    tests = {"oot_a": oot, "hd": oot.iloc[:150]}
    selected, model, perf = pk.backward_lgbm(train, FEATS, "y", dict(LGB), min_vars=3,
                                             test_data_dict=tests, include_missing=0,
                                             precision=3.9)
    for frame, copy_ in zip(frames, before):
        pd.testing.assert_frame_equal(frame, copy_)  # the caller's frames are not scored
    # No validation set: a test set named "hd" is summarised as the validation set.
    assert list(perf) == ["mdl", "oot_a", "hd"]
    assert [perf[k]["index"].tolist() for k in perf] == [["ins"], ["oot"], ["oos"]]
    scored = oot.assign(_lgbm_score=model.predict(oot[FEATS]))
    want = get_perf_summary(None, None, scored, "y", scr_name="_lgbm_score", precision=3,
                            min_bin_prop=0.05, include_missing=False, equal_freq=True,
                            display=False)
    pd.testing.assert_frame_equal(perf["oot_a"], want)

    sel_x, _, perf_x = pk.backward_xgbm(train, FEATS, "y", dict(XGB), validation_data=valid,
                                        test_data_dict={"mdl": oot}, min_vars=3)
    # A test set named "mdl" takes the training frame's place in the scoring step only.
    assert list(perf_x) == ["mdl", "hd"]
    assert perf_x["mdl"]["N"].tolist() == [len(oot)]
    assert perf_x["hd"]["index"].tolist() == ["oos"]


@pytest.mark.parametrize("kw, arg, got", [
    ({"validation_data": {"v0": [1]}}, "validation_data", "dict"),
    ({"test_data_dict": {"t": np.zeros((3, 2))}}, "test_data_dict['t']", "ndarray"),
    # a test set named "hd" takes the validation set's place
    ({"test_data_dict": {"hd": [1]}}, "test_data_dict['hd']", "list"),
])
def test_round_refuses_other_datasets(frames, caplog, kw, arg, got):
    train, _, _ = frames
    caplog.set_level(logging.WARNING)
    with pytest.raises(TypeError) as err:
        pk.backward_lgbm(train, FEATS, "y", dict(LGB), **kw)
    text = f"{NEED_FRAMES}: {TYPE_TEXT.format(arg, 'pandas.DataFrame', got)}"
    assert str(err.value) == text
    assert root_messages(caplog) == [text]


def test_round_dataset_test_is_an_assertion(frames, tmp_path):
    train, _, _ = frames
    path = tmp_path / "train.pkl"
    train.to_pickle(path)
    code = f"""
        import pandas as pd
        import Orvane.Model.Prune_Kit as pk
        train = pd.read_pickle({str(path)!r})
        sel, _ = pk.backward_lgbm(train, ["v0", "v1"], "y", {{"verbose": -1, "num_threads": 2}},
                                  num_boost_round=3, test_data_dict={{"t": [1, 2]}},
                                  ret_perf=False)
        print(sel)
    """
    assert run_python(code, "-O") == ["['v0', 'v1']"]


# --------------------------------------------------------------------------------------
# the driver
# --------------------------------------------------------------------------------------


class FakeRound:
    """Stands in for a round function: keeps the first `keep(n)` variables, completes the
    parameters it gets as the real round does, records every call."""

    def __init__(self, keep, perf=True, items=None):
        self.keep, self.perf, self.items, self.calls = keep, perf, items, []

    def __call__(self, **kw):
        self.calls.append(copy.copy(kw))
        params = kw["varreduct_params"]
        if params is not None:
            self.calls[-1]["seen_keys"] = list(params)
            params["added"] = True
        sel = list(kw["varlist"][: self.keep(len(kw["varlist"]))])
        if self.items is not None:
            return self.items
        return (sel, "model", {"mdl": {"IV": len(sel)}}) if kw["ret_perf"] else (sel, "model")


def test_driver_rounds_and_stop_rules(frames, monkeypatch, caplog):
    train, valid, _ = frames
    caplog.set_level(logging.INFO)
    fake = FakeRound(lambda n: n - 1)
    monkeypatch.setattr(pk, "backward_lgbm", fake)
    params = {"lr": 0.1}
    e = pk.BackwardVariableEliminator(train, FEATS, "y", model_type="LgBm",
                                      validation_data=valid)
    assert list(vars(e)) == ["train_data", "varlist", "dep", "model_type", "validation_data",
                             "test_data_dict", "_results"]
    assert e.model_type == "lgbm" and e.test_data_dict == {}
    res = e.run(n_rounds=10, varreduct_params=params, min_vars=5, precision=3)
    assert res is e._results and [r["round"] for r in res] == [1, 2, 3]
    assert list(res[0]) == ["round", "n_vars_in", "n_vars_out", "selected_vars", "model", "perf"]
    assert [(r["n_vars_in"], r["n_vars_out"]) for r in res] == [(8, 7), (7, 6), (6, 5)]
    assert res[1]["selected_vars"] is fake.calls[2]["varlist"]  # the next round's input
    assert root_messages(caplog) == [
        "[BackwardVariableEliminator] Round 1/10, vars=8",
        "[BackwardVariableEliminator] Round 2/10, vars=7",
        "[BackwardVariableEliminator] Round 3/10, vars=6",
        "[BackwardVariableEliminator] Reached min_vars=5, stopping early.",
    ]
    call = fake.calls[0]
    assert call["train_data"] is train and call["validation_data"] is valid
    assert call["varlist"] == FEATS and call["varlist"] is not e.varlist
    assert call["precision"] == 3 and call["ret_perf"] is True
    assert type(call["cum_importance_threshold"]) is float
    # Every round completes its own copy; the caller's dict is unchanged.
    assert params == {"lr": 0.1}
    assert all(c["seen_keys"] == ["lr"] for c in fake.calls)
    assert e.get_final_vars() is res[-1]["selected_vars"]
    summary = e.get_summary()
    assert summary.to_dict("list") == {"round": [1, 2, 3], "n_vars_in": [8, 7, 6],
                                       "n_vars_out": [7, 6, 5], "vars_removed": [1, 1, 1]}


def test_driver_keeps_the_callers_frames(frames, monkeypatch):
    # frames stored as given (not copied), nullable and categorical columns included; each
    # round reads them through its own door
    train, valid, _ = frames
    held = train.astype({"v0": "Float64"}).assign(y=pd.Categorical(train["y"]))
    held_valid = valid.astype({"v1": "double[pyarrow]"})
    fake = FakeRound(lambda n: n - 1)
    monkeypatch.setattr(pk, "backward_lgbm", fake)
    e = pk.BackwardVariableEliminator(held, FEATS, "y", validation_data=held_valid)
    assert e.train_data is held and e.validation_data is held_valid
    e.run(n_rounds=1)
    assert fake.calls[0]["train_data"] is held


@pytest.mark.parametrize(
    "n_rounds, keep, min_vars, rounds",
    [(0, lambda n: n, 3, 0), (2.9, lambda n: n, 3, 2), (5, lambda n: n, 8, 1),
     (5, lambda n: 4, 4, 1), (-1, lambda n: n, 3, 0)],
    ids=["none", "truncated", "already_at_min", "exactly_min", "negative"],
)
def test_driver_round_counts(frames, monkeypatch, caplog, n_rounds, keep, min_vars, rounds):
    caplog.set_level(logging.INFO)
    monkeypatch.setattr(pk, "backward_lgbm", FakeRound(keep))
    e = pk.BackwardVariableEliminator(frames[0], FEATS, "y")
    assert len(e.run(n_rounds, min_vars=min_vars)) == rounds
    if rounds == 0:
        assert root_messages(caplog) == [] and e.get_final_vars() is e.varlist
        assert e.get_summary().empty and list(e.get_summary().columns) == []


def test_driver_choices_and_failures(frames, monkeypatch):
    train = frames[0]
    tests = {"t": frames[2]}
    fake_x = FakeRound(lambda n: n - 1, items=None)
    monkeypatch.setattr(pk, "backward_xgbm", fake_x)
    e = pk.BackwardVariableEliminator(train, FEATS, "y", model_type="xgb", test_data_dict=tests)
    assert e.test_data_dict is tests
    res = e.run(1, ret_perf=0, monotone_constraints={"v0": 1})
    assert res[0]["perf"] == {} and fake_x.calls[0]["ret_perf"] is False
    assert fake_x.calls[0]["monotone_constraints"] == {"v0": 1}
    # A further keyword that repeats one run passes itself.
    with pytest.raises(TypeError, match="multiple values for keyword argument 'dep'"):
        e.run(1, dep="z")
    # A round result of the wrong shape.
    monkeypatch.setattr(pk, "backward_xgbm", FakeRound(lambda n: n, items=(["v0"], "m")))
    with pytest.raises(ValueError, match="not enough values to unpack"):
        e.run(1)
    # A failing round keeps the records of the rounds before it.
    calls = []

    def failing(**kw):
        calls.append(1)
        if len(calls) == 2:
            raise RuntimeError("round failed")
        return kw["varlist"][:-1], "m", {}

    monkeypatch.setattr(pk, "backward_xgbm", failing)
    with pytest.raises(RuntimeError):
        e.run(5, min_vars=1)
    assert len(e._results) == 1
    first = e._results
    e.run(0)
    assert e._results is not first and first[0]["round"] == 1


def _yes_no(frame):
    return frame.assign(y=np.where(frame["y"] == 1, "yes", "no"))


@pytest.mark.parametrize(
    "change, exc, text",
    [({"varlist": ["v0", "zz"]}, KeyError, "varlist 'zz' is not a column of train_data"),
     ({"validation_data": lambda f: f[1].drop(columns="v1")}, KeyError,
      "varlist 'v1' is not a column of validation_data"),
     ({"train_data": lambda f: _yes_no(f[0])}, ValueError,
      "Target column 'y' must hold 0/1 numbers; found 'no', 'yes'"),
     ({"train_data": "a frame"}, TypeError,
      NEED_FRAMES + ": Argument 'train_data' has incorrect type (expected pandas.DataFrame, "
                    "got str)")],
)
def test_driver_checks_its_data_when_run(frames, change, exc, text):
    # the constructor stores what it is given (types aside); the rounds check the data
    args = dict(train_data=frames[0], varlist=FEATS, dep="y")
    args.update({k: v(frames) if callable(v) else v for k, v in change.items()})
    e = pk.BackwardVariableEliminator(**args)
    assert e.train_data is args["train_data"] and e.varlist is args["varlist"]
    with pytest.raises(exc) as err:
        e.run(n_rounds=1, varreduct_params=dict(LGB), num_boost_round=3, min_vars=1,
              ret_perf=False)
    assert err.value.args[0] == text
    assert e._results == []


@pytest.mark.parametrize(
    "kwargs, name, expected, got",
    [({"varlist": "v0"}, "varlist", "list", "str"), ({"dep": 1}, "dep", "str", "int"),
     ({"model_type": None}, "model_type", "str", "NoneType"),
     ({"test_data_dict": []}, "test_data_dict", "dict", "list")],
)
def test_driver_declared_types(frames, kwargs, name, expected, got):
    args = dict(train_data=frames[0], varlist=FEATS, dep="y")
    args.update(kwargs)
    with pytest.raises(TypeError) as err:
        pk.BackwardVariableEliminator(**args)
    assert str(err.value) == TYPE_TEXT.format(name, expected, got)
    e = pk.BackwardVariableEliminator(frames[0], FEATS, "y")
    with pytest.raises(TypeError) as err:
        e.run(n_rounds="2")
    assert str(err.value) == TYPE_TEXT.format("n_rounds", "int", "str")
    for kw, name, expected in [({"min_vars": "1"}, "min_vars", "int"),
                               ({"cum_importance_threshold": None}, "cum_importance_threshold",
                                "float"),
                               ({"seed": 4.5j}, "seed", "int")]:
        with pytest.raises(TypeError) as err:
            e.run(**kw)
        assert str(err.value) == TYPE_TEXT.format(name, expected, type(next(iter(kw.values())))
                                                  .__name__)


@pytest.mark.parametrize("model_type, booster", [("LGBM", lgb.Booster), ("xgbm", xgb.Booster)])
def test_driver_end_to_end(frames, model_type, booster):
    train, valid, oot = frames
    params = dict(LGB) if booster is lgb.Booster else dict(XGB)
    e = pk.BackwardVariableEliminator(train, FEATS, "y", model_type=model_type,
                                      validation_data=valid, test_data_dict={"oot": oot})
    res = e.run(n_rounds=2, varreduct_params=params, min_vars=3, num_boost_round=50,
                precision=4)
    assert all(isinstance(r["model"], booster) for r in res)
    assert [list(r["perf"]) for r in res] == [["mdl", "hd", "oot"]] * len(res)
    a = pk.BackwardEliminationAnalyzer(res)
    trend = a.get_perf_trend("oot", "KS")
    assert list(trend.columns) == ["round", "KS"]
    assert trend["KS"].tolist() == [r["perf"]["oot"]["KS"].iloc[0] for r in res]
    assert set(a.get_stable_vars()) == set(res[-1]["selected_vars"])


# --------------------------------------------------------------------------------------
# feature names the boosting libraries rewrite or refuse
# --------------------------------------------------------------------------------------

# Eight names each, for the eight columns of FEATS: names LightGBM rewrites ("a b" -> "a_b"),
# two names it would read as one, names one library or both refuse, Chinese text, numbers.
ODD_NAMES = {
    "spaces": ["a b", "a", "b", "c d", "v4", "v5", "v6", "v7"],
    "one reading": ["a b", "a_b", "v2", "v3", "v4", "v5", "v6", "v7"],
    "refused": ["x[1]", "x<2", "c,d", "e:f", '"q"', "{k}", "l\nm", "v7"],
    "chinese": ["年龄", "收入 (月)", "地区", "v3", "v4", "v5", "v6", "v7"],
    "numbers": [0, 1, "0", 3.5, "v4", "v5", "v6", "v7"],
}
ROUND_FNS = [(pk.backward_lgbm, LGB), (pk.backward_xgbm, XGB)]


def renamed(frame, names):
    return frame.rename(columns=dict(zip(FEATS, names)))


def odd_round(frames, fn, params, names):
    train, valid, oot = (renamed(f, names) for f in frames)
    return fn(train, list(names), "y", varreduct_params=dict(params), validation_data=valid,
              test_data_dict={"oot": oot}, num_boost_round=30, min_vars=2,
              cum_importance_threshold=0.9)


@pytest.fixture(scope="module")
def plain_rounds(frames):
    return {fn: odd_round(frames, fn, params, FEATS) for fn, params in ROUND_FNS}


@pytest.mark.parametrize("fn, params", ROUND_FNS, ids=["lgbm", "xgbm"])
@pytest.mark.parametrize("names", list(ODD_NAMES.values()), ids=list(ODD_NAMES))
def test_round_reads_names_back_by_position(frames, plain_rounds, fn, params, names):
    kept, model, perf = odd_round(frames, fn, params, names)
    plain_kept, plain_model, plain_perf = plain_rounds[fn]
    by_position = dict(zip(FEATS, names))
    # the same booster as on plain names, its features given back under the caller's names
    assert kept == [by_position[v] for v in plain_kept]
    for name in plain_perf:
        pd.testing.assert_frame_equal(perf[name], plain_perf[name])


def test_round_constraints_follow_their_names(frames):
    # a monotone constraint named by the caller reaches its column under a stand-in name
    names = ODD_NAMES["refused"]
    train = frames[0]
    kw = dict(num_boost_round=20, min_vars=8, ret_perf=False)
    params = dict(XGB)
    _, model = pk.backward_xgbm(renamed(train, names), names, "y", varreduct_params=params,
                                monotone_constraints={names[0]: -1}, **kw)
    _, plain = pk.backward_xgbm(train, FEATS, "y", varreduct_params=dict(XGB),
                                monotone_constraints={"v0": -1}, **kw)
    assert params["monotone_constraints"] == dict(zip(names, [-1] + [0] * 7))
    x = xgb.DMatrix(train[FEATS].to_numpy())
    np.testing.assert_allclose(model.predict(x, validate_features=False),
                               plain.predict(x, validate_features=False), rtol=1e-6)


@pytest.mark.parametrize("model_type", ["lgbm", "xgbm"])
def test_driver_keeps_odd_names_through_every_round(frames, model_type):
    names = ["a b", "a", "b", "x[1]", "c,d", "年龄", "e f", "v7"]
    train, valid, _ = (renamed(f, names) for f in frames)
    e = pk.BackwardVariableEliminator(train, names, "y", model_type=model_type,
                                      validation_data=valid)
    params = dict(LGB) if model_type == "lgbm" else dict(XGB)
    res = e.run(n_rounds=3, varreduct_params=params, min_vars=2, num_boost_round=30,
                cum_importance_threshold=0.8, ret_perf=False)
    previous = names
    for record in res:
        assert set(record["selected_vars"]) <= set(previous)
        previous = record["selected_vars"]
    assert set(e.get_final_vars()) <= set(names)


@settings(max_examples=15, deadline=None)
@given(st.lists(st.text(min_size=1, max_size=5).filter(lambda t: t != "y"), min_size=3,
                max_size=3, unique=True))
def test_round_any_three_names(names):
    rng = np.random.default_rng(4)
    x = rng.normal(size=(200, 3))
    y = (x[:, 0] - x[:, 1] + rng.normal(size=200) > 0).astype(int)
    plain = pd.DataFrame(x, columns=["p0", "p1", "p2"]).assign(y=y)
    odd = pd.DataFrame(x, columns=names)
    odd["y"] = y
    kw = dict(num_boost_round=10, min_vars=1, cum_importance_threshold=0.95, ret_perf=False)
    for fn, params in ROUND_FNS:
        got, _ = fn(odd, list(names), "y", varreduct_params=dict(params), **kw)
        expected, _ = fn(plain, ["p0", "p1", "p2"], "y", varreduct_params=dict(params), **kw)
        assert got == [names[int(v[1])] for v in expected]


# --------------------------------------------------------------------------------------
# the analyzer
# --------------------------------------------------------------------------------------


RECORDS = [
    {"round": 1, "n_vars_out": 4, "selected_vars": ["d", "b", "a", "c"],
     "perf": {"mdl": {"IV": 0.31}, "hd": None}},
    {"round": 2, "n_vars_out": 3, "selected_vars": ["c", "a", "b"],
     "perf": {"mdl": {"KS": 0.2}, "oot": pd.DataFrame({"IV": [0.25], "KS": [0.3]})}},
    {"round": 3, "n_vars_out": 3, "selected_vars": ["b", "c", "a"],
     "perf": {"oot": pd.DataFrame({"KS": [0.4]})}},
]


@pytest.mark.parametrize(
    "top_n, expected",
    [(None, ["a", "b", "c"]), (0, []), (10, ["a", "b", "c"]), (-2, ["a"]), (1.9, ["a"])],
)
def test_stable_vars(top_n, expected):
    assert pk.BackwardEliminationAnalyzer(RECORDS).get_stable_vars(top_n) == expected
    assert pk.BackwardEliminationAnalyzer([]).get_stable_vars(top_n) == []


@pytest.mark.parametrize(
    "dataset, metric, rows",
    [("mdl", "IV", [(1, 0.31), (2, None)]), ("oot", "IV", [(2, 0.25), (3, None)]),
     ("oot", "KS", [(2, 0.3), (3, 0.4)]), ("hd", "IV", []), ("nope", "IV", [])],
)
def test_perf_trend(dataset, metric, rows):
    trend = pk.BackwardEliminationAnalyzer(RECORDS).get_perf_trend(dataset, metric)
    if not rows:
        assert trend.empty and list(trend.columns) == []
    else:
        assert list(trend.columns) == ["round", metric]
        assert [tuple(r) for r in trend.astype(object).where(trend.notna(), None).values] == rows


def test_analyzer_types():
    with pytest.raises(TypeError) as err:
        pk.BackwardEliminationAnalyzer(tuple(RECORDS))
    assert str(err.value) == TYPE_TEXT.format("results", "list", "tuple")
    a = pk.BackwardEliminationAnalyzer(RECORDS)
    assert a.results is RECORDS
    for call, name, exp, got in [
        (lambda: a.plot_var_reduction(figsize=[8, 4]), "figsize", "tuple", "list"),
        (lambda: a.plot_var_reduction(save_path=1), "save_path", "str", "int"),
        (lambda: a.get_perf_trend(dataset=None), "dataset", "str", "NoneType"),
        (lambda: a.get_stable_vars(top_n="1"), "top_n", "int", "str"),
    ]:
        with pytest.raises(TypeError) as err:
            call()
        assert str(err.value) == TYPE_TEXT.format(name, exp, got)


def test_plot_var_reduction(tmp_path):
    plt.close("all")
    a = pk.BackwardEliminationAnalyzer(RECORDS)
    path = tmp_path / "reduction.png"
    assert a.plot_var_reduction(figsize=(6, 3), save_path=str(path)) is None
    assert path.stat().st_size > 0 and plt.get_fignums() == []  # saved and closed
    a.plot_var_reduction(save_path="")  # shown and left open
    fig = plt.gcf()
    ax = fig.axes[0]
    (line,) = ax.get_lines()
    assert list(line.get_xdata()) == [1, 2, 3] and list(line.get_ydata()) == [4, 3, 3]
    assert (line.get_marker(), line.get_linewidth(), line.get_color()) == ("o", 2, "#4C72B0")
    assert (ax.get_xlabel(), ax.get_ylabel(), ax.get_title()) == (
        "消除轮次", "保留变量数", "向后变量消除：变量数量变化")
    assert tuple(fig.get_size_inches()) == (8, 4)
    assert ax.get_legend() is None
    plt.close("all")
    pk.BackwardEliminationAnalyzer([]).plot_var_reduction(save_path=str(tmp_path / "e.png"))
    assert (tmp_path / "e.png").exists()
    with pytest.raises(OSError):
        a.plot_var_reduction(save_path=str(tmp_path / "missing" / "x.png"))
    assert plt.get_fignums() == []
