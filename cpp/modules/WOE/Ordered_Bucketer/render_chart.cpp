// _render_woe_chart: one feature's WOE chart for the Excel report, drawn in
// memory and handed back as a PNG buffer. Bars of the good and bad shares on
// the left axis, the WOE line and special marks on a fixed -1..1 right axis,
// one label box per bin, the legend and the title.
#include "report.hpp"

namespace orvane::woe::report {

namespace {

using namespace pybind11::literals;

constexpr double kLegendFont = 7.0;

// `fallback`: kGiven when the chart's texts got the glyph fallback before its layout.
py::object png_buffer(py::handle fig, long long dpi, chart::Fallback fallback) {
  py::object buf = bridge::lazy_import("io").attr("BytesIO")();
  chart::save(fig, buf, py::dict("format"_a = "png", "dpi"_a = dpi, "bbox_inches"_a = "tight"),
              fallback);
  return buf;
}

// Saves before closing, since the figure must be alive while it is written; until release() the
// guard still owns it if saving throws. The rewind at the end matters because writing leaves the
// buffer at its end, where a reader would get nothing.
py::object finish(chart::FigureGuard& guard, long long dpi,
                  chart::Fallback fallback = chart::Fallback::kAdd) {
  py::object buf = png_buffer(guard.fig(), dpi, fallback);
  chart::close(guard.release());
  buf.attr("seek")(0);
  return buf;
}

py::object empty_image(py::handle figsize, long long dpi) {
  // render returns through here before taking a turn of its own, so this path has to take one.
  bridge::Turn turn;  // the turn is ours from the figure to its file
  chart::Subplots sp = chart::subplots(1, 1, py::dict("figsize"_a = figsize));
  chart::FigureGuard guard(sp.fig);
  sp.axes.attr("text")(0.5, 0.5, "No data", "ha"_a = "center", "va"_a = "center");
  return finish(guard, dpi);
}

// Stacks the two shares by passing the good heights as the base of the bad bars: good 0.3 and bad
// 0.1 draw the bad bar from 0.3 to 0.4. Special bins differ by colour, dashed edge and legend
// label.
void draw_bars(py::handle ax, const py::list& x, const py::list& good, const py::list& bad,
               bool special) {
  auto kw = [special](const char* color, const char* label) {
    py::dict out("alpha"_a = 0.85, "zorder"_a = 2, "color"_a = color, "label"_a = label);
    if (special) {
      out["edgecolor"] = "#888";
      out["linewidth"] = 1.2;
      out["linestyle"] = "--";
    }
    return out;
  };
  chart::bars(ax, x, good, 0.6, py::none(), "center",
              kw(special ? kSvGood : kGood, special ? "0 (sv)" : "0 (Good)"));
  chart::bars(ax, x, bad, 0.6, good, "center",
              kw(special ? kSvBad : kBad, special ? "1 (sv)" : "1 (Bad)"));
}

// The label boxes of one frame's bins, left to right from x = `x0`.
void draw_labels(py::handle ax_bar, py::handle ax_woe, py::handle frame, std::size_t n, long x0,
                 const BoxStyle& style) {
  if (n == 0) return;
  py::list woe = column_or_empty(frame, "woe", n);
  py::list br = column_or_empty(frame, "bad_rate", n);
  py::list good = column_or_empty(frame, "pct_good", n);
  py::list bad = column_or_empty(frame, "pct_bad", n);
  // lift and pct_n are optional columns: when absent they read as None, and lift_line then leaves
  // out its part of the text.
  py::list lift = column_or_nones(frame, "lift", n);
  py::list pct_n = column_or_nones(frame, "pct_n", n);
  py::handle builtins = bridge::builtins();
  for (std::size_t i = 0; i < n; ++i) {
    // The top of the stacked bar, good plus bad, decides whether the box sits above the bar or
    // hangs into it.
    double top = py::float_(good[i].attr("__add__")(bad[i])).cast<double>();
    // max(-1, min(1, w)) as Python evaluates it: a NaN WOE ends at 1.0.
    py::object clamped = builtins.attr("max")(-1.0, builtins.attr("min")(1.0, woe[i]));
    // The text shows the WOE as it is, while the box points at the clamped value: a WOE of 1.7 is
    // printed as such but pointed at 1.0, the top of the right axis.
    std::string text = label_lines(woe[i], br[i], lift_line(lift[i], pct_n[i]));
    label_box(ax_bar, ax_woe, static_cast<double>(x0 + static_cast<long>(i)), clamped,
              label_place(top), text, style);
  }
}

py::object render(py::object self, py::object feat_obj, py::object normal_df, py::object sv_df,
                  py::object vr_obj, py::object dpi_obj, py::object figsize_obj) {
  (void)self;
  bridge::arg_str("feat", feat_obj);
  py::dict vr = bridge::arg_dict("vr", vr_obj);
  const long long dpi = bridge::arg_int("dpi", dpi_obj);
  py::tuple figsize = bridge::arg_tuple("figsize", figsize_obj);
  const std::string feat = feat_obj.cast<std::string>();

  // Normal bins take x positions 0 to n_normal - 1 and special bins follow. With 5 normal and 2
  // special bins they sit at 0-4 and 5-6, and bars, lines, labels and ticks all rely on this
  // numbering.
  const long n_normal = static_cast<long>(py::len(normal_df));
  const long n_sv = static_cast<long>(py::len(sv_df));
  const long n_total = n_normal + n_sv;
  // Returns before vr is read, so an empty chart needs no iv entry.
  if (n_total == 0) return empty_image(figsize, dpi);

  bridge::Turn turn;  // the turn is ours from the figure to its file
  chart::Subplots sp = chart::subplots(1, 1, py::dict("figsize"_a = figsize));
  chart::FigureGuard guard(sp.fig);
  py::object ax_bar = sp.axes;
  // The second axes share x with the bars but have their own y scale, so shares and WOE can be
  // drawn over the same bins.
  py::object ax_woe = chart::twinx(ax_bar);
  py::list x_normal = int_range(0, n_normal), x_sv = int_range(n_normal, n_total);

  py::list bad_n = column_or_empty(normal_df, "pct_bad", n_normal);
  py::list good_n = column_or_empty(normal_df, "pct_good", n_normal);
  if (n_normal > 0) draw_bars(ax_bar, x_normal, good_n, bad_n, false);
  py::list bad_sv = column_or_empty(sv_df, "pct_bad", n_sv);
  py::list good_sv = column_or_empty(sv_df, "pct_good", n_sv);
  if (n_sv > 0) {
    draw_bars(ax_bar, x_sv, good_sv, bad_sv, true);
    // The divider lies halfway between the last normal bar and the first special one, at 4.5 for 5
    // normal bins. The label starting with an underscore keeps it out of the legend.
    ax_bar.attr("axvline")(n_normal - 0.5, "color"_a = "#888", "linewidth"_a = 1.2,
                           "linestyle"_a = ":", "zorder"_a = 3, "label"_a = "_nolegend_");
    // The height is in share units of the bar axes, so the word stands at 93 % whatever the WOE
    // values are.
    ax_bar.attr("text")(n_normal - 0.35, 0.93, "Special", "fontsize"_a = 7.5, "color"_a = kSvWoe,
                        "va"_a = "top", "ha"_a = "left");
  }
  py::list woe_n = column_or_empty(normal_df, "woe", n_normal);
  column_or_empty(normal_df, "bad_rate", n_normal);
  if (n_normal > 0) {
    ax_woe.attr("plot")(x_normal, woe_n, "color"_a = kWoeLine, "marker"_a = "o", "linewidth"_a = 2,
                        "markersize"_a = 6, "zorder"_a = 5, "label"_a = "WOE (normal)");
  }
  py::list woe_sv = column_or_empty(sv_df, "woe", n_sv);
  column_or_empty(sv_df, "bad_rate", n_sv);
  if (n_sv > 0) {
    // A separate plot call, so no line joins the last normal bin to the first special one.
    ax_woe.attr("plot")(x_sv, woe_sv, "color"_a = kSvWoe, "marker"_a = "D", "linewidth"_a = 1.5,
                        "markersize"_a = 6, "linestyle"_a = "--", "zorder"_a = 5,
                        "label"_a = "WOE (special)");
  }

  const BoxStyle normal_box{6.5, "round,pad=0.3", "white", "black", 0.7, "black", 0.7, {}};
  const BoxStyle special_box{6.5, "round,pad=0.3", kSvBoxFace, kSvWoe, 0.7, kSvWoe, 0.7, {}};
  draw_labels(ax_bar, ax_woe, normal_df, n_normal, 0, normal_box);
  // Starting at n_normal puts the special boxes over the special bars; 0 would place them over the
  // normal ones.
  draw_labels(ax_bar, ax_woe, sv_df, n_sv, n_normal, special_box);

  py::list labels = bin_labels(normal_df, sv_df, n_sv);
  // Set after the lines are plotted, so the fixed range replaces the automatic one. Points beyond
  // it fall outside the axes, which is why draw_labels clamps its targets to the same range.
  ax_woe.attr("set_ylim")(-1.0, 1.0);
  ax_woe.attr("axhline")(0, "color"_a = "gray", "linewidth"_a = 0.6, "linestyle"_a = "--",
                         "zorder"_a = 1);
  chart::set_ylabel(ax_woe, "WOE", py::none(), py::dict("fontsize"_a = 9, "color"_a = "#333"));
  finish_bin_axes(ax_bar, ax_woe, n_total, int_range(0, n_total), wrapped(labels, 13),
                  py::float_(7.5), py::int_(9), py::int_(8));

  // Reads the bar axes only, so without special bins the legend lists just the good and bad bars,
  // which its title "Target" describes.
  py::tuple hl = ax_bar.attr("get_legend_handles_labels")();
  py::list handles(hl[0]), names(hl[1]);
  py::dict common("fontsize"_a = kLegendFont, "ncol"_a = 2, "borderpad"_a = 0.35,
                  "handlelength"_a = 1.2);
  if (n_sv > 0) {
    // With special bins the two WOE lines need telling apart, so they join the legend too.
    append_labelled_lines(ax_woe, handles, names);
    // The anchor is in data coordinates: the legend's upper right corner goes to the centre of the
    // last bar at a share of 1.0, which is x = 6 for 7 bins.
    ax_bar.attr("legend")(handles, names, "loc"_a = "upper right",
                          "bbox_to_anchor"_a = py::make_tuple(n_total - 1.0, 1.0),
                          "bbox_transform"_a = ax_bar.attr("transData"), "framealpha"_a = 0.88,
                          **common);
  } else {
    ax_bar.attr("legend")(handles, names, "loc"_a = "upper right", "title"_a = "Target",
                          "title_fontsize"_a = kLegendFont, "framealpha"_a = 0.85, **common);
  }

  py::object iv_total = vr[py::str("iv")];
  // the title of the WOE axes, the axes made last (pyplot's title would go there)
  ax_woe.attr("set_title")(
      chart_text::shown(feat, chart_text::kMaxTitle) + ":  IV=" + fmt(iv_total, ".3f"),
      "fontsize"_a = 11, "fontweight"_a = "bold", "pad"_a = 8);
  // The fallback can change text sizes, so it comes after the last text is added and before the
  // layout measures them. Text added below this line would miss both, and finish is told kGiven
  // because the fallback is already in place.
  chart::add_font_fallback(sp.fig);
  chart::tight_layout(sp.fig);
  return finish(guard, dpi, chart::Fallback::kGiven);
}

}  // namespace

bool add_render_member(bridge::ClassBuilder& cb, std::string_view name) {
  // Returning false for a foreign name lets the caller try the next adder.
  if (name != "_render_woe_chart") return false;
  // The default 9 x 4.5 inches at 120 dpi makes a canvas of 1080 x 540 pixels; the tight bounding
  // box used on saving then changes the final size.
  cb.method(
      "_render_woe_chart", &render, py::arg("self"), py::arg("feat"), py::arg("normal_df"),
      py::arg("sv_df"), py::arg("vr"), py::arg_v("dpi", py::int_(120)),
      py::arg_v("figsize", py::make_tuple(9, 4.5)),
      "报告用单特征 WOE 图：堆叠好/坏占比柱、WOE 折线（右轴固定 -1~1）、每箱标签框、图例与标题；"
      "返回位置为 0 的 PNG io.BytesIO（无箱时为 \"No data\" 图）。");
  return true;
}

}  // namespace orvane::woe::report
