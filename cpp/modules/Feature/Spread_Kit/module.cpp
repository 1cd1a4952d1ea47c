// Orvane.Feature.Spread_Kit: module entry point. Members are registered here as they are built.
#include "bridge/bridge.hpp"

namespace py = pybind11;

PYBIND11_MODULE(Spread_Kit, m) {
  // Placeholder until the function is built; other modules bind it at load.
  m.def("proc_means_by_grp", [](py::args, py::kwargs) -> py::object {
    PyErr_SetString(PyExc_NotImplementedError, "not built yet");
    throw py::error_already_set();
  });
  m.doc() = "Orvane.Feature.Spread_Kit";
}
