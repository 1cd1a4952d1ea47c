// Scanning str objects code point by code point with the character classes of
// Python's re module for str patterns (\d = Unicode decimal digit, \w = Unicode
// alphanumeric or "_"), so the results equal re.search / re.findall without a
// regex engine call per row. Text is only read, never evaluated.
#pragma once

#include <pybind11/pybind11.h>

#include <cstddef>

namespace orvane::frameplus {

namespace py = pybind11;

// The first match of \d{4}-\d{2} in `text` (a str, subclasses included) with
// its hyphen removed: the six digits year+month as a new str. A null object
// when the pattern is not found.
inline py::object first_year_month(PyObject* text) {
  const int kind = PyUnicode_KIND(text);
  const void* data = PyUnicode_DATA(text);
  const Py_ssize_t n = PyUnicode_GET_LENGTH(text);
  auto digit = [&](Py_ssize_t i) { return Py_UNICODE_ISDECIMAL(PyUnicode_READ(kind, data, i)); };
  for (Py_ssize_t i = 0; i + 7 <= n; ++i) {
    if (digit(i) && digit(i + 1) && digit(i + 2) && digit(i + 3) &&
        PyUnicode_READ(kind, data, i + 4) == '-' && digit(i + 5) && digit(i + 6)) {
      const Py_UCS4 out[6] = {PyUnicode_READ(kind, data, i),     PyUnicode_READ(kind, data, i + 1),
                              PyUnicode_READ(kind, data, i + 2), PyUnicode_READ(kind, data, i + 3),
                              PyUnicode_READ(kind, data, i + 5), PyUnicode_READ(kind, data, i + 6)};
      PyObject* s = PyUnicode_FromKindAndData(PyUnicode_4BYTE_KIND, out, 6);
      if (!s) throw py::error_already_set();
      return py::reinterpret_steal<py::object>(s);
    }
  }
  return py::object();
}

// Every maximal run of \w characters of `text`, in order, as a list of str
// (re.findall(r"\w+", text)).
inline py::list word_runs(PyObject* text) {
  const int kind = PyUnicode_KIND(text);
  const void* data = PyUnicode_DATA(text);
  const Py_ssize_t n = PyUnicode_GET_LENGTH(text);
  auto word = [&](Py_ssize_t i) {
    const Py_UCS4 c = PyUnicode_READ(kind, data, i);
    return c == '_' || Py_UNICODE_ISALNUM(c);
  };
  py::list out;
  Py_ssize_t i = 0;
  while (i < n) {
    if (!word(i)) {
      ++i;
      continue;
    }
    Py_ssize_t j = i + 1;
    while (j < n && word(j)) ++j;
    PyObject* piece = PyUnicode_Substring(text, i, j);
    if (!piece) throw py::error_already_set();
    out.append(py::reinterpret_steal<py::object>(piece));
    i = j;
  }
  return out;
}

}  // namespace orvane::frameplus
