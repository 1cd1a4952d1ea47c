"""How run_binning / super_binning put the bin-number and label columns into the frame: the
frame must be the one pandas' own `frame[name] = values` gives under every setting and frame
shape, and the rows' shared number and label objects must be counted exactly."""
import contextlib
import gc
import sys

import numpy as np
import pandas as pd
import pytest

import Orvane.Core.Cutpoint_Kit as ck

X = [3.5, np.nan, 1.0, 7.25, 2.0, 9.0, 4.0, np.nan, 6.5, 0.5, 8.0, 5.0]


class Sub(pd.DataFrame):
    @property
    def _constructor(self):
        return Sub


def plain():
    return pd.DataFrame({"x": X, "y": [0, 1] * 6})


def multi_columns():
    df = plain()
    df.columns = pd.MultiIndex.from_tuples([("x", ""), ("y", "")])
    return df


def repeated_columns():
    df = pd.DataFrame([[v, 0, 1, i % 2] for i, v in enumerate(X)], columns=["x", "d", "d", "y"])
    return df


def existing_columns():
    return plain().assign(_bin_num="old", _bin_range=0.0)


FRAMES = {"plain": plain, "subclass": lambda: Sub(plain()), "multi": multi_columns,
          "repeated": repeated_columns, "existing": existing_columns}
SETTINGS = {"default": {}, "copy_on_write": {"mode.copy_on_write": True},
            "string_inference": {"future.infer_string": True}}


def options(settings):
    if not settings:
        return contextlib.nullcontext()
    return pd.option_context(*[v for kv in settings.items() for v in kv])


def expected(make, settings, include_missing, chi2):
    # The numbers and labels as plain lists, then pandas' own column assignment.
    ref = ck.super_binning(plain(), "x", "y", nbins=4, include_missing=include_missing,
                           chi2_method=chi2)
    nums, labs = ref["_bin_num"].tolist(), ref["_bin_range"].tolist()
    df = make()
    if not include_missing:
        df = df.dropna(subset=["x"])
    with options(settings):
        df["_bin_num"] = np.array(nums, dtype=object)
        df["_bin_range"] = np.array(labs, dtype=object)
    return df


# (A frame with two-level columns cannot drop rows by the name "x": no case without missing.
# Chi-square merging writes its columns into a frame of its own: checked on the frame shapes
# that hold the target.)
@pytest.mark.parametrize("shape, setting, include_missing, chi2", [
    (shape, setting, keep, chi2) for shape in sorted(FRAMES) for setting in sorted(SETTINGS)
    for keep in (True, False) for chi2 in (False, True)
    if (keep or shape != "multi")
    and (not chi2 or (setting == "default" and shape in ("plain", "subclass", "existing")))])
def test_columns_as_pandas_assignment_gives(shape, setting, include_missing, chi2):
    settings = SETTINGS[setting]
    want = expected(FRAMES[shape], settings, include_missing, chi2)
    df = FRAMES[shape]()
    with options(settings):
        out = ck.super_binning(df, "x", "y", nbins=4, include_missing=include_missing,
                               chi2_method=chi2)
    if not chi2:
        assert (out is df) == include_missing
    assert type(out) is type(want)
    pd.testing.assert_frame_equal(out, want)


def test_shared_objects_counted_exactly():
    """Each row of a bin holds one reference to its bin's label, no more and no fewer.

    The label is a str the binning makes, so its count is a real count on every
    interpreter (small ints such as the bin numbers are immortal from CPython 3.12 on,
    their count fixed)."""
    n = 5000
    df = pd.DataFrame({"x": np.arange(n, dtype=float) % 97, "y": np.arange(n) % 2})
    out, _ = ck.run_binning(df, "x", nbins=5, bin_colnames=("n", "r"))
    label = out["r"].iloc[0]
    rows = int((out["r"] == label).sum())
    assert rows > 500
    if out["r"].dtype != object:
        # pandas 3 keeps the labels in its str dtype, as its own assignment of them does:
        # no object per row to count
        assert out["r"].dtype == pd.DataFrame({"r": np.array([label], dtype=object)})["r"].dtype
        pytest.skip("the labels are held in pandas' str dtype, not as objects")
    gc.collect()
    # Beyond the rows: `label` here and getrefcount's argument. Other code may hold a few
    # references of its own meanwhile; one too many or too few per row would be off by
    # hundreds.
    assert abs(sys.getrefcount(label) - 2 - rows) <= 16
    out.loc[0, "r"] = "changed"  # the array stays writable and keeps its counts right
    assert abs(sys.getrefcount(label) - 2 - (rows - 1)) <= 16
    del out, df
    gc.collect()
    assert sys.getrefcount(label) - 2 <= 16
