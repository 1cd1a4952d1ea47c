// type()-built classes with C++ methods.
#include "bridge/runtime/pyclass.hpp"

#include "bridge/runtime/errors.hpp"
#include "bridge/runtime/libs.hpp"

#include <cstring>
#include <new>
#include <string_view>
#include <vector>

namespace orvane::bridge {

namespace {
// A class's __text_signature__ comes from its C-level doc (tp_doc), which a
// class made by type() copies from __doc__; __doc__ itself is read from the
// class dict. Replacing tp_doc with the signature header alone gives the
// class a signature while its __doc__ stays as written. Only the classes made
// here are touched, right after their creation.
void set_class_signature(py::handle cls, const std::string& header) {
  if (!PyType_Check(cls.ptr())) return;
  auto* tp = reinterpret_cast<PyTypeObject*>(cls.ptr());
  if (!(tp->tp_flags & Py_TPFLAGS_HEAPTYPE)) return;
  // A heap type's tp_doc is owned by the type and freed with PyObject_Free.
  char* doc = static_cast<char*>(PyObject_Malloc(header.size() + 1));
  if (!doc) throw std::bad_alloc();
  std::memcpy(doc, header.c_str(), header.size() + 1);
  PyObject_Free(const_cast<char*>(tp->tp_doc));
  tp->tp_doc = doc;
}
}  // namespace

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
  py::object type = builtins().attr("type");
  py::tuple bases = bases_.empty() ? py::make_tuple(builtins().attr("object")) : bases_;
  py::object cls = type(py::str(name_), bases, ns_);
  if (init_params_) set_class_signature(cls, name_ + init_params_->text() + "\n--\n\n");
  return cls;
}

py::object ClassBuilder::build_into(py::module_& m) {
  py::object cls = build();
  m.attr(name_.c_str()) = cls;
  return cls;
}

void set_state(py::handle obj, const py::dict& state) {
  std::vector<py::object> before;
  before.reserve(py::len(state));
  for (auto item : state) before.push_back(getattr_or(obj, item.first, py::none()));
  for (auto item : state) py::setattr(obj, item.first, item.second);
}

}  // namespace orvane::bridge
