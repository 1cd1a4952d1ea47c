// Bin-table charts of score_curves: percentile, cumulative percentile and
// gain charts of percentile tables; distribution and cumulative distribution
// charts of equal-width tables, single, stacked by group or overlaid.
#include "charts.hpp"

#include "bridge/charts/chart_bars.hpp"

namespace orvane::score_curves {

namespace {

// x of each percentile row: the middle of its bin, (previous label + label) / 2.
py::object bin_middles(py::handle df) {
  // The thresholds are the upper edges of the bins and the first bin is taken to start at 0, so
  // labels 10, 20, 30 give points at 5, 15 and 25.
  py::object t = col_f64(df, "thresholds");
  const std::size_t n = py::len(t);
  std::vector<double> x(n);
  auto buf = py::array_t<double>::ensure(t);
  for (std::size_t k = 0; k < n; ++k) x[k] = ((k ? buf.data()[k - 1] : 0.0) + buf.data()[k]) / 2;
  return np_array_f64(std::move(x));
}

// Shared style of the percentile and gain lines. The label is what a later legend call picks up,
// so lines have to be drawn before the legend.
void line(py::handle ax, py::handle x, py::handle y, py::handle c, py::handle label) {
  ax.attr("plot")(x, y, "color"_a = c, "linewidth"_a = 2, "marker"_a = ".", "markersize"_a = 5,
                  "label"_a = label);
}

// The height is the last row's cumulative target rate, which covers all rows up to the end of the
// table. Reading position -1 needs at least one row, so callers check for an empty table first.
void random_line(py::handle ax, py::handle df) {
  ax.attr("axhline")(cell(df, "cumavg_true", -1), "linestyle"_a = "--",
                     "color"_a = colour("ClassicBlueRedGrey", 2), "linewidth"_a = 2,
                     "label"_a = "Random");
}

// ---------------------------------------------------------------- percentile

void pct_axes_base(py::handle ax, py::handle fd, const char* xlabel) {
  // The x range is pinned to 0..100 so that charts of different tables line up; the y range is
  // left to matplotlib because target rates can be very small.
  ax.attr("set_xlim")(py::make_tuple(0, 100));
  ax.attr("set_xlabel")(xlabel, "fontdict"_a = fnt(fd, "axislabel"));
  ax.attr("set_ylabel")("Target rate", "fontdict"_a = fnt(fd, "axislabel"));
}

// The last table with rows of a mapping (None when there is none).
py::object last_table(py::handle dfs) {
  py::list names = keys_of(dfs);
  // Walks backwards with the index one above the element, so the unsigned counter stops at 0
  // without wrapping. With tables a (10 rows), b (10 rows) and c (empty), c is passed over and b
  // is returned.
  for (std::size_t i = names.size(); i > 0; --i) {
    py::object df = dfs[names[i - 1]];
    if (py::len(df) > 0) return df;
  }
  return py::none();
}

}  // namespace

void single_pct_axes(py::handle df, py::handle ax, py::handle fd) {
  // An empty table gets only a title. The return comes before anything that reads a last row or
  // asks for a summary, and also skips the axis labels and the legend.
  if (py::len(df) == 0) {
    subtitle(ax, py::str("Percentile Chart (No Data)"), fd);
    return;
  }
  pct_axes_base(ax, fd, "Percentile %");
  // Both lines share these x values, so score and target rate of a bin sit exactly above each
  // other and can be compared for calibration.
  py::object x = bin_middles(df);
  line(ax, x, df["avg_score"], colour("ClassicBlueRedGrey", 0), py::str("Score"));
  line(ax, x, df["avg_true"], colour("ClassicBlueRedGrey", 1), py::str("True"));
  random_line(ax, df);
  py::object s = call("summarize_pct", df);
  // Field {1} is used twice, once for the top and once for the bottom label. An interval of 10
  // with rates 0.253 and 0.012 reads "Top10%=25.30%  BTM10%=1.20%"; the % format multiplies by 100
  // itself, so the rates must be passed as fractions.
  subtitle(ax,
           fmt("Bins={0}  Top{1:.0f}%={2:.2%}  BTM{1:.0f}%={3:.2%}", s["pct_bins"],
               s["pct_interval"], s["pct_top_avgTrue"], s["pct_btm_avgTrue"]),
           fd);
  // Location 2 is matplotlib's upper left. The call comes last so that the reference line is
  // listed too.
  legend_at(ax, 2, fd);
}

// Several models: one target-rate line each (an empty table draws none); the
// reference line and the title describe the last model with rows.
void multi_pct_axes(py::handle dfs, py::handle ax, py::handle fd) {
  pct_axes_base(ax, fd, "Percentile %");
  py::list names = keys_of(dfs);
  for (std::size_t i = 0; i < names.size(); ++i) {
    py::object df = dfs[names[i]];
    // The index still advances past an empty table, so a model's colour depends on its place in
    // the mapping: if the second of three is empty, the third keeps colour 2 and matches its
    // colour in other charts of the same mapping.
    if (py::len(df) == 0) continue;
    line(ax, bin_middles(df), df["avg_true"], colour("SorvelDark", i), fmt("{0} True", names[i]));
  }
  py::object last = last_table(dfs);
  // When no table has rows there is neither a reference line nor a title, since both read a last
  // row; the axis labels stay.
  if (!last.is_none()) {
    random_line(ax, last);
    // The last row's running count and running target rate are the totals of that table: 12345
    // rows at 0.0312 read "N=12,345  True=3.12%".
    subtitle(
        ax, fmt("N={0:,}  True={1:.2%}", cell(last, "cumsum_n", -1), cell(last, "cumavg_true", -1)),
        fd);
  }
  legend_at(ax, 2, fd);
}

namespace {

// The cumulative counterpart of single_pct_axes, with the same bin middles and empty-table rule.
// It draws no reference line: the last point of the target-rate line already lies at the rate
// random_line would use.
void single_cumpct_axes(py::handle df, py::handle ax, py::handle fd) {
  if (py::len(df) == 0) {
    subtitle(ax, py::str("Percentile Chart (No Data)"), fd);
    return;
  }
  pct_axes_base(ax, fd, "Cumulative Percentile %");
  py::object x = bin_middles(df);
  line(ax, x, df["cumavg_score"], colour("ClassicBlueRedGrey", 0), py::str("Score"));
  line(ax, x, df["cumavg_true"], colour("ClassicBlueRedGrey", 1), py::str("True"));
  // The title still describes the single top and bottom bins, not the cumulative columns that are
  // plotted.
  py::object s = call("summarize_pct", df);
  // Set directly and not through subtitle() because this title uses the axis-label font of the
  // preset.
  ax.attr("set_title")(fmt("Bins={0}  Top{1:.0f}%={2:.2%}  Btm{1:.0f}%={3:.2%}", s["pct_bins"],
                           s["pct_interval"], s["pct_top_avgTrue"], s["pct_btm_avgTrue"]),
                       "fontdict"_a = fnt(fd, "axislabel"));
  legend_at(ax, 2, fd);
}

}  // namespace

// Follows multi_pct_axes with the cumulative column, including skipped empty tables and fixed
// colour places, but without the reference line.
void multi_cumpct_axes(py::handle dfs, py::handle ax, py::handle fd) {
  pct_axes_base(ax, fd, "Cumulative Percentile %");
  py::list names = keys_of(dfs);
  for (std::size_t i = 0; i < names.size(); ++i) {
    py::object df = dfs[names[i]];
    if (py::len(df) == 0) continue;
    line(ax, bin_middles(df), df["cumavg_true"], colour("SorvelDark", i),
         fmt("{0} True", names[i]));
  }
  // The rate in the title is the last cumulative value of the last table with rows, the same value
  // at which that table's line ends.
  py::object last = last_table(dfs);
  if (!last.is_none()) {
    subtitle(
        ax, fmt("N={0:,}  True={1:.2%}", cell(last, "cumsum_n", -1), cell(last, "cumavg_true", -1)),
        fd);
  }
  legend_at(ax, 2, fd);
}

namespace {

py::object pct_front(py::object pct_dfs, py::object square_figsize, py::object fontdicts,
                     py::object to_show, py::object save_path, bool cumulative) {
  // Checked before the chart is opened, so a wrong argument raises without leaving a figure
  // behind.
  require_frame_map("pct_dfs", pct_dfs);
  SingleChart c;
  // Both function pairs share the AxesFn signature, so the flag only has to pick the pair;
  // open_keyed then decides between one frame and several from the mapping.
  open_keyed(c, pct_dfs, square_figsize, fontdicts, "Score Percentile Curve",
             cumulative ? &single_cumpct_axes : &single_pct_axes,
             cumulative ? &multi_cumpct_axes : &multi_pct_axes);
  // The default order applies here: the figure is shown first and saved afterwards.
  finish_single(c, to_show, save_path);
  return py::none();
}

// The flag stays out of the Python signature: each public name has its own wrapper with the five
// parameters def_chart binds.
py::object plot_pct_curve(py::object pct_dfs, py::object square_figsize, py::object fontdicts,
                          py::object to_show, py::object save_path) {
  return pct_front(pct_dfs, square_figsize, fontdicts, to_show, save_path, false);
}

py::object plot_cumpct_curve(py::object pct_dfs, py::object square_figsize, py::object fontdicts,
                             py::object to_show, py::object save_path) {
  return pct_front(pct_dfs, square_figsize, fontdicts, to_show, save_path, true);
}

// ---------------------------------------------------------------- gain

void gain_axes_base(py::handle ax, py::handle fd) {
  // The two axes use different units: x is a percentage up to 100 while y is a share up to 1, so
  // the diagonal runs from (0, 0) to (100, 1).
  diagonal_axes(ax, fd, 100, "Percentile % (Score Descending)", "gain");
}

// The gain curve of a table: a copy in descending average score with the
// running shares of rows (x, in percent) and of targets (y), from (0, 0).
struct GainCurve {
  // x and y hold one more point than the table has rows, because of the added origin. The table is
  // kept with the curve since its row order decides which bin counts as top and which as bottom.
  py::object table, x, y;
};

GainCurve gain_curve(py::handle df) {
  GainCurve g;
  // Columns are assigned below, so the work is done on a copy and the caller's frame keeps its own
  // thresholds and row order.
  g.table = df.attr("copy")();
  py::object cols = g.table.attr("columns");
  auto has = [&](const char* c) { return py::bool_(cols.attr("__contains__")(c)).cast<bool>(); };
  // The curve is rebuilt only when all three source columns exist. Otherwise the table is used in
  // its given order and must already carry `thresholds` and `gain`.
  if (has("avg_score") && has("proportion") && has("capture_rate")) {
    // Sorting has to come before the running sums: they accumulate in row order, and the gain
    // curve must start with the highest-scoring bin.
    g.table = g.table.attr("sort_values")("avg_score", "ascending"_a = false);
    // Replaces the bin labels with the percentage of rows covered so far. Proportions 0.2, 0.3 and
    // 0.5 become 20, 50 and 100, which also handles bins of unequal size.
    g.table.attr("__setitem__")("thresholds",
                                g.table["proportion"].attr("cumsum")() * py::int_(100));
    // Capture rates 0.5, 0.3 and 0.2 become 0.5, 0.8 and 1.0: the share of all targets found by
    // going down to that bin.
    g.table.attr("__setitem__")("gain", g.table["capture_rate"].attr("cumsum")());
  }
  py::handle np = br::numpy();
  // Inserting 0 in front of both arrays makes the curve leave the origin, where the diagonal
  // starts as well. For a table without rows that single point is the whole curve.
  g.x = np.attr("insert")(col_f64(g.table, "thresholds"), 0, 0.0);
  g.y = np.attr("insert")(col_f64(g.table, "gain"), 0, 0.0);
  return g;
}

}  // namespace

void single_gain_axes(py::handle df, py::handle ax, py::handle fd) {
  gain_axes_base(ax, fd);
  GainCurve g = gain_curve(df);
  line(ax, g.x, g.y, colour("ClassicBlueRedGrey", 0), py::str("avgScore"));
  // Summarised from the sorted copy, not from the given frame, with the direction stated to match
  // its descending order.
  py::object s = call("summarize_pct", g.table, "ascending"_a = false);
  // Without rows there is no first or last cell to read, so both ends become NaN and the title
  // shows "nan%" instead of the chart failing.
  const bool rows = py::len(g.table) > 0;
  // After the descending sort, row 0 is the highest-scoring bin and row -1 the lowest. Unlike the
  // percentile charts, the title gives their shares of captured targets, not their target rates.
  py::object top = rows ? cell(g.table, "capture_rate", 0) : py_nan();
  py::object btm = rows ? cell(g.table, "capture_rate", -1) : py_nan();
  subtitle(ax,
           fmt("Bins={0}  Top{1:.0f}%={2:.2%}  BTM{1:.0f}%={3:.2%}", s["pct_bins"],
               s["pct_interval"], top, btm),
           fd);
}

namespace {

// Sets no title and no legend; plot_gain_curve adds the legend. Empty tables are not skipped as in
// the percentile charts, and such a table contributes just its point at the origin.
void multi_gain_axes(py::handle dfs, py::handle ax, py::handle fd) {
  gain_axes_base(ax, fd);
  py::list names = keys_of(dfs);
  for (std::size_t i = 0; i < names.size(); ++i) {
    GainCurve g = gain_curve(dfs[names[i]]);
    line(ax, g.x, g.y, colour("SorvelDark", i), fmt("{0} avgTrue", names[i]));
  }
}

py::object plot_gain_curve(py::object pct_dfs, py::object square_figsize, py::object fontdicts,
                           py::object to_show, py::object save_path) {
  require_frame_map("pct_dfs", pct_dfs);
  SingleChart c;
  open_keyed(c, pct_dfs, square_figsize, fontdicts, "Gain Curve", &single_gain_axes,
             &multi_gain_axes);
  // Neither gain axes function makes a legend, so it is added here for both cases, after the lines
  // exist and before the chart is finished and closed.
  legend_at(c.ax, 2, fontdicts);
  finish_single(c, to_show, save_path);
  return py::none();
}

// ---------------------------------------------------------------- distributions

void dist_axes_base(py::handle ax, py::handle fd, const char* ylabel) {
  ax.attr("set_xlabel")("Score", "fontdict"_a = fnt(fd, "axislabel"));
  ax.attr("set_ylabel")(ylabel, "fontdict"_a = fnt(fd, "axislabel"));
}

// Bars stand at 0, 1, 2 and so on, not at the score values; the thresholds appear only as tick
// labels.
py::object positions(std::size_t n) { return br::numpy().attr("arange")(n); }

// The twin axes of the target-rate lines, with its axis label.
py::object rate_twin(py::handle ax, py::handle fd) {
  // The twin shares the x axis but has its own y scale, so target rates and row shares do not
  // squeeze each other. Its artists have a legend of their own, separate from that of the bar
  // axes.
  py::object tw = ax.attr("twinx")();
  tw.attr("set_ylabel")("Target Rate", "fontdict"_a = fnt(fd, "axislabel"));
  return tw;
}

py::object dist_title(py::handle df) {
  // All three values come from the last row's cumulative columns, the totals of the table, so the
  // caller must make sure there is a row.
  return fmt("N={0:,}  True={1:.2%}  Score={2:.2%}", cell(df, "cumsum_n", -1),
             cell(df, "cumavg_true", -1), cell(df, "cumavg_score", -1));
}

// 1.1 x the largest non-missing value of a column (None when there is none).
py::object top_of(py::handle df, const char* col) {
  // pandas leaves missing values out of max(), and a column with nothing but NaN gives NaN, which
  // the finite check below turns into None. A maximum of 0.40 gives 0.44, a tenth of headroom
  // above the highest point.
  py::object m = df[py::str(col)].attr("max")();
  if (m.is_none()) return py::none();
  const double v = py::float_(m).cast<double>();
  // An infinite or NaN limit would be rejected by matplotlib, so callers get None and leave the
  // axis to scale itself.
  if (!std::isfinite(v)) return py::none();
  return py::float_(1.1 * v);
}

// Groups of a grouped table in order of first appearance.
py::list groups_in_order(py::handle df) {
  // pandas.unique does not sort, so the order of the rows decides which group lies at the bottom
  // of the stack and which colour its line gets.
  return py::list(br::pandas().attr("unique")(df["y_group"]));
}

// Bars of every group stacked per bin, each group a shade lighter, then the
// per-group lines on a twin axes. `cum` picks the cumulative columns.
void stacked(py::handle df, py::handle ax, py::handle fd, bool cum) {
  dist_axes_base(ax, fd, cum ? "Cumulative Percentile" : "Proportion");
  py::list groups = groups_in_order(df);
  const std::size_t G = groups.size();
  if (G == 0) return;  // no rows: nothing to stack
  // Thresholds repeat once per group in a grouped table: 2 groups over 10 bins are 20 rows but 10
  // ticks. Each group needs one row per tick, in tick order, because its values are matched to the
  // bars by position.
  py::object ticks = df["thresholds"].attr("drop_duplicates")().attr("tolist")();
  py::object x = positions(py::len(ticks));
  // Opacity falls by this step per group. With 4 groups it is 0.2, giving 1, 0.8, 0.6 and 0.4;
  // dividing by the number of groups keeps the last one above 0.2, so it stays visible.
  const double step = 0.8 / static_cast<double>(G);
  // Running top of the stack per bin, starting on the axis.
  py::object bottom = br::numpy().attr("zeros")(py::len(ticks));
  const char* bar_col = cum ? "cumsum_proportion" : "proportion";
  const char* line_col = cum ? "cumavg_true" : "avg_true";
  // Each group's rows, found once for its bars and its line: a mask over the
  // table's rows (a missing comparison result, from a nullable group column,
  // selects nothing, as it does in a .loc selection).
  py::object col_group = df["y_group"];
  // Plain arrays are selected by position with the masks below, so the index of the frame plays no
  // part.
  py::object bars = col_f64(df, bar_col), lines = col_f64(df, line_col);
  std::vector<py::object> rows_of(G);
  for (std::size_t i = 0; i < G; ++i) {
    rows_of[i] = col_group.attr("__eq__")(groups[i]).attr("to_numpy")("dtype"_a = "bool",
                                                                      "na_value"_a = false);
    py::object y = bars[rows_of[i]];
    // All groups share one colour and differ only in opacity, which is what makes the stack read
    // as shades.
    py::dict kw("label"_a = groups[i], "color"_a = colour("ClassicBlueRedGrey", 0),
                "alpha"_a = 1 - step * static_cast<double>(i));
    // Every group's bars would set the same tick labels again; each setting
    // rebuilds the axis' locator and formatter and relabels its ticks, so only
    // the last group's call sets them and the axis ends as it did before.
    if (i + 1 == G) kw["tick_label"] = ticks;
    // The sign of the width puts the bar on one side of its position: right of it for the
    // cumulative chart, left of it otherwise. The line offset further down has to follow the same
    // side.
    br::chart::bars(ax, x, y, cum ? 0.9 : -0.9, bottom, "edge", kw);
    // Must come after the bars are drawn, since the next group starts where this one ends: shares
    // 0.1 and then 0.2 in a bin put the third group's base at 0.3. The sum is a new array, so the
    // one already passed on is not changed.
    bottom = bottom + y;
  }
  // The bars' legend goes to the upper left and the lines' legend to the upper right (location 1),
  // so the two do not cover each other.
  legend_at(ax, 2, fd);
  py::object tw = rate_twin(ax, fd);
  py::object top = top_of(df, line_col);
  if (!top.is_none()) tw.attr("set_ylim")(py::make_tuple(0, top));
  // Moves the points by half a bin to lie over the bars: for position 3 the cumulative bar spans 3
  // to 3.9 and its point is at 3.5, while the other bar spans 2.1 to 3 with its point at 2.5.
  py::object xl = cum ? x + py::float_(0.5) : x - py::float_(0.5);
  for (std::size_t i = 0; i < G; ++i) {
    py::dict kw("color"_a = colour("ClassicGreyRed", i), "linewidth"_a = 2, "marker"_a = ".",
                "markersize"_a = 5, "label"_a = fmt("{0} True", groups[i]));
    // Only the cumulative lines fade along with their bars; the others are told apart by colour
    // alone.
    if (cum) kw["alpha"] = 1 - step * static_cast<double>(i);
    tw.attr("plot")(xl, lines[rows_of[i]], **kw);
  }
  legend_at(tw, 1, fd);
}

}  // namespace

void single_dist_axes(py::handle df, py::handle ax, py::handle fd) {
  dist_axes_base(ax, fd, "Proportion");
  py::object x = positions(py::len(df));
  // With edge alignment a negative width extends the bar to the left, so the tick with the bin's
  // threshold stands at its right edge, where the bin ends.
  ax.attr("bar")(x, df["proportion"], "width"_a = -0.9, "align"_a = "edge",
                 "tick_label"_a = df["thresholds"].attr("tolist")(),
                 "color"_a = colour("ClassicBlueRedGrey", 0), "alpha"_a = 0.8);
  py::object tw = rate_twin(ax, fd);
  // Set before the line is drawn. Giving a limit switches off autoscaling in matplotlib, so the
  // fresh twin axes keep their default upper limit of 1.
  tw.attr("set_ylim")("bottom"_a = 0);
  tw.attr("plot")(x - py::float_(0.5), df["avg_true"], "color"_a = colour("ClassicBlueRedGrey", 1),
                  "linewidth"_a = 2, "marker"_a = ".", "markersize"_a = 5, "label"_a = "True");
  // The reference line and the title both read the last row. An empty table still gets its axes,
  // labels and legend call.
  if (py::len(df) > 0) {
    // Drawn on the twin axes because it is a target rate; on the bar axes it would be read against
    // the row shares.
    random_line(tw, df);
    // Takes only the size from the preset's subtitle entry, where subtitle() uses the font of the
    // whole entry.
    ax.attr("set_title")(dist_title(df), "fontsize"_a = fnt(fd, "subtitle", "size"));
  }
  legend_at(tw, 2, fd);
}

// Fixes the flag so that the stacked chart fits the AxesFn signature; stack_cumdist_axes does the
// same for the cumulative columns.
void stack_dist_axes(py::handle df, py::handle ax, py::handle fd) { stacked(df, ax, fd, false); }

void single_cumdist_axes(py::handle df, py::handle ax, py::handle fd) {
  dist_axes_base(ax, fd, "Cumulative Percentile");
  py::object x = positions(py::len(df));
  // Bars extend to the right of their positions here, hence the points at +0.5 below, the reverse
  // of single_dist_axes.
  ax.attr("bar")(x, df["cumsum_proportion"], "align"_a = "edge", "width"_a = 0.9,
                 "tick_label"_a = df["thresholds"].attr("tolist")(),
                 "color"_a = colour("ClassicBlueRedGrey", 2), "alpha"_a = 0.8);
  py::object tw = rate_twin(ax, fd);
  // Without a finite maximum no limit is set and the twin axes scale themselves to the lines.
  py::object top = top_of(df, "cumavg_true");
  if (!top.is_none()) tw.attr("set_ylim")(py::make_tuple(0, top));
  py::object xl = x + py::float_(0.5);
  tw.attr("plot")(xl, df["cumavg_score"], "color"_a = colour("ClassicBlueRedGrey", 0),
                  "linewidth"_a = 2, "marker"_a = ".", "label"_a = "Score");
  tw.attr("plot")(xl, df["cumavg_true"], "color"_a = colour("ClassicBlueRedGrey", 1),
                  "linewidth"_a = 2, "marker"_a = ".", "label"_a = "True");
  if (py::len(df) > 0)
    ax.attr("set_title")(dist_title(df), "fontsize"_a = fnt(fd, "subtitle", "size"));
  legend_at(tw, 2, fd);
}

void stack_cumdist_axes(py::handle df, py::handle ax, py::handle fd) { stacked(df, ax, fd, true); }

namespace {

// Several tables overlaid: bars at the same positions, one line each.
void multi_dist(py::handle dfs, py::handle ax, py::handle fd, bool cum) {
  dist_axes_base(ax, fd, cum ? "Cumulative Percentile" : "Proportion");
  py::list names = keys_of(dfs);
  const char* bar_col = cum ? "cumsum_proportion" : "proportion";
  // After the loop this holds the positions of the last table, and the cumulative lines are all
  // drawn against it, so in that mode the tables need equal numbers of rows. The empty start value
  // covers a mapping without tables.
  py::object last_x = positions(0);
  for (std::size_t i = 0; i < names.size(); ++i) {
    py::object df = dfs[names[i]];
    last_x = positions(py::len(df));
    // Half opacity lets the bars of earlier tables show through later ones at the same position.
    // Each table sets the tick labels again, so the labels of the last one remain.
    ax.attr("bar")(last_x, df[py::str(bar_col)], "align"_a = "edge",
                   "tick_label"_a = df["thresholds"].attr("tolist")(),
                   "color"_a = colour("SorvelDark", i), "width"_a = 0.7, "alpha"_a = 0.5);
  }
  py::object tw = rate_twin(ax, fd);
  for (std::size_t i = 0; i < names.size(); ++i) {
    py::object df = dfs[names[i]];
    if (cum) {
      tw.attr("plot")(last_x + py::float_(0.5), df["cumavg_true"],
                      "color"_a = colour("SorvelDark", i), "linewidth"_a = 2, "marker"_a = ".",
                      "label"_a = fmt("{0} True", names[i]));
    } else {
      // Each line uses the positions of its own table, so tables with different numbers of bins
      // can be overlaid in this mode.
      tw.attr("plot")(positions(py::len(df)) + py::float_(0.5), df["avg_true"],
                      "color"_a = colour("SorvelDark", i), "linewidth"_a = 2,
                      "label"_a = fmt("{0}", names[i]));
    }
  }
  // Testing for an empty mapping first keeps size() - 1 from wrapping around. The line describes
  // the last table only: if that one has no rows none is drawn, whereas last_table in the
  // percentile charts would go back to an earlier one.
  if (!cum && !names.empty() && py::len(dfs[names[names.size() - 1]]) > 0)
    random_line(tw, dfs[names[names.size() - 1]]);
  legend_at(tw, 2, fd);
}

py::object dist_front(py::object dist_dfs, py::object square_figsize, py::object fontdicts,
                      py::object to_show, py::object save_path, bool cum) {
  require_frame_map("dist_dfs", dist_dfs);
  SingleChart c;
  // Opens the axes without drawing, because the choice below has a third case, the grouped table,
  // which open_keyed's pair of functions does not cover.
  open_titled(c, square_figsize,
              cum ? "Score Cumulative Distribution Curve" : "Score Distribution Curve", fontdicts);
  py::list names = keys_of(dist_dfs);
  // An empty mapping also takes the other branch, where the loops do nothing and only the labelled
  // axes appear.
  if (names.size() == 1) {
    py::object df = dist_dfs[names[0]];
    // A `y_group` column turns a single table into a stacked chart. With several tables the column
    // is not looked at and all rows are drawn as bins.
    const bool grouped = py::bool_(df.attr("columns").attr("__contains__")("y_group")).cast<bool>();
    if (grouped) stacked(df, c.ax, fontdicts, cum);
    else if (cum) single_cumdist_axes(df, c.ax, fontdicts);
    else single_dist_axes(df, c.ax, fontdicts);
  } else {
    multi_dist(dist_dfs, c.ax, fontdicts, cum);
  }
  // Distribution charts are saved before they are shown, the opposite of the percentile and gain
  // charts; the docstrings promise each order.
  finish_single(c, to_show, save_path, chart::ShowSave::kSaveThenShow);
  return py::none();
}

py::object plot_dist_curve(py::object dist_dfs, py::object square_figsize, py::object fontdicts,
                           py::object to_show, py::object save_path) {
  return dist_front(dist_dfs, square_figsize, fontdicts, to_show, save_path, false);
}

py::object plot_cumdist_curve(py::object dist_dfs, py::object square_figsize, py::object fontdicts,
                              py::object to_show, py::object save_path) {
  return dist_front(dist_dfs, square_figsize, fontdicts, to_show, save_path, true);
}

}  // namespace

// Each chart family is bound in the same pattern: the axes base, the single and multi axes
// functions, then the public front end. The bound names are what Python callers use, so renaming
// one changes the module's interface.
void register_bin_charts(py::module_& m) {
  // The lambda fixes the axis label, leaving Python with just the axes and the font preset.
  def_plain(
      m, "__plot_pct_axes_base",
      [](py::object ax, py::object fd) { pct_axes_base(ax, fd, "Percentile %"); }, py::arg("ax"),
      py::arg("fontdicts"), "Percentile axis 0..100 and axis labels.");
  def_axes(m, "__plot_single_pct_axes", &single_pct_axes, "pct_df",
           "Average score and target rate per percentile bin with the overall-rate line.");
  def_axes(m, "__plot_multi_pct_axes", &multi_pct_axes, "pct_dfs",
           "Target rate per percentile bin of several models.");
  // Only the leading parameter is named here; def_chart appends the size, fonts, show flag and
  // save path with their defaults. The roles and the docstring have to stay in step with that
  // list.
  def_chart(m, "plot_pct_curve", &plot_pct_curve, std::tuple(py::arg("pct_dfs")),
            br::Roles{"pct_dfs: mapping", "square_figsize: number (0,inf)", "fontdicts: mapping",
                      "to_show: flag", "save_path: path or object write"},
            R"doc(Percentile chart of one or several percentile tables.

Draws one square figure with matplotlib.

Parameters
----------
pct_dfs : dict of str to pandas.DataFrame
    Tables from `calc_equid_pct` / `calc_fixed_pct` by name; one table shows
    average score and target rate per bin, several their target rates.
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
    `pct_dfs` is not a dict of DataFrames (naming it, or the entry that is not a frame).

Notes
-----
Side effects: the figure is shown when `to_show`, then saved to
`save_path` when one is given, then closed before returning; a file at
`save_path` is overwritten.
)doc");
  // Same base function as the plain percentile axes, bound a second time with the other x label.
  def_plain(
      m, "__plot_cumpct_axes_base",
      [](py::object ax, py::object fd) { pct_axes_base(ax, fd, "Cumulative Percentile %"); },
      py::arg("ax"), py::arg("fontdicts"), "Cumulative percentile axis and axis labels.");
  def_axes(m, "__plot_single_cumpct_axes", &single_cumpct_axes, "pct_df",
           "Cumulative average score and target rate per percentile bin.");
  def_axes(m, "__plot_multi_cumpct_axes", &multi_cumpct_axes, "pct_dfs",
           "Cumulative target rate per percentile bin of several models.");
  def_chart(m, "plot_cumpct_curve", &plot_cumpct_curve, std::tuple(py::arg("pct_dfs")),
            br::Roles{"pct_dfs: mapping", "square_figsize: number (0,inf)", "fontdicts: mapping",
                      "to_show: flag", "save_path: path or object write"},
            R"doc(Cumulative percentile chart of one or several percentile tables.

Draws one square figure with matplotlib.

Parameters
----------
pct_dfs : dict of str to pandas.DataFrame
    Tables from `calc_equid_pct` / `calc_fixed_pct` by name; cumulative
    target rate (and, for one table, cumulative average score) per bin.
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
    `pct_dfs` is not a dict of DataFrames (naming it, or the entry that is not a frame).

Notes
-----
Side effects: the figure is shown when `to_show`, then saved to
`save_path` when one is given, then closed before returning; a file at
`save_path` is overwritten.
)doc");
  def_plain(
      m, "__plot_gain_axes_base", [](py::object ax, py::object fd) { gain_axes_base(ax, fd); },
      py::arg("ax"), py::arg("fontdicts"), "Diagonal, limits and axis labels of the gain chart.");
  def_axes(m, "__plot_single_gain_axes", &single_gain_axes, "pct_df",
           "Gain curve of one table, bins in descending average score.");
  def_axes(m, "__plot_multi_gain_axes", &multi_gain_axes, "pct_dfs",
           "Gain curves of several tables.");
  def_chart(m, "plot_gain_curve", &plot_gain_curve, std::tuple(py::arg("pct_dfs")),
            br::Roles{"pct_dfs: mapping", "square_figsize: number (0,inf)", "fontdicts: mapping",
                      "to_show: flag", "save_path: path or object write"},
            R"doc(Gain chart of one or several percentile tables.

Draws one square figure with matplotlib.

Parameters
----------
pct_dfs : dict of str to pandas.DataFrame
    Tables from `calc_equid_pct` / `calc_fixed_pct` by name; each is drawn
    with its bins in descending average score.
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
    `pct_dfs` is not a dict of DataFrames (naming it, or the entry that is not a frame).

Notes
-----
Side effects: the figure is shown when `to_show`, then saved to
`save_path` when one is given, then closed before returning; a file at
`save_path` is overwritten.
)doc");
  def_plain(
      m, "__plot_dist_axes_base",
      [](py::object ax, py::object fd) { dist_axes_base(ax, fd, "Proportion"); }, py::arg("ax"),
      py::arg("fontdicts"), "Axis labels of the distribution chart.");
  def_axes(m, "__plot_single_dist_axes", &single_dist_axes, "dist_df",
           "Share of rows per equal-width bin with the bin target rate on a twin axis.");
  def_axes(m, "__plot_single_stack_dist_axes", &stack_dist_axes, "dist_df",
           "Shares of rows per bin stacked by group, with per-group target rates.");
  // A lambda without captures converts to the plain function pointer AxesFn, so the flag can be
  // fixed in its body; one that captured it would not convert.
  def_axes(
      m, "__plot_multi_dist_axes",
      [](py::handle d, py::handle ax, py::handle fd) { multi_dist(d, ax, fd, false); }, "dist_dfs",
      "Shares of rows per bin of several tables, overlaid.");
  // The Notes of this docstring put saving before showing, matching the order dist_front passes to
  // finish_single; change the two together.
  def_chart(m, "plot_dist_curve", &plot_dist_curve, std::tuple(py::arg("dist_dfs")),
            br::Roles{"dist_dfs: mapping", "square_figsize: number (0,inf)", "fontdicts: mapping",
                      "to_show: flag", "save_path: path or object write"},
            R"doc(Score distribution chart of one or several equal-width tables.

Draws one square figure with matplotlib.

Parameters
----------
dist_dfs : dict of str to pandas.DataFrame
    Tables from `calc_equid_dist` by name; one table shows the share of rows
    per bin with the target rate on a twin axis (stacked by group when it
    has a ``y_group`` column), several are overlaid.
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
    `dist_dfs` is not a dict of DataFrames (naming it, or the entry that is not a frame).

Notes
-----
Side effects: the figure is saved to `save_path` when one is given, then
shown when `to_show`, then closed before returning; a file at
`save_path` is overwritten.
)doc");
  def_plain(
      m, "__plot_cumdist_axes_base",
      [](py::object ax, py::object fd) { dist_axes_base(ax, fd, "Cumulative Percentile"); },
      py::arg("ax"), py::arg("fontdicts"), "Axis labels of the cumulative distribution chart.");
  def_axes(m, "__plot_single_cumdist_axes", &single_cumdist_axes, "dist_df",
           "Cumulative share of rows per bin with cumulative score and target rate.");
  def_axes(m, "__plot_single_stack_cumdist_axes", &stack_cumdist_axes, "dist_df",
           "Cumulative shares per bin stacked by group, with per-group cumulative target rates.");
  // The cumulative twin of the binding above, with the flag fixed to true in the same way.
  def_axes(
      m, "__plot_multi_cumdist_axes",
      [](py::handle d, py::handle ax, py::handle fd) { multi_dist(d, ax, fd, true); }, "dist_dfs",
      "Cumulative shares per bin of several tables, overlaid.");
  def_chart(m, "plot_cumdist_curve", &plot_cumdist_curve, std::tuple(py::arg("dist_dfs")),
            br::Roles{"dist_dfs: mapping", "square_figsize: number (0,inf)", "fontdicts: mapping",
                      "to_show: flag", "save_path: path or object write"},
            R"doc(Cumulative score distribution chart of one or several equal-width tables.

Draws one square figure with matplotlib.

Parameters
----------
dist_dfs : dict of str to pandas.DataFrame
    Tables from `calc_equid_dist` by name; cumulative shares per bin (stacked
    by group when a table has a ``y_group`` column), several overlaid.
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
    `dist_dfs` is not a dict of DataFrames (naming it, or the entry that is not a frame).

Notes
-----
Side effects: the figure is saved to `save_path` when one is given, then
shown when `to_show`, then closed before returning; a file at
`save_path` is overwritten.
)doc");
}

}  // namespace orvane::score_curves
