// Report and charts side: helpers shared by its sources, and the member
// registration of the side.
#include "report.hpp"

#include <algorithm>
#include <cmath>

namespace orvane::woe {

namespace report {

using namespace pybind11::literals;

// Supplies what the export and chart sources have in common: reading frame columns into lists,
// preparing label texts, setting up the shared axes, and placing annotation boxes. Nothing is kept
// between calls; the frames, axes and binner arrive as arguments. A box is built in steps:
// lift_line gives the optional third line, label_lines joins the text, label_place picks the
// height and label_box draws it. final_state hands out bins and records that belong to the same
// fit. At the end, add_report_member offers a member name to the side's registrars in turn.
std::string fmt(py::handle obj, const char* spec) { return bridge::py_format(obj, spec); }

// With no rows the column is not looked up, so a frame without any columns, as compute_sv_table
// returns for no records, gives an empty list and no KeyError.
py::list column_or_empty(py::handle frame, const char* name, std::size_t n_rows) {
  if (n_rows == 0) return py::list();
  return frame[py::str(name)].attr("tolist")();
}

// A missing column gives one None per row, so the result still lines up with the lists read from
// the frame's other columns.
py::list column_or_nones(py::handle frame, const char* name, std::size_t n_rows) {
  bool has = n_rows > 0 && frame.attr("columns").attr("__contains__")(py::str(name)).cast<bool>();
  if (has) return frame[py::str(name)].attr("tolist")();
  py::list out;
  for (std::size_t i = 0; i < n_rows; ++i) out.append(py::none());
  return out;
}

py::list label_texts(py::handle frame) {
  py::list out;
  for (py::handle v : frame[py::str("bin_label")]) {
    out.append(py::str(chart_text::cut_member_label(bridge::py_str(v), kCateGroupSep)));
  }
  return out;
}

py::list wrapped(const py::list& texts, int width) {
  py::handle fill = bridge::lazy_import("textwrap").attr("fill");
  py::list out;
  // Escaped after wrapping, so no line break falls between "\\" and "$".
  for (py::handle t : texts) {
    out.append(py::str(chart_text::literal(py::str(fill(t, width)).cast<std::string>())));
  }
  return out;
}

py::list floats(const std::vector<double>& v) {
  py::list out;
  for (double d : v) out.append(py::float_(d));
  return out;
}

// The upper end is excluded: 2 and 5 give 2, 3, 4. The list is empty when hi is not above lo.
py::list int_range(long lo, long hi) {
  py::list out;
  for (long i = lo; i < hi; ++i) out.append(py::int_(i));
  return out;
}

// Normal bins come first, special ones after. sv_df is read only when n_sv is above 0, since an
// empty special table may have no bin_label column.
py::list bin_labels(py::handle normal_df, py::handle sv_df, long n_sv) {
  py::list labels = label_texts(normal_df);
  if (n_sv > 0) {
    for (py::handle t : label_texts(sv_df)) labels.append(t);
  }
  return labels;
}

void append_labelled_lines(py::handle ax, py::list& handles, py::list& names) {
  for (py::handle line : ax.attr("get_lines")()) {
    std::string label = line.attr("get_label")().cast<std::string>();
    // Matplotlib gives lines without a label of their own a name that starts with an underscore;
    // these stay out of the legend.
    if (!label.empty() && label[0] == '_') continue;
    handles.append(line);
    names.append(py::str(label));
  }
}

void finish_bin_axes(py::handle ax_bar, py::handle ax_woe, long n_total, py::handle xticks,
                     py::handle tick_texts, py::handle tick_size, py::handle label_size,
                     py::handle y_tick_size) {
  // Bins stand at 0 to n_total - 1 with half a unit on both sides: 5 bins give the range -0.5 to
  // 4.5.
  ax_bar.attr("set_xlim")(-0.5, n_total - 0.5);
  ax_bar.attr("set_ylim")(0, 1.0);
  // The ticks are fixed before their texts, because set_xticklabels assigns texts to the tick
  // positions in place at that moment.
  ax_bar.attr("set_xticks")(xticks);
  ax_bar.attr("set_xticklabels")(tick_texts, "fontsize"_a = tick_size, "rotation"_a = 30,
                                 "ha"_a = "right");
  chart::set_ylabel(ax_bar, "Proportion", py::none(), py::dict("fontsize"_a = label_size));
  ax_bar.attr("yaxis").attr("set_major_formatter")(
      bridge::lazy_import("matplotlib.ticker")
          .attr("PercentFormatter")("xmax"_a = 1, "decimals"_a = 0));
  ax_bar.attr("tick_params")("axis"_a = "y", "labelsize"_a = y_tick_size);
  ax_woe.attr("tick_params")("axis"_a = "y", "labelsize"_a = y_tick_size);
  ax_bar.attr("grid")("axis"_a = "y", "alpha"_a = 0.3, "zorder"_a = 0);
  ax_bar.attr("set_axisbelow")(true);
}

// A table without is_special counts as all normal, and the caller's no_special is handed back as
// the special part.
SplitTable split_final_table(py::handle table, py::handle no_special) {
  if (!table.attr("columns").attr("__contains__")(py::str("is_special")).cast<bool>()) {
    return {table.attr("copy")(), py::reinterpret_borrow<py::object>(no_special)};
  }
  // The cast makes the inversion below logical: on an object column, ~ would act on Python bools
  // one by one, and ~True is -2.
  py::object mask = table[py::str("is_special")].attr("astype")(py::str("bool"));
  return {table[mask.attr("__invert__")()].attr("copy")(), table[mask].attr("copy")()};
}

py::object feature_fit(py::handle self, py::handle feat) { return self.attr("_results")[feat]; }

// Copies the records, computes the bins, then checks that the live records are still the copied
// ones. If a fit or an adjustment changed them in between, the pass is repeated, so bins and
// records returned together describe the same state.
FinalState final_state(py::handle self) {
  for (;;) {
    py::dict results = snapshot_results(self);
    py::dict bins = self.attr("get_final_bins")();
    if (unchanged_since(self, results)) return {bins, results};
  }
}

void log_line(const std::string& msg) { bridge::log_info(logger(), msg); }

LabelPlace label_place(double bar_top) {
  constexpr double kTop = 1.0, kOffset = 0.04, kMargin = 0.02;
  const double above = bar_top + kOffset;
  if (above + kMargin <= kTop) return {above, "bottom"};
  return {std::min(bar_top, kTop - kMargin) - 0.02, "top"};
}

// Without a lift the result is empty even if pct_n is given, and label_lines then leaves the line
// out. Lift 1.5 with 0.123 gives "Lift: 1.50x  |  12.3%".
std::string lift_line(py::handle lift, py::handle pct_n) {
  if (lift.is_none()) return "";
  std::string out = "Lift: " + fmt(lift, ".2f") + "x";
  if (!pct_n.is_none()) out += "  |  " + fmt(pct_n, ".1%");
  return out;
}

std::string label_lines(py::handle woe, py::handle bad_rate, const std::string& third_line) {
  std::string out = "WOE: " + fmt(woe, ".3f") + "\nBR: " + fmt(bad_rate, ".2%");
  if (!third_line.empty()) out += "\n" + third_line;
  return out;
}

void label_box(py::handle ax_text, py::handle target_y_ax, double x, py::handle target_y,
               const LabelPlace& place, const std::string& text, const BoxStyle& style) {
  py::dict bbox("boxstyle"_a = style.boxstyle, "fc"_a = style.face, "ec"_a = style.edge,
                "lw"_a = style.box_lw);
  // The arrow's target takes x from ax_text but y from target_y_ax, so the connector can end on a
  // point of the second y scale while the box itself stands on ax_text's scale.
  py::dict kw(
      "xycoords"_a = py::make_tuple(ax_text.attr("transData"), target_y_ax.attr("transData")),
      "textcoords"_a = ax_text.attr("transData"), "fontsize"_a = style.fontsize, "va"_a = place.va,
      "ha"_a = "center", "bbox"_a = bbox,
      "arrowprops"_a = py::dict("arrowstyle"_a = "-", "color"_a = style.line_color,
                                "lw"_a = style.line_lw,
                                "connectionstyle"_a = chart::box_connector()));
  // kw already refers to this same bbox dict, so the zorder added here reaches the call. Without a
  // zorder both keys stay out and matplotlib's defaults apply.
  if (style.zorder) {
    kw["zorder"] = *style.zorder;
    bbox["zorder"] = *style.zorder;
  }
  ax_text.attr("annotate")(py::str(text), "xy"_a = py::make_tuple(x, target_y),
                           "xytext"_a = py::make_tuple(x, place.y), **kw);
}

}  // namespace report

bool add_report_member(bridge::ClassBuilder& cb, std::string_view name) {
  using namespace report;
  // The chain stops at the first registrar that accepts the name; false means that none of them
  // has it.
  return add_group_bins_member(cb, name) || add_export_member(cb, name) ||
         add_render_member(cb, name) || add_plot_member(cb, name) ||
         add_small_multiples_member(cb, name);
}

void add_report_module_functions(py::module_& m) { report::add_demo_module_function(m); }

}  // namespace orvane::woe
