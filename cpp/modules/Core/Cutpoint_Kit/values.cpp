// The column every binning path reads, decided once before the paths part
// ways: numpy integers and float64 are read as they are; narrower floats and
// numpy booleans as their float64 copy; a column of numbers held by one of
// pandas' own arrays (nullable integers, floats and booleans, categoricals of
// numbers) as its numpy copy, and so is a column of Python objects that are
// all numbers (None, NaN and pd.NA missing), so the quick, tree and chi-square paths all see what
// they would see for the float64 copy of the data (pd.NA and a NaN value of a
// nullable float column alike are missing); dates, time spans, periods and
// text are refused naming the variable and its dtype.
#include "bridge/door/roles.hpp"
#include "cutkit.hpp"

namespace orvane::cutkit {

namespace {
using bridge::numpy;
using bridge::pandas;

bool is_numpy_dtype(py::handle dtype) { return py::isinstance(dtype, numpy().attr("dtype")); }

// numpy integers and float64: the paths read these as they are. Narrower
// floats and numpy booleans are read as their float64 copy.
bool read_as_is(py::handle dtype) {
  if (!is_numpy_dtype(dtype)) return false;
  const char kind = py::reinterpret_borrow<py::dtype>(dtype).kind();
  return kind == 'i' || kind == 'u' ||
         (kind == 'f' && py::reinterpret_borrow<py::dtype>(dtype).itemsize() == 8);
}

// The numpy copy of a Series of a number dtype: int64-like for an integer
// column without a missing value (it bins as a plain integer column does),
// else float64 with NaN for every missing value.
py::object numpy_copy(py::handle s) {
  py::handle types = bridge::lazy_import("pandas.api.types");
  py::object arr;
  if (types.attr("is_integer_dtype")(s).cast<bool>() &&
      !bridge::arg_bool(bridge::isna(s).attr("any")())) {
    arr = s.attr("to_numpy")();
  } else {
    arr = bridge::as_double_column(bridge::nan_as_missing(s)).array;
  }
  return pandas().attr("Series")(arr, py::arg("index") = s.attr("index"),
                                 py::arg("name") = s.attr("name"), py::arg("copy") = false);
}

// A Series in which no value is present: nothing to read as numbers, so its
// dtype (object for a column of None or an empty one) is not looked at.
bool nothing_present(py::handle s) { return bridge::arg_bool(bridge::isna(s).attr("all")()); }
}  // namespace

py::object binning_values(py::handle values, py::handle var) {
  py::handle pd = pandas();
  py::object obj = py::reinterpret_borrow<py::object>(values);
  // One-dimensional values of another kind (an array, an Index) are read as
  // a Series and handed back as a numpy array when they change.
  const bool series = py::isinstance(obj, pd.attr("Series"));
  if (!series) {
    if (!bridge::has_attr(obj, "dtype") || !bridge::has_attr(obj, "ndim") ||
        obj.attr("ndim").cast<long>() != 1 || read_as_is(obj.attr("dtype"))) {
      return obj;
    }
    py::object as_series = pd.attr("Series")(obj);
    py::object read = binning_values(as_series, var);
    if (read.is(as_series)) return obj;
    return read.attr("to_numpy")();
  }
  if (bridge::is_number_dtype(obj)) {
    py::object dtype = obj.attr("dtype");
    if (read_as_is(dtype)) return obj;
    if (is_numpy_dtype(dtype)) return bridge::canonical_numeric(obj, var);
    return numpy_copy(obj);
  }
  if (nothing_present(obj)) {
    return pd.attr("Series")(numpy().attr("full")(py::len(obj), numpy().attr("nan")),
                             py::arg("index") = obj.attr("index"),
                             py::arg("name") = obj.attr("name"));
  }
  // A column of Python objects that are all numbers (None, NaN or pd.NA
  // where missing) is read as its float64 copy, as the numeric role reads
  // it; any other column is refused naming the variable and its dtype.
  return bridge::canonical_numeric(obj, var);
}

py::object binning_frame(py::handle data, py::handle column) {
  py::object frame = py::reinterpret_borrow<py::object>(data);
  py::object col = frame[column];
  // A repeated label selects a frame: the paths report that themselves.
  if (!py::isinstance(col, pandas().attr("Series"))) return frame;
  py::object read = binning_values(col, column);
  if (read.is(col)) return frame;
  // Placed by position, so a repeated index is not aligned.
  py::object out = frame.attr("copy")(py::arg("deep") = false);
  out.attr("isetitem")(frame.attr("columns").attr("get_loc")(column), read.attr("to_numpy")());
  return out;
}

void check_bin_count(py::handle nbins, const char* name) { bridge::require_bin_count(name, nbins); }

}  // namespace orvane::cutkit
