// Orvane.WOE.Ordered_Bucketer (placeholder until the module is built).
#include "bridge/bridge.hpp"

namespace py = pybind11;

PYBIND11_MODULE(Ordered_Bucketer, m) { m.doc() = "Orvane Ordered_Bucketer"; }
