// load_woe_bins: rebuilds the fitted records from saved per-feature tables,
// either final bin tables (labels carry the cut points and categories) or
// woe_map payloads made outside the toolkit. Every record is built aside and
// the results are swapped in only when every entry has loaded.
#include "refine.hpp"

#include <cmath>
#include <limits>
#include <optional>
#include <utility>

namespace orvane::woe::refine {

namespace {

std::string feat_text(py::handle feat) { return bridge::py_str(feat); }

py::object empty_frame() { return bridge::pandas().attr("DataFrame")(); }

// ---- tables and payloads that would load into wrong results ------------------
// A saved table is taken in row order and its cut points are read from the
// labels' upper edges, which is right for the tables get_final_bins writes
// (rows in bin order, cut points rising). A table reordered or edited by hand
// would load silently into other bins, so it is refused instead, naming the
// feature and the fault. Gaps between labels stay allowed: get_final_bins
// labels the intervals of its rows, and an interval no training row fell in
// has no row. Repeated cut points stay allowed as well.

// Both edges of an interval-shaped label, "(" edge "," edge ("]" or ")").
constexpr const char* kLabelEdges = R"(^\(\s*([^,\s]+)\s*,\s*([^,\s]+)\s*[\]\)]$)";

[[noreturn]] void refuse_table(py::handle feat, const std::string& fault) {
  bridge::raise_value_error("特征 '" + feat_text(feat) + "' 的分箱表无法载入：" + fault);
}

// An edge as a label writes it: the infinities as "∞" or "inf" (signed or
// not), any other text as float() reads it; nothing for text that is no number.
std::optional<double> label_edge(py::handle token) {
  const std::string t = token.cast<std::string>();
  const double inf = std::numeric_limits<double>::infinity();
  if (t == "∞" || t == "+∞") return inf;
  if (t == "-∞") return -inf;
  PyObject* f = PyFloat_FromString(token.ptr());
  if (!f) {
    if (!PyErr_ExceptionMatches(PyExc_ValueError)) throw py::error_already_set();
    PyErr_Clear();
    return std::nullopt;
  }
  const double v = PyFloat_AS_DOUBLE(f);
  Py_DECREF(f);
  return v;
}

// The (lower, upper) edges of an interval-shaped label whose edges both read
// as numbers; nothing for any other label.
std::optional<std::pair<double, double>> label_edges(py::handle label) {
  py::object m = regex(kLabelEdges).attr("match")(label.attr("strip")());
  if (m.is_none()) return std::nullopt;
  auto lo = label_edge(m.attr("group")(1));
  auto hi = label_edge(m.attr("group")(2));
  if (!lo || !hi) return std::nullopt;
  return std::pair{*lo, *hi};
}

// A normal label with an edge that reads as NaN, "(nan, -0.29]": not an
// interval by its form, so the table would load as categorical and no value
// would find its bin.
void refuse_nan_edges(py::handle feat, const py::list& labels) {
  for (py::handle l : labels) {
    auto e = label_edges(l);
    if (e && (std::isnan(e->first) || std::isnan(e->second))) {
      refuse_table(feat, "区间标签 '" + bridge::py_str(l) + "' 的端点不是数");
    }
  }
}

// "<b> 排在 <a> 之后" for the first cut point b below the one before it, a;
// empty while the cut points rise (or repeat).
std::string first_fall(const py::list& edges) {
  for (std::size_t i = 1; i < edges.size(); ++i) {
    if (to_double(edges[i]) < to_double(edges[i - 1]))
      return bridge::py_str(edges[i]) + " 排在 " + bridge::py_str(edges[i - 1]) + " 之后";
  }
  return {};
}

// The interval labels of a numeric table: cut points (as the load reads them)
// must not fall, and no bin may begin below the end of the bin before it.
void refuse_unordered_intervals(py::handle feat, const py::list& labels, const py::list& edges) {
  const std::string fall = first_fall(edges);
  if (!fall.empty()) refuse_table(feat, "切点不递增，" + fall + "（普通箱须按箱序由低到高排列）");
  for (std::size_t i = 1; i < labels.size(); ++i) {
    auto prev = label_edges(labels[i - 1]);
    auto cur = label_edges(labels[i]);
    if (prev && cur && cur->first < prev->second) {
      refuse_table(feat, "区间 '" + bridge::py_str(labels[i]) + "' 与上一行的 '" +
                             bridge::py_str(labels[i - 1]) + "' 重叠");
    }
  }
}

// The normal labels of a numeric table are all intervals. A label that lost
// its "(", its comma or its "]", or whose edge reads "abc", is no interval:
// read as categorical, the whole feature would map every row to the missing
// WOE. A table with at least one interval label and another label is
// refused, naming that label; a table without any interval label stays
// categorical.
void refuse_mixed_labels(py::handle feat, const py::list& labels) {
  py::object interval, other;
  for (py::handle l : labels) {
    if (looks_like_interval(l)) {
      if (!interval) interval = py::reinterpret_borrow<py::object>(l);
    } else if (!other) {
      other = py::reinterpret_borrow<py::object>(l);
    }
  }
  if (!interval || !other) return;
  refuse_table(feat, "普通箱标签 " + bridge::py_repr(other) +
                         " 不是区间标签，而其他普通箱是区间（如 " + bridge::py_repr(interval) +
                         "）；数值特征的普通箱标签须形如 '(1.5, 3]'，特殊值与缺失值行须以 "
                         "is_special 标出");
}

// The `woe` and `iv` columns hold numbers. Text that reads as a number (a
// table saved as text) is taken as that number; other text is refused,
// naming the column and the row's label. A missing WOE would give its rows
// NaN and is refused too; a missing IV is skipped by the sums, as before.
// Returns the table with those columns as numbers.
py::object numeric_columns(py::handle feat, py::object table) {
  py::handle pd = bridge::pandas();
  py::object types = pd.attr("api").attr("types");
  py::list labels = table[s("bin_label")].attr("tolist")();
  for (const char* col : {"woe", "iv"}) {
    py::object values = table[s(col)];
    const bool numeric = truthy(types.attr("is_numeric_dtype")(values)) &&
                         !truthy(types.attr("is_bool_dtype")(values));
    py::object as_num = values;
    if (!numeric) {
      as_num = pd.attr("to_numeric")(values, py::arg("errors") = s("coerce"));
      py::list raw = values.attr("tolist")();
      py::list got = as_num.attr("tolist")();
      for (std::size_t i = 0; i < raw.size(); ++i) {
        if (bridge::arg_bool(pd.attr("isna")(raw[i]))) continue;
        const bool is_bool = PyBool_Check(raw[i].ptr()) ||
                             py::isinstance(raw[i], bridge::numpy().attr("bool_"));
        if (!is_bool && !bridge::arg_bool(pd.attr("isna")(got[i]))) continue;
        refuse_table(feat, std::string("列 ") + col + " 在标签 " + bridge::py_repr(labels[i]) +
                               " 一行的值 " + bridge::py_repr(raw[i]) + " 不是数");
      }
      as_num = as_num.attr("astype")(s("float64"));
    }
    if (std::string(col) == "woe") {
      py::list w = as_num.attr("tolist")();
      for (std::size_t i = 0; i < w.size(); ++i) {
        if (!bridge::arg_bool(pd.attr("isna")(w[i]))) continue;
        refuse_table(feat, "标签 " + bridge::py_repr(labels[i]) +
                               " 一行的 woe 为空（NaN）：该箱的行会得到 NaN");
      }
    }
    if (!numeric) set_col(table, col, as_num);
  }
  return table;
}

// The cut points of a payload, once cleaned, must not fall.
void refuse_falling_payload_edges(py::handle feat, const py::list& edges) {
  const std::string fall = first_fall(edges);
  if (!fall.empty()) {
    bridge::raise_value_error("特征 '" + feat_text(feat) + "' 的 edges 无法载入：切点不递增，" +
                              fall);
  }
}

// Labels are made from the cut points for `n_bins` bins: the cut points must
// be enough for them.
void require_edges_for_labels(py::handle feat, const py::list& edges, std::size_t n_bins) {
  if (n_bins <= edges.size() + 1) return;
  bridge::raise(PyExc_IndexError,
                "特征 '" + feat_text(feat) + "': woe_map 有 " + std::to_string(n_bins) +
                    " 个箱，而 edges（去掉 inf 与 NaN 后）只有 " + std::to_string(edges.size()) +
                    " 个切点，无法生成 " + std::to_string(n_bins) + " 个区间标签");
}

// The cut points and bin numbers of a numeric table, read from both edges of
// every interval label. get_final_bins labels the interval each row stands
// for, so an interval no training row fell in (a gap between two rows, or an
// empty top bin, which leaves the last row a closed label "(a, b]") has no
// row: its edges still come back as cut points and the rows keep their
// interval numbers, so apply_woe gives the values of an empty interval the
// missing WOE, as the fitted binner does. A repeated cut point ("(24, 24]")
// stays repeated. Every label has passed looks_like_interval, so both edges
// read as numbers.
struct IntervalBins {
  py::list edges;
  py::list bins;
};

IntervalBins interval_bins(py::handle feat, const py::list& labels) {
  IntervalBins out;
  std::vector<double> cuts;
  auto add_cut = [&](double v) {
    cuts.push_back(v);
    out.edges.append(py::float_(v));
  };
  for (py::handle label : labels) {
    auto e = label_edges(label);
    if (!e) refuse_table(feat, "区间标签 '" + bridge::py_str(label) + "' 的端点无法读出");
    const auto [lo, hi] = *e;
    if (std::isfinite(lo) && (cuts.empty() || lo != cuts.back())) add_cut(lo);
    out.bins.append(py::int_(cuts.size()));
    if (std::isfinite(hi)) add_cut(hi);
  }
  return out;
}

// Format A: a final bin table (as get_final_bins writes it).
py::dict load_table(py::handle self, py::handle feat, py::handle table) {
  py::object missing = py::reinterpret_steal<py::object>(PySet_New(nullptr));
  for (const char* c : {"bin_label", "n", "bad", "woe", "iv"}) {
    if (!has_column(table, c)) missing.attr("add")(s(c));
  }
  if (py_len(missing) > 0) {
    bridge::raise_value_error("特征 '" + feat_text(feat) +
                              "' 的分箱表缺少列: " + bridge::py_str(missing));
  }
  py::object t = table.attr("copy")().attr("reset_index")(py::arg("drop") = true);
  t = numeric_columns(feat, t);
  py::object normal, special;
  if (has_column(t, "is_special")) {
    std::vector<bool> flags;
    for (py::handle v : t[s("is_special")].attr("tolist")()) flags.push_back(truthy(v));
    py::list mask;
    py::list inv;
    for (bool f : flags) {
      mask.append(py::bool_(f));
      inv.append(py::bool_(!f));
    }
    py::object np_mask = bridge::numpy().attr("array")(mask, py::arg("dtype") = s("bool"));
    py::object np_inv = bridge::numpy().attr("array")(inv, py::arg("dtype") = s("bool"));
    normal = t[np_inv].attr("copy")();
    special = t[np_mask].attr("copy")();
  } else {
    normal = t.attr("copy")();
    special = t.attr("iloc")[py::slice(0, 0, 1)].attr("copy")();
  }
  const std::size_t n_bins = py_len(normal);

  py::list labels;
  for (py::handle l : normal[s("bin_label")].attr("tolist")()) labels.append(py::str(l));
  refuse_nan_edges(feat, labels);
  refuse_mixed_labels(feat, labels);
  bool categorical = false;
  for (py::handle l : labels) {
    if (!looks_like_interval(l)) {
      categorical = true;
      break;
    }
  }

  set_col(normal, "bin", bridge::numpy().attr("arange")(n_bins, py::arg("dtype") = s("int64")));
  py::list edges;
  py::list categories;
  if (categorical) {
    py::object members_col = bridge::numpy().attr("empty")(n_bins, py::arg("dtype") = s("object"));
    py::list cat_values;
    for (std::size_t i = 0; i < n_bins; ++i) {
      py::list members;
      for (py::handle text : labels[i].attr("split")(s(kCateGroupSep))) {
        members.append(infer_cat_value(text));
        categories.append(members[members.size() - 1]);
      }
      members_col[py::int_(i)] = members;
      cat_values.append(members.size() == 1 ? py::object(members[0])
                                            : py::object(py::float_(std::nan(""))));
    }
    set_col(normal, "cat_members", members_col);
    set_col(normal, "cat_value", cat_values);
  } else {
    // Checked on the upper edges, which name the row at fault; once they rise
    // and no interval overlaps the one before, all the edges rise.
    refuse_unordered_intervals(feat, labels, reconstruct_edges(labels));
    IntervalBins read = interval_bins(feat, labels);
    edges = read.edges;
    // Both edges of a label count: "(5, 3]" names no interval.
    const std::string fall = first_fall(edges);
    if (!fall.empty()) refuse_table(feat, "区间的端点不递增，" + fall);
    set_col(normal, "bin", bridge::numpy().attr("array")(read.bins, py::arg("dtype") = s("int64")));
  }

  py::object sv_table = py_len(special) > 0 ? special : empty_frame();
  double total_iv = to_double(t[s("iv")].attr("sum")());
  py::object mono = py::bool_(true);
  if (n_bins >= 2) mono = is_monotone(self, normal[s("woe")].attr("to_numpy")());

  py::dict rec;
  rec["edges"] = edges;
  rec["woe_table"] = normal;
  rec["sv_table"] = sv_table;
  rec["iv"] = py::float_(py_round(total_iv, 6));
  rec["missing_woe"] = py::float_(0.0);
  rec["is_monotonic"] = mono;
  rec["n_bins"] = py::int_(n_bins);
  if (categorical) {
    rec["is_categorical"] = py::bool_(true);
    rec["categories"] = categories;
  }
  return rec;
}

// A number read from a woe_map key: the key itself when it is a real number,
// the float a numeric text reads as, else nothing.
std::optional<double> numeric_key(py::handle k) {
  if (PyUnicode_Check(k.ptr())) {
    PyObject* f = PyFloat_FromString(k.ptr());
    if (!f) {
      PyErr_Clear();
      return std::nullopt;
    }
    double v = PyFloat_AS_DOUBLE(f);
    Py_DECREF(f);
    return v;
  }
  if (PyBytes_Check(k.ptr()) || PyByteArray_Check(k.ptr()) || !PyNumber_Check(k.ptr())) {
    return std::nullopt;
  }
  double v = PyFloat_AsDouble(k.ptr());
  if (v == -1.0 && PyErr_Occurred()) {
    bridge::clear_failure();
    return std::nullopt;
  }
  return v;
}

// A woe_map value as a float (float() rules: numbers and numeric text); a
// value that is no number, or NaN, which would give its bin's rows NaN, is
// refused naming the feature and the key.
py::float_ woe_map_value(py::handle feat, py::handle key, py::handle value) {
  py::object f;
  try {
    f = py::float_(py::reinterpret_borrow<py::object>(value));
  } catch (py::error_already_set& e) {
    if (!e.matches(PyExc_ValueError) && !e.matches(PyExc_TypeError)) throw;
    bridge::raise_with_context(e, PyExc_ValueError,
                               "特征 '" + feat_text(feat) + "' 的 woe_map 无法载入：箱 " +
                                   bridge::py_repr(key) + " 的 WOE " + bridge::py_repr(value) +
                                   " 不是数");
  }
  if (std::isnan(PyFloat_AS_DOUBLE(f.ptr()))) {
    bridge::raise_value_error("特征 '" + feat_text(feat) + "' 的 woe_map 无法载入：箱 " +
                              bridge::py_repr(key) + " 的 WOE 为 NaN：该箱的行会得到 NaN");
  }
  return py::reinterpret_borrow<py::float_>(f);
}

// Every woe_map value read as above.
void check_woe_map(py::handle feat, py::dict woe_map) {
  for (auto [k, v] : woe_map) woe_map_value(feat, k, v);
}

// The woe_map values as floats in ascending key order. Keys that are numbers
// or numeric texts are ordered by their value, so "10" comes after "2";
// other keys keep Python's own ordering.
py::list ordered_woes(py::dict woe_map) {
  std::vector<std::pair<double, py::object>> numeric;
  bool all_numeric = true;
  for (auto [k, v] : woe_map) {
    auto key = numeric_key(k);
    if (!key) {
      all_numeric = false;
      break;
    }
    numeric.emplace_back(*key, py::reinterpret_borrow<py::object>(v));
  }
  py::list out;
  if (all_numeric) {
    std::stable_sort(numeric.begin(), numeric.end(),
                     [](const auto& a, const auto& b) { return a.first < b.first; });
    for (auto& [k, v] : numeric) out.append(py::float_(v));
    return out;
  }
  py::list keys = bridge::builtins().attr("sorted")(woe_map);
  for (py::handle k : keys) out.append(py::float_(py::object(woe_map[k])));
  return out;
}

py::object payload_special_table(py::handle self, double missing_woe) {
  py::list specials = self.attr("special_values");
  if (specials.empty()) return empty_frame();
  py::list rows;
  for (py::handle sv : specials) {
    bool miss = is_none_or_nan(sv);
    py::dict r;
    r["bin_label"] = miss ? py::str("[Missing]") : py::str("[sv=" + bridge::py_str(sv) + "]");
    r["sv"] = miss ? py::object(py::str("__nan__")) : py::reinterpret_borrow<py::object>(sv);
    r["n"] = 0;
    r["bad"] = 0;
    r["good"] = 0;
    r["bad_rate"] = 0.0;
    r["pct_bad"] = 0.0;
    r["pct_good"] = 0.0;
    r["woe"] = missing_woe;
    r["iv"] = 0.0;
    rows.append(r);
  }
  return bridge::pandas().attr("DataFrame")(rows);
}

// Format B: a woe_map payload.
py::dict load_payload(py::handle self, py::handle feat, py::handle payload) {
  py::handle np = bridge::numpy();
  py::handle pd = bridge::pandas();
  py::list edges;
  for (py::handle e : payload[s("edges")]) {
    double v = to_double(py::float_(py::reinterpret_borrow<py::object>(e)));
    if (std::isfinite(v)) edges.append(py::float_(v));
  }
  refuse_falling_payload_edges(feat, edges);
  py::dict woe_map = payload[s("woe_map")];
  check_woe_map(feat, woe_map);
  const std::size_t n_bins = py_len(woe_map);
  double missing_woe = to_double(
      py::float_(py::object(dict_get(payload, s("missing_woe"), py::float_(0.0)))));
  double total_iv = to_double(
      py::float_(py::object(dict_get(payload, s("total_iv"), py::float_(0.0)))));
  double eps = to_double(self.attr("eps"));
  py::list woes = ordered_woes(woe_map);

  py::object bin_df = dict_get(payload, s("bin_df"), py::none());
  py::object table;
  if (bin_df.is_none() || py_len(bin_df) == 0) {
    py::dict cols;
    cols["bin"] = np.attr("arange")(n_bins, py::arg("dtype") = s("int64"));
    require_edges_for_labels(feat, edges, n_bins);
    cols["bin_label"] = make_bin_labels(edges, py::int_(n_bins), py::none());
    cols["woe"] = np.attr("array")(woes, py::arg("dtype") = s("float64"));
    for (const char* c : {"n", "bad", "good"}) {
      cols[c] = np.attr("zeros")(n_bins, py::arg("dtype") = s("int64"));
    }
    for (const char* c : {"bad_rate", "pct_n", "iv"}) {
      cols[c] = np.attr("zeros")(n_bins, py::arg("dtype") = s("float64"));
    }
    table = pd.attr("DataFrame")(cols);
  } else {
    table = bin_df.attr("copy")().attr("reset_index")(py::arg("drop") = true);
    py::dict renames;
    for (auto [shrt, full] : {std::pair{"b", "bin"}, std::pair{"nb", "bad"},
                              std::pair{"br", "bad_rate"}, std::pair{"pct", "pct_n"}}) {
      if (has_column(table, shrt) && !has_column(table, full)) renames[shrt] = full;
    }
    if (py_len(renames) > 0) table = table.attr("rename")(py::arg("columns") = renames);
    py::dict int_map;
    for (auto [k, v] : woe_map) {
      int_map[py::int_(py::reinterpret_borrow<py::object>(k))] = py::float_(
          py::reinterpret_borrow<py::object>(v));
    }
    set_col(table, "woe", table[s("bin")].attr("map")(int_map));
    if (!has_column(table, "good")) set_col(table, "good", py::int_(0));
    if (!has_column(table, "iv")) {
      double tb = to_double(table[s("bad")].attr("sum")());
      double tg = to_double(table[s("good")].attr("sum")());
      py::object bad = table[s("bad")], good = table[s("good")], woe = table[s("woe")];
      py::object pb = bad / py::float_(tb + eps);
      py::object pg = tg > 0 ? py::object(good / py::float_(tg + eps))
                             : py::object(py::float_(eps));
      set_col(table, "iv", (pb - pg) * woe);
      if (total_iv == 0) total_iv = to_double(table[s("iv")].attr("sum")());
    }
    if (!has_column(table, "bin_label")) {
      require_edges_for_labels(feat, edges, n_bins);
      py::list labels = make_bin_labels(edges, py::int_(n_bins), self.attr("bin_label_decimals"));
      set_col(table, "bin_label", labels[py::slice(0, py_len(table), 1)]);
    }
  }

  py::object mono = py::bool_(true);
  if (n_bins >= 2)
    mono = is_monotone(self, np.attr("array")(woes, py::arg("dtype") = s("float64")));

  py::dict rec;
  rec["edges"] = edges;
  rec["woe_table"] = table;
  rec["sv_table"] = payload_special_table(self, missing_woe);
  rec["iv"] = py::float_(py_round(total_iv, 6));
  rec["missing_woe"] = py::float_(missing_woe);
  rec["is_monotonic"] = mono;
  rec["n_bins"] = py::int_(n_bins);
  return rec;
}

py::object load_woe_bins(py::object self, py::object bins_dict_obj) {
  py::dict bins_dict = bridge::arg_dict("bins_dict", bins_dict_obj);
  py::handle pd = bridge::pandas();
  py::object frame_type = pd.attr("DataFrame");
  py::dict loaded;
  for (auto [feat, entry] : bins_dict) {
    py::dict rec;
    if (py::isinstance(entry, frame_type)) {
      rec = load_table(self, feat, entry);
    } else if (PyDict_Check(entry.ptr())) {
      py::dict d = py::reinterpret_borrow<py::dict>(entry);
      if (d.contains(s("woe_map"))) {
        rec = load_payload(self, feat, d);
      } else {
        py::object table = dict_get(d, s("bin_df"), py::none());
        if (table.is_none()) table = dict_get(d, s("df"), py::none());
        if (table.is_none()) {
          bridge::raise_value_error("特征 '" + feat_text(feat) +
                                    "': dict 格式既无 'woe_map' 也无 'bin_df'，无法识别格式");
        }
        rec = load_table(self, feat, table);
      }
    } else {
      auto type = py::reinterpret_borrow<py::object>(
          reinterpret_cast<PyObject*>(Py_TYPE(entry.ptr())));
      bridge::raise_value_error("特征 '" + feat_text(feat) + "': 不支持的类型 " +
                                bridge::py_str(type) + "，期望 DataFrame 或含 woe_map 的 dict");
    }
    loaded[feat] = rec;
  }
  // Every entry has loaded: only now does the binner change.
  self.attr("_results") = loaded;
  py::list feature_cols = self.attr("feature_cols");
  py::list before = bridge::builtins().attr("list")(feature_cols);
  for (auto [feat, entry] : bins_dict) {
    (void)entry;
    if (!before.contains(feat)) feature_cols.append(feat);
  }
  self.attr("_is_fitted") = py::bool_(true);
  log_line("[load_woe_bins] 加载完成: " + std::to_string(py_len(loaded)) + " 个特征");
  return self;
}

}  // namespace

bool add_load_member(bridge::ClassBuilder& cb, std::string_view name) {
  if (name != "load_woe_bins") return false;
  cb.method("load_woe_bins", &load_woe_bins, py::arg("self"), py::arg("bins_dict"),
            bridge::Roles{"bins_dict: typed dict"},
            R"doc(由保存的分箱表重建拟合结果：每个特征可为 get_final_bins 的表或含 woe_map 的 dict。

全部条目载入成功后才替换 _results（任一条目出错时原结果不变）。

Parameters
----------
bins_dict : dict
    特征名 → 下列两种形式之一：
    (1) get_final_bins 形式的 DataFrame，须含 bin_label、n、bad、woe、iv 列，特殊箱
    以 is_special 标出；普通箱标签都是区间时按数值特征读回切点，否则按类别特征读回
    （合并箱的标签按 " | " 拆分，成员读回为 int、float 或文本）；
    (2) 含 "woe_map"（箱序号 → WOE）与 "edges"（切点）的 dict，可选 "bin_df"、
    "missing_woe"、"total_iv"

Returns
-------
MonotoneWOEBinner
    分箱器本身（self）

Raises
------
TypeError
    bins_dict 不是 dict
ValueError
    分箱表缺少必需的列；dict 既无 woe_map 也无 bin_df；条目类型不受支持；分箱表会
    载入错误的结果：普通箱不按箱序由低到高排列（由标签读出的切点下降）、区间与上一行
    重叠、区间标签的端点读作 NaN（如 "(nan, -0.29]"）、区间标签与非区间标签混在普通箱
    中（如丢了 "("、逗号或 "]" 的标签，或未以 is_special 标出的特殊值行；全部不是区间
    时按类别特征载入）、woe 为空（NaN）、woe 或 iv 列的值不是数；dict 形式的 edges
    去掉 inf 与 NaN 后下降，woe_map 的值不是数或为 NaN。信息中指明特征、列或标签与问题
    所在；相等的切点与标签之间的空隙（无训练行的区间）照常载入
IndexError
    需要由 edges 生成标签，而 woe_map 的箱数多于切点数 + 1

Notes
-----
副作用：替换 _results，把缺少的特征名追加到 feature_cols，设置 _is_fitted = True，
并写一行 INFO 日志。
)doc");
  return true;
}

}  // namespace orvane::woe::refine
