// fit: validates the frame, records the training facts, fits every feature
// and logs one line per feature. With n_jobs != 1 the numeric features run
// on the core pool with the GIL released and no copy of the frame: n_jobs
// lanes each take the next feature in input order, and the row passes of a
// feature are split into chunks that idle workers help with
// (core/thread_pool.hpp), so the last features of a fit keep every thread
// busy. Work that calls Python (categorical keys, the pandas
// path) runs in the caller's thread after the threads join. Results and log
// lines follow feature order.
#include "bridge/runtime/gil.hpp"
#include "bridge/frames/masked.hpp"
#include "fitting.hpp"
#include "greedy.hpp"

#include "core/thread_pool.hpp"

#include <algorithm>
#include <atomic>
#include <climits>
#include <condition_variable>
#include <mutex>

namespace orvane::woe {

namespace fitting {

namespace br = orvane::bridge;

namespace {

py::object* g_own_greedy = nullptr;  // the class's own _greedy_fit_one

// One feature's outcome: its FeatureFit, or the exception and its traceback text.
struct Outcome {
  py::object fit;
  py::object exc;
  std::string tb;
};

std::string format_exception_object(py::handle exc) { return br::format_exception_traceback(exc); }

// Runs f, turning an ordinary exception into a failure; interrupts and exit
// requests pass through.
template <class F>
Outcome guarded(F&& f) {
  Outcome o;
  try {
    o.fit = f();
  } catch (py::error_already_set& e) {
    if (!e.matches(PyExc_Exception)) throw;
    o.exc = e.value();
    o.tb = br::format_traceback(e);
  }
  return o;
}

bool greedy_overridden(py::handle self) {
  if (!g_own_greedy) return false;
  py::object d = self.attr("__dict__");
  if (d.attr("__contains__")("_greedy_fit_one").cast<bool>()) return true;
  py::object cls = py::reinterpret_borrow<py::object>(
      reinterpret_cast<PyObject*>(Py_TYPE(self.ptr())));
  return !py::object(cls.attr("_greedy_fit_one")).is(*g_own_greedy);
}

void log_feature(py::handle feat, py::handle res) {
  py::object sv = res["sv_table"];
  const auto nsv = py::len(sv);
  py::object is_cat = res.attr("get")("is_categorical", false);
  std::string line = "  ✓ " + br::py_format(feat, "<40") + " | n_bins=" + br::py_str(res["n_bins"]);
  if (nsv > 0) line += " | sv_bins=" + std::to_string(nsv);
  if (br::arg_bool(is_cat)) line += " | CATE";
  line += " | IV=" + br::py_format(res["iv"], ".4f") + " | mono=" + br::py_str(res["is_monotonic"]);
  br::log_info(logger(), line);
}

void log_failure(py::handle feat, const Outcome& o) {
  br::log_info(logger(), "  ✗ " + br::py_str(feat) + ": 拟合失败 — " + br::py_str(o.exc));
  // print(), not bridge::print_traceback_to_stdout: the blank line print adds
  // after the traceback is part of the output.
  br::builtins().attr("print")(py::str(o.tb));
}

// The checked arguments of one fit call.
struct FitRequest {
  bool chi2 = false;
  double p = 0.99;
  py::int_ size;
  long long nj = 1;       // n_jobs as asked (0 refused after the start line)
  long long workers = 1;  // n_jobs, or the CPU count for a negative one
  FitArgs args;
};

FitRequest read_request(py::handle chi2_binning, py::handle chi2_p, py::handle chi2_init_size,
                        py::handle n_jobs) {
  FitRequest r;
  r.chi2 = br::arg_bool(chi2_binning);
  r.p = br::arg_float("chi2_p", chi2_p);
  r.size = br::arg_pyint("chi2_init_size", chi2_init_size);
  py::int_ jobs = br::arg_pyint("n_jobs", n_jobs);
  // A count beyond 64 bits asks for more workers than there can be features:
  // it behaves as the largest count (or, negative, as one worker per CPU).
  int nj_overflow = 0;
  r.nj = PyLong_AsLongLongAndOverflow(jobs.ptr(), &nj_overflow);
  if (nj_overflow != 0) r.nj = nj_overflow > 0 ? LLONG_MAX : -1;
  r.workers = r.nj;
  if (r.workers < 0) {
    py::object c = br::lazy_import("os").attr("cpu_count")();
    r.workers = c.is_none() ? 1 : c.cast<long long>();
  }
  r.args.chi2_binning = r.chi2;
  r.args.chi2_p = r.p;
  // Sizes beyond 64 bits behave as the largest one: no sampling at all.
  int overflow = 0;
  long long v = PyLong_AsLongLongAndOverflow(r.size.ptr(), &overflow);
  r.args.chi2_init_size = overflow > 0 ? LLONG_MAX : overflow < 0 ? LLONG_MIN : v;
  return r;
}

// The features of both lists, each once, in order of first occurrence.
py::list feature_names(py::handle self) {
  py::dict seen;
  for (py::handle n : py::list(self.attr("feature_cols"))) seen[n] = py::none();
  for (py::handle n : py::list(self.attr("cate_feats"))) seen[n] = py::none();
  return py::list(seen.attr("keys")());
}

// Every feature and the target must be columns of the frame, the target must
// hold numbers, and chi-square binning needs scipy: all checked before
// anything is stored.
void check_frame(py::handle self, py::handle df, const py::list& names, bool chi2) {
  py::object columns = df.attr("columns");
  py::list missing;
  for (py::handle n : names)
    if (!columns.attr("__contains__")(n).cast<bool>()) missing.append(n);
  if (py::len(missing) > 0)
    br::raise_value_error("以下特征列不在 DataFrame 中: " + br::py_str(missing));
  py::object target = self.attr("target_col");
  if (!columns.attr("__contains__")(target).cast<bool>())
    br::raise_value_error("目标列 '" + br::py_str(target) + "' 不在 DataFrame 中");
  // A target of text ("yes"/"no") is named with the values found, before the
  // bad rate is taken of it.
  br::require_numeric_target(df, target);
  if (chi2) {
    try {
      br::lazy_import("scipy.stats").attr("chi2");
    } catch (py::error_already_set& e) {
      if (!e.matches(PyExc_ImportError)) throw;
      br::raise_with_context(e, PyExc_ImportError,
                             "chi2_binning=True 需要 scipy，请先安装: pip install scipy");
    }
  }
}

// What the fit records of the training frame: rows, bad rate and the
// chi-square settings, set on the binner with the results when the fit ends.
// The bad rate of a 0/1 int64 or bool target is its count of ones over its
// rows, which is the float pandas' mean gives (an exact sum over an exact
// count); other targets take pandas' mean. `bytes` gets the target bytes read
// for that, which the native fit takes over.
py::dict record_training(py::handle self, py::handle df, const FitRequest& rq,
                         std::size_t read_threads, TargetBytes* bytes) {
  py::dict facts;
  facts["_train_n"] = py::int_(py::len(df));
  *bytes = read_target_bytes(df, self.attr("target_col"), read_threads);
  if (bytes->ok && bytes->n > 0) {
    // numpy's float64, the type pandas' mean returns.
    facts["_bad_rate"] = br::numpy().attr("float64")(static_cast<double>(bytes->ones) /
                                                     static_cast<double>(bytes->n));
  } else {
    facts["_bad_rate"] = py::float_(df[self.attr("target_col")].attr("mean")());
  }
  facts["_chi2_binning"] = py::bool_(rq.chi2);
  facts["_chi2_p"] = py::float_(rq.p);
  facts["_chi2_init_size"] = rq.size;
  return facts;
}

// The start line: feature count, special values, categorical features and
// the chi-square settings when used.
void log_start(py::handle self, const py::list& names, const FitRequest& rq) {
  std::string start = "[MonotoneWOEBinner] 开始拟合 " + std::to_string(py::len(names)) + " 个特征";
  py::list svs(self.attr("special_values"));
  py::list cfs(self.attr("cate_feats"));
  if (py::len(svs) > 0) start += "， special_values=" + br::py_str(svs);
  if (py::len(cfs) > 0) start += "， cate_feats=" + std::to_string(py::len(cfs)) + "个";
  if (rq.chi2) {
    start += "， chi2_binning=True (p=" + br::float_repr(rq.p) + ", sample=" + br::py_str(rq.size) +
             ")";
  }
  br::log_info(logger(), start + " ...");
}

// Logs how many fitted features are monotone.
void log_done(py::handle results, bool chi2) {
  long n_mono = 0;
  py::dict res(py::reinterpret_borrow<py::object>(results));
  for (auto kv : res) {
    py::object v = py::reinterpret_borrow<py::object>(kv.second);
    if (br::arg_bool(v.attr("get")("is_monotonic", false))) ++n_mono;
  }
  br::log_info(logger(), std::string("[MonotoneWOEBinner] 拟合完成 (") +
                             (chi2 ? "greedy+chi2" : "greedy") + "): " + std::to_string(n_mono) +
                             "/" + std::to_string(py::len(res)) + " 个特征单调");
}

// The rows a FeatureFit's bins hold, normal and special, and of them the bad
// (target 1) and good (target 0) ones.
struct BinTotals {
  double n = 0, bad = 0, good = 0;
};

BinTotals bin_totals(py::handle fit) {
  BinTotals t;
  if (!PyDict_Check(fit.ptr())) return t;
  py::handle frame_type = br::pandas().attr("DataFrame");
  for (const char* key : {"woe_table", "sv_table"}) {
    py::object table = fit.attr("get")(key, py::none());
    if (!py::isinstance(table, frame_type) || py::len(table) == 0) continue;
    py::object columns = table.attr("columns");
    auto sum = [&](const char* col) {
      if (!columns.attr("__contains__")(col).cast<bool>()) return 0.0;
      return py::float_(table[py::str(col)].attr("sum")()).cast<double>();
    };
    t.n += sum("n");
    t.bad += sum("bad");
    t.good += sum("good");
  }
  return t;
}

// A feature whose bins hold no row, or rows of one class only, has no WOE
// to give (its IV would be eps arithmetic): it fails like any feature that
// cannot be fitted. A FeatureFit without the tables (a replaced
// _greedy_fit_one's own result) is taken as it is.
void require_rows_to_fit(py::handle name, py::handle fit) {
  if (!PyDict_Check(fit.ptr()) || !fit.attr("__contains__")("woe_table").cast<bool>()) return;
  const BinTotals t = bin_totals(fit);
  const std::string feat = br::py_repr(name);
  if (t.n == 0) br::raise_value_error("nothing to fit: no row holds a value of " + feat);
  if (t.bad == 0)
    br::raise_value_error("nothing to fit: the rows of " + feat +
                          " hold no bad row (target 1); WOE needs bad and good rows");
  if (t.good == 0)
    br::raise_value_error("nothing to fit: the rows of " + feat +
                          " hold no good row (target 0); WOE needs bad and good rows");
}

// Stores a feature's FeatureFit and logs it, or logs its failure; a fit with
// nothing to fit is a failure.
void report_outcome(py::handle results, py::handle name, const Outcome& outcome) {
  Outcome o = outcome;
  if (!o.exc)
    o = guarded([&]() -> py::object {
      require_rows_to_fit(name, outcome.fit);
      return outcome.fit;
    });
  if (o.exc) {
    log_failure(name, o);
    return;
  }
  results[name] = o.fit;
  log_feature(name, o.fit);
}

// `df` with each feature column held as pandas' nullable numbers replaced by
// its float64 values (missing as NaN), the form every other column of a
// variable role has when the fit starts; df itself when there is none.
py::object nullable_as_float(py::handle df, const py::list& names) {
  py::object out = py::reinterpret_borrow<py::object>(df);
  py::object columns = df.attr("columns");
  bool copied = false;
  for (py::handle name : names) {
    if (!columns.attr("__contains__")(name).cast<bool>()) continue;
    py::object loc = columns.attr("get_loc")(name);
    if (!py::isinstance<py::int_>(loc)) continue;  // a repeated label: its fit reports it
    py::object series = df[name];
    if (!br::is_masked_numbers(series.attr("array"))) continue;
    py::object floats = br::canonical_variable(series);
    if (floats.is(series)) continue;
    if (!copied) {
      out = df.attr("copy")(py::arg("deep") = false);
      copied = true;
    }
    out.attr("isetitem")(loc, floats);
  }
  return out;
}

// The features one fit call works on and how each is fitted.
struct FitPlan {
  py::object self, df;
  py::list names;
  FitRequest rq;
  bool overridden = false;  // a replaced _greedy_fit_one fits every feature
  FitContext ctx;
  // df's nullable feature columns reach the fit as they are: the native path
  // reads them from their buffers on the thread that fits them; the pandas
  // paths read this frame, with them as float64 (made on first need).
  py::object pandas_df;

  py::object pandas_frame() {
    if (!pandas_df) pandas_df = nullable_as_float(df, names);
    return pandas_df;
  }

  // One feature in the caller's thread, its failure caught.
  Outcome fit_one(py::handle name) {
    return guarded([&]() -> py::object {
      if (overridden) {
        return self.attr("_greedy_fit_one")(df, name, py::arg("chi2_binning") = rq.chi2,
                                            py::arg("chi2_p") = rq.p,
                                            py::arg("chi2_init_size") = rq.size);
      }
      return fit_feature(self, ctx, df, name, [this] { return pandas_frame(); });
    });
  }
};

// n_jobs 1: in the caller's thread, each feature stored and logged as soon as
// it is fitted.
void fit_in_caller(FitPlan& plan, py::handle results) {
  for (py::handle name : plan.names) report_outcome(results, name, plan.fit_one(name));
}

// The native jobs of the numeric features that the lanes can fit: null for
// categorical features, columns the native path does not take and labels
// that are not one column; a failure to look a column up is that feature's
// outcome.
std::vector<std::unique_ptr<NumericJob>> lane_jobs(FitPlan& plan, std::vector<Outcome>& outcomes) {
  const std::size_t n = py::len(plan.names);
  std::vector<std::unique_ptr<NumericJob>> jobs_of(n);
  py::object cate = plan.self.attr("_cate_feats_set");
  py::handle series_type = br::pandas().attr("Series");
  for (std::size_t i = 0; i < n; ++i) {
    py::object name = plan.names[i];
    if (cate.attr("__contains__")(name).cast<bool>()) continue;
    Outcome looked_up = guarded([&]() -> py::object { return plan.df[name]; });
    if (looked_up.exc) {
      outcomes[i] = std::move(looked_up);
      continue;
    }
    py::object series = looked_up.fit;
    // A repeated label gives a frame: the per-feature path reports it.
    if (!py::isinstance(series, series_type) || !native_eligible(plan.ctx, series)) continue;
    auto job = std::make_unique<NumericJob>();
    job->feat = name;
    job->series = series;
    describe_column(*job);
    // A float64 column is read here, without a copy, so that the threads
    // need not wait for the GIL (held for whole steps by this thread while
    // it builds the finished features' tables); other dtypes are converted
    // by the thread that fits them, one column at a time.
    int itemsize = 0;
    if (numpy_kind(series, &itemsize) == 'f' && itemsize == 8 &&
        py::str(series.attr("dtype").attr("str")).cast<std::string>() == "<f8")
      job->x = br::as_double_column(series);
    jobs_of[i] = std::move(job);
  }
  return jobs_of;
}

// n_jobs other than 1: lanes on the pool take the numeric features in order.
// The caller's thread turns each finished numeric feature into its
// FeatureFit while the lanes fit the next ones (plain data handed over under
// a mutex); the features that need Python throughout follow once the lanes
// have ended. Nothing is stored or logged before that.
void fit_on_lanes(FitPlan& plan, py::handle results) {
  const std::size_t n = py::len(plan.names);
  const std::size_t n_threads = std::clamp<std::size_t>(
      static_cast<std::size_t>(std::max(1LL, plan.rq.workers)), 1, std::max<std::size_t>(n, 1));
  std::vector<Outcome> outcomes(n);
  std::vector<std::unique_ptr<NumericJob>> jobs_of(n);
  if (!plan.overridden) jobs_of = lane_jobs(plan, outcomes);
  const FitContext& ctx = plan.ctx;
  GilQueue gil_queue;
  for (auto& job : jobs_of)
    if (job) job->gil_queue = &gil_queue;
  std::vector<char> done(n, 0);
  std::mutex mu;
  std::condition_variable cv;
  // Declared before the lanes: they use these until they end.
  std::atomic<std::size_t> next{0};
  core::JobGroup lanes;
  // Waits for the lanes on every way out, an interrupt while waiting
  // included (without the GIL: a lane may be waiting for it).
  struct Drain {
    core::JobGroup& lanes;
    ~Drain() {
      orvane::bridge::ReleaseGil nogil;
      try {
        lanes.wait();
      } catch (core::ForcedUnwind&) {
        core::stop_thread_for_good();  // an unwind cannot leave a destructor
      } catch (...) {
      }
    }
  } drain{lanes};
  if (!plan.overridden) {
    for (std::size_t t = 0; t < n_threads; ++t) {
      lanes.post([&]() {
        mono::Workspace ws;  // one per lane, reused feature after feature
        for (std::size_t i; (i = next++) < n;) {
          if (jobs_of[i]) run_numeric(ctx, *jobs_of[i], ws, n_threads);
          {
            std::lock_guard<std::mutex> lk(mu);
            done[i] = 1;
          }
          cv.notify_all();
        }
      });
    }
  }
  for (std::size_t i = 0; i < n; ++i) {
    NumericJob* job = jobs_of[i].get();
    if (!job) continue;
    {
      orvane::bridge::ReleaseGil nogil;
      {
        std::unique_lock<std::mutex> lk(mu);
        cv.wait(lk, [&] { return done[i] != 0; });
      }
      // The table below holds the GIL for a while: lanes that wait for it
      // (or call numpy with it) go first.
      if (gil_queue.busy()) gil_queue.wait_clear(std::chrono::microseconds(2000));
    }
    if (job->failed) {
      outcomes[i].exc = job_exception(*job);
      // A KeyboardInterrupt or SystemExit from the lane's Python calls ends the
      // fit, as it does in the caller's thread; only ordinary errors are a
      // feature's failure.
      if (!PyErr_GivenExceptionMatches(outcomes[i].exc.ptr(), PyExc_Exception)) {
        PyErr_SetObject(reinterpret_cast<PyObject*>(Py_TYPE(outcomes[i].exc.ptr())),
                        outcomes[i].exc.ptr());
        throw py::error_already_set();
      }
      outcomes[i].tb = format_exception_object(outcomes[i].exc);
    } else if (!job->pandas_only) {
      outcomes[i] = guarded([&]() -> py::object { return finish_numeric(ctx, *job); });
    }
  }
  {
    orvane::bridge::ReleaseGil nogil;
    lanes.wait();
  }
  for (std::size_t i = 0; i < n; ++i) {
    NumericJob* job = jobs_of[i].get();
    // Features without a native job, and columns that the check before the
    // native fit left to the pandas path, are fitted here; a failed column
    // look-up is already an outcome.
    const bool in_caller = job ? !job->failed && job->pandas_only : !outcomes[i].exc;
    if (in_caller) outcomes[i] = plan.fit_one(plan.names[i]);
    jobs_of[i].reset();
  }
  for (std::size_t i = 0; i < n; ++i) report_outcome(results, plan.names[i], outcomes[i]);
}

py::object fit(py::object self, py::object df, py::object chi2_binning, py::object chi2_p,
               py::object chi2_init_size, py::object n_jobs) {
  br::arg_frame("df", df);
  FitPlan plan;
  plan.self = self;
  plan.overridden = greedy_overridden(self);

  // One missing rule for every path: a NaN value held by a nullable float
  // column is missing, as in the float64 copy of the data. The native fit
  // reads such a value as missing itself, and the pandas path applies the
  // rule to the one feature it fits (fit_feature), so only the target is
  // looked at here: no pass over columns the call does not fit. A replaced
  // _greedy_fit_one gets the whole frame with the rule applied, as it
  // always has.
  df = plan.overridden ? br::frame_nan_as_missing(df)
                       : columns_nan_as_missing(df, {self.attr("target_col")});
  plan.df = df;
  plan.rq = read_request(chi2_binning, chi2_p, chi2_init_size, n_jobs);
  const FitRequest& rq = plan.rq;
  plan.names = feature_names(self);
  // A replaced _greedy_fit_one gets every feature column in the form the
  // argument door gives the other ones: nullable numbers as float64.
  if (plan.overridden) plan.df = df = nullable_as_float(df, plan.names);
  check_frame(self, df, plan.names, rq.chi2);

  const std::size_t read_threads = rq.nj <= 1 && rq.nj >= 0
                                       ? 1
                                       : std::min<std::size_t>(8, static_cast<std::size_t>(
                                                                      std::max(1LL, rq.workers)));
  TargetBytes bytes;
  py::dict facts = record_training(self, df, rq, read_threads, &bytes);
  log_start(self, plan.names, rq);
  // n_jobs 0 is refused only after the start line has been logged, with the
  // training facts recorded.
  if (rq.nj == 0) {
    br::set_state(self, facts);
    br::raise_value_error("n_jobs 不能为 0；请使用正整数或 -1（全部核心）");
  }

  if (!plan.overridden) plan.ctx = make_context(self, df, rq.args, &bytes);
  // The new records are built aside and go into _results with the training
  // facts in one step at the end (the records of features this fit does not
  // refit stay): a reader (apply_woe in another thread) sees the whole old
  // model or the whole new one.
  py::dict fresh;
  if (rq.nj == 1) {
    fit_in_caller(plan, fresh);
  } else {
    fit_on_lanes(plan, fresh);
  }
  facts["_is_fitted"] = py::bool_(true);
  py::object results = self.attr("_results");
  install_records(self, results, fresh, facts);
  log_done(results, rq.chi2);
  return self;
}

py::tuple chunk_fit_worker(py::object args) {
  py::tuple t = py::tuple(py::reinterpret_borrow<py::object>(args));
  if (py::len(t) != 6) {
    br::raise_value_error(py::len(t) < 6 ? "not enough values to unpack (expected 6, got " +
                                               std::to_string(py::len(t)) + ")"
                                         : "too many values to unpack (expected 6)");
  }
  py::object binner = t[0], frame = t[1], names = t[2];
  py::dict results, errors;
  for (py::handle name : names) {
    Outcome o = guarded([&]() -> py::object {
      return binner.attr("_greedy_fit_one")(frame, name, t[3], t[4], t[5]);
    });
    if (o.exc) {
      errors[name] = py::make_tuple(o.exc, py::str(o.tb));
    } else {
      results[name] = o.fit;
    }
  }
  return py::make_tuple(results, errors);
}

}  // namespace

bool add_driver_member(bridge::ClassBuilder& cb, std::string_view name) {
  if (name != "fit") return false;
  cb.method("fit", &fit, py::doc(member_doc("fit")), py::arg("self"), py::arg("df"),
            py::arg("chi2_binning") = false, py::arg("chi2_p") = 0.99,
            py::arg("chi2_init_size") = 1000, py::arg("n_jobs") = 1,
            br::Roles{"df: frame nullable group=self.cate_feats variable=self.feature_cols "
                      "target=self.target_col",
                      "chi2_binning: flag", "chi2_p: float [0,1]", "chi2_init_size: count",
                      "n_jobs: int"});
  return true;
}

void add_driver_module_functions(py::module_& m) {
  orvane::bridge::def_function(m, "_chunk_fit_worker", &chunk_fit_worker, py::arg("args"));
}

}  // namespace fitting

void on_class_built(py::handle cls) {
  fitting::g_own_greedy = new py::object(cls.attr("_greedy_fit_one"));
}

}  // namespace orvane::woe
