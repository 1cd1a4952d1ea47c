// The builder of type()-built classes with C++ members behind the door.
#include "bridge/door/class_builder.hpp"

#include "bridge/runtime/libs.hpp"

#include <string_view>

namespace orvane::bridge {

ClassBuilder::ClassBuilder(std::string name, std::string module_name, py::tuple bases,
                           const char* doc)
    : name_(std::move(name)), module_(std::move(module_name)), bases_(std::move(bases)) {
  ns_["__module__"] = py::str(module_);
  ns_["__qualname__"] = py::str(name_);
  if (doc) ns_["__doc__"] = py::str(doc);
}

ClassBuilder& ClassBuilder::add_raw(const char* name, py::object obj) {
  ns_[py::str(name)] = std::move(obj);
  return *this;
}

const char* ClassBuilder::function_name(const char* name) {
  std::string_view n(name);
  if (n == "__init__") return "__init_instance__";
  if (n == "__setstate__") return "__set_state__";
  return name;
}

void ClassBuilder::remember_init(const char* name, const ParamList& params) {
  if (std::string_view(name) == "__init__") init_params_ = params.without_first();
}

py::object ClassBuilder::shown(const char* name, py::object f) const {
  // (a builtin function is no descriptor; the entry binds like a function)
  return entry_function(std::move(f), name, name_ + "." + name, module_);
}

py::object ClassBuilder::builtin(const char* name) { return builtins().attr(name); }

py::object ClassBuilder::guarded(const char* name, py::object cf, const ParamList& params,
                                 std::shared_ptr<Door> door) {
  record(name, door);
  // every call through the door (with every parameter named), which words a
  // call the parameters cannot take as Python does
  if (door->size() != params.named()) return cf;
  return through_door(std::move(door), std::move(cf), function_name(name),
                      params.doc(function_name(name)), py::none());
}

void ClassBuilder::record(const char* name, std::shared_ptr<Door> door) {
  register_door(module_, name_ + "." + name, std::move(door));
}

py::object ClassBuilder::build() {
  return make_class(name_, bases_, ns_, init_params_ ? init_params_->text() : std::string());
}

py::object ClassBuilder::build_into(py::module_& m) {
  py::object cls = build();
  m.attr(name_.c_str()) = cls;
  return cls;
}

}  // namespace orvane::bridge
