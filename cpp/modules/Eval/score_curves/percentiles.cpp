// Percentile tables of score_curves: equal-count slices of the score ranking
// (calc_equid_pct) and bins on given score edges (calc_fixed_pct), their
// summary, and the equal-count table computed natively for the grid's jobs.
//
// Equal-count bins follow numpy's argsort ranking: read from the
// scores alone when no run of equal scores crosses a slice edge (then any
// ranking gives the same slices), else from numpy's own argsort, so rows with
// equal scores split between slices exactly as numpy orders them.
#include "bridge/runtime/gil.hpp"
#include "bin_table.hpp"
#include "core/bin_summary.hpp"
#include "core/psi.hpp"  // np_mean
#include "core/thread_pool.hpp"

#include <algorithm>
#include <cstring>
#include <string>

namespace orvane::score_curves {

namespace {

const char* kNoBinEdges = "bin_edges cannot be None when using fixed pct bins.";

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
                           std::vector<std::int32_t>& codes, const SortedParts* sorted = nullptr) {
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
  y_true = read_outcome(y_true);
  check_score_input(y_true, y_score);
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
    orvane::bridge::ReleaseGil release;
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
    orvane::bridge::ReleaseGil release;
    by_value = label_slices_by_value(s.data, s.size, p, nb, desc, slice_code, labels.codes);
  }
  if (!by_value) {
    py::object order = br::numpy().attr("argsort")(score_arr);
    if (desc) order = order.attr("__getitem__")(py::slice(py::none(), py::none(), py::int_(-1)));
    order = br::numpy().attr("ascontiguousarray")(order, py::arg("dtype") = "int64");
    auto ord = py::array_t<std::int64_t>::ensure(order);
    const std::int64_t* o = ord.data();
    orvane::bridge::ReleaseGil release;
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
  std::unique_ptr<Groups> groups = row_groups(y_group, t.size);
  return pct_table(t, s, labels, groups.get());
}

py::object calc_fixed_pct(py::object y_true, py::object y_score, py::object y_group,
                          py::object bin_edges, py::object ascending) {
  if (bin_edges.is_none()) br::raise_value_error(kNoBinEdges);
  y_true = read_outcome(y_true);
  check_score_input(y_true, y_score);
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
  std::unique_ptr<Groups> groups = row_groups(y_group, s.size);
  return pct_table(t, s, labels, groups.get());
}

py::object summarize_pct(py::object pct_df, py::object ascending) {
  br::arg_frame("pct_df", pct_df);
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
  if (!label_slices_by_value(job.s, job.n, p, job.nb, job.desc, slice_code, labels.codes, sorted))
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

void register_percentiles(py::module_& m) {
  def_wrapped(m, "calc_equid_pct", &calc_equid_pct, py::arg("y_true"), py::arg("y_score"),
              py::arg_v("y_group", py::none()), py::arg_v("bins", py::int_(10)),
              py::arg_v("ascending", py::bool_(true)),
              br::Roles{"y_true: target", "y_score: numeric", "y_group: group", "bins: count",
                        "ascending: flag"},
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
    Number of slices, at least 1 (a smaller count is refused naming
    `bins`); more slices than rows put every row in the last one.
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
    A target other than 0/1 (2, -1, 0.5, an infinity), named with the
    values found ("Target column 'y_true' must hold 0/1 numbers; found
    '0', '1', '2'"). Missing target values are allowed.
    Also for inputs of different lengths or a `y_group` of another length.
TypeError
    `bins` is not a number (a text, None, an array); the message names
    ``bins``.
)doc");
  def_wrapped(m, "calc_fixed_pct", &calc_fixed_pct, py::arg("y_true"), py::arg("y_score"),
              py::arg_v("y_group", py::none()), py::arg_v("bin_edges", py::none()),
              py::arg_v("ascending", py::bool_(true)),
              br::Roles{"y_true: target", "y_score: numeric", "y_group: group", "bin_edges: values",
                        "ascending: flag"},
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
    bins."), or a target other than 0/1 (2, -1, 0.5, an infinity), named
    with the values found. Missing target values are allowed.
)doc");
  def_wrapped(m, "summarize_pct", &summarize_pct, py::arg("pct_df"),
              py::arg_v("ascending", py::bool_(true)),
              br::Roles{"pct_df: frame", "ascending: flag"},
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

Raises
------
TypeError
    `pct_df` is not a DataFrame.
)doc");
}

}  // namespace orvane::score_curves
