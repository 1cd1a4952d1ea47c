// Orvane.WOE.Odds_Workbook: the WOE report workbook. get_woe_plot_report_new
// fills one worksheet through a SheetForge writer: per variable whose bivar
// chart by group exists, an explanation row, the overall and by-group charts
// side by side and the variable's group statistics; then name strips in
// column 0 beside the blocks. OddsWorkbook adds one such sheet per grouping
// column, with the statistics from proc_means_by_grp (or a function given).
//
// Every cell operation is a call on the writer the caller passes in; this
// module only decides where things go. Chart files are read, never changed:
// each picture is resized into a private temporary folder and placed from
// there (the writer reads a picture when it is inserted).
#include "bridge/bridge.hpp"
#include "bridge/files/files.hpp"
#include "bridge/files/paths.hpp"

#include <map>
#include <optional>
#include <string>
#include <vector>

namespace py = pybind11;
namespace br = orvane::bridge;

namespace orvane::odds_workbook {

namespace {

// Turns chart image files and a statistics frame into worksheets by steering one shared cursor,
// the writer's current cell. A sheet is filled in two passes over the same list of kept variables:
// the first places the blocks, each returning the cell where the next begins, and the second
// writes the name strips down column 0. Both passes must agree on the height of a block or the
// names drift away from their charts. The workbook class keeps the writer, the frame and the
// variable list between calls, and each added group computes its statistics, opens a sheet and
// hands both to the sheet function. Closing comes last, since that is when the writer saves.
constexpr const char* kModuleName = "Orvane.WOE.Odds_Workbook";

// Texts of the sheet and the log.
constexpr const char* kSheetTitle = "Bivar Table";
// Completed with the variable's text, so variable "age" gets the table title "Means for age".
constexpr const char* kStatsTitle = "Means for ";
constexpr const char* kSheetPrefix = "Bivar_";
constexpr const char* kLogValid = "Valid Number of Vars: ";
constexpr const char* kLogAdded = "Added WOE report sheet: ";
constexpr const char* kLogNotFound = "Some valid variables not found in data: ";
constexpr const char* kLogNoChart =
    "Variable left out of the WOE report, its chart by group is missing: ";
constexpr const char* kLogSharedChart =
    "Variables share one chart file, both show the same chart: ";

// Layout, in the writer's (row, column) cells.
constexpr long kPicRows = 40;
// Used twice: as the width the overall chart is resized to and as the number of columns merged for
// the explanation text, so the text spans that chart. Change both uses together.
constexpr long kPicCols = 9;
constexpr long kTitleCols = 5;
// Blocks and strips both start at this row, below the title. The first pass begins at (2, 1) and
// the second at (2, 0); a different start for one of them would shift every name against its
// block.
constexpr long kFirstRow = 2;
// Leaves column 0 free for the name strips that are written after the blocks.
constexpr long kFirstCol = 1;
// Counted in two places that must stay equal: the step from a chart's end row to the next block,
// and the length of a name strip.
constexpr long kBlockGap = 3;
// One strip per block: the picture, the blank rows below it and the explanation row.
constexpr long kStripRows = kPicRows + kBlockGap + 1;
constexpr const char* kExplainFormat = "TEXT_NO_FORMAT";
constexpr const char* kMissingFormat = "NUM%.2";
constexpr const char* kScaleLow = "#FFFFFF";
constexpr const char* kScaleHigh = "#F8696B";

// Null until the module's init function sets it. workbook_add_group dereferences it without a
// test, which holds because the class is only built after that assignment.
py::module_* g_module = nullptr;

// Takes a counted reference of its own to the pandas module, so the result can be used like any
// other py::object.
py::object pd() { return py::reinterpret_borrow<py::object>(br::pandas()); }

// Row first, column second, the order the writer's loc arguments and the ranges read through at()
// share.
py::tuple cell(long r, long c) { return py::make_tuple(r, c); }

// Reads one entry of a location or range from the writer. As used below, index 0 is the top row, 1
// the left column, 2 the end row and 3 the right column. The conversion goes through arg_int, so
// an entry that is not an integer raises instead of turning into a wrong position.
long at(py::handle range, long i) {
  return static_cast<long>(br::arg_int("range", range[py::int_(i)]));
}

// The bare names are kept beside the full paths because they serve other purposes: the full paths
// are tested and read, while the names label the resized copies and detect variables that share a
// file.
struct ChartPaths {
  std::string overall_name;
  std::string by_group_name;
  std::string overall;
  std::string by_group;
};

// woe_plot_dir/<var>.png and woe_plot_dir/<var>_<grp>.png, the file names made
// by the same function the chart writers save under (path separators, ":" and
// NUL in a name become "_", so a name never leaves the folder); the folder is
// used as given (a trailing "/" doubles the separator).
ChartPaths chart_paths(const std::string& dir, const std::string& var, const std::string& grp) {
  // For variable "a/b" and group "g" the names are "a_b.png" and "a_b_g.png"; with folder "plots"
  // the paths become "plots/a_b.png" and "plots/a_b_g.png".
  ChartPaths p{br::paths::chart_file_name(var), br::paths::chart_file_name(var, grp), "", ""};
  p.overall = dir + "/" + p.overall_name;
  p.by_group = dir + "/" + p.by_group_name;
  return p;
}

// A place for the k-th variable's copy of a chart in the folder of resized
// pictures: a sub-folder named by position, the file named as the chart (so
// the picture keeps that name in the workbook).
std::string resized_file(const br::files::ScratchFolder& tmp, long k,
                         const std::string& chart_name) {
  // The sub-folder per position keeps copies apart when two variables map to the same chart name
  // or a variable is listed twice: positions 0 and 3 write to "0/a_b.png" and "3/a_b.png".
  py::handle os = br::lazy_import("os");
  py::object sub = os.attr("path").attr("join")(tmp.path(), std::to_string(k));
  // A block asks for two files with the same k, the overall chart and the chart by group, so the
  // folder already exists on the second call and that must not be an error.
  os.attr("makedirs")(sub, py::arg("exist_ok") = true);
  return os.attr("path").attr("join")(sub, chart_name).cast<std::string>();
}

// Resizes the chart into the temporary folder and places the copy at the
// writer's current cell; returns the picture's range.
py::object place_chart(py::handle em, py::handle ws, const std::string& chart,
                       const std::string& resized) {
  // The copy has to be written before insert_image runs, because that call is given the resized
  // path and not the original. The size is passed as (rows, columns), here (40, 9).
  em.attr("_resize_image")(py::arg("imgPath") = chart,
                           py::arg("resize") = py::make_tuple(kPicRows, kPicCols),
                           py::arg("outPath") = resized);
  // Asks the writer for the range the picture covers; write_block derives every later position in
  // the block from it.
  return em.attr("insert_image")(ws, py::arg("figPath") = resized,
                                 py::arg("retCellRange") = "value");
}

// The variable's statistics: its rows of the report, numbers rounded to 2
// decimals, without `attribute`, transposed (one row per statistic).
py::object stats_table(py::handle means_rpt, py::handle var) {
  // Called as a method to get pandas' comparison row by row, a boolean mask. The comparison uses
  // the variable object itself, so a name stored under another type in the report does not match.
  py::object mask = means_rpt[py::str("attribute")].attr("__eq__")(var);
  py::object rows = means_rpt[mask];
  py::list drop;
  drop.append("attribute");
  // Rounding runs while the text column is still present, which pandas leaves alone. After the
  // transpose each report column is a row: 3 matching rows with 6 columns besides `attribute` give
  // a table of 6 rows by 3 columns. A variable without matching rows gives a table with no value
  // columns.
  return rows.attr("round")(2).attr("drop")(py::arg("columns") = drop).attr("T");
}

// Writes at the writer's current cell, so the caller must have moved it to the right of the second
// chart. The table comes out transposed, hence its last row is the last column of means_rpt: a
// statistics function that ends with another column gets that one coloured instead.
void write_stats(py::handle em, py::handle ws, py::handle means_rpt, py::handle var,
                 const std::string& var_text) {
  py::object table = stats_table(means_rpt, var);
  py::object m = em.attr("write_dataframe")(
      ws, py::arg("df") = table, py::arg("title") = std::string(kStatsTitle) + var_text,
      py::arg("index") = true, py::arg("header") = false, py::arg("retCellRange") = "value");
  // The last row (MISSING_RATE) without its label cell.
  py::list missing_row;
  // Same row at both ends, starting one column in to skip the label. A table covering (3, 19, 9,
  // 22) gives (9, 20, 9, 22).
  for (long v : {at(m, 2), at(m, 1) + 1, at(m, 2), at(m, 3)}) missing_row.append(v);
  em.attr("set_color_scale")(ws, py::arg("cell_range") = missing_row,
                             py::arg("colors") = py::make_tuple(kScaleLow, kScaleHigh));
  em.attr("set_cell_format")(ws, py::arg("cell_range") = missing_row,
                             py::arg("cformat") = kMissingFormat);
}

// One variable block from the current cell; returns where the next one starts.
py::tuple write_block(py::handle em, py::handle ws, const std::string& dir, py::handle var,
                      const std::string& grp, py::handle means_rpt, py::handle var_dict,
                      const br::files::ScratchFolder& tmp, long k) {
  const std::string var_text = br::py_str(var);
  // Looked up by the variable object and not by var_text, so the dictionary's keys must equal the
  // entries of varlist. A variable without an entry gets an empty explanation row, which keeps all
  // blocks the same height.
  py::object explain = var_dict.attr("get")(var, "");
  // The block has no position argument: it starts wherever the caller left the cursor, and r and c
  // are saved before any write can move it.
  py::object loc = em.attr("get_curr_loc")();
  const long r = at(loc, 0), c = at(loc, 1);
  em.attr("merge_col")(ws, py::arg("loc") = cell(r, c), py::arg("ncols") = kPicCols,
                       py::arg("text") = explain, py::arg("cformat") = kExplainFormat,
                       py::arg("skipby") = py::none());
  // The cursor is set explicitly, so the chart lands directly under the explanation whatever
  // position merge_col leaves behind.
  em.attr("reset_curr_loc")(py::arg("loc") = cell(r + 1, c));
  ChartPaths paths = chart_paths(dir, var_text, grp);
  py::object a = place_chart(em, ws, paths.overall, resized_file(tmp, k, paths.overall_name));
  // Same top row as the overall chart, first column to its right. If that chart covers (3, 1, 43,
  // 9), the chart by group starts at (3, 10).
  em.attr("reset_curr_loc")(py::arg("loc") = cell(at(a, 0), at(a, 3) + 1));
  py::object b = place_chart(em, ws, paths.by_group, resized_file(tmp, k, paths.by_group_name));
  // The statistics start level with the charts, in the column after the second one. This is set
  // even when there is no statistics frame, as the caller moves the cursor again before its next
  // write.
  em.attr("reset_curr_loc")(py::arg("loc") = cell(at(b, 0), at(b, 3) + 1));
  if (!means_rpt.is_none()) write_stats(em, ws, means_rpt, var, var_text);
  // Only the overall chart's range decides the next start; the pieces to its right have no
  // influence. For a block at row 2 and a chart range (3, 1, 43, 9) the result is (46, 1), 44 rows
  // further down, which equals kStripRows. The name strips line up as long as the writer's range
  // ends 41 rows below the explanation row.
  return cell(at(a, 2) + kBlockGap, at(a, 1));
}

// Selects the variables first, then writes title, blocks and strips in that order. Each step sets
// the cursor for the next, so steps cannot be swapped without also moving their reset_curr_loc
// calls.
py::object get_woe_plot_report_new(py::object em, py::object ws, py::object woe_plot_dir,
                                   py::object grp_name, py::object varlist, py::object means_rpt,
                                   py::object var_dict) {
  br::arg_frame_or_none("means_rpt", means_rpt);
  varlist = br::arg_name_list("varlist", varlist);
  // write_block calls get on this object without testing it, so None is replaced by an empty
  // dictionary here.
  if (var_dict.is_none()) var_dict = py::dict();
  const std::string dir = br::py_str(woe_plot_dir);
  const std::string grp = br::py_str(grp_name);
  py::handle os_path = br::lazy_import("os.path");

  // Filled completely before anything is written. Blocks and strips both walk this list, so a
  // variable left out leaves no empty block and no stray name.
  std::vector<py::object> kept;
  std::map<std::string, std::string> chart_owner;  // chart by group -> first variable text
  for (py::handle var : py::iter(varlist)) {
    const std::string var_text = br::py_str(var);
    ChartPaths paths = chart_paths(dir, var_text, grp);
    // The chart by group alone decides whether a variable is kept; its overall chart is expected
    // to exist too, and an error from reading it passes to the caller.
    if (os_path.attr("isfile")(paths.by_group).cast<bool>()) {
      kept.push_back(py::reinterpret_borrow<py::object>(var));
      // "a/b" and "a_b" name the same file: whichever was charted last is shown for both.
      auto [it, fresh] = chart_owner.emplace(paths.by_group_name, var_text);
      // emplace leaves an existing entry alone, so it->second is still the first variable that
      // claimed the file. "a/b" followed by "a_b" warns; the same variable listed twice does not,
      // and simply gets two blocks.
      if (!fresh && it->second != var_text) {
        br::root_warning(kLogSharedChart + it->second + ", " + var_text + " (" +
                         paths.by_group_name + ")");
      }
    } else {
      // Said by name, so a variable missing from the sheet is never only a count.
      br::root_warning(kLogNoChart + var_text + " (no file " + paths.by_group + ")");
    }
  }
  br::root_info(kLogValid + std::to_string(kept.size()));

  // No location is given, so the title goes to the writer's current cell; the sheet is expected to
  // be the one just added.
  em.attr("merge_col")(ws, py::arg("ncols") = kTitleCols, py::arg("text") = kSheetTitle);
  em.attr("reset_curr_loc")(py::arg("loc") = cell(kFirstRow, kFirstCol));
  // With nothing kept, no temporary folder is created, the strip loop below does nothing either,
  // and the sheet holds only its title.
  if (!kept.empty()) {
    // Lives exactly as long as the block loop. Its destructor also runs when a writer call throws,
    // and every picture has been inserted by the time the loop ends normally.
    br::files::ScratchFolder tmp(py::str("orvane_woe_report_"));  // the resized pictures
    for (std::size_t k = 0; k < kept.size(); ++k) {
      py::tuple next = write_block(em, ws, dir, kept[k], grp, means_rpt, var_dict, tmp,
                                   static_cast<long>(k));
      // write_block reads its start back with get_curr_loc, so this is how one block passes its
      // end to the next.
      em.attr("reset_curr_loc")(py::arg("loc") = next);
    }
  }

  // Back to the first block's row, now in column 0, before the second pass.
  em.attr("reset_curr_loc")(py::arg("loc") = cell(kFirstRow, 0));
  for (const py::object& var : kept) {
    // A strip already contains the blank rows between blocks, so any gap added by the writer would
    // push each following name further down. The cursor is not reset between strips: each one
    // continues where the writer stopped after the last.
    em.attr("gap_number") = 0;
    py::dict column;
    py::list names;
    // The name is repeated on every row of the block, 1 + 40 + 3 = 44 times, so it stays beside
    // the block at any scroll position.
    for (long i = 0; i < kStripRows; ++i) names.append(var);
    column[py::int_(0)] = names;
    py::object strip = pd().attr("DataFrame")(column);
    em.attr("write_dataframe")(ws, py::arg("df") = strip, py::arg("title") = py::none(),
                               py::arg("index") = false, py::arg("header") = false,
                               py::arg("retCellRange") = "value");
  }
  return py::int_(0);
}

// ---- OddsWorkbook ----------------------------------------------------------

py::object import_proc_means() {
  // Reached only when the caller gave no statistics function, so a workbook with its own function
  // does not need this module. The attribute is tested first to raise the same kind of error as a
  // Python "from ... import" would.
  py::module_ spread = orvane::bridge::import_module("Orvane.Feature.Spread_Kit");
  if (!br::has_attr(spread, "proc_means_by_grp")) {
    br::raise_import_error(
        "cannot import name 'proc_means_by_grp' from 'Orvane.Feature.Spread_Kit'");
  }
  return spread.attr("proc_means_by_grp");
}

// The report's variables as floats, in the analyst's own frame, in one
// assignment; a name that is not a column leaves every column as it was.
void cast_to_float(py::handle data, py::handle varlist) {
  // The cast is finished before the assignment starts. With ["a", "b"] and no column "b", the
  // selection raises KeyError and "a" is not cast either; a value that cannot become a float
  // raises before the frame is touched.
  try {
    py::object cast = data[varlist].attr("astype")(br::builtins().attr("float"));
    data[varlist] = cast;
  } catch (py::error_already_set& e) {
    // Only an unknown name is tolerated. Other errors, such as the ValueError of a failed cast, go
    // on to the caller and end the construction.
    if (!e.matches(PyExc_KeyError)) throw;
    br::root_warning(kLogNotFound + br::py_str(e.value()));
  }
}

// All arguments are checked before the object or the frame is changed. The frame is stored by
// reference, so the cast further down is visible both to the caller and to later add_group calls.
void workbook_init(py::object self, py::object em, py::object data, py::object valid_varlist,
                   py::object woe_suffix, py::object proc_means_func, py::object missing_rate_ref,
                   py::object default_var_dict) {
  br::arg_frame("data", data);
  py::list varlist = br::arg_list("valid_varlist", valid_varlist);
  py::str suffix = br::arg_str("woe_suffix", woe_suffix);
  std::optional<py::dict> defaults = br::arg_dict_or_none("default_var_dict", default_var_dict);

  // Resolved before the other attributes are set, so a failing import stops the constructor while
  // the caller's frame is still unchanged.
  self.attr("proc_means_func") = proc_means_func.is_none() ? import_proc_means() : proc_means_func;
  self.attr("em") = em;
  self.attr("data") = data;
  self.attr("valid_varlist") = varlist;
  self.attr("woe_suffix") = suffix;
  self.attr("missing_rate_ref") = missing_rate_ref;
  // None and an empty dictionary both end up as a new empty one, giving add_group a dictionary to
  // fall back on.
  self.attr("default_var_dict") = defaults && py::len(*defaults) > 0 ? py::object(*defaults)
                                                                     : py::object(py::dict());

  cast_to_float(data, varlist);

  // A new list: py::list(varlist) would be the analyst's own list object.
  py::list full;
  // Plain names first, then the suffixed ones: ["a", "b"] with "_woe" becomes ["a", "b", "a_woe",
  // "b_woe"]. Appending to the stored list instead would add the suffixed names to valid_varlist,
  // and the sheet would look for charts of them.
  for (py::handle var : varlist) full.append(var);
  for (py::handle var : varlist) {
    // Python's own "+", so an entry that is not a string raises TypeError here. The call returns a
    // new reference, which reinterpret_steal takes over below; borrowing it would leak one string
    // per variable.
    PyObject* name = PyNumber_Add(var.ptr(), suffix.ptr());
    if (name == nullptr) throw py::error_already_set();
    full.append(py::reinterpret_steal<py::object>(name));
  }
  self.attr("full_var_list") = full;
}

void workbook_add_group(py::object self, py::object group_name, py::object woe_plot_dir,
                        py::object sheet_name, py::object cell_scale, py::object var_dict) {
  py::str group = br::arg_str("group_name", group_name);
  py::str folder = br::arg_str("woe_plot_dir", woe_plot_dir);
  std::optional<py::str> name = br::arg_str_or_none("sheet_name", sheet_name);
  py::tuple scale = br::arg_tuple("cell_scale", cell_scale);
  std::optional<py::dict> explain = br::arg_dict_or_none("var_dict", var_dict);

  // The statistics function takes a list of grouping columns; the single group is wrapped to fit
  // that signature.
  py::list groupby;
  groupby.append(group);
  // Runs before add_worksheet, so when a column is missing and the function raises, the workbook
  // does not gain an empty sheet. A replacement function must accept three positional arguments
  // and the keyword spec_missing_value.
  py::object stats = self.attr("proc_means_func")(
      self.attr("data"), self.attr("full_var_list"), groupby,
      py::arg("spec_missing_value") = self.attr("missing_rate_ref"));
  // Only None selects the default, for example "Bivar_region" for group "region"; an empty string
  // is passed on as given.
  py::str sheet = name ? *name : py::str(std::string(kSheetPrefix) + group.cast<std::string>());
  py::object em = self.attr("em");
  py::object ws = em.attr("add_worksheet")(py::arg("name") = sheet, py::arg("cell_scale") = scale);
  // An explicit empty dictionary counts as given and yields blank explanations; only None falls
  // back to default_var_dict.
  py::object dict_used = explain ? py::object(*explain) : py::object(self.attr("default_var_dict"));
  // Looked up on the module at call time instead of calling the C++ function directly, so a
  // function assigned to that module attribute from Python takes effect here.
  g_module->attr("get_woe_plot_report_new")(
      em, ws, py::arg("woe_plot_dir") = folder, py::arg("grp_name") = group,
      py::arg("varlist") = self.attr("valid_varlist"), py::arg("means_rpt") = stats,
      py::arg("var_dict") = dict_used);
  br::root_info(kLogAdded + sheet.cast<std::string>());
}

// Forwards to the writer and keeps no state of its own, so all add_group calls have to come before
// it.
void workbook_close(py::object self) { self.attr("em").attr("close_workbook")(); }

constexpr const char* kReportDoc =
    R"doc(Fill one worksheet of the WOE report through a SheetForge writer.

For every variable whose chart by group exists, the sheet gets, from the
writer's current cell on: an explanation row, the overall chart and the
chart by group side by side (each resized to 40 rows by 9 columns) and,
with ``means_rpt``, the variable's group statistics with the missing-rate
row coloured; then the variable names fill column 0 beside the blocks.
The sheet's title is "Bivar Table".

Parameters
----------
em : SheetForge
    Open workbook writer; every cell operation is a call on it (not
    type-checked: any object with the writer's operations serves).
ws : worksheet
    Worksheet of ``em`` to fill: whatever ``em.add_worksheet`` returned,
    handed back to the writer as it is.
woe_plot_dir : str, os.PathLike or number
    Folder (a number stands for its decimal text) holding the chart files ``<var>.png`` and
    ``<var>_<grp_name>.png`` as the WOE chart writers name them (path
    separators, ":" and NUL in a name become "_"); used as given.
grp_name : str or number
    Grouping column whose charts are placed (a number stands for its
    decimal text).
varlist : iterable of str
    Variables in sheet order.
means_rpt : pandas.DataFrame, default None
    Group statistics with an ``attribute`` column naming the variable (as
    ``proc_means_by_grp`` returns them); None: no statistics tables.
var_dict : dict, default None
    Variable -> explanation text for its first row (read with ``get``, so
    any object with a ``get`` serves); None: empty texts.

Returns
-------
int
    0.

Raises
------
TypeError
    When ``means_rpt`` is neither a DataFrame nor None; when the writer
    gives a cell range that is not made of integers.
Exception
    Errors of the writer (for instance an unreadable picture) pass through.

Side effects
------------
Writes into ``ws`` through ``em``. The chart files are read, never
changed: resized copies are made in a private temporary folder, removed
before the call returns. Logs "Valid Number of Vars: N" at info level, and
at warning level each variable left out because its chart by group is
missing, and variables that share one chart file.
)doc";

constexpr const char* kClassDoc =
    R"doc(WOE report workbook: one worksheet per grouping column, built from that grouping's chart folder and the group statistics of the variables and their WOE columns.

Parameters
----------
em : SheetForge
    Open workbook writer the sheets are added to.
data : pandas.DataFrame
    Frame with the variables and their WOE columns (``<var><woe_suffix>``)
    and the grouping columns.
valid_varlist : list of str
    Variables of the report, in sheet order.
woe_suffix : str, default '_woe'
    Suffix of the WOE columns whose statistics are reported too.
proc_means_func : callable, default None
    Statistics function called as ``f(data, varlist, [group],
    spec_missing_value=missing_rate_ref)`` and returning a frame with an
    ``attribute`` column; None: ``Spread_Kit.proc_means_by_grp``.
missing_rate_ref : object, default 0.95
    Value counted as missing in the statistics, handed to the statistics
    function as it is: a number, a list of values, or None for none.
default_var_dict : dict, default None
    Variable -> explanation text, used when ``add_group`` gets none.

Attributes
----------
full_var_list : list
    ``valid_varlist`` followed by every name with ``woe_suffix`` appended.
em, data, valid_varlist, woe_suffix, proc_means_func, missing_rate_ref, default_var_dict
    The arguments as kept (``default_var_dict`` None or empty becomes {}).

Raises
------
TypeError
    When ``data`` is not a DataFrame, ``valid_varlist`` is not a list,
    ``woe_suffix`` not a str or
    ``default_var_dict`` neither a dict nor None ("Argument '...' has
    incorrect type (expected ..., got ...)").
ValueError
    When a variable's values cannot be cast to float.
ImportError
    When no ``proc_means_func`` is given and ``Spread_Kit`` lacks
    ``proc_means_by_grp``.

Side effects
------------
The ``valid_varlist`` columns of ``data`` (the caller's frame) are cast to
float in place. When a name is not a column of ``data``, nothing is cast
and a warning "Some valid variables not found in data: ..." is logged.
)doc";

constexpr const char* kAddGroupDoc = R"doc(Add the WOE report sheet of one grouping column.

Parameters
----------
group_name : str
    Grouping column of ``data`` whose statistics and charts are reported.
woe_plot_dir : str
    Folder holding the chart files ``<var>.png`` and
    ``<var>_<group_name>.png``.
sheet_name : str, default None
    Name of the sheet; None: "Bivar_" followed by ``group_name``.
cell_scale : tuple, default (1, 2)
    Cell scale passed to ``em.add_worksheet``.
var_dict : dict, default None
    Variable -> explanation text; None: ``default_var_dict``.

Returns
-------
None

Raises
------
TypeError
    When ``group_name`` or ``woe_plot_dir`` is not a str, ``sheet_name``
    neither a str nor None, ``cell_scale`` not a tuple or ``var_dict``
    neither a dict nor None.
KeyError
    When ``data`` lacks ``group_name`` or a column of ``full_var_list``.

Side effects
------------
Adds a worksheet to the writer and fills it with
``get_woe_plot_report_new``; logs "Added WOE report sheet: <name>" at info
level. Variables without their chart by group are left out with a warning.
)doc";

constexpr const char* kCloseDoc = R"doc(Write and close the workbook.

Calls ``close_workbook()`` of the writer ``em``.

Returns
-------
None

Side effects
------------
The writer saves the workbook file it was opened on.
)doc";

}  // namespace

}  // namespace orvane::odds_workbook

PYBIND11_MODULE(Odds_Workbook, m) {
  using namespace orvane::odds_workbook;
  // Kept for the life of the process (never destroyed after the interpreter ends).
  g_module = new py::module_(m);
  m.doc() = "Orvane.WOE.Odds_Workbook: the WOE report workbook (one sheet per grouping column).";
  // These three are published for Python code that reads them from the module; the functions above
  // get os and pandas through the bridge instead, so replacing them here does not change what
  // those functions use.
  m.attr("os") = orvane::bridge::import_module("os");
  m.attr("logging") = orvane::bridge::import_module("logging");
  m.attr("pd") = orvane::bridge::import_module("pandas");

  br::def_function(
      m, "get_woe_plot_report_new", &get_woe_plot_report_new, py::arg("em"), py::arg("ws"),
      py::arg("woe_plot_dir"), py::arg("grp_name"), py::arg("varlist"),
      py::arg("means_rpt") = py::none(), py::arg("var_dict") = py::none(), kReportDoc,
      br::Roles{"em: any (the caller's writer, driven only through the calls the sheet makes "
                "on it)",
                "ws: any (whatever the writer's add_worksheet returned, handed back "
                "to the writer as it is)",
                "woe_plot_dir: path or number", "grp_name: text or number",
                "varlist: names repeats empty iterable", "means_rpt: frame",
                "var_dict: any (explanations looked up with get for each variable "
                "placed; an object without get fails there)"});

  br::ClassBuilder wb("OddsWorkbook", kModuleName, py::tuple(), kClassDoc);
  // The defaults here are what a Python caller sees, since the C++ signature has none: the "_woe"
  // suffix and 0.95 as the value counted as missing.
  wb.method(
      "__init__", &workbook_init, py::arg("self"), py::arg("em"), py::arg("data"),
      py::arg("valid_varlist"), py::arg("woe_suffix") = "_woe",
      py::arg("proc_means_func") = py::none(), py::arg("missing_rate_ref") = 0.95,
      py::arg("default_var_dict") = py::none(),
      br::Roles{"em: any (the caller's writer, kept as given and driven only through the calls "
                "the report makes on it)",
                "data: frame keep inout", "valid_varlist: typed list", "woe_suffix: typed str",
                "proc_means_func: callable",
                "missing_rate_ref: any (handed as given to the statistics function as the value "
                "it counts as missing: a number, a list of them, None for none)",
                "default_var_dict: typed dict"});
  // The default (1, 2) is one tuple created at import and shared by all calls, which works because
  // tuples cannot be changed.
  wb.method("add_group", &workbook_add_group, py::arg("self"), py::arg("group_name"),
            py::arg("woe_plot_dir"), py::arg("sheet_name") = py::none(),
            py::arg("cell_scale") = py::make_tuple(1, 2), py::arg("var_dict") = py::none(),
            py::doc(kAddGroupDoc),
            br::Roles{"group_name: typed str", "woe_plot_dir: typed str", "sheet_name: typed str",
                      "cell_scale: typed tuple", "var_dict: typed dict"});
  wb.method("close", &workbook_close, py::arg("self"), py::doc(kCloseDoc));
  // Has to follow the last wb.method call, because it puts the finished class into the module.
  wb.build_into(m);
}
