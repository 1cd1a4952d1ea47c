// FramePlus: a pandas DataFrame subclass with column, row and score utilities.
// Declared parameter types are checked first, in parameter order, so a
// rejected argument changes nothing; the frame itself is changed only by
// convert_to_vintage and unify_table_col_names with inplace true, in one
// assignment after everything else has succeeded.
#include "frameplus.hpp"

#include "text_scan.hpp"

namespace orvane::frameplus {

namespace {

constexpr const char* kFrameCls = "FramePlus";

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
    // map with missing values left alone: what pandas 2's apply did on a
    // categorical (pandas 3 passes the missing value to the function too)
    return column.attr("map")(py::cpp_function([](py::handle x) { return vintage_of(x.ptr()); }),
                              py::arg("na_action") = "ignore");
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
  py::object vintages = vintages_of(single_column(v[0], by, "by"));
  py::object df = working_frame(v[0], inplace);
  bridge::set_column(df, name, vintages);
  return df;
}

py::object col_filter_regex(Values& v) {
  py::str regex = bridge::arg_str("regex", v[1]);
  py::object case_sensitive = v[2];
  const bool inplace = bridge::arg_bool(v[3]);
  py::object df = working_frame(v[0], inplace);
  // The labels as objects: pandas 3 keeps text labels in its str dtype, whose
  // Arrow storage would match with another regex engine (other syntax, other
  // errors) than the standard library's, which pandas 2 uses.
  py::object labels = df.attr("columns").attr("astype")("O");
  py::object mask = labels.attr("str").attr("contains")(regex, py::arg("regex") = true,
                                                        py::arg("case") = case_sensitive);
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
  // `.str` accessor, as pandas reports. One that holds a label the frame
  // lacks selects nothing: it is named as a missing column, as one label is.
  const bool label = PyObject_Hash(col.ptr()) != -1;
  if (!label) bridge::clear_failure();
  if (!label && !all_columns(df, col)) missing_column(col, "col");
  py::object column = label ? single_column(df, col, "col") : py::object(df[col]);
  // Every missing value reads as one text (a NaN value of a nullable float
  // column as pd.NA does), the text pandas 2's astype("str") gave it on every
  // pandas.
  py::object text = label ? bridge::str_series(bridge::nan_as_missing(column))
                          : column.attr("astype")("str");
  py::object pattern = regex ? py::object(*regex) : py::object(py::none());
  py::object mask = text.attr("str").attr("contains")(pattern, py::arg("regex") = true,
                                                      py::arg("case") = case_sensitive);
  py::object out = df[mask];
  if (bridge::arg_bool(as_index)) out = out.attr("set_index")(col);
  return out;
}

py::object scale_score(Values& v) {
  py::str column = bridge::arg_str("pb_score", v[1]);
  return scale_score_column(single_column(v[0], column, "pb_score"));
}

py::object proc_freq(Values& v) {
  py::str var = bridge::arg_str("var", v[1]);
  return proc_freq_column(single_column(v[0], var, "var"));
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
  py::list items = single_column(v[0], col, "col").attr("tolist")();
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
  bridge::ClassBuilder cb(kFrameCls, kModuleName,
                          py::make_tuple(bridge::pandas().attr("DataFrame")),
                          R"doc(A pandas DataFrame with scorecard utility methods.

Wrap a frame once (``FramePlus(df)``); copies, row and column selections,
arithmetic and ``apply`` then give ``FramePlus`` again and a single column
gives a ``SeriesPlus``, so the methods stay at hand. The class attribute
``added_property`` (1) is carried to derived frames through ``_metadata``.
Methods check their declared argument types first: a parameter typed str
takes only a str, ``idx`` an int (or a number turned into one); a wrong type
raises TypeError "Argument '<name>' has incorrect type (expected <type>, got
<type>)" before anything changes.

Parameters
----------
data : pandas.DataFrame, dict, array-like or other pandas frame input
    Passed unchanged, with `*args` and `**kwargs`, to ``pandas.DataFrame``.
*args
    Further positional arguments of ``pandas.DataFrame`` (index, columns,
    dtype, copy).
**kwargs
    Further keyword arguments of ``pandas.DataFrame``.

Examples
--------
>>> import pandas as pd
>>> from Orvane.Core.FramePlus import FramePlus, SeriesPlus
>>> fp = FramePlus(pd.DataFrame({"a": [1, 2], "b": [3, 4]}))
>>> type(fp[["b", "a"]]).__name__, type(fp["a"]).__name__
('FramePlus', 'SeriesPlus')
>>> list(fp.move_column("b", 0).columns)
['b', 'a']
)doc");
  cb.method_with_signature(
      "__init__",
      [](py::args args, py::kwargs kwargs) {
        return init_instance(kFrameCls, state().frame_init, args, kwargs);
      },
      bridge::ParamList().add("self").add("data").var_args().var_kwargs(), nullptr,
      // `data` goes to pandas unchanged, whatever it holds.
      std::make_shared<bridge::Door>(
          std::string(kFrameCls) + ".__init__", std::vector<std::string>{"self", "data"},
          std::vector<py::object>(2),
          bridge::Roles{"data: any (passed unchanged to the pandas DataFrame constructor, which "
                        "takes any data)"}));
  py::list metadata;
  metadata.append("added_property");
  cb.add_raw("_metadata", metadata);
  cb.add_raw("added_property", py::int_(1));
  cb.readonly_property("_constructor", [](py::object) { return module_class("FramePlus"); });
  cb.readonly_property("_constructor_sliced",
                       [](py::object) { return module_class("SeriesPlus"); });

  const py::object no = py::bool_(false);
  const py::object yes = py::bool_(true);
  add_method(cb, kFrameCls, "move_column",
             {required("self"), required("colname"), required("idx"), optional("inplace", no)},
             bridge::Roles{"colname: typed str",
                           "idx: any (declared int: the method turns a number into an int and "
                           "refuses anything else with its own TypeError naming int)",
                           kInplaceRole},
             R"doc(The frame with one column moved to a given position.

The label `colname` is taken out of the column list and put back at `idx`
by the rules of ``list.insert``: 0 is the front, a negative position counts
from the end of the shortened list (-1 puts it before the last remaining
column), a position past either end puts it at that end. With columns a, b,
c, d, moving a to 2 gives b, c, a, d.

Parameters
----------
colname : str
    Label of the column to move (a str, exactly).
idx : int
    Target position; a float is truncated towards zero.
inplace : bool, default False
    False: work on a deep copy; True: select from the frame itself. Either
    way the frame keeps its own column order and a new frame is returned.

Returns
-------
FramePlus
    A new frame with the same rows and the columns reordered.

Raises
------
TypeError
    `colname` is not a str, or `idx` is not a number.
ValueError
    `colname` is not a column label; the frame is unchanged.
)doc",
             move_column);
  add_method(cb, kFrameCls, "convert_to_vintage",
             {required("self"), optional("vintage_colname", py::str("VINTAGE")),
              optional("by", py::str("TRAN_TMS")), optional("inplace", no)},
             bridge::Roles{"vintage_colname: typed str", "by: typed str", kInplaceRole},
             R"doc(Add a year-month vintage column (YYYYMM) derived from a date text column.

Each value of column `by` is searched (anywhere in the text) for the first
match of ``\d{4}-\d{2}``; the match without its hyphen ("2023-07-15" gives
"202307", a str) is the row's vintage.

Parameters
----------
vintage_colname : str, default "VINTAGE"
    Name of the column that receives the vintages.
by : str, default "TRAN_TMS"
    Name of the date text column.
inplace : bool, default False
    True: write the column into the frame itself and return it; False: work
    on a deep copy.

Returns
-------
FramePlus
    The frame with the column `vintage_colname` (the frame itself when
    `inplace` is true, else a copy).

Raises
------
TypeError
    `vintage_colname` or `by` is not a str, or a value of `by` is not a str
    (a missing value, a number, a date object).
KeyError
    `by` is not a column ("by 'x' is not a column of self").
AttributeError
    A value of `by` holds no YYYY-MM text. No column is written then.

Notes
-----
Side effects: with `inplace` true the frame gets the column
`vintage_colname` (a new column goes last; an existing one of that name is
overwritten in place).
)doc",
             convert_to_vintage);
  add_method(cb, kFrameCls, "col_filter_regex",
             {required("self"), optional("regex", py::str(".*?of_co_at_12m")),
              optional("case_sensitive", yes), optional("inplace", no)},
             bridge::Roles{"regex: typed str", kCaseRole, kInplaceRole},
             R"doc(The columns whose names contain a match of a regular expression.

Parameters
----------
regex : str, default ".*?of_co_at_12m"
    The pattern, searched anywhere in each column label (pandas
    ``str.contains`` with ``regex=True``).
case_sensitive : bool, default True
    False: ignore case.
inplace : bool, default False
    False: select from a deep copy; True: from the frame itself. The frame
    keeps its columns either way.

Returns
-------
FramePlus
    A new frame with all rows and only the matching columns, in their
    order; no columns when nothing matches.

Raises
------
TypeError
    `regex` is not a str.
re.error
    `regex` is not a valid pattern.
AttributeError
    Some column labels are not str.
)doc",
             col_filter_regex);
  add_method(cb, kFrameCls, "row_filter_regex",
             {required("self"), optional("col", py::none()), optional("regex", py::none()),
              optional("case_sensitive", yes), optional("as_index", no), optional("inplace", no)},
             bridge::Roles{"col: any (a label of the frame's own columns, of any type; the method "
                           "names a missing or repeated one)",
                           "regex: typed str", kCaseRole,
                           "as_index: any (used by its truth value after the rows are chosen; an "
                           "object without one raises what its truth test raises)",
                           kInplaceRole},
             R"doc(The rows whose value in one column, as text, contains a regex match.

The column is converted to text (``astype("str")``), so on a numeric column
the pattern "5" keeps 5, 15 and 0.5.

Parameters
----------
col : hashable, default None
    Label of the column to test; it must be given.
regex : str, default None
    The pattern, searched anywhere in each value's text; it must be given.
case_sensitive : bool, default True
    False: ignore case.
as_index : bool, default False
    True: the selected rows are indexed by `col` (``set_index(col)``), which
    leaves the columns.
inplace : bool, default False
    False: select from a deep copy; True: from the frame itself. The frame
    keeps its rows either way.

Returns
-------
FramePlus
    A new frame with the matching rows in their order.

Raises
------
KeyError
    `col` is not given or not a column ("col 'x' is not a column of
    self"), or is a list holding a label that is not a column.
TypeError
    `regex` is not a str (None is refused by the pattern compilation).
re.error
    `regex` is not a valid pattern.
)doc",
             row_filter_regex);
  add_method(cb, kFrameCls, "scale_score", {required("self"), required("pb_score")},
             bridge::Roles{"pb_score: typed str"},
             R"doc(A probability column scaled by 1.112 and capped at 0.9999999.

Every value x becomes x * 1.112, or 0.9999999 where that exceeds 0.9999999
(values above about 0.89928); nothing is clipped from below and missing
values stay missing.

Parameters
----------
pb_score : str
    Name of the column to scale.

Returns
-------
SeriesPlus
    The scaled values, with the frame's index, named `pb_score`.

Raises
------
TypeError
    `pb_score` is not a str, or the column does not hold numbers (dates,
    time spans, periods, intervals, text): "variable '<pb_score>' is not
    numeric (dtype ...)".
KeyError
    `pb_score` is not a column ("pb_score 'x' is not a column of self").
)doc",
             scale_score);
  add_method(cb, kFrameCls, "proc_freq", {required("self"), required("var")},
             bridge::Roles{"var: typed str"},
             R"doc(One-way frequency table of a column, with cumulative columns.

Parameters
----------
var : str
    Name of the column to count.

Returns
-------
pandas.DataFrame
    A plain frame with one row per distinct value (missing values counted
    as one value), most frequent first, and the columns ``frequency``
    (count), ``percent`` (share of all rows, 0 to 1, not a percentage),
    ``cumFrequency`` and ``cumPercent`` (running sums).

Raises
------
TypeError
    `var` is not a str.
KeyError
    `var` is not a column ("var 'x' is not a column of self").
)doc",
             proc_freq);
  add_method(cb, kFrameCls, "unify_table_col_names",
             {required("self"), optional("how", py::str("lowercase")), optional("inplace", no)},
             bridge::Roles{"how: typed str", kInplaceRole},
             R"doc(Column names rewritten in one case.

Parameters
----------
how : str, default "lowercase"
    Compared without regard to case: "lower" or "lowercase" (``lower()``),
    "upper" or "uppercase" (``upper()``), "cap" or "capitalize"
    (``capitalize()``: APP_DATE becomes App_date). Names that become equal
    stay as duplicate labels.
inplace : bool, default False
    True: rename the frame itself and return it; False: work on a deep copy.

Returns
-------
FramePlus
    The frame with the new column names (the frame itself when `inplace` is
    true, else a copy).

Raises
------
TypeError
    `how` is not a str.
UnboundLocalError
    `how` is none of the six options (the error is also a ValueError);
    no name is changed.
AttributeError
    A column label is not a str.

Notes
-----
Side effects: with `inplace` true the frame's own column names are replaced,
in one step after all new names are made.
)doc",
             unify_table_col_names);
  add_method(cb, kFrameCls, "convert_strlist_to_list", {required("self"), required("col")},
             bridge::Roles{"col: typed str"},
             R"doc(List-like text of a column parsed into lists of strings.

Each value's text (``str(x)`` for a value that is not a str) is split into
its runs of word characters (``re.findall(r"\w+", text)``: letters, digits,
"_"); brackets, quotes, commas, spaces, hyphens and dots separate items.
The text is parsed, never evaluated: "['a', 'b c']" gives ['a', 'b', 'c'],
"[1.5, 2]" gives ['1', '5', '2'] and a missing value ['nan'].

Parameters
----------
col : str
    Name of the column of list text.

Returns
-------
SeriesPlus
    One list of str per row, in row order, with a fresh index 0 to n-1 and
    no name.

Raises
------
TypeError
    `col` is not a str.
KeyError
    `col` is not a column ("col 'x' is not a column of self").
)doc",
             convert_strlist_to_list);
  add_method(cb, kFrameCls, "to_pdDataFrame", {required("self"), optional("inplace", no)},
             bridge::Roles{kInplaceRole},
             R"doc(The frame as a plain pandas DataFrame.

Parameters
----------
inplace : bool, default False
    True: build it from the frame itself (pandas shares the values); False:
    from a deep copy, so changing the result leaves this frame as it is.

Returns
-------
pandas.DataFrame
    An object whose type is exactly ``pandas.DataFrame``.
)doc",
             to_pd_dataframe);
  return cb.build();
}

}  // namespace orvane::frameplus
