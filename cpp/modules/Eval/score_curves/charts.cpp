// Curve charts of score_curves: ROC, KS and precision-recall, each with its
// axes functions and its single-figure front end, and the chart helpers every
// chart file of the module draws with.
#include "charts.hpp"

#include "bridge/charts/chart_text.hpp"

namespace orvane::score_curves {

// Draws the curve charts by calling matplotlib through Python on tables computed beforehand. A
// front end checks its input, opens a figure in a SingleChart, passes the axes to a function that
// draws one table or several, and then finishes the figure. The SingleChart is the state these
// steps share: opening fills its guard and then its axes, so drawing must come after opening and
// finishing must come last. The axes functions open and close nothing, which lets them also be
// registered alone and draw on axes a caller supplies. KS, AUC and break-even figures are read
// from the summarize functions, not worked out here.
py::object colour(const char* key, std::size_t i) {
  return chart::color_at(module().attr("palette")[py::str(key)], i);
}

// numpy's asarray copies only when it has to, so a column that is already float64 may come back
// sharing the frame's memory: treat the result as read-only.
py::object col_f64(py::handle df, const char* col) {
  return br::numpy().attr("asarray")(df[py::str(col)], "dtype"_a = "float64");
}

// Goes by row position, not by index label, so it works whatever index the frame carries; a
// negative position counts from the end, as iloc does.
py::object cell(py::handle df, const char* col, py::ssize_t pos) {
  return df[py::str(col)].attr("iloc")[py::int_(pos)];
}

// Fills both members of `c`: the guard first, the axes last. Nothing may draw on c.ax before this
// returns.
void open_single(SingleChart& c, py::handle square_figsize, const char* title,
                 py::handle suptitle_size, py::handle suptitle_weight) {
  py::object fig = chart::figure(
      py::dict("figsize"_a = py::make_tuple(square_figsize, square_figsize)));
  // The guard gets the figure before any further call on it, so if the title or subplot call
  // throws, the figure is already in its hands.
  c.guard.reset(fig);
  fig.attr("suptitle")(title, "fontsize"_a = suptitle_size, "fontweight"_a = suptitle_weight);
  c.ax = fig.attr("add_subplot")(1, 1, 1);
}

// For charts that take fontdicts: size and weight of the title come from its suptitle entry, where
// the KS and P-R front ends pass fixed ones to open_single.
void open_titled(SingleChart& c, py::handle square_figsize, const char* title,
                 py::handle fontdicts) {
  open_single(c, square_figsize, title, fnt(fontdicts, "suptitle", "size"),
              fnt(fontdicts, "suptitle", "weight"));
}

void finish_single(SingleChart& c, py::handle to_show, py::handle save_path,
                   chart::ShowSave order) {
  // With tight bounds matplotlib fits the saved image to what is drawn, so a file's proportions
  // can differ from the square figure size.
  chart::finish(c.guard, to_show, save_path, order, py::dict("bbox_inches"_a = "tight"));
}

void subtitle(py::handle ax, py::handle text, py::handle fd) {
  ax.attr("set_title")(text, "fontdict"_a = fnt(fd, "subtitle"));
}

// Legend entries carry dataset and group names: each is drawn as written and
// at a bounded length (bridge::chart_text).
void legend_at(py::handle ax, int loc, py::handle fd) {
  // Handles and labels come as two parallel lists. Only the labels are rewritten, and they are
  // paired with the handles again by position, so their order and number must stay the same.
  py::tuple hl = ax.attr("get_legend_handles_labels")();
  py::list labels = orvane::bridge::chart_text::shown_list(hl[1],
                                                           orvane::bridge::chart_text::kMaxTitle);
  ax.attr("legend")(hl[0], labels, "loc"_a = loc, "fontsize"_a = fnt(fd, "legend", "size"));
}

// Accepts whatever registers as a Mapping, not just a dict, and checks each value. An empty
// mapping passes, so the drawing code has to cope with no tables.
void require_frame_map(const char* name, py::handle dfs) {
  if (!py::isinstance(dfs, br::lazy_import("collections.abc").attr("Mapping"))) {
    br::raise_arg_type(name, "dict of pandas.DataFrame", dfs);
  }
  for (py::handle key : keys_of(dfs)) {
    // The key's repr goes into the name: key 'a' of roc_dfs is reported as roc_dfs['a'], and the
    // integer 1 stays distinct from the text '1'.
    const std::string entry = std::string(name) + "[" + br::py_repr(key) + "]";
    br::arg_frame(entry.c_str(), dfs[key]);
  }
}

void open_keyed(SingleChart& c, py::handle dfs, py::handle square_figsize, py::handle fontdicts,
                const char* title, AxesFn single, AxesFn multi) {
  open_titled(c, square_figsize, title, fontdicts);
  py::list names = keys_of(dfs);
  // Only exactly one table gets the single form. An empty mapping goes to `multi`, whose loop then
  // draws no curve.
  if (names.size() == 1) single(dfs[names[0]], c.ax, fontdicts);
  else multi(dfs, c.ax, fontdicts);
}

// The dashed line runs from (0, 0) to (x_max, 1), so `x_max` sets both the scale of the x axis and
// the slope: 1 gives the plain diagonal, 100 one for an axis in percent.
void diagonal_axes(py::handle ax, py::handle fd, long x_max, const char* xlabel,
                   const char* ylabel) {
  ax.attr("plot")(py::make_tuple(0, x_max), py::make_tuple(0, 1), "color"_a = "k",
                  "linestyle"_a = "--", "linewidth"_a = 1);
  // Setting the limits by hand switches matplotlib's autoscaling off for that axis, so curves
  // added later cannot widen the frame.
  ax.attr("set_xlim")(py::make_tuple(0, x_max));
  ax.attr("set_ylim")(py::make_tuple(0, 1));
  ax.attr("set_xlabel")(xlabel, "fontdict"_a = fnt(fd, "axislabel"));
  ax.attr("set_ylabel")(ylabel, "fontdict"_a = fnt(fd, "axislabel"));
}

namespace {

// Tells whether a summary's row label is missing. Floats, including numpy's float64, are read
// directly and a Python int is never NaN; other types go through float(). A label that float()
// refuses, such as a tuple, counts as present, so tables with unusual indexes still get their KS
// segment.
bool is_nan(py::handle v) {
  if (!PyFloat_Check(v.ptr()) && !PyLong_Check(v.ptr())) {
    py::object f = py::reinterpret_steal<py::object>(PyNumber_Float(v.ptr()));
    if (!f) {
      // A failed PyNumber_Float leaves a Python exception set; it must not stay pending once this
      // function has answered false, or a later call would appear to fail with it.
      br::clear_failure();
      return false;
    }
    return std::isnan(f.cast<double>());
  }
  // The type test must come first: PyFloat_AS_DOUBLE checks nothing, and a Python int also reaches
  // this line.
  return PyFloat_Check(v.ptr()) && std::isnan(PyFloat_AS_DOUBLE(v.ptr()));
}

// ---------------------------------------------------------------- ROC

void roc_axes_base(py::handle ax, py::handle fd) {
  diagonal_axes(ax, fd, 1, "False Positive Rate", "True Positive Rate");
}

}  // namespace

// The three-argument form fits AxesFn, which open_keyed and def_axes need; the null handle makes
// the longer form compute the summary itself.
void single_roc_axes(py::handle roc_df, py::handle ax, py::handle fd) {
  single_roc_axes(roc_df, ax, fd, py::handle());
}

// A caller that already holds the table's summary can pass it and spare a second summarize_roc.
// Absent means a null handle, not Python's None: None is a real object here and would be indexed
// like a summary.
void single_roc_axes(py::handle roc_df, py::handle ax, py::handle fd, py::handle summary) {
  roc_axes_base(ax, fd);
  // An empty table keeps its diagonal and axis labels, but returns before any summary is asked for
  // or a curve drawn.
  if (py::len(roc_df) == 0) {
    subtitle(ax, py::str("KS=NaN  AUC=NaN"), fd);
    return;
  }
  ax.attr("plot")(roc_df["fpr"], roc_df["tpr"], "color"_a = colour("ClassicBlueRedGrey", 0),
                  "linewidth"_a = 2, "label"_a = "ROC");
  py::object s = summary ? py::reinterpret_borrow<py::object>(summary)
                         : call("summarize_roc", roc_df);
  py::object k = s["ks_index"];
  // a one-class table has no KS row: no segment, NaN in the title
  if (!is_nan(k)) {
    // `k` is an index label, hence loc and not iloc. The segment stands upright at x = fpr, from
    // the diagonal up to the curve, so its length is the KS: with fpr 0.2 and tpr 0.7 it runs from
    // (0.2, 0.2) to (0.2, 0.7), a length of 0.5.
    py::object f = roc_df["fpr"].attr("loc")[k], t = roc_df["tpr"].attr("loc")[k];
    ax.attr("plot")(py::make_tuple(f, f), py::make_tuple(f, t), "linewidth"_a = 4, "color"_a = "r",
                    "label"_a = "KS");
  }
  subtitle(ax, fmt("KS={0:.3f}  AUC={1:.3f}", s["ks"], s["auc"]), fd);
}

// Draws no KS segments; each table's figures go into its legend entry instead, which keeps
// overlapping curves readable.
void multi_roc_axes(py::handle roc_dfs, py::handle ax, py::handle fd) {
  roc_axes_base(ax, fd);
  py::list names = keys_of(roc_dfs);
  for (std::size_t i = 0; i < names.size(); ++i) {
    py::object df = roc_dfs[names[i]];
    py::object s = call("summarize_roc", df);
    // The colour follows the table's place in the mapping, not its name, so reordering the keys
    // recolours the curves. A table "train" with KS 0.4123 and AUC 0.7561 is labelled "train
    // (KS=0.412  AUC=0.756)".
    ax.attr("plot")(df["fpr"], df["tpr"], "linewidth"_a = 2, "color"_a = colour("SorvelDark", i),
                    "label"_a = fmt("{0} (KS={1:.3f}  AUC={2:.3f})", names[i], s["ks"], s["auc"]));
  }
  // Location 4 is matplotlib's lower right, the corner that curves above the diagonal leave free.
  legend_at(ax, 4, fd);
}

namespace {

py::object plot_roc_curve(py::object roc_dfs, py::object square_figsize, py::object fontdicts,
                          py::object to_show, py::object save_path) {
  // Runs before a figure exists, so refused input leaves none behind.
  require_frame_map("roc_dfs", roc_dfs);
  SingleChart c;
  open_keyed(c, roc_dfs, square_figsize, fontdicts, "ROC Curve", &single_roc_axes, &multi_roc_axes);
  finish_single(c, to_show, save_path);
  return py::none();
}

// ---------------------------------------------------------------- KS

void ks_axes(py::handle roc_df, py::handle ax) {
  // The x axis is fixed to percent, so thresholds_percentile must run from 0 to 100; fractions
  // from 0 to 1 would be squeezed against the left edge.
  ax.attr("set_xlim")(py::make_tuple(0, 100));
  ax.attr("set_ylim")(py::make_tuple(0, 1));
  ax.attr("set_xlabel")("Percentile %", "fontsize"_a = 14);
  ax.attr("set_ylabel")("Rate", "fontsize"_a = 14);
  py::object x = roc_df["thresholds_percentile"];
  ax.attr("plot")(x, roc_df["fpr"], "color"_a = colour("ClassicBlueRedGrey", 0),
                  "label"_a = "False Positive Rate", "linewidth"_a = 2);
  ax.attr("plot")(x, roc_df["tpr"], "color"_a = colour("ClassicBlueRedGrey", 1),
                  "label"_a = "True Positive Rate", "linewidth"_a = 2);
  py::object s = call("summarize_roc", roc_df);
  py::object k = s["ks_index"];
  // an empty or one-class table has no KS row: no segment
  if (!is_nan(k)) {
    // `x` keeps the table's index, so the same label finds the percentile and both rates of one
    // row. The segment joins the two curves there: rates 0.2 and 0.7 at percentile 30 give a line
    // of length 0.5 at x = 30.
    py::object xk = x.attr("loc")[k];
    ax.attr("plot")(py::make_tuple(xk, xk),
                    py::make_tuple(roc_df["fpr"].attr("loc")[k], roc_df["tpr"].attr("loc")[k]),
                    "linewidth"_a = 4, "color"_a = colour("ClassicBlueRedGrey", 2),
                    "label"_a = "KS");
  }
  // The threshold shown is the summary's ks_threshold, not the percentile at which the segment is
  // drawn.
  ax.attr("set_title")(fmt("Threshold={0:.3f}  KS={1:.3f}", s["ks_threshold"], s["ks"]),
                       "fontsize"_a = 15);
  ax.attr("legend")("loc"_a = 1, "fontsize"_a = 12);
}

py::object plot_ks_curve(py::object roc_df, py::object square_figsize, py::object to_show,
                         py::object save_path) {
  br::arg_frame("roc_df", roc_df);
  SingleChart c;
  open_single(c, square_figsize, "KS Curve", py::int_(20), py::str("bold"));
  ks_axes(roc_df, c.ax);
  finish_single(c, to_show, save_path);
  return py::none();
}

// ---------------------------------------------------------------- precision-recall

void pr_axes_base(py::handle ax) {
  ax.attr("set_xlim")(py::make_tuple(0, 1));
  ax.attr("set_ylim")(py::make_tuple(0, 1));
  ax.attr("set_xlabel")("Recall", "fontsize"_a = 14);
  ax.attr("set_ylabel")("Precision", "fontsize"_a = 14);
  // Along this diagonal precision equals recall, so a curve's break-even point is where it crosses
  // the line.
  ax.attr("plot")(py::make_tuple(0, 1), py::make_tuple(0, 1),
                  "color"_a = colour("ClassicBlueRedGrey", 0), "linestyle"_a = "--",
                  "linewidth"_a = 1);
}

// The break-even dot and its two dashed guides.
void break_even_marks(py::handle ax, py::handle s, py::handle c, int size, py::handle label) {
  // The guides use the precision as an x value too, which relies on precision and recall being
  // equal at this point. With both at 0.6 the dot is at (0.6, 0.6), one guide rises from (0.6, 0)
  // to it and the other runs across from (0, 0.6).
  py::object r = s["bep_recall"], p = s["bep_precision"];
  // plot wants sequences, hence the one-element tuples. Only the dot has a label, so the guides
  // add nothing to the legend.
  ax.attr("plot")(py::make_tuple(r), py::make_tuple(p), "marker"_a = ".", "linestyle"_a = "None",
                  "color"_a = c, "markersize"_a = size, "label"_a = label);
  ax.attr("plot")(py::make_tuple(p, r), py::make_tuple(0, p), "linestyle"_a = "--", "color"_a = c);
  ax.attr("plot")(py::make_tuple(0, p), py::make_tuple(p, p), "linestyle"_a = "--", "color"_a = c);
}

void single_pr_axes(py::handle pr_df, py::handle ax) {
  pr_axes_base(ax);
  ax.attr("plot")(pr_df["recall"], pr_df["precision"], "color"_a = colour("ClassicBlueRedGrey", 0),
                  "linewidth"_a = 2, "label"_a = "P-R");
  py::object s = call("summarize_pr", pr_df);
  break_even_marks(ax, s, colour("ClassicBlueRedGrey", 1), 20, py::str("BEP"));
  // The percent format multiplies by 100: a precision of 0.6 shows as 60.00%.
  ax.attr("set_title")(
      fmt("BEP: Threshold={0:.3f}  Precison={1:.2%}", s["bep_threshold"], s["bep_precision"]),
      "fontsize"_a = 15);
  ax.attr("legend")("loc"_a = 1, "fontsize"_a = 12);
}

void multi_pr_axes(py::handle pr_dfs, py::handle ax) {
  pr_axes_base(ax);
  py::list names = keys_of(pr_dfs);
  for (std::size_t i = 0; i < names.size(); ++i) {
    py::object df = pr_dfs[names[i]];
    py::object s = call("summarize_pr", df);
    py::object c = colour("SorvelDark", i);
    // Left without a label on purpose of the legend: the dot drawn next carries the table's name
    // in the same colour, giving one entry per table.
    ax.attr("plot")(df["recall"], df["precision"], "color"_a = c, "linewidth"_a = 2);
    break_even_marks(ax, s, c, 15, fmt("{0} (BEP P={1:.2%})", names[i], s["bep_precision"]));
  }
  ax.attr("legend")("loc"_a = 1, "fontsize"_a = 12);
}

py::object plot_pr_curve(py::object pr_dfs, py::object square_figsize, py::object to_show,
                         py::object save_path) {
  require_frame_map("pr_dfs", pr_dfs);
  SingleChart c;
  open_single(c, square_figsize, "P-R Curve", py::int_(20), py::str("bold"));
  py::list names = keys_of(pr_dfs);
  // The choice open_keyed makes, written out here because the precision-recall axes functions take
  // no fontdicts and so do not fit AxesFn. An empty mapping again takes the branch for several
  // tables and leaves bare axes.
  if (names.size() == 1) single_pr_axes(pr_dfs[names[0]], c.ax);
  else multi_pr_axes(pr_dfs, c.ax);
  finish_single(c, to_show, save_path);
  return py::none();
}

}  // namespace

void def_axes(py::module_& m, const char* name, AxesFn fn, const char* first, const char* doc) {
  // The lambda copies the function pointer, so it stays valid after def_axes returns, and its
  // py::object parameters hold the arguments for the length of the call while `fn` sees plain
  // handles. `first` is the keyword Python callers use for the table argument.
  def_plain(
      m, name, [fn](py::object a, py::object ax, py::object fd) { fn(a, ax, fd); }, py::arg(first),
      py::arg("ax"), py::arg("fontdicts"), doc);
}

void register_curve_charts(py::module_& m) {
  def_plain(
      m, "__plot_roc_axes_base", [](py::object ax, py::object fd) { roc_axes_base(ax, fd); },
      py::arg("ax"), py::arg("fontdicts"),
      "Diagonal, unit limits and axis labels of the ROC chart.");
  // The cast names the three-argument overload; the one taking a summary does not fit AxesFn and
  // is not reachable from Python through this name.
  def_axes(m, "__plot_single_roc_axes", static_cast<AxesFn>(&single_roc_axes), "roc_df",
           "ROC curve of one table with its KS segment and a KS/AUC title.");
  def_axes(m, "__plot_multi_roc_axes", &multi_roc_axes, "roc_dfs",
           "ROC curves of several tables with KS and AUC in the legend.");
  def_chart(m, "plot_roc_curve", &plot_roc_curve, std::tuple(py::arg("roc_dfs")),
            br::Roles{"roc_dfs: mapping", "square_figsize: number (0,inf)", "fontdicts: mapping",
                      "to_show: flag", "save_path: path or object write"},
            R"doc(ROC chart of one or several ROC tables.

Draws one square figure with matplotlib.

Parameters
----------
roc_dfs : dict of str to pandas.DataFrame
    Tables from `calc_roc` by name; one table is drawn with its KS segment
    and a KS/AUC title, several with KS and AUC in the legend.
square_figsize : float, default 8
    Width and height of the figure in inches.
fontdicts : dict, default fontdicts["main"]
    Font sizes and weights under ``suptitle``, ``subtitle``, ``axislabel``
    and ``legend``; the default is the module's ``fontdicts["main"]``
    preset itself.
to_show : bool, default True
    Show the figure (``plt.show``).
save_path : str or None, default None
    File to save the figure to; nothing is saved when None or empty.

Returns
-------
None

Raises
------
TypeError
    `roc_dfs` is not a dict of DataFrames (naming it, or the entry that is not a frame).

Notes
-----
Side effects: the figure is shown when `to_show`, then saved to
`save_path` when one is given, then closed before returning; a file at
`save_path` is overwritten.
)doc");
  def_plain(
      m, "__plot_ks_axes", [](py::object df, py::object ax) { ks_axes(df, ax); }, py::arg("roc_df"),
      py::arg("ax"),
      "False and true positive rates over the threshold percentile with the KS segment.");
  // The roles leave out fontdicts because plot_ks_curve takes none: its text sizes are fixed in
  // the drawing code.
  def_chart<false>(m, "plot_ks_curve", &plot_ks_curve, std::tuple(py::arg("roc_df")),
                   br::Roles{"roc_df: frame", "square_figsize: number (0,inf)", "to_show: flag",
                             "save_path: path or object write"},
                   R"doc(KS chart of one ROC table.

Draws one square figure with matplotlib.

Parameters
----------
roc_df : pandas.DataFrame
    A table from `calc_roc`: false and true positive rates are drawn over
    the threshold percentile, with the KS segment.
square_figsize : float, default 8
    Width and height of the figure in inches.
to_show : bool, default True
    Show the figure (``plt.show``).
save_path : str or None, default None
    File to save the figure to; nothing is saved when None or empty.

Returns
-------
None

Raises
------
TypeError
    `roc_df` is not a DataFrame.

Notes
-----
Side effects: the figure is shown when `to_show`, then saved to
`save_path` when one is given, then closed before returning; a file at
`save_path` is overwritten.
)doc");
  def_plain(
      m, "__plot_single_pr_axes", [](py::object df, py::object ax) { single_pr_axes(df, ax); },
      py::arg("pr_df"), py::arg("ax"),
      "Precision-recall curve of one table with its break-even point.");
  def_plain(
      m, "__plot_multi_pr_axes", [](py::object d, py::object ax) { multi_pr_axes(d, ax); },
      py::arg("pr_dfs"), py::arg("ax"),
      "Precision-recall curves of several tables with their break-even points.");
  def_chart<false>(m, "plot_pr_curve", &plot_pr_curve, std::tuple(py::arg("pr_dfs")),
                   br::Roles{"pr_dfs: mapping", "square_figsize: number (0,inf)", "to_show: flag",
                             "save_path: path or object write"},
                   R"doc(Precision-recall chart of one or several PR tables.

Draws one square figure with matplotlib.

Parameters
----------
pr_dfs : dict of str to pandas.DataFrame
    Tables from `calc_pr` by name, drawn with their break-even points.
square_figsize : float, default 8
    Width and height of the figure in inches.
to_show : bool, default True
    Show the figure (``plt.show``).
save_path : str or None, default None
    File to save the figure to; nothing is saved when None or empty.

Returns
-------
None

Raises
------
TypeError
    `pr_dfs` is not a dict of DataFrames (naming it, or the entry that is not a frame).

Notes
-----
Side effects: the figure is shown when `to_show`, then saved to
`save_path` when one is given, then closed before returning; a file at
`save_path` is overwritten.
)doc");
}

void register_charts(py::module_& m) {
  register_curve_charts(m);
  register_density_charts(m);
  register_bin_charts(m);
}

}  // namespace orvane::score_curves
