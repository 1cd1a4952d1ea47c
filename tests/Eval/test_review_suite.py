"""Review_Suite: construction and settings of Model_Review_Suite, the base
score, score correlations and the performance comparisons."""
import logging

import numpy as np
import pandas as pd
import pytest
from sklearn.linear_model import LogisticRegression

import Orvane.Eval.Review_Suite as rs
from Orvane.Eval.Review_Suite import Model_Review_Suite, Utility_Functions

TYPE_MSG = "Argument '{}' has incorrect type (expected {}, got {})"


def scored(n=1200, seed=0):
    rng = np.random.default_rng(seed)
    risk = rng.normal(size=n)
    y = (rng.random(n) < 1 / (1 + np.exp(-(1.5 * risk - 0.5)))).astype(np.int64)
    return pd.DataFrame({
        "y": y,
        "y2": (rng.random(n) < 0.3).astype(float),
        "b": 1 / (1 + np.exp(-risk)),
        "c1": 1 / (1 + np.exp(-(risk + rng.normal(size=n)))),
        "c2": rng.random(n),
        "x1": risk + rng.normal(scale=0.5, size=n),
        "x2": rng.normal(size=n),
        "grp": rng.choice(["A", "B", "C"], size=n),
    })


@pytest.fixture
def df():
    return scored()


@pytest.fixture
def perf_calls(monkeypatch):
    """Every get_perf_summary call of the facade, passed through to Gains_Desk."""
    real = rs.get_perf_summary
    calls = []

    def spy(*args, **kw):
        calls.append((args, kw))
        return real(*args, **kw)

    monkeypatch.setattr(rs, "get_perf_summary", spy)
    return calls


@pytest.fixture
def shown(monkeypatch):
    """The tables handed to IPython's display."""
    import IPython.display

    tables = []
    monkeypatch.setattr(IPython.display, "display", lambda t: tables.append(t))
    return tables


# ---- construction ---------------------------------------------------------------

def test_defaults_and_attributes(df):
    m = Model_Review_Suite(df, "y", ["c1"])
    assert m.data is df
    assert list(vars(m)) == [
        "data", "dep", "model", "comp_scrlist", "base_score", "min_data_size", "equal_freq",
        "precision", "nbins", "min_bin_prop", "include_missing", "tree_binning", "seed",
        "excel_path", "missing_rate_ref", "fillna", "spec_values", "chi2_method", "chi2_p",
        "init_equi_bins", "eval_metrics", "udf", "cross_agg_dict", "subset_condition_dict",
        "eval_ylabels", "grp_namelist", "gains_display_metric_list"]
    assert (m.base_score, m.seed, m.include_missing, m.equal_freq) == (None, 3407, True, True)
    assert (m.fillna, m.missing_rate_ref, m.min_data_size, m.init_equi_bins) == (
        -999999, -99999999, 500, 500)
    assert m.chi2_p == 0.999 and type(m.chi2_p) is float
    assert list(m.cross_agg_dict) == ["is_dpd7", "credit_limit", "monthlyincome", "education"]
    assert all(v[0] == "count" for v in m.cross_agg_dict.values())
    assert list(m.subset_condition_dict) == ["Overall", "AE", "NON_AE", "FT", "NON_FT",
                                             "NON_FT_AE"]
    assert m.subset_condition_dict["NON_FT_AE"] == (
        "aprvvrsn_2 not in ('FT2.0') and aprvvrsn_2 not in ('AE')")
    assert m.eval_metrics == ["age", "monthlyincome", "education", "credit_limit"]
    assert m.grp_namelist == ["sample_ind_fnl", "aprvvrsn_2", "week_start_date"]
    assert isinstance(m.udf, Utility_Functions)
    assert rs.logger.name == "Orvane.Eval.Review_Suite"


def test_shared_and_fresh_settings(df):
    a, b = Model_Review_Suite(df, "y", ["c1"]), Model_Review_Suite(df, "y", ["c1"])
    assert a.spec_values is b.spec_values
    for name in ["cross_agg_dict", "subset_condition_dict", "eval_ylabels", "grp_namelist",
                 "eval_metrics", "gains_display_metric_list"]:
        assert getattr(a, name) is not getattr(b, name)


@pytest.mark.parametrize("kw, attr, stored", [
    ({"nbins": 7.9}, "nbins", 7),
    ({"nbins": True}, "nbins", 1),
    ({"precision": np.int32(3)}, "precision", 3),
    ({"random_seed": -2.5}, "seed", -2),
    ({"equal_freq": 0}, "equal_freq", False),
    ({"include_missing": "no"}, "include_missing", True),
    ({"min_bin_prop": 1}, "min_bin_prop", 1.0),
    ({"base_score": None, "excel_path": None}, "excel_path", None),
])
def test_conversions(df, kw, attr, stored):
    value = getattr(Model_Review_Suite(df, "y", ["c1"], **kw), attr)
    assert value == stored and type(value) is type(stored)


@pytest.mark.parametrize("kw, name, expected, got", [
    ({"dep": None}, "dep", "str", "NoneType"),
    ({"comp_scrlist": ("c1",)}, "comp_scrlist", "list", "tuple"),
    ({"nbins": "7"}, "nbins", "int", "str"),
    ({"precision": None}, "precision", "int", "NoneType"),
    ({"base_score": 1}, "base_score", "str", "int"),
    ({"excel_path": b"x"}, "excel_path", "str", "bytes"),
])
def test_rejected_arguments(df, kw, name, expected, got):
    args = {"data": df, "dep": "y", "comp_scrlist": ["c1"], **kw}
    with pytest.raises(TypeError) as e:
        Model_Review_Suite(**args)
    assert str(e.value) == TYPE_MSG.format(name, expected, got)


def test_float_parameter_refuses_text(df):
    with pytest.raises(TypeError):
        Model_Review_Suite(df, "y", ["c1"], chi2_p="0.5")


@pytest.mark.parametrize("values, expected", [
    ([1, 2, -1, 0, 3], 2.0),
    ([0, -5], 0),
    ([np.nan, 4], 4.0),
    ([], 0),
    ([0.125, 0.5], 0.31),  # 0.3125 rounds half to even
])
def test_valid_average(values, expected):
    got = Utility_Functions.valid_average(pd.Series(values, dtype=float))
    assert got == expected and type(got) is not bool
    if expected == 0:
        assert type(got) is int


def test_default_aggregations(df):
    m = Model_Review_Suite(df, "y", ["c1"])
    rate = m.cross_agg_dict["is_dpd7"][1]
    assert rate(pd.Series([1, 0, 0, np.nan])) == 0.3333
    with np.errstate(invalid="ignore"):
        assert np.isnan(rate(pd.Series([np.nan, np.nan])))
    avg = m.cross_agg_dict["credit_limit"][1]
    assert avg(pd.Series([2.0, 4.0, -1.0])) == 3.0
    # The positive average asks the object's udf at every call.
    m.udf = type("U", (), {"valid_average": staticmethod(lambda x: "patched")})()
    assert avg(pd.Series([1.0])) == "patched"


def test_init_sheet_forge(df, tmp_path):
    path = str(tmp_path / "book.xlsx")
    m = Model_Review_Suite(df, "y", ["c1"], excel_path=path)
    writer = m._Model_Review_Suite__init_sheet_forge()
    assert type(writer).__name__ == "SheetForge"
    assert writer.filepath == path and writer.verbose is False
    writer.close_workbook()


# ---- base score and correlation ------------------------------------------------

def test_base_score_needs_a_model(df):
    m = Model_Review_Suite(df, "y", ["c1"])
    with pytest.raises(AttributeError, match="^Model must be provided to calculate base score.$"):
        m.get_base_score()
    assert m.data is df and m.base_score is None
    with pytest.raises(TypeError, match="'scorename'"):
        m.get_base_score(scorename=None)


def test_base_score_scores_a_copy(df, shown):
    model = LogisticRegression().fit(df[["x1", "x2"]], df["y"])
    m = Model_Review_Suite(df, "y", ["c1", "c2"], model=model)
    assert m.get_base_score() is m
    assert not shown
    assert "_base_model_score_" not in df.columns
    assert list(m.data.columns) == list(df.columns) + ["_base_model_score_"]
    assert m.base_score == "_base_model_score_"
    np.testing.assert_array_equal(m.data["_base_model_score_"],
                                  model.predict_proba(df[["x1", "x2"]])[:, 1])
    m.get_base_score("b", disp=True)  # an existing column is overwritten in place
    assert list(m.data.columns) == list(df.columns) + ["_base_model_score_"]
    means, corr = shown
    assert list(means["attribute"]) == ["b", "c1", "c2"]
    masked = m.data[["b", "c1", "c2"]].where(m.data[["b", "c1", "c2"]] > 0)
    pd.testing.assert_frame_equal(corr, masked.corr())


def test_score_correlation(df):
    d = df.copy()
    d.loc[:9, "c1"] = 0
    d.loc[10:19, "b"] = np.nan
    m = Model_Review_Suite(d, "y", ["c1"], base_score="b")
    out = m.get_score_correlation()
    assert list(out.columns) == ["base", "compare", "corr"]
    assert list(zip(out["base"], out["compare"])) == [("b", "b"), ("c1", "b"), ("b", "c1"),
                                                       ("c1", "c1")]
    kept = d.iloc[20:]
    r = np.corrcoef(kept["b"], kept["c1"])[0, 1]
    np.testing.assert_allclose(out["corr"], [1, r, r, 1])
    rho = kept[["b", "c1"]].corr("spearman").iloc[0, 1]
    np.testing.assert_allclose(m.get_score_correlation(method="spearman")["corr"],
                               [1, rho, rho, 1])
    one = m.get_score_correlation(["c1"])
    assert one.values.tolist() == [["c1", "c1", 1.0]]


def test_score_correlation_errors(df):
    m = Model_Review_Suite(df, "y", ["c1"])
    msg = "^Base score must be set before calculating correlation.$"
    with pytest.raises(ValueError, match=msg):
        m.get_score_correlation(["c1", "c2"])
    m.base_score = "b"
    with pytest.raises(TypeError, match="'method'"):
        m.get_score_correlation(method=None)
    with pytest.raises(TypeError, match="'score_list'"):
        m.get_score_correlation(("b",))
    with pytest.raises(ValueError):
        m.get_score_correlation([])


@pytest.mark.parametrize("score_list, column, values", [
    (None, "b", pd.date_range("2024-01-01", periods=1200, freq="D")),
    (["b", "c2"], "c2", pd.to_timedelta(np.arange(1200), unit="h")),
    (["b", "c2"], "c2", np.array(["low", "high"] * 600, dtype=object)),
], ids=["date base score", "time spans", "text"])
def test_score_correlation_refuses_a_score_that_is_not_numbers(df, score_list, column, values):
    """A date score once failed inside pandas ("Invalid comparison between dtype=datetime64[us]
    and int"); the score is now named with its dtype."""
    m = Model_Review_Suite(df, "y", ["c1"], base_score="b")
    m.data = df.assign(**{column: values})
    with pytest.raises(TypeError, match=rf"^variable '{column}' is not numeric \(dtype "):
        m.get_score_correlation(score_list)


def test_score_correlation_reads_nullable_scores_as_numbers(df):
    d = df.copy()
    d.loc[:9, "c1"] = np.nan
    m = Model_Review_Suite(d, "y", ["c1"], base_score="b")
    m.data = d.astype({"c1": "Float64", "b": "double[pyarrow]"})
    pd.testing.assert_frame_equal(m.get_score_correlation(),
                                  Model_Review_Suite(d, "y", ["c1"], base_score="b")
                                  .get_score_correlation())


@pytest.mark.parametrize("call, name", [
    (lambda m: m.cross_perf_eval(("y",), ["b"]), "bad_list"),
    (lambda m: m.cross_perf_eval(["y"], ("b", "c1")), "scr_list"),
    (lambda m: m.run_variable_analysis_summary(("x1",)), "varlist"),
])
def test_list_arguments_take_exactly_a_list(df, call, name):
    m = Model_Review_Suite(df, "y", ["c1"], base_score="b")
    with pytest.raises(TypeError) as e:
        call(m)
    assert str(e.value) == TYPE_MSG.format(name, "list", "tuple")


# ---- performance comparison -------------------------------------------------------

def oot_frames(calls):
    return {kw["scr_name"]: kw["oot"] for _, kw in calls}


def test_perf_compare_synchronised_rows(df, perf_calls):
    d = df.copy()
    d.loc[:4, "c1"] = 0
    d.loc[5:9, "c2"] = -1
    d.loc[10:14, "y"] = np.nan
    d.loc[15:16, "b"] = np.inf
    d.loc[17:18, "b"] = 0  # the base score's own positivity limits only its own rows
    m = Model_Review_Suite(d, "y", ["c1", "c2"], base_score="b", precision=3)
    out = m.model_perf_compare()
    common = set(range(19, len(d)))
    frames = oot_frames(perf_calls)
    assert list(frames) == ["b", "c1", "c2"]
    assert set(frames["b"].index) == common
    assert set(frames["c1"].index) == set(frames["c2"].index) == common | {17, 18}
    _, kw = perf_calls[0]
    assert (kw["tgt_name"], kw["dist_bins"], kw["pct_bins"], kw["precision"]) == ("y", 100, 10, 3)
    assert (kw["train"], kw["validation"], kw["to_show"], kw["display"]) == (None, None, False,
                                                                             False)
    assert (kw["min_bin_prop"], kw["include_missing"], kw["equal_freq"]) == (0.05, False, True)
    assert list(out["score_name"]) == ["b", "c1", "c2"]
    assert list(out["N"]) == [len(common), len(common) + 2, len(common) + 2]
    assert (out["index"] == "oot").all() and out.columns[-1] == "score_name"
    assert not {"AUC_Shift", "KS_Shift"} & set(out.columns)
    assert d.equals(m.data)


def test_perf_compare_without_synchronisation(df, perf_calls):
    d = df.copy()
    d.loc[:99, "c1"] = 0
    m = Model_Review_Suite(d, "y", ["c1"], base_score="b")
    out = m.model_perf_compare(sync_data_size=None)
    assert list(out["N"]) == [len(d), len(d) - 100]


def test_perf_compare_order_and_segments(df):
    m = Model_Review_Suite(df, "y", ["c2", "c1"], base_score="b")
    out = m.model_perf_compare(grp_name="grp", min_data_size=390)
    counts = df["grp"].value_counts()
    kept = sorted(counts[counts >= 390].index)
    assert list(out["score_name"]) == [s for s in ["b", "c2", "c1"] for _ in kept]
    assert list(out["grp"]) == kept * 3
    assert list(out.columns[-2:]) == ["grp", "score_name"]
    assert (out.index == 0).all()


def test_perf_compare_edge_rows(df, perf_calls):
    d = df.copy()
    m = Model_Review_Suite(d, "y", [], base_score="b")
    assert list(m.model_perf_compare()["score_name"]) == ["b"]
    # A score with one positive row gets an empty summary and no row.
    d["c3"] = 0.0
    d.loc[0, "c3"] = 0.5
    m = Model_Review_Suite(d, "y", ["c3", "c1"], base_score="b")
    assert list(m.model_perf_compare(sync_data_size=False)["score_name"]) == ["b", "c1"]
    # No row with a target and a finite base score: no summary is asked for.
    perf_calls.clear()
    d["b"] = np.inf
    out = Model_Review_Suite(d, "y", ["c1"], base_score="b").model_perf_compare()
    assert out.shape == (0, 0) and not perf_calls


def test_perf_compare_every_summary_empty(df, monkeypatch):
    monkeypatch.setattr(rs, "get_perf_summary", lambda **kw: pd.DataFrame())
    out = Model_Review_Suite(df, "y", ["c1"], base_score="b").model_perf_compare()
    assert list(out.columns) == ["score_name"] and len(out) == 0


@pytest.mark.parametrize("kw, name, expected, got", [
    ({"grp_name": 1}, "grp_name", "str", "int"),
    ({"dist_bins": "100"}, "dist_bins", "int", "str"),
    ({"min_data_size": None}, "min_data_size", "int", "NoneType"),
])
def test_perf_compare_argument_types(df, kw, name, expected, got):
    m = Model_Review_Suite(df, "y", ["c1"], base_score="b")
    with pytest.raises(TypeError) as e:
        m.model_perf_compare(**kw)
    assert str(e.value) == TYPE_MSG.format(name, expected, got)


def test_perf_compare_rejects_non_text_challenger(df):
    d = df.rename(columns={"c1": 5})
    with pytest.raises(TypeError):
        Model_Review_Suite(d, "y", [5], base_score="b").model_perf_compare()


# ---- cross performance table ------------------------------------------------------

def test_cross_perf_eval_long_form(df, perf_calls):
    d = df.rename(columns={"y": "f1", "y2": "f2", "c1": "s1", "c2": "s2"})
    d.loc[:2, "f2"] = np.nan
    d.loc[3:5, "s1"] = 0
    m = Model_Review_Suite(d, "f1", ["s1"], base_score="b")
    out = m.cross_perf_eval(["f1", "f2"], ["s2", "s1"])
    assert list(out.columns) == ["score_name", "variable", "value"]
    expected = [f"{k}_{f}" for k in ["AUC", "KS", "N"] for f in ["f1", "f2"]]
    assert list(out["variable"]) == [v for v in expected for _ in (1, 2)]
    assert list(out["score_name"]) == ["s1", "s2"] * 6
    assert (out.loc[out["variable"].str.startswith("N_"), "value"] == len(d) - 6).all()
    assert [(kw["tgt_name"], kw["scr_name"]) for _, kw in perf_calls] == [
        ("f1", "s2"), ("f1", "s1"), ("f2", "s2"), ("f2", "s1")]
    args, kw = perf_calls[0]
    assert args[:2] == (None, None) and len(args[2]) == len(d) - 6
    assert (kw["dist_bins"], kw["pct_bins"], kw["equal_freq"]) == (10, 10, True)


def test_cross_perf_eval_pivot_and_metric(df):
    m = Model_Review_Suite(None, "y", ["c1"], base_score="b")  # data given: the object's unread
    wide = m.cross_perf_eval(["y"], ["c2", "c1"], data=df, eval_metric=["KS"], melt=False)
    assert wide.index.name == "score_name" and list(wide.index) == ["c1", "c2"]
    assert list(wide.columns) == ["KS_y"]


def test_cross_perf_eval_threshold_and_errors(df):
    m = Model_Review_Suite(df.iloc[:10], "y", ["c1"], base_score="b")
    out = m.cross_perf_eval(["y"], ["c1"])  # exactly nbins rows: too few
    assert list(out.columns) == ["eval_ylabel", "score_name"] and len(out) == 0
    with pytest.raises(ValueError):
        m.cross_perf_eval([], ["c1"])
    with pytest.raises(TypeError) as e:
        m.cross_perf_eval(None, ["c1"])
    assert str(e.value) == TYPE_MSG.format("bad_list", "list", "NoneType")
