// Cached imports. Access happens with the GIL held, which serialises the map.
#include "bridge/runtime/libs.hpp"

#include "bridge/runtime/package_turn.hpp"
#include "bridge/runtime/lib_threads.hpp"
#include "bridge/runtime/pandas_version.hpp"
#include "core/thread_pool.hpp"

#include <cstdlib>
#include <string>
#include <unordered_map>

namespace orvane::bridge {

namespace {

// Whether the module `name` is in sys.modules and done loading: importing it
// again takes no module lock. Never raises.
bool loaded(const char* name) {
  PyObject* key = PyUnicode_FromString(name);
  PyObject* mod = key ? PyImport_GetModule(key) : nullptr;
  Py_XDECREF(key);
  if (!mod) {
    PyErr_Clear();
    return false;
  }
  // as the import system tells a module still being loaded
  PyObject* spec = PyObject_GetAttrString(mod, "__spec__");
  PyObject* init = spec ? PyObject_GetAttrString(spec, "_initializing") : nullptr;
  const int busy = init ? PyObject_IsTrue(init) : 0;
  PyErr_Clear();
  Py_XDECREF(init);
  Py_XDECREF(spec);
  Py_DECREF(mod);
  return busy == 0;
}

// The import system's bootstrap module (importlib._bootstrap), or null.
PyObject* bootstrap() {
  PyObject* key = PyUnicode_FromString("_frozen_importlib");
  PyObject* boot = key ? PyImport_GetModule(key) : nullptr;
  Py_XDECREF(key);
  return boot;
}

// Whether `lock` (a module lock, or null) is held by the calling thread.
bool owned_here(PyObject* lock) {
  PyObject* owner = lock ? PyObject_GetAttrString(lock, "owner") : nullptr;
  const bool mine = owner && PyLong_Check(owner) &&
                    PyLong_AsUnsignedLong(owner) == PyThread_get_thread_ident();
  Py_XDECREF(owner);
  PyErr_Clear();
  return mine;
}

// The module locks the calling thread holds, from the import system's own
// table of them (a table it does not have reads as empty): whether one is
// held at all, or one that another thread waits for. GIL held; never raises.
bool own_module_lock(bool waited_for) {
  PyObject *type, *value, *traceback;
  PyErr_Fetch(&type, &value, &traceback);
  PyObject* boot = bootstrap();
  PyObject* table = boot ? PyObject_GetAttrString(boot, "_module_locks") : nullptr;
  // name -> weak reference to the module's lock
  PyObject* refs = table && PyDict_Check(table) ? PyDict_Values(table) : nullptr;
  bool found = false;
  for (Py_ssize_t i = 0; refs && !found && i < PyList_GET_SIZE(refs); ++i) {
    PyObject* lock = PyObject_CallNoArgs(PyList_GET_ITEM(refs, i));
    if (owned_here(lock)) {
      // the lock's count of threads blocked on it (3.11), or their list (3.12 on)
      PyObject* waiters = waited_for ? PyObject_GetAttrString(lock, "waiters") : nullptr;
      found = !waited_for || (waiters && PyObject_IsTrue(waiters) == 1);
      Py_XDECREF(waiters);
    }
    Py_XDECREF(lock);
  }
  Py_XDECREF(refs);
  Py_XDECREF(table);
  Py_XDECREF(boot);
  PyErr_Clear();
  PyErr_Restore(type, value, traceback);
  return found;
}

}  // namespace

bool importing_in_this_thread() { return own_module_lock(false); }

bool an_import_of_this_thread_is_waited_for() { return own_module_lock(true); }

py::module_ import_module(const char* name) {
  // A pool worker imports without the turn: it runs a piece for a call whose
  // thread may hold the turn while it waits for the piece. A call imports what
  // its pieces need before it hands them out.
  if (loaded(name) || core::exit_gate::this_thread_is_worker() || importing_in_this_thread())
    return py::module_::import(name);
  ImportTurn turn;
  return py::module_::import(name);
}

py::handle lazy_import(const char* name) {
  // Modules by name for the process (this module's copy). Read and written
  // with the GIL held and no Python call between a look-up and its use; two
  // threads importing the same module at once both find the one module.
  static auto* cache = new std::unordered_map<std::string, PyObject*>();
  auto it = cache->find(name);
  if (it != cache->end()) return it->second;
  py::object mod = import_module(name);
  // (the import may have let another thread cache it meanwhile)
  it = cache->find(name);
  if (it != cache->end()) return it->second;
  PyObject* raw = mod.release().ptr();
  cache->emplace(name, raw);
  return raw;
}

py::handle pyplot() {
  // (a cache of this module's copy, set once with the GIL held)
  static PyObject* plt = nullptr;
  if (!plt) {
    plt = lazy_import("matplotlib.pyplot").ptr();
    run_exit_gate_before_matplotlib();
  }
  return plt;
}

int pandas_major() {
  static const int major = [] {
    const std::string v = py::str(pandas().attr("__version__")).cast<std::string>();
    return std::atoi(v.c_str());
  }();
  return major;
}

}  // namespace orvane::bridge
