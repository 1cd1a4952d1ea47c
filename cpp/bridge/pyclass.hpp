// Classes that behave as plain Python classes: made with
// type(name, bases, namespace), whose methods are C++ functions. Instances get
// an ordinary __dict__, copy.copy and pickle work by qualified name, members
// keep their definition order, and bases may be pandas DataFrame or Series.
#pragma once

#include <pybind11/pybind11.h>

#include <string>
#include <utility>

namespace orvane::bridge {

namespace py = pybind11;

class ClassBuilder {
 public:
  // `module_name` is the dotted module path the class is pickled under.
  ClassBuilder(std::string name, std::string module_name, py::tuple bases = py::tuple(),
               const char* doc = nullptr);

  // An instance method: `f` receives the instance as its first argument.
  template <class F, class... Extra>
  ClassBuilder& method(const char* name, F&& f, const Extra&... extra) {
    py::cpp_function cf(std::forward<F>(f), py::name(function_name(name)), extra...);
    return add_raw(name, as_instance_method(cf));
  }
  template <class F, class... Extra>
  ClassBuilder& static_method(const char* name, F&& f, const Extra&... extra) {
    py::cpp_function cf(std::forward<F>(f), py::name(name), extra...);
    return add_raw(name, builtin("staticmethod")(cf));
  }
  template <class F, class... Extra>
  ClassBuilder& class_method(const char* name, F&& f, const Extra&... extra) {
    py::cpp_function cf(std::forward<F>(f), py::name(name), extra...);
    return add_raw(name, builtin("classmethod")(as_instance_method(cf)));
  }
  // A read-only property: assigning it raises AttributeError.
  template <class F>
  ClassBuilder& readonly_property(const char* name, F&& getter, const char* doc = nullptr) {
    py::cpp_function cf(std::forward<F>(getter), py::name(name));
    py::object prop = doc ? builtin("property")(cf, py::none(), py::none(), py::str(doc))
                          : builtin("property")(cf);
    return add_raw(name, prop);
  }
  // Any object placed in the class namespace as it is.
  ClassBuilder& add_raw(const char* name, py::object obj);

  // Creates the class; sets __module__ and __qualname__ so pickle finds it.
  py::object build();
  // Builds and binds the class in `m` under its name.
  py::object build_into(py::module_& m);

 private:
  // pybind11 treats functions named __init__/__setstate__ as constructors of
  // its own classes; ours are plain functions, so they carry another name.
  static const char* function_name(const char* name);
  static py::object as_instance_method(const py::cpp_function& cf);
  static py::object builtin(const char* name);

  std::string name_;
  std::string module_;
  py::tuple bases_;
  py::dict ns_;
};

}  // namespace orvane::bridge
