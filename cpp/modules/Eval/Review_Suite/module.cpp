// Orvane.Eval.Review_Suite: the evaluation facade. Model_Review_Suite holds a
// scored frame, a target, a base score and challenger scores and compares
// them through Gains_Desk (performance summaries, gains tables, custom-metric
// gains, cross-risk tables) and the feature-analysis modules, fanned out over
// subsets, target labels and groups, or through the chainable pipeline.
#include "suite.hpp"

namespace py = pybind11;
namespace rs = orvane::review_suite;

PYBIND11_MODULE(Review_Suite, m) {
  rs::g_module = new py::module_(m);  // lives as long as the process, like the module
  m.doc() = "Evaluation facade: comparisons of a base score with challenger scores.";

  m.attr("pd") = py::module_::import("pandas");
  m.attr("np") = py::module_::import("numpy");
  m.attr("inspect") = py::module_::import("inspect");
  py::module_ typing = py::module_::import("typing");
  for (const char* name : {"List", "Dict", "Optional", "Callable", "Any", "Union"}) {
    m.attr(name) = typing.attr(name);
  }
  py::module_ gains = py::module_::import("Orvane.Eval.Gains_Desk");
  for (const char* name :
       {"get_perf_summary", "get_gains_table", "get_gains_table_by_cust_metrics", "cross_risk"}) {
    m.attr(name) = gains.attr(name);
  }
  m.attr("logging") = py::module_::import("logging");
  m.attr("logger") = orvane::bridge::get_logger(rs::kModuleName);

  m.attr("EvaluationPipeline") = rs::build_pipeline();
  m.attr("Utility_Functions") = rs::build_utility_functions();

  orvane::bridge::ClassBuilder suite(
      "Model_Review_Suite", rs::kModuleName, py::tuple(),
      "Compares a base score with challenger scores on one scored DataFrame.");
  rs::add_construction(suite);
  rs::add_comparisons(suite);
  rs::add_summaries(suite);
  rs::add_fanout(suite);
  rs::add_pipe(suite);
  suite.build_into(m);
}
