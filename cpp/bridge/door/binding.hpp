// Binding (*args, **kwargs) to named parameters as a Python function does,
// with Python's TypeError texts for missing, surplus, repeated or unknown
// arguments, and module functions and methods defined over such a binding
// with a Python-readable signature. Every parameter is positional-or-keyword.
#pragma once

#include "bridge/door/class_builder.hpp"
#include "bridge/runtime/signature.hpp"

#include <pybind11/pybind11.h>

#include <functional>
#include <string>
#include <vector>

namespace orvane::bridge {

namespace py = pybind11;

struct BoundParam {
  std::string name;
  py::object default_value;  // null: required
};

// The bound values of one call, looked up by parameter name.
class BoundArgs {
 public:
  BoundArgs(const std::vector<BoundParam>* params, std::vector<py::object> values)
      : params_(params), values_(std::move(values)) {}
  const py::object& operator[](const char* name) const;

 private:
  const std::vector<BoundParam>* params_;
  std::vector<py::object> values_;
};

class Binding {
 public:
  // `qualname` names the function in error texts ("FramePlus.move_column").
  Binding(std::string qualname, std::vector<BoundParam> params);
  // The value of every parameter, in declaration order (defaults filled in).
  std::vector<py::object> bind(const py::args& args, const py::kwargs& kwargs) const;
  // The same values, looked up by name.
  BoundArgs bind_named(const py::args& args, const py::kwargs& kwargs) const {
    return BoundArgs(&params_, bind(args, kwargs));
  }
  // The parameters as inspect.signature shows them.
  ParamList param_list() const;
  const std::vector<BoundParam>& params() const { return params_; }

 private:
  std::string qualname_;
  std::vector<BoundParam> params_;
};

using BoundImpl = std::function<py::object(const BoundArgs&)>;

// A module function `name` with these parameters; `roles` are applied to
// the bound values before `impl` runs (see roles.hpp).
void def_bound(py::module_& m, const char* name, std::vector<BoundParam> params, BoundImpl impl,
               const char* doc, const Roles& roles = Roles());

// A method `name` of a class being built (its first parameter, self, is added).
void method_bound(ClassBuilder& cb, const std::string& class_name, const char* name,
                  std::vector<BoundParam> params, BoundImpl impl, const char* doc,
                  const Roles& roles = Roles());

}  // namespace orvane::bridge
