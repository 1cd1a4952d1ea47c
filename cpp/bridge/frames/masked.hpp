// pandas' nullable numbers (Int*, UInt*, Float32/64, boolean) read from their
// own buffers: each such array keeps its values and its missing flags as two
// numpy arrays of one length, so a column is turned into float64 in one pass
// over them, without the GIL (pandas' to_numpy makes three: the missing check,
// the cast and the fill).
#pragma once

#include <pybind11/pybind11.h>

#include <cstddef>
#include <cstdint>

namespace orvane::bridge {

namespace py = pybind11;

// Whether `array` (a Series' .array, or what a frame stores for a column) is
// one of pandas' nullable number arrays.
bool is_masked_numbers(py::handle array);

// The values and missing flags of a nullable number column. `values` and
// `missing` keep the two numpy arrays referenced, so the raw pointers stay
// valid without the GIL while the struct lives; they are taken with the GIL.
struct MaskedBuffers {
  py::object values, missing;  // null when the column is not such a column
  const void* values_data = nullptr;
  const std::uint8_t* missing_data = nullptr;
  std::size_t n = 0;
  char kind = '?';  // the values' numpy kind: 'i', 'u', 'b' or 'f'
  int itemsize = 0;
  explicit operator bool() const { return static_cast<bool>(values); }
};

// The buffers of `series` when its array holds nullable numbers whose values
// are plain (one-dimensional, C order, native byte order); empty otherwise,
// and for Float32 values unless `float32_ok`.
MaskedBuffers masked_buffers(py::handle series, bool float32_ok);

// The column as float64 into out[0..n): missing as NaN, a NaN held among a
// Float64 column's values stays NaN. Needs no GIL.
void masked_to_double(const MaskedBuffers& mb, double* out);

}  // namespace orvane::bridge
