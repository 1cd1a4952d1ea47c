// WOETransformer's pieces shared by its two sources: transformer.cpp (the
// class, transform_single and the step path of transform) and
// narrow_transform.cpp (transform on two columns at a time).
#pragma once

#include "bin_table.hpp"
#include "odds.hpp"

namespace orvane::odds {

// The binning's column names for a variable: _bin_num_<var>, _bin_range_<var>.
py::str bin_num_name(py::handle var);
py::str bin_range_name(py::handle var);

// super_binning of `var` in `data` with the transformer's settings, the
// bins written into the two columns named after `var`; returns the binned frame.
py::object bin_with_settings(py::handle self, py::object data, py::handle var, py::handle dep);

// The training trend warning, when asked and the table's WOE is not monotonic.
void warn_if_not_monotonic(const BinTable& bt, py::handle var, bool check_monotonicity);

// The variable's WOE table, after the training trend warning when asked.
BinTable train_table(py::object binned, py::object var, py::object dep, bool check_monotonicity);

// A variable's piece of the stacked mapping table.
py::object mapping_piece(py::object woe_table, py::handle var);

// Whether transform may run on two columns at a time (explicit checks of the
// transformer, its settings and the frame's names), and that path.
bool narrow_applies(py::handle self, py::handle train_df, const py::list& vars, py::handle dep);
// `caller`: the caller's frame, whose blocks a frame with kept bin columns keeps.
py::object transform_narrow(py::object self, py::object train_df, py::handle caller,
                            const py::list& vars, py::object dep,
                            py::object check_monotonicity_flag);

// The WOETransformer class once it is built.
py::handle transformer_class();

}  // namespace orvane::odds
