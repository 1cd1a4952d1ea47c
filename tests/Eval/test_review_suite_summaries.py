"""Review_Suite: gains summary, cross-risk summary, custom-metric summary and
variable analysis summary of Model_Review_Suite."""
import logging
import re

import numpy as np
import pandas as pd
import pytest
from hypothesis import given, settings, strategies as st

import Orvane.Eval.Review_Suite as rs
from Orvane.Eval.Review_Suite import Model_Review_Suite

DISPLAY = ["MIN", "MAX", "N", "PROP", "AVG_SCORE", "AVG_BAD", "CUM_BAD_PCT", "KS_PER_BIN",
           "LIFT", "RANK_ORDER_BUMP"]


def scored(n=900, seed=1):
    rng = np.random.default_rng(seed)
    risk = rng.normal(size=n)
    return pd.DataFrame({
        "y": (rng.random(n) < 1 / (1 + np.exp(-(1.5 * risk - 0.5)))).astype(np.int64),
        "b": np.round(1 / (1 + np.exp(-risk)), 4),
        "c1": np.round(rng.random(n), 4),
        "c2": np.round(rng.random(n) + 0.2 * risk, 4),
        "month": rng.choice([202401, 202402, 202403], size=n),
        "seg": rng.choice(["A", "B"], size=n),
        "is_dpd7": rng.integers(0, 2, size=n),
        "credit_limit": rng.integers(-10, 100, size=n),
        "monthlyincome": rng.integers(0, 9000, size=n),
        "education": rng.integers(0, 5, size=n),
        "age": rng.integers(18, 70, size=n),
        "flow_id": np.arange(n),
    })


@pytest.fixture
def df():
    return scored()


@pytest.fixture
def shown(monkeypatch):
    import IPython.display

    tables = []
    monkeypatch.setattr(IPython.display, "display", lambda t: tables.append(t))
    return tables


# ---- gains summary ------------------------------------------------------------------

def test_gains_summary_ungrouped(df, shown):
    m = Model_Review_Suite(df, "y", ["c1", "c2"], base_score="b")
    out = m.get_gains_summary()
    assert list(out.columns) == ["_bin_num", "_bin_range"] + DISPLAY + ["score_name"]
    assert list(dict.fromkeys(out["score_name"])) == ["b", "c1", "c2"]
    for _, block in out.groupby("score_name", sort=False):
        assert block["_bin_num"].iloc[-1] == "Grand Summary" and block["_bin_range"].iloc[-1] == ""
        assert list(block.index) == list(range(len(block)))
    assert not shown  # disp has no effect without a group column
    bare = m.get_gains_summary(withSummary=False)
    assert "Grand Summary" not in set(bare["_bin_num"])
    assert m.data is df


def test_gains_summary_add_func_keeps_every_column(df):
    m = Model_Review_Suite(df, "y", [], base_score="b")
    out = m.get_gains_summary(add_func=lambda rows: pd.Series({"EXTRA": len(rows)}))
    assert "EXTRA" in out.columns and "IV" in out.columns
    assert set(out["score_name"]) == {"b"}


def test_gains_summary_repeated_base_and_empty_frame(df):
    m = Model_Review_Suite(df, "y", ["c1", "b"], base_score="b")
    assert list(dict.fromkeys(m.get_gains_summary()["score_name"])) == ["b", "c1"]
    m = Model_Review_Suite(df.iloc[:0], "y", ["c1"], base_score="b")
    out = m.get_gains_summary(data=df)
    assert out.shape == (0, 0) and list(out.index.names) == ["_bin_num", "_bin_range"]


@pytest.mark.parametrize("grp", ["seg", "month"])
def test_gains_summary_grouped(df, shown, grp):
    d = df.copy()
    d["c1"] = -1.0
    d.loc[:9, "c1"] = 0.5  # ten positive rows: skipped without a message
    m = Model_Review_Suite(d, "y", ["c1", "c2"], base_score="b", min_data_size=100)
    out = m.get_gains_summary(grp_name=grp)
    assert list(out.columns) == ["_bin_num", "_bin_range"] + DISPLAY + [grp, "score_name"]
    assert list(dict.fromkeys(out["score_name"])) == ["b", "c2"]
    assert "Grand Summary" not in set(out["_bin_num"])
    assert [t["variable"].iloc[0] for t in shown] == ["N", "AVG_BAD", "LIFT", "PROP"] * 2
    groups = sorted(d[grp].unique())
    n_pivot, share = shown[0], shown[3]
    assert list(n_pivot.columns) == groups + ["Grand_Total", "variable"]
    assert n_pivot.columns.name == grp
    assert n_pivot.index[-1] == ("Grand_Total", "")
    # Share table: every column sums to 1 over the bins, the margin row is 1.
    assert list(share.columns) == [str(g) for g in groups] + ["Grand_Total", "variable"]
    values = share.drop(columns="variable")
    np.testing.assert_allclose(values.iloc[:-1].sum(), 1.0)
    np.testing.assert_allclose(values.iloc[-1], 1.0)
    shown.clear()
    m.get_gains_summary(grp_name=grp, disp=False, grp_disp_metric=["AVG_BAD"])
    assert not shown


def test_gains_summary_every_score_skipped(df):
    d = df.assign(b=0.0, c1=0.0, c2=0.0)
    m = Model_Review_Suite(d, "y", ["c1", "c2"], base_score="b")
    with pytest.raises(ValueError):
        m.get_gains_summary(grp_name="seg", disp=False)


@pytest.mark.parametrize("kw, name, expected, got", [
    ({"grp_name": 1}, "grp_name", "str", "int"),
    ({"grp_disp_metric": "N"}, "grp_disp_metric", "list", "str"),
    ({"grp_nbins": "5"}, "grp_nbins", "int", "str"),
])
def test_gains_summary_argument_types(df, kw, name, expected, got):
    m = Model_Review_Suite(df, "y", ["c1"], base_score="b")
    with pytest.raises(TypeError) as e:
        m.get_gains_summary(**kw)
    assert str(e.value) == f"Argument '{name}' has incorrect type (expected {expected}, got {got})"


# ---- cross-risk summary ---------------------------------------------------------------

LABEL = re.compile(r"^(n_)?(\d{2,}_[\[(].*[\])]|Total_Avg_Risk)$")


def test_cross_risk_summary_default_dict(df, shown, caplog):
    m = Model_Review_Suite(df, "y", ["c1", "c2"], base_score="b")
    with caplog.at_level(logging.INFO, logger="Orvane.Eval.Review_Suite"):
        out = m.get_cross_risk_summary()
    assert [r.getMessage() for r in caplog.records] == ["c1", "c2"]
    assert list(out.columns) == ["base_scr_range", "eval_metric", "score_name", "comp_scr_range",
                                 "value"]
    assert list(dict.fromkeys(out["eval_metric"])) == ["is_dpd7", "credit_limit",
                                                       "monthlyincome", "education", "flow_id"]
    assert list(dict.fromkeys(out["score_name"])) == ["c1", "c2"]
    assert out["comp_scr_range"].map(LABEL.match).all()
    assert out["base_scr_range"].map(LABEL.match).all()
    assert out["comp_scr_range"].iloc[0] == "n_00_" + out["comp_scr_range"].iloc[0][5:]
    assert len(shown) == 10 and shown[0].columns[-1] == ("", "eval_metric", "")
    block = out[(out.score_name == "c1") & (out.eval_metric == "flow_id")
                & out.comp_scr_range.str.match(r"^\d") & (out.base_scr_range != "Total_Avg_Risk")]
    assert block["value"].sum() == pytest.approx(1.0)
    first = out.iloc[: (out["base_scr_range"] == "Total_Avg_Risk").idxmax() + 1]
    assert first["comp_scr_range"].nunique() == 1  # column by column, base rows within
    shown.clear()
    pd.testing.assert_frame_equal(m.get_cross_risk_summary(disp=False), out)
    assert not shown


def test_cross_risk_summary_analyst_dict(df):
    agg = {"flow_id": ["count", "sum"], "y": ["count", "mean"]}
    m = Model_Review_Suite(df, "y", ["c1"], base_score="b")
    out = m.get_cross_risk_summary(cross_agg_dict=agg, nbins=3, disp=False)
    assert agg == {"flow_id": ["count", "sum"], "y": ["count", "mean"]}
    assert list(dict.fromkeys(out["eval_metric"])) == ["flow_id", "y"]
    assert "mean_Total_Avg_Risk" in set(out["comp_scr_range"])
    assert any(c.startswith("mean_0") for c in out["comp_scr_range"])


def test_cross_risk_summary_skips_challenger_without_rows(df, caplog):
    d = df.assign(c3=-1.0)
    m = Model_Review_Suite(d, "y", ["c1", "c3"], base_score="b")
    with caplog.at_level(logging.INFO, logger="Orvane.Eval.Review_Suite"):
        out = m.get_cross_risk_summary(disp=False)
    assert set(out["score_name"]) == {"c1"}
    assert any(r.getMessage().startswith("INFO:: ") and "c3" in r.getMessage()
               for r in caplog.records)
    only = Model_Review_Suite(d, "y", ["c3"], base_score="b").get_cross_risk_summary(disp=False)
    assert only.shape == (0, 0)


def test_cross_risk_summary_errors(df):
    m = Model_Review_Suite(df, "y", [], base_score="b")
    with pytest.raises(ValueError):
        m.get_cross_risk_summary(disp=False)
    m = Model_Review_Suite(df, "y", ["c1"], base_score="b")
    with pytest.raises(TypeError, match=r"^Argument 'equal_freq' has incorrect type"):
        m.get_cross_risk_summary(equal_freq=1)
    m.equal_freq = 1
    with pytest.raises(TypeError, match="^Expected bool, got int$"):
        m.get_cross_risk_summary(disp=False)
    m.equal_freq, m.cross_agg_dict = True, [("y", "mean")]
    with pytest.raises(TypeError, match="^Expected dict, got list$"):
        m.get_cross_risk_summary(disp=False)


@pytest.mark.parametrize("drop, agg, named", [
    ("flow_id", None, r"no column 'flow_id'.*`data` to Model_Review_Suite"),
    (None, {"missing_col": ["count", "mean"]}, r"no column 'missing_col'.*`cross_agg_dict`"),
])
def test_cross_risk_summary_names_a_missing_aggregated_column(df, drop, agg, named):
    data = df.drop(columns=drop) if drop else df
    m = Model_Review_Suite(data, "y", ["c1"], base_score="b")
    with pytest.raises(KeyError, match=named):
        m.get_cross_risk_summary(cross_agg_dict=agg, disp=False)


def cross_table(bins, ranges, names):
    """A three-level cross table as Gains_Desk lays it out, with given labels."""
    cols = pd.MultiIndex.from_tuples(
        [(f, b, r) for f in names for b, r in [*zip(bins, ranges), ("Total_Avg_Risk", "")]])
    rows = pd.MultiIndex.from_tuples(list(zip(bins, ranges)) + [("Total_Avg_Risk", "")])
    return pd.DataFrame(np.ones((len(rows), len(cols))), index=rows, columns=cols)


@settings(derandomize=True, max_examples=60, deadline=None)
@given(st.lists(st.tuples(st.integers(0, 150), st.text(max_size=12)), min_size=1, max_size=4,
                unique_by=lambda t: t[0]))
def test_cross_risk_labels(parts):
    bins = [b for b, _ in parts]
    ranges = [r for _, r in parts]
    import unittest.mock as um

    table = cross_table(bins, ranges, ["count", "<lambda>"])
    d = scored(60)
    m = Model_Review_Suite(d, "y", ["c1"], base_score="b")
    with um.patch.object(rs, "cross_risk", lambda **kw: table):
        out = m.get_cross_risk_summary(cross_agg_dict={"y": ["count", np.mean]}, disp=False)
    comp = list(dict.fromkeys(out["comp_scr_range"]))
    base = list(dict.fromkeys(out["base_scr_range"]))
    for b, r in parts:
        num = f"{b:02d}"
        assert f"n_{num}_{r}".rstrip("_") in comp
        assert f"{num}_{r}".rstrip("_") in comp
        assert f"{num}_{r}".rstrip("_") in base
    assert comp[len(parts)] == "n_Total_Avg_Risk" and comp[-1] == "Total_Avg_Risk"
    assert base[-1] == "Total_Avg_Risk"


# ---- custom-metric summary ------------------------------------------------------------

def test_cust_metric_summary(df, monkeypatch):
    real = rs.get_gains_table_by_cust_metrics
    calls = []
    monkeypatch.setattr(rs, "get_gains_table_by_cust_metrics",
                        lambda **kw: calls.append(kw) or real(**kw))
    m = Model_Review_Suite(df, "y", ["c1", "b"], base_score="b", fillna=-1)
    out = m.get_cust_metric_summary(metric_agg_func="median")
    assert list(dict.fromkeys(out["score_name"])) == ["b", "c1"]
    assert out.columns[-1] == "score_name"
    assert list(out.columns[-5:-1]) == m.eval_metrics
    assert (out.index.get_level_values(0) == "Grand Summary").sum() == 2
    assert [kw["score"] for kw in calls] == ["b", "c1", "b"]
    kw = calls[0]
    assert (kw["fillna"], kw["ascending"], kw["metric_agg_func"]) == (-999999, True, "median")
    assert kw["data"] is not df
    bare = m.get_cust_metric_summary(eval_metrics=["age"], withSummary=False)
    assert "Grand Summary" not in bare.index.get_level_values(0)
    assert "age" in bare.columns and "education" not in bare.columns


def test_cust_metric_summary_types(df):
    m = Model_Review_Suite(df, "y", [], base_score="b")
    assert set(m.get_cust_metric_summary(["age"])["score_name"]) == {"b"}
    with pytest.raises(TypeError, match=r"^Argument 'eval_metrics' has incorrect type"):
        m.get_cust_metric_summary(eval_metrics=("age",))
    m.eval_metrics = ("age",)
    with pytest.raises(TypeError, match="^Expected list, got tuple$"):
        m.get_cust_metric_summary()


@pytest.mark.parametrize("agg", ["mean", "sum", "median", lambda v: v.max() - v.min()],
                         ids=["mean", "sum", "median", "callable"])
def test_cust_metric_summary_answers_a_tuple_name_as_its_text(df, agg):
    # On two-level columns a metric is named by its tuple; its column bears the tuple's
    # text, bin rows and "Grand Summary" alike: the table of a flat frame whose column is
    # named by that text, cell for cell.
    metrics = [("k", "flow_id"), ("k", "age")]
    texts = [str(t) for t in metrics]
    two = pd.DataFrame({("y", ""): df["y"], ("b", ""): df["b"], ("c1", ""): df["c1"],
                        metrics[0]: df["flow_id"], metrics[1]: df["age"]})
    flat = pd.DataFrame({"y": df["y"], "b": df["b"], "c1": df["c1"],
                         texts[0]: df["flow_id"], texts[1]: df["age"]})
    got = Model_Review_Suite(two, "y", ["c1"], base_score="b").get_cust_metric_summary(
        eval_metrics=metrics, metric_agg_func=agg)
    want = Model_Review_Suite(flat, "y", ["c1"], base_score="b").get_cust_metric_summary(
        eval_metrics=texts, metric_agg_func=agg)
    pd.testing.assert_frame_equal(got, want)
    assert not got[texts].isna().any().any()


# ---- variable analysis summary -----------------------------------------------------

REPORT = ["var", "n_all", "n", "ks_in_gains", "lift_in_gains", "iv", "n_bump", "missing_rate",
          "min", "mean", "max", "n_bins"]


@pytest.fixture
def insights(monkeypatch):
    """The insight objects the facade creates and the report calls they get."""
    import Orvane.Feature.Var_Lens as vl

    made = []

    class Spy(vl.VarExtractionInsights):
        def __init__(self, **kw):
            made.append({"init": kw})
            super().__init__(**kw)

        def get_var_analysis_report(self, **kw):
            made[-1]["report"] = kw
            return super().get_var_analysis_report(**kw)

    monkeypatch.setattr(vl, "VarExtractionInsights", Spy)
    return made


def test_variable_summary_defaults(df, insights):
    d = df.copy()
    d["one"] = np.where(np.arange(len(d)) < 50, np.nan, 3.0)   # constant with missing values
    d["flat"] = 2.0                                             # single value: not reported
    m = Model_Review_Suite(d, "y", ["c1"], base_score="b", nbins=7.9, spec_values=[-1],
                           tree_binning=True)
    out = m.run_variable_analysis_summary(["c1", "one", "flat"])
    assert list(out.columns) == REPORT
    assert set(out["var"]) == {"c1", "one"}
    assert out["iv"].is_monotonic_decreasing
    init, report = insights[0]["init"], insights[0]["report"]
    assert (init["nbins"], init["seed"], init["missing_rate_ref"], init["plot_path"]) == (
        7, 3407, -99999999, None)
    assert init["tree_binning"] is True and init["spec_values"] == []
    assert init["data"]["one"].isna().sum() == 50  # the insight object keeps unfilled rows
    assert report["iv_cut"] == 0 and report["dep"] == "y"
    assert (report["data"]["one"] == -99999999).sum() == 50
    assert d["one"].isna().sum() == 50 and m.data is d


def test_variable_summary_arguments(df, insights):
    d = df.copy()
    d.loc[:9, "c2"] = np.nan
    m = Model_Review_Suite(None, "y", ["c1"], base_score="b")
    out = m.run_variable_analysis_summary(["c2"], data=d, nbins=4.2, missing_rate_ref=-5)
    assert out["var"].tolist() == ["c2"]
    init, report = insights[0]["init"], insights[0]["report"]
    assert init["nbins"] == 4 and init["missing_rate_ref"] == -5
    assert (report["data"]["c2"] == -5).sum() == 10 and d["c2"].isna().sum() == 10


@pytest.mark.parametrize("kw, msg", [
    ({"equal_freq": 1}, "Argument 'equal_freq' has incorrect type (expected bool, got int)"),
    ({"nbins": "7"}, "Argument 'nbins' has incorrect type (expected int, got str)"),
    ({"dep": 1}, "Argument 'dep' has incorrect type (expected str, got int)"),
])
def test_variable_summary_argument_types(df, insights, kw, msg):
    m = Model_Review_Suite(df, "y", ["c1"], base_score="b")
    with pytest.raises(TypeError) as e:
        m.run_variable_analysis_summary(["c1"], **kw)
    assert str(e.value) == msg and not insights


@pytest.mark.parametrize("attr, value, msg", [
    ("nbins", "10", "Expected int, got str"),
    ("equal_freq", 1, "Expected bool, got int"),
    ("dep", 5, "Expected str, got int"),
    ("chi2_p", "x", "Expected float, got str"),
])
def test_variable_summary_setting_types(df, insights, attr, value, msg):
    m = Model_Review_Suite(df, "y", ["c1"], base_score="b")
    setattr(m, attr, value)
    with pytest.raises(TypeError, match=f"^{msg}$"):
        m.run_variable_analysis_summary(["c1"])
    assert not insights


def test_variable_summary_empty_list(df):
    m = Model_Review_Suite(df, "y", ["c1"], base_score="b")
    with pytest.raises(ValueError):
        m.run_variable_analysis_summary([])
