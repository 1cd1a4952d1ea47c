// Orvane.Core.FramePlus (placeholder until the module is built).
#include "bridge/bridge.hpp"

namespace py = pybind11;

PYBIND11_MODULE(FramePlus, m) { m.doc() = "Orvane FramePlus"; }
