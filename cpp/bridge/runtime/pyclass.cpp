// type()-built classes.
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

py::object make_class(const std::string& name, py::tuple bases, const py::dict& ns,
                      const std::string& init_params) {
  py::object type = builtins().attr("type");
  if (bases.empty()) bases = py::make_tuple(builtins().attr("object"));
  py::object cls = type(py::str(name), bases, ns);
  if (!init_params.empty()) set_class_signature(cls, name + init_params + "\n--\n\n");
  return cls;
}

void set_state(py::handle obj, const py::dict& state) {
  std::vector<py::object> before;
  before.reserve(py::len(state));
  for (auto item : state) before.push_back(getattr_or(obj, item.first, py::none()));
  for (auto item : state) py::setattr(obj, item.first, item.second);
}

}  // namespace orvane::bridge
