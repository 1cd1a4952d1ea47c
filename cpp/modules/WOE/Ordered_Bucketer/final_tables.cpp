// Read-only views of a fitted or loaded binner: the final bin table of every
// feature, the full edge lists, the IV summary and the one-line repr. The
// tables are small (one row per bin), so they are built with pandas calls,
// which gives them the dtypes the analyst expects.
#include "refine.hpp"
#include "bridge/frames/frame_columns.hpp"

#include <array>
#include <cmath>
#include <limits>
#include <type_traits>

namespace orvane::woe::refine {

namespace {

constexpr std::array<const char*, 14> kFinalColumns = {
    "bin_no", "bin_label", "n",        "bad", "good", "bad_rate", "pct_n",
    "lift",   "pct_bad",   "pct_good", "woe", "iv",   "cumiv",    "is_special"};

// frame[name] as an object, so arithmetic operators apply.
py::object col(py::handle frame, const char* name) { return frame[s(name)]; }

// The special rows of one feature, numbered after the normal bins, with the
// running IV continued from the normal rows.
py::object special_rows(py::handle sv, std::size_t last_normal_no, double running) {
  py::list rows;
  py::list records = sv.attr("to_dict")(s("records"));
  std::size_t i = 0;
  for (py::handle row : records) {
    running += to_double(py::float_(row[s("iv")]));
    py::dict r;
    r["bin_no"] = py::int_(last_normal_no + 1 + i);
    r["bin_label"] = row[s("bin_label")];
    for (const char* c : {"n", "bad", "good"}) r[c] = py::int_(py::object(row[s(c)]));
    for (const char* c : {"bad_rate", "pct_bad", "pct_good", "woe", "iv"}) {
      r[c] = py::float_(py::object(row[s(c)]));
    }
    r["cumiv"] = py::float_(py_round(running, 6));
    r["is_special"] = py::bool_(true);
    rows.append(r);
    ++i;
  }
  return bridge::pandas().attr("DataFrame")(rows);
}

// The normal rows, sorted by bin, numbered and labelled, with the running IV.
py::object normal_rows(py::handle rec, py::handle decimals) {
  py::object normal = rec[s("woe_table")].attr("copy")().attr("sort_values")(s("bin")).attr(
      "reset_index")(py::arg("drop") = true);
  set_col(normal, "bin_no", col(normal, "bin") + py::int_(1));
  if (truthy(dict_get(rec, s("is_categorical"), py::none()))) {
    if (!has_column(normal, "bin_label")) {
      set_col(normal, "bin_label", normal[s("bin")].attr("astype")(bridge::builtins().attr("str")));
    }
  } else {
    // Always relabelled in the binner's current number format. A bin number
    // names an interval of the cut points; when some intervals hold no rows
    // (fewer table rows than intervals) the labels still follow the
    // intervals, so each row's label says which values it holds.
    py::object edges = rec[s("edges")];
    py::object n_bins = rec[s("n_bins")];
    const long long intervals = static_cast<long long>(py_len(edges)) + 1;
    if (bridge::arg_int("n_bins", n_bins) < intervals) n_bins = py::int_(intervals);
    py::list labels;
    for (py::handle b : normal[s("bin")].attr("tolist")()) {
      labels.append(
          bin_label(edges, py::int_(py::reinterpret_borrow<py::object>(b)), n_bins, decimals));
    }
    set_col(normal, "bin_label", labels);
  }
  set_col(normal, "cumiv", normal[s("iv")].attr("cumsum")());
  set_col(normal, "is_special", py::bool_(false));
  return normal;
}

// The normal rows followed by the special rows, when there are any.
py::object with_special_rows(py::handle rec, py::object normal) {
  py::object sv = dict_get(rec, s("sv_table"), py::none());
  if (sv.is_none() || py_len(sv) == 0) return normal;
  std::size_t n_normal = py_len(normal);
  double running = n_normal ? to_double(normal[s("cumiv")].attr("iloc")[py::int_(-1)]) : 0.0;
  // Special bins are numbered after the highest normal bin_no, which is
  // the row count unless some intervals are empty.
  std::size_t first = n_normal;
  if (n_normal) {
    // bin_no follows the table's bin column, which a reloaded table may
    // hold as floats (1.0, 2.0, ...).
    double top = to_double(normal[s("bin_no")].attr("max")());
    if (std::isfinite(top) && top > static_cast<double>(first)) {
      first = static_cast<std::size_t>(top);
    }
  }
  py::object specials = special_rows(sv, first, running);
  return bridge::pandas().attr("concat")(py::make_tuple(normal, specials),
                                         py::arg("ignore_index") = true);
}

// Each row's share of all rows, its repaired counts and bad rate, and its
// lift over the base bad rate (the training frame's when known).
void add_shares_and_lift(py::handle df, double eps, std::optional<double> train_bad_rate) {
  double total = to_double(df[s("n")].attr("sum")());
  double base;
  if (train_bad_rate) {
    base = *train_bad_rate;
  } else {
    double tb = to_double(df[s("bad")].attr("sum")());
    double tg = has_column(df, "good") ? to_double(df[s("good")].attr("sum")()) : 0.0;
    base = tb + tg > 0 ? tb / (tb + tg) : eps;
  }
  if (total > 0) {
    set_col(df, "pct_n", col(df, "n") / py::float_(total));
  } else {
    set_col(df, "pct_n", py::float_(0.0));
  }

  // Counts and rates are repaired before the lift, so a repaired bad rate
  // never stands beside a missing lift.
  if (has_column(df, "good")) set_col(df, "good", df[s("good")].attr("fillna")(0));
  py::object good = has_column(df, "good") ? py::object(df[s("good")]) : py::object(py::int_(0));
  if (!has_column(df, "bad_rate") || truthy(df[s("bad_rate")].attr("isna")().attr("any")())) {
    set_col(df, "bad_rate", col(df, "bad") / (col(df, "bad") + good + py::float_(eps)));
  }

  if (base > 0) {
    std::vector<double> lift;
    for (py::handle r : df[s("bad_rate")].attr("tolist")()) {
      lift.push_back(py_round(to_double(r) / base, 4));
    }
    set_col(df, "lift", bridge::to_numpy(std::move(lift)));
  } else {
    set_col(df, "lift", py::float_(0.0));
  }
}

// Bad and good shares recomputed over the normal rows when the table lacks
// them or holds missing ones.
void repair_bin_shares(py::handle df, double eps) {
  bool redo_shares = !has_column(df, "pct_bad") || !has_column(df, "pct_good") ||
                     truthy(df[s("pct_bad")].attr("isna")().attr("any")()) ||
                     truthy(df[s("pct_good")].attr("isna")().attr("any")());
  if (redo_shares) {
    if (!has_column(df, "pct_bad")) set_col(df, "pct_bad", py::float_(0.0));
    if (!has_column(df, "pct_good")) set_col(df, "pct_good", py::float_(0.0));
    py::object mask = ~df[s("is_special")].attr("astype")(s("bool"));
    py::object loc = df.attr("loc");
    py::object bad = loc[py::make_tuple(mask, s("bad"))];
    py::object goodn = has_column(df, "good") ? py::object(loc[py::make_tuple(mask, s("good"))])
                                              : py::object(bad * py::int_(0));
    double tb = to_double(bad.attr("sum")());
    double tg = to_double(goodn.attr("sum")());
    set_loc(df, py::make_tuple(mask, s("pct_bad")), bad / py::float_(tb + eps));
    set_loc(df, py::make_tuple(mask, s("pct_good")), goodn / py::float_(tg + eps));
  }
}

// ---- the table in one step ----------------------------------------------------
// A numeric feature as fit leaves it (int64 bin and counts, float64 rates and
// shares without a missing value, specials of the same kinds with text labels)
// gets its table from its columns read once and one frame made of its blocks;
// the steps above give the same frame through a dozen pandas calls each, which
// cost more than the fit on a wide binner. Anything else (categorical features, tables
// written back by load_woe_bins with other dtypes, missing rates) takes them.

constexpr std::array<const char*, 3> kCountColumns = {"n", "bad", "good"};
constexpr std::array<const char*, 5> kRateColumns = {"bad_rate", "pct_bad", "pct_good", "woe",
                                                     "iv"};

// The cells of a column of text, borrowed from `keep`.
struct TextCells {
  py::object keep;
  std::vector<PyObject*> cells;
};

struct TableColumns {
  std::vector<std::vector<std::int64_t>> counts;  // n, bad, good
  std::vector<std::vector<double>> rates;         // bad_rate, pct_bad, pct_good, woe, iv
  std::vector<std::int64_t> bins;                 // bin (normal rows)
  py::list labels;                                // bin_label (special rows)
  std::size_t rows = 0;
};

// The wanted columns of a small frame, each read from the array pandas
// stores it in (no Series, no object copy of the cells): each column must be
// there once, held in a numpy array of exactly the dtype int64 or float64
// (numpy keeps one dtype object per native type, so an extension dtype such
// as Int64 or another byte order differs); bin_label must hold text. Nothing
// when any of that fails or a rate of bad_rate, pct_bad, pct_good is missing.
std::optional<TableColumns> read_columns(py::handle table, bool with_bin, bool with_labels) {
  py::handle np = bridge::numpy();
  // The names (and below the labels) read in place: an object array's cells
  // (or those of the str dtype kept in Python objects) as they stand, the texts of pandas 3's
  // Arrow-backed str array as one list made by Arrow (its to_numpy costs three times as much).
  py::handle arrow_strings = bridge::pandas().attr("arrays").attr("ArrowStringArray");
  auto objects = [&](py::handle values) -> std::optional<TextCells> {
    TextCells t;
    // (an object array, or the str dtype kept in Python objects: its objects)
    if (py::object cells = bridge::text_objects(values)) {
      auto a = py::reinterpret_borrow<py::array>(cells);
      const auto* base = static_cast<const char*>(a.data());
      for (py::ssize_t i = 0; i < a.shape(0); ++i) {
        t.cells.push_back(*reinterpret_cast<PyObject* const*>(base + i * a.strides(0)));
      }
      t.keep = a;
    } else if (py::isinstance(values, arrow_strings)) {
      py::list texts = values.attr("__arrow_array__")().attr("to_pylist")();
      for (py::handle x : texts) t.cells.push_back(x.ptr());
      t.keep = texts;
    } else {
      return std::nullopt;
    }
    return t;
  };
  auto names = objects(bridge::held_values(table.attr("columns")));
  if (!names) return std::nullopt;
  const auto n_cols = names->cells.size();
  auto position = [&](const char* name) -> std::optional<std::size_t> {
    std::optional<std::size_t> at;
    for (std::size_t c = 0; c < n_cols; ++c) {
      PyObject* o = names->cells[c];
      if (!PyUnicode_Check(o) || PyUnicode_CompareWithASCIIString(o, name) != 0) continue;
      if (at) return std::nullopt;  // a repeated name
      at = c;
    }
    return at;
  };
  // The stored array of a column whose dtype is exactly `dtype`.
  auto stored = [&](const char* name, py::handle dtype) -> std::optional<py::array> {
    auto at = position(name);
    if (!at) return std::nullopt;
    py::object arr = bridge::column_values(table, *at);
    if (!py::isinstance<py::array>(arr)) return std::nullopt;
    auto a = py::reinterpret_borrow<py::array>(arr);
    if (a.ndim() != 1 || a.dtype().ptr() != dtype.ptr()) return std::nullopt;
    return a;
  };
  py::object i64 = np.attr("dtype")("int64"), f64 = np.attr("dtype")("float64");
  TableColumns out;
  out.rows = py_len(table);
  // The values of a column of exactly `dtype`, as T, into v.
  auto read = [&](const char* name, py::handle dtype, auto& v) {
    using T = typename std::decay_t<decltype(v)>::value_type;
    auto a = stored(name, dtype);
    if (!a) return false;
    auto c = py::array_t<T, py::array::c_style>::ensure(*a);
    if (!c || static_cast<std::size_t>(c.size()) != out.rows) return false;
    v.assign(c.data(), c.data() + out.rows);
    return true;
  };
  for (const char* c : kCountColumns) {
    if (!read(c, i64, out.counts.emplace_back())) return std::nullopt;
  }
  for (const char* c : kRateColumns) {
    if (!read(c, f64, out.rates.emplace_back())) return std::nullopt;
  }
  for (std::size_t j = 0; j < 3; ++j) {
    for (double x : out.rates[j]) {
      if (std::isnan(x)) return std::nullopt;
    }
  }
  if (with_bin && !read("bin", i64, out.bins)) return std::nullopt;
  if (with_labels) {
    auto at = position("bin_label");
    if (!at) return std::nullopt;
    auto values = objects(bridge::column_values(table, *at));
    if (!values || values->cells.size() != out.rows) return std::nullopt;
    for (PyObject* l : values->cells) {
      if (!PyUnicode_Check(l)) return std::nullopt;
      out.labels.append(py::reinterpret_borrow<py::object>(l));
    }
  }
  return out;
}

struct DirectInput {
  TableColumns normal, special;
};

// The columns of a feature the one-step table takes, or nothing when the
// feature needs the general steps.
std::optional<DirectInput> direct_input(py::handle rec) {
  if (truthy(dict_get(rec, s("is_categorical"), py::none()))) return std::nullopt;
  // Exact frames only: a subclass may change what copy, sort or concat give.
  py::handle frame_type = bridge::pandas().attr("DataFrame");
  py::object wt = rec[s("woe_table")];
  if (Py_TYPE(wt.ptr()) != reinterpret_cast<PyTypeObject*>(frame_type.ptr()) || py_len(wt) == 0) {
    return std::nullopt;
  }
  DirectInput in;
  auto normal = read_columns(wt, true, false);
  if (!normal) return std::nullopt;
  in.normal = std::move(*normal);
  py::object sv = dict_get(rec, s("sv_table"), py::none());
  if (!sv.is_none() && py_len(sv) > 0) {
    if (Py_TYPE(sv.ptr()) != reinterpret_cast<PyTypeObject*>(frame_type.ptr())) {
      return std::nullopt;
    }
    auto special = read_columns(sv, false, true);
    if (!special) return std::nullopt;
    in.special = std::move(*special);
  }
  return in;
}

// The columns of one feature's table but bin_label, whose row objects
// direct_rows appends to the call's list of labels.
struct DirectRows {
  std::vector<std::int64_t> bin_no, n, bad, good;
  std::vector<double> bad_rate, pct_n, lift, pct_bad, pct_good, woe, iv, cumiv;
  py::array_t<bool> is_special;
};

DirectRows direct_rows(py::handle rec, const DirectInput& in, py::handle decimals, double eps,
                       std::optional<double> train_bad_rate, py::list& labels) {
  const std::size_t k = in.normal.rows, m = in.special.rows, rows = k + m;
  // Normal rows in bin order, as sort_values("bin") orders them.
  std::vector<std::int64_t> bins_copy(in.normal.bins);
  py::array order = bridge::numpy().attr("argsort")(bridge::to_numpy(std::move(bins_copy)),
                                                    py::arg("kind") = "quicksort");
  auto ord = py::array_t<std::int64_t, py::array::forcecast>::ensure(order);
  const std::int64_t* bin = in.normal.bins.data();
  std::vector<std::size_t> at(k);
  for (std::size_t i = 0; i < k; ++i) at[i] = static_cast<std::size_t>(ord.data()[i]);

  auto count = [&](std::size_t c, std::size_t r) {
    return r < k ? in.normal.counts[c][at[r]] : in.special.counts[c][r - k];
  };
  auto rate = [&](std::size_t c, std::size_t r) {
    return r < k ? in.normal.rates[c][at[r]] : in.special.rates[c][r - k];
  };

  DirectRows out;
  auto& [bin_no, n, bad, good, bad_rate, pct_n, lift, pct_bad, pct_good, woe, iv, cumiv,
         is_special] = out;
  for (auto* v : {&bin_no, &n, &bad, &good}) v->resize(rows);
  for (auto* v : {&bad_rate, &pct_n, &lift, &pct_bad, &pct_good, &woe, &iv, &cumiv})
    v->resize(rows);
  std::vector<std::uint8_t> special(rows, 0);
  for (std::size_t r = 0; r < rows; ++r) {
    n[r] = count(0, r);
    bad[r] = count(1, r);
    good[r] = count(2, r);
    bad_rate[r] = rate(0, r);
    pct_bad[r] = rate(1, r);
    pct_good[r] = rate(2, r);
    woe[r] = rate(3, r);
    iv[r] = rate(4, r);
  }
  // Labels of the intervals, in the binner's current number format, and the
  // running IV: plain over the normal rows, rounded to six places on the
  // special rows that continue it.
  py::object edges = rec[s("edges")];
  py::object n_bins = rec[s("n_bins")];
  const long long intervals = static_cast<long long>(py_len(edges)) + 1;
  if (bridge::arg_int("n_bins", n_bins) < intervals) n_bins = py::int_(intervals);
  double running = 0.0;
  std::int64_t top = 0;
  for (std::size_t r = 0; r < k; ++r) {
    const std::int64_t b = bin[at[r]];
    bin_no[r] = b + 1;
    top = r == 0 ? bin_no[r] : std::max(top, bin_no[r]);
    labels.append(bin_label(edges, py::int_(b), n_bins, decimals));
    // cumsum passes over a missing IV (NaN in its place); the special rows
    // continue from the last normal row's value as it stands.
    if (!std::isnan(iv[r])) running += iv[r];
    cumiv[r] = std::isnan(iv[r]) ? iv[r] : running;
  }
  running = cumiv[k - 1];
  const auto first = std::max(static_cast<std::int64_t>(k), top);
  for (std::size_t r = k; r < rows; ++r) {
    bin_no[r] = first + 1 + static_cast<std::int64_t>(r - k);
    labels.append(in.special.labels[r - k]);
    running += iv[r];
    cumiv[r] = py_round(running, 6);
    special[r] = 1;
  }
  // Shares of all rows and the lift over the base bad rate.
  double total = 0.0, tb = 0.0, tg = 0.0;
  for (std::size_t r = 0; r < rows; ++r) {
    total += static_cast<double>(n[r]);
    tb += static_cast<double>(bad[r]);
    tg += static_cast<double>(good[r]);
  }
  const double base = train_bad_rate ? *train_bad_rate : (tb + tg > 0 ? tb / (tb + tg) : eps);
  for (std::size_t r = 0; r < rows; ++r) {
    pct_n[r] = total > 0 ? static_cast<double>(n[r]) / total : 0.0;
    lift[r] = base > 0 ? py_round(bad_rate[r] / base, 4) : 0.0;
  }
  is_special = py::array_t<bool>(static_cast<py::ssize_t>(rows));
  for (std::size_t r = 0; r < rows; ++r) is_special.mutable_data()[r] = special[r] != 0;
  return out;
}

// One feature's table; `labels` is its bin_label column as pandas stores it.
// `fb` is shared by the tables of one call, which have the same columns.
py::object direct_frame(DirectRows&& t, py::object labels, bridge::FrameBuilder& fb) {
  fb.add("bin_no", std::move(t.bin_no))
      .add_stored("bin_label", std::move(labels))
      .add("n", std::move(t.n))
      .add("bad", std::move(t.bad))
      .add("good", std::move(t.good))
      .add("bad_rate", std::move(t.bad_rate))
      .add("pct_n", std::move(t.pct_n))
      .add("lift", std::move(t.lift))
      .add("pct_bad", std::move(t.pct_bad))
      .add("pct_good", std::move(t.pct_good))
      .add("woe", std::move(t.woe))
      .add("iv", std::move(t.iv))
      .add("cumiv", std::move(t.cumiv))
      .add("is_special", py::object(t.is_special));
  return fb.build_blocks();
}

// The step-by-step table of a feature the one-step table does not take.
py::object general_table(py::handle rec, py::handle decimals, double eps,
                         std::optional<double> train_bad_rate) {
  py::object df = with_special_rows(rec, normal_rows(rec, decimals));
  add_shares_and_lift(df, eps, train_bad_rate);
  repair_bin_shares(df, eps);
  py::list cols;
  for (const char* c : kFinalColumns) {
    if (has_column(df, c)) cols.append(s(c));
  }
  return df[cols];
}

std::optional<double> training_bad_rate(py::handle self) {
  py::object br = bridge::getattr_or(self, "_bad_rate", py::none());
  if (br.is_none()) return std::nullopt;
  double v = to_double(br);
  if (v == 0) return std::nullopt;
  return v;
}

py::dict get_final_bins(py::object self) {
  check_fitted(self);
  py::dict results = snapshot_results(self);
  py::object decimals = self.attr("bin_label_decimals");
  double eps = to_double(self.attr("eps"));
  std::optional<double> base = training_bad_rate(self);
  py::dict out;
  // The one-step tables' bin labels are stored as one column, asked of pandas
  // once, of which each table takes its own rows (a slice: no copy).
  std::vector<std::pair<py::object, DirectRows>> direct;
  py::list labels;
  for (auto [feat, rec] : results) {
    if (auto in = direct_input(rec)) {
      direct.emplace_back(py::reinterpret_borrow<py::object>(feat),
                          direct_rows(rec, *in, decimals, eps, base, labels));
      out[feat] = py::none();  // the table's place, in the binner's order
    } else {
      out[feat] = general_table(rec, decimals, eps, base);
    }
  }
  if (direct.empty()) return out;
  // Every label is text, so pandas stores the whole column as it stores each
  // table's own rows.
  py::object stored = bridge::stored_objects(
      bridge::numpy().attr("array")(labels, py::arg("dtype") = "object"));
  if (stored.is_none()) throw std::logic_error("bin labels taken for other than text");
  bridge::FrameBuilder fb;
  std::size_t at = 0;
  for (auto& [feat, rows] : direct) {
    const std::size_t end = at + rows.bin_no.size();
    out[feat] = direct_frame(std::move(rows), stored[py::slice(at, end, 1)], fb);
    at = end;
  }
  return out;
}

py::dict get_bin_edges(py::object self) {
  check_fitted(self);
  py::dict results = snapshot_results(self);
  const double inf = std::numeric_limits<double>::infinity();
  py::dict out;
  for (auto [feat, rec] : results) {
    if (truthy(dict_get(rec, s("is_categorical"), py::none()))) continue;
    py::list edges;
    edges.append(py::float_(-inf));
    for (py::handle e : rec[s("edges")]) edges.append(py::float_(to_double(e)));
    edges.append(py::float_(inf));
    out[feat] = edges;
  }
  return out;
}

py::object iv_summary(py::object self) {
  check_fitted(self);
  py::dict results = snapshot_results(self);
  py::handle pd = bridge::pandas();
  py::list columns;
  for (const char* c : {"feature", "iv", "n_bins", "n_sv_bins", "is_monotonic", "is_categorical"}) {
    columns.append(s(c));
  }
  py::list rows;
  for (auto [feat, rec] : results) {
    py::object sv = dict_get(rec, s("sv_table"), py::none());
    py::dict r;
    r["feature"] = feat;
    r["iv"] = rec[s("iv")];
    r["n_bins"] = rec[s("n_bins")];
    r["n_sv_bins"] = py::int_(sv.is_none() ? 0 : py_len(sv));
    r["is_monotonic"] = rec[s("is_monotonic")];
    r["is_categorical"] = dict_get(rec, s("is_categorical"), py::bool_(false));
    rows.append(r);
  }
  // An empty binner gives an empty table with the six columns.
  py::object df = pd.attr("DataFrame")(rows, py::arg("columns") = columns);
  return df
      .attr("sort_values")(s("iv"), py::arg("ascending") = false, py::arg("na_position") = "last",
                           py::arg("kind") = "mergesort")
      .attr("reset_index")(py::arg("drop") = true);
}

std::string repr(py::object self) {
  std::string out = "MonotoneWOEBinner(";
  out += truthy(bridge::getattr_or(self, "_is_fitted", py::bool_(false))) ? "fitted" : "not fitted";
  out += ", features=" + std::to_string(py_len(self.attr("feature_cols")));
  out += ", n_init_bins=" + bridge::py_str(self.attr("n_init_bins"));
  py::object sv = self.attr("special_values");
  if (truthy(sv)) out += ", special_values=" + bridge::py_repr(sv);
  py::object cf = self.attr("cate_feats");
  if (truthy(cf)) out += ", cate_feats=" + std::to_string(py_len(cf));
  py::object dec = self.attr("bin_label_decimals");
  if (!dec.is_none()) out += ", bin_label_decimals=" + bridge::py_str(dec);
  return out + ")";
}

}  // namespace

bool add_final_member(bridge::ClassBuilder& cb, std::string_view name) {
  if (name == "get_final_bins") {
    cb.method("get_final_bins", &get_final_bins, py::arg("self"),
              R"doc(每个特征的最终分箱表：普通箱在前、特殊值与缺失箱在后，含 pct_n、lift、cumiv。

每次调用都由 _results 重新生成新的表；可原样交给 load_woe_bins 重新载入。

Returns
-------
dict of str to pandas.DataFrame
    特征名 → 分箱表（顺序同 _results），每箱一行，列依次为：bin_no（从 1 起，特殊箱接在
    普通箱之后）、bin_label（数值箱为区间，如 "(-∞, 25]"、"(25, 40]"、"(40, +∞)"；
    类别箱为类别文本，合并箱以 " | " 连接；特殊箱为 "[sv=<值>]" 或 "[Missing]"）、
    n、bad、good、bad_rate、pct_n（占全部行的比例）、lift（bad_rate / 整体坏率，
    4 位小数）、pct_bad、pct_good、woe、iv、cumiv（iv 的累计和，6 位小数）、
    is_special（特殊箱与缺失箱为 True）

Raises
------
RuntimeError
    未拟合（fit 或 load_woe_bins 之前）
)doc");
  } else if (name == "get_bin_edges") {
    cb.method("get_bin_edges", &get_bin_edges, py::arg("self"),
              R"doc(数值特征的完整切点列表：-inf、内部切点、+inf（左开右闭）。

Returns
-------
dict of str to list of float
    数值特征名 → [-inf, 内部切点（升序）…, +inf]；类别特征不列出。区间为左开右闭，
    可直接用于 ``pandas.cut(x, edges)``

Raises
------
RuntimeError
    未拟合（fit 或 load_woe_bins 之前）
)doc");
  } else if (name == "iv_summary") {
    cb.readonly_property("iv_summary", &iv_summary, R"doc(每个特征一行的 IV 汇总，按 IV 降序。

pandas.DataFrame，列为 feature、iv、n_bins（普通箱数）、n_sv_bins（特殊与缺失箱数）、
is_monotonic、is_categorical，索引从 0 重新编号。未拟合时读取抛出 RuntimeError。
)doc");
  } else if (name == "__repr__") {
    cb.method("__repr__", &repr, py::arg("self"));
  } else {
    return false;
  }
  return true;
}

}  // namespace orvane::woe::refine
