// Orvane.Eval.Gains_Desk: module entry point. Members are registered here as they are built.
#include "bridge/bridge.hpp"

namespace py = pybind11;

PYBIND11_MODULE(Gains_Desk, m) {
  m.doc() = "Orvane.Eval.Gains_Desk";
}
