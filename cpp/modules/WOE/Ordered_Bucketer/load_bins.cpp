// load_woe_bins: rebuilds the fitted records from saved per-feature tables,
// either final bin tables (labels carry the cut points and categories) or
// woe_map payloads made outside the toolkit. Every record is built aside and
// the results are swapped in only when every entry has loaded.
#include "refine.hpp"

#include <cmath>

namespace orvane::woe::refine {

namespace {

std::string feat_text(py::handle feat) { return bridge::py_str(feat); }

py::object empty_frame() { return bridge::pandas().attr("DataFrame")(); }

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
    edges = reconstruct_edges(labels);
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
    PyErr_Clear();
    return std::nullopt;
  }
  return v;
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
py::dict load_payload(py::handle self, py::handle payload) {
  py::handle np = bridge::numpy();
  py::handle pd = bridge::pandas();
  py::list edges;
  for (py::handle e : payload[s("edges")]) {
    double v = to_double(py::float_(py::reinterpret_borrow<py::object>(e)));
    if (std::isfinite(v)) edges.append(py::float_(v));
  }
  py::dict woe_map = payload[s("woe_map")];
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
        rec = load_payload(self, d);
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
    分箱表缺少必需的列；dict 既无 woe_map 也无 bin_df；条目类型不受支持

Notes
-----
副作用：替换 _results，把缺少的特征名追加到 feature_cols，设置 _is_fitted = True，
并写一行 INFO 日志。
)doc");
  return true;
}

}  // namespace orvane::woe::refine
