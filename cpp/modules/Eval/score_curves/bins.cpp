// Bin summary tables: the per-bin table of a score (`__agg`), equal-width
// bins between power-of-ten bounds, equal-count percentile bins, bins on given
// edges, the percentile summary and the lift cut-offs.
//
// Rows are aggregated natively (core/bin_summary.hpp) with pandas' grouping
// rules: keys sorted, every category of a categorical label kept (with
// groups: every group x category pair), compensated sums in row order, NaN
// skipped. Equal-count bins follow numpy's argsort ranking: read from the
// scores alone when no run of equal scores crosses a slice edge (then any
// ranking gives the same slices), else from numpy's own argsort, so rows with
// equal scores split between slices exactly as numpy orders them.
#include "bridge/factorize.hpp"
#include "core/bin_summary.hpp"
#include "core/psi.hpp"  // np_mean
#include "core/thread_pool.hpp"
#include "sc.hpp"

#include <algorithm>
#include <memory>
#include <string>
#include <utility>

namespace orvane::score_curves {

namespace {

const char* kNoBinEdges = "bin_edges cannot be None when using fixed pct bins.";
const char* kNoScoreRange =
    "calc_equid_dist: the scores give no range to cut into equal-width bins (no finite score, "
    "or every finite score is 0)";

// The bin labels of a table: codes per row and how the label column is built.
struct Labels {
  std::vector<std::int32_t> codes;  // per input row, -1: no bin
  std::size_t count = 0;            // number of labels (categories or observed values)
  bool categorical = false;         // categorical: every label gets a row
  py::object dtype;                 // CategoricalDtype (categorical)
  py::object uniques;               // label values by code (plain labels)
};

struct Groups {
  std::vector<std::int32_t> codes;
  std::size_t count = 0;
  py::object uniques;
};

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

// The sum of n values as Python's sum() adds them, where that needs no
// Python: NaN when one is missing; their exact sum when all are whole
// numbers of at most 9e15. Otherwise false (Python's sum decides).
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

// T of the shares: the target's sum as Python's sum() adds the values.
double python_sum(const Numeric& t) {
  double s = 0.0;
  bool native;
  {
    py::gil_scoped_release release;  // t.array keeps the values alive
    native = whole_sum(t.data, t.size, s);
  }
  if (native) return s;
  return py::float_(br::builtins().attr("sum")(t.array.attr("tolist")())).cast<double>();
}

// The rows of a bin summary table, computed without Python (bin_rows) and
// then made a frame (bin_frame).
struct BinRows {
  std::vector<std::int64_t> out_group, out_label;
  std::vector<double> min_s, max_s, prop, sum_t, sum_s, avg_t, avg_s, cap, cum_prop, cum_t, cum_s,
      cavg_t, cavg_s, lift, gain;
  std::vector<std::int64_t> n, cum_n, isum_t, isum_s, icum_t, icum_s, imin, imax;
  bool score_int_ok = false, with_lift = false;
  // every per-row column k long (lift and gain are sized where they are taken)
  void resize(std::size_t k) {
    for (auto* v : {&min_s, &max_s, &prop, &sum_t, &sum_s, &avg_t, &avg_s, &cap, &cum_prop,
                    &cum_t, &cum_s, &cavg_t, &cavg_s})
      v->resize(k);
    for (auto* v : {&n, &cum_n, &isum_t, &isum_s, &icum_t, &icum_s, &imin, &imax}) v->resize(k);
  }
};

// The rows of the bin summary table of rows labelled by `labels` (and
// `groups`): plain loops over the columns' buffers.
BinRows bin_rows(const Numeric& t, const Numeric& s, const Labels& labels, const Groups* groups,
                 double total_true, const double* lift_base) {
  const std::size_t n_rows = t.size;
  const std::size_t n_groups = groups ? groups->count : 1;
  std::vector<core::CellStats> cells =
      core::aggregate_cells(n_rows, labels.codes.data(), groups ? groups->codes.data() : nullptr,
                            labels.count, n_groups, t.data, s.data, t.is_int, s.is_int);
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

// The bin summary table of bin_rows' rows.
py::object bin_frame(BinRows&& rows, bool t_is_int, bool s_is_int, const Labels& labels,
                     const Groups* groups) {
  br::FrameBuilder fb;
  if (groups) fb.add("y_group", groups->uniques.attr("take")(np_array_i64(std::move(rows.out_group))));
  py::object label_codes = np_array_i64(std::move(rows.out_label));
  if (labels.categorical) {
    fb.add("thresholds", br::pandas().attr("Categorical").attr("from_codes")(
                             label_codes, py::arg("dtype") = labels.dtype));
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

// The bin summary table of rows labelled by `labels` (and `groups`).
py::object bin_table(const Numeric& t, const Numeric& s, const Labels& labels, const Groups* groups,
                     double total_true, const double* lift_base) {
  BinRows rows;
  {
    py::gil_scoped_release release;  // the columns' arrays are kept alive by the caller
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

// Whether every value is 0, 1 or missing (NaN); `bad` gets the first other one.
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
    py::gil_scoped_release release;  // t.array keeps the values alive
    ok = zero_one_or_missing(t.data, t.size, bad);
  }
  if (ok) return;
  const std::string shown = t.is_int ? std::to_string(static_cast<long long>(bad))
                                     : py::repr(py::float_(bad)).cast<std::string>();
  br::raise_value_error(std::string(fn) +
                        ": y_true must be a 0/1 target (1 = bad; missing values allowed), "
                        "found the value " + shown);
}

std::unique_ptr<Groups> groups_of(py::handle y_group, std::size_t n) {
  if (y_group.is_none()) return nullptr;
  auto g = std::make_unique<Groups>(factorize_sorted(y_group));
  if (g->codes.size() != n) {
    br::raise_value_error("y_group has " + std::to_string(g->codes.size()) +
                          " values for " + std::to_string(n) + " rows");
  }
  return g;
}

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
  const py::ssize_t nbins = overflow > 0 ? PY_SSIZE_T_MAX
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
    py::gil_scoped_release release;
    for (std::size_t i = 0; i < s.size; ++i)
      labels.codes[i] = core::edge_code(edges, s.data[i], false);
  }
  labels.dtype = br::pandas().attr("CategoricalDtype")(np_array_f64(std::move(cats)),
                                                        py::arg("ordered") = true);
  std::unique_ptr<Groups> groups = groups_of(y_group, s.size);
  return bin_table(t, s, labels, groups.get(), python_sum(t), nullptr);
}

// ---------------------------------------------------------------- percentiles

// The slice code of every row of `nb` equal-count slices of p rows (the last
// taking the rest) of the ranking ascending (or descending) by score, read
// from the scores alone: the ascending positions where slices meet are cut
// points c, and a row lies at or after c exactly when its score is at least
// the c-th smallest score, provided the scores at positions c - 1 and c
// differ. False (nothing written) when some cut falls inside a run of equal
// scores or a score is NaN: then only the ranking's own order of ties says
// where the rows go.
bool label_slices_by_value(const double* x, std::size_t n, std::int64_t p, std::int64_t nb,
                           bool desc, const std::vector<std::int64_t>& slice_code,
                           std::vector<std::int32_t>& codes,
                           const SortedParts* sorted = nullptr) {
  const auto L = static_cast<std::int64_t>(n);
  if (p <= 0) {
    // every slice but the last is empty: all rows, in any order, are the last
    std::fill(codes.begin(), codes.end(), static_cast<std::int32_t>(slice_code[nb - 1]));
    return true;
  }
  // cut points ascending, and the slice of each segment between them
  std::vector<std::size_t> cuts, ranks;
  std::vector<std::int32_t> seg_code;
  for (std::int64_t k = 1; k < nb; ++k)
    cuts.push_back(static_cast<std::size_t>(desc ? L - (nb - k) * p : k * p));
  for (std::int64_t j = 0; j < nb; ++j)
    seg_code.push_back(static_cast<std::int32_t>(slice_code[desc ? nb - 1 - j : j]));
  for (std::size_t c : cuts) {
    ranks.push_back(c - 1);
    ranks.push_back(c);
  }
  std::vector<double> at;
  if (sorted) {
    for (std::size_t r : ranks) at.push_back(sorted->at(r));
  } else if (!core::values_at_ranks(x, n, ranks, at)) {
    return false;
  }
  std::vector<double> starts(cuts.size());
  for (std::size_t k = 0; k < cuts.size(); ++k) {
    if (!(at[2 * k] < at[2 * k + 1])) return false;
    starts[k] = at[2 * k + 1];
  }
  const double* sb = starts.data();
  const std::size_t ns = starts.size();
  core::run_row_chunks(n, [&](std::size_t b, std::size_t e, std::size_t) {
    for (std::size_t i = b; i < e; ++i) {
      const double v = x[i];
      std::size_t seg;
      if (ns <= 16) {
        seg = 0;
        for (std::size_t k = 0; k < ns; ++k) seg += (sb[k] <= v);
      } else {
        seg = static_cast<std::size_t>(std::upper_bound(sb, sb + ns, v) - sb);
      }
      codes[i] = seg_code[seg];
    }
  });
  return true;
}

// lift = cumavg_true / mean(y_true); gain = running sum of capture_rate.
// The percentile tables: the bin summary with lift (against numpy's mean of
// the target) and gain.
py::object pct_table(const Numeric& t, const Numeric& s, const Labels& labels,
                     const Groups* groups) {
  const double total_true = python_sum(t);
  const double mean = br::numpy().attr("mean")(t.array).cast<double>();
  return bin_table(t, s, labels, groups, total_true, &mean);
}

// The label of each of nb slices of p rows of L (-1: the slice holds no
// row), and the distinct labels of the slices that hold rows.
void slice_labels(std::int64_t L, std::int64_t p, std::int64_t nb,
                  std::vector<std::int64_t>& slice_code, std::vector<std::int64_t>& distinct) {
  slice_code.assign(static_cast<std::size_t>(std::max<std::int64_t>(nb, 0)), -1);
  for (std::int64_t i = 0; i < nb; ++i) {
    const std::int64_t b = i * p, e = (i == nb - 1) ? std::max(L, (i + 1) * p) : (i + 1) * p;
    if (std::min(e, L) <= std::min(b, L)) continue;
    const std::int64_t lab = core::slice_label(i, nb);
    if (distinct.empty() || distinct.back() != lab) distinct.push_back(lab);
    slice_code[i] = static_cast<std::int64_t>(distinct.size()) - 1;
  }
}

py::object calc_equid_pct(py::object y_true, py::object y_score, py::object y_group,
                          py::object bins, py::object ascending) {
  check_count_arg("bins", bins);
  Numeric t = numeric_or_float(y_true), s = numeric_or_float(y_score);
  check_lengths(t, s);
  check_zero_one_target(t, "calc_equid_pct");
  const std::int64_t L = static_cast<std::int64_t>(t.size);
  // p = int(L / bins): Python's own division (bins = 0 raises its error);
  // the slices then run over range(bins), which needs an integer
  const std::int64_t p = py::int_(py::int_(L) / bins).cast<std::int64_t>();
  if (!PyIndex_Check(bins.ptr())) br::raise_arg_type("bins", "int", bins);
  py::object bins_index = py::reinterpret_steal<py::object>(PyNumber_Index(bins.ptr()));
  if (!bins_index) throw py::error_already_set();
  // More slices than rows leave every slice but the last empty (p = 0) and
  // put every row in the last one, labelled 100, whatever their number; any
  // negative count makes no slice. So a count of any size is taken as L + 1
  // (or -1), which gives the same table without a slice list of that size.
  std::int64_t nb;
  if (bins_index > py::int_(L)) {
    nb = L + 1;
  } else if (bins_index < py::int_(-1)) {
    nb = -1;
  } else {
    nb = bins_index.cast<std::int64_t>();
  }
  py::object score_arr = br::numpy().attr("asarray")(y_score);
  const bool desc = !truthy(ascending);
  // label of each slice, and the distinct labels of the slices that hold rows
  Labels labels;
  {
    py::gil_scoped_release release;
    labels.codes.assign(t.size, -1);
  }
  std::vector<std::int64_t> slice_code, distinct;
  slice_labels(L, p, nb, slice_code, distinct);
  // Rows go to slices by their score alone when no run of equal scores
  // crosses a slice boundary: then the ranking's order among equal scores
  // does not matter and no argsort is needed.
  bool by_value = false;
  if (nb >= 1 && t.size == s.size && score_arr.attr("ndim").cast<int>() == 1 &&
      std::string("fiub").find(score_arr.attr("dtype").attr("kind").cast<std::string>()) !=
          std::string::npos) {
    py::gil_scoped_release release;
    by_value = label_slices_by_value(s.data, s.size, p, nb, desc, slice_code, labels.codes);
  }
  if (!by_value) {
    py::object order = br::numpy().attr("argsort")(score_arr);
    if (desc) order = order.attr("__getitem__")(py::slice(py::none(), py::none(), py::int_(-1)));
    order = br::numpy().attr("ascontiguousarray")(order, py::arg("dtype") = "int64");
    auto ord = py::array_t<std::int64_t>::ensure(order);
    const std::int64_t* o = ord.data();
    py::gil_scoped_release release;
    for (std::int64_t i = 0; i < nb; ++i) {
      if (slice_code[i] < 0) continue;
      const std::int64_t b = i * p;
      const std::int64_t e = std::min(L, (i == nb - 1) ? std::max(L, (i + 1) * p) : (i + 1) * p);
      const auto code = static_cast<std::int32_t>(slice_code[i]);
      for (std::int64_t j = b; j < e; ++j) labels.codes[o[j]] = code;
    }
  }
  if (nb < 0 && L > 0) {
    // no slice at all: every row keeps the label 0 it started with
    distinct.push_back(0);
    std::fill(labels.codes.begin(), labels.codes.end(), 0);
  }
  labels.count = distinct.size();
  labels.uniques = np_array_i64(std::move(distinct));
  std::unique_ptr<Groups> groups = groups_of(y_group, t.size);
  return pct_table(t, s, labels, groups.get());
}

py::object calc_fixed_pct(py::object y_true, py::object y_score, py::object y_group,
                          py::object bin_edges, py::object ascending) {
  if (bin_edges.is_none()) br::raise_value_error(kNoBinEdges);
  Numeric t = numeric_or_float(y_true), s = numeric_or_float(y_score);
  check_lengths(t, s);
  check_zero_one_target(t, "calc_fixed_pct");
  py::list edges_list;
  for (py::handle e : bin_edges) {
    const std::string low = py::str(e).attr("lower")().cast<std::string>();
    if (low == "inf") edges_list.append(py::float_(kInf));
    else if (low == "-inf") edges_list.append(py::float_(-kInf));
    else edges_list.append(e);
  }
  py::list sorted_edges = br::builtins().attr("sorted")(edges_list);
  const std::size_t k = py::len(sorted_edges) ? py::len(sorted_edges) - 1 : 0;
  std::vector<double> labs;
  for (std::size_t i = 0; i < k; ++i)
    labs.push_back(static_cast<double>(100 * (i + 1)) / static_cast<double>(k));
  if (!truthy(ascending)) std::reverse(labs.begin(), labs.end());
  py::object lab_arr = np_array_f64(std::vector<double>(labs));
  // pandas' own checks of the edges and labels (and its errors)
  py::object probe = br::pandas().attr("cut")(
      np_array_f64(std::vector<double>()), py::arg("bins") = sorted_edges, py::arg("right") = true,
      py::arg("include_lowest") = false, py::arg("labels") = lab_arr);
  std::vector<double> edges;
  for (py::handle e : sorted_edges)
    edges.push_back(py::float_(py::reinterpret_borrow<py::object>(e)).cast<double>());
  Labels labels;
  labels.categorical = true;
  labels.dtype = probe.attr("dtype");
  labels.count = k;
  labels.codes.resize(s.size);
  for (std::size_t i = 0; i < s.size; ++i)
    labels.codes[i] = core::edge_code(edges, s.data[i], true);
  std::unique_ptr<Groups> groups = groups_of(y_group, s.size);
  return pct_table(t, s, labels, groups.get());
}

py::object summarize_pct(py::object pct_df, py::object ascending) {
  py::dict d;
  const std::size_t n = py::len(pct_df);
  if (n == 0) {
    d["pct_bins"] = py_nan();
    d["pct_interval"] = py_nan();
    d["pct_top_avgTrue"] = py_nan();
    d["pct_btm_avgTrue"] = py_nan();
    return d;
  }
  d["pct_bins"] = py::int_(n);
  d["pct_interval"] = py::float_(100.0 / static_cast<double>(n));
  const bool asc = truthy(ascending);
  py::object col = pct_df.attr("__getitem__")(asc ? "avg_true" : "capture_rate");
  py::object iloc = col.attr("iloc");
  d[asc ? "pct_top_avgTrue" : "pct_top_captureRate"] = iloc.attr("__getitem__")(n - 1);
  d[asc ? "pct_btm_avgTrue" : "pct_btm_captureRate"] = iloc.attr("__getitem__")(0);
  return d;
}

// ---------------------------------------------------------------- lift cut-offs

py::object calc_lift_apt(py::object y_true, py::object y_score, py::object start, py::object stop,
                         py::object step, py::object score_ascending) {
  py::handle np = br::numpy();
  // bin count from the caller's range, before the range rule
  py::object quotient = (stop - start + step) / step;
  // (as Python ints: a range beyond 64 bits asks for that many bins, which
  // calc_equid_pct takes)
  py::object init_bins = br::builtins().attr("max")(py::int_(200), py::int_(quotient));
  if (py::float_(start).cast<double>() < 1) stop = py::int_(1);
  else start = py::int_(1);
  const bool lift_ascending = py::float_(start).cast<double>() < 1;
  py::object grid_obj = np.attr("arange")(start, stop + step, step);
  const std::vector<double> grid =
      grid_obj.attr("astype")("float64").attr("tolist")().cast<std::vector<double>>();
  const bool ascending = truthy(score_ascending) == lift_ascending;
  py::dict kw;
  kw["y_true"] = y_true;
  kw["y_score"] = y_score;
  kw["y_group"] = py::none();
  kw["bins"] = init_bins;
  kw["ascending"] = py::bool_(ascending);
  py::object table = module().attr("calc_equid_pct")(**kw);
  const char* limit_name = ascending ? "upper_limit" : "lower_limit";
  const std::size_t k = py::len(table);
  auto col = [&](const char* nm) {
    py::object a = np.attr("asarray")(table.attr("__getitem__")(nm), py::arg("dtype") = "float64");
    return a.cast<std::vector<double>>();
  };
  const std::vector<double> thr = col("thresholds"), mins = col("min_score"), lift = col("lift");
  // the cut-off of each row (rows by position)
  std::vector<double> limit(k);
  for (std::size_t i = 0; i < k; ++i) {
    if (ascending) limit[i] = (i + 1 < k) ? mins[i + 1] : kInf;
    else limit[i] = (i + 1 < k) ? mins[i] : -kInf;
  }
  // per grid lift: the qualifying row with the highest label (the deepest
  // cut); the cut-off is the first non-missing one in that order
  struct Pick {
    double lift;
    std::size_t row;
    double limit;
  };
  std::vector<Pick> picks;
  std::vector<std::size_t> by_label(k);
  for (std::size_t i = 0; i < k; ++i) by_label[i] = i;
  std::stable_sort(by_label.begin(), by_label.end(),
                   [&](std::size_t a, std::size_t b) { return thr[a] > thr[b]; });
  for (double L : grid) {
    bool found = false;
    Pick pk{L, 0, kNaN};
    for (std::size_t i : by_label) {
      const bool reaches = lift_ascending ? (L >= lift[i]) : (L <= lift[i]);
      if (!reaches) continue;
      if (!found) {
        pk.row = i;
        found = true;
      }
      if (std::isnan(pk.limit) && !std::isnan(limit[i])) pk.limit = limit[i];
      if (!std::isnan(pk.limit)) break;
    }
    if (found) picks.push_back(pk);
  }
  // grouping returns the lifts ascending with labels 0, 1, ...; then the sort
  std::sort(picks.begin(), picks.end(),
            [](const Pick& a, const Pick& b) { return a.lift < b.lift; });
  std::vector<std::int64_t> index(picks.size());
  for (std::size_t i = 0; i < picks.size(); ++i) index[i] = static_cast<std::int64_t>(i);
  if (!lift_ascending) {
    std::reverse(picks.begin(), picks.end());
    std::reverse(index.begin(), index.end());
  }
  std::vector<double> lifts, limits;
  std::vector<std::int64_t> rows;
  for (const Pick& pk : picks) {
    lifts.push_back(pk.lift);
    limits.push_back(pk.limit);
    rows.push_back(static_cast<std::int64_t>(pk.row));
  }
  py::object take = np_array_i64(std::move(rows));
  auto taken = [&](const char* nm) {
    return np.attr("asarray")(table.attr("__getitem__")(nm)).attr("take")(take);
  };
  br::FrameBuilder fb;
  fb.add("lift", std::move(lifts));
  fb.add("lift_actual", taken("lift"));
  fb.add(limit_name, std::move(limits));
  fb.add("cumsum_n", taken("cumsum_n"));
  fb.add("cumsum_proportion", taken("cumsum_proportion"));
  fb.add("cumsum_true", taken("cumsum_true"));
  fb.add("cumavg_true", taken("cumavg_true"));
  return fb.build(np_array_i64(std::move(index)));
}

}  // namespace

struct PctJob {
  py::object keep_t, keep_s;
  const void* t = nullptr;
  char type = 0;  // 'q' int64, '?' bool, 'd' float64
  const double* s = nullptr;
  std::size_t n = 0;
  std::int64_t nb = 0;
  bool desc = false;
  bool taken = false;
  bool t_int = false;
  std::vector<std::int64_t> distinct;
  BinRows rows;
};

void PctJobDelete::operator()(PctJob* job) const { delete job; }

PctJobPtr pct_inputs(py::handle y_true, py::handle y_score, py::handle bins, bool ascending) {
  if (!PyLong_CheckExact(bins.ptr())) return nullptr;
  // (a count beyond 64 bits is calc_equid_pct's to take)
  int overflow = 0;
  const long long nb = PyLong_AsLongLongAndOverflow(bins.ptr(), &overflow);
  if (overflow) return nullptr;
  py::handle np = br::numpy();
  if (nb < 1 || !py::isinstance(y_true, np.attr("ndarray")) ||
      !py::isinstance(y_score, np.attr("ndarray")))
    return nullptr;
  auto plain = [](py::handle a, const char* codes) {
    if (a.attr("ndim").cast<int>() != 1 || !a.attr("dtype").attr("isnative").cast<bool>())
      return '\0';
    const std::string c = a.attr("dtype").attr("char").cast<std::string>();
    if (c.size() != 1 || !std::strchr(codes, c[0])) return '\0';
    return c[0] == 'l' ? 'q' : c[0];
  };
  const char tt = plain(y_true, "qld?"), st = plain(y_score, "d");
  if (!tt || !st || py::len(y_true) != py::len(y_score) || py::len(y_true) == 0) return nullptr;
  PctJobPtr job(new PctJob);
  job->keep_t = np.attr("ascontiguousarray")(y_true);
  job->keep_s = np.attr("ascontiguousarray")(y_score);
  job->t = py::array(job->keep_t).data();
  job->s = static_cast<const double*>(py::array(job->keep_s).data());
  job->type = tt;
  job->n = py::len(y_true);
  job->nb = nb;
  job->desc = !ascending;
  return job;
}

void pct_compute(PctJob& job, const SortedParts* sorted) {
  if (sorted && sorted->na + sorted->nb != job.n) sorted = nullptr;
  // the target as calc_equid_pct reads it: float64, integer and bool dtypes
  // summed as integers
  std::vector<double> converted;
  const double* td = static_cast<const double*>(job.t);
  job.t_int = job.type != 'd';
  if (job.t_int) {
    converted.resize(job.n);
    if (job.type == 'q') {
      const auto* v = static_cast<const std::int64_t*>(job.t);
      for (std::size_t i = 0; i < job.n; ++i) converted[i] = static_cast<double>(v[i]);
    } else {
      const auto* v = static_cast<const bool*>(job.t);
      for (std::size_t i = 0; i < job.n; ++i) converted[i] = v[i] ? 1.0 : 0.0;
    }
    td = converted.data();
  }
  // a target other than 0/1 (or missing) is refused by calc_equid_pct itself
  double other = 0.0;
  if (!zero_one_or_missing(td, job.n, other)) return;
  // python_sum's own sum (where Python's sum() would decide: not here)
  double total = 0.0;
  if (!whole_sum(td, job.n, total)) return;
  const auto L = static_cast<std::int64_t>(job.n);
  // int(L / bins): Python's true division of two integers, then truncated
  const auto p = static_cast<std::int64_t>(static_cast<double>(L) / static_cast<double>(job.nb));
  std::vector<std::int64_t> slice_code;
  slice_labels(L, p, job.nb, slice_code, job.distinct);
  Labels labels;
  labels.codes.assign(job.n, -1);
  if (!label_slices_by_value(job.s, job.n, p, job.nb, job.desc, slice_code, labels.codes,
                             sorted))
    return;  // ties across a slice edge: numpy's argsort decides, in calc_equid_pct
  labels.count = job.distinct.size();
  // numpy's mean of the float64 target
  const double mean = core::np_mean(td, job.n);
  Numeric t, s;
  t.data = td;
  t.size = job.n;
  t.native = true;
  t.is_int = job.t_int;
  s.data = job.s;
  s.size = job.n;
  s.native = true;
  job.rows = bin_rows(t, s, labels, nullptr, total, &mean);
  job.taken = true;
}

bool pct_done(const PctJob& job) { return job.taken; }

py::object pct_result(PctJob& job) {
  if (!job.taken) return py::object();
  Labels labels;
  labels.count = job.distinct.size();
  labels.uniques = np_array_i64(std::vector<std::int64_t>(job.distinct));
  return bin_frame(std::move(job.rows), job.t_int, false, labels, nullptr);
}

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
    Number of equal-width bins.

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
    A target other than 0/1 (2, -1, 0.5, an infinity); the message names
    the function and the value found. Missing target values are allowed.
    Also for inputs of different lengths, a `y_group` of another length,
    or scores that give no range (no finite score, or every finite score
    0).
TypeError
    `bins` is not a number (a text, None, an array); the message names
    ``bins``.
)doc");
  def_wrapped(m, "calc_equid_pct", &calc_equid_pct, py::arg("y_true"), py::arg("y_score"),
              py::arg_v("y_group", py::none()), py::arg_v("bins", py::int_(10)),
              py::arg_v("ascending", py::bool_(true)),
              R"doc(Percentile table of equal-count slices of the score ranking.

The rows are ranked by score and cut into `bins` slices of equal size;
each slice is labelled by its upper percentile (an integer, 10, 20, ...).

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
    Number of slices.
ascending : bool, default True
    Rank from the lowest score (True) or from the highest (False).

Returns
-------
pandas.DataFrame
    One row per bin (default integer row labels) with the columns
    ``thresholds`` (the bin label), ``min_score``, ``max_score``, ``n``,
    ``proportion``, ``sum_true``, ``sum_score``, ``avg_true``,
    ``avg_score``, ``capture_rate`` (share of all targets in the bin),
    ``cumsum_n``, ``cumsum_proportion``, ``cumsum_true``, ``cumsum_score``,
    ``cumavg_true`` and ``cumavg_score``,
    then ``lift`` (cumulative target rate over the overall rate) and
    ``gain`` (cumulative share of all targets).

Raises
------
ValueError
    A target other than 0/1 (2, -1, 0.5, an infinity); the message names
    the function and the value found. Missing target values are allowed.
    Also for inputs of different lengths or a `y_group` of another length.
TypeError
    `bins` is not a number (a text, None, an array); the message names
    ``bins``.
)doc");
  def_wrapped(m, "calc_fixed_pct", &calc_fixed_pct, py::arg("y_true"), py::arg("y_score"),
              py::arg_v("y_group", py::none()), py::arg_v("bin_edges", py::none()),
              py::arg_v("ascending", py::bool_(true)),
              R"doc(Percentile table of bins cut on given score edges.

Each bin is (edge, next edge], labelled by the percentile of its position
among the edges.

Parameters
----------
y_true : array-like of int or float
    0/1 target, 1 = bad; missing values allowed.
y_score : array-like of float
    Score, same length.
y_group : array-like or None, default None
    Group of each row; when given the table has a leading ``y_group``
    column and one set of bins per group.
bin_edges : sequence of float
    The score edges; required despite its default None.
ascending : bool, default True
    Order the bins from the lowest score (True) or the highest (False).

Returns
-------
pandas.DataFrame
    One row per bin (default integer row labels) with the columns
    ``thresholds`` (the bin label), ``min_score``, ``max_score``, ``n``,
    ``proportion``, ``sum_true``, ``sum_score``, ``avg_true``,
    ``avg_score``, ``capture_rate`` (share of all targets in the bin),
    ``cumsum_n``, ``cumsum_proportion``, ``cumsum_true``, ``cumsum_score``,
    ``cumavg_true`` and ``cumavg_score``,
    then ``lift`` (cumulative target rate over the overall rate) and
    ``gain`` (cumulative share of all targets).

Raises
------
ValueError
    `bin_edges` is None ("bin_edges cannot be None when using fixed pct
    bins."), or a target other than 0/1 (2, -1, 0.5, an infinity; the
    message names the function and the value found). Missing target values
    are allowed.
)doc");
  def_wrapped(m, "summarize_pct", &summarize_pct, py::arg("pct_df"),
              py::arg_v("ascending", py::bool_(true)),
              R"doc(Summary of a percentile table: bin count and the end-bin rates.

Parameters
----------
pct_df : pandas.DataFrame
    A table from `calc_equid_pct` or `calc_fixed_pct`.
ascending : bool, default True
    Which rates to report: target rates (True) or capture rates (False).

Returns
-------
dict
    ``pct_bins`` (number of rows), ``pct_interval`` (100 / pct_bins,
    the width of a bin in percent) and, when `ascending`,
    ``pct_top_avgTrue`` / ``pct_btm_avgTrue`` (target rate of the last and
    the first row), otherwise ``pct_top_captureRate`` /
    ``pct_btm_captureRate``. A table without rows gives NaN values.
)doc");
  def_wrapped(m, "calc_lift_apt", &calc_lift_apt, py::arg("y_true"), py::arg("y_score"),
              py::arg("start"), py::arg("stop"), py::arg("step"),
              py::arg_v("score_ascending", py::bool_(true)),
              R"doc(Score cut-offs at which each lift of a grid is reached.

For each lift L of the grid, the deepest selection of rows taken from the
end of the score where the target is most frequent (for a grid below 1:
least frequent) whose cumulative lift still reaches L, read from a
percentile table of at least 200 bins (`calc_equid_pct`).

Parameters
----------
y_true : array-like of int or float
    0/1 target, 1 = bad.
y_score : array-like of float
    Score, same length.
start : float
    First lift of the grid. When ``start < 1`` the grid runs from `start`
    to 1 (`stop` is ignored); otherwise it runs from 1 to `stop`.
stop : float
    Last lift of the grid (see `start`).
step : float
    Distance between grid lifts, positive.
score_ascending : bool, default True
    True when higher scores mean a higher chance of target 1.

Returns
-------
pandas.DataFrame
    One row per lift reached, columns ``lift``, ``lift_actual``, the
    cut-off (``lower_limit`` when the table is ranked from the highest
    scores, else ``upper_limit``), ``cumsum_n``, ``cumsum_proportion``,
    ``cumsum_true`` and ``cumavg_true``.

Raises
------
ZeroDivisionError
    `step` is 0.
ValueError
    A target other than 0/1.
)doc");
}

}  // namespace orvane::score_curves
