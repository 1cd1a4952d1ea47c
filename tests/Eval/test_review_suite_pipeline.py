"""Review_Suite: EvaluationPipeline (pipe, group_by, subset_by, apply)."""
import logging

import numpy as np
import pandas as pd
import pytest

from Orvane.Eval.Review_Suite import EvaluationPipeline, Model_Review_Suite

LOGGER = "Orvane.Eval.Review_Suite"


@pytest.fixture
def m():
    n = 60
    d = pd.DataFrame({
        "g": ["a"] * 30 + ["b"] * 20 + ["c"] * 10,
        "h": np.tile([1, 2], n // 2),
        "x": np.arange(n, dtype=float),
        "y": np.arange(n) % 2,
    })
    return Model_Review_Suite(d, "y", ["x"], base_score="x")


def rows_of(suite):
    """A frame callable: one row with the size of the facade's current data."""
    def f(**kw):
        return pd.DataFrame({"n": [len(suite.data)], "x_sum": [suite.data["x"].sum()]})
    return f


def test_pipe_captures_the_frame(m):
    start = m.data
    p = m.pipe()
    assert isinstance(p, EvaluationPipeline) and p.m_eval is m
    assert p.original_data is start and p.steps == []
    assert p._expected_columns is None and p._expected_dict_keys is None
    m.data = start.iloc[:5]
    assert p.apply(rows_of(m))["n"].tolist() == [60]
    assert m.data is not start and len(m.data) == 5


def test_no_steps(m):
    out = m.pipe().apply(lambda: pd.DataFrame({"v": [1, 2]}, index=[7, 9]))
    assert list(out.columns) == ["v"] and list(out.index) == [7, 9]
    res = m.pipe().apply(lambda: {"a": pd.DataFrame({"v": [1]}), "b": None, "c": pd.DataFrame()})
    assert list(res) == ["a", "b", "c"]
    assert res["b"].shape == (0, 0) and res["c"].shape == (0, 0)


def test_nested_group_and_subset(m):
    p = m.pipe().group_by("g", min_size=20).subset_by({"low": "x < 45", "all": ""}, min_size=10)
    assert p.steps[0] == {"type": "group", "group_name": "g", "group_var_name": "g",
                          "min_size": 20}
    out = p.apply(rows_of(m))
    assert list(out.columns) == ["n", "x_sum", "g", "eval_subset"]
    assert out[["g", "eval_subset", "n"]].values.tolist() == [
        ["a", "low", 30], ["a", "all", 30], ["b", "low", 15], ["b", "all", 20]]
    assert list(out.index) == [0, 1, 2, 3]
    assert p._expected_columns == ["n", "x_sum"]


def test_group_size_floor_and_tag_name(m):
    out = m.pipe().group_by("g", min_size=20, group_var_name="grp").apply(rows_of(m))
    assert out["grp"].tolist() == ["a", "b"]  # exactly min_size rows is enough; 10 is not
    # The tag column takes the group column's name and overwrites it in place.
    out = m.pipe().group_by("g", min_size=20).apply(lambda: pd.DataFrame({"g": ["?"], "v": [1]}))
    assert list(out.columns) == ["g", "v"] and out["g"].tolist() == ["a", "b"]
    assert m.pipe().group_by("g", min_size=100).apply(rows_of(m)).shape == (0, 0)


def test_missing_group_value(m):
    d = m.data
    d["k"] = [np.nan] * 5 + ["z"] * 55
    seen = []
    p = m.pipe().group_by("k", min_size=0)
    out = p.apply(lambda current_data: seen.append(len(current_data)) or pd.DataFrame({"v": [1]}))
    assert seen == [0, 55]
    assert out["k"].isna().tolist() == [True, False]
    assert m.pipe().group_by("k", min_size=1).apply(rows_of(m))["k"].tolist() == ["z"]


def test_failing_leaf_frames(m, caplog):
    def f(current_data):
        if current_data["g"].iloc[0] == "b":
            raise ValueError("boom")
        return pd.DataFrame({"n": [len(current_data)]})

    start = m.data
    p = m.pipe().group_by("g", min_size=1)
    with caplog.at_level(logging.INFO, logger=LOGGER):
        out = p.apply(f)
    assert [r.getMessage() for r in caplog.records if r.name == LOGGER] == [
        "Error in group {'g': 'b'}: boom"]
    assert out["g"].tolist() == ["a", "c"] and m.data is start
    # A later run with another callable: its empty results carry the learned columns.
    out = p.apply(lambda: pd.DataFrame())
    assert list(out.columns) == ["n"] and len(out) == 0


def test_failing_leaf_dicts(m):
    calls = []

    def f(**kw):
        calls.append(1)
        if len(calls) == 2:
            raise KeyError("k")
        return {"t": pd.DataFrame({"n": [len(m.data)]}), "u": None}

    out = m.pipe().group_by("g", min_size=1).apply(f)
    assert list(out) == ["t", "u"]
    pd.testing.assert_frame_equal(
        out["t"], pd.DataFrame({"n": [30.0, np.nan, 10.0], "g": ["a", "b", "c"]}))
    assert out["u"].to_dict("list") == {"g": ["a", "b", "c"]}


def test_all_partitions_skipped_after_learning_keys(m):
    p = m.pipe()
    p.apply(lambda: {"t": pd.DataFrame({"n": [1]})})
    out = p.group_by("g", min_size=1000).apply(lambda: {"t": pd.DataFrame({"n": [1]})})
    assert list(out) == ["t"] and out["t"].shape == (0, 0)
    empty = m.pipe().group_by("g", min_size=1).apply(lambda: {})
    assert empty == {}


def test_current_data_and_keyword_arguments(m):
    got = []
    m.pipe().subset_by({"s": "x < 3"}, min_size=1).apply(
        lambda current_data, k: got.append((len(current_data), k)) or pd.DataFrame(), k=5)
    assert got == [(3, 5)]
    kws = []
    m.pipe().apply(lambda **kw: kws.append(kw) or pd.DataFrame(), k=1)
    assert kws == [{"k": 1}]


def test_repeated_tag_name(m):
    p = m.pipe().subset_by({"outer": ""}, min_size=1).group_by("h", min_size=1)
    p.subset_by({"inner": "x < 10"}, min_size=1)
    out = p.apply(rows_of(m))
    assert list(out.columns) == ["n", "x_sum", "eval_subset", "h"]
    assert out["eval_subset"].tolist() == ["inner", "inner"]


def test_state_restored_after_interrupt(m):
    class Stop(BaseException):
        pass

    def f():
        raise Stop()

    start = m.data
    with pytest.raises(Stop):
        m.pipe().group_by("g", min_size=1).apply(f)
    assert m.data is start


def test_errors_outside_the_callable_propagate(m):
    with pytest.raises(KeyError):
        m.pipe().group_by("nope").apply(rows_of(m))
    with pytest.raises(AttributeError):
        m.pipe().subset_by(None).apply(rows_of(m))
    with pytest.raises(AttributeError):
        m.pipe().apply(lambda: 5)
