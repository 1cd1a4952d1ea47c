// Orvane.WOE.odds_sketch: the second chart module, on the GroupBinTable
// layout (Var_Name, Bin_No, Bin_Value, Group_Name; n, n1, p, tr, lift, woe,
// iv): the group value matrix, per-bin PSI tables between groups and their
// expected values, and the single and grouped WOE charts. Loading binds path
// facilities, pandas, numpy, FontProperties, pyplot and calc_iv of utils and
// builds `zhfont` and `palette` as Odds_Chart_Kit does.
#include "../Odds_Chart_Kit/woe_chart.hpp"
#include "bridge/bridge.hpp"
#include "bridge/charts/chart.hpp"
#include "bridge/frames/frame_set.hpp"
#include "bridge/files/paths.hpp"
#include "bridge/runtime/str_list.hpp"

namespace orvane::sketch {

// Docstrings of the module's public names (numpydoc), one text per name. A
// GroupBinTable is the analyst's own frame: one row per (variable, group,
// bin) with Var_Name, Bin_No, Bin_Value, Group_Name, n, n1, p, tr, lift,
// woe and iv.
namespace doc {

// Registers four Python functions over a GroupBinTable, two that compute and two that draw.
// extract_group_value pivots a statistic into bins by groups, and cre_psi_table feeds each column
// of that matrix to calc_iv and adds totals. The plot functions check the frame, work out title
// and file name, and leave the drawing to the shared woe_chart code. calc_iv and the font sit in
// two global pointers that the module body fills at import, before Python can call a function. The
// texts below become the functions' docstrings.
constexpr const char* kExtractGroupValue =
    R"doc(Spread one statistic of a GroupBinTable into a bins-by-groups matrix.

Parameters
----------
woe_grp_df : pandas.DataFrame
    GroupBinTable: one row per bin of a variable within a group, with the
    columns Var_Name, Bin_No, Bin_Value, Group_Name and the statistic
    columns (n, n1, p, tr, lift, woe, iv). Not changed.
value_name : str, default "lift"
    The column whose values fill the matrix.

Returns
-------
pandas.DataFrame
    Row index with the levels Var_Name, Bin_No and Bin_Value (one row per
    distinct combination, sorted), one column per distinct Group_Name
    (the column index is named Group_Name); each cell holds the bin's
    `value_name` in that group (the mean where a combination repeats,
    missing where a group lacks the bin).

Raises
------
TypeError
    When ``woe_grp_df`` is not a DataFrame.
KeyError
    One of the four key columns or `value_name` is missing.
)doc";

// The row order stated here is part of the contract: exp_values carries no labels, so a change to
// how the matrix is sorted would pair bins with the wrong expected values without an error.
constexpr const char* kCrePsiTable = R"doc(Per-bin PSI terms of every group against expected values.

The statistic `value_name` is spread into a bins-by-groups matrix
(``extract_group_value``); each group's column is compared bin by bin with
`exp_values` through ``calc_iv`` (the group's value as actual, the
expected value as expected), which gives one PSI term per bin.

Parameters
----------
woe_grp_df : pandas.DataFrame
    GroupBinTable (see ``extract_group_value``). Not changed.
exp_values : sequence of float
    Expected values, one per row of the matrix, in its row order (sorted
    by Var_Name, Bin_No, Bin_Value); extra values are ignored.
value_name : str, default "p"
    The column compared with `exp_values` (by default the bins' shares of
    their group's rows, 0 to 1).

Returns
-------
pandas.DataFrame
    One row per matrix row, labelled by its Bin_Value, then a row "psi"
    (each group's PSI: the sum of its terms); one column per group, then
    "avg_psi" (each row's mean over the groups, missing terms skipped). A
    table, never a single number.

Raises
------
TypeError
    When ``woe_grp_df`` is not a DataFrame.
KeyError
    A key column or `value_name` is missing.
ValueError
    Fewer `exp_values` than rows of the matrix.
)doc";

// Most of the errors listed here are not thrown in this namespace: an empty frame fails at the
// iloc lookup in plot_woe, while column and axis errors come up during drawing. Keep the list in
// step when the order of checks changes.
constexpr const char* kPlotWoe =
    R"doc(Draw the WOE chart of one variable of a GroupBinTable and save it as <Var_Name>.png.

One figure with two panels: on the left, bars of each bin's share ``p``
with the target part ``p * tr`` drawn over them and the WOE line on a
second y axis (each point labelled with its WOE and target rate); on the
right, a table of each bin's N, Prop, TargetRate, Lift and WOE with a
total line. The title is the variable name (or `var_rename`) followed by
": IV=" and the sum of ``iv`` (3 decimals). Rows are drawn in the order
they stand; nothing is sorted or filtered.

Parameters
----------
woe_df : pandas.DataFrame
    The bins of one variable, with the columns Var_Name (the first row's
    value names the chart and the file), Bin_No (numeric: bars start at
    it, ticks at Bin_No + 0.5), Bin_Value (labels, cut to 20 characters
    and "..."), n, n1, p, tr, lift, woe and iv. Not changed.
var_rename : object, default None
    When truthy, its text is shown in the title in place of the variable name; it
    never changes the file name.
to_show : bool, default True
    When true, the figure is shown with ``pyplot.show`` before it is
    closed.
save_dir : str or None, default None
    Existing folder the chart is saved into; None or "" saves nothing.

Returns
-------
None

Raises
------
TypeError
    When ``woe_df`` is not a DataFrame.
IndexError
    `woe_df` has no rows.
KeyError
    A column the chart reads is missing.
ValueError
    An infinite WOE or a ``woe`` column without any value (the WOE axis
    limits are not finite).
FileNotFoundError
    `save_dir` does not exist.

Notes
-----
Side effects: writes ``<save_dir>/<Var_Name>.png`` when `save_dir` is
given, overwriting a file of that name ("/", "\" and ":" in the name
become "_", so the file stays inside the folder). The figure is closed
before the function returns.
)doc";

// The check on Bin_No runs before the first row is read, so a frame that has both text bin numbers
// and another problem reports the bin numbers first.
constexpr const char* kPlotWoeGroup =
    R"doc(Draw the chart comparing the groups of one variable of a GroupBinTable and save it as <Var_Name>_group.png.

For every bin, one bar per group of the bin's share ``p`` with its target
part ``p * tr``, and one WOE line per group (labelled with the group's IV)
on a second y axis; on the right, a table of every bin's WOE per group.
Groups are the distinct Group_Name values in ascending order; the title
names the variable (or `var_rename`) and the range of the groups' IVs.

Parameters
----------
woe_grp_df : pandas.DataFrame
    The bins of one variable for every group, one row per group and bin
    number, with the columns Var_Name, Group_Name (sortable), Bin_No,
    Bin_Value, n, n1, p, tr, woe and iv. Not changed.
var_rename : object, default None
    When truthy, its text is shown in the title in place of the variable name; it
    never changes the file name.
to_show : bool, default True
    When true, the figure is shown with ``pyplot.show`` before it is
    closed.
save_dir : str or None, default None
    Existing folder the chart is saved into; None or "" saves nothing.

Returns
-------
None

Raises
------
TypeError
    When ``woe_grp_df`` is not a DataFrame.
IndexError
    `woe_grp_df` has no rows.
KeyError
    A column the chart reads is missing.
TypeError
    Group values that cannot be ordered against each other.
ValueError
    Groups with different numbers of bins, or WOE axis limits that are not
    finite.
FileNotFoundError
    `save_dir` does not exist.

Notes
-----
Side effects: writes ``<save_dir>/<Var_Name>_group.png`` when `save_dir`
is given, overwriting a file of that name. The figure is closed before the
function returns.
)doc";

}  // namespace doc

namespace {

namespace py = pybind11;
namespace br = orvane::bridge;
namespace chart = orvane::bridge::chart;
namespace wc = orvane::woe_chart;

// Both objects are allocated once at import and deliberately stay out of static destruction: a
// global py::object would drop its reference at process exit, when the interpreter may already be
// gone. They are null until the module body has run.
py::object* g_calc_iv = nullptr;
py::object* g_zhfont = nullptr;

using br::str_list;

using wc::plain_sum;

// The matrix's row order, by variable, bin number and bin label, is what cre_psi_table relies on
// to match its expected values.
py::object extract_group_value(py::object woe_grp_df, py::object value_name) {
  br::arg_frame("woe_grp_df", woe_grp_df);
  // Group_Name and value_name are passed as single names, not lists, so the columns of the result
  // are plain group values and matrix[group] picks one of them. No aggfunc is given, so pandas'
  // default, the mean, merges repeated rows.
  return br::pandas().attr("pivot_table")(
      woe_grp_df, py::arg("index") = str_list({"Var_Name", "Bin_No", "Bin_Value"}),
      py::arg("columns") = "Group_Name", py::arg("values") = value_name);
}

// Works column by column on the pivoted matrix, pairing values by position. Three bins and groups
// A and B give four rows, the bins and "psi", and three columns, A, B and "avg_psi".
py::object cre_psi_table(py::object woe_grp_df, py::object exp_values, py::object value_name) {
  br::arg_frame("woe_grp_df", woe_grp_df);
  py::handle pd = br::pandas();
  py::object matrix = extract_group_value(woe_grp_df, value_name);
  // Turned into a list once, before the loop, so an iterator is not used up by the first group.
  py::list expected = py::list(exp_values);
  py::dict columns;
  for (py::handle group : matrix.attr("columns")) {
    py::list actual = matrix[group].attr("tolist")();
    // Pairs only as many values as both sides have. With 3 bins and 5 expected values the last 2
    // are ignored; with 2 expected values the column gets 2 terms, and pandas raises ValueError
    // below because the index has 3 rows.
    const std::size_t k = std::min(actual.size(), expected.size());
    py::list a, e;
    for (std::size_t i = 0; i < k; ++i) {
      a.append(actual[i]);
      e.append(expected[i]);
    }
    // The two keys must be the column names handed to calc_iv in the call below.
    py::dict pair;
    pair["actual"] = a;
    pair["expected"] = e;
    // One PSI term per bin: the per-row result of calc_iv, taken by position.
    py::object terms = (*g_calc_iv)(pd.attr("DataFrame")(pair, py::arg("dtype") = "float64"),
                                    "actual", "expected");
    // A plain list drops the Series' own index. With it, pandas would align the terms by label
    // against Bin_Value and leave missing values wherever the labels differ.
    columns[group] = py::list(terms.attr("tolist")());
  }
  // Only the Bin_Value level is kept, so labels may repeat when the frame holds several variables;
  // the rows still stand in matrix order.
  py::object table = pd.attr("DataFrame")(
      columns, py::arg("index") = matrix.attr("index").attr("get_level_values")("Bin_Value"));
  py::list psi;
  // Summed before the "psi" row exists, so the total does not include itself.
  for (py::handle group : table.attr("columns")) psi.append(plain_sum(table[group]));
  // Assigning to a new label through loc appends a row. It needs exactly one value per column, so
  // it has to come before avg_psi is added.
  table.attr("loc")["psi"] = psi;
  // Taken over the "psi" row too, whose average is then the mean of the groups' PSIs: 0.10 and
  // 0.20 give 0.15. Missing terms are skipped by mean.
  br::set_column(table, py::str("avg_psi"), table.attr("mean")(py::arg("axis") = 1));
  return table;
}

// The charts place every bin at its number: a Bin_No column of text (or
// dates) is refused by name before a figure is made.
void check_bin_numbers(py::handle frame) {
  // A missing column is not reported here; the code that reads it raises the KeyError named in the
  // docstrings.
  if (!frame.attr("columns").attr("__contains__")("Bin_No").cast<bool>()) return;
  py::object col = frame["Bin_No"];
  // A repeated Bin_No column comes back as a frame, which has no single dtype to test, so it
  // passes this check unexamined.
  if (!py::isinstance(col, br::pandas().attr("Series")) || br::is_number_dtype(col)) return;
  br::raise_type_error("column 'Bin_No' is not numeric (dtype " + br::dtype_text(col) +
                       "): the chart places each bin at its number");
}

// Where a chart of the variable `var_name` goes: <stem>.png in `save_dir`.
// A name the file system cannot take is refused before the chart is drawn.
wc::Output chart_output(py::handle save_dir, const std::string& stem, py::handle to_show) {
  // The stem goes through chart_file_name first, so the length test below sees the name that will
  // be written.
  std::string file = br::paths::chart_file_name(stem);
  // Skipped when save_dir is None or empty: no file is written then, and a long variable name
  // should not stop a chart that is only shown.
  if (br::arg_bool(save_dir)) br::paths::require_file_name_fits(file, stem);
  return {save_dir, std::move(file), br::arg_bool(to_show)};
}

// The frame's type is checked first, since the later steps index it like a DataFrame.
void plot_woe(py::object woe_df, py::object var_rename, py::object to_show, py::object save_dir) {
  br::arg_frame("woe_df", woe_df);
  check_bin_numbers(woe_df);
  // Takes the first row by position, whatever the index labels are. An empty frame raises
  // IndexError here, before a figure exists.
  py::object var_name = woe_df["Var_Name"].attr("iloc")[py::int_(0)];
  // var_rename affects only the title; the file is named after the data's own var_name.
  // chart_output is an argument, so a name it refuses stops the call before drawing begins.
  wc::draw_single(woe_df, wc::kGroupBinLayout, wc::title_name(var_rename, var_name), *g_zhfont,
                  chart_output(save_dir, br::py_str(var_name), to_show));
}

// Same steps as plot_woe, but the rows are also split by Group_Name.
void plot_woe_group(py::object df, py::object var_rename, py::object to_show, py::object save_dir) {
  br::arg_frame("woe_grp_df", df);
  check_bin_numbers(df);
  py::object var_name = df["Var_Name"].attr("iloc")[py::int_(0)];
  // The suffix is part of the stem, so the length check covers it, and the two charts of a
  // variable do not overwrite each other: age.png and age_group.png.
  wc::draw_grouped(df, py::str("Group_Name"), wc::kGroupBinLayout,
                   wc::title_name(var_rename, var_name), *g_zhfont,
                   chart_output(save_dir, br::py_str(var_name) + "_group", to_show));
}

}  // namespace

}  // namespace orvane::sketch

// Runs once, at import. An import that fails in here, such as that of Orvane.Core.utils, makes the
// import of this module fail as well.
PYBIND11_MODULE(odds_sketch, m) {
  using namespace orvane::sketch;
  namespace br = orvane::bridge;
  namespace chart = orvane::bridge::chart;
  m.doc() = "Second WOE chart module: group value matrix, PSI table, single and grouped charts.";
  // These attributes are there for Python code that reads them from the module. The functions
  // above use the bridge and the two global pointers instead, so assigning a new calc_iv or zhfont
  // to the module does not change what they do.
  m.attr("os") = br::lazy_import("os");
  m.attr("pd") = br::pandas();
  m.attr("np") = br::numpy();
  m.attr("FontProperties") = br::lazy_import("matplotlib.font_manager").attr("FontProperties");
  m.attr("plt") = br::pyplot();
  // The pointer and the module attribute refer to the same function object.
  g_calc_iv = new py::object(orvane::bridge::import_module("Orvane.Core.utils").attr("calc_iv"));
  m.attr("calc_iv") = *g_calc_iv;
  g_zhfont = new py::object(chart::shipped_font());
  m.attr("zhfont") = *g_zhfont;
  m.attr("palette") = orvane::woe_chart::palette();

  // The default "lift" applies to calls from Python only; cre_psi_table calls the C++ function
  // directly and always passes its own value_name.
  br::def_function(m, "extract_group_value", &extract_group_value, py::arg("woe_grp_df"),
                   py::arg("value_name") = "lift", doc::kExtractGroupValue,
                   br::Roles{"woe_grp_df: frame", "value_name: name in woe_grp_df"});
  // The default is "p" here because PSI compares shares of rows.
  br::def_function(m, "cre_psi_table", &cre_psi_table, py::arg("woe_grp_df"), py::arg("exp_values"),
                   py::arg("value_name") = "p", doc::kCrePsiTable,
                   br::Roles{"woe_grp_df: frame", "exp_values: values number",
                             "value_name: name in woe_grp_df"});
  // With the defaults the chart is shown and not saved.
  br::def_function(
      m, "plot_woe", &plot_woe, py::arg("woe_df"), py::arg("var_rename") = py::none(),
      py::arg("to_show") = true, py::arg("save_dir") = py::none(), doc::kPlotWoe,
      br::Roles{"woe_df: frame", "var_rename: any (shown as its text in the title when truthy)",
                "to_show: flag", "save_dir: path"});
  // The Python name woe_grp_df is given here and again in arg_frame's error text, while the C++
  // parameter is called df; a rename has to change both.
  br::def_function(
      m, "plot_woe_group", &plot_woe_group, py::arg("woe_grp_df"),
      py::arg("var_rename") = py::none(), py::arg("to_show") = true,
      py::arg("save_dir") = py::none(), doc::kPlotWoeGroup,
      br::Roles{"woe_grp_df: frame", "var_rename: any (shown as its text in the title when truthy)",
                "to_show: flag", "save_dir: path"});
}
