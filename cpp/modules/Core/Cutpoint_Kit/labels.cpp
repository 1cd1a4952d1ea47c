// Interval labels: written from edges ("(25.75, 50.5]"), parsed back into
// edges, and the row-wise number/label columns of a binned frame.
#include "bridge/runtime/gil.hpp"
#include "bridge/frames/label_column.hpp"
#include "bridge/frames/object_rows.hpp"
#include "core/binning.hpp"
#include "core/rounding.hpp"
#include "core/thread_pool.hpp"
#include "cutkit.hpp"

#include <algorithm>
#include <array>
#include <cstdlib>
#include <new>
#include <unordered_map>

namespace orvane::cutkit {

namespace {
using bridge::builtins;

std::string strip_brackets(std::string s) {
  std::string out;
  out.reserve(s.size());
  for (char c : s) {
    if (c != '[' && c != ']' && c != '(' && c != ')') out.push_back(c);
  }
  return out;
}

std::vector<std::string> split_commas(const std::string& s) {
  std::vector<std::string> parts;
  std::size_t start = 0;
  for (;;) {
    std::size_t pos = s.find(',', start);
    if (pos == std::string::npos) {
      parts.push_back(s.substr(start));
      return parts;
    }
    parts.push_back(s.substr(start, pos - start));
    start = pos + 1;
  }
}

// Python's repr of a float, which is also the text numpy gives a float64.
std::string float_repr(double v) {
  char* text = PyOS_double_to_string(v, 'r', 0, Py_DTSF_ADD_DOT_0, nullptr);
  if (!text) throw py::error_already_set();
  std::string out(text);
  PyMem_Free(text);
  return out;
}

// The edge texts of get_bin_range for a float64 array of edges (each a numpy
// float, which round() rounds as numpy does and format() writes as its
// repr) and an int precision, without a Python call per edge: false for any
// other edges or precision, and for edges holding NaN (whose place in
// Python's sort is its own).
bool float_edge_texts(py::handle edges, py::handle precision, bool ascending,
                      std::vector<std::string>& text) {
  std::size_t n = 0;
  const double* x = bridge::plain_doubles(edges, n);
  if (!x || !PyLong_CheckExact(precision.ptr())) return false;
  int overflow = 0;
  const long digits = PyLong_AsLongAndOverflow(precision.ptr(), &overflow);
  if (overflow || digits < -300 || digits > 300) return false;
  std::vector<double> v(x, x + n);
  for (double& e : v) {
    if (std::isnan(e)) return false;
    // (an edge too large to have digits at that place is kept as it is)
    e = core::np_round(e, static_cast<int>(digits));
  }
  // Python's sort is stable, also reversed: equal values (0.0 and -0.0)
  // keep their order
  if (ascending) {
    std::stable_sort(v.begin(), v.end(), [](double l, double r) { return l < r; });
  } else {
    std::stable_sort(v.begin(), v.end(), [](double l, double r) { return r < l; });
  }
  text.clear();
  for (double e : v) text.push_back(float_repr(e));
  return true;
}
}  // namespace

namespace {
bool is_text(py::handle v) {
  return PyUnicode_Check(v.ptr()) || PyBytes_Check(v.ptr()) || PyByteArray_Check(v.ptr());
}

// The repr of a refused value, cut at 200 characters; a repr is one line.
std::string shown_value(py::handle v) {
  py::str text = py::repr(v);
  if (py::len(text) <= 200) return text.cast<std::string>();
  return py::str(text[py::slice(0, 200, 1)]).cast<std::string>() + "...";
}

// Text where edges are expected is refused in one line naming the argument,
// never read character by character into round()'s own TypeError.
void refuse_text_edges(py::handle edges) {
  if (is_text(edges)) bridge::raise_arg_type("edges", "list", edges);
}

// An edge round() cannot take (text, None, an object) is refused the same way.
void refuse_edge(py::handle e) {
  py::handle type(reinterpret_cast<PyObject*>(Py_TYPE(e.ptr())));
  if (is_text(e) || !bridge::has_attr(type, "__round__")) {
    bridge::raise_type_error("edges must hold numbers, got " + shown_value(e));
  }
}

// round(e, precision) keeping the edge's type; a float edge too large to have
// digits at that place (numpy's round would overflow it to an infinity) is
// kept as it is.
py::object rounded_edge(py::handle e, py::handle precision) {
  if (PyFloat_Check(e.ptr()) && PyLong_CheckExact(precision.ptr())) {
    int overflow = 0;
    const long digits = PyLong_AsLongAndOverflow(precision.ptr(), &overflow);
    const double x = PyFloat_AS_DOUBLE(e.ptr());
    if (!overflow && digits >= 0 && digits <= 300 && std::isfinite(x) &&
        std::isinf(x * core::np_power_of_ten(static_cast<int>(digits)))) {
      return py::reinterpret_borrow<py::object>(e);
    }
  }
  return builtins().attr("round")(e, precision);
}
}  // namespace

py::list get_bin_range(py::object edges, py::object precision, py::object ascending,
                       py::object left_sign, py::object right_sign) {
  refuse_text_edges(edges);
  py::handle b = builtins();
  const bool up = bridge::arg_bool(ascending);
  std::vector<std::string> text;
  if (!float_edge_texts(edges, precision, up, text)) {
    py::list rounded;
    // round() keeps each edge's type: ints stay ints, numpy floats round as
    // numpy does, Python floats as Python does.
    for (py::handle e : edges) {
      refuse_edge(e);
      rounded.append(rounded_edge(e, precision));
    }
    py::list ordered = b.attr("sorted")(rounded, py::arg("reverse") = !up);
    text.resize(py::len(ordered));
    for (std::size_t i = 0; i < text.size(); ++i) text[i] = bridge::py_format(ordered[i], "");
  }
  const std::string left = py::str(left_sign), right = py::str(right_sign);
  py::list labels;
  const std::size_t n = text.size();
  for (std::size_t i = 0; i + 1 < n; ++i) {
    labels.append(py::str(left + text[i] + ", " + text[i + 1] + right));
  }
  return labels;
}

py::list get_bin_range_list(py::object data, py::object col) {
  bridge::arg_frame("data", data);
  py::object series = data[col];
  py::list values(series.attr("tolist")());
  const std::size_t n = py::len(values);
  // Label columns repeat a few texts many times: split each distinct text
  // once (looked up by object first, then by content), in first-seen order.
  std::unordered_map<PyObject*, std::size_t> by_object;
  std::unordered_map<std::string, std::size_t> by_text;
  std::vector<std::vector<py::object>> distinct;
  std::vector<std::size_t> row_label(n);
  for (std::size_t i = 0; i < n; ++i) {
    PyObject* v = PyList_GET_ITEM(values.ptr(), static_cast<py::ssize_t>(i));
    auto hit = by_object.find(v);
    if (hit != by_object.end()) {
      row_label[i] = hit->second;
      continue;
    }
    if (!PyUnicode_Check(v)) {
      bridge::raise(PyExc_AttributeError,
                    "'" + bridge::type_name(v) + "' object has no attribute 'replace'");
    }
    std::string text = py::reinterpret_borrow<py::str>(v).cast<std::string>();
    auto it = by_text.find(text);
    if (it == by_text.end()) {
      std::vector<py::object> parts;
      for (const std::string& p : split_commas(strip_brackets(text))) parts.push_back(py::str(p));
      distinct.push_back(std::move(parts));
      it = by_text.emplace(std::move(text), distinct.size() - 1).first;
    }
    by_object.emplace(v, it->second);
    row_label[i] = it->second;
  }
  // One new list per row, as a row-wise split would give. The collector is
  // paused meanwhile: a million fresh lists would otherwise set off repeated
  // full collections, none of which can free anything here.
  py::array lists = bridge::numpy().attr("empty")(n, py::arg("dtype") = "object");
  auto** slots = static_cast<PyObject**>(lists.mutable_data());
  struct GcPause {
    int was_enabled = PyGC_Disable();
    ~GcPause() {
      if (was_enabled) PyGC_Enable();
    }
  } gc_pause;
  for (std::size_t i = 0; i < n; ++i) {
    const std::vector<py::object>& parts = distinct[row_label[i]];
    PyObject* lst = PyList_New(static_cast<py::ssize_t>(parts.size()));
    if (!lst) throw py::error_already_set();
    for (std::size_t j = 0; j < parts.size(); ++j) {
      Py_INCREF(parts[j].ptr());
      PyList_SET_ITEM(lst, static_cast<py::ssize_t>(j), parts[j].ptr());
    }
    Py_XDECREF(slots[i]);
    slots[i] = lst;
  }
  bridge::set_column(data, py::str("bin_value_list"),
                     bridge::pandas().attr("Series")(lists, py::arg("index") = series.attr("index"),
                                                     py::arg("copy") = false));

  // Pieces of the distinct texts in first-seen order, each trimmed and read
  // as a float ("inf"/"-inf" included), kept once, then sorted.
  py::handle b = builtins();
  py::list seen;
  py::set seen_set;
  for (const auto& parts : distinct) {
    for (const py::object& piece : parts) {
      py::object f = b.attr("float")(piece.attr("strip")());
      if (!seen_set.contains(f)) {
        seen_set.add(f);
        seen.append(f);
      }
    }
  }
  return b.attr("sorted")(seen);
}

py::list cat_2_list(py::object bin_series) {
  py::object cats = bin_series.attr("cat").attr("categories");
  py::set ends;
  for (py::handle c : py::list(cats)) {
    ends.add(c.attr("left"));
    ends.add(c.attr("right"));
  }
  return py::list(ends);
}

py::list sorted_edge_list(py::handle edges) {
  py::list out;
  py::handle b = builtins();
  for (py::handle e : edges) {
    std::string low = py::str(e).attr("lower")().cast<std::string>();
    if (low == "inf" || low == "-inf") {
      out.append(b.attr("float")(py::str(low)));
    } else {
      out.append(e);
    }
  }
  return b.attr("sorted")(out);
}

namespace {
using bridge::object_array;
using bridge::object_rows;

// The number and label columns of n rows; codes_of(b, e, buf) writes the
// codes of rows [b, e) into buf (at most kBlock rows at a time). With
// `codes_out`, each row's label position is also written there. The numbers
// are an object array filled here; the labels are taken from the label list
// by the codes (bridge::label_column), so pandas stores them as it stores
// text, without one row object each.
constexpr std::size_t kBlock = 4096;

template <class CodesOf>
std::pair<py::object, py::object> build_number_and_label(std::size_t n, const py::list& labels,
                                                         long offset, CodesOf&& codes_of,
                                                         const QuickCut* cut,
                                                         std::int32_t* codes_out = nullptr) {
  const std::size_t k = py::len(labels);
  std::vector<py::object> nums(k);
  std::vector<PyObject*> num_ptr(k);
  for (std::size_t j = 0; j < k; ++j) {
    nums[j] = py::int_(static_cast<long>(j) + offset);
    num_ptr[j] = nums[j].ptr();
  }
  RowVec<std::int32_t> own_codes;
  if (!codes_out) {
    own_codes.resize(n);
    codes_out = own_codes.data();
  }
  auto num_rows = object_rows(n);
  // Rows are written on several threads without touching reference counts;
  // each chunk counts its rows per bin, and the references are taken once per
  // bin afterwards, under the GIL.
  std::vector<std::vector<std::size_t>> per_chunk(core::chunk_count(n));
  std::vector<std::uint8_t> bad(per_chunk.size(), 0);
  std::size_t used = 0;
  {
    orvane::bridge::ReleaseGil nogil;
    used = core::run_row_chunks(n, [&](std::size_t b, std::size_t e, std::size_t c) {
      std::vector<std::size_t>& count = per_chunk[c];
      count.assign(k, 0);
      PyObject** nr = num_rows->rows;
      std::int64_t buf[kBlock];
      for (std::size_t b0 = b; b0 < e; b0 += kBlock) {
        const std::size_t e0 = std::min(e, b0 + kBlock);
        codes_of(b0, e0, buf);
        for (std::size_t i = b0; i < e0; ++i) {
          const std::int64_t code = buf[i - b0];
          if (code < 0 || static_cast<std::size_t>(code) >= k) {
            bad[c] = 1;
            return;
          }
          nr[i] = num_ptr[static_cast<std::size_t>(code)];
          ++count[static_cast<std::size_t>(code)];
          codes_out[i] = static_cast<std::int32_t>(code);
        }
      }
    });
  }
  for (std::size_t c = 0; c < used; ++c) {
    if (bad[c]) {
      // A row outside every bin has no number (NaN in pandas) and no label.
      // No reference was taken yet: the buffer is dropped as it is.
      std::free(num_rows->rows);
      num_rows->rows = nullptr;
      raise_no_bin(cut);
    }
  }
  for (std::size_t j = 0; j < k; ++j) {
    std::size_t total = 0;
    for (std::size_t c = 0; c < used; ++c) total += per_chunk[c][j];
    for (std::size_t t = 0; t < total; ++t) Py_INCREF(num_ptr[j]);
  }
  num_rows->n = n;
  py::object lab_col = bridge::label_column(codes_out, n, labels);
  return {object_array(std::move(num_rows)), std::move(lab_col)};
}
}  // namespace

[[noreturn]] void raise_no_bin(const QuickCut* cut) {
  if (!cut) bridge::raise_value_error("cannot convert float NaN to integer");
  // Computed edges run from -inf to inf: only an infinity at an open outer
  // end lies in no bin.
  if (cut->edge_list.is_none()) {
    bridge::raise_value_error("Column " + bridge::py_repr(cut->name) +
                              " holds an infinity at an open end of its bins, which falls in no "
                              "bin; mark such values missing (NaN) or give them a finite value");
  }
  bridge::raise_value_error(
      "nbins " + bridge::py_repr(cut->edge_list) + " leaves values of " +
      bridge::py_repr(cut->name) +
      " in no bin: its edges must cover every value (missing values are binned as -999999 "
      "when include_missing is true); make -inf and inf its ends");
}

std::pair<py::object, py::object> number_and_label_columns(const std::int64_t* codes, std::size_t n,
                                                           const py::list& labels, long offset,
                                                           const QuickCut* cut) {
  return build_number_and_label(
      n, labels, offset,
      [codes](std::size_t b, std::size_t e, std::int64_t* buf) {
        std::copy(codes + b, codes + e, buf);
      },
      cut);
}

std::pair<py::object, py::object> number_and_label_columns(const QuickCut& qc,
                                                           const py::list& labels, long offset,
                                                           std::int32_t* codes_out) {
  const double* x = qc.work.data();
  const std::vector<double>& edges = qc.cut_edges;
  const bool right = qc.right, lowest = qc.include_lowest, ascending = qc.ascending;
  const auto top = static_cast<std::int64_t>(qc.n_categories) - 1;
  return build_number_and_label(
      qc.work.size(), labels, offset,
      [&](std::size_t b, std::size_t e, std::int64_t* buf) {
        core::cut_codes(x + b, e - b, edges, right, lowest, buf);
        if (!ascending) {
          for (std::size_t i = 0; i < e - b; ++i) {
            if (buf[i] >= 0) buf[i] = top - buf[i];
          }
        }
      },
      &qc, codes_out);
}

void def_cat_2_list(py::module_& m) {
  orvane::bridge::def_function(
      m, "cat_2_list", &cat_2_list, py::arg("bin_series"),
      orvane::bridge::Roles{"bin_series: any (the categorical accessor refuses what is not a "
                            "categorical Series with AttributeError)"},
      R"doc(Distinct ends of the interval categories of a categorical Series.

Parameters
----------
bin_series : pandas.Series
    A Series of categorical dtype whose categories are intervals (as
    ``pandas.cut`` makes them).

Returns
-------
list
    The left and right ends of all categories, each once, in no defined
    order (sort it to use it as an edge list).

Raises
------
AttributeError
    `bin_series` is not categorical, or its categories have no ends.
)doc");
}

void def_get_bin_range(py::module_& m) {
  orvane::bridge::def_function(
      m, "get_bin_range", &get_bin_range, py::arg("edges"), py::arg("precision") = 5,
      py::arg("ascending") = false, py::arg("left_sign") = "(", py::arg("right_sign") = "]",
      orvane::bridge::Roles{"ascending: flag",
                            "edges: any (any iterable of numbers, a generator included; text, "
                            "or an edge that is not a number, is refused by the entry with a "
                            "TypeError naming edges)",
                            "left_sign: text", "precision: int", "right_sign: text"},
      R"doc(Interval labels, one per pair of neighbouring edges.

Every edge is rounded to `precision` decimals (keeping its type) and the
edges are sorted; label i is ``left_sign + edge[i] + ", " + edge[i+1] +
right_sign``, each number in its shortest exact text ("inf", "-inf",
"25.75", "10.0" for a float, "10" for an int). Equal edges are not merged.

Parameters
----------
edges : iterable of numbers
    The bin edges, in any order.
precision : int, default 5
    Decimal places of the numbers in the labels.
ascending : bool, default False
    True: lowest bin first, lower edge first in each label; False: highest
    bin first, upper edge first ("(inf, 50.5]").
left_sign : str, default "("
    Text put before the first number.
right_sign : str, default "]"
    Text put after the second number.

Returns
-------
list of str
    One label per bin (one fewer than the edges); empty for fewer than two
    edges.

Raises
------
TypeError
    `edges` is text ("Argument 'edges' has incorrect type (expected list,
    got str)"), or an edge is not a number ("edges must hold numbers, got
    'a'").

Examples
--------
>>> from Orvane.Core.Cutpoint_Kit import get_bin_range
>>> get_bin_range([float("-inf"), 25.75, 50.5, float("inf")], ascending=True)
['(-inf, 25.75]', '(25.75, 50.5]', '(50.5, inf]']
)doc");
}

void def_get_bin_range_list(py::module_& m) {
  orvane::bridge::def_function(m, "get_bin_range_list", &get_bin_range_list, py::arg("data"),
                               py::arg("col") = "_bin_range",
                               orvane::bridge::Roles{"col: name in data", "data: frame inout"},
                               R"doc(Bin edges parsed back from a column of interval labels.

Each label's brackets are removed and the text is split at the comma; the
pieces are read as numbers ("inf" and "-inf" as infinities), never
evaluated. Labels in either order give the same edges.

Parameters
----------
data : pandas.DataFrame
    A frame whose column `col` holds interval labels as str (as
    ``get_bin_range`` writes them).
col : hashable, default "_bin_range"
    Name of the label column.

Returns
-------
list of float
    The distinct edges in ascending order; empty for a frame without rows.

Raises
------
TypeError
    `data` is not a pandas DataFrame.
KeyError
    `col` is not a column of `data`.
AttributeError
    A value of `col` is not a str (a missing value).
ValueError
    A piece is not a number (the labels "Missing" or "All"); the column
    ``bin_value_list`` has been added by then.

Notes
-----
Side effects: adds (or overwrites) the column ``bin_value_list`` of `data`:
each row holds the list of its label's pieces as str ("(-inf, 25.75]"
gives ['-inf', ' 25.75'], the second with its leading blank).
)doc");
}

}  // namespace orvane::cutkit
