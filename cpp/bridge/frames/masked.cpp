/*
 * Reads a pandas nullable number column from its value and flag arrays and writes it as float64.
 * masked_buffers needs the GIL: it checks the column's type and memory layout and returns a filled
 * MaskedBuffers, or an empty one that tests false. masked_to_double then works from the raw
 * pointers alone, while that struct keeps the arrays alive.
 */
#include "bridge/frames/masked.hpp"
#include "bridge/frames/frame_columns.hpp"

#include "bridge/runtime/libs.hpp"

#include <pybind11/numpy.h>

#include <limits>

namespace orvane::bridge {

bool is_masked_numbers(py::handle array) {
  py::handle arrays = pandas().attr("arrays");
  return py::isinstance(array, arrays.attr("IntegerArray")) ||
         py::isinstance(array, arrays.attr("FloatingArray")) ||
         py::isinstance(array, arrays.attr("BooleanArray"));
}

MaskedBuffers masked_buffers(py::handle series, bool float32_ok) {
  MaskedBuffers out;
  py::object arr = series.attr("array");
  if (!is_masked_numbers(arr)) return out;
  auto [values, missing] = masked_parts(arr);
  // to_double indexes a bare typed pointer, so a strided view such as a[::2] or byte-swapped
  // values would be read wrongly.
  auto plain = [](py::handle a) {
    if (!py::isinstance<py::array>(a)) return false;
    auto v = py::reinterpret_borrow<py::array>(a);
    return v.ndim() == 1 && (v.flags() & py::array::c_style) != 0 &&
           v.dtype().attr("isnative").cast<bool>();
  };
  if (!plain(values) || !plain(missing)) return out;
  auto v = py::reinterpret_borrow<py::array>(values);
  auto m = py::reinterpret_borrow<py::array>(missing);
  // One index walks both arrays up to v.size(), so a shorter flag array would be overrun.
  if (m.dtype().kind() != 'b' || m.size() != v.size()) return out;
  const char k = v.dtype().kind();
  const int size = static_cast<int>(v.itemsize());
  // Two-byte floats are refused as well: masked_to_double has no branch for them and would leave
  // its output unwritten.
  if (!(k == 'i' || k == 'u' || k == 'b' || (k == 'f' && (size == 8 || (size == 4 && float32_ok)))))
    return out;
  out.values = values;
  out.missing = missing;
  out.values_data = v.data();
  out.missing_data = static_cast<const std::uint8_t*>(m.data());
  out.n = static_cast<std::size_t>(v.size());
  out.kind = k;
  out.itemsize = size;
  return out;
}

namespace {

template <class T>
void to_double(const void* values, const std::uint8_t* missing, std::size_t n, double* out) {
  const T* v = static_cast<const T*>(values);
  const double nan = std::numeric_limits<double>::quiet_NaN();
  // 64-bit integers beyond 2^53 may be rounded: 9007199254740993 becomes 9007199254740992.
  for (std::size_t i = 0; i < n; ++i) out[i] = missing[i] ? nan : static_cast<double>(v[i]);
}

}  // namespace

void masked_to_double(const MaskedBuffers& mb, double* out) {
  const void* v = mb.values_data;
  const std::uint8_t* m = mb.missing_data;
  const std::size_t n = mb.n;
  const int size = mb.itemsize;
  // Kind and item size together pick the type: 'u' with 2 reads uint16_t. An empty struct (kind
  // '?', size 0) reaches default, matches no size and writes nothing.
  switch (mb.kind) {
    case 'f':
      if (size == 4) to_double<float>(v, m, n, out);
      if (size == 8) to_double<double>(v, m, n, out);
      break;
    case 'i':
      if (size == 1) to_double<std::int8_t>(v, m, n, out);
      if (size == 2) to_double<std::int16_t>(v, m, n, out);
      if (size == 4) to_double<std::int32_t>(v, m, n, out);
      if (size == 8) to_double<std::int64_t>(v, m, n, out);
      break;
    default:  // unsigned, and bool as one byte 0/1
      if (size == 1) to_double<std::uint8_t>(v, m, n, out);
      if (size == 2) to_double<std::uint16_t>(v, m, n, out);
      if (size == 4) to_double<std::uint32_t>(v, m, n, out);
      if (size == 8) to_double<std::uint64_t>(v, m, n, out);
      break;
  }
}

}  // namespace orvane::bridge
