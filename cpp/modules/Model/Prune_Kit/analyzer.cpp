// BackwardEliminationAnalyzer: looks back on the round records of an
// elimination run: the variables kept in every round, the chart of variables
// kept per round, and one performance metric of one dataset over the rounds.
#include "bridge/charts/chart.hpp"
#include "modules/Model/Prune_Kit/prune.hpp"

namespace orvane::prune_kit {

namespace br = orvane::bridge;
namespace chart = orvane::bridge::chart;

namespace {

// The three texts below are Chinese, so plot_var_reduction passes the shipped font along with each
// of them; a font without these glyphs would draw placeholder boxes.
constexpr const char* kXLabel = "消除轮次";
constexpr const char* kYLabel = "保留变量数";
constexpr const char* kTitle = "向后变量消除：变量数量变化";
constexpr const char* kLineColour = "#4C72B0";

// The records are not looked into here, so one that lacks a key such as selected_vars raises
// later, in the method that reads that key.
void init_analyzer(py::object self, py::object results) {
  py::setattr(self, "results", br::arg_list("results", results));
}

// Intersects the selected_vars of the rounds. With ['c', 'a', 'b'] in round 1 and ['c', 'a'] in
// round 2 the result is ['a', 'c'], and top_n=1 gives ['a']. The order is that of the names, not
// of importance.
py::object get_stable_vars(py::object self, py::object top_n) {
  auto n = br::arg_int_or_none("top_n", top_n);
  py::list results = self.attr("results");
  // Has to come before results[0] is read, which would raise on an empty list.
  if (results.size() == 0) return py::list();
  py::handle set_type = br::builtins().attr("set");
  // Working on a set leaves the record's own list untouched and drops its order and any
  // duplicates.
  py::object stable = set_type(results[0]["selected_vars"]);
  for (std::size_t i = 1; i < results.size(); ++i) {
    stable = stable.attr("intersection")(set_type(results[i]["selected_vars"]));
  }
  // A set has no dependable order; sorting makes the result, and so the cut by top_n, repeatable.
  py::list names = br::builtins().attr("sorted")(stable);
  // Tests for a missing top_n, not for zero: 0 goes on to the slice and gives an empty list.
  if (!n) return names;
  // Python slice rules hold: a top_n beyond the length returns the whole list, and a negative one
  // cuts from the end, so -1 of three names returns the first two.
  return names[py::slice(py::none(), py::int_(*n), py::none())];
}

py::object plot_var_reduction(py::object self, py::object figsize, py::object save_path) {
  py::tuple size = br::arg_tuple("figsize", figsize);
  auto path = br::arg_str_or_none("save_path", save_path);
  // Parallel lists, the x and y values of the line; without records both stay empty and the chart
  // has axes but no points.
  py::list rounds, kept;
  for (py::handle rec : self.attr("results")) {
    rounds.append(rec["round"]);
    kept.append(rec["n_vars_out"]);
  }
  py::dict fig_kwargs;
  fig_kwargs["figsize"] = size;
  // Declared before guard, so it is destroyed after it: when a call below throws, the figure is
  // closed while the turn is still held.
  bridge::Turn turn;  // the turn is ours until the chart is saved or shown
  chart::Subplots sp = chart::subplots(1, 1, fig_kwargs);
  // A figure of a call that fails is closed rather than left behind.
  chart::FigureGuard guard(sp.fig);
  py::object ax = sp.axes;
  ax.attr("plot")(rounds, kept, py::arg("marker") = "o", py::arg("linewidth") = 2,
                  py::arg("color") = kLineColour);
  py::dict font;
  font["fontproperties"] = chart::shipped_font();
  chart::set_xlabel(ax, kXLabel, py::none(), font);
  chart::set_ylabel(ax, kYLabel, py::none(), font);
  chart::set_title(ax, kTitle, py::none(), font);
  // Rounds are whole numbers; with few of them the default locator could put ticks at values such
  // as 1.5.
  py::object locator = orvane::bridge::import_module("matplotlib.ticker").attr("MaxNLocator");
  ax.attr("xaxis").attr("set_major_locator")(locator(py::arg("integer") = true));
  // Runs after the labels and title are set, since the layout is computed from the space they
  // take.
  chart::tight_layout(sp.fig);
  // An empty path counts as no path, so the chart is shown instead of saved.
  if (path && py::len(*path) > 0) {
    py::dict save_kwargs;
    save_kwargs["dpi"] = 150;
    save_kwargs["bbox_inches"] = "tight";
    chart::save(sp.fig, *path, save_kwargs);
    // The guard gives up the figure after the save has succeeded; if the save throws, the guard
    // still owns the figure and closes it.
    chart::close(guard.release());
  } else {
    // Comes before the release for the same reason: a failing show leaves the figure to the guard.
    chart::show(sp.fig);
    guard.release();  // shown and left open with pyplot
  }
  return py::none();
}

// The round's value of `metric` from what a round stored for the dataset: a
// dict's entry, or the first row of a performance summary table's column;
// None when absent.
py::object metric_value(py::handle stored, py::handle metric) {
  // Also true for dict subclasses such as OrderedDict. get returns None for a missing key where
  // indexing would raise KeyError.
  if (PyDict_Check(stored.ptr())) return stored.attr("get")(metric);
  if (br::has_attr(stored, "columns")) {
    py::object columns = stored.attr("columns");
    if (!columns.contains(metric)) return py::none();
    // iloc picks the row by position, so the table's index labels do not matter.
    return stored[metric].attr("iloc")[py::int_(0)];
  }
  return py::none();
}

// Builds one row per round that holds the dataset. If rounds 1 and 3 of three have it, the frame
// has two rows, with round 1 and 3; a metric missing in round 3 leaves None there rather than
// dropping the row.
py::object get_perf_trend(py::object self, py::object dataset, py::object metric) {
  py::str ds = br::arg_str("dataset", dataset);
  py::str met = br::arg_str("metric", metric);
  py::list rows;
  for (py::handle rec : self.attr("results")) {
    // perf is optional in a record; the empty default makes such a round skip like one without the
    // dataset.
    py::object perf = rec.attr("get")("perf", py::dict());
    if (!perf.contains(ds)) continue;
    py::object stored = perf[ds];
    if (stored.is_none()) continue;
    py::dict row;
    row["round"] = rec["round"];
    row[met] = metric_value(stored, met);
    rows.append(row);
  }
  // Without rows the frame has no columns either, so a caller should check for emptiness before
  // selecting one.
  return br::pandas().attr("DataFrame")(rows);
}

}  // namespace

// The functions above take the instance as their first argument and become methods here. Their
// defaults, such as 'mdl' and 'IV', are set here and not in the C++ signatures.
void add_analyzer(py::module_& m) {
  br::ClassBuilder cb("BackwardEliminationAnalyzer", kModuleName, py::tuple(),
                      R"doc(Views of the round records of a backward elimination run.

Parameters
----------
results : list of dict
    Round records as returned by ``BackwardVariableEliminator.run``:
    each with ``round``, ``n_vars_out``, ``selected_vars`` and,
    optionally, ``perf``.

Raises
------
TypeError
    "Argument 'results' has incorrect type ..." when ``results`` is not a list.
)doc");
  cb.method("__init__", &init_analyzer, py::arg("self"), py::arg("results"),
            br::Roles{"results: typed list"});
  cb.method("get_stable_vars", &get_stable_vars, py::arg("self"), py::arg("top_n") = py::none(),
            br::Roles{"top_n: int"},
            R"doc(The variables kept in every round.

Parameters
----------
top_n : int, optional, default None
    Return only the first ``top_n`` names; None: all.

Returns
-------
list of str
    The names selected in every round, sorted; empty when there are no
    records.
)doc");
  cb.method("plot_var_reduction", &plot_var_reduction, py::arg("self"),
            py::arg("figsize") = py::make_tuple(8, 4), py::arg("save_path") = py::none(),
            br::Roles{"figsize: typed tuple", "save_path: typed str"},
            R"doc(Line chart of the number of variables kept per round.

Axis labels and title are in Chinese ("消除轮次", "保留变量数",
"向后变量消除：变量数量变化"), drawn with the shipped font.

Parameters
----------
figsize : tuple of float, default (8, 4)
    Figure size in inches (width, height).
save_path : str, optional, default None
    Save the chart there as PNG at 150 dpi and close it; None or empty:
    show it and leave it open.

Returns
-------
None

Raises
------
TypeError
    For a ``figsize`` that is not a tuple or a ``save_path`` that is not a str.

Notes
-----
Side effects: writes the file ``save_path`` when given.
)doc");
  cb.method("get_perf_trend", &get_perf_trend, py::arg("self"), py::arg("dataset") = "mdl",
            py::arg("metric") = "IV", br::Roles{"dataset: typed str", "metric: typed str"},
            R"doc(One performance metric of one dataset over the rounds.

Parameters
----------
dataset : str, default 'mdl'
    Dataset name in each record's ``perf`` (``'mdl'``, ``'hd'`` or a
    test-set name).
metric : str, default 'IV'
    Column of the performance summary (its first row is taken) or key of
    a dict stored for the dataset.

Returns
-------
pandas.DataFrame
    Columns ``round`` and one named after ``metric``, one row
    per round that has the dataset; the value is None where the metric
    is absent. Empty when no round has the dataset.
)doc");
  cb.build_into(m);
}

}  // namespace orvane::prune_kit
