// apply_woe: one WOE column per fitted feature. Numeric columns go through
// the native kernel (missing, special value, right-closed bisect) as jobs of
// the core pool, each writing straight into its new column; object and other
// columns apply the per-value rule once per distinct value and gather, in
// the caller's thread meanwhile. Every WOE column is a row of one float64
// block. The default copy of a plain DataFrame is built from blocks (its
// columns copied into one block per dtype on the same threads, the WOE
// columns in the float64 one); other frames are copied by pandas and, like
// the caller's frame in place, take the WOE block in one step.
#include "bridge/frames/frame_columns.hpp"
#include "bridge/runtime/gil.hpp"
#include "refine.hpp"

#include "core/thread_pool.hpp"
#include "core/woe_apply.hpp"

#include <cmath>
#include <cstring>
#include <memory>
#include <optional>

namespace orvane::woe::refine {

namespace {

constexpr const char* kSpecialLabel = R"(\[sv=(.*)\]$)";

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
  // Missing is what fit counts as missing, the package's rule (bridge::isna):
  // NaT of any unit or time zone, pd.NA of the nullable and string columns,
  // None and NaN, the missing entries of a categorical column, and a NaN
  // value held by a nullable float column.
  py::array_t<bool, py::array::c_style | py::array::forcecast> isna = bridge::isna(series).attr(
      "to_numpy")(py::arg("dtype") = s("bool"));
  if (static_cast<std::size_t>(isna.size()) != n) {
    throw std::logic_error("apply_woe: missing mask and values differ in length");
  }
  const bool* miss = isna.data();
  std::vector<double> out(n);
  py::dict cache;
  py::str neg_zero("-0.0");
  for (std::size_t i = 0; i < n; ++i) {
    py::object v = seq[i];
    if (miss[i] || is_none_or_nan(v)) {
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

// The numeric lookup of a record: cut points, WOE per bin, WOE of missing.
struct NumericTables {
  std::vector<double> edges;
  py::list edge_objs;
  py::dict wt_map;
  double nan_woe = 0.0;
};

NumericTables numeric_tables(py::handle rec, py::dict sv_map, double feat_missing) {
  NumericTables t;
  for (py::handle e : rec[s("edges")]) {
    t.edges.push_back(to_double(e));
    t.edge_objs.append(py::float_(t.edges.back()));
  }
  py::object wt = rec[s("woe_table")];
  py::list bins = wt[s("bin")].attr("tolist")();
  py::list woes = wt[s("woe")].attr("tolist")();
  for (std::size_t i = 0; i < bins.size(); ++i) t.wt_map[bins[i]] = woes[i];
  t.nan_woe = get_double(sv_map, s("__nan__"), feat_missing);
  return t;
}

core::NumericWoeLookup native_lookup(const NumericTables& t, py::dict sv_map, double feat_missing) {
  core::NumericWoeLookup lk;
  lk.edges = t.edges;
  lk.missing_woe = t.nan_woe;
  lk.bin_woe.resize(t.edges.size() + 1);
  for (std::size_t k = 0; k <= t.edges.size(); ++k) {
    lk.bin_woe[k] = get_double(t.wt_map, py::int_(k), feat_missing);
  }
  for (auto [key, w] : sv_map) {
    if (!PyFloat_Check(key.ptr()) || std::isnan(PyFloat_AS_DOUBLE(key.ptr()))) continue;
    lk.specials.emplace_back(PyFloat_AS_DOUBLE(key.ptr()), to_double(w));
  }
  return lk;
}

// The refusal of a numeric feature whose column holds no numbers to place
// between cut points: the words fit uses for the same column.
[[noreturn]] void raise_not_numeric(py::handle series, py::handle feat) {
  bridge::raise_type_error("variable " + bridge::py_repr(feat) + " is not numeric (dtype " +
                           bridge::dtype_text(series) + ")");
}

// A numeric feature's column must hold numbers, as in fit: dates, time spans,
// periods, intervals, text and categories of text are refused by their dtype.
// A column of Python objects is looked at value by value while it is mapped
// (a text value may be one of the feature's special values).
void require_numeric_feature(py::handle frame, py::handle feat) {
  py::object col = frame[feat];
  if (!py::isinstance(col, bridge::pandas().attr("Series"))) return;
  if (py::str(col.attr("dtype")).cast<std::string>() == "object") return;
  if (!bridge::is_number_dtype(col)) raise_not_numeric(col, feat);
}

py::object map_numeric_values(py::handle series, py::handle feat, const NumericTables& t,
                              py::dict sv_map, double feat_missing) {
  return map_distinct(series, t.nan_woe, [&](py::handle v) -> double {
    if (auto hit = lookup(sv_map, v)) return *hit;
    if (t.edges.empty()) return get_double(t.wt_map, py::int_(0), feat_missing);
    // bisect_left with Python's comparisons: a value that does not compare
    // with a float cut point (text that is no special value) is refused as
    // fit refuses a column of text.
    std::size_t lo = 0, hi = t.edges.size();
    while (lo < hi) {
      std::size_t mid = (lo + hi) / 2;
      int lt = PyObject_RichCompareBool(t.edge_objs[mid].ptr(), v.ptr(), Py_LT);
      if (lt < 0) {
        if (!PyErr_ExceptionMatches(PyExc_TypeError)) throw py::error_already_set();
        PyErr_Clear();
        raise_not_numeric(series, feat);
      }
      if (lt) {
        lo = mid + 1;
      } else {
        hi = mid;
      }
    }
    return get_double(t.wt_map, py::int_(lo), feat_missing);
  });
}

using Int64Array = py::array_t<std::int64_t, py::array::c_style | py::array::forcecast>;

// A column of the frame copy left to the task that maps the column, which
// copies it block by block on the way; `taken` once such a task has it.
struct CopyTarget {
  py::object label;
  py::array src, dst;
  bool taken = false;
};
using Deferred = std::vector<CopyTarget>;

// Maps x into out block by block; with `copy_to`, each block of the raw
// column is copied first, so that the column is read from memory once for
// both.
template <class T>
void map_blocks(const core::NumericWoeLookup& lk, const T* x, std::size_t n, double* out,
                const void* raw, void* copy_to, std::size_t item) {
  constexpr std::size_t kRows = std::size_t{1} << 15;
  for (std::size_t b = 0; b < n; b += kRows) {
    const std::size_t nb = std::min(kRows, n - b);
    if (copy_to) {
      std::memcpy(static_cast<char*>(copy_to) + b * item, static_cast<const char*>(raw) + b * item,
                  nb * item);
    }
    core::apply_numeric_woe(lk, x + b, nb, out + b);
  }
}

// A numeric column mapped by the native kernel as a task of `queue`, written
// into `out` (a float64 row of the WOE block). `keep` holds the source array
// alive until the queue has finished; the task itself holds no Python object.
// `copy`, when given, is the frame copy's buffer of this column, filled by
// the same task.
void map_numeric_native(py::handle series, core::NumericWoeLookup lk, py::array_t<double> out,
                        std::vector<py::object>& keep, core::JobGroup& queue, CopyTarget* copy) {
  py::object values = series.attr("to_numpy")();
  auto shared = std::make_shared<const core::NumericWoeLookup>(std::move(lk));
  const std::string dtype = py::str(values.attr("dtype")).cast<std::string>();
  const void* raw = copy ? copy->src.data() : nullptr;
  void* copy_to = copy ? copy->dst.mutable_data() : nullptr;
  const std::size_t item = copy ? static_cast<std::size_t>(copy->src.itemsize()) : 0;
  if (dtype == "int64") {
    Int64Array x = Int64Array::ensure(values);
    if (!x) throw py::error_already_set();
    const auto n = static_cast<std::size_t>(x.size());
    const std::int64_t* xp = x.data();
    double* op = out.mutable_data();
    keep.push_back(x);
    queue.post([shared, xp, n, op, raw, copy_to, item] {
      map_blocks(*shared, xp, n, op, raw, copy_to, item);
    });
    return;
  }
  bridge::DoubleArray x = bridge::DoubleArray::ensure(values);
  if (!x) throw py::error_already_set();
  const auto n = static_cast<std::size_t>(x.size());
  const double* xp = x.data();
  double* op = out.mutable_data();
  keep.push_back(x);
  queue.post([shared, xp, n, op, raw, copy_to, item] {
    map_blocks(*shared, xp, n, op, raw, copy_to, item);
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

py::str woe_col_of(py::handle feat, const py::str& suffix) {
  return py::str(bridge::py_str(feat) + suffix.cast<std::string>());
}

// True when a feature reads a column that an earlier feature writes (a
// feature named like another's WOE column): the features then run one after
// another on the frame as it is being written.
bool reads_written_column(py::dict results, py::handle columns, const py::str& suffix) {
  py::set written;
  for (auto [feat, rec] : results) {
    if (written.contains(feat)) return true;
    if (columns.attr("__contains__")(feat).cast<bool>()) written.add(woe_col_of(feat, suffix));
  }
  return false;
}

// The WOE values of one feature written into `out`, by a task of `queue` for
// a numeric column (read by the native kernel) and here for the others.
void feature_woe(py::handle self, py::handle frame, py::handle feat, py::handle rec,
                 py::array_t<double> out, std::vector<py::object>& keep, core::JobGroup& queue,
                 Deferred* deferred = nullptr) {
  py::handle copyto = bridge::numpy().attr("copyto");
  py::object sv = dict_get(rec, s("sv_table"), py::none());
  double feat_missing = rec.attr("__contains__")(s("missing_woe")).cast<bool>()
                            ? to_double(py::float_(py::object(rec[s("missing_woe")])))
                            : to_double(py::float_(self.attr("missing_woe")));
  // Read under the missing rule; the frame's own column is not changed.
  py::object series = bridge::nan_as_missing(frame[feat]);
  py::dict sv_map = special_woe_map(sv);
  if (truthy(dict_get(rec, s("is_categorical"), py::none()))) {
    copyto(out, map_categorical(series, rec, sv_map, feat_missing));
    return;
  }
  NumericTables t = numeric_tables(rec, sv_map, feat_missing);
  if (numpy_numeric(series)) {
    // The frame copy of this column is made by the same task.
    CopyTarget* copy = nullptr;
    if (deferred) {
      for (CopyTarget& target : *deferred) {
        if (!target.taken && target.label.equal(feat)) {
          copy = &target;
          break;
        }
      }
    }
    map_numeric_native(series, native_lookup(t, sv_map, feat_missing), out, keep, queue, copy);
    if (copy) copy->taken = true;
    return;
  }
  copyto(out, map_numeric_values(series, feat, t, sv_map, feat_missing));
}

// Columns for which one task per column pays off.
bool worth_threads(py::handle frame) { return py_len(frame) >= (std::size_t{1} << 16); }

// A fitted feature that the frame holds, and its WOE column.
struct Planned {
  py::object feat, rec;
  py::object name;
};

// The fitted features the frame holds, in fit order; a feature it lacks is
// logged as skipped.
std::vector<Planned> present_features(py::dict results, py::handle columns, const py::str& suffix) {
  std::vector<Planned> out;
  for (auto [feat, rec] : results) {
    if (!columns.attr("__contains__")(feat).cast<bool>()) {
      log_line("  [WARN] '" + bridge::py_str(feat) + "' 不在 data 中，跳过");
      continue;
    }
    out.push_back(Planned{py::reinterpret_borrow<py::object>(feat),
                          py::reinterpret_borrow<py::object>(rec), woe_col_of(feat, suffix)});
  }
  return out;
}

// frame.copy() of a plain DataFrame as blocks, without the columns at the
// positions `skip` marks (a WOE column takes their place): numpy columns
// copied into one block per dtype (plain buffers by tasks of `queue`; the
// float64 and int64 columns of numeric features left to the task that maps
// the feature), extension arrays by their own copy(). The WOE columns' slots
// are registered by the caller before `blocks` is allocated.
struct ColumnCopy {
  py::object label;
  py::array src;
  std::size_t slot;
};

std::vector<ColumnCopy> register_copies(py::handle frame, const std::vector<bool>& skip,
                                        bridge::BlockAssembly& blocks) {
  py::object np_dtype = bridge::numpy().attr("dtype");
  std::vector<ColumnCopy> copies;
  std::int64_t j = 0;
  for (py::handle item : frame.attr("items")()) {
    const std::int64_t at = j++;
    if (skip[static_cast<std::size_t>(at)]) continue;
    py::object label = item[py::int_(0)], series = item[py::int_(1)];
    py::object dtype = series.attr("dtype");
    if (!py::isinstance(dtype, np_dtype)) {  // an extension array: its own deep copy
      blocks.add_own(series.attr("array").attr("copy")(), at);
      continue;
    }
    copies.push_back(ColumnCopy{label, series.attr("to_numpy")(), blocks.add_numpy(dtype, at)});
  }
  return copies;
}

void post_copies(const std::vector<ColumnCopy>& copies, const bridge::BlockAssembly& blocks,
                 py::handle numeric_features, std::vector<py::object>& keep, core::JobGroup& queue,
                 Deferred& deferred) {
  for (const ColumnCopy& c : copies) {
    py::array dst = blocks.row(c.slot);
    if (c.src.dtype().attr("hasobject").cast<bool>() || !(c.src.flags() & py::array::c_style)) {
      bridge::numpy().attr("copyto")(dst, c.src);
      continue;
    }
    const std::string dt = py::str(c.src.dtype()).cast<std::string>();
    if ((dt == "float64" || dt == "int64") &&
        numeric_features.attr("__contains__")(c.label).cast<bool>()) {
      deferred.push_back(CopyTarget{c.label, c.src, dst});
      continue;
    }
    const void* from = c.src.data();
    void* to = dst.mutable_data();
    const std::size_t bytes = static_cast<std::size_t>(c.src.nbytes());
    keep.push_back(c.src);
    keep.push_back(dst);
    queue.post([from, to, bytes] { std::memcpy(to, from, bytes); });
  }
}

// The deferred copies that no mapping task took, as tasks of their own.
void copy_rest(Deferred& deferred, std::vector<py::object>& keep, core::JobGroup& queue) {
  for (CopyTarget& t : deferred) {
    keep.push_back(t.src);
    keep.push_back(t.dst);
    if (t.taken) continue;
    const void* from = t.src.data();
    void* to = t.dst.mutable_data();
    const std::size_t bytes = static_cast<std::size_t>(t.src.nbytes());
    queue.post([from, to, bytes] { std::memcpy(to, from, bytes); });
  }
}

// The first `count` WOE columns written into `frame` in one step (one float64
// block); a frame with nested column labels takes them one by one, where
// pandas places each flat name among its tuples.
void write_woe(py::handle frame, const std::vector<Planned>& planned, py::array rows,
               std::size_t count) {
  std::vector<py::object> names;
  for (std::size_t i = 0; i < count; ++i) names.push_back(planned[i].name);
  if (frame.attr("columns").attr("nlevels").cast<int>() == 1) {
    bridge::put_columns(frame, names, rows[py::slice(0, static_cast<py::ssize_t>(count), 1)]);
    return;
  }
  // (a frame about to pass pandas' fragmentation threshold joined before each,
  // and the WOE columns joined into one block at the end; all of them or none)
  bridge::all_or_none(frame, [&] {
    for (std::size_t i = 0; i < count; ++i) {
      bridge::join_if_fragmented(frame, 1);
      set_col(frame, names[i], rows[py::int_(i)]);
    }
    bridge::consolidate(frame);
  });
}

// One feature after another on the frame as it is being written: for a
// feature that reads a column an earlier feature writes.
void write_in_turn(py::handle self, py::handle frame, const py::dict& results,
                   const py::str& suffix) {
  for (auto [feat, rec] : results) {
    if (!frame.attr("columns").attr("__contains__")(feat).cast<bool>()) {
      log_line("  [WARN] '" + bridge::py_str(feat) + "' 不在 data 中，跳过");
      continue;
    }
    std::vector<py::object> keep;
    const core::RunInline at_once;  // each task runs as it is posted
    core::JobGroup inline_queue;
    py::array_t<double> out(static_cast<py::ssize_t>(py_len(frame)));
    feature_woe(self, frame, feat, rec, out, keep, inline_queue);
    bridge::join_if_fragmented(frame, 1);
    set_col(frame, woe_col_of(feat, suffix), out);
  }
  // The columns added one by one end as one block per dtype.
  bridge::consolidate(frame);
}

// The same, all of the columns or none written.
py::object apply_in_turn(py::handle self, py::object frame, py::dict results,
                         const py::str& suffix) {
  bridge::all_or_none(frame, [&] { write_in_turn(self, frame, results, suffix); });
  return frame;
}

py::object apply_woe(py::object self, py::object data, py::object suffix_obj,
                     py::object inplace_obj) {
  py::str suffix = bridge::arg_str("suffix", suffix_obj);
  bridge::arg_frame("data", data);
  bool inplace = bridge::arg_bool(inplace_obj);
  check_fitted(self);
  // one state for the whole call, whatever another thread fits meanwhile
  py::dict results = snapshot_results(self);
  // A feature whose column name is repeated is refused before any column is
  // written (in place included).
  for (auto [feat, rec] : results) require_one_column(data, feat);
  // A numeric feature whose column holds dates or text is refused before any
  // column is written.
  py::object data_columns = data.attr("columns");
  for (auto [feat, rec] : results) {
    if (truthy(dict_get(rec, s("is_categorical"), py::none()))) continue;
    if (data_columns.attr("__contains__")(feat).cast<bool>()) require_numeric_feature(data, feat);
  }
  py::handle pd = bridge::pandas();
  py::handle np = bridge::numpy();
  // The copy is built natively for a plain DataFrame with unique flat column
  // labels; anything else (a subclass, repeated or nested labels) is copied
  // by pandas first.
  const bool build = !inplace &&
                     Py_TYPE(data.ptr()) ==
                         reinterpret_cast<PyTypeObject*>(pd.attr("DataFrame").ptr()) &&
                     data.attr("columns").attr("is_unique").cast<bool>() &&
                     data.attr("columns").attr("nlevels").cast<int>() == 1;
  py::object frame = inplace || build ? data : data.attr("copy")();
  py::object columns = frame.attr("columns");
  if (reads_written_column(results, columns, suffix)) {
    return apply_in_turn(self, build ? data.attr("copy")() : frame, results, suffix);
  }
  std::vector<Planned> planned = present_features(results, columns, suffix);
  const auto n_rows = static_cast<py::ssize_t>(py_len(frame));
  std::vector<py::object> keep;
  if (build) {
    Deferred deferred;
    bridge::BlockAssembly blocks;
    // The copy's blocks: a WOE column of an existing name takes its place.
    std::vector<py::object> names;
    for (const Planned& p : planned) names.push_back(p.name);
    std::vector<std::vector<std::int64_t>> pos;
    py::object result_columns = bridge::columns_with(columns.attr("view")(), names, pos);
    std::vector<bool> skip(py::len(columns), false);
    std::vector<std::optional<std::size_t>> woe_slot(planned.size());
    py::set numeric;
    for (std::size_t i = 0; i < planned.size(); ++i) {
      if (!truthy(dict_get(planned[i].rec, s("is_categorical"), py::none())))
        numeric.add(planned[i].feat);
      if (pos[i].empty()) continue;  // a name written again by a later feature
      if (static_cast<std::size_t>(pos[i][0]) < skip.size()) skip[pos[i][0]] = true;
      woe_slot[i] = blocks.add_numpy(np.attr("dtype")("float64"), pos[i][0]);
    }
    std::vector<ColumnCopy> copies = register_copies(data, skip, blocks);
    blocks.allocate(static_cast<std::size_t>(n_rows));
    std::vector<py::array_t<double>> out;  // each feature's WOE row
    for (std::size_t i = 0; i < planned.size(); ++i) {
      out.push_back(woe_slot[i] ? py::array_t<double>(blocks.row(*woe_slot[i]))
                                : py::array_t<double>(n_rows));
    }
    // a small frame's tasks run at once as they are posted
    std::optional<core::RunInline> at_once;
    if (!worth_threads(frame)) at_once.emplace();
    core::JobGroup queue;
    try {
      post_copies(copies, blocks, numeric, keep, queue, deferred);
      for (std::size_t i = 0; i < planned.size(); ++i) {
        feature_woe(self, frame, planned[i].feat, planned[i].rec, out[i], keep, queue, &deferred);
      }
      copy_rest(deferred, keep, queue);
    } catch (core::ForcedUnwind&) {
      throw;  // the thread is being ended without the GIL: no Python call here
    } catch (...) {
      for (CopyTarget& t : deferred) keep.push_back(t.src);
      {
        orvane::bridge::ReleaseGil nogil;
        queue.wait();
      }
      throw;
    }
    {
      // The tasks touch no Python object: plain buffers only.
      orvane::bridge::ReleaseGil nogil;
      queue.wait();
    }
    py::object made = blocks.frame(data.attr("index").attr("view")(), result_columns);
    return made.attr("__finalize__")(data, py::arg("method") = "copy");
  }

  // In place, or on pandas' copy: the WOE columns as rows of one block.
  py::object woe_rows = np.attr("empty")(py::make_tuple(planned.size(), n_rows),
                                         py::arg("dtype") = "float64");
  std::size_t done = 0;
  std::optional<core::RunInline> at_once;
  if (!worth_threads(frame)) at_once.emplace();
  core::JobGroup queue;
  try {
    for (; done < planned.size(); ++done) {
      py::array_t<double> row = woe_rows.attr("__getitem__")(done);
      feature_woe(self, frame, planned[done].feat, planned[done].rec, row, keep, queue);
    }
  } catch (core::ForcedUnwind&) {
    throw;  // the thread is being ended without the GIL: no Python call here
  } catch (...) {
    {
      orvane::bridge::ReleaseGil nogil;
      queue.wait();
    }
    // In place, the features before the failing one keep their columns.
    if (inplace) write_woe(frame, planned, woe_rows, done);
    throw;
  }
  {
    // The tasks touch no Python object: plain buffers only.
    orvane::bridge::ReleaseGil nogil;
    queue.wait();
  }
  keep.clear();
  write_woe(frame, planned, woe_rows, planned.size());
  return frame;
}

}  // namespace

constexpr const char* kApplyWoeDoc =
    R"doc(把每个已拟合特征的原始值映射为所在箱的 WOE，新增列名为特征名 + suffix。

数值特征：缺失值取 [Missing] 箱的 WOE（无此箱时取 missing_woe）；特殊值取其特殊箱的
WOE；其余值取所在区间（edges 两端加 -inf、+inf，左开右闭）的 WOE，该箱无表行时取
missing_woe。类别特征：取类别所在箱（含合并箱的各成员）的 WOE，缺失值取 [Missing] 箱的
WOE（无此箱时取 missing_woe），拟合时未见的类别取 missing_woe。由 load_woe_bins 载入的
记录带自己的 missing_woe 时以其为准。

缺失值与 fit 的判定一致（pandas 的 isna）：None、NaN、各种精度与时区的 NaT、可空类型
（Int64、Float64、boolean、string）的 pd.NA、category 列的缺失，均取 [Missing] 箱的 WOE。

切点是训练数据的插值分位数，不一定是训练中出现过的值：在取值为计数（整数）的特征上，
一个区间可能不含任何整数、没有任何训练行（例如切点 2 与 2.5 之间的 (2, 2.5]）。
这样的箱在 woe_table 中没有表行，新数据中落入其中的值（如 2.3）取 missing_woe。

Parameters
----------
data : pandas.DataFrame
    含原始特征列的数据；缺少的特征跳过（记录 INFO 日志）
suffix : str, default "_woe"
    新列名的后缀：列名为特征名 + suffix，已有同名列被覆盖
inplace : bool, default False
    False 时在 data 的副本上新增列，data 不变；True 时直接在 data 上新增

Returns
-------
pandas.DataFrame
    data 的副本（inplace=True 时为 data 本身）：原有列不变，每个已拟合且在 data 中的
    特征多一列 float 型 "<特征名><suffix>"

Raises
------
RuntimeError
    未拟合（fit 或 load_woe_bins 之前）
TypeError
    suffix 不是 str；data 不是 pandas.DataFrame；数值特征的列不含数（日期、时间差、文本等，
    或 object 列中既非数也非特殊值的文本），信息与 fit 相同："variable 'x' is not numeric
    (dtype ...)"
ValueError
    某个已拟合特征的列名在 data 中重复（一个特征须恰为一列）；在写入任何列之前

Notes
-----
副作用：inplace=True 时在 data 上新增（或覆盖）"<特征名><suffix>" 列；否则 data 不变。
)doc";

bool add_apply_member(bridge::ClassBuilder& cb, std::string_view name) {
  if (name != "apply_woe") return false;
  cb.method("apply_woe", &apply_woe, py::arg("self"), py::arg("data"), py::arg("suffix") = "_woe",
            py::arg("inplace") = false, kApplyWoeDoc,
            bridge::Roles{"data: frame inout", "suffix: typed str", "inplace: flag"});
  return true;
}

}  // namespace orvane::woe::refine
