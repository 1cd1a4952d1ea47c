// A Python list of str made from C++ string literals: column names, keys and
// labels written out in a module's source.
#pragma once

#include <pybind11/pybind11.h>

#include <initializer_list>

namespace orvane::bridge {

inline pybind11::list str_list(std::initializer_list<const char*> items) {
  pybind11::list out;
  for (const char* s : items) out.append(pybind11::str(s));
  return out;
}

}  // namespace orvane::bridge
