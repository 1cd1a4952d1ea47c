// Orvane.Feature.Var_Lens: loading binds pandas, tqdm, Spread_Kit's
// proc_means_by_grp (imported relative to this module's package), logging and
// the module logger, then defines VarExtractionInsights, var_corr_filter and
// CorrelationFilter in that order. Gains_Desk, Odds_Keeper, numpy, shutil and
// statsmodels are imported by the methods that use them, when they run.
#include "var_lens.hpp"

namespace orvane::varlens {

namespace {
py::object* g_module = nullptr;
}

void set_module(py::module_& m) { g_module = new py::object(m); }
py::handle module() { return *g_module; }

py::object import_name(const char* module_name, const char* name) {
  py::module_ mod = orvane::bridge::import_module(module_name);
  if (!bridge::has_attr(mod, name)) {
    std::string where = module_name;
    if (bridge::has_attr(mod, "__file__"))
      where += " (" + bridge::py_str(mod.attr("__file__")) + ")";
    bridge::raise_import_error("cannot import name '" + std::string(name) + "' from '" + where +
                               "'");
  }
  return mod.attr(name);
}

}  // namespace orvane::varlens

PYBIND11_MODULE(Var_Lens, m) {
  using namespace orvane::varlens;
  namespace bridge = orvane::bridge;
  m.doc() =
      "变量提取与相关性分析工具包\n\n"
      "Variable extraction and correlation analysis: the variable analysis report (gains "
      "summary and IV per variable with its descriptive statistics), WOE charts, correlated "
      "variable pairs, a correlation filter that keeps the strongest variable of each "
      "correlated group, and variance inflation factors.";
  set_module(m);
  m.attr("pd") = bridge::pandas();
  m.attr("tqdm") = orvane::bridge::import_module("tqdm").attr("tqdm");
  // `from .Spread_Kit import proc_means_by_grp`, relative to this package.
  const std::string name = m.attr("__name__").cast<std::string>();
  const std::string package = name.substr(0, name.rfind('.'));
  const std::string sibling = package + ".Spread_Kit";
  m.attr("proc_means_by_grp") = import_name(sibling.c_str(), "proc_means_by_grp");
  m.attr("logging") = bridge::logging();
  m.attr("logger") = bridge::get_logger(name);
  def_insights(m);
  def_corr(m);
}
