// Orvane.Model.Boost_Kit: module entry point. Members are registered here as they are built.
#include "bridge/bridge.hpp"

namespace py = pybind11;

PYBIND11_MODULE(Boost_Kit, m) {
  m.doc() = "Orvane.Model.Boost_Kit";
}
