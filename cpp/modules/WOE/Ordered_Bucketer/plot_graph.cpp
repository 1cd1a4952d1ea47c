// plot_woe_graph: one PNG chart per fitted feature. The frame around the
// drawings (argument checks, folder, per-feature preparation, dispatch, the
// skips of group mode, common finishing, file name, saving and logging) and
// the overall chart; the group charts live in plot_groups.cpp and
// plot_small_multiples.cpp.
//
// File names made from feature and group names are sanitised and checked to
// resolve inside graph_path, so a name such as "../x" or "a/b" cannot write
// elsewhere; two features whose names sanitise alike log a warning that the
// later chart replaced the earlier one.
#include "report.hpp"

#include "bridge/files/paths.hpp"

#include <algorithm>
#include <cmath>
#include <set>

namespace orvane::woe::report {

namespace {

using namespace pybind11::literals;

constexpr const char* kValidModes[] = {"pooled", "clustered", "small_multiples"};

// The innermost plot_woe_graph call the thread runs (PlotCall::current).
thread_local PlotCall* t_plot_call = nullptr;

py::object np_arange(long lo, long hi) { return bridge::numpy().attr("arange")(lo, hi); }

// Values of a column as a numpy array, or an empty array.
py::object values_or_empty(py::handle frame, const char* name, long n) {
  if (n > 0) return frame[py::str(name)].attr("values");
  return bridge::numpy().attr("array")(py::list());
}

void draw_overall(const FeatureChart& fc, py::handle ax_bar, py::handle ax_woe, py::handle good_n,
                  py::handle bad_n, py::handle good_sv, py::handle bad_sv) {
  const long n_normal = fc.n_normal, n_sv = fc.n_sv, n_total = fc.n_total();
  py::object x_normal = np_arange(0, n_normal), x_sv = np_arange(n_normal, n_total);
  if (n_normal > 0) {
    chart::bars(ax_bar, x_normal, good_n, 0.6, py::none(), "center",
                py::dict("alpha"_a = 0.85, "zorder"_a = 2, "color"_a = kGood, "label"_a = "0"));
    chart::bars(ax_bar, x_normal, bad_n, 0.6, good_n, "center",
                py::dict("alpha"_a = 0.85, "zorder"_a = 2, "color"_a = kBad, "label"_a = "1"));
  }
  if (n_sv > 0) {
    auto kw = [](const char* color) {
      return py::dict("alpha"_a = 0.85, "zorder"_a = 2, "edgecolor"_a = "#888", "linewidth"_a = 1.2,
                      "linestyle"_a = "--", "color"_a = color);
    };
    chart::bars(ax_bar, x_sv, good_sv, 0.6, py::none(), "center", kw(kSvGood));
    chart::bars(ax_bar, x_sv, bad_sv, 0.6, good_sv, "center", kw(kSvBad));
    ax_bar.attr("axvline")(n_normal - 0.5, "color"_a = "#888", "linewidth"_a = 1.2,
                           "linestyle"_a = ":", "zorder"_a = 3);
    ax_bar.attr("text")(n_normal - 0.35, 0.93, "Special", "transform"_a = ax_bar.attr("transData"),
                        "fontsize"_a = 8, "color"_a = kSvWoe, "va"_a = "top");
  }
  py::object woe_n = values_or_empty(fc.normal_df, "woe", n_normal);
  py::object woe_sv = values_or_empty(fc.sv_df, "woe", n_sv);
  if (n_normal > 0) {
    ax_woe.attr("plot")(x_normal, woe_n, "color"_a = kWoeLine, "marker"_a = "o", "linewidth"_a = 2,
                        "markersize"_a = 6, "zorder"_a = 5);
  }
  if (n_sv > 0) {
    ax_woe.attr("plot")(x_sv, woe_sv, "color"_a = kSvWoe, "marker"_a = "D", "linewidth"_a = 1.5,
                        "markersize"_a = 6, "linestyle"_a = "--", "zorder"_a = 5);
  }

  const BoxStyle normal_box{7.0, "round,pad=0.3", "white", "black", 0.8, "black", 0.8, 10.0};
  const BoxStyle special_box{7.0, "round,pad=0.3", kSvBoxFace, kSvWoe, 0.9, kSvWoe, 0.8, 10.0};
  auto labels = [&](py::handle frame, long n, long x0, py::handle good, py::handle bad,
                    const BoxStyle& style) {
    if (n == 0) return;
    py::list woe = frame[py::str("woe")].attr("tolist")();
    py::list br = frame[py::str("bad_rate")].attr("tolist")();
    py::list g = py::list(good.attr("tolist")()), b = py::list(bad.attr("tolist")());
    py::list lift = column_or_nones(frame, "lift", n);
    py::list pct_n = column_or_nones(frame, "pct_n", n);
    for (long i = 0; i < n; ++i) {
      double top = py::float_(g[i].attr("__add__")(b[i])).cast<double>();
      label_box(ax_bar, ax_woe, static_cast<double>(x0 + i), woe[i], label_place(top),
                label_lines(woe[i], br[i], lift_line(lift[i], pct_n[i])), style);
    }
  };
  labels(fc.normal_df, n_normal, 0, good_n, bad_n, normal_box);
  labels(fc.sv_df, n_sv, n_normal, good_sv, bad_sv, special_box);

  py::tuple hl = ax_bar.attr("get_legend_handles_labels")();
  py::list handles(hl[0]), names(hl[1]);
  if (n_sv == 0) {
    ax_bar.attr("legend")(handles, names, "loc"_a = "upper right", "fontsize"_a = 8.0,
                          "framealpha"_a = 0.88, "title"_a = "Target", "title_fontsize"_a = 8.0,
                          "ncol"_a = 2, "borderpad"_a = 0.35);
  } else {
    append_labelled_lines(ax_woe, handles, names);
    ax_bar.attr("legend")(handles, names, "loc"_a = "upper right",
                          "bbox_to_anchor"_a = py::make_tuple(n_total - 1.0, 1.0),
                          "bbox_transform"_a = ax_bar.attr("transData"), "fontsize"_a = 8.0,
                          "framealpha"_a = 0.88, "ncol"_a = 2, "borderpad"_a = 0.35,
                          "handlelength"_a = 1.2);
  }
  chart::set_ylabel(ax_woe, "WOE (TargetRate)", py::none(),
                    py::dict("fontsize"_a = 9, "color"_a = "#333"));
}

void finish_axes(const FeatureChart& fc, py::handle ax_bar, py::handle ax_woe,
                 const std::string& title) {
  py::list labels = bin_labels(fc.normal_df, fc.sv_df, fc.n_sv);
  auto [lo, hi] = woe_range(line_points(ax_woe));
  ax_woe.attr("set_ylim")(lo, hi);
  ax_woe.attr("axhline")(0, "color"_a = "gray", "linewidth"_a = 0.6, "linestyle"_a = "--",
                         "zorder"_a = 1);
  finish_bin_axes(ax_bar, ax_woe, fc.n_total(), np_arange(0, fc.n_total()), wrapped(labels, 14),
                  py::int_(8), py::int_(9), py::int_(8));
  // the title of the WOE axes, the axes made last (pyplot's title would go there)
  ax_woe.attr("set_title")(title, "fontsize"_a = 11, "fontweight"_a = "bold", "pad"_a = 10);
}

// The group chart's layout: the axes within the left 78 % of the figure, the
// right strip kept for the group legend. The legend, anchored to the right of
// the axes, stays out of the layout pass: counted in, it would shrink the
// axes until axes and legend together fit the 78 % (a plot squeezed into the
// left third, its WOE label under the legend). The saved image's tight
// bounding box still takes in the whole legend.
void group_layout(py::handle fig, py::handle ax_bar) {
  py::object legend = ax_bar.attr("get_legend")();
  const bool has_legend = !legend.is_none();
  if (has_legend) legend.attr("set_in_layout")(false);
  chart::tight_layout(fig, py::dict("rect"_a = py::make_tuple(0, 0, 0.78, 1)));
  if (has_legend) legend.attr("set_in_layout")(true);
}

std::string bar_mode_error(py::handle bar_mode) {
  py::set modes;
  for (const char* m : kValidModes) modes.add(py::str(m));
  return "bar_mode 必须是 " + bridge::py_repr(modes) + " 之一，收到: " + bridge::py_repr(bar_mode);
}

// The group charts count the target per bin and group: a target of text and
// a feature whose column name is repeated are refused before any chart is
// drawn. (A frame without the target or a feature is left to the per-feature
// skips.)
void check_group_frame(py::handle self, py::handle df_group) {
  py::object target = self.attr("target_col");
  if (df_group.attr("columns").attr("__contains__")(target).cast<bool>())
    bridge::require_numeric_target(df_group, target);
  for (auto [feat, rec] : py::dict(self.attr("_results"))) require_one_column(df_group, feat);
}

// A chart size matplotlib can draw: figsize two finite sizes above 0 (a
// zero size fails deep inside the layout with LinAlgError, a negative one
// draws nothing). Refused before the folder is created; dpi below 1 is
// refused by the argument door.
void check_chart_size(const py::tuple& figsize) {
  bool ok = py::len(figsize) == 2;
  for (std::size_t i = 0; ok && i < 2; ++i) {
    py::handle v = figsize[i];
    ok = !PyBool_Check(v.ptr()) && (PyFloat_Check(v.ptr()) || PyLong_Check(v.ptr()) ||
                                    py::isinstance(v, bridge::numpy().attr("number")));
    if (!ok) break;
    double d = PyFloat_AsDouble(v.ptr());
    if (d == -1.0 && PyErr_Occurred()) throw py::error_already_set();
    ok = std::isfinite(d) && d > 0;
  }
  if (!ok) {
    bridge::raise_value_error(
        "figsize must be two finite numbers above 0 (width, height in inches), got " +
        bridge::py_repr(figsize));
  }
}

void plot_woe_graph(py::object self, py::object graph_path_obj, py::object group_name,
                    py::object df_group, py::object dpi_obj, py::object figsize_obj,
                    py::object bar_mode_obj) {
  const long long dpi = bridge::arg_int("dpi", dpi_obj);
  const std::string graph_path = bridge::arg_str_value("graph_path", graph_path_obj);
  bridge::arg_str_or_none("group_name", group_name);
  py::tuple figsize = bridge::arg_tuple("figsize", figsize_obj);
  const std::string bar_mode = bridge::arg_str_value("bar_mode", bar_mode_obj);
  check_chart_size(figsize);
  // _df_for_group is read only in group mode: only there must it be a frame.
  if (!group_name.is_none()) {
    if (auto frame = bridge::arg_frame_or_none("_df_for_group", df_group)) {
      // The missing rule of fit: a NaN value of a nullable float column is missing.
      df_group = bridge::frame_nan_as_missing(*frame);
    }
  }
  self.attr("_check_fitted")();
  if (std::find(std::begin(kValidModes), std::end(kValidModes), bar_mode) ==
      std::end(kValidModes)) {
    bridge::raise_value_error(bar_mode_error(bar_mode_obj));
  }
  if (!group_name.is_none() && !df_group.is_none()) check_group_frame(self, df_group);
  const bool group_mode = !group_name.is_none();
  const std::string group_text = group_mode ? group_name.cast<std::string>() : "";
  const std::string suffix = group_text.empty() ? "" : "_by_" + group_text;
  // Every file name is checked before the folder is made or anything drawn.
  for (auto [feat, rec] : py::dict(self.attr("_results"))) {
    const std::string feat_text = bridge::py_str(feat);
    bridge::paths::require_file_name_fits(bridge::paths::chart_file_name(feat_text + suffix),
                                          feat_text);
  }
  bridge::lazy_import("os").attr("makedirs")(graph_path, "exist_ok"_a = true);
  auto [bins, results] = final_state(self);
  py::object empty = bridge::pandas().attr("DataFrame")();
  PlotCall call(self);

  for (auto [feat, table] : bins) {
    FeatureChart fc;
    fc.feat = py::reinterpret_borrow<py::object>(feat);
    fc.vr = results[feat];
    SplitTable parts = split_final_table(table, empty);
    fc.normal_df = parts.normal;
    fc.sv_df = parts.special;
    fc.n_normal = static_cast<long>(py::len(fc.normal_df));
    fc.n_sv = static_cast<long>(py::len(fc.sv_df));
    const long n_total = fc.n_total();
    const std::string feat_text = bridge::py_str(feat);

    if (group_mode && bar_mode == "small_multiples") {
      self.attr("_plot_feat_small_multiples")(
          feat, fc.normal_df, fc.sv_df, fc.n_normal, fc.n_sv, n_total, np_arange(0, fc.n_normal),
          np_arange(fc.n_normal, n_total), np_arange(0, n_total), group_name, df_group,
          graph_path_obj, dpi, figsize, kGood, kBad, kSvGood, kSvBad, kSvWoe);
      continue;
    }

    bridge::Turn turn;  // the turn is ours from the figure to its file
    chart::Subplots sp = chart::subplots(1, 1, py::dict("figsize"_a = figsize));
    chart::FigureGuard guard(sp.fig);
    py::object ax_bar = sp.axes;
    py::object ax_woe = chart::twinx(ax_bar);
    py::object bad_n = values_or_empty(fc.normal_df, "pct_bad", fc.n_normal);
    py::object good_n = values_or_empty(fc.normal_df, "pct_good", fc.n_normal);
    py::object bad_sv = values_or_empty(fc.sv_df, "pct_bad", fc.n_sv);
    py::object good_sv = values_or_empty(fc.sv_df, "pct_good", fc.n_sv);

    std::string title;
    if (group_mode) {
      if (df_group.is_none()) {
        log_line("  [WARN] group_name='" + group_text + "' 需要传入 _df_for_group，跳过 " +
                 feat_text);
        continue;  // the guard closes the figure
      }
      py::object cols = df_group.attr("columns");
      if (!cols.attr("__contains__")(group_name).cast<bool>() ||
          !cols.attr("__contains__")(feat).cast<bool>()) {
        log_line("  [WARN] group '" + group_text + "' 或 feature '" + feat_text +
                 "' 不在 DataFrame 中");
        continue;
      }
      title = draw_group_chart(self, fc, ax_bar, ax_woe, df_group, group_name, bar_mode, call);
    } else {
      draw_overall(fc, ax_bar, ax_woe, good_n, bad_n, good_sv, bad_sv);
      title = chart_text::shown(feat_text, chart_text::kMaxTitle) +
              ":  IV=" + fmt(fc.vr[py::str("iv")], ".3f");
    }
    finish_axes(fc, ax_bar, ax_woe, title);
    chart::add_font_fallback(sp.fig);
    if (group_mode) {
      group_layout(sp.fig, ax_bar);
    } else {
      chart::tight_layout(sp.fig);
    }
    const std::string out_file = chart_file(graph_path, feat_text + suffix, feat_text, &call);
    chart::save(sp.fig, py::str(out_file), py::dict("dpi"_a = dpi, "bbox_inches"_a = "tight"),
                chart::Fallback::kGiven);
    chart::close(guard.release());
    log_line("  [plot_woe_graph] " + out_file);
  }
  log_line("[plot_woe_graph] 全部图表已保存至: " + graph_path);
}

}  // namespace

PlotCall::PlotCall(py::handle self) : self_(self), outer_(t_plot_call) { t_plot_call = this; }

PlotCall::~PlotCall() { t_plot_call = outer_; }

PlotCall* PlotCall::current(py::handle self) {
  for (PlotCall* c = t_plot_call; c; c = c->outer_)
    if (c->self_.is(self)) return c;
  return nullptr;
}

std::string chart_file(const std::string& graph_path, const std::string& stem,
                       const std::string& feat_text, PlotCall* call) {
  const std::string out_file = chart::path_inside(graph_path, bridge::paths::chart_file_name(stem));
  if (call && !call->written.insert(out_file).second) {
    log_line(bridge::paths::shared_file_text(feat_text, out_file));
  }
  return out_file;
}

std::vector<double> line_points(py::handle ax) {
  std::vector<double> out;
  for (py::handle line : ax.attr("get_lines")()) {
    for (py::handle v : line.attr("get_ydata")()) {
      double d = py::float_(py::reinterpret_borrow<py::object>(v)).cast<double>();
      if (!std::isnan(d)) out.push_back(d);
    }
  }
  return out;
}

std::pair<double, double> woe_range(const std::vector<double>& points) {
  if (points.empty()) return {-1.0, 1.0};
  auto [mn, mx] = std::minmax_element(points.begin(), points.end());
  const double span = std::max(*mx - *mn, 0.2);
  const double pad = std::max(span * 0.15, 0.1);
  return {std::min(*mn - pad, -0.5), std::max(*mx + pad, 0.5)};
}

bool add_plot_member(bridge::ClassBuilder& cb, std::string_view name) {
  if (name != "plot_woe_graph") return false;
  cb.method(
      "plot_woe_graph", &plot_woe_graph, py::arg("self"), py::arg("graph_path"),
      py::arg_v("group_name", py::none()), py::arg_v("_df_for_group", py::none()),
      py::arg_v("dpi", py::int_(150)), py::arg_v("figsize", py::make_tuple(9, 6)),
      py::arg_v("bar_mode", py::str("clustered")),
      bridge::Roles{"graph_path: any (a str exactly: the method checks it after dpi)",
                    "group_name: any (a str or None: the method checks it after dpi)",
                    "_df_for_group: frame", "dpi: int [1,inf)",
                    "figsize: any (a tuple exactly: the method checks it after dpi)",
                    "bar_mode: any (a str exactly: the method checks it after dpi)"},
      R"doc(每个特征一张 WOE 图（PNG）：无 group_name 时为整体图；有 group_name 时按分组比较，bar_mode 为 "pooled"、"clustered" 或 "small_multiples"。

整体图：好/坏占比柱与 WOE 折线，特殊箱单独着色。分组图：每组一条 WOE 折线（箱沿用拟合的
切点），柱形按 bar_mode 画出："pooled" 为全部行的柱，"clustered" 为每组并排的柱，
"small_multiples" 为每组一个面板。

Parameters
----------
graph_path : str
    输出文件夹（不存在时创建）
group_name : str or None, default None
    _df_for_group 中的分组列；None 为整体图
_df_for_group : pandas.DataFrame or None, default None
    含原始特征、目标与分组列的数据（仅分组图使用，不会被修改）；分组图缺少它或缺少
    列时该特征跳过并记录日志
dpi : int, default 150
    分辨率（每英寸点数）
figsize : tuple of (float, float), default (9, 6)
    图尺寸（英寸；small_multiples 为单个面板的基准尺寸）
bar_mode : str, default "clustered"
    分组图的柱形方式："pooled"、"clustered" 或 "small_multiples"

Returns
-------
None

Raises
------
RuntimeError
    未拟合（fit 或 load_woe_bins 之前）
ValueError
    dpi 小于 1（"dpi must be in [1, inf), got ..."）；figsize 不是两个大于 0 的有限数
    （均在创建文件夹之前）；
    bar_mode 不是三者之一；分组图的 _df_for_group 中目标列不是 0/1 数值，或某个已拟合
    特征的列名重复（均在画图之前）
TypeError
    参数类型不符（如 graph_path 不是 str、figsize 不是 tuple、分组图的 _df_for_group
    不是 pandas.DataFrame 或 None；整体图不读 _df_for_group）

Notes
-----
副作用：在 graph_path 中为每个特征写入 "<特征名>.png"，分组图为
"<特征名>_by_<group_name>.png"（特征名中的 "/"、"\"、":" 换为 "_"；整个名字为 "." 或
".." 时为 "_"），同名文件被覆盖；日志中的路径即写入的文件。
)doc");
  return true;
}

}  // namespace orvane::woe::report
