// Placeholder members of the report side (export, charts): each raises
// NotImplementedError until that side is built.
#include "binner.hpp"

namespace orvane::woe {

namespace {
// Static members are placed as static methods so they are callable on the
// class without an instance, as the finished members will be.
bool add_stub(bridge::ClassBuilder& cb, std::string_view name,
              std::initializer_list<std::string_view> owned, bool is_static = false) {
  for (std::string_view n : owned) {
    if (n != name) continue;
    std::string msg = "MonotoneWOEBinner." + std::string(name) + " is not available yet";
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

bool add_report_member(bridge::ClassBuilder& cb, std::string_view name) {
  return add_stub(cb, name, {"_cat_to_bin_map"}, true) ||
         add_stub(cb, name,
                  {"_split_special_for_plot", "_assign_normal_bins",
                   "export_woe_report", "_render_woe_chart", "plot_woe_graph",
                   "_plot_feat_small_multiples"});
}

}  // namespace orvane::woe
