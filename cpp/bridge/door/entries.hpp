// Module functions as the package defines them: every entry's declared roles
// (roles.hpp) read from its extras beside its py::arg, its door registered,
// and each call let through the door before the C++ function runs, under the
// names and Python-readable signature that signature.hpp writes.
#pragma once

#include <pybind11/pybind11.h>

#include "bridge/door/roles.hpp"
#include "bridge/runtime/gil.hpp"
#include "bridge/runtime/signature.hpp"

#include <memory>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

namespace orvane::bridge {

namespace py = pybind11;

namespace detail {
// The parameter names and defaults of a definition's py::arg / py::arg_v
// extras, and its declared roles.
struct DeclaredParams {
  std::vector<std::string> names;
  std::vector<py::object> defaults;  // null: required
  const Roles* roles = nullptr;
};
template <class T>
void collect_param(DeclaredParams& d, const T& extra) {
  using U = std::decay_t<T>;
  if constexpr (std::is_same_v<U, py::arg_v>) {
    d.names.emplace_back(extra.name);
    d.defaults.push_back(extra.value);
  } else if constexpr (std::is_same_v<U, py::arg>) {
    d.names.emplace_back(extra.name);
    d.defaults.emplace_back();
  } else if constexpr (std::is_same_v<U, Roles>) {
    d.roles = &extra;
  }
}
template <class... Extra>
DeclaredParams declared_params(const Extra&... extra) {
  DeclaredParams d;
  (collect_param(d, extra), ...);
  return d;
}
}  // namespace detail

// The door of an entry named `qualname` from its extras; with no roles
// declared, a door that only records the parameters (and applies nothing).
template <class... Extra>
std::shared_ptr<Door> door_of(const std::string& qualname, const Extra&... extra) {
  detail::DeclaredParams d = detail::declared_params(extra...);
  static const Roles kNone;
  return std::make_shared<Door>(qualname, std::move(d.names), std::move(d.defaults),
                                d.roles ? *d.roles : kNone);
}

// `inner` behind `door`: a function taking any call, which applies the roles
// and calls `inner` (the same name, docstring and exit-gate guard).
py::object through_door(std::shared_ptr<Door> door, py::object inner, const char* name,
                        const std::string& doc, py::handle scope);

// The module function `name` as def_function defines it, not yet bound.
template <class F, class... Extra>
py::object module_function(py::module_& m, const char* name, F&& f, const Extra&... extra) {
  const ParamList params = ParamList::of<F>(extra...);
  const std::string doc = params.doc(name);
  auto door = door_of(name, extra...);
  py::options opts;
  opts.disable_function_signatures();
  py::cpp_function cf(std::forward<F>(f), py::name(name), py::scope(m),
                      py::sibling(sibling_of(m, name)), extra..., py::doc(doc.c_str()),
                      py::call_guard<NativeCall>());
  // Every call goes through the door, which words a call the parameters
  // cannot take as Python does (with every parameter named).
  py::object inner = door->size() == params.named() ? through_door(door, cf, name, doc, m)
                                                    : py::object(cf);
  record_roles(m, name, door);
  return entry_function(inner, name, name, py::str(m.attr("__name__")));
}

// Defines the module function `name` like module_::def, with a docstring that
// gives it a Python-readable signature. The roles among `extra` are applied
// by the door before `f` runs, and the door is registered (roles.hpp).
template <class F, class... Extra>
py::object def_function(py::module_& m, const char* name, F&& f, const Extra&... extra) {
  py::object entry = module_function(m, name, std::forward<F>(f), extra...);
  m.add_object(name, entry, true /* overwrite */);
  return entry;
}

// Defines `name` as def_function does, kept by keep_entry instead of bound in `m`.
template <class F, class... Extra>
py::object keep_function(py::module_& m, const char* name, F&& f, const Extra&... extra) {
  py::object entry = module_function(m, name, std::forward<F>(f), extra...);
  keep_entry(py::str(m.attr("__name__")), name, entry);
  return entry;
}

}  // namespace orvane::bridge
