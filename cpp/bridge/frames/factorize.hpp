// Integer codes of a column's distinct values, exactly as pandas.factorize
// gives them. Numeric numpy columns and object columns of plain str, int,
// float and bool values are coded natively; every other column goes to
// pandas.factorize: chosen by the column's dtype before coding, and for an
// object column by a type check of each new object, before it is coded.
#pragma once

#include <pybind11/pybind11.h>

#include <cstddef>
#include <cstdint>
#include <vector>

namespace orvane::bridge {

namespace py = pybind11;

struct FactorizeOptions {
  bool sort = false;         // uniques in ascending order, as factorize(sort=True)
  bool na_sentinel = true;   // missing values coded -1; false: a code of their own
                             // (factorize(use_na_sentinel=False))
};

struct Factorized {
  std::vector<std::int32_t> codes;  // per row, a position in `uniques` (or -1)
  py::object uniques;  // as pandas returns them: an Index for a Series, else an array
  std::size_t count = 0;  // number of uniques
};

// pandas.factorize(values, sort=..., use_na_sentinel=...) with int32 codes.
Factorized factorize(py::handle values, const FactorizeOptions& opt = {});

}  // namespace orvane::bridge
