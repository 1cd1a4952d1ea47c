// The per-dataset grids of score_curves.
#include "sc.hpp"

namespace orvane::score_curves {
void register_grids(py::module_& m) {
  // Placeholder until the grid is built; Gains_Desk binds it at load.
  m.def("evaluate_performance", [](py::args, py::kwargs) -> py::object {
    PyErr_SetString(PyExc_NotImplementedError, "not built yet");
    throw py::error_already_set();
  });
}
}  // namespace orvane::score_curves
