// Orvane.Feature.Drift_Kit: population stability index of variables between
// two datasets, between the groups of one dataset and a benchmark, and for
// variable lists and groups. Loading imports numpy, pandas, the typing names,
// tqdm and Cutpoint_Kit's quick_binning (with Cutpoint_Kit's own load effects)
// as module attributes, then defines the class and functions in their order.
#include "drift.hpp"

PYBIND11_MODULE(Drift_Kit, m) {
  using namespace orvane::drift;
  namespace bridge = orvane::bridge;
  m.doc() = "Population stability index (PSI) of variables between datasets and groups.";
  m.attr("np") = bridge::numpy();
  m.attr("pd") = bridge::pandas();
  py::module_ typing = orvane::bridge::import_module("typing");
  for (const char* name : {"Union", "List", "Dict", "Optional", "Tuple", "Callable", "Any"}) {
    m.attr(name) = typing.attr(name);
  }
  m.attr("tqdm") = orvane::bridge::import_module("tqdm").attr("tqdm");
  m.attr("quick_binning") =
      orvane::bridge::import_module("Orvane.Core.Cutpoint_Kit").attr("quick_binning");
  set_module(m);

  def_calculator(m);
  def_single(m);
  def_within(m);
  def_multi(m);
}
