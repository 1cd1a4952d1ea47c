// Object arrays whose rows point to a few shared objects (the bin numbers and
// labels of a binned column), filled on several threads: the rows live in a
// buffer of our own, and the array's base capsule releases every row's
// reference and the buffer when numpy lets the array go (numpy does neither
// for memory it does not own).
#pragma once

#include <pybind11/pybind11.h>

#include <cstddef>
#include <memory>

namespace orvane::bridge {

namespace py = pybind11;

struct ObjectRows {
  PyObject** rows = nullptr;  // each row holds one reference once n is set
  std::size_t n = 0;          // rows to release; 0 until every row is written
  ~ObjectRows();
};

// An uninitialised buffer of n rows: every row is written, and its reference
// taken, before `n` is set and the buffer is handed to object_array.
std::unique_ptr<ObjectRows> object_rows(std::size_t n);
// The rows as a one-dimensional numpy object array that owns them.
py::object object_array(std::unique_ptr<ObjectRows> buf);

}  // namespace orvane::bridge
