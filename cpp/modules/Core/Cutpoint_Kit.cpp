// Orvane.Core.Cutpoint_Kit (placeholder until the module is built).
#include "bridge/bridge.hpp"

namespace py = pybind11;

PYBIND11_MODULE(Cutpoint_Kit, m) { m.doc() = "Orvane Cutpoint_Kit"; }
