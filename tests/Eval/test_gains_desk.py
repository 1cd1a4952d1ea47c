"""Gains_Desk gains tables: the per-bin table, its totals row and one-row summary, the score
source and its return codes, grouped tables on shared edges, tie and unique rates and
GainsTableCalculator."""
import math

import numpy as np
import pandas as pd
import pytest
from hypothesis import given, settings
from hypothesis import strategies as st

import Orvane.Core.Cutpoint_Kit as ck
import Orvane.Eval.Gains_Desk as gd

INF = math.inf
FIXED = [
    "MIN", "MAX", "N", "PROP", "PERF_CNT", "AVG_SCORE", "UNIQUE_SCORE", "AVG_BAD", "AVG_GOOD",
    "N_BAD", "N_GOOD", "LIFT", "BAD_PCT_IN_EACH_BIN", "GOOD_PCT_IN_EACH_BIN", "N_CUM_BAD",
    "N_CUM_GOOD", "CUM_BAD_PCT", "CUM_GOOD_PCT", "KS_PER_BIN", "TRUE_BAD_SHIFT",
    "RANK_ORDER_BUMP", "WOE", "IV",
]
SUMMARY = ["N_BUMP", "MIN_RISK_DEP", "MAX_RISK_DEP", "KS_IN_GAINS", "LIFT_IN_GAINS", "IV",
           "N_BINS"]


def scored(n=600, seed=0, missing_score=0.05, missing_target=0.0):
    rng = np.random.default_rng(seed)
    risk = rng.normal(size=n)
    y = (rng.random(n) < 1 / (1 + np.exp(-(risk - 1.5)))).astype(float)
    s = np.round(500 - 40 * risk + 30 * rng.normal(size=n))  # integer points: ties
    s[rng.random(n) < missing_score] = np.nan
    y[rng.random(n) < missing_target] = np.nan
    return pd.DataFrame({"score": s, "bad": y, "seg": rng.choice(["a", "b", "c"], size=n)})


def stepped(rates_by_score, rows=20):
    """Scores 1, 2, ... with `rows` rows each and the given bad rate per score value."""
    parts = []
    for s, rate in rates_by_score.items():
        bad = int(round(rate * rows))
        parts.append(pd.DataFrame({"score": float(s), "bad": [1] * bad + [0] * (rows - bad)}))
    return pd.concat(parts, ignore_index=True)


EDGES3 = [-INF, 1.5, 2.5, INF]


def oracle(data, ascending, **binning):
    """The gains table written out step by step with pandas, on the same bins."""
    b = ck.super_binning(data.copy(), "score", "bad", ascending=ascending, **binning)
    rows, keys = [], []
    for key, r in b.groupby(["_bin_num", "_bin_range"], dropna=False, sort=True):
        s, y = r["score"], r["bad"]
        perf = y.notna().sum()
        nb, ng = (y == 1).sum(), (y == 0).sum()
        rate = nb / perf if perf else 0.0
        rows.append(dict(MIN=s.min(), MAX=s.max(), N=len(r), PROP=len(r) / len(b),
                         PERF_CNT=perf, AVG_SCORE=s.mean(), UNIQUE_SCORE=s.nunique(),
                         AVG_BAD=rate, AVG_GOOD=ng / perf if perf else 0.0, N_BAD=nb,
                         N_GOOD=ng, LIFT=rate / b["bad"].mean()))
        keys.append(key)
    t = pd.DataFrame(rows, index=pd.MultiIndex.from_tuples(keys)).astype(float)
    t["BAD_PCT_IN_EACH_BIN"] = t.N_BAD / t.N_BAD.sum()
    t["GOOD_PCT_IN_EACH_BIN"] = t.N_GOOD / t.N_GOOD.sum()
    t["N_CUM_BAD"], t["N_CUM_GOOD"] = t.N_BAD.cumsum(), t.N_GOOD.cumsum()
    t["CUM_BAD_PCT"] = t.N_CUM_BAD / t.N_BAD.sum()
    t["CUM_GOOD_PCT"] = t.N_CUM_GOOD / t.N_GOOD.sum()
    t["KS_PER_BIN"] = (t.CUM_BAD_PCT - t.CUM_GOOD_PCT).abs()
    prev = t.AVG_BAD.shift(1)
    t["TRUE_BAD_SHIFT"] = t.AVG_BAD / prev - 1 if ascending else prev / t.AVG_BAD - 1
    t["RANK_ORDER_BUMP"] = (t.TRUE_BAD_SHIFT < 0).astype(np.int64)
    with np.errstate(divide="ignore"):
        t["WOE"] = np.log(t.BAD_PCT_IN_EACH_BIN / t.GOOD_PCT_IN_EACH_BIN)
    t["IV"] = (t.BAD_PCT_IN_EACH_BIN - t.GOOD_PCT_IN_EACH_BIN) * t.WOE
    return t


@pytest.mark.parametrize(
    "n, ascending, include_missing, missing_target, binning",
    [
        (600, False, True, 0.0, {}),
        (600, True, True, 0.1, {}),
        (600, False, False, 0.1, {"nbins": 5}),
        (600, True, True, 0.0, {"chi2_method": True, "nbins": 6}),
        (600, False, True, 0.0, {"equal_freq": False, "spec_values": [500.0]}),
        # enough rows for the threaded pass and the radix sort of every bin
        (300_000, False, True, 0.02, {}),
    ],
)
def test_table_matches_the_step_by_step_table(n, ascending, include_missing, missing_target,
                                              binning):
    data = scored(n, missing_target=missing_target)
    got = gd.get_gains_table(data.copy(), "bad", score="score", ascending=ascending,
                             include_missing=include_missing, **binning)
    want = oracle(data, ascending, include_missing=include_missing, **binning)
    assert list(got.columns) == FIXED
    assert list(got.index.names) == ["_bin_num", "_bin_range"]
    assert list(got.index) == list(want.index)
    # the index is the one MultiIndex.from_tuples makes of its pairs: levels, their dtypes, codes
    ref = pd.MultiIndex.from_tuples(list(got.index), names=got.index.names)
    assert got.index.equals(ref) and got.index.names == ref.names
    for mine, theirs in zip(got.index.levels, ref.levels):
        assert mine.equals(theirs) and mine.dtype == theirs.dtype
    for mine, theirs in zip(got.index.codes, ref.codes):
        assert np.array_equal(mine, theirs) and mine.dtype == theirs.dtype
    assert got["RANK_ORDER_BUMP"].dtype == np.int64
    assert (got.drop(columns="RANK_ORDER_BUMP").dtypes == np.float64).all()
    pd.testing.assert_frame_equal(got, want, check_names=False, rtol=1e-9, check_index_type=False)


def test_bin_numbers_and_labels_follow_the_order():
    data = stepped({1: 0.1, 2: 0.2, 3: 0.3})
    down = gd.get_gains_table(data, "bad", score="score", nbins=EDGES3)
    up = gd.get_gains_table(data, "bad", score="score", nbins=EDGES3, ascending=True,
                            include_missing=False)
    assert list(down.index) == [(0, "(inf, 2.5]"), (1, "(2.5, 1.5]"), (2, "(1.5, -inf]")]
    assert list(up.index) == [(1, "(-inf, 1.5]"), (2, "(1.5, 2.5]"), (3, "(2.5, inf]")]
    assert down["MIN"].tolist() == [3.0, 2.0, 1.0]


@pytest.mark.parametrize(
    "ascending, rates, shift, bumps",
    [
        # rates down the table; the higher-score bin's rate over the lower one's, minus 1
        (False, {3: 0.30, 2: 0.20, 1: 0.25}, [math.nan, 0.5, -0.2], [0, 0, 1]),
        (True, {1: 0.20, 2: 0.30, 3: 0.25}, [math.nan, 0.5, 0.25 / 0.3 - 1], [0, 0, 1]),
        (True, {1: 0.0, 2: 0.0, 3: 0.5}, [math.nan, math.nan, INF], [0, 0, 0]),
        (True, {1: 0.5, 2: 0.0, 3: 0.5}, [math.nan, -1.0, INF], [0, 1, 0]),
    ],
)
def test_bad_rate_shift_and_rank_order_bumps(ascending, rates, shift, bumps):
    t = gd.get_gains_table(stepped(rates), "bad", score="score", nbins=EDGES3,
                           ascending=ascending)
    np.testing.assert_allclose(t["TRUE_BAD_SHIFT"], shift)
    assert t["RANK_ORDER_BUMP"].tolist() == bumps


def test_bin_without_known_target_and_table_without_bads():
    data = stepped({1: 0.0, 2: 0.0, 3: 0.0})
    data.loc[data.score == 2, "bad"] = np.nan
    t = gd.get_gains_table(data, "bad", score="score", nbins=EDGES3)
    mid = t.iloc[1]
    assert (mid.PERF_CNT, mid.AVG_BAD, mid.AVG_GOOD, mid.N) == (0.0, 0.0, 0.0, 20.0)
    assert t["BAD_PCT_IN_EACH_BIN"].isna().all() and t["LIFT"].isna().all()


def test_totals_row():
    data = scored(missing_target=0.1)
    t = gd.get_gains_table(data, "bad", score="score", withSummary=True,
                           add_func=lambda r: pd.Series({"X": r["score"].max()}))
    bins, total = t.iloc[:-1], t.iloc[-1]
    assert t.index[-1] == ("Grand Summary", "")
    assert list(t.index.names) == ["_bin_num", "_bin_range"]
    expect = {
        "MIN": data.score.min(), "MAX": data.score.max(), "N": len(data), "PROP": 1.0,
        "PERF_CNT": data.bad.notna().sum(), "AVG_SCORE": data.score.mean(),
        "UNIQUE_SCORE": data.score.nunique(), "AVG_BAD": data.bad.mean(),
        "AVG_GOOD": 1 - data.bad.mean(), "N_BAD": data.bad.sum(), "N_GOOD": (data.bad == 0).sum(),
        "LIFT": 1.0, "BAD_PCT_IN_EACH_BIN": 1.0, "GOOD_PCT_IN_EACH_BIN": 1.0,
        "N_CUM_BAD": data.bad.sum(), "CUM_BAD_PCT": 1.0, "KS_PER_BIN": bins.KS_PER_BIN.max(),
        "TRUE_BAD_SHIFT": 1.0, "RANK_ORDER_BUMP": bins.RANK_ORDER_BUMP.sum(),
        "WOE": bins.WOE.mean(), "IV": bins.IV.sum(),
    }
    for col, value in expect.items():
        assert total[col] == pytest.approx(value), col
    assert math.isnan(total["X"])
    assert t["RANK_ORDER_BUMP"].dtype == np.int64


def test_summary_and_the_infinite_iv_of_a_bin_without_goods():
    data = stepped({1: 0.2, 2: 0.1, 3: 1.0})
    table = gd.get_gains_table(data, "bad", score="score", nbins=EDGES3, withSummary=True)
    assert math.isinf(table.loc[("Grand Summary", ""), "IV"])
    s = gd.get_gains_table(data, "bad", score="score", nbins=EDGES3, retSummary=True,
                           withSummary=True)
    assert list(s.columns) == SUMMARY and list(s.index) == [0]
    bins = table.iloc[:-1]
    row = s.iloc[0]
    assert row.N_BINS == 3 and s.N_BINS.dtype == np.int64 and s.N_BUMP.dtype == np.int64
    assert row.N_BUMP == bins.RANK_ORDER_BUMP.sum()
    assert row.IV == pytest.approx(bins.IV.replace(INF, 0).sum())
    assert row.MAX_RISK_DEP == round(bins.TRUE_BAD_SHIFT.max(), 4)
    assert row.KS_IN_GAINS == np.round(bins.KS_PER_BIN.max(), 4)


def test_summary_rounds_to_four_places_and_skips_missing_shifts():
    # rates 0.30 then 0.35 (ascending): shift 0.1666..., summarised as 0.1667
    s = gd.get_gains_table(stepped({1: 0.30, 2: 0.35}, rows=40), "bad", score="score",
                           nbins=[-INF, 1.5, INF], ascending=True, retSummary=True)
    assert s.MIN_RISK_DEP[0] == s.MAX_RISK_DEP[0] == 0.1667
    one = gd.get_gains_table(stepped({1: 0.2}), "bad", score="score", nbins=[-INF, INF],
                             retSummary=True)
    assert math.isnan(one.MIN_RISK_DEP[0]) and one.N_BUMP[0] == 0 and one.N_BINS[0] == 1


@pytest.mark.parametrize("include_missing, key", [(True, (0, "Missing")), (False, (1, "All"))])
def test_entirely_missing_score_is_one_bin(include_missing, key):
    data = pd.DataFrame({"score": [np.nan] * 4, "bad": [1, 0, 0, 1]})
    t = gd.get_gains_table(data, "bad", score="score", include_missing=include_missing)
    assert list(t.index) == [key]
    assert t.N.iloc[0] == 4 and t[["MIN", "MAX", "AVG_SCORE"]].isna().all(axis=None)


def test_unique_scores_count_zero_signs_once():
    data = pd.DataFrame({"score": [0.0, -0.0, 1.0, 1.0, np.nan, 2.0], "bad": [1, 0, 1, 0, 1, 0]})
    t = gd.get_gains_table(data, "bad", score="score", nbins=[-INF, INF], withSummary=True)
    assert t.UNIQUE_SCORE.tolist() == [3.0, 3.0]


def test_add_func_gets_each_bins_rows():
    data = stepped({1: 0.1, 2: 0.2, 3: 0.3})
    data["amount"] = np.arange(len(data), dtype=float)
    seen = []

    def extra(rows):
        seen.append(sorted(rows.columns))
        return pd.Series({"AMT": rows.amount.sum(), "CNT": len(rows)})

    t = gd.get_gains_table(data, "bad", score="score", nbins=EDGES3, add_func=extra)
    assert list(t.columns) == FIXED + ["AMT", "CNT"]
    assert t.AMT.tolist() == [data.amount[data.score == s].sum() for s in (3, 2, 1)]
    assert seen[0] == sorted(["score", "bad", "amount", "_bin_num", "_bin_range"])
    # the summary is taken after the join: still one row per bin
    s = gd.get_gains_table(data, "bad", score="score", nbins=EDGES3, add_func=extra,
                           retSummary=True)
    assert s.N_BINS[0] == 3


class Model:
    """predict_proba over the named columns; counts its calls."""

    def __init__(self):
        self.calls = 0

    def predict_proba(self, x):
        self.calls += 1
        p = 1 / (1 + np.exp(-(x.to_numpy() @ np.arange(1, x.shape[1] + 1))))
        return np.column_stack([1 - p, p])


@pytest.mark.parametrize(
    "score, model, varlist, code",
    [(None, None, None, -1), (None, None, ["f1"], -2), (None, Model(), None, -3)],
)
def test_return_codes_without_a_score_source(score, model, varlist, code):
    data = scored()
    before = data.copy()
    assert gd.get_gains_table(data, "bad", score=score, model=model, varlist=varlist) == code
    pd.testing.assert_frame_equal(data, before)


def test_grouped_call_without_a_score_source_raises():
    with pytest.raises(ValueError, match="No score source"):
        gd.get_gains_table(scored(), "bad", grp_name="seg", model=Model())


def test_model_score_is_written_into_the_callers_frame_only_without_segments():
    data = scored()
    data["f1"], data["f2"] = np.linspace(-1, 1, len(data)), np.cos(np.arange(len(data)))
    m = Model()
    t = gd.get_gains_table(data, "bad", model=m, varlist=["f1", "f2"])
    assert "_mdl_scr" in data and m.calls == 1
    np.testing.assert_allclose(data["_mdl_scr"], m.predict_proba(data[["f1", "f2"]])[:, 1])
    assert t.N.sum() == len(data)
    fresh = data.drop(columns=["_mdl_scr", "_bin_num", "_bin_range"])
    gd.get_gains_table(fresh, "bad", model=m, varlist=("f1", "f2"), grp_name="seg",
                       min_data_size=1)
    assert "_mdl_scr" not in fresh and "_bin_num" not in fresh


@pytest.mark.parametrize("call", [
    lambda d, m: gd.get_gains_table(d, "bad", model=m, varlist=["f1", "f2x"]),
    lambda d, m: gd.get_gains_table(d, "bad", model=m, varlist=["f1", "f2x"], grp_name="seg",
                                    min_data_size=1),
    lambda d, m: gd.get_gains_table_by_cust_metrics(d, "bad", model=m, varlist=["f1", "f2x"],
                                                    eval_metrics=["score"]),
    lambda d, m: gd.GainsTableCalculator(d, "bad", model=m, varlist=["f1", "f2x"]).calculate(),
], ids=["table", "segments", "custom", "calculator"])
def test_a_feature_the_frame_lacks_is_named_where_the_model_reads_it(call):
    """The model's features are read only when the model gives the score, so the door leaves
    them to the table; it names the missing one as the door names a column (pandas' "['f2x']
    not in index" named neither the argument nor the frame)."""
    data = scored().assign(f1=0.5)
    m = Model()
    with pytest.raises(KeyError) as e:
        call(data, m)
    assert e.value.args[0] == "varlist 'f2x' is not a column of data"
    assert m.calls == 0 and "_mdl_scr" not in data


def test_a_feature_held_twice_is_named():
    data = scored().assign(f1=0.5)
    data = pd.concat([data, data[["f1"]]], axis=1)
    with pytest.raises(ValueError, match=r"^data has more than one column labelled 'f1'$"):
        gd.get_gains_table(data, "bad", model=Model(), varlist=["f1"])


def test_score_column_wins_over_the_model():
    m = Model()
    t = gd.get_gains_table(scored(), "bad", score="score", model=m, varlist=["nope"])
    assert m.calls == 0 and t.N.sum() == 600


@pytest.mark.parametrize("include_missing, changed", [(True, True), (False, False)])
def test_bin_columns_land_in_the_callers_frame_only_with_missing_rows_kept(include_missing,
                                                                            changed):
    data = scored()
    gd.get_gains_table(data, "bad", score="score", include_missing=include_missing)
    assert ("_bin_num" in data and "_bin_range" in data) == changed


def test_errors_name_the_missing_column_and_bad_keywords():
    with pytest.raises(KeyError, match="nope"):
        gd.get_gains_table(scored(), "bad", score="nope")
    with pytest.raises(TypeError, match=r"^get_gains_table\(\) got an unexpected keyword "
                                        r"argument 'bins'$"):
        gd.get_gains_table(scored(), "bad", score="score", bins=3)
    with pytest.raises(TypeError, match=r"missing 1 required positional argument: 'dep'"):
        gd.get_gains_table(scored())


# ---- grouped tables ---------------------------------------------------------------


def segmented(sizes, seed=1):
    """Segments named by `sizes` keys with that many rows each, shuffled."""
    parts = []
    for i, (name, n) in enumerate(sizes.items()):
        d = scored(n, seed=seed + i, missing_score=0.0)
        d["seg"] = [name] * n
        parts.append(d)
    return pd.concat(parts, ignore_index=True).sample(frac=1, random_state=seed)


def test_segments_in_order_with_the_size_floor():
    data = segmented({"c": 150, "a": 100, "b": 99})
    t = gd.get_gains_table(data, "bad", score="score", grp_name="seg")
    assert list(t.columns) == FIXED + ["seg"]
    assert list(dict.fromkeys(t.seg)) == ["a", "c"]
    assert t.groupby("seg").N.sum().to_dict() == {"a": 100, "c": 150}
    assert list(t.index.names) == ["_bin_num", "_bin_range"]


def test_later_segments_are_cut_at_the_first_segments_edges():
    data = segmented({"a": 300, "b": 300, "c": 300})
    t = gd.get_gains_table(data, "bad", score="score", grp_name="seg", nbins=5)
    first = set(t[t.seg == "a"].index)
    for s in ("b", "c"):
        assert set(t[t.seg == s].index) <= first
    own = gd.get_gains_table(data, "bad", score="score", grp_name="seg", nbins=5,
                             sync_range=False)
    alone = gd.get_gains_table(data[data.seg == "b"].copy(), "bad", score="score", nbins=5)
    pd.testing.assert_frame_equal(own[own.seg == "b"].drop(columns="seg"), alone)


def test_chi2_edges_shared_with_first_pass_brackets():
    data = segmented({"a": 400, "b": 300})
    t = gd.get_gains_table(data, "bad", score="score", grp_name="seg", chi2_method=True,
                           ascending=True, nbins=4, init_equi_bins=20)
    a_labels = t[t.seg == "a"].index.get_level_values(1)
    b_labels = t[t.seg == "b"].index.get_level_values(1)
    assert all(lab.startswith("[") for lab in a_labels)
    assert all(lab.startswith("(") and lab.endswith("]") for lab in b_labels)


def test_whole_group_edges_for_summaries():
    data = segmented({"a": 300, "b": 300})
    whole = gd.get_gains_table(data.copy(), "bad", score="score", nbins=4)
    edges = sorted(set(ck.get_bin_range_list(whole.reset_index())) | {-INF, INF})
    got = gd.get_gains_table(data.copy(), "bad", score="score", grp_name="seg", nbins=4,
                             retSummary=True, wholeGroup=True, grp_colname="segment")
    assert list(got.columns) == SUMMARY + ["segment"] and list(got.index) == [0, 0]
    seg_b = data[data.seg == "b"].copy()
    want_b = gd.get_gains_table(seg_b, "bad", score="score", nbins=edges, equal_freq=False,
                                retSummary=True)
    pd.testing.assert_frame_equal(got.iloc[[1]].drop(columns="segment"), want_b)


def test_no_segment_big_enough_gives_an_empty_frame_with_the_columns():
    data = segmented({"a": 20, "b": 30})
    t = gd.get_gains_table(data, "bad", score="score", grp_name="seg", withSummary=True)
    assert t.empty and list(t.columns) == FIXED + ["seg"]
    assert list(t.index.names) == ["_bin_num", "_bin_range"]
    s = gd.get_gains_table(data, "bad", score="score", grp_name="seg", retSummary=True)
    assert s.empty and list(s.columns) == SUMMARY + ["seg"]


def test_grouped_tables_have_no_totals_row_and_missing_segment_comes_last():
    data = segmented({"x": 120, "y": 120})
    data["seg"] = data["seg"].where(data.seg == "x", None)
    t = gd.get_gains_table(data, "bad", score="score", grp_name="seg", withSummary=True)
    assert "Grand Summary" not in t.index.get_level_values(0)
    assert t.seg.iloc[0] == "x" and pd.isna(t.seg.iloc[-1])
    assert t.N.sum() == 240


@settings(derandomize=True, max_examples=25, deadline=None)
@given(st.lists(st.text(min_size=0, max_size=6), min_size=1, max_size=4, unique=True))
def test_any_segment_text_is_taken_as_it_is(names):
    # quotes, dots, spaces, empty text: taken by value, never parsed
    data = segmented({name: 12 for name in names})
    t = gd.get_gains_table(data, "bad", score="score", grp_name="seg", min_data_size=12,
                           nbins=2, sync_range=False)
    assert t.groupby("seg").N.sum().to_dict() == {name: 12 for name in names}
    assert list(dict.fromkeys(t.seg)) == sorted(names)


# ---- tie rates and the calculator -------------------------------------------------


@pytest.mark.parametrize(
    "values, tie, unique",
    [([1, 1, 2], 1 - 2 / 3, 2 / 3), ([np.nan, np.nan, 5, 6], 0.25, None), ([7, 8, 9], 0.0, 1.0),
     ([7, 7, 7, 7], 0.75, 0.25)],
)
def test_tie_and_unique_rates(values, tie, unique):
    frame = pd.DataFrame({"s": values})
    assert gd.tie_score_rate(frame, "s") == pytest.approx(tie)
    if unique is not None:
        assert gd.score_unique_rate(None, values) == pytest.approx(unique)


def test_rates_of_nothing_divide_by_zero_and_say_so():
    with pytest.raises(ZeroDivisionError, match="^tie_score_rate: `data` has no rows"):
        gd.tie_score_rate(pd.DataFrame({"s": []}), "s")
    with pytest.raises(ZeroDivisionError, match="^score_unique_rate: `score` holds no values"):
        gd.score_unique_rate(None, [])


def test_calculator_forwards_its_current_settings():
    data = scored()
    calc = gd.GainsTableCalculator(data, "bad")
    assert calc.calculate() == -1
    assert calc.spec_values == [] and calc.ascending is False and calc.data is data
    calc.score = "score"
    calc.nbins = 3
    t = calc.calculate(withSummary=True)
    pd.testing.assert_frame_equal(
        t, gd.get_gains_table(data, "bad", nbins=3, score="score", withSummary=True))
    s = calc.calculate(grp_name="seg", min_data_size=1, retSummary=True)
    assert list(s.seg) == ["a", "b", "c"]
    with pytest.raises(TypeError, match=r"GainsTableCalculator.calculate\(\) got an unexpected"):
        calc.calculate(nbins=3)


def test_names_bound_at_load_are_looked_up_when_called(monkeypatch):
    import Orvane.Core.utils as utils
    import Orvane.Eval.score_curves as sc

    assert gd.super_binning is ck.super_binning and gd.get_bin_range_list is ck.get_bin_range_list
    assert gd.calc_woe is utils.calc_woe and gd.calc_iv is utils.calc_iv
    assert gd.load_model is utils.load_model and gd.evaluate_performance is sc.evaluate_performance
    seen = []

    def woe(data, bad_pct, good_pct):
        seen.append((list(data.columns)[-1], bad_pct, good_pct))
        return pd.Series(7.0, index=data.index)

    monkeypatch.setattr(gd, "calc_woe", woe)
    t = gd.get_gains_table(scored(), "bad", score="score", nbins=3)
    assert (t.WOE == 7.0).all()
    assert seen == [("RANK_ORDER_BUMP", "BAD_PCT_IN_EACH_BIN", "GOOD_PCT_IN_EACH_BIN")]


def _engine_path_cases():
    base = scored(n=3000, seed=7, missing_score=0.08, missing_target=0.03)
    special = base.assign(score=base.score.where(np.arange(len(base)) % 17 != 0, -999.0))
    ints = scored(n=3000, seed=8, missing_score=0.0).assign(
        score=lambda d: d.score.astype("int64"), bad=lambda d: d.bad.astype(bool))
    return [
        ("defaults", base, {}),
        ("missing dropped", base, {"include_missing": False}),
        ("ascending, dropped", base, {"include_missing": False, "ascending": True}),
        ("special values", special, {"spec_values": [-999.0], "nbins": 6}),
        ("edge list", base, {"nbins": [-INF, 420.0, 500.0, 560.0, INF], "include_missing": False}),
        ("capped bins", base.head(120), {"nbins": 30, "min_bin_prop": 0.1}),
        ("int score, bool target", ints, {"include_missing": False}),
        ("all missing", base.assign(score=np.nan), {}),
        ("all missing, dropped", base.assign(score=np.nan), {"include_missing": False}),
        ("equal width, summary row", base, {"equal_freq": False, "withSummary": True}),
        ("summary, dropped", base, {"retSummary": True, "include_missing": False}),
        ("add_func", base, {"add_func": lambda r: pd.Series({"seg_a": (r.seg == "a").mean()})}),
        ("segments", base, {"grp_name": "seg", "nbins": 5}),
        ("segments, own edges, dropped", base,
         {"grp_name": "seg", "sync_range": False, "include_missing": False}),
        ("segments, summaries on whole-frame edges", base,
         {"grp_name": "seg", "retSummary": True, "wholeGroup": True}),
        ("int segments, one too small", base.assign(seg=base.index % 7 + 3 * (base.index < 20)),
         {"grp_name": "seg", "min_data_size": 25}),
        ("segments, add_func", base,
         {"grp_name": "seg", "add_func": lambda r: pd.Series({"n2": 2.0 * len(r)})}),
    ]


@pytest.mark.parametrize("name,data,kw", _engine_path_cases(), ids=lambda v: v if isinstance(v, str) else "")
def test_engine_codes_give_what_super_binning_gives(monkeypatch, name, data, kw):
    """The bins read as codes from the binning engine give the table (and leave the caller's
    frame) exactly as super_binning's written bin columns read back do."""
    fast_data = data.copy()
    fast = gd.get_gains_table(fast_data, "bad", score="score", **kw)
    # Any other bound super_binning is called as it is: the written columns are read back.
    monkeypatch.setattr(gd, "super_binning", lambda **k: ck.super_binning(**k))
    slow_data = data.copy()
    slow = gd.get_gains_table(slow_data, "bad", score="score", **kw)
    pd.testing.assert_frame_equal(fast, slow, check_exact=True)
    pd.testing.assert_frame_equal(fast_data, slow_data, check_exact=True)


@pytest.mark.parametrize("kw", [{"include_missing": False}, {"grp_name": "seg"}])
def test_engine_codes_give_the_same_sums_on_many_rows(monkeypatch, kw):
    """Rows split over several threads: the rows left out (missing scores) or gathered (a
    segment's rows) do not change how the sums are grouped, so AVG_SCORE keeps every bit."""
    rng = np.random.default_rng(9)
    n = 600_000
    s = rng.random(n) * 1000
    s[rng.random(n) < 0.3] = np.nan
    data = pd.DataFrame({"score": s, "bad": (rng.random(n) < 0.1).astype(int),
                         "seg": np.repeat(["a", "b"], n // 2)})
    fast = gd.get_gains_table(data.copy(), "bad", score="score", min_data_size=1, **kw)
    monkeypatch.setattr(gd, "super_binning", lambda **k: ck.super_binning(**k))
    slow = gd.get_gains_table(data.copy(), "bad", score="score", min_data_size=1, **kw)
    pd.testing.assert_frame_equal(fast, slow, check_exact=True)


@pytest.mark.parametrize("kw", [{}, {"include_missing": False}])
def test_engine_codes_keep_binning_errors(monkeypatch, kw):
    data = scored(n=400)
    kw = dict(kw, nbins=[0.2, 0.5, 0.8])  # scores outside the outer edges lie in no bin
    with pytest.raises(ValueError) as fast:
        gd.get_gains_table(data.copy(), "bad", score="score", **kw)
    monkeypatch.setattr(gd, "super_binning", lambda **k: ck.super_binning(**k))
    with pytest.raises(ValueError) as slow:
        gd.get_gains_table(data.copy(), "bad", score="score", **kw)
    assert str(fast.value) == str(slow.value)


@pytest.mark.parametrize("distinct", [50, None], ids=["few scores", "every score distinct"])
def test_unique_scores_on_many_rows(distinct):
    """Distinct scores per bin and overall, whether they are few (counted in small sets on
    the way) or one per row (counted bin by bin), with rows split over several threads."""
    rng = np.random.default_rng(3)
    n = 400_000
    s = rng.random(n) if distinct is None else rng.integers(0, distinct, n) / 7.0
    s[::97] = np.nan
    data = pd.DataFrame({"score": s, "bad": (rng.random(n) < 0.1).astype(int)})
    t = gd.get_gains_table(data, "bad", score="score", nbins=4, withSummary=True)
    want = data.groupby("_bin_num", sort=True)["score"].nunique().tolist()  # bins written

    assert t.UNIQUE_SCORE.tolist() == want + [data.score.nunique()]
