// Python-readable signatures of C++ functions.
#include "bridge/runtime/signature.hpp"

#include "bridge/runtime/libs.hpp"

#include <structmember.h>

#include <cmath>
#include <cstddef>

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
  } catch (py::error_already_set& e) {
    if (!e.matches(PyExc_Exception)) throw;  // Ctrl-C is no answer about the text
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

// ---- entries as the package shows them ----------------------------------------------------

namespace orvane::bridge {

namespace {

// A native function under the package's own names. pybind11 makes every
// function a builtin bound to its internal function record, so help() and
// __qualname__ would name that record's type ("method of pybind11_...").
// This callable carries the entry's __name__, __qualname__ and __module__,
// reads the signature and docstring of the function it runs, and binds to
// an instance like a Python function when it is found on a class.
struct EntryObject {
  PyObject_HEAD vectorcallfunc vectorcall;
  PyObject* func;
  PyObject* name;
  PyObject* qualname;
  PyObject* module;
  PyObject* doc;
  PyObject* text_signature;
  PyObject* dict;
};

PyObject* entry_vectorcall(PyObject* self, PyObject* const* args, size_t nargsf,
                           PyObject* kwnames) {
  return PyObject_Vectorcall(reinterpret_cast<EntryObject*>(self)->func, args, nargsf, kwnames);
}

PyObject* entry_get(PyObject* self, PyObject* obj, PyObject* /*type*/) {
  if (obj == nullptr || obj == Py_None) return Py_NewRef(self);
  return PyMethod_New(self, obj);
}

int entry_traverse(PyObject* self, visitproc visit, void* arg) {
  auto* e = reinterpret_cast<EntryObject*>(self);
  Py_VISIT(e->func);
  Py_VISIT(e->name);
  Py_VISIT(e->qualname);
  Py_VISIT(e->module);
  Py_VISIT(e->doc);
  Py_VISIT(e->text_signature);
  Py_VISIT(e->dict);
  return 0;
}

int entry_clear(PyObject* self) {
  auto* e = reinterpret_cast<EntryObject*>(self);
  Py_CLEAR(e->func);
  Py_CLEAR(e->name);
  Py_CLEAR(e->qualname);
  Py_CLEAR(e->module);
  Py_CLEAR(e->doc);
  Py_CLEAR(e->text_signature);
  Py_CLEAR(e->dict);
  return 0;
}

void entry_dealloc(PyObject* self) {
  PyObject_GC_UnTrack(self);
  entry_clear(self);
  Py_TYPE(self)->tp_free(self);
}

PyObject* entry_repr(PyObject* self) {
  return PyUnicode_FromFormat("<function %U>", reinterpret_cast<EntryObject*>(self)->qualname);
}

// Pickled, like a function, by its module and qualified name.
PyObject* entry_reduce(PyObject* self, PyObject* /*unused*/) {
  return Py_NewRef(reinterpret_cast<EntryObject*>(self)->qualname);
}

PyMethodDef entry_methods[] = {
    {"__reduce__", entry_reduce, METH_NOARGS, nullptr},
    {nullptr, nullptr, 0, nullptr},
};

// Each entry's own names. The type's own __module__ and __doc__ stay text: a
// static type answers them from its name and docstring, where a heap type
// would answer with these per-instance member descriptors.
PyMemberDef entry_members[] = {
    {"__name__", T_OBJECT, offsetof(EntryObject, name), 0, nullptr},
    {"__qualname__", T_OBJECT, offsetof(EntryObject, qualname), 0, nullptr},
    {"__module__", T_OBJECT, offsetof(EntryObject, module), 0, nullptr},
    {"__doc__", T_OBJECT, offsetof(EntryObject, doc), 0, nullptr},
    {"__text_signature__", T_OBJECT, offsetof(EntryObject, text_signature), READONLY, nullptr},
    {nullptr, 0, 0, 0, nullptr},
};

PyGetSetDef entry_getset[] = {
    {"__dict__", PyObject_GenericGetDict, PyObject_GenericSetDict, nullptr, nullptr},
    {nullptr, nullptr, nullptr, nullptr, nullptr},
};

// Made once per extension module, while it loads, and kept for the process.
PyTypeObject* entry_type() {
  static PyTypeObject* type = [] {
    static PyTypeObject t{};
    Py_SET_REFCNT(reinterpret_cast<PyObject*>(&t), 1);  // static: never freed
    t.tp_name = "orvane.function";
    t.tp_doc = "A function of the package, run by native code.";
    t.tp_basicsize = sizeof(EntryObject);
    t.tp_flags = Py_TPFLAGS_DEFAULT | Py_TPFLAGS_HAVE_GC | Py_TPFLAGS_HAVE_VECTORCALL |
                 Py_TPFLAGS_METHOD_DESCRIPTOR;
    t.tp_call = PyVectorcall_Call;
    t.tp_vectorcall_offset = offsetof(EntryObject, vectorcall);
    t.tp_descr_get = entry_get;
    t.tp_traverse = entry_traverse;
    t.tp_clear = entry_clear;
    t.tp_dealloc = entry_dealloc;
    t.tp_repr = entry_repr;
    t.tp_methods = entry_methods;
    t.tp_members = entry_members;
    t.tp_getset = entry_getset;
    t.tp_dictoffset = offsetof(EntryObject, dict);
    if (PyType_Ready(&t) < 0) throw py::error_already_set();
    return &t;
  }();
  return type;
}

}  // namespace

py::object entry_function(py::object func, const std::string& name, const std::string& qualname,
                          const std::string& module) {
  PyTypeObject* tp = entry_type();
  auto* e = PyObject_GC_New(EntryObject, tp);
  if (!e) throw py::error_already_set();
  e->vectorcall = entry_vectorcall;
  e->func = func.release().ptr();
  e->name = e->qualname = e->module = e->doc = e->text_signature = e->dict = nullptr;
  py::object self = py::reinterpret_steal<py::object>(reinterpret_cast<PyObject*>(e));
  py::handle f(e->func);
  e->name = py::str(name).release().ptr();
  e->qualname = py::str(qualname).release().ptr();
  e->module = py::str(module).release().ptr();
  e->doc = getattr_or(f, "__doc__", py::none()).release().ptr();
  e->text_signature = getattr_or(f, "__text_signature__", py::none()).release().ptr();
  PyObject_GC_Track(reinterpret_cast<PyObject*>(e));
  return self;
}

namespace {
constexpr const char* kKeptKey = "orvane.bridge.kept";

py::dict& kept() {
  void* held = py::get_shared_data(kKeptKey);
  if (!held) held = py::set_shared_data(kKeptKey, new py::dict());
  return *static_cast<py::dict*>(held);
}
}  // namespace

void keep_entry(const std::string& module, const std::string& name, py::object fn) {
  kept()[py::make_tuple(module, name)] = std::move(fn);
}

py::object kept_entry(const std::string& module, const std::string& name) {
  orvane::bridge::import_module(module.c_str());
  py::tuple key = py::make_tuple(module, name);
  py::dict& all = kept();
  if (!all.contains(key)) throw py::key_error(module + " keeps no function " + name);
  return all[key];
}

}  // namespace orvane::bridge
