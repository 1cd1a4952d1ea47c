// Orvane.Core.utils (placeholder until the module is built).
#include "bridge/bridge.hpp"

namespace py = pybind11;

PYBIND11_MODULE(utils, m) { m.doc() = "Orvane utils"; }
