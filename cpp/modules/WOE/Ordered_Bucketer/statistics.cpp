// Special-value split, bin statistics, NormalBinTable / SpecialBinTable and
// the monotonicity test. Numeric columns are binned natively; other column
// types go through the same pandas operations the tables are defined by.
#include "bridge/runtime/gil.hpp"
#include "fitting.hpp"

#include <cmath>
#include <limits>

namespace orvane::woe::fitting {

namespace br = orvane::bridge;

namespace {

// Divides a feature's rows into special groups and ordinary rows, counts bad and good per bin and
// builds the tables from the counts. split_special comes first; compute_woe_table then bins
// ordinary rows by the edges, and compute_sv_table makes one row per special group. Both send
// their counts through bin_stats_py and stats_dict, so their statistics are worked out alike.
// compute_woe_table counts on plain arrays when the column types allow and otherwise through
// pandas, and the two ways have to agree on bins and totals. The names here must match the keys
// stats_dict writes.
constexpr const char* kStatKeys[] = {"n",       "bad",      "good", "bad_rate",
                                     "pct_bad", "pct_good", "woe",  "iv"};

py::object pyint_trunc(double v) {
  PyObject* r = PyLong_FromDouble(v);  // int(v): truncation, errors for inf/nan
  if (!r) throw py::error_already_set();
  return py::reinterpret_steal<py::object>(r);
}

// numpy dtype kind of a column ('i', 'u', 'f', 'b', 'O', ...); '?' for
// extension dtypes, which take the pandas path.
char dtype_kind(py::handle series) {
  py::object dt = series.attr("dtype");
  if (!py::isinstance(dt, br::numpy().attr("dtype"))) return '?';
  return dt.attr("kind").cast<std::string>()[0];
}

// B and G of a row selection through pandas: sum of the target, rows with target 0.
std::pair<double, double> target_bg(py::handle rows, py::handle target_col) {
  // A missing target is skipped by the sum and does not equal 0, so such a row counts towards a
  // bin's n but towards neither B nor G: targets 1, 0 and NaN give B 1, G 1 in a bin of 3 rows.
  py::object t = rows[target_col];
  double b = py::float_(t.attr("sum")()).cast<double>();
  double g = py::float_(t.attr("__eq__")(0).attr("sum")()).cast<double>();
  return {b, g};
}

py::tuple woe_table_from_rows(const py::list& records) {
  py::object table = records_frame(records, normal_table_columns());
  return py::make_tuple(table, table_iv(table));
}

// The literal pandas path of _compute_woe_table.
py::tuple compute_woe_table_pandas(const Settings& st, py::handle df, py::handle feat,
                                   const py::list& edges) {
  py::handle np = br::numpy();
  py::list two;
  two.append(feat);
  two.append(st.target_col);
  py::object sub = df[two];
  // Only a missing feature removes a row; one whose target is missing stays and counts in n.
  sub = sub.attr("dropna")(py::arg("subset") = py::list(py::make_tuple(feat)));
  const auto n = py::len(sub);
  py::object bins;
  // Without edges there is nothing to cut, so all rows share bin 0.
  if (n == 0 || py::len(edges) == 0) {
    bins = np.attr("zeros")(n);
  } else {
    // Infinite outer edges let the end bins take whatever lies beyond the given edges: [10, 20]
    // gives (-inf, 10], (10, 20] and (20, inf], numbered 0 to 2. With right=True the value 10
    // falls in bin 0. A value of -inf is in no interval, since the first one is open on the left.
    py::list b;
    b.append(-std::numeric_limits<double>::infinity());
    for (py::handle e : edges) b.append(e);
    b.append(std::numeric_limits<double>::infinity());
    bins = br::pandas()
               .attr("cut")(sub[feat], py::arg("bins") = b, py::arg("labels") = false,
                            py::arg("right") = true)
               .attr("to_numpy")(py::arg("dtype") = "float64",
                                 py::arg("na_value") = np.attr("nan"));
  }
  // Totals are taken before rows without a bin are passed over, so a -inf row still counts in the
  // denominators; the native path does the same.
  auto [tb, tg] = target_bg(sub, st.target_col);
  // unique sorts, so the records come out in ascending bin order, and a bin without rows does not
  // appear.
  py::object uniq = np.attr("unique")(bins);
  py::list records;
  for (py::handle u : uniq) {
    double bv = u.cast<double>();
    if (std::isnan(bv)) continue;
    py::object rows = sub[bins.attr("__eq__")(u)];
    auto [b, g] = target_bg(rows, st.target_col);
    records.append(
        stats_dict(bin_stats_py(static_cast<std::int64_t>(py::len(rows)), b, g, tb, tg, st.eps),
                   static_cast<long>(bv)));
  }
  return woe_table_from_rows(records);
}

}  // namespace

py::list normal_table_columns() {
  py::list c;
  c.append("bin");
  for (const char* k : kStatKeys) c.append(k);
  return c;
}

// The statistic columns come from the same array as in normal_table_columns, so a change there
// reaches both layouts.
py::list categorical_table_columns() {
  py::list c;
  c.append("bin");
  c.append("cat_value");
  c.append("bin_label");
  for (const char* k : kStatKeys) c.append(k);
  return c;
}

// Naming the columns fixes their order and keeps them on an empty table, so later lookups by name
// still work.
py::object records_frame(const py::list& records, const py::list& cols) {
  py::handle pd = br::pandas();
  if (py::len(records) == 0) return pd.attr("DataFrame")(py::arg("columns") = cols);
  return pd.attr("DataFrame")(records, py::arg("columns") = cols);
}

// An empty table returns 0 before the lookup, so it need not have an iv column.
double table_iv(py::handle table) {
  if (py::len(table) == 0) return 0.0;
  return py::float_(table["iv"].attr("sum")()).cast<double>();
}

// Uses Python's own round, so the result is the one Python code would get: 0.12345678 gives
// 0.123457.
double round6(double x) { return br::builtins().attr("round")(py::float_(x), 6).cast<double>(); }

// Turns the native errors into the ValueError and ZeroDivisionError that the same arithmetic
// raises in Python, so callers see one kind of failure from both paths.
mono::BinStats bin_stats_py(std::int64_t n, double b, double g, double tb, double tg, double eps) {
  try {
    return mono::bin_stats(n, b, g, tb, tg, eps);
  } catch (const mono::MathDomainError&) {
    br::raise_value_error("math domain error");
  } catch (const mono::ZeroDivision& e) {
    br::raise(PyExc_ZeroDivisionError, e.what());
  }
}

// bin is left out for special groups and single bins, which have no number. A fractional bad of
// 2.5 is stored as 2, while the rates are taken from s as they are.
py::dict stats_dict(const mono::BinStats& s, std::optional<long> bin) {
  py::dict d;
  if (bin) d["bin"] = py::int_(*bin);
  d["n"] = py::int_(s.n);
  d["bad"] = pyint_trunc(s.bad);
  d["good"] = pyint_trunc(s.good);
  d["bad_rate"] = py::float_(s.bad_rate);
  d["pct_bad"] = py::float_(s.pct_bad);
  d["pct_good"] = py::float_(s.pct_good);
  d["woe"] = py::float_(s.woe);
  d["iv"] = py::float_(s.iv);
  return d;
}

py::tuple split_special(py::handle, const Settings& st, py::handle df, py::handle feat) {
  // Has to come before the lookup: for a repeated column name pandas returns a frame, and the
  // masks below need a single column.
  require_one_column(df, feat);
  py::handle np = br::numpy();
  py::object col = df[feat];
  py::object keep = np.attr("ones")(py::len(df), py::arg("dtype") = "bool");
  py::dict groups;
  // Missing rows form a group only when the special values include None or NaN; otherwise they are
  // in neither the groups nor the kept rows. For the column 1, NaN, -999, 5 with -999 special,
  // rows 0 and 3 are kept and row 2 is a group; row 1 is a group only with the flag set.
  if (st.sv_has_nan) {
    py::object miss = col.attr("isna")().attr("to_numpy")(py::arg("dtype") = "bool");
    // NaN is not equal to itself, so this entry cannot be found with another NaN; compute_sv_table
    // reaches it by iterating.
    groups[py::float_(std::numeric_limits<double>::quiet_NaN())] = df[miss];
    keep = keep.attr("__and__")(miss.attr("__invert__")());
  } else {
    keep = keep.attr("__and__")(col.attr("notna")().attr("to_numpy")(py::arg("dtype") = "bool"));
  }
  for (py::handle v : st.sv_numeric) {
    // A nullable column compares to <NA> on its missing rows; those rows are
    // in no group and already out of the keep-mask, so <NA> reads as False.
    py::object m = col.attr("__eq__")(v).attr("to_numpy")(py::arg("dtype") = "bool",
                                                          py::arg("na_value") = false);
    // Stored even when no row matches. -999 and -999.0 are the same dict key and select the same
    // rows, so listing both gives one group.
    groups[v] = df[m];
    keep = keep.attr("__and__")(m.attr("__invert__")());
  }
  return py::make_tuple(df[keep], groups);
}

// tb and tg are the caller's totals, not sums over the groups, so the caller chooses what the
// shares refer to.
py::object compute_sv_table(py::handle, const Settings& st, py::handle groups, double tb,
                            double tg) {
  py::list records;
  for (auto item : py::reinterpret_borrow<py::dict>(groups)) {
    py::handle rows = item.second;
    // A value that occurs in no row gets no table row.
    if (py::len(rows) == 0) continue;
    auto [b, g] = target_bg(rows, st.target_col);
    py::dict d = stats_dict(
        bin_stats_py(static_cast<std::int64_t>(py::len(rows)), b, g, tb, tg, st.eps));
    d["bin_label"] = py::str(sv_label(item.first));
    // The raw value is kept beside its label, because the text alone does not tell the number -999
    // from the string "-999".
    d["sv"] = item.first;
    records.append(d);
  }
  // This frame has no columns at all, so readers must check for rows before they ask for a column.
  if (py::len(records) == 0) return br::pandas().attr("DataFrame")();
  return br::pandas().attr("DataFrame")(records);
}

// Takes the native path for plain numeric columns with strictly increasing edges and the pandas
// path for the rest. Both return the table and its total IV.
py::tuple compute_woe_table(const Settings& st, py::handle df, py::handle feat,
                            const py::list& edges) {
  py::object xcol = df[feat];
  py::object ycol = df[st.target_col];
  char xk = dtype_kind(xcol), yk = dtype_kind(ycol);
  // A bool target can be summed natively, but a bool feature goes to pandas.
  bool fast = (xk == 'i' || xk == 'u' || xk == 'f') &&
              (yk == 'i' || yk == 'u' || yk == 'f' || yk == 'b');
  std::vector<double> cuts;
  for (py::handle e : edges) {
    if (!fast) break;
    double v = PyFloat_AsDouble(e.ptr());
    // -1.0 is both a valid edge and the error return, so only a pending Python error tells them
    // apart. That error is cleared before pandas gets its turn.
    if (v == -1.0 && PyErr_Occurred()) {
      br::clear_failure();
      fast = false;
      break;
    }
    // pandas rejects edges that do not strictly increase: let it say so.
    if (std::isnan(v) || (!cuts.empty() && !(cuts.back() < v))) fast = false;
    // An edge that failed the test is added as well, which does no harm: cuts is not used once
    // fast is false.
    cuts.push_back(v);
  }
  if (!fast) return compute_woe_table_pandas(st, df, feat, edges);

  br::DoubleColumn x = br::as_double_column(xcol);
  br::DoubleColumn y = br::as_double_column(ycol);
  // One interval more than there are edges: [10, 20] needs three counters, and no edges need one.
  std::vector<mono::Counts> counts(cuts.size() + 1);
  double tb = 0.0, tg = 0.0;
  {
    // The block touches no Python object. It has to end before the records are built, since that
    // needs the GIL again.
    orvane::bridge::ReleaseGil nogil;  // plain arrays from here on
    for (std::size_t i = 0; i < x.size; ++i) {
      double xv = x.data[i];
      // Takes the place of dropna: rows with a missing feature count in neither bins nor totals.
      if (std::isnan(xv)) continue;
      double yv = y.data[i];
      // A NaN target adds nothing here and fails the test for 0 below, as in target_bg.
      if (!std::isnan(yv)) tb += yv;
      if (yv == 0.0) tg += 1.0;
      // Must stay after the totals: pandas puts -inf in no bin but still counts it in them.
      // Without edges there is no cut, and -inf belongs to bin 0 like the rest.
      if (xv == -std::numeric_limits<double>::infinity() && !cuts.empty()) continue;
      counts[mono::interval_of(cuts, xv)].add(yv);
    }
  }
  py::list records;
  for (std::size_t k = 0; k < counts.size(); ++k) {
    const auto& c = counts[k];
    // Bins keep their interval number when an empty one is skipped: counts of 5, 0 and 3 give bins
    // 0 and 2, as unique does on the pandas path.
    if (c.n == 0) continue;
    records.append(
        stats_dict(bin_stats_py(c.n, c.bad, c.good, tb, tg, st.eps), static_cast<long>(k)));
  }
  return woe_table_from_rows(records);
}

// Checks both directions in one pass and stops once both have failed. Ties fit either direction,
// so 1, 1, 2 is monotone; 1, 3, 2 is not. NaN fails both comparisons, so one NaN among two or more
// values gives false. Items are fetched as seq[0], seq[1] and so on, so a pandas Series needs
// labels 0 to n - 1.
bool is_monotone_py(py::handle seq) {
  const auto n = py::len(seq);
  if (n < 2) return true;
  bool up = true, down = true;
  py::object prev = seq[py::int_(0)];
  for (std::size_t i = 1; i < n && (up || down); ++i) {
    py::object cur = seq[py::int_(i)];
    if (up && !(prev <= cur)) up = false;
    if (down && !(prev >= cur)) down = false;
    prev = cur;
  }
  return up || down;
}

// The Python wrappers check argument types, read the settings afresh and pass the frame through
// columns_nan_as_missing before calling the functions above. False tells the caller to try the
// next group.
bool add_statistics_member(bridge::ClassBuilder& cb, std::string_view name) {
  if (name == "_split_special") {
    cb.method(
        "_split_special",
        [](py::object self, py::object df, py::object feat) {
          br::arg_str("feat", feat);
          return split_special(self, read_settings(self), columns_nan_as_missing(df, {feat}), feat);
        },
        py::doc(member_doc("_split_special")), py::arg("self"), py::arg("df"), py::arg("feat"));
  } else if (name == "_compute_woe_single_bin") {
    cb.method(
        "_compute_woe_single_bin",
        [](py::object self, py::object sub, py::object total_bad, py::object total_good) {
          double tb = br::arg_float("total_bad", total_bad);
          double tg = br::arg_float("total_good", total_good);
          Settings st = read_settings(self);
          auto [b, g] = target_bg(columns_nan_as_missing(sub, {st.target_col}), st.target_col);
          // n is the number of rows in sub, including those whose target is missing.
          return stats_dict(
              bin_stats_py(static_cast<std::int64_t>(py::len(sub)), b, g, tb, tg, st.eps));
        },
        py::doc(member_doc("_compute_woe_single_bin")), py::arg("self"), py::arg("sub"),
        py::arg("total_bad"), py::arg("total_good"));
  } else if (name == "_compute_woe_table") {
    cb.method(
        "_compute_woe_table",
        [](py::object self, py::object df, py::object feat, py::object edges) {
          br::arg_str("feat", feat);
          py::list e = br::arg_list("edges", edges);
          Settings st = read_settings(self);
          return compute_woe_table(st, columns_nan_as_missing(df, {feat, st.target_col}), feat, e);
        },
        py::doc(member_doc("_compute_woe_table")), py::arg("self"), py::arg("df"), py::arg("feat"),
        py::arg("edges"));
  } else if (name == "_compute_sv_table") {
    cb.method(
        "_compute_sv_table",
        [](py::object self, py::object sv_groups, py::object total_bad, py::object total_good) {
          py::dict g = br::arg_dict("sv_groups", sv_groups);
          double tb = br::arg_float("total_bad", total_bad);
          double tg = br::arg_float("total_good", total_good);
          return compute_sv_table(self, read_settings(self), g, tb, tg);
        },
        py::doc(member_doc("_compute_sv_table")), py::arg("self"), py::arg("sv_groups"),
        py::arg("total_bad"), py::arg("total_good"));
  } else if (name == "_is_monotone") {
    // Static, since the test uses only its argument and can be called without a binner.
    cb.static_method(
        "_is_monotone", [](py::object woe_values) { return is_monotone_py(woe_values); },
        py::doc(member_doc("_is_monotone")), py::arg("woe_values"));
  } else {
    return false;
  }
  return true;
}

}  // namespace orvane::woe::fitting
