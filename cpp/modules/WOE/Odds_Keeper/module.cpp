// Orvane.WOE.Odds_Keeper: module entry point. Members are registered here as they are built.
#include "bridge/bridge.hpp"

namespace py = pybind11;

PYBIND11_MODULE(Odds_Keeper, m) {
  m.doc() = "Orvane.WOE.Odds_Keeper";
}
