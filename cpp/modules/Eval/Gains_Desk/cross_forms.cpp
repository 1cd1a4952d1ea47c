// The result forms of a cross-risk table: a ratio of two aggregated columns
// (with counts and count shares on request) or a regular aggregation (with
// count shares on request), built from the cross-tabulations.
#include "cross.hpp"

#include <cmath>

namespace orvane::gains_desk {

namespace {

// Each count's share of the bottom-right count (all NaN when that is 0 or missing).
py::object share_table(py::handle counts) {
  py::tuple shape = counts.attr("shape");
  // An empty table has no bottom-right cell to read, so the total stays 0 and the NaN branch below
  // takes over.
  py::object total = py::int_(0);
  if (shape[0].cast<long>() > 0 && shape[1].cast<long>() > 0) {
    // The last row and column are the margins, so this cell counts every tabulated row: with a
    // total of 200, a cell of 50 becomes a share of 0.25.
    total = counts.attr("iloc")[py::make_tuple(-1, -1)];
  }
  const bool missing = bridge::pandas().attr("isna")(total).cast<bool>();
  if (missing || py::float_(total).cast<double>() == 0.0) {
    // Multiplying by NaN keeps the index and columns, so the block still lines up with the others
    // when joined.
    return counts.attr("mul")(std::nan(""));
  }
  return counts.attr("__truediv__")(total);
}

py::object side_by_side(py::dict blocks) {
  // The keys of the dict become a new outermost column level above the bin levels.
  return bridge::pandas().attr("concat")(blocks, py::arg("axis") = 1);
}

std::string func_text(py::handle func) {
  // A callable gives its own name; a string, or an object without a name, gives its text.
  if (!py::isinstance<py::str>(func) && bridge::has_attr(func, "__name__")) {
    return py::str(func.attr("__name__"));
  }
  return bridge::py_str(func);
}

}  // namespace

py::object valid_rows(py::handle frame, py::handle num, py::handle den) {
  py::object n = frame[num], d = frame[den];
  // The two presence tests are needed beside the comparison, because NaN != 0 is true in pandas.
  return n.attr("notna")().attr("__and__")(d.attr("notna")()).attr("__and__")(d.attr("__ne__")(0));
}

py::object ratio_form(const Work& work, py::handle s1, py::handle s2, py::dict cfg) {
  py::object num = cfg["numerator"], den = cfg["denominator"];
  py::object margins = cfg.contains("margins_name") ? py::object(cfg["margins_name"])
                                                    : py::object(py::str(kTotalAvgRisk));
  // The working frame holds the caller's columns and the four bin columns
  // (on the coded path every column read is one of the caller's).
  py::object frame = work.coded ? work.coded->source : work.frame;
  py::list missing;
  for (py::handle c : {num, den}) {
    if (!frame.attr("columns").attr("__contains__")(c).cast<bool>()) missing.append(c);
  }
  if (py::len(missing) > 0) {
    bridge::raise_value_error("Columns not found in data for ratio aggregation: " +
                              bridge::py_str(missing));
  }
  // Work is copied so that narrowing the frame here leaves the caller's work unchanged.
  Work agg_data = work;
  // On the coded path the rows valid_only keeps are already in kept_rc.
  if (!work.coded && bridge::arg_bool(cfg["valid_only"])) {
    agg_data.frame = work.frame[valid_rows(work.frame, num, den)];
  }
  py::object num_res = crosstab(agg_data, s1, s2, num, cfg["numerator_agg"], margins);
  py::object den_res = crosstab(agg_data, s1, s2, den, cfg["denominator_agg"], margins);
  // A zero denominator becomes NaN first, so 5 / 0 gives NaN and not infinity. Margins are divided
  // like cells: totals of 30 and 120 give 0.25, not a sum or mean of the cell ratios.
  py::object ratio = num_res.attr("__truediv__")(
      den_res.attr("replace")(0, bridge::numpy().attr("nan")));
  py::object zero_division = cfg["zero_division"];
  if (!bridge::pandas().attr("isna")(zero_division).cast<bool>()) {
    // This fills every NaN of the ratio, so pairs of bins without rows get the value too.
    ratio = ratio.attr("fillna")(zero_division);
  }
  const bool with_count = bridge::arg_bool(cfg["return_count"]);
  const bool with_pct = bridge::arg_bool(cfg["return_count_pct"]);
  if (!with_count && !with_pct) return ratio;
  py::object count_col = cfg.contains("count_col") ? py::object(cfg["count_col"]) : num;
  // Counting over agg_data keeps the counts on the same rows as the ratio when valid_only applies.
  py::object counts = crosstab(agg_data, s1, s2, count_col, py::str("count"), margins);
  py::dict blocks;
  blocks[cfg["ratio_name"]] = ratio;
  if (with_count) blocks[cfg["count_name"]] = counts;
  if (with_pct) blocks[cfg["count_pct_name"]] = share_table(counts);
  return side_by_side(blocks);
}

py::object regular_form(const Work& work, py::handle s1, py::handle s2, py::handle agg_col,
                        py::handle agg_func, py::object cfg) {
  py::object func = cfg.is_none() ? py::reinterpret_borrow<py::object>(agg_func)
                                  : py::object(cfg["func"]);
  py::object margins = cfg.is_none() ? py::object(py::str(kTotalAvgRisk))
                                     : py::object(cfg["margins_name"]);
  py::object res = crosstab(work, s1, s2, agg_col, func, margins);
  if (cfg.is_none() || !bridge::arg_bool(cfg["return_count_pct"])) return res;
  py::object count_name = cfg["count_func_name"], pct_name = cfg["count_pct_name"];
  const bool is_list = py::isinstance<py::list>(func);
  py::object counts;
  // With a list, the outer column level holds the function names, so counts already among them are
  // reused. needs_of makes the matching choice when it lists the tables to check for native
  // counting.
  if (is_list && res.attr("columns")
                     .attr("get_level_values")(0)
                     .attr("__contains__")(count_name)
                     .cast<bool>()) {
    counts = res[count_name];
  } else {
    counts = crosstab(work, s1, s2, agg_col, py::str("count"), margins);
  }
  py::dict share;
  share[pct_name] = share_table(counts);
  if (is_list) {
    py::list parts;
    // The result already has function names as its outer level, so only the shares are wrapped;
    // wrapping both would leave their column levels unequal.
    parts.append(res);
    parts.append(side_by_side(share));
    return bridge::pandas().attr("concat")(parts, py::arg("axis") = 1);
  }
  py::dict blocks;
  py::dict c = cfg;
  // Without a func_name, the block is named after the function itself.
  py::object name = c.contains("func_name") ? py::object(c["func_name"])
                                            : py::object(py::str(func_text(func)));
  blocks[name] = res;
  blocks[pct_name] = share[pct_name];
  return side_by_side(blocks);
}

}  // namespace orvane::gains_desk
