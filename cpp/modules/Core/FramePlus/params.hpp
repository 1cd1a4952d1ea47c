// Binding (*args, **kwargs) to named parameters the way a Python function
// does, with Python's own TypeError texts for missing, surplus, duplicated or
// unknown arguments. Methods take every parameter by position or keyword.
#pragma once

#include <pybind11/pybind11.h>

#include <string>
#include <vector>

namespace orvane::frameplus {

namespace py = pybind11;

struct Param {
  std::string name;
  py::object default_value;  // a null object marks a required parameter
};

class Signature {
 public:
  // `qualname` names the function in error texts ("FramePlus.move_column").
  Signature(std::string qualname, std::vector<Param> params);

  // The value of every parameter, in declaration order (defaults filled in).
  std::vector<py::object> bind(const py::args& args, const py::kwargs& kwargs) const;

 private:
  [[noreturn]] void raise(const std::string& text) const;
  std::string positional_count_text() const;

  std::string qualname_;
  std::vector<Param> params_;
  std::size_t required_ = 0;
};

// A required parameter / a parameter with a default.
inline Param required(const char* name) { return Param{name, py::object()}; }
inline Param optional(const char* name, py::object value) { return Param{name, std::move(value)}; }

}  // namespace orvane::frameplus
