// Members of the refinement side that are still being built: each raises
// NotImplementedError until its source lands.
#include "refine.hpp"

namespace orvane::woe::refine {

namespace {
bool pending(bridge::ClassBuilder& cb, std::string_view name,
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

bool add_dtree_member(bridge::ClassBuilder& cb, std::string_view name) {
  return pending(cb, name, {"_dtree_edges", "_monotone_merge_edges", "refine_dtree"});
}

}  // namespace orvane::woe::refine
