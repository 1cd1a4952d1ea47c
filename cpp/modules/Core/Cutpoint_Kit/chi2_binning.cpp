// Chi-square binning and the Binning class (in progress).
#include "cutkit.hpp"

namespace orvane::cutkit {

py::tuple chi2_binning(py::object, py::object, py::object, int, py::object, py::object, bool,
                       bool, py::object, bool, py::object, py::object, py::object, py::object,
                       py::object) {
  throw py::value_error("chi-square binning is not available yet");
}

void def_numvar_class(py::module_&) {}
void def_cre_pvt(py::module_&) {}
void def_merge_bins(py::module_&) {}
void def_observed_laplace(py::module_&) {}
void def_chi2_auto_binning(py::module_&) {}
void def_binning_class(py::module_&, py::list) {}
void def_chi2_binning(py::module_&, py::list) {}

}  // namespace orvane::cutkit
