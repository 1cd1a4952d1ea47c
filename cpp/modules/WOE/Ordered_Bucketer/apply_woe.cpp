// apply_woe: one WOE column per fitted feature. Numeric columns go through
// the native kernel (missing, special value, right-closed bisect); object and
// other columns apply the per-value rule once per distinct value and gather.
#include "refine.hpp"

#include "core/woe_apply.hpp"

#include <cmath>

namespace orvane::woe::refine {

namespace {

constexpr const char* kSpecialLabel = R"(\[sv=(.*)\]$)";

py::str s(const char* text) { return py::str(text); }

// Special bin label -> WOE: "[Missing]" under "__nan__", "[sv=v]" under the
// float v when v reads as a number, else under the text v.
py::dict special_woe_map(py::handle sv) {
  py::dict m;
  if (sv.is_none() || py_len(sv) == 0 || !has_column(sv, "bin_label")) return m;
  py::list labels = sv[s("bin_label")].attr("tolist")();
  py::list woes = sv[s("woe")].attr("tolist")();
  for (std::size_t i = 0; i < labels.size(); ++i) {
    py::handle lbl = labels[i];
    py::float_ w(py::object(woes[i]));
    if (PyUnicode_Check(lbl.ptr()) && lbl.cast<std::string>() == "[Missing]") {
      m["__nan__"] = w;
      continue;
    }
    py::object mt = regex(kSpecialLabel).attr("match")(lbl);
    if (mt.is_none()) continue;
    py::object raw = mt.attr("group")(1);
    PyObject* f = PyFloat_FromString(raw.ptr());
    if (f) {
      m[py::reinterpret_steal<py::object>(f)] = w;
    } else {
      if (!PyErr_ExceptionMatches(PyExc_ValueError)) throw py::error_already_set();
      PyErr_Clear();
      m[raw] = w;
    }
  }
  return m;
}

// d.get(key, fallback) as a double.
double get_double(py::dict d, py::handle key, double fallback) {
  PyObject* v = PyDict_GetItemWithError(d.ptr(), key.ptr());
  if (!v) {
    if (PyErr_Occurred()) throw py::error_already_set();
    return fallback;
  }
  return to_double(v);
}

// `key in d` with Python's equality; the value as a double when present.
std::optional<double> lookup(py::dict d, py::handle key) {
  PyObject* v = PyDict_GetItemWithError(d.ptr(), key.ptr());
  if (!v) {
    if (PyErr_Occurred()) throw py::error_already_set();
    return std::nullopt;
  }
  return to_double(v);
}

bool numpy_numeric(py::handle series) {
  py::object dtype = series.attr("dtype");
  if (!py::isinstance(dtype, bridge::numpy().attr("dtype"))) return false;
  std::string kind = dtype.attr("kind").cast<std::string>();
  return kind == "f" || kind == "i" || kind == "u" || kind == "b";
}

// Runs `rule` once per distinct value of an object column (distinct by type
// and value, so 3 and "3" and 3.0 each get their own answer) and gathers.
template <class Rule>
py::object map_distinct(py::handle series, double missing, Rule&& rule) {
  py::object values = series.attr("to_numpy")(py::arg("dtype") = s("object"));
  py::sequence seq = values.attr("tolist")();
  const std::size_t n = py::len(seq);
  std::vector<double> out(n);
  py::dict cache;
  py::str neg_zero("-0.0");
  // pandas' own missing marker of nullable columns (Int64, string, boolean)
  // is a missing value too, so it gets the missing WOE rather than failing
  // the comparison or passing for an unseen category.
  py::object pd_na = bridge::pandas().attr("NA");
  for (std::size_t i = 0; i < n; ++i) {
    py::object v = seq[i];
    if (is_none_or_nan(v) || v.is(pd_na)) {
      out[i] = missing;
      continue;
    }
    py::handle type(reinterpret_cast<PyObject*>(Py_TYPE(v.ptr())));
    bool negzero = PyFloat_Check(v.ptr()) && PyFloat_AS_DOUBLE(v.ptr()) == 0.0 &&
                   std::signbit(PyFloat_AS_DOUBLE(v.ptr()));
    py::tuple key = py::make_tuple(type, negzero ? py::object(neg_zero) : v);
    if (auto hit = lookup(cache, key)) {
      out[i] = *hit;
      continue;
    }
    double r = rule(v);
    cache[key] = py::float_(r);
    out[i] = r;
  }
  return bridge::to_numpy(std::move(out));
}

py::object map_numeric(py::handle series, py::handle rec, py::dict sv_map, double feat_missing) {
  py::list edge_objs;
  std::vector<double> edges;
  for (py::handle e : rec[s("edges")]) {
    edges.push_back(to_double(e));
    edge_objs.append(py::float_(edges.back()));
  }
  py::object wt = rec[s("woe_table")];
  py::dict wt_map;
  {
    py::list bins = wt[s("bin")].attr("tolist")();
    py::list woes = wt[s("woe")].attr("tolist")();
    for (std::size_t i = 0; i < bins.size(); ++i) wt_map[bins[i]] = woes[i];
  }
  double nan_woe = get_double(sv_map, s("__nan__"), feat_missing);

  if (numpy_numeric(series)) {
    core::NumericWoeLookup lk;
    lk.edges = edges;
    lk.missing_woe = nan_woe;
    lk.bin_woe.resize(edges.size() + 1);
    for (std::size_t k = 0; k <= edges.size(); ++k) {
      lk.bin_woe[k] = get_double(wt_map, py::int_(k), feat_missing);
    }
    for (auto [key, w] : sv_map) {
      if (!PyFloat_Check(key.ptr()) || std::isnan(PyFloat_AS_DOUBLE(key.ptr()))) continue;
      lk.specials.emplace_back(PyFloat_AS_DOUBLE(key.ptr()), to_double(w));
    }
    bridge::DoubleArray x = bridge::DoubleArray::ensure(series.attr("to_numpy")());
    if (!x) throw py::error_already_set();
    const std::size_t n = static_cast<std::size_t>(x.size());
    py::array_t<double> out(static_cast<py::ssize_t>(n));
    const double* xp = x.data();
    double* op = out.mutable_data();
    {
      // Inputs are converted and owned by this frame; no Python object is touched.
      py::gil_scoped_release release;
      core::apply_numeric_woe(lk, xp, n, op);
    }
    return out;
  }

  return map_distinct(series, nan_woe, [&](py::handle v) -> double {
    if (auto hit = lookup(sv_map, v)) return *hit;
    if (edges.empty()) return get_double(wt_map, py::int_(0), feat_missing);
    // bisect_left with Python's comparisons: text against a float cut point
    // raises TypeError, as the lookup should.
    std::size_t lo = 0, hi = edges.size();
    while (lo < hi) {
      std::size_t mid = (lo + hi) / 2;
      int lt = PyObject_RichCompareBool(edge_objs[mid].ptr(), v.ptr(), Py_LT);
      if (lt < 0) throw py::error_already_set();
      if (lt) {
        lo = mid + 1;
      } else {
        hi = mid;
      }
    }
    return get_double(wt_map, py::int_(lo), feat_missing);
  });
}

py::object map_categorical(py::handle series, py::handle rec, py::dict sv_map,
                           double feat_missing) {
  py::object wt = rec[s("woe_table")];
  const std::size_t rows = py_len(wt);
  bool has_cm = has_column(wt, "cat_members");
  bool has_cv = has_column(wt, "cat_value");
  bool has_label = has_column(wt, "bin_label");
  py::list woes = wt[s("woe")].attr("tolist")();
  py::list cms = has_cm ? py::list(wt[s("cat_members")].attr("tolist")()) : py::list();
  py::list cvs = has_cv ? py::list(wt[s("cat_value")].attr("tolist")()) : py::list();
  py::list labels = has_label ? py::list(wt[s("bin_label")].attr("tolist")()) : py::list();
  py::dict cat_map, str_map;
  for (std::size_t i = 0; i < rows; ++i) {
    py::float_ w(py::object(woes[i]));
    py::list members;
    if (has_cm && (PyList_Check(cms[i].ptr()) || PyTuple_Check(cms[i].ptr()))) {
      for (py::handle m : py::object(cms[i])) members.append(m);
    } else if (has_cv && !pd_isna(cvs[i])) {
      members.append(cvs[i]);
    }
    for (py::handle cv : members) {
      if (pd_isna(cv)) continue;
      cat_map[cv] = w;
      str_map[py::str(cv)] = w;
    }
    if (has_label) {
      py::str text(py::object(labels[i]));
      if (!str_map.contains(text)) str_map[text] = w;
    }
  }
  double nan_woe = get_double(sv_map, s("__nan__"), feat_missing);
  return map_distinct(series, nan_woe, [&](py::handle v) -> double {
    if (auto hit = lookup(cat_map, v)) return *hit;
    py::str text = PyUnicode_Check(v.ptr()) ? py::reinterpret_borrow<py::str>(v) : py::str(v);
    if (auto hit = lookup(str_map, text)) return *hit;
    return feat_missing;
  });
}

py::object apply_woe(py::object self, py::object data, py::object suffix_obj,
                     py::object inplace_obj) {
  py::str suffix = bridge::arg_str("suffix", suffix_obj);
  bool inplace = bridge::arg_bool(inplace_obj);
  check_fitted(self);
  if (!inplace) data = data.attr("copy")();
  py::dict results = self.attr("_results");
  py::object columns = data.attr("columns");
  for (auto [feat, rec] : results) {
    if (!columns.attr("__contains__")(feat).cast<bool>()) {
      log_line("  [WARN] '" + bridge::py_str(feat) + "' 不在 data 中，跳过");
      continue;
    }
    py::object sv = dict_get(rec, s("sv_table"), py::none());
    py::str woe_col(bridge::py_str(feat) + suffix.cast<std::string>());
    double feat_missing = rec.attr("__contains__")(s("missing_woe")).cast<bool>()
                              ? to_double(py::float_(py::object(rec[s("missing_woe")])))
                              : to_double(py::float_(self.attr("missing_woe")));
    py::object series = data[feat];
    py::dict sv_map = special_woe_map(sv);
    py::object values = truthy(dict_get(rec, s("is_categorical"), py::none()))
                            ? map_categorical(series, rec, sv_map, feat_missing)
                            : map_numeric(series, rec, sv_map, feat_missing);
    set_col(data, woe_col, values);
    columns = data.attr("columns");
  }
  return data;
}

}  // namespace

bool add_apply_member(bridge::ClassBuilder& cb, std::string_view name) {
  if (name != "apply_woe") return false;
  cb.method("apply_woe", &apply_woe, py::arg("self"), py::arg("data"), py::arg("suffix") = "_woe",
            py::arg("inplace") = false,
            "把每个已拟合特征的原始值映射为所在箱的 WOE，新增列名为特征名 + suffix。");
  return true;
}

}  // namespace orvane::woe::refine
