"""A feature named by a str subclass (numpy.str_, as list(np.array([...])) gives, or a caller's
own subclass) is the feature of that text: the binner's refinements refine it exactly as they
refine the plain name, and refuse an unfitted one showing its text."""
import copy
import logging

import numpy as np
import pandas as pd
import pytest

from Orvane.WOE.Ordered_Bucketer import MonotoneWOEBinner as B

Text = type("Text", (str,), {"__str__": lambda self: "not the name"})


@pytest.fixture(scope="module")
def data():
    rng = np.random.default_rng(0)
    n = 4000
    d = pd.DataFrame({"x": rng.normal(size=n), "z": rng.normal(size=n),
                      "c": rng.choice(list("PQRS"), size=n)})
    logit = d["x"] + 0.5 * d["z"] + d["c"].map({"P": -1, "Q": 0, "R": 0.1, "S": 1})
    d["y"] = (rng.random(n) < 1 / (1 + np.exp(-logit))).astype(int)
    return d


@pytest.fixture(scope="module")
def fitted(data):
    logging.getLogger("Orvane.WOE.Ordered_Bucketer").disabled = True
    try:
        return B(["x", "z"], "y", cate_feats=["c"]).fit(data)
    finally:
        logging.getLogger("Orvane.WOE.Ordered_Bucketer").disabled = False


def _bins(b):
    return {f: (r["n_bins"], list(r.get("edges") or []), list(r.get("categories") or []))
            for f, r in b._results.items()}


_REFINE = {
    "refine_chi2": (["x"], {"chi2_p": 0.5}),
    "refine_dtree": (["z"], {"max_bins": 3}),
    "refine_cate": (["c"], {"max_bins": 2}),
}
_TAKES_DATA = {"refine_chi2", "refine_dtree"}  # refine_cate works on the fitted tables alone


@pytest.mark.parametrize("method", _REFINE)
@pytest.mark.parametrize("kind", [np.str_, Text], ids=["numpy.str_", "str subclass"])
def test_a_refinement_refines_the_feature_a_subclass_names(fitted, data, method, kind):
    names, kw = _REFINE[method]
    plain, sub = copy.deepcopy(fitted), copy.deepcopy(fitted)
    first = (data,) if method in _TAKES_DATA else ()
    getattr(plain, method)(*first, features=names, **kw)
    getattr(sub, method)(*first, features=[kind(n) for n in names], **kw)
    assert _bins(plain) != _bins(fitted), "the refinement changes the feature"
    assert _bins(sub) == _bins(plain)
    assert all(type(f) is str for f in sub._results)


def test_an_unfitted_subclass_name_is_refused_as_its_text(fitted, data):
    with pytest.raises(ValueError) as info:
        copy.deepcopy(fitted).refine_chi2(data, features=[np.str_("nosuch_col")])
    assert "['nosuch_col']" in str(info.value) and "np.str_" not in str(info.value)
