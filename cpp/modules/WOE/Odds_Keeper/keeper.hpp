// Orvane.WOE.Odds_Keeper: declarations shared by the module's sources.
// module.cpp: load-time names and the Odds_Keeper class; storage.cpp: the
// stacked mapping table, its CSV file and transform; table_file.cpp: reading
// that file with its checks; new_data.cpp: the WOE tables of new data on the
// stored bins, overall and per group.
#pragma once

#include "bridge/bridge.hpp"
#include "bridge/frames/frame_set.hpp"
#include "bridge/door/roles.hpp"

#include <functional>

namespace orvane::keeper {

namespace py = pybind11;
namespace br = orvane::bridge;

inline constexpr const char* kModuleName = "Orvane.WOE.Odds_Keeper";

struct Peers {
  py::object get_bivar_graph, mapping_woe, woe_transform, run_binning, get_bin_range_list, calc_woe,
      calc_iv;
};
const Peers& peers();

// fit_checks.cpp: before any variable is binned, a training frame that is not
// a DataFrame, a bin count below 1 (also as chi2_config's initial count), and
// the columns read under their roles (variables as numbers, the 0/1 target,
// each label once, no infinite value); made ready while the module loads.
void init_fit_roles();
void check_fit_inputs(py::handle train_data, py::handle varlist, py::handle dep, py::handle nbins,
                      py::handle chi2_config);
// Each variable's table from `table_of`, in order, with the training frame
// holding all the columns the calls write into it, or (on a failure) none.
py::dict fitted_tables(py::object train, py::handle varlist,
                       const std::function<py::object(py::handle)>& table_of);
// The object's `varlist` as a list, refused as a list of names given here
// would be (text, a value holding no names, a name twice), in the door's words.
py::list held_varlist(py::handle keeper);
// A method's `varlist` as a list: the object's own (held_varlist) when None.
py::list read_varlist(py::handle keeper, py::handle varlist);
// The object's other settings, also stored as given and checked by the entry
// that reads them, before any work, with the words a door of the constructor
// would use (TypeError naming the attribute): `dep` text or a number (None
// passes here; the entries that need a column refuse it themselves),
// `woe_suffix` text, `missing_ref_value` a number.
py::object held_dep(py::handle keeper);
py::object held_woe_suffix(py::handle keeper);
py::object held_missing_ref(py::handle keeper);
// ValueError naming the variables of `varlist` without a table in `woe_dict`.
void check_fitted(py::handle woe_dict, py::handle varlist);

py::object get_mapping_table(py::object woe_dict);
void save_mapping_table(py::object woe_dict, py::object save_dir);
// table.to_csv(save_dir, index=False) once every VAR name can come back as written.
void write_mapping_csv(py::object table, py::object save_dir);
// With a group (a truthy one), the frame of a chart entry is a DataFrame
// holding the variables as numbers, the target as 0/1 and the group column,
// each label once; without one data is not read.
void check_chart_data(py::handle data, py::handle varlist, py::handle dep, py::handle group);
// Warns (root logger) where two variables' bivar charts would share one file.
void warn_shared_chart_files(py::handle varlist, py::handle group);
py::tuple load_mapping_table(py::object mapping_table_csv);
// The table of a mapping table file, refused (ValueError, or KeyError for a
// missing column) when it is damaged; see table_file.cpp.
py::object read_mapping_file(py::object path);
py::object transform(py::object data, py::object varlist, py::object woe_mapping_table,
                     py::object woe_suffix);
void plot_bivar_graph_func(py::object data, py::object varlist, py::object dep,
                           py::object ref_woe_table, py::object group, py::object save_dir);
py::object get_overall_woe_table(py::object odds_keeper, py::object data, py::object varlist);
py::object get_group_woe_table(py::object odds_keeper, py::object data, py::object group,
                               py::object varlist);

void def_storage(py::module_& m);
void def_new_data(py::module_& m);
void def_keeper_class(py::module_& m, py::list spec_default);

}  // namespace orvane::keeper
