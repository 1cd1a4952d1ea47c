// Orvane.Core._door: the bridge's argument door on its own, for the tests of
// the role rules (tests/roles). Not part of the public package: nothing in it
// is documented for analysts, and the walk over public entries skips it.
#include "bridge/bridge.hpp"
#include "bridge/door/role_spec.hpp"
#include "bridge/door/entries.hpp"

#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

namespace py = pybind11;
namespace br = orvane::bridge;

namespace {

// Passed to def_function below as the help text of door. The raw literal keeps its line breaks and
// quotes as typed, so an edit here changes the text itself.
constexpr const char* kDoorDoc = R"(A function behind a door that applies declared roles.

Parameters
----------
roles : list of str
    Role declarations, "<param>: <role>".
params : list
    The function's parameters in order: a name, or a (name, default) pair.

Returns
-------
callable
    A function taking those parameters; it returns what it received after the
    door, as (args, kwargs).

Raises
------
RuntimeError
    A declaration the role grammar does not read.
)";

constexpr const char* kLiteralDoc = R"(An option literal as the role grammar reads it.

Parameters
----------
text : str
    One Python literal: a quoted string, an int, a float, True, False or None.

Returns
-------
object
    The value the literal stands for.

Raises
------
ValueError
    Text that is not one such literal (it is never evaluated).
)";

// The parameter names here, underscores included, have to match the py::arg names given where
// check is bound, since those are the names a caller can use as keywords.
constexpr const char* kCheckDoc = R"(What an entry would receive for a call, without calling it.

The call is bound to the entry's parameters, its values checked and its
roles applied by the entry's own door, exactly as a real call does before
the entry runs; a method is given its instance (or any stand-in) first. A
partial call (some required arguments left out) gets the checks of the
values it gives, and returns those values by name.

Parameters
----------
_owner_ : module or class
    Where the entry is defined.
_entry_ : str
    The entry's name there ("fit", "calc_roc").
*args, **kwargs
    The call.

Returns
-------
tuple
    (args, kwargs) as the entry would get them.

Raises
------
TypeError, ValueError, KeyError
    What the door raises for the call; KeyError also for an entry that
    keeps no door.
)";

constexpr const char* kRolesDoc = R"(The declared roles of every bound entry of the package.

The door keeps one registry of the entries it guards, by module and
qualified name; no module or class of the package holds it.

Returns
-------
dict
    (module name, qualified name) -> {parameter: role text, or None where
    the parameter declares no role}, in the order the entries were bound
    (modules as they were loaded).
)";

constexpr const char* kWritesDoc = R"(The frames each bound entry writes into.

Read from the same registry as the roles: an entry's "frame inout"
parameters and the frames its instance holds that it declares it writes
("self: writes self.<attr>"). The door puts each back as it was where
the machine fails the call part way (memory or the recursion limit run
out, an interrupt).

Returns
-------
dict
    (module name, qualified name) -> list of the parameter names, and
    "self.<attr>" for a frame the instance holds; entries that write into
    no caller's frame are left out.
)";

// The defaults quoted in this text repeat the py::arg defaults at the binding of apply_role;
// change both together.
constexpr const char* kApplyRoleDoc =
    R"(A role applied as an entry applies a late role itself.

Parameters
----------
role : str
    The declaration, "<param>: <role>": a value kind, or with `frames` a
    column role "in" those frames.
value : object
    The argument's value.
default_none : bool, default False
    Whether the parameter's default is None.
frames : dict or None, default None
    The frames a column role names, by argument name.

Returns
-------
object
    What the door would hand on (the value, or the float it converts to).

Raises
------
TypeError, ValueError, KeyError
    The role's refusal of the value (KeyError: a column the frame lacks).
)";

}  // namespace

// The name given here becomes part of the init function Python looks up on import, so it must
// equal the last part of the extension's file name.
PYBIND11_MODULE(_door, m) {
  m.doc() = "The argument door on its own, for tests.";
  br::def_function(
      m, "door",
      [](const std::vector<std::string>& roles, const py::list& params) {
        // Two lists kept in step: index i of both describes parameter i. For params ["x", ("y",
        // None)] the loop leaves names as x, y and defaults as a null object, then None.
        std::vector<std::string> names;
        std::vector<py::object> defaults;
        for (py::handle p : params) {
          if (py::isinstance<py::str>(p)) {
            names.push_back(p.cast<std::string>());
            // A null py::object, not Python's None, marks a parameter without a default, so a
            // declared default of None stays distinguishable from having none.
            defaults.emplace_back();
          } else {
            // The cast takes a real tuple only: a list such as ["y", 2] raises instead of being
            // converted. A one-element tuple raises at t[1], and elements past the second are
            // ignored.
            py::tuple t = p.cast<py::tuple>();
            names.push_back(t[0].cast<std::string>());
            defaults.push_back(t[1]);
          }
        }
        br::Roles declared(roles);
        // Both lists are moved from here, so neither may be read afterwards. The door is shared
        // because the callable returned below is used after this lambda's locals are gone.
        auto door = std::make_shared<br::Door>("probe", std::move(names), std::move(defaults),
                                               declared);
        door->set_variadic(false, false);  // a plain function of these parameters
        // The guarded function only echoes its call, which lets a test compare the values that
        // came through the door with the ones it passed in.
        py::cpp_function inner(
            [](py::args args, py::kwargs kwargs) { return py::make_tuple(args, kwargs); });
        return br::through_door(door, inner, "probe", "probe(...)\n--\n\n", py::none());
      },
      py::arg("roles"), py::arg("params"), kDoorDoc);
  // The first two parameters carry underscores so that an entry's own keyword called owner or
  // entry lands in kwargs instead of clashing with them.
  br::def_function(
      m, "check",
      [](py::object owner, const std::string& entry, py::args args, py::kwargs kwargs) {
        // a module function by its module's name; a member by its class's
        // module and "Class.member"
        const bool module = PyModule_Check(owner.ptr());
        // With a module M as owner and entry "f", the key is (M's name, "f"). With a class C
        // defined in M and entry "fit", it is (M's name, "C.fit"). An instance does not work as
        // owner, because __qualname__ cannot be read through it.
        const std::string where = py::str(owner.attr(module ? "__name__" : "__module__"));
        const std::string qualname = module
                                         ? entry
                                         : py::str(owner.attr("__qualname__")).cast<std::string>() +
                                               "." + entry;
        std::shared_ptr<br::Door> door = br::kept_door(where, qualname);
        // A null pointer means no door is registered under this key. The message joins both halves
        // of the key, which shows a wrong owner as well as a misspelt entry.
        if (!door) throw py::key_error("no door kept for " + where + "." + qualname);
        return door->probe(args, kwargs);
      },
      py::arg("_owner_"), py::arg("_entry_"), kCheckDoc);
  br::def_function(m, "roles", &br::role_tables, kRolesDoc);
  br::def_function(m, "writes", &br::write_tables, kWritesDoc);
  br::def_function(
      m, "apply_role",
      [](const std::string& role, py::object value, bool default_none, py::object frames) {
        // Only None selects the call without frames. An empty dict goes on to the second overload
        // with an empty list of frames.
        if (frames.is_none()) return br::apply_role(role.c_str(), value, default_none);
        br::RoleFrames named;
        // py::dict also converts other inputs that Python's dict() accepts, such as a list of
        // pairs. Keys are turned into text, so a key 1 is handed on as "1", and the dict's order
        // is kept.
        for (auto item : py::dict(frames)) named.emplace_back(py::str(item.first), item.second);
        return br::apply_role(role.c_str(), value, named, default_none);
      },
      py::arg("role"), py::arg("value"), py::arg("default_none") = false,
      py::arg("frames") = py::none(), kApplyRoleDoc);
  br::def_function(
      m, "literal",
      [](const std::string& text) {
        // Both steps sit inside the try, so a logic_error from reading the text or from building
        // the object is reported in the same way.
        try {
          return br::literal_object(br::parse_literal(text));
        } catch (const std::logic_error& e) {
          // Without this translation pybind11 would turn a plain std::logic_error into
          // RuntimeError and std::out_of_range into IndexError, while the docstring promises
          // ValueError. Python errors already raised are not logic_errors and pass through
          // unchanged.
          throw py::value_error(e.what());
        }
      },
      py::arg("text"), kLiteralDoc);
}
