// What counts as missing in a pandas column, decided once for the package: a
// NaN value that a nullable float column holds outside its mask is missing, as
// pd.NA is. The input rules (door/rules.hpp) and pandas' factorize without
// pandas (factorize.hpp) both read values through it.
#pragma once

#include <pybind11/pybind11.h>

namespace orvane::bridge {

namespace py = pybind11;

// `values` (a Series, an array or an Index) with the package's missing rule
// applied: a nullable float column holding NaN values outside its mask comes
// back as a copy in which they are missing (pd.NA); anything else comes back
// as it is (no copy).
py::object nan_as_missing(py::handle values);

// The same for every column of a DataFrame: a shallow copy with the columns
// that need it replaced, or the frame itself when none does.
py::object frame_nan_as_missing(py::handle frame);

// True where a value is missing under the package's rule: pandas.isna of
// nan_as_missing(values) (a boolean Series for a Series, else an array).
py::object isna(py::handle values);
// Its negation.
py::object notna(py::handle values);

}  // namespace orvane::bridge
