// Orvane.Eval.Gains_Desk: module set-up. Loading imports pandas and numpy,
// binds load_model, calc_iv and calc_woe from utils, super_binning and
// get_bin_range_list from Cutpoint_Kit and evaluate_performance from
// score_curves (which takes get_gains_table from here only when it runs),
// then defines the public names. The module makes no logger.
#include "perf.hpp"

namespace orvane::gains_desk {

namespace bridge = orvane::bridge;

namespace {
py::module_* g_module = nullptr;
}

py::module_& module() { return *g_module; }

py::object module_attr(const char* name) { return g_module->attr(name); }

namespace {
// `from <module> import <name>`: a missing name is an ImportError.
py::object import_from(const char* module_name, const char* name) {
  py::module_ mod = orvane::bridge::import_module(module_name);
  if (!bridge::has_attr(mod, name)) {
    bridge::raise_import_error(std::string("cannot import name '") + name + "' from '" +
                               module_name + "'");
  }
  return mod.attr(name);
}
}  // namespace

}  // namespace orvane::gains_desk

PYBIND11_MODULE(Gains_Desk, m) {
  using namespace orvane::gains_desk;
  namespace bridge = orvane::bridge;
  m.doc() = "Gains tables, tie rates and performance summaries of scores.";
  g_module = new py::module_(m);
  m.attr("pd") = bridge::pandas();
  m.attr("np") = bridge::numpy();
  for (const char* name : {"load_model", "calc_iv", "calc_woe"}) {
    m.attr(name) = import_from("Orvane.Core.utils", name);
  }
  for (const char* name : {"super_binning", "get_bin_range_list"}) {
    m.attr(name) = import_from("Orvane.Core.Cutpoint_Kit", name);
  }
  m.attr("evaluate_performance") = import_from("Orvane.Eval.score_curves", "evaluate_performance");
  // The engine's coded entry is internal: not a name of this module or the engine's.
  remember_binning_entries(m.attr("super_binning"),
                           bridge::kept_entry("Orvane.Core.Cutpoint_Kit", "_bin_codes"));

  remember_woe_functions(m.attr("calc_woe"), m.attr("calc_iv"));

  def_tables(m);
  def_custom(m);
  def_cross(m);
  def_perf(m);
  def_calculator(m);
  def_evaluator(m);
}
