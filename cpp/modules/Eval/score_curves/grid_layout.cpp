// The figure of a grid and the summary-row names shared by the grids; the
// distribution grid (evaluate_distribution) and the comparison grid
// (comparison_performance). Each driver draws one figure; a failure part-way
// closes the figures the call opened.
#include "bin_table.hpp"
#include "grid.hpp"

#include <cmath>

namespace orvane::score_curves::grid {

// Builds the empty figure that a grid driver fills row by row. The caller creates the guard and
// keeps it alive until finish_grid releases it, so an exception between the two closes the figure.
py::object open_grid(chart::FigureGuard& guard, std::size_t nrow, std::size_t ncol,
                     py::handle square_figsize) {
  // Each cell is one inch larger than the panel size asked for. With size 5, a grid of 3 rows and
  // 2 columns has 6-inch cells and is 12 inches wide and 18 high. The sums are Python arithmetic,
  // so a fractional size works as well.
  py::object cell_in = py::reinterpret_borrow<py::object>(square_figsize) + py::int_(1);
  py::object width = py::int_(ncol) * cell_in, height = py::int_(nrow) * cell_in;
  py::object fig = chart::figure(py::dict("figsize"_a = py::make_tuple(width, height)));
  // Handed to the guard before the next call that can raise; otherwise a failure in
  // subplots_adjust would leave the figure open.
  guard.reset(fig);
  // The top edge is a fraction of the height, so 1 - 1/height keeps exactly one inch free for the
  // title whatever the number of rows: about 0.833 for one 6-inch row and 0.944 for three.
  fig.attr("subplots_adjust")("top"_a = py::int_(1) - py::int_(1) / height, "wspace"_a = 0.2,
                              "hspace"_a = 0.2);
  return fig;
}

void grid_title(py::handle fig, py::handle text, py::handle fd) {
  fig.attr("suptitle")(text, "fontsize"_a = fnt(fd, "suptitle", "size"),
                       "fontweight"_a = fnt(fd, "suptitle", "weight"));
}

// Ends a grid in a fixed order: font fallback, file, guard, display, close. The fallback has to be
// in place before the file is drawn, and both saves pass kGiven because it has been dealt with by
// then, here or by the caller.
void finish_grid(chart::FigureGuard& guard, py::handle fig, py::handle save_path,
                 py::handle to_show, bool tight, chart::Fallback fallback) {
  // dataset names in Chinese drawn from the chart font
  if (fallback == chart::Fallback::kAdd) chart::add_font_fallback(fig);
  if (chart::wants_file(save_path)) {
    if (tight) {
      chart::save(fig, save_path, py::dict("bbox_inches"_a = "tight"), chart::Fallback::kGiven);
    } else {
      chart::save(fig, save_path, py::dict(), chart::Fallback::kGiven);
    }
  }
  // Released only once the file is written, so a failed save still closes the figure through the
  // guard.
  guard.release();
  if (truthy(to_show)) chart::show(fig);
  // Runs whether or not the figure was shown, so a call that only saves leaves no figure open in
  // pyplot.
  chart::close_all();
}

// With a figure given, the axes are added to that figure directly, whichever one pyplot holds as
// current. Position counts from 1, row by row, as matplotlib numbers subplots.
py::object panel(py::handle fig, py::handle nrow, py::handle ncol, std::size_t pos) {
  if (fig.is_none()) return chart::plt().attr("subplot")(nrow, ncol, pos);
  return fig.attr("add_subplot")(nrow, ncol, pos);
}

// This is Python's str.join, so each name must already be a str; another type raises TypeError.
py::str joined(const char* sep, py::handle names) { return py::str(sep).attr("join")(names); }

// Turns a zero-based row i and a one-based column k into matplotlib's one-based subplot number. In
// a grid of 3 columns, row 2 and column 1 give 2 * 3 + 1 = 7, the first panel of the third row.
std::size_t pos(py::handle i, py::handle ncol, std::size_t k) {
  return i.cast<std::size_t>() * ncol.cast<std::size_t>() + k;
}

// Only the first letter of side is read: 'B' gives the bottom name and anything else the top one.
// The interval is rounded to a whole percent, so 10 gives Btm10%_TargetRate, 33.3 gives
// Btm33%_TargetRate, and a NaN interval gives Btmnan%_TargetRate.
py::object rate_name(const char* side, py::handle interval) {
  return fmt(side[0] == 'B' ? "Btm{0:.0f}%_TargetRate" : "Top{0:.0f}%_TargetRate", interval);
}

// A summary row whose metrics are all NaN, N included. The rate columns are named through
// rate_name, so the row lines up with computed rows only when it gets the same interval as they
// have.
py::dict nan_row(py::handle interval) {
  py::dict row;
  for (const char* k : {"N", "avgTrue", "avgScore", "KS", "AUC"}) row[k] = py_nan();
  row[rate_name("Btm", interval)] = py_nan();
  row[rate_name("Top", interval)] = py_nan();
  return row;
}

namespace {

// One row of a grid on `fig` (None: pyplot's current figure, where the row
// function called alone draws).
py::object distribution_row(py::handle fig, py::object y_true, py::object y_score,
                            py::object y_group, py::object nrow, py::object ncol, py::object i,
                            py::object dist_bins, py::object fontdicts) {
  // Checked here as well as in evaluate_distribution, because distribution_one reaches this code
  // without going through the grid.
  check_count_arg("dist_bins", dist_bins);
  bridge::Turn turn;  // taken again when the grid holds it
  // One table feeds both panels of the row, so the distribution and its cumulative form share the
  // same bins.
  py::object table = call("calc_equid_dist", y_true, y_score, y_group, "bins"_a = dist_bins);
  // Without groups the row gets the plain panels, with groups the stacked ones. Either way they
  // take columns 1 and 2 of row i, so row 1 of a two-column grid fills positions 3 and 4.
  if (y_group.is_none()) {
    single_dist_axes(table, panel(fig, nrow, ncol, pos(i, ncol, 1)), fontdicts);
    single_cumdist_axes(table, panel(fig, nrow, ncol, pos(i, ncol, 2)), fontdicts);
  } else {
    stack_dist_axes(table, panel(fig, nrow, ncol, pos(i, ncol, 1)), fontdicts);
    stack_cumdist_axes(table, panel(fig, nrow, ncol, pos(i, ncol, 2)), fontdicts);
  }
  return py::none();
}

// Draws a single row into pyplot's current figure. It opens, saves, shows and closes nothing, so
// the figure stays in the caller's hands.
py::object distribution_one(py::object y_true, py::object y_score, py::object y_group,
                            py::object nrow, py::object ncol, py::object i, py::object dist_bins,
                            py::object fontdicts) {
  return distribution_row(py::none(), y_true, y_score, y_group, nrow, ncol, i, dist_bins,
                          fontdicts);
}

py::object evaluate_distribution(py::object datasets, py::object dist_bins,
                                 py::object square_figsize, py::object fontdicts, py::object toplot,
                                 py::object save_path) {
  // Comes before the test for an empty mapping, so a bad dist_bins is refused even when there is
  // nothing to draw.
  check_count_arg("dist_bins", dist_bins);
  py::list names = keys_of(datasets);
  if (names.empty()) return py::none();  // no dataset: no figure
  {
    // every dataset read as canonical data, refused before any drawing
    py::dict canon;
    // Collected in a new dict under the same names, so the caller's mapping keeps its own entries
    // while the drawing loop reads the canonical ones.
    for (py::handle name : names) canon[name] = canonical_dataset(datasets[name]);
    datasets = canon;
  }
  const std::size_t nrow = names.size(), ncol = 2;
  bridge::Turn turn;  // the turn is ours from the figure to its file
  // Declared after the turn on purpose of order: locals are destroyed in reverse, so on an
  // exception the guard closes the figure while the turn is still held.
  chart::FigureGuard guard;
  py::object fig = open_grid(guard, nrow, ncol, square_figsize);
  // Dataset names appear in the title only when there are several rows; a single dataset gives
  // just "Distribution".
  grid_title(fig,
             nrow > 1 ? fmt("Distribution (Row Dataset: {0})", joined(", ", names))
                      : py::str("Distribution"),
             fontdicts);
  for (std::size_t i = 0; i < nrow; ++i) {
    py::object d = datasets[names[i]];
    distribution_row(fig, d["y_true"], d["y_score"], d["y_group"], py::int_(nrow), py::int_(ncol),
                     py::int_(i), dist_bins, fontdicts);
  }
  // tight spacing, inside the band below the inch kept for the title (a plain
  // tight_layout would pull the first row's titles up under the figure title)
  py::object height = py::int_(nrow) * (square_figsize + py::int_(1));
  chart::add_font_fallback(fig);  // group names in Chinese measured in the chart font
  // The rect is left, bottom, right and top in figure fractions. Three rows at size 5 give a
  // height of 18 and a top of about 0.944, the same limit open_grid set.
  chart::tight_layout(
      fig, py::dict("rect"_a = py::make_tuple(0, 0, 1, py::int_(1) - py::int_(1) / height)));
  // Passes kGiven because the font fallback was already added before the layout was measured.
  finish_grid(guard, fig, save_path, toplot, false, chart::Fallback::kGiven);
  return py::none();
}

// ---------------------------------------------------------------- comparison_performance

// One row of a grid on `fig` (None: pyplot's current figure, where the row
// function called alone draws).
py::object comparison_row(py::handle fig, py::object y_true, py::object y_score_dict,
                          py::object nrow, py::object ncol, py::object i, py::object pct_bins,
                          py::object fontdicts) {
  check_count_arg("pct_bins", pct_bins);
  bridge::Turn turn;  // taken again when the grid holds it
  py::handle np = br::numpy();
  // Converted once, outside the loop, so all models of the row are measured against the same
  // target array.
  py::object yt = np.attr("asarray")(y_true);
  py::list models = keys_of(y_score_dict);
  py::dict record;
  // N and avgTrue cover the whole target, before any pair is dropped for a missing score, so they
  // are the same for each model of the dataset.
  record["N"] = py::int_(py::len(yt));
  record["avgTrue"] = np.attr("mean")(yt);
  py::list result;
  py::dict rocs, pcts;
  for (py::handle model : models) {
    py::object scores = np.attr("asarray")(y_score_dict[model]);
    // pairs without a finite score or target get no percentile bin
    auto [kt, ks] = finite_pairs(yt, scores);
    // The ROC call receives the full arrays; only the percentile table is built from the filtered
    // pairs.
    py::object roc = call("calc_roc", yt, scores);
    py::object roc_s = call("summarize_roc", roc);
    py::object pct = call("calc_equid_pct", kt, ks, "bins"_a = pct_bins);
    py::object pct_s = call("summarize_pct", pct, "ascending"_a = true);
    py::dict r;
    r["model"] = model;
    r["KS"] = roc_s["ks"];
    r["AUC"] = roc_s["auc"];
    // The interval comes from the summary and becomes part of the column names. With 10 bins it is
    // 10, which gives Btm10%_TargetRate and Top10%_TargetRate.
    const py::object interval = pct_s["pct_interval"];
    r[rate_name("Btm", interval)] = pct_s["pct_btm_avgTrue"];
    r[rate_name("Top", interval)] = pct_s["pct_top_avgTrue"];
    result.append(r);
    // Kept until the loop ends because each panel draws all models together. Both dicts are filled
    // in the order of models, so the panels receive them in the same order.
    rocs[model] = roc;
    pcts[model] = pct;
  }
  multi_roc_axes(rocs, panel(fig, nrow, ncol, pos(i, ncol, 1)), fontdicts);
  multi_pct_axes(pcts, panel(fig, nrow, ncol, pos(i, ncol, 2)), fontdicts);
  multi_cumpct_axes(pcts, panel(fig, nrow, ncol, pos(i, ncol, 3)), fontdicts);
  record["result"] = result;
  // Makes one row per entry of result and repeats N and avgTrue on each, after the model's own
  // columns. Two models therefore give two rows with equal N and avgTrue.
  return br::pandas().attr("json_normalize")(record, "record_path"_a = "result",
                                             "meta"_a = py::list(py::make_tuple("N", "avgTrue")));
}

// Returns the metrics of one dataset without a dataset column, which comparison_performance adds
// itself, and draws into pyplot's current figure.
py::object comparison_one(py::object y_true, py::object y_score_dict, py::object nrow,
                          py::object ncol, py::object i, py::object pct_bins,
                          py::object fontdicts) {
  return comparison_row(py::none(), y_true, y_score_dict, nrow, ncol, i, pct_bins, fontdicts);
}

py::object comparison_performance(py::object datasets, py::object pct_bins,
                                  py::object square_figsize, py::object fontdicts,
                                  py::object to_show, py::object save_path) {
  check_count_arg("pct_bins", pct_bins);
  py::list names = keys_of(datasets);
  if (names.empty()) return br::pandas().attr("DataFrame")();  // no dataset: no figure
  // The figure title takes its model names from the first dataset, while each row plots and
  // tabulates the models of its own dataset.
  py::list models = keys_of(datasets[names[0]]["y_score_dict"]);
  {
    // every dataset read as canonical data, refused before any drawing
    py::dict canon;
    for (py::handle name : names) canon[name] = canonical_dataset(datasets[name]);
    datasets = canon;
  }
  const std::size_t nrow = names.size(), ncol = 3;
  bridge::Turn turn;  // the turn is ours from the figure to its file
  chart::FigureGuard guard;
  py::object fig = open_grid(guard, nrow, ncol, square_figsize);
  py::str vs = joined(" vs ", models);
  grid_title(fig,
             nrow > 1 ? fmt("{0} Comparison (Row Dataset: {1})", vs, joined(", ", names))
                      : fmt("{0} Comparison", vs),
             fontdicts);
  py::list parts;
  for (std::size_t i = 0; i < nrow; ++i) {
    py::object d = datasets[names[i]];
    py::object part = comparison_row(fig, d["y_true"], d["y_score_dict"], py::int_(nrow),
                                     py::int_(ncol), py::int_(i), pct_bins, fontdicts);
    // A single name is spread by pandas over all rows of the part, which keeps the datasets apart
    // after the concat.
    part.attr("__setitem__")("dataset", names[i]);
    parts.append(part);
  }
  // Columns are matched by name, so a rate column that one part lacks is filled with NaN there.
  // Each part keeps its own index: two datasets with two models each give the labels 0, 1, 0, 1.
  py::object table = br::pandas().attr("concat")(parts);
  // The table is complete before the figure is finished, so an error while building it still finds
  // the guard holding the figure. A saved file is fitted to the drawn content.
  finish_grid(guard, fig, save_path, to_show, true);
  return table;
}

}  // namespace

void register_layout_grids(py::module_& m) {
  // One preset object serves as the default fontdicts of both grids, so changing it in place
  // affects both.
  py::object sub = preset("sub");
  // The argument names bind to the C++ parameters by position, so this list, the roles and the
  // signature of distribution_one must keep the same order.
  def_plain(
      m, "__evaluate_distribution", &distribution_one, py::arg("y_true"), py::arg("y_score"),
      py::arg("y_group"), py::arg("nrow"), py::arg("ncol"), py::arg("i"), py::arg("dist_bins"),
      py::arg("fontdicts"),
      br::Roles{"y_true: target", "y_score: numeric", "y_group: group", "nrow: count",
                "ncol: count", "i: number [0,inf)", "dist_bins: count max", "fontdicts: mapping"},
      "The distribution and cumulative distribution panels of one dataset.");
  def_wrapped(
      m, "evaluate_distribution", &evaluate_distribution, py::arg("datasets"),
      py::arg_v("dist_bins", py::int_(10)), py::arg_v("square_figsize", py::int_(5)),
      py::arg_v("fontdicts", sub), py::arg_v("toplot", py::bool_(true)),
      py::arg_v("save_path", py::none()),
      br::Roles{"datasets: mapping", "dist_bins: count max", "square_figsize: number (0,inf)",
                "fontdicts: mapping", "toplot: flag", "save_path: path or object write"},
      R"doc(Distribution grid of one score on several datasets.

One figure with a row per dataset: the score distribution and the
cumulative distribution of `calc_equid_dist` tables, stacked by group
where the dataset has groups.

Parameters
----------
datasets : dict of str to dict
    Dataset name to ``{"y_true": ..., "y_score": ..., "y_group": ...}``:
    a 0/1 target (1 = bad), the score and the group of each row (or None).
dist_bins : int, default 10
    Number of equal-width bins.
square_figsize : float, default 5
    Size of one panel in inches.
fontdicts : dict, default fontdicts["sub"]
    Font sizes and weights under ``suptitle``, ``subtitle``, ``axislabel``
    and ``legend``; the default is the module's ``fontdicts["sub"]`` preset
    itself.
toplot : bool, default True
    Show the figure.
save_path : str or None, default None
    File to save the figure to; nothing is saved when None or empty.

Returns
-------
None

Raises
------
ValueError
    A target other than 0/1 in a dataset, or scores without a range.
TypeError
    `dist_bins` is not a number; the message names ``dist_bins``.

Notes
-----
Side effects: draws one figure with matplotlib, saves it to `save_path`
when one is given (tight bounding box, overwriting that file), shows it
when `toplot`, then closes every open figure (``plt.close("all")``), also
figures the caller had open; a failure part-way closes the figure the
call opened.
)doc");
  def_plain(m, "__comparison_performance", &comparison_one, py::arg("y_true"),
            py::arg("y_score_dict"), py::arg("nrow"), py::arg("ncol"), py::arg("i"),
            py::arg("pct_bins"), py::arg("fontdicts"),
            br::Roles{"y_true: target", "y_score_dict: mapping", "nrow: count", "ncol: count",
                      "i: number [0,inf)", "pct_bins: count", "fontdicts: mapping"},
            "Metrics and the three panels of one dataset's comparison row.");
  // The display flag is called to_show here but toplot in evaluate_distribution. Both names are
  // keywords that callers may use, and both end up as the to_show argument of finish_grid.
  def_wrapped(m, "comparison_performance", &comparison_performance, py::arg("datasets"),
              py::arg_v("pct_bins", py::int_(10)), py::arg_v("square_figsize", py::int_(5)),
              py::arg_v("fontdicts", sub), py::arg_v("to_show", py::bool_(true)),
              py::arg_v("save_path", py::none()),
              br::Roles{"datasets: mapping", "pct_bins: count", "square_figsize: number (0,inf)",
                        "fontdicts: mapping", "to_show: flag", "save_path: path or object write"},
              R"doc(Comparison grid of several scores on several datasets.

One figure with a row per dataset (ROC curves, percentile and cumulative
percentile charts of all the scores), and the comparison table.

Parameters
----------
datasets : dict of str to dict
    Dataset name to ``{"y_true": ..., "y_score_dict": {model: score}}``:
    a 0/1 target (1 = bad) and the scores by model name.
pct_bins : int, default 10
    Bins of the percentile tables.
square_figsize : float, default 5
    Size of one panel in inches.
fontdicts : dict, default fontdicts["sub"]
    Font sizes and weights under ``suptitle``, ``subtitle``, ``axislabel``
    and ``legend``; the default is the module's ``fontdicts["sub"]`` preset
    itself.
to_show : bool, default True
    Show the figure.
save_path : str or None, default None
    File to save the figure to; nothing is saved when None or empty.

Returns
-------
pandas.DataFrame
    One row per dataset and model, columns ``model``, ``KS``, ``AUC``,
    ``Btm<k>%_TargetRate``, ``Top<k>%_TargetRate`` (k the bin width in
    percent; ``Btmnan%_TargetRate`` / ``Topnan%_TargetRate`` for a score
    without finite pairs), ``N``, ``avgTrue`` and ``dataset``.

Raises
------
ValueError
    A target other than 0/1 in a dataset.
TypeError
    `pct_bins` is not a number; the message names ``pct_bins``.

Notes
-----
Side effects: draws one figure with matplotlib, saves it to `save_path`
when one is given (tight bounding box, overwriting that file), shows it
when asked, then closes every open figure (``plt.close("all")``), also
figures the caller had open; a failure part-way closes the figure the
call opened.
)doc");
}

}  // namespace orvane::score_curves::grid
