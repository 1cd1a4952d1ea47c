// The stacked mapping table, its CSV file (pandas' writer and reader) and
// transform through mapping_woe. Variable names go into the file as text and
// come back as exactly that text ("007", "NA", "" or "True" stay names): the
// reader takes VAR as written, and a name the file cannot give back is
// refused before anything is written. A reloaded table is split per variable
// by a boolean mask on VAR, never by query text, so names holding quotes
// select their own rows.
#include "keeper.hpp"

#include "../Odds_Kit/checks.hpp"

#include "bridge/files/files.hpp"
#include "bridge/files/paths.hpp"

#include <algorithm>
#include <map>
#include <set>
#include <utility>

namespace orvane::keeper {

namespace {
constexpr const char* kBadInput = "Please give either CSV path or Pandas DataFrame as an input! ";
// get_bivar_graph's default suffix, which both chart entry points leave in place.
constexpr const char* kWoeSuffix = "_woe";

// The csv module's default field limit, which the reader of the structure
// check and most other readers of the file keep.
constexpr Py_ssize_t kCsvFieldLimit = 131072;

// The longest field the CSV file may hold: what this process's csv module
// reads (a lowered limit included) and never more than its default, so the
// file stays readable by other programs too.
Py_ssize_t csv_field_limit() {
  const auto now = br::lazy_import("csv").attr("field_size_limit")().cast<Py_ssize_t>();
  return std::min(now, kCsvFieldLimit);
}

// Why `name` cannot make the round trip through the CSV file, or "".
std::string unsavable_name(py::handle name, Py_ssize_t field_limit) {
  if (!PyUnicode_Check(name.ptr())) {
    return "is " + br::type_name(name) + ", not text: the file gives every name back as text";
  }
  Py_ssize_t size = 0;
  const char* utf8 = PyUnicode_AsUTF8AndSize(name.ptr(), &size);
  if (utf8 == nullptr) {
    PyErr_Clear();
    return "cannot be written as UTF-8";
  }
  const std::string_view text(utf8, static_cast<std::size_t>(size));
  if (text.find('\0') != std::string_view::npos) {
    return "holds a NUL character, which the CSV reader ends the field at";
  }
  // The writer quotes a field for a line feed but not for a lone carriage
  // return, which the reader then takes as the end of the line.
  if (text.find('\r') != std::string_view::npos) return "holds a carriage return";
  // The csv module refuses a longer field ("field larger than field limit"),
  // and the load reads the file through it.
  const Py_ssize_t chars = PyUnicode_GET_LENGTH(name.ptr());
  if (chars > field_limit) {
    return "is " + std::to_string(chars) + " characters long, more than the " +
           std::to_string(field_limit) + " a CSV field may hold for the file to be read back";
  }
  return "";
}
}  // namespace

namespace {
// The columns the group charts read (the variables, the target and the group
// column), under their roles, checked before the first chart is drawn. The
// group is declared text (an empty one draws no group chart), so its column
// role is applied here once a group is named.
const odds::checks::HeldRoles* g_chart_roles = nullptr;
}  // namespace

void check_chart_data(py::handle data, py::handle varlist, py::handle dep, py::handle group) {
  // Without a group only the stored tables are charted: data is not read.
  if (!br::arg_bool(group)) return;
  br::arg_frame("data", data);
  // Refusals raise; the charts read their own canonical copies. The target is
  // found in any letter case, as the charts by group find it.
  if (!PyUnicode_Check(dep.ptr())) br::raise_arg_type("dep", "str", dep);
  g_chart_roles->apply(
      {py::reinterpret_borrow<py::object>(data), py::reinterpret_borrow<py::object>(varlist),
       odds::checks::label_any_case(data, dep), py::reinterpret_borrow<py::object>(group)});
}

// The same file name for two different variables: the later chart replaces
// the earlier one. Names in the order get_bivar_graph writes them: every
// overall chart, then every chart by group.
void warn_shared_chart_files(py::handle varlist, py::handle group) {
  std::vector<std::string> parts;
  for (py::handle entry : varlist) {
    if (!PyUnicode_Check(entry.ptr())) return;  // get_bivar_graph refuses it by itself
    parts.push_back(py::str(entry.attr("replace")(kWoeSuffix, "")).cast<std::string>());
  }
  std::map<std::string, std::string> owner;
  std::set<std::pair<std::string, std::string>> said;  // a repeated entry is said once
  auto note = [&](const std::string& file, const std::string& part) {
    auto [it, fresh] = owner.emplace(file, part);
    if (fresh || it->second == part || !said.emplace(file, part).second) return;
    br::root_warning("WARNING: the charts of " + br::py_repr(py::str(it->second)) + " and " +
                     br::py_repr(py::str(part)) + " share the file name " + file +
                     ": the later chart overwrites the earlier one");
  };
  for (const std::string& part : parts) note(br::paths::chart_file_name(part), part);
  if (!br::arg_bool(group)) return;
  const std::string grp = br::py_str(group);
  for (const std::string& part : parts) note(br::paths::chart_file_name(part, grp), part);
}

void write_mapping_csv(py::object table, py::object save_dir) {
  if (table.attr("columns").attr("__contains__")("VAR").cast<bool>()) {
    const Py_ssize_t limit = csv_field_limit();
    for (py::handle name : table["VAR"].attr("drop_duplicates")().attr("tolist")()) {
      const std::string why = unsavable_name(name, limit);
      if (!why.empty()) {
        br::raise_value_error("cannot save the mapping table: the variable name " +
                              br::py_repr(name) + " " + why);
      }
    }
  }
  br::files::write_csv_atomic(table, save_dir, py::dict(py::arg("index") = false));
}

py::object get_mapping_table(py::object woe_dict) {
  py::list tables = py::reinterpret_borrow<py::dict>(woe_dict).attr("values")();
  return br::pandas().attr("concat")(tables);
}

void save_mapping_table(py::object woe_dict, py::object save_dir) {
  write_mapping_csv(get_mapping_table(woe_dict), save_dir);
}

py::tuple load_mapping_table(py::object mapping_table_csv) {
  py::handle pd = br::pandas();
  py::object table;
  if (PyUnicode_Check(mapping_table_csv.ptr())) {
    table = read_mapping_file(mapping_table_csv);
  } else if (py::isinstance(mapping_table_csv, pd.attr("DataFrame"))) {
    table = mapping_table_csv;
  } else {
    br::raise_attribute_error(kBadInput);
  }
  py::object var_col = table["VAR"];
  py::list varlist = var_col.attr("drop_duplicates")().attr("tolist")();
  py::dict woe_dict;
  for (py::handle var : varlist) {
    woe_dict[var] = table[br::rows_labelled(var_col, var)];
  }
  return py::make_tuple(varlist, woe_dict);
}

py::object transform(py::object data, py::object varlist, py::object woe_mapping_table,
                     py::object woe_suffix) {
  br::arg_frame("data", data);
  br::arg_frame("woe_mapping_table", woe_mapping_table);
  varlist = br::arg_name_list("varlist", varlist);
  return peers().mapping_woe(data, varlist, woe_mapping_table, py::arg("suffix") = woe_suffix,
                             py::arg("drop_bin_info") = true);
}

void plot_bivar_graph_func(py::object data, py::object varlist, py::object dep,
                           py::object ref_woe_table, py::object group, py::object save_dir) {
  br::arg_frame("ref_woe_table", ref_woe_table);
  varlist = py::list(br::arg_name_list("varlist", varlist));
  check_chart_data(data, varlist, dep, group);
  warn_shared_chart_files(varlist, group);
  peers().get_bivar_graph(py::arg("data") = data, py::arg("varlist") = varlist,
                          py::arg("sep") = dep, py::arg("ref_woe_table") = ref_woe_table,
                          py::arg("group") = group, py::arg("save_dir") = save_dir);
}

namespace {

constexpr const char* kStackedLoadDoc = R"doc(Split a stacked WOE mapping table into its variables.

Parameters
----------
mapping_table_csv : str or pandas.DataFrame
    Path of a CSV file written by ``save_mapping_table``, or the stacked
    table itself; it needs a ``VAR`` column. From a file, ``VAR`` is read as
    the text written (names such as "007", "NA" or "True" stay text) and
    every number as the float written, to the last bit, on every pandas.

Returns
-------
tuple of (list, dict)
    ``(varlist, woe_dict)``: the variable names in order of first
    appearance, and name -> that variable's rows of the table (a
    pandas.DataFrame with the table's columns and index).

Raises
------
AttributeError
    When ``mapping_table_csv`` is neither text nor a DataFrame ("Please
    give either CSV path or Pandas DataFrame as an input! ").
KeyError
    When the table has no ``VAR`` column; for a file, also when it lacks
    another column ``transform`` reads (``BIN_NUM``, ``BIN_RANGE``, ``WOE``
    or ``N``); the message names the file and the column.
ValueError
    When the file is damaged, naming the file, the variable and the fault:
    empty or without rows, a row cut short (or with more fields than the
    header), a ``BIN_RANGE`` that reads neither as an interval such as
    "(1.5, 3.0]" nor as "Missing" or "All", an empty or non-numeric
    ``WOE``, the same bin twice with different WOE values, or overlapping
    intervals of one variable. (A file cut exactly at the end of a line
    reads as a shorter table: ``transform`` then logs the rows it cannot
    map.) A DataFrame is taken as it is.
FileNotFoundError
    When the CSV file does not exist.
)doc";

constexpr const char* kStackedGetTableDoc =
    R"doc(Stack per-variable WOE tables into one mapping table.

Parameters
----------
woe_dict : dict
    Variable name -> its table (pandas.DataFrame), as ``Odds_Keeper``
    keeps them.

Returns
-------
pandas.DataFrame
    The tables concatenated in dict order, each keeping its own index:
    ``BIN_NUM``, ``BIN_RANGE``, ``MIN``, ``MAX``, ``N``, ``AVG_SCORE``,
    ``AVG_BAD``, ``AVG_GOOD``, ``N_BAD``, ``N_GOOD``, ``BAD_PCT_PER_BIN``,
    ``GOOD_PCT_PER_BIN``, ``LIFT``, ``WOE``, ``IV``, ``VAR`` for tables made
    by ``Odds_Keeper.fit``.

Raises
------
ValueError
    When ``woe_dict`` is empty.
)doc";

constexpr const char* kStackedSaveDoc = R"doc(Write per-variable WOE tables, stacked, to a CSV file.

Parameters
----------
woe_dict : dict
    Variable name -> its table (pandas.DataFrame).
save_dir : str or os.PathLike
    Path of the CSV file to write (a file, despite the name), without the
    index.

Returns
-------
None

Raises
------
ValueError
    When ``woe_dict`` is empty, or a variable name cannot come back from
    the file exactly (not text, holding NUL or a carriage return, or
    longer than a CSV field may be: 131072 characters, the csv module's
    default limit, or the lower limit set in this process); raised before
    anything is written.

Side effects
------------
Creates or overwrites the file ``save_dir``.
)doc";

constexpr const char* kStackedTransformDoc =
    R"doc(Add one WOE column per variable to a copy of a frame through a stacked mapping table.

Parameters
----------
data : pandas.DataFrame
    Frame to map, holding every variable of ``varlist``.
varlist : list of str
    Variables to map; each needs rows in ``woe_mapping_table``.
woe_mapping_table : pandas.DataFrame
    Stacked mapping table with ``VAR``, ``BIN_RANGE`` (interval labels
    such as "[1.0, 2.5)") and ``WOE``.
woe_suffix : str, default '_woe'
    Suffix of the WOE columns.

Returns
-------
pandas.DataFrame
    A copy of ``data`` with ``<var><woe_suffix>`` (float) added per
    variable; rows outside every stored bin hold NaN. ``data`` is not
    changed.

Raises
------
TypeError
    When ``data`` or ``woe_mapping_table`` is not a DataFrame.
IndexError
    When a variable has no rows in the table.
ValueError
    When a stored label cannot be read as numbers.
KeyError
    When ``data`` lacks a variable.

Notes
-----
Logs "WARNING: Failed to Map WOE values for N Records!" (followed by the
variable, its count and the range of those values) and
"WARNING: <var> WOE values are NOT monotonic in the given Dataset!"
through the root logger where they apply.
)doc";

constexpr const char* kPlotFuncDoc =
    R"doc(Write bivariate WOE charts of variables with a given mapping table and folder.

Parameters
----------
data : pandas.DataFrame
    Frame to chart, holding the variables, ``dep`` and ``group``.
varlist : list of str
    Variables to chart (a trailing "_woe" is dropped from each name).
dep : str
    Name of the 0/1 target column, in any letter case; read (as text) only
    with a group.
ref_woe_table : pandas.DataFrame
    Stacked mapping table the reference charts are drawn from.
group : str or None
    Group column of ``data``; None or '' draws only the reference charts.
save_dir : str or None
    Folder that receives the chart files; None or '' draws the charts and
    writes nothing.

Returns
-------
None

Raises
------
TypeError
    When ``data`` or ``ref_woe_table`` is not a DataFrame, ``group`` is
    not text, or, with a group, ``dep`` is not text.
KeyError
    With a group, when ``data`` lacks a variable, ``dep`` (in any letter
    case) or the group column (before any chart).
ValueError
    With a group, when the target column ``dep`` of ``data`` holds values
    that are not 0/1 numbers, or a column the charts read is labelled
    more than once in ``data`` (before any chart).

Side effects
------------
Writes ``<var>.png`` and, with a group, ``<var>_<group>.png`` into
``save_dir`` (path separators, ":" and NUL in a name become "_"),
overwriting files of those names. Warns through the root logger when two
variables' charts would share one file name.

Notes
-----
The group charts leave out the rows of ``data`` whose variable is missing,
so they count fewer rows than the reference chart of the same rows, whose
table counts them in its missing-value bin; fill them with the missing
reference value of the table's fit first to count them there too (see
``Odds_Keeper.plot_bivar_graph``).
)doc";
}  // namespace

void def_storage(py::module_& m) {
  g_chart_roles = new odds::checks::HeldRoles(
      "Odds_Keeper.plot_bivar_graph", {"data", "varlist", "dep", "group"},
      br::Roles{"data: frame keep", "varlist: names numeric in data", "dep: target in data",
                "group: group in data"});
  br::def_function(m, "load_mapping_table", &load_mapping_table, py::arg("mapping_table_csv"),
                   py::doc(kStackedLoadDoc),
                   br::Roles{"mapping_table_csv: any (a CSV path or a DataFrame; anything else "
                             "gets the AttributeError its contract words)"});
  br::def_function(m, "get_mapping_table", &get_mapping_table, py::arg("woe_dict"),
                   py::doc(kStackedGetTableDoc), br::Roles{"woe_dict: mapping"});
  br::def_function(m, "save_mapping_table", &save_mapping_table, py::arg("woe_dict"),
                   py::arg("save_dir"), py::doc(kStackedSaveDoc),
                   br::Roles{"woe_dict: mapping", "save_dir: path"});
  br::def_function(m, "transform", &transform, py::arg("data"), py::arg("varlist"),
                   py::arg("woe_mapping_table"), py::arg("woe_suffix") = "_woe",
                   py::doc(kStackedTransformDoc),
                   br::Roles{"data: frame", "varlist: names empty", "woe_mapping_table: frame",
                             "woe_suffix: text"});
  br::def_function(m, "plot_bivar_graph_func", &plot_bivar_graph_func, py::arg("data"),
                   py::arg("varlist"), py::arg("dep"), py::arg("ref_woe_table"), py::arg("group"),
                   py::arg("save_dir"), py::doc(kPlotFuncDoc),
                   br::Roles{"data: frame", "varlist: names",
                             "dep: any (the target's name, handed on as the charts' sep: read "
                             "only for the charts by group, found there in any letter case)",
                             "ref_woe_table: frame", "group: text or option None",
                             "save_dir: path or option None"});
}

}  // namespace orvane::keeper
