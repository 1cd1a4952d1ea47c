// Re-applying a stored mapping table: the variable's interval labels are
// parsed back into edges, the column is re-binned on them exactly as
// run_binning bins a list of edges (values rounded to five decimals, missing
// values as -999999) and every row gets the WOE of its bin's label. The cut,
// the lookup and the per-bin checks are one native pass over the rows.
#include "core/binning.hpp"
#include "core/woe_map.hpp"
#include "odds.hpp"

#include <limits>

namespace orvane::odds {

namespace {

constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr int kDecimals = 5;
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

// The stored bins of one variable: edges, bracket style and label -> WOE.
struct StoredBins {
  std::vector<double> cuts;
  bool include_lowest = false, right = true;
  py::dict woe_by_label;
};

StoredBins stored_bins(py::object table, py::object var) {
  // A boolean mask, never query text: any name (numbers, quotes) selects its rows.
  py::object rows = table[table["VAR"].attr("__eq__")(var)];
  py::object first = rows["BIN_RANGE"].attr("iloc")[py::int_(0)];
  StoredBins sb;
  sb.include_lowest = !py::object(first[py::int_(0)]).equal(py::str("("));
  sb.right = !py::object(first[py::int_(-1)]).equal(py::str(")"));
  py::list cols;
  for (const char* c : {"BIN_NUM", "BIN_RANGE", "WOE", "N"}) cols.append(c);
  py::object sel = rows[cols].attr("copy")();
  py::list edges = peers().get_bin_range_list(sel, py::arg("col") = "BIN_RANGE");
  py::list labels = sel["BIN_RANGE"].attr("tolist")();
  py::list woes = sel["WOE"].attr("tolist")();
  for (std::size_t j = 0; j < labels.size(); ++j) sb.woe_by_label[labels[j]] = woes[j];
  sb.cuts = {-kInf, kInf};
  for (py::handle e : edges) sb.cuts.push_back(py::float_(py::reinterpret_borrow<py::object>(e)));
  sb.cuts = core::sorted_unique(std::move(sb.cuts));
  return sb;
}

double woe_of(const py::dict& lookup, py::handle label) {
  PyObject* v = PyDict_GetItemWithError(lookup.ptr(), label.ptr());
  if (!v) {
    if (PyErr_Occurred()) throw py::error_already_set();
    return std::nan("");
  }
  return py::float_(py::reinterpret_borrow<py::object>(v));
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

bool is_float64(py::handle series) {
  py::object dtype = series.attr("dtype");
  return dtype.equal(br::numpy().attr("dtype")("float64"));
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
  StoredBins sb = stored_bins(table, var);
  py::str woe_col(name_text(var) + py::str(suffix).cast<std::string>());
  if (py::len(data) == 0) return map_degenerate(data, var, sb, woe_col);
  py::object series = data[var];
  if (br::arg_bool(series.attr("isnull")().attr("all")())) {
    return map_degenerate(data, var, sb, woe_col);
  }

  // Labels exactly as run_binning writes them for these edges.
  py::object edges = br::to_numpy<double>(std::vector<double>(sb.cuts));
  py::list labels = peers().get_bin_range(edges, kDecimals, true,
                                          py::str(sb.include_lowest ? "[" : "("),
                                          py::str(sb.right ? "]" : ")"));
  core::MapSettings ms;
  ms.edges = sb.cuts;
  ms.right = sb.right;
  ms.include_lowest = sb.include_lowest;
  for (py::handle lab : labels) ms.bin_woe.push_back(woe_of(sb.woe_by_label, lab));
  const bool float_path = is_float64(series);
  ms.round_values = float_path;
  br::DoubleColumn raw = br::as_double_column(series);
  br::DoubleColumn src = float_path ? raw : br::as_double_column(series.attr("round")(kDecimals));

  std::vector<double> woe(raw.size);
  std::vector<std::int64_t> codes(write_bins ? raw.size : 0);
  core::MapSummary sum;
  {
    py::gil_scoped_release nogil;  // plain buffers only
    sum = core::map_woe_pass(ms, src.data, raw.data, raw.size, woe.data(),
                             write_bins ? codes.data() : nullptr);
  }
  // run_binning's failure for a value in no interval, before anything is written.
  if (sum.outside > 0) br::raise_value_error("cannot convert float NaN to integer");

  if (write_bins) {
    auto [nums, labs] = bin_objects(codes, labels);
    br::set_column(data, py::str(kBinNum), nums);
    br::set_column(data, py::str(kBinRange), labs);
  }
  br::set_column(data, woe_col, br::to_numpy(std::move(woe)));
  warn_unmapped(sum.unmapped);

  // Trend over the bins in bin order; a bin of a single raw value (a fill or
  // special value) is left out, a bin of missing values only stays in.
  std::vector<double> trend;
  for (std::size_t j = 0; j < sum.rows.size(); ++j) {
    if (sum.rows[j] == 0) continue;
    if (sum.raw_count[j] == 0 || sum.raw_min[j] != sum.raw_max[j]) trend.push_back(ms.bin_woe[j]);
  }
  if (!is_monotonic_values(trend)) warn_not_monotonic(var);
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

py::object mapping_woe(py::object data, py::object varlist, py::object woe_mapping_table,
                       py::object suffix, py::object drop_bin_info) {
  const bool drop = br::arg_bool(drop_bin_info);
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
