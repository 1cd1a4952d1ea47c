// The lower-case mapping layout made outside the package (var_name, bin_no,
// bin_value "[a, b)", woe, n): convert_single_var_woe cuts one column on the
// edges read from the bin texts, WOEMappingTransformer writes the converted
// columns, woe_transform_vorlex reads the table from CSV. The bin texts are
// parsed as numbers, never evaluated.
#include "checks.hpp"
#include "odds.hpp"

#include "bridge/door/binding.hpp"
#include "bridge/files/files.hpp"

#include <limits>

namespace orvane::odds {

namespace {

// Turns numeric columns into WOE values or bin positions through a table of bin texts. The table's
// rows for one variable give both the cut edges and a position-to-WOE lookup; the conversion of
// one column feeds the class's single-variable step, which the list step repeats on a copy of the
// frame. The table entry point normalises the column names and then drives that class. This
// pointer is the only state shared between calls: def_vorlex sets it at registration, and
// woe_transform_vorlex dereferences it without a check, so registration has to come first.
py::object* g_mapping_class = nullptr;

// "[a, b)" without "[" and ")", split at ",".
std::vector<std::string> bin_pieces(const std::string& text) {
  std::string clean;
  for (char c : text) {
    if (c != '[' && c != ')') clean.push_back(c);
  }
  std::vector<std::string> parts;
  std::size_t start = 0;
  for (;;) {
    const std::size_t pos = clean.find(',', start);
    parts.push_back(
        clean.substr(start, pos == std::string::npos ? std::string::npos : pos - start));
    if (pos == std::string::npos) return parts;
    start = pos + 1;
  }
}

// Edges in table order, repeats dropped (first kept): "inf" is +infinity,
// every other piece is read by Python's float() ("-inf" included).
py::list vorlex_edges(py::handle bin_values) {
  py::list out;
  std::vector<double> seen;
  py::handle b = br::builtins();
  for (py::handle v : py::list(bin_values.attr("tolist")())) {
    for (const std::string& piece : bin_pieces(py::str(v).cast<std::string>())) {
      py::str trimmed = py::str(piece).attr("strip")();
      const double e = trimmed.cast<std::string>() == "inf"
                           ? std::numeric_limits<double>::infinity()
                           : py::float_(b.attr("float")(trimmed)).cast<double>();
      bool dup = false;
      // The comparison is exact, without tolerance: "1" and "1.0" are one edge, while 0.3333 and
      // 0.33333 are two and would open a narrow bin between them.
      for (double s : seen) dup = dup || s == e;
      if (dup) continue;
      seen.push_back(e);
      out.append(e);
    }
  }
  return out;
}

// Works in three steps: pick the variable's rows, rebuild the edges and the lookup from them, then
// cut the column and map positions to WOE. The link between cut and lookup is the integer
// position, so bin_no has to count from 0 in the same order as the rows.
py::object convert_single_var_woe(py::object data, py::object var, py::object woe_mapping_table,
                                  py::object missing_ref, py::object ret_bin_no) {
  br::arg_frame("data", data);
  br::arg_frame("woe_mapping_table", woe_mapping_table);
  py::object t = woe_mapping_table;
  // The table is searched under the suffixed name while the data is read under the plain one: for
  // var "age" the rows are those with var_name "age_woe", and the values come from data["age"].
  const py::str key(name_text(var) + "_woe");
  py::object rows = t[t["var_name"].attr("__eq__")(key)];
  // (with no rows there are no edges to cut the column at)
  if (py::len(rows) == 0)
    br::raise_value_error("var " + py::repr(var).cast<std::string>() +
                          " has no rows in woe_mapping_table (var_name " +
                          py::repr(key).cast<std::string>() + ")");
  py::list cols;
  // Selecting all four columns at once makes a table without any one of them fail here with
  // KeyError, even "n", which the conversion does not use afterwards.
  for (const char* c : {"bin_no", "bin_value", "woe", "n"}) cols.append(c);
  rows = rows[cols];
  py::list edges = vorlex_edges(rows["bin_value"]);
  py::dict lookup;
  py::list nos = rows["bin_no"].attr("tolist")(), woes = rows["woe"].attr("tolist")();
  // Maps position to WOE, for example 0 to -0.4, 1 to 0.1 and 2 to 0.6. If a bin_no occurs twice,
  // the later row wins.
  for (std::size_t j = 0; j < nos.size(); ++j) lookup[nos[j]] = woes[j];

  checks::check_numeric_mapped(data, var);
  // A NaN value of a nullable float column is missing too, so missing_ref fills it.
  py::object values = br::nan_as_missing(data[var]);
  // Filling has to come before the cut, so that the replacement is binned by its value like any
  // other number: with a first bin "[-inf, 1)", a missing_ref of -999 lands in position 0. Left
  // unfilled, missing values stay missing through the cut and the map.
  if (br::arg_bool(missing_ref)) values = values.attr("fillna")(missing_ref);
  // n edges bound n - 1 bins. The size is unsigned, so subtracting from an empty list would wrap
  // to a huge count; the test for empty prevents that.
  const std::size_t k = edges.empty() ? 0 : edges.size() - 1;
  py::list labels;
  // Integer labels make the cut return positions instead of interval objects, and these are the
  // keys the lookup is asked for. pandas requires exactly one label per bin, hence k of them.
  for (std::size_t j = 0; j < k; ++j) labels.append(py::int_(j));
  // With right=False a value equal to an edge belongs to the bin that starts there: on edges -inf,
  // 1, 3, inf the value 1 gets position 1 and 3 gets position 2. The topmost edge is excluded, so
  // with a finite last edge a value equal to it gets NaN.
  py::object cut = br::pandas().attr("cut")(values, py::arg("bins") = edges,
                                            py::arg("right") = false, py::arg("labels") = labels);
  if (br::arg_bool(ret_bin_no)) return cut;
  // A position absent from the lookup becomes NaN. pandas keeps the categorical type only when the
  // mapping is one-to-one; two bins with equal WOE give a plain series, so callers should not
  // count on the type.
  return cut.attr("map")(lookup);
}

// Only the table's type is checked here; its columns are first looked at when a variable is
// converted. The settings are stored as the objects given and read again on each transform_single
// call, so a changed attribute affects the next conversion.
void mapping_init(py::object self, py::object woe_mapping_table, py::object missing_ref,
                  py::object ret_bin_no, py::object ret_category, py::object rename_orig_var,
                  py::object suffix) {
  br::arg_frame("woe_mapping_table", woe_mapping_table);
  py::setattr(self, "woe_mapping_table", woe_mapping_table);
  py::setattr(self, "missing_ref", missing_ref);
  py::setattr(self, "ret_bin_no", ret_bin_no);
  py::setattr(self, "ret_category", ret_category);
  py::setattr(self, "rename_orig_var", rename_orig_var);
  py::setattr(self, "suffix", suffix);
}

py::object mapping_transform_single(py::object self, py::object data, py::object var) {
  // The result is computed from the raw column before anything is renamed or written, so both
  // branches below may then overwrite that column.
  py::object r = convert_single_var_woe(data, var, self.attr("woe_mapping_table"),
                                        self.attr("missing_ref"), self.attr("ret_bin_no"));
  const bool as_float = !br::arg_bool(self.attr("ret_category"));
  py::str renamed(name_text(var) + py::str(self.attr("suffix")).cast<std::string>());
  if (br::arg_bool(self.attr("rename_orig_var"))) {
    py::dict names;
    names[var] = renamed;
    // rename returns a new frame, so the caller's frame keeps its columns in this branch. With var
    // "age" and suffix "_raw", the raw values end up in "age_raw" and "age" no longer exists until
    // the next lines create it again.
    py::object frame = data.attr("rename")(py::arg("columns") = names);
    // Puts the raw values back under the original name first; the next write replaces them with
    // the result, leaving the renamed column as the one holding raw values.
    br::set_column(frame, var, frame[renamed].attr("copy")());
    br::set_column(frame, var, r);
    if (as_float) br::set_column(frame, var, frame[var].attr("astype")("float"));
    return frame;
  }
  // Writes into the frame that was passed in. With an empty suffix this replaces the raw values,
  // so a second call on the same frame would cut the already converted numbers.
  br::set_column(data, renamed, r);
  // The cast turns categories into ordinary floats: positions 0 and 1 become 0.0 and 1.0, and
  // missing results stay NaN.
  if (as_float) br::set_column(data, renamed, data[renamed].attr("astype")("float"));
  return data;
}

py::object mapping_transform(py::object self, py::object data, py::object varlist) {
  br::arg_frame("data", data);
  varlist = br::arg_name_list("varlist", varlist);
  // The copy is what protects the caller's frame, because transform_single writes in place when
  // rename_orig_var is false.
  py::object frame = data.attr("copy")();
  py::object single = self.attr("transform_single");
  // Each pass receives the frame the previous one returned, which matters when renaming gives a
  // new frame every time. The method is looked up on self, so a subclass's own transform_single is
  // used.
  for (py::handle var : varlist) frame = single(frame, var);
  return frame;
}

py::object woe_transform_vorlex(py::object data, py::object varlist, py::object woe_mapping_path,
                                py::object missing_ref, py::object ret_bin_no,
                                py::object ret_category, py::object rename_orig_var,
                                py::object suffix) {
  // The data and the variable list are checked before the table, so a bad argument is reported
  // without reading any file.
  br::arg_frame("data", data);
  varlist = br::arg_name_list("varlist", varlist);
  if (!PyUnicode_Check(woe_mapping_path.ptr()) &&
      !py::isinstance(woe_mapping_path, br::pandas().attr("DataFrame"))) {
    br::raise_arg_type("woe_mapping_path", "str or pandas.DataFrame", woe_mapping_path);
  }
  py::object table = PyUnicode_Check(woe_mapping_path.ptr())
                         ? br::files::read_csv_exact(woe_mapping_path)
                         : woe_mapping_path;
  py::list lower;
  // Labels are collected in their existing order because the assignment below is positional.
  // "VAR_NAME" becomes "var_name"; a label that is not text has no lower() and is kept as it is.
  for (py::handle c : table.attr("columns")) {
    lower.append(PyUnicode_Check(c.ptr()) ? py::object(c.attr("lower")())
                                          : py::reinterpret_borrow<py::object>(c));
  }
  table.attr("columns") = lower;
  // The arguments are positional, so their order has to match the parameters of __init__ as
  // registered in def_vorlex.
  py::object t = (*g_mapping_class)(table, missing_ref, ret_bin_no, ret_category, rename_orig_var,
                                    suffix);
  return t.attr("transform")(data, varlist);
}

}  // namespace

namespace {

constexpr const char* kConvertDoc =
    R"doc(WOE (or bin position) of every row of one column through a lower-case mapping table.

The table lists the bins of ``<var>_woe`` as texts "[a, b)"; the edges are
read from them as numbers ("inf" and "-inf" included, never evaluated) and
the column is cut into left-closed intervals on them.

Parameters
----------
data : pandas.DataFrame
    Frame holding ``var``.
var : str
    Variable to convert.
woe_mapping_table : pandas.DataFrame
    Table with lower-case columns ``var_name`` (the variable's name
    followed by "_woe"), ``bin_no`` (0-based position of the bin in
    table order), ``bin_value`` ("[a, b)"), ``woe`` and ``n``.
missing_ref : float, default None
    When given (and not 0), missing values are replaced by it before the
    cut.
ret_bin_no : bool, default False
    When true, return the bin positions instead of the WOE.

Returns
-------
pandas.Series
    Categorical series, with ``data``'s index, of each row's bin position
    (``ret_bin_no``) or its bin's WOE; a value outside every bin gives NaN.

Raises
------
TypeError
    When ``data`` or ``woe_mapping_table`` is not a DataFrame (naming it).
KeyError
    When ``data`` lacks ``var`` or the table lacks one of its columns.
ValueError
    When a part of a ``bin_value`` cannot be read as a number, or the edges
    are not increasing.
)doc";

constexpr const char* kMappingTransformerDoc =
    R"doc(Converts variables through a lower-case mapping table (``var_name``, ``bin_no``, ``bin_value``, ``woe``, ``n``).

Parameters
----------
woe_mapping_table : pandas.DataFrame
    Table as ``convert_single_var_woe`` reads it.
missing_ref : float, default None
    Value that replaces missing values before the cut; None keeps them
    missing.
ret_bin_no : bool, default False
    When true, write bin positions instead of WOE.
ret_category : bool, default False
    When false the written column is cast to float; when true it keeps the
    categorical type of the cut.
rename_orig_var : bool, default False
    When true, the result replaces the variable's own column and the raw
    values move to ``<var><suffix>``; when false the result is written to
    ``<var><suffix>``.
suffix : str, default ''
    Suffix of the written or renamed column.

Attributes
----------
woe_mapping_table, missing_ref, ret_bin_no, ret_category, rename_orig_var, suffix
    The settings, as given.

Raises
------
TypeError
    When ``woe_mapping_table`` is not a DataFrame.
)doc";

constexpr const char* kMapSingleDoc =
    R"doc(Convert one variable and return the frame holding the result.

Parameters
----------
data : pandas.DataFrame
    Frame holding ``var``.
var : str
    Variable to convert.

Returns
-------
pandas.DataFrame
    With ``rename_orig_var`` false, ``data`` itself with
    ``<var><suffix>`` written; with it true, a renamed copy where ``var``
    holds the result and ``<var><suffix>`` the raw values.

Raises
------
TypeError
    When ``data`` is not a DataFrame.
KeyError
    When ``data`` lacks ``var`` or the table lacks a column.

Side effects
------------
With ``rename_orig_var`` false, adds or overwrites the column
``<var><suffix>`` of ``data`` (with the default suffix '' that is ``var``
itself).
)doc";

constexpr const char* kMapListDoc = R"doc(A copy of a frame with every variable of a list converted.

Parameters
----------
data : pandas.DataFrame
    Frame holding the variables; it is not changed.
varlist : list of str
    Variables to convert, one after another.

Returns
-------
pandas.DataFrame
    A copy of ``data`` with the converted columns (see
    ``transform_single``).

Raises
------
TypeError
    When ``data`` is not a DataFrame.
KeyError
    When ``data`` lacks a variable or the table lacks a column.
)doc";

constexpr const char* kVorlexDoc =
    R"doc(Read a lower-case mapping table and convert a list of variables.

Column names of the table are lower-cased, then
``WOEMappingTransformer(...).transform(data, varlist)`` runs.

Parameters
----------
data : pandas.DataFrame
    Frame holding the variables; it is not changed.
varlist : list of str
    Variables to convert.
woe_mapping_path : str or pandas.DataFrame
    Path of a CSV file with the columns ``var_name``, ``bin_no``,
    ``bin_value``, ``woe``, ``n`` (any letter case), or such a table.
missing_ref : float, default None
    Value that replaces missing values before the cut.
ret_bin_no : bool, default False
    When true, write bin positions instead of WOE.
ret_category : bool, default False
    When false the written columns are cast to float.
rename_orig_var : bool, default False
    When true, the results replace the variables' own columns.
suffix : str, default ''
    Suffix of the written or renamed columns.

Returns
-------
pandas.DataFrame
    A copy of ``data`` with the converted columns.

Raises
------
TypeError
    When ``data`` is not a DataFrame, or ``woe_mapping_path`` neither a str nor a DataFrame.
FileNotFoundError
    When the CSV file does not exist.
KeyError
    When ``data`` lacks a variable or the table lacks a column.

Side effects
------------
A table given as a DataFrame gets its column names lower-cased in place.
)doc";
}  // namespace

// The class is built after its methods are added and before woe_transform_vorlex is registered, so
// that function is not callable while the class pointer is still null.
void def_vorlex(py::module_& m) {
  br::def_function(
      m, "convert_single_var_woe", &convert_single_var_woe, py::arg("data"), py::arg("var"),
      py::arg("woe_mapping_table"), py::arg("missing_ref") = py::none(),
      py::arg("ret_bin_no") = false, py::doc(kConvertDoc),
      br::Roles{"data: frame inout", "var: numeric in data", "woe_mapping_table: frame",
                "missing_ref: number", "ret_bin_no: flag"});
  br::ClassBuilder cb("WOEMappingTransformer", kModuleName, py::tuple(), kMappingTransformerDoc);
  cb.method("__init__", &mapping_init, py::arg("self"), py::arg("woe_mapping_table"),
            py::arg("missing_ref") = py::none(), py::arg("ret_bin_no") = false,
            py::arg("ret_category") = false, py::arg("rename_orig_var") = false,
            py::arg("suffix") = "",
            br::Roles{"woe_mapping_table: frame", "missing_ref: number", "ret_bin_no: flag",
                      "ret_category: flag", "rename_orig_var: flag", "suffix: text"});
  // The registered name is part of the logic, not just of the interface: mapping_transform finds
  // this method through the attribute "transform_single".
  cb.method("transform_single", &mapping_transform_single, py::arg("self"), py::arg("data"),
            py::arg("var"), py::doc(kMapSingleDoc),
            br::Roles{"data: frame inout", "var: numeric in data"});
  // Bound as a Python method is: a call without varlist gets Python's own
  // missing-argument TypeError rather than pybind11's overload listing.
  br::method_bound(
      cb, "WOEMappingTransformer", "transform", {{"data", py::object()}, {"varlist", py::object()}},
      [](const br::BoundArgs& a) { return mapping_transform(a["self"], a["data"], a["varlist"]); },
      kMapListDoc, br::Roles{"data: frame", "varlist: names empty numeric in data"});
  // Held through a heap pointer that is not deleted here, so no static destructor releases a
  // Python reference after the interpreter has shut down.
  g_mapping_class = new py::object(cb.build_into(m));
  br::def_function(
      m, "woe_transform_vorlex", &woe_transform_vorlex, py::arg("data"), py::arg("varlist"),
      py::arg("woe_mapping_path"), py::arg("missing_ref") = py::none(),
      py::arg("ret_bin_no") = false, py::arg("ret_category") = false,
      py::arg("rename_orig_var") = false, py::arg("suffix") = "", py::doc(kVorlexDoc),
      // A table given as a frame has its column names lower-cased in place: a frame the
      // entry writes into (a path, or anything else, goes to the entry's own check).
      br::Roles{"data: frame", "varlist: names empty numeric in data",
                "woe_mapping_path: frame inout", "missing_ref: number", "ret_bin_no: flag",
                "ret_category: flag", "rename_orig_var: flag", "suffix: text"});
}

}  // namespace orvane::odds
