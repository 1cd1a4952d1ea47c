// The pooled and clustered group charts of plot_woe_graph: one WOE line per
// value of the group column over the feature's normal bins, measured against
// the pooled good and bad totals of the whole chart frame, with pooled bars
// (one stacked bar per bin) or clustered bars (one narrow bar per group and
// bin), a group legend to the right of the axes and the IV range as title.
#include "report.hpp"

#include <cmath>
#include <limits>

namespace orvane::woe::report {

namespace {

using namespace pybind11::literals;

std::vector<double> offset(long lo, long hi, double by) {
  std::vector<double> out;
  for (long i = lo; i < hi; ++i) out.push_back(static_cast<double>(i) + by);
  return out;
}

// Good shares as bars `width` wide centred at x, bad shares stacked on them.
void stacked_bars(py::handle ax_bar, const std::vector<double>& x, const std::vector<double>& good,
                  const std::vector<double>& bad, const char* good_color, const char* bad_color,
                  double width, const py::dict& kw) {
  py::dict good_kw = kw.attr("copy")(), bad_kw = kw.attr("copy")();
  good_kw["color"] = good_color;
  bad_kw["color"] = bad_color;
  chart::bars(ax_bar, x, good, width, {}, "center", good_kw);
  chart::bars(ax_bar, x, bad, width, good, "center", bad_kw);
}

// What the parts of one group chart share.
struct GroupChart {
  const GroupCounts& gc;
  double eps;
  long n_normal, n_sv, n_total;
  std::vector<long> sv_key;  // per special row of the chart: its special cell, or -1
  double all_bad = 0, all_good = 0, all_n_full = 0;  // normal rows of the whole frame

  // Good and bad shares of `rows` in the normal cells of group g.
  void normal_shares(std::size_t g, double rows, bool skip_empty, std::vector<double>& good,
                     std::vector<double>& bad) const {
    good.assign(n_normal, 0.0);
    bad.assign(n_normal, 0.0);
    for (long b = 0; b < n_normal; ++b) {
      if (skip_empty && rows == 0) continue;
      good[b] = checked_div(gc.good[gc.at(g, b)], rows + eps);
      bad[b] = checked_div(gc.bad[gc.at(g, b)], rows + eps);
    }
  }
  // Good and bad shares of `rows` in the special cells of group g.
  void special_shares(std::size_t g, double rows, std::vector<double>& good,
                      std::vector<double>& bad) const {
    good.assign(n_sv, 0.0);
    bad.assign(n_sv, 0.0);
    for (long si = 0; si < n_sv; ++si) {
      if (sv_key[si] < 0) continue;
      const std::size_t c = gc.at(g, gc.n_normal_cells + sv_key[si]);
      if (gc.n[c] == 0) continue;
      good[si] = checked_div(gc.good[c], rows + eps);
      bad[si] = checked_div(gc.bad[c], rows + eps);
    }
  }
};

// One stacked bar per bin of the whole frame.
void draw_pooled_bars(const GroupChart& ch, py::handle ax_bar) {
  std::vector<double> good_n, bad_n, good_sv, bad_sv;
  ch.normal_shares(ch.gc.all(), ch.all_n_full, true, good_n, bad_n);
  ch.special_shares(ch.gc.all(), static_cast<double>(ch.gc.frame_rows), good_sv, bad_sv);
  if (ch.n_normal > 0) {
    py::dict kw("alpha"_a = 0.45, "zorder"_a = 2);
    stacked_bars(ax_bar, offset(0, ch.n_normal, 0.0), good_n, bad_n, kGood, kBad, 0.6, kw);
  }
  if (ch.n_sv > 0) {
    py::dict kw("alpha"_a = 0.35, "zorder"_a = 2, "edgecolor"_a = "#888", "linewidth"_a = 1.0,
                "linestyle"_a = "--");
    stacked_bars(ax_bar, offset(ch.n_normal, ch.n_total, 0.0), good_sv, bad_sv, kSvGood, kSvBad,
                 0.6, kw);
  }
}

// Group gi's narrow bars, shares of its own rows, beside the other groups'.
void draw_cluster_bars(const GroupChart& ch, py::handle ax_bar, std::size_t gi, double n_grp,
                       double cluster_w, py::handle clr) {
  std::vector<double> good_n, bad_n, good_sv, bad_sv;
  ch.normal_shares(gi, n_grp, false, good_n, bad_n);
  const double x_off = -0.4 + (static_cast<double>(gi) + 0.5) * cluster_w;
  ch.special_shares(gi, n_grp, good_sv, bad_sv);
  if (ch.n_normal > 0) {
    py::dict kw("alpha"_a = 0.55, "zorder"_a = 2, "edgecolor"_a = clr, "linewidth"_a = 0.8);
    stacked_bars(ax_bar, offset(0, ch.n_normal, x_off), good_n, bad_n, kGood, kBad, cluster_w, kw);
  }
  if (ch.n_sv > 0) {
    py::dict kw("alpha"_a = 0.5, "zorder"_a = 2, "edgecolor"_a = clr, "linewidth"_a = 0.8,
                "linestyle"_a = "--");
    stacked_bars(ax_bar, offset(ch.n_normal, ch.n_total, x_off), good_sv, bad_sv, kSvGood, kSvBad,
                 cluster_w, kw);
  }
}

// Group gi's WOE per normal bin against the whole frame's totals (NaN for
// an empty bin); `iv` receives its IV.
std::vector<double> group_woe(const GroupChart& ch, std::size_t gi, double& iv) {
  std::vector<double> woe(ch.n_normal, kNaN);
  iv = 0.0;
  for (long b = 0; b < ch.n_normal; ++b) {
    const std::size_t c = ch.gc.at(gi, b);
    if (ch.gc.n[c] == 0) continue;
    const double pb = checked_div(ch.gc.bad[c], ch.all_bad + ch.eps);
    const double pg = checked_div(ch.gc.good[c], ch.all_good + ch.eps);
    woe[b] = checked_log(checked_div(pb + ch.eps, pg + ch.eps));
    iv += (pb - pg) * woe[b];
  }
  return woe;
}

// The legend right of the axes: the two bar colours, then one entry per group line.
void draw_group_legend(py::handle ax_bar, py::handle ax_woe, bool pooled) {
  py::handle patches = bridge::lazy_import("matplotlib.patches");
  py::list handles, names;
  handles.append(
      patches.attr("Rectangle")(py::make_tuple(0, 0), 1, 1, "color"_a = kGood, "alpha"_a = 0.6));
  handles.append(
      patches.attr("Rectangle")(py::make_tuple(0, 0), 1, 1, "color"_a = kBad, "alpha"_a = 0.6));
  names.append("0 (Good)");
  names.append("1 (Bad)");
  for (py::handle line : ax_woe.attr("get_lines")()) {
    py::str label = line.attr("get_label")();
    if (label.attr("startswith")("_").cast<bool>()) continue;
    handles.append(line);
    names.append(label);
  }
  ax_bar.attr("legend")(
      handles, names, "loc"_a = "center left", "bbox_to_anchor"_a = py::make_tuple(1.18, 0.5),
      "bbox_transform"_a = ax_bar.attr("transAxes"), "fontsize"_a = 7.5, "framealpha"_a = 0.92,
      "ncol"_a = 1, "borderpad"_a = 0.5, "handlelength"_a = 1.5,
      "title"_a = std::string("Group WOE (bar=") + (pooled ? "pooled %" : "in-group %") + ")",
      "title_fontsize"_a = 8.0);
}

}  // namespace

double checked_div(double a, double b) {
  if (b == 0) bridge::raise(PyExc_ZeroDivisionError, "float division by zero");
  return a / b;
}

double checked_log(double x) {
  if (!(x > 0)) bridge::raise_value_error("math domain error");
  return std::log(x);
}

std::string group_label(py::handle value, double n_grp, double tr, const std::string& iv_text,
                        const char* n_sep) {
  return chart_text::shown(bridge::py_str(value)) + n_sep +
         fmt(py::int_(static_cast<long long>(n_grp)), ",") + "  TR=" + fmt(py::float_(tr), ".1%") +
         "  IV=" + iv_text;
}

std::string iv_range_text(const std::vector<double>& group_ivs) {
  double lo = std::numeric_limits<double>::infinity(), hi = -lo;
  bool any = false;
  for (double v : group_ivs) {
    if (!(v > 0)) continue;
    any = true;
    lo = std::min(lo, v);
    hi = std::max(hi, v);
  }
  if (!any) return "0.000-0.000";
  return fmt(py::float_(lo), ".3f") + "-" + fmt(py::float_(hi), ".3f");
}

std::string draw_group_chart(py::handle self, const FeatureChart& fc, py::handle ax_bar,
                             py::handle ax_woe, py::handle df, py::handle group_name,
                             const std::string& bar_mode, PlotCall& call) {
  const double eps = py::float_(self.attr("eps")).cast<double>();
  const long n_normal = fc.n_normal, n_sv = fc.n_sv, n_total = fc.n_total();
  GroupCounts gc = count_by_group(self, df, fc.feat, fc.vr, group_name,
                                  static_cast<std::size_t>(n_normal), &call.group_codes);
  const std::size_t G = gc.n_groups;
  const long n_groups = std::max<long>(static_cast<long>(G), 1);
  const long k = std::min<long>(n_groups, 10);
  py::object cmap_colors = bridge::lazy_import("matplotlib")
                               .attr("colormaps")["tab10"](
                                   bridge::numpy().attr("linspace")(0, 0.9, k));
  GroupChart ch{gc, eps, n_normal, n_sv, n_total, pair_special_rows(fc.sv_df, gc.special_keys)};
  const std::size_t all = gc.all();
  for (std::size_t b = 0; b < gc.n_normal_cells; ++b) {
    ch.all_bad += gc.bad[gc.at(all, b)];
    ch.all_good += gc.good[gc.at(all, b)];
    ch.all_n_full += gc.n[gc.at(all, b)];
  }
  const bool pooled = bar_mode == "pooled";
  py::list x_normal = int_range(0, n_normal);

  if (pooled) draw_pooled_bars(ch, ax_bar);
  if (n_sv > 0) {
    ax_bar.attr("axvline")(n_normal - 0.5, "color"_a = "#888", "linewidth"_a = 1.0,
                           "linestyle"_a = ":", "zorder"_a = 3);
    ax_bar.attr("text")(n_normal + 0.05, 0.93, "Special", "transform"_a = ax_bar.attr("transData"),
                        "fontsize"_a = 8, "color"_a = kSvWoe, "va"_a = "top");
  }

  std::vector<double> group_ivs;
  const double cluster_w = 0.8 / static_cast<double>(n_groups);
  for (std::size_t gi = 0; gi < G; ++gi) {
    py::object value = gc.groups[gi];
    py::object clr = cmap_colors[py::int_(static_cast<long>(gi) % k)];
    const double n_grp = gc.rows[gi];
    const double tr = n_grp == 0 ? 0.0 : gc.tsum[gi] / gc.tcount[gi];
    double grp_iv = 0.0;
    std::vector<double> grp_woe = group_woe(ch, gi, grp_iv);
    if (!pooled) draw_cluster_bars(ch, ax_bar, gi, n_grp, cluster_w, clr);
    std::string lbl;
    py::list y;
    if (n_grp < 5 || !gc.two_classes[gi]) {
      group_ivs.push_back(0.0);
      lbl = group_label(value, n_grp, tr, "0.000", "  N=");
      y = floats(std::vector<double>(n_normal, kNaN));
    } else {
      group_ivs.push_back(bridge::builtins().attr("round")(grp_iv, 4).cast<double>());
      lbl = group_label(value, n_grp, tr, fmt(py::float_(grp_iv), ".3f"), "  N=");
      y = floats(grp_woe);
    }
    ax_woe.attr("plot")(x_normal, y, "color"_a = clr, "linewidth"_a = 1.5, "marker"_a = "o",
                        "markersize"_a = 4, "zorder"_a = 5, "label"_a = lbl);
  }
  draw_group_legend(ax_bar, ax_woe, pooled);
  chart::set_ylabel(ax_woe, "WOE", py::none(), py::dict("fontsize"_a = 9, "color"_a = "#333"));
  return chart_text::shown(bridge::py_str(fc.feat), chart_text::kMaxTitle) +
         ":  IV_range=" + iv_range_text(group_ivs);
}

}  // namespace orvane::woe::report
