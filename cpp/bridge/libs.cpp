// Cached imports. Access happens with the GIL held, which serialises the map.
#include "bridge/libs.hpp"

#include "bridge/lib_threads.hpp"
#include "bridge/pandas_version.hpp"

#include <cstdlib>
#include <string>
#include <unordered_map>

namespace orvane::bridge {

py::handle lazy_import(const char* name) {
  // Modules by name for the process (this module's copy). Read and written
  // with the GIL held and no Python call between a look-up and its use; two
  // threads importing the same module at once both find the one module.
  static auto* cache = new std::unordered_map<std::string, PyObject*>();
  auto it = cache->find(name);
  if (it != cache->end()) return it->second;
  py::object mod = py::module_::import(name);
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
