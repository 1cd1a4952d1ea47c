// Orvane.Sample.Declined_Fill: module entry point. Members are registered here as they are built.
#include "bridge/bridge.hpp"

namespace py = pybind11;

PYBIND11_MODULE(Declined_Fill, m) {
  m.doc() = "Orvane.Sample.Declined_Fill";
}
