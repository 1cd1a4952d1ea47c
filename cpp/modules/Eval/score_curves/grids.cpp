// evaluate_performance: the grid of one score on several datasets (ROC,
// density, percentile and gain panels per dataset, and the performance
// summary table). The metrics are computed as jobs of the core pool
// (grid_jobs.cpp) while the rows are drawn in order; each panel waits for the
// results it draws, and an error of a job is raised there. A failure part-way
// closes the figure the call opened.
#include "bin_table.hpp"
#include "grid.hpp"

#include <algorithm>
#include <string>

namespace orvane::score_curves {

namespace grid {

OwnFunctions own_functions() {
  OwnFunctions own;
  own.roc_summary = is_own("summarize_roc");
  own.roc = own.roc_summary && is_own("calc_roc");
  own.equid_pct = is_own("calc_equid_pct");
  own.resturct = is_own("resturct_gains");
  return own;
}

}  // namespace grid

namespace {

using namespace grid;

// What every row of a grid reads: the grid's arguments, and which of the
// module's functions are its own (read once, when the call starts).
struct RowSettings {
  GridSettings jobs;  // the part the metric jobs read too
  py::object dist_bins, fontdicts;
  OwnFunctions own;
};

// One dataset's row: its prepared pairs, the grid's jobs that compute its
// metrics (none: they are computed here, one after the other), and where it
// draws: the panels the grid made beforehand, or the row's place in the
// current figure.
struct Row {
  // a row of the grid (row `index` of its jobs and panels)
  Row(Prepared& d, GridJobs& j, std::size_t k, const std::vector<py::object>& a)
      : data(d), jobs(&j), index(k), axes(&a) {}
  // a row drawn alone at row i of an nrow x ncol grid
  Row(Prepared& d, py::object r, py::object c, py::object k)
      : data(d), nrow(std::move(r)), ncol(std::move(c)), i(std::move(k)) {}

  Prepared& data;
  GridJobs* jobs = nullptr;
  std::size_t index = 0;
  const std::vector<py::object>* axes = nullptr;
  py::object nrow, ncol, i;
  bool computed() const { return jobs && !data.degenerate; }
  py::object ax(std::size_t k) const {
    if (axes && !axes->empty()) return (*axes)[k - 1];
    return panel(py::none(), nrow, ncol, pos(i, ncol, k));
  }
};

// The tables a row's percentile and gain panels and its summary read.
struct RowTables {
  py::object roc, roc_s, panel, pct_s, desc;
};

// Gains_Desk's get_gains_table, taken by package path on every row, as
// Gains_Desk may be reloaded (an ImportError is raised here whatever the path).
py::object gains_function() {
  return orvane::bridge::import_module(kGainsModule).attr("get_gains_table");
}

// The percentile panel's table on the gains path: the gains bins in place of
// the percentile bins, each drawn at the cumulative share of rows it ends at
// (so the percentile table, whose labels would only have renamed the rows, is
// not needed). Read directly where resturct_gains is the module's own and
// the table has get_gains_table's form, else through resturct_gains.
py::object gains_panel_table(py::handle gains, const OwnFunctions& own) {
  py::object table;
  if (own.resturct) table = resturct_gains_direct(gains, true);
  if (!table || table.is_none()) {
    table = call("resturct_gains", gains);
    table.attr("__setitem__")("thresholds", table["proportion"].attr("cumsum")() * py::int_(100));
  }
  return table;
}

// The row's tables from the grid's jobs, each waited for where it is read.
RowTables tables_from_jobs(const RowSettings& st, Row& row) {
  Prepared& p = row.data;
  RowTables t;
  row.jobs->wait(row.index, GridJobs::kRoc);
  take_roc(p);
  py::object gains = py::none();
  if (st.jobs.use_gains) {
    row.jobs->wait_gains();
    gains = p.gains;
  }
  t.roc = p.roc;
  t.roc_s = p.roc_s;
  row.jobs->wait(row.index, GridJobs::kPct);
  take_pct(p);
  t.panel = gains.is_none() ? p.asc : gains_panel_table(gains, st.own);
  t.pct_s = call("summarize_pct", t.panel, "ascending"_a = true);
  t.desc = p.desc;
  return t;
}

// The row's tables computed here, the module's functions called in turn. A
// degenerate row still takes its ROC and ascending percentile summaries: the
// latter names its rate columns.
RowTables tables_here(const RowSettings& st, const Row& row, py::handle get_gains_table) {
  const Prepared& p = row.data;
  const GridSettings& g = st.jobs;
  RowTables t;
  py::object gains = py::none();
  if (g.use_gains && !p.degenerate)
    gains = gains_of(get_gains_table, p.yt, p.ys, g.pct_bins, g.equal_freq, g.pct_bin_edges);
  t.roc = call("calc_roc", p.yt, p.ys);
  t.roc_s = call("summarize_roc", t.roc);
  t.panel = gains.is_none() ? percentile_table(p.yt, p.ys, g.pct_bins, g.pct_bin_edges, true)
                            : gains_panel_table(gains, st.own);
  t.pct_s = call("summarize_pct", t.panel, "ascending"_a = true);
  if (!p.degenerate) t.desc = percentile_table(p.yt, p.ys, g.pct_bins, g.pct_bin_edges, false);
  return t;
}

// The ROC panel of a row whose metrics the grid's jobs compute. The job's
// summary is summarize_roc's own (the module's function is called once per
// table where a replacement may count its calls).
void roc_panel(const RowSettings& st, Row& row) {
  row.jobs->wait(row.index, GridJobs::kRoc);
  take_roc(row.data);
  single_roc_axes(row.data.roc, row.ax(1), st.fontdicts,
                  st.own.roc_summary ? py::handle(row.data.roc_s) : py::handle());
}

// The density panel of a row whose curves the grid's jobs compute.
void density_panel(const RowSettings& st, Row& row) {
  row.jobs->wait(row.index, GridJobs::kCurves);
  draw_density_panel(row.data.density, st.dist_bins, row.ax(2), st.fontdicts);
}

// A row's metrics, the panels not drawn yet (the ROC and density panels of a
// row without jobs; the percentile and gain panels) and its summary. A
// dataset without pairs names its rate columns after its own (missing)
// interval, "Btmnan%_TargetRate", as the summary of an empty table does.
py::object row_summary(const RowSettings& st, Row& row, py::handle get_gains_table) {
  const bool computed = row.computed();
  const RowTables t = computed ? tables_from_jobs(st, row) : tables_here(st, row, get_gains_table);
  const py::object interval = t.pct_s["pct_interval"];
  if (row.data.degenerate) return nan_row(interval);
  const Prepared& p = row.data;
  if (!computed) {
    single_roc_axes(t.roc, row.ax(1), st.fontdicts);
    single_kde_axes(p.yt, p.ys, st.dist_bins, row.ax(2), st.fontdicts);
  }
  single_pct_axes(t.panel, row.ax(3), st.fontdicts);
  single_gain_axes(t.desc, row.ax(4), st.fontdicts);
  py::dict r;
  r["N"] = py::int_(p.n);
  // the density panel's means, when the grid took them, are these
  if (computed) row.jobs->wait(row.index, GridJobs::kCurves);  // it may take the means
  r["avgTrue"] = computed ? mean_true(p.density) : br::numpy().attr("mean")(p.yt);
  r["avgScore"] = computed ? mean_score(p.density) : br::numpy().attr("mean")(p.ys);
  r["KS"] = t.roc_s["ks"];
  r["AUC"] = t.roc_s["auc"];
  r[rate_name("Btm", interval)] = t.pct_s["pct_btm_avgTrue"];
  r[rate_name("Top", interval)] = t.pct_s["pct_top_avgTrue"];
  return r;
}

// One dataset's metrics and grid row, drawn at row i of an nrow x ncol grid
// of the current figure.
py::object evaluate_one(py::object y_true, py::object y_score, py::object nrow, py::object ncol,
                        py::object i, py::object dist_bins, py::object pct_bins,
                        py::object fontdicts, py::object gains_table, py::object equal_freq,
                        py::object pct_bin_edges) {
  check_count_arg("dist_bins", dist_bins);
  check_count_arg("pct_bins", pct_bins);
  // one row of a grid on pyplot's current figure (taken again when the grid holds it)
  bridge::Turn turn;
  const OwnFunctions own = own_functions();
  py::object get_gains_table = gains_function();
  Prepared data = prepare_pairs(y_true, y_score);
  const RowSettings st{GridSettings{pct_bins, pct_bin_edges, equal_freq, truthy(gains_table)},
                       dist_bins, fontdicts, own};
  Row row(data, nrow, ncol, i);
  return row_summary(st, row, get_gains_table);
}

// Every drawn row's four panels, made while the metrics are computed, in the
// order the rows would make them (a degenerate row stays blank).
std::vector<std::vector<py::object>> make_axes(py::handle fig,
                                               const std::vector<Prepared>& prepared,
                                               std::size_t ncol) {
  const std::size_t nrow = prepared.size();
  std::vector<std::vector<py::object>> axes(nrow);
  py::int_ nrow_obj(nrow), ncol_obj(ncol);
  for (std::size_t i = 0; i < nrow; ++i)
    if (!prepared[i].degenerate)
      for (std::size_t k = 1; k <= ncol; ++k)
        axes[i].push_back(panel(fig, nrow_obj, ncol_obj, i * ncol + k));
  return axes;
}

// What is drawn of a row whose metrics the grid's jobs compute: its ROC
// panel, its density panel, or the rest (percentile and gain panels and the
// row's figures). A row without jobs is done whole by kRest.
enum class RowPart { kRocPanel, kDensityPanel, kRest };

// The rows' summaries, the panels drawn as their results arrive: each on its
// own axes, so the order of drawing leaves the figure as it is. Of the parts
// whose results are in, the first in row order goes next; when none is, the
// first part left is waited for. A degenerate row (no panels, no jobs) is
// done whole at its turn.
std::vector<py::object> draw_rows(const RowSettings& st, std::vector<Prepared>& prepared,
                                  GridJobs& jobs, std::vector<std::vector<py::object>>& axes) {
  const std::size_t nrow = prepared.size();
  struct Part {
    std::size_t row;
    RowPart what;
  };
  std::vector<Part> left;
  for (std::size_t i = 0; i < nrow; ++i) {
    if (!prepared[i].degenerate) {
      left.push_back({i, RowPart::kRocPanel});
      left.push_back({i, RowPart::kDensityPanel});
    }
    left.push_back({i, RowPart::kRest});
  }
  auto ready = [&](const Part& p) {
    if (prepared[p.row].degenerate) return true;
    switch (p.what) {
      case RowPart::kRocPanel:
        return jobs.done(p.row, GridJobs::kRoc);
      case RowPart::kDensityPanel:
        return jobs.done(p.row, GridJobs::kCurves);
      default:
        return jobs.done(p.row, GridJobs::kRoc) && jobs.done(p.row, GridJobs::kPct) &&
               jobs.done(p.row, GridJobs::kCurves) && (!st.jobs.use_gains || jobs.gains_done());
    }
  };
  std::vector<py::object> row_of(nrow);
  while (!left.empty()) {
    auto next = std::find_if(left.begin(), left.end(), ready);
    if (next == left.end()) next = left.begin();
    const Part p = *next;
    left.erase(next);
    Row row(prepared[p.row], jobs, p.row, axes[p.row]);
    switch (p.what) {
      case RowPart::kRocPanel:
        roc_panel(st, row);
        break;
      case RowPart::kDensityPanel:
        density_panel(st, row);
        break;
      default:
        row_of[p.row] = row_summary(st, row, gains_function());
    }
  }
  return row_of;
}

py::object evaluate_performance(py::object datasets, py::object dist_bins, py::object pct_bins,
                                py::object square_figsize, py::object fontdicts, py::object to_show,
                                py::object save_path, py::object gains_table, py::object equal_freq,
                                py::object pct_bin_edges) {
  check_count_arg("dist_bins", dist_bins);
  check_count_arg("pct_bins", pct_bins);
  if (!pct_bin_edges.is_none()) pct_bin_edges = py::list(pct_bin_edges);
  py::list names = keys_of(datasets);
  {
    // every dataset read as canonical data, refused before any drawing
    py::dict canon;
    for (py::handle name : names) canon[name] = canonical_dataset(datasets[name]);
    datasets = canon;
  }
  // a dataset of at most one row (or no dataset at all) gives the empty table
  for (py::handle name : names)
    if (py::len(datasets[name]["y_true"]) <= 1) return br::pandas().attr("DataFrame")();
  if (names.empty()) return br::pandas().attr("DataFrame")();
  const std::size_t nrow = names.size(), ncol = 4;
  bridge::Turn turn;  // the turn is ours from the figure to its file
  chart::FigureGuard guard;
  py::object fig = open_grid(guard, nrow, ncol, square_figsize);
  grid_title(fig,
             nrow > 1 ? fmt("Model Evaluation (Row Dataset: {0})", joined(", ", names))
                      : py::str("Model Evaluation"),
             fontdicts);
  const RowSettings st{GridSettings{pct_bins, pct_bin_edges, equal_freq, truthy(gains_table)},
                       dist_bins, fontdicts, own_functions()};
  std::vector<Prepared> prepared(nrow);  // before the jobs, which use it until they end
  py::dict rows;
  {
    GridJobs jobs(prepared, st.jobs);
    // a dataset's jobs start once its finite pairs are taken, beside the
    // preparing of the next
    for (std::size_t i = 0; i < nrow; ++i) {
      py::object d = datasets[names[i]];
      prepared[i] = prepare(d["y_true"], d["y_score"], dist_bins, pct_bins, pct_bin_edges,
                            st.jobs.use_gains, st.own);
      jobs.post_row(i);
    }
    jobs.post_gains();
    std::vector<std::vector<py::object>> axes = make_axes(fig, prepared, ncol);
    std::vector<py::object> row_of = draw_rows(st, prepared, jobs, axes);
    for (std::size_t i = 0; i < nrow; ++i) rows[names[i]] = row_of[i];
  }
  py::object table = br::pandas()
                         .attr("DataFrame")
                         .attr("from_dict")(rows, "orient"_a = "index")
                         .attr("reset_index")();
  finish_grid(guard, fig, save_path, to_show, true);
  return table;
}

}  // namespace

void register_grids(py::module_& m) {
  py::object sub = preset("sub");
  def_plain(m, "resturct_gains", &resturct_gains, py::arg("gains_table"),
            br::Roles{"gains_table: frame"},
            R"doc(A gains table in the columns of the bin summary table.

Parameters
----------
gains_table : pandas.DataFrame
    A gains table from ``Orvane.Eval.Gains_Desk.get_gains_table``.

Returns
-------
pandas.DataFrame
    A new frame (the argument is left unchanged) with the columns
    ``thresholds`` (the bin number), ``min_score``, ``max_score``, ``n``,
    ``proportion``, ``avg_score``, ``avg_true``, ``sum_true``, ``lift``,
    ``capture_rate``, ``cumsum_true``, ``gain`` and ``cumavg_true``.

Raises
------
TypeError
    `gains_table` is not a DataFrame.
)doc");
  def_plain(m, "__evaluate_performance", &evaluate_one, py::arg("y_true"), py::arg("y_score"),
            py::arg("nrow"), py::arg("ncol"), py::arg("i"), py::arg("dist_bins"),
            py::arg("pct_bins"), py::arg("fontdicts"), py::arg_v("gains_table", py::bool_(true)),
            py::arg_v("equal_freq", py::bool_(true)), py::arg_v("pct_bin_edges", py::none()),
            br::Roles{"y_true: target", "y_score: numeric", "nrow: count", "ncol: count",
                      "i: number [0,inf)", "dist_bins: count max", "pct_bins: count",
                      "fontdicts: mapping", "gains_table: flag", "equal_freq: flag",
                      "pct_bin_edges: values number"},
            "Metrics and the four panels of one dataset's grid row; returns its summary row.");
  def_wrapped(m, "evaluate_performance", &evaluate_performance, py::arg("datasets"),
              py::arg_v("dist_bins", py::int_(20)), py::arg_v("pct_bins", py::int_(10)),
              py::arg_v("square_figsize", py::int_(5)), py::arg_v("fontdicts", sub),
              py::arg_v("to_show", py::bool_(true)), py::arg_v("save_path", py::none()),
              py::arg_v("gains_table", py::bool_(true)), py::arg_v("equal_freq", py::bool_(true)),
              py::arg_v("pct_bin_edges", py::none()),
              br::Roles{"datasets: mapping", "dist_bins: count max", "pct_bins: count",
                        "square_figsize: number (0,inf)", "fontdicts: mapping", "to_show: flag",
                        "save_path: path or object write", "gains_table: flag", "equal_freq: flag",
                        "pct_bin_edges: values number"},
              R"doc(Evaluation grid of one score on several datasets.

One figure with a row of four panels per dataset (ROC curve with KS, score
density by class, percentile chart, gain curve), and the performance
summary table.

Parameters
----------
datasets : dict of str to dict
    Dataset name to ``{"y_true": ..., "y_score": ...}``: a 0/1 target
    (1 = bad) and a score of the same length.
dist_bins : int, default 20
    Histogram bins of the density panel.
pct_bins : int, default 10
    Bins of the percentile tables (and of the gains table).
square_figsize : float, default 5
    Size of one panel in inches (each cell is ``square_figsize + 1``).
fontdicts : dict, default fontdicts["sub"]
    Font sizes and weights under ``suptitle``, ``subtitle``, ``axislabel``
    and ``legend``; the default is the module's ``fontdicts["sub"]`` preset
    itself.
to_show : bool, default True
    Show the figure.
save_path : str or None, default None
    File to save the figure to; nothing is saved when None or empty.
gains_table : bool, default True
    Take the percentile panel and the two rate columns from the gains
    table of ``Orvane.Eval.Gains_Desk.get_gains_table`` instead of the
    equal-count percentile table.
equal_freq : bool, default True
    Passed to the gains table only: equal-frequency bins when True,
    equal-width when False.
pct_bin_edges : sequence of float or None, default None
    Fixed score edges; when given every percentile table is cut on them
    (`calc_fixed_pct`) and the gains table is binned on them.

Returns
-------
pandas.DataFrame
    One row per dataset, columns ``index`` (the dataset name), ``N``,
    ``avgTrue``, ``avgScore``, ``KS``, ``AUC``, ``Btm<k>%_TargetRate`` and
    ``Top<k>%_TargetRate``, where k is the bin width in percent
    (``Btm10%_TargetRate`` for 10 bins). A dataset without a finite pair
    gives a row of NaN (``N`` included) whose rate columns are named after
    its missing interval, ``Btmnan%_TargetRate`` and
    ``Topnan%_TargetRate``; the other rows are NaN in those columns and
    its row is NaN in theirs, and its grid row is left blank.

Raises
------
ValueError
    A target other than 0/1 (-1/1 included) in a dataset.
TypeError
    `dist_bins` or `pct_bins` is not a number (a text, None, an array);
    the message names the parameter.
ImportError
    ``Orvane.Eval.Gains_Desk`` cannot be imported.

Notes
-----
Side effects: draws one figure with matplotlib, saves it to `save_path`
when one is given (tight bounding box, overwriting that file), shows it
when asked, then closes every open figure (``plt.close("all")``), also
figures the caller had open; a failure part-way closes the figure the
call opened.

Examples
--------
>>> import numpy as np
>>> from Orvane.Eval.score_curves import evaluate_performance
>>> rng = np.random.default_rng(0)
>>> y = rng.integers(0, 2, 500)
>>> score = 0.4 * y + 0.6 * rng.random(500)
>>> datasets = {"train": {"y_true": y[:300], "y_score": score[:300]},
...             "test": {"y_true": y[300:], "y_score": score[300:]}}
>>> table = evaluate_performance(datasets, gains_table=False, to_show=False)
>>> list(table.columns)
['index', 'N', 'avgTrue', 'avgScore', 'KS', 'AUC', 'Btm10%_TargetRate', 'Top10%_TargetRate']
>>> table["index"].tolist(), table["N"].tolist()
(['train', 'test'], [300, 200])
>>> bool((table["AUC"] > 0.5).all())
True
)doc");
  grid::register_layout_grids(m);
}

}  // namespace orvane::score_curves
