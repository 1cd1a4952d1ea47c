// The door: binds a call's values by parameter name and applies every
// declared role before the entry runs (roles.hpp), in three steps: the
// value-only kinds on each given argument, in parameter order; the column
// names against their frames; then the data roles, which may hand the entry
// canonical copies.
#include "bridge/door/roles.hpp"

#include "bridge/door/args.hpp"
#include "bridge/runtime/errors.hpp"
#include "bridge/frames/frame_columns.hpp"
#include "bridge/runtime/libs.hpp"
#include "bridge/door/role_spec.hpp"

#include <cstdint>
#include <new>
#include <stdexcept>
#include <utility>

namespace orvane::bridge {

namespace {

struct ColumnRule {
  py::object column;
  RoleKind kind;
  bool both = false;
  bool narrow = false;
};

// `result` with the door's copy of a frame replaced by the caller's frame,
// also inside the tuples, lists and dicts an entry returns (up to `depth`
// levels: e.g. a tuple holding a dict of frames).
py::object swap_back(py::object result, py::handle copy, py::handle original, int depth) {
  if (result.is(copy)) return py::reinterpret_borrow<py::object>(original);
  if (depth == 0) return result;
  if (py::isinstance<py::tuple>(result) && Py_TYPE(result.ptr()) == &PyTuple_Type) {
    py::tuple t = py::reinterpret_borrow<py::tuple>(result);
    py::tuple out(py::len(t));
    bool changed = false;
    for (std::size_t i = 0; i < py::len(t); ++i) {
      py::object item = t[i];
      py::object back = swap_back(item, copy, original, depth - 1);
      changed = changed || !back.is(item);
      out[i] = back;
    }
    return changed ? py::object(out) : result;
  }
  if (py::isinstance<py::list>(result)) {
    py::list l = py::reinterpret_borrow<py::list>(result);
    for (std::size_t i = 0; i < py::len(l); ++i) {
      py::object item = l[i];
      py::object back = swap_back(item, copy, original, depth - 1);
      if (!back.is(item)) l[i] = back;
    }
    return result;
  }
  if (py::isinstance<py::dict>(result)) {
    py::dict d = py::reinterpret_borrow<py::dict>(result);
    for (auto item : py::list(d.attr("items")())) {
      py::tuple kv = py::reinterpret_borrow<py::tuple>(item);
      py::object value = kv[1];
      py::object back = swap_back(value, copy, original, depth - 1);
      if (!back.is(value)) d[kv[0]] = back;
    }
  }
  return result;
}

}  // namespace

Door::Door(std::string qualname, std::vector<std::string> names, std::vector<py::object> defaults,
           const Roles& roles)
    : qualname_(std::move(qualname)), names_(std::move(names)), defaults_(std::move(defaults)) {
  roles_.resize(names_.size());
  texts_.resize(names_.size());
  for (std::size_t k = 0; k < roles.specs().size(); ++k) {
    const auto& spec = roles.specs()[k];
    std::size_t i = 0;
    while (i < names_.size() && names_[i] != spec->param) ++i;
    if (i == names_.size())
      throw std::logic_error(qualname_ + ": role for unknown parameter '" + spec->param + "'");
    roles_[i] = spec;
    const std::string& t = roles.texts()[k];
    auto pos = t.find(':') + 1;
    while (pos < t.size() && t[pos] == ' ') ++pos;
    texts_[i] = t.substr(pos);
    // the table shows the role; "late" says only who applies it
    while (!texts_[i].empty() && texts_[i].back() == ' ') texts_[i].pop_back();
    if (spec->late) texts_[i].resize(texts_[i].size() - 5);
  }
  for (std::size_t i = 0; i < roles_.size(); ++i) {
    if (roles_[i] && roles_[i]->kind == RoleKind::kWrites && (i != 0 || names_[0] != "self"))
      throw std::logic_error(qualname_ + ": \"writes\" is declared on self only");
  }
  for (const auto& spec : roles_) {
    if (!spec || spec->frame.empty()) continue;
    for (const std::string& frame : split_frames(spec->frame)) {
      std::size_t i = 0;
      while (i < names_.size() && names_[i] != frame) ++i;
      if (i == names_.size())
        throw std::logic_error(qualname_ + ": role names unknown frame '" + frame + "'");
    }
  }
  // A door that applies roles reads pandas and numpy on every call. They are
  // imported here, while the module loads, and never by a call: an import is
  // Python code that holds the import locks, so a thread whose first call
  // imports pandas cannot be stopped at the exit gate until the import ends,
  // which can take longer than the gate waits (seconds on a slow or busy
  // machine); the interpreter would then end that thread inside our frames.
  if (active()) {
    pandas();
    numpy();
    lazy_import("numbers");          // the number kinds
    lazy_import("collections.abc");  // mapping
    // pandas with Arrow-backed columns (pandas 3) has pyarrow import its pandas
    // interop on first use, under a lock of pyarrow's own: done here, so that no
    // call does it (a fork meanwhile would leave the child that lock taken).
    // Once per module copy, with its first door, built while the module loads:
    // that step runs Python code, which may let the GIL go, and a door an entry
    // keeps as a function-local static is built under the static's guard, where
    // another thread that holds the GIL and waits for the same guard would
    // never let it back.
    static bool arrow_ready = false;  // read and set with the GIL held
    if (!arrow_ready) {
      arrow_ready = true;
      if (py::module_::import("sys").attr("modules").contains("pyarrow"))
        lazy_import("pyarrow").attr("array")(pandas().attr("Series")(py::make_tuple(1.0)));
    }
  }
}

py::dict Door::role_table() const {
  py::dict out;
  for (std::size_t i = 0; i < names_.size(); ++i) {
    if (names_[i] == "self" || names_[i] == "cls") continue;
    out[py::str(names_[i])] = roles_[i] ? py::object(py::str(texts_[i])) : py::object(py::none());
  }
  return out;
}

namespace {

[[noreturn]] void raise_missing_column(const std::string& arg, py::handle label,
                                       const std::string& frame_arg) {
  const std::string msg = arg + " " + py::repr(label).cast<std::string>() + " is not a column of " +
                          frame_arg;
  PyErr_SetString(PyExc_KeyError, msg.c_str());
  throw py::error_already_set();
}

bool is_frame(py::handle v) { return v && py::isinstance(v, pd_attr("DataFrame")); }

bool is_data_kind(RoleKind k) {
  return k == RoleKind::kNumeric || k == RoleKind::kTarget || k == RoleKind::kGroup ||
         k == RoleKind::kVariable;
}

// Whether `frame` has a column labelled `label` (an unhashable one has none).
bool holds_label(py::handle frame, py::handle label) {
  if (PyObject_Hash(label.ptr()) == -1) {
    clear_failure();
    return false;
  }
  return frame.attr("columns").attr("__contains__")(label).cast<bool>();
}

}  // namespace

void require_column_label(py::handle frame, const std::string& frame_name, const std::string& arg,
                          py::handle label, bool any_label) {
  if (!is_frame(frame)) return;
  // bytes are no column name, even where the frame holds such a label
  if (!any_label && (PyBytes_Check(label.ptr()) || PyByteArray_Check(label.ptr())))
    raise_arg_type(arg.c_str(), "str", label);
  if (!holds_label(frame, label)) {
    // A label that is no str is taken only where the frame holds it (pandas
    // columns may be ints); otherwise it is the wrong type for a column name.
    if (!any_label && !PyUnicode_Check(label.ptr())) raise_arg_type(arg.c_str(), "str", label);
    raise_missing_column(arg, label, frame_name);
  }
  py::object columns = frame.attr("columns");
  if (!columns.attr("is_unique").cast<bool>() &&
      !py::isinstance<py::int_>(columns.attr("get_loc")(label)))
    raise_value_error(frame_name + " has more than one column labelled " +
                      py::repr(label).cast<std::string>());
}

std::vector<std::size_t> Door::frame_indexes(const std::string& text) const {
  std::vector<std::size_t> out;
  for (const std::string& name : split_frames(text)) {
    std::size_t i = 0;
    while (names_[i] != name) ++i;
    out.push_back(i);
  }
  return out;
}

Door::Call Door::bind(const py::args& args, const py::kwargs& kwargs) const {
  const std::size_t n = names_.size();
  Call c;
  c.values.resize(n);
  c.given.assign(n, false);
  for (std::size_t i = 0; i < args.size() && i < n; ++i) {
    c.values[i] = py::reinterpret_borrow<py::object>(args[i]);
    c.given[i] = true;
  }
  if (args.size() > n) {
    c.surplus = py::tuple(args[py::slice(static_cast<py::ssize_t>(n), py::len(args), 1)]);
    c.complete = c.complete && var_args_;
  }
  std::vector<std::string> keywords;
  bool twice = false;
  for (auto item : kwargs) {
    keywords.push_back(py::str(item.first));
    std::size_t i = 0;
    while (i < n && names_[i] != keywords.back()) ++i;
    if (i == n) {
      c.passed[item.first] = item.second;  // the entry's **kwargs
      c.complete = c.complete && var_kwargs_;
      continue;
    }
    if (c.values[i]) {
      c.complete = false;  // given twice
      twice = true;
      continue;
    }
    c.values[i] = py::reinterpret_borrow<py::object>(item.second);
    c.given[i] = true;
  }
  for (std::size_t i = 0; i < n; ++i) {
    if (c.values[i]) continue;
    if (defaults_[i]) c.values[i] = defaults_[i];
    else c.complete = false;  // missing
  }
  if (!c.complete) {
    std::vector<bool> required(n);
    for (std::size_t i = 0; i < n; ++i) required[i] = !defaults_[i];
    c.mismatch = call_mismatch(qualname_, names_, required, args.size(), keywords, var_args_,
                               var_kwargs_);
    // Python binds the call before anything looks at its values: a call with
    // more positional values than the parameters take, or one that gives an
    // argument both by position and by keyword, is its TypeError at once
    // (the interpreter's text, keywords read in the caller's order), not a
    // refusal of one of the values it misplaced.
    if ((args.size() > n && !var_args_) || twice) raise_type_error(c.mismatch);
  }
  return c;
}

void Door::check(std::vector<py::object>& values, const std::vector<bool>& given, bool call) const {
  const std::size_t n = names_.size();
  // None is refused where a call gave it, the default is not None and the
  // role gives it no meaning ("or None")
  auto refuses_none = [&](std::size_t i) {
    return call && given[i] && !none_default(i) && !roles_[i]->takes_none;
  };
  // The value-only kinds, on the arguments the caller gave.
  for (std::size_t i = 0; i < n; ++i) {
    const auto& spec = roles_[i];
    py::object& v = values[i];
    if (!spec || !v || spec->late || spec->kind == RoleKind::kWrites) continue;
    const char* arg = names_[i].c_str();
    if (spec->kind == RoleKind::kValue) {
      if (!given[i]) continue;
      if (v.is_none() && value_takes_none(*spec, defaults_[i] && defaults_[i].is_none())) continue;
      v = check_value(*spec, arg, v);
    } else if (spec->exact && spec->kind != RoleKind::kNames) {
      // a column name of the declared str type
      if (given[i] && !v.is_none() && !PyUnicode_CheckExact(v.ptr())) raise_arg_type(arg, "str", v);
    } else if (spec->kind == RoleKind::kNames && v.is_none()) {
      // None is no list: taken where the default is None or stands for the
      // names the object holds ("or self.<attr>")
      if (refuses_none(i) && spec->fallback.empty()) raise_arg_type(arg, "list", v);
    } else if (spec->kind == RoleKind::kNames) {
      // (a default is the entry's own: a list that names nothing, say)
      if (given[i]) v = checked_names(*spec, arg, v);
      else if (!spec->exact) v = canonical_names(arg, v, spec->one_name_ok, spec->iterable);
    } else if (is_data_kind(spec->kind) && given[i] && !v.is_none() && !spec->flattened) {
      // values meant as one column, as one column (beside a frame a scalar or
      // a list is a label, checked below)
      v = values_as_column(arg, v, !spec->frame.empty());
    }
    // a name is its text: one given alone goes on as the plain str (lists are read above)
    if (given[i] && spec->kind != RoleKind::kFrame && spec->kind != RoleKind::kMatrix &&
        !spec->as_given)
      v = plain_name(v);
  }
  // The column names the caller gave, against their frames (a default name
  // the frame lacks is left to the entry, which may not read it at all).
  for (std::size_t i = 0; i < n; ++i) {
    const auto& spec = roles_[i];
    const py::object& v = values[i];
    if (!spec || !v || !given[i] || spec->frame.empty() || spec->late) continue;
    const std::vector<std::size_t> frames = frame_indexes(spec->frame);
    // One column label against each frame: its type, then the column.
    auto require_label = [&](py::handle label) {
      for (const std::size_t f : frames)
        require_column_label(values[f], names_[f], names_[i], label, spec->any_label);
    };
    if (spec->kind == RoleKind::kNames) {
      // (None, for the names an object holds, is left to the data roles)
      if (PyUnicode_Check(v.ptr())) {
        require_label(v);
      } else if (PyList_Check(v.ptr())) {
        for (py::handle label : v) require_label(label);  // each name as one name
      } else if (spec->one_name_ok && !v.is_none() && !has_attr(v, "__iter__")) {
        require_label(v);  // one name that is no str
      }
    } else if (v.is_none()) {
      // None names no column: where the default is None the entry reads it
      // as "none given"; elsewhere (a required column, or one whose default
      // is a name) it is a label of the wrong type, as any other
      if (refuses_none(i)) require_label(v);
    } else if (spec->kind == RoleKind::kName) {
      require_label(v);
    } else {
      // a data role: a label, unless values are given. Beside a frame only a
      // Series, an array or an Index are values; a list or a tuple there is
      // read as a label (a tuple may label a column of two-level columns)
      // and one the frame lacks is no column name.
      bool label = !is_values(v);
      if (PyList_Check(v.ptr()) || PyTuple_Check(v.ptr()))
        for (const std::size_t f : frames) label = label || is_frame(values[f]);
      if (label) require_label(v);
    }
  }
  // A list naming one column twice, where the entry gives a repeat no meaning.
  for (std::size_t i = 0; i < n; ++i) {
    const auto& spec = roles_[i];
    if (spec && spec->kind == RoleKind::kNames && !spec->late && !spec->repeats && given[i] &&
        values[i] && PyList_Check(values[i].ptr()))
      require_distinct_names(names_[i], values[i]);
  }
}

void Door::precheck(const py::args& args, const py::kwargs& kwargs) const {
  if (!active()) return;
  Call c = bind(args, kwargs);
  check(c.values, c.given);
}

std::unique_ptr<Door::Applied> Door::apply(std::vector<py::object>& values, bool checked) const {
  if (!checked) check(values, std::vector<bool>(values.size(), true), false);
  auto applied = std::make_unique<Applied>();
  std::vector<std::vector<ColumnRule>> columns(names_.size());

  // The columns a list of names names, in each frame it refers to.
  auto add_named = [&](const RoleSpec& spec, py::handle v) {
    if (spec.frame.empty() || spec.data == RoleKind::kOther) return;
    for (const std::size_t f : frame_indexes(spec.frame)) {
      if (py::isinstance<py::str>(v)) {
        columns[f].push_back({py::reinterpret_borrow<py::object>(v), spec.data});
      } else if (py::isinstance<py::list>(v)) {
        for (py::handle c : v)
          columns[f].push_back({py::reinterpret_borrow<py::object>(c), spec.data});
      }
    }
  };

  py::handle frame_type = pd_attr("DataFrame");
  for (std::size_t i = 0; i < names_.size(); ++i) {
    const auto& spec = roles_[i];
    if (!spec || spec->late) continue;
    py::object& v = values[i];
    if (v && v.is_none() && !spec->fallback.empty() && !values.empty() && values[0]) {
      // None stands for the names the object holds: their columns are read
      // under the same rule as a list given here (the entry still gets None).
      // A text, a mapping or other value there is left for the entry's own check.
      py::object held = getattr_or(values[0], spec->fallback.c_str(), py::none());
      if (!held.is_none() && !py::isinstance<py::str>(held) && !py::isinstance<py::bytes>(held) &&
          has_attr(held, "__iter__") && !has_attr(held, "__next__") && !is_keyed(held))
        add_named(*spec, canonical_names(names_[i].c_str(), held));
      continue;
    }
    if (!v || v.is_none()) continue;
    const char* arg = names_[i].c_str();
    switch (spec->kind) {
      case RoleKind::kFrame:
        // Anything but a frame goes to the entry, whose own check gives the
        // message its contract fixes.
        if (!py::isinstance(v, frame_type)) break;
        for (const auto& [kind, attr] : spec->self_columns) {
          py::object named = getattr_or(values[0], attr.c_str(), py::none());
          if (named.is_none()) continue;
          if (py::isinstance<py::str>(named) || !has_attr(named, "__iter__")) {
            columns[i].push_back({named, kind});
          } else {
            for (py::handle c : named)
              columns[i].push_back({py::reinterpret_borrow<py::object>(c), kind});
          }
        }
        break;
      case RoleKind::kNames:
        add_named(*spec, v);
        break;
      case RoleKind::kMatrix:
        // a frame of features: every column is one (an array passes as it is)
        if (py::isinstance(v, frame_type)) {
          for (py::handle c : v.attr("columns"))
            columns[i].push_back({py::reinterpret_borrow<py::object>(c), spec->data});
        } else if (is_series(v)) {
          v = spec->data == RoleKind::kNumeric ? canonical_numeric(v, py::str(arg))
                                               : canonical_feature(v, py::str(arg));
        }
        break;
      case RoleKind::kNumeric:
      case RoleKind::kTarget:
      case RoleKind::kGroup:
      case RoleKind::kVariable: {
        bool label = !spec->frame.empty() && !is_values(v);
        if (!spec->frame.empty())
          for (const std::size_t f : frame_indexes(spec->frame))
            label = label || labels_column(values[f], v);
        if (label) {
          for (const std::size_t f : frame_indexes(spec->frame))
            columns[f].push_back({v, spec->kind, spec->both, spec->narrow});
        } else if (is_flat_values(v) && (spec->frame.empty() || !(py::isinstance<py::list>(v) ||
                                                                  py::isinstance<py::tuple>(v)))) {
          // (beside a frame argument a list is read as a label: refused above, or left to
          // the entry where that argument is no frame)
          v = canonical_of(spec->kind, v, py::str(arg), spec->both, spec->narrow);
        }
        break;
      }
      default:  // value-only kinds: checked already
        break;
    }
  }
  for (std::size_t f = 0; f < names_.size(); ++f) {
    if (columns[f].empty()) continue;
    py::object frame = values[f];
    if (!frame || !py::isinstance(frame, frame_type)) continue;
    py::object labels = frame.attr("columns");
    std::vector<std::pair<py::ssize_t, py::object>> replaced;
    for (const ColumnRule& rule : columns[f]) {
      if (PyObject_Hash(rule.column.ptr()) == -1) {
        clear_failure();
        continue;
      }
      // (a name an instance holds may be missing: the entry reports it)
      if (!labels.attr("__contains__")(rule.column).cast<bool>()) continue;
      py::object loc = labels.attr("get_loc")(rule.column);
      // a repeated label an instance holds: the entry reports it (one named
      // by an argument was refused above)
      if (!py::isinstance<py::int_>(loc)) continue;
      const auto j = loc.cast<py::ssize_t>();
      bool seen = false;
      for (auto& r : replaced) seen = seen || r.first == j;
      if (seen) continue;
      if (stored_canonical(frame, static_cast<std::size_t>(j), rule.kind, rule.both, rule.narrow))
        continue;
      // "nullable": the entry reads such a variable column from its own
      // buffers when it fits it (a variable is never refused, so there is
      // nothing to check), and converts it as this door does otherwise.
      if (rule.kind == RoleKind::kVariable && roles_[f] && roles_[f]->nullable &&
          masked_numbers(frame, static_cast<std::size_t>(j)))
        continue;
      py::object col = frame.attr("iloc").attr("__getitem__")(
          py::make_tuple(py::slice(py::none(), py::none(), py::none()), j));
      py::object canon = canonical_of(rule.kind, col, rule.column, rule.both, rule.narrow);
      if (!canon.is(col)) replaced.emplace_back(j, canon);
    }
    // "keep": the columns are checked (a refused one has raised) but the
    // entry stores the caller's frame itself and reads them canonically later
    if (replaced.empty() || (roles_[f] && roles_[f]->keep)) continue;
    Applied::Swap swap{f,
                       frame,
                       frame.attr("copy")(py::arg("deep") = false),
                       roles_[f] && roles_[f]->inout,
                       py::list(),
                       py::list(),
                       py::list()};
    for (auto& [j, canon] : replaced) {
      swap.copy.attr("isetitem")(j, canon);
      swap.replaced.append(py::make_tuple(swap.copy.attr("columns")[py::int_(j)], j,
                                          column_key(swap.copy, static_cast<std::size_t>(j))));
    }
    if (swap.inout) {
      swap.labels = swap.copy.attr("columns").attr("tolist")();
      const std::size_t n = py::len(swap.labels);
      // Each key is kept with its array: while the call runs, a replaced
      // column's memory cannot be reused by a new column at the same address.
      for (std::size_t j = 0; j < n; ++j)
        swap.keys.append(py::make_tuple(column_key(swap.copy, j), column_values(swap.copy, j)));
    }
    values[f] = swap.copy;
    applied->swaps.push_back(std::move(swap));
  }
  return applied;
}

namespace {

// A frame the entry returns that passes on a column the door replaced (the
// same stored values, all rows) holds the caller's column instead: what the
// entry hands back keeps the caller's data as it was given.
void restore_columns(py::handle result, const Door::Applied::Swap& swap) {
  if (!py::isinstance(result, pd_attr("DataFrame")) || result.is(swap.copy)) return;
  if (py::len(result) != py::len(swap.original)) return;
  py::object labels = result.attr("columns");
  for (py::handle item : swap.replaced) {
    py::tuple t = py::reinterpret_borrow<py::tuple>(item);
    if (!labels.attr("__contains__")(t[0]).cast<bool>()) continue;
    py::object loc = labels.attr("get_loc")(t[0]);
    if (!py::isinstance<py::int_>(loc)) continue;
    const auto k = loc.cast<std::size_t>();
    if (!column_key(result, k).equal(t[2])) continue;
    result.attr("isetitem")(k, column_values(swap.original, t[1].cast<std::size_t>()));
  }
}

// Whether column j of `frame` holds the numbers `was` held: a column the
// entry only moved (its frame's blocks joined into one per dtype) is not one
// it wrote.
bool same_numbers(py::handle was, py::handle frame, std::size_t j) {
  py::object now = column_values(frame, j);
  if (!py::isinstance<py::array>(was) || !py::isinstance<py::array>(now)) return false;
  auto a = py::reinterpret_borrow<py::array>(was), b = py::reinterpret_borrow<py::array>(now);
  const char kind = a.dtype().kind();
  if (!a.dtype().is(b.dtype()) && !a.dtype().attr("__eq__")(b.dtype()).cast<bool>()) return false;
  if (kind != 'f' && kind != 'i' && kind != 'u' && kind != 'b') return false;
  return numpy().attr("array_equal")(a, b, py::arg("equal_nan") = kind == 'f').cast<bool>();
}

}  // namespace

py::object Door::finish(std::unique_ptr<Applied> applied, py::object result) const {
  for (auto& swap : applied->swaps) {
    if (!swap.replaced.empty()) {
      restore_columns(result, swap);
      if (py::isinstance<py::tuple>(result) || py::isinstance<py::list>(result))
        for (py::handle item : result) restore_columns(item, swap);
    }
    if (swap.inout) {
      // Columns the entry added to the copy, or whose values it replaced,
      // go to the caller's frame, in the copy's order.
      py::list now = swap.copy.attr("columns").attr("tolist")();
      const std::size_t n = py::len(now);
      py::list written;
      for (std::size_t j = 0; j < n; ++j) {
        py::object label = now[j];
        bool unchanged = false;
        if (j < py::len(swap.labels) && py::object(swap.labels[j]).equal(label)) {
          unchanged = py::object(swap.keys[j][py::int_(0)]).equal(column_key(swap.copy, j)) ||
                      same_numbers(swap.keys[j][py::int_(1)], swap.copy, j);
        }
        if (!unchanged) written.append(py::make_tuple(j, label));
      }
      // (in one step: the caller's frame gains one block per dtype, not one
      // per column)
      std::vector<py::object> labels, cols;
      for (py::handle item : written) {
        py::tuple t = py::reinterpret_borrow<py::tuple>(item);
        labels.push_back(t[1]);
        cols.push_back(swap.copy.attr("iloc").attr("__getitem__")(
            py::make_tuple(py::slice(py::none(), py::none(), py::none()), t[0])));
      }
      set_columns(swap.original, labels, cols);
    }
    result = swap_back(result, swap.copy, swap.original, 2);
  }
  return result;
}

namespace {

// The positional and keyword arguments the entry gets for a bound call whose
// values the door has checked (and may have replaced): the caller's
// positional ones stay positional, a value the caller named or the door
// changed goes by keyword, surplus values and unknown keywords as given.
py::tuple entry_arguments(const Door::Call& c, const std::vector<py::object>& before,
                          const std::vector<std::string>& names, std::size_t n_positional) {
  py::list pos;
  py::dict kw = c.passed;
  for (std::size_t i = 0; i < names.size(); ++i) {
    if (i < n_positional) pos.append(c.values[i]);
    else if (c.given[i] || !c.values[i].is(before[i])) kw[py::str(names[i])] = c.values[i];
  }
  for (py::handle v : c.surplus) pos.append(v);
  return py::make_tuple(py::tuple(pos), kw);
}

}  // namespace

py::object Door::run(std::vector<py::object>& values, bool checked,
                     const std::function<py::object()>& entry) const {
  auto applied = apply(values, checked);
  // The caller's frames as they stand, taken after the roles have let the
  // call in (a refusal has changed nothing) and before the entry writes:
  // apply() only made copies. Each is put back where the machine fails the
  // call after (finish()'s writing back included): memory or recursion run
  // out, or an interrupt. An error the entry's contract gives leaves what
  // the contract says it leaves.
  std::vector<FrameRestore> before;
  py::handle frame_type = pd_attr("DataFrame");
  for (std::size_t i = 0; i < roles_.size(); ++i) {
    const auto& spec = roles_[i];
    if (!spec) continue;
    if (spec->kind == RoleKind::kFrame && spec->inout) {
      // the caller's frame: apply() may have handed the entry a copy
      py::handle frame = values[i];
      for (const auto& swap : applied->swaps)
        if (swap.index == i) frame = swap.original;
      if (frame && py::isinstance(frame, frame_type)) before.emplace_back(frame);
    }
    for (const std::string& attr : spec->writes) {
      py::object held = getattr_or(values[0], attr.c_str(), py::none());
      if (py::isinstance(held, frame_type)) before.emplace_back(held);
    }
  }
  if (before.empty()) return finish(std::move(applied), entry());
  auto put_back = [&] {
    for (auto it = before.rbegin(); it != before.rend(); ++it) it->restore_after_failure();
  };
  try {
    return finish(std::move(applied), entry());
  } catch (py::error_already_set& e) {
    if (e.matches(PyExc_MemoryError) || e.matches(PyExc_RecursionError) ||
        !e.matches(PyExc_Exception))
      put_back();
    throw;
  } catch (const std::bad_alloc&) {
    put_back();
    throw;
  }
}

py::object Door::call(py::handle inner, const py::args& args, const py::kwargs& kwargs) const {
  Call c = bind(args, kwargs);
  const std::vector<py::object> before = c.values;
  check(c.values, c.given);
  if (!c.complete) raise_type_error(c.mismatch);
  if (!active()) return inner(*args, **kwargs);
  return run(c.values, true, [&] {
    py::tuple call_args = entry_arguments(c, before, names_, args.size());
    return inner(*call_args[0], **call_args[1]);
  });
}

py::tuple Door::probe(const py::args& args, const py::kwargs& kwargs) const {
  Call c = bind(args, kwargs);
  const std::vector<py::object> before = c.values;
  check(c.values, c.given);
  if (c.complete) {
    // (inout frames are written back only after a call: a probe makes none)
    apply(c.values, true);
  } else {
    // a partial call (the door's checks of single arguments): what the given
    // values became, by name; the binding's error and the data roles, which
    // need the whole call, are left out
    py::dict kw;
    for (std::size_t i = 0; i < names_.size(); ++i)
      if (c.given[i]) kw[py::str(names_[i])] = c.values[i];
    return py::make_tuple(py::tuple(), kw);
  }
  return entry_arguments(c, before, names_, args.size());
}

py::object apply_role(const char* role, py::handle value, bool default_none) {
  const RoleSpec spec = parse_role(role);
  if (spec.kind != RoleKind::kValue)
    throw std::logic_error(std::string("apply_role takes a value kind: ") + role);
  if (value.is_none() && value_takes_none(spec, default_none))
    return py::reinterpret_borrow<py::object>(value);
  return check_value(spec, spec.param.c_str(), value);
}

py::object apply_role(const char* role, py::handle value, const RoleFrames& frames,
                      bool default_none) {
  const Roles roles{role};
  const RoleSpec& spec = *roles.specs().front();
  if (spec.frame.empty() || spec.late || spec.kind == RoleKind::kValue ||
      spec.kind == RoleKind::kAny)
    throw std::logic_error(std::string("apply_role takes a column role \"in\" frames: ") + role);
  // A door of the frames and the one argument: the frames are no arguments
  // the caller gave, the value is.
  std::vector<std::string> names;
  std::vector<py::object> defaults, values;
  std::vector<bool> given;
  for (const auto& [name, frame] : frames) {
    names.push_back(name);
    defaults.push_back(py::none());
    values.push_back(py::reinterpret_borrow<py::object>(frame));
    given.push_back(false);
  }
  names.push_back(spec.param);
  defaults.push_back(default_none ? py::object(py::none()) : py::object());
  values.push_back(py::reinterpret_borrow<py::object>(value));
  given.push_back(true);
  const Door door("", std::move(names), std::move(defaults), roles);
  door.check(values, given);
  return values.back();
}

}  // namespace orvane::bridge
