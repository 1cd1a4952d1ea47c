// Each row's bin of one binned column as a position among its interval labels:
// what the binning engine (Cutpoint_Kit's internal _bin_codes) hands to the
// tables built on its bins (Gains_Desk), so that neither side reads the per-row
// number and label objects back. Across the module boundary it travels as a
// named tuple that only the two functions here make and read.
#pragma once

#include <pybind11/pybind11.h>

#include "bridge/runtime/libs.hpp"

namespace orvane::bridge {

struct BinCodes {
  pybind11::object frame = pybind11::none();  // the binned frame when it was written, else None
  pybind11::object edges = pybind11::none();  // the edges of the cut
  // int32 array of each row's label position (-1: in no bin); None for a
  // degenerate column written as one bin, whose frame then holds the bins.
  pybind11::object codes = pybind11::none();
  pybind11::object labels = pybind11::none();  // list of the interval labels; None with codes
  long first = 0;                              // bin number of label position 0
};

namespace detail {
// The named tuple type, made on first use and kept for the process.
inline pybind11::handle bin_codes_type() {
  static pybind11::object* type = new pybind11::object(
      orvane::bridge::import_module("collections")
          .attr("namedtuple")("BinCodes",
                              pybind11::make_tuple("frame", "edges", "codes", "labels", "first")));
  return *type;
}
}  // namespace detail

inline pybind11::object to_python(const BinCodes& b) {
  return detail::bin_codes_type()(b.frame, b.edges, b.codes, b.labels, pybind11::int_(b.first));
}

// Reads the fields by name: anything but what to_python made fails loudly.
inline BinCodes bin_codes_from_python(pybind11::handle obj) {
  BinCodes b;
  b.frame = obj.attr("frame");
  b.edges = obj.attr("edges");
  b.codes = obj.attr("codes");
  b.labels = obj.attr("labels");
  b.first = obj.attr("first").cast<long>();
  return b;
}

}  // namespace orvane::bridge
