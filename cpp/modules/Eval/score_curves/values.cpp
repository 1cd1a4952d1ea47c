// Values shared by the module's functions: numeric columns read once as
// float64, NumPy arrays and float frames built from C++ vectors, and the
// count-argument check.
#include "bridge/runtime/gil.hpp"
#include "sc.hpp"

namespace orvane::score_curves {

py::object py_nan() { return py::float_(kNaN); }

void check_count_arg(const char* name, py::handle value) {
  if (py::isinstance(value, br::lazy_import("numbers").attr("Real"))) return;
  if (py::isinstance<py::array>(value)) {
    auto a = py::reinterpret_borrow<py::array>(value);
    const std::string kind = a.dtype().attr("kind").cast<std::string>();
    if (a.ndim() == 0 && (kind == "b" || kind == "i" || kind == "u" || kind == "f")) return;
  }
  br::raise_arg_type(name, "int", value);
}

Numeric numeric(py::handle obj) {
  Numeric out;
  py::handle np = br::numpy();
  py::object arr;
  py::handle pd_types = br::lazy_import("pandas.api.types");
  if (pd_types.attr("is_extension_array_dtype")(obj).cast<bool>() &&
      br::has_attr(obj, "to_numpy")) {
    // pandas' nullable and other extension columns: missing values as NaN
    py::object dtype = obj.attr("dtype");
    if (!pd_types.attr("is_numeric_dtype")(dtype).cast<bool>()) return out;
    out.is_int = !pd_types.attr("is_float_dtype")(dtype).cast<bool>();
    arr = obj.attr("to_numpy")(py::arg("dtype") = "float64", py::arg("na_value") = kNaN);
    if (out.is_int) {
      // an integer column holding NA is summed as floats, as pandas does
      if (np.attr("isnan")(arr).attr("any")().cast<bool>()) out.is_int = false;
    }
  } else {
    arr = np.attr("asarray")(obj);
    if (arr.attr("ndim").cast<int>() != 1) return out;
    const std::string kind = arr.attr("dtype").attr("kind").cast<std::string>();
    if (kind == "f") {
      out.is_int = false;
    } else if (kind == "i" || kind == "u" || kind == "b") {
      out.is_int = true;
    } else {
      return out;
    }
  }
  arr = np.attr("ascontiguousarray")(arr, py::arg("dtype") = "float64");
  auto buf = py::array_t<double>::ensure(arr);
  out.array = arr;
  out.data = buf.data();
  out.size = static_cast<std::size_t>(buf.size());
  out.native = true;
  return out;
}

py::object np_array_f64(std::vector<double>&& v) { return br::to_numpy<double>(std::move(v)); }
py::object np_array_i64(std::vector<std::int64_t>&& v) {
  return br::to_numpy<std::int64_t>(std::move(v));
}

py::object float_frame(const std::vector<const char*>& names,
                       const std::vector<const std::vector<double>*>& cols) {
  const std::size_t k = cols.size();
  const std::size_t n = k ? cols[0]->size() : 0;
  py::array_t<double> block({static_cast<py::ssize_t>(k), static_cast<py::ssize_t>(n)});
  double* out = block.mutable_data();
  {
    orvane::bridge::ReleaseGil release;  // a new block no one else sees yet
    for (std::size_t c = 0; c < k; ++c) std::copy(cols[c]->begin(), cols[c]->end(), out + c * n);
  }
  py::list columns;
  for (const char* nm : names) columns.append(py::str(nm));
  // the transposed block is column-major, so pandas keeps it as one block
  return br::pandas().attr("DataFrame")(block.attr("T"), py::arg("columns") = columns,
                                        py::arg("copy") = false);
}

}  // namespace orvane::score_curves
