"""Review_Suite on awkward frames: a column the facade reads that appears twice or is missing,
and scores whose performance summary is empty or carries columns the others lack."""
import numpy as np
import pandas as pd
import pytest
from hypothesis import assume, given, settings, strategies as st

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


def suite(d):
    return Model_Review_Suite(d, "y", ["c1"], base_score="b")


CALLS = {
    "get_gains_summary": lambda d: suite(d).get_gains_summary(disp=False),
    "get_gains_summary by group": lambda d: suite(d).get_gains_summary(grp_name="grp",
                                                                        disp=False),
    "model_perf_compare": lambda d: suite(d).model_perf_compare(),
    "model_perf_compare by group": lambda d: suite(d).model_perf_compare(grp_name="grp",
                                                                          min_data_size=10),
    "model_perf_compare of data by group": lambda d: suite(d).model_perf_compare(
        data=d, grp_name="grp", min_data_size=10),
    "cross_perf_eval": lambda d: suite(d).cross_perf_eval(["y"], ["b", "c1"]),
    "get_cust_metric_summary": lambda d: suite(d).get_cust_metric_summary(eval_metrics=["x"]),
    "get_cross_risk_summary": lambda d: suite(d).get_cross_risk_summary(
        cross_agg_dict={"x": ["mean"]}, disp=False),
}
READS = {"get_gains_summary": ["y", "b", "c1"], "get_gains_summary by group": ["grp"],
         "model_perf_compare": ["y", "b", "c1"], "model_perf_compare by group": ["grp"],
         "model_perf_compare of data by group": ["grp"],
         "cross_perf_eval": ["y", "b", "c1"], "get_cust_metric_summary": ["y", "b", "c1", "x"],
         "get_cross_risk_summary": ["y", "b", "c1"]}


@pytest.mark.parametrize("call, col", [(c, col) for c in CALLS for col in READS[c]])
def test_a_repeated_column_it_reads_is_named(df, call, col):
    """A repeated score column once failed with pybind11's "Unable to cast" (or a pandas error
    that named nothing); the frame is refused naming the label when the method reads it (the
    facade's target and scores) or names it (an argument)."""
    with pytest.raises(ValueError, match=rf"^(data has more than one column labelled '{col}'|"
                                         rf"{call.split()[0]}: the frame has 2 columns named "
                                         rf"'{col}'; the column it reads must appear once)$"):
        CALLS[call](repeat(df, col))


@pytest.mark.parametrize("call, message", [
    # the constructor checks none of the facade's own columns: each method names them
    (lambda d: Model_Review_Suite(d, "bad", ["c1"], base_score="b").model_perf_compare(),
     "dep 'bad' is not a column of data"),
    (lambda d: Model_Review_Suite(d, "y", ["c1", "c9"], base_score="b").get_gains_summary(
        disp=False), "comp_scrlist 'c9' is not a column of data"),
    (lambda d: Model_Review_Suite(d, "y", ["c1"], base_score="b9").get_cross_risk_summary(
        cross_agg_dict={"x": ["mean"]}, disp=False), "base_score 'b9' is not a column of data"),
    (lambda d: Model_Review_Suite(d, "y", ["c1"], base_score="b9").get_cust_metric_summary(
        eval_metrics=["x"]), "base_score 'b9' is not a column of data"),
    (lambda d: suite(d).model_perf_compare(grp_name="seg"), "grp_name 'seg' is not a column of data"),
    (lambda d: suite(d).get_gains_summary(grp_name="seg", disp=False),
     "grp_name 'seg' is not a column of data"),
    (lambda d: suite(d).cross_perf_eval(["y"], ["b", "c9"]), "scr_list 'c9' is not a column of data"),
    (lambda d: suite(d).get_score_correlation(["b", "c9"]),
     "score_list 'c9' is not a column of data"),
    (lambda d: suite(d).run_variable_analysis_summary(["x", "x9"]),
     "varlist 'x9' is not a column of data"),
    (lambda d: suite(d).multi_group_wrapper("seg"), "group_name 'seg' is not a column of data"),
    (lambda d: suite(d).multi_ylabel_wrapper(["y", "y9"]), "ylabels 'y9' is not a column of data"),
    (lambda d: suite(d).get_cust_metric_summary(eval_metrics=["age"]),
     "eval_metrics 'age' is not a column of data"),
    # a name that is no text and no column is the wrong type for one, as at the door
    (lambda d: Model_Review_Suite(d, "y", [1], base_score="b").model_perf_compare(),
     (TypeError, "Argument 'comp_scrlist' has incorrect type (expected str, got int)")),
    (lambda d: Model_Review_Suite(d, "y", ["c1", None], base_score="b").get_gains_summary(
        disp=False), (TypeError, "Argument 'comp_scrlist' has incorrect type (expected str, "
                                 "got NoneType)")),
])
def test_a_missing_column_is_named_with_its_frame(df, call, message):
    """These names once failed deep inside pandas with a bare KeyError: 'c9'."""
    error, message = message if isinstance(message, tuple) else (KeyError, message)
    with pytest.raises(error) as err:
        call(df)
    assert err.value.args[0] == message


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


SMALL = scored(n=200, seed=5)


@settings(derandomize=True, max_examples=40, deadline=None)
@given(label=st.text(max_size=8))
def test_any_score_label_is_read_or_named(label):
    """Score names are column labels, never query text: any text reads its column, and one the
    frame lacks is named as written."""
    assume(label not in SMALL.columns)
    m = Model_Review_Suite(SMALL, "y", ["c1"], base_score="b")
    m.data = SMALL.assign(**{label: SMALL["c1"]})
    out = m.get_score_correlation(["b", label])
    assert out["compare"].tolist() == ["b", "b", label, label]
    np.testing.assert_allclose(out["corr"], m.get_score_correlation(["b", "c1"])["corr"])
    m.data = SMALL
    with pytest.raises(KeyError) as err:
        m.get_score_correlation(["b", label])
    assert err.value.args[0] == f"score_list {label!r} is not a column of data"
