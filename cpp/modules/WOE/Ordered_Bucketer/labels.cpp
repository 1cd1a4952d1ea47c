// Bin label text: the interval labels written from cut points and read back
// from saved tables. Labels are parsed with float() and regular expressions
// only; nothing read from a table is ever evaluated.
#include "refine.hpp"

#include <cmath>
#include <limits>

namespace orvane::woe::refine {

namespace {

// Converts between numeric cut points and interval text such as "(1.5, 3]", in both directions.
// Writing goes through edge_text, so bin_label and make_bin_labels spell an edge alike. Reading
// relies on the two patterns: reconstruct_edges takes upper edges back out of labels,
// looks_like_interval tests the form, and infer_cat_value turns a category's text into a value.
// Text holds rounded edges, so a cut point read back can differ from the one written.
// add_label_member exposes these functions to Python by name.
constexpr const char* kNegInf = "-∞";
constexpr const char* kPosInf = "+∞";

// The upper edge of a closed interval label: ", <number> ]".
constexpr const char* kUpperEdge = R"(,\s*([+-]?(?:\d+\.?\d*|\.\d+)(?:[eE][+-]?\d+)?)\s*\])";
// A whole interval label: "(" number "," number ("]" or ")").
constexpr const char* kInterval =
    R"(^\(\s*(?:[+-]?∞|[+-]?inf|[+-]?(?:\d+\.?\d*|\.\d+)(?:[eE][+-]?\d+)?)\s*,\s*)"
    R"((?:[+-]?∞|[+-]?inf|[+-]?(?:\d+\.?\d*|\.\d+)(?:[eE][+-]?\d+)?)\s*[\]\)]$)";

// list[i] with Python's indexing (negative positions count from the end,
// IndexError past either end).
py::object item(py::handle lst, long long i) {
  // PyObject_GetItem returns a new reference, so the result is stolen; borrowing it would leak one
  // count per lookup.
  PyObject* r = PyObject_GetItem(lst.ptr(), py::int_(i).ptr());
  if (!r) throw py::error_already_set();
  return py::reinterpret_steal<py::object>(r);
}

py::object decimals_arg(py::handle decimals) {
  auto d = bridge::arg_int_or_none("decimals", decimals);
  return d ? py::object(py::int_(*d)) : py::object(py::none());
}

}  // namespace

// Without decimals, 0.1234567891 is written as 0.12345679; with decimals 2 the format spec is
// ".2f" and gives 0.12. Close cut points can share one text: 1.001 and 1.002 both become 1.00.
std::string edge_text(double x, py::handle decimals) {
  if (decimals.is_none()) return bridge::float_format(x, 'g', 8);
  // format() itself rejects a negative precision with ValueError.
  return bridge::py_format(py::float_(x), "." + bridge::py_str(decimals) + "f");
}

py::str bin_label(py::handle edges_obj, py::handle bin_idx_obj, py::handle n_bins_obj,
                  py::handle decimals_obj) {
  py::list edges = bridge::arg_list("edges", edges_obj);
  long long bin_idx = bridge::arg_int("bin_idx", bin_idx_obj);
  long long n_bins = bridge::arg_int("n_bins", n_bins_obj);
  py::object decimals = decimals_arg(decimals_obj);
  // With no cut points there is one unbounded bin, whatever bin_idx and n_bins say; returning here
  // also keeps text() from indexing an empty list.
  if (edges.empty()) return py::str("(-∞, +∞)");
  auto text = [&](long long i) { return edge_text(to_double(item(edges, i)), decimals); };
  if (bin_idx == 0) return py::str("(-∞, " + text(0) + "]");
  // The last bin starts at the final cut point, found from the end of the list. For edges [1.5, 3]
  // and n_bins 3, index 1 gives "(1.5, 3]" and index 2 gives "(3, +∞)".
  if (bin_idx == n_bins - 1) return py::str("(" + text(-1) + ", +∞)");
  return py::str("(" + text(bin_idx - 1) + ", " + text(bin_idx) + "]");
}

py::list make_bin_labels(py::handle edges_obj, py::handle n_bins_obj, py::handle decimals_obj) {
  py::list edges = bridge::arg_list("edges", edges_obj);
  long long n_bins = bridge::arg_int("n_bins", n_bins_obj);
  py::object decimals = decimals_arg(decimals_obj);
  // Padding with infinities lets bin i span full[i] to full[i + 1] with no special indexing at the
  // ends. Edges [1.5, 3] become four entries, enough for three bins.
  const double inf = std::numeric_limits<double>::infinity();
  std::vector<double> full;
  full.reserve(edges.size() + 2);
  full.push_back(-inf);
  for (py::handle e : edges) full.push_back(to_double(e));
  full.push_back(inf);
  py::list out;
  for (long long i = 0; i < n_bins; ++i) {
    // Asking for more bins than cut points plus one raises here; a fourth bin over [1.5, 3] fails
    // at i = 3, and no partial list is returned.
    if (static_cast<std::size_t>(i + 1) >= full.size()) {
      bridge::raise(PyExc_IndexError, "list index out of range");
    }
    double lo = full[i], hi = full[i + 1];
    std::string lo_t = lo == -inf ? kNegInf : edge_text(lo, decimals);
    std::string hi_t = hi == inf ? kPosInf : edge_text(hi, decimals);
    std::string label;
    if (i == 0 && hi_t == kPosInf) {
      label = "(-∞, +∞)";
    } else if (i == 0) {
      label = "(-∞, " + hi_t + "]";
    } else if (i == n_bins - 1) {
      // The last requested bin is written open-ended even if its upper edge is finite: edges [1.5,
      // 3] with n_bins 2 end in "(1.5, +∞)".
      label = "(" + lo_t + ", +∞)";
    } else {
      label = "(" + lo_t + ", " + hi_t + "]";
    }
    out.append(py::str(label));
  }
  return out;
}

// "(-∞, 1.5]", "(1.5, 3]", "(3, +∞)" give [1.5, 3.0]. A label without a closed numeric upper edge
// is skipped, so the result can be shorter than the label count minus one.
py::list reconstruct_edges(py::handle labels_obj) {
  py::list labels = bridge::arg_list("bin_labels", labels_obj);
  py::list out;
  py::handle pattern = regex(kUpperEdge);
  const std::size_t n = labels.size();
  // Written as i + 1 < n because n - 1 would wrap around for an empty list.
  for (std::size_t i = 0; i + 1 < n; ++i) {
    py::object m = pattern.attr("search")(labels[i]);
    if (m.is_none()) continue;
    py::object number = m.attr("group")(1);
    PyObject* f = PyFloat_FromString(number.ptr());
    if (!f) throw py::error_already_set();
    out.append(py::reinterpret_steal<py::object>(f));
  }
  return out;
}

// Tests form only: "(5, 3]" passes although its edges fall, while "(nan, 3]" does not. The pattern
// is anchored at both ends, hence the strip.
bool looks_like_interval(py::handle label_obj) {
  py::str label = bridge::arg_str("label", label_obj);
  return !regex(kInterval).attr("match")(label.attr("strip")()).is_none();
}

// "3" and "3.0" both give the int 3, "2.5" gives a float, and "A", "nan" or "inf" stay text.
py::object infer_cat_value(py::handle label) {
  py::str s = PyUnicode_Check(label.ptr()) ? py::reinterpret_borrow<py::str>(label)
                                           : py::str(label);
  PyObject* f = PyFloat_FromString(s.ptr());
  if (!f) {
    // Only ValueError means the text is no number; other errors propagate. The error must be
    // cleared before returning a normal result to Python.
    if (!PyErr_ExceptionMatches(PyExc_ValueError)) throw py::error_already_set();
    PyErr_Clear();
    return py::object(s);
  }
  py::float_ value = py::reinterpret_steal<py::float_>(f);
  double v = PyFloat_AS_DOUBLE(value.ptr());
  // Must precede the integer conversion, since PyLong_FromDouble raises on NaN and infinity.
  if (!std::isfinite(v)) return py::object(s);
  if (v == std::floor(v)) {
    PyObject* as_int = PyLong_FromDouble(v);
    if (!as_int) throw py::error_already_set();
    return py::reinterpret_steal<py::object>(as_int);
  }
  return py::object(value);
}

// Registers at most one static method per call; false means the name is not handled here and cb
// was left untouched.
bool add_label_member(bridge::ClassBuilder& cb, std::string_view name) {
  if (name == "_bin_label") {
    cb.static_method(
        "_bin_label",
        [](py::object edges, py::object bin_idx, py::object n_bins, py::object decimals) {
          return bin_label(edges, bin_idx, n_bins, decimals);
        },
        py::arg("edges"), py::arg("bin_idx"), py::arg("n_bins"), py::arg("decimals") = py::none(),
        "第 bin_idx 个普通箱的区间标签（左开右闭），端点按 .8g 或 decimals 位小数书写。");
  } else if (name == "_make_bin_labels") {
    cb.static_method(
        "_make_bin_labels",
        [](py::object edges, py::object n_bins, py::object decimals) {
          return make_bin_labels(edges, n_bins, decimals);
        },
        py::arg("edges"), py::arg("n_bins"), py::arg("decimals") = py::none(),
        "由内部切点生成前 n_bins 个箱的区间标签列表。");
  } else if (name == "_reconstruct_edges") {
    cb.static_method(
        "_reconstruct_edges", [](py::object labels) { return reconstruct_edges(labels); },
        py::arg("bin_labels"), "从区间标签的上端点读回内部切点（最后一个标签不读）。");
  } else if (name == "_looks_like_interval") {
    cb.static_method(
        "_looks_like_interval", [](py::object label) { return looks_like_interval(label); },
        py::arg("label"), "标签文本是否为区间形式，如 (1.5, 3]。");
  } else if (name == "_infer_cat_value") {
    cb.static_method(
        "_infer_cat_value", [](py::object label) { return infer_cat_value(label); },
        py::arg("label"), "标签文本所代表的类别值：整数、浮点数或文本本身。");
  } else {
    return false;
  }
  return true;
}

}  // namespace orvane::woe::refine
