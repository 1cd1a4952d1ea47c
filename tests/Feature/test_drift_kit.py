"""Drift_Kit: PSI of one variable, between two sets (overall and per group), within one
dataset against a benchmark, for variable lists, and the PSICalculator object. Results are
checked against worked values and against psi_reference (the same computation written step
by step with pandas), bit for bit."""
import logging
import math
from decimal import Decimal

import numpy as np
import pandas as pd
import pytest

import psi_reference as ref
from Orvane.Feature import Drift_Kit as dk

ARG_TYPE = "Argument '{}' has incorrect type (expected {}, got {})"


def named(values, name="x"):
    return pd.Series(values, name=name)


@pytest.fixture
def two_sets():
    rng = np.random.default_rng(7)
    n = 600
    e = pd.DataFrame({"x": rng.normal(size=n), "y": rng.exponential(size=n).round(2),
                      "g": rng.choice(["a", "b", "c"], size=n), "h": rng.integers(0, 2, n)})
    a = pd.DataFrame({"x": rng.normal(0.3, size=n), "y": rng.exponential(1.3, size=n).round(2),
                      "g": rng.choice(["a", "b", "d"], size=n), "h": rng.integers(0, 2, n)})
    e.loc[::17, "x"] = np.nan
    a.loc[::11, "y"] = np.nan
    return e, a


def assert_same(ours, theirs):
    """Equal to the last bit, tables with their dtypes, indexes and names."""
    if isinstance(theirs, pd.DataFrame):
        # An empty bin index's class is pandas' own choice (object on 2.x, an empty
        # categorical on 3.x); a table with rows keeps its exact index type.
        if len(theirs.index) == 0:
            assert len(ours.index) == 0 and ours.index.name == theirs.index.name
            ours, theirs = ours.reset_index(drop=True), theirs.reset_index(drop=True)
        pd.testing.assert_frame_equal(ours, theirs, check_exact=True)
    elif isinstance(theirs, dict):
        assert list(ours) == list(theirs)
        for k in theirs:
            assert_same(ours[k], theirs[k])
    elif isinstance(theirs, tuple):
        assert isinstance(ours, tuple) and len(ours) == len(theirs)
        for o, t in zip(ours, theirs):
            assert_same(o, t)
    else:
        assert type(ours) is type(theirs)
        assert ours == theirs or (math.isnan(ours) and math.isnan(theirs))


# ---- one variable --------------------------------------------------------------------------

RNG = np.random.default_rng(3)
NORMAL_E = RNG.normal(size=1000)
NORMAL_A = RNG.normal(0.2, 1.1, size=900)

SINGLE_CASES = {
    "default": (named(NORMAL_E), named(NORMAL_A), {}),
    "names differ": (named(NORMAL_E, "e"), named(NORMAL_A, "a"), {}),
    "equal width, 30 buckets": (named(NORMAL_E), named(NORMAL_A),
                                dict(equal_freq=False, buckets=30)),
    "coarse rounding": (named(NORMAL_E), named(NORMAL_A), dict(precision=1, content=1e-4)),
    "missing values": (named(np.where(NORMAL_E > 1, np.nan, NORMAL_E)),
                       named(np.where(NORMAL_A < 0, np.nan, NORMAL_A)), {}),
    "constant expected": (named([3.0] * 50), named([3.0, 4.0, 2.0]), {}),
    "infinite actual": (named(NORMAL_E), named([-np.inf, np.inf, 0.1, np.nan]), {}),
    "all expected missing": (named([np.nan] * 5), named([1.0, 2.0]), {}),
    "all actual missing": (named(NORMAL_E), named([np.nan] * 3), {}),
    "integer columns": (named(np.arange(200)), named(np.arange(50, 300)), {}),
    "float32": (named(NORMAL_E.astype("float32")), named(NORMAL_A.astype("float32")), {}),
    "nullable ints": (named(pd.array([1, 2, None, 4, 5] * 20, dtype="Int64")),
                      named(pd.array([2, None, 7] * 9, dtype="Int64")), {}),
}


@pytest.mark.parametrize("case", SINGLE_CASES, ids=list(SINGLE_CASES))
@pytest.mark.parametrize("details", [False, True])
def test_single_psi_matches_reference(case, details):
    e, a, kw = SINGLE_CASES[case]
    assert_same(dk._calculate_single_psi(e, a, return_details=details, **kw),
                ref.single(e, a, return_details=details, **kw))


def test_worked_bins_and_shares():
    x = named(np.arange(1, 1001, dtype=float))
    psi, table = dk._calculate_single_psi(x, x, return_details=True)
    assert psi == 0.0
    assert table["expected_count"].tolist() == [100] * 10
    assert table["expected_percent"].tolist() == [0.1] * 10
    assert list(table.columns) == ref.DETAIL
    assert table["psi_component"].sum() == psi
    counts = lambda s, **kw: len(dk._calculate_single_psi(s, s, return_details=True, **kw)[1])
    assert counts(x, buckets=30) == 20
    assert counts(named(np.arange(1, 1000, dtype=float)), buckets=30) == 19
    assert counts(x, min_bin_prop=0.5) == 5
    assert counts(x, buckets=7.9) == 7


def test_actual_above_expected_range():
    psi, t = dk._calculate_single_psi(named(np.arange(1, 1001.0)), named([5000.0, 6000.0]),
                                      return_details=True)
    assert t["actual_percent"].tolist() == [1e-6] * 9 + [1.0]
    # an empty actual bin against an expected share of 0.1 contributes 1.1513
    assert round(t["psi_component"].iloc[0], 4) == 1.1513
    assert psi == pytest.approx(9 * (1e-6 - 0.1) * math.log(1e-5) + 0.9 * math.log(10))


def test_values_rounded_before_cutting():
    e = named(np.arange(1, 101, dtype=float))
    _, t = dk._calculate_single_psi(e, named([10.900001, 10.90001]), return_details=True)
    # first cut point 10.9: 10.900001 rounds onto it (lower bin), 10.90001 stays above
    assert t["actual_count"].tolist()[:2] == [1, 1]


@pytest.mark.parametrize(
    "kwargs, text",
    [
        (dict(buckets="10"), ARG_TYPE.format("buckets", "int", "str")),
        (dict(precision=None), ARG_TYPE.format("precision", "int", "NoneType")),
        (dict(min_bin_prop="0.1"), "must be real number, not str"),
        (dict(content=[1]), "must be real number, not list"),
    ],
)
def test_single_psi_argument_types(kwargs, text):
    with pytest.raises(TypeError, match=f"^{text.replace('(', '[(]').replace(')', '[)]')}$"):
        dk._calculate_single_psi(named([1.0]), named([1.0]), **kwargs)


def test_unnamed_series_and_text_values_fail():
    with pytest.raises(KeyError):
        dk._calculate_single_psi(pd.Series([1.0, 2.0]), named([1.0]))
    with pytest.raises(TypeError):
        dk._calculate_single_psi(named([1.0, 2.0]), named(["a", "b"], "x"))


def test_zero_psi_for_want_of_values_is_logged(caplog):
    with caplog.at_level(logging.WARNING, logger="Orvane.Feature.Drift_Kit"):
        assert dk._calculate_single_psi(named([np.nan]), named([1.0])) == 0.0
        assert dk._calculate_single_psi(named([1.0, 2.0]), named([np.nan])) == 0.0
    assert [r.getMessage() for r in caplog.records] == [
        "PSI of 'x' is 0: the expected set has no non-missing value",
        "PSI of 'x' is 0: the actual set has no non-missing value in any bin",
    ]


# ---- two sets, per group -------------------------------------------------------------------


@pytest.mark.parametrize(
    "kw",
    [
        dict(),
        dict(return_details=True),
        dict(group_by="g"),
        dict(group_by=["g", "h"]),
        dict(group_by=["g"], return_details=True, buckets=5, precision=2),
    ],
    ids=["plain", "details", "one column", "two columns", "grouped details"],
)
def test_calculate_psi_matches_reference(two_sets, kw):
    e, a = two_sets
    before = (e.copy(), a.copy())
    assert_same(dk.calculate_psi(e, a, "x", **kw), ref.psi(e, a, "x", **kw))
    pd.testing.assert_frame_equal(e, before[0])
    pd.testing.assert_frame_equal(a, before[1])


def test_grouped_psi_marker_and_missing_groups():
    e = pd.DataFrame({"v": [1.0, 2, 3, 4], "g": ["a", "a", "b", None]})
    a = pd.DataFrame({"v": [1.0, 2, 5, 6], "g": ["a", "c", "c", None]})
    table = dk.calculate_psi(e, a, "v", group_by="g")
    assert list(table.columns) == ["psi"]
    assert [k[0] for k in table.index] == ["a", "b", "c"]
    assert table["psi"].tolist()[1:] == [999999, 999999]
    psi, details = dk.calculate_psi(e, a, "v", group_by=["g"], return_details=True)
    assert list(psi) == [("a",), ("b",), ("c",)] and list(details) == [("a",)]
    assert_same(dk.calculate_psi(e, a, "v", group_by="g"),
                dk.calculate_psi(e, a, "v", group_by=["g"]))


def test_unobserved_categories_give_no_group():
    cats = pd.CategoricalDtype(["a", "b", "z"])
    e = pd.DataFrame({"v": [1.0, 2, 3], "g": pd.Series(["a", "a", "b"], dtype=cats)})
    a = pd.DataFrame({"v": [1.0, 2, 3], "g": pd.Series(["a", "b", "b"], dtype=cats)})
    table = dk.calculate_psi(e, a, "v", group_by="g")
    assert [k[0] for k in table.index] == ["a", "b"]


@pytest.mark.parametrize(
    "kwargs, name, expected, got",
    [
        # the type of a column name is checked before the frames are asked for it
        (dict(target_col=5), "target_col", "str", "int"),
        (dict(target_col=None), "target_col", "str", "NoneType"),
        (dict(target_col="x", buckets="3"), "buckets", "int", "str"),
        (dict(target_col="x", buckets=None), "buckets", "int", "NoneType"),
        (dict(target_col="x", precision=[5]), "precision", "int", "list"),
        (dict(target_col="x", precision=None), "precision", "int", "NoneType"),
        # shares are floats: None has no meaning here, text is no number
        (dict(target_col="x", min_bin_prop=None), "min_bin_prop", "float", "NoneType"),
        (dict(target_col="x", min_bin_prop="0.1"), "min_bin_prop", "float", "str"),
        (dict(target_col="x", content=None), "content", "float", "NoneType"),
    ],
)
def test_calculate_psi_argument_types(kwargs, name, expected, got):
    frame = pd.DataFrame({"v": [1.0, 2.0, 3.0]})
    with pytest.raises(TypeError) as err:
        dk.calculate_psi(frame, frame, **kwargs)
    assert str(err.value) == ARG_TYPE.format(name, expected, got)


@pytest.mark.parametrize("call, name, got", [
    (lambda f: dk.calculate_within_psi(f, 1, "v"), "grp_name", "int"),
    (lambda f: dk.calculate_within_psi(f, "g", 0), "target_col", "int"),
    (lambda f: dk.calculate_psi_within_dataset(f, None, ["v"]), "grp_name", "NoneType"),
    (lambda f: dk.calculate_multigroup_psi_two_sets(f, f, ["v"], group_name=2), "group_name",
     "int"),
    (lambda f: dk.PSICalculator().calculate(f, f, ["v"], group_name=2), "group_name", "int"),
])
def test_a_column_name_of_another_type_is_a_type_error_before_any_column_check(call, name, got):
    # the frame has no such column either: the type is what the call is refused for
    f = pd.DataFrame({"v": [1.0, 2.0, 3.0], "g": ["a", "b", "a"]})
    with pytest.raises(TypeError) as err:
        call(f)
    assert str(err.value) == ARG_TYPE.format(name, "str", got)


@pytest.mark.parametrize("value, expected", [
    (Decimal("0.5"), 5), (0.5, 5), (1, 5), (np.float32(0.5), 5)])
def test_min_bin_prop_takes_any_real_number(value, expected):
    # 100 values and a smallest share of a half still give the lower limit of 5 bins
    s = pd.Series(np.arange(100.0), name="v")
    frame = s.to_frame()
    _, table = dk.calculate_psi(frame, frame, "v", min_bin_prop=value, return_details=True)
    assert len(table) == expected


@pytest.mark.parametrize("call, message", [
    (lambda e, a: dk.calculate_psi(e, a, "scroe"),
     "target_col 'scroe' is not a column of expected"),
    (lambda e, a: dk.calculate_psi(e, a.drop(columns="h"), "v", group_by=["g", "h"]),
     "group_by 'h' is not a column of actual"),
    (lambda e, a: dk.calculate_multivar_psi_two_sets(e, a.drop(columns="w"), ["v", "w"]),
     "varlist 'w' is not a column of actual_df"),
    (lambda e, a: dk.calculate_multigroup_psi_two_sets(e, a, ["v"], group_name="gg"),
     "group_name 'gg' is not a column of actual_df"),
    # group columns are read with details or group_name (and ignored otherwise)
    (lambda e, a: dk.calculate_multigroup_psi_two_sets(e.drop(columns="h"), a, ["v"],
                                                       group_by="h", return_details=True),
     "group_by 'h' is not a column of expected_df"),
    (lambda e, a: dk.PSICalculator().calculate(e, a, ["v"], group_name="gg"),
     "group_name 'gg' is not a column of current_data"),
    (lambda e, a: dk.calculate_within_psi(e, "gg", "v"), "grp_name 'gg' is not a column of data"),
    (lambda e, a: dk.calculate_psi_within_dataset(e, "g", ["v", "scroe"]),
     "varlist 'scroe' is not a column of data"),
])
def test_a_missing_column_is_named_with_its_frame(call, message):
    e = pd.DataFrame({"v": [1.0, 2, 3], "w": [1.0, 2, 3], "g": [1, 1, 2], "h": [0, 1, 1]})
    with pytest.raises(KeyError) as err:
        call(e, e.copy())
    assert err.value.args[0] == message


def test_grouped_psi_bad_group_by():
    e = pd.DataFrame({"v": [1.0], "g": [1]})
    with pytest.raises(TypeError):
        dk.calculate_psi(e, e, "v", group_by=("g",))
    with pytest.raises(KeyError):
        dk.calculate_psi(e, e, "v", group_by="nope")


# ---- within one dataset --------------------------------------------------------------------


@pytest.fixture
def months():
    rng = np.random.default_rng(11)
    n = 900
    return pd.DataFrame({"month": rng.choice([202301, 202302, 202303, 202304], size=n),
                         "x": rng.normal(size=n) + np.repeat([0.0, 0.5, 1.0], n // 3),
                         "y": rng.gamma(2.0, size=n)})


@pytest.mark.parametrize(
    "kw",
    [
        dict(),
        dict(benchmark=202302),
        dict(benchmark=lambda d: d["month"] <= 202302),
        dict(benchmark=202301, benchmark_display_name="base"),
        dict(benchmark=202301, return_details=True, buckets=6),
        dict(benchmark=999),
    ],
    ids=["all rows", "value", "callable", "display name", "details", "absent benchmark"],
)
def test_within_psi_matches_reference(months, kw):
    assert_same(dk.calculate_within_psi(months, "month", "x", **kw),
                ref.within(months, "month", "x", **kw))


def test_within_psi_table_shape(months):
    t = dk.calculate_within_psi(months, "month", "x", benchmark=202301,
                                benchmark_display_name="base")
    assert list(t.columns) == ["month", "psi"]
    assert t["month"].tolist()[0] == "base" and t["psi"].iloc[0] == 0
    assert set(t["month"].tolist()[1:]) == {202302, 202303, 202304}
    # a display name equal to a group's value: that group's PSI takes the first row
    text = months.assign(month=months["month"].astype(str))
    t2 = dk.calculate_within_psi(text, "month", "x", benchmark="202301",
                                 benchmark_display_name="202303")
    assert t2["month"].iloc[0] == "202303" and t2["psi"].iloc[0] > 0
    assert sorted(t2["month"]) == ["202302", "202303", "202304"]


def test_within_psi_nan_group_and_missing_benchmark(caplog):
    data = pd.DataFrame({"g": [1.0, 2.0, np.nan, 1.0, 2.0], "x": [1.0, 2, 3, 4, 5]})
    with caplog.at_level(logging.WARNING, logger="Orvane.Feature.Drift_Kit"):
        t = dk.calculate_within_psi(data, "g", "x", benchmark=7)
    assert t["psi"].tolist() == [0.0, 0.0, 0.0]
    assert caplog.records[0].getMessage() == (
        "PSI of 'x' (benchmark rows) is 0: the expected set has no non-missing value")
    # the NaN group selects the row whose group is missing
    t = dk.calculate_within_psi(data, "g", "x")
    assert math.isnan(t["g"].iloc[2]) and t["psi"].iloc[2] > 0
    # and so does a None group value, which a None benchmark no longer leaves out
    # (an object column: pandas 3's text dtype would store the None as NaN)
    texts = pd.Series(["a", "b", None, "a", "b"], dtype=object)
    t = dk.calculate_within_psi(data.assign(g=texts), "g", "x")
    assert t["g"].tolist() == ["a", "b", None]
    # a text-dtype column's own missing value is its label, and pd.NA stays pd.NA
    t = dk.calculate_within_psi(data.assign(g=texts.astype("string")), "g", "x")
    assert t["g"].tolist()[:2] == ["a", "b"] and t["g"].iloc[2] is pd.NA


def test_psi_within_dataset(months):
    kw = dict(benchmark=202301, buckets=8)
    ours = dk.calculate_psi_within_dataset(months, "month", ["x", "y"], **kw)
    assert_same(ours, ref.within_dataset(months, "month", ["x", "y"], **kw))
    assert list(ours.columns) == ["month", "psi", "var"]
    assert ours.index.tolist() == [0, 1, 2, 0, 1, 2]
    assert ours["month"].tolist()[:3] == [202302, 202303, 202304]
    with pytest.raises(ValueError):
        dk.calculate_psi_within_dataset(months, "month", [])
    with pytest.raises(TypeError, match="'varlist'"):
        dk.calculate_psi_within_dataset(months, "month", ("x",))


# ---- variable lists and groups -------------------------------------------------------------


@pytest.mark.parametrize(
    "kw",
    [
        dict(),
        dict(group_by="g"),
        dict(equal_freq=False, min_bin_prop=0.2, content=1e-3, precision=1),
    ],
    ids=["plain", "group_by", "settings"],
)
def test_multivar_matches_reference(two_sets, kw):
    e, a = two_sets
    ours = dk.calculate_multivar_psi_two_sets(e, a, ["x", "y", "h"], **kw)
    assert_same(ours, ref.multivar(e, a, ["x", "y", "h"], **kw))
    if "group_by" not in kw:
        assert ours.index.tolist() == [0, 0, 0] and list(ours.columns) == ["psi", "var"]


@pytest.mark.parametrize(
    "kw",
    [
        dict(group_by="g"),
        dict(return_details=True),
        dict(group_name="g"),
        dict(group_name="g", return_details=True),
        dict(group_name="h", return_details=True, buckets=4),
    ],
    ids=["group_by ignored", "details", "group_name", "group_name details", "numeric groups"],
)
def test_multigroup_matches_reference(two_sets, kw):
    e, a = two_sets
    ref_kw = {k: v for k, v in kw.items() if k != "group_by"}
    assert_same(dk.calculate_multigroup_psi_two_sets(e, a, ["x", "y"], **kw),
                ref.multigroup(e, a, ["x", "y"], **ref_kw))


def test_multigroup_single_variable_keeps_categorical_bins(two_sets):
    e, a = two_sets
    ours = dk.calculate_multigroup_psi_two_sets(e, a, ["x"], group_name="g", return_details=True)
    assert isinstance(ours["details"]["bin"].dtype, pd.CategoricalDtype)
    assert_same(ours, ref.multigroup(e, a, ["x"], group_name="g", return_details=True))


@pytest.mark.parametrize("dtype", [object, "category"])
def test_multigroup_missing_group_values(two_sets, dtype):
    e, a = two_sets
    a = a.assign(g=a["g"].where(a.index % 5 != 0).astype(dtype))
    before = a.copy()
    ours = dk.calculate_multigroup_psi_two_sets(e, a, ["x"], group_name="g")
    assert "__NULL__" in ours["g"].tolist()
    assert_same(ours, ref.multigroup(e, a, ["x"], group_name="g"))
    pd.testing.assert_frame_equal(a, before)


def test_multigroup_group_by_with_details(two_sets):
    e, a = two_sets
    out = dk.calculate_multigroup_psi_two_sets(e, a, ["x", "y"], group_by="g",
                                               return_details=True)
    assert list(out) == ["psi", "details"]
    assert list(out["psi"].columns) == ["g", "var", "psi"]
    # groups c (expected only) and d (actual only) carry the marker and no bins
    marked = out["psi"][out["psi"]["psi"] == 999999]
    assert sorted(set(marked["g"])) == ["c", "d"]
    assert list(out["details"].columns) == ["bin"] + ref.DETAIL + ["g", "var"]
    assert set(out["details"]["g"]) == {"a", "b"}
    for (g,), table in dk.calculate_psi(e, a, "y", group_by="g", return_details=True)[1].items():
        rows = out["details"][(out["details"]["g"] == g) & (out["details"]["var"] == "y")]
        assert rows["psi_component"].tolist() == table["psi_component"].tolist()


@pytest.mark.parametrize(
    "varlist, error, message",
    [(["x", "text", "y"], TypeError, "'text' is not numeric"),
     (["x", "y", "text"], TypeError, "'text' is not numeric"),
     # a name the frame lacks is refused before any variable is read, wherever it stands
     (["x", "text", "nope"], KeyError, "varlist 'nope' is not a column of expected_df"),
     (["x", "nope", "text"], KeyError, "varlist 'nope' is not a column of expected_df")],
)
def test_first_failing_variable_decides_the_error(two_sets, varlist, error, message):
    e, a = two_sets
    e, a = e.assign(text="t"), a.assign(text="u")
    for kw in (dict(), dict(group_name="g"), dict(return_details=True)):
        with pytest.raises(error, match=message):
            dk.calculate_multigroup_psi_two_sets(e, a, varlist, **kw)


def test_multigroup_empty_inputs(two_sets):
    e, a = two_sets
    out = dk.calculate_multigroup_psi_two_sets(e, a, [], return_details=True)
    assert out["psi"].empty
    assert list(out["details"].columns) == ["bin"] + ref.DETAIL + ["var"]
    with pytest.raises(ValueError):
        dk.calculate_multivar_psi_two_sets(e, a, [])
    empty_var = e.assign(z=np.nan)
    out = dk.calculate_multigroup_psi_two_sets(empty_var, a.assign(z=1.0), ["z", "x"],
                                               return_details=True)
    assert out["psi"]["var"].tolist() == ["z", "x"]
    assert set(out["details"]["var"]) == {"x"}


@pytest.mark.parametrize(
    "kwargs, name, expected",
    [
        (dict(varlist=("x",)), "varlist", "list"),
        (dict(varlist=["x"], buckets="1"), "buckets", "int"),
        (dict(varlist=["x"], precision="1"), "precision", "int"),
        (dict(varlist=["x"], min_bin_prop=None), "min_bin_prop", "float"),
        (dict(varlist=["x"], content="0"), "content", "float"),
        (dict(varlist=["x"], group_name=1), "group_name", "str"),
    ],
)
def test_multigroup_argument_types(kwargs, name, expected):
    with pytest.raises(TypeError, match=f"'{name}' has incorrect type [(]expected {expected}"):
        dk.calculate_multigroup_psi_two_sets(None, None, **kwargs)


def test_many_variables_on_threads():
    # Enough columns and rows that the counting runs on worker threads.
    rng = np.random.default_rng(5)
    n, names = 40_000, [f"v{i}" for i in range(24)]
    e = pd.DataFrame(rng.normal(size=(n, 24)), columns=names)
    a = pd.DataFrame(rng.normal(0.1, 1.2, size=(n, 24)), columns=names)
    a["grp"] = rng.integers(0, 5, n)
    assert_same(dk.calculate_multigroup_psi_two_sets(e, a, names, group_name="grp"),
                ref.multigroup(e, a, names, group_name="grp"))


# ---- PSICalculator ------------------------------------------------------------------------


def test_calculator_settings():
    c = dk.PSICalculator()
    assert vars(c) == dict(buckets=10, equal_freq=True, min_bin_prop=0.05, content=1e-6,
                           precision=5)
    c = dk.PSICalculator(buckets=12.6, equal_freq=0, min_bin_prop=1)
    assert (c.buckets, c.equal_freq, c.min_bin_prop) == (12, False, 1.0)
    assert type(c.min_bin_prop) is float
    with pytest.raises(TypeError, match=r"'buckets'.*expected int, got str"):
        dk.PSICalculator(buckets="10")
    with pytest.raises(TypeError, match="'precision'"):
        dk.PSICalculator(precision=None)


def test_calculator_calculate(two_sets):
    e, a = two_sets
    c = dk.PSICalculator(buckets=6)
    assert_same(c.calculate(e, a, ["x", "y"]),
                dk.calculate_multivar_psi_two_sets(e, a, ["x", "y"], buckets=6))
    c.buckets = 20
    assert_same(c.calculate(e, a, ["x"], group_name="g", return_details=True),
                dk.calculate_multigroup_psi_two_sets(e, a, ["x"], buckets=20, group_name="g",
                                                     return_details=True))
    with pytest.raises(TypeError, match="'varlist'"):
        c.calculate(e, a, ("x",))
    with pytest.raises(TypeError, match=r"'group_by'.*expected str, got list"):
        c.calculate(e, a, ["x"], group_by=["g"])
    c.buckets = "many"
    with pytest.raises(TypeError, match="'buckets'"):
        c.calculate(e, a, ["x"])


def test_module_attributes():
    import typing

    import tqdm

    from Orvane.Core import Cutpoint_Kit

    assert dk.quick_binning is Cutpoint_Kit.quick_binning
    assert dk.tqdm is tqdm.tqdm and dk.np is np and dk.pd is pd
    assert all(getattr(dk, n) is getattr(typing, n)
               for n in ("Union", "List", "Dict", "Optional", "Tuple", "Callable", "Any"))


# ---- text group labels ---------------------------------------------------------------------

from hypothesis import given, settings, strategies as st  # noqa: E402


@settings(derandomize=True, max_examples=40, deadline=None)
@given(labels=st.lists(st.text(max_size=6), min_size=2, max_size=4, unique=True))
def test_within_psi_any_group_labels(labels):
    rng = np.random.default_rng(len(labels))
    n = 200
    data = pd.DataFrame({"g": rng.choice(np.array(labels, dtype=object), n),
                         "x": rng.normal(size=n)})
    ours = dk.calculate_within_psi(data, "g", "x", benchmark=labels[0])
    assert_same(ours, ref.within(data, "g", "x", benchmark=labels[0]))
    assert labels[0] not in ours["g"].tolist()
    grouped = dk.calculate_multigroup_psi_two_sets(data, data, ["x"], group_name="g")
    assert grouped["g"].tolist() == sorted(set(data["g"]))
