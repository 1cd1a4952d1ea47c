// Per-feature fitting machinery shared by the greedy fit and the fit driver.
#pragma once

#include "bridge/frames/masked.hpp"
#include "fitting.hpp"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>

namespace orvane::woe::fitting {

// What every feature of one fit shares, read once with the GIL held.
struct FitContext {
  Settings st;
  FitArgs args;
  bool native_ok = false;  // target numeric and settings usable natively
  bridge::DoubleColumn y;             // the target as float64 (empty when y01 serves)
  std::size_t y_rows = 0;
  bool binary_target = false;         // every target value is 0 or 1
  bool integral_target = false;       // whole numbers (or missing), sums exact
  std::vector<std::uint8_t> y01;      // then the target as bytes
  double tb_all = 0.0, tg_all = 0.0;  // target totals over all rows
  std::vector<double> qs;             // starting quantiles
  py::list sv_keys;                   // distinct special values (dict order)
  // Buffers of the features fitted in the caller's thread (freed with the context).
  std::unique_ptr<mono::Workspace> caller_ws = std::make_unique<mono::Workspace>();
  std::vector<double> sv_vals;        // their numeric values (NaN: matches nothing)
};

// The numpy dtype kind of a column ('?' for a dtype that is not numpy's),
// and its item size when asked.
char numpy_kind(py::handle series, int* itemsize = nullptr);

// A 0/1 target of int64 or bool (C order) as bytes, with its number of ones.
struct TargetBytes {
  bool ok = false;  // false: another dtype, another value, or not readable so
  std::vector<std::uint8_t> y01;
  std::size_t ones = 0, n = 0;
};
// Reads df[target] on up to `threads` threads; ok false for a target that is
// not one such column.
TargetBytes read_target_bytes(py::handle df, py::handle target, std::size_t threads);

// `bytes`: the target already read by read_target_bytes (taken over), or null.
FitContext make_context(py::handle self, py::handle df, const FitArgs& args,
                        TargetBytes* bytes = nullptr);
bool native_eligible(const FitContext& c, py::handle series);

// A nullable column's values and missing flags, read by a fitting thread in
// one pass without the GIL (bridge/frames/masked.hpp). Float32 values are left to
// the pandas path, which quantiles them as float32.
using MaskedBuffers = bridge::MaskedBuffers;
inline MaskedBuffers masked_buffers(py::handle series) {
  return bridge::masked_buffers(series, /*float32_ok=*/false);
}

// The fitting threads of one call that are waiting for the GIL or holding
// it (numpy's sort and quantile, the seeded sample). The caller's thread,
// which holds the GIL for whole steps while it builds finished features'
// tables, lets them through before each step: otherwise a fitting thread
// waits for the interpreter's switch interval (5 ms) at every call.
class GilQueue {
 public:
  void enter() { users_.fetch_add(1, std::memory_order_acq_rel); }
  void leave() {
    if (users_.fetch_sub(1, std::memory_order_acq_rel) == 1) {
      std::lock_guard<std::mutex> lk(mu_);
      cv_.notify_all();
    }
  }
  bool busy() const { return users_.load(std::memory_order_acquire) > 0; }
  // Waits, without the GIL, until no fitting thread wants it, or at most
  // `limit` (a thread that keeps coming back cannot hold the caller up).
  void wait_clear(std::chrono::microseconds limit) {
    std::unique_lock<std::mutex> lk(mu_);
    cv_.wait_for(lk, limit, [&] { return !busy(); });
  }

 private:
  std::atomic<int> users_{0};
  std::mutex mu_;
  std::condition_variable cv_;
};

// One numeric feature on the native path.
struct NumericJob {
  py::object feat;
  py::object series;
  bridge::DoubleColumn x;
  MaskedBuffers masked;            // a nullable column, converted by the fitting thread
  std::vector<double> converted;   // its values as float64 (NaN = missing) while fitted
  bool float_values = false;       // float values: a cut point at zero may need its sign
  mono::NumericFitResult res;
  bool pandas_only = false;  // an infinite normal value: the pandas path fits the column
  bool failed = false;
  GilQueue* gil_queue = nullptr;  // set when another thread builds the tables meanwhile
  py::object exc;                // a Python exception raised in a callback
  PyObject* error_type = nullptr;  // or a native failure, raised as this type
  std::string error_text;
};

// Sets what a job needs to know of its column: its nullable buffers, and
// whether its values are floats (GIL held).
void describe_column(NumericJob& job);
// Runs the kernel with the buffers of the calling thread, its row passes
// cut for `share_threads` threads on the pool when above 0; call without the GIL. A column the
// caller has put in job.x is used as it is and left there (the caller lets go of it with the GIL
// held); a nullable column is converted here from its buffers without the GIL; otherwise the
// column is read and let go here.
void run_numeric(const FitContext& c, NumericJob& job, mono::Workspace& ws,
                 std::size_t share_threads = 0);
// The failure of a job as a Python exception object.
py::object job_exception(NumericJob& job);
// The FeatureFit of a finished job (GIL held).
py::dict finish_numeric(const FitContext& c, const NumericJob& job);
// One feature in the caller's thread: categorical, native or pandas path.
// `pandas_frame`, when given, makes the frame the categorical and pandas
// paths read instead of df (df holding a nullable column as it came, which
// the native path reads from its buffers).
py::dict fit_feature(py::handle self, const FitContext& c, py::handle df, py::handle feat,
                     const std::function<py::object()>& pandas_frame = nullptr);
// A SpecialBinTable from its rows and keys; `iv_sum` gets its IV.
py::object sv_table_frame(const std::vector<mono::BinStats>& stats, const py::list& keys,
                          double* iv_sum);
FitArgs read_fit_args(py::handle chi2_binning, py::handle chi2_p, py::handle chi2_init_size);

}  // namespace orvane::woe::fitting
