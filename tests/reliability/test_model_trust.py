"""Model files: of scikit-learn, load_model rebuilds the estimators skops trusts by
default and the inner parts of the estimators we write, nothing else."""
import json
import sys
import zipfile

import numpy as np
import pandas as pd
import pytest

from Orvane.Core import utils


@pytest.fixture(scope="module")
def training():
    rng = np.random.default_rng(2)
    X = pd.DataFrame(rng.normal(size=(300, 3)), columns=["a", "b", "c"])
    y = (X["a"] + rng.normal(size=300) > 0).astype(int)
    return X, y


def estimators():
    from sklearn.calibration import CalibratedClassifierCV
    from sklearn.ensemble import HistGradientBoostingClassifier, RandomForestClassifier
    from sklearn.linear_model import LogisticRegression
    from sklearn.pipeline import make_pipeline
    from sklearn.preprocessing import StandardScaler

    return {
        "pipeline": make_pipeline(StandardScaler(), LogisticRegression()),
        "calibrated": CalibratedClassifierCV(LogisticRegression(), cv=3),
        "isotonic": CalibratedClassifierCV(LogisticRegression(), cv=3, method="isotonic"),
        "forest": RandomForestClassifier(n_estimators=3, random_state=0),
        "hist": HistGradientBoostingClassifier(max_iter=5),
    }


@pytest.mark.parametrize("name", list(estimators()))
def test_estimators_we_write_load_back(name, training, tmp_path):
    X, y = training
    model = estimators()[name].fit(X, y)
    path = str(tmp_path / f"{name}.skops")
    utils.save_model(model, path)
    back = utils.load_model(path)
    assert type(back) is type(model)
    np.testing.assert_array_equal(back.predict_proba(X), model.predict_proba(X))


def crafted_file(tmp_path, training, module, cls):
    from sklearn.linear_model import LogisticRegression

    good = tmp_path / "good.skops"
    utils.save_model(LogisticRegression().fit(*training), str(good))
    crafted = tmp_path / "crafted.skops"
    with zipfile.ZipFile(good) as src, zipfile.ZipFile(crafted, "w") as dst:
        for item in src.infolist():
            data = src.read(item)
            if item.filename == "schema.json":
                schema = json.loads(data)
                schema["__module__"], schema["__class__"] = module, cls
                data = json.dumps(schema).encode()
            dst.writestr(item, data)
    return str(crafted)


@pytest.mark.parametrize("module, cls", [
    ("sklearn.utils.parallel", "Parallel"),  # starts worker processes when built
    ("sklearn.utils._testing", "TempMemmap"),  # writes temporary folders
    ("sklearn.tree._tree", "Tree2"),  # close to an allowed name
])
def test_other_scikit_learn_classes_are_refused(module, cls, training, tmp_path):
    path = crafted_file(tmp_path, training, module, cls)
    imported_before = module in sys.modules
    with pytest.raises(ValueError, match=f"outside the allowed estimator types: {module}.{cls}$"):
        utils.load_model(path)
    # The name is refused before anything is imported.
    assert (module in sys.modules) == imported_before
