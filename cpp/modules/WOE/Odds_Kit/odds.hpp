// Orvane.WOE.Odds_Kit: declarations shared by the module's sources.
// monotonic.cpp: the monotonicity tests and chart; bin_table.hpp: the per-bin
// WOE table of a binned frame (shared with Odds_Chart_Kit); transformer.cpp:
// WOETransformer and the transform functions; mapping.cpp: re-applying a
// stored mapping table; vorlex.cpp: the lower-case mapping layout;
// gains_view.cpp: the WOE view of the gains table.
#pragma once

#include "bridge/bridge.hpp"
#include "bridge/frames/frame_set.hpp"

#include <string>

namespace orvane::odds {

namespace py = pybind11;
namespace br = orvane::bridge;

inline constexpr const char* kModuleName = "Orvane.WOE.Odds_Kit";

// Functions of the landed modules, bound at load.
struct Peers {
  py::object run_binning, super_binning, get_bin_range_list, get_bin_range, calculate_slope_manual,
      calc_woe, calc_iv;
  py::object bin_codes;  // the engine's internal cut into codes (_bin_codes, kept by Cutpoint_Kit)
};
const Peers& peers();

// str(obj): the text form of a variable name (numbers included).
inline std::string name_text(py::handle obj) { return py::str(obj).cast<std::string>(); }

// A pandas DataFrame itself (no subclass) whose column labels are unique and
// flat: the frames the one-step paths read directly.
inline bool is_plain_frame(py::handle obj) {
  if (Py_TYPE(obj.ptr()) != reinterpret_cast<PyTypeObject*>(br::pandas().attr("DataFrame").ptr())) {
    return false;
  }
  py::object columns = obj.attr("columns");
  return columns.attr("is_unique").cast<bool>() && columns.attr("nlevels").cast<int>() == 1;
}

// is_monotonic as Python callers see it: (flag, direction).
py::tuple is_monotonic(py::object data, py::object column, py::object direction, py::object strict,
                       py::object handle_nan);
// The test with the defaults ("auto", not strict, "drop") on a list of values.
bool is_monotonic_values(const std::vector<double>& values);

py::object mapping_woe_single(py::object data, py::object var, py::object table, py::object suffix,
                              bool drop_bin_info);

void def_monotonic(py::module_& m);
void def_transformer(py::module_& m);
void def_mapping(py::module_& m);
void def_vorlex(py::module_& m);
void def_gains_view(py::module_& m);

}  // namespace orvane::odds
