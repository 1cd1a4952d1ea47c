// Per-bin WOE tables of new data on the bins of a reference mapping table:
// the variable is re-binned natively on the stored edges and the statistics of
// every (group, bin) are taken in one pass over the rows; shares, LIFT, WOE
// and IV are then computed within each group. Groups come from pandas'
// group keys; rows are never selected by query text.
#include "bridge/runtime/gil.hpp"
#include "../Odds_Kit/bin_table.hpp"
#include "../Odds_Kit/checks.hpp"
#include "../Odds_Kit/stored_map.hpp"
#include "bridge/runtime/str_list.hpp"
#include "chart_kit.hpp"

namespace orvane::chart_kit {

namespace {

using odds::BinTable;

std::string lower(const std::string& s) {
  py::str t = py::str(s).attr("lower")();
  return t.cast<std::string>();
}

using br::str_list;

// The column whose lower-cased name is `target` (the last one, as a rename
// to lower case followed by a lookup would find it).
py::object column_ci(py::handle frame, const std::string& target) {
  py::list lowered = lower_names(frame.attr("columns"));
  long found = -1;
  for (std::size_t i = 0; i < lowered.size(); ++i) {
    if (lowered[i].cast<std::string>() == target) found = static_cast<long>(i);
  }
  if (found < 0) br::raise_key_error(py::str(target));
  return frame.attr("iloc")[py::make_tuple(py::slice(0, PY_SSIZE_T_MAX, 1), found)];
}

std::string strip_woe(py::handle var) {
  if (!PyUnicode_Check(var.ptr())) {
    br::raise(PyExc_AttributeError,
              "'" + br::type_name(var) + "' object has no attribute 'replace'");
  }
  py::str s = py::reinterpret_borrow<py::str>(var).attr("replace")("_woe", "");
  return s.cast<std::string>();
}

void warn_unmapped(std::uint64_t n) {
  if (n > 0) {
    br::root_warning("WARNING: Failed to Map WOE values for " + std::to_string(n) + " Records!");
  }
}

// Upper-cased table of the frame mapped the slow way (a frame without rows or
// a column without values, which the re-binning puts in one "Missing" bin).
py::object summary_by_mapping(py::object data, py::object var, py::object ref,
                              py::object tgt_name) {
  const std::string name = strip_woe(var);
  py::list one;
  one.append(py::str(name));
  py::object mapped = peers().mapping_woe(data, one, ref, py::arg("suffix") = "_woe",
                                          py::arg("drop_bin_info") = false);
  mapped.attr("columns") = lower_names(mapped.attr("columns"));
  const std::string lv = lower(py::str(var).cast<std::string>());
  for (std::string c : {"_bin_num_" + lv, "_bin_range_" + lv}) {
    if (py::bool_(mapped.attr("columns").attr("__contains__")(c))) {
      mapped = mapped.attr("drop")(py::arg("columns") = py::str(c));
    }
  }
  py::dict ren;
  ren["_bin_num_"] = "_bin_num_" + lv;
  ren["_bin_range_"] = "_bin_range_" + lv;
  mapped = mapped.attr("rename")(py::arg("columns") = ren);
  BinTable bt = odds::build_bin_table(mapped, py::str(lv),
                                      py::str(lower(py::str(tgt_name).cast<std::string>())),
                                      peers().calc_woe, peers().calc_iv);
  py::object table = bt.table;
  br::set_column(table, py::str("VAR"), br::every_row(table, var));
  py::list cols;
  for (py::handle c : table.attr("columns")) {
    std::string s = c.cast<std::string>();
    if (s == "_bin_num_" + lv) s = "bin_num";
    if (s == "_bin_range_" + lv) s = "bin_range";
    cols.append(py::str(s).attr("upper")());
  }
  table.attr("columns") = cols;
  return table[ref.attr("columns")];
}

// Group ids of the rows of `data` by the grouping columns (pandas' keys in
// ascending order, -1 for a row with a missing key), computed once per call
// and shared by its variables.
struct Groups {
  std::vector<std::int64_t> gid;
  py::list keys;  // one tuple per group
};

Groups group_rows(py::object data, const py::list& grp_cols) {
  Groups g;
  if (grp_cols.empty()) {
    g.gid.assign(py::len(data), 0);
    g.keys.append(py::tuple());
    return g;
  }
  py::object grouped = data.attr("groupby")(grp_cols, py::arg("sort") = true);
  py::object ng = grouped.attr("ngroup")().attr("to_numpy")(py::arg("dtype") = "int64");
  auto arr = py::array_t<std::int64_t, py::array::c_style | py::array::forcecast>::ensure(ng);
  g.gid.assign(arr.data(), arr.data() + arr.size());
  py::object index = grouped.attr("size")().attr("index");
  const bool multi = index.attr("nlevels").cast<int>() > 1;
  for (py::handle k : index) {
    g.keys.append(multi ? py::reinterpret_borrow<py::object>(k) : py::make_tuple(k));
  }
  return g;
}

// The mapped summaries of the rows of `data` that `keep` marks (all rows
// without it), one per group that holds such rows, in ascending key order.
// Rows are left out by mask, never by copying the frame.
py::list summaries(py::object data, py::object var, py::object ref, py::object tgt_name,
                   py::list grp_cols, const Groups& groups, const std::vector<char>* keep) {
  const std::string name = strip_woe(var);
  const Peers& p = peers();
  odds::StoredBins sb = odds::stored_bins(ref, py::str(name), p.get_bin_range_list);
  py::object series = data[py::str(name)];
  odds::MappedColumn mc = odds::map_column(series, sb, p.get_bin_range, true, py::str(name));
  const std::size_t n = mc.codes.size(), kb = mc.labels.size();

  // The statistics describe the lower-cased variable column of the mapped
  // frame: the freshly mapped WOE column when `var` names it.
  const std::string lv = lower(py::str(var).cast<std::string>());
  const bool var_is_woe = lv == lower(name + "_woe");
  py::object value_series = var_is_woe
                                ? py::object(br::pandas().attr("Series")(mc.woe.attr("copy")()))
                                : column_ci(data, lv);
  py::object target = column_ci(data, lower(py::str(tgt_name).cast<std::string>()));
  br::DoubleColumn raw = br::as_double_column(series);
  br::DoubleColumn value = br::as_double_column(value_series);
  br::DoubleColumn tgt = br::as_double_column(target);

  const std::vector<std::int64_t>& gid = groups.gid;
  const py::list& keys = groups.keys;
  const std::size_t ng = keys.size();
  std::vector<std::int64_t> ids(n);
  for (std::size_t i = 0; i < n; ++i) {
    const bool dropped = gid[i] < 0 || (keep && !(*keep)[i]);
    ids[i] = dropped ? -1 : gid[i] * static_cast<std::int64_t>(kb) + mc.codes[i];
  }
  core::GroupStats all, raw_stats;
  {
    orvane::bridge::ReleaseGil nogil;  // plain buffers only
    all = core::group_stats(ids.data(), n, ng * kb, value.data, tgt.data);
    if (var_is_woe) raw_stats = core::group_stats(ids.data(), n, ng * kb, raw.data, tgt.data);
  }
  const core::GroupStats& trend_src = var_is_woe ? raw_stats : all;

  py::list out;
  for (std::size_t g = 0; g < ng; ++g) {
    core::GroupStats s;
    py::list nums, labels;
    std::uint64_t unmapped = 0;
    std::vector<double> trend;
    for (std::size_t b = 0; b < kb; ++b) {
      const std::size_t j = g * kb + b;
      if (all.rows[j] == 0) continue;
      nums.append(py::int_(b));
      labels.append(mc.labels[b]);
      s.min.push_back(all.min[j]);
      s.max.push_back(all.max[j]);
      s.mean.push_back(all.mean[j]);
      s.rows.push_back(all.rows[j]);
      s.target_sum.push_back(all.target_sum[j]);
      s.n1.push_back(all.n1[j]);
      s.n0.push_back(all.n0[j]);
      s.nn.push_back(all.nn[j]);
      const double w = mc.ms.bin_woe[b];
      if (std::isnan(w)) unmapped += all.rows[j];
      const double lo = trend_src.min[j], hi = trend_src.max[j];
      if (std::isnan(lo) || lo != hi) trend.push_back(w);
    }
    if (s.rows.empty()) continue;  // no kept row: the group does not exist
    // The checks of the mapping, as it reports them for this group's rows.
    warn_unmapped(unmapped);
    if (!core::monotonic_test(trend, core::NanPolicy::kDrop, core::TrendDirection::kAuto, false)
             .flag) {
      br::root_warning("WARNING: " + name + " WOE values are NOT monotonic in the given Dataset!");
    }
    std::vector<char> key_missing(s.rows.size(), 0);
    py::object table = odds::stats_table(py::str("BIN_NUM"), py::str("BIN_RANGE"),
                                         br::numpy().attr("array")(nums, "int64"),
                                         br::numpy().attr("array")(labels, "object"), key_missing,
                                         std::move(s), value_series, target, p.calc_woe, p.calc_iv);
    br::set_column(table, py::str("VAR"), br::every_row(table, var));
    table = table[ref.attr("columns")];
    py::tuple key = keys[g];
    for (std::size_t i = 0; i < grp_cols.size(); ++i) {
      br::set_column(table, grp_cols[i], key[i]);
    }
    out.append(table);
  }
  return out;
}

py::list as_group_list(py::handle grp_name) {
  py::list cols;
  if (!odds::checks::nonempty(grp_name)) return cols;
  if (PyUnicode_Check(grp_name.ptr())) {
    cols.append(grp_name);  // one column named as text
    return cols;
  }
  for (py::handle c : grp_name) cols.append(c);
  return cols;
}

const odds::checks::HeldRoles* g_group_roles = nullptr;
const odds::checks::HeldRoles* g_bivar_roles = nullptr;
const odds::checks::HeldRoles* g_table_vars_roles = nullptr;
const odds::checks::HeldRoles* g_single_roles = nullptr;
const odds::checks::HeldRoles* g_target_roles = nullptr;
const odds::checks::HeldRoles* g_bivar_target_roles = nullptr;

// The target named in any letter case (the summaries look it up in lower
// case), checked and read as a 0/1 target under the column rule: a name that
// no label matches in any case is refused as given.
py::object read_target(py::object data, py::handle tgt_name) {
  return g_target_roles->apply({data, odds::checks::label_any_case(data, tgt_name)})[0];
}

// With a group named (a non-empty grp_name), `data` with the group columns
// read under the group role and `grp_name` as the door hands it on (a list,
// or one name as text); without one, both as given.
void read_groups(py::object& data, py::object& grp_name) {
  if (!odds::checks::nonempty(grp_name)) return;
  std::vector<py::object> v = g_group_roles->apply({data, grp_name});
  data = v[0];
  grp_name = v[1];
}

}  // namespace

void init_group_roles() {
  g_group_roles = new odds::checks::HeldRoles(
      "Odds_Chart_Kit.get_mapped_woe_summary", {"data", "grp_name"},
      br::Roles{"data: frame", "grp_name: names or name group in data"});
  g_table_vars_roles = new odds::checks::HeldRoles(
      "Odds_Chart_Kit.get_mapped_woe_summary", {"data", "varlist"},
      br::Roles{"data: frame", "varlist: names numeric in data"});
  g_bivar_roles = new odds::checks::HeldRoles(
      "Odds_Chart_Kit.get_bivar_graph", {"data", "group"},
      br::Roles{"data: frame keep", "group: group in data"});
  g_single_roles = new odds::checks::HeldRoles(
      "Odds_Chart_Kit.get_mapped_woe_summary_single", {"data", "var", "tgt_name"},
      br::Roles{"data: frame", "var: numeric in data", "tgt_name: target in data"});
  g_bivar_target_roles = new odds::checks::HeldRoles(
      "Odds_Chart_Kit.get_bivar_graph", {"data", "sep"},
      br::Roles{"data: frame keep", "sep: target in data"});
  g_target_roles = new odds::checks::HeldRoles(
      "Odds_Chart_Kit.get_mapped_woe_summary", {"data", "tgt_name"},
      br::Roles{"data: frame", "tgt_name: target in data"});
}

void check_bivar_target(py::handle data, py::handle sep) {
  g_bivar_target_roles->apply(
      {py::reinterpret_borrow<py::object>(data), odds::checks::label_any_case(data, sep)});
}

void check_bivar_group(py::handle data, py::handle group) {
  g_bivar_roles->apply(
      {py::reinterpret_borrow<py::object>(data), py::reinterpret_borrow<py::object>(group)});
}

py::list lower_names(py::handle columns) {
  py::list out;
  for (py::handle c : columns) {
    if (!PyUnicode_Check(c.ptr())) {
      br::raise(PyExc_AttributeError, "'" + br::type_name(c) + "' object has no attribute 'lower'");
    }
    out.append(c.attr("lower")());
  }
  return out;
}

py::object get_woe_table(py::object binning_res, py::object var, py::object dep) {
  br::arg_frame("binning_res", binning_res);
  BinTable bt = odds::build_bin_table(binning_res, var, dep, peers().calc_woe, peers().calc_iv);
  return py::make_tuple(bt.table, bt.mapping);
}

namespace {

// Single summary of all rows: a frame without rows, or a column without any
// value, goes the mapping's way (one "Missing" bin); others natively.
py::object summary_all_rows(py::object data, py::object var, py::object ref, py::object tgt_name) {
  const std::string name = strip_woe(var);
  odds::checks::check_numeric_mapped(data, py::str(name));
  if (py::len(data) == 0 || br::arg_bool(br::isna(data[py::str(name)]).attr("all")())) {
    return summary_by_mapping(data, var, ref, tgt_name);
  }
  py::list parts = summaries(data, var, ref, tgt_name, py::list(), group_rows(data, py::list()),
                             nullptr);
  return parts[0];
}

// The grouped (or plain) summary with the rows missing `var` left out and
// reported; `groups` are the frame's group ids when the caller has them.
py::object summary_grp(py::object data, py::object var, py::object ref, py::object tgt_name,
                       const py::list& cols, const Groups* groups) {
  if (PyUnicode_Check(var.ptr())) odds::checks::check_numeric_mapped(data, py::str(strip_woe(var)));
  // A boolean mask, not query text: any column name works. Missing under the
  // package's rule (a NaN value of a nullable float column included).
  py::object missing = br::isna(data[var]).attr("to_numpy")();
  const bool any_missing = br::arg_bool(missing.attr("any")());
  std::vector<char> keep;
  if (any_missing) {
    br::root_info("WARNING: Found Missing Value in " + py::str(var).cast<std::string>() +
                  ", Missing Records Had Been Dropped!");
    auto m = py::array_t<bool, py::array::c_style | py::array::forcecast>::ensure(missing);
    keep.resize(static_cast<std::size_t>(m.size()));
    for (std::size_t i = 0; i < keep.size(); ++i) keep[i] = m.data()[i] ? 0 : 1;
  }
  if (cols.empty()) {
    if (!any_missing) return summary_all_rows(data, var, ref, tgt_name);
    // Rows kept: the few cases without values go the mapping's way on them.
    const std::string name = strip_woe(var);
    py::object kept_mask = missing.attr("__invert__")();
    py::object probe = data[py::str(name)][kept_mask];
    if (py::len(probe) == 0 || br::arg_bool(br::isna(probe).attr("all")())) {
      return summary_by_mapping(data[kept_mask], var, ref, tgt_name);
    }
    py::list parts = summaries(data, var, ref, tgt_name, py::list(), group_rows(data, py::list()),
                               &keep);
    return parts[0];
  }
  Groups local;
  if (!groups) {
    local = group_rows(data, cols);
    groups = &local;
  }
  return br::pandas().attr("concat")(
      summaries(data, var, ref, tgt_name, cols, *groups, any_missing ? &keep : nullptr));
}

}  // namespace

py::object get_mapped_woe_summary_single(py::object data, py::object var, py::object ref,
                                         py::object tgt_name) {
  br::arg_frame("data", data);
  br::arg_frame("ref_woe_table", ref);
  // The mapping reads the variable under its name without the WOE suffix, as
  // written; the target is found in any letter case.
  data = g_single_roles->apply(
      {data, py::str(strip_woe(var)), odds::checks::label_any_case(data, tgt_name)})[0];
  return summary_all_rows(data, var, ref, tgt_name);
}

py::object get_mapped_woe_summary_grp(py::object data, py::object var, py::object ref,
                                      py::object tgt_name, py::object grp_name) {
  br::arg_frame("data", data);
  br::arg_frame("ref_woe_table", ref);
  read_groups(data, grp_name);
  data = read_target(data, tgt_name);
  return summary_grp(data, var, ref, tgt_name, as_group_list(grp_name), nullptr);
}

py::object get_mapped_woe_summary(py::object data, py::object ref, py::object tgt_name,
                                  py::object varlist, py::object grp_name) {
  br::arg_frame("data", data);
  br::arg_frame("ref_woe_table", ref);
  varlist = br::arg_name_list("varlist", varlist);
  read_groups(data, grp_name);
  if (varlist.is_none()) {
    // every variable of the table, its column of data read as a given list's
    varlist = ref["VAR"].attr("drop_duplicates")().attr("tolist")();
    data = g_table_vars_roles->apply({data, varlist})[0];
  }
  data = read_target(data, tgt_name);
  py::list cols = as_group_list(grp_name);
  // The group ids are the same for every variable: found once.
  Groups groups;
  if (!cols.empty()) groups = group_rows(data, cols);
  py::list parts;
  for (py::handle var : varlist) {
    parts.append(summary_grp(data, py::reinterpret_borrow<py::object>(var), ref, tgt_name, cols,
                             cols.empty() ? nullptr : &groups));
  }
  return br::pandas().attr("concat")(parts);
}

py::object align_bin_num(py::object woe_table, py::object grp_woe_df, py::object grp_name) {
  br::arg_frame("woe_table", woe_table);
  br::arg_frame("grp_woe_df", grp_woe_df);
  // The group rows are merged into the reference rows on their columns: one
  // level of labels each (a group summary of two-level columns has no BIN_RANGE
  // or VAR column of its own to merge on).
  const int levels = grp_woe_df.attr("columns").attr("nlevels").cast<int>();
  if (levels != woe_table.attr("columns").attr("nlevels").cast<int>())
    br::raise_value_error("grp_woe_df has " + std::to_string(levels) +
                          " levels of column labels, woe_table " +
                          py::str(woe_table.attr("columns").attr("nlevels")).cast<std::string>() +
                          ": the tables are merged on their BIN_RANGE and VAR columns");
  py::handle pd = br::pandas();
  py::list cols = as_group_list(grp_name);
  py::list on = str_list({"BIN_RANGE", "VAR"});
  py::object ref = woe_table[on];
  py::list per_group;
  for (py::handle item : grp_woe_df.attr("groupby")(cols, py::arg("sort") = true)) {
    py::tuple kv = py::reinterpret_borrow<py::tuple>(item);
    py::object key = kv[0];
    if (!PyTuple_Check(key.ptr())) key = py::make_tuple(key);
    py::object merged = ref.attr("merge")(kv[1], py::arg("on") = on, py::arg("how") = "left");
    for (std::size_t i = 0; i < cols.size(); ++i) {
      br::set_column(merged, cols[i], key[py::int_(i)]);
    }
    per_group.append(merged);
  }
  py::object stacked = pd.attr("concat")(per_group);
  py::list block_keys;
  block_keys.append("VAR");
  for (py::handle c : cols) block_keys.append(c);
  py::list blocks;
  for (py::handle item : stacked.attr("groupby")(block_keys, py::arg("sort") = true)) {
    py::object blk = py::reinterpret_borrow<py::tuple>(item)[1];
    blk = blk.attr("drop")(py::arg("columns") = "BIN_NUM")
              .attr("reset_index")(py::arg("drop") = true);
    br::set_column(blk, py::str("BIN_NUM"), blk.attr("index").attr("__add__")(1));
    blocks.append(blk);
  }
  py::object out = pd.attr("concat")(blocks);
  py::list order = str_list({"BIN_RANGE", "VAR", "BIN_NUM"});
  for (py::handle c : out.attr("columns")) {
    if (!py::bool_(order.attr("__contains__")(c))) order.append(c);
  }
  return out[order];
}

}  // namespace orvane::chart_kit
