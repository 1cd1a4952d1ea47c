// The per-dataset grids of score_curves: evaluate_performance (ROC, density,
// percentile and gain panels per dataset, and the performance summary table),
// evaluate_distribution (distribution and cumulative distribution panels) and
// comparison_performance (ROC, percentile and cumulative percentile panels of
// several scores, and the comparison table). Each driver draws one figure;
// a failure part-way closes the figures the call opened.
//
// evaluate_performance computes beside the drawing: the gains tables on one
// thread, one dataset after another in order; and, as separate jobs of a
// small pool taken in the datasets' order, each dataset's ROC table and
// summary, its percentile tables and its density curves (no Python). Jobs
// take the GIL for their Python parts only, so the native parts of several
// datasets run at once; the ROC job and the row means need no Python at all
// where the module's own functions are in place (the drawing thread wraps
// their results). Each grid row waits for its dataset's results; an error
// in any of them is raised there.
#include "charts.hpp"
#include "core/row_chunks.hpp"

#include <algorithm>
#include <condition_variable>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace orvane::score_curves {

namespace {

const char* kGainsModule = "Orvane.Eval.Gains_Desk";

// One figure of the grid: ncol x (side + 1) by nrow x (side + 1) inches, one
// inch left above the panels for the title.
py::object open_grid(chart::FigureGuard& guard, std::size_t nrow, std::size_t ncol,
                     py::handle square_figsize) {
  py::object cell_in = py::reinterpret_borrow<py::object>(square_figsize) + py::int_(1);
  py::object width = py::int_(ncol) * cell_in, height = py::int_(nrow) * cell_in;
  py::object fig = chart::plt().attr("figure")("figsize"_a = py::make_tuple(width, height));
  guard.reset(fig);
  fig.attr("subplots_adjust")("top"_a = py::int_(1) - py::int_(1) / height, "wspace"_a = 0.2,
                              "hspace"_a = 0.2);
  return fig;
}

void grid_title(py::handle fig, py::handle text, py::handle fd) {
  fig.attr("suptitle")(text, "fontsize"_a = fnt(fd, "suptitle", "size"),
                       "fontweight"_a = fnt(fd, "suptitle", "weight"));
}

// The end of a grid: saved when `save_path` asks for a file (cut to the drawn
// area when `tight`), the guard let go, shown when asked, every figure closed.
void finish_grid(chart::FigureGuard& guard, py::handle fig, py::handle save_path,
                 py::handle to_show, bool tight) {
  chart::add_font_fallback(fig);  // dataset names in Chinese drawn from the chart font
  if (chart::wants_file(save_path)) {
    if (tight) {
      chart::save(fig, save_path, py::dict("bbox_inches"_a = "tight"));
    } else {
      chart::save(fig, save_path);
    }
  }
  guard.release();
  if (truthy(to_show)) chart::show();
  chart::close_all();
}

py::object panel(py::handle nrow, py::handle ncol, std::size_t pos) {
  return chart::plt().attr("subplot")(nrow, ncol, pos);
}

py::str joined(const char* sep, py::handle names) { return py::str(sep).attr("join")(names); }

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

// Whether a float64 score array's values are all finite, found on a thread
// of its own (started with the GIL held; it never takes it): the grid scans
// every dataset's scores at once before it prepares them in turn.
class ScoreScan {
 public:
  explicit ScoreScan(py::handle y_score) {
    std::size_t n = 0;
    const double* x = br::plain_doubles(y_score, n);
    if (!x) return;
    array_ = py::reinterpret_borrow<py::object>(y_score);
    thread_ = std::thread([this, x, n] { finite_ = all_finite_values(x, n, true); });
  }
  ScoreScan(const ScoreScan&) = delete;
  ScoreScan& operator=(const ScoreScan&) = delete;
  ~ScoreScan() {
    if (thread_.joinable()) thread_.join();
  }
  // The scan's answer when `arr` is the array it scanned (waiting for it),
  // else -1.
  int finite_of(py::handle arr) {
    if (!array_ || !arr.is(array_)) return -1;
    if (thread_.joinable()) thread_.join();
    return finite_ ? 1 : 0;
  }

 private:
  py::object array_;
  std::thread thread_;
  bool finite_ = false;
};

// The finite (target, score) pairs as numpy arrays (the arrays themselves
// when every pair is finite). `scan`: the scores' scan, when one was started.
std::pair<py::object, py::object> finite_pairs(py::handle y_true, py::handle y_score,
                                               bool keep_gil = false,
                                               ScoreScan* scan = nullptr) {
  py::handle np = br::numpy();
  py::object t = np.attr("asarray")(y_true), s = np.attr("asarray")(y_score);
  const int scanned = scan ? scan->finite_of(s) : -1;
  if (py::len(t) == py::len(s) && all_finite(t, keep_gil) &&
      (scanned >= 0 ? scanned == 1 : all_finite(s, keep_gil)))
    return {t, s};
  py::object mask = np.attr("isfinite")(s) & np.attr("isfinite")(t);
  if (truthy(mask.attr("all")())) return {t, s};
  return {t.attr("__getitem__")(mask), s.attr("__getitem__")(mask)};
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
  py::gil_scoped_release release;
  return scan();
}

bool single_value(py::handle yt, bool keep_gil = false) {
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

std::size_t pos(py::handle i, py::handle ncol, std::size_t k) {
  return i.cast<std::size_t>() * ncol.cast<std::size_t>() + k;
}

// ---------------------------------------------------------------- evaluate_performance

const char* kGainsCols[][2] = {
    {"_bin_num", "thresholds"}, {"MIN", "min_score"},
    {"MAX", "max_score"},       {"N", "n"},
    {"PROP", "proportion"},     {"N_BAD", "sum_true"},
    {"AVG_BAD", "avg_true"},    {"AVG_SCORE", "avg_score"},
    {"BAD_PCT_IN_EACH_BIN", "capture_rate"},
    {"N_CUM_BAD", "cumsum_true"}, {"LIFT", "lift"},
    {"CUM_BAD_PCT", "gain"},
};

// Running sums of a float64 or int64 column as pandas' cumsum gives them
// (a missing value stays missing and adds nothing).
std::vector<double> running_sums(py::handle values) {
  std::vector<double> out;
  const std::string kind = values.attr("dtype").attr("kind").cast<std::string>();
  if (kind == "i") {
    auto a = py::array_t<std::int64_t, py::array::c_style | py::array::forcecast>::ensure(values);
    std::uint64_t run = 0;  // wraps on overflow, as numpy's cumsum does
    for (py::ssize_t i = 0; i < a.size(); ++i) {
      run += static_cast<std::uint64_t>(a.data()[i]);
      out.push_back(static_cast<double>(static_cast<std::int64_t>(run)));
    }
    return out;
  }
  auto a = py::array_t<double, py::array::c_style | py::array::forcecast>::ensure(values);
  const double* v = a.data();
  for (py::ssize_t i = 0; i < a.size(); ++i) {
    const double x = std::isnan(v[i]) ? 0.0 : v[i];
    out.push_back(i == 0 ? x : out.back() + x);
  }
  for (py::ssize_t i = 0; i < a.size(); ++i)
    if (std::isnan(v[i])) out[static_cast<std::size_t>(i)] = kNaN;
  return out;
}

// resturct_gains read straight from the columns of a table of the form
// get_gains_table gives: exactly a DataFrame, the two index levels _bin_num
// (numbers, none missing) and _bin_range, unique text columns of numpy
// dtypes that the renaming cannot make collide, float64 or int64 `N` and
// `N_CUM_BAD`. None for any other table (pandas' own steps then apply).
// The gains-table column names and their new names, in the table's order.
py::dict gains_renames() {
  py::dict mapping;
  for (auto& p : kGainsCols) mapping[py::str(p[0])] = py::str(p[1]);
  return mapping;
}

// With `pct_thresholds`: the thresholds column is instead 100 x the running
// sum of the proportions (the gains-path percentile panel's x values, as the
// grid would set them with pandas' cumsum).
py::object resturct_gains_direct(py::handle gains_table, bool pct_thresholds = false) {
  py::handle pd = br::pandas(), np = br::numpy();
  if (!gains_table.get_type().is(pd.attr("DataFrame"))) return py::none();
  py::object index = gains_table.attr("index");
  if (!py::isinstance(index, pd.attr("MultiIndex"))) return py::none();
  py::list names = index.attr("names");
  if (names.size() != 2) return py::none();
  py::object level_num = names[0], level_range = names[1];
  if (!level_num.equal(py::str(kGainsCols[0][0])) || !level_range.equal(py::str("_bin_range")))
    return py::none();
  py::object columns = gains_table.attr("columns");
  if (!truthy(columns.attr("is_unique"))) return py::none();
  py::dict mapping = gains_renames();
  py::set new_names(mapping.attr("values")());
  new_names.add(py::str("cumavg_true"));
  py::object dtypes = gains_table.attr("dtypes");
  py::handle np_dtype = np.attr("dtype");
  std::vector<std::pair<py::object, py::object>> kept;
  py::object n_values, cum_values, prop_values;
  for (py::handle c : columns) {
    if (!PyUnicode_CheckExact(c.ptr())) return py::none();
    if (c.equal(level_num) || c.equal(level_range)) return py::none();
    if (!mapping.contains(c)) {
      if (new_names.contains(c)) return py::none();
      continue;
    }
    if (!py::isinstance(dtypes[c], np_dtype)) return py::none();
    py::object values = gains_table.attr("__getitem__")(c).attr("to_numpy")();
    if (c.equal(py::str("N"))) n_values = values;
    if (c.equal(py::str("N_CUM_BAD"))) cum_values = values;
    if (c.equal(py::str("PROP"))) prop_values = values;
    kept.emplace_back(py::reinterpret_borrow<py::object>(mapping[c]), values);
  }
  if (!n_values || !cum_values) return py::none();
  for (py::handle v : {py::handle(n_values), py::handle(cum_values)}) {
    const std::string code = v.attr("dtype").attr("char").cast<std::string>();
    if (code != "d" && code != "l" && code != "q") return py::none();
  }
  py::object level = index.attr("levels")[py::int_(0)];
  if (!py::isinstance(level.attr("dtype"), np_dtype) ||
      level.attr("dtype").attr("kind").cast<std::string>() == "O")
    return py::none();
  py::object codes = index.attr("codes")[py::int_(0)];
  if (py::len(codes) > 0 && codes.attr("min")().cast<long long>() < 0) return py::none();
  py::dict cols;
  if (pct_thresholds) {
    if (!prop_values) return py::none();
    const std::string code = prop_values.attr("dtype").attr("char").cast<std::string>();
    if (code != "d") return py::none();
    std::vector<double> x = running_sums(prop_values);
    for (double& v : x) v *= 100.0;
    cols["thresholds"] = np_array_f64(std::move(x));
  } else {
    cols["thresholds"] = index.attr("get_level_values")(py::int_(0)).attr("to_numpy")();
  }
  for (auto& [name, values] : kept) cols[name] = values;
  // cumsum_true over the running sum of n, divided as floats
  const std::vector<double> n_run = running_sums(n_values);
  auto cum = py::array_t<double, py::array::c_style | py::array::forcecast>::ensure(cum_values);
  std::vector<double> cumavg(n_run.size());
  for (std::size_t i = 0; i < cumavg.size(); ++i) cumavg[i] = cum.data()[i] / n_run[i];
  cols["cumavg_true"] = np_array_f64(std::move(cumavg));
  return pd.attr("DataFrame")(cols);
}

py::object resturct_gains(py::object gains_table) {
  py::object direct = resturct_gains_direct(gains_table);
  if (!direct.is_none()) return direct;
  py::dict mapping = gains_renames();
  py::object df = gains_table.attr("reset_index")().attr("rename")("columns"_a = mapping);
  py::list keep, wanted(mapping.attr("values")());
  for (py::handle c : df.attr("columns"))
    if (wanted.contains(c)) keep.append(c);
  df = df[keep].attr("copy")();
  py::object cum_true = df["cumsum_true"];
  df.attr("__setitem__")("cumavg_true", cum_true / df["n"].attr("cumsum")());
  return df;
}

py::object rate_name(const char* side, py::handle interval) {
  return fmt(side[0] == 'B' ? "Btm{0:.0f}%_TargetRate" : "Top{0:.0f}%_TargetRate", interval);
}

// The bin width in percent that names a row's two rate columns: the
// summary's, or, where the summary has none because no pair was left to bin,
// the width the requested bins give (100 / pct_bins, or 100 / the number of
// intervals of the edges), so that a column name never reads "nan" and such a
// row shares the columns of the others.
py::object named_interval(py::handle pct_summary, py::handle pct_bins, py::handle edges) {
  py::object interval = pct_summary["pct_interval"];
  if (!(PyFloat_Check(interval.ptr()) && std::isnan(PyFloat_AS_DOUBLE(interval.ptr()))))
    return interval;
  if (!edges.is_none() && py::len(edges) > 1)
    return py::float_(100.0 / static_cast<double>(py::len(edges) - 1));
  return py::float_(100.0) / py::reinterpret_borrow<py::object>(pct_bins);
}

py::dict nan_row(py::handle interval) {
  py::dict row;
  for (const char* k : {"N", "avgTrue", "avgScore", "KS", "AUC"}) row[k] = py_nan();
  row[rate_name("Btm", interval)] = py_nan();
  row[rate_name("Top", interval)] = py_nan();
  return row;
}

py::object percentile_table(py::handle yt, py::handle ys, py::handle pct_bins, py::handle edges,
                            bool ascending) {
  if (!edges.is_none())
    return call("calc_fixed_pct", yt, ys, py::none(), "bin_edges"_a = edges,
                "ascending"_a = ascending);
  if (ascending) return call("calc_equid_pct", yt, ys, py::none(), "bins"_a = pct_bins);
  return call("calc_equid_pct", yt, ys, py::none(), "bins"_a = pct_bins, "ascending"_a = false);
}

// The gains table of the finite pairs, with the keywords the grid fixes.
py::object gains_of(py::handle get_gains_table, py::handle yt, py::handle ys, py::handle pct_bins,
                    py::handle equal_freq, py::handle pct_bin_edges) {
  py::dict data;
  data["y_true"] = yt;
  data["y_score"] = ys;
  // Gains_Desk's own function only reads the two columns (with missing
  // scores left out it writes no bin columns), so its frame may share the
  // arrays; any other function gets a frame of its own.
  auto attr_is = [&](const char* name, const char* value) {
    return py::getattr(get_gains_table, name, py::none()).equal(py::str(value));
  };
  const bool own = PyCFunction_Check(get_gains_table.ptr()) &&
                   attr_is("__module__", kGainsModule) && attr_is("__name__", "get_gains_table");
  return get_gains_table(
      "data"_a = br::pandas().attr("DataFrame")(data, "copy"_a = !own), "dep"_a = "y_true",
      "nbins"_a = pct_bin_edges.is_none() ? pct_bins : pct_bin_edges, "precision"_a = 5,
      "min_bin_prop"_a = 0.05, "include_missing"_a = false, "score"_a = "y_score",
      "equal_freq"_a = equal_freq, "ascending"_a = true, "withSummary"_a = false);
}

// What the grid takes of one dataset before its row is drawn: the finite
// pairs, whether they allow any metric, the density panel's inputs, and the
// metrics the runners compute: the gains table, the ROC table and summary,
// the percentile table of the panel without gains, the descending table.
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
void take_pct(Prepared& p) {
  if (!p.asc && p.asc_job) p.asc = pct_result(*p.asc_job);
  if (!p.desc && p.desc_job) p.desc = pct_result(*p.desc_job);
}

// roc and roc_s from the native ROC job, once it is done.
void take_roc(Prepared& p) {
  if (p.roc || !p.roc_job || !p.roc_job->taken()) return;
  p.roc = roc_table(*p.roc_job);
  p.roc_s = roc_summary(*p.roc_job, p.roc);
}

// The finite pairs and whether they allow any metric. keep_gil: as
// all_finite_values.
Prepared prepare_pairs(py::handle y_true, py::handle y_score, bool keep_gil = false,
                       ScoreScan* scan = nullptr) {
  Prepared p;
  std::tie(p.yt, p.ys) = finite_pairs(y_true, y_score, keep_gil, scan);
  p.n = py::len(p.yt);
  p.degenerate = p.n < 2 || single_value(p.yt, keep_gil);
  return p;
}

// What the grid takes of a dataset on the drawing thread, while the jobs of
// the datasets before it run: nothing here lets the GIL go, and the means
// are left to the density job where it can take them.
Prepared prepare(py::handle y_true, py::handle y_score, py::handle dist_bins,
                 py::handle pct_bins, py::handle pct_bin_edges, bool use_gains,
                 ScoreScan* scan) {
  Prepared p = prepare_pairs(y_true, y_score, true, scan);
  if (p.degenerate) return p;
  p.density = density_inputs(p.yt, p.ys, dist_bins, true, true);
  // the density jobs of several datasets run at once beside the drawing:
  // one thread each leaves the drawing a core of its own
  p.density.kde_threads = 1;
  if (is_own("calc_roc") && is_own("summarize_roc")) {
    p.roc_job = std::make_unique<RocJob>();
    roc_inputs(p.yt, p.ys, *p.roc_job);
  }
  if (pct_bin_edges.is_none() && is_own("calc_equid_pct")) {
    if (!use_gains) p.asc_job = pct_inputs(p.yt, p.ys, pct_bins, true);
    p.desc_job = pct_inputs(p.yt, p.ys, pct_bins, false);
  }
  return p;
}

// Rows [0, n) made ready one after another by the caller; a job waits for
// its row (without the GIL), or is told to skip it once the gate is closed.
class Gate {
 public:
  void open(std::size_t n) {
    std::lock_guard<std::mutex> lock(mutex_);
    ready_ = n;
    changed_.notify_all();
  }
  void close() {
    std::lock_guard<std::mutex> lock(mutex_);
    closed_ = true;
    changed_.notify_all();
  }
  // True once row r is ready; false when the gate closed before.
  bool wait(std::size_t r) {
    std::unique_lock<std::mutex> lock(mutex_);
    changed_.wait(lock, [&] { return ready_ > r || closed_; });
    return ready_ > r;
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  std::size_t ready_ = 0;
  bool closed_ = false;
};

// While alive (with the GIL held on entry and exit), the interpreter's switch
// interval is at most 0.5 ms. The drawing thread holds the GIL nearly all
// the time; a metric thread that needs it for a short Python step otherwise
// waits the whole default interval (5 ms) for each step, and its results
// come late. Nested or concurrent grids share one change: the first sets it,
// the last puts back what was there (unless someone changed it meanwhile).
class ShortSwitchInterval {
 public:
  ShortSwitchInterval() {
    if (depth_++ > 0) return;
    py::object sys = py::module_::import("sys");
    saved_ = sys.attr("getswitchinterval")().cast<double>();
    if (saved_ > kInterval) {
      sys.attr("setswitchinterval")(kInterval);
      changed_ = true;
    }
  }
  ShortSwitchInterval(const ShortSwitchInterval&) = delete;
  ShortSwitchInterval& operator=(const ShortSwitchInterval&) = delete;
  ~ShortSwitchInterval() {
    if (--depth_ > 0 || !changed_) return;
    changed_ = false;
    // an exception may be on its way: keep it aside while Python is called
    PyObject *type, *value, *trace;
    PyErr_Fetch(&type, &value, &trace);
    PyObject* sys = PyImport_ImportModule("sys");
    if (sys) {
      PyObject* now = PyObject_CallMethod(sys, "getswitchinterval", nullptr);
      // (the interpreter keeps whole microseconds)
      if (now && std::fabs(PyFloat_AsDouble(now) - kInterval) < 1e-7) {
        PyObject* r = PyObject_CallMethod(sys, "setswitchinterval", "d", saved_);
        Py_XDECREF(r);
      }
      Py_XDECREF(now);
      Py_DECREF(sys);
    }
    PyErr_Clear();
    PyErr_Restore(type, value, trace);
  }

 private:
  static constexpr double kInterval = 0.0005;
  static inline int depth_ = 0;
  static inline double saved_ = 0.0;
  static inline bool changed_ = false;
};

// job(i) for every row i in order, on a thread of its own, while the caller
// goes on (a job that needs Python takes the GIL itself). Waiting for a row
// lets the GIL go; an error of a job is raised by the wait, and no later row
// is started. The runner stops after the current row when dropped.
class RowJobs {
 public:
  RowJobs(std::size_t rows, std::function<void(std::size_t)> job)
      : rows_(rows), job_(std::move(job)) {
    thread_ = std::thread([this] { run(); });
  }
  RowJobs(const RowJobs&) = delete;
  RowJobs& operator=(const RowJobs&) = delete;
  ~RowJobs() {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      stop_ = true;
    }
    py::gil_scoped_release release;  // a running job may be waiting for it
    thread_.join();
  }

  void wait(std::size_t i) {
    {
      py::gil_scoped_release release;
      std::unique_lock<std::mutex> lock(mutex_);
      ready_.wait(lock, [&] { return done_ > i || error_; });
    }
    if (error_) std::rethrow_exception(error_);
  }
  // Whether wait(i) would return (or raise) at once.
  bool done(std::size_t i) {
    std::lock_guard<std::mutex> lock(mutex_);
    return done_ > i || error_;
  }

 private:
  void run() {
    for (std::size_t i = 0; i < rows_; ++i) {
      {
        std::lock_guard<std::mutex> lock(mutex_);
        if (stop_) return;
      }
      try {
        job_(i);
      } catch (...) {
        std::lock_guard<std::mutex> lock(mutex_);
        error_ = std::current_exception();
        ready_.notify_all();
        return;
      }
      std::lock_guard<std::mutex> lock(mutex_);
      done_ = i + 1;
      ready_.notify_all();
    }
  }

  std::size_t rows_;
  std::function<void(std::size_t)> job_;
  std::mutex mutex_;
  std::condition_variable ready_;
  std::size_t done_ = 0;
  bool stop_ = false;
  std::exception_ptr error_;
  std::thread thread_;
};

// Jobs taken in order by a few worker threads while the caller goes on (a
// job that needs Python takes the GIL itself). Waiting for a job lets the
// GIL go; its error is raised by the wait. Jobs not started when the pool is
// dropped are skipped; the running ones are waited for.
class JobPool {
 public:
  JobPool(std::vector<std::function<void()>> jobs, std::size_t workers)
      : jobs_(std::move(jobs)), done_(jobs_.size(), false), errors_(jobs_.size()) {
    workers = std::max<std::size_t>(1, std::min(workers, jobs_.size()));
    for (std::size_t w = 0; w < workers && !jobs_.empty(); ++w)
      threads_.emplace_back([this] { run(); });
  }
  JobPool(const JobPool&) = delete;
  JobPool& operator=(const JobPool&) = delete;
  ~JobPool() {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      next_ = jobs_.size();
    }
    py::gil_scoped_release release;  // a running job may be waiting for it
    for (auto& t : threads_) t.join();
  }

  void wait(std::size_t k) {
    {
      py::gil_scoped_release release;
      std::unique_lock<std::mutex> lock(mutex_);
      ready_.wait(lock, [&] { return bool(done_[k]); });
    }
    if (errors_[k]) std::rethrow_exception(errors_[k]);
  }
  // Whether wait(k) would return (or raise) at once.
  bool done(std::size_t k) {
    std::lock_guard<std::mutex> lock(mutex_);
    return bool(done_[k]);
  }

 private:
  void run() {
    // the workers run beside the drawing and each other: their row loops
    // stay in the worker
    const core::InlineRowChunks inline_chunks;
    for (;;) {
      std::size_t k;
      {
        std::lock_guard<std::mutex> lock(mutex_);
        if (next_ >= jobs_.size()) return;
        k = next_++;
      }
      std::exception_ptr error;
      try {
        jobs_[k]();
      } catch (...) {
        error = std::current_exception();
      }
      std::lock_guard<std::mutex> lock(mutex_);
      errors_[k] = error;
      done_[k] = true;
      ready_.notify_all();
    }
  }

  std::vector<std::function<void()>> jobs_;
  std::vector<char> done_;
  std::vector<std::exception_ptr> errors_;
  std::size_t next_ = 0;
  std::mutex mutex_;
  std::condition_variable ready_;
  std::vector<std::thread> threads_;
};

// The jobs of a grid, for the datasets with metrics: the gains tables (one
// runner over the datasets), and in the pool, per dataset in the datasets'
// order, the ROC table and summary and the density curves (no Python), then
// per dataset the percentile tables (they read the ROC job's sorted classes,
// which are then mostly ready, so they rarely hold a worker waiting).
struct GridJobs {
  static constexpr std::size_t kRoc = 0, kCurves = 1, kPct = 2;
  RowJobs* gains;
  JobPool* pool;
  std::size_t rows;
  // the pool's jobs: each row's ROC and density jobs in row order, then each
  // row's percentile job
  static std::size_t index(std::size_t row, std::size_t kind, std::size_t rows) {
    return kind == kPct ? 2 * rows + row : 2 * row + kind;
  }
  void wait(std::size_t row, std::size_t kind) const { pool->wait(index(row, kind, rows)); }
  bool done(std::size_t row, std::size_t kind) const { return pool->done(index(row, kind, rows)); }
};

// What evaluate_row does of a row whose metrics the grid's jobs compute (the
// grid draws the panels as their results arrive): the ROC panel, the density
// panel, or the rest (percentile and gain panels and the row's figures). A
// row without jobs is done whole by kRest.
enum class RowPart { kRocPanel, kDensityPanel, kRest };

// One dataset's metrics and grid row; `pre` and `jobs` when the grid
// prepared the dataset (row `row` of the runners).
py::object evaluate_row(py::object y_true, py::object y_score, py::object nrow, py::object ncol,
                        py::object i, py::object dist_bins, py::object pct_bins,
                        py::object fontdicts, py::object gains_table, py::object equal_freq,
                        py::object pct_bin_edges, Prepared* pre, const GridJobs* jobs,
                        std::size_t row, const std::vector<py::object>* axes,
                        RowPart part = RowPart::kRest) {
  if (part == RowPart::kRocPanel) {
    jobs->wait(row, GridJobs::kRoc);
    take_roc(*pre);
    // the job's summary is summarize_roc's own (the module's function is
    // called once per table where a replacement may count its calls)
    single_roc_axes(pre->roc, (*axes)[0], fontdicts,
                    is_own("summarize_roc") ? py::handle(pre->roc_s) : py::handle());
    return py::none();
  }
  if (part == RowPart::kDensityPanel) {
    jobs->wait(row, GridJobs::kCurves);
    draw_density_panel(pre->density, dist_bins, (*axes)[1], fontdicts);
    return py::none();
  }
  // taken by package path on every step, as Gains_Desk may be reloaded
  py::object get_gains_table = py::module_::import(kGainsModule).attr("get_gains_table");
  Prepared own;
  if (!pre) {
    own = prepare_pairs(y_true, y_score);
    pre = &own;
  }
  py::object yt = pre->yt, ys = pre->ys;
  const std::size_t n = pre->n;
  const bool degenerate = pre->degenerate;
  const bool use_gains = truthy(gains_table);
  const bool computed = jobs && !degenerate;
  // the row's k-th panel: made beforehand by the grid, or here
  auto ax = [&](std::size_t k) -> py::object {
    if (axes && !axes->empty()) return (*axes)[k - 1];
    return panel(nrow, ncol, pos(i, ncol, k));
  };
  if (computed) {
    jobs->wait(row, GridJobs::kRoc);  // its summary is read below
    take_roc(*pre);
  }
  py::object gains = py::none();
  if (use_gains && !degenerate) {
    if (computed) {
      jobs->gains->wait(row);
      gains = pre->gains;
    } else {
      gains = gains_of(get_gains_table, yt, ys, pct_bins, equal_freq, pct_bin_edges);
    }
  }
  py::object roc = computed ? pre->roc : call("calc_roc", yt, ys);
  py::object roc_s = computed ? pre->roc_s : call("summarize_roc", roc);
  if (computed) {
    jobs->wait(row, GridJobs::kPct);
    take_pct(*pre);
  }
  py::object panel_table;
  if (!gains.is_none()) {
    // the gains bins in place of the percentile bins, each drawn at the
    // cumulative share of rows it ends at (so the percentile table, whose
    // labels would only have renamed the rows, is not needed)
    if (is_own("resturct_gains")) panel_table = resturct_gains_direct(gains, true);
    if (!panel_table || panel_table.is_none()) {
      panel_table = call("resturct_gains", gains);
      panel_table.attr("__setitem__")(
          "thresholds", panel_table["proportion"].attr("cumsum")() * py::int_(100));
    }
  } else {
    panel_table = computed ? pre->asc : percentile_table(yt, ys, pct_bins, pct_bin_edges, true);
  }
  py::object pct_s = call("summarize_pct", panel_table, "ascending"_a = true);
  const py::object interval = named_interval(pct_s, pct_bins, pct_bin_edges);
  if (degenerate) return nan_row(interval);
  py::object desc = computed ? pre->desc : percentile_table(yt, ys, pct_bins, pct_bin_edges, false);
  if (!computed) {
    single_roc_axes(roc, ax(1), fontdicts);
    single_kde_axes(yt, ys, dist_bins, ax(2), fontdicts);
  }
  single_pct_axes(panel_table, ax(3), fontdicts);
  single_gain_axes(desc, ax(4), fontdicts);
  py::dict r;
  r["N"] = py::int_(n);
  // the density panel's means, when the grid took them, are these
  if (computed) jobs->wait(row, GridJobs::kCurves);  // it may take the means
  r["avgTrue"] = computed ? mean_true(pre->density) : br::numpy().attr("mean")(yt);
  r["avgScore"] = computed ? mean_score(pre->density) : br::numpy().attr("mean")(ys);
  r["KS"] = roc_s["ks"];
  r["AUC"] = roc_s["auc"];
  r[rate_name("Btm", interval)] = pct_s["pct_btm_avgTrue"];
  r[rate_name("Top", interval)] = pct_s["pct_top_avgTrue"];
  return r;
}

py::object evaluate_one(py::object y_true, py::object y_score, py::object nrow, py::object ncol,
                        py::object i, py::object dist_bins, py::object pct_bins,
                        py::object fontdicts, py::object gains_table, py::object equal_freq,
                        py::object pct_bin_edges) {
  check_count_arg("dist_bins", dist_bins);
  check_count_arg("pct_bins", pct_bins);
  return evaluate_row(y_true, y_score, nrow, ncol, i, dist_bins, pct_bins, fontdicts, gains_table,
                      equal_freq, pct_bin_edges, nullptr, nullptr, 0, nullptr);
}

py::object evaluate_performance(py::object datasets, py::object dist_bins, py::object pct_bins,
                                py::object square_figsize, py::object fontdicts,
                                py::object to_show, py::object save_path, py::object gains_table,
                                py::object equal_freq, py::object pct_bin_edges) {
  check_count_arg("dist_bins", dist_bins);
  check_count_arg("pct_bins", pct_bins);
  if (!pct_bin_edges.is_none()) pct_bin_edges = py::list(pct_bin_edges);
  py::list names = keys_of(datasets);
  // a dataset of at most one row (or no dataset at all) gives the empty table
  for (py::handle name : names)
    if (py::len(datasets[name]["y_true"]) <= 1) return br::pandas().attr("DataFrame")();
  if (names.empty()) return br::pandas().attr("DataFrame")();
  const std::size_t nrow = names.size(), ncol = 4;
  chart::FigureGuard guard;
  py::object fig = open_grid(guard, nrow, ncol, square_figsize);
  grid_title(fig,
             nrow > 1 ? fmt("Model Evaluation (Row Dataset: {0})", joined(", ", names))
                      : py::str("Model Evaluation"),
             fontdicts);
  // The metrics are computed on threads of their own while the rows are
  // drawn in order; a dataset's jobs start once its finite pairs are taken.
  std::vector<Prepared> prepared(nrow);
  const ShortSwitchInterval short_switches;
  Gate taken;
  const bool use_gains = truthy(gains_table);
  py::dict rows;
  {
    // one runner takes the datasets in order, so the gains tables are called
    // one at a time and in the datasets' order
    RowJobs gains(nrow, [&](std::size_t r) {
      if (!taken.wait(r)) return;
      Prepared& p = prepared[r];
      if (p.degenerate || !use_gains) return;
      py::gil_scoped_acquire gil;
      py::object get_gains_table = py::module_::import(kGainsModule).attr("get_gains_table");
      p.gains = gains_of(get_gains_table, p.yt, p.ys, pct_bins, equal_freq, pct_bin_edges);
    });
    std::vector<std::function<void()>> work, pct_work;
    for (std::size_t r = 0; r < nrow; ++r) {
      Prepared& p = prepared[r];
      work.push_back([&p, &taken, r] {
        if (!taken.wait(r) || p.degenerate) return;
        if (p.roc_job) {
          roc_compute(*p.roc_job);
          if (p.roc_job->taken()) return;
        }
        py::gil_scoped_acquire gil;
        p.roc = call("calc_roc", p.yt, p.ys);
        p.roc_s = call("summarize_roc", p.roc);
      });
      work.push_back([&p, &taken, r] {
        if (taken.wait(r) && !p.degenerate) density_curves(p.density);
      });
      pct_work.push_back([&p, &taken, r, &pct_bins, &pct_bin_edges, use_gains] {
        if (!taken.wait(r) || p.degenerate) return;
        // natively where the job was prepared and can (with the slice edges
        // read from the ROC job's sorted classes when it sorted them, which
        // it started before this job); the rest through calc_equid_pct (or
        // calc_fixed_pct) itself
        SortedParts parts;
        const bool sorted = (p.asc_job || p.desc_job) && p.roc_job && p.roc_job->wait_sorted(parts);
        if (p.asc_job) pct_compute(*p.asc_job, sorted ? &parts : nullptr);
        if (p.desc_job) pct_compute(*p.desc_job, sorted ? &parts : nullptr);
        const bool asc_left = !use_gains && !(p.asc_job && pct_done(*p.asc_job));
        const bool desc_left = !(p.desc_job && pct_done(*p.desc_job));
        if (!asc_left && !desc_left) return;
        py::gil_scoped_acquire gil;
        if (asc_left) p.asc = percentile_table(p.yt, p.ys, pct_bins, pct_bin_edges, true);
        if (desc_left) p.desc = percentile_table(p.yt, p.ys, pct_bins, pct_bin_edges, false);
      });
    }
    for (auto& job : pct_work) work.push_back(std::move(job));
    // four workers (their row loops stay in the worker): with the gains
    // runner, whose native parts use several threads, and the drawing, about
    // the machine's cores (fewer finish the last rows' jobs late, more slow
    // the drawing)
    JobPool pool(std::move(work), 4);
    const GridJobs jobs{&gains, &pool, nrow};
    // a failure before every dataset is taken lets the waiting jobs go
    // (before the runners are dropped, which wait for them)
    struct CloseGate {
      Gate& g;
      ~CloseGate() { g.close(); }
    } close_gate{taken};
    {
      // every dataset's scores are scanned at once, each on a thread of its
      // own, before the jobs of the first start beside the later scans
      std::vector<std::unique_ptr<ScoreScan>> scans(nrow);
      for (std::size_t i = 0; i < nrow; ++i)
        scans[i] = std::make_unique<ScoreScan>(datasets[names[i]]["y_score"]);
      for (std::size_t i = 0; i < nrow; ++i) {
        py::object d = datasets[names[i]];
        prepared[i] = prepare(d["y_true"], d["y_score"], dist_bins, pct_bins, pct_bin_edges,
                              use_gains, scans[i].get());
        taken.open(i + 1);
      }
    }
    // every drawn row's four panels are made while the metrics are computed,
    // in the order the rows would make them (a degenerate row stays blank)
    std::vector<std::vector<py::object>> axes(nrow);
    py::int_ nrow_obj(nrow), ncol_obj(ncol);
    for (std::size_t i = 0; i < nrow; ++i)
      if (!prepared[i].degenerate)
        for (std::size_t k = 1; k <= ncol; ++k)
          axes[i].push_back(panel(nrow_obj, ncol_obj, i * ncol + k));
    // The panels are drawn as their results arrive: each on its own axes, so
    // the order of drawing leaves the figure as it is. Of the parts whose
    // results are in, the first in row order goes next; when none is, the
    // first part left is waited for. A degenerate row (no panels, no jobs)
    // is done whole at its turn.
    struct Part {
      std::size_t row;
      RowPart what;
    };
    std::vector<Part> left;
    for (std::size_t i = 0; i < nrow; ++i) {
      if (prepared[i].degenerate) {
        left.push_back({i, RowPart::kRest});
      } else {
        left.push_back({i, RowPart::kRocPanel});
        left.push_back({i, RowPart::kDensityPanel});
        left.push_back({i, RowPart::kRest});
      }
    }
    auto ready = [&](const Part& p) {
      if (prepared[p.row].degenerate) return true;
      switch (p.what) {
        case RowPart::kRocPanel:
          return jobs.done(p.row, GridJobs::kRoc);
        case RowPart::kDensityPanel:
          return jobs.done(p.row, GridJobs::kCurves);
        default:
          return jobs.done(p.row, GridJobs::kRoc) && jobs.done(p.row, GridJobs::kPct) &&
                 jobs.done(p.row, GridJobs::kCurves) && (!use_gains || gains.done(p.row));
      }
    };
    std::vector<py::object> row_of(nrow);
    while (!left.empty()) {
      std::size_t next = 0;
      for (std::size_t k = 0; k < left.size(); ++k) {
        if (ready(left[k])) {
          next = k;
          break;
        }
      }
      const Part p = left[next];
      left.erase(left.begin() + static_cast<std::ptrdiff_t>(next));
      py::object d = datasets[names[p.row]];
      py::object r = evaluate_row(d["y_true"], d["y_score"], nrow_obj, ncol_obj,
                                  py::int_(p.row), dist_bins, pct_bins, fontdicts, gains_table,
                                  equal_freq, pct_bin_edges, &prepared[p.row], &jobs, p.row,
                                  &axes[p.row], p.what);
      if (p.what == RowPart::kRest) row_of[p.row] = r;
    }
    for (std::size_t i = 0; i < nrow; ++i) rows[names[i]] = row_of[i];
  }
  py::object table = br::pandas()
                         .attr("DataFrame")
                         .attr("from_dict")(rows, "orient"_a = "index")
                         .attr("reset_index")();
  finish_grid(guard, fig, save_path, to_show, true);
  return table;
}

// ---------------------------------------------------------------- evaluate_distribution

py::object distribution_one(py::object y_true, py::object y_score, py::object y_group,
                            py::object nrow, py::object ncol, py::object i, py::object dist_bins,
                            py::object fontdicts) {
  check_count_arg("dist_bins", dist_bins);
  py::object table = call("calc_equid_dist", y_true, y_score, y_group, "bins"_a = dist_bins);
  if (y_group.is_none()) {
    single_dist_axes(table, panel(nrow, ncol, pos(i, ncol, 1)), fontdicts);
    single_cumdist_axes(table, panel(nrow, ncol, pos(i, ncol, 2)), fontdicts);
  } else {
    stack_dist_axes(table, panel(nrow, ncol, pos(i, ncol, 1)), fontdicts);
    stack_cumdist_axes(table, panel(nrow, ncol, pos(i, ncol, 2)), fontdicts);
  }
  return py::none();
}

py::object evaluate_distribution(py::object datasets, py::object dist_bins,
                                 py::object square_figsize, py::object fontdicts,
                                 py::object toplot, py::object save_path) {
  check_count_arg("dist_bins", dist_bins);
  py::list names = keys_of(datasets);
  if (names.empty()) return py::none();  // no dataset: no figure
  const std::size_t nrow = names.size(), ncol = 2;
  chart::FigureGuard guard;
  py::object fig = open_grid(guard, nrow, ncol, square_figsize);
  grid_title(fig,
             nrow > 1 ? fmt("Distribution (Row Dataset: {0})", joined(", ", names))
                      : py::str("Distribution"),
             fontdicts);
  for (std::size_t i = 0; i < nrow; ++i) {
    py::object d = datasets[names[i]];
    distribution_one(d["y_true"], d["y_score"], d["y_group"], py::int_(nrow), py::int_(ncol),
                     py::int_(i), dist_bins, fontdicts);
  }
  // tight spacing, inside the band below the inch kept for the title (a plain
  // tight_layout would pull the first row's titles up under the figure title)
  py::object height = py::int_(nrow) * (square_figsize + py::int_(1));
  fig.attr("tight_layout")("rect"_a = py::make_tuple(0, 0, 1, py::int_(1) - py::int_(1) / height));
  finish_grid(guard, fig, save_path, toplot, false);
  return py::none();
}

// ---------------------------------------------------------------- comparison_performance

py::object comparison_one(py::object y_true, py::object y_score_dict, py::object nrow,
                          py::object ncol, py::object i, py::object pct_bins,
                          py::object fontdicts) {
  check_count_arg("pct_bins", pct_bins);
  py::handle np = br::numpy();
  py::object yt = np.attr("asarray")(y_true);
  py::list models = keys_of(y_score_dict);
  py::dict record;
  record["N"] = py::int_(py::len(yt));
  record["avgTrue"] = np.attr("mean")(yt);
  py::list result;
  py::dict rocs, pcts;
  for (py::handle model : models) {
    py::object scores = np.attr("asarray")(y_score_dict[model]);
    // pairs without a finite score or target get no percentile bin
    auto [kt, ks] = finite_pairs(yt, scores);
    py::object roc = call("calc_roc", yt, scores);
    py::object roc_s = call("summarize_roc", roc);
    py::object pct = call("calc_equid_pct", kt, ks, "bins"_a = pct_bins);
    py::object pct_s = call("summarize_pct", pct, "ascending"_a = true);
    py::dict r;
    r["model"] = model;
    r["KS"] = roc_s["ks"];
    r["AUC"] = roc_s["auc"];
    const py::object interval = named_interval(pct_s, pct_bins, py::none());
    r[rate_name("Btm", interval)] = pct_s["pct_btm_avgTrue"];
    r[rate_name("Top", interval)] = pct_s["pct_top_avgTrue"];
    result.append(r);
    rocs[model] = roc;
    pcts[model] = pct;
  }
  multi_roc_axes(rocs, panel(nrow, ncol, pos(i, ncol, 1)), fontdicts);
  multi_pct_axes(pcts, panel(nrow, ncol, pos(i, ncol, 2)), fontdicts);
  multi_cumpct_axes(pcts, panel(nrow, ncol, pos(i, ncol, 3)), fontdicts);
  record["result"] = result;
  return br::pandas().attr("json_normalize")(record, "record_path"_a = "result",
                                             "meta"_a = py::list(py::make_tuple("N", "avgTrue")));
}

py::object comparison_performance(py::object datasets, py::object pct_bins,
                                  py::object square_figsize, py::object fontdicts,
                                  py::object to_show, py::object save_path) {
  check_count_arg("pct_bins", pct_bins);
  py::list names = keys_of(datasets);
  if (names.empty()) return br::pandas().attr("DataFrame")();  // no dataset: no figure
  py::list models = keys_of(datasets[names[0]]["y_score_dict"]);
  const std::size_t nrow = names.size(), ncol = 3;
  chart::FigureGuard guard;
  py::object fig = open_grid(guard, nrow, ncol, square_figsize);
  py::str vs = joined(" vs ", models);
  grid_title(fig,
             nrow > 1 ? fmt("{0} Comparison (Row Dataset: {1})", vs, joined(", ", names))
                      : fmt("{0} Comparison", vs),
             fontdicts);
  py::list parts;
  for (std::size_t i = 0; i < nrow; ++i) {
    py::object d = datasets[names[i]];
    py::object part = comparison_one(d["y_true"], d["y_score_dict"], py::int_(nrow),
                                     py::int_(ncol), py::int_(i), pct_bins, fontdicts);
    part.attr("__setitem__")("dataset", names[i]);
    parts.append(part);
  }
  py::object table = br::pandas().attr("concat")(parts);
  finish_grid(guard, fig, save_path, to_show, true);
  return table;
}

}  // namespace

void register_grids(py::module_& m) {
  py::object sub = preset("sub");
  def_plain(m, "resturct_gains", &resturct_gains, py::arg("gains_table"),
            "A gains table in the columns of the bin summary table: thresholds (the bin "
            "number), min_score, max_score, n, proportion, avg_score, avg_true, sum_true, lift, "
            "capture_rate, cumsum_true, gain, then cumavg_true.");
  def_plain(m, "__evaluate_performance", &evaluate_one, py::arg("y_true"), py::arg("y_score"),
            py::arg("nrow"), py::arg("ncol"), py::arg("i"), py::arg("dist_bins"),
            py::arg("pct_bins"), py::arg("fontdicts"), py::arg_v("gains_table", py::bool_(true)),
            py::arg_v("equal_freq", py::bool_(true)), py::arg_v("pct_bin_edges", py::none()),
            "Metrics and the four panels of one dataset's grid row; returns its summary row.");
  def_wrapped(m, "evaluate_performance", &evaluate_performance, py::arg("datasets"),
              py::arg_v("dist_bins", py::int_(20)), py::arg_v("pct_bins", py::int_(10)),
              py::arg_v("square_figsize", py::int_(5)), py::arg_v("fontdicts", sub),
              py::arg_v("to_show", py::bool_(true)), py::arg_v("save_path", py::none()),
              py::arg_v("gains_table", py::bool_(true)), py::arg_v("equal_freq", py::bool_(true)),
              py::arg_v("pct_bin_edges", py::none()),
              "Evaluation grid of one score on several datasets (dict of name to {y_true, "
              "y_score}): ROC, density, percentile and gain panels per dataset; returns the "
              "performance summary table (index, N, avgTrue, avgScore, KS, AUC and the bottom "
              "and top bin target rates).");
  def_plain(m, "__evaluate_distribution", &distribution_one, py::arg("y_true"), py::arg("y_score"),
            py::arg("y_group"), py::arg("nrow"), py::arg("ncol"), py::arg("i"),
            py::arg("dist_bins"), py::arg("fontdicts"),
            "The distribution and cumulative distribution panels of one dataset.");
  def_wrapped(m, "evaluate_distribution", &evaluate_distribution, py::arg("datasets"),
              py::arg_v("dist_bins", py::int_(10)), py::arg_v("square_figsize", py::int_(5)),
              py::arg_v("fontdicts", sub), py::arg_v("toplot", py::bool_(true)),
              py::arg_v("save_path", py::none()),
              "Distribution grid of one score on several datasets (dict of name to {y_true, "
              "y_score, y_group}); stacked forms where a dataset has groups.");
  def_plain(m, "__comparison_performance", &comparison_one, py::arg("y_true"),
            py::arg("y_score_dict"), py::arg("nrow"), py::arg("ncol"), py::arg("i"),
            py::arg("pct_bins"), py::arg("fontdicts"),
            "Metrics and the three panels of one dataset's comparison row.");
  def_wrapped(m, "comparison_performance", &comparison_performance, py::arg("datasets"),
              py::arg_v("pct_bins", py::int_(10)), py::arg_v("square_figsize", py::int_(5)),
              py::arg_v("fontdicts", sub), py::arg_v("to_show", py::bool_(true)),
              py::arg_v("save_path", py::none()),
              "Comparison grid of several scores on several datasets (dict of name to {y_true, "
              "y_score_dict}); returns one row per dataset and model.");
}

}  // namespace orvane::score_curves
