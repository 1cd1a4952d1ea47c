// Group bin assignment for the group charts: the three members that put raw
// rows into a feature's fitted bins (_split_special_for_plot,
// _assign_normal_bins, _cat_to_bin_map), and the one-pass counting that the
// charts use in their place: every row gets its group and its cell (normal
// bin or special key) once, and the counts per (group, cell) come from one
// native loop instead of one frame slice per group and bin.
#include "bridge/runtime/gil.hpp"
#include "report.hpp"

#include "bridge/frames/factorize.hpp"
#include "core/binning.hpp"
#include "core/group_counts.hpp"

#include <cmath>
#include <deque>
#include <limits>

namespace orvane::woe::report {

namespace {

using namespace pybind11::literals;

// A record without the key counts as numeric, because the lookup defaults to false.
bool is_categorical(py::handle vr) {
  return bridge::arg_bool(vr.attr("get")("is_categorical", false));
}

// NaN is not equal to itself, so an entry stored under this key cannot be found again with another
// NaN. Code that reads such groups has to walk the entries instead of looking one up.
py::object nan_key() { return py::float_(std::numeric_limits<double>::quiet_NaN()); }

// Returns the pair (normal rows, special key to rows). Numeric features go through the member on
// self, while categorical ones are split here by the missing mask alone, so their special values
// stay among the normal rows.
py::tuple split_special_for_plot(py::object self, py::object df, py::object feat, py::object vr) {
  bridge::arg_str("feat", feat);
  py::dict rec = bridge::arg_dict("vr", vr);
  if (!is_categorical(rec)) return self.attr("_split_special")(df, feat);
  py::object miss = bridge::isna(df[feat]);
  py::dict groups;
  // The entry is added only when a row is missing, so an empty dict means there is no special
  // group.
  if (bridge::arg_bool(miss.attr("any")())) groups[nan_key()] = df[miss];
  return py::make_tuple(df[miss.attr("__invert__")()], groups);
}

// Inverts the fitted table: a row with bin 2 and cat_members ["a", "b"] yields {"a": 2, "b": 2}. A
// list or tuple in cat_members takes precedence, and cat_value is read only for rows without one.
// If a category occurs in two rows, the later row wins.
py::dict cat_to_bin_map(py::object vr) {
  py::dict rec = bridge::arg_dict("vr", vr);
  py::object wt = rec[py::str("woe_table")];
  py::object cols = wt.attr("columns");
  const bool has_members = cols.attr("__contains__")("cat_members").cast<bool>();
  const bool has_value = cols.attr("__contains__")("cat_value").cast<bool>();
  py::list bins = wt[py::str("bin")].attr("tolist")();
  py::list members_col = has_members ? py::list(wt[py::str("cat_members")].attr("tolist")())
                                     : py::list();
  py::list value_col = has_value ? py::list(wt[py::str("cat_value")].attr("tolist")()) : py::list();
  py::handle isna = bridge::pandas().attr("isna");
  py::dict out;
  for (std::size_t i = 0; i < py::len(bins); ++i) {
    py::list members;
    if (has_members &&
        (py::isinstance<py::list>(members_col[i]) || py::isinstance<py::tuple>(members_col[i]))) {
      members = py::list(members_col[i]);
    } else if (has_value && !bridge::arg_bool(isna(value_col[i]))) {
      members.append(value_col[i]);
    }
    // Python's int turns a float bin number such as 2.0 into 2 and raises on NaN.
    py::object b = bridge::builtins().attr("int")(bins[i]);
    for (py::handle m : members) {
      // Missing members are skipped, so the map holds no entry for a missing category.
      if (!bridge::arg_bool(isna(m))) out[m] = b;
    }
  }
  return out;
}

// Cuts [3, 7] become [-inf, 3, 7, inf], which is three bins for two cuts. pandas.cut needs the
// cuts in ascending order.
py::list bin_edges_with_ends(py::handle fitted_edges) {
  py::list b;
  b.append(-std::numeric_limits<double>::infinity());
  for (py::handle e : fitted_edges) b.append(e);
  b.append(std::numeric_limits<double>::infinity());
  return b;
}

// The early returns are ordered: an empty frame gives an empty float64 series before the map or
// the cuts are touched, and categorical records never look at the cuts. With cuts [3, 7], the
// value 3 gets bin 0 and 3.5 gets bin 1.
py::object assign_normal_bins(py::object self, py::object sub, py::object feat, py::object vr,
                              py::object fitted_edges) {
  bridge::arg_str("feat", feat);
  py::dict rec = bridge::arg_dict("vr", vr);
  py::list edges = bridge::arg_list("fitted_edges", fitted_edges);
  py::handle pd = bridge::pandas();
  py::object index = sub.attr("index");
  if (py::len(sub) == 0) return pd.attr("Series")("dtype"_a = "float64", "index"_a = index);
  // A category that the map does not hold comes out as NaN, that is, without a bin.
  if (is_categorical(rec)) return sub[feat].attr("map")(self.attr("_cat_to_bin_map")(rec));
  // Without cuts every row gets bin 0, even one whose value is missing, so callers must drop
  // missing rows first.
  if (py::len(edges) == 0) return pd.attr("Series")(0, "index"_a = index);
  return pd.attr("cut")(sub[feat], "bins"_a = bin_edges_with_ends(edges), "labels"_a = false,
                        "right"_a = true);
}

// ---- counting ---------------------------------------------------------------------

char dtype_kind(py::handle series) {
  py::object dt = series.attr("dtype");
  // Extension dtypes such as nullable or categorical ones have no numpy kind; the '?' makes
  // numeric_cells decline the column.
  if (!py::isinstance(dt, bridge::numpy().attr("dtype"))) return '?';
  return dt.attr("kind").cast<std::string>()[0];
}

// A special value compared natively: a plain number (not bool).
bool plain_number(py::handle v) {
  // This test must come first: Python's bool is a subclass of int and would pass the next check.
  if (PyBool_Check(v.ptr())) return false;
  if (PyLong_Check(v.ptr()) || PyFloat_Check(v.ptr())) return true;
  py::handle np = bridge::numpy();
  // numpy integers and float32 scalars are not Python ints or floats, so they need their own test.
  return py::isinstance(v, np.attr("integer")) || py::isinstance(v, np.attr("floating"));
}

// One cell number per row: a normal bin, or n_normal_cells plus the position in keys, or -1 for a
// row that is not counted in a cell. With 4 normal cells and keys [NaN, -99], a missing row has
// code 4 and a -99 row has code 5.
struct Cells {
  std::vector<std::int32_t> code;
  std::size_t n_normal_cells = 0;
  py::list keys;
};

// Numeric column, plain special values: specials split first (missing, then
// equality), normal rows by binary search on right-closed bins.
std::optional<Cells> numeric_cells(py::handle self, py::handle frame, py::handle feat,
                                   py::handle vr, std::size_t n_normal) {
  // Each nullopt in this function hands the column to member_cells, before any cell has been
  // assigned.
  if (is_categorical(vr)) return std::nullopt;
  py::object col = frame[feat];
  // A label that occurs twice among the columns selects a DataFrame, not a Series.
  if (!py::isinstance(col, bridge::pandas().attr("Series"))) return std::nullopt;
  const char kind = dtype_kind(col);
  if (kind != 'f' && kind != 'i' && kind != 'u') return std::nullopt;
  py::list sv_numeric = py::list(self.attr("_sv_numeric"));
  std::vector<double> specials;
  for (py::handle v : sv_numeric) {
    // One special value that is not a plain number declines the whole column, since the loop below
    // compares doubles only.
    if (!plain_number(v)) return std::nullopt;
    specials.push_back(py::float_(py::reinterpret_borrow<py::object>(v)).cast<double>());
  }
  const bool sv_nan = bridge::arg_bool(self.attr("_sv_has_nan"));
  std::vector<double> edges{-std::numeric_limits<double>::infinity()};
  for (py::handle e : vr[py::str("edges")])
    edges.push_back(py::float_(py::reinterpret_borrow<py::object>(e)).cast<double>());
  edges.push_back(std::numeric_limits<double>::infinity());
  // Only the two infinite ends are present, so the record has no cut points.
  const bool no_cuts = edges.size() == 2;

  Cells out;
  // The caller may expect more normal cells than the cuts give; the larger number keeps special
  // codes clear of both. Cuts [3, 7] give 3 bins, but with n_normal 5 the special cells start at
  // 5.
  out.n_normal_cells = std::max(n_normal, edges.size() - 1);
  // The order of keys has to match the codes below: missing first when it is special, then the
  // values in list order.
  if (sv_nan) out.keys.append(nan_key());
  for (py::handle v : sv_numeric) out.keys.append(v);
  const std::int32_t first_special = static_cast<std::int32_t>(out.n_normal_cells);
  // When missing is not special, missing rows keep -1 and belong to no cell.
  const std::int32_t nan_cell = sv_nan ? first_special : -1;
  const std::int32_t value_cell0 = first_special + (sv_nan ? 1 : 0);

  bridge::DoubleColumn x = bridge::column_as_double(frame, feat);
  out.code.assign(x.size, -1);
  {
    orvane::bridge::ReleaseGil release;  // x is a numpy buffer owned above
    std::vector<std::int64_t> bin(x.size);
    // All rows are cut, special and missing ones too; the loop below replaces their codes.
    core::cut_codes(x.data, x.size, edges, true, false, bin.data());
    for (std::size_t i = 0; i < x.size; ++i) {
      const double v = x.data[i];
      // Tested before the special values because NaN equals nothing and the equality loop could
      // not catch it.
      if (std::isnan(v)) {
        out.code[i] = nan_cell;
        continue;
      }
      // Without cuts the computed bin is ignored and the row goes to bin 0, as in
      // assign_normal_bins.
      std::int32_t c = no_cuts ? 0 : static_cast<std::int32_t>(bin[i]);
      for (std::size_t k = 0; k < specials.size(); ++k) {
        // A special value overrides the bin its number falls into; if two specials are equal, the
        // first one takes the rows.
        if (v == specials[k]) {
          c = value_cell0 + static_cast<std::int32_t>(k);
          break;
        }
      }
      out.code[i] = c;
    }
  }
  return out;
}

// Any other column: the members themselves on the whole frame, once; rows are
// placed by position.
Cells member_cells(py::handle self, py::handle frame, py::handle feat, py::handle vr,
                   std::size_t n_normal) {
  py::list one;
  one.append(feat);
  // After the reset, index labels are row positions 0 to n-1, and the slices made below keep them.
  // Codes can then be placed by label even if the original index has duplicates.
  py::object f = frame[one].attr("reset_index")("drop"_a = true);
  py::tuple split = self.attr("_split_special_for_plot")(f, feat, vr);
  py::object normal = split[0];
  py::dict groups = split[1];
  // Missing rows that were not split off as special must go here, since assign_normal_bins would
  // put them in bin 0 when there are no cuts.
  normal = normal.attr("dropna")("subset"_a = one);
  py::list edges(vr[py::str("edges")]);
  py::object bins = self.attr("_assign_normal_bins")(normal, feat, vr, edges);
  py::list pos = bins.attr("index").attr("tolist")();
  py::list val = bins.attr("astype")("float64").attr("tolist")();

  Cells out;
  out.code.assign(py::len(frame), -1);
  std::size_t top = n_normal;
  for (std::size_t i = 0; i < py::len(pos); ++i) {
    double b = val[i].cast<double>();
    // Rows without a bin keep the -1 set above.
    if (std::isnan(b) || b < 0) continue;
    top = std::max(top, static_cast<std::size_t>(b) + 1);
    out.code[pos[i].cast<std::size_t>()] = static_cast<std::int32_t>(b);
  }
  out.n_normal_cells = top;
  // Special cells can be numbered only now, because a bin number above n_normal may have raised
  // top in the loop.
  std::int32_t k = static_cast<std::int32_t>(top);
  for (auto [key, rows] : groups) {
    out.keys.append(key);
    for (py::handle p : rows.attr("index").attr("tolist")()) {
      std::int32_t& c = out.code[p.cast<std::size_t>()];
      // A row that already has a cell keeps it, so no row is counted twice.
      if (c < 0) c = k;
    }
    ++k;
  }
  return out;
}

// For the column [b, a, missing, b], factorize gives uniques [b, a] and codes 0, 1, -1, 0; after
// sorting, groups is [a, b] and the codes are 1, 0, -1, 1. Python's sorted raises if the group
// values cannot be compared with each other.
GroupCodes make_group_codes(py::handle frame, py::handle group_col) {
  GroupCodes gc;
  // Holding the frame keeps it alive, so the identity test in group_codes cannot match a new
  // object at a reused address.
  gc.frame = py::reinterpret_borrow<py::object>(frame);
  gc.column = py::reinterpret_borrow<py::object>(group_col);
  // factorize finds the distinct values in one hash pass (missing values get
  // -1); sorting those few values and renumbering gives the sorted order.
  bridge::Factorized fz = bridge::factorize(frame[group_col]);
  py::list uniques = fz.uniques.attr("tolist")();
  py::list order = bridge::builtins().attr("sorted")(
      py::iterable(bridge::builtins().attr("range")(py::len(uniques))),
      "key"_a = uniques.attr("__getitem__"));
  // The inverse of order: it maps a factorize code to the position of its value in sorted order.
  std::vector<std::int32_t> rank(py::len(uniques));
  for (std::size_t r = 0; r < py::len(order); ++r) {
    rank[order[r].cast<std::size_t>()] = static_cast<std::int32_t>(r);
    gc.groups.append(uniques[order[r]]);
  }
  gc.code = std::move(fz.codes);
  for (std::int32_t& c : gc.code) c = c < 0 ? -1 : rank[static_cast<std::size_t>(c)];
  return gc;
}

// The returned reference points into the cache or into local, so both must outlive its use.
const GroupCodes& group_codes(py::handle frame, py::handle group_col, GroupCodeCache* cache,
                              GroupCodes& local) {
  if (!cache) {
    local = make_group_codes(frame, group_col);
    return local;
  }
  for (const GroupCodes& e : *cache) {
    // The frame is matched by identity and not by content: a frame changed in place would still
    // get its earlier codes.
    if (e.frame.is(frame) && e.column.equal(py::reinterpret_borrow<py::object>(group_col))) {
      return e;
    }
  }
  cache->push_back(make_group_codes(frame, group_col));
  return cache->back();
}

}  // namespace

// Builds two codes per row, one for the group and one for the cell, and counts both in a single
// native pass. The group codes can be shared between features through the cache, while the cells
// are computed anew for each feature.
GroupCounts count_by_group(py::handle self, py::handle frame, py::handle feat, py::handle vr,
                           py::handle group_col, std::size_t n_normal, GroupCodeCache* cache) {
  GroupCounts gc;
  const std::size_t n = py::len(frame);
  gc.frame_rows = static_cast<std::int64_t>(n);
  std::vector<std::int32_t> no_groups;
  const std::vector<std::int32_t>* gcode = &no_groups;
  // Declared at function level because gcode may point into it until the count is done.
  GroupCodes local;
  if (!group_col.is_none()) {
    const GroupCodes& codes = group_codes(frame, group_col, cache, local);
    gc.groups = codes.groups;
    gc.n_groups = py::len(gc.groups);
    gcode = &codes.code;
  } else {
    // Without a group column every row carries -1, the same code as a row whose group is missing.
    no_groups.assign(n, -1);
  }
  std::optional<Cells> cells = numeric_cells(self, frame, feat, vr, n_normal);
  if (!cells) cells = member_cells(self, frame, feat, vr, n_normal);
  gc.n_normal_cells = cells->n_normal_cells;
  gc.n_special = py::len(cells->keys);
  gc.special_keys = cells->keys;

  bridge::DoubleColumn target = bridge::column_as_double(frame, self.attr("target_col"));
  core::GroupCellCounts k;
  {
    orvane::bridge::ReleaseGil release;
    // Runs without the GIL, so it receives only raw buffers and numbers; their owners are held by
    // this function or by the cache.
    k = core::count_group_cells(gcode->data(), cells->code.data(), target.data, n, gc.n_groups,
                                gc.n_cells());
  }
  gc.n = std::move(k.rows);
  gc.bad = std::move(k.bad);
  gc.good = std::move(k.good);
  gc.rows = std::move(k.group_rows);
  gc.tsum = std::move(k.target_sum);
  gc.tcount = std::move(k.target_count);
  gc.two_classes = std::move(k.two_values);
  return gc;
}

// Gives, for each row of the special table, the position of its key in special_keys, or -1 when no
// label matches. Rows are paired by label and not by key, since a NaN key would not equal another
// NaN.
std::vector<long> pair_special_rows(py::handle sv_df, const py::list& special_keys) {
  std::vector<long> out;
  // A table without rows may have no columns at all, as sv_table_frame builds it, so bin_label
  // must not be read.
  if (py::len(sv_df) == 0) return out;
  py::handle sv_label =
      orvane::bridge::import_module("Orvane.WOE.Ordered_Bucketer").attr("_sv_label");
  py::list labels;
  for (py::handle k : special_keys) labels.append(sv_label(k));
  for (py::handle bl : sv_df[py::str("bin_label")].attr("tolist")()) {
    long found = -1;
    for (std::size_t k = 0; k < py::len(labels); ++k) {
      if (py::object(labels[k]).equal(py::reinterpret_borrow<py::object>(bl))) {
        found = static_cast<long>(k);
        break;
      }
    }
    out.push_back(found);
  }
  return out;
}

// Returns false for a name it does not own, and registers nothing in that case.
bool add_group_bins_member(bridge::ClassBuilder& cb, std::string_view name) {
  if (name == "_cat_to_bin_map") {
    // Static because the map depends on the record alone; assign_normal_bins still reaches it
    // through self.
    cb.static_method("_cat_to_bin_map", &cat_to_bin_map, py::arg("vr"),
                     "类别特征的 类别 → 正常箱序号 映射（含聚类后合并箱的各成员）。");
  } else if (name == "_split_special_for_plot") {
    cb.method(
        "_split_special_for_plot", &split_special_for_plot, py::arg("self"), py::arg("df"),
        py::arg("feat"), py::arg("vr"),
        "分组作图用的特殊值拆分：数值特征同 _split_special；类别特征只拆出缺失值（[Missing]）。");
  } else if (name == "_assign_normal_bins") {
    cb.method("_assign_normal_bins", &assign_normal_bins, py::arg("self"), py::arg("sub"),
              py::arg("feat"), py::arg("vr"), py::arg("fitted_edges"),
              "正常行的箱序号（右闭区间；类别特征按映射），不落入任何箱为 NaN。");
  } else {
    return false;
  }
  return true;
}

}  // namespace orvane::woe::report
