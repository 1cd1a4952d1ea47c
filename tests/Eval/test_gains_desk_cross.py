"""Gains_Desk custom-metric gains tables, cross-risk tables and their aggregation forms."""
import math

import numpy as np
import pandas as pd
import pytest
from hypothesis import given, settings
from hypothesis import strategies as st

import Orvane.Core.Cutpoint_Kit as ck
import Orvane.Eval.Gains_Desk as gd

INF = math.inf
FIXED = ["MIN", "MAX", "N", "AVG_SCORE", "AVG_BAD", "N_BAD", "N_GOOD"]
RATIO_PAIR = ("When agg_func='ratio', `agg_col` must be a two-element list/tuple: "
              "(numerator_col, denominator_col).")
RATIO_COLS = ("Ratio aggregation requires both numerator and denominator columns. Use "
              "agg_func={'func': 'ratio', 'numerator': ..., 'denominator': ...}.")


def frame(n=1500, seed=0):
    rng = np.random.default_rng(seed)
    risk = rng.normal(size=n)
    return pd.DataFrame({
        "s1": np.round(600 - 50 * risk + 40 * rng.normal(size=n)),
        "s2": np.round(rng.normal(size=n) - 0.5 * risk, 3),
        "bad": (rng.random(n) < 1 / (1 + np.exp(-(risk - 1.4)))).astype(np.int64),
        "age": rng.integers(20, 70, size=n),
        "income": np.round(rng.lognormal(8, 0.5, size=n), 2),
        "loss": np.where(rng.random(n) < 0.3, 0.0, rng.random(n) * 100),
        "limit": rng.choice([0.0, 50.0, 100.0, 200.0], size=n),
        "grade": rng.choice(list("ABC"), size=n),
        "seg": rng.choice(["x", "y", "z"], size=n),
    })


# ---- custom-metric gains tables -----------------------------------------------------


def cust_oracle(data, metrics, func, ascending=True, **binning):
    b = ck.super_binning(data.copy(), "s1", "bad", ascending=ascending, **binning)
    g = b.groupby(["_bin_num", "_bin_range"], dropna=False, sort=True)
    t = g.agg(MIN=("s1", "min"), MAX=("s1", "max"), N=("_bin_num", "count"),
              AVG_SCORE=("s1", "mean"), AVG_BAD=("bad", "mean"), N_BAD=("bad", "sum"),
              N_GOOD=("bad", lambda y: (y == 0).sum()))
    return t.join(g[metrics].agg(func), how="inner")


@pytest.mark.parametrize(
    "func, binning",
    [("mean", {}), ("sum", {"nbins": 5}), ("count", {"ascending": False}), ("min", {}),
     ("max", {"equal_freq": False}), ("median", {}), (lambda v: v.max() - v.min(), {})],
)
def test_custom_table_matches_the_group_by(func, binning):
    data = frame()
    data.loc[::7, "income"] = np.nan
    got = gd.get_gains_table_by_cust_metrics(data, "bad", score="s1", init_equi_bins=100,
                                             eval_metrics=["age", "income"],
                                             metric_agg_func=func, **binning)
    want = cust_oracle(data, ["age", "income"], func, **binning)
    assert list(got.columns) == FIXED + ["age", "income"]
    pd.testing.assert_frame_equal(got, want, check_index_type=False, rtol=1e-9)


def test_custom_summary_row_takes_plain_means_and_missing_targets():
    data = frame().astype({"bad": float})
    data.loc[::5, "bad"] = np.nan
    data.loc[3, "bad"] = 2.0
    t = gd.get_gains_table_by_cust_metrics(data, "bad", score="s1", eval_metrics=["age"] * 2,
                                           metric_agg_func="sum", withSummary=True)
    assert list(t.columns) == FIXED + ["age"]
    bins, total = t.iloc[:-1], t.iloc[-1]
    assert t.index[-1] == ("Grand Summary", "")
    assert list(t.index.names) == ["_bin_num", "_bin_range"]
    assert (bins.N_BAD + bins.N_GOOD < bins.N).any()
    assert total.age == pytest.approx(data.age.mean())
    assert bins.age.sum() == data.age.sum()
    assert total.N_BAD == data.bad.sum() and total.N == len(data)
    assert total.AVG_BAD == pytest.approx(data.bad.mean())
    assert t.N_BAD.dtype == np.float64 and t.N.dtype == np.int64


class _Unused:
    """A fitted model by its interface; a return code comes before any prediction."""

    def predict_proba(self, x):
        raise AssertionError("no prediction expected")


@pytest.mark.parametrize(
    "score, model, varlist, code",
    [(None, None, None, -1), (None, None, ["age"], -2), (None, _Unused(), None, -3)],
)
def test_custom_return_codes(score, model, varlist, code):
    assert gd.get_gains_table_by_cust_metrics(frame(), "bad", score=score, model=model,
                                              varlist=varlist, eval_metrics=["age"]) == code


def test_custom_segments_share_the_first_segments_boundaries():
    data = frame(2000)
    data.loc[data.seg == "y", "seg"] = "a b'c"
    t = gd.get_gains_table_by_cust_metrics(data, "bad", score="s1", grp_name="seg",
                                           grp_colname="segment", eval_metrics=["age"],
                                           nbins=4, withSummary=True)
    assert list(t.columns) == FIXED + ["age", "segment"]
    assert list(dict.fromkeys(t.segment)) == ["a b'c", "x", "z"]
    first = t[t.segment == "a b'c"].index
    assert first[-1] == ("Grand Summary", "")
    for s in ("x", "z"):
        assert set(t[t.segment == s].index) <= set(first)
        assert t[t.segment == s].index[-1] == ("Grand Summary", "")
    assert "seg" in data and "segment" not in data and "_bin_num" not in data


def test_custom_segments_below_the_floor_give_an_empty_table():
    t = gd.get_gains_table_by_cust_metrics(frame(200), "bad", score="s1", grp_name="seg",
                                           eval_metrics=["age", "income", "age"])
    assert t.empty and list(t.columns) == FIXED + ["age", "income", "seg"]
    assert list(t.index.names) == ["_bin_num", "_bin_range"]


def test_custom_model_score_lands_in_the_whole_frame_only():
    class M:
        def predict_proba(self, x):
            p = 1 / (1 + np.exp(-(x["age"].to_numpy() - 45) / 10))
            return np.column_stack([1 - p, p])

    data = frame()
    gd.get_gains_table_by_cust_metrics(data, "bad", model=M(), varlist=["age"],
                                       eval_metrics=["income"])
    assert "_mdl_scr" in data
    data = frame()
    gd.get_gains_table_by_cust_metrics(data, "bad", model=M(), varlist=["age"], grp_name="seg",
                                       eval_metrics=["income"])
    assert "_mdl_scr" not in data
    with pytest.raises(ValueError, match="No score source"):
        gd.get_gains_table_by_cust_metrics(data, "bad", grp_name="seg", model=M())


# ---- cross-risk tables ---------------------------------------------------------------


def working(data, nbins=(10, 10), numeric=(True, True), include_missing=False):
    """The frame cross_risk tabulates, made step by step."""
    w = data.copy()
    for i, (s, k) in enumerate(zip(("s1", "s2"), nbins)):
        num, rng = f"_bin_num{i + 1}", f"_bin_range{i + 1}"
        if numeric[i] and pd.api.types.is_numeric_dtype(w[s]):
            w = ck.super_binning(w, s, "bad", nbins=k, bin_colnames=(num, rng), ascending=True,
                                 include_missing=include_missing)
        else:
            w[num], w[rng] = w[s], w[s]
    return w


def crosstab(w, col, func, margins="Total_Avg_Risk"):
    return pd.crosstab(index=[w._bin_num1, w._bin_range1], columns=[w._bin_num2, w._bin_range2],
                       values=w[col], aggfunc=func, rownames=["s1", "s1"],
                       colnames=["s2", "s2"], margins=True, margins_name=margins)


@pytest.mark.parametrize(
    "col, func, nbins",
    [("bad", "mean", 10), ("bad", "count", [5, 10]), ("age", "sum", 4), ("income", "min", 3),
     ("age", "max", [2, 6]), ("income", "median", 4), ("bad", ["count", "mean"], 3),
     ("income", ["sum", lambda v: v.max()], 3)],
)
def test_cross_table_matches_pandas_crosstab(col, func, nbins):
    data = frame()
    data.loc[::11, "s1"] = np.nan  # rows without a first-score bin stay out
    got = gd.cross_risk(data.copy(), ["s1", "s2"], "bad", nbins, agg_col=col, agg_func=func)
    k = nbins if isinstance(nbins, list) else [nbins, nbins]
    want = crosstab(working(data, k), col, func)
    pd.testing.assert_frame_equal(got, want, rtol=1e-9)
    assert got.index[-1] == ("Total_Avg_Risk", "") and got.columns[-1][-2:] == ("Total_Avg_Risk", "")


def test_cross_table_with_empty_pairs_and_missing_values_matches_pandas():
    data = frame(300)
    data["s1"] = data.s1.where(data.s1 > 560, 560)  # one heavy bin
    data.loc[::4, "income"] = np.nan
    for col, func in (("bad", "count"), ("income", "mean"), ("age", "sum")):
        got = gd.cross_risk(data.copy(), ["s1", "s2"], "bad", [8, 8], agg_col=col, agg_func=func)
        pd.testing.assert_frame_equal(got, crosstab(working(data, (8, 8)), col, func), rtol=1e-9)


def test_cross_table_of_raw_values_writes_the_callers_frame():
    data = frame()
    got = gd.cross_risk(data, ["grade", "s2"], "bad", 3)
    assert "_bin_num1" in data and "_bin_range1" in data
    assert list(got.index)[:3] == [("A", "A"), ("B", "B"), ("C", "C")]
    off = frame()
    t = gd.cross_risk(off, ["s1", "s2"], "bad", 3, binning_numeric=[False, True])
    assert t.index[0] == (off.s1.min(), off.s1.min())


def test_nbins_tuple_goes_whole_to_both_scores():
    # a tuple is one set of cut points for both scores; a list splits per score
    t = gd.cross_risk(frame(), ["s1", "s2"], "bad", (-INF, 0.0, INF))
    assert [k[1] for k in t.index] == ["(0.0, inf]", ""]
    assert [k[1] for k in t.columns] == ["(-inf, 0.0]", "(0.0, inf]", ""]
    # two counts as a tuple are cut points too, which leave scores of 300 to 800 in no bin:
    # named as nbins, never numpy's "cannot convert float NaN to integer"
    data = frame().assign(s2=lambda d: d.s1 + 1)  # two scores of some 400 to 800
    with pytest.raises(ValueError, match=r"^nbins \(5, 10\) leaves values of 's1' in no bin: "):
        gd.cross_risk(data, ["s1", "s2"], "bad", nbins=(5, 10))


def ratio_cells(data, num="loss", den="limit"):
    w = working(data, (3, 3))
    w = w[w[num].notna() & w[den].notna() & (w[den] != 0)]
    return crosstab(w, num, "sum") / crosstab(w, den, "sum").replace(0, np.nan), w


@pytest.mark.parametrize(
    "agg_col, agg_func",
    [(("loss", "limit"), "Ratio"), (["loss", "limit"], "RATE"),
     (None, ["divide", "loss", "limit"]), (None, ("rate", "loss", "limit")),
     (None, {"type": "ratio", "num": "loss", "denominator_col": "limit"})],
)
def test_ratio_forms(agg_col, agg_func):
    data = frame()
    got = gd.cross_risk(data.copy(), ["s1", "s2"], "bad", 3, agg_col=agg_col, agg_func=agg_func)
    want, _ = ratio_cells(data)
    pd.testing.assert_frame_equal(got, want, rtol=1e-9)


def test_ratio_with_counts_shares_and_zero_division():
    data = frame()
    data.loc[data.s2 > 1.2, "limit"] = 0.0  # a column of zero denominators
    cfg = {"func": "ratio", "numerator": "loss", "denominator": "limit", "return_count": True,
           "return_count_pct": True, "zero_division": 0, "margins_name": "ALL"}
    got = gd.cross_risk(data.copy(), ["s1", "s2"], "bad", 3, agg_func=cfg)
    assert list(dict.fromkeys(got.columns.get_level_values(0))) == ["loss/limit", "N", "N_Pct"]
    assert got.index[-1] == ("ALL", "")
    assert not got["loss/limit"].isna().any().any()
    assert got[("N_Pct", "ALL", "")].iloc[-1] == 1.0
    counts = got["N"]
    np.testing.assert_allclose(got["N_Pct"], counts / counts.iloc[-1, -1])
    assert "zero_division" in cfg and "ratio_name" not in cfg  # the caller's dict is unchanged


def test_ratio_naming_a_missing_column_fails_after_binning():
    data = frame()
    with pytest.raises(ValueError) as e:
        gd.cross_risk(data, ["grade", "s2"], "bad", 3, agg_func=["ratio", "nope", "limit"])
    assert str(e.value) == "Columns not found in data for ratio aggregation: ['nope']"
    assert "_bin_num1" in data


def _wrong_type(arg, value):
    return TypeError, f"Argument '{arg}' has incorrect type (expected str, got {type(value).__name__})"


@pytest.mark.parametrize("agg_col, agg_func, named", [
    ("lmit", "mean", "agg_col 'lmit'"),
    ("lmit", ["count", "mean"], "agg_col 'lmit'"),
    ("lmit", {"func": "sum", "return_count_pct": True}, "agg_col 'lmit'"),
    (None, {"func": "ratio", "numerator": "loss", "denominator": "limit", "return_count": True,
            "count_col": "lss"}, "count_col 'lss'"),
    # what names no column is the wrong type for one, before the frame is looked at (pandas'
    # "None of [Index(...)]" and bare KeyError: <object ...> before)
    ([1], "mean", _wrong_type("agg_col", [1])),
    (["limit"], "mean", _wrong_type("agg_col", ["limit"])),
    (object(), "mean", _wrong_type("agg_col", object())),
    (7, ["count", "mean"], _wrong_type("agg_col", 7)),
])
def test_an_aggregated_column_the_frame_lacks_is_named_before_binning(agg_col, agg_func, named):
    """The cross-tabulation met the misspelt column after both scores were binned and raised
    a bare KeyError: 'lmit' through pandas' traceback."""
    data = frame()
    error, message = named if isinstance(named, tuple) else (
        KeyError, f"{named} is not a column of data")
    with pytest.raises(error) as e:
        gd.cross_risk(data, ["grade", "s2"], "bad", 3, agg_col=agg_col, agg_func=agg_func)
    assert e.value.args[0] == message
    assert "_bin_num1" not in data
    # the bin columns the call writes are columns it may aggregate
    gd.cross_risk(data.copy(), ["s1", "s2"], "bad", 3, agg_col="_bin_num1", agg_func="count")


@settings(max_examples=40, deadline=None, derandomize=True)
@given(st.text(min_size=1, max_size=12))
def test_any_text_label_the_frame_lacks_is_named_as_given(label):
    data = frame(200)
    if label in data.columns or label in ("_bin_num1", "_bin_range1", "_bin_num2", "_bin_range2"):
        return
    with pytest.raises(KeyError) as e:
        gd.cross_risk(data, ["s1", "s2"], "bad", 3, agg_col=label)
    assert e.value.args[0] == f"agg_col {label!r} is not a column of data"


@pytest.mark.parametrize("agg_col, agg_func", [
    ("limit", "mean"),
    (("loss", "limit"), "ratio"),
    (None, {"func": "ratio", "numerator": "loss", "denominator": "s2", "return_count": True,
            "count_col": "limit"}),
])
def test_an_aggregated_column_held_twice_is_named(agg_col, agg_func):
    data = frame()
    data = pd.concat([data, data[["limit"]]], axis=1)
    with pytest.raises(ValueError, match=r"^data has more than one column labelled 'limit'$"):
        gd.cross_risk(data, ["grade", "s2"], "bad", 3, agg_col=agg_col, agg_func=agg_func)
    assert "_bin_num1" not in data


def test_regular_dict_forms_add_shares():
    data = frame()
    w = working(data, (3, 3))
    one = gd.cross_risk(data.copy(), ["s1", "s2"], "bad", 3,
                        agg_func={"agg_func": "mean", "return_count_pct": True})
    assert list(dict.fromkeys(one.columns.get_level_values(0))) == ["mean", "N_Pct"]
    pd.testing.assert_frame_equal(one["mean"], crosstab(w, "bad", "mean"))
    counts = crosstab(w, "bad", "count")
    pd.testing.assert_frame_equal(one["N_Pct"], counts / counts.iloc[-1, -1])
    two = gd.cross_risk(data.copy(), ["s1", "s2"], "bad", 3,
                        agg_func={"func": ["count", "mean"], "return_count_pct": True,
                                  "count_pct_name": "SHARE"})
    assert list(dict.fromkeys(two.columns.get_level_values(0))) == ["count", "mean", "SHARE"]
    assert two[("SHARE", "Total_Avg_Risk", "")].iloc[-1] == 1.0


def test_share_of_nothing_is_missing():
    data = frame().assign(limit=0.0)
    got = gd.cross_risk(data, ["s1", "s2"], "bad", 3,
                        agg_func={"func": "ratio", "numerator": "loss", "denominator": "limit",
                                  "return_count_pct": True})
    assert got.empty or got["N_Pct"].isna().all().all()


@pytest.mark.parametrize(
    "agg_col, agg_func, text",
    [("bad", "ratio", RATIO_PAIR), (["a", "b", "c"], "ratio", RATIO_PAIR),
     ({"a", "b"}, "ratio", RATIO_PAIR),
     (None, {"func": "ratio", "numerator": None, "num": "loss", "denominator": "limit"},
      RATIO_COLS),
     (None, {"func": "ratio", "numerator": "loss"}, RATIO_COLS)],
)
def test_ratio_errors_come_before_binning(agg_col, agg_func, text):
    data = frame()
    with pytest.raises(ValueError) as e:
        gd.cross_risk(data, ["grade", "s2"], "bad", 3, agg_col=agg_col, agg_func=agg_func)
    assert str(e.value) == text
    assert "_bin_num1" not in data


@pytest.mark.parametrize(
    "agg_col, agg_func, ratio, regular",
    [
        ("bad", "mean", None, None),
        ("bad", ["count", "mean"], None, None),
        ("bad", ["ratio", "a"], None, None),
        ("bad", ["divide", "a", "b", 1], {"numerator": "a", "denominator": "b",
                                          "return_count": True}, None),
        ("bad", ("rate", "a", "b"), {"return_count": False}, None),
        (("a", "b"), "RaTiO", {"numerator": "a", "denominator": "b", "numerator_agg": "sum",
                               "denominator_agg": "sum", "return_count_pct": False,
                               "count_name": "N", "count_pct_name": "N_Pct",
                               "ratio_name": "a/b", "valid_only": True}, None),
        ("bad", {"func": "mean", "type": "ratio"}, None, {"func": "mean"}),
        ("bad", {"agg_func": "sum", "return_count_pct": True}, None,
         {"func": "sum", "count_func_name": "count", "count_pct_name": "N_Pct",
          "margins_name": "Total_Avg_Risk", "return_count_pct": True}),
        ("bad", {"type": "mean"}, None, None),
    ],
)
def test_aggregation_forms_are_read(agg_col, agg_func, ratio, regular):
    before = dict(agg_func) if isinstance(agg_func, dict) else None
    got = gd._parse_ratio_agg(agg_col, agg_func)
    if ratio is None:
        assert got is None
    else:
        assert {k: got[k] for k in ratio} == ratio and math.isnan(got["zero_division"])
        assert gd._parse_regular_agg(agg_func) is None
    reg = gd._parse_regular_agg(agg_func)
    if regular is None:
        assert reg is None
    else:
        assert {k: reg[k] for k in regular} == regular
    if before is not None:
        assert agg_func == before


@settings(derandomize=True, max_examples=40, deadline=None)
@given(st.text(max_size=8))
def test_only_ratio_words_read_as_ratio(word):
    ratio = word.lower() in ("ratio", "rate", "divide")
    if ratio:
        assert gd._parse_ratio_agg(("a", "b"), word)["ratio_name"] == "a/b"
    else:
        assert gd._parse_ratio_agg(("a", "b"), word) is None
        assert gd._parse_ratio_agg("x", [word, "a", "b"]) is None


def _cross_engine_cases():
    base = frame(n=3000, seed=11)
    base.loc[base.index % 13 == 0, "s1"] = np.nan
    base.loc[base.index % 29 == 0, "s2"] = np.nan
    holes = base.assign(income=base.income.where(base.index % 41 != 0))
    ratio = {"func": "ratio", "numerator": "loss", "denominator": "limit",
             "return_count": True, "return_count_pct": True}
    return [
        ("mean of the target", base, {"nbins": 5}),
        ("mean of a column", base, {"nbins": [4, 6], "agg_col": "income"}),
        ("list of aggregations", base, {"nbins": 5, "agg_col": "age", "agg_func": ["count", "max"]}),
        ("regular dict with shares", base,
         {"nbins": 5, "agg_func": {"func": "sum", "return_count_pct": True}}),
        ("ratio with counts", base, {"nbins": 4, "agg_func": ratio}),
        ("ratio, every row", base, {"nbins": 4, "agg_func": dict(ratio, valid_only=False)}),
        ("missing aggregated values", holes, {"nbins": 5, "agg_col": "income"}),
        ("aggregation pandas does", base, {"nbins": 5, "agg_col": "income", "agg_func": "median"}),
        ("a bin column aggregated", base, {"nbins": 5, "agg_col": "_bin_num1"}),
        ("second score all missing", base.assign(s2=np.nan), {"nbins": 5}),
        ("first score all missing", base.assign(s1=np.nan), {"nbins": 5}),
        ("integer score", base.assign(s1=base.s1.fillna(0).astype("int64")), {"nbins": 5}),
        ("special values", base.assign(s2=base.s2.where(base.index % 7 != 0, -9.0)),
         {"nbins": 5, "spec_values": [-9.0]}),
    ]


@pytest.mark.parametrize("name,data,kw", _cross_engine_cases(),
                         ids=lambda v: v if isinstance(v, str) else "")
def test_cross_risk_engine_codes_give_what_the_frames_give(monkeypatch, name, data, kw):
    """With missing scores dropped, both scores are binned as codes without making the binned
    frames; the table, and the caller's frame, are exactly those of the frames' path."""
    fast_data = data.copy()
    fast = gd.cross_risk(fast_data, ["s1", "s2"], "bad", **kw)
    monkeypatch.setattr(gd, "super_binning", lambda **k: ck.super_binning(**k))
    slow_data = data.copy()
    slow = gd.cross_risk(slow_data, ["s1", "s2"], "bad", **kw)
    pd.testing.assert_frame_equal(fast, slow, check_exact=True)
    pd.testing.assert_frame_equal(fast_data, slow_data, check_exact=True)
    pd.testing.assert_frame_equal(fast_data, data)


@pytest.mark.parametrize("kw", [
    {},
    {"include_missing": False, "metric_agg_func": "median"},
    {"grp_name": "seg", "withSummary": True, "ascending": False},
], ids=["defaults", "dropped, pandas aggregation", "segments"])
def test_custom_metrics_engine_codes_give_what_super_binning_gives(monkeypatch, kw):
    data = frame(n=2000, seed=5)
    data.loc[data.index % 11 == 0, "s1"] = np.nan
    args = dict(score="s1", nbins=5, eval_metrics=["income", "age"], **kw)
    fast_data = data.copy()
    fast = gd.get_gains_table_by_cust_metrics(fast_data, "bad", **args)
    monkeypatch.setattr(gd, "super_binning", lambda **k: ck.super_binning(**k))
    slow_data = data.copy()
    slow = gd.get_gains_table_by_cust_metrics(slow_data, "bad", **args)
    pd.testing.assert_frame_equal(fast, slow, check_exact=True)
    pd.testing.assert_frame_equal(fast_data, slow_data, check_exact=True)


def test_cross_risk_engine_codes_give_the_same_sums_on_many_rows(monkeypatch):
    """Rows split over several threads: the rows with a missing score, left in the arrays on
    the coded path, do not change how the cell sums are grouped."""
    rng = np.random.default_rng(4)
    n = 700_000
    data = pd.DataFrame({"s1": rng.random(n), "s2": rng.random(n), "bad": rng.integers(0, 2, n),
                         "amount": rng.lognormal(7, 1, n)})
    data.loc[rng.random(n) < 0.25, "s1"] = np.nan
    data.loc[rng.random(n) < 0.25, "s2"] = np.nan
    fast = gd.cross_risk(data.copy(), ["s1", "s2"], "bad", 4, agg_col="amount")
    monkeypatch.setattr(gd, "super_binning", lambda **k: ck.super_binning(**k))
    slow = gd.cross_risk(data.copy(), ["s1", "s2"], "bad", 4, agg_col="amount")
    pd.testing.assert_frame_equal(fast, slow, check_exact=True)
