// frame[key] = value from C++ without pandas' false chained-assignment warning.
#include "bridge/frames/frame_set.hpp"

namespace orvane::bridge {

namespace {

// A new column's key on a frame whose columns have several levels: a text key
// is pandas' own reading of it, the text at the first level and "" at the rest
// (pandas deprecates taking the short key and will refuse it). A tuple, a key
// the columns already hold (a label of the first level) and any key of a flat
// frame are kept as given.
py::object full_key(py::handle frame, py::handle key) {
  py::object keep = py::reinterpret_borrow<py::object>(key);
  if (PyTuple_Check(key.ptr())) return keep;
  py::object columns = frame.attr("columns");
  const auto levels = columns.attr("nlevels").cast<py::ssize_t>();
  if (levels <= 1 || columns.contains(key)) return keep;
  py::tuple full(levels);
  full[0] = keep;
  for (py::ssize_t i = 1; i < levels; ++i) full[i] = py::str("");
  return full;
}

}  // namespace

void set_column(py::handle frame, py::handle key, py::handle value) {
  py::object held = py::reinterpret_borrow<py::object>(frame);
  py::object held_too = held;
  py::object at = full_key(frame, key);
  if (PyObject_SetItem(frame.ptr(), at.ptr(), value.ptr()) != 0) throw py::error_already_set();
}

}  // namespace orvane::bridge
