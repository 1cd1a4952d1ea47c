// Signatures of C++ functions as Python sees them. CPython reads a builtin
// function's `__text_signature__` from a docstring that starts with
// "name(params)\n--\n\n", so `inspect.signature` works on it as on a plain
// Python function. ParamList writes that header from the names and default
// values of a pybind11 definition (py::arg / py::arg_v), and def_function
// defines module functions with it.
#pragma once

#include <pybind11/pybind11.h>

#include "bridge/runtime/errors.hpp"
#include "bridge/runtime/gil.hpp"
#include "bridge/door/roles.hpp"

#include <memory>

#include <string>
#include <type_traits>
#include <utility>
#include <vector>

namespace orvane::bridge {

namespace py = pybind11;

namespace detail {
// Whether a callable takes py::args / py::kwargs, and how many parameters.
template <class Sig>
struct call_shape;
template <class R, class... A>
struct call_shape<R(A...)> {
  static constexpr bool has_args = (std::is_same_v<std::decay_t<A>, py::args> || ...);
  static constexpr bool has_kwargs = (std::is_same_v<std::decay_t<A>, py::kwargs> || ...);
  static constexpr std::size_t arity = sizeof...(A);
};
template <class R, class... A>
struct call_shape<R(A...) noexcept> : call_shape<R(A...)> {};
template <class F>
using call_shape_of = call_shape<py::detail::function_signature_t<std::remove_cvref_t<F>>>;
}  // namespace detail

class ParamList {
 public:
  // A parameter without a default.
  ParamList& add(std::string name);
  // A parameter with a default, written as the default's repr.
  ParamList& add(std::string name, py::handle default_value);
  // "*" (keyword-only parameters follow) or "/" (the ones before are positional-only).
  ParamList& marker(const char* m);
  ParamList& var_args(const char* name = "args");
  ParamList& var_kwargs(const char* name = "kwargs");
  // The docstring body after the signature header.
  ParamList& body(std::string text);

  // Reads one extra of a pybind11 definition: py::arg / py::arg_v give names
  // and defaults, py::doc or a C string the docstring body, py::kw_only and
  // py::pos_only the markers; any other extra is not part of the signature.
  template <class T>
  ParamList& fold(const T& extra) {
    using U = std::decay_t<T>;
    if constexpr (std::is_same_v<U, py::arg_v>) {
      add(extra.name, extra.value);
    } else if constexpr (std::is_same_v<U, py::arg>) {
      add(extra.name);
    } else if constexpr (std::is_same_v<U, py::doc>) {
      if (extra.value) body(extra.value);
    } else if constexpr (std::is_array_v<T>) {
      body(extra);  // a string literal
    } else if constexpr (std::is_same_v<U, const char*> || std::is_same_v<U, char*>) {
      if (extra != nullptr) body(extra);
    } else if constexpr (std::is_same_v<U, py::kw_only>) {
      marker("*");
    } else if constexpr (std::is_same_v<U, py::pos_only>) {
      marker("/");
    }
    return *this;
  }

  // The parameter list of `F` with the names and defaults of `extra`: a
  // callable without named arguments gets pybind11's names (arg0, arg1, ...),
  // and py::args / py::kwargs become *args / **kwargs.
  template <class F, class... Extra>
  static ParamList of(const Extra&... extra) {
    using shape = detail::call_shape_of<F>;
    ParamList pl;
    (pl.fold(extra), ...);
    if (pl.named_ == 0) {
      const std::size_t n = shape::arity - shape::has_args - shape::has_kwargs;
      for (std::size_t i = 0; i < n; ++i) pl.add("arg" + std::to_string(i));
    }
    if (shape::has_args) pl.var_args();
    if (shape::has_kwargs) pl.var_kwargs();
    return pl;
  }

  // How many parameters it names (variadics and markers aside).
  std::size_t named() const { return named_; }
  // The list without its first parameter: a method's, seen from its class.
  ParamList without_first() const;

  // "(a, b=1, *args)": the parameters as a Python `def` writes them.
  std::string text() const;
  // "name(a, b=1)\n--\n\n" followed by the body: the docstring CPython turns
  // into `__text_signature__` of a builtin named `name`, and `__doc__`.
  std::string doc(const char* name) const;

 private:
  struct Param {
    std::string name;      // with its "*"/"**" prefix for variadics; a marker otherwise
    std::string default_;  // Python text of the default value; empty: none
    bool had_default = false;
  };
  std::vector<Param> params_;
  std::string body_;
  std::size_t named_ = 0;
};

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

// `func` (a native function) as the package shows it: its __name__ `name`,
// __qualname__ `qualname` ("Class.method") and __module__ `module`, with the
// docstring and signature of `func`; found on a class, it binds to an
// instance as a Python function does (so it needs no instancemethod).
py::object entry_function(py::object func, const std::string& name, const std::string& qualname,
                          const std::string& module);

// A pybind11 definition's earlier function of the same name, for py::sibling
// (an entry shown under the package's names is no sibling pybind11 reads).
inline py::object sibling_of(py::handle scope, const char* name) {
  py::object prev = getattr_or(scope, name, py::none());
  return PyCFunction_Check(prev.ptr()) ? prev : py::none();
}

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

// Functions a module keeps for the package's own use (another module's fast
// path, a program the package runs) out of its namespace, which holds only
// what the module is meant to bind. Every extension module links its own copy
// of the bridge, so the one registry of the process lives in pybind11's data
// shared by the modules of one build, by (module, name). Written while the
// keeping module loads, read afterwards.
void keep_entry(const std::string& module, const std::string& name, py::object fn);
// The function `module` keeps under `name`; imports `module` first (its load
// keeps it). KeyError when the module keeps no such function.
py::object kept_entry(const std::string& module, const std::string& name);

// Defines `name` as def_function does, kept by keep_entry instead of bound in `m`.
template <class F, class... Extra>
py::object keep_function(py::module_& m, const char* name, F&& f, const Extra&... extra) {
  py::object entry = module_function(m, name, std::forward<F>(f), extra...);
  keep_entry(py::str(m.attr("__name__")), name, entry);
  return entry;
}

}  // namespace orvane::bridge
