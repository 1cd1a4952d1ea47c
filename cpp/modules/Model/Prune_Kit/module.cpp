// Orvane.Model.Prune_Kit: backward elimination of boosted-model features by
// cumulative importance: one round (backward_lgbm, backward_xgbm), the
// multi-round driver and the analysis of its records.
//
// Loading imports the standard modules, numpy, pandas and matplotlib the
// module's names refer to, and switches every warning of the process off
// (warnings.filterwarnings("ignore")); LightGBM, XGBoost and Gains_Desk are
// imported by the round functions when they run. Messages go through the root
// logger.
#include "modules/Model/Prune_Kit/prune.hpp"

namespace py = pybind11;
namespace br = orvane::bridge;
namespace pk = orvane::prune_kit;

namespace orvane::prune_kit {
namespace {
py::module_* g_module = nullptr;
}
py::module_& module() { return *g_module; }
void set_module(py::module_ m) { g_module = new py::module_(std::move(m)); }
}  // namespace orvane::prune_kit

PYBIND11_MODULE(Prune_Kit, m) {
  m.doc() = "Backward elimination of LightGBM / XGBoost features by cumulative importance.";
  for (const char* name : {"os", "sys", "copy", "logging", "warnings", "functools"}) {
    m.attr(name) = orvane::bridge::import_module(name);
  }
  m.attr("OrderedDict") = orvane::bridge::import_module("collections").attr("OrderedDict");
  py::module_ typing = orvane::bridge::import_module("typing");
  for (const char* name : {"Optional", "List", "Dict", "Union", "Any", "Tuple"}) {
    m.attr(name) = typing.attr(name);
  }
  m.attr("np") = br::numpy();
  m.attr("pd") = br::pandas();
  m.attr("matplotlib") = orvane::bridge::import_module("matplotlib");
  m.attr("plt") = orvane::bridge::import_module("matplotlib.pyplot");
  m.attr("mticker") = orvane::bridge::import_module("matplotlib.ticker");
  orvane::bridge::import_module("warnings").attr("filterwarnings")("ignore");
  pk::set_module(m);
  pk::add_round_functions(m);
  pk::add_eliminator(m);
  pk::add_analyzer(m);
}
