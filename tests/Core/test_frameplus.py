"""FramePlus / SeriesPlus: subclass behaviour, argument checks, load effects,
score arithmetic, frequency tables and column moves."""
import copy
import pickle
import re
import subprocess
import sys
import warnings

import numpy as np
import pandas as pd
import pytest

from Orvane.Core.FramePlus import FramePlus, SeriesPlus


@pytest.fixture
def frame():
    return FramePlus({"a": [1, 2, 3], "b": [0.1, 0.5, 0.9], "c": ["x", "y", "x"], "d": [4, 5, 6]})


# ---------------------------------------------------------------- subclasses

@pytest.mark.parametrize(
    "derive",
    [
        lambda f: f.copy(),
        lambda f: f[["a", "b"]],
        lambda f: f[f["a"] > 1],
        lambda f: f.head(2),
        lambda f: f[["a", "d"]] + 1,
        lambda f: f.loc[[0, 2]],
        lambda f: f.sort_values("b"),
    ],
    ids=["copy", "columns", "bool_rows", "head", "arith", "loc", "sort"],
)
def test_derived_frames_stay_frameplus(frame, derive):
    out = derive(frame)
    assert type(out) is FramePlus
    assert out.added_property == 1


@pytest.mark.parametrize(
    "derive",
    [
        lambda s: s.copy(),
        lambda s: s[s > 0.2],
        lambda s: s * 2,
        lambda s: s.apply(lambda x: x + 1),
        lambda s: s.iloc[:2],
    ],
    ids=["copy", "bool", "arith", "apply", "iloc"],
)
def test_derived_series_stay_seriesplus(frame, derive):
    s = frame["b"]
    assert type(s) is SeriesPlus
    assert type(derive(s)) is SeriesPlus


def test_expansion_and_hooks(frame):
    assert type(frame["b"].to_frame()) is FramePlus
    assert FramePlus._metadata == ["added_property"]
    assert frame._constructor is FramePlus and frame._constructor_sliced is SeriesPlus
    s = SeriesPlus([1.0])
    assert s._constructor is SeriesPlus and s._constructor_expanddim is FramePlus
    with pytest.raises(AttributeError):
        s._constructor = pd.Series


def test_pickle_and_deepcopy_keep_the_classes(frame):
    frame.added_property = 7
    for restored in (pickle.loads(pickle.dumps(frame)), copy.deepcopy(frame)):
        assert type(restored) is FramePlus
        pd.testing.assert_frame_equal(pd.DataFrame(restored), pd.DataFrame(frame))
    assert pickle.loads(pickle.dumps(frame)).added_property == 7
    s = pickle.loads(pickle.dumps(frame["b"]))
    assert type(s) is SeriesPlus and s.name == "b"
    assert (FramePlus.__module__, FramePlus.__qualname__) == ("Orvane.Core.FramePlus", "FramePlus")


def test_constructors_pass_arguments_to_pandas():
    s = SeriesPlus(data=[1, 2], index=["p", "q"], name="n")
    assert list(s.index) == ["p", "q"] and s.name == "n"
    f = FramePlus({"a": [1]}, None, ["a", "z"])  # index, columns by position
    assert list(f.columns) == ["a", "z"]
    with pytest.raises(TypeError, match="missing 1 required positional argument: 'data'"):
        SeriesPlus()
    with pytest.raises(TypeError, match="multiple values for argument 'data'"):
        FramePlus({"a": [1]}, data={"b": [2]})


def test_to_plain_pandas_objects(frame):
    df = frame.to_pdDataFrame()
    s = frame["b"].to_pdSeries()
    assert type(df) is pd.DataFrame and type(s) is pd.Series
    df.loc[0, "a"] = 100
    s.iloc[0] = 100.0
    assert frame.loc[0, "a"] == 1 and frame.loc[0, "b"] == 0.1
    # With inplace the plain objects are built from the originals themselves
    # (pandas does not copy the values then).
    col = frame["b"]
    assert np.shares_memory(col.to_pdSeries(inplace=True).to_numpy(), col.to_numpy())
    assert type(frame.to_pdDataFrame(True)) is pd.DataFrame


def test_load_effects_in_a_fresh_interpreter():
    """Loading sets root logging; on pandas 2 also the two pandas options. pandas 3
    already behaves as those options ask and warns when either is set, so loading
    there must neither touch them nor warn."""
    code = (
        "import logging, warnings, pandas as pd\n"
        "warnings.simplefilter('error')\n"
        "import Orvane.Core.FramePlus\n"
        "root = logging.getLogger()\n"
        "print(root.level, root.handlers[0].formatter._fmt)\n"
        "if int(pd.__version__.split('.')[0]) < 3:\n"
        "    print(pd.get_option('mode.chained_assignment'),"
        " pd.get_option('future.no_silent_downcasting'))\n"
    )
    out = subprocess.run([sys.executable, "-c", code], capture_output=True, text=True, check=True)
    pandas2 = int(pd.__version__.split(".")[0]) < 3
    assert out.stdout.splitlines() == ["20 %(message)s"] + (["None True"] if pandas2 else [])


# ------------------------------------------------------------ argument checks

@pytest.mark.parametrize(
    "call, param, expected, got",
    [
        (lambda f: f.move_column(1, 0), "colname", "str", "int"),
        (lambda f: f.move_column("a", "2"), "idx", "int", "str"),
        (lambda f: f.move_column("a", None), "idx", "int", "NoneType"),
        (lambda f: f.convert_to_vintage(by=None), "by", "str", "NoneType"),
        (lambda f: f.convert_to_vintage(vintage_colname=type("S", (str,), {})("V")),
         "vintage_colname", "str", "S"),
        (lambda f: f.col_filter_regex(None), "regex", "str", "NoneType"),
        (lambda f: f.row_filter_regex("c", 5), "regex", "str", "int"),
        (lambda f: f.scale_score(b"b"), "pb_score", "str", "bytes"),
        (lambda f: f.proc_freq(["c"]), "var", "str", "list"),
        (lambda f: f.unify_table_col_names(how=None, inplace=True), "how", "str", "NoneType"),
        (lambda f: f.convert_strlist_to_list(col=0), "col", "str", "int"),
    ],
)
def test_declared_types_are_checked_before_any_work(frame, call, param, expected, got):
    before = frame.copy()
    msg = f"Argument '{param}' has incorrect type (expected {expected}, got {got})"
    with pytest.raises(TypeError) as err:
        call(frame)
    assert str(err.value) == msg
    pd.testing.assert_frame_equal(frame, before)


@pytest.mark.parametrize(
    "call, text",
    [
        (lambda f: f.move_column("a"),
         "FramePlus.move_column() missing 1 required positional argument: 'idx'"),
        (lambda f: f.move_column("a", 1, False, 3),
         "FramePlus.move_column() takes from 3 to 4 positional arguments but 5 were given"),
        (lambda f: f.proc_freq(var="c", bins=3),
         "FramePlus.proc_freq() got an unexpected keyword argument 'bins'"),
        (lambda f: f.scale_score("b", pb_score="b"),
         "FramePlus.scale_score() got multiple values for argument 'pb_score'"),
        (lambda f: f["b"].odds_score(1),
         "SeriesPlus.odds_score() takes 1 positional argument but 2 were given"),
    ],
)
def test_python_argument_rules(frame, call, text):
    with pytest.raises(TypeError) as err:
        call(frame)
    assert str(err.value) == text


def test_inplace_takes_any_truth_value(frame):
    assert list(frame.move_column("a", 1, inplace="yes").columns) == ["b", "a", "c", "d"]


# An object without a truth value raises what its truth test raises, before any work: for
# the declared bool `inplace` and for `as_index` alike; the filters hand `case_sensitive`
# to pandas as it is, which tests its truth too.
@pytest.mark.parametrize("call", [
    lambda f, bad: f.move_column("a", 1, inplace=bad),
    lambda f, bad: f.convert_to_vintage(by="c", inplace=bad),
    lambda f, bad: f.unify_table_col_names("upper", inplace=bad),
    lambda f, bad: f.col_filter_regex("a", inplace=bad),
    lambda f, bad: f.row_filter_regex("a", "1", inplace=bad),
    lambda f, bad: f.row_filter_regex("a", "1", as_index=bad),
    lambda f, bad: f.col_filter_regex("a", case_sensitive=bad),
    lambda f, bad: f.row_filter_regex("a", "1", case_sensitive=bad),
    lambda f, bad: f.to_pdDataFrame(inplace=bad),
    lambda f, bad: f["a"].to_pdSeries(inplace=bad),
])
def test_a_value_without_truth_raises_its_own_error(frame, call):
    before = frame.copy()
    with pytest.raises(ValueError, match="truth value of a Series is ambiguous"):
        call(frame, pd.Series([1, 2]))
    pd.testing.assert_frame_equal(frame, before)


# ------------------------------------------------------------- score points

ODDS_CASES = [(1 / 16, 500.0), (0.5, 421.86219), (0.1, 485.26069), (0.0, np.inf),
              (1.0, -np.inf), (-0.1, np.nan), (1.5, np.nan), (np.nan, np.nan)]


def test_odds_score_worked_examples():
    p = SeriesPlus([c[0] for c in ODDS_CASES], index=list("abcdefgh"), name="pd")
    with warnings.catch_warnings():
        warnings.simplefilter("ignore", RuntimeWarning)
        out = p.odds_score()
    assert type(out) is SeriesPlus and out.name == "pd" and list(out.index) == list("abcdefgh")
    np.testing.assert_allclose(out.to_numpy(), [c[1] for c in ODDS_CASES], rtol=1e-8)


def test_scores_match_numpy_formulas_on_a_long_column():
    # Long enough to be split over threads; the only p = 0 sits in the last
    # chunk, and its warning must still come through.
    rng = np.random.default_rng(0)
    p = rng.uniform(0.0, 1.2, 600_000)
    p[-3] = 0.0
    with np.errstate(all="ignore"):
        expected = 500 - 20 / np.log(2) * (np.log(15) + np.log(p / (1 - p)))
    with warnings.catch_warnings(record=True) as seen:
        warnings.simplefilter("always")
        out = SeriesPlus(p).odds_score().to_numpy()
    assert [str(w.message) for w in seen] == [
        "divide by zero encountered in log", "invalid value encountered in log"]
    np.testing.assert_allclose(out, expected, rtol=1e-13, equal_nan=True)
    scaled = np.where(p * 1.112 > 0.9999999, 0.9999999, p * 1.112)
    assert np.array_equal(SeriesPlus(p).scale_score().to_numpy(), scaled)


@pytest.mark.parametrize(
    "values, dtype",
    [
        ([0, 1, 0, 1], "int64"),
        ([0, 1, 0, 1], "uint8"),
        ([0.0625, 0.5, 0.1, 1.0], "float32"),
        ([0.0625, 0.5, None, 1], object),
        ([0.0625, 0.5, None, 1], "Float64"),
        ([True, False], "bool"),
    ],
)
def test_odds_score_dtypes_agree_with_float_path(values, dtype):
    s = SeriesPlus(values, dtype=dtype)
    as_float = pd.to_numeric(pd.Series(values, dtype=object), errors="coerce").astype("float64")
    with warnings.catch_warnings():
        warnings.simplefilter("ignore", RuntimeWarning)
        got = s.odds_score()
        want = SeriesPlus(as_float).odds_score()
    assert got.dtype == np.float64
    np.testing.assert_allclose(got.to_numpy(), want.to_numpy(), rtol=1e-6)


def test_odds_score_warns_like_numpy_log():
    with pytest.warns(RuntimeWarning, match="divide by zero encountered in log"):
        SeriesPlus([0.0, 0.5]).odds_score()
    with pytest.warns(RuntimeWarning, match="invalid value encountered in log"):
        SeriesPlus([2.0]).odds_score()
    with warnings.catch_warnings():
        warnings.simplefilter("error")
        SeriesPlus([0.2, 1.0, np.nan]).odds_score()  # inf/NaN inputs: no warning


# Columns that hold no numbers, with the dtype a refusal names.
NOT_NUMBERS = {
    "dates": (lambda: pd.Series(pd.to_datetime(["2023-01-01", "2023-02-01"]).as_unit("ns")),
              "datetime64[ns]"),
    "spans": (lambda: pd.Series(pd.to_timedelta(["1D", "2D"]).as_unit("ns")), "timedelta64[ns]"),
    "periods": (lambda: pd.Series(pd.period_range("2023-01", periods=2, freq="M")), "period[M]"),
    "intervals": (lambda: pd.Series(pd.interval_range(0, 2)), "interval[int64, right]"),
    "text": (lambda: pd.Series(["0.5", "0.7"], dtype=object), "object"),
    "text mixed with numbers": (lambda: pd.Series([0.5, "0.5"], dtype=object), "object"),
    "string": (lambda: pd.Series(["a", "b"], dtype="string"), "string"),
    "categories of text": (lambda: pd.Series(["a", "b"], dtype="category"), "category"),
    "complex": (lambda: pd.Series(np.array([0.5 + 1j, 0.25])), "complex128"),
}

SCORE_CALLS = {
    "SeriesPlus.odds_score": lambda s: SeriesPlus(s).odds_score(),
    "SeriesPlus.scale_score": lambda s: SeriesPlus(s).scale_score(),
    "FramePlus.scale_score": lambda s: FramePlus({s.name: s}).scale_score(s.name),
}


@pytest.mark.parametrize("call", list(SCORE_CALLS))
@pytest.mark.parametrize("kind", list(NOT_NUMBERS))
def test_scores_refuse_a_column_that_holds_no_numbers_naming_it(kind, call):
    make, dtype = NOT_NUMBERS[kind]
    col = make().rename("pb")
    msg = f"variable 'pb' is not numeric (dtype {dtype})"
    with pytest.raises(TypeError, match=f"^{re.escape(msg)}$"):
        SCORE_CALLS[call](col)


def test_a_series_without_a_name_is_named_as_the_argument():
    with pytest.raises(TypeError, match=r"^variable 'self' is not numeric \(dtype object\)$"):
        SeriesPlus(["a"], dtype=object).odds_score()


# Columns of numbers in other forms: scored as their float64 copy.
NUMBERS = {
    "object with None": lambda: pd.Series([0.0625, None, 0.5, 1], dtype=object),
    "object with pd.NA": lambda: pd.Series([0.0625, pd.NA, 0.5, 1], dtype=object),
    "categorical": lambda: pd.Series([0.0625, np.nan, 0.5, 0.0625], dtype="category"),
    "double[pyarrow]": lambda: pd.Series([0.0625, None, 0.5, 0.9], dtype="double[pyarrow]"),
    "Int64": lambda: pd.Series([0, None, 1, 0], dtype="Int64"),
}


@pytest.mark.parametrize("kind", list(NUMBERS))
def test_odds_score_of_numbers_in_any_form_is_that_of_the_float64_copy(kind):
    col = NUMBERS[kind]().rename("pb")
    plain = pd.Series(col.to_numpy(dtype="float64", na_value=np.nan), name="pb")
    with warnings.catch_warnings():
        warnings.simplefilter("ignore", RuntimeWarning)
        got, want = SeriesPlus(col).odds_score(), SeriesPlus(plain).odds_score()
    assert type(got) is SeriesPlus and got.dtype == np.float64
    pd.testing.assert_series_equal(pd.Series(got), pd.Series(want))
    if kind != "categorical":  # (a categorical keeps pandas' own element-wise apply)
        pd.testing.assert_series_equal(pd.Series(FramePlus({"pb": col}).scale_score("pb")),
                                       pd.Series(SeriesPlus(plain).scale_score()))


# ------------------------------------------------------------- score scaling

@pytest.mark.parametrize(
    "x, want",
    [(0.5, 0.556), (0.9, 0.9999999), (5, 0.9999999), (0.8, 0.8896), (-0.5, -0.556),
     (0.9999999 / 1.112, 0.9999999), (0.0, 0.0)],
)
def test_scale_score_values(x, want):
    out = SeriesPlus([x]).scale_score()
    assert out.iloc[0] == pytest.approx(want, rel=1e-12)


def test_scale_score_frame_column_kinds():
    f = FramePlus({"i": [0, 1], "f": [0.5, np.nan], "o": np.array([0.5, np.nan], dtype=object)},
                  index=[7, 9])
    out = f.scale_score("i")
    assert type(out) is SeriesPlus and out.name == "i" and list(out.index) == [7, 9]
    assert out.dtype == np.float64 and out.tolist() == [0.0, 0.9999999]
    for col in ("f", "o"):
        got = f.scale_score(col)
        assert got.iloc[0] == pytest.approx(0.556) and np.isnan(got.iloc[1])
    with pytest.raises(KeyError):
        f.scale_score("missing")
    assert SeriesPlus([], dtype="int64").scale_score().dtype == np.int64



def test_scale_score_of_a_categorical_column_follows_pandas_apply():
    # apply maps a categorical column through its categories and keeps the
    # dtype (its odds score is that of the float64 copy, tested above)
    cat = SeriesPlus([0.5, 0.25, 0.5, np.nan], dtype="category", name="c")
    out = cat.scale_score()
    want = pd.Series(cat).apply(lambda x: 0.9999999 if x * 1.112 > 0.9999999 else x * 1.112)
    # (the dtype pandas' apply gives: the categorical kept on pandas 2, float64 on 3)
    assert type(out) is SeriesPlus and out.dtype == want.dtype
    pd.testing.assert_series_equal(pd.Series(out), want)
    assert out.tolist()[:3] == pytest.approx([0.556, 0.278, 0.556])

def test_single_column_methods_refuse_duplicate_labels():
    f = FramePlus([[0.1, 0.2]], columns=["s", "s"])
    for call in (lambda: f.scale_score("s"), lambda: f.proc_freq("s"),
                 lambda: f.convert_strlist_to_list("s"), lambda: f.row_filter_regex("s", "1")):
        with pytest.raises(ValueError, match=r"selects a frame of \d column\(s\)"):
            call()
    # A list of labels is not a label: the selected frame has no .str accessor. One holding a
    # label the frame lacks is named as a missing column, never pandas' "None of [Index(...)]".
    with pytest.raises(AttributeError, match="has no attribute 'str'"):
        FramePlus({"s": [1]}).row_filter_regex(["s"], "1")
    for col in ([1], ["s", "zz"], [["s"]]):
        with pytest.raises(KeyError) as err:
            FramePlus({"s": [1]}).row_filter_regex(col, "1")
        assert err.value.args == (f"col {col!r} is not a column of self",)


# ------------------------------------------------------------ frequency table

def test_proc_freq_worked_example(frame):
    t = SeriesPlus(["x", "x", "y", np.nan]).proc_freq()
    assert type(t) is pd.DataFrame
    assert list(t.columns) == ["frequency", "percent", "cumFrequency", "cumPercent"]
    assert t.iloc[0].tolist() == [2, 0.5, 2, 0.5]
    assert t["frequency"].tolist() == [2, 1, 1] and t["percent"].tolist() == [0.5, 0.25, 0.25]
    assert t["cumPercent"].iloc[-1] == pytest.approx(1.0)
    assert pd.isna(t.index[2]) or pd.isna(t.index[1])
    pd.testing.assert_frame_equal(frame.proc_freq("c"), frame["c"].proc_freq())


def test_proc_freq_of_empty_series():
    t = SeriesPlus([], dtype=float).proc_freq()
    assert list(t.columns) == ["frequency", "percent", "cumFrequency", "cumPercent"] and len(t) == 0


def _float64_with_nan_values():
    a = pd.Series([1.0, 2.0, 0.0, None] * 5, dtype="Float64")
    return a / a  # 0/0 leaves NaN values that pandas keeps apart from pd.NA


@pytest.mark.parametrize("table", [
    lambda s: SeriesPlus(s).proc_freq(),
    lambda s: FramePlus({"c": s}).proc_freq("c"),
])
def test_proc_freq_counts_every_missing_value_as_one(table):
    # A NaN value and pd.NA are both missing: one row, as in the float64 copy.
    s = _float64_with_nan_values()
    got, want = table(s), table(s.astype("float64"))
    assert got["frequency"].tolist() == want["frequency"].tolist() == [10, 10]
    assert got["cumPercent"].tolist() == want["cumPercent"].tolist()
    assert pd.isna(got.index[1])


def test_row_filter_reads_every_missing_value_as_one_text():
    f = FramePlus({"c": _float64_with_nan_values(), "n": range(20)})
    assert f.row_filter_regex("c", "^<NA>$")["n"].tolist() == [2, 3, 6, 7, 10, 11, 14, 15, 18, 19]


# ---------------------------------------------------------------- column move

@pytest.mark.parametrize(
    "col, idx, order",
    [("a", 2, "bcad"), ("d", 0, "dabc"), ("a", -1, "bcad"), ("b", 10, "acdb"), ("c", -10, "cabd"),
     ("a", 2.9, "bcad"), ("a", True, "bacd")],
)
def test_move_column(frame, col, idx, order):
    for inplace in (False, True):
        out = frame.move_column(col, idx, inplace=inplace)
        assert type(out) is FramePlus and "".join(out.columns) == order
        assert "".join(frame.columns) == "abcd"
        pd.testing.assert_frame_equal(out, frame[list(order)])


@pytest.mark.parametrize(
    "idx, exc", [(np.nan, ValueError), (np.inf, OverflowError), (1j, TypeError)]
)
def test_move_column_idx_that_int_cannot_convert(frame, idx, exc):
    with pytest.raises(exc):
        frame.move_column("a", idx)


def test_move_column_with_duplicate_labels_keeps_every_column_once():
    f = FramePlus([[1, 2, 3, 4]], columns=["a", "b", "a", "c"])
    out = f.move_column("a", -1)
    assert list(out.columns) == ["b", "a", "a", "c"] and out.iloc[0].tolist() == [2, 3, 1, 4]


def test_move_column_unknown_name_leaves_frame(frame):
    before = frame.copy()
    with pytest.raises(ValueError, match="not in list"):
        frame.move_column("zz", 0, inplace=True)
    pd.testing.assert_frame_equal(frame, before)
    with pytest.raises(TypeError):
        FramePlus([[1, 2]]).move_column(0, 1)  # integer labels cannot be named

