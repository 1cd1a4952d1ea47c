// frame[key] = value from C++ without pandas' false chained-assignment warning.
#include "bridge/frame_set.hpp"

namespace orvane::bridge {

void set_column(py::handle frame, py::handle key, py::handle value) {
  py::object held = py::reinterpret_borrow<py::object>(frame);
  py::object held_too = held;
  if (PyObject_SetItem(frame.ptr(), key.ptr(), value.ptr()) != 0) throw py::error_already_set();
}

}  // namespace orvane::bridge
