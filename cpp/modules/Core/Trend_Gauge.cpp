// Orvane.Core.Trend_Gauge: the linear trend of one column, as the least-squares
// slope of its values against the row positions 0..n-1, by four methods
// (scikit-learn, SciPy, numpy polyfit, the explicit formula) and through the
// SlopeCalculator class.
//
// calculate_slope_manual is what the WOE tables call per bin table, so it runs
// natively (core/slope.hpp) on a float64 copy of a numeric column; other
// columns (object, complex, plain sequences) go through the same numpy
// expression in Python, so their results and errors are numpy's.
#include "bridge/runtime/gil.hpp"
#include "bridge/bridge.hpp"
#include "bridge/door/roles.hpp"
#include "core/slope.hpp"

#include <string>

namespace py = pybind11;
namespace br = orvane::bridge;

namespace orvane::trend_gauge {

namespace {

constexpr const char* kModuleName = "Orvane.Core.Trend_Gauge";
constexpr const char* kUnsupportedMethod = "不支持的方法: ";
constexpr const char* kChooseMethod = "。请选择: 'sklearn', 'scipy', 'numpy', 'manual'";

// The class object, kept for SlopeCalculator.calculate.
py::object* g_calculator_class = nullptr;

// y: the column's values as a numpy array, as they are.
py::object column_values(py::handle data, py::handle column) {
  return br::numpy().attr("asarray")(data[column]);
}

// x: numpy arange of the length of y.
py::object positions(py::handle y) { return br::numpy().attr("arange")(py::len(y)); }

py::object reshape_column(py::handle a) { return a.attr("reshape")(-1, 1); }

py::object binary(PyObject* r) {
  if (!r) throw py::error_already_set();
  return py::reinterpret_steal<py::object>(r);
}

// True when the column can be measured on a float64 copy: a one-dimensional
// numeric column (integer, float, bool or pandas' nullable kinds), not complex.
bool native_column(py::handle col) {
  if (!br::has_attr(col, "dtype") || !br::has_attr(col, "ndim")) return false;
  if (col.attr("ndim").cast<long>() != 1) return false;
  if (!br::is_numeric_series(col)) return false;
  py::object dtype = col.attr("dtype");
  py::object kind = dtype.attr("kind");
  if (!py::isinstance<py::str>(kind)) return true;
  const std::string k = kind.cast<std::string>();
  if (k == "c") return false;
  if (k == "f") {
    // float16/float32 values are measured by numpy in their own precision
    // (y - mean(y) stays float32), which a float64 copy would not reproduce.
    // A pandas Float32 column holding NA keeps the native path, which turns
    // the NA into NaN.
    // The element type: numpy's dtype itself, a sparse column's subtype, a
    // masked column's numpy_dtype.
    py::object element = br::getattr_or(dtype, "subtype", py::none());
    if (element.is_none()) element = br::getattr_or(dtype, "numpy_dtype", dtype);
    py::object itemsize = br::getattr_or(element, "itemsize", py::none());
    if (!itemsize.is_none() && itemsize.cast<long>() < 8) {
      const bool masked = br::has_attr(dtype, "numpy_dtype");
      if (!masked || !col.attr("isna")().attr("any")().cast<bool>()) return false;
    }
  }
  return true;
}

// The explicit formula through numpy, for columns the native path does not take.
py::object manual_through_numpy(py::handle col) {
  py::handle np = br::numpy();
  py::object y = np.attr("asarray")(col);
  py::object x = positions(y);
  py::object x_mean = np.attr("mean")(x);
  py::object y_mean = np.attr("mean")(y);
  py::object dx = binary(PyNumber_Subtract(x.ptr(), x_mean.ptr()));
  py::object dy = binary(PyNumber_Subtract(y.ptr(), y_mean.ptr()));
  py::object num = np.attr("sum")(binary(PyNumber_Multiply(dx.ptr(), dy.ptr())));
  py::object two = py::int_(2);
  py::object den = np.attr("sum")(binary(PyNumber_Power(dx.ptr(), two.ptr(), Py_None)));
  return binary(PyNumber_TrueDivide(num.ptr(), den.ptr()));
}

// ---- module functions --------------------------------------------------------

py::object calculate_slope_sklearn(py::object data, py::object column) {
  py::object linear_regression =
      orvane::bridge::import_module("sklearn.linear_model").attr("LinearRegression");
  py::object y = column_values(data, column);
  py::object x = positions(y);
  py::object model = linear_regression();
  model.attr("fit")(reshape_column(x), reshape_column(y));
  return model.attr("coef_")[py::int_(0)][py::int_(0)];
}

py::object calculate_slope_scipy(py::object data, py::object column) {
  py::object stats = orvane::bridge::import_module("scipy.stats");
  py::object y = column_values(data, column);
  py::object x = positions(y);
  py::object res = stats.attr("linregress")(x, y);
  return py::make_tuple(res.attr("slope"), res.attr("rvalue"), res.attr("pvalue"),
                        res.attr("stderr"));
}

py::object calculate_slope_numpy(py::object data, py::object column) {
  py::object y = column_values(data, column);
  py::object x = positions(y);
  return br::numpy().attr("polyfit")(x, y, 1)[py::int_(0)];
}

py::object calculate_slope_manual(py::object data, py::object column) {
  py::object col = data[column];
  if (!native_column(col)) return manual_through_numpy(col);
  br::DoubleColumn y = br::as_double_column(col);
  double slope;
  {
    // The float64 copy is owned by `y` and nothing else touches it.
    orvane::bridge::ReleaseGil release;
    slope = core::slope_least_squares(y.data, y.size);
  }
  return br::numpy().attr("float64")(slope);
}

// ---- SlopeCalculator -----------------------------------------------------------

void init(py::object self, py::object data, py::object column) {
  self.attr("data") = data;
  self.attr("column") = column;
  py::object series = data[column];
  self.attr("series") = series;
  // The values as numbers (a float64 copy where the column holds them in
  // another form), copied so that y keeps what was read here whatever
  // happens to the frame.
  self.attr("y") = br::numpy().attr("array")(
      br::canonical_numeric(series, column, /*narrow=*/true));
  self.attr("x") = br::numpy().attr("arange")(py::len(series));
}

// The module function `name` on the stored frame and column, called as the
// analyst would call it (so its door reads the column again).
py::object stored_call(const char* name, py::handle self) {
  return orvane::bridge::import_module(kModuleName)
      .attr(name)(self.attr("data"), self.attr("column"));
}

py::object calculate_all(py::object self) {
  py::object sk = self.attr("calculate_sklearn")();
  py::tuple sp = self.attr("calculate_scipy")();
  py::object np_slope = self.attr("calculate_numpy")();
  py::object manual = self.attr("calculate_manual")();
  py::dict out;
  out["sklearn"] = sk;
  out["scipy_slope"] = sp[0];
  out["scipy_r_value"] = sp[1];
  out["scipy_p_value"] = sp[2];
  out["scipy_std_err"] = sp[3];
  out["numpy"] = np_slope;
  out["manual"] = manual;
  return out;
}

// Exact string equality: a value that is not a str matches no name (and is
// never asked to compare itself, so an array cannot raise here).
bool same_name(py::handle method, const char* name) {
  if (!PyUnicode_Check(method.ptr())) return false;
  int eq = PyObject_RichCompareBool(method.ptr(), py::str(name).ptr(), Py_EQ);
  if (eq < 0) throw py::error_already_set();
  return eq == 1;
}

py::object calculate(py::object data, py::object column, py::object method) {
  // The object is built first, so a missing column is reported before a bad method.
  py::object calc = (*g_calculator_class)(data, column);
  if (same_name(method, "sklearn")) return calc.attr("calculate_sklearn")();
  if (same_name(method, "scipy")) return calc.attr("calculate_scipy")();
  if (same_name(method, "numpy")) return calc.attr("calculate_numpy")();
  if (same_name(method, "manual")) return calc.attr("calculate_manual")();
  // Built from str objects: the value's text may hold a NUL character (which a
  // C string message would cut short) or a lone surrogate (which has no UTF-8).
  py::object shown = br::builtins().attr("format")(method, "");
  py::object message = py::str(kUnsupportedMethod) + shown + py::str(kChooseMethod);
  PyErr_SetObject(PyExc_ValueError, message.ptr());
  throw py::error_already_set();
}

}  // namespace

}  // namespace orvane::trend_gauge

PYBIND11_MODULE(Trend_Gauge, m) {
  // The slope is taken of `column` of `data`, read as numbers; the formulas
  // work in the column's own precision, so narrow floats stay as they are.
  // `data` may be any object whose item lookup gives a sequence (a dict of
  // columns): the door reads a DataFrame's column and leaves anything else to
  // the entry, which looks the column up as it is.
  const br::Roles br_roles_slope{"data: frame", "column: numeric narrow label in data"};
  // A SlopeCalculator stores the caller's frame itself; its methods read the
  // column through the module functions, whose door reads it as numbers.
  const br::Roles br_roles_stored{"data: frame keep", "column: numeric narrow label in data"};
  using namespace orvane::trend_gauge;
  br::lazy_import("logging");
  br::numpy();
  br::pandas();
  br::apply_pandas_load_effects();

  orvane::bridge::def_function(m, "calculate_slope_sklearn", &calculate_slope_sklearn,
                               R"doc(Slope of a column against its row positions, by scikit-learn.

Fits ``sklearn.linear_model.LinearRegression()`` (default settings, intercept
fitted) of the column's values y on their row positions x = 0, 1, ..., n-1 and
returns the fitted slope. Row order decides the positions; the index labels
play no part. scikit-learn is imported at every call, not when the module
loads.

Parameters
----------
data : pandas.DataFrame
    The frame (any object whose ``data[column]`` is a one-dimensional
    sequence).
column : hashable
    Label of the column to measure. Its values are used as they are: no
    conversion, dropping or filling of missing values.

Returns
-------
numpy.float64
    The slope, in units of the column per row (a column rising by 1 from row
    to row gives 1.0).

Raises
------
KeyError
    `column` is not a column of `data` (the lookup error of `data`).
ImportError
    scikit-learn is not installed.
ValueError
    scikit-learn refuses the values (missing values, no rows).

Notes
-----
Nothing is changed: neither the frame nor any module state.
)doc",
                               py::arg("data"), py::arg("column"), br_roles_slope);
  orvane::bridge::def_function(m, "calculate_slope_scipy", &calculate_slope_scipy,
                               R"doc(Slope, correlation, p-value and standard error by SciPy.

Runs ``scipy.stats.linregress(x, y)`` (default settings, two-sided p-value)
on the row positions x = 0, 1, ..., n-1 and the column's values y, and
returns four items of its result; the intercept is not returned. SciPy is
imported at every call.

Parameters
----------
data : pandas.DataFrame
    The frame (any object whose ``data[column]`` is a one-dimensional
    sequence).
column : hashable
    Label of the column to measure, used as it is.

Returns
-------
tuple of 4 floats
    ``(slope, r_value, p_value, std_err)``, in this order: the slope in
    units of the column per row, the correlation coefficient, the two-sided
    p-value of a zero slope and the standard error of the slope.

Raises
------
KeyError
    `column` is not a column of `data` (the lookup error of `data`).
ImportError
    SciPy is not installed.
TypeError
    The values are not numbers.

Notes
-----
Fewer than two rows or a missing value give NaN items (with SciPy's
warning), not an error. Nothing is changed.
)doc",
                               py::arg("data"), py::arg("column"), br_roles_slope);
  orvane::bridge::def_function(m, "calculate_slope_numpy", &calculate_slope_numpy,
                               R"doc(Slope of a column against its row positions, by numpy.polyfit.

Fits ``numpy.polyfit(x, y, 1)`` of the column's values y on their row
positions x = 0, 1, ..., n-1 and returns the first coefficient; the
intercept is not returned.

Parameters
----------
data : pandas.DataFrame
    The frame (any object whose ``data[column]`` is a one-dimensional
    sequence).
column : hashable
    Label of the column to measure, used as it is.

Returns
-------
numpy.float64
    The slope, in units of the column per row.

Raises
------
KeyError
    `column` is not a column of `data` (the lookup error of `data`).
numpy.linalg.LinAlgError
    A single row.
TypeError
    No rows, or values that are not numbers.

Notes
-----
A missing value gives NaN. Nothing is changed.
)doc",
                               py::arg("data"), py::arg("column"), br_roles_slope);
  orvane::bridge::def_function(
      m, "calculate_slope_manual", &calculate_slope_manual,
      R"doc(Slope of a column against its row positions, by the least-squares formula.

With y the column's values in row order and x = 0, 1, ..., n-1 their
positions, returns sum((x - mean x) * (y - mean y)) / sum((x - mean x) ** 2).
This is the slope the WOE tables read as the trend of the bad rate across
bins. Missing values are not handled: one NaN makes the result NaN. Fewer
than two rows make the divisor 0 and give NaN without an error. A constant
column of two or more rows gives exactly 0.0.

Parameters
----------
data : pandas.DataFrame
    The frame (any object whose ``data[column]`` is a one-dimensional
    sequence).
column : hashable
    Label of the column to measure, used as it is.

Returns
-------
numpy.float64
    The slope, in units of the column per row; a float also for an integer
    column; NaN for a missing value or fewer than two rows.

Raises
------
KeyError
    `column` is not a column of `data` (the lookup error of `data`).
TypeError
    The values cannot be subtracted (text, for instance).

Notes
-----
Nothing is changed.

Examples
--------
>>> import pandas as pd
>>> from Orvane.Core.Trend_Gauge import calculate_slope_manual
>>> float(calculate_slope_manual(pd.DataFrame({"y": [1, 2, 3, 4, 5]}), "y"))
1.0
>>> float(calculate_slope_manual(pd.DataFrame({"y": [5, 3, 1]}), "y"))
-2.0
)doc",
      py::arg("data"), py::arg("column"), br_roles_slope);

  br::ClassBuilder cb("SlopeCalculator", kModuleName, py::tuple(),
                      R"doc(The slope of one column against its row positions, by four methods.

Holds a frame and a column label; each ``calculate_*`` method calls the
module function of the same name on them, reading the column again at every
call, so later changes of the frame change what the methods compute. The
attributes ``series``, ``y`` and ``x`` keep what was read at construction
and serve the caller only.

Parameters
----------
data : pandas.DataFrame
    The frame (any object whose ``data[column]`` is a one-dimensional
    sequence), stored as the attribute ``data`` (the same object, not a
    copy).
column : hashable
    Label of the column to measure, stored as ``column``.

Attributes
----------
data : pandas.DataFrame
    The frame passed in.
column : hashable
    The column label passed in.
series : pandas.Series
    ``data[column]`` as read at construction.
y : numpy.ndarray
    A copy of ``series``' values as numbers (float64 where the column holds
    numbers in another form: nullable, categorical, Python objects).
x : numpy.ndarray
    The positions 0, 1, ..., n-1 (``numpy.arange(len(series))``).

Raises
------
KeyError
    `column` is not a column of `data` (the lookup error of `data`).
)doc");
  cb.method("__init__", &init, py::arg("self"), py::arg("data"), py::arg("column"),
            br_roles_stored);
  cb.method(
      "calculate_sklearn",
      [](py::object self) { return stored_call("calculate_slope_sklearn", self); }, py::arg("self"),
      R"doc(The slope by scikit-learn's LinearRegression on the stored frame and column.

Calls ``calculate_slope_sklearn(self.data, self.column)``, which reads the
column again.

Returns
-------
numpy.float64
    The slope, in units of the column per row.

Raises
------
KeyError, ImportError, ValueError
    As ``calculate_slope_sklearn``.
)doc");
  cb.method(
      "calculate_scipy", [](py::object self) { return stored_call("calculate_slope_scipy", self); },
      py::arg("self"),
      R"doc(Slope, correlation, p-value and standard error by SciPy's linregress.

Calls ``calculate_slope_scipy(self.data, self.column)``, which reads the
column again.

Returns
-------
tuple of 4 floats
    ``(slope, r_value, p_value, std_err)``.

Raises
------
KeyError, ImportError, ValueError
    As ``calculate_slope_scipy``.
)doc");
  cb.method(
      "calculate_numpy", [](py::object self) { return stored_call("calculate_slope_numpy", self); },
      py::arg("self"),
      R"doc(The slope by numpy.polyfit on the stored frame and column.

Calls ``calculate_slope_numpy(self.data, self.column)``, which reads the
column again.

Returns
-------
numpy.float64
    The slope, in units of the column per row.

Raises
------
KeyError, TypeError, ValueError
    As ``calculate_slope_numpy``.
)doc");
  cb.method(
      "calculate_manual",
      [](py::object self) { return stored_call("calculate_slope_manual", self); }, py::arg("self"),
      R"doc(The slope by the least-squares formula on the stored frame and column.

Calls ``calculate_slope_manual(self.data, self.column)``, which reads the
column again; NaN for a missing value or fewer than two rows.

Returns
-------
numpy.float64
    The slope, in units of the column per row.

Raises
------
KeyError, TypeError
    As ``calculate_slope_manual``.
)doc");
  cb.method("calculate_all", &calculate_all, py::arg("self"),
            R"doc(The slope by all four methods, as one dict.

Runs ``calculate_sklearn``, ``calculate_scipy``, ``calculate_numpy`` and
``calculate_manual`` in this order; the first that raises ends the call and
no partial dict is returned.

Returns
-------
dict
    Seven entries, in this order: ``sklearn``, ``scipy_slope``,
    ``scipy_r_value``, ``scipy_p_value``, ``scipy_std_err``, ``numpy``,
    ``manual``.

Raises
------
KeyError, ImportError, ValueError, TypeError
    The error of the first method that fails.
)doc");
  cb.static_method("calculate", &calculate, py::arg("data"), py::arg("column"),
                   py::arg("method") = "sklearn",
                   br::Roles{"data: frame", "column: numeric narrow label in data",
                             "method: any (compared with the four method names; anything else, "
                             "of any type, is the method's own ValueError)"},
                   R"doc(The slope of a column by one named method.

Builds ``SlopeCalculator(data, column)`` first (so a missing column is
reported before an unknown method), then calls the method that `method`
names.

Parameters
----------
data : pandas.DataFrame
    The frame (any object whose ``data[column]`` is a one-dimensional
    sequence).
column : hashable
    Label of the column to measure.
method : str, default "sklearn"
    "sklearn", "scipy", "numpy" or "manual", compared exactly
    (case-sensitive; a value that is not a str matches none).

Returns
-------
numpy.float64 or tuple of 4 floats
    The slope (a tuple ``(slope, r_value, p_value, std_err)`` for
    "scipy").

Raises
------
KeyError
    `column` is not a column of `data` (the lookup error of `data`).
ValueError
    Any other `method`, of any type: "不支持的方法: <method as text>。请选择:
    'sklearn', 'scipy', 'numpy', 'manual'".
)doc");
  g_calculator_class = new py::object(cb.build_into(m));
}
