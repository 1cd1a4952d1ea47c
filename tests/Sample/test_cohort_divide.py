"""Splitting, sampling, rebalancing and the split-seed search."""
import inspect
from decimal import Decimal
from fractions import Fraction

import numpy as np
import pandas as pd
import pytest
from hypothesis import given, settings
from hypothesis import strategies as st

from Orvane.Sample import Cohort_Divide as CD
from Orvane.Sample.Cohort_Divide import (
    CohortDivider,
    SampleBalancer,
    StratifiedSampler,
    select_sample_seed,
)


@pytest.fixture
def classes():
    """1000 goods then 100 bads, with a feature and a non-default index."""
    return pd.DataFrame({"a": np.arange(1100) * 1.5, "t": [0] * 1000 + [1] * 100},
                        index=np.arange(1100) + 7)


# ---- CohortDivider -----------------------------------------------------------

def test_divider_settings_and_types():
    d = CohortDivider(test_size=1, random_state=42.9, stratify=0)
    assert (d.test_size, d.random_state, d.stratify) == (1.0, 42, False)
    assert isinstance(d.test_size, float)
    assert d.train_index_ is None and d.test_index_ is None
    for kwargs, name in [({"test_size": None}, "test_size"), ({"random_state": "1"}, "random_state")]:
        with pytest.raises(TypeError, match=name):
            CohortDivider(**kwargs)
    assert str(inspect.signature(CohortDivider)) == "(test_size=0.3, random_state=None, stratify=True)"


# Each refusal names the type the setting is declared with.
@pytest.mark.parametrize("call, name, expected, got", [
    (lambda df: CohortDivider(test_size="0.3"), "test_size", "float", "str"),
    (lambda df: CohortDivider(test_size=None), "test_size", "float", "NoneType"),
    (lambda df: CohortDivider(random_state="1"), "random_state", "int", "str"),
    (lambda df: CohortDivider().split(df[["a"]], df["t"], test_size="0.2"), "test_size",
     "float", "str"),
    (lambda df: CohortDivider().split_df(df, "t", test_size=[0.2]), "test_size", "float",
     "list"),
    (lambda df: StratifiedSampler(target_rate="0.3"), "target_rate", "float", "str"),
    (lambda df: StratifiedSampler(random_state="4"), "random_state", "int", "str"),
    (lambda df: StratifiedSampler().sample(df, "t", n_samples="5"), "n_samples", "int", "str"),
    (lambda df: StratifiedSampler().sample(df, "t", sample_frac="0.5"), "sample_frac", "float",
     "str"),
    (lambda df: SampleBalancer(target_ratio="0.2"), "target_ratio", "float", "str"),
    (lambda df: SampleBalancer(random_state=[1]), "random_state", "int", "list"),
    # the method names are exactly str: a subclass such as numpy's string scalar is refused
    (lambda df: SampleBalancer(np.str_("random")), "method", "str", "str_"),
    (lambda df: StratifiedSampler().balance(df, "t", np.str_("undersample")), "method", "str",
     "str_"),
])
def test_type_refusals_name_the_declared_type(classes, call, name, expected, got):
    with pytest.raises(TypeError) as err:
        call(classes)
    assert str(err.value) == (f"Argument '{name}' has incorrect type "
                              f"(expected {expected}, got {got})")


@pytest.mark.parametrize("value", [Decimal("0.25"), Fraction(1, 4)], ids=["Decimal", "Fraction"])
def test_float_settings_take_what_converts_to_a_float(classes, value):
    assert CohortDivider(test_size=value).test_size == 0.25
    assert StratifiedSampler(target_rate=value).target_rate == 0.25
    assert SampleBalancer(target_ratio=value).target_ratio == 0.25
    train, test = CohortDivider(random_state=1).split_df(classes, "t", test_size=value)
    assert len(test) == 275
    assert len(StratifiedSampler(random_state=1).sample(classes, "t", sample_frac=value)) == 275


def test_split_stratifies_and_keeps_labels(classes):
    d = CohortDivider(random_state=3)
    X_tr, X_te, y_tr, y_te = d.split(classes[["a"]], classes["t"])
    assert len(X_te) == 330 and y_te.sum() == 30
    assert list(X_tr.index) == list(y_tr.index)
    # the same seed splits the same way; the object is left as it was
    again = CohortDivider(random_state=3).split(classes[["a"]], classes["t"])
    assert list(again[0].index) == list(X_tr.index)
    assert d.train_index_ is None


def test_split_single_class_and_stratify_argument(classes):
    d = CohortDivider(random_state=0)
    parts = d.split(np.zeros((20, 2)), np.ones(20))  # one value: no stratification, no error
    assert [len(p) for p in parts] == [14, 6, 14, 6]
    with pytest.raises(TypeError, match=r"Argument 'stratify' has incorrect type \(expected bool, got int\)"):
        d.split(classes, classes["t"], stratify=1)
    with pytest.raises(TypeError, match="test_size"):
        d.split(classes, classes["t"], test_size="0.2")


def test_split_df_columns(classes):
    df = classes.assign(id=range(1100), z=1.0)
    d = CohortDivider(random_state=1)
    train, test = d.split_df(df, "t", exclude_cols=["id", "not_there"])
    for part in (train, test):
        assert list(part.columns) == ["a", "z", "t"]
    assert len(test) == 330
    same = d.split_df(df, "t", exclude_cols=[])
    assert list(same[0].columns) == ["a", "id", "z", "t"]
    with pytest.raises(TypeError, match="exclude_cols"):
        d.split_df(df, "t", exclude_cols=("id",))
    with pytest.raises(TypeError, match="'target'"):
        d.split_df(df, np.str_("t"))
    # always stratified: a class with a single row is the splitter's ValueError
    with pytest.raises(ValueError):
        CohortDivider().split_df(df.iloc[:6].assign(t=[0, 0, 0, 0, 0, 1]), "t")


# ---- StratifiedSampler -------------------------------------------------------

def test_sample_forms(classes):
    s = StratifiedSampler(random_state=5)
    pd.testing.assert_frame_equal(s.sample(classes, "t"), classes)
    by_frac = s.sample(classes, "t", n_samples=10, sample_frac=0.5)
    assert len(by_frac) == 550
    assert list(s.sample(classes, "t", n_samples=10.9).index) == list(
        classes.sample(n=10, random_state=5).index)
    with pytest.raises(TypeError, match="n_samples"):
        s.sample(classes, "t", n_samples="10")


@pytest.mark.parametrize("values, found", [
    (["no", "yes"] * 550, "'no', 'yes'"),
    ([0.0, 2.0] * 550, "'0.0', '2.0'"),
])
def test_sample_refuses_a_target_that_is_not_0_1(values, found, classes):
    # the draw does not use the target, but a frame whose target is not 0/1 is no sample of it
    with pytest.raises(ValueError, match=rf"^Target column 't' must hold 0/1 numbers; found {found}$"):
        StratifiedSampler(random_state=5).sample(classes.assign(t=values), "t", n_samples=10)


@pytest.mark.parametrize("rate, goods, bads, method, n_good, n_bad", [
    (None, 1000, 100, "undersample", 100, 100),
    (0.3, 150, 100, "undersample", 150, 100),
    (0.3, 1000, 100, "undersample", 233, 100),
    (0.05, 900, 100, "oversample", 900, 47),
    (None, 900, 100, "oversample", 900, 900),
    (None, 100, 100, "oversample", 100, 100),
    (None, 100, 5, "smote", 100, 100),  # five bads: the oversampling road
])
def test_balance_counts(rate, goods, bads, method, n_good, n_bad):
    df = pd.DataFrame({"a": np.arange(goods + bads, dtype=float), "t": [0] * goods + [1] * bads})
    s = StratifiedSampler(target_rate=rate, random_state=2)
    out = s.balance(df, "t", method)
    assert (out["t"] == 0).sum() == n_good and (out["t"] == 1).sum() == n_bad
    assert s.original_rate_ == pytest.approx(bads / (goods + bads))
    again = StratifiedSampler(target_rate=rate, random_state=2).balance(df, "t", method)
    pd.testing.assert_frame_equal(out, again)


def test_balance_drops_missing_targets_and_rejects_names(classes):
    df = classes.astype({"t": float})
    df.iloc[:10, 1] = np.nan
    out = StratifiedSampler(random_state=0).balance(df, "t")
    assert out["t"].notna().all()
    s = StratifiedSampler()
    with pytest.raises(ValueError, match="^Unknown method: Undersample$"):
        s.balance(classes, "t", "Undersample")
    assert s.original_rate_ == pytest.approx(100 / 1100)
    with pytest.raises(ZeroDivisionError):
        StratifiedSampler(target_rate=0).balance(classes, "t")


def test_smote_result_layout():
    df = pd.DataFrame({"x": np.arange(60, dtype=float), "t": [0] * 50 + [1] * 10, "y": 1.0},
                      index=np.arange(60) + 100)
    out = StratifiedSampler(random_state=0).balance(df, "t", "smote")
    assert list(out.columns) == ["x", "y", "t"]
    assert list(out.index) == list(range(len(out)))
    assert (out["t"] == 1).sum() == 50


@pytest.mark.parametrize("method", ["undersample", "oversample", "smote"])
@pytest.mark.parametrize("values, found", [
    ([0] * 20, "0"),            # no bads: undersampling used to return 0 rows
    ([1] * 20, "1"),
    ([0, 2] * 10, "0, 2"),
    ([np.nan] * 20, "no values"),
    ([], "no values"),
])
def test_balance_needs_both_classes(method, values, found):
    df = pd.DataFrame({"a": np.arange(len(values), dtype=float), "t": values})
    s = StratifiedSampler(target_rate=0.3, random_state=1)
    with pytest.raises(ValueError, match=rf"^Target 't' must hold both classes 0 and 1; found {found}$"):
        s.balance(df, "t", method)
    with pytest.raises(ValueError, match="both classes"):
        getattr(s, "_" + method)(df, "t")


def test_balance_text_target_message_is_short():
    df = pd.DataFrame({"a": np.arange(30000.0), "t": ["no", "yes", "no"] * 10000})
    s = StratifiedSampler()
    with pytest.raises(ValueError) as err:
        s.balance(df, "t")
    assert str(err.value) == "Target column 't' must hold 0/1 numbers; found 'no', 'yes'"
    assert s.original_rate_ is None


@settings(max_examples=40, deadline=None)
@given(st.lists(st.sampled_from(["0", "1", "1.0", "yes", "no", "", " ", "nan", "bad\n", "坏"]),
                min_size=1, max_size=30))
def test_balance_text_targets(labels):
    # Text that reads as numbers is read as those numbers (as its float64 copy);
    # other text is refused, naming the column and a few values, never the column whole.
    df = pd.DataFrame({"t": labels * 400}).assign(a=1.0)
    numbers = pd.to_numeric(df["t"], errors="coerce")
    s = StratifiedSampler(random_state=0)
    if numbers.isna().any():
        with pytest.raises(ValueError) as err:
            s.balance(df, "t", "oversample")
        msg = str(err.value)
        assert msg.startswith("Target column 't' must hold 0/1 numbers; found ")
        assert sorted(repr(v) for v in df["t"][numbers.isna()])[0] in msg
        assert len(msg) < 200
    elif numbers.eq(0).any() and numbers.eq(1).any():
        out = s.balance(df, "t", "oversample")
        expected = StratifiedSampler(random_state=0).balance(df.assign(t=numbers), "t",
                                                             "oversample")
        assert list(out.index) == list(expected.index)
        assert s.original_rate_ == pytest.approx(numbers.mean())
    else:
        with pytest.raises(ValueError, match="^Target 't' must hold both classes 0 and 1; "):
            s.balance(df, "t", "oversample")


def test_balance_nullable_float_target_matches_float64_copy(classes):
    t = pd.Series(classes["t"].to_numpy(float), dtype="Float64", index=classes.index)
    zero = pd.Series(np.where(np.arange(1100) % 7 == 0, 0.0, 1.0), dtype="Float64",
                     index=classes.index)
    nullable = classes.assign(t=t * zero / zero)  # every seventh target a NaN value
    plain = nullable.assign(t=nullable["t"].to_numpy("float64", na_value=np.nan))
    for method in ("undersample", "oversample"):
        a, b = StratifiedSampler(random_state=4), StratifiedSampler(random_state=4)
        got, expected = a.balance(nullable, "t", method), b.balance(plain, "t", method)
        assert a.original_rate_ == pytest.approx(b.original_rate_)
        assert list(got.index) == list(expected.index)
        assert got["t"].notna().all()


def _target_forms(t):
    """The 0/1 target `t` (float64, NaN missing) as an analyst may hold it."""
    present = ~np.isnan(t)
    ints = [int(v) if ok else None for v, ok in zip(t, present)]
    return {
        "category": pd.Categorical(ints),
        "category-text": pd.Categorical([None if v is None else str(v) for v in ints]),
        "Int64": pd.array(ints, dtype="Int64"),
        "boolean": pd.array([None if v is None else bool(v) for v in ints], dtype="boolean"),
        "string": pd.array([None if v is None else str(v) for v in ints], dtype="string"),
        "double[pyarrow]": pd.array(t, dtype="double[pyarrow]"),
    }


@pytest.mark.parametrize("method", ["undersample", "oversample", "smote"])
@pytest.mark.parametrize("form", list(_target_forms(np.zeros(1))))
def test_balance_target_forms_match_float64_copy(form, method):
    # every seventh target missing (SMOTE takes every row, so there none is)
    n = 120
    t = np.where(np.arange(n) % 4 == 0, 1.0, 0.0)
    if method != "smote":
        t[::7] = np.nan
    plain = pd.DataFrame({"a": np.arange(n) * 0.5, "t": t}, index=np.arange(n) + 3)
    held = plain.assign(t=pd.Series(_target_forms(t)[form], index=plain.index))
    a, b = StratifiedSampler(target_rate=0.4, random_state=6), StratifiedSampler(
        target_rate=0.4, random_state=6)
    got, expected = a.balance(held, "t", method), b.balance(plain, "t", method)
    assert a.original_rate_ == pytest.approx(b.original_rate_)
    assert list(got.index) == list(expected.index)
    np.testing.assert_array_equal(pd.to_numeric(got["t"].astype(object)).to_numpy(float),
                                  expected["t"].to_numpy(float))
    np.testing.assert_array_equal(got["a"].to_numpy(), expected["a"].to_numpy())


# ---- SampleBalancer ----------------------------------------------------------

@pytest.mark.parametrize("ratio, n_good", [(None, 100), (0, 100), (0.2, 400), (0.3, 233), (0.5, 100)])
def test_random_undersample(ratio, n_good):
    X = pd.DataFrame({"a": np.arange(1000.0)}, index=np.arange(1000) * 2)
    y = pd.Series([0] * 900 + [1] * 100, index=X.index)
    Xr, yr = SampleBalancer(target_ratio=ratio, random_state=7).fit_resample(X, y)
    assert (yr == 1).sum() == 100 and (yr == 0).sum() == n_good
    assert list(Xr.index) == list(yr.index)
    assert set(Xr.index) <= set(X.index)
    again = SampleBalancer(target_ratio=ratio, random_state=7).fit_resample(X, y)
    pd.testing.assert_frame_equal(Xr, again[0])


def test_random_undersample_arrays_and_errors():
    y = np.array([0.0] * 9 + [1.0] * 3 + [np.nan])
    X = np.arange(13).reshape(-1, 1)
    Xr, yr = SampleBalancer(random_state=1).fit_resample(X, y)
    assert isinstance(Xr, np.ndarray) and len(yr) == 6 and not np.isnan(yr).any()
    with pytest.raises(ValueError):  # more bads than goods, one-to-one draw
        SampleBalancer(random_state=1).fit_resample(X[:12], 1 - y[:12])
    with pytest.raises(ValueError, match="^Unknown method: Random$"):
        SampleBalancer("Random").fit_resample(X, y)
    with pytest.raises(TypeError, match="'method'"):
        SampleBalancer(1)


@pytest.mark.parametrize("method", ["nearmiss", "tomek", "enn"])
def test_library_methods_run_on_current_imblearn(method, classes):
    Xr, yr = SampleBalancer(method, random_state=1).fit_resample(classes[["a"]], classes["t"])
    assert len(Xr) == len(yr) and (yr == 1).sum() == 100


def test_balancer_reads_method_at_call(classes):
    b = SampleBalancer("nope", random_state=1)
    b.method = "random"
    assert len(b.fit_resample(classes[["a"]], classes["t"])[0]) == 200


@pytest.mark.parametrize("y, found", [
    (np.zeros(20), "0.0"),
    (pd.Series([1] * 20, name="bad"), "1"),
    (pd.Series(pd.array([0] * 19 + [None], dtype="Int64")), "0"),
])
def test_random_undersample_needs_both_classes(y, found):
    X = np.arange(20.0).reshape(-1, 1)
    name = y.name if isinstance(y, pd.Series) and y.name else "y"
    with pytest.raises(ValueError, match=rf"^Target '{name}' must hold both classes 0 and 1; found {found}$"):
        SampleBalancer(random_state=1).fit_resample(X, y)


@pytest.mark.parametrize("ratio, ok", [(None, True), (0, True), (0.5, True), (1, True),
                                       (-0.5, False), (1.0001, False), (float("nan"), False),
                                       (float("inf"), False)])
def test_target_ratio_range(ratio, ok, classes):
    if ok:
        Xr, yr = SampleBalancer(target_ratio=ratio, random_state=1).fit_resample(
            classes[["a"]], classes["t"])
        assert (yr == 1).sum() == 100 and len(yr) >= 100
        return
    text = f"target_ratio must be in [0, 1], got {ratio!r}"
    with pytest.raises(ValueError) as err:
        SampleBalancer(target_ratio=ratio)
    assert str(err.value) == text
    b = SampleBalancer(random_state=1)
    b.target_ratio = ratio  # changed after construction: refused when read, in the same words
    with pytest.raises(ValueError) as err:
        b.fit_resample(classes[["a"]], classes["t"])
    assert str(err.value) == text


# ---- select_sample_seed --------------------------------------------------------

@pytest.fixture
def flagged():
    rng = np.random.default_rng(0)
    n = 1300
    target = rng.integers(0, 2, n)
    return pd.DataFrame({
        "score": target * 0.3 + rng.random(n),
        "target": target,
        "flag": [1] * 1000 + [2] * 200 + [0] * 50 + [np.nan] * 50,
    })


def test_seed_search_stacks_blocks(flagged):
    before = flagged.copy()
    out = select_sample_seed(flagged, "flag", "score", "target", seed_range=(3000, 3002))
    assert out["seed"].tolist() == [3000] * 3 + [3001] * 3
    assert out["index"].tolist() == ["train", "validation", "oot"] * 2
    assert out.columns[-1] == "seed"
    assert out["N"].tolist()[:3] == [699, 301, 200]
    pd.testing.assert_frame_equal(flagged, before)
    again = select_sample_seed(flagged, "flag", "score", "target", seed_range=(3000, 3001))
    pd.testing.assert_frame_equal(again, out.iloc[:3])


def test_seed_search_edges(flagged):
    assert select_sample_seed(flagged, "flag", "score", "target", seed_range=(5, 5)).shape == (0, 0)
    no_oot = flagged[flagged["flag"] != 2]
    out = select_sample_seed(no_oot, "flag", "score", "target", seed_range=(1, 2))
    assert out["index"].tolist() == ["train", "validation"]
    # the target's name is split_df's `target`: its type is refused before any column check
    for name in (["target"], 5, np.str_("target"), None):
        with pytest.raises(TypeError) as err:
            select_sample_seed(flagged, "flag", "score", name, seed_range=(1, 2))
        assert str(err.value) == ("Argument 'target' has incorrect type "
                                  f"(expected str, got {type(name).__name__})")


def test_seed_search_with_model(flagged):
    from sklearn.linear_model import LogisticRegression

    X = flagged[["score"]].assign(other=1.0)
    model = LogisticRegression().fit(X, flagged["target"])
    data = flagged.assign(other=1.0)
    out = select_sample_seed(data, "flag", model, "target", seed_range=(1, 2))
    assert out["index"].tolist() == ["train", "validation", "oot"]


@pytest.mark.parametrize("flag, found", [
    (["1"] * 1000 + ["2"] * 300, "'1', '2'"),      # flags as text
    ([2] * 1300, "2"),
    ([np.nan] * 1300, "no values"),
])
def test_seed_search_needs_in_time_rows(flag, found, flagged):
    df = flagged.assign(flag=flag)
    with pytest.raises(ValueError, match=r"^Column 'flag' \(oot_split_col\) marks no in-time rows: "
                                         r"expected the number 1 .*; found " + found + "$"):
        select_sample_seed(df, "flag", "score", "target", seed_range=(1, 2))


@pytest.mark.parametrize("names, text", [
    (("flag", "scroe", "target"), "model 'scroe' is not a column of master_df"),
    (("flg", "score", "target"), "oot_split_col 'flg' is not a column of master_df"),
    (("flag", "score", "tgt"), "tgt_name 'tgt' is not a column of master_df"),
])
def test_seed_search_names_a_missing_column(names, text, flagged):
    # refused before the first seed, naming the argument and the frame
    with pytest.raises(KeyError) as err:
        select_sample_seed(flagged, *names, seed_range=(1, 2))
    assert err.value.args == (text,)


def test_seed_search_text_target_and_nullable_flag(flagged):
    text = flagged.assign(target=np.where(flagged["target"] == 1, "yes", "no"))
    with pytest.raises(ValueError, match=r"^Target column 'target' must hold 0/1 numbers; found 'no', 'yes'$"):
        select_sample_seed(text, "flag", "score", "target", seed_range=(1, 2))
    nullable = flagged.assign(flag=flagged["flag"].astype("Int64"))
    pd.testing.assert_frame_equal(
        select_sample_seed(nullable, "flag", "score", "target", seed_range=(1, 2)),
        select_sample_seed(flagged, "flag", "score", "target", seed_range=(1, 2)))


def test_module_bindings():
    assert CD.PerformanceEvaluator.__name__ == "PerformanceEvaluator"
    assert CD.get_feature_names.__name__ == "get_feature_names"
    assert str(inspect.signature(select_sample_seed)) == (
        "(master_df, oot_split_col, model, tgt_name, seed_range=(3000, 3050), ins_prop=0.7)")
