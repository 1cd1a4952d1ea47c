// The builder of a type()-built class (pyclass.hpp) whose members are C++
// functions: each member's declared roles are registered with its door, and
// its calls go through the door, under the member's own names and a signature
// inspect reads.
#pragma once

#include <pybind11/pybind11.h>

#include "bridge/door/entries.hpp"
#include "bridge/runtime/gil.hpp"
#include "bridge/runtime/pyclass.hpp"
#include "bridge/runtime/signature.hpp"

#include <memory>
#include <optional>
#include <string>
#include <utility>

namespace orvane::bridge {

namespace py = pybind11;

class ClassBuilder {
 public:
  // `module_name` is the dotted module path the class is pickled under.
  ClassBuilder(std::string name, std::string module_name, py::tuple bases = py::tuple(),
               const char* doc = nullptr);

  // Every function member carries a docstring "name(params)\n--\n\n<doc>"
  // made from its py::arg / py::arg_v extras (names and default values) and
  // its py::doc, so inspect.signature reads it like a Python function's.

  // An instance method: `f` receives the instance as its first argument.
  template <class F, class... Extra>
  ClassBuilder& method(const char* name, F&& f, const Extra&... extra) {
    ParamList params = ParamList::of<F>(extra...);
    remember_init(name, params);
    py::cpp_function cf = make_function(function_name(name), params, std::forward<F>(f), extra...);
    return add_raw(name,
                   shown(name, guarded(name, cf, params, door_of(name_ + "." + name, extra...))));
  }
  // An instance method whose parameters (self first) are given as `params`,
  // for a function that binds its own arguments from *args/**kwargs.
  // `door` records (and, for a function that does not apply it itself, may
  // apply) the roles of its parameters.
  template <class F>
  ClassBuilder& method_with_signature(const char* name, F&& f, ParamList params,
                                      const char* doc = nullptr,
                                      std::shared_ptr<Door> door = nullptr) {
    if (doc) params.body(doc);
    remember_init(name, params);
    py::cpp_function cf = make_function(function_name(name), params, std::forward<F>(f));
    if (door) record(name, door);
    return add_raw(name, shown(name, cf));
  }
  template <class F, class... Extra>
  ClassBuilder& static_method(const char* name, F&& f, const Extra&... extra) {
    ParamList params = ParamList::of<F>(extra...);
    py::cpp_function cf = make_function(name, params, std::forward<F>(f), extra...);
    return add_raw(
        name, builtin("staticmethod")(
                  shown(name, guarded(name, cf, params, door_of(name_ + "." + name, extra...)))));
  }
  template <class F, class... Extra>
  ClassBuilder& class_method(const char* name, F&& f, const Extra&... extra) {
    ParamList params = ParamList::of<F>(extra...);
    py::cpp_function cf = make_function(name, params, std::forward<F>(f), extra...);
    return add_raw(
        name, builtin("classmethod")(
                  shown(name, guarded(name, cf, params, door_of(name_ + "." + name, extra...)))));
  }
  // A read-only property: assigning it raises AttributeError.
  template <class F>
  ClassBuilder& readonly_property(const char* name, F&& getter, const char* doc = nullptr) {
    ParamList params;
    params.add("self");
    py::cpp_function cf = make_function(name, params, std::forward<F>(getter));
    py::object prop = doc ? builtin("property")(cf, py::none(), py::none(), py::str(doc))
                          : builtin("property")(cf);
    return add_raw(name, prop);
  }
  // Any object placed in the class namespace as it is.
  ClassBuilder& add_raw(const char* name, py::object obj);

  // Creates the class; sets __module__ and __qualname__ so pickle finds it,
  // and gives the class the signature of its __init__ (without self), so
  // inspect.signature(cls) reads it too.
  py::object build();
  // Builds and binds the class in `m` under its name.
  py::object build_into(py::module_& m);

 private:
  // pybind11 treats functions named __init__/__setstate__ as constructors of
  // its own classes; ours are plain functions, so the inner function carries
  // another name (the member shows its own, see shown()).
  static const char* function_name(const char* name);
  // The C++ function `f` named `fname`, its docstring written by `params`
  // (pybind11's own signature line left out).
  template <class F, class... Extra>
  static py::cpp_function make_function(const char* fname, const ParamList& params, F&& f,
                                        const Extra&... extra) {
    const std::string doc = params.doc(fname);
    py::options opts;
    opts.disable_function_signatures();
    return py::cpp_function(std::forward<F>(f), py::name(fname), extra..., py::doc(doc.c_str()),
                            py::call_guard<NativeCall>());
  }
  void remember_init(const char* name, const ParamList& params);
  // Registers the door of member `name` (the door's registry, roles.hpp);
  // with roles declared, puts `cf` behind it.
  py::object guarded(const char* name, py::object cf, const ParamList& params,
                     std::shared_ptr<Door> door);
  void record(const char* name, std::shared_ptr<Door> door);
  // `f` under the member's own names: `name` (never pybind11's stand-in
  // for __init__), "<Class>.<name>" and the class's module.
  py::object shown(const char* name, py::object f) const;
  static py::object builtin(const char* name);

  std::string name_;
  std::string module_;
  py::tuple bases_;
  py::dict ns_;
  std::optional<ParamList> init_params_;
};

}  // namespace orvane::bridge
