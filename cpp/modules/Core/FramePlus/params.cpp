// Python-style argument binding for the methods of SeriesPlus and FramePlus.
#include "params.hpp"

#include <utility>

namespace orvane::frameplus {

// A null default_value marks a parameter as required; py::none() is a real default, since the test
// is for a null handle and not for None.
Signature::Signature(std::string qualname, std::vector<Param> params)
    : qualname_(std::move(qualname)), params_(std::move(params)) {
  for (const Param& p : params_) {
    if (!p.default_value) ++required_;
  }
}

// Does not return: it sets a TypeError and throws it, so bind can go on after each check without a
// branch for the failed case.
void Signature::raise(const std::string& text) const {
  PyErr_SetString(PyExc_TypeError, (qualname_ + "() " + text).c_str());
  throw py::error_already_set();
}

// With three parameters of which one is required this gives "from 1 to 3 positional arguments";
// the range form appears once any parameter has a default.
std::string Signature::positional_count_text() const {
  const std::size_t all = params_.size();
  if (required_ == all) {
    return std::to_string(all) + (all == 1 ? " positional argument" : " positional arguments");
  }
  return "from " + std::to_string(required_) + " to " + std::to_string(all) +
         " positional arguments";
}

std::vector<py::object> Signature::bind(const py::args& args, const py::kwargs& kwargs) const {
  const std::size_t n_pos = args.size();
  if (n_pos > params_.size()) {
    raise("takes " + positional_count_text() + " but " + std::to_string(n_pos) +
          (n_pos == 1 ? " was given" : " were given"));
  }
  // A null slot means "not bound yet". An explicit None fills its slot, so it counts as given and
  // is not replaced by the default.
  std::vector<py::object> values(params_.size());
  for (std::size_t i = 0; i < n_pos; ++i) values[i] = py::reinterpret_borrow<py::object>(args[i]);

  // Runs after the positional pass, so a filled slot here reveals an argument passed both ways.
  for (auto item : kwargs) {
    const std::string key = py::str(item.first);
    std::size_t i = 0;
    while (i < params_.size() && params_[i].name != key) ++i;
    if (i == params_.size()) raise("got an unexpected keyword argument '" + key + "'");
    if (values[i]) raise("got multiple values for argument '" + key + "'");
    values[i] = py::reinterpret_borrow<py::object>(item.second);
  }

  std::vector<std::string> missing;
  for (std::size_t i = 0; i < params_.size(); ++i) {
    if (values[i]) continue;
    if (params_[i].default_value) {
      // Every call gets the same default object, not a copy, so a body that mutated it would
      // change later calls.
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

}  // namespace orvane::frameplus
