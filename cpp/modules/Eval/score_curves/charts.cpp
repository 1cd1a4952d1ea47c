// Charts of score_curves (built in the next step).
#include "sc.hpp"

namespace orvane::score_curves {
void register_charts(py::module_&) {}
}  // namespace orvane::score_curves
