// Orvane.Eval.score_curves: what the module's source files share: the module
// object (calls between public functions go through its attributes, the
// timing wrappers), numeric inputs taken across once, float frames built
// without copies, and the registration of each file's functions.
#pragma once

#include "bridge/runtime/gil.hpp"
#include "bridge/bridge.hpp"
#include "bridge/door/entries.hpp"
#include "core/roc.hpp"  // KsResult

#include <cmath>
#include <condition_variable>
#include <cstdint>
#include <cstring>
#include <limits>
#include <memory>
#include <mutex>
#include <string>
#include <type_traits>
#include <vector>

namespace orvane::score_curves {

namespace py = pybind11;
namespace br = orvane::bridge;

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

// The module object, set when the module loads (keep_module).
py::handle module();
void keep_module(py::module_& m);
// The font presets `fontdicts["main"]` and `fontdicts["sub"]`, kept as the
// defaults of the functions that take one (preset()).
void keep_presets(py::handle main, py::handle sub);
// Defines the call wrapper's type (not bound in the module's namespace).
void make_timed_call_type(py::module_& m);
// `func` in the module's call wrapper (functools.update_wrapper'd).
py::object timeit_decorator(py::object func);
// module.<name>(*args, **kwargs): the current module attribute.
template <class... Args>
py::object call(const char* name, Args&&... args) {
  return module().attr(name)(std::forward<Args>(args)...);
}

// Wraps `fn` in timeit_decorator and binds the wrapper as module.<name>, with
// a docstring that gives `fn` a Python-readable signature.
py::object timeit_wrap(py::handle func);
// Gives `wrapper` a signature whose parameter `name` defaults to `value`
// itself: a signature read back from the docstring's text would hold an equal
// copy of a dict default, not the object the calls receive.
void keep_object_default(py::handle wrapper, const char* name, py::handle value);
template <class T>
void keep_dict_default(py::handle wrapper, const T& extra) {
  if constexpr (std::is_same_v<std::decay_t<T>, py::arg_v>) {
    if (extra.value && PyDict_Check(extra.value.ptr()))
      keep_object_default(wrapper, extra.name, extra.value);
  }
}
template <class F, class... Extra>
void def_wrapped(py::module_& m, const char* name, F&& f, const Extra&... extra) {
  const std::string doc = br::ParamList::of<F>(extra...).doc(name);
  py::options opts;
  opts.disable_function_signatures();
  auto door = br::door_of(name, extra...);
  py::cpp_function cf(std::forward<F>(f), py::name(name), py::scope(m), extra...,
                      py::doc(doc.c_str()), py::call_guard<br::NativeCall>());
  py::object entry = door->active() ? br::through_door(door, cf, name, doc, m) : py::object(cf);
  br::record_roles(m, name, door);
  py::object wrapper = timeit_wrap(entry);
  (keep_dict_default(wrapper, extra), ...);
  m.attr(name) = wrapper;
}
// A module-private (or unwrapped) function bound under its exact name.
template <class F, class... Extra>
void def_plain(py::module_& m, const char* name, F&& f, const Extra&... extra) {
  br::def_function(m, name, std::forward<F>(f), extra...);
}

// The font presets taken at load ("main", "sub"): the default objects.
py::object preset(const char* key);

// A one-dimensional numeric input as float64. `native` is false for inputs
// the native path does not take (other dtypes, other shapes); `is_int` for
// integer and bool dtypes (sums stay integers).
struct Numeric {
  py::object array;  // the float64 array (alive while used)
  const double* data = nullptr;
  std::size_t size = 0;
  bool native = false;
  bool is_int = false;
};
Numeric numeric(py::handle obj);

// A DataFrame of float64 columns from one (k, n) block, without copying.
py::object float_frame(const std::vector<const char*>& names,
                       const std::vector<const std::vector<double>*>& cols);

// A target as the curves and tables read it: numbers (nullable, bool,
// categoricals of numbers, Arrow, object holding numbers) as their float64
// copy, so a coding other than 0/1 still reaches the entry's own rule (the
// ROC table takes -1/1, the tables name a 2); text and categories of text
// that read as numbers ("0"/"1") as those numbers; any other text, dates or
// spans refused with one message naming `name`. None passes; lists are read
// as numpy reads them; a 2-D array is left to the entry.
py::object read_outcome(py::handle y_true, const char* name = "y_true");

py::object np_array_f64(std::vector<double>&& v);
py::object np_array_i64(std::vector<std::int64_t>&& v);

// Python truthiness.
inline bool truthy(py::handle h) {
  const int r = PyObject_IsTrue(h.ptr());
  if (r < 0) throw py::error_already_set();
  return r == 1;
}
py::object py_nan();

// A bin-count parameter that is no number at all (an array, a text, None)
// gets the TypeError naming it; any real number (numpy scalars and 0-d
// numeric arrays included) passes on to the steps that read it.
void check_count_arg(const char* name, py::handle value);

// Whether all `n` values are finite (read without the GIL unless `keep_gil`;
// the caller keeps them alive). A thread that draws while metric threads
// wait for the GIL keeps it: handing it over for a short loop would cost it
// a wait for their Python parts.
inline bool all_finite_values(const double* x, std::size_t n, bool keep_gil = false) {
  auto scan = [&] {
    // a value is infinite or NaN exactly when its exponent bits are all set;
    // the loop has no branch and no call, so it runs on vector registers
    constexpr std::uint64_t kExp = 0x7ff0000000000000ull;
    unsigned char bad = 0;
    for (std::size_t i = 0; i < n; ++i) {
      std::uint64_t u;
      std::memcpy(&u, x + i, sizeof u);
      bad |= static_cast<unsigned char>((u & kExp) == kExp);
    }
    return bad == 0;
  };
  if (keep_gil) return scan();
  orvane::bridge::ReleaseGil release;
  return scan();
}

// Whether module.<name> is still the function the module bound (a caller or
// a test may have put another in its place).
bool is_own(const char* name);
// Notes the module's own functions (once every function is bound).
void note_own_functions(py::module_& m);

// Scores sorted ascending in two parts (a ROC job's two classes): the value
// at a rank of all of them together is found without selecting again.
struct SortedParts {
  const double* a = nullptr;
  std::size_t na = 0;
  const double* b = nullptr;
  std::size_t nb = 0;
  // The value a full ascending sort of both parts puts at position k
  // (k < na + nb).
  double at(std::size_t k) const;
};

// The ROC table and summary of finite (target, score) pairs, computed
// without Python where calc_roc's native path takes the pairs: roc_inputs
// (with the GIL) reads them in place, roc_compute (without it) does the
// rest, roc_table and roc_summary (with it) give calc_roc's table and
// summarize_roc's dict. Where roc_compute cannot (`taken` false), the caller
// goes through calc_roc and summarize_roc.
struct RocJob {
  py::object keep_t, keep_s;
  const void* t = nullptr;
  char type = 0;
  const double* s = nullptr;
  std::size_t n = 0;
  // the table's values: fpr, tpr, thresholds, pct (4 x rows); null when
  // roc_compute did not take the pairs, and once roc_table made the table
  std::unique_ptr<std::vector<double>> block;
  const double* thresholds = nullptr;  // in the table, once made
  bool summarized = false;             // area and KS taken here
  double auc = 0.0;
  core::KsResult ks;
  bool taken() const { return block || thresholds; }
  // The two classes' scores, ascending, once roc_compute has split and
  // sorted them (kept for a percentile job of the same pairs).
  std::vector<double> pos, neg;
  // Marks the split done (parts: whether pos and neg hold every pair);
  // later marks change nothing.
  void mark_sorted(bool parts);
  // Waits until the split is done (or given up); true with the parts when
  // pos and neg hold every pair.
  bool wait_sorted(SortedParts& out);

 private:
  std::mutex sorted_mutex_;
  std::condition_variable sorted_cv_;
  bool sorted_done_ = false, sorted_parts_ = false;
};
void roc_inputs(py::handle y_true, py::handle y_score, RocJob& job);
void roc_compute(RocJob& job);
py::object roc_table(RocJob& job);
py::object roc_summary(const RocJob& job, py::handle table);

// An equal-count percentile table (calc_equid_pct without groups) of finite
// (target, score) pairs computed without Python: pct_inputs (with the GIL;
// null for inputs it does not take: a target other than int64, bool or
// float64, scores other than float64, bins other than a positive int) reads
// them in place, pct_compute (without it) does the rest where it can, and
// pct_result (with it) gives calc_equid_pct's table, or null where the
// caller must call calc_equid_pct itself (equal scores across a slice edge,
// a target that is not whole numbers).
struct PctJob;
struct PctJobDelete {
  void operator()(PctJob* job) const;
};
using PctJobPtr = std::unique_ptr<PctJob, PctJobDelete>;
PctJobPtr pct_inputs(py::handle y_true, py::handle y_score, py::handle bins, bool ascending);
// `sorted`: the same scores sorted in two parts, when at hand.
void pct_compute(PctJob& job, const SortedParts* sorted = nullptr);
bool pct_done(const PctJob& job);  // pct_compute took the table
py::object pct_result(PctJob& job);

void register_metrics(py::module_& m);
void register_bins(py::module_& m);
void register_percentiles(py::module_& m);
void register_lift_cutoffs(py::module_& m);
void register_charts(py::module_& m);
void register_grids(py::module_& m);

}  // namespace orvane::score_curves
