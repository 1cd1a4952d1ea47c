// What each argument of a bound entry is, declared beside its parameter list,
// and the door that applies the rule of each role before the entry runs.
// Every parameter of every public entry declares one role of the closed set
// below: there is no role that passes an argument untouched without saying
// why ("any (reason)"), and tests/roles walks the package to hold it so.
//
// A role is written as text, one per parameter, "<param>: <role>". A value
// kind takes None only where the parameter's default is None, where the role
// names it ("number [0,1] or option None"), for a flag (read as false) or a
// seed (fresh randomness); elsewhere None is the kind's refusal (its
// TypeError; an option's "must be one of"). So do the column roles: a list of
// names refuses None ("expected list") unless its default is None or None
// stands for the names the object holds, and a column name or data role "in
// F" reads None as a label, refused as one of the wrong type ("expected str")
// unless its default is None. A column role whose entry gives None a meaning
// says so: "dep: name in data or None" (a target only tree binning reads).
// Data roles without a frame leave None to the entry.
//
// Data roles (read, and where needed handed on as a canonical copy):
//   frame                 a DataFrame (anything else, None included, goes to
//                         the entry, whose own check words the refusal)
//   frame inout           the same, for an entry that writes columns into it
//                         (also with keep: "frame keep inout")
//   frame keep            the same, for an entry that stores the frame (no
//                         copy by contract): the columns its roles name are
//                         checked, but the entry gets the caller's frame and
//                         reads them canonically when it computes
//   frame nullable        the same, but columns of a variable role held as
//                         pandas' nullable numbers reach the entry as they
//                         are (an entry that reads them from their values and
//                         missing flags itself, and converts them as the door
//                         does wherever it needs float64)
//   names                 a list of column names: any ordered collection
//                         of names (tuple, Index, array, Series, pandas
//                         array, a dict's keys, values or items, deque,
//                         range, iterator...) is read once as list(x) and
//                         checked as that list; str/bytes refused, and so is
//                         any value that holds no names (an int, a NaN, an
//                         object), a dict (or other mapping, or a frame)
//                         and a set or other unordered collection:
//                         TypeError "expected list". A list naming one column
//                         twice: ValueError "<arg> names 'x' more than once"
//                         ("names repeats ...": the entry gives a repeated
//                         name a meaning, and it passes). An empty list:
//                         ValueError "<arg> must name at least one column,
//                         got []" ("names empty ...": the entry gives it a
//                         meaning, such as an empty table or no grouping).
//                         A bytes name in the list: TypeError "expected str".
//                         "names iterable ...": any iterable of names, a set
//                         too, read in its own order, and a dict read as its
//                         keys (an entry documented so)
//   names or name         the same, but one name passes as it is: a str, or
//                         another single label (the label rule checks it); a
//                         bytes value is no name: TypeError "expected str"
//   names exact           the declared list type: a list and nothing else
//                         (TypeError "expected list" for a tuple, an Index...)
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
// A data role given values reads them as one column (one_column): a
// one-column frame or an (n, 1) array is read as its column, a wider one is
// refused naming the argument and the shape; where no frame argument could
// read it as a label, a 0-d value or a nested list is refused too. "flattened"
// after the role leaves values of any shape to an entry whose contract
// flattens them itself.
// A data role (numeric, target, group, variable) may name columns of a frame
// argument instead: "var: numeric in df", "cols: names numeric in df"; a
// value that is a Series, an Index or an array is then read as the values
// themselves, while a list or a tuple beside a frame is read as a label (a
// tuple may label a column of two-level columns; one the frame lacks is no
// column name).
// "in a,b" names a column of each frame. A list of names that may be None for
// the list an object holds adds "or self.<attr>": "varlist: names numeric in
// data or self.varlist" reads, when varlist is None, the columns named by the
// first argument's attribute (the instance of a method, or an object a
// function takes first) by the same rule, and the entry still gets None.
// A frame argument can also take the role of columns that the instance names
// in its attributes: "df: frame numeric=self.features target=self.target".
// "both" after target ("target both") refuses a target lacking a class;
// "narrow" after numeric keeps float32/float16 values in their own precision
// (for an entry whose formula is fixed in the column's precision); "label"
// after a data role takes a column label of any type: one the frame lacks is
// the KeyError whatever its type (for an entry that looks the column up as
// the frame's own lookup does), not the "expected str" TypeError.
//
// Column names:
//   name in F             one column label of frame argument F ("in F,G": a
//                         column of each)
//   name exact in F       the same, for a module that declares the type: the
//                         name is a str and nothing else (TypeError "expected
//                         str"), checked with the value-only kinds; also after
//                         a data role: "target exact in data"
// Every role "in F" (name, the data roles, names ... in F) refuses a bytes
// label, F holding it or not (TypeError "expected str"; not for "label"), and
// a label F lacks: KeyError "<arg> <repr label> is not a column of <F>"; and a used
// label that F holds twice: ValueError "<F> has more than one column
// labelled <repr label>" (a label an instance names through "frame
// numeric=self.<attr>" is left to the entry, which may fail that column
// alone). Only the names the caller gave are checked, and a frame argument
// that is not a DataFrame (None included) is left to the entry.
//
// Value-only kinds (need no frame). A refusal of the value's type is the
// TypeError "Argument '<arg>' has incorrect type (expected <what>, got
// <type>)"; <what> is given in quotes below.
//   number                a real number (int, float, bool, numpy numbers):
//                         "number"
//   int, float            the same, named as the entry's own type names it:
//                         "int", "float"; a float also takes any object that
//                         converts to a float (a Decimal; never text), and
//                         the entry gets that float
//   number [lo,hi]        ... in the interval: brackets inclusive, parentheses
//                         exclusive, inf/-inf allowed, no spaces: "(0,1]",
//                         "[0,inf)"; outside: ValueError "<arg> must be in
//                         [lo, hi], got <repr>" (NaN is in no interval)
//   count [max]           a bin/parcel/tree count: an int of at least 1,
//                         ValueError "<arg> must be a bin count of at least 1,
//                         got <n>" (a bool counts as an int); alone, a float
//                         or a list goes on to the entry's own checks; "count
//                         max" also refuses one above 100000 (a count that
//                         sizes an allocation or a chart before the data is
//                         seen); in a union its type is "int"
//   flag                  anything whose truth value can be taken: "truth
//                         value" (a Series, an array of two...)
//   option V1|V2|...      one of these Python literals: 'x' or "x" (with
//                         Python's escapes), ints, floats, True, False, None;
//                         no spaces around "|". Read, never evaluated. A bool
//                         never matches 1 or 0, nor a number True. Anything
//                         else: ValueError "<arg> must be one of <repr V1>,
//                         <repr V2>, got <repr>"; in a union its type is its
//                         literals' types ("str", "int", "float", "bool")
//   text                  a str (subclasses too): "str"
//   path                  a str or os.PathLike: "str or os.PathLike"
//   seed                  an int in [0, 4294967295] (not a bool), a numpy
//                         RandomState or Generator: "int, RandomState or
//                         Generator"; an int outside: the range ValueError
//   callable              callable(value): "callable"
//   model                 an estimator or fitted model, an object with fit,
//                         predict or predict_proba (a frame is none): "model"
//   object A|B            an object with attribute A or B: "object with A or B"
//   mapping               a dict or other collections.abc.Mapping: "dict"
//   values                a flat sequence: list, tuple, range, 1-d array,
//                         Index, Series, pandas array: "list"
//   values number [lo,hi] ... each item a number (in the interval, optional):
//                         ValueError "<arg> must hold numbers in [lo, hi], got
//                         <repr item>"
//   values text           ... each item a str: ValueError "<arg> must hold
//                         str, got <repr item>"
//   typed list|dict|tuple|str
//                         exactly that built-in type, subclasses refused (the
//                         modules that declare parameter types): "list"...
// Value kinds may be joined with " or ": "number [0,1] or option 'auto'",
// "count or values number". The value passes when any member takes it; a
// refusal is the range/option/items message of the first member whose type
// the value has, else the TypeError naming every member's <what> ("expected
// number or str"). Value messages show at most 200 characters of a repr.
//
//   any (reason)          anything: a one-line reason in parentheses is
//                         required (tests/roles prints the list of them)
//   any as given (reason) the same, and a str subclass is handed on as it
//                         is (not as its plain str): for an argument the
//                         entry holds to the exact str type itself
//
// A name is its text (names.hpp): a str subclass (numpy.str_, a caller's own
// subclass) given for any role but the declared str type ("typed str", "name
// exact", which refuse it) is read, refused and handed on as the plain str of
// the same characters: alone, each name of a list of names, each item of a
// list or a tuple and each key of a dict given for a value kind. A tuple is
// the label of a column of two-level columns: one name, never read as values.
//
// Order: a call with more positional values than the parameters take, or
// one that gives an argument both by position and by keyword, is Python's
// TypeError first, as the interpreter binds the call before anything else
// ("get_bin_range() takes from 1 to 5 positional arguments but 8 were
// given", "get_max_nbins() got multiple values for argument 'data'"). Then
// the door applies the value-only kinds (and the shapes of lists of names and
// of one column) to each argument the caller gave, in parameter order, even
// when the call then fails for a missing or unknown argument; then it checks
// the column names the caller gave against their frames, each label's type
// first (each name of a list as one name): a label that is no str and that a
// frame lacks is the TypeError "expected str" (a non-str label the frame holds
// passes: pandas columns may be ints), and each list of names for a name it
// gives twice; then a call the parameters cannot take is Python's own
// TypeError, worded as the interpreter words it for a function of that
// __qualname__ ("MonotoneWOEBinner.fit() missing 1 required positional
// argument: 'df'", "... missing 2 required positional arguments: 'x' and
// 'y'", "got an unexpected keyword argument 'z'", "takes 2 positional
// arguments but 3 were given"); then, for a complete call, the data roles.
//
// An entry whose own first check comes before the door's (a return code its
// contract tests before anything, a missing library, a conversion of its
// own) declares the roles concerned "late": "model: model late". The door
// records the role (the tables show it without the word) but leaves it to
// the entry, which applies it once its own first checks are done:
// apply_role("model: model", value) for a value kind (the door's rule and
// words), apply_role("cols: names in data", value, {{"data", frame}}) for a
// column role, or a Door of its own (see HeldRoles in Odds_Kit) for a frame
// and the columns its roles name.
//
// Frames the entry writes into: every "frame inout" argument, and on a method
// the frames its instance holds, declared on self: "self: writes
// self.train_data" (attributes read when the call starts; one that holds no
// frame then is left alone). Where the machine fails the call once the door
// has let it in (MemoryError or RecursionError at whichever pandas call, an
// interrupt: an exception not derived from Exception), each of them is put
// back as it stood before the call: the caller's frame holds all of a call's
// columns or none (FrameRestore). An error the entry's contract gives after a
// write (a label that is no number, a column a ratio lacks) leaves what its
// contract says: the columns written before it stay.
//
// The door hands the entry canonical data: a frame whose named columns need
// a new form is replaced by a shallow copy holding their canonical copies
// (columns already canonical pass without a copy, and so does the frame when
// none needs one); for "frame inout" the columns the entry writes into that
// copy are written into the caller's frame once it returns, all of them or,
// when it raises, none.
#pragma once

#include <pybind11/pybind11.h>

#include "bridge/door/names.hpp"

#include <functional>
#include <initializer_list>
#include <memory>
#include <string>
#include <utility>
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
// A list of names as a list: a tuple, an Index, an array, a Series, a dict's
// keys, values or items, a deque, a range, a pandas array, an iterator (read
// once) or any other iterable that is not text gives the list of its items; a
// list is returned itself (a copy where a name of it is a str subclass, as
// below). A bytes value, a str (unless `one_name_ok`), a 0-d
// array and a value that holds no names (unless `one_name_ok`, which reads it
// as one name) are refused: TypeError "expected list". A dict, another
// Mapping or a DataFrame is read as its keys only where `keys_ok` (an entry
// that reads any iterable of names); elsewhere it is refused as no list. A
// set passes as it is (the role decides whether a set is names). A name is
// its text: each name of the list that is a str subclass is the plain str
// (plain_names), and so is one name standing alone.
py::object canonical_names(const char* arg, py::handle value, bool one_name_ok = false,
                           bool keys_ok = false);
// The rule of the "names empty" role on its own, for a list an object stored
// unchecked and reads later: bytes, a set or a bytes name refused as at the
// door, canonical_names, then a name given twice refused ("<arg> names 'x'
// more than once"); the names as a list (a list of plain str names is
// returned itself, not copied).
py::list name_list(const char* arg, py::handle value);
// Values meant as one column, read as that column as scikit-learn's
// column_or_1d reads them: a one-column DataFrame as its column (a Series), an
// (n, 1) array as its first column (a view, no copy); one-dimensional values
// and anything else pass as they are. A wider frame or array, a 0-d array and
// a nested list are refused: ValueError "<arg> must be one column of values,
// got shape (100, 2)" ("got a nested list of shape (3, 1)").
py::object one_column(const char* arg, py::handle values);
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
  // Whether the entry also takes *args / **kwargs: surplus positional values
  // and unknown keywords then go on to it; otherwise they are Python's
  // TypeError (set once, while the entry is defined).
  void set_variadic(bool var_args, bool var_kwargs) {
    var_args_ = var_args;
    var_kwargs_ = var_kwargs;
    variadic_set_ = true;
  }
  bool variadic_set() const { return variadic_set_; }
  // Calls `inner` with the call's arguments after the roles are applied. A
  // call the parameters cannot take raises Python's own TypeError for it
  // ("f() missing 1 required positional argument: 'x'"), after the checks of
  // the values it gave.
  py::object call(py::handle inner, const py::args& args, const py::kwargs& kwargs) const;
  // What the entry would receive for this call, without calling it: the
  // call bound, checked and its roles applied, as (args, kwargs); raises what
  // call() raises before the entry runs. A call missing arguments gets the
  // value checks only, and ((), the given values by name). For tests of what
  // passes the door.
  py::tuple probe(const py::args& args, const py::kwargs& kwargs) const;
  // A call's values bound by parameter name as far as they go: defaults
  // filled in, a missing required one left null. More positional values
  // than the parameters take (and no *args), or an argument given twice,
  // raise Python's TypeError here.
  struct Call {
    std::vector<py::object> values;
    std::vector<bool> given;  // by the caller (not a default)
    py::dict passed;          // keywords no parameter names: the entry's **kwargs
    py::tuple surplus;        // positional values past the parameters: its *args
    bool complete = true;     // false: the parameters cannot take the call
    std::string mismatch;     // then Python's TypeError text for it
  };
  Call bind(const py::args& args, const py::kwargs& kwargs) const;
  // The value-only kinds on the given arguments, then the column names
  // against their frames (lists of names become lists in place). `call`
  // false: the values are no call's arguments but what an entry reads later
  // through a door of its own (apply without `checked`), whose defaults say
  // nothing; a None there is left to the entry.
  void check(std::vector<py::object>& values, const std::vector<bool>& given,
             bool call = true) const;
  // For an entry that binds its own arguments: the same checks on a call,
  // before that binding raises for a missing argument.
  void precheck(const py::args& args, const py::kwargs& kwargs) const;
  // Applies the roles to bound values in place (all parameters given; every
  // value counts as given unless `checked` says check() has run on them);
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
  std::unique_ptr<Applied> apply(std::vector<py::object>& values, bool checked = false) const;
  py::object finish(std::unique_ptr<Applied> applied, py::object result) const;
  // apply(), `entry` (which calls the entry with the values as apply left
  // them) and finish(), with every frame the entry writes into put back as it
  // was where the machine fails the entry or the writing back (above). Every
  // path that calls a door's entry goes through here.
  py::object run(std::vector<py::object>& values, bool checked,
                 const std::function<py::object()>& entry) const;
  // The frames the entry writes into: the names of its "inout" parameters
  // and "self.<attr>" for each frame its instance holds that it writes.
  py::list writes() const;

  py::dict role_table() const;
  bool active() const { return !roles_.empty(); }
  std::size_t size() const { return names_.size(); }

 private:
  std::vector<std::size_t> frame_indexes(const std::string& text) const;
  // Whether parameter i's default is None (None given there means "none").
  bool none_default(std::size_t i) const { return defaults_[i] && defaults_[i].is_none(); }

  std::string qualname_;
  std::vector<std::string> names_;
  std::vector<py::object> defaults_;
  std::vector<std::shared_ptr<const RoleSpec>> roles_;  // one per parameter (null: none)
  std::vector<std::string> texts_;
  bool var_args_ = false;
  bool var_kwargs_ = false;
  bool variadic_set_ = false;
};

// For an entry whose own first check comes before the door's (a role
// declared "late"): applies the value-kind role `role` ("n: count", as
// declared, "late" left out) to `value` with the door's rule and words, and
// returns what the door would hand on. `default_none`: the parameter's
// default is None.
py::object apply_role(const char* role, py::handle value, bool default_none = false);
// The frames a late column role is checked against: (argument name, frame).
using RoleFrames = std::vector<std::pair<std::string, py::handle>>;
// The same for a column role ("agg_col: name in data", "cols: names in data"),
// for an entry that learns only in its own steps that an argument (or a name
// the object holds) names columns: checked against `frames` with the door's
// rules and words, each label's type before its column, and handed back as
// the door would hand it on (a tuple of names as a list). A frame that is no
// DataFrame is left to the entry, as at the door.
py::object apply_role(const char* role, py::handle value, const RoleFrames& frames,
                      bool default_none = false);

// The door's rule of one column label against one frame, also for an entry
// that reads columns the door cannot check up front (a frame held in a dict,
// named `frame_name` in messages): a label that is no str and that `frame`
// lacks is the TypeError "Argument '<arg>' has incorrect type (expected str,
// got <type>)" (with `any_label` a label of any type is looked up); one
// `frame` lacks is the KeyError "<arg> <repr> is not a column of
// <frame_name>"; one it holds twice the ValueError "<frame_name> has more than
// one column labelled <repr>". A frame that is no DataFrame is left to the
// entry.
void require_column_label(py::handle frame, const std::string& frame_name, const std::string& arg,
                          py::handle label, bool any_label = false);

// The door's registry: the door of every bound entry, by its module's name
// and its qualified name ("calc_roc", "MonotoneWOEBinner.fit"), kept by the
// bridge for the whole process (shared by every module of the package) and
// read by the tests through Orvane.Core._door. Calls never look a door up
// here: each bound function holds its own. No module or class of the package
// holds a name for it.
void register_door(const std::string& module, const std::string& qualname,
                   std::shared_ptr<Door> door);
// A module function's door, registered under the module's name.
void record_roles(py::module_& m, const std::string& name, std::shared_ptr<Door> door);
// The door registered for (module, qualname), or null.
std::shared_ptr<Door> kept_door(const std::string& module, const std::string& qualname);
// Every registered entry's role table (param -> role text, None where the
// parameter declares none), by (module, qualname), in the order registered.
py::dict role_tables();
// The frames each registered entry that writes into a caller's frame writes
// (Door::writes), by (module, qualname); entries that write none are left out.
py::dict write_tables();

}  // namespace orvane::bridge

namespace pybind11::detail {
// Roles ride along with a definition's extras; pybind11 itself ignores them.
template <>
struct process_attribute<orvane::bridge::Roles> : process_attribute_default<orvane::bridge::Roles> {
};
}  // namespace pybind11::detail
