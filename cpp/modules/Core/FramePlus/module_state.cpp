// What the module keeps while it lives: its state, the classes looked up by
// name in its namespace, and the pandas __init__ its classes hand over to.
#include "frameplus.hpp"

namespace orvane::frameplus {

namespace {
ModuleState* g_state = nullptr;
}  // namespace

void keep_state(ModuleState* s) { g_state = s; }

ModuleState& state() { return *g_state; }

py::object module_class(const char* name) {
  PyObject* cls = PyDict_GetItemWithError(state().globals.ptr(), py::str(name).ptr());
  if (!cls) {
    if (PyErr_Occurred()) throw py::error_already_set();
    PyErr_Format(PyExc_NameError, "name '%s' is not defined", name);
    throw py::error_already_set();
  }
  return py::reinterpret_borrow<py::object>(cls);
}

py::object init_instance(const char* cls, py::handle base_init, py::args args, py::kwargs kwargs) {
  const std::string where = std::string(cls) + ".__init__() ";
  if (args.size() == 0) {
    bridge::raise_type_error(where + "missing 2 required positional arguments: 'self' and 'data'");
  }
  py::dict kw = py::reinterpret_steal<py::dict>(PyDict_Copy(kwargs.ptr()));
  py::object data;
  if (args.size() >= 2) {
    if (kw.contains("data"))
      bridge::raise_type_error(where + "got multiple values for argument 'data'");
    data = args[1];
  } else if (kw.contains("data")) {
    data = kw.attr("pop")("data");
  } else {
    bridge::raise_type_error(where + "missing 1 required positional argument: 'data'");
  }
  py::tuple rest(args.size() > 2 ? args.size() - 2 : 0);
  for (std::size_t i = 2; i < args.size(); ++i) rest[i - 2] = args[i];
  base_init(args[0], data, *rest, **kw);
  return py::none();
}

}  // namespace orvane::frameplus
