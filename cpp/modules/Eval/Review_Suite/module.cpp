// Orvane.Eval.Review_Suite: module entry point. Members are registered here as they are built.
#include "bridge/bridge.hpp"

namespace py = pybind11;

PYBIND11_MODULE(Review_Suite, m) {
  m.doc() = "Orvane.Eval.Review_Suite";
}
