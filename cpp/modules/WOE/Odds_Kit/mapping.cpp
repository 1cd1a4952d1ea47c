// Re-applying a stored mapping table: the variable's interval labels are
// parsed back into edges, the column is re-binned on them exactly as
// run_binning bins a list of edges (values rounded to five decimals, missing
// values as -999999) and every row gets the WOE of its bin's label. The cut,
// the lookup and the per-bin checks are one native pass over the rows.
#include "odds.hpp"
#include "stored_map.hpp"

#include <cstring>
#include <limits>

namespace orvane::odds {

namespace {

constexpr const char* kBinNum = "_BIN_NUM_";
constexpr const char* kBinRange = "_BIN_RANGE_";

py::list bin_columns() {
  py::list cols;
  cols.append(kBinNum);
  cols.append(kBinRange);
  return cols;
}

bool frame_has(py::handle frame, const char* col) {
  return py::bool_(frame.attr("columns").attr("__contains__")(col));
}

// Object columns of bin numbers and labels, every row sharing its bin's objects.
std::pair<py::object, py::object> bin_objects(const std::vector<std::int64_t>& codes,
                                              const py::list& labels) {
  const std::size_t n = codes.size(), k = labels.size();
  std::vector<py::object> nums(k);
  for (std::size_t j = 0; j < k; ++j) nums[j] = py::int_(j);
  py::handle np = br::numpy();
  py::array num_arr = np.attr("empty")(n, py::arg("dtype") = "object");
  py::array lab_arr = np.attr("empty")(n, py::arg("dtype") = "object");
  auto** np_ = static_cast<PyObject**>(num_arr.mutable_data());
  auto** lp_ = static_cast<PyObject**>(lab_arr.mutable_data());
  for (std::size_t i = 0; i < n; ++i) {
    PyObject* nv = nums[static_cast<std::size_t>(codes[i])].ptr();
    PyObject* lv = labels[static_cast<std::size_t>(codes[i])].ptr();
    Py_INCREF(nv);
    Py_XDECREF(np_[i]);
    np_[i] = nv;
    Py_INCREF(lv);
    Py_XDECREF(lp_[i]);
    lp_[i] = lv;
  }
  return {num_arr, lab_arr};
}

void warn_unmapped(std::size_t n) {
  if (n > 0) {
    br::root_warning("WARNING: Failed to Map WOE values for " + std::to_string(n) + " Records!");
  }
}

void warn_not_monotonic(py::handle var) {
  br::root_warning("WARNING: " + name_text(var) +
                   " WOE values are NOT monotonic in the given Dataset!");
}

// The warnings of one mapped variable: rows without a WOE, then the trend over
// the bins in bin order, where a bin of a single raw value (a fill or special
// value) is left out and a bin of missing values only stays in.
void report_checks(py::handle var, const MappedColumn& mc) {
  const core::MapSummary& sum = mc.sum;
  warn_unmapped(sum.unmapped);
  std::vector<double> trend;
  for (std::size_t j = 0; j < sum.rows.size(); ++j) {
    if (sum.rows[j] == 0) continue;
    if (sum.raw_count[j] == 0 || sum.raw_min[j] != sum.raw_max[j]) {
      trend.push_back(mc.ms.bin_woe[j]);
    }
  }
  if (!is_monotonic_values(trend)) warn_not_monotonic(var);
}

// A frame without rows, or a column without any value: run_binning gives a
// copy in one bin labelled "Missing", which no stored interval matches.
py::object map_degenerate(py::object data, py::object var, const StoredBins& sb,
                          const py::str& woe_col) {
  py::tuple r = peers().run_binning(
      py::arg("data") = data, py::arg("column") = var, py::arg("nbins") = py::cast(sb.cuts),
      py::arg("include_missing") = true, py::arg("equal_freq") = true,
      py::arg("bin_colnames") = py::make_tuple(kBinNum, kBinRange), py::arg("ascending") = true,
      py::arg("include_lowest") = sb.include_lowest, py::arg("right") = sb.right);
  py::object frame = r[0];
  br::set_column(frame, woe_col, frame[kBinRange].attr("map")(sb.woe_by_label));
  const std::size_t n = frame[woe_col].attr("isna")().attr("sum")().cast<std::size_t>();
  warn_unmapped(n);
  return frame;
}

// Maps one variable into `data` (the bin columns only when asked) and returns
// the frame written: `data` itself, or a copy for a column without values.
py::object map_into(py::object data, py::object var, py::object table, py::object suffix,
                    bool write_bins) {
  StoredBins sb = stored_bins(table, var, peers().get_bin_range_list);
  py::str woe_col(name_text(var) + py::str(suffix).cast<std::string>());
  if (py::len(data) == 0) return map_degenerate(data, var, sb, woe_col);
  py::object series = data[var];
  if (br::arg_bool(series.attr("isnull")().attr("all")())) {
    return map_degenerate(data, var, sb, woe_col);
  }

  MappedColumn mc = map_column(series, sb, peers().get_bin_range, write_bins);
  const std::vector<std::int64_t>& codes = mc.codes;
  const py::list& labels = mc.labels;

  if (write_bins) {
    auto [nums, labs] = bin_objects(codes, labels);
    br::set_column(data, py::str(kBinNum), nums);
    br::set_column(data, py::str(kBinRange), labs);
  }
  br::set_column(data, woe_col, mc.woe);
  report_checks(var, mc);
  return data;
}

py::object drop_bin_columns(py::object frame) {
  py::list present;
  for (const char* c : {kBinNum, kBinRange}) {
    if (frame_has(frame, c)) present.append(c);
  }
  if (present.empty()) return frame;
  return frame.attr("drop")(py::arg("columns") = present);
}

// The result of mapping_woe with the bin columns dropped, assembled in one
// frame construction: the WOE arrays go in as they are and the other columns
// are copied once, instead of a frame copy plus one pandas copy per WOE
// column. Taken for a plain DataFrame with unique flat labels whose variables
// all have values and do not read another variable's WOE column; None
// otherwise (before anything is reported), and the step-by-step path runs.
py::object mapping_woe_assembled(py::object data, py::object varlist, py::object table,
                                 py::object suffix) {
  py::handle pd = br::pandas();
  py::object columns = data.attr("columns");
  if (Py_TYPE(data.ptr()) != reinterpret_cast<PyTypeObject*>(pd.attr("DataFrame").ptr()) ||
      !columns.attr("is_unique").cast<bool>() || columns.attr("nlevels").cast<int>() != 1 ||
      py::len(data) == 0) {
    return py::none();
  }
  const std::string sfx = py::str(suffix).cast<std::string>();
  py::list vars(varlist);
  py::set woe_names;
  for (py::handle var : vars) woe_names.add(py::str(name_text(var) + sfx));
  for (py::handle var : vars) {
    if (woe_names.contains(var)) return py::none();
    if (py::bool_(columns.attr("__contains__")(var)) &&
        br::arg_bool(data[var].attr("isnull")().attr("all")())) {
      return py::none();
    }
  }
  py::dict woe_cols;  // WOE label -> values, in first-written order
  for (py::handle v : vars) {
    py::object var = py::reinterpret_borrow<py::object>(v);
    StoredBins sb = stored_bins(table, var, peers().get_bin_range_list);
    MappedColumn mc = map_column(data[var], sb, peers().get_bin_range, false);
    woe_cols[py::str(name_text(var) + sfx)] = mc.woe;
    report_checks(var, mc);
  }
  if (vars.empty()) return py::none();
  py::dict values;
  py::list labels;
  py::handle np = br::numpy();
  // Plain numeric columns are copied by a few threads at once; object and
  // extension columns by their own copy.
  struct Copy {
    const void* from;
    void* to;
    std::size_t bytes;
  };
  std::vector<Copy> copies;
  std::vector<py::object> sources;
  for (py::handle item : data.attr("items")()) {
    py::object label = item[py::int_(0)];
    const std::string text = PyUnicode_Check(label.ptr()) ? label.cast<std::string>() : "";
    if (text == kBinNum || text == kBinRange) continue;  // dropped with the bin columns
    labels.append(label);
    if (woe_cols.contains(label)) {
      values[label] = woe_cols[label];
      continue;
    }
    py::object series = item[py::int_(1)];
    py::object dtype = series.attr("dtype");
    if (!py::isinstance(dtype, np.attr("dtype"))) {
      values[label] = series.attr("array").attr("copy")();
      continue;
    }
    py::array src = series.attr("to_numpy")();
    if (dtype.attr("hasobject").cast<bool>() || !(src.flags() & py::array::c_style)) {
      values[label] = np.attr("array")(src, py::arg("copy") = true);
      continue;
    }
    py::array dst = np.attr("empty_like")(src);
    copies.push_back({src.data(), dst.mutable_data(), static_cast<std::size_t>(src.nbytes())});
    sources.push_back(src);
    values[label] = dst;
  }
  {
    py::gil_scoped_release nogil;  // raw buffers kept alive by `sources` and `values`
    core::for_row_chunks(
        copies.size(),
        [&](std::size_t b, std::size_t e, std::size_t) {
          for (std::size_t i = b; i < e; ++i) std::memcpy(copies[i].to, copies[i].from, copies[i].bytes);
        },
        1);
  }
  for (auto item : woe_cols) {
    if (!values.contains(item.first)) {
      labels.append(item.first);
      values[item.first] = item.second;
    }
  }
  py::object out = pd.attr("DataFrame")(values, py::arg("index") = data.attr("index").attr("copy")(),
                                        py::arg("columns") = pd.attr("Index")(labels),
                                        py::arg("copy") = false);
  return out.attr("__finalize__")(data, py::arg("method") = "copy");
}

py::object mapping_woe(py::object data, py::object varlist, py::object woe_mapping_table,
                       py::object suffix, py::object drop_bin_info) {
  const bool drop = br::arg_bool(drop_bin_info);
  varlist = py::list(varlist);  // any iterable, read once
  if (drop) {
    py::object fast = mapping_woe_assembled(data, varlist, woe_mapping_table, suffix);
    if (!fast.is_none()) return fast;
  }
  py::object frame = data.attr("copy")();
  bool mapped = false;
  for (py::handle var : varlist) {
    // The bin columns of a variable are overwritten by the next one: only
    // kept columns need writing.
    frame = map_into(frame, py::reinterpret_borrow<py::object>(var), woe_mapping_table, suffix,
                     !drop);
    mapped = true;
  }
  if (drop && mapped) frame = drop_bin_columns(frame);
  return frame;
}

py::object mapping_woe_single_var(py::object data, py::object var, py::object woe_mapping_table,
                                  py::object suffix, py::object drop_bin_info) {
  return mapping_woe_single(data, var, woe_mapping_table, suffix, br::arg_bool(drop_bin_info));
}

}  // namespace

py::object mapping_woe_single(py::object data, py::object var, py::object table,
                              py::object suffix, bool drop_bin_info) {
  py::object frame = map_into(data, var, table, suffix, true);
  if (drop_bin_info) return frame.attr("drop")(py::arg("columns") = bin_columns());
  return frame;
}

void def_mapping(py::module_& m) {
  br::def_function(m, "mapping_woe", &mapping_woe, py::arg("data"), py::arg("varlist"),
                   py::arg("woe_mapping_table"), py::arg("suffix") = "_woe",
                   py::arg("drop_bin_info") = true,
                   "A copy of data with one WOE column per variable, re-binned on the edges of "
                   "the stored interval labels.");
  br::def_function(m, "_mapping_woe_single_var", &mapping_woe_single_var, py::arg("data"),
                   py::arg("var"), py::arg("woe_mapping_table"), py::arg("suffix") = "_woe",
                   py::arg("drop_bin_info") = true,
                   "Maps one variable into data itself; returns it (without the bin columns when "
                   "drop_bin_info).");
}

}  // namespace orvane::odds
