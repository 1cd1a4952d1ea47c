// The parsed form of a role declaration (roles.hpp documents the grammar),
// shared by the grammar (role_grammar.cpp), the rules of the kinds
// (role_data.cpp, role_values.cpp) and the door (door.cpp). Not for modules.
#pragma once

#include <pybind11/pybind11.h>

#include <limits>
#include <string>
#include <utility>
#include <vector>

namespace orvane::bridge {

namespace py = pybind11;

enum class RoleKind {
  kFrame,
  kMatrix,
  kNames,
  kNumeric,
  kTarget,
  kGroup,
  kVariable,
  kName,   // one column label of each frame it refers to
  kValue,  // one or more value-only kinds joined by "or"
  kAny,    // anything, with a reason
  kWrites,  // self: the frames the instance holds that the entry writes into
  kOther
};

// A Python literal of an option set, kept as plain data: the declarations
// live as long as the functions that hold them, which may outlive the
// interpreter's objects at exit.
struct Literal {
  enum class Type { kStr, kInt, kFloat, kBool, kNone };
  Type type = Type::kNone;
  std::u32string chars;  // kStr: the code points (lone surrogates included)
  std::string digits;    // kInt: sign and digits, any size
  double number = 0;     // kFloat
  bool flag = false;     // kBool
};

// An interval of real numbers as declared: "[0,1]", "(0,inf)".
struct Interval {
  bool set = false;
  double lo = -std::numeric_limits<double>::infinity();
  double hi = std::numeric_limits<double>::infinity();
  bool lo_closed = false;
  bool hi_closed = false;
  std::string text;  // as messages show it: "[0, 1]"
};

enum class ValueKind {
  kNumber,
  kCount,
  kFlag,
  kOption,
  kText,
  kPath,
  kSeed,
  kCallable,
  kModel,
  kObject,
  kMapping,
  kValues,
  kTyped
};

// One member of a value-only role ("number [0,1]", "option 'a'|'b'", ...).
struct ValueRule {
  ValueKind kind = ValueKind::kNumber;
  std::string word = "number";  // number: "number", "int" or "float", as the TypeError names it
  Interval range;  // number; values number
  bool bounded = false;  // count max
  std::vector<Literal> options;  // option
  std::vector<std::string> attrs;  // object: any one of these attributes
  enum class Items { kAny, kNumbers, kTexts } items = Items::kAny;  // values
  std::string typed;  // typed: list, dict, tuple or str
};

struct RoleSpec {
  std::string param;
  RoleKind kind = RoleKind::kOther;
  RoleKind data = RoleKind::kOther;  // names: the rule for the columns they name
  bool one_name_ok = false;
  bool exact = false;  // names: only a list
  bool repeats = false;  // names: a name given twice has a meaning for the entry
  bool empty = false;    // names: an empty list has a meaning for the entry
  bool iterable = false;  // names: any iterable of names, a set too (read in its own order)
  bool flattened = false;  // data role: the entry flattens values of any shape itself
  bool inout = false;
  bool keep = false;  // frame: its named columns checked, the caller's frame handed on
  bool nullable = false;  // frame: nullable number columns of a variable role pass as they are
  bool both = false;
  bool narrow = false;
  bool any_label = false;  // data role: a label of any type, a missing one the KeyError
  bool takes_none = false;  // column role "... or None": None has a meaning for the entry
  bool late = false;  // applied by the entry itself, after its own first checks
  bool as_given = false;  // any: handed on as given, a str subclass too (no plain name)
  std::string frame;  // the frame parameters a name refers to, comma-separated ("" none)
  std::string fallback;  // names: attribute of the first argument that None stands for
  std::vector<std::pair<RoleKind, std::string>> self_columns;  // frame: rule, attribute
  std::vector<std::string> writes;  // writes: attributes of self holding the frames written
  std::vector<ValueRule> members;  // value: the kinds joined by "or"
  std::string reason;  // any: why it takes anything
};

// Parses "param: role"; a declaration the grammar does not read throws
// std::logic_error naming it (the module then fails to import).
RoleSpec parse_role(const std::string& text);

// One option literal ('x', "x", 12, -1.5, True, False, None); anything else
// throws std::logic_error. The text is read, never evaluated.
Literal parse_literal(const std::string& text);
py::object literal_object(const Literal& lit);

// "train,valid" -> {"train", "valid"}.
std::vector<std::string> split_frames(const std::string& text);

// ---- the data roles (role_data.cpp) ----------------------------------------

py::handle pd_attr(const char* name);
bool is_series(py::handle v);
bool is_extension_array(py::handle v);
// Values given as data (a Series, an Index, an array, a list or a tuple)
// rather than as the name of a column.
bool is_values(py::handle v);
// One-dimensional values the door reads; anything else (a matrix, a nested
// list) is left to the entry, which names its own shape error.
bool is_flat_values(py::handle v);
// Values given for a data role as one column (one_column in roles.hpp): a
// frame or an array always; a scalar or a nested list where no frame argument
// could read them as a column label (`labels` false).
py::object values_as_column(const char* arg, py::handle v, bool labels);
// A mapping (a dict, another collections.abc.Mapping, a DataFrame of
// columns): iterated, it gives its keys, which name columns only where the
// entry reads any iterable of names.
bool is_keyed(py::handle v);
// ValueError "<arg> names <repr> more than once" for the first name of the
// list `names` that stands in it twice (unhashable names are left to the
// label rules).
void require_distinct_names(const std::string& arg, py::handle names);
// The shape rule of a list-of-names role on a value the caller gave: a bytes
// value is never names (TypeError "expected list", or "expected str" where one
// name may stand alone), nor is a set or another unordered collection unless
// the role takes any iterable ("expected list, got set"); then the value as
// the entry gets it (canonical_names, or the list itself for "exact"); a list
// holding a bytes name is refused as a name of the wrong type ("expected
// str"), and an empty one, unless the role gives it a meaning, with the
// ValueError "<arg> must name at least one column, got []".
py::object checked_names(const RoleSpec& spec, const char* arg, py::handle value);
// The canonical form of `values` under data role `kind`.
py::object canonical_of(RoleKind kind, py::handle values, py::handle name, bool both, bool narrow);
// Whether `value` (a tuple) is the label of a column of `frame`.
bool labels_column(py::handle frame, py::handle value);
// The key under which column j's stored values are known.
py::object column_key(py::handle frame, std::size_t j);
// Whether column j of `frame` is stored in the role's canonical form already
// (float64 or numpy integer numbers; an integer 0/1 target), read from the
// stored array without making a Series: the common case costs a dtype check.
bool stored_canonical(py::handle frame, std::size_t j, RoleKind role, bool both, bool narrow);
// Whether column j of `frame` is held as pandas' nullable numbers.
bool masked_numbers(py::handle frame, std::size_t j);

// ---- the value-only kinds (role_values.cpp) --------------------------------

// Applies a value role to the argument `arg`'s given value `v` (None handled
// by the caller); raises the rule's TypeError or ValueError when no member
// takes it. Returns the value the entry gets: `v` itself, or its float where
// a "float" member took an object that converts to one (a Decimal).
py::object check_value(const RoleSpec& spec, const char* arg, py::handle v);
// Whether None passes a value role: where the parameter's default is None or
// the role names None among its options ("or option None").
bool value_takes_none(const RoleSpec& spec, bool default_none);
// repr(v) for a message, cut at 200 characters.
std::string message_repr(py::handle v);

}  // namespace orvane::bridge
