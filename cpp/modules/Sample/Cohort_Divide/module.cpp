// Orvane.Sample.Cohort_Divide: preparing a modelling sample. Train/test splits
// (CohortDivider), row sampling and class rebalancing of one frame
// (StratifiedSampler), undersampling of a feature matrix and its target
// (SampleBalancer), and a search over split seeds scored by the performance
// evaluator (select_sample_seed).
//
// Draws, splits and resampling are the library calls that define them
// (pandas `sample`, numpy's legacy generator, scikit-learn's
// `train_test_split`, imbalanced-learn). This file loads the module (with the
// names it imports) and holds the small helpers the other sources share.
#include "cohort.hpp"

namespace orvane::cohort_divide {

namespace {
py::module_* g_module = nullptr;
}  // namespace

void set_module(py::module_& m) {
  g_module = new py::module_(m);  // lives as long as the process, like the module
}

py::object pd() { return py::reinterpret_borrow<py::object>(br::pandas()); }
py::object np() { return py::reinterpret_borrow<py::object>(br::numpy()); }
py::object mod_attr(const char* name) { return g_module->attr(name); }

py::object float_or_none(std::optional<double> v) {
  return v ? py::object(py::float_(*v)) : py::none();
}
py::object int_or_none(const char* name, py::handle v) {
  return v.is_none() ? py::none() : py::object(br::arg_pyint(name, v));
}

py::list list_of(py::object a) {
  py::list l;
  l.append(a);
  return l;
}

py::list two(py::handle a, py::handle b) {
  py::list l;
  l.append(a);
  l.append(b);
  return l;
}

std::string shown_values(py::handle values) {
  py::object series = py::isinstance(values, pd().attr("Series"))
                          ? py::reinterpret_borrow<py::object>(values)
                          : pd().attr("Series")(np().attr("asarray")(values));
  py::object present = br::nan_as_missing(series).attr("dropna")().attr("drop_duplicates")();
  const bool numbers = br::is_numeric_series(present);
  if (numbers) present = present.attr("sort_values")();
  py::list found = present.attr("tolist")();
  if (py::len(found) == 0) return "no values";
  std::string text;
  for (std::size_t i = 0; i < py::len(found) && i < 5; ++i) {
    if (i) text += ", ";
    text += (numbers ? py::str(found[i]) : py::repr(found[i])).cast<std::string>();
  }
  if (py::len(found) > 5) text += ", ...";
  return text;
}

}  // namespace orvane::cohort_divide

PYBIND11_MODULE(Cohort_Divide, m) {
  using namespace orvane::cohort_divide;
  set_module(m);
  m.doc() = "Train/test splits, row sampling, class rebalancing and split-seed search.";

  m.attr("pd") = orvane::bridge::import_module("pandas");
  m.attr("np") = orvane::bridge::import_module("numpy");
  py::module_ typing = orvane::bridge::import_module("typing");
  for (const char* name : {"Union", "Optional", "List", "Dict", "Any", "Tuple"}) {
    m.attr(name) = typing.attr(name);
  }
  m.attr("train_test_split") =
      orvane::bridge::import_module("sklearn.model_selection").attr("train_test_split");
  m.attr("PerformanceEvaluator") =
      orvane::bridge::import_module("Orvane.Eval.Gains_Desk").attr("PerformanceEvaluator");
  m.attr("get_feature_names") =
      orvane::bridge::import_module("Orvane.Core.utils").attr("get_feature_names");

  def_seed_search(m);
  def_divider(m);
  def_sampling(m);
}
