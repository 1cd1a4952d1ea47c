// ROC and precision-recall tables and their summaries.
//
// The native path takes numeric one-dimensional inputs whose target is coded
// 0/1 (or -1/1): the scores of each class are sorted apart by numpy and walked
// together from the top (core/roc.hpp), which gives scikit-learn's points and
// the share of scores at or below each threshold in one pass. Other inputs go
// through numpy and scikit-learn themselves, so their results, warnings and
// errors are those libraries'.
#include "bridge/runtime/gil.hpp"
#include "core/gains.hpp"  // radix_sort
#include "core/order_stats.hpp"
#include "core/roc.hpp"
#include "core/thread_pool.hpp"
#include "sc.hpp"

#include <array>
#include <memory>
#include <string>
#include <utility>

namespace orvane::score_curves {

namespace {

const char* kNoNegatives =
    "No negative samples in y_true, false positive value should be meaningless";
const char* kNoPositives =
    "No positive samples in y_true, true positive value should be meaningless";
const char* kNoPositiveClass =
    "No positive class found in y_true, recall is set to one for all thresholds.";

void warn(py::handle category, const char* msg) {
  if (PyErr_WarnEx(category.ptr(), msg, 1) < 0) throw py::error_already_set();
}
py::handle undefined_metric_warning() {
  return br::lazy_import("sklearn.exceptions").attr("UndefinedMetricWarning");
}

// Scores of each class, sorted ascending by numpy.
struct SplitScores {
  py::object pos_arr, neg_arr;
  const double* pos = nullptr;
  const double* neg = nullptr;
  std::size_t np = 0, nn = 0;
};

// A target read in its own integer, bool or float64 type (no converted copy).
struct TargetView {
  py::object keep;
  const void* data = nullptr;
  std::size_t size = 0;
  char type = 0;  // 'q' int64, '?' bool, 'd' float64; 0: not taken natively
};

TargetView target_view(py::handle y) {
  TargetView v;
  py::handle np = br::numpy();
  py::handle pd_types = br::lazy_import("pandas.api.types");
  if (!pd_types.attr("is_extension_array_dtype")(y).cast<bool>()) {
    py::object a = np.attr("asarray")(y);
    if (a.attr("ndim").cast<int>() == 1) {
      const std::string code = a.attr("dtype").attr("char").cast<std::string>();
      const bool native_order = a.attr("dtype").attr("isnative").cast<bool>();
      if (native_order && (code == "q" || code == "l" || code == "?" || code == "d")) {
        a = np.attr("ascontiguousarray")(a);
        v.keep = a;
        v.data = py::array(a).data();
        v.size = py::len(a);
        v.type = code == "l" ? 'q' : code[0];
        return v;
      }
    }
  }
  Numeric n = numeric(y);
  if (!n.native) return v;
  v.keep = n.array;
  v.data = n.data;
  v.size = n.size;
  v.type = 'd';
  return v;
}

enum class Split { kOk, kNotBinary, kNonFinite };

// What a split by class sees of the pairs: the kept pairs, the positives
// (target 1), the target codings seen, and whether any pair has a
// non-finite value.
struct ClassTally {
  std::size_t kept = 0, np = 0;
  bool has0 = false, hasm1 = false, other = false, non_finite = false;
  void add(double y, double s, bool drop_non_finite) {
    const bool fin = std::isfinite(y) && std::isfinite(s);
    non_finite |= !fin;
    if (drop_non_finite && !fin) return;
    ++kept;
    np += (y == 1.0);
    has0 |= (y == 0.0);
    hasm1 |= (y == -1.0);
    other |= !(y == 1.0 || y == 0.0 || y == -1.0);
  }
  void merge(const ClassTally& o) {
    kept += o.kept;
    np += o.np;
    has0 |= o.has0;
    hasm1 |= o.hasm1;
    other |= o.other;
    non_finite |= o.non_finite;
  }
  // targets coded 0/1 or -1/1
  bool binary() const { return !other && !(has0 && hasm1); }
};

// Splits the pairs by class (target 1 positive), dropping pairs with a
// non-finite value when asked (else reporting them). Scores of each class are
// copied into exact buffers and sorted by numpy.
template <class T>
Split split_typed(const T* t, const double* s, std::size_t n, bool drop_non_finite,
                  SplitScores& out) {
  // per row chunk: kept pairs, positives and the target codings seen; then
  // each chunk copies its scores at its offsets, so the order is the rows'
  std::vector<ClassTally> tally(core::chunk_count(n));
  std::size_t chunks = 0;
  auto pair_kept = [&](std::size_t i) {
    return !drop_non_finite || (std::isfinite(static_cast<double>(t[i])) && std::isfinite(s[i]));
  };
  {
    orvane::bridge::ReleaseGil release;  // plain loops over buffers the caller keeps alive
    chunks = core::run_row_chunks(n, [&](std::size_t b, std::size_t e, std::size_t c) {
      for (std::size_t i = b; i < e; ++i)
        tally[c].add(static_cast<double>(t[i]), s[i], drop_non_finite);
    });
  }
  ClassTally all;
  std::vector<std::size_t> pos_at(tally.size()), neg_at(tally.size());
  for (std::size_t c = 0; c < chunks; ++c) {
    pos_at[c] = all.np;
    neg_at[c] = all.kept - all.np;
    all.merge(tally[c]);
  }
  if (!drop_non_finite && all.non_finite) return Split::kNonFinite;
  if (!all.binary()) return Split::kNotBinary;
  const std::size_t np = all.np, nn = all.kept - all.np;
  py::array_t<double> pos_arr(static_cast<py::ssize_t>(np)), neg_arr(static_cast<py::ssize_t>(nn));
  double* pp = pos_arr.mutable_data();
  double* nq = neg_arr.mutable_data();
  {
    orvane::bridge::ReleaseGil release;
    core::run_row_chunks(n, [&](std::size_t b, std::size_t e, std::size_t c) {
      std::size_t ip = pos_at[c], in = neg_at[c];
      for (std::size_t i = b; i < e; ++i) {
        if (!pair_kept(i)) continue;
        if (static_cast<double>(t[i]) == 1.0) pp[ip++] = s[i];
        else nq[in++] = s[i];
      }
    });
  }
  out.np = np;
  out.nn = nn;
  out.pos_arr = pos_arr;
  out.neg_arr = neg_arr;
  out.pos_arr.attr("sort")();
  out.neg_arr.attr("sort")();
  out.pos = pos_arr.data();
  out.neg = neg_arr.data();
  return Split::kOk;
}

Split split_by_class(const TargetView& t, const Numeric& s, bool drop_non_finite,
                     SplitScores& out) {
  switch (t.type) {
    case 'q':
      return split_typed(static_cast<const std::int64_t*>(t.data), s.data, s.size, drop_non_finite,
                         out);
    case '?':
      return split_typed(static_cast<const bool*>(t.data), s.data, s.size, drop_non_finite, out);
    default:
      return split_typed(static_cast<const double*>(t.data), s.data, s.size, drop_non_finite, out);
  }
}

py::object empty_roc_table() {
  std::vector<double> e;
  return float_frame({"fpr", "tpr", "thresholds", "thresholds_percentile"}, {&e, &e, &e, &e});
}

// 100 * share of `sorted_scores` at or below each threshold (NaN thresholds: 0).
py::object percentiles_by_search(py::handle sorted_scores, py::handle thresholds) {
  py::handle np = br::numpy();
  const double n = static_cast<double>(py::len(sorted_scores));
  py::object counts = np.attr("searchsorted")(sorted_scores, thresholds, py::arg("side") = "right");
  py::object counts_f = counts.attr("astype")("float64");
  py::object nan_mask = np.attr("isnan")(thresholds);
  counts_f.attr("__setitem__")(nan_mask, 0.0);
  return counts_f.attr("__truediv__")(n).attr("__mul__")(100.0);
}

// The route through numpy and scikit-learn, for inputs the native path does not take.
py::object calc_roc_by_libraries(py::handle y_true, py::handle y_score) {
  py::handle np = br::numpy();
  py::object mask = np.attr("isfinite")(y_score).attr("__and__")(np.attr("isfinite")(y_true));
  py::object yt = np.attr("array")(y_true).attr("__getitem__")(mask);
  py::object ys = np.attr("array")(y_score).attr("__getitem__")(mask);
  if (py::len(yt) == 0) return empty_roc_table();
  py::tuple res = br::lazy_import("sklearn.metrics").attr("roc_curve")(yt, ys);
  py::object pct = percentiles_by_search(np.attr("sort")(ys), res[2]);
  py::dict cols;
  cols["fpr"] = res[0];
  cols["tpr"] = res[1];
  cols["thresholds"] = res[2];
  cols["thresholds_percentile"] = pct;
  return br::pandas().attr("DataFrame")(cols).attr("astype")("float64");
}

// The scores of each class sorted ascending, as split_typed and numpy's sort
// give them, without Python: pairs with a non-finite value dropped, targets
// coded 0/1 or -1/1 only. False for anything else, and for a score of -0.0
// (where numpy's sort puts it among the zeros is numpy's own).
template <class T>
bool split_sorted(const T* t, const double* s, std::size_t n, std::vector<double>& pos,
                  std::vector<double>& neg) {
  ClassTally all;
  for (std::size_t i = 0; i < n; ++i) {
    const double y = static_cast<double>(t[i]);
    if (s[i] == 0.0 && std::signbit(s[i]) && std::isfinite(y)) return false;
    all.add(y, s[i], true);
  }
  if (!all.binary()) return false;
  pos.resize(all.np);
  neg.resize(all.kept - all.np);
  std::size_t ip = 0, in = 0;
  for (std::size_t i = 0; i < n; ++i) {
    const double y = static_cast<double>(t[i]);
    if (!(std::isfinite(y) && std::isfinite(s[i]))) continue;
    if (y == 1.0) pos[ip++] = s[i];
    else neg[in++] = s[i];
  }
  // ascending by radix over keys whose order is the numbers' order (with
  // -0.0 excluded, a sorted array of numbers is the same whatever sorts it)
  constexpr std::uint64_t kTop = std::uint64_t{1} << 63;
  std::vector<std::uint64_t> tmp;
  for (std::vector<double>* v : {&pos, &neg}) {
    auto* k = reinterpret_cast<std::uint64_t*>(v->data());
    for (std::size_t i = 0; i < v->size(); ++i) k[i] = (k[i] >> 63) ? ~k[i] : (k[i] | kTop);
    core::gains::radix_sort(k, v->size(), tmp);
    for (std::size_t i = 0; i < v->size(); ++i) k[i] = (k[i] >> 63) ? (k[i] & ~kTop) : ~k[i];
  }
  return true;
}

// calc_roc's table as one block of 4 x m values (fpr, tpr, thresholds,
// thresholds_percentile), filled from the points of n pairs: a first row
// (0, 0, inf, 100), then one row per point; a class without pairs gives NaN
// rates.
std::unique_ptr<std::vector<double>> roc_block(const core::RocPoints& pts, std::size_t n) {
  const std::size_t m = pts.fps.size() + 1;
  auto block = std::make_unique<std::vector<double>>(4 * m);
  double* fpr = block->data();
  double* tpr = fpr + m;
  double* thr = tpr + m;
  double* pct = thr + m;
  const double fps_last = pts.fps.back(), tps_last = pts.tps.back();
  fpr[0] = tpr[0] = 0.0;
  thr[0] = kInf;
  pct[0] = 100.0;
  for (std::size_t k = 1; k < m; ++k) {
    fpr[k] = fps_last > 0 ? pts.fps[k - 1] / fps_last : kNaN;
    tpr[k] = tps_last > 0 ? pts.tps[k - 1] / tps_last : kNaN;
    thr[k] = pts.thresholds[k - 1];
    pct[k] = core::share_percent(pts.at_or_below[k - 1], n);
  }
  return block;
}

// The ROC table of a roc_block, the block itself as its values (no copy).
py::object roc_frame(std::unique_ptr<std::vector<double>> block) {
  const auto m = static_cast<py::ssize_t>(block->size() / 4);
  std::vector<double>* v = block.release();
  py::capsule owner(v, [](void* p) { delete static_cast<std::vector<double>*>(p); });
  py::array_t<double> values(
      {py::ssize_t{4}, m},
      {m * static_cast<py::ssize_t>(sizeof(double)), static_cast<py::ssize_t>(sizeof(double))},
      v->data(), owner);
  py::list columns;
  for (const char* nm : {"fpr", "tpr", "thresholds", "thresholds_percentile"})
    columns.append(py::str(nm));
  // as float_frame: the transposed block is column-major, one pandas block
  return br::pandas().attr("DataFrame")(values.attr("T"), py::arg("columns") = columns,
                                        py::arg("copy") = false);
}

// scikit-learn's auc of n points without Python: the trapezoid area, with
// direction -1 for a falling x. False where scikit-learn raises (fewer than
// two points, a curve that turns back).
bool curve_area(const double* x, const double* y, std::size_t n, double& area) {
  bool any_neg = false, all_nonpos = true;
  for (std::size_t i = 0; i + 1 < n; ++i) {
    const double d = x[i + 1] - x[i];
    if (d < 0) any_neg = true;
    if (!(d <= 0)) all_nonpos = false;
  }
  if (n < 2 || (any_neg && !all_nonpos)) return false;
  const double a = core::trapezoid(y, x, n);
  area = any_neg ? -a : a;
  return true;
}

py::dict nan_roc_summary() {
  py::dict d;
  d["auc"] = py_nan();
  d["ks_index"] = py_nan();
  d["ks_threshold"] = py_nan();
  d["ks"] = py_nan();
  return d;
}

// summarize_roc's dict of an area and a KS row (none: one class only, no gap
// has a value).
py::dict roc_summary_dict(py::object auc, const core::KsResult& ks, const double* thr) {
  if (ks.index < 0) return nan_roc_summary();
  py::dict d;
  d["auc"] = auc;
  d["ks_index"] = py::int_(ks.index);
  d["ks_threshold"] = py::float_(thr[static_cast<std::size_t>(ks.index)]);
  d["ks"] = py::float_(ks.ks);
  return d;
}

py::object calc_roc(py::object y_true, py::object y_score) {
  y_true = read_outcome(y_true);
  TargetView t = target_view(y_true);
  Numeric s = numeric(y_score);
  if (!t.type || !s.native || t.size != s.size) return calc_roc_by_libraries(y_true, y_score);
  SplitScores sp;
  if (split_by_class(t, s, true, sp) != Split::kOk) return calc_roc_by_libraries(y_true, y_score);
  const std::size_t n = sp.np + sp.nn;
  if (n == 0) return empty_roc_table();
  core::RocPoints pts;
  {
    orvane::bridge::ReleaseGil release;
    pts = core::roc_points(sp.pos, sp.np, sp.neg, sp.nn);
  }
  const std::size_t m = pts.fps.size() + 1;
  std::unique_ptr<std::vector<double>> block;
  {
    orvane::bridge::ReleaseGil release;
    block = roc_block(pts, n);
  }
  // the first row's rates of a class without pairs (fpr, then tpr)
  if (pts.fps.back() <= 0) {
    (*block)[0] = kNaN;
    warn(undefined_metric_warning(), kNoNegatives);
  }
  if (pts.tps.back() <= 0) {
    (*block)[m] = kNaN;
    warn(undefined_metric_warning(), kNoPositives);
  }
  return roc_frame(std::move(block));
}

// A table column as contiguous float64 values, as numpy converts it (its
// error for values it cannot), read in place.
br::DoubleColumn column_f64(py::handle df, const char* name) {
  py::object col = df.attr("__getitem__")(name);
  br::DoubleColumn c;
  c.array = br::DoubleArray::ensure(br::numpy().attr("asarray")(col, py::arg("dtype") = "float64"));
  if (!c.array) throw py::error_already_set();
  c.data = c.array.data();
  c.size = static_cast<std::size_t>(c.array.size());
  return c;
}

// scikit-learn's auc: trapezoid area, direction -1 for a falling x.
py::object area_under(const br::DoubleColumn& xc, const br::DoubleColumn& yc) {
  const std::size_t n = xc.size;
  const double *x = xc.data, *y = yc.data;
  double area = 0.0;
  bool native;
  {
    orvane::bridge::ReleaseGil release;
    native = curve_area(x, y, n, area);
  }
  if (native) return py::float_(area);
  // scikit-learn's own errors for too few points or a curve that turns back
  return br::lazy_import("sklearn.metrics")
      .attr("auc")(np_array_f64(std::vector<double>(x, x + n)),
                   np_array_f64(std::vector<double>(y, y + yc.size)));
}

py::object summarize_roc(py::object roc_df) {
  br::arg_frame("roc_df", roc_df);
  if (py::len(roc_df) == 0) return nan_roc_summary();
  const br::DoubleColumn fpr = column_f64(roc_df, "fpr");
  const br::DoubleColumn tpr = column_f64(roc_df, "tpr");
  const br::DoubleColumn thr = column_f64(roc_df, "thresholds");
  py::object auc = area_under(fpr, tpr);
  core::KsResult ks;
  {
    orvane::bridge::ReleaseGil release;
    ks = core::ks_of(tpr.data, fpr.data, tpr.size);
  }
  return roc_summary_dict(auc, ks, thr.data);
}

}  // namespace

void roc_inputs(py::handle y_true, py::handle y_score, RocJob& job) {
  TargetView t = target_view(y_true);
  Numeric s = numeric(y_score);
  if (!t.type || !s.native || t.size != s.size || t.size == 0) return;
  job.keep_t = t.keep;
  job.keep_s = s.array;
  job.t = t.data;
  job.type = t.type;
  job.s = s.data;
  job.n = s.size;
}

double SortedParts::at(std::size_t k) const { return core::kth_smallest_of_two(a, na, b, nb, k); }

void RocJob::mark_sorted(bool parts) {
  std::lock_guard<std::mutex> lock(sorted_mutex_);
  if (sorted_done_) return;
  sorted_done_ = true;
  sorted_parts_ = parts;
  sorted_cv_.notify_all();
}

bool RocJob::wait_sorted(SortedParts& out) {
  std::unique_lock<std::mutex> lock(sorted_mutex_);
  sorted_cv_.wait(lock, [&] { return sorted_done_; });
  if (!sorted_parts_) return false;
  out = {pos.data(), pos.size(), neg.data(), neg.size()};
  return true;
}

void roc_compute(RocJob& job) {
  // a percentile job waiting for the sorted classes goes on whatever happens
  struct Mark {
    RocJob& job;
    ~Mark() { job.mark_sorted(false); }
  } mark{job};
  if (!job.type) return;
  std::vector<double>& pos = job.pos;
  std::vector<double>& neg = job.neg;
  bool split = false;
  switch (job.type) {
    case 'q':
      split = split_sorted(static_cast<const std::int64_t*>(job.t), job.s, job.n, pos, neg);
      break;
    case '?':
      split = split_sorted(static_cast<const bool*>(job.t), job.s, job.n, pos, neg);
      break;
    default:
      split = split_sorted(static_cast<const double*>(job.t), job.s, job.n, pos, neg);
  }
  job.mark_sorted(split && pos.size() + neg.size() == job.n);
  // one class only (calc_roc's warnings) or no pair: calc_roc itself
  if (!split || pos.empty() || neg.empty()) return;
  const core::RocPoints pts = core::roc_points(pos.data(), pos.size(), neg.data(), neg.size());
  job.block = roc_block(pts, pos.size() + neg.size());
  // summarize_roc's area and KS (where scikit-learn would raise, left to it)
  const std::size_t m = job.block->size() / 4;
  const double* fpr = job.block->data();
  const double* tpr = fpr + m;
  job.summarized = curve_area(fpr, tpr, m, job.auc);
  job.ks = core::ks_of(tpr, fpr, m);
}

py::object roc_table(RocJob& job) {
  // the summary reads the thresholds from the table's own block
  job.thresholds = job.block->data() + 2 * (job.block->size() / 4);
  return roc_frame(std::move(job.block));
}

py::object roc_summary(const RocJob& job, py::handle table) {
  if (!job.summarized) return call("summarize_roc", table);
  return roc_summary_dict(py::float_(job.auc), job.ks, job.thresholds);
}

namespace {

py::object pr_table(std::vector<double>& precision, std::vector<double>& recall,
                    std::vector<double>& thresholds, std::vector<double>& pct) {
  return float_frame({"precision", "recall", "thresholds", "thresholds_percentile"},
                     {&precision, &recall, &thresholds, &pct});
}

py::object calc_pr_by_libraries(py::handle y_true, py::handle y_score) {
  py::handle np = br::numpy();
  py::tuple res =
      br::lazy_import("sklearn.metrics").attr("precision_recall_curve")(y_true, y_score);
  const std::size_t m = py::len(res[0]);
  py::object thr = np.attr("full")(m, kNaN);
  thr.attr("__setitem__")(py::slice(0, static_cast<py::ssize_t>(m - 1), 1), res[2]);
  py::object scores = np.attr("sort")(np.attr("asarray")(y_score, py::arg("dtype") = "float64"));
  py::dict cols;
  cols["precision"] = res[0];
  cols["recall"] = res[1];
  cols["thresholds"] = thr;
  cols["thresholds_percentile"] = percentiles_by_search(scores, thr);
  return br::pandas().attr("DataFrame")(cols).attr("astype")("float64");
}

py::object calc_pr(py::object y_true, py::object y_score) {
  y_true = read_outcome(y_true);
  TargetView t = target_view(y_true);
  Numeric s = numeric(y_score);
  if (!t.type || !s.native || t.size != s.size || t.size == 0)
    return calc_pr_by_libraries(y_true, y_score);
  SplitScores sp;
  if (split_by_class(t, s, false, sp) != Split::kOk) return calc_pr_by_libraries(y_true, y_score);
  const std::size_t n = sp.np + sp.nn;
  core::PrPoints pts;
  {
    orvane::bridge::ReleaseGil release;
    pts = core::pr_points(sp.pos, sp.np, sp.neg, sp.nn);
  }
  const std::size_t k = pts.tps.size();
  const double tps_last = pts.tps.back();
  if (tps_last == 0) warn(PyExc_UserWarning, kNoPositiveClass);
  std::vector<double> precision(k + 1), recall(k + 1), thr(k + 1), pct(k + 1);
  // rows run from the lowest threshold up: the walk reversed
  for (std::size_t r = 0; r < k; ++r) {
    const std::size_t j = k - 1 - r;
    const double ps = pts.tps[j] + pts.fps[j];
    precision[r] = ps != 0 ? pts.tps[j] / ps : 0.0;
    recall[r] = tps_last == 0 ? 1.0 : pts.tps[j] / tps_last;
    thr[r] = pts.thresholds[j];
    pct[r] = core::share_percent(pts.at_or_below[j], n);
  }
  precision[k] = 1.0;
  recall[k] = 0.0;
  thr[k] = kNaN;
  pct[k] = 0.0;
  return pr_table(precision, recall, thr, pct);
}

py::object summarize_pr(py::object pr_df) {
  br::arg_frame("pr_df", pr_df);
  const br::DoubleColumn pc = column_f64(pr_df, "precision");
  const br::DoubleColumn rc = column_f64(pr_df, "recall");
  const br::DoubleColumn tc = column_f64(pr_df, "thresholds");
  const double *p = pc.data, *r = rc.data, *thr = tc.data;
  const std::ptrdiff_t idx = core::break_even_of(p, r, pc.size);
  if (idx < 0) {
    // numpy's error for an empty (or all-NaN) sequence
    br::numpy().attr("argmin")(np_array_f64(std::vector<double>()));
  }
  const std::size_t i = static_cast<std::size_t>(idx < 0 ? 0 : idx);
  py::dict d;
  d["bep_index"] = py::int_(idx);
  d["bep_threshold"] = py::float_(thr[i]);
  d["bep_precision"] = py::float_(p[i]);
  d["bep_recall"] = py::float_(r[i]);
  return d;
}

}  // namespace

void register_metrics(py::module_& m) {
  def_wrapped(m, "calc_roc", &calc_roc, py::arg("y_true"), py::arg("y_score"),
              br::Roles{"y_true: variable", "y_score: numeric"},
              R"doc(ROC table of a score against a binary target.

Parameters
----------
y_true : array-like of int or float
    Target, 1 = positive (bad). Coded 0/1 or -1/1 (calc_roc alone takes
    -1/1; the bin and percentile tables and the grids refuse it). Nullable,
    boolean and categorical numbers are read as their float64 copy, text
    that reads as numbers ("0"/"1") as those numbers; other text ("yes"/
    "no"), dates and time spans are refused naming `y_true`.
y_score : array-like of float
    Score, same length; higher means more likely positive.

Returns
-------
pandas.DataFrame
    Columns ``fpr``, ``tpr``, ``thresholds`` and ``thresholds_percentile``
    (100 times the share of the kept scores at or below the threshold), one
    row per point of scikit-learn's ``roc_curve``, the first row (0, 0) with
    threshold +inf. Pairs with a non-finite target or score are dropped
    first; when none is left the table has these columns and no rows.

Raises
------
ValueError
    A target with values other than {0, 1} or {-1, 1} (scikit-learn's
    message), or `y_true` and `y_score` of different lengths.

Notes
-----
Draws nothing and leaves its inputs unchanged.
)doc");
  def_wrapped(m, "summarize_roc", &summarize_roc, py::arg("roc_df"), br::Roles{"roc_df: frame"},
              R"doc(KS and AUC of a ROC table.

Parameters
----------
roc_df : pandas.DataFrame
    A table from `calc_roc` (columns ``fpr``, ``tpr``, ``thresholds``).

Returns
-------
dict
    ``auc`` (trapezoid area under the curve), ``ks_index`` (row label of
    the first row with the largest ``tpr - fpr``), ``ks_threshold`` (that
    row's threshold) and ``ks`` (the largest absolute gap between ``tpr``
    and ``fpr``). All NaN for a table without rows or with one class only.

Raises
------
TypeError
    `roc_df` is not a DataFrame.
)doc");
  def_wrapped(m, "calc_pr", &calc_pr, py::arg("y_true"), py::arg("y_score"),
              br::Roles{"y_true: variable", "y_score: numeric"},
              R"doc(Precision-recall table of a score against a 0/1 target.

Parameters
----------
y_true : array-like of int or float
    Target, 1 = positive (bad). Read as in calc_roc: numbers of any dtype
    as their float64 copy, text "0"/"1" as those numbers, other text
    refused naming `y_true`.
y_score : array-like of float
    Score, same length; higher means more likely positive.

Returns
-------
pandas.DataFrame
    Columns ``precision``, ``recall``, ``thresholds`` and
    ``thresholds_percentile``, one row per threshold of scikit-learn's
    ``precision_recall_curve`` (thresholds ascending), then a last row
    (1, 0, NaN, 0).

Raises
------
ValueError
    A target scikit-learn does not take as binary, or inputs of different
    lengths.
)doc");
  def_wrapped(m, "summarize_pr", &summarize_pr, py::arg("pr_df"), br::Roles{"pr_df: frame"},
              R"doc(Break-even point of a precision-recall table.

Parameters
----------
pr_df : pandas.DataFrame
    A table from `calc_pr`.

Returns
-------
dict
    ``bep_index`` (row label of the first row with the smallest
    ``|precision - recall|``), ``bep_threshold``, ``bep_precision`` and
    ``bep_recall`` of that row.

Raises
------
TypeError
    `pr_df` is not a DataFrame.
)doc");
}

}  // namespace orvane::score_curves
