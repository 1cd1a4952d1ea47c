// What the grid files of score_curves share. grid_layout.cpp: the figure of
// a grid (open, title, panels, finish), the summary-row names, and the
// distribution and comparison grids; grid_gains.cpp: the gains path (the
// gains table of a dataset and its columns renamed for the panels);
// grid_jobs.cpp: a dataset's finite pairs and the metric jobs computed on the
// core pool while the rows are drawn; grids.cpp: evaluate_performance and
// its rows.
#pragma once

#include "charts.hpp"
#include "core/thread_pool.hpp"

#include <array>
#include <atomic>
#include <memory>
#include <utility>
#include <vector>

namespace orvane::score_curves::grid {

// ---- layout (grid_layout.cpp)

// One figure of the grid: ncol x (side + 1) by nrow x (side + 1) inches, one
// inch left above the panels for the title.
py::object open_grid(chart::FigureGuard& guard, std::size_t nrow, std::size_t ncol,
                     py::handle square_figsize);
void grid_title(py::handle fig, py::handle text, py::handle fd);
// The end of a grid: the glyph fallback for its texts (unless `fallback` says
// the driver gave it, as one does before tight_layout measures them), saved
// when `save_path` asks for a file (cut to the drawn area when `tight`), the
// guard let go, shown when asked, every figure closed.
void finish_grid(chart::FigureGuard& guard, py::handle fig, py::handle save_path,
                 py::handle to_show, bool tight, chart::Fallback fallback = chart::Fallback::kAdd);
// Panel `pos` of an nrow x ncol grid on `fig`; None: pyplot's current figure
// (plt.subplot), where a row function called alone draws.
py::object panel(py::handle fig, py::handle nrow, py::handle ncol, std::size_t pos);
py::str joined(const char* sep, py::handle names);
std::size_t pos(py::handle i, py::handle ncol, std::size_t k);
py::object rate_name(const char* side, py::handle interval);
// The bin width in percent that names a row's two rate columns.
py::dict nan_row(py::handle interval);
// evaluate_distribution and comparison_performance, with their one-row forms.
void register_layout_grids(py::module_& m);

// ---- gains path (grid_gains.cpp)

extern const char* const kGainsModule;
py::object resturct_gains_direct(py::handle gains_table, bool pct_thresholds = false);
py::object resturct_gains(py::object gains_table);
// The gains table of the finite pairs, with the keywords the grid fixes.
py::object gains_of(py::handle get_gains_table, py::handle yt, py::handle ys, py::handle pct_bins,
                    py::handle equal_freq, py::handle pct_bin_edges);

// ---- pairs and jobs (grid_jobs.cpp)

// The finite (target, score) pairs as numpy arrays (the arrays themselves
// when every pair is finite). keep_gil: as all_finite_values.
std::pair<py::object, py::object> finite_pairs(py::handle y_true, py::handle y_score,
                                               bool keep_gil = false);
py::object percentile_table(py::handle yt, py::handle ys, py::handle pct_bins, py::handle edges,
                            bool ascending);

// What the grid takes of one dataset before its row is drawn: the finite
// pairs, whether they allow any metric, the density panel's inputs, and the
// metrics the jobs compute: the gains table, the ROC table and summary, the
// percentile table of the panel without gains, the descending table.
struct Prepared {
  py::object yt, ys;
  std::size_t n = 0;
  bool degenerate = true;
  DensityPanel density;
  py::object gains, roc, roc_s, asc, desc;
  // the ROC table and summary computed without Python (when calc_roc and
  // summarize_roc are the module's own); roc and roc_s are made from it by
  // take_roc
  std::unique_ptr<RocJob> roc_job;
  // the percentile tables computed without Python (when calc_equid_pct is
  // the module's own and the bins are equal-count); asc and desc are made
  // from them by take_pct
  PctJobPtr asc_job, desc_job;
};

// asc and desc from the native percentile jobs, once they are done.
void take_pct(Prepared& p);
// roc and roc_s from the native ROC job, once it is done.
void take_roc(Prepared& p);
// The finite pairs and whether they allow any metric.
Prepared prepare_pairs(py::handle y_true, py::handle y_score, bool keep_gil = false);

// Which of the module's functions are still its own (a caller or a test may
// have put others in their place), read once when a grid call starts: a
// native path stands in for a function only while it is the module's own.
struct OwnFunctions {
  bool roc = false;          // calc_roc and summarize_roc: the native ROC job
  bool roc_summary = false;  // summarize_roc: the ROC panel reads the row's summary
  bool equid_pct = false;    // calc_equid_pct: the native percentile jobs
  bool resturct = false;     // resturct_gains: the gains columns read directly
};
OwnFunctions own_functions();

// What the grid takes of a dataset on the drawing thread before its jobs are
// posted: nothing here lets the GIL go.
Prepared prepare(py::handle y_true, py::handle y_score, py::handle dist_bins, py::handle pct_bins,
                 py::handle pct_bin_edges, bool use_gains, const OwnFunctions& own);

// The settings the metric jobs read.
struct GridSettings {
  py::object pct_bins, pct_bin_edges, equal_freq;
  bool use_gains = true;
};

// The metric jobs of a grid on the core pool, computed while the rows are
// drawn: per dataset (posted once it is prepared) its ROC table and summary,
// its density curves (no Python) and its percentile tables; and one job that
// calls the gains tables one at a time in the datasets' order (posted once
// every dataset is prepared). Jobs take the GIL for their Python parts only.
// Waiting lets the GIL go; an error of a job is raised by the wait. Jobs not
// started when the set is dropped are skipped; the running ones are waited
// for.
class GridJobs {
 public:
  enum Kind : std::size_t { kRoc = 0, kCurves = 1, kPct = 2 };
  explicit GridJobs(std::vector<Prepared>& prepared, GridSettings settings);
  ~GridJobs();
  GridJobs(const GridJobs&) = delete;
  GridJobs& operator=(const GridJobs&) = delete;

  void post_row(std::size_t row);
  void post_gains();
  void wait(std::size_t row, Kind kind);
  bool done(std::size_t row, Kind kind);
  void wait_gains();
  bool gains_done();

 private:
  std::size_t post(std::function<void()> job);
  void wait_job(std::size_t k);

  std::vector<Prepared>& prepared_;
  GridSettings settings_;
  std::vector<std::array<std::size_t, 3>> index_;
  std::size_t gains_ = 0;
  bool gains_posted_ = false;
  std::atomic<bool> stop_{false};
  core::JobGroup group_;  // last: its jobs end before the rest goes
};

}  // namespace orvane::score_curves::grid
