// _plot_feat_small_multiples: one feature's group chart as a grid of panels,
// one per value of the group column (three to a row), each with the group's
// own in-group bars, its WOE line and label boxes, on one WOE range shared by
// all panels; saved as one PNG file.
#include "report.hpp"

#include <cmath>
#include <limits>

namespace orvane::woe::report {

namespace {

using namespace pybind11::literals;

// Builds the text of one label box from a bin's WOE, bad rate and share of the group's rows. Lift
// divides the bin's bad rate by the group's own rate `tr`, so a group with no bads gets the share
// alone, without a lift of no meaning. With br 0.10, tr 0.05 and pn 0.2 the last line reads "Lift:
// 2.00x | 20.0%".
std::string box_text(double w, double br, double tr, double pn, double eps) {
  std::string out = "WOE: " + fmt(py::float_(w), ".3f") + "\nBR: " + fmt(py::float_(br), ".2%");
  if (tr > 0) {
    out += "\nLift: " + fmt(py::float_(br / (tr + eps)), ".2f") + "x | " +
           fmt(py::float_(pn), ".1%");
  } else {
    out += "\n" + fmt(py::float_(pn), ".1%");
  }
  return out;
}

// One group's quantities over its normal and special bins.
struct Panel {
  // `grp_iv` sums over normal bins only and stays unrounded.
  double n_grp = 0, tr = 0, grp_iv = 0;
  // False for a group too small or with one class; its bars are still drawn, but its WOE line,
  // boxes and IV are withheld.
  bool has_woe = false;
  // In an empty bin the shares are 0 while the bad rate and WOE are NaN, and NaN is what later
  // steps test to skip the bin.
  std::vector<double> good_n, bad_n, br_n, woe_n;
  std::vector<double> good_sv, bad_sv, br_sv, woe_sv;
};

// Two denominators are at work: bar shares divide by the group's own rows, WOE by the pooled
// totals of the whole frame. Take a bin with 10 bad and 30 good in a group of 100 rows, against
// 200 bad and 800 good overall. The bars are 0.10 and 0.30 and the bad rate is 0.25. WOE is
// ln(0.05 / 0.0375), about 0.288, which adds 0.0125 * 0.288, about 0.0036, to the IV (eps
// ignored).
Panel panel_values(const GroupCounts& gc, std::size_t gi, long n_normal,
                   const std::vector<long>& sv_key, double all_bad, double all_good, double eps) {
  Panel p;
  p.n_grp = gc.rows[gi];
  p.tr = p.n_grp == 0 ? 0.0 : gc.tsum[gi] / gc.tcount[gi];
  p.has_woe = p.n_grp >= 5 && gc.two_classes[gi];
  p.good_n.assign(n_normal, 0.0);
  p.bad_n.assign(n_normal, 0.0);
  p.br_n.assign(n_normal, kNaN);
  p.woe_n.assign(n_normal, kNaN);
  for (long b = 0; b < n_normal; ++b) {
    const std::size_t c = gc.at(gi, b);
    const double bad = gc.bad[c], good = gc.good[c];
    p.good_n[b] = checked_div(good, p.n_grp + eps);
    p.bad_n[b] = checked_div(bad, p.n_grp + eps);
    // An empty bin has no WOE, so it keeps NaN and adds nothing to the IV.
    if (gc.n[c] == 0) continue;
    const double pb = checked_div(bad, all_bad + eps), pg = checked_div(good, all_good + eps);
    p.br_n[b] = checked_div(bad, bad + good + eps);
    // `eps` is added to both shares again so that a bin with a single class still has a finite
    // WOE; with eps at 0 such a bin makes checked_div or checked_log raise.
    p.woe_n[b] = checked_log(checked_div(pb + eps, pg + eps));
    p.grp_iv += (pb - pg) * p.woe_n[b];
  }
  const std::size_t n_sv = sv_key.size();
  p.good_sv.assign(n_sv, 0.0);
  p.bad_sv.assign(n_sv, 0.0);
  p.br_sv.assign(n_sv, kNaN);
  p.woe_sv.assign(n_sv, kNaN);
  for (std::size_t si = 0; si < n_sv; ++si) {
    // A key of -1 marks a special row without a matching cell; it keeps zero bars and a NaN WOE.
    if (sv_key[si] < 0) continue;
    // Special cells follow the normal cells of the same group, hence the shift by
    // `n_normal_cells`.
    const std::size_t c = gc.at(gi, gc.n_normal_cells + sv_key[si]);
    if (gc.n[c] == 0) continue;
    const double bad = gc.bad[c], good = gc.good[c];
    p.good_sv[si] = checked_div(good, p.n_grp + eps);
    p.bad_sv[si] = checked_div(bad, p.n_grp + eps);
    p.br_sv[si] = checked_div(bad, bad + good + eps);
    // Special bins are measured against the totals of the normal bins, and their WOE is not added
    // to `grp_iv`.
    p.woe_sv[si] = checked_log(checked_div(checked_div(bad, all_bad + eps) + eps,
                                           checked_div(good, all_good + eps) + eps));
  }
  return p;
}

// The colours plot_woe_graph passes in.
struct Colors {
  py::object good, bad, sv_good, sv_bad, sv_woe;
};

void draw_panel(py::handle ax_bar, py::handle ax_woe, const Panel& p, long n_normal, long n_sv,
                double eps, const Colors& col) {
  const long n_total = n_normal + n_sv;
  py::list x_normal = int_range(0, n_normal);
  std::vector<double> at_normal, at_sv;
  // Special bins continue the x positions of the normal ones: with 4 normal and 2 special bins the
  // bars stand at 0 to 3 and at 4 and 5, and the divider is at 3.5.
  for (long i = 0; i < n_total; ++i) (i < n_normal ? at_normal : at_sv).push_back(i);
  if (n_normal > 0) {
    chart::bars(ax_bar, at_normal, p.good_n, 0.6, {}, "center",
                py::dict("alpha"_a = 0.85, "zorder"_a = 2, "color"_a = col.good));
    // The good shares serve as the base of the bad bars, so a stack's top is the bin's whole share
    // of the group.
    chart::bars(ax_bar, at_normal, p.bad_n, 0.6, p.good_n, "center",
                py::dict("alpha"_a = 0.85, "zorder"_a = 2, "color"_a = col.bad));
  }
  if (n_sv > 0) {
    auto kw = [](py::handle color) {
      return py::dict("alpha"_a = 0.85, "zorder"_a = 2, "edgecolor"_a = "#888", "linewidth"_a = 1.0,
                      "linestyle"_a = "--", "color"_a = color);
    };
    chart::bars(ax_bar, at_sv, p.good_sv, 0.6, {}, "center", kw(col.sv_good));
    chart::bars(ax_bar, at_sv, p.bad_sv, 0.6, p.good_sv, "center", kw(col.sv_bad));
    ax_bar.attr("axvline")(n_normal - 0.5, "color"_a = "#888", "linewidth"_a = 1.0,
                           "linestyle"_a = ":", "zorder"_a = 3);
    ax_bar.attr("text")(n_normal + 0.05, 0.93, "Special", "transform"_a = ax_bar.attr("transData"),
                        "fontsize"_a = 7, "color"_a = col.sv_woe, "va"_a = "top", "ha"_a = "left");
  }
  // A group without a usable WOE gets a line of NaN, which draws nothing. Special bins have no
  // point on the line in either case.
  ax_woe.attr("plot")(x_normal, floats(p.has_woe ? p.woe_n : std::vector<double>(n_normal, kNaN)),
                      "color"_a = kWoeLine, "linewidth"_a = 1.8, "marker"_a = "o",
                      "markersize"_a = 5, "zorder"_a = 5);
  if (!p.has_woe) return;
  const BoxStyle normal_box{5.5, "round,pad=0.2", "white", "#888", 0.6, "#888", 0.6, 10.0};
  // Held in a named string so that the pointers from c_str() stay valid while the special boxes
  // are drawn.
  const std::string svw = bridge::py_str(col.sv_woe);
  const BoxStyle special_box{5.5, "round,pad=0.2", kSvBoxFace, svw.c_str(),
                             0.7, svw.c_str(),     0.6,        10.0};
  for (long b = 0; b < n_normal; ++b) {
    if (std::isnan(p.woe_n[b])) continue;
    const double pn = p.good_n[b] + p.bad_n[b];
    label_box(ax_bar, ax_woe, static_cast<double>(b), py::float_(p.woe_n[b]), label_place(pn),
              box_text(p.woe_n[b], p.br_n[b], p.tr, pn, eps), normal_box);
  }
  for (long si = 0; si < n_sv; ++si) {
    if (std::isnan(p.woe_sv[si])) continue;
    const double pn = p.good_sv[si] + p.bad_sv[si];
    // With no WOE line over the special bins, the box is placed by the bar axes and the height of
    // the stack, where a normal bin uses the WOE axes and its WOE.
    label_box(ax_bar, ax_bar, static_cast<double>(n_normal + si), py::float_(pn), label_place(pn),
              box_text(p.woe_sv[si], p.br_sv[si], p.tr, pn, eps), special_box);
  }
}

void finish_panel(py::handle ax_bar, py::handle ax_woe, const std::string& title, long n_total,
                  const py::list& tick_texts) {
  chart::set_title(ax_bar, title, py::none(), py::dict("fontsize"_a = 9, "fontweight"_a = "bold"));
  chart::set_ylabel(ax_woe, "WOE", py::none(), py::dict("fontsize"_a = 8, "color"_a = "#333"));
  finish_bin_axes(ax_bar, ax_woe, n_total, int_range(0, n_total), tick_texts, py::float_(6.5),
                  py::int_(8), py::int_(7));
}

// Counts the groups once, then computes and draws panel after panel, and sets the WOE range last,
// when the points of all panels are known. A missing frame, a missing column or a group column
// without values is logged and ends the call before a figure exists; other errors propagate.
void small_multiples(py::object self, py::object feat, py::object normal_df, py::object sv_df,
                     py::object n_normal_obj, py::object n_sv_obj, py::object n_total_obj,
                     py::object x_normal, py::object x_sv, py::object x_all, py::object group_name,
                     py::object df, py::object graph_path, py::object dpi, py::object figsize,
                     py::object good_color, py::object bad_color, py::object sv_good,
                     py::object sv_bad, py::object sv_woe) {
  (void)x_normal, (void)x_sv, (void)x_all;
  const Colors colors{good_color, bad_color, sv_good, sv_bad, sv_woe};
  const std::string feat_text = bridge::py_str(feat), group_text = bridge::py_str(group_name);
  if (df.is_none()) {
    log_line("  [WARN] group_name='" + group_text + "' 需要传入 _df_for_group，跳过 " + feat_text);
    return;
  }
  py::object cols = df.attr("columns");
  if (!cols.attr("__contains__")(group_name).cast<bool>() ||
      !cols.attr("__contains__")(feat).cast<bool>()) {
    log_line("  [WARN] group '" + group_text + "' 或 feature '" + feat_text +
             "' 不在 DataFrame 中");
    return;
  }
  const long n_normal = n_normal_obj.cast<long>(), n_sv = n_sv_obj.cast<long>();
  const long n_total = n_total_obj.cast<long>();
  py::object vr = feature_fit(self, feat);
  const double eps = py::float_(self.attr("eps")).cast<double>();
  py::list labels = label_texts(normal_df);
  // Special labels go after the normal ones, in the order of the x positions, as the one list of
  // tick texts serves all panels.
  if (n_sv > 0) {
    for (py::handle t : label_texts(sv_df)) labels.append(t);
  }
  py::list tick_texts = wrapped(labels, 12);

  // the plot_woe_graph call drawing this chart, if one does (not when called on its own)
  PlotCall* call = PlotCall::current(self);
  GroupCounts gc = count_by_group(self, df, feat, vr, group_name,
                                  static_cast<std::size_t>(n_normal),
                                  call ? &call->group_codes : nullptr);
  // The pooled baseline of every panel's WOE, taken from the normal cells of the all-groups row;
  // special cells are left out.
  double all_bad = 0, all_good = 0;
  for (std::size_t b = 0; b < gc.n_normal_cells; ++b) {
    all_bad += gc.bad[gc.at(gc.all(), b)];
    all_good += gc.good[gc.at(gc.all(), b)];
  }
  const long G = static_cast<long>(gc.n_groups);
  // Has to precede the grid: with no groups `ncols` would be 0 and the row count would divide by
  // it.
  if (G == 0) {
    log_line("  [WARN] group '" + group_text + "' 无有效取值，跳过 " + feat_text);
    return;
  }
  std::vector<long> sv_key = pair_special_rows(sv_df, gc.special_keys);
  // panel_values sizes its special vectors by this list while draw_panel walks them up to `n_sv`,
  // so the lengths must agree; added entries count as unmatched.
  sv_key.resize(n_sv, -1);

  // Rows are rounded up: 7 groups give 3 columns and (7 + 2) / 3 = 3 rows with two spare cells, 2
  // groups give one row of 2.
  const long ncols = std::min<long>(G, 3), nrows = (G + ncols - 1) / ncols;
  py::tuple fs(figsize);
  const double w = py::float_(fs[0]).cast<double>() * 0.62 * ncols;
  const double h = py::float_(fs[1]).cast<double>() * 0.62 * nrows;
  bridge::Turn turn;  // the turn is ours from the figure to its file
  // Without squeezing, the axes stay an array even for a single panel, which the flatten call
  // below relies on.
  chart::Subplots sp = chart::subplots(nrows, ncols, w, h, py::dict("squeeze"_a = false));
  chart::FigureGuard guard(sp.fig);
  py::list axes_flat = sp.axes.attr("flatten")().attr("tolist")();

  std::vector<double> group_ivs, woe_pts;
  py::list woe_axes;
  for (long gi = 0; gi < G; ++gi) {
    py::object ax_bar = axes_flat[gi];
    py::object ax_woe = chart::twinx(ax_bar);
    woe_axes.append(ax_woe);
    Panel p = panel_values(gc, gi, n_normal, sv_key, all_bad, all_good, eps);
    draw_panel(ax_bar, ax_woe, p, n_normal, n_sv, eps, colors);
    double shown_iv = 0.0;
    if (p.has_woe) {
      // The title's range uses IVs rounded to 4 places, while the panel's own label formats the
      // unrounded value.
      group_ivs.push_back(bridge::builtins().attr("round")(p.grp_iv, 4).cast<double>());
      for (double v : p.woe_n) {
        if (!std::isnan(v)) woe_pts.push_back(v);
      }
      shown_iv = p.grp_iv;
    } else {
      // iv_range_text passes over values that are not positive, so this zero does not pull the
      // range down.
      group_ivs.push_back(0.0);
    }
    finish_panel(
        ax_bar, ax_woe,
        group_label(gc.groups[gi], p.n_grp, p.tr, fmt(py::float_(shown_iv), ".3f"), "   N="),
        n_total, tick_texts);
  }
  // Groups without a usable WOE have contributed no points, so they do not affect the shared
  // range.
  auto [lo, hi] = woe_range(woe_pts);
  for (py::handle ax : woe_axes) {
    ax.attr("set_ylim")(lo, hi);
    ax.attr("axhline")(0, "color"_a = "gray", "linewidth"_a = 0.6, "linestyle"_a = "--",
                       "zorder"_a = 1);
  }
  // Blanks the cells left over in the last row.
  for (long i = G; i < nrows * ncols; ++i) axes_flat[i].attr("axis")("off");
  chart::suptitle(sp.fig,
                  chart_text::shown(feat_text, chart_text::kMaxTitle) +
                      ":  IV_range=" + iv_range_text(group_ivs) + "  (bar=in-group %)",
                  py::dict("fontsize"_a = 12, "fontweight"_a = "bold"));
  chart::add_font_fallback(sp.fig);
  // The top 3% of the figure is kept free for the overall title.
  chart::tight_layout(sp.fig, py::dict("rect"_a = py::make_tuple(0, 0, 1, 0.97)));
  const std::string out_file = chart_file(bridge::py_str(graph_path),
                                          feat_text + "_by_" + group_text, feat_text, call);
  chart::save(sp.fig, py::str(out_file), py::dict("dpi"_a = dpi, "bbox_inches"_a = "tight"),
              chart::Fallback::kGiven);
  // The guard gives up the figure here, after the save, so that it is closed once.
  chart::close(guard.release());
  log_line("  [plot_woe_graph] " + out_file);
}

}  // namespace

// Registers the member if the name is its own and otherwise returns false, leaving the class
// builder untouched.
bool add_small_multiples_member(bridge::ClassBuilder& cb, std::string_view name) {
  if (name != "_plot_feat_small_multiples") return false;
  cb.method("_plot_feat_small_multiples", &small_multiples, py::arg("self"), py::arg("feat"),
            py::arg("normal_df"), py::arg("sv_df"), py::arg("n_normal"), py::arg("n_sv"),
            py::arg("n_total"), py::arg("x_normal"), py::arg("x_sv"), py::arg("x_all"),
            py::arg("group_name"), py::arg("_df_for_group"), py::arg("graph_path"), py::arg("dpi"),
            py::arg("figsize"), py::arg("GOOD_COLOR"), py::arg("BAD_COLOR"), py::arg("SV_GOOD"),
            py::arg("SV_BAD"), py::arg("SV_WOE"),
            "small_multiples 分组图：每个分组一个面板（组内占比柱、WOE 线与标签框），"
            "各面板共用 WOE 轴范围，保存为一个 PNG。");
  return true;
}

}  // namespace orvane::woe::report
