// The per-bin WOE table of a binned frame: one row per (bin number, interval
// label) pair, missing keys kept and sorted last, with the fifteen columns
// _bin_num_<var>, _bin_range_<var>, MIN ... IV, and the label -> WOE map.
// pandas finds the groups (its key order and missing-key rules); the
// statistics are taken natively in one pass over the rows by group id.
// Header-only: Odds_Kit and Odds_Chart_Kit build the same table.
#pragma once

#include "bridge/runtime/gil.hpp"
#include "bridge/bridge.hpp"
#include "bridge/frames/factorize.hpp"
#include "bridge/frames/label_column.hpp"
#include "bridge/frames/frame_set.hpp"
#include "core/woe_map.hpp"

#include <cmath>
#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace orvane::odds {

namespace py = pybind11;
namespace br = orvane::bridge;

struct BinTable {
  py::object table;
  py::dict mapping;                // interval label -> WOE, the later row winning
  std::vector<std::int64_t> ids;   // group of every row of the binned frame
  std::vector<double> group_woe;   // WOE of every group
};

namespace bin_table_detail {

inline bool dtype_is(py::handle series, const char* test) {
  return br::lazy_import("pandas.api.types").attr(test)(series).cast<bool>();
}

// Values as the variable holds them: integer and boolean columns keep their
// dtype (their bins are never empty of values), nullable ones (Int64,
// boolean) as pandas arrays of that dtype; others are float64.
inline py::object like_column(std::vector<double>&& v, py::handle series) {
  bool whole = dtype_is(series, "is_integer_dtype") || dtype_is(series, "is_bool_dtype");
  for (double x : v) whole = whole && !std::isnan(x);
  py::object arr = br::to_numpy<double>(std::move(v));
  if (!whole) return arr;
  py::object dtype = series.attr("dtype");
  if (py::isinstance(dtype, br::numpy().attr("dtype"))) return arr.attr("astype")(dtype);
  return br::pandas().attr("array")(arr).attr("astype")(dtype);
}

inline std::vector<double> ratio(const std::vector<double>& a, double b) {
  std::vector<double> out(a.size());
  for (std::size_t j = 0; j < a.size(); ++j) out[j] = a[j] / b;
  return out;
}

// One Python object per distinct text of an Arrow label column, for each row
// (`na` where the row is missing); `holder` keeps the objects. A binned frame
// gives every row of a bin the same number object and the same text, so a
// row's text is compared with the text last seen beside its number object and
// looked up by content only when they differ.
inline std::vector<PyObject*> arrow_label_rows(const br::ArrowText& t, PyObject* const* nums,
                                               std::size_t n, py::list& holder, py::handle na) {
  std::vector<PyObject*> rows(n);
  std::unordered_map<std::string_view, PyObject*> by_text;
  struct Seen {
    PyObject* num = nullptr;
    std::string_view text;
    PyObject* obj = nullptr;
  };
  std::vector<Seen> seen(256);
  for (std::size_t i = 0; i < n; ++i) {
    if (t.missing(i)) {
      rows[i] = na.ptr();
      continue;
    }
    const std::string_view v = t.at(i);
    Seen& last = seen[(reinterpret_cast<std::uintptr_t>(nums[i]) >> 4) & 255];
    if (last.obj && last.num == nums[i] && last.text == v) {
      rows[i] = last.obj;
      continue;
    }
    auto it = by_text.find(v);
    if (it == by_text.end()) {
      py::str obj(v.data(), v.size());
      holder.append(obj);
      it = by_text.emplace(v, obj.ptr()).first;
    }
    last = {nums[i], v, it->second};
    rows[i] = it->second;
  }
  return rows;
}

}  // namespace bin_table_detail

// The fifteen-column table from per-group statistics: `nums` and `labels`
// are the group keys (Python sequences), `key_missing` marks groups whose bin
// number is missing (their N is 0).
inline py::object stats_table(const py::str& num_col, const py::str& lab_col, py::object nums,
                              py::object labels, const std::vector<char>& key_missing,
                              core::GroupStats&& g, py::handle var_series, py::handle dep_series,
                              py::handle calc_woe, py::handle calc_iv) {
  namespace d = bin_table_detail;
  const std::size_t k = g.rows.size();
  std::vector<std::int64_t> n(k), n_good(k);
  std::vector<double> avg_bad(k), avg_good(k), n_bad(k);
  double total_bad = 0.0, total_good = 0.0, bad_rate_sum = 0.0;
  std::size_t bad_rate_count = 0;
  for (std::size_t j = 0; j < k; ++j) {
    // N counts present bin numbers: the group of a missing number counts none.
    n[j] = key_missing[j] ? 0 : static_cast<std::int64_t>(g.rows[j]);
    avg_bad[j] = static_cast<double>(g.n1[j]) / static_cast<double>(g.nn[j]);
    avg_good[j] = static_cast<double>(g.n0[j]) / static_cast<double>(g.nn[j]);
    n_bad[j] = g.target_sum[j];
    n_good[j] = static_cast<std::int64_t>(g.n0[j]);
    total_bad += n_bad[j];
    total_good += static_cast<double>(n_good[j]);
    if (!std::isnan(avg_bad[j])) bad_rate_sum += avg_bad[j], ++bad_rate_count;
  }
  std::vector<double> bad_pct = d::ratio(n_bad, total_bad);
  std::vector<double> good_pct(k);
  for (std::size_t j = 0; j < k; ++j) good_pct[j] = static_cast<double>(n_good[j]) / total_good;
  const double mean_bad_rate = bad_rate_count ? bad_rate_sum / static_cast<double>(bad_rate_count)
                                              : std::nan("");
  std::vector<double> lift = d::ratio(avg_bad, mean_bad_rate);

  const bool whole_target = d::dtype_is(dep_series, "is_integer_dtype") ||
                            d::dtype_is(dep_series, "is_bool_dtype");
  py::object n_bad_col = br::to_numpy<double>(std::move(n_bad));
  if (whole_target) n_bad_col = n_bad_col.attr("astype")("int64");

  br::FrameBuilder fb;
  fb.add(num_col, nums);
  fb.add(lab_col, labels);
  fb.add("MIN", d::like_column(std::move(g.min), var_series));
  fb.add("MAX", d::like_column(std::move(g.max), var_series));
  fb.add("N", std::move(n));
  fb.add("AVG_SCORE", std::move(g.mean));
  fb.add("AVG_BAD", std::move(avg_bad));
  fb.add("AVG_GOOD", std::move(avg_good));
  fb.add("N_BAD", n_bad_col);
  fb.add("N_GOOD", std::move(n_good));
  fb.add("BAD_PCT_PER_BIN", std::move(bad_pct));
  fb.add("GOOD_PCT_PER_BIN", std::move(good_pct));
  fb.add("LIFT", std::move(lift));
  py::object table = fb.build();
  py::object woe = calc_woe(py::arg("data") = table, py::arg("bad_pct") = "BAD_PCT_PER_BIN",
                            py::arg("good_pct") = "GOOD_PCT_PER_BIN");
  br::set_column(table, py::str("WOE"), woe);
  py::object iv = calc_iv(py::arg("data") = table, py::arg("bad_pct") = "BAD_PCT_PER_BIN",
                          py::arg("good_pct") = "GOOD_PCT_PER_BIN");
  br::set_column(table, py::str("IV"), iv);
  return table;
}

// Group ids of the rows of two object columns as pandas' groupby with
// dropna=False and sort=True numbers them, without hashing every row in
// Python: rows are matched by the identity of their two objects (a binned
// frame shares one number and one label object per bin), each new pair is
// matched by value, missing values forming one key, and the few distinct keys
// are ordered by pandas itself. The label column may also be of pandas' str
// dtype (pandas 3 stores text so): its rows are then read through its codes
// and few distinct labels, one Python object per label. False when a column
// is neither.
inline bool object_pair_groups(py::handle a_series, py::handle b_series,
                               std::vector<std::int64_t>& ids, py::list& keys_a, py::list& keys_b) {
  py::handle np = br::numpy();
  py::object obj = np.attr("dtype")("O");
  py::object da = a_series.attr("dtype"), db = b_series.attr("dtype");
  if (!da.equal(obj)) return false;
  const bool b_objects = db.equal(obj);
  if (!b_objects && !py::isinstance(db, br::pandas().attr("StringDtype"))) return false;
  py::array a = np.attr("ascontiguousarray")(a_series.attr("to_numpy")());
  // Read only: under copy-on-write pandas hands out its columns read-only.
  auto* const* pa = static_cast<PyObject* const*>(a.data());
  const std::size_t n = static_cast<std::size_t>(a.size());
  py::array b;
  py::object label_objects;  // holds the labels the row pointers below point to
  std::vector<PyObject*> b_rows;
  PyObject* const* pb = nullptr;
  if (b_objects) {
    b = np.attr("ascontiguousarray")(b_series.attr("to_numpy")());
    pb = static_cast<PyObject* const*>(b.data());
  } else if (auto text = br::arrow_text(b_series)) {
    py::list labels;
    b_rows = bin_table_detail::arrow_label_rows(*text, pa, n, labels,
                                                b_series.attr("dtype").attr("na_value"));
    label_objects = labels;
    pb = b_rows.data();
  } else {
    br::Factorized f = br::factorize(b_series);
    py::list labels(f.uniques.attr("to_numpy")(py::arg("dtype") = "object"));
    labels.append(b_series.attr("dtype").attr("na_value"));  // code -1
    label_objects = labels;
    const std::size_t k = py::len(labels);
    std::vector<PyObject*> by_code(k);
    for (std::size_t j = 0; j < k; ++j) by_code[j] = labels[j].ptr();
    b_rows.resize(n);
    for (std::size_t i = 0; i < n; ++i) {
      const std::int32_t c = f.codes[i];
      b_rows[i] = by_code[c < 0 ? k - 1 : static_cast<std::size_t>(c)];
    }
    pb = b_rows.data();
  }
  struct PairHash {
    std::size_t operator()(const std::pair<PyObject*, PyObject*>& p) const {
      return std::hash<PyObject*>()(p.first) * 31u ^ std::hash<PyObject*>()(p.second);
    }
  };
  // A binned column holds a few pairs of objects: they are found in a small
  // open-addressing table by their two addresses (one probe for nearly every
  // row, no branch that depends on the bin), the hash map taking over once
  // the table is half full.
  struct Slot {
    PyObject* a = nullptr;
    PyObject* b = nullptr;
    std::int64_t id = -1;
  };
  constexpr std::size_t kSlots = 256, kMaxShort = kSlots / 2;
  std::vector<Slot> slots(kSlots);
  std::size_t used = 0;
  auto slot_of = [](PyObject* x, PyObject* y) {
    const auto h = (reinterpret_cast<std::uintptr_t>(x) >> 4) * 0x9E3779B97F4A7C15ull ^
                   (reinterpret_cast<std::uintptr_t>(y) >> 4) * 0xC2B2AE3D27D4EB4Full;
    return static_cast<std::size_t>(h >> 56);  // top 8 bits: 0..255
  };
  std::unordered_map<std::pair<PyObject*, PyObject*>, std::int64_t, PairHash> by_ptr;
  py::dict by_value;
  py::object missing =
      orvane::bridge::import_module("builtins").attr("object")();  // one key for NA
  py::object isna = br::pandas().attr("isna");
  py::list first_a, first_b;
  std::vector<std::int64_t> prov(n);
  for (std::size_t i = 0; i < n; ++i) {
    PyObject* const xa = pa[i];
    PyObject* const xb = pb[i];
    std::size_t at = slot_of(xa, xb);
    while (slots[at].id >= 0 && (slots[at].a != xa || slots[at].b != xb)) at = (at + 1) % kSlots;
    if (slots[at].id >= 0) {
      prov[i] = slots[at].id;
      continue;
    }
    const auto key = std::make_pair(xa, xb);
    if (used == kMaxShort) {
      auto hit = by_ptr.find(key);
      if (hit != by_ptr.end()) {
        prov[i] = hit->second;
        continue;
      }
    }
    py::object va = py::reinterpret_borrow<py::object>(xa);
    py::object vb = py::reinterpret_borrow<py::object>(xb);
    py::object ca = py::bool_(isna(va)) ? missing : va;
    py::object cb = py::bool_(isna(vb)) ? missing : vb;
    py::tuple canon = py::make_tuple(ca, cb);
    std::int64_t id;
    if (by_value.contains(canon)) {
      id = by_value[canon].cast<std::int64_t>();
    } else {
      id = static_cast<std::int64_t>(py::len(first_a));
      by_value[canon] = id;
      first_a.append(va);
      first_b.append(vb);
    }
    if (used < kMaxShort) {
      slots[at] = {xa, xb, id};  // `at` is the empty slot the probe ended on
      ++used;
    } else {
      by_ptr.emplace(key, id);
    }
    prov[i] = id;
  }
  // pandas orders the distinct keys (missing last).
  py::dict small;
  small["a"] = np.attr("array")(first_a, py::arg("dtype") = "object");
  small["b"] = np.attr("array")(first_b, py::arg("dtype") = "object");
  py::list by;
  by.append("a");
  by.append("b");
  py::object rank = br::pandas()
                        .attr("DataFrame")(small)
                        .attr("groupby")(by, py::arg("dropna") = false, py::arg("sort") = true)
                        .attr("ngroup")();
  std::vector<std::int64_t> order =
      rank.attr("to_numpy")(py::arg("dtype") = "int64").cast<std::vector<std::int64_t>>();
  const std::size_t k = order.size();
  std::vector<py::object> sa(k), sb(k);
  for (std::size_t j = 0; j < k; ++j) {
    sa[static_cast<std::size_t>(order[j])] = first_a[j];
    sb[static_cast<std::size_t>(order[j])] = first_b[j];
  }
  for (std::size_t j = 0; j < k; ++j) {
    keys_a.append(sa[j]);
    keys_b.append(sb[j]);
  }
  ids.resize(n);
  for (std::size_t i = 0; i < n; ++i) ids[i] = order[static_cast<std::size_t>(prov[i])];
  return true;
}

// The table of groups already numbered: `ids` over the rows of var_series and
// dep_series (a negative id belongs to no group), `nums_index` the groups' bin
// numbers (a Series) and `labels_values` their labels, in group order.
inline BinTable table_of_groups(std::vector<std::int64_t> ids, py::object nums_index,
                                py::object labels_values, py::handle var_series,
                                py::handle dep_series, const py::str& num_col,
                                const py::str& lab_col, py::handle calc_woe, py::handle calc_iv) {
  BinTable out;
  out.ids = std::move(ids);
  const std::size_t k = py::len(labels_values);
  br::DoubleColumn v = br::as_double_column(var_series);
  br::DoubleColumn t = br::as_double_column(dep_series);
  core::GroupStats g;
  {
    orvane::bridge::ReleaseGil nogil;  // only plain buffers are read from here on
    g = core::group_stats(out.ids.data(), out.ids.size(), k, v.data, t.data);
  }
  py::object nums = nums_index.attr("reset_index")(py::arg("drop") = true).attr("infer_objects")();
  py::object missing = nums.attr("isna")().attr("to_numpy")();
  std::vector<char> key_missing(k);
  for (std::size_t j = 0; j < k; ++j) key_missing[j] = py::bool_(missing[py::int_(j)]) ? 1 : 0;
  py::object table = stats_table(num_col, lab_col, nums.attr("to_numpy")(), labels_values,
                                 key_missing, std::move(g), var_series, dep_series, calc_woe,
                                 calc_iv);
  py::list woe_list = table["WOE"].attr("tolist")();
  py::list label_list = table[lab_col].attr("tolist")();
  for (std::size_t j = 0; j < k; ++j) out.mapping[label_list[j]] = woe_list[j];
  br::DoubleColumn w = br::as_double_column(table["WOE"]);
  out.group_woe.assign(w.data, w.data + w.size);
  out.table = table;
  return out;
}

inline BinTable build_bin_table(py::object binned, py::object var, py::object dep,
                                py::handle calc_woe, py::handle calc_iv) {
  const std::string name = py::str(var).cast<std::string>();
  py::str num_col("_bin_num_" + name), lab_col("_bin_range_" + name);
  py::object var_series = binned[var];
  py::object dep_series = binned[dep];
  BinTable out;
  py::list keys_a, keys_b;
  py::object nums_index, labels_values;
  if (object_pair_groups(binned[num_col], binned[lab_col], out.ids, keys_a, keys_b)) {
    nums_index = br::pandas().attr("Series")(keys_a, py::arg("dtype") = "object");
    labels_values = br::numpy().attr("array")(keys_b, py::arg("dtype") = "object");
  } else {
    py::list keys;
    keys.append(num_col);
    keys.append(lab_col);
    py::object grouped = binned.attr("groupby")(keys, py::arg("dropna") = false,
                                                py::arg("sort") = true);
    py::object key_index = grouped.attr("size")().attr("index");
    py::object ngroup = grouped.attr("ngroup")().attr("to_numpy")(py::arg("dtype") = "int64");
    auto arr = py::array_t<std::int64_t, py::array::c_style | py::array::forcecast>::ensure(ngroup);
    out.ids.assign(arr.data(), arr.data() + arr.size());
    nums_index = key_index.attr("get_level_values")(0).attr("to_series")();
    labels_values = key_index.attr("get_level_values")(1).attr("to_numpy")();
  }
  return table_of_groups(std::move(out.ids), nums_index, labels_values, var_series, dep_series,
                         num_col, lab_col, calc_woe, calc_iv);
}

}  // namespace orvane::odds
