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
  Interval range;                  // number; values number
  bool bounded = false;            // count max
  std::vector<Literal> options;    // option
  std::vector<std::string> attrs;  // object: any one of these attributes
  enum class Items { kAny, kNumbers, kTexts } items = Items::kAny;  // values
  std::string typed;               // typed: list, dict, tuple or str
};

struct RoleSpec {
  std::string param;
  RoleKind kind = RoleKind::kOther;
  RoleKind data = RoleKind::kOther;  // names: the rule for the columns they name
  bool one_name_ok = false;
  bool exact = false;  // names: only a list
  bool inout = false;
  bool keep = false;  // frame: its named columns checked, the caller's frame handed on
  bool nullable = false;  // frame: nullable number columns of a variable role pass as they are
  bool both = false;
  bool narrow = false;
  std::string frame;  // the frame parameters a name refers to, comma-separated ("" none)
  std::string fallback;  // names: attribute of the first argument that None stands for
  std::vector<std::pair<RoleKind, std::string>> self_columns;  // frame: rule, attribute
  std::vector<ValueRule> members;  // value: the kinds joined by "or"
  std::string reason;              // any: why it takes anything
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

}  // namespace orvane::bridge
