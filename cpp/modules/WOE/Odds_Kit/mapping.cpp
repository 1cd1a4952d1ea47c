// Re-applying a stored mapping table: the variable's interval labels are
// parsed back into edges, the column is re-binned on them exactly as
// run_binning bins a list of edges (values rounded to five decimals, missing
// values as -999999) and every row gets the WOE of its bin's label. The cut,
// the lookup and the per-bin checks are one native pass over the rows.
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
void report_checks(py::handle var, const core::MapSettings& ms, const core::MapSummary& sum) {
  warn_unmapped(sum.unmapped);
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

// The stored bins of one variable read from the table's lists with the same
// results as stored_bins: the rows whose VAR equals the name (pandas'
// comparison), the bracket style of the first of them, every label's pieces
// between commas read by Python's float(), kept once and sorted, and label ->
// WOE. nullopt for anything stored_bins would fail on or that would need its
// exact error (no rows, a label that is not text or does not read as numbers,
// a missing edge).
std::optional<StoredBins> quick_stored_bins(const TableLists& t, py::handle var) {
  py::array mask = py::array::ensure(t.var_col.attr("__eq__")(var).attr("to_numpy")());
  if (!mask || mask.ndim() != 1 || mask.dtype().kind() != 'b' || mask.itemsize() != 1 ||
      static_cast<std::size_t>(mask.size()) != t.ranges.size()) {
    PyErr_Clear();
    return std::nullopt;
  }
  const bool* m = static_cast<const bool*>(mask.data());
  StoredBins sb;
  std::vector<double> seen;  // edges in first-seen order, each once
  std::unordered_set<std::string> texts;
  bool first = true;
  for (std::size_t i = 0; i < t.ranges.size(); ++i) {
    if (!m[i]) continue;
    py::handle label = PyList_GET_ITEM(t.ranges.ptr(), static_cast<py::ssize_t>(i));
    if (!PyUnicode_Check(label.ptr())) return std::nullopt;
    const std::string text = label.cast<std::string>();
    if (first) {
      if (text.empty()) return std::nullopt;
      sb.include_lowest = text.front() != '(';
      sb.right = text.back() != ')';
      first = false;
    }
    sb.woe_by_label[label] = py::handle(PyList_GET_ITEM(t.woes.ptr(), static_cast<py::ssize_t>(i)));
    if (!texts.insert(text).second) continue;
    std::string bare;
    for (char c : text) {
      if (c != '[' && c != ']' && c != '(' && c != ')') bare.push_back(c);
    }
    std::size_t start = 0;
    for (;;) {
      const std::size_t comma = bare.find(',', start);
      const std::string piece = bare.substr(start, comma == std::string::npos ? comma : comma - start);
      py::object stripped = py::str(piece).attr("strip")();
      PyObject* f = PyFloat_FromString(stripped.ptr());
      if (!f) {
        PyErr_Clear();
        return std::nullopt;
      }
      const double d = PyFloat_AS_DOUBLE(f);
      Py_DECREF(f);
      if (std::isnan(d)) return std::nullopt;
      if (std::find(seen.begin(), seen.end(), d) == seen.end()) seen.push_back(d);
      if (comma == std::string::npos) break;
      start = comma + 1;
    }
  }
  if (first) return std::nullopt;  // no rows for this name
  std::sort(seen.begin(), seen.end());
  sb.cuts = {-std::numeric_limits<double>::infinity(), std::numeric_limits<double>::infinity()};
  sb.cuts.insert(sb.cuts.end(), seen.begin(), seen.end());
  sb.cuts = core::sorted_unique(std::move(sb.cuts));
  return sb;
}

// One variable of the one-step path: its settings, the column it reads, the
// WOE array it fills and the summaries of its row ranges.
struct QuickVar {
  py::object var;
  py::str woe_col;
  core::MapSettings ms;
  br::DoubleColumn raw, src;
  py::array_t<double> woe;
  std::size_t n = 0;
  std::vector<core::MapSummary> parts;
  core::MapSummary sum;
};

// Prepares one variable; nullptr where the step path must run.
std::unique_ptr<QuickVar> quick_var(py::handle data, const TableLists& t, py::handle var,
                                    const std::string& sfx, py::array_t<double> out) {
  std::optional<StoredBins> sb = quick_stored_bins(t, var);
  if (!sb) return nullptr;
  auto q = std::make_unique<QuickVar>();
  q->var = py::reinterpret_borrow<py::object>(var);
  q->woe_col = py::str(name_text(var) + sfx);
  py::list labels;
  q->ms = map_settings(*sb, peers().get_bin_range, labels);
  if (q->ms.bin_woe.size() + 1 != q->ms.edges.size()) return nullptr;
  py::object series = data[var];
  // A float64 column of missing values only shows in the pass.
  if (!is_float64(series) && br::arg_bool(series.attr("isnull")().attr("all")())) return nullptr;
  map_sources(series, q->ms, q->raw, q->src);
  q->n = q->raw.size;
  if (static_cast<std::size_t>(out.size()) != q->n) return nullptr;
  q->woe = std::move(out);
  return q;
}

// Waits for every job of `group` without holding the GIL (the jobs never take it).
void finish_tasks(core::JobGroup& group) {
  py::gil_scoped_release nogil;
  group.wait();
}

constexpr std::size_t kRowsPerTask = std::size_t{1} << 16;
constexpr std::size_t kBytesPerCopy = std::size_t{1} << 22;

// The result of mapping_woe with the bin columns dropped, built in one step:
// the mapping table is read once, every variable's WOE column is filled by a
// pool of threads (a few ranges of rows per task) while the next variable is
// prepared, the other columns are copied by the same pool, and the frame is
// assembled once from the arrays as they are. Warnings follow in variable
// order once every pass is done, as the step path gives them. Taken for a
// plain DataFrame with unique flat labels, a table stored_bins reads as it
// is, and variables whose columns have values, fall in the stored bins and
// do not read another variable's WOE column; None otherwise, before anything
// is reported, and the step path runs (and raises what it raises).
py::object mapping_woe_assembled(py::object data, py::object varlist, py::object table,
                                 py::object suffix) {
  py::handle pd = br::pandas();
  if (!is_plain_frame(data) || py::len(data) == 0) return py::none();
  const std::string sfx = py::str(suffix).cast<std::string>();
  py::list vars(varlist);
  if (vars.empty()) return py::none();
  py::set woe_names;
  for (py::handle var : vars) {
    const std::string name = name_text(var) + sfx;
    if (name == kBinNum || name == kBinRange) return py::none();
    woe_names.add(py::str(name));
  }
  for (py::handle var : vars) {
    if (woe_names.contains(var)) return py::none();
  }
  std::optional<TableLists> lists = table_lists(table);
  if (!lists) return py::none();

  const std::size_t n_rows = py::len(data);
  py::dict values;
  py::list labels;
  py::handle np = br::numpy();
  // Sources and copies stay referenced here until the pool has finished.
  std::vector<py::object> keep;
  std::vector<std::unique_ptr<QuickVar>> quick;
  // Small inputs run each job at once in this thread (declared before the
  // group, so the group has waited before it ends).
  std::optional<core::RunInline> at_once;
  if (n_rows * (vars.size() + 1) < (std::size_t{1} << 18)) at_once.emplace();
  core::JobGroup runner;
  // The columns to copy, looked at first: the float64 ones and the WOE
  // columns are rows of one allocation, mapped fresh from the operating system as
  // pandas' own copy of a frame's block is, rather than column-sized pieces
  // of the heap: reused heap pages still shared with a forked parent cost a
  // copy and a page-table flush on every core for each page several threads
  // write.
  struct Source {
    py::object label, series;
    bool plain = false;  // a C-contiguous numpy column copied by the pool
  };
  std::vector<Source> sources;
  std::size_t slab_rows = vars.size();
  py::object f64 = np.attr("dtype")("float64");
  for (py::handle item : data.attr("items")()) {
    py::object label = item[py::int_(0)];
    const std::string text = PyUnicode_Check(label.ptr()) ? label.cast<std::string>() : "";
    if (text == kBinNum || text == kBinRange) continue;  // dropped with the bin columns
    labels.append(label);
    if (woe_names.contains(label)) continue;  // filled below
    sources.push_back(Source{label, item[py::int_(1)]});
  }
  std::vector<py::array> plain_src(sources.size());
  for (std::size_t c = 0; c < sources.size(); ++c) {
    py::object dtype = sources[c].series.attr("dtype");
    if (!py::isinstance(dtype, np.attr("dtype")) || dtype.attr("hasobject").cast<bool>()) continue;
    py::array a = sources[c].series.attr("to_numpy")();
    if (!(a.flags() & py::array::c_style)) continue;
    sources[c].plain = true;
    plain_src[c] = a;
    if (dtype.equal(f64)) ++slab_rows;
  }
  py::object slab = np.attr("empty")(py::make_tuple(slab_rows, n_rows), py::arg("dtype") = "float64");
  py::ssize_t next_row = 0;
  auto slab_row = [&]() { return py::array(slab.attr("__getitem__")(next_row++)); };
  for (std::size_t c = 0; c < sources.size(); ++c) {
    const Source& sc = sources[c];
    if (!sc.plain) {
      py::object dtype = sc.series.attr("dtype");
      if (!py::isinstance(dtype, np.attr("dtype"))) {
        values[sc.label] = sc.series.attr("array").attr("copy")();
      } else {
        values[sc.label] = np.attr("array")(sc.series.attr("to_numpy")(), py::arg("copy") = true);
      }
      continue;
    }
    const py::array& src = plain_src[c];
    py::array dst = src.dtype().equal(f64) ? slab_row() : py::array(np.attr("empty_like")(src));
    const auto* from = static_cast<const char*>(src.data());
    auto* to = static_cast<char*>(dst.mutable_data());
    const std::size_t bytes = static_cast<std::size_t>(src.nbytes());
    for (std::size_t b = 0; b < bytes; b += kBytesPerCopy) {
      const std::size_t len = std::min(kBytesPerCopy, bytes - b);
      runner.post([from, to, b, len] { std::memcpy(to + b, from + b, len); });
    }
    keep.push_back(src);
    keep.push_back(dst);
    values[sc.label] = dst;
  }
  try {
    for (py::handle var : vars) {
      std::unique_ptr<QuickVar> q = quick_var(data, *lists, var, sfx, slab_row());
      if (!q) {
        finish_tasks(runner);
        return py::none();
      }
      QuickVar& qv = *q;
      const std::size_t tasks = std::max<std::size_t>(1, (qv.n + kRowsPerTask - 1) / kRowsPerTask);
      qv.parts.assign(tasks, core::map_part(qv.ms.bin_woe.size()));
      double* out = qv.woe.mutable_data();
      for (std::size_t c = 0; c < tasks; ++c) {
        const std::size_t b = c * kRowsPerTask, e = std::min(qv.n, b + kRowsPerTask);
        runner.post([&qv, out, b, e, c] {
          core::map_woe_rows(qv.ms, qv.src.data, qv.raw.data, b, e, out, nullptr, qv.parts[c]);
        });
      }
      quick.push_back(std::move(q));
    }
  } catch (py::error_already_set&) {
    finish_tasks(runner);
    return py::none();
  } catch (py::builtin_exception&) {  // a failed conversion, among others
    finish_tasks(runner);
    return py::none();
  }
  finish_tasks(runner);

  // Rows outside every bin (the step path's error) or a column without any
  // value (its one "Missing" bin): the step path gives those.
  for (auto& q : quick) {
    q->sum = core::merge_parts(q->ms, std::move(q->parts));
    std::uint64_t with_value = 0;
    for (std::uint64_t c : q->sum.raw_count) with_value += c;
    if (q->sum.outside > 0 || with_value == 0) return py::none();
  }
  py::dict woe_cols;  // WOE label -> values, in first-written order
  for (auto& q : quick) {
    woe_cols[q->woe_col] = q->woe;
    report_checks(q->var, q->ms, q->sum);
  }
  for (py::handle label : labels) {
    if (woe_cols.contains(label)) values[label] = woe_cols[label];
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

namespace {

constexpr const char* kMappingWoeDoc = R"doc(Add one WOE column per variable to a copy of a frame through a stored mapping table.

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
IndexError
    When a variable has no rows in the table.
ValueError
    When a stored label is no interval that reads as numbers.
KeyError
    When ``data`` lacks a variable or the table lacks ``VAR``,
    ``BIN_RANGE`` or ``WOE``.

Notes
-----
Logs at warning level through the root logger "WARNING: Failed to Map WOE
values for N Records!" for rows without a WOE and "WARNING: <var> WOE
values are NOT monotonic in the given Dataset!" when the WOE over the bins
that occur is not monotonic.
)doc";
}  // namespace

void def_mapping(py::module_& m) {
  br::def_function(m, "mapping_woe", &mapping_woe, py::arg("data"), py::arg("varlist"),
                   py::arg("woe_mapping_table"), py::arg("suffix") = "_woe",
                   py::arg("drop_bin_info") = true,
                   py::doc(kMappingWoeDoc));
  br::def_function(m, "_mapping_woe_single_var", &mapping_woe_single_var, py::arg("data"),
                   py::arg("var"), py::arg("woe_mapping_table"), py::arg("suffix") = "_woe",
                   py::arg("drop_bin_info") = true,
                   "Maps one variable into data itself; returns it (without the bin columns when "
                   "drop_bin_info).");
}

}  // namespace orvane::odds
