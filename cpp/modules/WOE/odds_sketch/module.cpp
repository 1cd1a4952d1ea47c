// Orvane.WOE.odds_sketch: the second chart module, on the GroupBinTable
// layout (Var_Name, Bin_No, Bin_Value, Group_Name; n, n1, p, tr, lift, woe,
// iv): the group value matrix, per-bin PSI tables between groups and their
// expected values, and the single and grouped WOE charts. Loading binds path
// facilities, pandas, numpy, FontProperties, pyplot and calc_iv of utils and
// builds `zhfont` and `palette` as Odds_Chart_Kit does.
#include "../Odds_Chart_Kit/woe_chart.hpp"
#include "bridge/bridge.hpp"
#include "bridge/chart.hpp"
#include "bridge/frame_set.hpp"
#include "bridge/paths.hpp"
#include "bridge/str_list.hpp"

namespace orvane::sketch {

namespace {

namespace py = pybind11;
namespace br = orvane::bridge;
namespace chart = orvane::bridge::chart;
namespace wc = orvane::woe_chart;

py::object* g_calc_iv = nullptr;
py::object* g_zhfont = nullptr;

using br::str_list;

using wc::doubles;
using wc::plain_sum;
using wc::py_round;
using wc::tick_labels;

py::object extract_group_value(py::object woe_grp_df, py::object value_name) {
  return br::pandas().attr("pivot_table")(
      woe_grp_df, py::arg("index") = str_list({"Var_Name", "Bin_No", "Bin_Value"}),
      py::arg("columns") = "Group_Name", py::arg("values") = value_name);
}

py::object cre_psi_table(py::object woe_grp_df, py::object exp_values, py::object value_name) {
  py::handle pd = br::pandas();
  py::object matrix = extract_group_value(woe_grp_df, value_name);
  py::list expected = py::list(exp_values);
  py::dict columns;
  for (py::handle group : matrix.attr("columns")) {
    py::list actual = matrix[group].attr("tolist")();
    const std::size_t k = std::min(actual.size(), expected.size());
    py::list a, e;
    for (std::size_t i = 0; i < k; ++i) {
      a.append(actual[i]);
      e.append(expected[i]);
    }
    py::dict pair;
    pair["actual"] = a;
    pair["expected"] = e;
    // One PSI term per bin: the per-row result of calc_iv, taken by position.
    py::object terms = (*g_calc_iv)(pd.attr("DataFrame")(pair, py::arg("dtype") = "float64"),
                                    "actual", "expected");
    columns[group] = py::list(terms.attr("tolist")());
  }
  py::object table = pd.attr("DataFrame")(
      columns, py::arg("index") = matrix.attr("index").attr("get_level_values")("Bin_Value"));
  py::list psi;
  for (py::handle group : table.attr("columns")) psi.append(plain_sum(table[group]));
  table.attr("loc")["psi"] = psi;
  br::set_column(table, py::str("avg_psi"), table.attr("mean")(py::arg("axis") = 1));
  return table;
}

void save_show_close(chart::FigureGuard& guard, py::handle save_dir, const std::string& stem,
                     py::object to_show) {
  wc::save_and_show(guard.fig(), save_dir, br::paths::chart_file_name(stem),
                    br::arg_bool(to_show));
}

void plot_woe(py::object woe_df, py::object var_rename, py::object to_show, py::object save_dir) {
  py::object var_name = woe_df["Var_Name"].attr("iloc")[py::int_(0)];
  const double iv = py_round(plain_sum(woe_df["iv"]), 5);
  py::list ticks = tick_labels(woe_df["Bin_Value"]);
  py::object x = woe_df["Bin_No"];

  wc::Panels pan = wc::make_panels();
  chart::FigureGuard guard(pan.fig);
  py::object ax1 = pan.chart;
  wc::single_bars(ax1, x, woe_df["p"], woe_df["tr"]);
  py::object xc = x.attr("__add__")(0.5);
  wc::proportion_axis(ax1, xc, ticks, false);

  py::object ax2 = chart::twinx(ax1);
  py::object woe = woe_df["woe"];
  wc::woe_axis(ax2, doubles(woe), "Woe (TargetRate)");
  ax2.attr("plot")(xc, woe, py::arg("color") = "black", py::arg("linewidth") = 1.5);
  wc::annotate_woe(ax2, xc, woe, woe_df["tr"].attr("tolist")());
  const std::string title =
      wc::title_name(var_rename, var_name) + ": IV=" + br::float_format(iv, 'f', 3);
  wc::chart_title(ax2, title, *g_zhfont);

  wc::single_table(pan.table, woe_df, "tr", "n1", "TargetRate", ticks, *g_zhfont);
  save_show_close(guard, save_dir, br::py_str(var_name), to_show);
}

void plot_woe_group(py::object df, py::object var_rename, py::object to_show,
                    py::object save_dir) {
  py::object var_name = df["Var_Name"].attr("iloc")[py::int_(0)];
  wc::GroupedRows g = wc::grouped_rows(df, py::str("Group_Name"), "n1", "Bin_No", "Bin_Value");
  py::list groups = g.groups, ticks = g.ticks;
  py::object x = g.x;
  const std::size_t ng = groups.size();
  const double width = 0.9 / static_cast<double>(ng);

  wc::Panels pan = wc::make_panels();
  chart::FigureGuard guard(pan.fig);
  py::object ax1 = pan.chart;
  std::vector<py::object> rows(ng);
  for (std::size_t i = 0; i < ng; ++i) {
    rows[i] = df[df["Group_Name"].attr("__eq__")(groups[i])];
    py::object plot = rows[i].attr("reset_index")(py::arg("drop") = true);
    wc::group_bars(ax1, x, i, ng, width, groups[i], g.n[i], g.n_target[i], plot["p"], plot["tr"]);
  }
  py::object xc = x.attr("__add__")(0.5);
  wc::proportion_axis(ax1, xc, ticks, false);

  py::object ax2 = chart::twinx(ax1);
  wc::group_woe_lines(ax2, xc, rows, groups, g.iv);
  wc::woe_axis(ax2, g.woe, "Woe");
  ax2.attr("legend")(py::arg("loc") = 1, py::arg("prop") = wc::default_font_with_cjk(6));
  wc::group_title(ax2, wc::title_name(var_rename, var_name), g.iv, *g_zhfont);

  wc::group_woe_table(pan.table, rows, groups, ticks, *g_zhfont);
  save_show_close(guard, save_dir, br::py_str(var_name) + "_group", to_show);
}

}  // namespace

}  // namespace orvane::sketch

PYBIND11_MODULE(odds_sketch, m) {
  using namespace orvane::sketch;
  namespace br = orvane::bridge;
  namespace chart = orvane::bridge::chart;
  m.doc() = "Second WOE chart module: group value matrix, PSI table, single and grouped charts.";
  m.attr("os") = br::lazy_import("os");
  m.attr("pd") = br::pandas();
  m.attr("np") = br::numpy();
  m.attr("FontProperties") = br::lazy_import("matplotlib.font_manager").attr("FontProperties");
  m.attr("plt") = chart::plt();
  g_calc_iv = new py::object(py::module_::import("Orvane.Core.utils").attr("calc_iv"));
  m.attr("calc_iv") = *g_calc_iv;
  g_zhfont = new py::object(chart::shipped_font());
  m.attr("zhfont") = *g_zhfont;
  m.attr("palette") = orvane::woe_chart::palette();

  br::def_function(m, "extract_group_value", &extract_group_value, py::arg("woe_grp_df"),
                   py::arg("value_name") = "lift",
                   "Matrix of one statistic: rows (Var_Name, Bin_No, Bin_Value), one column per "
                   "group.");
  br::def_function(m, "cre_psi_table", &cre_psi_table, py::arg("woe_grp_df"),
                   py::arg("exp_values"), py::arg("value_name") = "p",
                   "Per-bin PSI terms of each group against expected values, a psi row and an "
                   "avg_psi column.");
  br::def_function(m, "plot_woe", &plot_woe, py::arg("woe_df"), py::arg("var_rename") = py::none(),
                   py::arg("to_show") = true, py::arg("save_dir") = py::none(),
                   "WOE chart of one variable; saved as <Var_Name>.png.");
  br::def_function(m, "plot_woe_group", &plot_woe_group, py::arg("woe_grp_df"),
                   py::arg("var_rename") = py::none(), py::arg("to_show") = true,
                   py::arg("save_dir") = py::none(),
                   "WOE chart comparing groups; saved as <Var_Name>_group.png.");
}
