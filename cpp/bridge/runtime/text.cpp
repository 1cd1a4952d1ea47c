// Python-exact number text.
#include "bridge/runtime/text.hpp"

#include <cmath>

#include "bridge/runtime/libs.hpp"

namespace orvane::bridge {

namespace {
// Owns `buf` from here on: copies the text out, then frees it with PyMem_Free. A null means the
// conversion failed with a Python error set, which is rethrown.
std::string take(char* buf) {
  if (!buf) throw py::error_already_set();
  std::string out(buf);
  PyMem_Free(buf);
  return out;
}
}  // namespace

std::string float_repr(double x) {
  // 'r' gives the shortest digits that read back as the same double; the flag keeps "3.0" from
  // becoming "3".
  return take(PyOS_double_to_string(x, 'r', 0, Py_DTSF_ADD_DOT_0, nullptr));
}

std::string float_format(double x, char code, int precision) {
  // PyOS_double_to_string has no '%' code, so the scaling is done here: 0.256 with precision 1
  // gives "25.6%".
  if (code == '%') {
    return take(PyOS_double_to_string(x * 100.0, 'f', precision, 0, nullptr)) + "%";
  }
  return take(PyOS_double_to_string(x, code, precision, 0, nullptr));
}

std::string py_format(py::handle obj, const std::string& spec) {
  PyObject* r = PyObject_Format(obj.ptr(), py::str(spec).ptr());
  if (!r) throw py::error_already_set();
  return py::reinterpret_steal<py::str>(r).cast<std::string>();
}

std::string py_str(py::handle obj) { return py::str(obj).cast<std::string>(); }

std::string py_repr(py::handle obj) { return py::repr(obj).cast<std::string>(); }

std::string float_text_trim_int(double x) {
  // From 1e16 on, repr switches to an exponent, so larger values keep that form: 3.0 gives "3",
  // 1e16 gives "1e+16". NaN and infinities also fall through to float_repr.
  if (std::isfinite(x) && x == std::floor(x) && std::fabs(x) < 1e16) {
    return take(PyOS_double_to_string(x, 'f', 0, 0, nullptr));
  }
  return float_repr(x);
}

std::string ljust(const std::string& utf8, std::size_t width) {
  std::size_t cps = 0;
  // Counts code points by skipping UTF-8 continuation bytes (10xxxxxx): "é" is two bytes but one
  // column.
  for (unsigned char c : utf8) cps += (c & 0xC0) != 0x80;
  if (cps >= width) return utf8;
  return utf8 + std::string(width - cps, ' ');
}

py::object str_series(py::handle series) {
  py::object object_dtype = numpy().attr("dtype")("O");
  py::object text = series.attr("astype")(builtins().attr("str"));
  if (py::object(text.attr("dtype")).equal(object_dtype)) return text;  // pandas 2: text
  py::list cells = text.attr("tolist")();
  py::list originals;  // read only when a cell is missing
  const Py_ssize_t n = PyList_GET_SIZE(cells.ptr());
  for (Py_ssize_t i = 0; i < n; ++i) {
    // A cell that is not text is a missing value astype left as it was; it becomes str() of the
    // original, such as "nan" or "None".
    if (PyUnicode_Check(PyList_GET_ITEM(cells.ptr(), i))) continue;
    if (originals.empty()) originals = series.attr("astype")("O").attr("tolist")();
    PyObject* cell = PyObject_Str(PyList_GET_ITEM(originals.ptr(), i));
    if (!cell) throw py::error_already_set();
    PyList_SetItem(cells.ptr(), i, cell);  // steals `cell`, drops the missing value
  }
  // The explicit dtype stops pandas 3 from inferring its str dtype again.
  return pandas().attr("Series")(cells, py::arg("index") = series.attr("index"),
                                 py::arg("name") = series.attr("name"),
                                 py::arg("dtype") = object_dtype);
}

}  // namespace orvane::bridge
