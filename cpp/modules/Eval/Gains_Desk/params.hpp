// Binding (*args, **kwargs) to named parameters as a Python function does,
// with Python's TypeError texts for missing, surplus, repeated or unknown
// arguments, and module functions and methods defined over such a binding
// with a Python-readable signature. Every parameter is positional-or-keyword.
#pragma once

#include "bridge/bridge.hpp"
#include "bridge/signature.hpp"

#include <functional>
#include <string>
#include <vector>

namespace orvane::gains_desk {

namespace py = pybind11;

struct Param {
  std::string name;
  py::object default_value;  // null: required
};

inline Param req(const char* name) { return Param{name, py::object()}; }
inline Param opt(const char* name, py::object value) { return Param{name, std::move(value)}; }

// The bound values of one call, looked up by parameter name.
class Args {
 public:
  Args(const std::vector<Param>* params, std::vector<py::object> values)
      : params_(params), values_(std::move(values)) {}
  const py::object& operator[](const char* name) const;

 private:
  const std::vector<Param>* params_;
  std::vector<py::object> values_;
};

class Signature {
 public:
  Signature(std::string qualname, std::vector<Param> params);
  Args bind(const py::args& args, const py::kwargs& kwargs) const;
  bridge::ParamList param_list() const;
  const std::string& qualname() const { return qualname_; }

 private:
  [[noreturn]] void raise(const std::string& text) const;
  std::string qualname_;
  std::vector<Param> params_;
  std::size_t required_ = 0;
};

using Impl = std::function<py::object(const Args&)>;

// A module function `name` with these parameters.
void def_bound(py::module_& m, const char* name, std::vector<Param> params, Impl impl,
               const char* doc);

// A method `name` of a class being built (its first parameter is self).
void method_bound(bridge::ClassBuilder& cb, const std::string& class_name, const char* name,
                  std::vector<Param> params, Impl impl, const char* doc);

}  // namespace orvane::gains_desk
