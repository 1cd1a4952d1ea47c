"""Model files whose trees were edited: load_model refuses them with a ValueError
naming the file and the fault, and never crashes, aborts or hangs the process.

Every load of an edited file runs in a child process, so a regression fails the
test instead of killing the test worker. One child per test worker loads the files
in turn (a fresh interpreter per file would spend nearly all the time starting up);
a child that dies or hangs fails that test only, and the next load gets a fresh one.
A load leaves nothing behind that a later load reads: the loader keeps no state
between calls (its imports aside)."""
import io
import json
import random
import struct
import textwrap
import zipfile

import numpy as np
import pandas as pd
import pytest
from child_worker import ChildWorker

from Orvane.Core import utils

# handle(path): "REFUSED <message>" for a ValueError, "LOADED" once the model predicts.
LOADER = textwrap.dedent(
    """
    import numpy as np
    from Orvane.Core import utils

    def handle(path):
        try:
            model = utils.load_model(path)
        except ValueError as e:
            return f"REFUSED {e}"
        rng = np.random.default_rng(1)
        X = rng.normal(size=(50, model.n_features_in_))
        p = model.predict_proba(X)
        assert p.shape == (50, 2), p.shape
        return "LOADED"
    """
)


@pytest.fixture(scope="module")
def run_child():
    """run_child(path): (exit code, output) of loading `path` and predicting in a child
    interpreter, within 60 s; a hang counts as exit code None, a handler's exception as
    exit code 1 with its traceback."""
    worker = ChildWorker(LOADER, timeout=60)
    worker.start()
    yield lambda path: worker.call(str(path))
    ended = worker.close()
    # No child died between loads, and the last one left cleanly.
    assert not worker.lost and (ended is None or ended[0] == 0), (worker.lost, ended)


def rewrite(src, dst, schema=None, members=None):
    """Copy skops file `src` to `dst`, passing schema.json through `schema(dict)` and
    any other member through `members(name, bytes) -> bytes`."""
    with zipfile.ZipFile(src) as zin, zipfile.ZipFile(dst, "w") as zout:
        for item in zin.infolist():
            data = zin.read(item)
            if item.filename == "schema.json" and schema is not None:
                data = json.dumps(schema(json.loads(data))).encode()
            elif members is not None:
                data = members(item.filename, data)
            zout.writestr(item, data)
    return str(dst)


def edit_arrays(field_test, edit):
    """A members() editor applying edit(structured array) to every .npy member whose
    fields include `field_test`; the first such array only when edit returns False."""
    state = {"done": False}

    def members(name, data):
        if not name.endswith(".npy") or state["done"]:
            return data
        arr = np.load(io.BytesIO(data), allow_pickle=False)
        if arr.dtype.names is None or field_test not in arr.dtype.names:
            return data
        arr = arr.copy()
        state["done"] = edit(arr) is False
        out = io.BytesIO()
        np.save(out, arr, allow_pickle=False)
        return out.getvalue()

    return members


@pytest.fixture(scope="module")
def training():
    rng = np.random.default_rng(3)
    X = pd.DataFrame(rng.normal(size=(400, 4)), columns=["a", "b", "c", "d"])
    y = ((X["a"] + 0.5 * X["b"] + rng.normal(size=400)) > 0).astype(int)
    return X, y


@pytest.fixture(scope="module")
def saved(training, tmp_path_factory):
    """One saved file per model kind."""
    from lightgbm import LGBMClassifier
    from sklearn.ensemble import (
        ExtraTreesClassifier,
        GradientBoostingClassifier,
        HistGradientBoostingClassifier,
        RandomForestClassifier,
    )
    from sklearn.tree import DecisionTreeClassifier
    from xgboost import XGBClassifier

    X, y = training
    folder = tmp_path_factory.mktemp("models")
    models = {
        "tree": DecisionTreeClassifier(max_depth=4, random_state=0),
        "forest": RandomForestClassifier(n_estimators=3, max_depth=4, random_state=0),
        "extra": ExtraTreesClassifier(n_estimators=3, max_depth=4, random_state=0),
        "gb": GradientBoostingClassifier(n_estimators=3, max_depth=2),
        "hist": HistGradientBoostingClassifier(max_iter=3),
        "lgb": LGBMClassifier(n_estimators=3, num_leaves=5, verbose=-1),
        "xgb": XGBClassifier(n_estimators=3, max_depth=2),
    }
    out = {}
    for name, model in models.items():
        path = folder / f"{name}.skops"
        utils.save_model(model.fit(X, y), str(path))
        out[name] = path
    return out


def test_categorical_boosters_still_load(tmp_path):
    """Category tables and encodings pass the checks when they are consistent."""
    from lightgbm import LGBMClassifier
    from xgboost import XGBClassifier

    rng = np.random.default_rng(4)
    X = pd.DataFrame({
        "a": rng.normal(size=400),
        "n": pd.Categorical(rng.choice([3, 7, 9], 400)),
        "s": pd.Categorical(rng.choice(["xy", "b", "zz"], 400)),
    })
    y = ((X["a"] > 0) | (X["n"] == 7) | (X["s"] == "b")).astype(int)
    for model in (LGBMClassifier(n_estimators=3, verbose=-1, min_data_per_group=5),
                  XGBClassifier(n_estimators=3, enable_categorical=True, max_cat_to_onehot=1)):
        path = tmp_path / "cat.skops"
        utils.save_model(model.fit(X, y), str(path))
        np.testing.assert_allclose(utils.load_model(str(path)).predict_proba(X), model.predict_proba(X))


# ---- scikit-learn trees -------------------------------------------------------------

def tree_edit(field, value, node=0):
    def edit(arr):
        arr[field][node] = value
        return False

    return edit_arrays("left_child", edit)


def predictor_edit(field, value, node=0):
    def edit(arr):
        arr[field][node] = value
        return False

    return edit_arrays("is_leaf", edit)


@pytest.mark.parametrize("kind, members, message", [
    ("tree", tree_edit("left_child", 10**8), "child 100000000, outside"),
    ("tree", tree_edit("right_child", 10**8), "child 100000000, outside"),
    ("tree", tree_edit("feature", 7), "splits on feature 7 of 4"),
    ("tree", tree_edit("threshold", np.nan), "NaN threshold"),
    ("tree", tree_edit("left_child", 0), "reached twice"),  # a cycle back to the root
    ("tree", tree_edit("right_child", -1), "one child only"),
    ("forest", tree_edit("feature", 4), "splits on feature 4 of 4"),
    ("forest", tree_edit("left_child", -7), "child -7"),
    ("extra", tree_edit("left_child", 10**8), "child 100000000"),
    ("gb", tree_edit("feature", 100), "splits on feature 100"),
    ("hist", predictor_edit("left", 10**8), "child 100000000"),
    ("hist", predictor_edit("feature_idx", 9), "splits on feature 9 of 4"),
    ("hist", predictor_edit("right", 0), "reached twice"),
    ("hist", predictor_edit("is_categorical", 1), "categorical node 0"),
])
def test_edited_sklearn_trees_are_refused(run_child, saved, tmp_path, kind, members, message):
    path = rewrite(saved[kind], tmp_path / "edited.skops", members=members)
    code, out = run_child(path)
    assert code == 0, out
    assert out.startswith("REFUSED"), out
    assert "edited.skops" in out and message in out


def test_tree_depth_below_its_real_depth_is_refused(saved, tmp_path):
    """decision_path sizes its buffer by max_depth: a smaller one would overflow it."""
    def lower_depth(schema):
        node = schema["content"]["content"]["tree_"]["content"]["content"]["max_depth"]
        node["content"], node["__id__"] = "1", 1  # an id of its own: skops shares small ints
        return schema

    path = rewrite(saved["tree"], tmp_path / "shallow.skops", schema=lower_depth)
    with pytest.raises(ValueError, match="max_depth is below the tree's depth 4"):
        utils.load_model(path)


def test_gradient_boosting_stage_width_is_checked(saved, tmp_path):
    def widen(schema):
        node = schema["content"]["content"]["n_trees_per_iteration_"]
        node["content"], node["__id__"] = "2", 1  # an id of its own: skops shares small ints
        return schema

    path = rewrite(saved["gb"], tmp_path / "wide.skops", schema=widen)
    with pytest.raises(ValueError, match="n_trees_per_iteration_"):
        utils.load_model(path)


# ---- LightGBM --------------------------------------------------------------------------

def booster_node(schema):
    return schema["content"]["content"]["_Booster"]["content"]["content"]


def resize(text):
    """The model text with tree_sizes set to the lengths its tree blocks now have."""
    lines = text.split("\n")
    starts = [i for i, line in enumerate(lines) if line.startswith("Tree=")]
    ends = starts[1:] + [lines.index("end of trees")]
    sizes = [sum(len(line) + 1 for line in lines[a:b]) for a, b in zip(starts, ends)]
    return "\n".join("tree_sizes=" + " ".join(map(str, sizes)) if line.startswith("tree_sizes=")
                     else line for line in lines)


def lgb_text_edit(edit, keep_sizes=True):
    """A schema() editor applying edit(model text); tree_sizes is then brought in line
    with the edited trees, unless keep_sizes is False."""
    def schema_fn(schema):
        node = booster_node(schema)["_handle"]
        text = edit(json.loads(node["content"]))
        node["content"] = json.dumps(resize(text) if keep_sizes else text)
        return schema

    return schema_fn


def replace_line(prefix, new, count=1):
    def edit(text):
        lines = text.split("\n")
        seen = 0
        for i, line in enumerate(lines):
            if line.startswith(prefix):
                lines[i] = new(line) if callable(new) else new
                seen += 1
                if seen == count:
                    break
        return "\n".join(lines)

    return edit


def first_values(key, edit):
    """Replace the first tree's `key=` values by edit(list of str)."""
    return replace_line(key + "=", lambda line: key + "=" + " ".join(edit(line.split("=", 1)[1].split())))


@pytest.mark.parametrize("edit, message", [
    (lambda text: text, None),  # the edited text as written: loads and predicts
    (replace_line("tree_sizes=", lambda l: l + "0"), "tree_sizes gives"),
    (replace_line("tree_sizes=", "tree_sizes=1 2"), "tree_sizes lists 2 trees"),
    (replace_line("tree_sizes=", "tree_sizes=100 100 100"), "tree_sizes gives 100"),  # aborted
    (replace_line("leaf_value=", lambda l: l + " 0.5"), "tree_sizes gives"),  # sizes not updated
    (first_values("left_child", lambda v: ["100000000"] + v[1:]), "past the last inner node"),
    (first_values("left_child", lambda v: ["0"] + v[1:]), "reached twice"),
    (first_values("right_child", lambda v: ["-100"] + v[1:]), "names leaf 99"),
    (first_values("split_feature", lambda v: ["4"] + v[1:]), "split_feature of node 0 is 4"),
    (first_values("leaf_value", lambda v: v[:-1]), "leaf_value has"),
    (first_values("threshold", lambda v: ["nan"] + v[1:]), "threshold of node 0 is NaN"),
    (first_values("decision_type", lambda v: ["1"] + v[1:]), "categorical node 0"),
    (replace_line("num_tree_per_iteration=", "num_tree_per_iteration=2"), "num_tree_per_iteration=2"),
    (replace_line("max_feature_idx=", "max_feature_idx=9"), "feature_names does not list"),
    (replace_line("Tree=1", "Tree=7"), "headed 'Tree=7'"),
])
def test_edited_lightgbm_text_is_refused(run_child, saved, tmp_path, edit, message):
    keep_sizes = message is not None and "tree_sizes" not in message
    path = rewrite(saved["lgb"], tmp_path / "edited.skops",
                   schema=lgb_text_edit(edit, keep_sizes=keep_sizes))
    code, out = run_child(path)
    assert code == 0, out
    if message is None:
        assert out.startswith("LOADED"), out
    else:
        assert out.startswith("REFUSED") and "LightGBM model" in out and message in out, out


def test_lightgbm_wrapper_load_refuses_and_keeps_its_model(saved, tmp_path):
    from Orvane.Model.Boost_Kit import LightGBMModel

    path = rewrite(saved["lgb"], tmp_path / "edited.skops",
                   schema=lgb_text_edit(replace_line("tree_sizes=", lambda l: l + "0"), False))
    wrapper = LightGBMModel({})
    with pytest.raises(ValueError, match="edited.skops.*tree_sizes"):
        wrapper.load(path)
    assert wrapper.model is None


# ---- XGBoost ---------------------------------------------------------------------------------

def ubjson(value):
    """UBJSON as XGBoost reads it (big-endian, untyped containers)."""
    if isinstance(value, bool):
        return b"T" if value else b"F"
    if value is None:
        return b"Z"
    if isinstance(value, int):
        return b"L" + struct.pack(">q", value)
    if isinstance(value, float):
        return b"D" + struct.pack(">d", value)
    if isinstance(value, str):
        raw = value.encode()
        return b"SL" + struct.pack(">q", len(raw)) + raw
    if isinstance(value, list):
        return b"[" + b"".join(ubjson(v) for v in value) + b"]"
    body = b"".join(b"L" + struct.pack(">q", len(k.encode())) + k.encode() + ubjson(v)
                    for k, v in value.items())
    return b"{" + body + b"}"


def xgb_payload_edit(training, edit):
    """A members() editor replacing the booster by edit(model JSON), re-encoded."""
    from xgboost import XGBClassifier

    X, y = training
    booster = XGBClassifier(n_estimators=3, max_depth=2).fit(X, y).get_booster()
    model = json.loads(booster.save_raw("json"))
    edit(model)
    payload = ubjson({"Config": json.loads(booster.save_config()), "Model": model})

    def members(name, data):
        return payload if name.endswith(".bin") else data

    return members


def first_tree(model):
    return model["learner"]["gradient_booster"]["model"]["trees"][0]


def set_first(key, value, node=0):
    def edit(model):
        first_tree(model)[key][node] = value

    return edit


@pytest.mark.parametrize("edit, message", [
    (lambda m: None, None),  # the re-encoded booster itself loads and predicts
    (set_first("left_children", 10**8), "right child of node 0"),
    (set_first("split_indices", 50), "split_indices of node 0 is 50"),
    (set_first("parents", 2, node=1), "do not name it"),
    (set_first("split_conditions", float("nan")), "NaN"),
    (lambda m: m["learner"]["gradient_booster"]["model"]["tree_info"].__setitem__(0, 5),
     "output group 5"),
    (lambda m: first_tree(m)["left_children"].pop(), "does not hold num_nodes"),
    (lambda m: m["learner"]["gradient_booster"]["model"]["gbtree_model_param"].__setitem__(
        "num_trees", "9"), "num_trees is 9"),
])
def test_edited_xgboost_booster_is_refused(run_child, saved, training, tmp_path, edit,
                                          message):
    path = rewrite(saved["xgb"], tmp_path / "edited.skops", members=xgb_payload_edit(training, edit))
    code, out = run_child(path)
    assert code == 0, out
    if message is None:
        assert out.startswith("LOADED"), out
    else:
        assert out.startswith("REFUSED") and "XGBoost model" in out and message in out, out


def test_xgboost_payload_that_is_not_ubjson_is_refused(saved, tmp_path):
    path = rewrite(saved["xgb"], tmp_path / "garbage.skops",
                   members=lambda name, data: b"{\x00\x01" if name.endswith(".bin") else data)
    with pytest.raises(ValueError, match="garbage.skops.*not UBJSON"):
        utils.load_model(path)


# ---- shared ids ------------------------------------------------------------------------------

def test_booster_text_reached_through_a_shared_id_is_checked(run_child, saved, tmp_path):
    """skops rebuilds an object id once and reuses it: a booster whose model text
    shares its id with an earlier, broken text is checked against that one too."""
    def alias(schema):
        handle = booster_node(schema)["_handle"]
        bad = dict(handle)
        text = json.loads(handle["content"])
        bad["content"] = json.dumps(replace_line("tree_sizes=", lambda l: l + "0")(text))
        assert "__id__" in bad
        # an unused parameter, placed before the booster, carrying the same id
        schema["content"]["content"] = {"aaa": bad, **schema["content"]["content"]}
        return schema

    path = rewrite(saved["lgb"], tmp_path / "alias.skops", schema=alias)
    code, out = run_child(path)
    assert code == 0 and out.startswith("REFUSED") and "tree_sizes" in out, out


# ---- random corruptions ------------------------------------------------------------------------

def random_tree_edit(seed):
    rng = random.Random(seed)
    field = rng.choice(["left_child", "right_child", "feature", "threshold"])
    value = rng.choice([-2, -1, 0, 1, 2, 3, 5, 17, 2**31 - 1, -(2**31), float("nan"), float("inf")])

    def edit(arr):
        if field != "threshold" and not np.isfinite(value):
            return False
        arr[field][rng.randrange(len(arr))] = value
        return False

    return edit_arrays("left_child", edit)


def random_lgb_edit(seed):
    rng = random.Random(seed)
    key = rng.choice(["left_child", "right_child", "split_feature", "threshold", "decision_type",
                      "leaf_value", "num_leaves", "tree_sizes", "num_cat"])
    token = rng.choice(["0", "1", "-1", "-5", "3", "4", "99", "nan", "", "x", "2147483648"])

    def edit(text):
        lines = text.split("\n")
        candidates = [i for i, line in enumerate(lines) if line.startswith(key + "=")]
        i = rng.choice(candidates)
        values = lines[i].split("=", 1)[1].split(" ")
        values[rng.randrange(len(values))] = token
        lines[i] = key + "=" + " ".join(values)
        return "\n".join(lines)

    return edit


def random_xgb_edit(seed):
    rng = random.Random(seed)
    key = rng.choice(["left_children", "right_children", "split_indices", "parents",
                      "default_left", "split_type", "tree_info"])
    value = rng.choice([-1, 0, 1, 2, 3, 4, 7, 2**31 - 1])

    def edit(model):
        gbtree = model["learner"]["gradient_booster"]["model"]
        values = gbtree["tree_info"] if key == "tree_info" else \
            gbtree["trees"][rng.randrange(len(gbtree["trees"]))][key]
        values[rng.randrange(len(values))] = value

    return edit


@pytest.mark.parametrize("seed", range(30))
def test_random_corruptions_load_cleanly_or_are_refused(run_child, saved, training, tmp_path,
                                                        seed):
    """Either the edited model loads and predicts, or load_model raises ValueError;
    the child process never dies or hangs."""
    kind = ["tree", "forest", "hist", "lgb", "xgb"][seed % 5]
    if kind == "xgb":
        path = rewrite(saved[kind], tmp_path / "random.skops",
                       members=xgb_payload_edit(training, random_xgb_edit(seed)))
    elif kind == "lgb":
        path = rewrite(saved[kind], tmp_path / "random.skops",
                       schema=lgb_text_edit(random_lgb_edit(seed), keep_sizes=seed % 10 != 3))
    elif kind == "hist":
        rng = random.Random(seed)
        field = rng.choice(["left", "right", "feature_idx", "is_leaf", "num_threshold"])
        value = rng.choice([0, 1, 2, 3, 4, 9, 255])
        path = rewrite(saved[kind], tmp_path / "random.skops",
                       members=predictor_edit(field, value, node=rng.randrange(3)))
    else:
        path = rewrite(saved[kind], tmp_path / "random.skops", members=random_tree_edit(seed))
    code, out = run_child(path)
    assert code == 0, out
    assert out.startswith("REFUSED") or out.startswith("LOADED"), out
