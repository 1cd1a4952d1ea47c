// Cross-risk tables: declarations shared by cross_parse.cpp (reading the
// aggregation), cross.cpp (binning both scores, choosing the path, the
// entry), cross_counting.cpp (which tables are counted natively, and counting
// them) and cross_forms.cpp (the ratio and regular result forms).
#pragma once

#include "gains_desk.hpp"

#include "core/cross_table.hpp"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace orvane::gains_desk {

namespace cx = core::cross;

inline constexpr const char* kTotalAvgRisk = "Total_Avg_Risk";
// The bin columns of the first and second score.
inline constexpr const char* kNum1 = "_bin_num1";
inline constexpr const char* kRange1 = "_bin_range1";
inline constexpr const char* kNum2 = "_bin_num2";
inline constexpr const char* kRange2 = "_bin_range2";

// The aggregation counted natively (mean, sum, count, min, max by name), or
// none for any other aggregation, which pandas does.
inline std::optional<cx::Agg> native_agg(py::handle func) {
  if (!py::isinstance<py::str>(func)) return std::nullopt;
  const std::string f = py::str(func);
  if (f == "mean") return cx::Agg::Mean;
  if (f == "sum") return cx::Agg::Sum;
  if (f == "count") return cx::Agg::Count;
  if (f == "min") return cx::Agg::Min;
  if (f == "max") return cx::Agg::Max;
  return std::nullopt;
}

// The arguments of cross_risk.
struct CrossArgs {
  py::object data, score_list, dep, nbins, agg_col, precision, min_bin_prop, include_missing,
      equal_freq, binning_numeric, agg_func, chi2_method, chi2_p, init_equi_bins, fillna,
      spec_values, tree_binning, random_state;
};

// The bin codes of both scores from the engine, and the frame whose columns
// are aggregated (the caller's).
struct CodedPair {
  py::object source;
  py::object rc_owner, cc_owner;
  const std::int32_t *rc = nullptr, *cc = nullptr;  // per row of source; -1: left out
  std::size_t n = 0;
  BinKeys rows, cols;  // numbers and labels per code
};

// What the tables are built from: the working frame, or the coded pair with
// the first score's codes of the rows a ratio's valid_only keeps (-1 for the
// others). `native`: every table is counted natively (decided up front).
struct Work {
  py::object frame;
  std::shared_ptr<const CodedPair> coded;
  std::shared_ptr<const std::vector<std::int32_t>> kept_rc;  // null: every row, coded->rc
  bool native = false;
};

// One cross-tabulation the result needs: a column aggregated by `func`.
// `nan_dropped`: the ratio's valid_only leaves out the rows where the column
// is missing.
struct Need {
  py::object column, func;
  bool nan_dropped = false;
};

// ---- cross_counting.cpp -----------------------------------------------------------
// The cross-tabulations the result needs, from the parsed aggregation.
std::vector<Need> needs_of(const CrossArgs& a, py::handle ratio_cfg, py::handle regular_cfg);
// Whether every table of `needs` is counted natively from the columns of
// `frame` (on the coded path: the caller's frame, which has no bin columns).
bool native_needs(py::handle frame, const std::vector<Need>& needs, bool coded);
// Whether the bin columns (`num`) of a directly used score sort natively as
// a group-by sorts them.
bool sortable_keys(py::handle work, const char* num);
// One cross-tabulation of `values` by `func` (a name, a callable or a list),
// natively where the work says so.
py::object crosstab(const Work& w, py::handle s1, py::handle s2, py::handle values, py::handle func,
                    py::handle margins_name);

// ---- cross_forms.cpp --------------------------------------------------------------
// The rows valid_only keeps: numerator and denominator present, denominator
// not 0 (a boolean Series over the frame's rows).
py::object valid_rows(py::handle frame, py::handle num, py::handle den);
// The table of a ratio configuration `cfg`.
py::object ratio_form(const Work& work, py::handle s1, py::handle s2, py::dict cfg);
// The table of a regular aggregation (`cfg`: its dict form, or None).
py::object regular_form(const Work& work, py::handle s1, py::handle s2, py::handle agg_col,
                        py::handle agg_func, py::object cfg);

// ---- cross_parse.cpp --------------------------------------------------------------
// The ratio configuration, or None.
py::object parse_ratio_agg(py::handle agg_col, py::handle agg_func);
// The configuration of a regular aggregation given as a dict, or None.
py::object parse_regular_agg(py::handle agg_func);

}  // namespace orvane::gains_desk
