// Temporary placeholders for the fitting members still being built.
#include "fitting.hpp"

namespace orvane::woe::fitting {

namespace {
// Registers a member on cb only when name is in owned, and returns whether it did; for other names
// cb stays untouched. The registered member accepts whatever arguments it is called with and
// raises NotImplementedError, so the failure comes at the call, not while the class is built.
bool stub(bridge::ClassBuilder& cb, std::string_view name,
          std::initializer_list<std::string_view> owned, bool is_static = false) {
  for (std::string_view n : owned) {
    if (n != name) continue;
    std::string msg = "MonotoneWOEBinner." + std::string(name) + " is not available yet";
    // msg is captured by value because the callable outlives this call and the characters name
    // views.
    auto f = [msg](py::args, py::kwargs) -> py::object {
      bridge::raise(PyExc_NotImplementedError, msg);
    };
    if (is_static) {
      cb.static_method(std::string(name).c_str(), f);
    } else {
      cb.method(std::string(name).c_str(), f);
    }
    return true;
  }
  return false;
}
}  // namespace

bool add_chi2_member(bridge::ClassBuilder& cb, std::string_view name) {
  return stub(cb, name, {"_chi2_merge_one"});
}
bool add_categorical_member(bridge::ClassBuilder& cb, std::string_view name) {
  // Only _sort_categories is registered as static; || stops after a match, so one name registers
  // one member.
  return stub(cb, name, {"_sort_categories"}, true) || stub(cb, name, {"_categorical_fit_one"});
}
bool add_greedy_member(bridge::ClassBuilder& cb, std::string_view name) {
  return stub(cb, name, {"_greedy_fit_one"});
}
bool add_driver_member(bridge::ClassBuilder& cb, std::string_view name) {
  return stub(cb, name, {"fit"});
}
void add_driver_module_functions(py::module_&) {}

}  // namespace orvane::woe::fitting
