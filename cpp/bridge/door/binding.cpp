// Python-style argument binding shared by the modules whose functions take
// (*args, **kwargs) and name their parameters themselves.
#include "bridge/door/binding.hpp"

#include "bridge/runtime/errors.hpp"

#include <memory>
#include <stdexcept>
#include <utility>

namespace orvane::bridge {

// Fits Python's *args and **kwargs to declared parameters and runs a C++ implementation on the
// result. Functions and methods are each registered with a Door and a Binding made from one
// parameter list and kept alive by the callable. A call is bound by the Binding alone when the
// door is inactive; otherwise the door binds, checks and runs it. The implementation reads values
// by name through BoundArgs, which only points at the Binding's parameters and so must not outlive
// it.
const py::object& BoundArgs::operator[](const char* name) const {
  for (std::size_t i = 0; i < params_->size(); ++i) {
    if ((*params_)[i].name == name) return values_[i];
  }
  // Reached when C++ code asks for a name it never declared, not through a caller's wrong
  // argument.
  throw std::logic_error(std::string("unknown parameter ") + name);
}

Binding::Binding(std::string qualname, std::vector<BoundParam> params)
    : qualname_(std::move(qualname)), params_(std::move(params)) {}

std::vector<py::object> Binding::bind(const py::args& args, const py::kwargs& kwargs) const {
  const std::size_t n_pos = args.size(), all = params_.size();
  // A null entry means not given yet, which keeps it apart from an explicit None.
  std::vector<py::object> values(all);
  for (std::size_t i = 0; i < n_pos && i < all; ++i)
    values[i] = py::reinterpret_borrow<py::object>(args[i]);
  std::vector<std::string> keywords;
  // A misfit is only noted here, so that the final message can be built from all the keywords and
  // parameters.
  bool fits = n_pos <= all;
  for (auto item : kwargs) {
    keywords.push_back(py::str(item.first));
    std::size_t i = 0;
    while (i < all && params_[i].name != keywords.back()) ++i;
    // Either no parameter has this name or it already has a value: for parameters (a, b), the call
    // f(1, a=2) finds a filled by position.
    if (i == all || values[i]) {
      fits = false;
      continue;
    }
    values[i] = py::reinterpret_borrow<py::object>(item.second);
  }
  std::vector<std::string> names;
  std::vector<bool> required;
  for (std::size_t i = 0; i < all; ++i) {
    names.push_back(params_[i].name);
    required.push_back(!params_[i].default_value);
    if (values[i]) continue;
    // The default object itself is handed out, not a copy, so a mutable default is shared between
    // calls as in Python.
    if (params_[i].default_value) values[i] = params_[i].default_value;
    else fits = false;
  }
  if (!fits) {
    // Python's own text for a call the parameters cannot take
    raise_type_error(call_mismatch(qualname_, names, required, n_pos, keywords, false, false));
  }
  return values;
}

ParamList Binding::param_list() const {
  ParamList pl;
  for (const BoundParam& p : params_) {
    if (p.default_value) {
      pl.add(p.name, p.default_value);
    } else {
      pl.add(p.name);
    }
  }
  return pl;
}

namespace {

std::shared_ptr<Door> door_for(const std::string& qualname, const std::vector<BoundParam>& params,
                               const Roles& roles) {
  std::vector<std::string> names;
  std::vector<py::object> defaults;
  for (const BoundParam& p : params) {
    names.push_back(p.name);
    // Null defaults are passed on too, keeping both lists the same length and marking the required
    // parameters.
    defaults.push_back(p.default_value);
  }
  return std::make_shared<Door>(qualname, std::move(names), std::move(defaults), roles);
}

// Binds a call, applies the door's roles, runs `impl` and writes back what it
// wrote into inout frames.
py::object run_bound(const Binding& sig, const Door& door, const BoundImpl& impl,
                     const py::args& args, const py::kwargs& kwargs) {
  if (!door.active()) return impl(BoundArgs(&sig.params(), sig.bind(args, kwargs)));
  // The door's checks come before a missing or unknown argument is reported.
  Door::Call c = door.bind(args, kwargs);
  door.check(c.values, c.given);
  // The door's bind only records a mismatch, which lets its checks run first on the values that
  // were given.
  if (!c.complete) raise_type_error(c.mismatch);
  std::vector<py::object> values = std::move(c.values);
  // (the values move to the entry: run() reads them only before it calls it)
  return door.run(values, true, [&] { return impl(BoundArgs(&sig.params(), std::move(values))); });
}

}  // namespace

void def_bound(py::module_& m, const char* name, std::vector<BoundParam> params, BoundImpl impl,
               const char* doc, const Roles& roles) {
  // The door has to be built first, since params is moved into the Binding two lines below.
  auto door = door_for(name, params, roles);
  record_roles(m, name, door);
  auto sig = std::make_shared<Binding>(name, std::move(params));
  ParamList pl = sig->param_list();
  if (doc) pl.body(doc);
  const std::string text = pl.doc(name);
  py::options opts;
  // Without this pybind11 would put its own (*args, **kwargs) signature into the docstring, which
  // already has the real parameters.
  opts.disable_function_signatures();
  py::cpp_function cf(
      [sig, door, impl = std::move(impl)](py::args args, py::kwargs kwargs) -> py::object {
        return run_bound(*sig, *door, impl, args, kwargs);
      },
      py::name(name), py::scope(m), py::sibling(sibling_of(m, name)), py::doc(text.c_str()),
      py::call_guard<NativeCall>());
  // The module gets what entry_function returns, not cf itself; the final true lets it replace an
  // attribute of the same name.
  m.add_object(name, entry_function(cf, name, name, py::str(m.attr("__name__"))), true);
}

void method_bound(ClassBuilder& cb, const std::string& class_name, const char* name,
                  std::vector<BoundParam> params, BoundImpl impl, const char* doc,
                  const Roles& roles) {
  // Added before the door and the Binding are built so that both count self as position 0, where
  // the instance arrives in args.
  params.insert(params.begin(), BoundParam{"self", py::object()});
  auto door = door_for(class_name + "." + name, params, roles);
  auto sig = std::make_shared<Binding>(class_name + "." + name, std::move(params));
  // The lambda copies sig rather than moving it, because param_list() is called on it in the same
  // argument list, whose evaluation order is not fixed.
  cb.method_with_signature(
      name,
      [sig, door, impl = std::move(impl)](py::args args, py::kwargs kwargs) -> py::object {
        return run_bound(*sig, *door, impl, args, kwargs);
      },
      sig->param_list(), doc, door);
}

}  // namespace orvane::bridge
