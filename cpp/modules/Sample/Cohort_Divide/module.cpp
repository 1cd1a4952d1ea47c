// Orvane.Sample.Cohort_Divide: module entry point. Members are registered here as they are built.
#include "bridge/bridge.hpp"

namespace py = pybind11;

PYBIND11_MODULE(Cohort_Divide, m) {
  m.doc() = "Orvane.Sample.Cohort_Divide";
}
