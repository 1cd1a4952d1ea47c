// Re-applying a stored mapping table: the variable's interval labels are
// parsed back into edges, the column is re-binned on them exactly as
// run_binning bins a list of edges (values rounded to five decimals, missing
// values as -999999) and every row gets the WOE of its bin's label. The cut,
// the lookup and the per-bin checks are one native pass over the rows.
// mapping_woe maps variable by variable (the step path), or, where explicit
// checks of the inputs made before any work show it gives the same frame,
// fills every WOE column at once and assembles the result in one step, the
// WOE columns in its float64 block.
#include "bridge/frames/frame_columns.hpp"
#include "bridge/runtime/gil.hpp"
#include "bridge/frames/label_column.hpp"
#include "checks.hpp"
#include "odds.hpp"
#include "stored_map.hpp"

#include "core/thread_pool.hpp"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <unordered_set>
#include <vector>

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

// The bin-number column (objects, every row sharing its bin's number) and the
// label column, taken from the labels by the codes.
std::pair<py::object, py::object> bin_objects(const std::vector<std::int64_t>& codes,
                                              const py::list& labels) {
  const std::size_t n = codes.size(), k = labels.size();
  std::vector<py::object> nums(k);
  for (std::size_t j = 0; j < k; ++j) nums[j] = py::int_(j);
  py::array num_arr = br::numpy().attr("empty")(n, py::arg("dtype") = "object");
  auto** np_ = static_cast<PyObject**>(num_arr.mutable_data());
  for (std::size_t i = 0; i < n; ++i) {
    PyObject* nv = nums[static_cast<std::size_t>(codes[i])].ptr();
    Py_INCREF(nv);
    Py_XDECREF(np_[i]);
    np_[i] = nv;
  }
  return {num_arr, br::label_column(codes.data(), n, labels)};
}

// The warning about rows left without a WOE names the variable and its count
// (and, where the rows hold values, their range), so the analyst knows which
// column to look at; `detail` is that range text or "".
void warn_unmapped(py::handle var, std::size_t n, const std::string& detail = "") {
  if (n == 0) return;
  const std::string count = std::to_string(n);
  br::root_warning("WARNING: Failed to Map WOE values for " + count + " Records! (variable " +
                   br::py_repr(var) + ": " + count + " records" + detail + ")");
}

// ", values LO to HI" over the bins that have no stored WOE, or "" when no
// such bin holds a value (rows outside every bin are refused before this).
std::string unmapped_values(const core::MapSettings& ms, const core::MapSummary& sum) {
  double lo = std::numeric_limits<double>::infinity(), hi = -lo;
  for (std::size_t j = 0; j < sum.rows.size(); ++j) {
    if (!std::isnan(ms.bin_woe[j]) || sum.raw_count[j] == 0) continue;
    lo = std::min(lo, sum.raw_min[j]);
    hi = std::max(hi, sum.raw_max[j]);
  }
  if (lo > hi) return "";
  return ", values " + br::py_repr(py::float_(lo)) + " to " + br::py_repr(py::float_(hi));
}

void warn_not_monotonic(py::handle var) {
  br::root_warning("WARNING: " + name_text(var) +
                   " WOE values are NOT monotonic in the given Dataset!");
}

// The warnings of one mapped variable: rows without a WOE, then the trend over
// the bins in bin order, where a bin of a single raw value (a fill or special
// value) is left out and a bin of missing values only stays in.
void report_checks(py::handle var, const core::MapSettings& ms, const core::MapSummary& sum) {
  warn_unmapped(var, sum.unmapped, unmapped_values(ms, sum));
  std::vector<double> trend;
  for (std::size_t j = 0; j < sum.rows.size(); ++j) {
    if (sum.rows[j] == 0) continue;
    if (sum.raw_count[j] == 0 || sum.raw_min[j] != sum.raw_max[j]) {
      trend.push_back(ms.bin_woe[j]);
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
  warn_unmapped(var, n);
  return frame;
}

// Maps one variable into `data` (the bin columns only when asked) and returns
// the frame written: `data` itself, or a copy for a column without values.
py::object map_into(py::object data, py::object var, py::object table, py::object suffix,
                    bool write_bins) {
  checks::check_numeric_mapped(data, var);
  StoredBins sb = stored_bins(table, var, peers().get_bin_range_list);
  py::str woe_col(name_text(var) + py::str(suffix).cast<std::string>());
  if (py::len(data) == 0) return map_degenerate(data, var, sb, woe_col);
  py::object series = data[var];
  if (br::arg_bool(br::isna(series).attr("all")())) {
    return map_degenerate(data, var, sb, woe_col);
  }

  MappedColumn mc = map_column(series, sb, peers().get_bin_range, write_bins, var);
  const std::vector<std::int64_t>& codes = mc.codes;
  const py::list& labels = mc.labels;

  if (write_bins) {
    auto [nums, labs] = bin_objects(codes, labels);
    br::set_column(data, py::str(kBinNum), nums);
    br::set_column(data, py::str(kBinRange), labs);
  }
  br::set_column(data, woe_col, mc.woe);
  report_checks(var, mc.ms, mc.sum);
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

// ---- mapping_woe in one step ------------------------------------------------

// The mapping table's columns, read once for every variable.
struct TableLists {
  py::object var_col;  // table["VAR"], compared with each name as the step path does
  py::list ranges, woes;
};

// A mapping table as stored_bins reads it: a plain DataFrame with unique
// labels holding the columns stored_bins selects.
std::optional<TableLists> table_lists(py::handle table) {
  if (!is_plain_frame(table)) return std::nullopt;
  py::object columns = table.attr("columns");
  for (const char* c : {"VAR", "BIN_NUM", "BIN_RANGE", "WOE", "N"}) {
    if (!py::bool_(columns.attr("__contains__")(c))) return std::nullopt;
  }
  TableLists t;
  t.var_col = table[py::str("VAR")];
  t.ranges = table[py::str("BIN_RANGE")].attr("tolist")();
  t.woes = table[py::str("WOE")].attr("tolist")();
  return t;
}

// The edges of one label text appended to `seen` (duplicates are dropped
// once, when the edges are sorted): the pieces between commas, brackets
// removed, each read by Python's float() as get_bin_range_list reads them.
// False for a piece that does not read as a number or reads as NaN.
bool add_label_edges(const std::string& text, std::vector<double>& seen) {
  std::string bare;
  for (char c : text) {
    if (c != '[' && c != ']' && c != '(' && c != ')') bare.push_back(c);
  }
  std::size_t start = 0;
  for (;;) {
    const std::size_t comma = bare.find(',', start);
    const std::string piece = bare.substr(start,
                                          comma == std::string::npos ? comma : comma - start);
    py::object stripped = py::str(piece).attr("strip")();
    PyObject* f = PyFloat_FromString(stripped.ptr());
    if (!f) {  // not a number: the step path reports it in its own words
      PyErr_Clear();
      return false;
    }
    const double d = PyFloat_AS_DOUBLE(f);
    Py_DECREF(f);
    if (std::isnan(d)) return false;
    seen.push_back(d);
    if (comma == std::string::npos) return true;
    start = comma + 1;
  }
}

// A stored WOE value that float() reads the same in every path (a bool or
// an object would make the step path's lookup column of another type).
bool plain_woe(py::handle v) {
  return PyFloat_Check(v.ptr()) || (PyLong_Check(v.ptr()) && !PyBool_Check(v.ptr()));
}

// The stored bins of one variable read from the table's lists with the same
// results as stored_bins: the rows whose VAR equals the name (pandas'
// comparison), the bracket style of the first of them, every label's edges,
// kept once and sorted, and label -> WOE. nullopt for a table stored_bins
// would fail on, or give its exact error for (no rows, a label that is not
// text or does not read as numbers), and for WOE values that are not numbers.
std::optional<StoredBins> quick_stored_bins(const TableLists& t, py::handle var) {
  py::array mask = py::array::ensure(br::rows_labelled(t.var_col, var).attr("to_numpy")());
  if (!mask || mask.ndim() != 1 || mask.dtype().kind() != 'b' || mask.itemsize() != 1 ||
      static_cast<std::size_t>(mask.size()) != t.ranges.size()) {
    PyErr_Clear();
    return std::nullopt;
  }
  const bool* m = static_cast<const bool*>(mask.data());
  StoredBins sb;
  std::vector<double> seen;
  std::unordered_set<std::string> texts;
  bool first = true;
  for (std::size_t i = 0; i < t.ranges.size(); ++i) {
    if (!m[i]) continue;
    py::handle label = PyList_GET_ITEM(t.ranges.ptr(), static_cast<py::ssize_t>(i));
    py::handle woe = PyList_GET_ITEM(t.woes.ptr(), static_cast<py::ssize_t>(i));
    if (!PyUnicode_Check(label.ptr()) || !plain_woe(woe)) return std::nullopt;
    const std::string text = label.cast<std::string>();
    if (first) {
      if (text.empty()) return std::nullopt;
      sb.include_lowest = text.front() != '(';
      sb.right = text.back() != ')';
      first = false;
    }
    sb.woe_by_label[label] = woe;
    if (texts.insert(text).second && !add_label_edges(text, seen)) return std::nullopt;
  }
  if (first) return std::nullopt;  // no rows for this name
  // Sorted once and made unique: a search per edge would cost the square of
  // the bin count.
  sb.cuts = {-std::numeric_limits<double>::infinity(), std::numeric_limits<double>::infinity()};
  sb.cuts.insert(sb.cuts.end(), seen.begin(), seen.end());
  sb.cuts = core::sorted_unique(std::move(sb.cuts));
  return sb;
}

// A column of numpy integers or floats holding at least one value: the pass
// reads it as numbers, and its bins come from those values (a column without
// any takes run_binning's one "Missing" bin instead).
bool numbers_with_a_value(py::handle series) {
  py::object dtype = series.attr("dtype");
  if (!py::isinstance(dtype, br::numpy().attr("dtype"))) return false;
  const char kind = dtype.attr("kind").cast<std::string>().front();
  if (kind == 'i' || kind == 'u') return true;
  if (kind != 'f') return false;
  if (!is_float64(series)) return !br::arg_bool(series.attr("isnull")().attr("all")());
  br::DoubleArray a = br::DoubleArray::ensure(series.attr("to_numpy")());
  if (!a) throw py::error_already_set();
  const double* x = a.data();
  const py::ssize_t n = a.size();
  for (py::ssize_t i = 0; i < n; ++i) {
    if (!std::isnan(x[i])) return true;
  }
  return false;
}

// One variable the one-step path maps.
struct PlannedVar {
  py::object var, series;
  py::str woe_col;
  StoredBins sb;
};

struct OneStepPlan {
  std::vector<PlannedVar> vars;
  py::set woe_names;
};

// The checks that choose the one-step path, all made before any work starts:
// a plain DataFrame with rows; a table stored_bins reads as it stands; every
// variable named by text or a number, with a column of numbers holding a
// value, and a WOE column that is neither a bin column nor a column another
// variable reads. nullopt otherwise: the step path maps those (and raises
// what it raises).
std::optional<OneStepPlan> plan_one_step(py::handle data, const py::list& vars, py::handle table,
                                         const std::string& sfx) {
  if (vars.empty() || !is_plain_frame(data) || py::len(data) == 0) return std::nullopt;
  OneStepPlan plan;
  for (py::handle var : vars) {
    const std::string name = name_text(var) + sfx;
    if (name == kBinNum || name == kBinRange) return std::nullopt;
    plan.woe_names.add(py::str(name));
  }
  std::optional<TableLists> lists = table_lists(table);
  if (!lists) return std::nullopt;
  py::object columns = data.attr("columns");
  for (py::handle var : vars) {
    PyObject* v = var.ptr();
    if (!PyUnicode_Check(v) && !PyLong_Check(v) && !PyFloat_Check(v)) return std::nullopt;
    if (plan.woe_names.contains(var) || !columns.attr("__contains__")(var).cast<bool>()) {
      return std::nullopt;
    }
    py::object series = data[var];
    if (!numbers_with_a_value(series)) return std::nullopt;
    std::optional<StoredBins> sb = quick_stored_bins(*lists, var);
    if (!sb) return std::nullopt;
    plan.vars.push_back(PlannedVar{py::reinterpret_borrow<py::object>(var), series,
                                   py::str(name_text(var) + sfx), std::move(*sb)});
  }
  return plan;
}

// One variable in flight: its settings, the column it reads, the WOE array
// it fills and the summaries of its row ranges.
struct QuickVar {
  const PlannedVar* planned = nullptr;
  core::MapSettings ms;
  br::DoubleColumn raw, src;
  py::array_t<double> woe;
  std::size_t n = 0;
  std::vector<core::MapSummary> parts;
  core::MapSummary sum;
};

// Waits for every job of `group` without holding the GIL (the jobs never take it).
void finish_tasks(core::JobGroup& group) {
  orvane::bridge::ReleaseGil nogil;
  group.wait();
}

constexpr std::size_t kRowsPerTask = std::size_t{1} << 16;
constexpr std::size_t kBytesPerCopy = std::size_t{1} << 22;

// The frame being assembled: its column labels in order and its blocks, one
// per dtype (the float64 copies and the WOE columns rows of one), each one
// allocation mapped fresh from the operating system, as pandas' own copy of a
// frame's block is, rather than column-sized pieces of the heap: reused heap
// pages still shared with a forked parent cost a copy and a page-table flush
// on every core for each page several threads write.
struct Assembly {
  py::list labels;
  br::BlockAssembly blocks;
  std::vector<py::object> keep;  // sources and copies, referenced until the pool is done
};

// A numpy column to copy into its row of the blocks; `plain`: C-contiguous
// without objects, copied by the pool.
struct CopySource {
  py::array array;
  std::size_t slot = 0;
  bool plain = false;
};

// The columns of `data` other than the bin columns and the WOE columns, in
// the blocks (extension arrays copied here); `woe_at` gets the position of
// each WOE label the frame already holds.
std::vector<CopySource> copy_sources(py::handle data, const OneStepPlan& plan, Assembly& as,
                                     py::dict& woe_at) {
  py::handle np = br::numpy();
  std::vector<CopySource> sources;
  for (py::handle item : data.attr("items")()) {
    py::object label = item[py::int_(0)];
    const std::string text = PyUnicode_Check(label.ptr()) ? label.cast<std::string>() : "";
    if (text == kBinNum || text == kBinRange) continue;  // dropped with the bin columns
    const auto at = static_cast<std::int64_t>(py::len(as.labels));
    as.labels.append(label);
    if (plan.woe_names.contains(label)) {  // filled by the passes
      woe_at[label] = py::int_(at);
      continue;
    }
    py::object series = item[py::int_(1)];
    py::object dtype = series.attr("dtype");
    if (!py::isinstance(dtype, np.attr("dtype"))) {
      as.blocks.add_own(series.attr("array").attr("copy")(), at);
      continue;
    }
    CopySource sc;
    sc.array = series.attr("to_numpy")();
    sc.slot = as.blocks.add_numpy(dtype, at);
    sc.plain = !dtype.attr("hasobject").cast<bool>() && (sc.array.flags() & py::array::c_style);
    sources.push_back(std::move(sc));
  }
  return sources;
}

// Copies every other column into its row: plain numpy columns by the pool a
// few MB per job, the rest (objects, strided arrays) here.
void post_copies(std::vector<CopySource>& sources, Assembly& as, core::JobGroup& runner) {
  for (CopySource& sc : sources) {
    py::array dst = as.blocks.row(sc.slot);
    if (!sc.plain) {
      br::numpy().attr("copyto")(dst, sc.array);
      continue;
    }
    const py::array& src = sc.array;
    const auto* from = static_cast<const char*>(src.data());
    auto* to = static_cast<char*>(dst.mutable_data());
    const std::size_t bytes = static_cast<std::size_t>(src.nbytes());
    for (std::size_t b = 0; b < bytes; b += kBytesPerCopy) {
      const std::size_t len = std::min(kBytesPerCopy, bytes - b);
      runner.post([from, to, b, len] { std::memcpy(to + b, from + b, len); });
    }
    as.keep.push_back(src);
    as.keep.push_back(dst);
  }
}

// Prepares one variable and posts its pass, a few ranges of rows per job.
std::unique_ptr<QuickVar> post_woe_pass(const PlannedVar& pv, py::array_t<double> out,
                                        core::JobGroup& runner) {
  auto q = std::make_unique<QuickVar>();
  QuickVar& qv = *q;
  qv.planned = &pv;
  py::list labels;
  qv.ms = map_settings(pv.sb, peers().get_bin_range, labels);
  map_sources(pv.series, qv.ms, qv.raw, qv.src);
  qv.n = qv.raw.size;
  qv.woe = std::move(out);
  const std::size_t tasks = std::max<std::size_t>(1, (qv.n + kRowsPerTask - 1) / kRowsPerTask);
  qv.parts.assign(tasks, core::map_part(qv.ms.bin_woe.size()));
  double* woe = qv.woe.mutable_data();
  for (std::size_t c = 0; c < tasks; ++c) {
    const std::size_t b = c * kRowsPerTask, e = std::min(qv.n, b + kRowsPerTask);
    runner.post([&qv, woe, b, e, c] {
      core::map_woe_rows(qv.ms, qv.src.data, qv.raw.data, b, e, woe, nullptr, qv.parts[c]);
    });
  }
  return q;
}

// The checks of every variable in variable order, as the step path makes
// them: a variable with a value in no bin stops the mapping with the step
// path's error, after the warnings of the variables before it.
void report_in_order(std::vector<std::unique_ptr<QuickVar>>& quick) {
  for (auto& q : quick) {
    q->sum = core::merge_parts(q->ms, std::move(q->parts));
    if (q->sum.outside > 0) refuse_outside(q->planned->var, q->ms);
    report_checks(q->planned->var, q->ms, q->sum);
  }
}

// The WOE rows of the variables: each WOE column where its label already
// stands or else after the copied columns in variable order; a label written
// by two variables holds the later one's values (the earlier one fills a
// scratch row).
std::vector<py::array_t<double>> woe_rows(const OneStepPlan& plan, Assembly& as, py::dict woe_at,
                                          std::size_t n_rows) {
  py::dict last;  // WOE label -> the last variable writing it
  for (std::size_t i = 0; i < plan.vars.size(); ++i) last[plan.vars[i].woe_col] = py::int_(i);
  py::object f64 = br::numpy().attr("dtype")("float64");
  std::vector<std::optional<std::size_t>> slots(plan.vars.size());
  for (std::size_t i = 0; i < plan.vars.size(); ++i) {
    const py::str& name = plan.vars[i].woe_col;
    if (!woe_at.contains(name)) {
      woe_at[name] = py::int_(py::len(as.labels));
      as.labels.append(name);
    }
    if (py::cast<std::size_t>(last[name]) == i) {
      slots[i] = as.blocks.add_numpy(f64, py::cast<std::int64_t>(woe_at[name]));
    }
  }
  as.blocks.allocate(n_rows);
  std::vector<py::array_t<double>> rows;
  for (const auto& slot : slots) {
    rows.push_back(slot ? py::array_t<double>(as.blocks.row(*slot))
                        : py::array_t<double>(static_cast<py::ssize_t>(n_rows)));
  }
  return rows;
}

// The result of mapping_woe with the bin columns dropped, built in one step
// for inputs plan_one_step accepted: every variable's WOE column is filled by
// the pool (a few ranges of rows per job) while the next variable is
// prepared, the other columns are copied by the same pool, and the frame is
// assembled once from its blocks. Warnings follow in variable order once
// every pass is done, as the step path gives them.
py::object mapping_woe_assembled(py::handle data, const OneStepPlan& plan) {
  const std::size_t n_rows = py::len(data);
  Assembly as;
  py::dict woe_at;
  std::vector<CopySource> sources = copy_sources(data, plan, as, woe_at);
  std::vector<py::array_t<double>> rows = woe_rows(plan, as, woe_at, n_rows);
  std::vector<std::unique_ptr<QuickVar>> quick;
  // Small inputs run each job at once in this thread. Declared after what
  // the jobs refer to and before the group, so the group has waited first.
  std::optional<core::RunInline> at_once;
  if (n_rows * (plan.vars.size() + 1) < (std::size_t{1} << 18)) at_once.emplace();
  core::JobGroup runner;
  post_copies(sources, as, runner);
  for (std::size_t i = 0; i < plan.vars.size(); ++i) {
    quick.push_back(post_woe_pass(plan.vars[i], rows[i], runner));
  }
  finish_tasks(runner);
  report_in_order(quick);
  py::handle pd = br::pandas();
  py::object out = as.blocks.frame(data.attr("index").attr("copy")(), pd.attr("Index")(as.labels));
  return out.attr("__finalize__")(data, py::arg("method") = "copy");
}

const checks::HeldRoles* g_vars_roles = nullptr;

// The variables checked in the order the mapping meets them: a variable
// without rows in the table fails on its first label (IndexError) before its
// column is looked up in the frame, and the column check is the door's
// (KeyError naming varlist and the frame). Every variable passes both before
// the first is mapped; the frame comes back with the columns read as numbers.
py::object checked_vars(py::object data, const py::list& vars, py::object table) {
  for (py::handle var : vars) {
    variable_rows(table, var);
    py::list one;
    one.append(var);
    if (checks::single_column(data, var).is_none()) g_vars_roles->apply({data, one});
  }
  return g_vars_roles->apply({data, vars})[0];
}

py::object mapping_woe(py::object data, py::object varlist, py::object woe_mapping_table,
                       py::object suffix, py::object drop_bin_info) {
  br::arg_frame("data", data);
  br::arg_frame("woe_mapping_table", woe_mapping_table);
  const bool drop = br::arg_bool(drop_bin_info);
  py::list vars(br::arg_name_list("varlist", varlist));  // any iterable, read once
  varlist = vars;
  data = checked_vars(data, vars, woe_mapping_table);
  // Every variable is checked before the first is mapped.
  for (py::handle var : vars) checks::check_numeric_mapped(data, var);
  // The one-step path where its checks of the inputs pass; the step path,
  // variable by variable, for everything else (and for kept bin columns).
  if (drop) {
    std::optional<OneStepPlan> plan = plan_one_step(data, vars, woe_mapping_table,
                                                    py::str(suffix).cast<std::string>());
    if (plan) return mapping_woe_assembled(data, *plan);
  }
  py::object frame = data.attr("copy")();
  bool mapped = false;
  for (py::handle var : varlist) {
    // The bin columns of a variable are overwritten by the next one: only
    // kept columns need writing. A copy about to pass pandas' fragmentation
    // threshold is joined first.
    br::join_if_fragmented(frame, 3);
    frame = map_into(frame, py::reinterpret_borrow<py::object>(var), woe_mapping_table, suffix,
                     !drop);
    mapped = true;
  }
  if (drop && mapped) frame = drop_bin_columns(frame);
  // The variables' columns were added one by one: the frame handed back
  // holds one block per dtype.
  br::consolidate(frame);
  return frame;
}

py::object mapping_woe_single_var(py::object data, py::object var, py::object woe_mapping_table,
                                  py::object suffix, py::object drop_bin_info) {
  return mapping_woe_single(data, var, woe_mapping_table, suffix, br::arg_bool(drop_bin_info));
}

}  // namespace

py::object mapping_woe_single(py::object data, py::object var, py::object table, py::object suffix,
                              bool drop_bin_info) {
  py::object frame = map_into(data, var, table, suffix, true);
  if (drop_bin_info) return frame.attr("drop")(py::arg("columns") = bin_columns());
  return frame;
}

namespace {

constexpr const char* kMappingWoeDoc =
    R"doc(Add one WOE column per variable to a copy of a frame through a stored mapping table.

For each variable the interval labels stored in the table are parsed back
into cut points, the column is binned on them as ``run_binning`` bins a
list of edges (values rounded to five decimals, missing values as
-999999) and every row takes the WOE of its bin's label.

Parameters
----------
data : pandas.DataFrame
    Frame holding every variable of ``varlist``; it is not changed.
varlist : iterable of str
    Variables to map, read once; each needs rows in the table.
woe_mapping_table : pandas.DataFrame
    Stacked mapping table with ``VAR``, ``BIN_RANGE`` (labels such as
    "[1.0, 2.5)" or "(-inf, 3.0]") and ``WOE``, as ``Odds_Keeper`` and
    ``woe_transformation`` make it.
suffix : str, default '_woe'
    Suffix of the WOE columns (``<var><suffix>``).
drop_bin_info : bool, default True
    When false, the result keeps the last variable's bin columns
    ``_BIN_NUM_`` and ``_BIN_RANGE_``.

Returns
-------
pandas.DataFrame
    A copy of ``data`` with ``<var><suffix>`` (float) per variable; a row
    whose value falls in no stored bin holds NaN.

Raises
------
TypeError
    When ``data`` or ``woe_mapping_table`` is not a DataFrame (naming it).
IndexError
    When a variable has no rows in the table (checked, variable by
    variable, before its column of ``data``; nothing is mapped then).
ValueError
    When a stored label is no interval that reads as numbers.
KeyError
    When ``data`` lacks a variable or the table lacks ``VAR``,
    ``BIN_RANGE`` or ``WOE``.

Notes
-----
Logs at warning level through the root logger "WARNING: Failed to Map WOE
values for N Records! (variable '<var>': N records, values LO to HI)" for
rows without a WOE (the value range where those rows hold values) and "WARNING: <var> WOE
values are NOT monotonic in the given Dataset!" when the WOE over the bins
that occur is not monotonic.
)doc";
}  // namespace

void def_mapping(py::module_& m) {
  g_vars_roles = new checks::HeldRoles(
      "Odds_Kit.mapping_woe", {"data", "varlist"},
      br::Roles{"data: frame", "varlist: names empty numeric in data"});
  // The columns of varlist are checked by the entry, after the table's rows
  // of each variable (checked_vars).
  br::def_function(m, "mapping_woe", &mapping_woe, py::arg("data"), py::arg("varlist"),
                   py::arg("woe_mapping_table"), py::arg("suffix") = "_woe",
                   py::arg("drop_bin_info") = true, py::doc(kMappingWoeDoc),
                   br::Roles{"data: frame", "varlist: names empty iterable",
                             "woe_mapping_table: frame", "suffix: text", "drop_bin_info: flag"});
  br::def_function(m, "_mapping_woe_single_var", &mapping_woe_single_var, py::arg("data"),
                   py::arg("var"), py::arg("woe_mapping_table"), py::arg("suffix") = "_woe",
                   py::arg("drop_bin_info") = true,
                   "Maps one variable into data itself; returns it (without the bin columns when "
                   "drop_bin_info).");
}

}  // namespace orvane::odds
