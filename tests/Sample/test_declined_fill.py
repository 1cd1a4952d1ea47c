"""Reject inference strategies and their factory."""
import inspect
import pickle
import re
from decimal import Decimal
from fractions import Fraction

import numpy as np
import pandas as pd
import pytest
from hypothesis import given, settings
from hypothesis import strategies as st

from Orvane.Sample import Declined_Fill as DF
from Orvane.Sample.Declined_Fill import (
    DeclinedFiller,
    DeclinedFillFactory,
    FuzzyAugmentInferrer,
    HardCutoffInferrer,
    ParcelingInferrer,
    SimpleAugmentInferrer,
)


@pytest.fixture
def approved():
    return pd.DataFrame(
        {"score": [0.8, 0.8, 0.3, 0.1], "target": [1, 0, 0, 1], "id": list("abcd")},
        index=[5, 6, 7, 8],
    )


@pytest.fixture
def rejected():
    return pd.DataFrame({"score": [0.8, 0.49, 0.5, np.nan], "extra": [1, 2, 3, 4]},
                        index=[10, 11, 12, 13])


STRATEGIES = [
    SimpleAugmentInferrer(bad_rate=0.5),
    HardCutoffInferrer(),
    FuzzyAugmentInferrer(),
    ParcelingInferrer(),
]


@pytest.mark.parametrize("strategy", STRATEGIES, ids=lambda s: type(s).__name__)
def test_result_layout_and_inputs_unchanged(strategy, approved, rejected):
    a0, r0 = approved.copy(), rejected.copy()
    out = strategy.infer(approved, rejected)
    assert len(out) == 8
    assert list(out.index) == list(range(8))
    # approved columns first, then the rejected-only ones
    assert list(out.columns[:3]) == ["score", "target", "id"]
    assert "extra" in out.columns and "_parcel" not in out.columns
    assert out["id"].iloc[:4].tolist() == list("abcd")
    assert out["id"].iloc[4:].isna().all()
    pd.testing.assert_frame_equal(approved, a0)
    pd.testing.assert_frame_equal(rejected, r0)


def test_hard_cutoff_boundary_and_missing(approved, rejected):
    out = HardCutoffInferrer().infer(approved, rejected)
    assert out["target"].iloc[4:].tolist() == [0, 1, 0, 0]
    assert out["target"].dtype == np.int64


@pytest.mark.parametrize("dtype", ["float64", "Float64"])
def test_hard_cutoff_nullable_scores(dtype, approved):
    # Float64 scores holding NA used to fail with "cannot convert NA to integer"
    scores = pd.Series([0.49, None, 0.5, 0.1], dtype=dtype)
    zero = pd.Series([1.0, 1.0, 0.0, 1.0], dtype=dtype)
    rejected = pd.DataFrame({"score": scores * zero / zero})  # 0.5 becomes a NaN value
    out = HardCutoffInferrer().infer(approved, rejected)
    assert out["target"].iloc[4:].tolist() == [1, 0, 0, 1]
    assert out["target"].dtype == np.int64


def _nan_values(values):
    """Float64 values in which the second is a NaN value (0/0) and the fourth pd.NA."""
    col = pd.Series(values, dtype="Float64")
    zero = pd.Series([1.0, 0.0] + [1.0] * (len(values) - 2), dtype="Float64")
    col = col * zero / zero
    col[3] = pd.NA
    return col


@pytest.mark.parametrize("strategy", STRATEGIES[1:] + [SimpleAugmentInferrer()],
                         ids=lambda s: type(s).__name__)
@pytest.mark.parametrize("column", ["score", "target"])
def test_nullable_nan_values_are_missing(strategy, column):
    rng = np.random.default_rng(3)
    approved = pd.DataFrame({"score": rng.random(40), "target": [0, 1, 0, 0] * 10})
    rejected = pd.DataFrame({"score": rng.random(40)})
    nullable = {"df_approved": approved.copy(), "df_rejected": rejected.copy()}
    for frame in nullable.values():
        if column in frame:
            frame[column] = _nan_values(frame[column])
    plain = {k: v.astype({column: "float64"}) if column in v else v for k, v in nullable.items()}
    got, expected = strategy.infer(**nullable), strategy.infer(**plain)
    for c in expected.columns:
        np.testing.assert_allclose(got[c].astype("Float64").to_numpy("float64", na_value=np.nan),
                                   expected[c].astype(float))


def _forms(values, target):
    """`values` (float64, NaN missing) as an analyst may hold them: a score's forms or, with
    `target`, a 0/1 target's."""
    v = np.asarray(values, dtype=float)
    ints = [None if np.isnan(x) else int(x) for x in v]
    if target:
        return {"category": pd.Categorical(ints),
                "boolean": pd.array([None if x is None else bool(x) for x in ints], "boolean"),
                "string": pd.array([None if x is None else str(x) for x in ints], "string"),
                "Int64": pd.array(ints, dtype="Int64")}
    return {"object": np.array([None if np.isnan(x) else x for x in v], dtype=object),
            "double[pyarrow]": pd.array(v, dtype="double[pyarrow]"),
            "category": pd.Categorical(v),
            "float32-exact": v.astype("float32")}


def _reject_data(n=40):
    rng = np.random.default_rng(8)
    approved = pd.DataFrame({"score": rng.integers(0, 16, n) / 16, "target": [0.0, 1.0] * (n // 2)})
    approved.loc[3, "score"] = np.nan
    approved.loc[5, "target"] = np.nan
    rejected = pd.DataFrame({"score": rng.integers(0, 16, n) / 16})
    rejected.loc[1, "score"] = np.nan
    return approved, rejected


@pytest.mark.parametrize("strategy", [SimpleAugmentInferrer(), HardCutoffInferrer(),
                                      FuzzyAugmentInferrer(), ParcelingInferrer(n_parcels=4)],
                         ids=lambda s: type(s).__name__)
@pytest.mark.parametrize("column, form", [("score", f) for f in _forms([0.5], False)]
                         + [("target", f) for f in _forms([1.0], True)])
def test_score_and_target_forms_give_the_float64_result(strategy, column, form):
    # the columns a strategy reads are read as numbers, whatever form holds them
    approved, rejected = _reject_data()
    expected = strategy.infer(approved, rejected)
    rates = getattr(strategy, "parcel_rates_", None)
    held = {"df_approved": approved.copy(), "df_rejected": rejected.copy()}
    for frame in held.values():
        if column in frame:
            frame[column] = _forms(frame[column], column == "target")[form]
    got = strategy.infer(**held)
    for c in ("target", "_weight"):
        if c in expected:
            np.testing.assert_allclose(
                pd.to_numeric(got[c].astype(object)).to_numpy(float), expected[c].to_numpy(float))
    if rates is not None:
        pd.testing.assert_series_equal(strategy.parcel_rates_, rates)


@pytest.mark.parametrize("strategy, drop, score_col, text", [
    (HardCutoffInferrer(), ("df_rejected", "score"), None,
     "score_col 'score' is not a column of df_rejected"),
    (FuzzyAugmentInferrer(), ("df_approved", "target"), None,
     "target_col 'target' is not a column of df_approved"),
    (ParcelingInferrer(), ("df_approved", "score"), None,
     "score_col 'score' is not a column of df_approved"),
    (SimpleAugmentInferrer(), ("df_approved", "target"), None,
     "target_col 'target' is not a column of df_approved"),
    (FuzzyAugmentInferrer(), None, "s2", "score_col 's2' is not a column of df_approved"),
    (HardCutoffInferrer(score_col="s2"), None, "", "score_col 's2' is not a column of df_rejected"),
])
def test_a_missing_column_is_named_with_its_frame(strategy, drop, score_col, text, approved,
                                                  rejected):
    frames = {"df_approved": approved, "df_rejected": rejected}
    if drop:
        frames[drop[0]] = frames[drop[0]].drop(columns=drop[1])
    with pytest.raises(KeyError) as err:
        strategy.infer(**frames, score_col=score_col)
    assert err.value.args == (text,)


@settings(max_examples=50, deadline=None)
@given(score=st.text(max_size=8), target=st.text(max_size=8))
def test_any_text_labels_the_columns(score, target):
    # labels are looked up as given (no stripping, no case folding); a missing one is named
    approved = pd.DataFrame({score: [0.2, 0.7], target: [1, 0]}) if score != target else None
    if approved is None:
        return
    rejected = pd.DataFrame({score: [0.3, 0.9]})
    out = FuzzyAugmentInferrer(target_col=target, score_col=score).infer(approved, rejected)
    np.testing.assert_allclose(out[target].iloc[2:], [0.7, 0.1])
    with pytest.raises(KeyError) as err:
        HardCutoffInferrer(target_col=target, score_col=score + "x").infer(approved, rejected)
    assert err.value.args == (f"score_col {score + 'x'!r} is not a column of df_rejected",)


def test_columns_a_strategy_does_not_read_may_be_absent_or_anything(approved, rejected):
    # hard cut-off reads only the rejected score; simple augmentation with a rate reads no
    # score; neither needs an approved target column
    out = HardCutoffInferrer().infer(approved.assign(score="high").drop(columns="target"),
                                     rejected)
    assert out["target"].iloc[4:].tolist() == [0, 1, 0, 0]
    out = SimpleAugmentInferrer(bad_rate=1).infer(approved.drop(columns=["target", "score"]),
                                                 rejected.drop(columns="score"))
    assert out["target"].iloc[4:].tolist() == [1, 1, 1, 1]


# The approved targets come back in one column with the inferred 0/1 targets: a strategy
# that does not read them still refuses a column of other values.
@pytest.mark.parametrize("strategy", [FuzzyAugmentInferrer(), ParcelingInferrer(),
                                      SimpleAugmentInferrer(), HardCutoffInferrer(),
                                      SimpleAugmentInferrer(bad_rate=0.5)],
                         ids=["fuzzy", "parceling", "simple", "hard", "simple-rate"])
@pytest.mark.parametrize("target, found", [
    (["yes", "no", "no", "yes"], "'no', 'yes'"),
    ([0, 2, 1, 0], "'0', '1', '2'"),
])
def test_a_target_that_is_not_0_1_is_refused(strategy, target, found, approved, rejected):
    with pytest.raises(ValueError, match=r"^Target column 'target' must hold 0/1 numbers; "
                                         rf"found {found}$"):
        strategy.infer(approved.assign(target=target), rejected)


@settings(max_examples=40, deadline=None)
@given(st.lists(st.sampled_from(["0", "1", "1.0", "0.0", "yes", "no", "2", "坏"]), min_size=4,
                max_size=4))
def test_hard_cutoff_reads_a_text_target_by_the_target_rule(labels):
    # text that reads as 0/1 passes (the rows come back as given); any other text is refused
    approved = pd.DataFrame({"score": [0.2, 0.4, 0.6, 0.8], "target": labels})
    rejected = pd.DataFrame({"score": [0.3, 0.7]})
    if set(labels) <= {"0", "1", "1.0", "0.0"}:
        out = HardCutoffInferrer().infer(approved, rejected)
        assert out["target"].tolist() == labels + [1, 0]
    else:
        with pytest.raises(ValueError, match=r"^Target column 'target' must hold 0/1 numbers"):
            HardCutoffInferrer().infer(approved, rejected)


@pytest.mark.parametrize("values", [pd.date_range("2024-01-01", periods=4).values,
                                    np.array(["a", "b", "c", "d"], dtype=object)],
                         ids=["datetime", "text"])
def test_a_score_that_is_not_numeric_is_refused(values, approved, rejected):
    with pytest.raises(TypeError, match=r"^variable 'score' is not numeric \(dtype "):
        HardCutoffInferrer().infer(approved, rejected.assign(score=values))


def test_fuzzy_weights(approved, rejected):
    out = FuzzyAugmentInferrer(weight_factor=0.9).infer(approved, rejected)
    np.testing.assert_allclose(out["_weight"].iloc[:4], [0.72, 0.18, 0.63, 0.09])
    np.testing.assert_allclose(out["target"].iloc[4:7], [0.2, 0.51, 0.5])
    assert (out["_weight"].iloc[4:] == 1.0).all()


@pytest.mark.parametrize("frame_name, value", [("df_rejected", 650.0), ("df_rejected", -0.5),
                                               ("df_approved", 1.5), ("df_rejected", np.inf)])
def test_fuzzy_refuses_scores_outside_0_1(frame_name, value, approved, rejected):
    # A score of 650 used to give a rejected row the target -649.0.
    frames = {"df_approved": approved.copy(), "df_rejected": rejected.copy()}
    frames[frame_name].loc[frames[frame_name].index[0], "score"] = value
    kept = {k: v.copy() for k, v in frames.items()}
    text = f"between 0 and 1: column 'score' of {frame_name} holds {value}"
    with pytest.raises(ValueError, match=re.escape(text)):
        FuzzyAugmentInferrer().infer(**frames)
    for k in frames:
        pd.testing.assert_frame_equal(frames[k], kept[k])


def test_fuzzy_keeps_missing_and_edge_scores(approved):
    rejected = pd.DataFrame({"score": [0.0, 1.0, np.nan]})
    out = FuzzyAugmentInferrer().infer(approved, rejected)
    assert out["target"].iloc[4:].tolist()[:2] == [1.0, 0.0]
    assert np.isnan(out["target"].iloc[-1])


@pytest.mark.parametrize("rate, expected", [(0, 0), (1, 1)])
def test_simple_fixed_rates(rate, expected, approved, rejected):
    out = SimpleAugmentInferrer(bad_rate=rate).infer(approved, rejected)
    assert (out["target"].iloc[4:] == expected).all()


def test_simple_repeats_draws_and_reseeds():
    a = pd.DataFrame({"target": [0, 1] * 50})
    r = pd.DataFrame({"score": np.zeros(200)})
    s = SimpleAugmentInferrer()
    first = s.infer(a, r)["target"].tolist()
    np.random.seed(42)
    expected = np.random.binomial(1, 0.5, 200).tolist()
    assert s.infer(a, r)["target"].iloc[100:].tolist() == expected
    assert first[100:] == expected
    # empty rejected frame: the approved rows renumbered
    out = s.infer(a.set_axis(range(100, 200)), r.iloc[:0])
    assert list(out.index) == list(range(100))


def test_simple_undefined_rate_raises():
    a = pd.DataFrame({"target": [np.nan, np.nan]})
    with pytest.raises(ValueError):
        SimpleAugmentInferrer().infer(a, pd.DataFrame({"score": [0.1]}))


def test_parceling_few_distinct_scores_fall_back_to_mean():
    a = pd.DataFrame({"score": [0.1] * 4 + [0.5] * 4 + [0.9] * 4,
                      "target": [1, 1, 1, 0, 1, 0, 0, 0, 0, 0, 0, 0]})
    r = pd.DataFrame({"score": np.linspace(0, 1, 11), "_parcel": 7})
    p = ParcelingInferrer()
    out = p.infer(a, r)
    rates = p.parcel_rates_
    assert len(rates) < 10
    expected = pd.cut(r["score"], bins=10, labels=False, include_lowest=True).map(rates)
    expected = expected.fillna(a["target"].mean())
    np.testing.assert_allclose(out["target"].iloc[12:], expected)
    assert "_parcel" not in out.columns


def test_parceling_empty_rejected_returns_approved(approved):
    out = ParcelingInferrer().infer(approved, approved.iloc[:0][["score"]])
    assert len(out) == 4
    assert out["target"].tolist() == [1, 0, 0, 1]


def test_score_col_resolution(approved):
    a = approved.rename(columns={"score": "s2"})
    r = pd.DataFrame({"s2": [0.1, 0.9]})
    out = HardCutoffInferrer(score_col="s2").infer(a, r, score_col="")
    assert out["target"].iloc[4:].tolist() == [1, 0]
    with pytest.raises(TypeError, match="Argument 'score_col' has incorrect type"):
        HardCutoffInferrer().infer(a, r, score_col=1)


def test_constructor_types_and_abstract_base():
    with pytest.raises(TypeError):
        DeclinedFiller()
    with pytest.raises(TypeError, match=r"Argument 'target_col' has incorrect type \(expected str, got NoneType\)"):
        HardCutoffInferrer(target_col=None)
    with pytest.raises(TypeError, match="bad_rate"):
        SimpleAugmentInferrer(bad_rate="0.1")
    assert SimpleAugmentInferrer(bad_rate=1).bad_rate == 1.0
    with pytest.raises(TypeError, match=r"^Argument 'cutoff' has incorrect type "
                                        r"\(expected float, got str\)$"):
        HardCutoffInferrer(cutoff="0.5")
    with pytest.raises(TypeError, match=r"^Argument 'weight_factor' has incorrect type "
                                        r"\(expected float, got NoneType\)$"):
        FuzzyAugmentInferrer(weight_factor=None)
    assert isinstance(SimpleAugmentInferrer(bad_rate=1).bad_rate, float)
    assert ParcelingInferrer(n_parcels=5.9).n_parcels == 5
    assert ParcelingInferrer().parcel_rates_ is None
    assert str(inspect.signature(ParcelingInferrer)) == (
        "(target_col='target', score_col='score', n_parcels=10)")
    p = pickle.loads(pickle.dumps(FuzzyAugmentInferrer(weight_factor=2)))
    assert p.weight_factor == 2.0 and isinstance(p, DeclinedFiller)


@pytest.mark.parametrize("make, attr, expected", [
    (lambda v: HardCutoffInferrer(cutoff=v), "cutoff", 0.25),
    (lambda v: FuzzyAugmentInferrer(weight_factor=v), "weight_factor", 0.25),
    (lambda v: SimpleAugmentInferrer(bad_rate=v), "bad_rate", 0.25),
])
@pytest.mark.parametrize("value", [Decimal("0.25"), Fraction(1, 4), np.float32(0.25)],
                         ids=["Decimal", "Fraction", "float32"])
def test_float_settings_take_what_converts_to_a_float(make, attr, expected, value):
    got = getattr(make(value), attr)
    assert type(got) is float and got == expected


@pytest.mark.parametrize("name, cls", [
    ("FUZZY", FuzzyAugmentInferrer), ("Fuzzy", FuzzyAugmentInferrer),
    ("simple", SimpleAugmentInferrer), ("augment", SimpleAugmentInferrer),
    ("hardcutoff", HardCutoffInferrer), ("parcel", ParcelingInferrer),
])
def test_factory_names(name, cls):
    assert type(DeclinedFillFactory.create(name)) is cls


def test_factory_defaults_kwargs_and_errors():
    p = DeclinedFillFactory.create()
    assert type(p) is ParcelingInferrer and p.n_parcels == 10
    assert DeclinedFillFactory.create("parcel", n_parcels=5).n_parcels == 5
    with pytest.raises(TypeError):
        DeclinedFillFactory.create("hard", n_parcels=5)
    with pytest.raises(TypeError, match="Argument 'method'"):
        DeclinedFillFactory.create(3)
    with pytest.raises(ValueError) as err:
        DeclinedFillFactory.create("Nope")
    names = DeclinedFillFactory.available_methods()
    assert sorted(names) == sorted(
        ["simple", "augment", "hard", "hardcutoff", "fuzzy", "parceling", "parcel"])
    assert str(err.value) == "Unknown method 'Nope'. Available: " + repr(names)
    names.append("x")
    assert "x" not in DeclinedFillFactory.available_methods()
    assert DF.DeclinedFillFactory._methods["parceling"] is ParcelingInferrer
