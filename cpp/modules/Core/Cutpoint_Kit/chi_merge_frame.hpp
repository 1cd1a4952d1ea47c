// Between count-pivot frames and the native merge engine.
#pragma once

#include "core/chi_merge.hpp"
#include "cutkit.hpp"

namespace orvane::cutkit {

core::ChiPivot read_pivot(py::handle df);
py::object build_pivot(py::handle base, const core::ChiPivot& p);
// Runs the schedule natively and logs its phase lines on the root logger.
core::ChiMergeReport run_schedule(core::ChiPivot& p, py::handle max_bins, double min_cnt,
                                  py::handle chi2_p);

}  // namespace orvane::cutkit
