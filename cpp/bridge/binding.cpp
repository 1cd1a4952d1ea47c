// Python-style argument binding shared by the modules whose functions take
// (*args, **kwargs) and name their parameters themselves.
#include "bridge/binding.hpp"

#include <memory>
#include <stdexcept>
#include <utility>

namespace orvane::bridge {

// A linear search by name; the slot at the same index holds the value. params_ points at the
// parameter list of the Binding, which must therefore outlive this object. A name that is not
// declared is a mistake in the C++ code, not in the Python call, hence std::logic_error and not a
// TypeError.
const py::object& BoundArgs::operator[](const char* name) const {
  for (std::size_t i = 0; i < params_->size(); ++i) {
    if ((*params_)[i].name == name) return values_[i];
  }
  throw std::logic_error(std::string("unknown parameter ") + name);
}

Binding::Binding(std::string qualname, std::vector<BoundParam> params)
    : qualname_(std::move(qualname)), params_(std::move(params)) {
  // An empty default_value marks a required parameter. A default of None is a real object, so that
  // parameter counts as optional.
  for (const BoundParam& p : params_) required_ += p.default_value ? 0 : 1;
}

// Does not return: callers go on as if their check had passed.
void Binding::raise(const std::string& text) const {
  PyErr_SetString(PyExc_TypeError, (qualname_ + "() " + text).c_str());
  throw py::error_already_set();
}

std::string Binding::positional_count_text() const {
  const std::size_t all = params_.size();
  if (required_ == all) {
    return std::to_string(all) + (all == 1 ? " positional argument" : " positional arguments");
  }
  // With three parameters of which one has a default: "from 2 to 3 positional arguments".
  return "from " + std::to_string(required_) + " to " + std::to_string(all) +
         " positional arguments";
}

// Returns one value per parameter, in declaration order, with no slot left empty. Until then an
// empty slot means "not given"; a None that was passed is an object and counts as given.
std::vector<py::object> Binding::bind(const py::args& args, const py::kwargs& kwargs) const {
  const std::size_t n_pos = args.size(), all = params_.size();
  // Must come before the copy below, which indexes values by argument position.
  if (n_pos > all) {
    raise("takes " + positional_count_text() + " but " + std::to_string(n_pos) +
          (n_pos == 1 ? " was given" : " were given"));
  }
  std::vector<py::object> values(all);
  for (std::size_t i = 0; i < n_pos; ++i) values[i] = py::reinterpret_borrow<py::object>(args[i]);
  for (auto item : kwargs) {
    const std::string key = py::str(item.first);
    std::size_t i = 0;
    while (i < all && params_[i].name != key) ++i;
    if (i == all) raise("got an unexpected keyword argument '" + key + "'");
    // Keys in kwargs are unique, so a filled slot was filled by position: f(1, a=2) where a is the
    // first parameter.
    if (values[i]) raise("got multiple values for argument '" + key + "'");
    values[i] = py::reinterpret_borrow<py::object>(item.second);
  }
  // Missing names are collected first, so that one error lists them all.
  std::vector<std::string> missing;
  for (std::size_t i = 0; i < all; ++i) {
    if (values[i]) continue;
    if (params_[i].default_value) {
      values[i] = params_[i].default_value;
    } else {
      missing.push_back("'" + params_[i].name + "'");
    }
  }
  if (!missing.empty()) {
    // Python's wording: 'a'; 'a' and 'b'; 'a', 'b', and 'c'.
    std::string names;
    for (std::size_t i = 0; i < missing.size(); ++i) {
      if (i > 0)
        names += missing.size() == 2 ? " and " : (i + 1 == missing.size() ? ", and " : ", ");
      names += missing[i];
    }
    raise("missing " + std::to_string(missing.size()) + " required positional argument" +
          (missing.size() == 1 ? "" : "s") + ": " + names);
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

// names and defaults run in parallel; a required parameter keeps its place in defaults as an empty
// object.
std::shared_ptr<Door> door_for(const std::string& qualname, const std::vector<BoundParam>& params,
                               const Roles& roles) {
  std::vector<std::string> names;
  std::vector<py::object> defaults;
  for (const BoundParam& p : params) {
    names.push_back(p.name);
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
  // The values the door bound are reused only for a complete call with nothing in c.passed;
  // otherwise the original arguments are bound again, which raises the TypeError where one is due.
  // c.values may be moved from after this.
  std::vector<py::object> values = c.complete && py::len(c.passed) == 0 ? std::move(c.values)
                                                                        : sig.bind(args, kwargs);
  // Needs values before they move into BoundArgs. When impl throws, finish is not reached.
  auto applied = door.apply(values, true);
  py::object result = impl(BoundArgs(&sig.params(), std::move(values)));
  return door.finish(std::move(applied), std::move(result));
}

}  // namespace

void def_bound(py::module_& m, const char* name, std::vector<BoundParam> params, BoundImpl impl,
               const char* doc, const Roles& roles) {
  // Reads params, so it must precede the move into Binding below.
  auto door = door_for(name, params, roles);
  record_roles(module_roles(m), name, *door);
  auto sig = std::make_shared<Binding>(name, std::move(params));
  ParamList pl = sig->param_list();
  if (doc) pl.body(doc);
  const std::string text = pl.doc(name);
  // Restores the previous docstring settings when it goes out of scope.
  py::options opts;
  opts.disable_function_signatures();
  py::cpp_function cf(
      [sig, door, impl = std::move(impl)](py::args args, py::kwargs kwargs) -> py::object {
        return run_bound(*sig, *door, impl, args, kwargs);
      },
      py::name(name), py::scope(m), py::sibling(py::getattr(m, name, py::none())),
      py::doc(text.c_str()), py::call_guard<NativeCall>());
  // Overwriting is allowed because the sibling above already chains an existing overload of this
  // name.
  m.add_object(name, cf, true);
}

void method_bound(ClassBuilder& cb, const std::string& class_name, const char* name,
                  std::vector<BoundParam> params, BoundImpl impl, const char* doc,
                  const Roles& roles) {
  // The instance arrives as args[0] and fills this slot, so counts in error messages include it,
  // as Python's do.
  params.insert(params.begin(), BoundParam{"self", py::object()});
  auto door = door_for(class_name + "." + name, params, roles);
  auto sig = std::make_shared<Binding>(class_name + "." + name, std::move(params));
  // sig is captured by copy, since another argument of this same call reads it and their order of
  // evaluation is unspecified.
  cb.method_with_signature(
      name,
      [sig, door, impl = std::move(impl)](py::args args, py::kwargs kwargs) -> py::object {
        return run_bound(*sig, *door, impl, args, kwargs);
      },
      sig->param_list(), doc, door);
}

}  // namespace orvane::bridge
