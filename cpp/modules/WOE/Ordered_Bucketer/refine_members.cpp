// Orvane.WOE.Ordered_Bucketer, refinement and application side: the members
// this side adds to MonotoneWOEBinner, its module function, and the helpers
// shared by its sources.
#include "bridge/runtime/gil.hpp"
#include "refine.hpp"
#include "core/thread_pool.hpp"

#include "bridge/frames/frame_set.hpp"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdlib>
#include <mutex>
#include <unordered_map>

namespace orvane::woe {

namespace refine {

void check_fitted(py::handle self) { self.attr("_check_fitted")(); }

// Rounds through text, so the result follows the exact binary value: 2.675 is stored slightly
// below 2.675, and py_round(2.675, 2) gives 2.67, where scaling by 100 first could give 2.68.
// Infinities and NaN come back unchanged.
double py_round(double x, int ndigits) {
  if (!std::isfinite(x)) return x;
  // The 'f' conversion is correctly rounded (ties to even) from the exact
  // double, and reading the text back gives the nearest double: this is what
  // float.__round__ computes.
  std::string text = bridge::float_format(x, 'f', ndigits);
  return std::strtod(text.c_str(), nullptr);
}

// PyFloat_AsDouble returns -1.0 both for the number -1.0 and for a failure, so the pending Python
// error tells the two apart.
double to_double(py::handle obj) {
  double v = PyFloat_AsDouble(obj.ptr());
  if (v == -1.0 && PyErr_Occurred()) throw py::error_already_set();
  return v;
}

// The NaN test covers float and its subclasses only; other missing markers such as pandas.NaT give
// false here and need pd_isna.
bool is_none_or_nan(py::handle obj) {
  if (obj.is_none()) return true;
  return PyFloat_Check(obj.ptr()) && std::isnan(PyFloat_AS_DOUBLE(obj.ptr()));
}

// Narrows df to the feature and target columns. Whenever that can't be done plainly, df itself
// comes back instead, so callers must look columns up by name and not count on a two-column frame.
py::object feature_frame(py::handle binner, py::handle df, py::handle feat) {
  py::object same = py::reinterpret_borrow<py::object>(df);
  if (!py::isinstance(df, bridge::pandas().attr("DataFrame"))) return same;
  py::object cols = df.attr("columns");
  py::object target = binner.attr("target_col");
  // An unhashable name would make the column lookup below raise. The failed hash leaves a Python
  // error pending, which has to be cleared before returning normally.
  if (PyObject_Hash(feat.ptr()) == -1 || PyObject_Hash(target.ptr()) == -1) {
    bridge::clear_failure();
    return same;
  }
  if (!truthy(cols.attr("__contains__")(feat)) || !truthy(cols.attr("__contains__")(target)))
    return same;
  py::object jf = cols.attr("get_loc")(feat), jt = cols.attr("get_loc")(target);
  // get_loc gives an integer only for a label that occurs once; duplicates give a slice or a mask.
  // Equal positions mean the feature is the target, and selecting it twice would create duplicate
  // columns.
  if (!PyLong_Check(jf.ptr()) || !PyLong_Check(jt.ptr()) || jf.equal(jt)) return same;
  py::list at;
  at.append(jf);
  at.append(jt);
  // Selects by position, feature first: with columns a, b, y and feature b this is iloc[:, [1,
  // 2]].
  return df.attr("iloc")[py::make_tuple(py::slice(py::none(), py::none(), py::none()), at)];
}

bool pd_isna(py::handle obj) { return truthy(bridge::pandas().attr("isna")(obj)); }

bool truthy(py::handle obj) { return bridge::arg_bool(obj); }

py::object dict_get(py::handle d, py::handle key, py::handle dflt) {
  return d.attr("get")(key, dflt);
}

void set_col(py::handle frame, py::handle key, py::handle value) {
  bridge::set_column(frame, key, value);
}

void set_col(py::handle frame, const char* key, py::handle value) {
  set_col(frame, py::str(key), value);
}

void set_loc(py::handle frame, py::handle key, py::handle value) {
  // pandas can take a low reference count on the frame as a sign of chained assignment to a
  // temporary; the two extra references keep the count up until the assignment is done.
  py::object keep1 = py::reinterpret_borrow<py::object>(frame), keep2 = keep1;
  py::object loc = frame.attr("loc");
  if (PyObject_SetItem(loc.ptr(), key.ptr(), value.ptr()) != 0) throw py::error_already_set();
}

bool has_column(py::handle frame, const char* name) {
  return frame.attr("columns").attr("__contains__")(py::str(name)).cast<bool>();
}

std::size_t py_len(py::handle obj) { return py::len(obj); }

// A record whose sv_table is absent, None or empty counts as 0.0, so the result can be added to a
// total without a check.
double special_iv(py::handle record) {
  py::object sv = dict_get(record, py::str("sv_table"), py::none());
  if (sv.is_none() || py_len(sv) == 0) return 0.0;
  return to_double(sv[py::str("iv")].attr("sum")());
}

// Pads to 40 characters so that the fields after the name line up in the log; longer names are not
// cut.
std::string name_field(py::handle feat) { return bridge::py_format(feat, "40s"); }

void py_print(const std::string& text) { bridge::builtins().attr("print")(py::str(text)); }

long long cpu_count_or_one() {
  py::object n = bridge::lazy_import("os").attr("cpu_count")();
  return n.is_none() ? 1 : n.cast<long long>();
}

void raise_float_division() { bridge::raise(PyExc_ZeroDivisionError, "float division by zero"); }

py::handle regex(const char* pattern) {
  // Compiled patterns for the process: read and written with the GIL held
  // (two threads compiling one pattern at once keep either; both are equal).
  static auto* cache = new std::unordered_map<std::string, PyObject*>();
  auto it = cache->find(pattern);
  if (it != cache->end()) return it->second;
  py::object re = bridge::lazy_import("re").attr("compile")(py::str(pattern));
  // The reference is given up to the process and never dropped, so the borrowed handle returned
  // stays valid even when emplace finds an entry another thread made during the compile.
  PyObject* raw = re.release().ptr();
  cache->emplace(pattern, raw);
  return raw;
}

// Sorting gives the WOE values in bin order, which the monotonicity check depends on; the table
// itself keeps its row order.
py::object woe_by_bin(py::handle table) {
  return table.attr("sort_values")(py::str("bin"))[py::str("woe")].attr("to_numpy")();
}

// The check is looked up on the type and called without self, so a subclass's override is used but
// an attribute set on the instance is not.
py::object is_monotone(py::handle self, py::handle woes) {
  py::handle cls(reinterpret_cast<PyObject*>(Py_TYPE(self.ptr())));
  return cls.attr("_is_monotone")(woes);
}

std::optional<FeatureError> guard(const std::function<void()>& body) {
  try {
    body();
    return std::nullopt;
  } catch (py::error_already_set& e) {
    // KeyboardInterrupt and SystemExit are not Exception subclasses and must end the whole call,
    // not become one feature's failure.
    if (!e.matches(PyExc_Exception)) throw;
    return FeatureError{e.value(), bridge::format_traceback(e)};
  }
}

// Call with the GIL held. A failing task does not stop the others: its error is recorded, and the
// one with the lowest index is thrown at the end, so the error reported does not depend on thread
// timing.
void run_on_threads(std::size_t workers, std::size_t n,
                    const std::function<void(std::size_t)>& task) {
  if (n == 0) return;
  std::mutex mu;
  // The value n stands for no failure. With n = 8, failures arriving from tasks 5, 2 and 3 move
  // this to 5, then 2, and the third is ignored.
  std::size_t failed_at = n;
  std::optional<py::error_already_set> py_failure;
  std::string cpp_failure;
  // The first KeyboardInterrupt or SystemExit a task meets ends the call
  // whatever an earlier task failed with.
  std::optional<py::error_already_set> interrupt;
  // Tracebacks formatted on a worker lead to the caller's line, as in the caller's thread.
  py::object caller = bridge::caller_frame();
  {
    // Every argument is converted and every task owns its own outputs, so the
    // caller's thread can let go of the GIL while the pool runs the tasks.
    orvane::bridge::ReleaseGil release;
    core::run_jobs(
        n,
        [&](std::size_t i) {
          // Declared first so that it is destroyed last: the frame scope and the caught exceptions
          // touch Python references and need the GIL until they are gone.
          orvane::bridge::AcquireGil acquire;
          bridge::CallerFrameScope frame_scope(caller);
          try {
            task(i);
          } catch (py::error_already_set& e) {
            const bool ordinary = e.matches(PyExc_Exception);
            std::lock_guard<std::mutex> lock(mu);
            if (!ordinary) {
              if (!interrupt) interrupt = e;
            } else if (i < failed_at) {
              failed_at = i;
              py_failure = e;
              // Only one kind of failure may be held at a time; a leftover of the other kind would
              // belong to a higher index.
              cpp_failure.clear();
            }
          } catch (std::exception& e) {
            std::lock_guard<std::mutex> lock(mu);
            if (i < failed_at) {
              failed_at = i;
              py_failure.reset();
              cpp_failure = e.what();
            }
          }
        },
        std::max<std::size_t>(1, workers));
  }
  if (interrupt) throw *interrupt;
  if (py_failure) throw *py_failure;
  if (failed_at < n) throw std::runtime_error(cpp_failure);
}

void log_line(const std::string& msg) { bridge::log_info(logger(), msg); }

void log_failure(py::handle feat, const char* what, const FeatureError& err) {
  log_line("  ✗ " + bridge::py_str(feat) + ": " + what + " — " + bridge::py_str(err.exc));
  py_print(err.traceback);
}

// The update must already hold iv, n_bins and is_monotonic, as woe_update fills them.
void log_success(py::handle feat, py::handle old_nb, py::handle update) {
  double iv = to_double(update[py::str("iv")]);
  log_line("  ✓ " + name_field(feat) + " | bins: " + bridge::py_str(old_nb) + " → " +
           bridge::py_str(update[py::str("n_bins")]) + " | IV=" + bridge::float_format(iv, 'f', 4) +
           " | mono=" + bridge::py_str(update[py::str("is_monotonic")]));
}

}  // namespace refine

bool add_refine_member(bridge::ClassBuilder& cb, std::string_view name) {
  using namespace refine;
  // The chain stops at the first adder that returns true, so a name is registered by one source at
  // most.
  return add_chi2_member(cb, name) || add_dtree_member(cb, name) || add_cate_member(cb, name) ||
         add_label_member(cb, name) || add_final_member(cb, name) || add_load_member(cb, name) ||
         add_apply_member(cb, name);
}

void add_refine_module_functions(py::module_& m) {
  orvane::bridge::def_function(m, "_chunk_chi2_worker", &refine::chunk_chi2_worker, py::arg("args"),
                               "卡方后合并的工作函数：对一组特征做 chi2 合并，返回 (ok, err)。");
}

}  // namespace orvane::woe
