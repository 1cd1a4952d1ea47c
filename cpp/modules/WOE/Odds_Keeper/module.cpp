// Orvane.WOE.Odds_Keeper: the WOE workflow. Loading binds os, pandas, numpy,
// get_bivar_graph of Odds_Chart_Kit, mapping_woe and woe_transform of Odds_Kit,
// run_binning and get_bin_range_list of Cutpoint_Kit and calc_woe / calc_iv of
// utils; the Odds_Keeper class fits, stores, reloads, applies and charts one
// mapping table per variable.
#include "keeper.hpp"

#include "../Odds_Kit/checks.hpp"
#include "bridge/paths.hpp"

namespace orvane::keeper {

namespace {

Peers* g_peers = nullptr;

py::object method(py::handle self, const char* name) { return self.attr(name); }

// The mistakes a fit would otherwise meet part way, after the variables
// before had written their bin columns into the training frame: a variable
// the frame lacks, a variable of text. (A precision of the wrong kind is
// refused by the binning's own argument check before the first variable.)
void check_fit_inputs(py::handle train_data, py::handle varlist) {
  if (!py::isinstance(train_data, br::pandas().attr("DataFrame"))) return;
  py::object columns = train_data.attr("columns");
  for (py::handle var : varlist) {
    if (!columns.attr("__contains__")(var).cast<bool>()) br::raise_key_error(var);
    odds::checks::check_numeric(train_data, var);
  }
}

// Every variable to map has a table: a plain error naming those without one,
// where the mapping would fail on an empty row selection.
void check_fitted(py::handle woe_dict, py::handle varlist) {
  std::string missing;
  for (py::handle var : varlist) {
    if (!woe_dict.attr("__contains__")(var).cast<bool>()) {
      missing += (missing.empty() ? "" : ", ") + br::py_repr(var);
    }
  }
  if (!missing.empty()) {
    br::raise_value_error("no WOE table for " + missing +
                          ": fit, update_woe or load_mapping_table first");
  }
}

// Removes a folder tree. A path that does not exist is left alone; a path
// that would delete more than the folder it names (a symbolic link, the
// working directory or a folder above it, the home folder, the root) is
// refused before anything is deleted; any other failure (a file, a permission
// error) reaches the caller instead of being reported as success.
void remove_folder(py::object file_path) {
  br::paths::remove_folder_tree(file_path, "file_path", br::paths::RemovalErrors::kRaise);
}

void init(py::object self, py::object train_data, py::object varlist, py::object dep,
          py::object graph_save_dir, py::object woe_suffix, py::object missing_ref_value,
          py::object remove_exist_dir) {
  py::setattr(self, "train_data", train_data);
  py::setattr(self, "varlist", varlist);
  py::setattr(self, "dep", dep);
  py::setattr(self, "graph_save_dir", graph_save_dir);
  py::setattr(self, "woe_suffix", woe_suffix);
  py::setattr(self, "missing_ref_value", missing_ref_value);
  py::setattr(self, "woe_dict", py::dict());
  if (br::arg_bool(remove_exist_dir) && br::arg_bool(graph_save_dir)) {
    // remove_folder's removal, with errors naming this argument.
    br::paths::remove_folder_tree(graph_save_dir, "graph_save_dir",
                                  br::paths::RemovalErrors::kRaise);
    // The chart root is made again, empty, so plot_bivar_graph can write below it.
    br::lazy_import("os").attr("makedirs")(graph_save_dir, py::arg("exist_ok") = true);
  }
}

// One variable's table from woe_transform: bin columns renamed, VAR last.
// Only the table is kept: the binned frame is asked for with its bin columns
// (drop_bin_info off), which spares a copy of the whole training frame per
// variable and leaves the training frame exactly as with them dropped.
py::object fitted_table(py::object self, py::handle var, py::object nbins, py::object equal_freq,
                        py::object tree_binning_seed, py::object chi2_config,
                        py::object precision, py::object min_bin_prop,
                        py::object include_missing, py::object fillna, py::object spec_values) {
  if (fillna.is_none()) fillna = self.attr("missing_ref_value");
  py::tuple r = peers().woe_transform(
      py::arg("train_df") = self.attr("train_data"), py::arg("oot_df") = py::none(),
      py::arg("var") = var, py::arg("dep") = self.attr("dep"), py::arg("nbins") = nbins,
      py::arg("chi2_config") = chi2_config, py::arg("tree_binning_seed") = tree_binning_seed,
      py::arg("precision") = precision, py::arg("min_bin_prop") = min_bin_prop,
      py::arg("include_missing") = include_missing, py::arg("equal_freq") = equal_freq,
      py::arg("spec_values") = spec_values, py::arg("ascending") = true,
      py::arg("fillna") = fillna, py::arg("drop_bin_info") = false,
      py::arg("ret_woe_table") = true);
  py::object table = r[py::len(r) - 1];
  br::set_column(table, py::str("VAR"), var);
  const std::string name = py::str(var).cast<std::string>();
  py::dict ren;
  ren[py::str("_bin_num_" + name)] = "BIN_NUM";
  ren[py::str("_bin_range_" + name)] = "BIN_RANGE";
  return table.attr("rename")(py::arg("columns") = ren);
}

void fit(py::object self, py::object nbins, py::object equal_freq, py::object tree_binning_seed,
         py::object chi2_config, py::object precision, py::object min_bin_prop,
         py::object include_missing, py::object fillna, py::object spec_values) {
  py::list varlist(self.attr("varlist"));
  check_fit_inputs(self.attr("train_data"), varlist);
  // Every table is built before any is stored, so a failure part way leaves
  // woe_dict exactly as it was (and transform sees no half-fitted list).
  py::dict fresh;
  for (py::handle var : varlist) {
    fresh[var] = fitted_table(self, var, nbins, equal_freq, tree_binning_seed, chi2_config,
                              precision, min_bin_prop, include_missing, fillna, spec_values);
  }
  self.attr("woe_dict").attr("update")(fresh);
}

void update_woe(py::object self, py::object varlist, py::object nbins, py::object equal_freq,
                py::object tree_binning_seed, py::object chi2_config, py::object precision,
                py::object min_bin_prop, py::object include_missing, py::object fillna,
                py::object spec_values) {
  varlist = py::list(varlist);  // read once: checked, then binned
  check_fit_inputs(self.attr("train_data"), varlist);
  py::dict fresh;
  for (py::handle var : varlist) {
    fresh[var] = fitted_table(self, var, nbins, equal_freq, tree_binning_seed, chi2_config,
                              precision, min_bin_prop, include_missing, fillna, spec_values);
  }
  // Merged only once every variable has its table.
  self.attr("woe_dict").attr("update")(fresh);
}

py::object keeper_transform(py::object self, py::object data, py::object varlist) {
  if (data.is_none()) data = self.attr("train_data");
  if (varlist.is_none()) varlist = self.attr("varlist");
  varlist = py::list(varlist);  // read once: checked here, then mapped
  check_fitted(self.attr("woe_dict"), varlist);
  return transform(data, varlist, method(self, "get_mapping_table")(), self.attr("woe_suffix"));
}

void keeper_load(py::object self, py::object mapping_table_csv) {
  py::tuple r = load_mapping_table(mapping_table_csv);
  py::setattr(self, "woe_dict", r[1]);
  py::setattr(self, "varlist", r[0]);
}

void plot_bivar_graph(py::object self, py::object data, py::object group, py::object dirname,
                      py::object varlist) {
  if (varlist.is_none()) varlist = self.attr("varlist");
  varlist = py::list(varlist);
  warn_shared_chart_files(varlist, group);
  py::object folder = br::lazy_import("os.path").attr("join")(self.attr("graph_save_dir"), dirname);
  peers().get_bivar_graph(py::arg("data") = data, py::arg("varlist") = varlist,
                          py::arg("sep") = self.attr("dep"),
                          py::arg("ref_woe_table") = method(self, "get_mapping_table")(),
                          py::arg("group") = group, py::arg("save_dir") = folder);
}

}  // namespace

const Peers& peers() { return *g_peers; }

void def_keeper_class(py::module_& m, py::list spec_default) {
  br::ClassBuilder cb("Odds_Keeper", kModuleName, py::tuple(),
                      "Fits, stores, reloads, applies and charts one WOE mapping table per "
                      "variable of a training frame.");
  cb.method("__init__", &init, py::arg("self"), py::arg("train_data"), py::arg("varlist"),
            py::arg("dep") = py::none(), py::arg("graph_save_dir") = "",
            py::arg("woe_suffix") = "_woe", py::arg("missing_ref_value") = -999999,
            py::arg("remove_exist_dir") = false);
  cb.static_method("remove_folder", &remove_folder, py::arg("file_path"),
                   "Deletes a folder tree; a missing path is left alone. A symbolic link (also "
                   "written with a trailing separator), the working directory or a folder "
                   "holding it, the home folder and the root raise ValueError before anything "
                   "is deleted; other failures raise.");
  cb.method("load_mapping_table", &keeper_load, py::arg("self"), py::arg("mapping_table_csv"),
            "Replaces woe_dict and varlist by those of a stacked table (CSV path or DataFrame).");
  cb.method("fit", &fit, py::arg("self"), py::arg("nbins") = 10, py::arg("equal_freq") = true,
            py::arg("tree_binning_seed") = py::none(), py::arg("chi2_config") = py::none(),
            py::arg("precision") = 5, py::arg("min_bin_prop") = 0.05,
            py::arg("include_missing") = true, py::arg("fillna") = py::none(),
            py::arg("spec_values") = spec_default,
            "Builds the table of every variable of varlist into woe_dict. Every variable must be "
            "a numeric column of train_data (KeyError / TypeError naming it, checked before "
            "any binning); a fit that fails leaves woe_dict as it was.");
  cb.method(
      "get_mapping_table", [](py::object self) { return get_mapping_table(self.attr("woe_dict")); },
      py::arg("self"), "The tables of woe_dict stacked.");
  cb.method(
      "save_mapping_table",
      [](py::object self, py::object save_dir) {
        write_mapping_csv(method(self, "get_mapping_table")(), save_dir);
      },
      py::arg("self"), py::arg("save_dir"), "Writes the stacked table to the CSV file save_dir.");
  cb.method("transform", &keeper_transform, py::arg("self"), py::arg("data") = py::none(),
            py::arg("varlist") = py::none(),
            "A copy of data (default train_data) with one WOE column per variable; a variable "
            "without a table in woe_dict raises ValueError naming it.");
  cb.method("update_woe", &update_woe, py::arg("self"), py::arg("varlist"), py::arg("nbins") = 10,
            py::arg("equal_freq") = true, py::arg("tree_binning_seed") = py::none(),
            py::arg("chi2_config") = py::none(), py::arg("precision") = 5,
            py::arg("min_bin_prop") = 0.05, py::arg("include_missing") = true,
            py::arg("fillna") = py::none(), py::arg("spec_values") = spec_default,
            "Rebuilds the tables of a variable list and merges them once all succeeded.");
  cb.method("plot_bivar_graph", &plot_bivar_graph, py::arg("self"), py::arg("data"),
            py::arg("group"), py::arg("dirname"), py::arg("varlist") = py::none(),
            "Writes the bivar chart files into graph_save_dir/dirname.");
  cb.build_into(m);
}

}  // namespace orvane::keeper

PYBIND11_MODULE(Odds_Keeper, m) {
  using namespace orvane::keeper;
  m.doc() = "WOE workflow: Odds_Keeper and the WOE tables of new data on stored bins.";
  m.attr("os") = br::lazy_import("os");
  m.attr("pd") = br::pandas();
  m.attr("np") = br::numpy();
  py::module_ charts = py::module_::import("Orvane.WOE.Odds_Chart_Kit");
  py::module_ odds = py::module_::import("Orvane.WOE.Odds_Kit");
  py::module_ cutkit = py::module_::import("Orvane.Core.Cutpoint_Kit");
  py::module_ utils = py::module_::import("Orvane.Core.utils");
  g_peers = new Peers{charts.attr("get_bivar_graph"), odds.attr("mapping_woe"),
                      odds.attr("woe_transform"),      cutkit.attr("run_binning"),
                      cutkit.attr("get_bin_range_list"), utils.attr("calc_woe"),
                      utils.attr("calc_iv")};
  m.attr("get_bivar_graph") = g_peers->get_bivar_graph;
  m.attr("mapping_woe") = g_peers->mapping_woe;
  m.attr("woe_transform") = g_peers->woe_transform;
  m.attr("run_binning") = g_peers->run_binning;
  m.attr("get_bin_range_list") = g_peers->get_bin_range_list;
  m.attr("calc_woe") = g_peers->calc_woe;
  m.attr("calc_iv") = g_peers->calc_iv;

  def_new_data(m);
  def_storage(m);
  def_keeper_class(m, py::list());
}
