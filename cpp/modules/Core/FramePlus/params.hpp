// The module's names for Python-style argument binding (bridge/binding.hpp):
// methods take every parameter by position or keyword.
#pragma once

#include "bridge/binding.hpp"

#include <utility>

namespace orvane::frameplus {

namespace py = pybind11;

using Param = bridge::BoundParam;
using Signature = bridge::Binding;

// A required parameter / a parameter with a default.
inline Param required(const char* name) { return Param{name, py::object()}; }
inline Param optional(const char* name, py::object value) { return Param{name, std::move(value)}; }

}  // namespace orvane::frameplus
