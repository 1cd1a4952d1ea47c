"""The internal bin-codes entry that the gains and cross-risk tables read (_bin_codes): its
result is a named tuple, and its codes and labels give each row the bin super_binning writes.
Columns the cut without a frame does not take (object, categorical, nullable, int, tree
binning) are told apart up front: None there, and the written cut serves them."""
import re

import numpy as np
import pandas as pd
import pytest
from hypothesis import HealthCheck, given, settings
from hypothesis import strategies as st

import Orvane.Core.Cutpoint_Kit as ck
from Orvane.Core._kept import entry

bin_codes = entry("Orvane.Core.Cutpoint_Kit", "_bin_codes")

COLS = ("_bin_num", "_bin_range")
FIELDS = ("frame", "edges", "codes", "labels", "first")


def codes_call(data, write, rows=None, **kw):
    args = dict(dep="bad", nbins=4, precision=5, min_bin_prop=0.05, include_missing=True,
                equal_freq=True, spec_values=[], tree_binning=False, random_state=42,
                ascending=True, bin_colnames=COLS)
    args.update(kw)
    return bin_codes(data, "score", write=write, rows=rows, **args)


def decoded(r, n):
    """Each row's (bin number, label) from the codes; None for a row in no bin."""
    labels = list(r.labels)
    return [None if c < 0 else (r.first + c, labels[c]) for c in np.asarray(r.codes)[:n]]


def written(data, **kw):
    out = ck.super_binning(data, "score", "bad", nbins=kw.pop("nbins", 4), **kw)
    return list(zip(out["_bin_num"], out["_bin_range"]))


def frame(score):
    return pd.DataFrame({"score": score, "bad": np.arange(len(score)) % 2})


MIXED = [3.5, "7", 1.0, None, 2.25, 9.0, 4.0, 6.5, 0.5, 8.0, 5.0, 2.0]
NUMS = [3.5, 7.0, 1.0, np.nan, 2.25, 9.0, 4.0, 6.5, 0.5, 8.0, 5.0, 2.0]
OTHER_COLUMNS = {
    "categorical": pd.Series(pd.Categorical(NUMS)),
    "nullable Float64": pd.Series(NUMS, dtype="Float64"),
    "nullable Int64": pd.Series([3, 7, 1, None, 2, 9, 4, 6, 0, 8, 5, 2], dtype="Int64"),
    "int64": pd.Series([3, 7, 1, 5, 2, 9, 4, 6, 0, 8, 5, 2], dtype="int64"),
    "object numbers": pd.Series([None if v != v else v for v in NUMS], dtype=object),
}


def test_result_is_a_named_tuple_in_its_field_order():
    r = codes_call(frame(NUMS), write=False)
    assert r._fields == FIELDS
    assert isinstance(r, tuple) and r.frame is None and r.first == 0
    assert np.asarray(r.codes).dtype == np.int32 and len(r.codes) == len(NUMS)
    w = codes_call(frame(NUMS), write=True)
    assert isinstance(w.frame, pd.DataFrame) and list(w.frame.columns[-2:]) == list(COLS)


@pytest.mark.parametrize("include_missing", [True, False])
@pytest.mark.parametrize("name", list(OTHER_COLUMNS))
def test_columns_the_frameless_cut_leaves_to_the_written_one(name, include_missing):
    data = frame(OTHER_COLUMNS[name])
    assert codes_call(data.copy(), write=False, include_missing=include_missing) is None
    r = codes_call(data.copy(), write=True, include_missing=include_missing)
    want = written(data.copy(), include_missing=include_missing)
    assert decoded(r, len(r.frame)) == want
    pd.testing.assert_frame_equal(r.frame, ck.super_binning(
        data.copy(), "score", "bad", nbins=4, include_missing=include_missing))


def test_object_column_of_text_fails_as_super_binning_fails():
    data = frame(pd.Series(MIXED, dtype=object))
    assert codes_call(data.copy(), write=False) is None
    with pytest.raises(TypeError) as slow:
        written(data.copy())
    with pytest.raises(TypeError) as fast:
        codes_call(data.copy(), write=True)
    assert str(fast.value) == str(slow.value)


def test_tree_binning_and_given_rows_with_missing_binned_are_left_to_the_written_cut():
    data = frame(NUMS)
    assert codes_call(data, write=False, tree_binning=True) is None
    assert codes_call(data, write=False, rows=np.ones(len(NUMS), bool)) is None


@pytest.mark.parametrize("rows", [np.ones(3, bool), "not rows"])
def test_rows_that_do_not_fit_the_frame_are_an_error(rows):
    with pytest.raises(ValueError, match="one flag per row"):
        codes_call(frame(NUMS), write=False, include_missing=False, rows=rows)


@pytest.mark.parametrize("include_missing", [True, False])
def test_no_row_given_or_no_score_present_is_one_bin(include_missing):
    data = frame([np.nan] * 6)
    r = codes_call(data, write=False, include_missing=include_missing)
    label = "Missing" if include_missing else "All"
    assert list(r.labels) == [label] and list(r.edges) == []
    assert decoded(r, 6) == [(0 if include_missing else 1, label)] * 6
    none = codes_call(frame(NUMS), write=False, include_missing=False,
                      rows=np.zeros(len(NUMS), bool))
    assert list(none.codes) == [-1] * len(NUMS)


scores = st.lists(st.one_of(st.floats(-1e6, 1e6, allow_nan=False), st.just(np.nan),
                            st.sampled_from([0.0, -0.0, 1.5, 1.5000001])),
                  min_size=1, max_size=60)


@settings(max_examples=150, deadline=None, suppress_health_check=[HealthCheck.too_slow])
@given(score=scores, nbins=st.integers(1, 8), ascending=st.booleans(),
       include_missing=st.booleans(), equal_freq=st.booleans(),
       spec=st.sampled_from([[], [1.5], [0.0, -1.0]]), data=st.data())
def test_frameless_codes_are_the_written_bins(score, nbins, ascending, include_missing,
                                             equal_freq, spec, data):
    """Float scores with missing values, both zeros, near ties and special values: the
    frameless codes give every row the bin super_binning writes for it (rows given: on
    data.loc[rows]), or the same error."""
    df = frame(score)
    rows = None
    if not include_missing:
        rows = np.array(data.draw(st.lists(st.booleans(), min_size=len(score),
                                           max_size=len(score))))
    kw = dict(nbins=nbins, ascending=ascending, include_missing=include_missing,
              equal_freq=equal_freq, spec_values=spec)
    sub = df if rows is None else df.loc[rows]
    try:
        want = written(sub.copy(), **kw)
    except ValueError as e:
        with pytest.raises(ValueError, match=re.escape(str(e))):
            codes_call(df, write=False, rows=rows, **kw)
        return
    got = decoded(codes_call(df, write=False, rows=rows, **kw), len(df))
    if include_missing:
        assert got == want
        return
    assert all(got[i] is None for i in np.flatnonzero(~rows))
    got = [got[i] for i in np.flatnonzero(rows)]
    present = ~np.isnan(sub.score.to_numpy())
    if present.any():  # else one bin over the rows given, as the written frame has
        assert all(g is None for g, p in zip(got, present) if not p)
        got = [g for g, p in zip(got, present) if p]
    assert got == want


def test_gains_table_reads_the_chi2_flag_once_through_super_binning_when_unsure():
    """A chi2_method whose truth the gains table does not take itself (a numpy bool, an
    array) goes to super_binning: the same table; an array of several values has no truth
    value and is refused at the door as a flag."""
    import Orvane.Eval.Gains_Desk as gd

    rng = np.random.default_rng(5)
    data = pd.DataFrame({"score": rng.random(300), "bad": rng.integers(0, 2, 300)})
    plain = gd.get_gains_table(data.copy(), "bad", score="score", chi2_method=False)
    numpy_flag = gd.get_gains_table(data.copy(), "bad", score="score",
                                    chi2_method=np.bool_(False))
    pd.testing.assert_frame_equal(plain, numpy_flag, check_exact=True)
    with pytest.raises(TypeError, match=r"^Argument 'chi2_method' has incorrect type "
                                        r"\(expected truth value, got ndarray\)$"):
        gd.get_gains_table(data.copy(), "bad", score="score", chi2_method=np.array([0, 1]))
