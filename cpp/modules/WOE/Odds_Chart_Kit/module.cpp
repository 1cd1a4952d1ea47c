// Orvane.WOE.Odds_Chart_Kit: WOE charts. Loading binds pyplot, numpy, pandas,
// logging, os, shutil and FontProperties, takes calc_woe, calc_iv and
// mapping_woe from Odds_Kit and mkdir_if_not_exist from utils, builds the
// chart font `zhfont` and the colour table `palette`, then defines the chart
// and table names (the front-end classes: front_ends.cpp).
#include "bridge/charts/chart.hpp"
#include "chart_kit.hpp"
#include "woe_chart.hpp"

namespace orvane::chart_kit {

// Docstrings of the module's public names (numpydoc), one text per name.
namespace doc {

// Raw literals with the `doc` delimiter let these texts hold quotes, parentheses and backslashes
// unescaped, and static storage keeps the pointers valid for as long as the module is loaded. The
// text starts right after the opening parenthesis, so the docstring has no blank first line. The
// defaults it quotes are plain text: a changed `py::arg` default in the registration below has to
// be changed here as well.
constexpr const char* kPlotWoe =
    R"doc(Draw the WOE chart of one variable from its rows of a WOE mapping table.

One figure with two panels: on the left, bars of each bin's share of rows
with the bad part drawn over them and the bins' WOE as a black line (second
y axis, at least -1 to 1) with each point labelled by its WOE and bad
rate; on the
right, a table of each bin's N, Prop, BadRate, Lift and WOE with a total
line. The title is the variable name (or `var_rename`) followed by
": IV=" and the sum of the ``iv`` column (3 decimals).

Parameters
----------
woe_df : pandas.DataFrame
    The bins of one variable, one row per bin in bin order, such as the
    rows of a ``woe_mapping_table`` for one VAR. Column names are matched
    in any letter case; the chart reads ``var``, ``bin_num`` (numeric:
    bars start at it, ticks sit at ``bin_num`` + 0.5), ``bin_range`` (tick
    and table labels, cut to 20 characters and "..."), ``n``, ``n_bad``,
    ``avg_bad`` (bad rate, 0 to 1), ``lift``, ``woe`` and ``iv``.
    Infinite ``woe`` / ``iv`` values are drawn as 0. Shares are computed
    within each ``var``.
var_rename : object, default None
    When truthy, its text is shown in the title in place of the variable name.
to_show : bool, default True
    When true, the figure is shown with ``pyplot.show`` before it is
    closed.
save_dir : str or None, default None
    Folder the chart is saved into (it must exist); None or "" saves
    nothing.
fig_name : str, default "var.png"
    File name of the saved chart inside `save_dir`; its extension gives
    the image format.

Returns
-------
None

Raises
------
TypeError
    When ``woe_df`` is not a DataFrame.
KeyError
    A column the chart reads is missing.
ValueError
    `woe_df` has no rows (or no ``var`` value), a ``woe`` column without
    any value, or a `fig_name` that would land outside `save_dir`.
FileNotFoundError
    `save_dir` does not exist.
AttributeError
    A column label is not text.

Notes
-----
Side effects: writes ``<save_dir>/<fig_name>`` (PNG, tight bounding box)
when `save_dir` is given, overwriting a file of that name. The chart is
drawn from a copy: `woe_df` keeps its column names and values. The figure
is closed before the function returns, also when drawing fails.
)doc";

// Both Returns entries come back as one tuple, table first, which `get_woe_table` makes from the
// result of `build_bin_table`. LIFT divides by the unweighted mean over the bins: AVG_BAD of 0.1,
// 0.2 and 0.6 has the mean 0.3 and gives LIFT 0.33, 0.67 and 2, however many rows each bin holds.
constexpr const char* kGetWoeTable =
    R"doc(Per-bin WOE table of a frame that already carries one variable's bin columns.

Groups the rows by the bin number and interval label columns (missing
keys form groups of their own, sorted last) and computes the statistics
of each bin.

Parameters
----------
binning_res : pandas.DataFrame
    Rows holding the variable column `var`, the target column `dep` and
    the bin columns ``_bin_num_<var>`` and ``_bin_range_<var>`` (as a
    binned frame writes them). Read, not changed.
var : str
    Name of the variable column; also forms the bin column names.
dep : str
    Name of the 0/1 target column (1 = bad, 0 = good).

Returns
-------
woe_table : pandas.DataFrame
    One row per (bin number, label) pair, ascending, index 0..k-1, with
    the columns ``_bin_num_<var>``, ``_bin_range_<var>``, MIN, MAX, N,
    AVG_SCORE (mean of `var`), AVG_BAD and AVG_GOOD (shares of targets 1
    and 0 among the rows with a target), N_BAD (sum of the target), N_GOOD,
    BAD_PCT_PER_BIN and GOOD_PCT_PER_BIN (the bin's share of all bads /
    goods), LIFT (AVG_BAD over the plain mean of AVG_BAD), WOE and IV
    (from ``calc_woe`` / ``calc_iv``; infinite values kept). Nothing is
    rounded.
woe_mapping_dict : dict
    Interval label -> WOE, in table row order (a label on two rows keeps
    the later row's WOE).

Raises
------
TypeError
    When ``binning_res`` is not a DataFrame.
KeyError
    `var`, `dep` or one of the two bin columns is missing.
)doc";

// `strip_woe` removes every "_woe" from the name, so "age_woe" is binned from column "age". Data
// without rows, or with no value in that column, goes through `mapping_woe`; other data is counted
// natively as a single group. Bins without rows are skipped but the numbers are not closed up: of
// four reference bins with rows only in 0, 1 and 3, the result has index 0, 1, 2 and BIN_NUM 0, 1,
// 3.
constexpr const char* kSummarySingle =
    R"doc(Per-bin WOE table of new data on the bins of a reference mapping table.

The variable is re-binned on the reference's stored bins and the
statistics are recomputed on the new rows (shares, LIFT, WOE and IV are
those of the new data, not copied from the reference). Rows whose value is
missing are kept and counted in the bin of the mapping's fill value.

Parameters
----------
data : pandas.DataFrame
    New rows with the raw variable column and the target column. Not
    changed.
var : str
    Variable name as `data` and the table's VAR write it. A name holding
    "_woe" (a WOE column) is mapped on the column and the reference rows
    of the name without "_woe" (`data` need not hold the WOE column), and
    MIN, MAX and AVG_SCORE then describe the freshly mapped WOE values.
ref_woe_table : pandas.DataFrame
    Reference ``woe_mapping_table`` (upper-case columns VAR, BIN_NUM,
    BIN_RANGE, WOE, N, ...). Its columns decide the result's columns.
tgt_name : str
    Name of the 0/1 target column of `data` (any letter case).

Returns
-------
pandas.DataFrame
    One row per reference bin that holds at least one row, ascending,
    index 0..k-1, with exactly the columns of `ref_woe_table` in its order;
    for a full mapping table: BIN_NUM (0 for the lowest interval), BIN_RANGE,
    MIN, MAX, N, AVG_SCORE, AVG_BAD, AVG_GOOD, N_BAD, N_GOOD,
    BAD_PCT_PER_BIN, GOOD_PCT_PER_BIN, LIFT, WOE, IV and VAR (`var` as
    passed).

Raises
------
TypeError
    When ``data`` or ``ref_woe_table`` is not a DataFrame, or `var` or
    `tgt_name` is not text (naming it).
KeyError
    The variable's column (its name without "_woe") is missing from
    `data`, no column of `data` is `tgt_name` in any letter case, or
    `ref_woe_table` has a column the table does not produce.
IndexError
    `ref_woe_table` holds no rows for the variable.
ValueError
    The target holds values other than 0 and 1, or the stored labels do
    not parse.

Notes
-----
Values that map to no WOE and a non-monotonic WOE on the new data are
reported as warnings on the root logger.
)doc";

// Rows are counted in one pass under the id group * bins + bin: with 5 bins, group 2 and bin 3
// give id 13. A row with a missing group key or a missing `var` gets id -1 instead, so the frame
// is not copied per group. The missing test reads `var` as written while the bins come from the
// name without "_woe", so a WOE name needs both columns here, unlike in the single summary.
constexpr const char* kSummaryGrp =
    R"doc(Mapped per-bin WOE tables of new data, one per group, stacked.

Rows whose `var` is missing are dropped first (reported once on the root
logger at INFO: "WARNING: Found Missing Value in <var>, Missing Records Had
Been Dropped!"); each group is then summarised as by
``get_mapped_woe_summary_single``, with shares, LIFT, WOE and IV computed
within the group.

Parameters
----------
data : pandas.DataFrame
    New rows with the raw variable column, the target column and the
    grouping columns. Not changed.
var : str
    Variable column of `data`, as written (see
    ``get_mapped_woe_summary_single`` for a WOE column's name).
ref_woe_table : pandas.DataFrame
    Reference ``woe_mapping_table``; its columns decide the result's.
tgt_name : str
    Name of the 0/1 target column of `data`, in any letter case.
grp_name : list of str, str or None, default None
    Grouping columns (a single name counts as a one-element list). None,
    [] or "" gives the plain summary of all kept rows, without grouping
    columns. Rows with a missing group value belong to no group.

Returns
-------
pandas.DataFrame
    With a grouping: the groups' summaries in ascending key order, each
    with the reference columns followed by one column per grouping column
    holding the group's value; each summary keeps its own index (values
    repeat). Without one: the single summary of the kept rows.

Raises
------
TypeError
    When ``data`` or ``ref_woe_table`` is not a DataFrame, or `tgt_name`
    is not text (naming it).
KeyError
    A variable or grouping column is missing, or no column is `tgt_name`
    in any letter case.
IndexError
    The reference holds no rows for the variable.
ValueError
    No group holds a row (nothing to stack).
)doc";

// Group ids depend only on the rows and the grouping columns, which is why one set serves all
// variables. Missing values are masked per variable, so a row left out for one variable still
// counts for the next. Index labels repeat in the result: variables with 3 and 4 bins, ungrouped,
// give 0, 1, 2, 0, 1, 2, 3, so select rows by VAR and BIN_NUM and not by label.
constexpr const char* kSummary = R"doc(Mapped per-bin WOE tables of several variables, stacked.

Runs ``get_mapped_woe_summary_grp`` for each variable in order; the group
keys are found once for all variables.

Parameters
----------
data : pandas.DataFrame
    New rows with the raw variable columns, the target column and the
    grouping columns. Not changed.
ref_woe_table : pandas.DataFrame
    Reference ``woe_mapping_table``; its columns decide the result's.
tgt_name : str
    Name of the 0/1 target column of `data`, in any letter case.
varlist : list of str or None, default None
    Variables to summarise; None takes every distinct VAR of
    `ref_woe_table` in order of first appearance.
grp_name : list of str, str or None, default None
    Grouping columns, as in ``get_mapped_woe_summary_grp``.

Returns
-------
pandas.DataFrame
    The variables' (grouped) summaries stacked in `varlist` order, indexes
    kept.

Raises
------
TypeError
    When ``data`` or ``ref_woe_table`` is not a DataFrame (naming it).
KeyError
    A variable, target or grouping column is missing.
ValueError
    `varlist` is empty or a variable leaves no group (nothing to stack).
)doc";

// The input has to pass through `align_bin_num` first because the summaries leave out bins in
// which a group has no rows. With four reference bins and a group that fills three, the raw
// summary has three rows for that group, which ends in the ValueError about different numbers of
// bins; the aligned one has four, with missing statistics in the empty bin.
constexpr const char* kPlotWoeGroup =
    R"doc(Draw one chart comparing the groups of one variable on the same bins.

For every bin, one bar per group of the bin's share of the group's rows
with the bad part drawn over it, and one WOE line per group on a second y
axis; on the right, a table of the WOE of every bin and group. The title
names the variable (or `var_rename`) and the range of the groups' IVs.

Parameters
----------
woe_grp_df : pandas.DataFrame
    One variable's rows of an aligned group summary (``align_bin_num``):
    one row per group and reference bin, every group on the same bins.
    Column names are matched in any letter case; the chart reads ``var``,
    ``bin_num``, ``bin_range``, ``n``, ``n_bad``, ``avg_bad``, ``woe``,
    ``iv`` and the group column. Infinite ``woe`` / ``iv`` values are
    left out of the lines and sums.
grp_name : str, default None
    Name of the group column (matched in lower case). Required in
    practice: None names no column and raises KeyError.
var_rename : object, default None
    When truthy, its text is shown in the title in place of the variable name.
to_show : bool, default True
    When true, the figure is shown with ``pyplot.show`` before it is
    closed.
save_dir : str or None, default None
    Folder the chart is saved into (it must exist); None or "" saves
    nothing.
fig_name : str, default "var_group.png"
    File name of the saved chart inside `save_dir`.

Returns
-------
None

Raises
------
TypeError
    When ``woe_grp_df`` is not a DataFrame.
KeyError
    `grp_name` or a column the chart reads is missing.
IndexError
    `woe_grp_df` has no rows.
TypeError
    Group values that cannot be ordered against each other.
ValueError
    Groups with different numbers of bins, no finite WOE value, or a
    `fig_name` that would land outside `save_dir`.
FileNotFoundError
    `save_dir` does not exist.

Notes
-----
Side effects: writes ``<save_dir>/<fig_name>`` (PNG) when `save_dir` is
given, overwriting a file of that name. The chart is drawn from a copy:
`woe_grp_df` is not changed. The figure is closed before returning.
)doc";

// Each group is left-merged onto the reference's BIN_RANGE and VAR, which keeps the reference
// order and adds rows for bins the group lacks. Grouping columns are then refilled from the group
// key, since the merge leaves them missing in the added rows. The incoming BIN_NUM is dropped and
// rebuilt as index + 1: a group with bins 0, 1 and 3 of four reference bins ends up with 1, 2, 3,
// 4, where row 3 has no statistics.
constexpr const char* kAlignBinNum =
    R"doc(Lay every group of a grouped summary onto the reference bins, numbered 1..k.

Parameters
----------
woe_table : pandas.DataFrame
    Reference table; only its BIN_RANGE and VAR columns are read, and its
    row order fixes the bin order.
grp_woe_df : pandas.DataFrame
    Grouped summary (``get_mapped_woe_summary`` with a grouping) holding
    BIN_RANGE, VAR, BIN_NUM and the grouping columns.
grp_name : list of str or str
    Grouping columns of `grp_woe_df`.

Returns
-------
pandas.DataFrame
    For every VAR of `woe_table` (ascending) and every group (ascending),
    one row per reference row of that variable, index 0..k-1 per block.
    Columns: BIN_RANGE, VAR, BIN_NUM (1..k within the block), then the
    other columns of `grp_woe_df` in their order (statistics missing where
    the group has no row for the bin; grouping columns always filled).

Raises
------
TypeError
    When ``woe_table`` or ``grp_woe_df`` is not a DataFrame (naming it).
KeyError
    `woe_table` lacks BIN_RANGE or VAR, or `grp_woe_df` lacks BIN_NUM or a
    grouping column.
)doc";

// The raw literal matters most here, as the Notes contain a lone backslash that an ordinary string
// would read as an escape. An entry "a_woe_b_woe" has the variable part "a_b", because the suffix
// is removed wherever it occurs and not only at the end. The matching group and target checks in
// tables.cpp run for their errors alone and discard the frame they get back.
constexpr const char* kBivarGraph =
    R"doc(Write the bivariate WOE chart files of a list of variables.

For each variable a reference chart (``plot_woe``) of its rows of
`ref_woe_table`; with a `group`, then for each variable a grouped chart
(``plot_woe_group``) of `data` mapped through the same reference and laid
onto its bins (``get_mapped_woe_summary`` and ``align_bin_num``, computed
once). Charts are never shown.

Parameters
----------
data : pandas.DataFrame
    Rows to compare across groups: raw variable columns, target column
    and group column. Read only when `group` is truthy; not changed.
varlist : list of str
    Variables to draw. The variable part of an entry is the entry with
    every occurrence of `woe_suffix` removed.
sep : str
    Name of the target column of `data`, in any letter case. Read only
    with a `group` (then it must be text); otherwise anything passes.
ref_woe_table : pandas.DataFrame
    Reference ``woe_mapping_table`` with upper-case columns (VAR, BIN_NUM,
    BIN_RANGE, N, N_BAD, AVG_BAD, LIFT, WOE, IV, ...). Not changed.
save_dir : str or None
    Existing folder the files go into; None or "" draws the charts and
    writes nothing.
group : str or None, default None
    Group column of `data`; None or "" draws the reference charts only.
woe_suffix : str, default "_woe"
    Text removed from each entry to form the variable part; "" keeps the
    entries as they are.

Returns
-------
None

Raises
------
TypeError
    When ``data`` or ``ref_woe_table`` is not a DataFrame (naming it), or
    ``group`` is not text.
KeyError
    `ref_woe_table` lacks VAR, or a group, target or variable column is
    missing from `data` (the group column before any chart is drawn).
ValueError
    A variable part matches no VAR row (nothing to draw: "varlist 'x' is
    not a VAR of ref_woe_table"), or, with a
    group, the group column is labelled more than once in ``data``
    (before any chart).
AttributeError
    A `varlist` entry is not text (a tuple label, say: "varlist ('a', 'x')
    is not text: chart file names are made from it").
FileNotFoundError
    `save_dir` does not exist.

Notes
-----
Side effects: writes ``<variable part>.png`` per variable and, with a
group, ``<variable part>_<group>.png`` per variable into `save_dir`, all
reference charts first, overwriting files of those names ("/", "\" and
":" in a name become "_", so every file stays inside the folder). Files
written before an error stay.
)doc";

}  // namespace doc

namespace {

// Null until the module body below fills it. It is a plain pointer that is not deleted, because a
// static object would release its Python references at process exit, when the interpreter may
// already be gone.
Peers* g_peers = nullptr;
// Held by pointer for the same reason as `g_peers`, and likewise null until the module has loaded.
py::object* g_zhfont = nullptr;

}  // namespace

// Dereferences without a null test, so it may be called only after the module body has set
// `g_peers`. The functions in tables.cpp meet this because Python can reach them only once they
// are registered. The members are Python callables: call them with the GIL held, as `summaries`
// does by releasing it only around the counting.
const Peers& peers() { return *g_peers; }
// Returns a borrowed handle without adding a reference. It stays valid because `g_zhfont` keeps
// its own reference, and it needs the module body to have run first.
py::handle zhfont() { return *g_zhfont; }

}  // namespace orvane::chart_kit

// The macro's name has to equal the last part of the import path, since Python looks for an init
// function of that name. The body runs at import, and an exception in it makes the import fail.
// The `using namespace` directive is what makes the chart functions and the pointers in the
// unnamed namespace visible here, outside their own namespace.
PYBIND11_MODULE(Odds_Chart_Kit, m) {
  using namespace orvane::chart_kit;
  namespace chart = orvane::bridge::chart;
  m.doc() = "WOE charts: per-bin WOE tables, mapped summaries, single and grouped WOE charts.";
  // These bindings are for Python code that reads them from the module. The table functions fetch
  // pandas and numpy through `br::pandas()` and `br::numpy()`, so assigning another object to `pd`
  // or `np` on the module does not change how tables are computed.
  m.attr("plt") = br::pyplot();
  m.attr("np") = br::numpy();
  m.attr("pd") = br::pandas();
  m.attr("logging") = br::logging();
  m.attr("os") = br::lazy_import("os");
  m.attr("shutil") = br::lazy_import("shutil");
  m.attr("FontProperties") = br::lazy_import("matplotlib.font_manager").attr("FontProperties");
  py::module_ odds = orvane::bridge::import_module("Orvane.WOE.Odds_Kit");
  py::module_ cutkit = orvane::bridge::import_module("Orvane.Core.Cutpoint_Kit");
  py::module_ utils = orvane::bridge::import_module("Orvane.Core.utils");
  // Initialisers are matched to the fields by position, and all five have the same type, so a
  // swapped pair would still compile and only fail or miscompute when a table is built. The two
  // bin range functions serve the re-binning in tables.cpp and are not exposed as module
  // attributes.
  g_peers = new Peers{odds.attr("calc_woe"), odds.attr("calc_iv"), odds.attr("mapping_woe"),
                      cutkit.attr("get_bin_range_list"), cutkit.attr("get_bin_range")};
  // The attributes are set from the struct that the native code reads. Rebinding `calc_woe` on
  // this module from Python therefore leaves the tables using the function held in `g_peers`.
  m.attr("calc_woe") = g_peers->calc_woe;
  m.attr("calc_iv") = g_peers->calc_iv;
  m.attr("mapping_woe") = g_peers->mapping_woe;
  // Passed through for Python callers only. The chart functions document that `save_dir` must
  // already exist, so create the folder before calling them.
  m.attr("mkdir_if_not_exist") = utils.attr("mkdir_if_not_exist");
  // One font object is shared by the module attribute and `zhfont()`. Changing it in place is seen
  // through both, while assigning a new object to the attribute leaves `zhfont()` returning this
  // one.
  g_zhfont = new py::object(chart::shipped_font());
  m.attr("zhfont") = *g_zhfont;
  m.attr("palette") = orvane::woe_chart::palette();
  // Allocates the argument checkers that the summary functions dereference without a null test, so
  // it has to run before any of those can be called. They cover checks that depend on other
  // arguments, such as variables taken from the reference table when `varlist` is None.
  init_group_roles();

  // Argument names are bound by position, so their order has to follow the C++ parameters of
  // `plot_woe`; a role string starts with the argument name it applies to.
  br::def_function(
      m, "plot_woe", &plot_woe, py::arg("woe_df"), py::arg("var_rename") = py::none(),
      py::arg("to_show") = true, py::arg("save_dir") = py::none(), py::arg("fig_name") = "var.png",
      doc::kPlotWoe,
      br::Roles{"woe_df: frame", "var_rename: any (shown as its text in the title when truthy)",
                "to_show: flag", "save_dir: path", "fig_name: path"});
  // `dep` is declared as a numeric column under its exact name. The any-case lookup of the target
  // belongs to the mapped summaries, so "BAD" does not find a column "bad" here.
  br::def_function(m, "get_woe_table", &get_woe_table, py::arg("binning_res"), py::arg("var"),
                   py::arg("dep"), doc::kGetWoeTable,
                   br::Roles{"binning_res: frame", "var: numeric in binning_res",
                             "dep: numeric in binning_res"});
  // `var` and `tgt_name` are declared as text only, because neither has to be a column label as
  // given. With columns "age" and "bad", the call may pass "age_woe" and "BAD"; the function
  // strips the suffix, looks the target up in any case and only then checks the columns.
  br::def_function(m, "get_mapped_woe_summary_single", &get_mapped_woe_summary_single,
                   py::arg("data"), py::arg("var"), py::arg("ref_woe_table"), py::arg("tgt_name"),
                   doc::kSummarySingle,
                   br::Roles{"data: frame", "var: text", "ref_woe_table: frame", "tgt_name: text"});
  // Here `var` must be a column of `data` as written, since its missing values are tested under
  // that name. `grp_name` is not tied to `data` in its role because None, [] and "" mean no
  // grouping; `read_groups` checks the columns once a name is given, and a single "region" is then
  // treated as ["region"].
  br::def_function(m, "get_mapped_woe_summary_grp", &get_mapped_woe_summary_grp, py::arg("data"),
                   py::arg("var"), py::arg("ref_woe_table"), py::arg("tgt_name"),
                   py::arg("grp_name") = py::none(), doc::kSummaryGrp,
                   br::Roles{"data: frame", "var: numeric in data", "ref_woe_table: frame",
                             "tgt_name: text", "grp_name: text or values"});
  // The positional order differs from the two functions above: the reference table and the target
  // come before the variables, so that `varlist` can be optional. A None `varlist` has no names to
  // check at this point; the function fills it from VAR and then applies its own numeric check.
  br::def_function(m, "get_mapped_woe_summary", &get_mapped_woe_summary, py::arg("data"),
                   py::arg("ref_woe_table"), py::arg("tgt_name"), py::arg("varlist") = py::none(),
                   py::arg("grp_name") = py::none(), doc::kSummary,
                   br::Roles{"data: frame", "ref_woe_table: frame", "tgt_name: text",
                             "varlist: names numeric in data", "grp_name: text or values"});
  // The default file name differs from that of `plot_woe`, so a single and a grouped chart saved
  // with defaults into one folder do not overwrite each other.
  br::def_function(m, "plot_woe_group", &plot_woe_group, py::arg("woe_grp_df"),
                   py::arg("grp_name") = py::none(), py::arg("var_rename") = py::none(),
                   py::arg("to_show") = true, py::arg("save_dir") = py::none(),
                   py::arg("fig_name") = "var_group.png", doc::kPlotWoeGroup,
                   br::Roles{"woe_grp_df: frame", "grp_name: text",
                             "var_rename: any (shown as its text in the title when truthy)",
                             "to_show: flag", "save_dir: path", "fig_name: path"});
  // The grouping columns are looked up in `grp_woe_df`, not in `woe_table`, as the reference
  // contributes only BIN_RANGE and VAR to the merge.
  br::def_function(m, "align_bin_num", &align_bin_num, py::arg("woe_table"), py::arg("grp_woe_df"),
                   py::arg("grp_name"), doc::kAlignBinNum,
                   br::Roles{"woe_table: frame", "grp_woe_df: frame",
                             "grp_name: names or name group in grp_woe_df"});
  // `sep` accepts anything because it is unused without a `group`; `check_bivar_target` applies
  // the strict target rule when there is one. `save_dir` has no default although None is allowed,
  // so a caller has to state that nothing is to be written.
  br::def_function(
      m, "get_bivar_graph", &get_bivar_graph, py::arg("data"), py::arg("varlist"), py::arg("sep"),
      py::arg("ref_woe_table"), py::arg("save_dir"), py::arg("group") = py::none(),
      py::arg("woe_suffix") = "_woe", doc::kBivarGraph,
      br::Roles{"data: frame", "varlist: names",
                "sep: any (the target's name, read only for the charts by group, where it is "
                "checked as text and found in any letter case)",
                "ref_woe_table: frame", "save_dir: path or option None", "group: text",
                "woe_suffix: text"});
  // Placed last, so that the peers, the font and the argument checkers are already set when the
  // front-end classes are defined.
  def_front_ends(m);
}
