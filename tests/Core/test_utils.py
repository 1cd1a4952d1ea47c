"""utils: WOE/IV columns, feature names, model files that never run code on load."""
import json
import os
import pickle
import warnings
import zipfile

import numpy as np
import pandas as pd
import pytest
import skops.io

from Orvane.Core import utils


@pytest.fixture
def shares():
    return pd.DataFrame(
        {
            "BAD_PCT_PER_BIN": [0.5, 0.3, 0.2, 0.0, 0.0, 0.1],
            "GOOD_PCT_PER_BIN": [0.2, 0.3, 0.4, 0.1, 0.0, 0.0],
        },
        index=pd.Index([3, 1, 2, 7, 9, 8], name="BIN"),
    )


def test_calc_woe_and_iv(shares):
    bad, good = shares["BAD_PCT_PER_BIN"], shares["GOOD_PCT_PER_BIN"]
    with warnings.catch_warnings():
        warnings.simplefilter("error")  # zero shares must not warn
        woe = utils.calc_woe(data=shares, bad_pct="BAD_PCT_PER_BIN", good_pct="GOOD_PCT_PER_BIN")
        iv = utils.calc_iv(shares, "BAD_PCT_PER_BIN", "GOOD_PCT_PER_BIN")
    with np.errstate(divide="ignore", invalid="ignore"):
        expected_woe = np.log(bad / good)
        expected_iv = (bad - good) * np.log(bad / good)
    for got, expected in ((woe, expected_woe), (iv, expected_iv)):
        assert isinstance(got, pd.Series) and got.dtype == np.float64
        assert got.index.equals(shares.index)
        np.testing.assert_array_equal(got.to_numpy(), expected.to_numpy())
    # ln(bad/good): more bads than goods gives a positive WOE; zero shares give +-inf or nan
    assert woe.loc[3] > 0 and woe.loc[1] == 0.0
    assert woe.loc[7] == -np.inf and np.isnan(woe.loc[9]) and woe.loc[8] == np.inf
    assert iv.loc[7] == np.inf and iv.loc[8] == np.inf and np.isnan(iv.loc[9])


def test_calc_woe_one_row_positional():
    frame = pd.DataFrame({"actual": [0.3], "expected": [0.1]})
    assert utils.calc_iv(frame, "actual", "expected").iloc[0] == pytest.approx(0.2 * np.log(3))


def test_calc_woe_missing_column(shares):
    with pytest.raises(KeyError):
        utils.calc_woe(shares, "BAD", "GOOD_PCT_PER_BIN")


@pytest.fixture(scope="module")
def training():
    rng = np.random.default_rng(0)
    x = pd.DataFrame(rng.normal(size=(300, 3)), columns=["age", "income", "utilisation"])
    y = (x["age"] + rng.normal(size=300) > 0).astype(int)
    return x, y


def _models(training):
    from lightgbm import LGBMClassifier
    from sklearn.linear_model import LogisticRegression
    from xgboost import XGBClassifier

    x, y = training
    return {
        "logistic": LogisticRegression().fit(x, y),
        "lightgbm": LGBMClassifier(n_estimators=5, verbose=-1).fit(x, y),
        "xgboost": XGBClassifier(n_estimators=5).fit(x, y),
    }


@pytest.fixture(scope="module")
def models(training):
    return _models(training)


@pytest.mark.parametrize("name", ["logistic", "lightgbm", "xgboost"])
def test_model_round_trip(name, models, training, tmp_path):
    model = models[name]
    path = tmp_path / f"{name}.skops"
    utils.save_model(model, str(path))
    loaded = utils.load_model(str(path))
    assert type(loaded) is type(model)
    x, _ = training
    np.testing.assert_allclose(loaded.predict_proba(x), model.predict_proba(x))
    assert utils.get_feature_names(loaded) == ["age", "income", "utilisation"]


def test_feature_names_of_boosters(models):
    assert utils.get_feature_names(models["lightgbm"].booster_) == ["age", "income", "utilisation"]
    assert utils.get_feature_names(models["xgboost"].get_booster()) == [
        "age", "income", "utilisation",
    ]


def test_feature_names_unavailable(training):
    from sklearn.linear_model import LogisticRegression

    x, y = training
    with pytest.raises(ValueError, match="Cannot read the feature names of a LogisticRegression"):
        utils.get_feature_names(LogisticRegression().fit(x.to_numpy(), y))
    with pytest.raises(ValueError, match="Cannot read the feature names of a LogisticRegression"):
        utils.get_feature_names(LogisticRegression())


class _Touch:
    """Unpickling this creates a file: proof that a pickle was run."""

    def __init__(self, path):
        self.path = path

    def __reduce__(self):
        return (open, (self.path, "w"))


def test_plain_pickle_is_refused_without_running_it(tmp_path):
    marker = tmp_path / "ran"
    path = tmp_path / "model.pkl"
    path.write_bytes(pickle.dumps(_Touch(str(marker))))
    with pytest.raises(ValueError, match="not a skops model file"):
        utils.load_model(str(path))
    assert not marker.exists()


def test_skops_file_with_functions_is_refused(tmp_path):
    path = tmp_path / "bad.skops"
    skops.io.dump({"run": os.system, "ev": eval}, str(path))
    with pytest.raises(ValueError) as info:
        utils.load_model(str(path))
    message = str(info.value)
    assert "outside the allowed estimator types" in message
    assert "builtins.eval" in message and "system" in message


def test_save_refuses_what_load_would_refuse(tmp_path):
    from sklearn.linear_model import LogisticRegression

    path = tmp_path / "never.skops"
    model = LogisticRegression()
    model.hook = os.system  # an estimator carrying a function load_model would not trust
    with pytest.raises(ValueError, match="Refusing to save a LogisticRegression: .*system"):
        utils.save_model(model, str(path))
    # something that is no model at all is refused as the argument's role says
    with pytest.raises(TypeError, match=r"^Argument 'obj' has incorrect type "
                                        r"\(expected model, got dict\)$"):
        utils.save_model({"run": os.system}, str(path))
    assert not path.exists()


def test_skops_file_with_other_class_is_refused(tmp_path):
    import collections
    import fractions

    path = tmp_path / "other.skops"
    skops.io.dump([collections.Counter("aab"), fractions.Fraction(1, 3)], str(path))
    with pytest.raises(ValueError, match="collections.Counter"):
        utils.load_model(str(path))


def _file_naming_class(model, tmp_path, module, cls):
    """A model file whose top-level object is renamed to `module.cls`."""
    good = tmp_path / "good.skops"
    utils.save_model(model, str(good))
    crafted = tmp_path / "crafted.skops"
    with zipfile.ZipFile(good) as src, zipfile.ZipFile(crafted, "w") as dst:
        for item in src.infolist():
            data = src.read(item)
            if item.filename == "schema.json":
                schema = json.loads(data)
                schema["__module__"], schema["__class__"] = module, cls
                data = json.dumps(schema).encode()
            dst.writestr(item, data)
    return crafted


def test_class_reached_through_an_allowed_package_is_refused(models, tmp_path):
    """A file naming an outside class by a path inside scikit-learn's modules
    (sklearn.base imports inspect) is refused."""
    crafted = _file_naming_class(models["logistic"], tmp_path, "sklearn.base.inspect", "Signature")
    assert "sklearn.base.inspect.Signature" in skops.io.get_untrusted_types(file=str(crafted))
    with pytest.raises(ValueError, match="sklearn.base.inspect.Signature"):
        utils.load_model(str(crafted))


@pytest.mark.parametrize(
    "module, cls", [("xgboost.tracker", "RabitTracker"), ("lightgbm.callback", "_EarlyStoppingCallback")]
)
def test_booster_package_classes_other_than_models_are_refused(models, tmp_path, module, cls):
    """Only the estimator and Booster classes of LightGBM and XGBoost load; a
    file naming another of their classes (a tracker opens a socket when built)
    is refused before anything is built."""
    crafted = _file_naming_class(models["xgboost"], tmp_path, module, cls)
    with pytest.raises(ValueError, match=f"outside the allowed estimator types: .*{module}.{cls}"):
        utils.load_model(str(crafted))


def test_missing_model_file(tmp_path):
    with pytest.raises(FileNotFoundError):
        utils.load_model(str(tmp_path / "absent.skops"))


def test_mkdir_if_not_exist(tmp_path):
    target = tmp_path / "a" / "b"
    assert utils.mkdir_if_not_exist(str(target)) is None
    utils.mkdir_if_not_exist(str(target))
    assert target.is_dir()
