"""Review_Suite: fan-out of one evaluation over subsets, target labels and
groups (multi_subset_wrapper, multi_ylabel_wrapper, multi_group_wrapper,
multi_dim_eval)."""
import inspect
import logging

import numpy as np
import pandas as pd
import pytest
from hypothesis import given, settings, strategies as st

from Orvane.Eval.Review_Suite import Model_Review_Suite

LOGGER = "Orvane.Eval.Review_Suite"


def frame(n=120, seed=3):
    rng = np.random.default_rng(seed)
    risk = rng.normal(size=n)
    return pd.DataFrame({
        "y": (rng.random(n) < 1 / (1 + np.exp(-(1.5 * risk - 0.5)))).astype(float),
        "y2": np.where(np.arange(n) < 20, np.nan, rng.integers(0, 2, n)),
        "b": 1 / (1 + np.exp(-risk)),
        "c1": rng.random(n),
        "seg": np.where(np.arange(n) % 3 == 0, "it's", "B"),
        "num": np.where(np.arange(n) < 60, 7, 3),
        "idx": np.arange(n),
    })


@pytest.fixture
def m():
    return Model_Review_Suite(frame(), "y", ["c1"], base_score="b")


class Probe:
    """An evaluation that records what the facade held while it ran."""

    def __init__(self, suite, fail_on=None):
        self.suite, self.fail_on, self.seen = suite, fail_on, []

    def __call__(self, **kw):
        d = self.suite.data
        self.seen.append((len(d), self.suite.dep, kw))
        if self.fail_on is not None and len(self.seen) == self.fail_on:
            raise RuntimeError("boom")
        return pd.DataFrame({"rows": [len(d)], "dep": [self.suite.dep]})


def messages(caplog):
    return [r.getMessage() for r in caplog.records if r.name == LOGGER]


# ---- subsets ----------------------------------------------------------------------

def test_subsets_threshold_tags_and_state(m, caplog):
    start = m.data
    probe = Probe(m)
    cond = {"all": "", "ten": "idx < 10", "eleven": "idx < 11"}
    with caplog.at_level(logging.INFO, logger=LOGGER):
        out = m.multi_subset_wrapper(cond, func=probe, extra=1)
    assert messages(caplog) == [f"INFO:: Multi_Subset_Eval: Running Subset {k}" for k in cond]
    assert [s[0] for s in probe.seen] == [120, 11]  # exactly min_subset_size rows is too few
    assert probe.seen[0][2] == {"extra": 1}
    assert list(out.columns) == ["rows", "dep", "eval_subset"]
    assert list(out["eval_subset"]) == ["all", "eleven"] and list(out.index) == [0, 0]
    assert m.data is not start and m.data.equals(start)


def test_subsets_all_skipped_or_empty(m):
    start = m.data
    out = m.multi_subset_wrapper({"a": "idx < 5", "b": "idx < 3"}, subset_var_name="sub",
                                 func=Probe(m))
    assert out.to_dict("list") == {"sub": ["b"]}
    assert m.data is start  # nothing ran: untouched
    out = m.multi_subset_wrapper({"a": ""}, func=lambda: pd.DataFrame())
    assert out.to_dict("list") == {"eval_subset": ["a"]}
    assert m.multi_subset_wrapper({}, func=Probe(m)).shape == (0, 0)  # no subset: nothing ran


def test_subset_setting_types(m):
    m.subset_condition_dict = [("a", "")]
    with pytest.raises(TypeError, match="^Expected dict, got list$"):
        m.multi_subset_wrapper(func=Probe(m))
    with pytest.raises(TypeError, match="'subset_var_name'"):
        m.multi_subset_wrapper({"a": ""}, subset_var_name=None)


# ---- labels -------------------------------------------------------------------------

def test_labels_substitute_rows_and_target(m, caplog):
    d = m.data
    d["never"] = np.nan
    probe = Probe(m)
    with caplog.at_level(logging.INFO, logger=LOGGER):
        out = m.multi_ylabel_wrapper(["y2", "never", "y"], eval_func=probe)
    assert messages(caplog)[1] == "INFO:: Multi_yLabel_Eval: Running Label never"
    assert [(n, dep) for n, dep, _ in probe.seen] == [(100, "y2"), (120, "y")]
    assert list(out["eval_ylabel"]) == ["y2", "y"] and list(out["dep"]) == ["y2", "y"]
    assert m.dep == "y" and m.data.equals(d) and m.data is not d
    assert m.multi_ylabel_wrapper(["never"], eval_func=probe).shape == (0, 0)
    twice = m.multi_ylabel_wrapper(["y", "y"], eval_func=probe)
    assert list(twice["eval_ylabel"]) == ["y", "y"]


def test_label_setting_types(m):
    m.eval_ylabels = None
    with pytest.raises(TypeError, match="'NoneType' object is not iterable"):
        m.multi_ylabel_wrapper(eval_func=Probe(m))
    m.eval_ylabels = ("y",)
    with pytest.raises(TypeError, match="^Expected list, got tuple$"):
        m.multi_ylabel_wrapper(eval_func=Probe(m))


def test_state_restored_after_a_failing_run(m):
    start, probe = m.data, Probe(m, fail_on=2)
    with pytest.raises(RuntimeError, match="boom"):
        m.multi_ylabel_wrapper(["y", "y2"], eval_func=probe)
    assert m.data is start and m.dep == "y"
    with pytest.raises(RuntimeError):
        m.multi_subset_wrapper({"a": "", "b": "idx < 50"}, func=Probe(m, fail_on=1))
    assert m.data is start
    with pytest.raises(RuntimeError):
        m.multi_group_wrapper("seg", group_eval_func=Probe(m, fail_on=1))
    assert m.data is start


# ---- groups -------------------------------------------------------------------------

@pytest.mark.parametrize("column, values, rows", [
    ("seg", ["it's", "B"], [40, 80]),   # a value holding a quote
    ("num", [7, 3], [60, 60]),          # numeric groups match their numbers
])
def test_groups_in_order_of_appearance(m, caplog, column, values, rows):
    probe = Probe(m)
    with caplog.at_level(logging.INFO, logger=LOGGER):
        out = m.multi_group_wrapper(column, group_eval_func=probe)
    assert messages(caplog) == [f"INFO:: Multi_Group_Eval: Running Group {v}" for v in values]
    assert list(out["group_name"]) == values and list(out["rows"]) == rows


@settings(derandomize=True, max_examples=40, deadline=None)
@given(st.lists(st.text(max_size=6), min_size=1, max_size=4, unique=True))
def test_any_text_group_value_selects_its_rows(values):
    """Group values are matched as values, never written into a condition text."""
    d = pd.DataFrame({"g": [v for v in values for _ in range(12)], "y": 0.0})
    m = Model_Review_Suite(d, "y", [], base_score="y")
    seen = []
    out = m.multi_group_wrapper("g", group_eval_func=lambda: seen.append(
        set(m.data["g"])) or pd.DataFrame({"n": [len(m.data)]}))
    assert out["group_name"].tolist() == values and out["n"].tolist() == [12] * len(values)
    assert seen == [{v} for v in values]


def test_group_threshold_and_missing_values(m):
    d = m.data
    d["g"] = ["a"] * 10 + ["b"] * 11 + [np.nan] * 99
    out = m.multi_group_wrapper("g", "grp", Probe(m))
    assert out["grp"].tolist() == ["b"] and out["rows"].tolist() == [11]
    assert m.multi_group_wrapper("g", group_eval_func=Probe(m), min_subset_size=11.7).shape == (
        0, 0)


def test_group_without_column(m):
    assert m.multi_group_wrapper().shape == (0, 0)
    out = m.multi_group_wrapper(group_eval_func=Probe(m), k=2)
    assert list(out.columns) == ["rows", "dep"] and out["rows"].tolist() == [120]
    with pytest.raises(TypeError, match="'min_subset_size'"):
        m.multi_group_wrapper("seg", min_subset_size="10")


# ---- all dimensions -------------------------------------------------------------------

def test_dim_eval_with_grouped_comparison(m, caplog):
    d = m.data
    d["seg2"] = np.where(d["idx"] < 70, "P", "Q")
    with caplog.at_level(logging.INFO, logger=LOGGER):
        out = m.multi_dim_eval({"Overall": "", "top": "idx >= 30"}, ["y", "y2"],
                               ["seg", "seg2"], min_data_size=20)
    assert [s for s in messages(caplog) if "Multi_Dim" in s] == [
        "INFO:: Multi_Dim_Eval: Running Group seg", "INFO:: Multi_Dim_Eval: Running Group seg2"]
    assert list(out.columns[-5:]) == ["score_name", "eval_ylabel", "eval_subset", "group_name",
                                      "group_value"]
    assert not {"seg", "seg2"} & set(out.columns)
    keys = out[["group_name", "eval_subset", "eval_ylabel"]].drop_duplicates()
    assert keys.values.tolist() == [[g, s, y] for g in ["seg", "seg2"]
                                    for s in ["Overall", "top"] for y in ["y", "y2"]]
    assert set(out.loc[out.group_name == "seg2", "group_value"]) == {"P", "Q"}
    assert m.dep == "y" and m.data.equals(d)


def test_dim_eval_with_ungrouped_function(m):
    probe = Probe(m)
    out = m.multi_dim_eval({"all": ""}, ["y"], ["seg", "num"], eval_func=probe)
    assert list(out.columns) == ["rows", "dep", "eval_ylabel", "eval_subset", "group_name"]
    assert out["group_name"].tolist() == ["seg", "num"]
    assert all("grp_name" not in kw for _, _, kw in probe.seen)
    with pytest.raises(TypeError, match="multiple values for keyword argument 'ylabels'"):
        m.multi_dim_eval({"all": ""}, ["y"], ["seg"], eval_func=probe, ylabels=["y"])
    with pytest.raises(ValueError):
        m.multi_dim_eval({"all": ""}, ["y"], [], eval_func=probe)


def test_dim_eval_group_column_missing_from_results(m):
    def grouped(grp_name=None):
        return pd.DataFrame({"v": [1]})

    out = m.multi_dim_eval({"all": ""}, ["y"], ["seg"], eval_func=grouped)
    assert "group_value" not in out.columns and out["group_name"].tolist() == ["seg"]


def test_evaluations_expose_their_parameters(m):
    for name in ["model_perf_compare", "get_gains_summary"]:
        assert "grp_name" in inspect.signature(getattr(m, name)).parameters
    assert "grp_name" not in inspect.signature(m.get_cust_metric_summary).parameters
