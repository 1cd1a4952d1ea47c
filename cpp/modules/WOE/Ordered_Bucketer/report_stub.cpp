// Placeholder members of the report side: each raises NotImplementedError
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

bool add_report_member(bridge::ClassBuilder& cb, std::string_view name) {
  return add_stub(cb, name,
                  {"_cat_to_bin_map", "_split_special_for_plot", "_assign_normal_bins",
                   "export_woe_report", "_render_woe_chart", "plot_woe_graph",
                   "_plot_feat_small_multiples"});
}

}  // namespace orvane::woe
