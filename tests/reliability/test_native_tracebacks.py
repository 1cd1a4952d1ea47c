"""A feature that fails in the binner's fit or refinements prints its traceback as
traceback.print_exc() would: the heading, the caller's line, the frames the error
passed through and the exception line, also when native code raised it."""
import copy
import re

import numpy as np
import pandas as pd
import pytest

from Orvane.WOE.Ordered_Bucketer import MonotoneWOEBinner as B
from Orvane.WOE.Ordered_Bucketer import _chunk_fit_worker

HEAD = "Traceback (most recent call last):\n"


@pytest.fixture(scope="module")
def data():
    rng = np.random.default_rng(5)
    n = 600
    df = pd.DataFrame({"x": rng.normal(size=n), "c": rng.choice(list("abc"), n)})
    df["y"] = (rng.random(n) < 0.3).astype(int)
    df["yneg"] = np.where(df["x"] < -1, -1, df["y"])  # a bin of target -1: log of a negative
    df["txt"] = np.where(df["x"] > 0, "hi", "lo")  # text given as a numeric feature
    return df


@pytest.fixture(scope="module")
def fitted(data):
    return B(["x"], "y", cate_feats=["c"]).fit(data)


def without(b, feat, key):
    b = copy.deepcopy(b)
    rec = dict(b._results[feat])
    del rec[key]
    b._results[feat] = rec
    return b


def fit_one(data, fitted, n_jobs):
    B(["txt"], "y").fit(data, n_jobs=n_jobs)


def chi2_without_bin_count(data, fitted, n_jobs):
    without(fitted, "x", "n_bins").refine_chi2(data, ["x"], n_jobs=n_jobs)


def cate_without_table(data, fitted, n_jobs):
    without(fitted, "c", "woe_table").refine_cate(features=["c"])


def dtree_missing_column(data, fitted, n_jobs):
    b = copy.deepcopy(fitted)
    b._results["gone"] = copy.deepcopy(b._results["x"])
    b.refine_dtree(data, ["gone", "x"], 4, n_jobs=n_jobs)


# a text column's dtype as pandas infers it (object on pandas 2, str on pandas 3)
TEXT = str(pd.Series(["a"]).dtype)

@pytest.mark.parametrize("call, n_jobs, call_line, last", [
    (fit_one, 1, 'B(["txt"], "y").fit(data, n_jobs=n_jobs)',
     "TypeError: variable 'txt' is not numeric (dtype " + TEXT + ")"),
    (fit_one, 2, 'B(["txt"], "y").fit(data, n_jobs=n_jobs)',
     "TypeError: variable 'txt' is not numeric (dtype " + TEXT + ")"),
    (chi2_without_bin_count, 1, ".refine_chi2(data", "KeyError: 'n_bins'"),
    (cate_without_table, 1, ".refine_cate(features", "KeyError: 'woe_table'"),
    (dtree_missing_column, 1, "b.refine_dtree(data", "KeyError: 'gone'"),
    (dtree_missing_column, 2, "b.refine_dtree(data", "KeyError: 'gone'"),
])
def test_failed_feature_prints_a_full_traceback(data, fitted, capsys, call, n_jobs, call_line,
                                               last):
    capsys.readouterr()
    call(data, fitted, n_jobs)
    out = capsys.readouterr().out
    assert out.startswith(HEAD) and out.endswith(last + "\n\n")
    # The last traceback of the chain starts at the line that called the binner,
    # then runs through whatever Python frames the error passed.
    final = out.split(HEAD)[-1].rstrip("\n").splitlines()
    assert re.fullmatch(rf'  File "{re.escape(__file__)}", line \d+, in {call.__name__}', final[0])
    assert call_line in final[1]
    assert final[-1] == last


def test_serial_and_threaded_refinement_print_the_same_traceback(data, fitted, capsys):
    outs = []
    for n_jobs in (1, 2):
        capsys.readouterr()
        dtree_missing_column(data, fitted, n_jobs)
        outs.append(capsys.readouterr().out)
    assert outs[0] == outs[1]


def test_worker_error_map_holds_the_traceback(data):
    results, errors = _chunk_fit_worker((B(["x"], "yneg"), data, ["x"], False, 0.99, 1000))
    exc, text = errors["x"]
    assert results == {} and isinstance(exc, ValueError)
    assert text.startswith(HEAD + f'  File "{__file__}"')
    assert text.endswith("ValueError: math domain error\n")
