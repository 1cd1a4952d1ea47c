// FramePlus: a pandas DataFrame subclass with column, row and score utilities.
// Declared parameter types are checked first, in parameter order, so a
// rejected argument changes nothing; the frame itself is changed only by
// convert_to_vintage and unify_table_col_names with inplace true, in one
// assignment after everything else has succeeded.
#include "frameplus.hpp"

#include "text_scan.hpp"

namespace orvane::frameplus {

namespace {

constexpr const char* kCls = "FramePlus";

using Values = std::vector<py::object>;

// The frame a method works on: the frame itself, or a deep copy of it.
py::object working_frame(py::handle self, bool inplace) {
  return inplace ? py::reinterpret_borrow<py::object>(self) : self.attr("copy")();
}

py::object move_column(Values& v) {
  py::str colname = bridge::arg_str("colname", v[1]);
  py::int_ idx = bridge::arg_pyint("idx", v[2]);
  const bool inplace = bridge::arg_bool(v[3]);
  py::object df = working_frame(v[0], inplace);
  // Python list semantics on the labels: the first occurrence is taken out
  // (list.remove's ValueError when absent) and put back by list.insert rules
  // (clamped, negative from the end). The move is done on positions, so a
  // frame with duplicate labels keeps each of its columns exactly once.
  py::list labels(df.attr("columns"));
  labels.attr("copy")().attr("remove")(colname);
  py::object from = labels.attr("index")(colname);
  py::list positions(bridge::builtins().attr("range")(py::len(labels)));
  positions.attr("pop")(from);
  positions.attr("insert")(idx, from);
  return df.attr("iloc")[py::make_tuple(bridge::builtins().attr("slice")(py::none()), positions)];
}

// The year-month ("YYYYMM") of one value: the first match of \d{4}-\d{2}
// without its hyphen. Text is scanned natively; anything else goes to
// re.search itself so a non-text value raises re's own TypeError.
py::object vintage_of(PyObject* x) {
  if (PyUnicode_Check(x)) {
    py::object vintage = first_year_month(x);
    // No match: asking the missing match for its text fails as it always has.
    if (!vintage) py::none().attr("group")();  // raises AttributeError
    return vintage;
  }
  py::object match = bridge::lazy_import("re").attr("search")(R"(\d{4}-\d{2})", py::handle(x));
  return match.attr("group")().attr("replace")("-", "");
}

// The vintages of every value of `column`. A categorical column goes through
// pandas' element-wise apply (which maps its categories, so the vintages keep
// the categorical dtype where pandas keeps it); any other column is scanned
// row by row into an object array.
py::object vintages_of(py::handle column) {
  if (is_categorical(column) && py::len(column) > 0) {
    return column.attr("apply")(py::cpp_function([](py::handle x) { return vintage_of(x.ptr()); }));
  }
  py::list items = column.attr("tolist")();
  const Py_ssize_t n = PyList_GET_SIZE(items.ptr());
  py::list out(n);
  for (Py_ssize_t i = 0; i < n; ++i) {
    PyList_SET_ITEM(out.ptr(), i, vintage_of(PyList_GET_ITEM(items.ptr(), i)).release().ptr());
  }
  return bridge::numpy().attr("array")(out, py::arg("dtype") = "object");
}

py::object convert_to_vintage(Values& v) {
  py::str name = bridge::arg_str("vintage_colname", v[1]);
  py::str by = bridge::arg_str("by", v[2]);
  const bool inplace = bridge::arg_bool(v[3]);
  py::object vintages = vintages_of(single_column(v[0], by));
  py::object df = working_frame(v[0], inplace);
  bridge::set_column(df, name, vintages);
  return df;
}

py::object col_filter_regex(Values& v) {
  py::str regex = bridge::arg_str("regex", v[1]);
  py::object case_sensitive = v[2];
  const bool inplace = bridge::arg_bool(v[3]);
  py::object df = working_frame(v[0], inplace);
  py::object mask = df.attr("columns").attr("str").attr("contains")(
      regex, py::arg("regex") = true, py::arg("case") = case_sensitive);
  // A boolean mask keeps each matching column once, even under duplicate labels.
  return df.attr("loc")[py::make_tuple(bridge::builtins().attr("slice")(py::none()), mask)];
}

py::object row_filter_regex(Values& v) {
  py::object col = v[1];
  std::optional<py::str> regex = bridge::arg_str_or_none("regex", v[2]);
  py::object case_sensitive = v[3];
  py::object as_index = v[4];
  const bool inplace = bridge::arg_bool(v[5]);
  py::object df = working_frame(v[0], inplace);
  // A label that names several columns is refused; an unhashable `col` (a
  // list of labels) is no label at all, and selects a frame that has no
  // `.str` accessor, as pandas reports.
  const bool label = PyObject_Hash(col.ptr()) != -1;
  if (!label) PyErr_Clear();
  py::object column = label ? single_column(df, col) : py::object(df[col]);
  py::object text = column.attr("astype")("str");
  py::object pattern = regex ? py::object(*regex) : py::object(py::none());
  py::object mask = text.attr("str").attr("contains")(pattern, py::arg("regex") = true,
                                                      py::arg("case") = case_sensitive);
  py::object out = df[mask];
  if (bridge::arg_bool(as_index)) out = out.attr("set_index")(col);
  return out;
}

py::object scale_score(Values& v) {
  py::str column = bridge::arg_str("pb_score", v[1]);
  return scale_score_column(single_column(v[0], column));
}

py::object proc_freq(Values& v) {
  py::str var = bridge::arg_str("var", v[1]);
  return proc_freq_column(single_column(v[0], var));
}

py::object unify_table_col_names(Values& v) {
  py::str how = bridge::arg_str("how", v[1]);
  const bool inplace = bridge::arg_bool(v[2]);
  const std::string option = how.attr("lower")().cast<std::string>();
  const char* method = nullptr;
  if (option == "lower" || option == "lowercase") {
    method = "lower";
  } else if (option == "upper" || option == "uppercase") {
    method = "upper";
  } else if (option == "cap" || option == "capitalize") {
    method = "capitalize";
  } else {
    PyErr_SetString(state().unknown_case_error.ptr(),
                    ("how must be one of 'lower', 'lowercase', 'upper', 'uppercase', 'cap', "
                     "'capitalize' (in any case), got " +
                     bridge::py_repr(how))
                        .c_str());
    throw py::error_already_set();
  }
  // Each label's own string method: a label that is not text has none.
  py::list names;
  for (py::handle label : v[0].attr("columns")) names.append(label.attr(method)());
  py::object df = working_frame(v[0], inplace);
  df.attr("columns") = names;
  return df;
}

// Pauses Python's cyclic garbage collector for one scope. Building millions
// of small lists would otherwise trigger a collection every few hundred lists,
// each walking the growing heap; lists of str cannot form cycles meanwhile.
class GcPause {
 public:
  GcPause() : was_enabled_(PyGC_Disable() == 1) {}
  ~GcPause() {
    if (was_enabled_) PyGC_Enable();
  }
  GcPause(const GcPause&) = delete;
  GcPause& operator=(const GcPause&) = delete;

 private:
  bool was_enabled_;
};

py::object convert_strlist_to_list(Values& v) {
  py::str col = bridge::arg_str("col", v[1]);
  py::list items = single_column(v[0], col).attr("tolist")();
  const Py_ssize_t n = PyList_GET_SIZE(items.ptr());
  py::list lists(n);
  GcPause pause;
  for (Py_ssize_t i = 0; i < n; ++i) {
    PyObject* x = PyList_GET_ITEM(items.ptr(), i);
    py::object text = PyUnicode_Check(x) ? py::reinterpret_borrow<py::object>(x)
                                         : py::reinterpret_steal<py::object>(PyObject_Str(x));
    if (!text) throw py::error_already_set();
    PyList_SET_ITEM(lists.ptr(), i, word_runs(text.ptr()).release().ptr());
  }
  return module_class("SeriesPlus")(lists);
}

py::object to_pd_dataframe(Values& v) {
  const bool inplace = bridge::arg_bool(v[1]);
  return bridge::pandas().attr("DataFrame")(working_frame(v[0], inplace));
}

}  // namespace

py::object build_frame_plus() {
  bridge::ClassBuilder cb(kCls, kModuleName, py::make_tuple(bridge::pandas().attr("DataFrame")),
                          "pandas DataFrame with scorecard utility methods; derived frames stay "
                          "FramePlus and single columns are SeriesPlus.");
  cb.method_with_signature(
      "__init__",
      [](py::args args, py::kwargs kwargs) {
        return init_instance(kCls, state().frame_init, args, kwargs);
      },
      bridge::ParamList().add("self").add("data").var_args().var_kwargs());
  py::list metadata;
  metadata.append("added_property");
  cb.add_raw("_metadata", metadata);
  cb.add_raw("added_property", py::int_(1));
  cb.readonly_property("_constructor", [](py::object) { return module_class("FramePlus"); });
  cb.readonly_property("_constructor_sliced",
                       [](py::object) { return module_class("SeriesPlus"); });

  const py::object no = py::bool_(false);
  const py::object yes = py::bool_(true);
  add_method(cb, kCls, "move_column",
             {required("self"), required("colname"), required("idx"), optional("inplace", no)},
             "move_column(colname: str, idx: int, inplace: bool = False)\n\nThe frame with "
             "column `colname` moved to position `idx` (list.insert rules).",
             move_column);
  add_method(cb, kCls, "convert_to_vintage",
             {required("self"), optional("vintage_colname", py::str("VINTAGE")),
              optional("by", py::str("TRAN_TMS")), optional("inplace", no)},
             "convert_to_vintage(vintage_colname: str = 'VINTAGE', by: str = 'TRAN_TMS', "
             "inplace: bool = False)\n\nColumn `vintage_colname` = year and month (YYYYMM) of "
             "the first YYYY-MM found in the text of column `by`.",
             convert_to_vintage);
  add_method(cb, kCls, "col_filter_regex",
             {required("self"), optional("regex", py::str(".*?of_co_at_12m")),
              optional("case_sensitive", yes), optional("inplace", no)},
             "col_filter_regex(regex: str = '.*?of_co_at_12m', case_sensitive=True, inplace: "
             "bool = False)\n\nThe columns whose names contain a match of `regex`.",
             col_filter_regex);
  add_method(cb, kCls, "row_filter_regex",
             {required("self"), optional("col", py::none()), optional("regex", py::none()),
              optional("case_sensitive", yes), optional("as_index", no), optional("inplace", no)},
             "row_filter_regex(col=None, regex: str = None, case_sensitive=True, as_index=False, "
             "inplace: bool = False)\n\nThe rows whose value in `col`, as text, contains a match "
             "of `regex`; with as_index, `col` becomes the index.",
             row_filter_regex);
  add_method(cb, kCls, "scale_score", {required("self"), required("pb_score")},
             "scale_score(pb_score: str)\n\nColumn `pb_score` times 1.112, capped at 0.9999999.",
             scale_score);
  add_method(cb, kCls, "proc_freq", {required("self"), required("var")},
             "proc_freq(var: str)\n\nFrequency table of column `var`: frequency, percent, "
             "cumFrequency, cumPercent.",
             proc_freq);
  add_method(cb, kCls, "unify_table_col_names",
             {required("self"), optional("how", py::str("lowercase")), optional("inplace", no)},
             "unify_table_col_names(how: str = 'lowercase', inplace: bool = False)\n\nColumn "
             "names in lower case, upper case or capitalized ('lower'/'lowercase', "
             "'upper'/'uppercase', 'cap'/'capitalize', any case).",
             unify_table_col_names);
  add_method(cb, kCls, "convert_strlist_to_list", {required("self"), required("col")},
             "convert_strlist_to_list(col: str)\n\nEvery value of column `col`, as text, split "
             "into its runs of word characters (letters, digits, '_').",
             convert_strlist_to_list);
  add_method(cb, kCls, "to_pdDataFrame", {required("self"), optional("inplace", no)},
             "to_pdDataFrame(inplace: bool = False)\n\nA plain pandas DataFrame: of the frame "
             "itself when inplace is true (values shared), else of a deep copy.",
             to_pd_dataframe);
  return cb.build();
}

}  // namespace orvane::frameplus
