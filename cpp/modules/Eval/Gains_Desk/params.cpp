// Python-style argument binding for the functions and methods of Gains_Desk.
#include "params.hpp"

#include <memory>
#include <utility>

namespace orvane::gains_desk {

// Looks the name up by a linear scan, relying on values_ running parallel to params_. A name that
// was never declared throws std::logic_error rather than the TypeError a bad call gets, because
// here the C++ body, not the caller, named it.
const py::object& Args::operator[](const char* name) const {
  for (std::size_t i = 0; i < params_->size(); ++i) {
    if ((*params_)[i].name == name) return values_[i];
  }
  throw std::logic_error(std::string("unknown parameter ") + name);
}

Signature::Signature(std::string qualname, std::vector<Param> params)
    : qualname_(std::move(qualname)), params_(std::move(params)) {
  // A parameter is required when its default is a null handle; a default of Python None is a real
  // object, so it counts as optional.
  for (const Param& p : params_) required_ += p.default_value ? 0 : 1;
}

void Signature::raise(const std::string& text) const {
  PyErr_SetString(PyExc_TypeError, (qualname_ + "() " + text).c_str());
  throw py::error_already_set();
}

Args Signature::bind(const py::args& args, const py::kwargs& kwargs) const {
  const std::size_t n_pos = args.size(), all = params_.size();
  if (n_pos > all) {
    // With three parameters, one of them defaulted, four positionals give "takes from 2 to 3
    // positional arguments but 4 were given".
    const std::string takes =
        required_ == all ? std::to_string(all) + (all == 1 ? " positional argument"
                                                            : " positional arguments")
                         : "from " + std::to_string(required_) + " to " + std::to_string(all) +
                               " positional arguments";
    raise("takes " + takes + " but " + std::to_string(n_pos) +
          (n_pos == 1 ? " was given" : " were given"));
  }
  // A null slot means "not given yet", so an explicit None still counts as given, both for the
  // duplicate test and when defaults are filled in.
  std::vector<py::object> values(all);
  for (std::size_t i = 0; i < n_pos; ++i) values[i] = py::reinterpret_borrow<py::object>(args[i]);
  for (auto item : kwargs) {
    const std::string key = py::str(item.first);
    std::size_t i = 0;
    while (i < all && params_[i].name != key) ++i;
    if (i == all) raise("got an unexpected keyword argument '" + key + "'");
    if (values[i]) raise("got multiple values for argument '" + key + "'");
    values[i] = py::reinterpret_borrow<py::object>(item.second);
  }
  std::vector<std::string> missing;
  for (std::size_t i = 0; i < all; ++i) {
    if (values[i]) continue;
    if (params_[i].default_value) {
      // The stored default object itself is handed out, so a body that mutates it would change the
      // default of later calls.
      values[i] = params_[i].default_value;
    } else {
      missing.push_back("'" + params_[i].name + "'");
    }
  }
  if (!missing.empty()) {
    std::string names;
    for (std::size_t i = 0; i < missing.size(); ++i) {
      // Two names read "'a' and 'b'"; three read "'a', 'b', and 'c'".
      if (i > 0) names += missing.size() == 2 ? " and " : (i + 1 == missing.size() ? ", and " : ", ");
      names += missing[i];
    }
    raise("missing " + std::to_string(missing.size()) + " required positional argument" +
          (missing.size() == 1 ? "" : "s") + ": " + names);
  }
  // The Args keeps a pointer to params_, so it must not outlive this Signature; the bound lambdas
  // hold theirs through a shared_ptr.
  return Args(&params_, std::move(values));
}

bridge::ParamList Signature::param_list() const {
  bridge::ParamList pl;
  for (const Param& p : params_) {
    if (p.default_value) {
      pl.add(p.name, p.default_value);
    } else {
      pl.add(p.name);
    }
  }
  return pl;
}

void def_bound(py::module_& m, const char* name, std::vector<Param> params, Impl impl,
               const char* doc) {
  auto sig = std::make_shared<Signature>(name, std::move(params));
  bridge::ParamList pl = sig->param_list();
  if (doc) pl.body(doc);
  const std::string text = pl.doc(name);
  // Suppresses pybind11's own (*args, **kwargs) signature line while this object is in scope,
  // leaving `text` as the docstring.
  py::options opts;
  opts.disable_function_signatures();
  py::cpp_function cf(
      [sig, impl = std::move(impl)](py::args args, py::kwargs kwargs) -> py::object {
        return impl(sig->bind(args, kwargs));
      },
      py::name(name), py::scope(m), py::sibling(py::getattr(m, name, py::none())),
      py::doc(text.c_str()));
  // The true allows overwriting, without which a name already on the module would be an error.
  m.add_object(name, cf, true);
}

void method_bound(bridge::ClassBuilder& cb, const std::string& class_name, const char* name,
                  std::vector<Param> params, Impl impl, const char* doc) {
  // The instance arrives as the first positional, so self is bound and counted like the rest: a
  // method with one parameter of its own, given two, "takes 2 positional arguments but 3 were
  // given".
  params.insert(params.begin(), req("self"));
  auto sig = std::make_shared<Signature>(class_name + "." + name, std::move(params));
  cb.method_with_signature(
      name,
      [sig, impl = std::move(impl)](py::args args, py::kwargs kwargs) -> py::object {
        return impl(sig->bind(args, kwargs));
      },
      sig->param_list(), doc);
}

}  // namespace orvane::gains_desk
