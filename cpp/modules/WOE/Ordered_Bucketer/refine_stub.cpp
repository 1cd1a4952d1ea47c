// Placeholder members of the refine side: each raises NotImplementedError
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

bool add_refine_member(bridge::ClassBuilder& cb, std::string_view name) {
  return add_stub(cb, name,
                  {"refine_chi2", "_dtree_edges", "_monotone_merge_edges", "refine_dtree",
                   "_cluster_cate_one", "refine_cate", "_bin_label", "get_final_bins",
                   "get_bin_edges", "load_woe_bins", "_make_bin_labels", "_reconstruct_edges",
                   "_looks_like_interval", "_infer_cat_value", "apply_woe", "iv_summary",
                   "__repr__"});
}

void add_refine_module_functions(py::module_&) {}

}  // namespace orvane::woe
