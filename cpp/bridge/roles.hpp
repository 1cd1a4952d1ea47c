// What each argument of a bound entry is, declared beside its parameter list,
// and the door that applies the rule of each role before the entry runs.
//
// A role is written as text, one per parameter, "<param>: <role>":
//   frame                 a DataFrame (anything else, None included, goes to
//                         the entry, whose own check words the refusal)
//   frame inout           the same, for an entry that writes columns into it
//   frame keep            the same, for an entry that stores the frame (no
//                         copy by contract): the columns its roles name are
//                         checked, but the entry gets the caller's frame and
//                         reads them canonically when it computes
//   frame nullable        the same, but columns of a variable role held as
//                         pandas' nullable numbers reach the entry as they
//                         are (an entry that reads them from their values and
//                         missing flags itself, and converts them as the door
//                         does wherever it needs float64)
//   names                 a list of column names: list, tuple, Index, array or
//                         Series of names become a list; str/bytes refused
//   names or name         the same, but one name given as a str passes as it is
//   names exact           a list the entry's declared type takes exactly (a
//                         tuple is left for the entry to refuse)
//   numeric               numbers: a Series/array (or a list) read as float64
//   target                a 0/1 outcome read as float64 0/1 (NaN missing)
//   group                 values that split rows: one missing value (NaN)
//   variable              numbers where its dtype holds numbers (read as
//                         float64), left as it is otherwise (categorical use)
//   matrix                model features: a DataFrame whose columns are read
//                         as float64 where they hold numbers, text and
//                         categories left (a model may take them as
//                         categorical), dates and spans refused; arrays pass
//                         ("names feature in F": columns of F read so;
//                         "matrix numeric": every column read as numeric)
//   count [max]           a bin/parcel/tree count: an int of at least 1 (an
//                         entry that caps a large count at what the data
//                         fills keeps doing so); "count max" also refuses
//                         one above 100000: a count that sizes an
//                         allocation or a chart before the data is seen
//   other                 anything else (not touched)
// A data role (numeric, target, group, variable) may name columns of a frame
// argument instead: "var: numeric in df", "cols: names numeric in df"; a
// value that is a Series or an array is then read as the values themselves.
// A list of names that may be None for the list an object holds adds "or
// self.<attr>": "varlist: names numeric in data or self.varlist" reads, when
// varlist is None, the columns named by the first argument's attribute (the
// instance of a method, or an object a function takes first) by the same rule,
// and the entry still gets None.
// A frame argument can also take the role of columns that the instance names
// in its attributes: "df: frame numeric=self.features target=self.target".
// "both" after target ("target both") refuses a target lacking a class;
// "narrow" after numeric keeps float32/float16 values in their own precision
// (for an entry whose formula is fixed in the column's precision).
//
// The door hands the entry canonical data: a frame whose named columns need
// a new form is replaced by a shallow copy holding their canonical copies
// (columns already canonical pass without a copy, and so does the frame when
// none needs one); for "frame inout" the columns the entry writes into that
// copy are written into the caller's frame once it returns, all of them or,
// when it raises, none.
#pragma once

#include <pybind11/pybind11.h>

#include <initializer_list>
#include <memory>
#include <string>
#include <vector>

namespace orvane::bridge {

namespace py = pybind11;

struct RoleSpec;

// The declared roles of one entry. Passed among the extras of def_function,
// ClassBuilder::method and friends (pybind11 ignores it), or to def_bound.
class Roles {
 public:
  Roles() = default;
  Roles(std::initializer_list<const char*> specs);
  explicit Roles(const std::vector<std::string>& specs);
  // `base`'s roles followed by `more` (entries that share most parameters).
  Roles(const Roles& base, std::initializer_list<const char*> more);
  const std::vector<std::string>& texts() const { return texts_; }
  const std::vector<std::shared_ptr<const RoleSpec>>& specs() const { return specs_; }
  bool empty() const { return texts_.empty(); }

 private:
  std::vector<std::string> texts_;
  std::vector<std::shared_ptr<const RoleSpec>> specs_;
};

// The canonical forms, usable on their own. `name` names the argument or
// column in messages.
py::object canonical_numeric(py::handle values, py::handle name, bool narrow = false);
py::object canonical_target(py::handle values, py::handle name, bool both = false);
py::object canonical_group(py::handle values);
py::object canonical_variable(py::handle values);
py::object canonical_feature(py::handle values, py::handle name);
py::object canonical_names(const char* arg, py::handle value, bool one_name_ok = false);
void require_count(const char* arg, py::handle value, bool bounded = false);

// The largest count the count role takes.
inline constexpr long long kMaxCount = 100000;

// The door of one entry: binds a call's values by parameter name and applies
// every role. `names` are the entry's parameters in order (self first for a
// method), `defaults` their default values (null where required).
class Door {
 public:
  Door(std::string qualname, std::vector<std::string> names, std::vector<py::object> defaults,
       const Roles& roles);
  // Calls `inner` with the call's arguments after the roles are applied.
  py::object call(py::handle inner, const py::args& args, const py::kwargs& kwargs) const;
  // Applies the roles to bound values in place (all parameters given);
  // `finish` is called with the result to write back inout frames.
  struct Applied {
    struct Swap {
      std::size_t index;    // parameter position
      py::object original;  // the caller's frame
      py::object copy;      // what the entry got
      bool inout;
      py::list labels;    // the copy's columns before the call
      py::list keys;      // their stored values
      py::list replaced;  // (label, position, stored key) of each column the door replaced
    };
    std::vector<Swap> swaps;
  };
  std::unique_ptr<Applied> apply(std::vector<py::object>& values) const;
  py::object finish(std::unique_ptr<Applied> applied, py::object result) const;

  py::dict role_table() const;
  bool active() const { return !roles_.empty(); }

 private:
  std::string qualname_;
  std::vector<std::string> names_;
  std::vector<py::object> defaults_;
  std::vector<std::shared_ptr<const RoleSpec>> roles_;  // one per parameter (null: none)
  std::vector<std::string> texts_;
};

// Records `qualname`'s role table (param -> role text) in `registry`, the
// module's or class's __orvane_roles__ dict.
void record_roles(py::dict registry, const std::string& qualname, const Door& door);

// The module's registry of declared roles (created on first use).
py::dict module_roles(py::module_& m);

}  // namespace orvane::bridge

namespace pybind11::detail {
// Roles ride along with a definition's extras; pybind11 itself ignores them.
template <>
struct process_attribute<orvane::bridge::Roles> : process_attribute_default<orvane::bridge::Roles> {
};
}  // namespace pybind11::detail
