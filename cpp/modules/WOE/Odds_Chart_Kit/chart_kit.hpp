// Orvane.WOE.Odds_Chart_Kit: declarations shared by the module's sources.
// tables.cpp: the per-bin WOE table, mapped summaries and bin alignment;
// charts.cpp: the single and grouped WOE charts and the bivar chart files;
// module.cpp: load-time names; front_ends.cpp: the two front-end classes.
#pragma once

#include "bridge/bridge.hpp"
#include "bridge/frames/frame_set.hpp"

#include <string>

namespace orvane::chart_kit {

namespace py = pybind11;
namespace br = orvane::bridge;

inline constexpr const char* kModuleName = "Orvane.WOE.Odds_Chart_Kit";

struct Peers {
  py::object calc_woe, calc_iv, mapping_woe, get_bin_range_list, get_bin_range;
};
const Peers& peers();
// zhfont: the chart font (module global).
py::handle zhfont();

py::object get_woe_table(py::object binning_res, py::object var, py::object dep);
py::object get_mapped_woe_summary_single(py::object data, py::object var, py::object ref,
                                         py::object tgt_name);
py::object get_mapped_woe_summary_grp(py::object data, py::object var, py::object ref,
                                      py::object tgt_name, py::object grp_name);
py::object get_mapped_woe_summary(py::object data, py::object ref, py::object tgt_name,
                                  py::object varlist, py::object grp_name);
py::object align_bin_num(py::object woe_table, py::object grp_woe_df, py::object grp_name);

void plot_woe(py::object woe_df, py::object var_rename, py::object to_show, py::object save_dir,
              py::object fig_name);
void plot_woe_group(py::object woe_grp_df, py::object grp_name, py::object var_rename,
                    py::object to_show, py::object save_dir, py::object fig_name);
void get_bivar_graph(py::object data, py::object varlist, py::object sep, py::object ref,
                     py::object save_dir, py::object group, py::object woe_suffix);

// Defines the classes WOEPlotter and WOEAnalyzer.
void def_front_ends(py::module_& m);

// The group column roles the entries apply themselves (a group name may be
// empty for no group): made while the module loads.
void init_group_roles();
// With a group, data's group column under the group role (refusals raise).
void check_bivar_group(py::handle data, py::handle group);
// The target of the charts by group, named in any letter case.
void check_bivar_target(py::handle data, py::handle sep);

// Lower-cased column names, refusing a name that is not text as str.lower would.
py::list lower_names(py::handle columns);

}  // namespace orvane::chart_kit
