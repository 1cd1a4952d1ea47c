// The module's names for Python-style argument binding (bridge/binding.hpp):
// functions and methods whose parameters are all positional-or-keyword.
#pragma once

#include "bridge/binding.hpp"
#include "bridge/bridge.hpp"

#include <utility>

namespace orvane::gains_desk {

namespace py = pybind11;

using Param = bridge::BoundParam;
using Args = bridge::BoundArgs;
using Impl = bridge::BoundImpl;
using bridge::def_bound;
using bridge::method_bound;

inline Param req(const char* name) { return Param{name, py::object()}; }
inline Param opt(const char* name, py::object value) { return Param{name, std::move(value)}; }

}  // namespace orvane::gains_desk
