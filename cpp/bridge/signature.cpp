// Python-readable signatures of C++ functions.
#include "bridge/signature.hpp"

#include "bridge/libs.hpp"

#include <cmath>

namespace orvane::bridge {

namespace {
// The default as Python source that inspect can read back (a literal, or
// math.nan / math.inf for the non-finite floats); empty when it has none,
// e.g. an object whose repr is "<... at 0x...>".
std::string default_text(py::handle value) {
  if (PyFloat_CheckExact(value.ptr())) {
    const double x = PyFloat_AS_DOUBLE(value.ptr());
    if (std::isnan(x)) return "math.nan";
    if (std::isinf(x)) return x > 0 ? "math.inf" : "-math.inf";
  }
  std::string text = py::repr(value).cast<std::string>();
  try {
    lazy_import("ast").attr("literal_eval")(text);
  } catch (py::error_already_set&) {
    // Only literal text may stand in the signature; anything else is left
    // out (inspect would refuse the whole signature otherwise).
    return std::string();
  }
  return text;
}
}  // namespace

ParamList& ParamList::add(std::string name) {
  params_.push_back(Param{std::move(name), std::string(), false});
  ++named_;
  return *this;
}

ParamList& ParamList::add(std::string name, py::handle default_value) {
  params_.push_back(Param{std::move(name), default_text(default_value), true});
  ++named_;
  return *this;
}

ParamList& ParamList::marker(const char* m) {
  params_.push_back(Param{m, std::string(), false});
  return *this;
}

ParamList& ParamList::var_args(const char* name) {
  params_.push_back(Param{std::string("*") + name, std::string(), false});
  return *this;
}

ParamList& ParamList::var_kwargs(const char* name) {
  params_.push_back(Param{std::string("**") + name, std::string(), false});
  return *this;
}

ParamList& ParamList::body(std::string text) {
  body_ = std::move(text);
  return *this;
}

ParamList ParamList::without_first() const {
  ParamList out = *this;
  if (!out.params_.empty() && out.params_.front().name.front() != '*' &&
      out.params_.front().name != "/") {
    out.params_.erase(out.params_.begin());
  }
  return out;
}

std::string ParamList::text() const {
  std::string out = "(";
  // Among the positional parameters, every one after the first with a default
  // must show a default too: a default that has no Python text is left out
  // where that keeps the list valid, and is shown as "..." where it does not.
  bool positional = true;
  bool seen_default = false;
  bool first = true;
  for (const Param& p : params_) {
    if (!first) out += ", ";
    first = false;
    out += p.name;
    if (p.name.front() == '*') {
      positional = false;
      continue;
    }
    if (!p.had_default) continue;
    if (!p.default_.empty()) {
      out += "=" + p.default_;
      if (positional) seen_default = true;
    } else if (positional && seen_default) {
      out += "=...";
    }
  }
  return out + ")";
}

std::string ParamList::doc(const char* name) const {
  return std::string(name) + text() + "\n--\n\n" + body_;
}

}  // namespace orvane::bridge

namespace orvane::bridge {

py::object through_door(std::shared_ptr<Door> door, py::object inner, const char* name,
                        const std::string& doc, py::handle scope) {
  py::options opts;
  opts.disable_function_signatures();
  return py::cpp_function(
      [door = std::move(door), inner = std::move(inner)](py::args args, py::kwargs kwargs)
          -> py::object { return door->call(inner, args, kwargs); },
      py::name(name), py::scope(scope), py::doc(doc.c_str()), py::call_guard<NativeCall>());
}

}  // namespace orvane::bridge
