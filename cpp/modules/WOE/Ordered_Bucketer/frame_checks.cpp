// Checks of the frames handed to the binner's members that name what is
// wrong before any work on the feature starts.
#include "binner.hpp"

namespace orvane::woe {

void require_one_column(py::handle frame, py::handle feat) {
  py::object columns = frame.attr("columns");
  if (columns.attr("is_unique").cast<bool>() && columns.attr("nlevels").cast<long>() == 1) return;
  // A label that is not a column at all is left to the caller's own check.
  if (!columns.attr("__contains__")(feat).cast<bool>()) return;
  py::object loc = columns.attr("get_loc")(feat);
  if (PyLong_Check(loc.ptr())) return;
  // get_loc gives a slice or a boolean mask for a label that selects several
  // columns: count them.
  const std::string count = std::to_string(
      py::len(bridge::numpy().attr("arange")(py::len(columns))[loc]));
  const std::string name = bridge::py_repr(feat);
  if (columns.attr("nlevels").cast<long>() == 1) {
    bridge::raise_value_error("Column " + name + " appears " + count +
                              " times among the frame's columns; feature " + name +
                              " must be exactly one column");
  }
  bridge::raise_value_error("Feature " + name + " selects " + count +
                            " of the frame's multi-level columns; a feature must be exactly one "
                            "column");
}

}  // namespace orvane::woe
