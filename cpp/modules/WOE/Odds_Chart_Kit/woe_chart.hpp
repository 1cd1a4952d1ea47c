// The frame the four WOE charts share (Odds_Chart_Kit and odds_sketch): a
// 12 x 5 inch figure at 200 dpi on a 1 x 12 grid, the chart panel over
// columns 0-4 with a twin WOE axis, the table panel over columns 7-11, bin
// labels cut to 20 characters, the statistics table in the chart font, and
// saving into a folder without leaving it.
#pragma once

#include "bridge/bridge.hpp"
#include "bridge/chart.hpp"

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

namespace orvane::woe_chart {

namespace py = pybind11;
namespace br = orvane::bridge;
namespace chart = orvane::bridge::chart;

struct Panels {
  py::object fig, chart, table;
};

// Figure, grid, chart panel and table panel (axis off).
inline Panels make_panels() {
  Panels p;
  py::dict kw;
  kw["dpi"] = 200;
  p.fig = chart::figure(12, 5, kw);
  py::object grid = br::lazy_import("matplotlib.gridspec")
                        .attr("GridSpec")(1, 12, py::arg("figure") = p.fig,
                                          py::arg("wspace") = 0.5, py::arg("hspace") = 0.5);
  p.chart = p.fig.attr("add_subplot")(grid[py::make_tuple(0, py::slice(0, 5, 1))]);
  p.table = p.fig.attr("add_subplot")(grid[py::make_tuple(0, py::slice(7, 12, 1))]);
  p.table.attr("axis")("off");
  return p;
}

// A bin label as shown: its text, cut to 20 characters followed by "...".
inline py::str tick_label(py::handle value) {
  py::str s = py::str(value);
  if (py::len(s) > 20) return py::str(s[py::slice(0, 20, 1)]) + py::str("...");
  return s;
}

// WOE axis: at least -1 to 1, widened by a tenth beyond the extreme WOE
// (missing values skipped).
inline std::pair<double, double> woe_limits(const std::vector<double>& woe) {
  double lo = NAN, hi = NAN;
  for (double w : woe) {
    if (std::isnan(w)) continue;
    lo = std::isnan(lo) ? w : std::min(lo, w);
    hi = std::isnan(hi) ? w : std::max(hi, w);
  }
  if (std::isnan(lo)) return {NAN, NAN};  // no WOE at all: the chart library refuses it
  return {std::min(-1.0, 1.1 * lo), std::max(1.0, 1.1 * hi)};
}

// The library's default font family with the shipped chart font as the
// fallback for glyphs it lacks, at `size`: legends and tick labels keep the
// default look and still show Chinese group names and bin labels.
inline py::object default_font_with_cjk(double size) {
  static bool registered = false;
  py::handle fm = br::lazy_import("matplotlib.font_manager");
  if (!registered) {
    fm.attr("fontManager").attr("addfont")(chart::shipped_font_path());
    registered = true;
  }
  py::list family;
  family.append(fm.attr("FontProperties")().attr("get_name")());  // the default font's name
  family.append(chart::shipped_font().attr("get_name")());
  return fm.attr("FontProperties")(py::arg("family") = family, py::arg("size") = size);
}

// Tick label font size of one axis.
inline void tick_fontsize(py::handle ax, const char* axis) {
  ax.attr("tick_params")(py::arg("axis") = axis, py::arg("labelsize") = 6);
}

// The statistics table: grey headers, cells right-aligned, every cell in the
// chart font at size 7, header row and label column oblique.
inline py::object draw_table(py::handle ax, py::list cells, py::list col_labels,
                             py::list row_labels, double col_width, py::handle font) {
  py::list widths, col_colours, row_colours;
  for (std::size_t i = 0; i < col_labels.size(); ++i) {
    widths.append(col_width);
    col_colours.append("#CCCCCC");
  }
  for (std::size_t i = 0; i < row_labels.size(); ++i) row_colours.append("#CCCCCC");
  py::object tbl = ax.attr("table")(
      py::arg("cellText") = cells, py::arg("colLabels") = col_labels,
      py::arg("rowLabels") = row_labels, py::arg("colWidths") = widths, py::arg("loc") = "center",
      py::arg("cellLoc") = "right", py::arg("rowLoc") = "right", py::arg("colLoc") = "center",
      py::arg("colColours") = col_colours, py::arg("rowColours") = row_colours);
  tbl.attr("scale")(1, 1.5);
  py::dict cells_by_pos = tbl.attr("get_celld")();
  for (auto item : cells_by_pos) {
    py::tuple pos = py::reinterpret_borrow<py::tuple>(item.first);
    const long r = pos[0].cast<long>(), c = pos[1].cast<long>();
    if (r == 0 || c == -1) {
      item.second.attr("set_text_props")(py::arg("fontproperties") = font,
                                         py::arg("fontsize") = 7, py::arg("fontstyle") = "oblique");
    } else if (r > 0 && c > -1) {
      item.second.attr("set_text_props")(py::arg("fontproperties") = font,
                                         py::arg("fontsize") = 7);
    }
  }
  return tbl;
}

// Saves into `save_dir` (when given) under `file_name`, refusing a name that
// would leave the folder; shows when asked. The caller closes the figure.
inline void save_and_show(py::handle fig, py::handle save_dir, const std::string& file_name,
                          bool to_show) {
  if (br::arg_bool(save_dir)) {
    const std::string path = chart::path_inside(py::str(save_dir).cast<std::string>(), file_name);
    py::dict kw;
    kw["bbox_inches"] = "tight";
    chart::save(fig, py::str(path), kw);
  }
  if (to_show) chart::show();
}

// Python's format(value, spec) of every element.
inline py::list formatted(py::handle values, const std::string& spec) {
  py::list out;
  for (py::handle v : values) out.append(py::str(br::py_format(v, spec)));
  return out;
}

}  // namespace orvane::woe_chart
