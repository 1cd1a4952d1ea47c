// The module's names for Python-style argument binding (bridge/door/binding.hpp):
// methods take every parameter by position or keyword.
#pragma once

#include "bridge/door/binding.hpp"

#include <utility>

namespace orvane::frameplus {

namespace py = pybind11;

using Param = bridge::BoundParam;
using Signature = bridge::Binding;

// The declared bool `inplace` takes any object and is read by its truth value
// when the call starts; an object without one (a Series) raises what its
// truth test raises, before any work.
inline constexpr const char* kInplaceRole =
    "inplace: any (declared bool: read by its truth value before any work; an object without "
    "one raises what its truth test raises)";
// The regex filters hand `case_sensitive` to pandas as it is.
inline constexpr const char* kCaseRole =
    "case_sensitive: any (passed on unchanged to pandas' str.contains as its case argument)";

// A required parameter / a parameter with a default.
inline Param required(const char* name) { return Param{name, py::object()}; }
inline Param optional(const char* name, py::object value) { return Param{name, std::move(value)}; }

}  // namespace orvane::frameplus
