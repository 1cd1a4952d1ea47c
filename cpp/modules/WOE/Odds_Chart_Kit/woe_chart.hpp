// The frame the four WOE charts share (Odds_Chart_Kit and odds_sketch): a
// 12 x 5 inch figure at 200 dpi on a 1 x 12 grid, the chart panel over
// columns 0-4 with a twin WOE axis, the table panel over columns 7-11, bin
// labels cut to 20 characters, the statistics table in the chart font, and
// saving into a folder without leaving it; the bars, WOE lines, titles and
// tables the two modules draw alike, and the two charts whole, drawn from
// either module's table layout.
#pragma once

#include "bridge/bridge.hpp"
#include "bridge/charts/chart.hpp"
#include "bridge/charts/chart_bars.hpp"
#include "bridge/charts/chart_text.hpp"
#include "bridge/frames/frame_set.hpp"
#include "bridge/runtime/str_list.hpp"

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
                        .attr("GridSpec")(1, 12, py::arg("figure") = p.fig, py::arg("wspace") = 0.5,
                                          py::arg("hspace") = 0.5);
  p.chart = p.fig.attr("add_subplot")(grid[py::make_tuple(0, py::slice(0, 5, 1))]);
  p.table = p.fig.attr("add_subplot")(grid[py::make_tuple(0, py::slice(7, 12, 1))]);
  p.table.attr("axis")("off");
  return p;
}

// A bin label as shown: its text, cut to 20 characters followed by "...",
// escaped so it is drawn as written (chart_text::literal).
inline py::str tick_label(py::handle value) {
  py::str s = py::str(value);
  if (py::len(s) > 20) s = py::str(s[py::slice(0, 20, 1)]) + py::str("...");
  return py::str(br::chart_text::literal(s.cast<std::string>()));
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
inline py::object default_font_with_cjk(double size) { return chart::default_font(size); }

// A chart title in the chart font at 12 points. The size is set after the
// font properties, whose own size (the library's default) would replace it.
inline void chart_title(py::handle ax, const std::string& text, py::handle font) {
  ax.attr("set_title")(text, py::arg("fontproperties") = font).attr("set_fontsize")(12);
}

// An opacity that grows with the position i (0-based) of n: `base` + `step`
// / n x (i + 1), capped at 1, since for some n the last one comes out a
// rounding above 1 (0.2 + 0.8 / 11 x 11), which the chart library refuses.
inline double rising_alpha(double base, double step, std::size_t i, std::size_t n) {
  return std::min(1.0, base + (step / static_cast<double>(n)) * static_cast<double>(i + 1));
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
      item.second.attr("set_text_props")(py::arg("fontproperties") = font, py::arg("fontsize") = 7,
                                         py::arg("fontstyle") = "oblique");
    } else if (r > 0 && c > -1) {
      item.second.attr("set_text_props")(py::arg("fontproperties") = font, py::arg("fontsize") = 7);
    }
  }
  return tbl;
}

// Saves into `save_dir` (when given) under `file_name`, refusing a name that
// would leave the folder; shows when asked. The caller closes the figure.
// Texts in the default font take the glyphs it lacks from the chart font.
inline void save_and_show(py::handle fig, py::handle save_dir, const std::string& file_name,
                          bool to_show) {
  chart::add_font_fallback(fig);
  if (br::arg_bool(save_dir)) {
    const std::string path = chart::path_inside(py::str(save_dir).cast<std::string>(), file_name);
    py::dict kw;
    kw["bbox_inches"] = "tight";
    chart::save(fig, py::str(path), kw, chart::Fallback::kGiven);
  }
  if (to_show) chart::show(fig);
}

// Python's format(value, spec) of every element.
inline py::list formatted(py::handle values, const std::string& spec) {
  py::list out;
  for (py::handle v : values) out.append(py::str(br::py_format(v, spec)));
  return out;
}

// The values of a numeric column.
inline std::vector<double> doubles(py::handle s) {
  br::DoubleColumn c = br::as_double_column(s);
  return std::vector<double>(c.data, c.data + c.size);
}

// Python's sum of the values one after another (a missing value makes it missing).
inline double plain_sum(py::handle s) {
  double total = 0.0;
  for (double v : doubles(s)) total += v;
  return total;
}

inline double py_round(double x, int digits) {
  return br::builtins().attr("round")(x, digits).cast<double>();
}

// The bin labels of a column as shown under the bars.
inline py::list tick_labels(py::handle values) {
  py::list out;
  for (py::handle v : py::list(values.attr("tolist")())) out.append(tick_label(v));
  return out;
}

// The name in the title: the rename when given, else the variable's name.
// Drawn as written and cut to a title's length (chart_text::shown).
inline std::string title_name(py::handle var_rename, py::handle var_name) {
  return br::chart_text::shown(br::py_str(br::arg_bool(var_rename) ? var_rename : var_name),
                               br::chart_text::kMaxTitle);
}

// WOE axis: limits from woe_limits (an infinite or missing limit is refused
// by the chart library), small tick labels and the axis label.
inline void woe_axis(py::handle ax, const std::vector<double>& woe, const char* label) {
  auto [lo, hi] = woe_limits(woe);
  ax.attr("set_ylim")(lo, hi);
  tick_fontsize(ax, "y");
  ax.attr("set_ylabel")(label, py::arg("fontsize") = 6);
}

// The module attribute `palette`: the chart colours by role.
inline py::dict palette() {
  py::dict palette;
  palette["single_01"] = py::list(py::make_tuple("#0099CC", "#FF6666"));
  palette["grey"] = "#000000";
  palette["blue"] = "#336699";
  palette["red_list"] = py::list(py::make_tuple("#CC0033", "#CC3333", "#FF6666"));
  return palette;
}

inline constexpr const char* kBlue = "#0099CC";  // palette single_01[0]
inline constexpr const char* kRed = "#FF6666";   // palette single_01[1], red_list[2]
inline constexpr const char* kGrey = "#000000";  // palette grey

// The single chart's bars: the share of each bin, and inside it the share of
// its target rows.
inline void single_bars(py::handle ax, py::handle x, py::object share, py::handle rate) {
  br::chart::bars(
      ax, x, share, 0.985, py::none(), "edge",
      py::dict(py::arg("color") = kBlue, py::arg("label") = "0", py::arg("alpha") = 0.8));
  br::chart::bars(ax, x, share.attr("__mul__")(rate), 0.985, py::none(), "edge",
                  py::dict(py::arg("color") = kRed, py::arg("label") = "1"));
}

// The chart panel's proportion axis: bin labels under the bar centres `xc`
// (turned 45 degrees when `rotate`), y from 0 to 1, legend at the top left.
inline void proportion_axis(py::handle ax, py::handle xc, py::list ticks, bool rotate) {
  if (rotate) {
    ax.attr("set_xticks")(xc, ticks, py::arg("fontproperties") = default_font_with_cjk(6),
                          py::arg("rotation") = 45);
  } else {
    ax.attr("set_xticks")(xc, ticks, py::arg("fontproperties") = default_font_with_cjk(6));
  }
  tick_fontsize(ax, "y");
  ax.attr("set_ylim")(py::arg("bottom") = 0.0, py::arg("top") = 1);
  ax.attr("set_ylabel")("Proportion", py::arg("fontsize") = 6);
  ax.attr("legend")(py::arg("loc") = 2, py::arg("prop") = default_font_with_cjk(6));
}

// The single chart's WOE points, each boxed as "woe (rate)".
inline void annotate_woe(py::handle ax, py::handle xc, py::handle woe, py::list rates) {
  py::list xs = xc.attr("tolist")(), ws = woe.attr("tolist")();
  py::dict box;
  box["boxstyle"] = "round";
  box["fc"] = "w";
  for (std::size_t i = 0; i < xs.size(); ++i) {
    ax.attr("annotate")(br::py_format(ws[i], ".3f") + " (" + br::py_format(rates[i], ".2%") + ")",
                        py::make_tuple(xs[i], ws[i]), py::arg("va") = "center",
                        py::arg("ha") = "center", py::arg("fontsize") = 7, py::arg("bbox") = box);
  }
}

// The single chart's table: N, Prop, the target rate (headed `rate_header`),
// Lift and WOE per bin and a total line; `rate_col` holds the bin's target
// rate and `count_col` its count of target rows.
inline void single_table(py::handle ax, py::handle df, const char* rate_col, const char* count_col,
                         const char* rate_header, py::list ticks, py::handle font) {
  const double n_sum = df["n"].attr("sum")().cast<double>();
  py::list n = df["n"].attr("tolist")(), p = df["p"].attr("tolist")();
  py::list rate = df[rate_col].attr("tolist")(), lift = df["lift"].attr("tolist")();
  py::list ws = df["woe"].attr("tolist")();
  n.append(n_sum);
  p.append(df["p"].attr("sum")());
  rate.append(df[count_col].attr("sum")().cast<double>() / n_sum);
  lift.append(1.0);
  ws.append(0.0);
  py::list cn = formatted(n, ",.0f"), cp = formatted(p, ".2%"), cr = formatted(rate, ".2%"),
           cl = formatted(lift, ".2"), cw = formatted(ws, ".3f");
  py::list cells;
  for (std::size_t i = 0; i < cn.size(); ++i) {
    cells.append(py::make_tuple(cn[i], cp[i], cr[i], cl[i], cw[i]));
  }
  ticks.append("total");
  draw_table(ax, cells, br::str_list({"N", "Prop", rate_header, "Lift", "WOE"}), ticks, 0.2, font);
}

// What the grouped chart reads from its rows: per group (sorted) the summed
// IV, rows and target rows (`target_col`); the bin numbers of `bin_col` in the
// order they first appear, each bin's label (the largest `label_col` text of
// its number) and every WOE.
struct GroupedRows {
  py::list groups;
  std::vector<double> iv, n, n_target;
  py::object x;
  py::list ticks;
  std::vector<double> woe;
};

inline GroupedRows grouped_rows(py::handle df, py::handle group_col, const char* target_col,
                                const char* bin_col, const char* label_col) {
  py::dict spec;
  spec["iv"] = py::make_tuple("iv", "sum");
  spec["n"] = py::make_tuple("n", "sum");
  spec[target_col] = py::make_tuple(target_col, "sum");
  py::object summary = df.attr("groupby")(group_col, py::arg("sort") = true).attr("agg")(**spec);
  GroupedRows g;
  g.groups = summary.attr("index").attr("tolist")();
  g.iv = doubles(summary["iv"]);
  g.n = doubles(summary["n"]);
  g.n_target = doubles(summary[target_col]);
  g.x = df[bin_col].attr("drop_duplicates")().attr("to_numpy")();
  g.ticks = tick_labels(
      df.attr("groupby")(bin_col, py::arg("sort") = true)[label_col].attr("max")());
  g.woe = doubles(df["woe"]);
  return g;
}

// Group i's bars of the grouped chart (ng groups, bars `width` wide): the
// share of its rows in each bin, lighter for earlier groups and labelled
// "<group> N=<rows> TR=<target rate>", and inside it the share of its target
// rows (`rate` per bin).
inline void group_bars(py::handle ax, py::handle x, std::size_t i, std::size_t ng, double width,
                       py::handle group, double n, double n_target, py::object share,
                       py::handle rate) {
  py::object left = x.attr("__add__")(static_cast<double>(i) * (width + 0.01));
  const std::string label = br::chart_text::shown(br::py_str(group)) +
                            " N=" + br::py_format(py::float_(n), ",.0f") +
                            " TR=" + br::float_format(py_round(n_target / n, 5), '%', 2);
  br::chart::bars(
      ax, left, share, width, py::none(), "edge",
      py::dict(py::arg("color") = kBlue, py::arg("alpha") = rising_alpha(0.5, 0.5, i, ng),
               py::arg("label") = label));
  br::chart::bars(ax, left, share.attr("__mul__")(rate), width, py::none(), "edge",
                  py::dict(py::arg("color") = kRed, py::arg("alpha") = 1));
}

// The grouped chart's WOE lines, one a group (darker for later groups),
// labelled "<group> IV=<iv>".
inline void group_woe_lines(py::handle ax, py::handle xc, const std::vector<py::object>& rows,
                            py::list groups, const std::vector<double>& g_iv) {
  const std::size_t ng = rows.size();
  for (std::size_t i = 0; i < ng; ++i) {
    py::object plot = rows[i].attr("reset_index")(py::arg("drop") = true);
    ax.attr("plot")(xc, plot["woe"], py::arg("color") = kGrey, py::arg("linewidth") = 1,
                    py::arg("alpha") = rising_alpha(0.2, 0.8, i, ng),
                    py::arg("label") = br::chart_text::shown(br::py_str(groups[i])) +
                                       " IV=" + br::float_format(py_round(g_iv[i], 5), 'f', 2));
  }
}

// The grouped chart's title: "<name>: IV_range=<lowest>-<highest>".
inline void group_title(py::handle ax, const std::string& name, const std::vector<double>& g_iv,
                        py::handle font) {
  const double iv_min = *std::min_element(g_iv.begin(), g_iv.end());
  const double iv_max = *std::max_element(g_iv.begin(), g_iv.end());
  chart_title(ax,
              name + ": IV_range=" + br::float_format(iv_min, 'f', 2) + "-" +
                  br::float_format(iv_max, 'f', 2),
              font);
}

// The grouped chart's table: WOE by bin and group, placed by row label of
// the first group.
inline void group_woe_table(py::handle ax, const std::vector<py::object>& rows, py::list groups,
                            py::list ticks, py::handle font) {
  py::object tbl = br::pandas().attr("DataFrame")();
  py::list col_labels;
  for (std::size_t i = 0; i < rows.size(); ++i) {
    br::set_column(tbl, groups[i], rows[i]["woe"]);
    col_labels.append(br::chart_text::shown(br::py_str(groups[i])) + "_woe");
  }
  py::list cells;
  for (py::handle line : py::list(tbl.attr("values").attr("tolist")())) {
    cells.append(formatted(line, ".3f"));
  }
  draw_table(ax, cells, col_labels, ticks, 1.0 / static_cast<double>(rows.size()), font);
}

// The columns and texts by which the two modules' tables differ: the
// mapping-table layout of Odds_Chart_Kit and the GroupBinTable of odds_sketch.
struct Layout {
  const char* bin_num;          // bin numbers: bars start at them
  const char* bin_value;        // bin labels
  const char* rate;             // a bin's target rate
  const char* n_target;         // a bin's count of target rows
  const char* rate_header;      // the single chart's table header of the rate
  const char* woe_label;        // the single chart's WOE axis label
  const char* group_woe_label;  // the grouped chart's WOE axis label
  bool rotate_ticks;            // bin labels turned 45 degrees
  bool solid_line_given;        // the single chart's WOE line asks for "-" itself
  bool shares_from_n;           // grouped bars: n over the group's rows, else "p"
};

inline constexpr Layout kMappingLayout{
    "bin_num",          "bin_range", "avg_bad", "n_bad", "BadRate",
    "WOE (TargetRate)", "WOE",       true,      true,    true};
inline constexpr Layout kGroupBinLayout{"Bin_No",           "Bin_Value", "tr",  "n1",  "TargetRate",
                                        "Woe (TargetRate)", "Woe",       false, false, false};

// Where a chart goes once drawn: saved as `file_name` into `save_dir` (when
// given), shown when asked; the figure is closed either way.
struct Output {
  py::handle save_dir;
  std::string file_name;
  bool to_show = false;
};

// The single WOE chart of one variable's rows `df` (shares of rows in "p"),
// titled "<name>: IV=<sum of iv>".
inline void draw_single(py::handle df, const Layout& lay, const std::string& name, py::handle font,
                        const Output& out) {
  const double iv = py_round(plain_sum(df["iv"]), 5);
  py::list ticks = tick_labels(df[lay.bin_value]);
  py::object x = df[lay.bin_num];
  std::vector<double> woe_values = doubles(df["woe"]);

  bridge::Turn turn;  // the turn is ours from the figure to its file
  Panels pan = make_panels();
  chart::FigureGuard guard(pan.fig);
  py::object ax1 = pan.chart;
  single_bars(ax1, x, df["p"], df[lay.rate]);
  py::object xc = x.attr("__add__")(0.5);
  proportion_axis(ax1, xc, ticks, lay.rotate_ticks);

  py::object ax2 = chart::twinx(ax1);
  py::object woe = df["woe"];
  woe_axis(ax2, woe_values, lay.woe_label);
  if (lay.solid_line_given) {
    ax2.attr("plot")(xc, woe, py::arg("color") = "black", py::arg("linewidth") = 1.5,
                     py::arg("linestyle") = "-");
  } else {
    ax2.attr("plot")(xc, woe, py::arg("color") = "black", py::arg("linewidth") = 1.5);
  }
  annotate_woe(ax2, xc, woe, df[lay.rate].attr("tolist")());
  chart_title(ax2, name + ": IV=" + br::float_format(iv, 'f', 3), font);

  // Table: one line per bin and a total line.
  single_table(pan.table, df, lay.rate, lay.n_target, lay.rate_header, ticks, font);
  save_and_show(pan.fig, out.save_dir, out.file_name, out.to_show);
}

// The grouped WOE chart of one variable's rows `df`, one set of bars and one
// WOE line per group of `group_col`, titled "<name>: IV_range=...".
inline void draw_grouped(py::handle df, py::handle group_col, const Layout& lay,
                         const std::string& name, py::handle font, const Output& out) {
  GroupedRows g = grouped_rows(df, group_col, lay.n_target, lay.bin_num, lay.bin_value);
  const std::size_t ng = g.groups.size();
  const double width = 0.9 / static_cast<double>(ng);

  bridge::Turn turn;  // the turn is ours from the figure to its file
  Panels pan = make_panels();
  chart::FigureGuard guard(pan.fig);
  py::object ax1 = pan.chart;
  std::vector<py::object> rows(ng);
  for (std::size_t i = 0; i < ng; ++i) {
    rows[i] = df[df[group_col].attr("__eq__")(g.groups[i])];
    py::object plot = rows[i].attr("reset_index")(py::arg("drop") = true);
    py::object share;
    if (lay.shares_from_n) {
      py::object n = plot["n"];
      share = n.attr("__truediv__")(n.attr("sum")());
    } else {
      share = plot["p"];
    }
    group_bars(ax1, g.x, i, ng, width, g.groups[i], g.n[i], g.n_target[i], share, plot[lay.rate]);
  }
  py::object xc = g.x.attr("__add__")(0.5);
  proportion_axis(ax1, xc, g.ticks, lay.rotate_ticks);

  py::object ax2 = chart::twinx(ax1);
  group_woe_lines(ax2, xc, rows, g.groups, g.iv);
  woe_axis(ax2, g.woe, lay.group_woe_label);
  ax2.attr("legend")(py::arg("loc") = 1, py::arg("prop") = default_font_with_cjk(6));
  group_title(ax2, name, g.iv, font);

  group_woe_table(pan.table, rows, g.groups, g.ticks, font);
  save_and_show(pan.fig, out.save_dir, out.file_name, out.to_show);
}

}  // namespace orvane::woe_chart
