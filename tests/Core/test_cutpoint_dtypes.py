"""Cutpoint_Kit on the column kinds pandas hands an analyst: nullable booleans, integers and
floats (a NaN value inside a Float64 column is missing, as pd.NA is), categoricals of
numbers, Python numbers with None in an object column. Every binning path gives what it gives for the float64 copy of the data, and the
frames it returns keep the caller's column as it was. Dates, time spans, periods and text
are refused naming the variable; a target of text is refused where the target is read."""
import logging
import re

import numpy as np
import pandas as pd
import pytest

import Orvane.Core.Cutpoint_Kit as ck
from Orvane.Core._kept import entry

bin_codes = entry("Orvane.Core.Cutpoint_Kit", "_bin_codes")

N = 200
_rng = np.random.default_rng(5)
Y = (_rng.random(N) < 0.3).astype(int)
_U = _rng.random(N)
_SMALL = _rng.integers(0, 6, N)


def _boolean_with_na():
    x = pd.array(_U < 0.5, dtype="boolean")
    x[::10] = pd.NA
    return x


def _categorical_with_nan():
    x = pd.Series(pd.Categorical(_SMALL.astype(float)))
    x[::7] = np.nan
    return x.array


def _int_with_na():
    x = pd.array(_rng.integers(0, 50, N), dtype="Int64")
    x[::9] = pd.NA
    return x


def _float_with_nan_value_and_na():
    a = pd.Series([1.0, 2.0, 0.0, None] * (N // 4), dtype="Float64")
    # 0/0 on Float64 data holds a NaN value that pandas keeps apart from pd.NA
    return (a / a * pd.Series(np.round(_U, 2), dtype="Float64")).array


def _object_numbers_with_none():
    # a column of Python floats and None, as a frame built from records holds it
    return np.array([None if i % 8 == 0 else float(v) for i, v in enumerate(np.round(_U, 2))],
                    dtype=object)


KINDS = {
    "object_none": _object_numbers_with_none,
    "boolean_na": _boolean_with_na,
    "categorical": lambda: pd.Categorical(_SMALL.astype(float)),
    "categorical_nan": _categorical_with_nan,
    "Int64_na": _int_with_na,
    "Float64_nan_na": _float_with_nan_value_and_na,
}


def frames(kind):
    x = KINDS[kind]()
    plain = np.asarray(pd.Series(x).to_numpy(dtype="float64", na_value=np.nan))
    return pd.DataFrame({"x": x, "y": Y}), pd.DataFrame({"x": plain, "y": Y})


def _bins(frame, num="_bin_num", lab="_bin_range"):
    return frame[num].tolist(), frame[lab].tolist(), frame.index.tolist()


def _edges(e):
    return [float(v) for v in e]


# name -> call(frame): what is compared between the frame and its float64 copy
PATHS = {
    "quick": lambda d: ck.quick_binning(d, "x", nbins=5, include_missing=True)[0]
    .astype(str).tolist(),
    "quick_dropped": lambda d: ck.quick_binning(d, "x", nbins=5)[0].astype(str).to_dict(),
    "quick_tree": lambda d: ck.quick_binning(d, "x", nbins=5, tree_binning=True, target="y",
                                             include_missing=True)[0].astype(str).tolist(),
    "run_dropped": lambda d: _bins(ck.run_binning(d, "x", nbins=5, include_missing=False)[0],
                                   "bin_num", "bin_range"),
    "super": lambda d: _bins(ck.super_binning(d, "x", "y", nbins=5)),
    "super_tree": lambda d: _bins(ck.super_binning(d, "x", "y", nbins=5, tree_binning=True)),
    "super_tree_dropped": lambda d: _bins(ck.super_binning(d, "x", "y", nbins=5,
                                                           tree_binning=True,
                                                           include_missing=False)),
    "super_chi2": lambda d: _bins(ck.super_binning(d, "x", "y", nbins=5, chi2_method=True)),
    "super_chi2_dropped": lambda d: _bins(ck.super_binning(d, "x", "y", nbins=5,
                                                           chi2_method=True,
                                                           include_missing=False)),
    "chi2_edges": lambda d: _edges(ck.chi2_binning(d, "x", nbins=5, tgt_name="y",
                                                   spec_values=[3])[1]),
    "Binning_tree": lambda d: _bins(ck.Binning(d, "x", "y", nbins=5, tree_binning=True)
                                    .run().result),
    "Binning_chi2": lambda d: _bins(ck.Binning(d, "x", "y", nbins=5, chi2_method=True)
                                    .run().result),
    "Binning_chi2_dropped": lambda d: _bins(ck.Binning(d, "x", "y", nbins=5, chi2_method=True,
                                                       include_missing=False).run().result),
    "tree_edges": lambda d: _edges(ck.get_decision_tree_binning_edges(d["x"], d["y"])),
    "numvar_apt": lambda d: ck.NumVarBinning("x").apt_binning(d, [0.5, 2.5])
    .astype(str).tolist(),
    "cre_pvt": lambda d: ck.cre_pvt(d, "x", "y").to_dict(),
}


@pytest.fixture(autouse=True)
def _quiet():
    logging.disable(logging.CRITICAL)
    yield
    logging.disable(logging.NOTSET)


@pytest.mark.parametrize("path", list(PATHS))
@pytest.mark.parametrize("kind", list(KINDS))
def test_every_path_bins_as_the_float64_copy(kind, path):
    data, plain = frames(kind)
    before = data.copy()
    assert PATHS[path](data) == PATHS[path](plain)
    # the caller's column is never replaced by its copy
    pd.testing.assert_series_equal(data["x"], before["x"])


# entries that hand back the caller's rows: the frame they return
RETURNED = {
    "super": lambda d: ck.super_binning(d, "x", "y", nbins=5),
    "super_dropped": lambda d: ck.super_binning(d, "x", "y", nbins=5, include_missing=False),
    "super_chi2": lambda d: ck.super_binning(d, "x", "y", nbins=5, chi2_method=True),
    "super_chi2_dropped": lambda d: ck.super_binning(d, "x", "y", nbins=5, chi2_method=True,
                                                     include_missing=False),
    "run": lambda d: ck.run_binning(d, "x", nbins=5, target="y")[0],
    "run_dropped": lambda d: ck.run_binning(d, "x", nbins=5, include_missing=False,
                                            tree_binning=True, target="y")[0],
    "chi2": lambda d: ck.chi2_binning(d, "x", nbins=5, tgt_name="y")[0],
    "chi2_dropped": lambda d: ck.chi2_binning(d, "x", nbins=5, tgt_name="y",
                                              include_missing=False)[0],
    "Binning": lambda d: ck.Binning(d, "x", "y", nbins=5).run().result,
    "Binning_dropped": lambda d: ck.Binning(d, "x", "y", nbins=5,
                                            include_missing=False).run().result,
    "Binning_chi2": lambda d: ck.Binning(d, "x", "y", nbins=5, chi2_method=True).run().result,
    "Binning_original_data": lambda d: ck.Binning(d, "x", "y").original_data,
}


@pytest.mark.parametrize("entry", list(RETURNED))
@pytest.mark.parametrize("kind", list(KINDS))
def test_the_returned_frame_keeps_the_columns_as_they_were(kind, entry):
    data, plain = frames(kind)
    data["y"] = Y.astype(bool)  # a target column the binning reads as float64 0/1
    before = data.copy()
    out = RETURNED[entry](data)
    kept = before if len(out) == len(before) else before[plain["x"].notna()]
    pd.testing.assert_frame_equal(out[["x", "y"]].reset_index(drop=True),
                                  kept.reset_index(drop=True))
    if entry in ("super", "run"):  # missing values binned: the caller's frame itself
        assert out is data


def test_a_nan_value_of_the_target_is_a_missing_target():
    # 0/0 on Float64 data leaves NaN values that pandas' dropna alone would keep
    zero = pd.Series(np.where(np.arange(N) % 6 == 0, 0.0, 1.0), dtype="Float64")
    target = pd.Series(Y, dtype="Float64") * (zero / zero)
    plain = target.to_numpy(dtype="float64", na_value=np.nan)
    assert ck.get_decision_tree_binning_edges(pd.Series(_U), target) == \
        ck.get_decision_tree_binning_edges(pd.Series(_U), pd.Series(plain))
    data = pd.DataFrame({"x": np.round(_U, 1), "y": target})
    assert ck.cre_pvt(data, "x", "y").to_dict() == \
        ck.cre_pvt(data.assign(y=plain), "x", "y").to_dict()


NOT_NUMBERS = {
    "datetime64[ns]": lambda: pd.date_range("2024-01-01", periods=N, freq="D").as_unit("ns"),
    "timedelta64[ns]": lambda: pd.to_timedelta(np.arange(N), "D").as_unit("ns"),
    "period[M]": lambda: pd.period_range("2000-01", periods=N, freq="M"),
    # object on every pandas (a plain list of text is pandas 3's str dtype)
    "object": lambda: pd.Series([f"s{i % 4}" for i in range(N)], dtype=object),
    "string": lambda: pd.array([f"s{i % 4}" for i in range(N)], dtype="string"),
    "category": lambda: pd.Categorical([f"c{i % 3}" for i in range(N)]),
}

ENTRIES = {
    "quick_binning": lambda d: ck.quick_binning(d, "x"),
    "run_binning": lambda d: ck.run_binning(d, "x"),
    "super_binning": lambda d: ck.super_binning(d, "x", "y"),
    "super_binning_chi2": lambda d: ck.super_binning(d, "x", "y", chi2_method=True),
    "chi2_binning": lambda d: ck.chi2_binning(d, "x", tgt_name="y"),
    "Binning": lambda d: ck.Binning(d, "x", "y").run(),
    "Binning_chi2": lambda d: ck.Binning(d, "x", "y", chi2_method=True).run(),
    "tree_edges": lambda d: ck.get_decision_tree_binning_edges(d["x"], d["y"]),
    "NumVarBinning": lambda d: ck.NumVarBinning("x").auto_binning(d, "y"),
    "bin_codes": lambda d: bin_codes(d, "x", "y", 10, 5, 0.05, True, True, [], False, 42,
                                     True, ("a", "b"), True),
}


@pytest.mark.parametrize("entry", list(ENTRIES))
@pytest.mark.parametrize("dtype", list(NOT_NUMBERS))
def test_a_column_that_is_not_numbers_is_refused_naming_it(dtype, entry):
    data = pd.DataFrame({"x": NOT_NUMBERS[dtype](), "y": Y})
    before = data.copy()
    # values given as an argument are named by it, a column of a frame by its label
    name = "feature" if entry == "tree_edges" else "x"
    msg = f"variable '{name}' is not numeric (dtype {dtype})"
    with pytest.raises(TypeError, match=f"^{re.escape(msg)}$"):
        ENTRIES[entry](data)
    pd.testing.assert_frame_equal(data, before)


@pytest.mark.parametrize("include_missing, num, label", [(True, 0, "Missing"),
                                                         (False, 1, "All")])
def test_a_column_of_none_only_is_still_the_degenerate_column(include_missing, num, label):
    # pandas gives such a column dtype object: there is no value to read as a number
    data = pd.DataFrame({"x": [None] * 6, "y": [0, 1] * 3})
    out, edges = ck.run_binning(data, "x", include_missing=include_missing)
    assert out["bin_num"].tolist() == [num] * 6 and out["bin_range"].tolist() == [label] * 6
    assert edges == []


YES_NO = np.where(Y == 1, "yes", "no")

TARGET_READERS = {
    "super_binning_tree": lambda d: ck.super_binning(d, "x", "y", tree_binning=True),
    "run_binning_tree": lambda d: ck.run_binning(d, "x", tree_binning=True, target="y"),
    "Binning_tree": lambda d: ck.Binning(d, "x", "y", tree_binning=True).run(),
    "super_binning_chi2": lambda d: ck.super_binning(d, "x", "y", chi2_method=True),
    "quick_binning_tree": lambda d: ck.quick_binning(d, "x", tree_binning=True, target="y"),
    "chi2_binning": lambda d: ck.chi2_binning(d, "x", tgt_name="y"),
    "Binning_chi2": lambda d: ck.Binning(d, "x", "y", chi2_method=True).run(),
    "tree_edges": lambda d: ck.get_decision_tree_binning_edges(d["x"], d["y"]),
    "cre_pvt": lambda d: ck.cre_pvt(d.assign(x=d["x"].round(1)), "x", "y"),
    "NumVarBinning": lambda d: ck.NumVarBinning("x").auto_binning(d, "y"),
}


@pytest.mark.parametrize("target, found", [(YES_NO, "'no', 'yes'"),
                                           (np.where(_SMALL > 3, 2, Y), "'0', '1', '2'")],
                         ids=["text", "a class 2"])
@pytest.mark.parametrize("entry", list(TARGET_READERS))
def test_a_target_that_is_not_0_1_is_refused_where_it_is_read(entry, target, found):
    data = pd.DataFrame({"x": _U, "y": target})
    name = "target" if entry == "tree_edges" else "y"
    with pytest.raises(ValueError, match=rf"^Target column '{name}' must hold 0/1 numbers; "
                                         rf"found {found}$"):
        TARGET_READERS[entry](data)


def test_a_target_that_is_not_read_is_not_checked():
    data = pd.DataFrame({"x": _U, "y": YES_NO})
    out = ck.super_binning(data.copy(), "x", "y", nbins=4)
    assert out["_bin_num"].nunique() == 4
    assert ck.super_binning(data.copy(), "x", None, nbins=4)["_bin_range"].equals(
        out["_bin_range"])
