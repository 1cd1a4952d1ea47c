// SheetForge.SheetForge: module entry point. Members are registered here as they are built.
#include "bridge/bridge.hpp"

namespace py = pybind11;

PYBIND11_MODULE(SheetForge, m) {
  m.doc() = "SheetForge.SheetForge";
}
