// Checks made before any binning, shared by Odds_Kit's transforms and the
// Odds_Keeper fits that call them: a variable that is not numbers, a bad bin
// count or an infinite value that would fall in no bin gets an error naming
// it, before a frame is touched, instead of a failure deep in the binning.
// The rules themselves (what counts as numbers, what is missing) are the
// bridge's.
#pragma once

#include "bridge/bridge.hpp"
#include "bridge/door/roles.hpp"

#include <cmath>
#include <string>
#include <vector>

namespace orvane::odds::checks {

namespace py = pybind11;
namespace br = orvane::bridge;

// The column `var` of a DataFrame `frame` when it has exactly one, else None
// (not a DataFrame, no such column, a repeated label): those cases keep the
// errors the binning gives them.
inline py::object single_column(py::handle frame, py::handle var) {
  py::handle pd = br::pandas();
  if (!py::isinstance(frame, pd.attr("DataFrame"))) return py::none();
  if (!frame.attr("columns").attr("__contains__")(var).cast<bool>()) return py::none();
  py::object col = frame[var];
  return py::isinstance(col, pd.attr("Series")) ? col : py::none();
}

// The column label of a DataFrame `frame` that `name` names in any letter
// case: the last label whose lower-case form equals the name's (as renaming
// every label to lower case and then looking the name up finds it). `name`
// itself when it is not text, when no label matches or when `frame` is not a
// DataFrame, so that the column check then refuses the name as given.
inline py::object label_any_case(py::handle frame, py::handle name) {
  py::object out = py::reinterpret_borrow<py::object>(name);
  if (!PyUnicode_Check(name.ptr())) return out;
  if (!py::isinstance(frame, br::pandas().attr("DataFrame"))) return out;
  py::object wanted = name.attr("lower")();
  for (py::handle label : frame.attr("columns")) {
    if (PyUnicode_Check(label.ptr()) && py::object(label.attr("lower")()).equal(wanted)) {
      out = py::reinterpret_borrow<py::object>(label);
    }
  }
  return out;
}

// TypeError naming a variable that is not numbers (text, categories of text,
// dates, time spans), with the dtype.
inline void check_numeric(py::handle frame, py::handle var) {
  br::require_numeric_column(frame, var, "WOE binning needs numbers");
}

// The same for a column re-binned on stored edges, where a column of
// Python objects keeps being read as it always was (numbers held as objects
// map; anything else fails where the rounding fails).
inline void check_numeric_mapped(py::handle frame, py::handle var) {
  py::object col = single_column(frame, var);
  if (col.is_none()) return;
  if (br::pandas().attr("api").attr("types").attr("is_object_dtype")(col).cast<bool>()) return;
  check_numeric(frame, var);
}

// Which infinities a float column holds.
struct Infinities {
  bool low = false, high = false;
};

inline Infinities infinities(py::handle col) {
  Infinities f;
  py::handle types = br::pandas().attr("api").attr("types");
  if (!types.attr("is_float_dtype")(col).cast<bool>()) return f;
  br::DoubleColumn values = br::as_double_column(br::nan_as_missing(col));
  for (std::size_t i = 0; i < values.size; ++i) {
    if (std::isinf(values.data[i])) (values.data[i] < 0 ? f.low : f.high) = true;
  }
  return f;
}

// ValueError naming a variable that holds `which` ("-inf", "inf" or both),
// which falls in no bin.
[[noreturn]] inline void refuse_infinite(py::handle var, const std::string& which) {
  br::raise_value_error("variable " + br::py_repr(var) + " holds " + which +
                        ", which falls in no bin; replace it with NaN (binned as missing) or a "
                        "finite value first");
}

// A bin count below 1 is refused before any work, as the binning refuses it
// (a list of cut points is the binning's to read).
inline void check_nbins(py::handle nbins) { br::require_bin_count("nbins", nbins); }

// Roles an entry applies itself, through the bridge's door, to values it does
// not take as arguments of those roles: the columns a frame held by the
// object is read by, or a group name that its contract lets be empty (""
// for no group), which a column role declared on the argument would look up
// as a column. The refusals are the door's own (a name the frame lacks or
// repeats, a column of the wrong kind); apply hands the values back as the
// door passes them on (a frame whose named columns needed a new form becomes
// a shallow copy holding them, unless its role keeps it).
class HeldRoles {
 public:
  HeldRoles(const char* qualname, const std::vector<std::string>& names, const br::Roles& roles)
      : door_(new br::Door(qualname, names, std::vector<py::object>(names.size()), roles)) {}
  std::vector<py::object> apply(std::vector<py::object> values) const {
    door_->apply(values);
    return values;
  }

 private:
  br::Door* door_;  // made while the module loads, kept as long as the process
};

// Whether a setting that is on when non-empty (a chi-square pair, a list of
// group names, a group name) is given: None is not, a sized value counts by
// its length (a numpy array of two has no single truth value), anything else
// by its truth.
inline bool nonempty(py::handle value) {
  if (value.is_none()) return false;
  if (br::has_attr(value, "__len__")) return py::len(value) > 0;
  return br::arg_bool(value);
}

inline bool chi2_on(py::handle chi2_config) { return nonempty(chi2_config); }

// The initial bin count of a merging chi-square setting (its first element)
// under the count rule, named as that element ("chi2_config[0] must be a bin
// count of at least 1, got 0"), before any binning.
inline void check_chi2_config(py::handle chi2_config) {
  if (!chi2_on(chi2_config) || !PySequence_Check(chi2_config.ptr())) return;
  py::object first = py::reinterpret_borrow<py::object>(chi2_config)[py::int_(0)];
  br::require_count("chi2_config[0]", first);
}

}  // namespace orvane::odds::checks
