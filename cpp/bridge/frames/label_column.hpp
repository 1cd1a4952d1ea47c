// Per-row text columns (bin ranges, bin labels, group labels) made from
// integer codes and the few distinct labels, in one vectorised step.
//
// pandas decides how a column of text is stored: pandas 2 keeps an object
// column, pandas 3 (and pandas 2 with future.infer_string) turns it into its
// Arrow-backed str dtype, converting one Python string per row. Handing it
// ten million row objects costs most of a binning call on pandas 3. Here
// pandas is asked once, on the labels alone, how it would store them, and the
// column is taken from that small array by the codes: Arrow buffers written
// here for the str dtype kept in Arrow, the label objects shared by the rows
// for an object column and for the str dtype kept in Python objects (pandas 3
// without pyarrow), that array then wrapped as the str array it is. The
// column holds what pandas would have made of the row objects, dtype included.
#pragma once

#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

namespace orvane::bridge {

namespace py = pybind11;

// The column pandas would make of [labels[codes[i]] for each row], where a
// negative code stands for `missing` (NaN when not given). An object ndarray
// when pandas keeps such text as objects or the column is short (a few
// hundred rows, which pandas converts itself as it takes them in), else a
// pandas extension array (the str dtype's Arrow array). Either goes into a
// frame or Series as it is and is stored as pandas stores that text.
// A code at or past len(labels) is a ValueError.
py::object label_column(const std::int32_t* codes, std::size_t n, py::handle labels,
                        py::handle missing = py::handle());
py::object label_column(const std::int64_t* codes, std::size_t n, py::handle labels,
                        py::handle missing = py::handle());
// The same for a numpy array of integer codes (any integer dtype).
py::object label_column(py::handle codes, py::handle labels, py::handle missing = py::handle());

// The texts of a column of pandas' Arrow-backed str dtype, read in place
// (what a label column is on pandas 3), so that code matching rows by their
// text need not make a Python string per row.
struct ArrowText {
  py::object keep;                      // the Arrow array the pointers point into
  const std::uint8_t* valid = nullptr;  // validity bitmap; null: no row missing
  const std::int32_t* off32 = nullptr;  // offsets of a string array ...
  const std::int64_t* off64 = nullptr;  // ... or of a large_string array
  const char* data = nullptr;
  std::int64_t offset = 0;  // the array's first row within its buffers
  std::size_t size = 0;

  bool missing(std::size_t i) const {
    const auto j = static_cast<std::uint64_t>(offset) + i;
    return valid && !((valid[j >> 3] >> (j & 7)) & 1);
  }
  std::string_view at(std::size_t i) const {
    const auto j = static_cast<std::size_t>(offset) + i;
    const std::int64_t b = off64 ? off64[j] : off32[j];
    const std::int64_t e = off64 ? off64[j + 1] : off32[j + 1];
    return {data + b, static_cast<std::size_t>(e - b)};
  }
};

// Series of a StringDtype kept in Arrow (string or large_string): its texts in
// place; nothing for any other column.
std::optional<ArrowText> arrow_text(py::handle series);

}  // namespace orvane::bridge
