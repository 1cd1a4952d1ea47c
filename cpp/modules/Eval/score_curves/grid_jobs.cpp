// A dataset's finite pairs, and the metric jobs evaluate_performance runs on
// the core pool while it draws: per dataset the ROC table and summary, the
// density curves and the percentile tables, and the gains tables of all
// datasets in order.
#include "bridge/runtime/gil.hpp"
#include "grid.hpp"

#include <string>

namespace orvane::score_curves::grid {

namespace {

// Whether every value of a one-dimensional float64, int64 or bool array is
// finite; false for any other array (the caller then asks numpy). keep_gil:
// as all_finite_values.
bool all_finite(py::handle arr, bool keep_gil) {
  std::size_t n = 0;
  if (const double* x = br::plain_doubles(arr, n)) return all_finite_values(x, n, keep_gil);
  // int64 and bool arrays hold only finite values
  if (!py::isinstance<py::array>(arr)) return false;
  auto a = py::reinterpret_borrow<py::array>(arr);
  const std::string code = a.dtype().attr("char").cast<std::string>();
  return a.ndim() == 1 && a.dtype().attr("isnative").cast<bool>() &&
         (code == "q" || code == "l" || code == "?");
}

// Whether a target holds a single distinct value (numpy's unique gives one).
// keep_gil: as all_finite_values.
template <class T>
bool all_equal(py::handle arr, bool keep_gil) {
  auto a = py::array_t<T, py::array::c_style>::ensure(arr);
  const T* d = a.data();
  const auto n = static_cast<std::size_t>(a.size());
  auto scan = [&] {
    for (std::size_t i = 1; i < n; ++i)
      if (!(d[i] == d[0])) return false;
    return n > 0;
  };
  if (keep_gil) return scan();
  orvane::bridge::ReleaseGil release;
  return scan();
}

bool single_value(py::handle yt, bool keep_gil) {
  py::object a = br::numpy().attr("ascontiguousarray")(yt);
  const std::string code = a.attr("dtype").attr("char").cast<std::string>();
  if (a.attr("ndim").cast<int>() == 1 && a.attr("dtype").attr("isnative").cast<bool>()) {
    if (code == "d") return all_equal<double>(a, keep_gil);
    if (code == "q" || code == "l") return all_equal<std::int64_t>(a, keep_gil);
    if (code == "i") return all_equal<std::int32_t>(a, keep_gil);
    if (code == "?") return all_equal<bool>(a, keep_gil);
  }
  return py::len(br::numpy().attr("unique")(yt)) == 1;
}

}  // namespace

// The finite (target, score) pairs as numpy arrays (the arrays themselves
// when every pair is finite).
std::pair<py::object, py::object> finite_pairs(py::handle y_true, py::handle y_score,
                                               bool keep_gil) {
  py::handle np = br::numpy();
  py::object t = np.attr("asarray")(y_true), s = np.attr("asarray")(y_score);
  if (py::len(t) == py::len(s) && all_finite(t, keep_gil) && all_finite(s, keep_gil)) return {t, s};
  py::object mask = np.attr("isfinite")(s) & np.attr("isfinite")(t);
  if (truthy(mask.attr("all")())) return {t, s};
  return {t.attr("__getitem__")(mask), s.attr("__getitem__")(mask)};
}

py::object percentile_table(py::handle yt, py::handle ys, py::handle pct_bins, py::handle edges,
                            bool ascending) {
  if (!edges.is_none())
    return call("calc_fixed_pct", yt, ys, py::none(), "bin_edges"_a = edges,
                "ascending"_a = ascending);
  if (ascending) return call("calc_equid_pct", yt, ys, py::none(), "bins"_a = pct_bins);
  return call("calc_equid_pct", yt, ys, py::none(), "bins"_a = pct_bins, "ascending"_a = false);
}

void take_pct(Prepared& p) {
  if (!p.asc && p.asc_job) p.asc = pct_result(*p.asc_job);
  if (!p.desc && p.desc_job) p.desc = pct_result(*p.desc_job);
}

void take_roc(Prepared& p) {
  if (p.roc || !p.roc_job || !p.roc_job->taken()) return;
  p.roc = roc_table(*p.roc_job);
  p.roc_s = roc_summary(*p.roc_job, p.roc);
}

Prepared prepare_pairs(py::handle y_true, py::handle y_score, bool keep_gil) {
  Prepared p;
  std::tie(p.yt, p.ys) = finite_pairs(y_true, y_score, keep_gil);
  p.n = py::len(p.yt);
  p.degenerate = p.n < 2 || single_value(p.yt, keep_gil);
  return p;
}

Prepared prepare(py::handle y_true, py::handle y_score, py::handle dist_bins, py::handle pct_bins,
                 py::handle pct_bin_edges, bool use_gains, const OwnFunctions& own) {
  Prepared p = prepare_pairs(y_true, y_score, true);
  if (p.degenerate) return p;
  p.density = density_inputs(p.yt, p.ys, dist_bins, true, true);
  // the density jobs of several datasets run at once beside the drawing:
  // one thread each leaves the drawing a core of its own
  p.density.kde_threads = 1;
  if (own.roc) {
    p.roc_job = std::make_unique<RocJob>();
    roc_inputs(p.yt, p.ys, *p.roc_job);
  }
  if (pct_bin_edges.is_none() && own.equid_pct) {
    if (!use_gains) p.asc_job = pct_inputs(p.yt, p.ys, pct_bins, true);
    p.desc_job = pct_inputs(p.yt, p.ys, pct_bins, false);
  }
  return p;
}

// ---------------------------------------------------------------- GridJobs

namespace {

// The ROC table and summary: natively where the job was prepared, else
// through calc_roc and summarize_roc.
void roc_metrics(Prepared& p) {
  if (p.roc_job) {
    roc_compute(*p.roc_job);
    if (p.roc_job->taken()) return;
  }
  orvane::bridge::AcquireGil gil;
  p.roc = call("calc_roc", p.yt, p.ys);
  p.roc_s = call("summarize_roc", p.roc);
}

// The percentile tables: natively where the job was prepared and can (with
// the slice edges read from the ROC job's sorted classes when it sorted them;
// that job was posted, so taken, before this one); the rest through
// calc_equid_pct (or calc_fixed_pct) itself.
void pct_metrics(Prepared& p, const GridSettings& s) {
  SortedParts parts;
  const bool sorted = (p.asc_job || p.desc_job) && p.roc_job && p.roc_job->wait_sorted(parts);
  if (p.asc_job) pct_compute(*p.asc_job, sorted ? &parts : nullptr);
  if (p.desc_job) pct_compute(*p.desc_job, sorted ? &parts : nullptr);
  const bool asc_left = !s.use_gains && !(p.asc_job && pct_done(*p.asc_job));
  const bool desc_left = !(p.desc_job && pct_done(*p.desc_job));
  if (!asc_left && !desc_left) return;
  orvane::bridge::AcquireGil gil;
  if (asc_left) p.asc = percentile_table(p.yt, p.ys, s.pct_bins, s.pct_bin_edges, true);
  if (desc_left) p.desc = percentile_table(p.yt, p.ys, s.pct_bins, s.pct_bin_edges, false);
}

}  // namespace

GridJobs::GridJobs(std::vector<Prepared>& prepared, GridSettings settings)
    : prepared_(prepared), settings_(std::move(settings)), index_(prepared.size()) {}

GridJobs::~GridJobs() {
  stop_ = true;
  orvane::bridge::ReleaseGil release;  // a running job may be waiting for the GIL
  try {
    group_.wait();
  } catch (core::ForcedUnwind&) {
    core::stop_thread_for_good();  // an unwind cannot leave a destructor
  } catch (...) {
    // the error of a job nobody waited for: the grid failed before it
  }
}

std::size_t GridJobs::post(std::function<void()> job) {
  return group_.post([this, job = std::move(job)] {
    if (!stop_) job();
  });
}

void GridJobs::post_row(std::size_t row) {
  Prepared& p = prepared_[row];
  if (p.degenerate) return;
  // (a skipped ROC job still tells a waiting percentile job it is done)
  index_[row][kRoc] = group_.post([&p, this] {
    if (!stop_) {
      roc_metrics(p);
    } else if (p.roc_job) {
      p.roc_job->mark_sorted(false);
    }
  });
  index_[row][kCurves] = post([&p] { density_curves(p.density); });
  index_[row][kPct] = post([&p, this] { pct_metrics(p, settings_); });
}

void GridJobs::post_gains() {
  if (!settings_.use_gains) return;
  // loaded here, in the call's thread, before the job looks it up: a pool
  // worker never waits for the turn this thread holds
  orvane::bridge::import_module(kGainsModule);
  gains_ = post([this] {
    // one job, so the gains tables are called one at a time and in the
    // datasets' order; taken by package path, as Gains_Desk may be reloaded
    orvane::bridge::AcquireGil gil;
    py::object get_gains_table =
        orvane::bridge::import_module(kGainsModule).attr("get_gains_table");
    for (Prepared& p : prepared_) {
      if (stop_) return;
      if (p.degenerate) continue;
      p.gains = gains_of(get_gains_table, p.yt, p.ys, settings_.pct_bins, settings_.equal_freq,
                         settings_.pct_bin_edges);
    }
  });
  gains_posted_ = true;
}

void GridJobs::wait_job(std::size_t k) {
  orvane::bridge::ReleaseGil release;
  group_.wait(k);
}

void GridJobs::wait(std::size_t row, Kind kind) { wait_job(index_[row][kind]); }
bool GridJobs::done(std::size_t row, Kind kind) { return group_.done(index_[row][kind]); }
void GridJobs::wait_gains() {
  if (gains_posted_) wait_job(gains_);
}
bool GridJobs::gains_done() { return !gains_posted_ || group_.done(gains_); }

}  // namespace orvane::score_curves::grid
