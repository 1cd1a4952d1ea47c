// Calibrating an already fitted classifier with scikit-learn's
// CalibratedClassifierCV, on every scikit-learn release the models support.
//
// cv="prefit" (calibrate the fitted model's scores, never refit it) was
// deprecated in scikit-learn 1.6 and removed in 1.8; the replacement wraps the
// model in sklearn.frozen.FrozenEstimator. With one split whose training and
// test rows are both every row, the calibrator sees the model's scores of all
// rows and fits a single calibrator on them, as "prefit" did, without a
// minimum number of rows per class. Header-only: used by Logit_Kit and
// Boost_Kit.
#pragma once

#include "bridge/runtime/libs.hpp"

#include <pybind11/pybind11.h>

#include <utility>

namespace orvane::model_shared {

namespace py = pybind11;

inline bool is_prefit(py::handle cv) {
  const int r = PyObject_RichCompareBool(cv.ptr(), py::str("prefit").ptr(), Py_EQ);
  if (r < 0) throw py::error_already_set();
  return r == 1;
}

// sklearn.frozen.FrozenEstimator, or None on releases before it existed
// (looked for first, so that a failing import of a present module raises).
inline py::object frozen_estimator_class() {
  py::object spec =
      orvane::bridge::import_module("importlib.util").attr("find_spec")("sklearn.frozen");
  if (spec.is_none()) return py::none();
  return orvane::bridge::import_module("sklearn.frozen").attr("FrozenEstimator");
}

// The estimator and cv to hand to CalibratedClassifierCV for (`estimator`,
// `cv`) on the installed release, `n_rows` being the number of rows the
// calibrator will be fitted on. Anything but "prefit" passes unchanged.
inline std::pair<py::object, py::object> calibration_inputs(py::handle estimator, py::handle cv,
                                                            py::ssize_t n_rows) {
  auto same = std::make_pair(py::reinterpret_borrow<py::object>(estimator),
                             py::reinterpret_borrow<py::object>(cv));
  if (!is_prefit(cv)) return same;
  py::object frozen = frozen_estimator_class();
  if (frozen.is_none()) return same;
  py::object rows = bridge::numpy().attr("arange")(n_rows);
  py::list whole;
  whole.append(py::make_tuple(rows, rows));
  return {frozen(estimator), std::move(whole)};
}

// After a successful fit, the calibrator reports the caller's "prefit" as its
// cv again (prediction does not read it), so a saved model carries no row
// index arrays.
inline void restore_prefit(py::handle calibrator, py::handle cv) {
  if (is_prefit(cv) && !frozen_estimator_class().is_none()) py::setattr(calibrator, "cv", cv);
}

}  // namespace orvane::model_shared
