"""FramePlus text utilities: vintage, regular-expression filters, column-name
case and list text."""
import re

import numpy as np
import pandas as pd
import pytest
from hypothesis import given, settings, strategies as st

from Orvane.Core.FramePlus import FramePlus, SeriesPlus

# Texts where the native scan must agree with Python's re (Unicode digits and
# word characters, overlapping near-matches, str subclasses).
TRICKY = [
    "2023-01-15", "2023-01-15 08:30:00", "loan 2022-12 batch", "12023-011",
    "2023-1-01", "ab2023-01x", "20230115", "", "１２３４-５６", "٢٠٢٣-٠٤", "2023--01", "99999-999",
    "['a', 'b c']", "[1.5, 2]", "x_y-z.w", "é ß 中文 ①②", "a\u0301b", "\U0001d7ce\U0001d7cf",
    type("Sub", (str,), {})("2024-02 sub"),
]


# ------------------------------------------------------------------- vintage

@pytest.fixture
def dated():
    return FramePlus({"TRAN_TMS": ["2023-01-15", "2023-02-01 10:00:00", "loan 2022-12"],
                      "amt": [1, 2, 3]})


def test_vintage_added_last_then_rewritten_in_place(dated):
    out = dated.convert_to_vintage()
    assert out is not dated and "VINTAGE" not in dated.columns
    assert list(out.columns) == ["TRAN_TMS", "amt", "VINTAGE"]
    assert out["VINTAGE"].tolist() == ["202301", "202302", "202212"]
    moved = out.move_column("VINTAGE", 0)
    again = moved.convert_to_vintage(inplace=True)
    assert again is moved and list(moved.columns) == ["VINTAGE", "TRAN_TMS", "amt"]


def test_vintage_inplace_and_custom_names(dated):
    res = dated.convert_to_vintage("vm", "TRAN_TMS", True)
    assert res is dated and dated["vm"].tolist() == ["202301", "202302", "202212"]


@pytest.mark.parametrize("text", [t for t in TRICKY if re.search(r"\d{4}-\d{2}", t)])
def test_vintage_matches_python_re(text):
    out = FramePlus({"TRAN_TMS": [text]}).convert_to_vintage()
    want = re.search(r"\d{4}-\d{2}", text).group().replace("-", "")
    got = out["VINTAGE"].iloc[0]
    assert got == want and type(got) is str


@pytest.mark.parametrize(
    "value, exc, text",
    [
        ("20230115", AttributeError, "'NoneType' object has no attribute 'group'"),
        (np.nan, TypeError, "expected string or bytes-like object, got 'float'"),
        (pd.Timestamp("2023-01-15"), TypeError, "expected string or bytes-like object"),
        (b"2023-01", TypeError, "cannot use a string pattern on a bytes-like object"),
    ],
)
def test_vintage_failure_writes_nothing(dated, value, exc, text):
    bad = dated.copy()
    bad["TRAN_TMS"] = pd.Series(["2023-01-15", value, "2023-03-01"], dtype=object)
    before = bad.copy()
    with pytest.raises(exc, match=re.escape(text)):
        bad.convert_to_vintage(inplace=True)
    pd.testing.assert_frame_equal(bad, before)
    with pytest.raises(KeyError):
        dated.convert_to_vintage(by="nope")



def test_vintage_of_categorical_column_goes_through_pandas_apply():
    f = FramePlus({"TRAN_TMS": pd.Series(["2023-01-02", "2024-05-06", "2023-01-02", None],
                                         dtype="category")})
    out = f.convert_to_vintage()
    assert isinstance(out["VINTAGE"].dtype, pd.CategoricalDtype)
    assert out["VINTAGE"].tolist()[:3] == ["202301", "202405", "202301"]
    assert pd.isna(out["VINTAGE"].iloc[3])

# ------------------------------------------------------------ column filter

@pytest.fixture
def wide():
    return FramePlus(
        [[1, 2, 3, 4]],
        columns=["bad_of_co_at_12m", "x", "BAD_OF_CO_AT_12M", "amt_of_co_at_12m_v2"],
    )


def test_col_filter_default_and_case(wide):
    assert list(wide.col_filter_regex().columns) == ["bad_of_co_at_12m", "amt_of_co_at_12m_v2"]
    out = wide.col_filter_regex(case_sensitive=False)
    assert list(out.columns) == ["bad_of_co_at_12m", "BAD_OF_CO_AT_12M", "amt_of_co_at_12m_v2"]
    assert type(out) is FramePlus
    for inplace in (False, True):
        none = wide.col_filter_regex("^zzz", inplace=inplace)
        assert none.shape == (1, 0)
    assert wide.shape == (1, 4)


def test_col_filter_errors_and_duplicate_labels(wide):
    with pytest.raises(re.error):
        wide.col_filter_regex("(")
    with pytest.raises(AttributeError):
        FramePlus([[1, 2]]).col_filter_regex("1")  # integer labels have no .str
    dup = FramePlus([[1, 2, 3]], columns=["k", "k", "z"])
    assert dup.col_filter_regex("k").shape == (1, 2)  # each matching column once


@pytest.mark.parametrize("labels", ["object", "str"])
def test_col_filter_reads_patterns_as_the_standard_library(labels):
    # text labels in pandas' str dtype (pandas 3's default) match as object labels do: a
    # backreference and a lookbehind, which an Arrow-backed match would refuse
    names = ["aa_x", "ab_x", "pre_aa", "aa"]
    dtype = object if labels == "object" else pd.StringDtype(na_value=np.nan)
    df = FramePlus([[1, 2, 3, 4]], columns=pd.Index(names, dtype=dtype))
    assert list(df.col_filter_regex(r"(a)\1_").columns) == ["aa_x"]
    assert list(df.col_filter_regex(r"(?<=pre_)aa").columns) == ["pre_aa"]
    assert list(df.col_filter_regex(r"^A", case_sensitive=False).columns) == ["aa_x", "ab_x", "aa"]
    with pytest.raises(re.error):
        df.col_filter_regex("(")


@settings(max_examples=60, deadline=None)
@given(names=st.lists(st.text(min_size=1, max_size=6), min_size=1, max_size=5, unique=True),
       part=st.text(max_size=3), case_sensitive=st.booleans())
def test_col_filter_same_for_object_and_str_labels(names, part, case_sensitive):
    pattern = re.escape(part)
    want = [n for n in names
            if re.search(pattern, n, 0 if case_sensitive else re.IGNORECASE)]
    for dtype in (object, pd.StringDtype(na_value=np.nan)):
        df = FramePlus([list(range(len(names)))], columns=pd.Index(names, dtype=dtype))
        got = df.col_filter_regex(pattern, case_sensitive=case_sensitive)
        assert list(got.columns) == want


# --------------------------------------------------------------- row filter

@pytest.fixture
def rows():
    return FramePlus({"v": [5, 15, 0.5, 7, np.nan], "name": ["Ab", "ab", "cd", "AB", "ef"]},
                     index=list("pqrst"))


def test_row_filter_matches_text_of_values(rows):
    out = rows.row_filter_regex("v", "5")
    assert type(out) is FramePlus and list(out.index) == ["p", "q", "r"]
    assert list(rows.row_filter_regex("v", "nan").index) == ["t"]
    assert list(rows.row_filter_regex("name", "^ab", case_sensitive=False).index) == ["p", "q", "s"]
    assert list(rows.row_filter_regex("name", "^ab").index) == ["q"]


def test_row_filter_as_index(rows):
    for inplace in (False, True):
        out = rows.row_filter_regex(col="name", regex="b", as_index=True, inplace=inplace)
        assert list(out.index) == ["Ab", "ab"] and list(out.columns) == ["v"]
    assert list(rows.columns) == ["v", "name"] and len(rows) == 5


def test_row_filter_errors(rows):
    with pytest.raises(KeyError):
        rows.row_filter_regex(regex="a")  # col None
    with pytest.raises(TypeError, match="first argument must be string or compiled pattern"):
        rows.row_filter_regex("name")
    with pytest.raises(re.error):
        rows.row_filter_regex("name", "[")


# ----------------------------------------------------------- name case

@pytest.mark.parametrize(
    "how, names",
    [
        ("lowercase", ["a_b", "cd", "app_date"]),
        ("LowerCase", ["a_b", "cd", "app_date"]),
        ("lower", ["a_b", "cd", "app_date"]),
        ("uppercase", ["A_B", "CD", "APP_DATE"]),
        ("UPPER", ["A_B", "CD", "APP_DATE"]),
        ("capitalize", ["A_b", "Cd", "App_date"]),
        ("CAP", ["A_b", "Cd", "App_date"]),
    ],
)
def test_unify_names(how, names):
    f = FramePlus([[1, 2, 3]], columns=["a_b", "Cd", "APP_DATE"])
    out = f.unify_table_col_names(how)
    assert list(out.columns) == names and out is not f
    assert list(f.columns) == ["a_b", "Cd", "APP_DATE"]


def test_unify_names_inplace_duplicates_and_errors():
    f = FramePlus([[1, 2]], columns=["A", "a"])
    assert f.unify_table_col_names(inplace=True) is f and list(f.columns) == ["a", "a"]
    with pytest.raises(UnboundLocalError, match="how must be one of"):
        f.unify_table_col_names("title")
    with pytest.raises(ValueError):  # the same error is also a ValueError
        f.unify_table_col_names("title", inplace=True)
    assert list(f.columns) == ["a", "a"]
    with pytest.raises(AttributeError, match="lower"):
        FramePlus([[1, 2]], columns=["a", 1]).unify_table_col_names(inplace=True)


# ------------------------------------------------------------------ list text

def test_strlist_worked_examples():
    f = FramePlus({"l": ["['a', 'b c']", "[1.5, 2]", np.nan, ""]}, index=[10, 20, 30, 40])
    out = f.convert_strlist_to_list("l")
    assert type(out) is SeriesPlus and out.name is None
    assert list(out.index) == [0, 1, 2, 3]
    assert out.tolist() == [["a", "b", "c"], ["1", "5", "2"], ["nan"], []]


def test_strlist_of_non_text_values_uses_their_text():
    f = FramePlus({"n": [1.5, 2.0], "o": pd.Series([["x", 1], ("y",)], dtype=object)})
    assert f.convert_strlist_to_list("n").tolist() == [["1", "5"], ["2", "0"]]
    assert f.convert_strlist_to_list("o").tolist() == [["x", "1"], ["y"]]
    assert FramePlus({"e": pd.Series([], dtype=object)}).convert_strlist_to_list("e").tolist() == []


@pytest.mark.parametrize("text", TRICKY)
def test_strlist_matches_python_findall(text):
    got = FramePlus({"t": pd.Series([text], dtype=object)}).convert_strlist_to_list("t").iloc[0]
    assert got == re.findall(r"\w+", text)
    assert all(type(w) is str for w in got)


# ------------------------------------------------------------ missing columns

COLUMN_METHODS = {
    "scale_score": ("pb_score", lambda f, c: f.scale_score(c)),
    "proc_freq": ("var", lambda f, c: f.proc_freq(c)),
    "convert_strlist_to_list": ("col", lambda f, c: f.convert_strlist_to_list(c)),
    "convert_to_vintage": ("by", lambda f, c: f.convert_to_vintage(by=c)),
    "row_filter_regex": ("col", lambda f, c: f.row_filter_regex(c, "a")),
}


@pytest.mark.parametrize("method", list(COLUMN_METHODS))
@settings(max_examples=30, deadline=None)
@given(label=st.text(max_size=8))
def test_a_missing_column_is_named_in_one_key_error(method, label):
    f = FramePlus({"a": ["2023-01 x"], "b": [0.5]})
    if label in f.columns:
        return
    arg, call = COLUMN_METHODS[method]
    with pytest.raises(KeyError) as err:
        call(f, label)
    assert err.value.args == (f"{arg} {label!r} is not a column of self",)
    assert list(f.columns) == ["a", "b"]
