// Orvane.Core.Cutpoint_Kit: module set-up. Loading makes the module logger,
// imports pandas, numpy and scipy.stats' chi-square pieces, applies the
// process-wide pandas and logging settings, then defines the public names in
// their fixed order, each empty-list default of `spec_values` a list of its own.
#include "cutkit.hpp"

namespace orvane::cutkit {

namespace {
py::object* g_logger = nullptr;
}

py::handle logger() { return *g_logger; }

void def_get_max_nbins(py::module_& m);
void def_tree(py::module_& m, py::list spec_default);
void def_numvar_class(py::module_& m);
void def_cre_pvt(py::module_& m);
void def_merge_bins(py::module_& m);
void def_observed_laplace(py::module_& m);
void def_cat_2_list(py::module_& m);
void def_get_bin_range(py::module_& m);
void def_get_bin_range_list(py::module_& m);
void def_chi2_auto_binning(py::module_& m);
void def_quick_binning(py::module_& m, py::list spec_default);
void def_binning_class(py::module_& m, py::list spec_default);
void def_chi2_binning(py::module_& m, py::list spec_default);
void def_run_binning(py::module_& m, py::list spec_default);
void def_super_binning(py::module_& m, py::list spec_default);

}  // namespace orvane::cutkit

PYBIND11_MODULE(Cutpoint_Kit, m) {
  using namespace orvane::cutkit;
  namespace bridge = orvane::bridge;
  m.doc() = "Binning engine: cut points, interval labels and chi-square merging.";
  g_logger = new py::object(bridge::get_logger(m.attr("__name__").cast<std::string>()));
  m.attr("logger") = *g_logger;
  m.attr("pd") = bridge::pandas();
  m.attr("np") = bridge::numpy();
  py::module_ stats = orvane::bridge::import_module("scipy.stats");
  m.attr("chi2_contingency") = stats.attr("chi2_contingency");
  m.attr("chi2") = stats.attr("chi2");
  bridge::apply_pandas_load_effects();

  def_get_max_nbins(m);
  def_tree(m, py::list());
  def_numvar_class(m);
  def_cre_pvt(m);
  def_merge_bins(m);
  def_observed_laplace(m);
  def_cat_2_list(m);
  def_get_bin_range(m);
  def_get_bin_range_list(m);
  def_chi2_auto_binning(m);
  def_quick_binning(m, py::list());
  def_binning_class(m, py::list());
  def_chi2_binning(m, py::list());
  def_run_binning(m, py::list());
  def_super_binning(m, py::list());
  def_bin_codes(m);
}
