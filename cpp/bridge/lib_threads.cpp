// The library thread limit: a per-thread OpenMP limit in every scope, and the
// process-wide BLAS limit in the one scope that owns it.
#include "bridge/lib_threads.hpp"

#include "bridge/libs.hpp"

namespace orvane::bridge {

namespace {

// Whether a scope owns the BLAS limit now. Shared through pybind11's internals
// so that every extension module of the package sees the same flag; read and
// written only with the GIL held, with no Python call between the test and the
// write, so two threads can never both take it.
struct BlasOwner {
  bool taken = false;
};

bool& blas_taken() {
  return py::get_or_create_shared_data<BlasOwner>("orvane.bridge.lib_threads.v1").taken;
}

// threadpoolctl's threadpool_limits at one thread for `user_api` (None: every
// pool), entered as a context manager.
py::object entered_limit(py::handle user_api) {
  py::object limiter = lazy_import("threadpoolctl")
                           .attr("threadpool_limits")(py::arg("limits") = 1,
                                                      py::arg("user_api") = user_api);
  limiter.attr("__enter__")();
  return limiter;
}

}  // namespace

LibraryThreadLimit::LibraryThreadLimit() {
  bool& taken = blas_taken();
  owns_blas_ = !taken;
  taken = true;
  try {
    limiter_ = owns_blas_ ? entered_limit(py::none()) : entered_limit(py::str("openmp"));
  } catch (...) {
    if (owns_blas_) blas_taken() = false;
    throw;
  }
  open_ = true;
}

void LibraryThreadLimit::close() {
  if (!open_) return;
  open_ = false;
  // The owner flag is given up only once the settings are back (or failed to
  // come back), so no other scope records them half restored.
  try {
    limiter_.attr("__exit__")(py::none(), py::none(), py::none());
  } catch (...) {
    if (owns_blas_) blas_taken() = false;
    throw;
  }
  if (owns_blas_) blas_taken() = false;
}

LibraryThreadLimit::~LibraryThreadLimit() {
  if (!open_) return;
  try {
    close();
  } catch (py::error_already_set& e) {
    e.discard_as_unraisable("restoring the libraries' thread limits");
  } catch (...) {
  }
}

}  // namespace orvane::bridge
