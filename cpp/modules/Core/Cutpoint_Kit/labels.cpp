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
  // Label columns repeat a few texts many times: split each text once.
  std::unordered_map<std::string, std::vector<py::object>> pieces_of;
  py::list rows(n);
  std::vector<const std::vector<py::object>*> row_pieces(n);
  for (std::size_t i = 0; i < n; ++i) {
    py::handle v = values[i];
    if (!PyUnicode_Check(v.ptr())) {
      bridge::raise(PyExc_AttributeError,
                    "'" + bridge::type_name(v) + "' object has no attribute 'replace'");
    }
    std::string s = v.cast<std::string>();
    auto it = pieces_of.find(s);
    if (it == pieces_of.end()) {
      std::vector<py::object> parts;
      for (const std::string& p : split_commas(strip_brackets(s))) parts.push_back(py::str(p));
      it = pieces_of.emplace(std::move(s), std::move(parts)).first;
    }
    row_pieces[i] = &it->second;
    py::list lst(it->second.size());
    for (std::size_t j = 0; j < it->second.size(); ++j) lst[j] = it->second[j];
    rows[i] = lst;
  }
  py::handle pd = bridge::pandas();
  set_col(data, py::str("bin_value_list"),
          pd.attr("Series")(rows, py::arg("index") = series.attr("index"),
                            py::arg("dtype") = "object"));

  // Pieces in row order, parsed as floats ("inf"/"-inf" included), kept once.
  py::handle b = builtins();
  py::list seen;
  py::set seen_set;
  std::unordered_map<std::string, bool> parsed_text;
  for (std::size_t i = 0; i < n; ++i) {
    for (const py::object& piece : *row_pieces[i]) {
      std::string t = py::str(piece.attr("strip")());
      if (parsed_text.count(t)) continue;
      parsed_text[t] = true;
      py::object f = b.attr("float")(py::str(t));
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
  m.def("cat_2_list", &cat_2_list, py::arg("bin_series"),
        "Distinct ends of the interval categories of a categorical Series.");
}

void def_get_bin_range(py::module_& m) {
  m.def("get_bin_range", &get_bin_range, py::arg("edges"), py::arg("precision") = 5,
        py::arg("ascending") = false, py::arg("left_sign") = "(", py::arg("right_sign") = "]",
        "Interval labels, one per pair of neighbouring edges.");
}

void def_get_bin_range_list(py::module_& m) {
  m.def("get_bin_range_list", &get_bin_range_list, py::arg("data"),
        py::arg("col") = "_bin_range",
        "Edges parsed back from a column of interval labels; adds bin_value_list to data.");
}

}  // namespace orvane::cutkit
