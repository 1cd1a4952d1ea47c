// Cross-risk tables: declarations shared by cross_parse.cpp (aggregation
// forms) and cross.cpp (binning both scores and cross-tabulating).
#pragma once

#include "gains_desk.hpp"

#include "core/cross_table.hpp"

#include <optional>
#include <string>

namespace orvane::gains_desk {

inline constexpr const char* kTotalAvgRisk = "Total_Avg_Risk";

// The aggregation counted natively (mean, sum, count, min, max by name), or
// none for any other aggregation, which pandas does.
inline std::optional<core::cross::Agg> native_agg(py::handle func) {
  namespace cx = core::cross;
  if (!py::isinstance<py::str>(func)) return std::nullopt;
  const std::string f = py::str(func);
  if (f == "mean") return cx::Agg::Mean;
  if (f == "sum") return cx::Agg::Sum;
  if (f == "count") return cx::Agg::Count;
  if (f == "min") return cx::Agg::Min;
  if (f == "max") return cx::Agg::Max;
  return std::nullopt;
}

// The ratio configuration, or None.
py::object parse_ratio_agg(py::handle agg_col, py::handle agg_func);
// The configuration of a regular aggregation given as a dict, or None.
py::object parse_regular_agg(py::handle agg_func);

}  // namespace orvane::gains_desk
