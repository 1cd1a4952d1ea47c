// Declared-type argument checks, in the form Cython's typed functions use:
//   TypeError "Argument '<name>' has incorrect type (expected <type>, got <type>)"
// list/dict/tuple/str take exactly that type (subclasses refused; None only
// where allowed); int takes any number and truncates with int(); float takes
// any real number; bool takes any object's truth value.
#pragma once

#include <pybind11/pybind11.h>

#include <optional>
#include <string>

namespace orvane::bridge {

namespace py = pybind11;

[[noreturn]] void raise_arg_type(const char* name, const char* expected, py::handle got);

// The Python type name of `obj` (type(obj).__name__).
std::string type_name(py::handle obj);

py::list arg_list(const char* name, py::handle obj);
py::dict arg_dict(const char* name, py::handle obj);
py::tuple arg_tuple(const char* name, py::handle obj);
py::str arg_str(const char* name, py::handle obj);
std::string arg_str_value(const char* name, py::handle obj);

// The same, admitting None (returned as an empty optional).
std::optional<py::list> arg_list_or_none(const char* name, py::handle obj);
std::optional<py::dict> arg_dict_or_none(const char* name, py::handle obj);
std::optional<py::tuple> arg_tuple_or_none(const char* name, py::handle obj);
std::optional<py::str> arg_str_or_none(const char* name, py::handle obj);

// int(): 2.9 -> 2, True -> 1; str and other non-numbers are refused.
long long arg_int(const char* name, py::handle obj);
std::optional<long long> arg_int_or_none(const char* name, py::handle obj);
// The int() result as a Python int (for values beyond 64 bits).
py::int_ arg_pyint(const char* name, py::handle obj);

// Any real number as a double (int, float, bool, numpy scalars, Decimal...).
double arg_float(const char* name, py::handle obj);
std::optional<double> arg_float_or_none(const char* name, py::handle obj);

// Truth value of any object.
bool arg_bool(py::handle obj);

// A pandas DataFrame (or subclass) where one is expected: anything else raises
// TypeError "Argument '<name>' has incorrect type (expected pandas.DataFrame, got <type>)"
// before any work, instead of an AttributeError from deep inside.
py::object arg_frame(const char* name, py::handle obj);
// The same, admitting None.
std::optional<py::object> arg_frame_or_none(const char* name, py::handle obj);

// frame[column] must hold 0/1 numbers: a column whose values do not read as
// numbers ("yes"/"no" text) raises ValueError naming the column and up to five
// of the values found, e.g.
//   "Target column 'bad' must hold 0/1 numbers; found 'no', 'yes'"
// Numeric and boolean columns pass untouched (no scan); missing values pass.
void require_numeric_target(py::handle frame, py::handle column);

// Up to five distinct values of a Series, each as the repr of its str, sorted
// and joined by ", " (", ..." after five): how messages list values found.
std::string first_values_text(py::handle series);

// The same rule for target values given on their own (a Series, an array or a
// list), named `name` in the message.
void require_numeric_target_values(py::handle values, py::handle name);

}  // namespace orvane::bridge
