"""cross_risk against pandas' own crosstab: the same values, dtypes and shapes, whichever way
the tables are counted (natively or by pandas), margins and the ratio form included."""
import numpy as np
import pandas as pd
import pytest
from hypothesis import HealthCheck, given, settings
from hypothesis import strategies as st

import Orvane.Core.Cutpoint_Kit as ck
import Orvane.Eval.Gains_Desk as gd

MARGIN = "Total_Avg_Risk"


def _each(v, i):
    return v[i] if isinstance(v, list) else v


def crosstab_table(data, score_list, dep, nbins, agg_col=None, precision=5, min_bin_prop=0.05,
                   include_missing=False, equal_freq=True, binning_numeric=(True, True),
                   agg_func="mean"):
    """The cross-risk table built step by step: super_binning for each score (or its values
    copied), then pandas.crosstab for every block, ratios and shares by pandas arithmetic."""
    if agg_col is None:
        agg_col = dep
    ratio = gd._parse_ratio_agg(agg_col, agg_func)
    regular = gd._parse_regular_agg(agg_func) if ratio is None else None
    w = data
    for i in (0, 1):
        s, num, rng = score_list[i], f"_bin_num{i + 1}", f"_bin_range{i + 1}"
        if pd.api.types.is_numeric_dtype(w[s]) and binning_numeric[i]:
            w = ck.super_binning(data=w, score=s, dep=dep, nbins=_each(nbins, i),
                                 precision=_each(precision, i),
                                 min_bin_prop=_each(min_bin_prop, i),
                                 include_missing=include_missing, equal_freq=equal_freq,
                                 bin_colnames=(num, rng), ascending=True)
        else:
            w[num] = w[s]
            w[rng] = w[s]
    s1, s2 = score_list[:2]

    def ct(frame, values, func, margins):
        return pd.crosstab(index=[frame._bin_num1, frame._bin_range1],
                           columns=[frame._bin_num2, frame._bin_range2], values=frame[values],
                           aggfunc=func, rownames=[s1, s1], colnames=[s2, s2], margins=True,
                           margins_name=margins)

    def share(counts):
        total = counts.iloc[-1, -1] if counts.shape[0] and counts.shape[1] else 0
        return counts * np.nan if pd.isna(total) or total == 0 else counts / total

    if ratio is not None:
        margins = ratio.get("margins_name", MARGIN)
        a = w.copy()
        if ratio["valid_only"]:
            n, d = a[ratio["numerator"]], a[ratio["denominator"]]
            a = a[n.notna() & d.notna() & (d != 0)].copy()
        out = (ct(a, ratio["numerator"], ratio["numerator_agg"], margins)
               / ct(a, ratio["denominator"], ratio["denominator_agg"], margins).replace(0, np.nan))
        if not pd.isna(ratio["zero_division"]):
            out = out.fillna(ratio["zero_division"])
        if not (ratio["return_count"] or ratio["return_count_pct"]):
            return out
        counts = ct(a, ratio.get("count_col", ratio["numerator"]), "count", margins)
        blocks = {ratio["ratio_name"]: out}
        if ratio["return_count"]:
            blocks[ratio["count_name"]] = counts
        if ratio["return_count_pct"]:
            blocks[ratio["count_pct_name"]] = share(counts)
        return pd.concat(blocks, axis=1)
    func = agg_func if regular is None else regular["func"]
    margins = MARGIN if regular is None else regular["margins_name"]
    res = ct(w, agg_col, func, margins)
    if regular is None or not regular["return_count_pct"]:
        return res
    if isinstance(func, list) and regular["count_func_name"] in res.columns.get_level_values(0):
        counts = res[regular["count_func_name"]]
    else:
        counts = ct(w, agg_col, "count", margins)
    shares = share(counts)
    if isinstance(func, list):
        return pd.concat([res, pd.concat({regular["count_pct_name"]: shares}, axis=1)], axis=1)
    return pd.concat({regular.get("func_name", func): res, regular["count_pct_name"]: shares},
                     axis=1)


def assert_same_as_crosstab(data, nbins=4, **kw):
    want = crosstab_table(data.copy(), ["s1", "s2"], "bad", nbins, **kw)
    got = gd.cross_risk(data.copy(), ["s1", "s2"], "bad", nbins, **kw)
    pd.testing.assert_frame_equal(got, want, rtol=1e-12)  # dtypes, labels and shape exactly
    return got


def accounts(n=300, seed=0):
    rng = np.random.default_rng(seed)
    return pd.DataFrame({
        "s1": np.round(rng.normal(600, 50, n)),
        "s2": np.round(rng.normal(size=n), 3),
        "bad": (rng.random(n) < 0.3).astype(np.int64),
        "age": rng.integers(20, 70, n),
        "age32": rng.integers(20, 70, n).astype(np.int32),
        "small": rng.integers(0, 5, n).astype(np.uint8),
        "f32": rng.random(n).astype(np.float32),
        "flag": rng.random(n) < 0.5,
        "income": np.round(rng.lognormal(8, 0.5, n), 2),
        "loss": np.where(rng.random(n) < 0.3, 0.0, rng.random(n) * 100),
        "limit": rng.choice([0.0, 50.0, 100.0, 200.0], n),
        "grade": rng.choice(list("ABC"), n),
    })


def with_empty_pair(d):
    """Equal-width bins of s2 where the top bin meets only the top s1 rows: every other s2
    column is full, that one has empty pairs of bins."""
    top = d.s1 >= d.s1.quantile(0.75)
    return d.assign(s2=np.where(top & (np.arange(len(d)) % 2 == 0), 100.0,
                                d.s2.abs().clip(upper=1.0)))


RATIO = {"func": "ratio", "numerator": "loss", "denominator": "limit"}
FRAMES = {
    "full": accounts(),
    "empty pairs": with_empty_pair(accounts()),
    "no rows": accounts().iloc[:0],
    "one row": accounts().iloc[:1],
    "missing values": with_empty_pair(accounts()).assign(
        income=lambda d: d.income.where(d.index % 7 != 0)),
}


@pytest.mark.parametrize("frame", list(FRAMES), ids=str)
@pytest.mark.parametrize("col", ["bad", "age", "age32", "small", "f32", "flag", "income"])
@pytest.mark.parametrize("func", ["mean", "sum", "count", "min", "max", ["count", "sum"]],
                         ids=str)
def test_regular_tables_are_crosstabs(frame, col, func):
    assert_same_as_crosstab(FRAMES[frame], agg_col=col, agg_func=func, equal_freq=False)


@pytest.mark.parametrize("frame", list(FRAMES), ids=str)
@pytest.mark.parametrize("agg_func", [
    RATIO, dict(RATIO, return_count=True), dict(RATIO, return_count_pct=True),
    dict(RATIO, return_count=True, valid_only=False), dict(RATIO, zero_division=0,
                                                           return_count=True),
    dict(RATIO, numerator="age", denominator="small", return_count=True, margins_name="ALL"),
    {"func": "sum", "return_count_pct": True}, {"func": ["count", "mean"],
                                                "return_count_pct": True},
], ids=str)
def test_ratio_and_dict_forms_are_crosstabs(frame, agg_func):
    assert_same_as_crosstab(FRAMES[frame], agg_col="age", agg_func=agg_func, equal_freq=False)


def test_empty_pair_turns_every_score2_column_to_float_but_not_the_total():
    """pandas fills the empty pairs with NaN across the whole block of the second score's
    columns; the total column keeps int64. The native count used to keep int64 in the full
    columns (also the "N" block of the ratio form)."""
    data = with_empty_pair(accounts())
    t = assert_same_as_crosstab(data, agg_col="age", agg_func="sum", equal_freq=False)
    assert t.isna().any().any()
    assert (t.dtypes.iloc[:-1] == np.float64).all() and t.dtypes.iloc[-1] == np.int64
    r = assert_same_as_crosstab(data, agg_func=dict(RATIO, return_count=True), equal_freq=False)
    assert (r["N"].dtypes.iloc[:-1] == np.float64).all() and r["N"].dtypes.iloc[-1] == np.int64
    full = assert_same_as_crosstab(accounts(), agg_col="age", agg_func="sum")
    assert (full.dtypes == np.int64).all()


@pytest.mark.parametrize("data, agg_func", [
    (accounts().iloc[:0], "mean"),
    (accounts().iloc[:0], ["count", "mean"]),
    (accounts().assign(limit=0.0), dict(RATIO, return_count=True, return_count_pct=True)),
    (accounts().assign(limit=0.0), RATIO),
], ids=["empty frame", "empty frame, list", "valid_only drops all, counts", "valid_only drops all"])
def test_no_row_entering_gives_crosstabs_empty_table(data, agg_func):
    t = assert_same_as_crosstab(data, agg_func=agg_func)
    assert t.shape == (0, 0)


@pytest.mark.parametrize("name, data, kw", [
    ("text score", accounts().assign(s1=lambda d: d.grade), {}),
    ("text and numbers", accounts().assign(
        s1=lambda d: np.where(d.index % 3 == 0, 1, d.grade).astype(object)), {}),
    ("booleans used directly", accounts().assign(s1=lambda d: d.flag),
     {"binning_numeric": [False, True]}),
    ("numbers used directly, some missing",
     accounts().assign(s1=lambda d: d.age.where(d.index % 5 != 0).astype(float)),
     {"binning_numeric": [False, True]}),
    ("missing scores binned", accounts().assign(s2=lambda d: d.s2.where(d.index % 9 != 0)),
     {"include_missing": True, "agg_col": "age", "agg_func": "sum"}),
    ("one bin across", accounts().assign(s2=1.0), {"agg_func": "count"}),
    ("second score all missing: one bin of every row", accounts().assign(s2=np.nan),
     {"agg_col": "age", "agg_func": "sum"}),
    ("infinite values", accounts().assign(
        income=lambda d: d.income.where(d.index % 50 != 0, np.inf).where(d.index % 51 != 1,
                                                                            -np.inf)),
     {"agg_col": "income", "agg_func": ["mean", "sum"]}),
    ("aggregation pandas does", accounts(), {"agg_func": "median"}),
    ("a bin column aggregated", accounts(), {"agg_col": "_bin_num1", "agg_func": "count"}),
    ("stale bin column in the frame", accounts().assign(_bin_num1=5),
     {"agg_col": "_bin_num1", "agg_func": "sum"}),
    ("count column with missing values", accounts().assign(
        age=lambda d: d.age.where(d.index % 4 != 0)), {"agg_func": dict(RATIO, count_col="age",
                                                                         return_count=True)}),
], ids=lambda v: v if isinstance(v, str) else "")
@pytest.mark.filterwarnings("ignore:invalid value encountered:RuntimeWarning")  # inf - inf
def test_other_inputs_are_crosstabs(name, data, kw):
    assert_same_as_crosstab(data, nbins=3, **kw)


VALUE_DTYPES = ["int64", "float64", "int32", "uint8", "float32", "bool"]
FUNCS = ["mean", "sum", "count", "min", "max", ["count", "mean"], ["sum", "max"]]


@st.composite
def small_accounts(draw):
    n = draw(st.integers(0, 40))
    ints = st.integers(0, 4)
    dtype = draw(st.sampled_from(VALUE_DTYPES))
    s1 = draw(st.lists(st.one_of(ints, st.just(None)), min_size=n, max_size=n))
    s2 = draw(st.lists(st.one_of(ints, st.just(None)), min_size=n, max_size=n))
    bad = draw(st.lists(st.integers(0, 1), min_size=n, max_size=n))
    vals = draw(st.lists(st.integers(-3, 9), min_size=n, max_size=n))
    num = draw(st.lists(st.sampled_from([0.0, 1.5, 3.0]), min_size=n, max_size=n))
    den = draw(st.lists(st.sampled_from([0.0, 2.0, 4.0]), min_size=n, max_size=n))
    return pd.DataFrame({
        "s1": pd.Series(s1, dtype="float64"), "s2": pd.Series(s2, dtype="float64"),
        "bad": np.array(bad, dtype=np.int64), "v": np.array(vals).astype(dtype),
        "num": np.array(num), "den": np.array(den)})


@settings(max_examples=150, deadline=None, derandomize=True,
          suppress_health_check=[HealthCheck.too_slow])
@given(data=small_accounts(), func=st.sampled_from(FUNCS), nbins=st.integers(1, 4),
       include_missing=st.booleans(), equal_freq=st.booleans())
def test_any_small_frame_gives_crosstabs_table(data, func, nbins, include_missing, equal_freq):
    assert_same_as_crosstab(data, nbins=nbins, agg_col="v", agg_func=func, min_bin_prop=0.0,
                            include_missing=include_missing, equal_freq=equal_freq)


@settings(max_examples=80, deadline=None, derandomize=True,
          suppress_health_check=[HealthCheck.too_slow])
@given(data=small_accounts(), valid_only=st.booleans(), count=st.booleans(),
       pct=st.booleans(), zero=st.sampled_from([np.nan, 0, -1.0]))
def test_any_small_frame_gives_crosstabs_ratio(data, valid_only, count, pct, zero):
    cfg = {"func": "ratio", "numerator": "num", "denominator": "den", "valid_only": valid_only,
           "return_count": count, "return_count_pct": pct, "zero_division": zero}
    assert_same_as_crosstab(data, nbins=3, agg_func=cfg, min_bin_prop=0.0)
