// Orvane.WOE.Ordered_Bucketer, report and charts side: declarations shared by
// its sources (the Excel report, the report chart, the chart files, the group
// bin assignment and the group charts, the demonstration) and the drawing
// helpers they have in common.
#pragma once

#include "binner.hpp"
#include "bridge/charts/chart.hpp"
#include "bridge/charts/chart_bars.hpp"
#include "bridge/charts/chart_text.hpp"

#include <cstdint>
#include <deque>
#include <limits>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace orvane::woe::report {

namespace chart = orvane::bridge::chart;
namespace chart_text = orvane::bridge::chart_text;

inline constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// ---- palette ------------------------------------------------------------------
inline constexpr const char* kGood = "#5BBCD6";
inline constexpr const char* kBad = "#F4856A";
inline constexpr const char* kWoeLine = "#2E75B6";
inline constexpr const char* kSvGood = "#A8D8A8";
inline constexpr const char* kSvBad = "#F7B7A3";
inline constexpr const char* kSvWoe = "#8E44AD";
inline constexpr const char* kSvBoxFace = "#F5EEF8";

// ---- small Python helpers -------------------------------------------------------
// format(obj, spec) through Python.
std::string fmt(py::handle obj, const char* spec);
// A frame's column as a list, or an empty list when the frame has no rows.
py::list column_or_empty(py::handle frame, const char* name, std::size_t n_rows);
// A column as a list when the frame has it and rows, else `n` None values.
py::list column_or_nones(py::handle frame, const char* name, std::size_t n_rows);
// The bin labels of a frame as a chart shows them: str of each label, a long
// one cut and a merged category bin listing its first members and
// "(+N more)" (chart_text::cut_member_label); not yet escaped.
py::list label_texts(py::handle frame);
// Each text wrapped by textwrap.fill at `width`, then escaped for drawing.
py::list wrapped(const py::list& texts, int width);
// The values as a list of Python floats.
py::list floats(const std::vector<double>& v);
// list(range(lo, hi)).
py::list int_range(long lo, long hi);
// The rows of a FinalBinsTable split by `is_special` into (normal, special);
// without the column, all rows are normal and the special frame is `no_special`.
struct SplitTable {
  py::object normal;
  py::object special;
};
SplitTable split_final_table(py::handle table, py::handle no_special);
// feature's FeatureFit from _results.
py::object feature_fit(py::handle self, py::handle feat);
// self.get_final_bins() and a snapshot of the _results it was built from
// (binner.hpp): when a fit or a refinement in another thread changed the
// records while the tables were built, they are built again from the state
// it left, so a chart or report never mixes one fit's tables with another
// fit's records.
struct FinalState {
  py::dict bins;
  py::dict results;
};
FinalState final_state(py::handle self);
// logger.info(msg) on the module logger.
void log_line(const std::string& msg);

// ---- bin chart axes ---------------------------------------------------------------
// The bin labels of the normal rows, then of the special rows when n_sv > 0.
py::list bin_labels(py::handle normal_df, py::handle sv_df, long n_sv);
// Appends the lines of `ax` a legend shows (label not starting with "_") to
// handles and names.
void append_labelled_lines(py::handle ax, py::list& handles, py::list& names);
// The bar axes of a bin chart after drawing: x from -0.5 to n_total - 0.5
// with `tick_texts` at `xticks` (`tick_size` points, turned 30 degrees),
// shares 0-100 % under a "Proportion" label of `label_size` points, y tick
// labels of both axes at `y_tick_size` points and a light grid behind the bars.
void finish_bin_axes(py::handle ax_bar, py::handle ax_woe, long n_total, py::handle xticks,
                     py::handle tick_texts, py::handle tick_size, py::handle label_size,
                     py::handle y_tick_size);

// ---- label boxes ------------------------------------------------------------------
// Where a bin's label box goes: above a bar whose top leaves room (anchored by
// its bottom edge), else hanging into the bar from just below its top.
struct LabelPlace {
  double y;
  const char* va;
};
LabelPlace label_place(double bar_top);
// The box's text lines: "WOE: ", "BR: " and, when given, the lift line.
std::string label_lines(py::handle woe, py::handle bad_rate, const std::string& third_line);
// "Lift: <lift .2f>x" and "  |  <pct_n .1%>" when the share is not None; empty
// when the lift is None.
std::string lift_line(py::handle lift, py::handle pct_n);

struct BoxStyle {
  double fontsize;
  const char* boxstyle;
  const char* face;
  const char* edge;
  double box_lw;
  const char* line_color;
  double line_lw;
  std::optional<double> zorder;
};
// ax_text.annotate(text, xy=(x, target_y), xytext=(x, place.y)); the target's
// y is read on `target_y_ax` (its data coordinates), the rest on `ax_text`'s.
void label_box(py::handle ax_text, py::handle target_y_ax, double x, py::handle target_y,
               const LabelPlace& place, const std::string& text, const BoxStyle& style);

// ---- group bin assignment -------------------------------------------------------
// Counts of one chart frame per (group, cell): cells 0 .. n_cells-1 are the
// normal bins followed by the special keys; the last group row holds all
// rows of the frame (rows without a group included).
struct GroupCounts {
  std::size_t n_groups = 0;
  std::size_t n_normal_cells = 0;  // normal bin indexes counted
  std::size_t n_special = 0;       // special keys, in insertion order
  py::list groups;                 // sorted group values
  py::list special_keys;           // keys of the special groups
  std::vector<double> n, bad, good;             // (n_groups + 1) x n_cells
  std::vector<double> rows, tsum, tcount;       // per group: rows, target sum, non-missing
  std::vector<std::uint8_t> two_classes;        // per group: >= 2 distinct targets
  std::size_t n_cells() const { return n_normal_cells + n_special; }
  std::size_t at(std::size_t g, std::size_t cell) const { return g * n_cells() + cell; }
  std::size_t all() const { return n_groups; }
  std::int64_t frame_rows = 0;
};
// Each row's group: the position of its value among the sorted distinct
// non-missing values, -1 for a missing value.
struct GroupCodes {
  py::object frame;
  py::object column;
  py::list groups;
  std::vector<std::int32_t> code;
};
// Group codes found during one plot_woe_graph call, by frame and group column:
// they depend on those only, so each feature's chart reuses them. References
// stay valid as it grows.
using GroupCodeCache = std::deque<GroupCodes>;

// One pass over the rows of `frame`: group values (sorted, missing left out),
// each row's normal bin (right-closed bins, as _assign_normal_bins) or special
// key (as _split_special_for_plot), and the counts per (group, cell).
// `group_col` None counts the whole frame only. The group codes come from
// `cache` when it holds them for this frame and column (and are added to it);
// without a cache they are found for this count only.
GroupCounts count_by_group(py::handle self, py::handle frame, py::handle feat, py::handle vr,
                           py::handle group_col, std::size_t n_normal, GroupCodeCache* cache);

// What one plot_woe_graph call collects while it draws, kept on the call's
// frame: the chart files it has written (a later feature whose file name
// sanitises alike logs that it replaced one) and the group codes of its frame.
// The pooled and clustered charts get it passed down; the small-multiples
// chart is reached through the binner's own method (a subclass may replace
// it, its arguments are fixed), so it finds the call through current(): a
// link of the calling thread, set and put back by the call's frame, that no
// other thread sees.
class PlotCall {
 public:
  explicit PlotCall(py::handle self);
  ~PlotCall();
  PlotCall(const PlotCall&) = delete;
  PlotCall& operator=(const PlotCall&) = delete;
  // The innermost plot_woe_graph call of `self` this thread runs, or nullptr.
  static PlotCall* current(py::handle self);

  std::set<std::string> written;
  GroupCodeCache group_codes;

 private:
  py::handle self_;
  PlotCall* outer_;
};
// For each special row of `sv_df`, the index of the first special key whose
// _sv_label equals its bin_label, or -1.
std::vector<long> pair_special_rows(py::handle sv_df, const py::list& special_keys);

// ---- chart finishing (plot_graph.cpp) ----------------------------------------------
// The automatic WOE range over the points of the lines on the WOE axes.
std::pair<double, double> woe_range(const std::vector<double>& points);
// Non-NaN y values of every line of an axes, in line order.
std::vector<double> line_points(py::handle ax);

// ---- members of each source ----------------------------------------------------
MemberAdder add_render_member;
MemberAdder add_export_member;
MemberAdder add_plot_member;
MemberAdder add_group_bins_member;
MemberAdder add_small_multiples_member;

// Inputs of one feature's group chart, prepared by plot_woe_graph.
struct FeatureChart {
  py::object feat;
  py::object vr;
  py::object normal_df;
  py::object sv_df;
  long n_normal = 0;
  long n_sv = 0;
  long n_total() const { return n_normal + n_sv; }
};
// Draws the pooled or clustered group chart onto ax_bar / ax_woe; returns the
// title text.
std::string draw_group_chart(py::handle self, const FeatureChart& fc, py::handle ax_bar,
                             py::handle ax_woe, py::handle df, py::handle group_name,
                             const std::string& bar_mode, PlotCall& call);

// a / b, raising ZeroDivisionError as Python's float division does; the
// natural logarithm, raising ValueError "math domain error" as math.log does.
double checked_div(double a, double b);
double checked_log(double x);
// A group's line or panel description: "<value><n_sep><rows with ,>  TR=<.1%>  IV=<iv_text>".
std::string group_label(py::handle value, double n_grp, double tr, const std::string& iv_text,
                        const char* n_sep);
// "<min .3f>-<max .3f>" of the positive group IVs, "0.000-0.000" without any.
std::string iv_range_text(const std::vector<double>& group_ivs);
// The chart file of a feature: graph_path joined with the sanitised stem and
// ".png", checked to lie inside graph_path. Within one plot_woe_graph call
// (`call`, nullptr outside one), a file written before under the same name
// logs a warning that it was replaced.
std::string chart_file(const std::string& graph_path, const std::string& stem,
                       const std::string& feat_text, PlotCall* call);

// The self-check demonstration (demo.cpp), as a module function.
void add_demo_module_function(py::module_& m);

}  // namespace orvane::woe::report
