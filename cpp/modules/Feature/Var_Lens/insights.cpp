// VarExtractionInsights: one set of binning settings; the variable analysis
// report (each variable's gains summary from Gains_Desk, the variables whose
// IV reaches the cut, joined with their descriptive statistics), the WOE
// charts through the Odds_Keeper workflow, and a folder removal helper.
#include "var_lens.hpp"

#include "bridge/paths.hpp"

namespace orvane::varlens {

namespace {
using bridge::pandas;

const char* const kReportColumns[] = {"var",        "n_all",        "n",   "ks_in_gains",
                                      "lift_in_gains", "iv",        "n_bump", "missing_rate",
                                      "min",        "mean",         "max", "n_bins"};

py::object init(py::object self, py::object data, py::object dep, py::object plot_path,
                py::object nbins, py::object equal_freq, py::object min_bin_prop,
                py::object precision, py::object chi2_method, py::object chi2_p,
                py::object init_equi_bins, py::object tree_binning, py::object include_missing,
                py::object seed, py::object missing_rate_ref, py::object spec_values) {
  self.attr("data") = data;
  self.attr("dep") = dep;
  self.attr("plot_path") = plot_path;
  self.attr("nbins") = nbins;
  self.attr("equal_freq") = equal_freq;
  self.attr("min_bin_prop") = min_bin_prop;
  self.attr("precision") = precision;
  self.attr("chi2_method") = chi2_method;
  self.attr("chi2_p") = chi2_p;
  self.attr("init_equi_bins") = init_equi_bins;
  self.attr("tree_binning") = tree_binning;
  self.attr("include_missing") = include_missing;
  self.attr("seed") = seed;
  self.attr("missing_rate_ref") = missing_rate_ref;
  self.attr("spec_values") = spec_values.is_none() ? py::object(py::list()) : spec_values;
  return py::none();
}

// A path that would delete more than the folder it names (a symbolic link,
// the working directory or a folder above it, the home folder, the root) is
// refused with ValueError before anything is deleted; any failure of the
// removal itself (missing folder, permissions, a file in use) is ignored.
py::object remove_folder(py::object file_path) {
  bridge::paths::remove_folder_tree(file_path, "file_path", bridge::paths::RemovalErrors::kIgnore);
  return py::none();
}

py::object get_var_analysis_report(py::object self, py::object data, py::object varlist,
                                   py::object dep, py::object iv_cut) {
  if (dep.is_none()) dep = self.attr("dep");
  // The cut as a number; it selects rows by a boolean mask (never a query text).
  PyObject* cut_raw = PyNumber_Float(iv_cut.ptr());
  if (!cut_raw) throw py::error_already_set();
  py::object cut = py::reinterpret_steal<py::object>(cut_raw);
  py::object get_gains_table = import_name("Orvane.Eval.Gains_Desk", "get_gains_table");
  py::handle pd = pandas();

  py::list summaries;
  for (py::handle var : module().attr("tqdm")(varlist)) {
    py::object distinct = data[var].attr("nunique")();
    if (py::int_(distinct).cast<long long>() <= 1) continue;
    try {
      py::object s = get_gains_table(
          py::arg("data") = data, py::arg("dep") = dep, py::arg("nbins") = self.attr("nbins"),
          py::arg("precision") = self.attr("precision"),
          py::arg("min_bin_prop") = self.attr("min_bin_prop"),
          py::arg("include_missing") = self.attr("include_missing"), py::arg("score") = var,
          py::arg("equal_freq") = self.attr("equal_freq"),
          py::arg("chi2_method") = self.attr("chi2_method"),
          py::arg("chi2_p") = self.attr("chi2_p"),
          py::arg("init_equi_bins") = self.attr("init_equi_bins"),
          py::arg("fillna") = self.attr("missing_rate_ref"),
          py::arg("spec_values") = self.attr("spec_values"), py::arg("retSummary") = true,
          py::arg("tree_binning") = self.attr("tree_binning"),
          py::arg("random_state") = self.attr("seed"), py::arg("ascending") = true);
      s.attr("__setitem__")("var", var);
      summaries.append(s);
    } catch (py::error_already_set& e) {
      if (!e.matches(PyExc_TypeError)) throw;
    }
  }
  py::object report = pd.attr("concat")(summaries).attr("sort_values")(
      "IV", py::arg("ascending") = false, py::arg("kind") = "stable");
  py::object kept = report[report["IV"].attr("__ge__")(cut)].attr("round")(4);
  py::list passing(kept["var"].attr("tolist")());
  py::object stats = module().attr("proc_means_by_grp")(
      data, passing, py::arg("spec_missing_value") = self.attr("missing_rate_ref"));
  if (py::len(passing) == 0) {
    bridge::log_info(module().attr("logger"),
                     "WARNING: No variable with IV >= " + bridge::py_str(iv_cut));
    py::dict rename;
    rename["index"] = "attribute";
    stats = stats.attr("rename")(py::arg("columns") = rename);
  }
  py::list stat_cols;
  for (const char* c : {"attribute", "N_ALL", "N", "MISSING_RATE", "MIN", "MEAN", "MAX"}) {
    stat_cols.append(c);
  }
  py::object joined = kept.attr("merge")(stats[stat_cols], py::arg("how") = "left",
                                         py::arg("left_on") = "var",
                                         py::arg("right_on") = "attribute");
  py::list lower;
  for (py::handle c : joined.attr("columns")) lower.append(c.attr("lower")());
  joined.attr("columns") = lower;
  py::list out_cols;
  for (const char* c : kReportColumns) out_cols.append(c);
  return joined[out_cols];
}

py::object plot_woe(py::object self, py::object data, py::object varlist, py::object plot_group,
                    py::object plot_dirname, py::object plot_path) {
  py::object root = plot_path.is_none() ? py::object(self.attr("plot_path")) : plot_path;
  py::object odds_keeper = import_name("Orvane.WOE.Odds_Keeper", "Odds_Keeper");
  py::object missing = self.attr("missing_rate_ref");
  py::object filled = data.attr("copy")();
  filled.attr("__setitem__")(varlist, filled[varlist].attr("fillna")(missing));
  // The workflow takes the same missing-value reference as the filled cells,
  // so those cells are binned as missing.
  py::object keeper = odds_keeper(py::arg("train_data") = filled, py::arg("varlist") = varlist,
                                  py::arg("dep") = self.attr("dep"),
                                  py::arg("graph_save_dir") = root,
                                  py::arg("missing_ref_value") = missing);
  py::object chi2_config = py::none();
  if (bridge::arg_bool(self.attr("chi2_method"))) {
    chi2_config = py::make_tuple(self.attr("init_equi_bins"), self.attr("chi2_p"));
  }
  py::object tree_seed = bridge::arg_bool(self.attr("tree_binning")) ? py::object(self.attr("seed"))
                                                                      : py::object(py::none());
  keeper.attr("fit")(py::arg("nbins") = self.attr("nbins"),
                     py::arg("equal_freq") = self.attr("equal_freq"),
                     py::arg("min_bin_prop") = self.attr("min_bin_prop"),
                     py::arg("precision") = self.attr("precision"),
                     py::arg("chi2_config") = chi2_config, py::arg("tree_binning_seed") = tree_seed,
                     py::arg("include_missing") = self.attr("include_missing"),
                     py::arg("spec_values") = self.attr("spec_values"));
  py::object woe = keeper.attr("transform")(py::arg("data") = filled);
  keeper.attr("plot_bivar_graph")(woe, py::arg("group") = plot_group,
                                  py::arg("dirname") = plot_dirname);
  return py::none();
}

}  // namespace

void def_insights(py::module_& m) {
  bridge::ClassBuilder cb("VarExtractionInsights", kModuleName, py::tuple(),
                          "Variable analysis with one set of binning settings: the variable "
                          "analysis report and WOE charts.");
  cb.method("__init__", &init, py::arg("self"), py::arg("data"), py::arg("dep"),
            py::arg("plot_path"), py::arg("nbins") = 10, py::arg("equal_freq") = true,
            py::arg("min_bin_prop") = 0.05, py::arg("precision") = 5,
            py::arg("chi2_method") = false, py::arg("chi2_p") = 0.9,
            py::arg("init_equi_bins") = 5000, py::arg("tree_binning") = true,
            py::arg("include_missing") = true, py::arg("seed") = 3407,
            py::arg("missing_rate_ref") = -999999, py::arg("spec_values") = py::none());
  cb.static_method("remove_folder", &remove_folder, py::arg("file_path"),
                   "Remove the folder tree at file_path; every error of the removal is ignored. "
                   "A symbolic link (also written with a trailing separator), the working "
                   "directory or a folder holding it, the home folder and the root raise "
                   "ValueError before anything is deleted.");
  cb.method("get_var_analysis_report", &get_var_analysis_report, py::arg("self"),
            py::arg("data"), py::arg("varlist"), py::arg("dep") = py::none(),
            py::arg("iv_cut") = 0.01,
            "One row per variable whose IV reaches iv_cut: gains summary and statistics, by IV.");
  cb.method("plot_woe", &plot_woe, py::arg("self"), py::arg("data"), py::arg("varlist"),
            py::arg("plot_group") = py::none(), py::arg("plot_dirname") = "var_analysis_plot",
            py::arg("plot_path") = py::none(),
            "WOE charts of the variables through the Odds_Keeper workflow, into "
            "plot_path/plot_dirname (which must exist).");
  cb.build_into(m);
}

}  // namespace orvane::varlens
