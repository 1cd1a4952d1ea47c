// Orvane.WOE.odds_sketch: module entry point. Members are registered here as they are built.
#include "bridge/bridge.hpp"

namespace py = pybind11;

PYBIND11_MODULE(odds_sketch, m) {
  m.doc() = "Orvane.WOE.odds_sketch";
}
