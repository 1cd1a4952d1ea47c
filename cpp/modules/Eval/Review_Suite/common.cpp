// Shared helpers of the evaluation facade: settings checks, row masks and the
// tagging and stacking of result tables.
#include "suite.hpp"

namespace orvane::review_suite {

// Must point at the loaded module before mod_attr or log_info runs, since both go through it
// without a null check.
py::module_* g_module = nullptr;

// The name is looked up on the module at every call, so a function or logger replaced there at run
// time is the one used.
py::object mod_attr(const char* name) { return g_module->attr(name); }
py::object pd() { return py::reinterpret_borrow<py::object>(br::pandas()); }
py::object np() { return py::reinterpret_borrow<py::object>(br::numpy()); }

void log_info(py::handle msg) { mod_attr("logger").attr("info")(msg); }

// The type name is cut to 200 bytes, which bounds the length of the message.
void raise_expected(const char* type, py::handle got) {
  std::string got_name = br::type_name(got);
  if (got_name.size() > 200) got_name.resize(200);
  br::raise_type_error(std::string("Expected ") + type + ", got " + got_name);
}

// The type must match exactly, so a subclass is refused: True does not pass where int is asked
// for, because its type is bool. None passes only with none_ok; otherwise it is reported like any
// other wrong type.
py::object setting_exact(py::handle self, const char* attr, PyTypeObject* type, const char* tname,
                         bool none_ok) {
  py::object v = self.attr(attr);
  if (v.is_none() && none_ok) return v;
  if (Py_TYPE(v.ptr()) != type) raise_expected(tname, v);
  return v;
}

py::object arg_bool_or_none(const char* name, py::handle v) {
  if (v.is_none() || PyBool_Check(v.ptr())) return py::reinterpret_borrow<py::object>(v);
  br::raise_arg_type(name, "bool", v);
}

py::object arg_int_obj(const char* name, py::handle v) { return br::arg_pyint(name, v); }

namespace {

// Joining a name into a condition text ("<name> > 0") takes text only.
void check_joinable(py::handle name, const char* arg) {
  if (!PyUnicode_Check(name.ptr())) {
    PyErr_SetString(PyExc_TypeError,
                    (std::string(arg) + " " + py::repr(name).cast<std::string>() +
                     " is not text: the rows are chosen by a condition built from it")
                        .c_str());
    throw py::error_already_set();
  }
}

[[noreturn]] void raise_empty_condition() {
  br::raise_value_error("expr cannot be an empty string");
}

}  // namespace

// ANDs one "> 0" test per column, so a row stays only when every named score is positive. A
// missing float compares false: a row holding 5 and NaN is dropped. An empty list of names raises
// the empty-condition error.
py::object positive_mask(py::handle df, py::handle names, const char* arg) {
  py::object mask;
  // All names are checked before the first column is read, so a name that is not text is reported
  // ahead of a failed lookup.
  for (py::handle n : names) check_joinable(n, arg);
  for (py::handle n : names) {
    py::object m = py::object(df[n]).attr("__gt__")(0);
    // The condition tests whether the handle is set, not the truth of the Series, which pandas
    // would refuse. The first column's result therefore starts the mask.
    mask = mask ? (mask & m) : m;
  }
  if (!mask) raise_empty_condition();
  return mask;
}

py::object present_mask(py::handle df, py::handle names, const char* arg) {
  py::object mask;
  for (py::handle n : names) check_joinable(n, arg);
  for (py::handle n : names) {
    py::object col = df[n];
    // NaN is not equal to itself, so this is true exactly where a float value is present; zero and
    // negative scores stay.
    py::object m = col.attr("__eq__")(col);
    mask = mask ? (mask & m) : m;
  }
  if (!mask) raise_empty_condition();
  return mask;
}

void require_scored_columns(py::handle self, py::handle df) {
  // The settings' roles, applied to the frame the method reads (None: a
  // setting not given, which the method reads as such)
  const br::RoleFrames frames{{"data", df}};
  br::apply_role("dep: name in data", self.attr("dep"), frames, true);
  br::apply_role("base_score: name in data", self.attr("base_score"), frames, true);
  py::object comp = self.attr("comp_scrlist");
  if (py::isinstance<py::list>(comp))
    br::apply_role("comp_scrlist: names repeats empty in data", comp, frames, true);
}

py::object frame_arg(py::handle self, py::handle data) {
  return br::arg_frame("data", data.is_none() ? py::object(self.attr("data"))
                                              : py::reinterpret_borrow<py::object>(data));
}

// The values are taken by value because the door may replace entries in place; the caller gets
// back the entry at `at`, which must be a valid index.
py::object frame_by_roles(const br::Door& door, std::vector<py::object> values, std::size_t at) {
  door.apply(values);
  return values[at];
}

// Returns the frame itself when no column needs converting, otherwise a shallow copy with those
// columns replaced, so the caller's frame keeps its own columns.
py::object canonical_columns(py::handle df, py::handle dep, py::handle scores) {
  py::object out = py::reinterpret_borrow<py::object>(df);
  if (!br::has_attr(df, "columns")) return out;
  bool copied = false;
  auto read = [&](py::handle name, bool target) {
    // A failed hash leaves a Python error pending, which must be cleared before the next Python
    // call. Such a name is skipped here.
    if (name.is_none() || PyObject_Hash(name.ptr()) == -1) {
      br::clear_failure();
      return;
    }
    py::object columns = out.attr("columns");
    if (!columns.attr("__contains__")(name).cast<bool>()) return;
    py::object loc = columns.attr("get_loc")(name);
    if (!py::isinstance<py::int_>(loc)) return;  // a repeated label: the lookups report it
    py::object col = out.attr("iloc").attr("__getitem__")(
        py::make_tuple(py::slice(py::none(), py::none(), py::none()), loc));
    py::object canon = target ? br::canonical_target(col, name) : br::canonical_numeric(col, name);
    if (canon.is(col)) return;
    // Only the first conversion copies; later ones write into the same copy.
    if (!copied) {
      out = out.attr("copy")(py::arg("deep") = false);
      copied = true;
    }
    // Replaces the whole column by position, so the values still shared with the original frame
    // are not written to.
    out.attr("isetitem")(loc, canon);
  };
  read(dep, true);
  for (py::handle s : scores) read(s, false);
  return out;
}

// Only the names asked for matter: with columns a, b, a, asking for b passes, while asking for a
// raises with a count of 2.
void require_single_columns(const char* method, py::handle df, py::handle names) {
  if (!br::has_attr(df, "columns")) return;
  py::object columns = df.attr("columns");
  if (br::arg_bool(columns.attr("is_unique"))) return;
  // the labels met more than once (compared by equality, as the lookups do)
  py::list repeated = columns[columns.attr("duplicated")()].attr("tolist")();
  py::list all = columns.attr("tolist")();
  for (py::handle name : names) {
    if (name.is_none() || !repeated.contains(name)) continue;
    const auto count = all.attr("count")(name).cast<long long>();
    br::raise_value_error(std::string(method) + ": the frame has " + std::to_string(count) +
                          " columns named " + py::repr(name).cast<std::string>() +
                          "; the column it reads must appear once");
  }
}

void require_numeric_scores(py::handle df, py::handle names) {
  for (py::handle name : names) {
    if (!name.is_none()) br::require_numeric_column(df, name);
  }
}

// A target that is None or not among the columns passes without an error here.
void require_target(py::handle df, py::handle dep) {
  if (dep.is_none() || !br::has_attr(df, "columns")) return;
  if (!df.attr("columns").attr("__contains__")(dep).cast<bool>()) return;
  br::require_numeric_target(df, dep);
}

py::object select_rows(py::handle df, py::handle mask) { return df.attr("loc")[mask]; }

// Keeps first-seen order and compares by equality, so a, b, a gives a, b; the linear search also
// takes names that cannot be hashed.
py::list unique_names(py::handle names) {
  py::list out;
  for (py::handle n : names) {
    if (!out.contains(n)) out.append(n);
  }
  return out;
}

// The concatenation builds a new list, so changing the result leaves the comp_scrlist setting
// alone. An unset base score appears as a leading None.
py::object score_list(py::handle self) {
  py::list first;
  first.append(self.attr("base_score"));
  return first + py::object(self.attr("comp_scrlist"));
}

py::object empty_frame() { return pd().attr("DataFrame")(); }

py::object concat(py::handle frames) { return pd().attr("concat")(frames); }

// Works on a copy, so the table passed in does not gain the tag column.
py::object tagged_copy(py::handle table, py::handle key, py::handle value) {
  py::object out = table.attr("copy")();
  br::set_column(out, key, value);
  return out;
}

// Blocks follow the dictionary's order. The fallback calls itself with skip_empty off, so it
// recurses at most once; an empty dictionary still ends in the error pandas raises for nothing to
// concatenate.
py::object stack_by_score(py::dict tables, bool skip_empty) {
  py::list blocks;
  for (auto item : tables) {
    if (skip_empty && py::len(item.second) == 0) continue;
    blocks.append(tagged_copy(item.second, py::str("score_name"), item.first));
  }
  // with every table left out, the tagged empty tables as before
  if (skip_empty && blocks.empty()) return stack_by_score(tables, false);
  return concat(blocks);
}

// IPython is imported only when a table is shown, so code that displays nothing does not need it.
void show(py::handle table) {
  orvane::bridge::import_module("IPython.display").attr("display")(table);
}

}  // namespace orvane::review_suite
