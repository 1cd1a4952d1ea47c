// Orvane.Feature.Var_Lens: module entry point. Members are registered here as they are built.
#include "bridge/bridge.hpp"

namespace py = pybind11;

PYBIND11_MODULE(Var_Lens, m) {
  m.doc() = "Orvane.Feature.Var_Lens";
}
