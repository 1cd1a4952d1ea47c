// Greedy monotone fit of one feature. Numeric columns run the native kernel
// (starting quantiles and counts per starting interval from two passes
// without a sort, or from one sort where those passes decline; merges on
// counts) with the GIL released; other column types, and columns holding an
// infinite normal value (which the kernel's first pass reports before any
// fitting), take the pandas path, which follows the same steps through pandas
// and numpy calls. What the native fit reads of the frame and the settings:
// fit_context.cpp.
#include "bridge/runtime/gil.hpp"
#include "fitting.hpp"
#include "greedy.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

namespace orvane::woe::fitting {

namespace br = orvane::bridge;

namespace {

struct PyCallbackFailed {};

py::object float_array(const std::vector<double>& v) {
  return br::numpy().attr("array")(py::cast(v), py::arg("dtype") = "float64");
}

}  // namespace

// A SpecialBinTable from its rows. Keys that are all plain ints or floats give
// the sv column pandas infers for them (int64, or float64 once a float is
// present) straight from typed arrays; any other key takes pandas' inference
// over records. `iv_sum` receives the sum of the iv column as pandas sums it.
py::object sv_table_frame(const std::vector<mono::BinStats>& stats, const py::list& keys,
                          double* iv_sum) {
  *iv_sum = 0.0;
  py::handle pd = br::pandas();
  if (stats.empty()) return pd.attr("DataFrame")();
  const std::size_t m = stats.size();
  bool any_float = false, typed = true;
  std::vector<std::int64_t> ikeys(m);
  std::vector<double> fkeys(m);
  for (std::size_t i = 0; i < m && typed; ++i) {
    py::handle k = keys[i];
    if (PyFloat_Check(k.ptr()) &&
        (PyFloat_CheckExact(k.ptr()) || py::isinstance(k, br::numpy().attr("float64")))) {
      any_float = true;
      fkeys[i] = PyFloat_AS_DOUBLE(k.ptr());
    } else if (PyLong_CheckExact(k.ptr())) {
      int overflow = 0;
      ikeys[i] = PyLong_AsLongLongAndOverflow(k.ptr(), &overflow);
      typed = overflow == 0 && !(ikeys[i] == -1 && PyErr_Occurred());
      fkeys[i] = static_cast<double>(ikeys[i]);
    } else {
      typed = false;
    }
  }
  std::vector<double> iv(m);
  for (std::size_t i = 0; i < m; ++i) iv[i] = stats[i].iv;
  py::object iv_arr = br::to_numpy(std::move(iv));
  *iv_sum = br::numpy().attr("nansum")(iv_arr).cast<double>();
  if (!typed) {
    py::list records;
    for (std::size_t i = 0; i < m; ++i) {
      py::dict d = stats_dict(stats[i]);
      d["bin_label"] = py::str(sv_label(keys[i]));
      d["sv"] = keys[i];
      records.append(d);
    }
    return pd.attr("DataFrame")(records);
  }
  std::vector<std::int64_t> n(m), bad(m), good(m);
  std::vector<double> rate(m), pb(m), pg(m), woe(m);
  std::vector<std::string> labels(m);
  for (std::size_t i = 0; i < m; ++i) {
    n[i] = stats[i].n;
    bad[i] = static_cast<std::int64_t>(stats[i].bad);
    good[i] = static_cast<std::int64_t>(stats[i].good);
    rate[i] = stats[i].bad_rate;
    pb[i] = stats[i].pct_bad;
    pg[i] = stats[i].pct_good;
    woe[i] = stats[i].woe;
    labels[i] = sv_label(keys[i]);
  }
  br::FrameBuilder fb;
  fb.add("n", std::move(n)).add("bad", std::move(bad)).add("good", std::move(good));
  fb.add("bad_rate", std::move(rate)).add("pct_bad", std::move(pb)).add("pct_good", std::move(pg));
  fb.add("woe", std::move(woe)).add("iv", iv_arr).add_strings("bin_label", labels);
  if (any_float) {
    fb.add("sv", std::move(fkeys));
  } else {
    fb.add("sv", std::move(ikeys));
  }
  return fb.build();
}

namespace {

// Runs f with the GIL from a thread that does not hold it; a Python error is
// kept on the job and ends its native fit.
template <class F>
auto with_gil(NumericJob& job, F&& f) {
  // Counted from before the wait for the GIL until after it is let go.
  struct Queued {
    GilQueue* q;
    explicit Queued(GilQueue* queue) : q(queue) {
      if (q) q->enter();
    }
    ~Queued() {
      if (q) q->leave();
    }
  } queued(job.gil_queue);
  orvane::bridge::AcquireGil gil;
  try {
    return f();
  } catch (py::error_already_set& e) {
    job.exc = e.value();
    throw PyCallbackFailed{};
  }
}

// The native kernel on a column already read, with the buffers of the
// calling thread.
mono::NumericFitResult fit_native(const FitContext& c, NumericJob& job, mono::Workspace& ws,
                                  std::size_t share_threads) {
  mono::NumericFitInput in;
  in.x = job.x.data;
  in.y = c.y.data;  // null for a 0/1 target read as bytes: no path reads it then
  in.n = job.x.size;
  in.sv_has_nan = c.st.sv_has_nan;
  in.sv = c.sv_vals;
  in.qs = c.qs;
  in.min_n_bins = static_cast<long>(c.st.min_n_bins);
  in.eps = c.st.eps;
  in.chi2 = c.args.chi2_binning;
  in.alpha = 1.0 - c.args.chi2_p;
  in.chi2_init_size = c.args.chi2_init_size;
  in.binary_target = c.binary_target;
  in.integral_target = c.integral_target;
  in.y01 = c.binary_target ? c.y01.data() : nullptr;
  in.share_threads = share_threads;
  auto draw = [&job](std::int64_t n, std::int64_t k) {
    return with_gil(job, [&] { return seeded_sample(n, k); });
  };
  auto pvals = [&job](const std::vector<double>& x) {
    return with_gil(job, [&] { return chi2_pvalues(x); });
  };
  // numpy's sort (the one a quantile binner cannot do without); it releases
  // the GIL while sorting, so threads sort concurrently.
  auto sort_values = [&job](double* p, std::size_t n) {
    with_gil(job, [&] {
      py::capsule no_owner(p, [](void*) {});
      py::array_t<double> a({static_cast<py::ssize_t>(n)}, {sizeof(double)}, p, no_owner);
      a.attr("sort")();
    });
  };
  return mono::fit_numeric(in, draw, pvals, sort_values, ws);
}

// A nullable column as float64, missing as NaN: one pass over its buffers
// (the buffers stay referenced by the job, so no GIL is needed). A NaN held
// among the values of a Float64 column stays NaN, that is missing.
void convert_masked(NumericJob& job) {
  const MaskedBuffers& mb = job.masked;
  // The buffers' addresses were taken with the GIL held when the job was made.
  const std::size_t n = mb.n;
  job.converted.resize(n);
  double* out = job.converted.data();
  br::masked_to_double(mb, out);
  job.x.data = out;
  job.x.size = n;
}

// The starting cut points come from order statistics, and among equal values
// the kernel may read a different element than numpy's partition does: that
// matters only for -0.0 against 0.0. When a kept cut point is zero and the
// normal values hold a negative zero, the zero takes the sign numpy's
// np.unique(np.nanpercentile(values, ...)) gives it. The normal values are
// gathered without the GIL, in their order; numpy's quantile partitions them
// in place (letting go of the GIL while it does), so fitting threads do this
// side by side.
void zero_cut_sign_as_numpy(const FitContext& c, NumericJob& job) {
  std::vector<double>& edges = job.res.edges;
  auto zero = std::find(edges.begin(), edges.end(), 0.0);
  if (zero == edges.end() || !job.float_values) return;
  // A -0.0 among the normal values? (0.0 as a special value takes every zero.)
  if (std::find(c.sv_vals.begin(), c.sv_vals.end(), 0.0) != c.sv_vals.end()) return;
  const double* x = job.x.data;
  const std::size_t n = job.x.size;
  bool negative_zero = false;
  for (std::size_t i = 0; i < n && !negative_zero; ++i)
    negative_zero = x[i] == 0.0 && std::signbit(x[i]);
  if (!negative_zero) return;
  std::vector<double> values;
  values.reserve(n);
  for (std::size_t i = 0; i < n; ++i) {
    const double v = x[i];
    if (std::isnan(v)) continue;
    bool special = false;
    for (double s : c.sv_vals) special |= v == s;
    if (!special) values.push_back(v);
  }
  std::vector<double> cuts = with_gil(job, [&] {
    py::handle np = br::numpy();
    py::capsule no_owner(values.data(), [](void*) {});
    py::array_t<double> a({static_cast<py::ssize_t>(values.size())}, {sizeof(double)},
                          values.data(), no_owner);
    // Without missing values nanquantile is quantile; overwrite_input
    // partitions the gathered copy itself instead of another copy of it.
    py::object q = np.attr("quantile")(a, float_array(c.qs), py::arg("overwrite_input") = true);
    return np.attr("unique")(q).cast<std::vector<double>>();
  });
  for (double v : cuts)
    if (v == 0.0) *zero = v;
}

}  // namespace

void describe_column(NumericJob& job) {
  int size = 0;
  const char k = numpy_kind(job.series, &size);
  if (k == '?') job.masked = masked_buffers(job.series);
  job.float_values = k == 'f' || job.masked.kind == 'f';
}

void run_numeric(const FitContext& c, NumericJob& job, mono::Workspace& ws,
                 std::size_t share_threads) {
  // Called without the GIL; takes it only briefly: to read the column (unless
  // the caller has read it, or it is a nullable column read from its buffers),
  // to call numpy's sort and quantile (which let go of it while sorting), and
  // for the seeded sample and the chi-square CDF of the post-merge.
  const bool masked = static_cast<bool>(job.masked.values);
  const bool read_here = job.x.data == nullptr && !masked;
  try {
    if (masked) convert_masked(job);
    // Assigned while the GIL is held: the assignment releases the array it replaces.
    if (read_here) with_gil(job, [&] { job.x = br::as_double_column(job.series); });
    job.res = fit_native(c, job, ws, share_threads);
    // The one input of a native column that only the pandas path fits
    // exactly, an infinite normal value, is found by the kernel's first pass
    // over the rows, which stops there: a separate scan would read every
    // column once more.
    job.pandas_only = job.res.non_finite;
    if (!job.pandas_only) zero_cut_sign_as_numpy(c, job);
  } catch (const mono::MathDomainError&) {
    job.error_type = PyExc_ValueError;
    job.error_text = "math domain error";
  } catch (const mono::ZeroDivision& e) {
    job.error_type = PyExc_ZeroDivisionError;
    job.error_text = e.what();
  } catch (const PyCallbackFailed&) {
    job.error_type = nullptr;  // job.exc holds the Python exception
  } catch (const std::bad_alloc&) {
    job.error_type = PyExc_MemoryError;
    job.error_text = "";
  } catch (const std::exception& e) {
    job.error_type = PyExc_RuntimeError;
    job.error_text = e.what();
  }
  job.failed = job.exc || job.error_type;
  if (masked) {
    job.converted = std::vector<double>();
    job.x.data = nullptr;
    job.x.size = 0;
  }
  if (read_here) {
    orvane::bridge::AcquireGil gil;
    job.x = br::DoubleColumn{};
  }
}

py::object job_exception(NumericJob& job) {
  if (job.exc) return job.exc;
  return br::make_exception(job.error_type, job.error_text);
}

py::dict finish_numeric(const FitContext& c, const NumericJob& job) {
  const auto& r = job.res;
  const double eps = c.st.eps;
  // The NormalBinTable as typed columns (int64 counts, float64 statistics),
  // the dtypes a frame of the same records gets.
  py::object wt;
  double normal_iv = 0.0;
  if (r.bins.empty()) {
    wt = records_frame(py::list(), normal_table_columns());
  } else {
    const std::size_t m = r.bins.size();
    std::vector<std::int64_t> bin(m), n(m), bad(m), good(m);
    std::vector<double> rate(m), pb(m), pg(m), woe(m), iv(m);
    for (std::size_t i = 0; i < m; ++i) {
      const auto& [k, cnt] = r.bins[i];
      mono::BinStats st = bin_stats_py(cnt.n, cnt.bad, cnt.good, r.tb, r.tg, eps);
      bin[i] = static_cast<std::int64_t>(k);
      n[i] = st.n;
      bad[i] = static_cast<std::int64_t>(st.bad);
      good[i] = static_cast<std::int64_t>(st.good);
      rate[i] = st.bad_rate;
      pb[i] = st.pct_bad;
      pg[i] = st.pct_good;
      woe[i] = st.woe;
      iv[i] = st.iv;
    }
    py::object iv_arr = br::to_numpy(std::move(iv));
    // pandas' sum of the column: NaN skipped, numpy's pairwise addition.
    normal_iv = br::numpy().attr("nansum")(iv_arr).cast<double>();
    br::FrameBuilder fb;
    fb.add("bin", std::move(bin)).add("n", std::move(n)).add("bad", std::move(bad));
    fb.add("good", std::move(good)).add("bad_rate", std::move(rate)).add("pct_bad", std::move(pb));
    fb.add("pct_good", std::move(pg)).add("woe", std::move(woe)).add("iv", iv_arr);
    wt = fb.build();
  }
  // SpecialBinTable rows: missing first when it is special, then the special
  // values in order, empty groups skipped.
  std::vector<mono::BinStats> sv_stats;
  py::list sv_keys;
  auto add_sv = [&](const mono::Counts& cnt, py::handle key) {
    if (cnt.n == 0) return;
    sv_stats.push_back(bin_stats_py(cnt.n, cnt.bad, cnt.good, c.tb_all, c.tg_all, eps));
    sv_keys.append(key);
  };
  if (c.st.sv_has_nan) add_sv(r.missing, py::float_(std::numeric_limits<double>::quiet_NaN()));
  for (std::size_t j = 0; j < r.sv.size(); ++j) add_sv(r.sv[j], c.sv_keys[j]);
  double sv_iv = 0.0;
  py::object svt = sv_table_frame(sv_stats, sv_keys, &sv_iv);
  py::list edges;
  if (!r.edges.empty()) edges = py::list(float_array(r.edges));
  const auto rows = static_cast<long>(py::len(wt));
  py::dict out;
  out["edges"] = edges;
  out["woe_table"] = wt;
  out["sv_table"] = svt;
  out["iv"] = py::float_(round6(normal_iv + sv_iv));
  out["is_monotonic"] = py::bool_(r.early ? true : r.is_monotonic);
  out["n_bins"] = py::int_(r.few_values ? std::max(rows, 1L) : rows);
  return out;
}

py::dict greedy_fit_slow(py::handle self, const Settings& st, py::handle df, py::handle feat,
                         const FitArgs& a) {
  py::handle np = br::numpy();
  py::tuple split = split_special(self, st, df, feat);
  py::object normal = split[0], groups = split[1];
  py::object t = df[st.target_col];
  double tb = py::float_(t.attr("sum")()).cast<double>();
  double tg = py::float_(t.attr("__eq__")(0).attr("sum")()).cast<double>();
  py::object values = normal[feat].attr("dropna")();
  const auto n = py::len(values);
  auto result = [&](py::list edges, py::tuple wt_iv, bool mono, bool at_least_one) {
    py::object wt = wt_iv[0];
    py::object svt = compute_sv_table(self, st, groups, tb, tg);
    long rows = static_cast<long>(py::len(wt));
    py::dict out;
    out["edges"] = edges;
    out["woe_table"] = wt;
    out["sv_table"] = svt;
    out["iv"] = py::float_(round6(wt_iv[1].cast<double>() + table_iv(svt)));
    out["is_monotonic"] = py::bool_(mono);
    out["n_bins"] = py::int_(at_least_one ? std::max(rows, 1L) : rows);
    return out;
  };
  if (n < 10)
    return result(py::list(), compute_woe_table(st, normal, feat, py::list()), true, true);
  py::object pct = np.attr("linspace")(0, 100, py::object(self.attr("n_init_bins")) + py::int_(1));
  pct = pct[py::slice(1, -1, 1)];
  py::object cuts = np.attr("unique")(np.attr("nanpercentile")(values, pct));
  if (py::len(cuts) == 0) {
    return result(py::list(), compute_woe_table(st, normal, feat, py::list()), true, false);
  }
  py::list edges(cuts);
  py::tuple wt_iv = compute_woe_table(st, normal, feat, edges);
  auto woes = [](py::handle wt, std::vector<double>* bins) {
    py::object s = wt.attr("sort_values")("bin");
    if (bins) *bins = s["bin"].attr("to_numpy")("float64").cast<std::vector<double>>();
    return s["woe"].attr("to_numpy")("float64").cast<std::vector<double>>();
  };
  for (int pass = 0; pass < 100; ++pass) {
    std::vector<double> bins;
    std::vector<double> w = woes(wt_iv[0], &bins);
    if (mono::is_monotone(w)) break;
    if (static_cast<long long>(py::len(edges)) < st.min_n_bins - 1) break;
    long p = mono::greedy_pick(w);
    if (p < 0) break;
    // Remove every cut between the two chosen bins (empty bins between merge too).
    auto lo = static_cast<py::ssize_t>(bins[p]), hi = static_cast<py::ssize_t>(bins[p + 1]);
    if (PySequence_DelSlice(edges.ptr(), lo, hi) < 0) throw py::error_already_set();
    wt_iv = compute_woe_table(st, normal, feat, edges);
  }
  if (a.chi2_binning && py::len(edges) > 0) {
    edges = chi2_merge_one(self, st, normal, feat, edges, a.chi2_p, a.chi2_init_size);
    wt_iv = compute_woe_table(st, normal, feat, edges);
  }
  return result(edges, wt_iv, mono::is_monotone(woes(wt_iv[0], nullptr)), false);
}

py::dict fit_feature(py::handle self, const FitContext& c, py::handle df, py::handle feat,
                     const std::function<py::object()>& pandas_frame) {
  require_one_column(df, feat);
  auto pandas_df = [&]() -> py::object {
    return pandas_frame ? pandas_frame() : py::reinterpret_borrow<py::object>(df);
  };
  py::object cate = self.attr("_cate_feats_set");
  // The pandas paths read the column with the missing rule applied (the
  // native path reads a NaN of a nullable float column as missing itself).
  if (cate.attr("__contains__")(feat).cast<bool>())
    return categorical_fit_one(self, c.st, columns_nan_as_missing(pandas_df(), {feat}), feat);
  // Dates, time spans and text are no numbers to cut: the feature fails with
  // the variable and its dtype named (fit logs it and goes on).
  require_binnable_column(df, feat);
  py::object series = df[feat];
  if (native_eligible(c, series)) {
    NumericJob job;
    job.feat = py::reinterpret_borrow<py::object>(feat);
    job.series = series;
    describe_column(job);
    {
      orvane::bridge::ReleaseGil nogil;
      run_numeric(c, job, *c.caller_ws);
    }
    if (job.failed) {
      py::object exc = job_exception(job);
      PyErr_SetObject(reinterpret_cast<PyObject*>(Py_TYPE(exc.ptr())), exc.ptr());
      throw py::error_already_set();
    }
    if (!job.pandas_only) return finish_numeric(c, job);
  }
  return greedy_fit_slow(self, c.st, columns_nan_as_missing(pandas_df(), {feat}), feat, c.args);
}

FitArgs read_fit_args(py::handle chi2_binning, py::handle chi2_p, py::handle chi2_init_size) {
  FitArgs a;
  a.chi2_binning = br::arg_bool(chi2_binning);
  a.chi2_p = br::arg_float("chi2_p", chi2_p);
  a.chi2_init_size = br::arg_int("chi2_init_size", chi2_init_size);
  return a;
}

bool add_greedy_member(bridge::ClassBuilder& cb, std::string_view name) {
  if (name != "_greedy_fit_one") return false;
  cb.method(
      "_greedy_fit_one",
      [](py::object self, py::object df, py::object feat, py::object chi2_binning,
         py::object chi2_p, py::object chi2_init_size) {
        br::arg_str("feat", feat);
        FitArgs a = read_fit_args(chi2_binning, chi2_p, chi2_init_size);
        py::object frame = columns_nan_as_missing(df, {self.attr("target_col")});
        FitContext c = make_context(self, frame, a);
        return fit_feature(self, c, frame, feat);
      },
      py::doc(member_doc("_greedy_fit_one")), py::arg("self"), py::arg("df"), py::arg("feat"),
      py::arg("chi2_binning") = false, py::arg("chi2_p") = 0.99, py::arg("chi2_init_size") = 1000);
  return true;
}

}  // namespace orvane::woe::fitting
