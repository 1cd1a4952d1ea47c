// Placeholder members of the fitting side: each raises NotImplementedError
// until that side is built. Replace this file when building the side.
#include "binner.hpp"

namespace orvane::woe {

namespace {
bool add_stub(bridge::ClassBuilder& cb, std::string_view name,
              std::initializer_list<std::string_view> owned) {
  for (std::string_view n : owned) {
    if (n != name) continue;
    std::string msg = "MonotoneWOEBinner." + std::string(name) + " is not available yet";
    cb.method(std::string(name).c_str(), [msg](py::args, py::kwargs) -> py::object {
      bridge::raise(PyExc_NotImplementedError, msg);
    });
    return true;
  }
  return false;
}
}  // namespace

bool add_fitting_member(bridge::ClassBuilder& cb, std::string_view name) {
  return add_stub(cb, name,
                  {"__init__", "_split_special", "_compute_woe_single_bin", "_compute_woe_table",
                   "_compute_sv_table", "_is_monotone", "_chi2_merge_one", "_greedy_fit_one",
                   "_sort_categories", "_categorical_fit_one", "fit", "_check_fitted"});
}

void add_fitting_module_functions(py::module_&) {}

}  // namespace orvane::woe
