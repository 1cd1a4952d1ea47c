// Orvane.Sample.Cohort_Divide: declarations shared by the module's sources:
// train/test splits (divider.cpp), the split-seed search (seed_search.cpp),
// row sampling and class rebalancing (sampling.cpp); module.cpp loads the
// module and holds the small helpers below.
#pragma once

#include "bridge/bridge.hpp"
#include "bridge/frames/frame_set.hpp"

#include <optional>
#include <string>
#include <vector>

namespace orvane::cohort_divide {

namespace py = pybind11;
namespace br = orvane::bridge;

inline constexpr const char* kModuleName = "Orvane.Sample.Cohort_Divide";

// The module, for the names its functions look up at call time.
void set_module(py::module_& m);
py::object mod_attr(const char* name);

py::object pd();
py::object np();
// A float or None; an int parameter (converted as int() does) or None.
py::object float_or_none(std::optional<double> v);
py::object int_or_none(const char* name, py::handle v);
// One- and two-item lists.
py::list list_of(py::object a);
py::list two(py::handle a, py::handle b);
// Up to five distinct present values of a column (a Series or an array), as
// text for a message: numbers sorted and as they print ("0", "0, 2"), anything
// else in order of appearance and quoted ("'1', '2'": text never equals a
// number); "no values" when none is present.
std::string shown_values(py::handle values);

void def_seed_search(py::module_& m);
void def_divider(py::module_& m);
void def_sampling(py::module_& m);

}  // namespace orvane::cohort_divide
