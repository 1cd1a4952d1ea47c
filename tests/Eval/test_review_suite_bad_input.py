"""Review_Suite on awkward frames: a column the facade reads that appears twice, and scores whose
performance summary is empty or carries columns the others lack."""
import numpy as np
import pandas as pd
import pytest

import Orvane.Eval.Review_Suite as rs
from Orvane.Eval.Review_Suite import Model_Review_Suite


def scored(n=600, seed=3):
    rng = np.random.default_rng(seed)
    risk = rng.normal(size=n)
    return pd.DataFrame({
        "y": (rng.random(n) < 1 / (1 + np.exp(-(1.5 * risk - 0.5)))).astype(np.int64),
        "b": np.round(1 / (1 + np.exp(-risk)), 4),
        "c1": np.round(rng.random(n) + 0.2 * risk, 4) + 0.5,
        "grp": rng.choice(["A", "B"], size=n),
        "x": rng.random(n),
    })


@pytest.fixture
def df():
    return scored()


def repeat(df, col):
    return pd.concat([df, df[[col]]], axis=1)


CALLS = {
    "get_gains_summary": lambda m: m.get_gains_summary(disp=False),
    "get_gains_summary by group": lambda m: m.get_gains_summary(grp_name="grp", disp=False),
    "model_perf_compare": lambda m: m.model_perf_compare(),
    "model_perf_compare by group": lambda m: m.model_perf_compare(grp_name="grp",
                                                                  min_data_size=10),
    "cross_perf_eval": lambda m: m.cross_perf_eval(["y"], ["b", "c1"]),
    "get_cust_metric_summary": lambda m: m.get_cust_metric_summary(eval_metrics=["x"]),
    "get_cross_risk_summary": lambda m: m.get_cross_risk_summary(
        cross_agg_dict={"x": ["mean"]}, disp=False),
}
READS = {"get_gains_summary": ["y", "b", "c1"], "get_gains_summary by group": ["grp"],
         "model_perf_compare": ["y", "b", "c1"], "model_perf_compare by group": ["grp"],
         "cross_perf_eval": ["y", "b", "c1"], "get_cust_metric_summary": ["y", "b", "c1"],
         "get_cross_risk_summary": ["y", "b", "c1"]}


@pytest.mark.parametrize("call, col", [(c, col) for c in CALLS for col in READS[c]])
def test_a_repeated_column_it_reads_is_named(df, call, col):
    """A repeated score column once failed with pybind11's "Unable to cast" (or a pandas error
    that named nothing); the facade now says which column appears twice."""
    m = Model_Review_Suite(repeat(df, col), "y", ["c1"], base_score="b")
    method = call.split()[0]
    with pytest.raises(ValueError, match=r"^{}: the frame has 2 columns named '{}'; ".format(
            method, col)):
        CALLS[call](m)


def test_a_repeated_column_it_does_not_read_is_no_concern(df):
    m = Model_Review_Suite(repeat(df, "x"), "y", ["c1"], base_score="b")
    plain = Model_Review_Suite(df, "y", ["c1"], base_score="b")
    pd.testing.assert_frame_equal(m.get_gains_summary(disp=False),
                                  plain.get_gains_summary(disp=False))
    pd.testing.assert_frame_equal(m.model_perf_compare(), plain.model_perf_compare())


def test_perf_compare_leaves_an_empty_base_summary_out(df):
    """A base score with one positive row has an empty summary; stacked first, it put
    "score_name" before every column of the challenger's rows."""
    d = df.assign(b=-1.0)
    d.loc[0, "b"] = 0.5
    out = Model_Review_Suite(d, "y", ["c1"], base_score="b").model_perf_compare(
        sync_data_size=False)
    assert list(out["score_name"]) == ["c1"]
    assert out.columns[-1] == "score_name" and out.columns[0] == "index"


def test_score_name_stays_last_when_a_later_summary_brings_columns(df, monkeypatch):
    def summary(**kw):
        extra = {"Btm20%_TargetRate": [0.1]} if kw["scr_name"] == "c1" else {}
        return pd.DataFrame({"index": ["oot"], "N": [len(kw["oot"])], **extra})

    monkeypatch.setattr(rs, "get_perf_summary", summary)
    out = Model_Review_Suite(df, "y", ["c1"], base_score="b").model_perf_compare()
    assert list(out.columns) == ["index", "N", "Btm20%_TargetRate", "score_name"]
    assert list(out["score_name"]) == ["b", "c1"]
