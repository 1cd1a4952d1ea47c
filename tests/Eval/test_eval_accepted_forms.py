"""Forms the Eval entries document as accepted, and what they check when: a score source that is
incomplete answers its return code before anything else reads the model; with a score column the
model and its feature list are ignored whatever they hold; a cross-risk `nbins` list may carry an
edge list per score; and the constructors that hold settings leave the frame, its columns and the
score source to the methods that read them."""
import decimal
import math
import warnings

import numpy as np
import pandas as pd
import pytest

import Orvane.Eval.Gains_Desk as gd
import Orvane.Eval.Review_Suite as rs
import Orvane.Eval.score_curves as sc

INF = math.inf


def scored(n=300, seed=3):
    rng = np.random.default_rng(seed)
    risk = rng.normal(size=n)
    return pd.DataFrame({
        "s": np.round(1 / (1 + np.exp(-risk)), 4),
        "c": np.round(rng.random(n), 4),
        "y": (rng.random(n) < 1 / (1 + np.exp(-(1.5 * risk - 0.5)))).astype(np.int64),
        "grade": rng.choice([1.0, 2.0, 3.0], size=n),  # a label that is no 0/1 target
    })


def quiet(call):
    with warnings.catch_warnings():
        warnings.simplefilter("ignore")
        return call()


# ---- an incomplete score source: the return code comes first -------------------------------
# A model object that cannot score (it has no predict_proba) is still a model for the test of
# the score source: without a feature list the answer is -3, without a model -2.

NOT_A_MODEL = [object(), 1, "a model"]

SOURCES = {
    "get_gains_table": lambda d, **k: gd.get_gains_table(d, "y", **k),
    "get_gains_table retSummary": lambda d, **k: gd.get_gains_table(d, "y", retSummary=True, **k),
    "get_gains_table_by_cust_metrics": lambda d, **k: gd.get_gains_table_by_cust_metrics(
        d, "y", eval_metrics=["c"], **k),
    "GainsTableCalculator": lambda d, **k: gd.GainsTableCalculator(d, "y", **k).calculate(),
    "get_perf_summary": lambda d, **k: gd.get_perf_summary(
        d, None, None, "y", display=False, **{"feature_cols" if n == "varlist" else n: v
                                               for n, v in k.items()}),
    "PerformanceEvaluator": lambda d, **k: gd.PerformanceEvaluator(
        "y", **{"feature_cols" if n == "varlist" else n: v for n, v in k.items()})
    .add_dataset("t", d).evaluate(display=False),
}


@pytest.mark.parametrize("model", NOT_A_MODEL, ids=["object", "int", "text"])
@pytest.mark.parametrize("how", list(SOURCES))
def test_a_model_without_feature_list_returns_minus_3(how, model):
    d = scored()
    before = d.copy()
    assert SOURCES[how](d, model=model) == -3
    pd.testing.assert_frame_equal(d, before)  # nothing was computed or written


@pytest.mark.parametrize("varlist", [["s"], ("s",), "s", 5], ids=repr)
@pytest.mark.parametrize("how", list(SOURCES))
def test_a_feature_list_without_model_returns_minus_2(how, varlist):
    assert SOURCES[how](scored(), varlist=varlist) == -2


@pytest.mark.parametrize("how", list(SOURCES))
def test_no_score_source_returns_minus_1(how):
    assert SOURCES[how](scored()) == -1


# ---- with a score column, model and varlist are not read --------------------------------

IGNORED = [
    {"model": object()},
    {"model": 1, "varlist": 5},
    {"varlist": "not a list"},
    {"model": "m", "varlist": ["no such column"]},
]

WITH_SCORE = {
    "get_gains_table": lambda d, **k: gd.get_gains_table(d, "y", score="s", nbins=4, **k),
    "get_gains_table segments": lambda d, **k: gd.get_gains_table(
        d.assign(g=np.arange(len(d)) % 2), "y", score="s", nbins=4, grp_name="g",
        min_data_size=10, **k),
    "get_gains_table_by_cust_metrics": lambda d, **k: gd.get_gains_table_by_cust_metrics(
        d, "y", score="s", nbins=4, eval_metrics=["c"], **k),
    "GainsTableCalculator": lambda d, **k: gd.GainsTableCalculator(
        d, "y", score="s", nbins=4, **k).calculate(),
}


@pytest.mark.parametrize("kw", IGNORED, ids=["object", "numbers", "text", "no such column"])
@pytest.mark.parametrize("how", list(WITH_SCORE))
def test_with_a_score_the_model_and_varlist_are_ignored_whatever_they_hold(how, kw):
    want = WITH_SCORE[how](scored())
    got = WITH_SCORE[how](scored(), **kw)
    pd.testing.assert_frame_equal(got, want)


def test_the_model_is_read_only_on_the_model_path():
    """A fitted model and a list of its columns in another form (a tuple, an Index) still score:
    the table equals the one of the model's probabilities given as a score column."""
    from sklearn.linear_model import LogisticRegression
    d = scored()
    model = LogisticRegression().fit(d[["s", "c"]], d["y"])
    want = gd.get_gains_table(d.assign(p=model.predict_proba(d[["s", "c"]])[:, 1]), "y",
                              score="p", nbins=4)
    for cols in (["s", "c"], ("s", "c"), pd.Index(["s", "c"])):
        got = gd.get_gains_table(d.copy(), "y", model=model, varlist=cols, nbins=4)
        np.testing.assert_allclose(got["N_BAD"], want["N_BAD"])
        np.testing.assert_allclose(got["AVG_SCORE"], want["AVG_SCORE"])
    with pytest.raises(TypeError, match=r"^Argument 'varlist' has incorrect type \(expected "
                                        r"list, got str\)$"):
        gd.get_gains_table(d, "y", model=model, varlist="s")


# ---- cross_risk: a list splits nbins per score, an element may be an edge list ----------

def test_cross_risk_takes_an_edge_list_per_score():
    d = scored()
    edges1, edges2 = [-INF, 0.3, 0.6, INF], [-INF, 0.5, INF]
    table = gd.cross_risk(d, ["s", "c"], "y", [edges1, edges2], agg_func="count")
    rows = [label for _, label in table.index[:-1]]
    assert rows == ["(-inf, 0.3]", "(0.3, 0.6]", "(0.6, inf]"]
    cols = sorted({c[-1] for c in table.columns if c[-1]})
    assert cols == ["(-inf, 0.5]", "(0.5, inf]"]
    # the counts add up to the rows, split as the edges say
    assert int(table.iloc[:-1, :-1].to_numpy().sum()) == len(d)
    first = int(((d["s"] <= 0.3) & (d["c"] <= 0.5)).sum())
    assert int(table.iloc[0, 0]) == first


def test_cross_risk_mixes_a_count_and_an_edge_list():
    d = scored()
    table = gd.cross_risk(d, ["s", "c"], "y", [3, [-INF, 0.5, INF]], agg_func="count")
    assert len(table.index) == 4  # three bins of s and the total row
    assert sorted({c[-1] for c in table.columns if c[-1]}) == ["(-inf, 0.5]", "(0.5, inf]"]


# ---- GainsTableCalculator: the constructor checks nothing of the frame ------------------

@pytest.mark.parametrize("kw", [
    {"data": None, "dep": "y", "score": "s"},
    {"data": "not a frame yet", "dep": "y", "score": "s"},
    {"data": scored(), "dep": "no such target", "score": "s"},
    {"data": scored(), "dep": "y", "score": "no such score"},
    {"data": scored(), "dep": "grade", "score": "s"},  # no 0/1 target
], ids=["None", "text", "missing target", "missing score", "target of 1, 2, 3"])
def test_the_calculator_holds_what_calculate_will_check(kw):
    calc = gd.GainsTableCalculator(nbins=4, **kw)
    for name, value in kw.items():
        assert getattr(calc, name) is value
    with pytest.raises((TypeError, KeyError, ValueError)):
        calc.calculate()
    # the settings read at calculate: fixed after construction, the same calculator works
    calc.data, calc.dep, calc.score = scored(), "y", "s"
    pd.testing.assert_frame_equal(calc.calculate(),
                                  gd.get_gains_table(scored(), "y", score="s", nbins=4))


def test_the_calculator_names_a_missing_column_when_calculate_reads_it():
    calc = gd.GainsTableCalculator(scored(), "y", score="scroe")
    with pytest.raises(KeyError, match="scroe"):
        calc.calculate()


# ---- Model_Review_Suite: the constructor checks the declared types only -------------------

def suite(d, **kw):
    return rs.Model_Review_Suite(d, "y", ["c"], min_data_size=10, **kw)


def test_a_base_score_written_later_is_accepted_at_construction():
    from sklearn.linear_model import LogisticRegression
    d = scored()
    model = LogisticRegression().fit(d[["s", "c"]], d["y"])
    m = suite(d, model=model, base_score="_base_model_score_")
    assert m.base_score == "_base_model_score_"
    m.get_base_score()
    table = quiet(lambda: m.model_perf_compare(min_data_size=10))
    assert list(table["score_name"]) == ["_base_model_score_", "c"]


@pytest.mark.parametrize("data", [None, "later", pd.DataFrame({"z": [1.0]})], ids=repr)
def test_data_may_be_set_after_construction(data):
    m = rs.Model_Review_Suite(data, "y", ["c"], base_score="s", min_data_size=10)
    assert m.data is data
    m.data = scored()
    table = quiet(lambda: m.model_perf_compare(min_data_size=10))
    assert list(table["score_name"]) == ["s", "c"]


def test_a_method_refuses_the_columns_the_constructor_took():
    m = rs.Model_Review_Suite(scored(), "y", ["c"], base_score="scroe")
    with pytest.raises(KeyError, match="scroe"):
        quiet(lambda: m.model_perf_compare())


def test_a_fan_out_with_its_own_function_reads_only_what_the_function_reads():
    """Challengers that are no columns and a label that is no 0/1 target: the analyst's own
    function runs once per label, on the rows where the label is present."""
    d = scored()
    d.loc[:9, "grade"] = np.nan
    m = rs.Model_Review_Suite(d, "y", ["not", "columns"])
    seen = []

    def rows(**kw):
        seen.append((m.dep, len(m.data)))
        return pd.DataFrame({"n": [len(m.data)]})
    out = m.multi_ylabel_wrapper(ylabels=["grade", "y"], eval_func=rows)
    assert seen == [("grade", len(d) - 10), ("y", len(d))]
    assert list(out["eval_ylabel"]) == ["grade", "y"]


def test_the_default_fan_out_still_refuses_a_label_that_is_no_target():
    m = suite(scored(), base_score="s")
    with pytest.raises(ValueError, match="grade"):
        m.multi_ylabel_wrapper(ylabels=["grade"])


@pytest.mark.parametrize("kw", [
    {"missing_rate_ref": "missing"},
    {"missing_rate_ref": None},
    {"missing_rate_ref": decimal.Decimal("-1")},
    {"fillna": None},
    {"fillna": "x"},
    {"spec_values": None},
    {"spec_values": "any object"},
    {"spec_values": {"a": 1}},
], ids=lambda kw: ", ".join(f"{k}={v!r}" for k, v in kw.items()))
def test_settings_of_any_object_are_stored_as_given(kw):
    m = suite(scored(), base_score="s", **kw)
    for name, value in kw.items():
        assert getattr(m, name) is value


@pytest.mark.parametrize("name, value, stored", [
    ("chi2_p", decimal.Decimal("0.5"), 0.5),
    ("min_bin_prop", decimal.Decimal("0.25"), 0.25),
    ("precision", np.float64(3.9), 3),
])
def test_numbers_of_other_types_are_converted(name, value, stored):
    got = getattr(suite(scored(), **{name: value}), name)
    assert got == stored and type(got) is type(stored)


@pytest.mark.parametrize("name, value, expected", [
    ("min_data_size", "10", "int"),
    ("min_data_size", None, "int"),
    ("random_seed", None, "int"),
    ("chi2_p", "0.5", "float"),
    ("min_bin_prop", None, "float"),
])
def test_a_number_parameter_is_refused_in_its_own_type_word(name, value, expected):
    msg = (f"Argument '{name}' has incorrect type (expected {expected}, "
           f"got {type(value).__name__})")
    with pytest.raises(TypeError) as e:
        rs.Model_Review_Suite(scored(), "y", ["c"], **{name: value})
    assert str(e.value) == msg


def test_the_variable_report_runs_with_its_default_marker():
    d = scored()
    d.loc[::7, "c"] = np.nan
    report = quiet(lambda: suite(d, base_score="s").run_variable_analysis_summary(
        ["c"], data=d, dep="y"))
    assert list(report["var"]) == ["c"]


@pytest.mark.parametrize("value", [-1.5, "missing", decimal.Decimal("-7")], ids=repr)
def test_the_variable_report_hands_on_any_missing_marker(monkeypatch, value):
    """The marker fills the variables' missing values and goes to the insight object as it is."""
    import Orvane.Feature.Var_Lens as vl
    made = []

    class Insights:
        def __init__(self, **kw):
            made.append(kw)

        def get_var_analysis_report(self, data, varlist, dep, iv_cut):
            return data

    monkeypatch.setattr(vl, "VarExtractionInsights", Insights)
    d = scored()
    d.loc[::7, "c"] = np.nan
    with warnings.catch_warnings():
        warnings.simplefilter("error")  # pandas' fill of a float column with text warns
        filled = suite(d, base_score="s").run_variable_analysis_summary(
            ["c"], data=d, dep="y", missing_rate_ref=value)
    assert made[0]["missing_rate_ref"] is value
    assert d["c"].isna().sum() > 0  # the caller's frame keeps its missing values
    got = filled["c"][::7]
    assert all(v is value or v == value for v in got)


# ---- calc_lift_apt: None is no step --------------------------------------------------------

@pytest.mark.parametrize("name", ["start", "stop", "step"])
def test_lift_cutoffs_refuse_none_as_a_type(name):
    d = scored()
    kw = {"start": 1, "stop": 2, "step": 0.5, name: None}
    with pytest.raises(TypeError, match=rf"^Argument '{name}' has incorrect type \(expected "
                                        r"number, got NoneType\)$"):
        sc.calc_lift_apt(d["y"], d["s"], **kw)
