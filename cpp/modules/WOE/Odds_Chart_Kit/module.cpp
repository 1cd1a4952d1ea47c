// Orvane.WOE.Odds_Chart_Kit: WOE charts. Loading binds pyplot, numpy, pandas,
// logging, os, shutil and FontProperties, takes calc_woe, calc_iv and
// mapping_woe from Odds_Kit and mkdir_if_not_exist from utils, builds the
// chart font `zhfont` and the colour table `palette`, then defines the chart,
// table and front-end names.
#include "bridge/chart.hpp"
#include "chart_kit.hpp"
#include "woe_chart.hpp"

namespace orvane::chart_kit {

namespace {

Peers* g_peers = nullptr;
py::object* g_zhfont = nullptr;

// `value` when it is not None, else the instance's attribute `name`.
py::object or_attr(py::handle self, py::object value, const char* name) {
  return value.is_none() ? py::object(self.attr(name)) : value;
}

void def_plotter(py::module_& m) {
  br::ClassBuilder cb("WOEPlotter", kModuleName, py::tuple(),
                      "Chart settings for plot_woe and plot_woe_group; None in a call takes the "
                      "setting.");
  cb.method(
      "__init__",
      [](py::object self, py::object var_rename, py::object to_show, py::object save_dir,
         py::object fig_name, py::object grp_name) {
        py::setattr(self, "var_rename", var_rename);
        py::setattr(self, "to_show", to_show);
        py::setattr(self, "save_dir", save_dir);
        py::setattr(self, "fig_name", fig_name);
        py::setattr(self, "grp_name", grp_name);
      },
      py::arg("self"), py::arg("var_rename") = py::none(), py::arg("to_show") = true,
      py::arg("save_dir") = py::none(), py::arg("fig_name") = "var.png",
      py::arg("grp_name") = py::none());
  cb.method(
      "plot",
      [](py::object self, py::object woe_df, py::object var_rename, py::object to_show,
         py::object save_dir, py::object fig_name) {
        plot_woe(woe_df, or_attr(self, var_rename, "var_rename"),
                 or_attr(self, to_show, "to_show"), or_attr(self, save_dir, "save_dir"),
                 or_attr(self, fig_name, "fig_name"));
      },
      py::arg("self"), py::arg("woe_df"), py::arg("var_rename") = py::none(),
      py::arg("to_show") = py::none(), py::arg("save_dir") = py::none(),
      py::arg("fig_name") = py::none(), "plot_woe with the instance's settings as fall-backs.");
  cb.method(
      "plot_group",
      [](py::object self, py::object woe_grp_df, py::object grp_name, py::object var_rename,
         py::object to_show, py::object save_dir, py::object fig_name) {
        plot_woe_group(woe_grp_df, or_attr(self, grp_name, "grp_name"),
                       or_attr(self, var_rename, "var_rename"), or_attr(self, to_show, "to_show"),
                       or_attr(self, save_dir, "save_dir"), or_attr(self, fig_name, "fig_name"));
      },
      py::arg("self"), py::arg("woe_grp_df"), py::arg("grp_name") = py::none(),
      py::arg("var_rename") = py::none(), py::arg("to_show") = py::none(),
      py::arg("save_dir") = py::none(), py::arg("fig_name") = py::none(),
      "plot_woe_group with the instance's settings as fall-backs.");
  cb.build_into(m);
}

void def_analyzer(py::module_& m) {
  br::ClassBuilder cb("WOEAnalyzer", kModuleName, py::tuple(),
                      "A reference mapping table and a target name for the table, summary, "
                      "alignment and chart functions.");
  cb.method(
      "__init__",
      [](py::object self, py::object ref_woe_table, py::object tgt_name) {
        py::setattr(self, "ref_woe_table", ref_woe_table);
        py::setattr(self, "tgt_name", tgt_name);
      },
      py::arg("self"), py::arg("ref_woe_table") = py::none(), py::arg("tgt_name") = py::none());
  cb.method(
      "get_woe_table",
      [](py::object self, py::object binning_res, py::object var, py::object dep) {
        return get_woe_table(binning_res, var, or_attr(self, dep, "tgt_name"));
      },
      py::arg("self"), py::arg("binning_res"), py::arg("var"), py::arg("dep") = py::none());
  cb.method(
      "get_mapped_woe_summary_single",
      [](py::object self, py::object data, py::object var, py::object ref, py::object tgt) {
        return get_mapped_woe_summary_single(data, var, or_attr(self, ref, "ref_woe_table"),
                                             or_attr(self, tgt, "tgt_name"));
      },
      py::arg("self"), py::arg("data"), py::arg("var"), py::arg("ref_woe_table") = py::none(),
      py::arg("tgt_name") = py::none());
  cb.method(
      "get_mapped_woe_summary_grp",
      [](py::object self, py::object data, py::object var, py::object ref, py::object tgt,
         py::object grp_name) {
        return get_mapped_woe_summary_grp(data, var, or_attr(self, ref, "ref_woe_table"),
                                          or_attr(self, tgt, "tgt_name"), grp_name);
      },
      py::arg("self"), py::arg("data"), py::arg("var"), py::arg("ref_woe_table") = py::none(),
      py::arg("tgt_name") = py::none(), py::arg("grp_name") = py::none());
  cb.method(
      "get_mapped_woe_summary",
      [](py::object self, py::object data, py::object ref, py::object tgt, py::object varlist,
         py::object grp_name) {
        return get_mapped_woe_summary(data, or_attr(self, ref, "ref_woe_table"),
                                      or_attr(self, tgt, "tgt_name"), varlist, grp_name);
      },
      py::arg("self"), py::arg("data"), py::arg("ref_woe_table") = py::none(),
      py::arg("tgt_name") = py::none(), py::arg("varlist") = py::none(),
      py::arg("grp_name") = py::none());
  cb.method(
      "align_bin_num",
      [](py::object, py::object woe_table, py::object grp_woe_df, py::object grp_name) {
        return align_bin_num(woe_table, grp_woe_df, grp_name);
      },
      py::arg("self"), py::arg("woe_table"), py::arg("grp_woe_df"), py::arg("grp_name"));
  cb.method(
      "get_bivar_graph",
      [](py::object self, py::object data, py::object varlist, py::object sep, py::object ref,
         py::object save_dir, py::object group, py::object woe_suffix) {
        get_bivar_graph(data, varlist, or_attr(self, sep, "tgt_name"),
                        or_attr(self, ref, "ref_woe_table"), save_dir, group, woe_suffix);
      },
      py::arg("self"), py::arg("data"), py::arg("varlist"), py::arg("sep") = py::none(),
      py::arg("ref_woe_table") = py::none(), py::arg("save_dir") = py::none(),
      py::arg("group") = py::none(), py::arg("woe_suffix") = "_woe");
  cb.build_into(m);
}

}  // namespace

const Peers& peers() { return *g_peers; }
py::handle zhfont() { return *g_zhfont; }

}  // namespace orvane::chart_kit

PYBIND11_MODULE(Odds_Chart_Kit, m) {
  using namespace orvane::chart_kit;
  namespace chart = orvane::bridge::chart;
  m.doc() = "WOE charts: per-bin WOE tables, mapped summaries, single and grouped WOE charts.";
  m.attr("plt") = chart::plt();
  m.attr("np") = br::numpy();
  m.attr("pd") = br::pandas();
  m.attr("logging") = br::logging();
  m.attr("os") = br::lazy_import("os");
  m.attr("shutil") = br::lazy_import("shutil");
  m.attr("FontProperties") = br::lazy_import("matplotlib.font_manager").attr("FontProperties");
  py::module_ odds = py::module_::import("Orvane.WOE.Odds_Kit");
  py::module_ cutkit = py::module_::import("Orvane.Core.Cutpoint_Kit");
  py::module_ utils = py::module_::import("Orvane.Core.utils");
  g_peers = new Peers{odds.attr("calc_woe"), odds.attr("calc_iv"), odds.attr("mapping_woe"),
                      cutkit.attr("get_bin_range_list"), cutkit.attr("get_bin_range")};
  m.attr("calc_woe") = g_peers->calc_woe;
  m.attr("calc_iv") = g_peers->calc_iv;
  m.attr("mapping_woe") = g_peers->mapping_woe;
  m.attr("mkdir_if_not_exist") = utils.attr("mkdir_if_not_exist");
  g_zhfont = new py::object(chart::shipped_font());
  m.attr("zhfont") = *g_zhfont;
  m.attr("palette") = orvane::woe_chart::palette();

  br::def_function(m, "plot_woe", &plot_woe, py::arg("woe_df"), py::arg("var_rename") = py::none(),
                   py::arg("to_show") = true, py::arg("save_dir") = py::none(),
                   py::arg("fig_name") = "var.png",
                   "WOE chart of one variable's mapping-table rows with its statistics table.");
  br::def_function(m, "get_woe_table", &get_woe_table, py::arg("binning_res"), py::arg("var"),
                   py::arg("dep"),
                   "(per-bin WOE table, label -> WOE) of a frame binned into _bin_num_<var> and "
                   "_bin_range_<var>.");
  br::def_function(m, "get_mapped_woe_summary_single", &get_mapped_woe_summary_single,
                   py::arg("data"), py::arg("var"), py::arg("ref_woe_table"), py::arg("tgt_name"),
                   "Per-bin WOE table of new data on the bins of a reference mapping table.");
  br::def_function(m, "get_mapped_woe_summary_grp", &get_mapped_woe_summary_grp, py::arg("data"),
                   py::arg("var"), py::arg("ref_woe_table"), py::arg("tgt_name"),
                   py::arg("grp_name") = py::none(),
                   "Mapped WOE summaries per group (rows missing the variable dropped).");
  br::def_function(m, "get_mapped_woe_summary", &get_mapped_woe_summary, py::arg("data"),
                   py::arg("ref_woe_table"), py::arg("tgt_name"), py::arg("varlist") = py::none(),
                   py::arg("grp_name") = py::none(),
                   "Mapped WOE summaries of a variable list, stacked.");
  br::def_function(m, "plot_woe_group", &plot_woe_group, py::arg("woe_grp_df"),
                   py::arg("grp_name") = py::none(), py::arg("var_rename") = py::none(),
                   py::arg("to_show") = true, py::arg("save_dir") = py::none(),
                   py::arg("fig_name") = "var_group.png",
                   "WOE chart comparing the groups of one variable on the same bins.");
  br::def_function(m, "align_bin_num", &align_bin_num, py::arg("woe_table"),
                   py::arg("grp_woe_df"), py::arg("grp_name"),
                   "Every group laid onto the reference bins, numbered 1..k.");
  br::def_function(m, "get_bivar_graph", &get_bivar_graph, py::arg("data"), py::arg("varlist"),
                   py::arg("sep"), py::arg("ref_woe_table"), py::arg("save_dir"),
                   py::arg("group") = py::none(), py::arg("woe_suffix") = "_woe",
                   "Writes <var>.png per variable and <var>_<group>.png with a group column.");
  def_plotter(m);
  def_analyzer(m);
}
