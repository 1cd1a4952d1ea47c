// type()-built classes with C++ methods.
#include "bridge/pyclass.hpp"

#include "bridge/libs.hpp"

#include <string_view>

namespace orvane::bridge {

ClassBuilder::ClassBuilder(std::string name, std::string module_name, py::tuple bases,
                           const char* doc)
    : name_(std::move(name)), module_(std::move(module_name)), bases_(std::move(bases)) {
  // The body reads the members because the parameters have already been moved from.
  ns_["__module__"] = py::str(module_);
  ns_["__qualname__"] = py::str(name_);
  if (doc) ns_["__doc__"] = py::str(doc);
}

ClassBuilder& ClassBuilder::add_raw(const char* name, py::object obj) {
  // Adding a name twice keeps the later object in the earlier one's position.
  ns_[py::str(name)] = std::move(obj);
  return *this;
}

const char* ClassBuilder::function_name(const char* name) {
  std::string_view n(name);
  // Only the function's own name changes: method() still stores it under "__init__", where Python
  // looks it up.
  if (n == "__init__") return "__init_instance__";
  if (n == "__setstate__") return "__set_state__";
  return name;
}

py::object ClassBuilder::as_instance_method(const py::cpp_function& cf) {
  // A builtin function is not a descriptor; instancemethod makes it bind to
  // the instance like a Python function does.
  PyObject* m = PyInstanceMethod_New(cf.ptr());
  if (!m) throw py::error_already_set();
  // The call returned a new reference, so it is stolen; borrowing would leak it.
  return py::reinterpret_steal<py::object>(m);
}

py::object ClassBuilder::builtin(const char* name) {
  return builtins().attr(name);
}

py::object ClassBuilder::build() {
  py::object type = builtins().attr("type");
  py::tuple bases = bases_.empty() ? py::make_tuple(builtins().attr("object")) : bases_;
  // type() copies the namespace, so members added after this do not reach the class, and a second
  // build() makes a distinct class.
  return type(py::str(name_), bases, ns_);
}

py::object ClassBuilder::build_into(py::module_& m) {
  py::object cls = build();
  // Pickle looks the class up through module_, so that path must lead to this binding.
  m.attr(name_.c_str()) = cls;
  return cls;
}

}  // namespace orvane::bridge
