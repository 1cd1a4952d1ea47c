// Signatures of C++ functions as Python sees them. CPython reads a builtin
// function's `__text_signature__` from a docstring that starts with
// "name(params)\n--\n\n", so `inspect.signature` works on it as on a plain
// Python function. ParamList writes that header from the names and default
// values of a pybind11 definition (py::arg / py::arg_v), and def_function
// (door/entries.hpp) defines module functions with it.
#pragma once

#include <pybind11/pybind11.h>

#include "bridge/runtime/errors.hpp"
#include "bridge/runtime/gil.hpp"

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

}  // namespace orvane::bridge
