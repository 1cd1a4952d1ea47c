// Cross-risk tables: declarations shared by cross_parse.cpp (aggregation
// forms) and cross.cpp (binning both scores and cross-tabulating).
#pragma once

#include "gains_desk.hpp"

namespace orvane::gains_desk {

inline constexpr const char* kTotalAvgRisk = "Total_Avg_Risk";

// The ratio configuration, or None.
py::object parse_ratio_agg(py::handle agg_col, py::handle agg_func);
// The configuration of a regular aggregation given as a dict, or None.
py::object parse_regular_agg(py::handle agg_func);

}  // namespace orvane::gains_desk
