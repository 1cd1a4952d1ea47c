// Orvane.Core.Trend_Gauge (placeholder until the module is built).
#include "bridge/bridge.hpp"

namespace py = pybind11;

PYBIND11_MODULE(Trend_Gauge, m) { m.doc() = "Orvane Trend_Gauge"; }
