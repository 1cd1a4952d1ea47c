// Interval labels: written from edges ("(25.75, 50.5]"), parsed back into
// edges, and the row-wise number/label columns of a binned frame.
#include "cutkit.hpp"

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
}  // namespace

py::list get_bin_range(py::object edges, py::object precision, py::object ascending,
                       py::object left_sign, py::object right_sign) {
  py::handle b = builtins();
  py::list rounded;
  // round() keeps each edge's type: ints stay ints, numpy floats round as
  // numpy does, Python floats as Python does.
  for (py::handle e : edges) rounded.append(b.attr("round")(e, precision));
  py::list ordered = b.attr("sorted")(rounded, py::arg("reverse") = !bridge::arg_bool(ascending));
  const std::string left = py::str(left_sign), right = py::str(right_sign);
  py::list labels;
  const std::size_t n = py::len(ordered);
  std::vector<std::string> text(n);
  for (std::size_t i = 0; i < n; ++i) text[i] = bridge::py_format(ordered[i], "");
  for (std::size_t i = 0; i + 1 < n; ++i) {
    labels.append(py::str(left + text[i] + ", " + text[i + 1] + right));
  }
  return labels;
}

py::list get_bin_range_list(py::object data, py::object col) {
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

std::pair<py::object, py::object> number_and_label_columns(const std::vector<std::int64_t>& codes,
                                                           const py::list& labels, long offset) {
  const std::size_t n = codes.size();
  const std::size_t k = py::len(labels);
  for (std::size_t i = 0; i < n; ++i) {
    if (codes[i] < 0 || static_cast<std::size_t>(codes[i]) >= k) {
      // A row outside every bin has no number (NaN in pandas) and no label.
      bridge::raise_value_error("cannot convert float NaN to integer");
    }
  }
  std::vector<py::object> nums(k), labs(k);
  for (std::size_t j = 0; j < k; ++j) {
    nums[j] = py::int_(static_cast<long>(j) + offset);
    labs[j] = labels[j];
  }
  py::handle np = bridge::numpy();
  py::array num_arr = np.attr("empty")(n, py::arg("dtype") = "object");
  py::array lab_arr = np.attr("empty")(n, py::arg("dtype") = "object");
  auto** np_ = static_cast<PyObject**>(num_arr.mutable_data());
  auto** lp_ = static_cast<PyObject**>(lab_arr.mutable_data());
  for (std::size_t i = 0; i < n; ++i) {
    PyObject* nv = nums[codes[i]].ptr();
    PyObject* lv = labs[codes[i]].ptr();
    Py_INCREF(nv);
    Py_XDECREF(np_[i]);
    np_[i] = nv;
    Py_INCREF(lv);
    Py_XDECREF(lp_[i]);
    lp_[i] = lv;
  }
  return {num_arr, lab_arr};
}

void def_cat_2_list(py::module_& m) {
  orvane::bridge::def_function(m, "cat_2_list", &cat_2_list, py::arg("bin_series"),
                               "Distinct ends of the interval categories of a categorical Series.");
}

void def_get_bin_range(py::module_& m) {
  orvane::bridge::def_function(m, "get_bin_range", &get_bin_range, py::arg("edges"),
                               py::arg("precision") = 5, py::arg("ascending") = false,
                               py::arg("left_sign") = "(", py::arg("right_sign") = "]",
                               "Interval labels, one per pair of neighbouring edges.");
}

void def_get_bin_range_list(py::module_& m) {
  orvane::bridge::def_function(
      m, "get_bin_range_list", &get_bin_range_list, py::arg("data"), py::arg("col") = "_bin_range",
      "Edges parsed back from a column of interval labels; adds bin_value_list to data.");
}

}  // namespace orvane::cutkit
