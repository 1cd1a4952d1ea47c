// The library thread limit: a per-thread OpenMP limit in every scope, and one
// process-wide BLAS limit owned by one scope at a time.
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

py::object entered_limit(py::handle controller, const char* user_api) {
  py::object limiter =
      controller.attr("limit")(py::arg("limits") = 1, py::arg("user_api") = user_api);
  limiter.attr("__enter__")();
  return limiter;
}

void leave(py::handle limiter) {
  limiter.attr("__exit__")(py::none(), py::none(), py::none());
}

}  // namespace

LibraryThreadLimit::LibraryThreadLimit() {
  // One scan of the loaded libraries serves both limits.
  py::object controller = lazy_import("threadpoolctl").attr("ThreadpoolController")();
  openmp_ = entered_limit(controller, "openmp");
  bool& taken = blas_taken();
  if (!taken) {
    taken = true;
    try {
      blas_ = entered_limit(controller, "blas");
    } catch (...) {
      taken = false;
      leave(openmp_);
      throw;
    }
  }
  open_ = true;
}

void LibraryThreadLimit::close() {
  if (!open_) return;
  open_ = false;
  // Reverse order of entry. The owner flag is given up only once the BLAS
  // settings are back (or failed to come back), and the thread's OpenMP
  // setting is restored even when the BLAS restore fails.
  if (blas_) {
    try {
      leave(blas_);
    } catch (...) {
      blas_taken() = false;
      leave(openmp_);
      throw;
    }
    blas_taken() = false;
  }
  leave(openmp_);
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
