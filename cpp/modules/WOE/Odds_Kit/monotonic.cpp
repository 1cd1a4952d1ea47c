// Monotonicity of per-bin values: is_monotonic on one column, the per-bin
// check of a transformed training frame, and the monotonicity chart.
#include "bridge/charts/chart.hpp"
#include "core/woe_map.hpp"
#include "odds.hpp"

namespace orvane::odds {

namespace {

// One text for each failing status of the monotonic test; outcome_pair turns them into
// ValueErrors.
constexpr const char* kNanFound = "序列包含NaN值";
constexpr const char* kBadPolicy = "handle_nan参数必须是'drop'、'forward'、'backward'或'error'";
constexpr const char* kBadDirection = "direction参数必须是'auto'、'increasing'或'decreasing'";
// Compared by exact equality with the MIN of a table's first row, so a nearby value such as
// -999998 is not taken for the missing bin.
constexpr double kMissingFill = -999999.0;

// The type check comes first, so None, a number or any other non-string gives false instead of a
// failed cast.
bool text_is(py::handle obj, const char* text) {
  return PyUnicode_Check(obj.ptr()) && obj.cast<std::string>() == text;
}

// Never raises on an unknown value: it becomes kInvalid and travels into the test, whose status
// decides whether the caller sees an error. That is what lets a bad handle_nan pass unnoticed when
// the column has no missing value.
core::NanPolicy nan_policy(py::handle obj) {
  if (text_is(obj, "drop")) return core::NanPolicy::kDrop;
  if (text_is(obj, "forward")) return core::NanPolicy::kForward;
  if (text_is(obj, "backward")) return core::NanPolicy::kBackward;
  if (text_is(obj, "error")) return core::NanPolicy::kError;
  return core::NanPolicy::kInvalid;
}

// As with nan_policy, an unknown value is passed on as kInvalid rather than refused here, so a
// column too short to compare does not raise.
core::TrendDirection trend_direction(py::handle obj) {
  if (text_is(obj, "auto")) return core::TrendDirection::kAuto;
  if (text_is(obj, "increasing")) return core::TrendDirection::kIncreasing;
  if (text_is(obj, "decreasing")) return core::TrendDirection::kDecreasing;
  return core::TrendDirection::kInvalid;
}

// Copies the numbers out, so the result does not depend on the lifetime of the column view and can
// be moved into the test.
std::vector<double> doubles(py::handle values) {
  br::DoubleColumn c = br::as_double_column(values);
  return std::vector<double>(c.data, c.data + c.size);
}

// The failing cases have no break: they count on raise_value_error throwing, and if it returned,
// control would fall into the next case. Only kOk reaches the tuple.
py::tuple outcome_pair(const core::MonoOutcome& r) {
  switch (r.status) {
    case core::MonoStatus::kNanFound:
      br::raise_value_error(kNanFound);
    case core::MonoStatus::kBadPolicy:
      br::raise_value_error(kBadPolicy);
    case core::MonoStatus::kBadDirection:
      br::raise_value_error(kBadDirection);
    case core::MonoStatus::kOk:
      break;
  }
  return py::make_tuple(py::bool_(r.flag), py::int_(r.direction));
}

// Reduces each bin to the min and max of its raw and WOE values, then tests the WOE sequence. For
// bins with raw ranges (-999999, -999999), (1, 5), (6, 9), (10, 20) and WOE 0.4, -0.3, 0.1, 0.5,
// the first bin is left out and -0.3, 0.1, 0.5 gives (True, 1).
py::tuple check_monotonicity(py::object data, py::object var) {
  br::arg_frame("data", data);
  const std::string name = name_text(var);
  py::str bin_col("_bin_num_" + name), woe_col(name + "_woe");
  // Each column grouped by the bin column (a frame's group-by would read a
  // tuple label of two-level columns as several columns).
  py::object bins = data[bin_col];
  py::list stats;
  stats.append("min");
  stats.append("max");
  // Both columns are grouped by the same bins, and pandas sorts the group keys by default, so
  // position j means the same bin in all four vectors and the sequence runs in bin order. Rows
  // without a bin number fall out of both.
  py::object raw = data[var].attr("groupby")(bins).attr("agg")(stats);
  py::object woe = data[woe_col].attr("groupby")(bins).attr("agg")(stats);
  std::vector<double> raw_min = doubles(raw["min"]), raw_max = doubles(raw["max"]);
  std::vector<double> woe_min = doubles(woe["min"]), woe_max = doubles(woe["max"]);
  std::vector<double> kept;
  for (std::size_t j = 0; j < woe_min.size(); ++j) {
    // Exact equality: a bin whose WOE values are all missing fails too.
    if (!(woe_min[j] == woe_max[j])) {
      // The Python error must be set before error_already_set is constructed, because that
      // exception picks up the pending error. The AssertionError carries no message.
      PyErr_SetNone(PyExc_AssertionError);
      throw py::error_already_set();
    }
    // A bin of one raw value (a fill value, a special value) says nothing of the trend.
    if (raw_min[j] != raw_max[j] || std::isnan(raw_min[j])) kept.push_back(woe_min[j]);
  }
  // Not strict: neighbouring bins with equal WOE do not break the trend.
  return outcome_pair(core::monotonic_test(std::move(kept), core::NanPolicy::kDrop,
                                           core::TrendDirection::kAuto, false));
}

// Whether the first row of a per-bin table is the bin of the missing values:
// its MIN is missing or the fill value. A table without MIN cannot tell, and
// its first row is taken to be that bin.
bool first_row_is_missing_bin(py::handle data) {
  if (!py::bool_(data.attr("columns").attr("__contains__")("MIN"))) return true;
  // An empty table has no row 0, and iloc would raise on it.
  if (py::len(data) == 0) return false;
  const double first = py::float_(data["MIN"].attr("iloc")[py::int_(0)]);
  // NaN equals nothing, itself included, so it needs its own check beside the fill value.
  return std::isnan(first) || first == kMissingFill;
}

// The verdict comes from AVG_BAD whatever column is drawn. The line shows every row of data, even
// when the missing bin is left out of the test.
void plot_monotonicity_check(py::object data, py::object column, py::object title,
                             py::object include_missing) {
  br::arg_frame("data", data);
  py::object series = data[column];
  py::object tested = data;
  if (br::arg_bool(include_missing) && first_row_is_missing_bin(data)) {
    // The same as iloc[1:]: a new frame, so the caller's table keeps its first row. A table of one
    // row leaves nothing to test.
    tested = data.attr("iloc")[py::slice(1, PY_SSIZE_T_MAX, 1)];
  }
  std::vector<double> avg_bad = doubles(tested["AVG_BAD"]);
  // Strict here, unlike check_monotonicity: bad rates 0.1, 0.2, 0.2 count as not monotonic.
  core::MonoOutcome r = core::monotonic_test(std::move(avg_bad), core::NanPolicy::kDrop,
                                             core::TrendDirection::kAuto, true);
  const std::string flag = r.flag ? "True" : "False";
  const std::string dir = std::to_string(r.direction);
  // A title given by the caller replaces the verdict only in the heading; the text box below still
  // shows it.
  std::string text = title.is_none()
                         ? std::string("Monotonicity Check: ") + (r.flag ? "Strict" : "Not") +
                               " Monotonic " + (r.flag ? dir : "")
                         : br::py_str(title);

  br::Turn turn;  // the turn is ours until the chart is shown
  // Made after the columns are read and tested, so a missing column or bad data raises before a
  // figure exists.
  br::chart::FigureGuard guard(br::chart::figure(10, 6));
  // the one axes pyplot's plot would make on the new figure
  py::object ax = guard.fig().attr("gca")();
  ax.attr("plot")(series.attr("index"), series.attr("values"), "bo-", py::arg("linewidth") = 2,
                  py::arg("markersize") = 6);
  ax.attr("set_title")(text, py::arg("fontsize") = 14);
  ax.attr("set_xlabel")("Index");
  ax.attr("set_ylabel")("Value");
  ax.attr("grid")(true, py::arg("alpha") = 0.3);
  py::dict box;
  box["boxstyle"] = "round";
  box["facecolor"] = "wheat";
  box["alpha"] = 0.8;
  // transAxes makes the position a fraction of the axes, so the box stays in the top left corner
  // whatever the data range.
  ax.attr("text")(0.02, 0.98, "Strict Monotonic: " + flag + "\n Direction: " + dir,
                  py::arg("transform") = ax.attr("transAxes"), py::arg("verticalalignment") = "top",
                  py::arg("bbox") = box);
  br::chart::add_font_fallback(guard.fig());  // a Chinese title drawn from the chart font
  // Runs once title and labels are set, since the layout has to make room for them.
  br::chart::tight_layout(guard.fig());
  br::chart::show(guard.fig());
  // Must stay after show: if a step before it throws, the guard still owns the figure.
  guard.release();  // the chart stays open with pyplot for the analyst
}

}  // namespace

// Tests the values in row order, without sorting or grouping. With the defaults, 1, NaN, 2, 2
// becomes 1, 2, 2 and gives (True, 1); with strict set, the equal pair breaks the trend.
py::tuple is_monotonic(py::object data, py::object column, py::object direction, py::object strict,
                       py::object handle_nan) {
  br::arg_frame("data", data);
  std::vector<double> s = doubles(data[column]);
  return outcome_pair(core::monotonic_test(std::move(s), nan_policy(handle_nan),
                                           trend_direction(direction), br::arg_bool(strict)));
}

// For C++ callers that need only the flag. The status is not looked at: policy and direction are
// fixed valid choices, and dropping missing values leaves no cause for the NaN error. The caller's
// vector is left unchanged.
bool is_monotonic_values(const std::vector<double>& values) {
  return core::monotonic_test(values, core::NanPolicy::kDrop, core::TrendDirection::kAuto, false)
      .flag;
}

namespace {

constexpr const char* kIsMonotonicDoc = R"doc(Test whether a column is monotonic in row order.

Parameters
----------
data : pandas.DataFrame
    Frame holding the column.
column : str
    Column to test (numbers).
direction : {'auto', 'increasing', 'decreasing'}, default 'auto'
    Trend to test for; 'auto' accepts either. Any other value is a
    ValueError, raised only once there are two values to compare.
strict : bool, default False
    When true, equal neighbours break the trend.
handle_nan : {'drop', 'forward', 'backward', 'error'}, default 'drop'
    Missing values are dropped, filled from the previous or next value, or
    refused. Any other value is a ValueError, raised only when the column
    holds a missing value.

Returns
-------
tuple of (bool, int)
    ``(flag, direction)``: whether the column is monotonic, and its
    direction, 1 rising, -1 falling, 0 none.

Raises
------
TypeError
    When ``data`` is not a DataFrame.
ValueError
    For a ``direction`` or ``handle_nan`` outside the choices, or a
    missing value with ``handle_nan='error'`` (messages in Chinese).
KeyError
    When ``data`` has no ``column``.
)doc";

constexpr const char* kCheckMonoDoc =
    R"doc(Test the per-bin WOE of a transformed training frame for monotonicity.

Parameters
----------
data : pandas.DataFrame
    Frame that holds ``var``, its bin column ``_bin_num_<var>`` and its WOE
    column ``<var>_woe`` (``woe_transform`` with ``drop_bin_info=False``).
var : str
    Variable name.

Returns
-------
tuple of (bool, int)
    ``(flag, direction)`` of the WOE sequence in bin order (1 rising, -1
    falling, 0 none), leaving out bins of a single raw value (a fill or
    special value).

Raises
------
TypeError
    When ``data`` is not a DataFrame.
AssertionError
    When a bin holds more than one WOE value, or only missing WOE.
KeyError
    When a needed column is missing.
)doc";

constexpr const char* kPlotMonoDoc =
    R"doc(Draw one column of a per-bin table with the monotonicity verdict of its bad rate.

Parameters
----------
data : pandas.DataFrame
    Per-bin table with ``AVG_BAD`` (and ``MIN`` to recognise the missing
    bin), for instance a WOE table.
column : str
    Column drawn as a line over the row index.
title : str, default None
    Chart title; None writes "Monotonicity Check: Strict Monotonic <d>" or
    "Monotonicity Check: Not Monotonic ".
include_missing : bool, default True
    When true and the first row is the missing-value bin (its ``MIN`` is
    missing or -999999, or the table has no ``MIN``), that row is left out
    of the test.

Returns
-------
None

Raises
------
TypeError
    When ``data`` is not a DataFrame.

Side effects
------------
Creates a matplotlib figure, calls ``plt.show()`` and leaves the figure
open; no file is written.
)doc";
}  // namespace

// The Python defaults live only in these registrations, as the C++ functions declare none. The
// docstrings repeat them, so change both together.
void def_monotonic(py::module_& m) {
  br::def_function(m, "is_monotonic", &is_monotonic, py::arg("data"), py::arg("column"),
                   py::arg("direction") = "auto", py::arg("strict") = false,
                   py::arg("handle_nan") = "drop", py::doc(kIsMonotonicDoc),
                   br::Roles{"data: frame", "column: numeric in data",
                             "direction: any (a value outside the three is the test's own "
                             "ValueError, and is not looked at for fewer than two values)",
                             "strict: flag",
                             "handle_nan: any (a value outside the four is the test's own "
                             "ValueError, and is not looked at without missing values)"});
  br::def_function(m, "check_monotonicity", &check_monotonicity, py::arg("data"), py::arg("var"),
                   py::doc(kCheckMonoDoc), br::Roles{"data: frame", "var: numeric in data"});
  br::def_function(
      m, "plot_monotonicity_check", &plot_monotonicity_check, py::arg("data"), py::arg("column"),
      py::arg("title") = py::none(), py::arg("include_missing") = true, py::doc(kPlotMonoDoc),
      br::Roles{"data: frame", "column: numeric in data", "title: text", "include_missing: flag"});
}

}  // namespace orvane::odds
