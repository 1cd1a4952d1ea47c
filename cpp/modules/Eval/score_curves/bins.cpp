// Bin summary tables: the per-bin table of a score, computed natively and
// made a frame (what every bin table of the module is built from), `__agg`,
// and the equal-width bins between power-of-ten bounds.
//
// Rows are aggregated natively (core/bin_summary.hpp) with pandas' grouping
// rules: keys sorted, every category of a categorical label kept (with
// groups: every group x category pair), compensated sums in row order, NaN
// skipped.
#include "bridge/runtime/gil.hpp"
#include "bridge/door/roles.hpp"
#include "bridge/frames/factorize.hpp"
#include "core/bin_summary.hpp"
#include "bin_table.hpp"

#include <algorithm>
#include <memory>
#include <string>
#include <utility>

namespace orvane::score_curves {

namespace {

const char* kNoScoreRange =
    "calc_equid_dist: the scores give no range to cut into equal-width bins (no finite score, "
    "or every finite score is 0)";

std::vector<std::int32_t> codes_from(py::handle arr) {
  py::object a = br::numpy().attr("asarray")(arr, py::arg("dtype") = "int32");
  auto buf = py::array_t<std::int32_t, py::array::c_style | py::array::forcecast>::ensure(a);
  return std::vector<std::int32_t>(buf.data(), buf.data() + buf.size());
}

// pandas.factorize(values, sort=True): sorted distinct values, -1 for missing.
Groups factorize_sorted(py::handle values) {
  py::handle pd = br::pandas();
  py::object v = py::reinterpret_borrow<py::object>(values);
  if (!py::isinstance(v, pd.attr("Series")) && !py::isinstance(v, pd.attr("Index")) &&
      !py::isinstance(v, br::numpy().attr("ndarray")) &&
      !py::isinstance(v, pd.attr("api").attr("extensions").attr("ExtensionArray")))
    v = pd.attr("Series")(v);  // a plain sequence, typed as pandas types it
  br::Factorized f = br::factorize(v, {.sort = true});
  return Groups{std::move(f.codes), f.count, std::move(f.uniques)};
}

}  // namespace

bool whole_sum(const double* v, std::size_t n, double& sum) {
  bool integral = true;
  double s = 0.0;
  for (std::size_t i = 0; i < n; ++i) {
    if (std::isnan(v[i])) {
      sum = kNaN;
      return true;
    }
    if (v[i] != std::floor(v[i]) || std::fabs(v[i]) > 9.0e15) integral = false;
    s += v[i];
  }
  sum = s;
  return integral;
}

double python_sum(const Numeric& t) {
  double s = 0.0;
  bool native;
  {
    orvane::bridge::ReleaseGil release;  // t.array keeps the values alive
    native = whole_sum(t.data, t.size, s);
  }
  if (native) return s;
  return py::float_(br::builtins().attr("sum")(t.array.attr("tolist")())).cast<double>();
}

BinRows bin_rows(const Numeric& t, const Numeric& s, const Labels& labels, const Groups* groups,
                 double total_true, const double* lift_base) {
  const std::size_t n_rows = t.size;
  const std::size_t n_groups = groups ? groups->count : 1;
  std::vector<core::CellStats> cells = core::aggregate_cells(
      n_rows, labels.codes.data(), groups ? groups->codes.data() : nullptr, labels.count, n_groups,
      t.data, s.data, t.is_int, s.is_int);
  // rows of the table: group-major, labels in order
  std::vector<std::int64_t> out_group, out_label;
  std::vector<const core::CellStats*> out_cell;
  for (std::size_t g = 0; g < n_groups; ++g) {
    for (std::size_t b = 0; b < labels.count; ++b) {
      const core::CellStats& c = cells[g * labels.count + b];
      if (!labels.categorical && c.rows == 0) continue;
      out_group.push_back(static_cast<std::int64_t>(g));
      out_label.push_back(static_cast<std::int64_t>(b));
      out_cell.push_back(&c);
    }
  }
  const std::size_t k = out_cell.size();
  const double N = static_cast<double>(n_rows);
  BinRows rows;
  rows.resize(k);
  // the columns being filled, by their short names
  auto& min_s = rows.min_s;
  auto& max_s = rows.max_s;
  auto& prop = rows.prop;
  auto& sum_t = rows.sum_t;
  auto& sum_s = rows.sum_s;
  auto& avg_t = rows.avg_t;
  auto& avg_s = rows.avg_s;
  auto& cap = rows.cap;
  auto& cum_prop = rows.cum_prop;
  auto& cum_t = rows.cum_t;
  auto& cum_s = rows.cum_s;
  auto& cavg_t = rows.cavg_t;
  auto& cavg_s = rows.cavg_s;
  auto& lift = rows.lift;
  auto& gain = rows.gain;
  auto& n = rows.n;
  auto& cum_n = rows.cum_n;
  auto& isum_t = rows.isum_t;
  auto& isum_s = rows.isum_s;
  auto& icum_t = rows.icum_t;
  auto& icum_s = rows.icum_s;
  auto& imin = rows.imin;
  auto& imax = rows.imax;
  bool& score_int_ok = rows.score_int_ok;
  score_int_ok = s.is_int;
  for (std::size_t r = 0; r < k; ++r) {
    const core::CellStats& c = *out_cell[r];
    const bool restart = r == 0 || out_group[r] != out_group[r - 1];
    min_s[r] = c.min_score;
    max_s[r] = c.max_score;
    if (c.n_score == 0) score_int_ok = false;
    imin[r] = static_cast<std::int64_t>(c.n_score ? c.min_score : 0);
    imax[r] = static_cast<std::int64_t>(c.n_score ? c.max_score : 0);
    n[r] = c.n_true;
    prop[r] = n_rows ? static_cast<double>(c.n_true) / N : kNaN;
    sum_t[r] = t.is_int ? static_cast<double>(c.isum_true) : c.sum_true.sum;
    sum_s[r] = s.is_int ? static_cast<double>(c.isum_score) : c.sum_score.sum;
    isum_t[r] = c.isum_true;
    isum_s[r] = c.isum_score;
    avg_t[r] = c.n_true ? c.sum_true.sum / static_cast<double>(c.n_true) : kNaN;
    avg_s[r] = c.n_score ? c.sum_score.sum / static_cast<double>(c.n_score) : kNaN;
    // shares of nothing are NaN, not a division error
    cap[r] = total_true == 0 ? kNaN : sum_t[r] / total_true;
    cum_n[r] = n[r] + (restart ? 0 : cum_n[r - 1]);
    cum_prop[r] = restart ? prop[r] : cum_prop[r - 1] + prop[r];
    cum_t[r] = restart ? sum_t[r] : cum_t[r - 1] + sum_t[r];
    cum_s[r] = restart ? sum_s[r] : cum_s[r - 1] + sum_s[r];
    icum_t[r] = core::wrapping_add(isum_t[r], restart ? 0 : icum_t[r - 1]);
    icum_s[r] = core::wrapping_add(isum_s[r], restart ? 0 : icum_s[r - 1]);
    const double cn = static_cast<double>(cum_n[r]);
    if (t.is_int) cum_t[r] = static_cast<double>(icum_t[r]);
    if (s.is_int) cum_s[r] = static_cast<double>(icum_s[r]);
    cavg_t[r] = cum_n[r] > 0 ? cum_t[r] / cn : kNaN;
    cavg_s[r] = cum_n[r] > 0 ? cum_s[r] / cn : kNaN;
  }
  rows.with_lift = lift_base != nullptr;
  if (lift_base) {
    // lift = cumavg_true / the target's mean; gain = the running sum of
    // capture_rate as pandas' cumsum gives it (a missing share stays missing
    // and adds nothing)
    lift.resize(k);
    gain.resize(k);
    for (std::size_t r = 0; r < k; ++r) {
      lift[r] = cavg_t[r] / *lift_base;
      const double v = std::isnan(cap[r]) ? 0.0 : cap[r];
      const double run = r == 0 ? v : gain[r - 1] + v;
      gain[r] = run;
    }
    for (std::size_t r = 0; r < k; ++r)
      if (std::isnan(cap[r])) gain[r] = kNaN;
  }
  rows.out_group = std::move(out_group);
  rows.out_label = std::move(out_label);
  return rows;
}

py::object bin_frame(BinRows&& rows, bool t_is_int, bool s_is_int, const Labels& labels,
                     const Groups* groups) {
  br::FrameBuilder fb;
  if (groups)
    fb.add("y_group", groups->uniques.attr("take")(np_array_i64(std::move(rows.out_group))));
  py::object label_codes = np_array_i64(std::move(rows.out_label));
  if (labels.categorical) {
    fb.add("thresholds", br::pandas()
                             .attr("Categorical")
                             .attr("from_codes")(label_codes, py::arg("dtype") = labels.dtype));
  } else {
    fb.add("thresholds", br::numpy().attr("asarray")(labels.uniques).attr("take")(label_codes));
  }
  // a column of whole numbers (int64) or of floats, as the inputs allow
  auto either = [&fb](const char* name, bool whole, std::vector<std::int64_t>& ints,
                      std::vector<double>& floats) {
    if (whole) {
      fb.add(name, std::move(ints));
    } else {
      fb.add(name, std::move(floats));
    }
  };
  either("min_score", rows.score_int_ok, rows.imin, rows.min_s);
  either("max_score", rows.score_int_ok, rows.imax, rows.max_s);
  fb.add("n", std::move(rows.n));
  fb.add("proportion", std::move(rows.prop));
  either("sum_true", t_is_int, rows.isum_t, rows.sum_t);
  either("sum_score", s_is_int, rows.isum_s, rows.sum_s);
  fb.add("avg_true", std::move(rows.avg_t));
  fb.add("avg_score", std::move(rows.avg_s));
  fb.add("capture_rate", std::move(rows.cap));
  fb.add("cumsum_n", std::move(rows.cum_n));
  fb.add("cumsum_proportion", std::move(rows.cum_prop));
  either("cumsum_true", t_is_int, rows.icum_t, rows.cum_t);
  either("cumsum_score", s_is_int, rows.icum_s, rows.cum_s);
  fb.add("cumavg_true", std::move(rows.cavg_t));
  fb.add("cumavg_score", std::move(rows.cavg_s));
  if (rows.with_lift) {
    fb.add("lift", std::move(rows.lift));
    fb.add("gain", std::move(rows.gain));
  }
  // (every column is an array of its own, kept as it is)
  return fb.build(py::none(), false);
}

py::object bin_table(const Numeric& t, const Numeric& s, const Labels& labels, const Groups* groups,
                     double total_true, const double* lift_base) {
  BinRows rows;
  {
    orvane::bridge::ReleaseGil release;  // the columns' arrays are kept alive by the caller
    rows = bin_rows(t, s, labels, groups, total_true, lift_base);
  }
  return bin_frame(std::move(rows), t.is_int, s.is_int, labels, groups);
}

Numeric numeric_or_float(py::handle obj) {
  Numeric v = numeric(obj);
  if (v.native) return v;
  // other inputs as numpy makes them float64 (its error when it cannot)
  py::object arr = br::numpy().attr("asarray")(obj, py::arg("dtype") = "float64");
  if (arr.attr("ndim").cast<int>() != 1) arr = arr.attr("ravel")();
  return numeric(arr);
}

void check_lengths(const Numeric& t, const Numeric& s) {
  if (t.size != s.size) {
    br::raise_value_error("y_true and y_score have different lengths: " + std::to_string(t.size) +
                          " and " + std::to_string(s.size));
  }
}

bool zero_one_or_missing(const double* v, std::size_t n, double& bad) {
  for (std::size_t i = 0; i < n; ++i) {
    if (!(v[i] == 0.0 || v[i] == 1.0 || std::isnan(v[i]))) {
      bad = v[i];
      return false;
    }
  }
  return true;
}

// The tables count the bads of a bin as the sum of its targets, which is the
// number of rows with target 1 only when the target is coded 0/1: any other
// value (2, -1, 0.5, an infinity) is refused rather than counted as that
// many bads. A missing target is allowed; it leaves the shares missing.
void check_zero_one_target(const Numeric& t, const char* fn) {
  double bad = 0.0;
  bool ok;
  {
    orvane::bridge::ReleaseGil release;  // t.array keeps the values alive
    ok = zero_one_or_missing(t.data, t.size, bad);
  }
  if (ok) return;
  const std::string shown = t.is_int ? std::to_string(static_cast<long long>(bad))
                                     : py::repr(py::float_(bad)).cast<std::string>();
  br::raise_value_error(std::string(fn) +
                        ": y_true must be a 0/1 target (1 = bad; missing values allowed), "
                        "found the value " +
                        shown);
}

void check_score_input(py::handle y_true, py::handle y_score, const char* score_name) {
  br::require_numeric_target_values(y_true, py::str("y_true"));
  if (!br::has_attr(y_score, "dtype")) return;  // a list: numpy converts it
  py::object dtype = y_score.attr("dtype");
  const bool object_array = py::isinstance(dtype, br::numpy().attr("dtype")) &&
                            py::str(dtype.attr("kind")).cast<std::string>() == "O";
  if (!object_array) br::require_numeric_variable(y_score, py::str(score_name));
}

namespace {
// Lists and tuples as numpy reads them, so integer targets stay integers.
py::object as_array(py::handle v) {
  if (py::isinstance<py::list>(v) || py::isinstance<py::tuple>(v))
    return br::numpy().attr("asarray")(v);
  return py::reinterpret_borrow<py::object>(v);
}
}  // namespace

py::object read_outcome(py::handle y_true, const char* name) {
  if (y_true.is_none()) return py::none();
  py::object v = as_array(y_true);
  if (py::isinstance<py::array>(v) && v.attr("ndim").cast<int>() != 1) return v;
  py::handle pd = br::pandas();
  const bool series_given = py::isinstance(v, pd.attr("Series"));
  if (!series_given && !br::has_attr(v, "dtype"))
    return v;  // a scalar or other: the entry's own error
  py::object series = series_given ? v : pd.attr("Series")(v, py::arg("copy") = false);
  const py::str label(name);
  if (br::is_number_dtype(series)) return br::canonical_numeric(v, label);
  py::object dtype = series.attr("dtype");
  const std::string kind = py::str(dtype.attr("kind"));
  const bool numpy_dtype = py::isinstance(dtype, br::numpy().attr("dtype"));
  const bool text_kind = kind == "O" || kind == "U" || kind == "S";
  const bool text_like = (numpy_dtype && text_kind) ||
                         py::isinstance(dtype, pd.attr("StringDtype")) ||
                         py::isinstance(dtype, pd.attr("CategoricalDtype")) ||
                         (py::isinstance(dtype, pd.attr("ArrowDtype")) && text_kind);
  // dates, time spans and the like: refused as no 0/1 target
  if (!text_like) return br::canonical_target(v, label);
  br::require_numeric_target_values(series, label);  // "yes"/"no": refused naming it
  // every present value reads as a number: those numbers, missing ones NaN
  py::object obj = series.attr("astype")("object");
  obj = obj.attr("where")(pd.attr("notna")(obj), br::numpy().attr("nan"));
  py::object nums = pd.attr("to_numeric")(obj, py::arg("errors") = "coerce")
                        .attr("to_numpy")(py::arg("dtype") = "float64",
                                          py::arg("na_value") = br::numpy().attr("nan"));
  if (!series_given) return nums;
  return pd.attr("Series")(nums, py::arg("index") = series.attr("index"),
                           py::arg("name") = series.attr("name"), py::arg("copy") = false);
}

py::dict canonical_dataset(py::handle dataset) {
  py::dict out;
  for (auto item : dataset.attr("items")()) {
    py::object key = item.attr("__getitem__")(0), v = item.attr("__getitem__")(1);
    const std::string k = py::isinstance<py::str>(key) ? key.cast<std::string>() : std::string();
    // each value read as the data roles read an argument: one column (a
    // one-column frame or (n, 1) array as that column, anything wider refused)
    if (!v.is_none() && (k == "y_true" || k == "y_score" || k == "y_group"))
      v = br::one_column(k.c_str(), v);
    if (!v.is_none() && k == "y_true") {
      // read as the target role reads an argument: 0/1 numbers (text "0"/"1"
      // too), anything else refused naming y_true before any curve is drawn
      // (the ROC would otherwise meet a {0, 2} target first, in scikit-learn)
      v = read_outcome(v);
      if (br::has_attr(v, "ndim") && v.attr("ndim").cast<int>() == 1)
        v = br::canonical_target(v, py::str("y_true"));
    } else if (!v.is_none() && k == "y_score") {
      v = br::canonical_numeric(as_array(v), key);
    } else if (!v.is_none() && k == "y_group") {
      v = br::canonical_group(as_array(v));
    } else if (!v.is_none() && k == "y_score_dict") {
      py::dict scores;
      for (auto s : v.attr("items")()) {
        py::object name = s.attr("__getitem__")(0);
        const std::string arg = "y_score_dict[" + py::repr(name).cast<std::string>() + "]";
        py::object score = br::one_column(arg.c_str(), s.attr("__getitem__")(1));
        scores[name] = br::canonical_numeric(as_array(score), name);
      }
      v = scores;
    }
    out[key] = v;
  }
  return out;
}

std::unique_ptr<Groups> row_groups(py::handle y_group, std::size_t n) {
  if (y_group.is_none()) return nullptr;
  auto g = std::make_unique<Groups>(factorize_sorted(y_group));
  if (g->codes.size() != n) {
    br::raise_value_error("y_group has " + std::to_string(g->codes.size()) + " values for " +
                          std::to_string(n) + " rows");
  }
  return g;
}

namespace {

// ---------------------------------------------------------------- __agg

py::object agg(py::object df) {
  Numeric t = numeric_or_float(df.attr("__getitem__")("y_true"));
  Numeric s = numeric_or_float(df.attr("__getitem__")("y_score"));
  py::object th = df.attr("__getitem__")("thresholds");
  Labels labels;
  py::handle pd = br::pandas();
  if (py::isinstance(th.attr("dtype"), pd.attr("CategoricalDtype"))) {
    labels.categorical = true;
    labels.dtype = th.attr("dtype");
    labels.count = py::len(th.attr("cat").attr("categories"));
    labels.codes = codes_from(th.attr("cat").attr("codes"));
  } else {
    Groups f = factorize_sorted(th);
    labels.codes = std::move(f.codes);
    labels.uniques = f.uniques;
    labels.count = f.count;
  }
  std::unique_ptr<Groups> groups;
  if (py::bool_(df.attr("columns").attr("__contains__")("y_group")))
    groups = std::make_unique<Groups>(factorize_sorted(df.attr("__getitem__")("y_group")));
  return bin_table(t, s, labels, groups.get(), python_sum(t), nullptr);
}

// ---------------------------------------------------------------- bounds

py::object calc_digit_max(py::object value) {
  const double v = py::float_(value).cast<double>();
  if (v > 0) return py::float_(std::pow(10.0, std::ceil(std::log10(v))));
  return py::int_(0);
}

py::object calc_digit_min(py::object value) {
  const double v = py::float_(value).cast<double>();
  if (v >= 0) return py::int_(0);
  return py::float_(-std::pow(10.0, std::ceil(std::log10(std::fabs(v)))));
}

// ---------------------------------------------------------------- equal width

py::object calc_equid_dist(py::object y_true, py::object y_score, py::object y_group,
                           py::object bins) {
  check_count_arg("bins", bins);
  y_true = read_outcome(y_true);
  check_score_input(y_true, y_score);
  Numeric t = numeric_or_float(y_true), s = numeric_or_float(y_score);
  check_lengths(t, s);
  check_zero_one_target(t, "calc_equid_dist");
  // the bounds come from the finite scores: a missing or infinite score gets
  // no bin and counts in N only
  double lo_v = kInf, hi_v = -kInf;
  for (std::size_t i = 0; i < s.size; ++i) {
    const double v = s.data[i];
    if (!std::isfinite(v)) continue;
    lo_v = std::min(lo_v, v);
    hi_v = std::max(hi_v, v);
  }
  if (!(lo_v <= hi_v)) br::raise_value_error(kNoScoreRange);
  py::object lo = calc_digit_min(py::float_(lo_v));
  py::object hi = calc_digit_max(py::float_(hi_v));
  const double lo_d = py::float_(lo).cast<double>(), hi_d = py::float_(hi).cast<double>();
  if (!(hi_d > lo_d)) br::raise_value_error(kNoScoreRange);
  // a count beyond what an index holds gives more bins than numpy can make:
  // numpy's own error for it comes from the arange below
  int overflow = 0;
  py::int_ bins_int(bins);
  const long long nbins_ll = PyLong_AsLongLongAndOverflow(bins_int.ptr(), &overflow);
  const py::ssize_t nbins = overflow > 0   ? PY_SSIZE_T_MAX
                            : overflow < 0 ? 0
                                           : static_cast<py::ssize_t>(nbins_ll);
  py::object step = (hi - lo) / bins;
  py::object values = br::numpy().attr("arange")(lo, hi, step).attr("tolist")();
  // numpy's arange may give one value more than bins (its length is a
  // rounded quotient): the bins are the first `bins` values
  py::list vals = values;
  if (static_cast<py::ssize_t>(py::len(vals)) > nbins)
    vals = vals.attr("__getitem__")(py::slice(0, nbins, 1));
  const std::size_t nb = py::len(vals);
  std::vector<double> edges(nb), cats(nb);
  for (std::size_t i = 0; i < nb; ++i) edges[i] = vals[i].cast<double>();
  for (std::size_t i = 0; i + 1 < nb; ++i) cats[i] = edges[i + 1];
  if (nb) cats[nb - 1] = hi_d;
  edges.push_back(kInf);
  Labels labels;
  labels.categorical = true;
  labels.count = nb;
  labels.codes.resize(s.size);
  {
    orvane::bridge::ReleaseGil release;
    for (std::size_t i = 0; i < s.size; ++i)
      labels.codes[i] = core::edge_code(edges, s.data[i], false);
  }
  labels.dtype = br::pandas().attr("CategoricalDtype")(np_array_f64(std::move(cats)),
                                                       py::arg("ordered") = true);
  std::unique_ptr<Groups> groups = row_groups(y_group, s.size);
  return bin_table(t, s, labels, groups.get(), python_sum(t), nullptr);
}

}  // namespace

void register_bins(py::module_& m) {
  def_plain(m, "__agg", &agg, py::arg("df"),
            "Bin summary table of bin-labelled rows (columns y_true, y_score, thresholds and "
            "optionally y_group).");
  def_plain(m, "__calc_digit_max", &calc_digit_max, py::arg("value"),
            "Smallest power of ten not below a positive value (a float); 0 otherwise.");
  def_plain(m, "__calc_digit_min", &calc_digit_min, py::arg("value"),
            "Minus the smallest power of ten not below |value| for a negative value; 0 otherwise.");
  def_wrapped(m, "calc_equid_dist", &calc_equid_dist, py::arg("y_true"), py::arg("y_score"),
              py::arg_v("y_group", py::none()), py::arg_v("bins", py::int_(10)),
              br::Roles{"y_true: target", "y_score: numeric", "y_group: group", "bins: count max"},
              R"doc(Bin summary table of equal-width score bins.

The finite scores set the range: from 0 (or, for a negative lowest score,
minus the smallest power of ten not below its magnitude) to the smallest
power of ten not below the highest score (0 when it is not positive). The
range is cut into `bins` bins of equal width, each labelled by its upper
edge (the last bin open to +inf); missing and infinite scores get no bin.

Parameters
----------
y_true : array-like of int or float
    0/1 target, 1 = bad; missing values allowed.
y_score : array-like of float
    Score, same length.
y_group : array-like or None, default None
    Group of each row; when given the table has a leading ``y_group``
    column and one set of bins per group.
bins : int, default 10
    Number of equal-width bins, from 1 to 100000 (a count outside is
    refused naming `bins`).

Returns
-------
pandas.DataFrame
    One row per bin (default integer row labels) with the columns
    ``thresholds`` (the bin label), ``min_score``, ``max_score``, ``n``,
    ``proportion``, ``sum_true``, ``sum_score``, ``avg_true``,
    ``avg_score``, ``capture_rate`` (share of all targets in the bin),
    ``cumsum_n``, ``cumsum_proportion``, ``cumsum_true``, ``cumsum_score``,
    ``cumavg_true`` and ``cumavg_score``.

Raises
------
ValueError
    A target other than 0/1 (2, -1, 0.5, an infinity), named with the
    values found ("Target column 'y_true' must hold 0/1 numbers; found
    '0', '1', '2'"). Missing target values are allowed.
    Also for inputs of different lengths, a `y_group` of another length,
    or scores that give no range (no finite score, or every finite score
    0).
TypeError
    `bins` is not a number (a text, None, an array); the message names
    ``bins``.
)doc");
}

}  // namespace orvane::score_curves
