"""Trend_Gauge: slopes by four methods, the manual formula's NaN cases, SlopeCalculator."""
import subprocess
import sys
import textwrap
import warnings

import numpy as np
import pandas as pd
import pytest
from hypothesis import given, settings
from hypothesis import strategies as st

import Orvane.Core.Trend_Gauge as tg
from Orvane.Core.Trend_Gauge import SlopeCalculator

FUNCS = {
    "sklearn": tg.calculate_slope_sklearn,
    "scipy": lambda d, c: tg.calculate_slope_scipy(d, c)[0],
    "numpy": tg.calculate_slope_numpy,
    "manual": tg.calculate_slope_manual,
}


def numpy_formula(values):
    y = np.asarray(values)
    x = np.arange(len(y))
    x_mean, y_mean = np.mean(x), np.mean(y)
    return np.sum((x - x_mean) * (y - y_mean)) / np.sum((x - x_mean) ** 2)


@pytest.mark.parametrize("method", list(FUNCS))
@pytest.mark.parametrize(
    "values, index, expected",
    [
        ([1, 2, 3, 4, 5], None, 1.0),
        ([5.0, 3.0, 1.0], None, -2.0),
        ([1, 2, 3], [10, 5, 7], 1.0),  # positions, not index labels
        ([0.2, 0.5, 0.1, 0.9], None, 0.17),
    ],
)
def test_four_methods_agree(method, values, index, expected):
    frame = pd.DataFrame({"rate": values}, index=index)
    assert FUNCS[method](frame, "rate") == pytest.approx(expected, abs=1e-12)


def test_scipy_tuple():
    slope, r, p, err = tg.calculate_slope_scipy(data=pd.DataFrame({"a": [1, 2, 3, 4, 5]}), column="a")
    assert (slope, r, err) == (pytest.approx(1.0), pytest.approx(1.0), pytest.approx(0.0))
    assert 0 <= p < 1e-10


@pytest.mark.parametrize(
    "values",
    [[7.5], [], [1.0, np.nan, 3.0], [np.nan, np.nan], pd.array([1, None, 3], dtype="Int64")],
    ids=["one-row", "no-rows", "nan", "all-nan", "nullable-NA"],
)
def test_manual_nan_cases(values):
    frame = pd.DataFrame({"a": values})
    with warnings.catch_warnings():
        warnings.simplefilter("error")
        result = tg.calculate_slope_manual(frame, "a")
    assert isinstance(result, np.float64) and np.isnan(result)


@pytest.mark.parametrize("n", [2, 3, 9, 130, 1001])
@pytest.mark.parametrize("value", [0.1, 1 / 3, -2.2e5])
def test_manual_constant_column_is_exactly_zero(n, value):
    assert tg.calculate_slope_manual(pd.DataFrame({"a": [value] * n}), "a") == 0.0


@pytest.mark.parametrize(
    "values", [np.array([3, 1, 4, 1, 5], dtype=np.int64), np.array([True, False, True, True])]
)
def test_manual_integer_and_bool_columns_give_float(values):
    result = tg.calculate_slope_manual(pd.DataFrame({"a": values}), "a")
    assert type(result) is np.float64
    assert result == numpy_formula(values)


@pytest.mark.parametrize("n", [5, 8, 15, 16, 127, 128, 129, 1000, 4099, 100_003])
def test_manual_is_bit_identical_to_numpy(n):
    rng = np.random.default_rng(n)
    y = rng.normal(size=n) * 1e3 + rng.normal() * 1e6
    got = tg.calculate_slope_manual(pd.DataFrame({"a": y}), "a")
    assert got.tobytes() == numpy_formula(y).tobytes()


@pytest.mark.parametrize("dtype", ["float32", "float16", "Float32", "Sparse[float32]"])
def test_manual_narrow_floats_keep_their_precision(dtype):
    # numpy keeps y - mean(y) in the column's own precision; a float64 copy
    # would give a slightly different slope.
    y = pd.Series(np.random.default_rng(7).normal(size=1001) * 1e3).astype(dtype).array
    got = tg.calculate_slope_manual(pd.DataFrame({"a": y}), "a")
    assert type(got) is np.float64
    assert got.tobytes() == numpy_formula(np.asarray(y)).tobytes()


def test_manual_object_and_plain_columns_go_through_numpy():
    obj = pd.DataFrame({"a": np.array([1, 2, 4], dtype=object)})
    assert tg.calculate_slope_manual(obj, "a") == 1.5
    with pytest.raises(TypeError):
        tg.calculate_slope_manual(pd.DataFrame({"a": ["x", "y"]}), "a")


# Any object whose item lookup gives a one-dimensional sequence is measured like a frame.
COLUMN_HOLDERS = {
    "dict-of-lists": lambda: {"a": [1, 2, 4, 7], "b": ["x"] * 4},
    "dict-of-arrays": lambda: {"a": np.array([1.0, 2.0, 4.0, 7.0])},
    "dict-of-series": lambda: {"a": pd.Series([1, 2, 4, 7], index=[9, 3, 5, 1])},
    "dict-of-Int64": lambda: {"a": pd.array([1, 2, 4, 7], dtype="Int64")},
}


@pytest.mark.parametrize("holder", list(COLUMN_HOLDERS))
@pytest.mark.parametrize("method", list(FUNCS))
def test_any_column_holder_is_measured_like_a_frame(method, holder):
    want = FUNCS[method](pd.DataFrame({"a": [1.0, 2.0, 4.0, 7.0]}), "a")
    assert FUNCS[method](COLUMN_HOLDERS[holder](), "a") == pytest.approx(want)


def test_a_column_holder_serves_the_calculator():
    data = {"a": [1, 2, 4, 7]}
    calc = SlopeCalculator(data, "a")
    assert calc.data is data and list(calc.x) == [0, 1, 2, 3]
    assert calc.calculate_manual() == pytest.approx(2.0)
    assert SlopeCalculator.calculate(data, "a", "manual") == pytest.approx(2.0)
    assert SlopeCalculator.calculate(data, "a") == pytest.approx(2.0)
    with pytest.raises(KeyError):
        tg.calculate_slope_manual(data, "b")
    with pytest.raises(KeyError):  # the lookup error comes before the method's
        SlopeCalculator.calculate(data, "b", "nope")


# The column is any label of the frame, text or not; a label the frame lacks is the lookup's
# KeyError whatever its type.
@pytest.mark.parametrize("label", ["b", 5, 1.5, ("a", 1)])
@pytest.mark.parametrize("method", list(FUNCS))
def test_missing_column_is_a_key_error(method, label):
    with pytest.raises(KeyError):
        FUNCS[method](pd.DataFrame({"a": [1, 2]}), label)
    with pytest.raises(KeyError):
        SlopeCalculator(pd.DataFrame({"a": [1, 2]}), label)


@pytest.mark.parametrize("label", [0, 2.5, ("a", 1)])
@pytest.mark.parametrize("method", list(FUNCS))
def test_a_column_of_any_label(method, label):
    assert FUNCS[method](pd.DataFrame({label: [1.0, 3.0, 5.0]}), label) == pytest.approx(2.0)


def test_calculator_attributes_and_members():
    frame = pd.DataFrame({"a": [1.0, 3.0, 2.0]})
    calc = SlopeCalculator(frame, "a")
    assert list(vars(calc)) == ["data", "column", "series", "y", "x"]
    assert calc.data is frame and calc.column == "a"
    assert list(calc.y) == [1.0, 3.0, 2.0] and list(calc.x) == [0, 1, 2]
    members = [k for k in vars(SlopeCalculator) if not k.startswith("__") or k == "__init__"]
    assert members == [
        "__init__", "calculate_sklearn", "calculate_scipy", "calculate_numpy",
        "calculate_manual", "calculate_all", "calculate",
    ]


@pytest.mark.parametrize("values", [pd.array([1, 2, 4, 7], dtype="Int64"),
                                    np.array([1, 2.0, 4, 7], dtype=object),
                                    pd.Categorical([1.0, 2.0, 4.0, 7.0])],
                         ids=["Int64", "object", "categorical"])
def test_calculator_keeps_the_callers_frame_and_reads_numbers_as_float64(values):
    frame = pd.DataFrame({"a": values})
    calc = SlopeCalculator(frame, "a")
    assert calc.data is frame and calc.series.dtype == frame["a"].dtype
    assert calc.y.dtype == np.float64 and list(calc.y) == [1.0, 2.0, 4.0, 7.0]
    want = SlopeCalculator(pd.DataFrame({"a": [1.0, 2.0, 4.0, 7.0]}), "a").calculate_all()
    assert calc.calculate_all() == pytest.approx(want)


def test_calculate_all():
    out = SlopeCalculator(pd.DataFrame({"a": [2, 4, 6, 8]}), "a").calculate_all()
    assert list(out) == [
        "sklearn", "scipy_slope", "scipy_r_value", "scipy_p_value", "scipy_std_err",
        "numpy", "manual",
    ]
    for key in ("sklearn", "scipy_slope", "numpy", "manual"):
        assert out[key] == pytest.approx(2.0)
    assert out["scipy_r_value"] == pytest.approx(1.0)


def test_methods_read_the_frame_again():
    frame = pd.DataFrame({"a": [1.0, 2.0, 3.0]})
    calc = SlopeCalculator(frame, "a")
    frame["a"] = [3.0, 2.0, 1.0]
    assert calc.calculate_manual() == -1.0
    assert calc.calculate_sklearn() == pytest.approx(-1.0)
    assert list(calc.y) == [1.0, 2.0, 3.0] and list(calc.series) == [1.0, 2.0, 3.0]


@pytest.mark.parametrize(
    "method, expected",
    [(None, 1.0), ("sklearn", 1.0), ("scipy", (1.0, 1.0)), ("numpy", 1.0), ("manual", 1.0)],
)
def test_calculate_dispatch(method, expected):
    frame = pd.DataFrame({"a": [1, 2, 3, 4]})
    kwargs = {} if method is None else {"method": method}
    result = SlopeCalculator.calculate(frame, "a", **kwargs)
    if isinstance(expected, tuple):
        assert isinstance(result, tuple) and len(result) == 4
        assert result[:2] == pytest.approx(expected)
    else:
        assert result == pytest.approx(expected)


# Any method that is not one of the four names, of any type, is the calculator's own
# ValueError showing the value's text; a value that is not a str matches no name, even one
# that compares equal to a name (an array holding it).
@pytest.mark.parametrize("method, shown", [("Numpy", "Numpy"), ("", ""), (None, "None"),
                                           (1, "1"), (["numpy"], "['numpy']"),
                                           (np.array(["numpy"]), "['numpy']"),
                                           (b"numpy", "b'numpy'"),
                                           # shown whole: a NUL inside, a lone surrogate
                                           ("a\x00b", "a\x00b"), ("\ud800", "\ud800")])
def test_calculate_unsupported_method(method, shown):
    with pytest.raises(ValueError) as info:
        SlopeCalculator.calculate(pd.DataFrame({"a": [1, 2]}), "a", method)
    assert str(info.value) == f"不支持的方法: {shown}。请选择: 'sklearn', 'scipy', 'numpy', 'manual'"


@settings(max_examples=60, deadline=None)
@given(method=st.one_of(st.text(max_size=8), st.binary(max_size=8), st.integers(),
                        st.lists(st.sampled_from(["numpy", "manual"]), max_size=2)))
def test_calculate_names_any_other_method_in_its_message(method):
    data = pd.DataFrame({"a": [1.0, 3.0, 2.0]})
    if isinstance(method, str) and method in ("sklearn", "scipy", "numpy", "manual"):
        SlopeCalculator.calculate(data, "a", method)
        return
    with pytest.raises(ValueError) as info:
        SlopeCalculator.calculate(data, "a", method)
    assert str(info.value) == (f"不支持的方法: {method}。请选择: 'sklearn', 'scipy', 'numpy', "
                               "'manual'")


def test_calculate_missing_column_before_bad_method():
    with pytest.raises(KeyError):
        SlopeCalculator.calculate(pd.DataFrame({"a": [1, 2]}), "b", "nope")


def test_load_effects_and_lazy_imports():
    """Loading sets the root logger and pandas options; sklearn and scipy are
    imported only when a function needs them."""
    code = textwrap.dedent(
        """
        import sys, logging
        sys.modules["sklearn"] = None
        sys.modules["scipy"] = None
        import pandas as pd
        import Orvane.Core.Trend_Gauge as tg
        root = logging.getLogger()
        print(root.level == logging.INFO, root.handlers[0].formatter._fmt)
        if int(pd.__version__.split(".")[0]) < 3:
            print(pd.get_option("mode.chained_assignment"),
                  pd.get_option("future.no_silent_downcasting"))
        else:  # pandas 3 warns on those options: loading leaves them alone
            print("None True")
        frame = pd.DataFrame({"a": [1, 2, 3]})
        print(tg.calculate_slope_manual(frame, "a"))
        for f in (tg.calculate_slope_sklearn, tg.calculate_slope_scipy):
            try:
                f(frame, "a")
            except ImportError:
                print("ImportError")
        """
    )
    out = subprocess.run([sys.executable, "-c", code], capture_output=True, text=True, check=True)
    assert "Pandas4Warning" not in out.stderr
    assert out.stdout.split("\n")[:5] == [
        "True %(message)s", "None True", "1.0", "ImportError", "ImportError",
    ]
