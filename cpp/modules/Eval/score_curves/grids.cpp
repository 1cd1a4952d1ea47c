// evaluate_performance: the grid of one score on several datasets (ROC,
// density, percentile and gain panels per dataset, and the performance
// summary table). The metrics are computed as jobs of the core pool
// (grid_jobs.cpp) while the rows are drawn in order; each panel waits for the
// results it draws, and an error of a job is raised there. A failure part-way
// closes the figure the call opened.
#include "grid.hpp"

#include <string>

namespace orvane::score_curves {

namespace {

using namespace grid;

// What evaluate_row does of a row whose metrics the grid's jobs compute (the
// grid draws the panels as their results arrive): the ROC panel, the density
// panel, or the rest (percentile and gain panels and the row's figures). A
// row without jobs is done whole by kRest.
enum class RowPart { kRocPanel, kDensityPanel, kRest };

// One dataset's metrics and grid row; `pre` and `jobs` when the grid
// prepared the dataset (row `row` of the jobs).
py::object evaluate_row(py::object y_true, py::object y_score, py::object nrow, py::object ncol,
                        py::object i, py::object dist_bins, py::object pct_bins,
                        py::object fontdicts, py::object gains_table, py::object equal_freq,
                        py::object pct_bin_edges, Prepared* pre, GridJobs* jobs,
                        std::size_t row, const std::vector<py::object>* axes,
                        RowPart part = RowPart::kRest) {
  if (part == RowPart::kRocPanel) {
    jobs->wait(row, GridJobs::kRoc);
    take_roc(*pre);
    // the job's summary is summarize_roc's own (the module's function is
    // called once per table where a replacement may count its calls)
    single_roc_axes(pre->roc, (*axes)[0], fontdicts,
                    is_own("summarize_roc") ? py::handle(pre->roc_s) : py::handle());
    return py::none();
  }
  if (part == RowPart::kDensityPanel) {
    jobs->wait(row, GridJobs::kCurves);
    draw_density_panel(pre->density, dist_bins, (*axes)[1], fontdicts);
    return py::none();
  }
  // taken by package path on every step, as Gains_Desk may be reloaded
  py::object get_gains_table = py::module_::import(kGainsModule).attr("get_gains_table");
  Prepared own;
  if (!pre) {
    own = prepare_pairs(y_true, y_score);
    pre = &own;
  }
  py::object yt = pre->yt, ys = pre->ys;
  const std::size_t n = pre->n;
  const bool degenerate = pre->degenerate;
  const bool use_gains = truthy(gains_table);
  const bool computed = jobs && !degenerate;
  // the row's k-th panel: made beforehand by the grid, or here
  auto ax = [&](std::size_t k) -> py::object {
    if (axes && !axes->empty()) return (*axes)[k - 1];
    return panel(nrow, ncol, pos(i, ncol, k));
  };
  if (computed) {
    jobs->wait(row, GridJobs::kRoc);  // its summary is read below
    take_roc(*pre);
  }
  py::object gains = py::none();
  if (use_gains && !degenerate) {
    if (computed) {
      jobs->wait_gains();
      gains = pre->gains;
    } else {
      gains = gains_of(get_gains_table, yt, ys, pct_bins, equal_freq, pct_bin_edges);
    }
  }
  py::object roc = computed ? pre->roc : call("calc_roc", yt, ys);
  py::object roc_s = computed ? pre->roc_s : call("summarize_roc", roc);
  if (computed) {
    jobs->wait(row, GridJobs::kPct);
    take_pct(*pre);
  }
  py::object panel_table;
  if (!gains.is_none()) {
    // the gains bins in place of the percentile bins, each drawn at the
    // cumulative share of rows it ends at (so the percentile table, whose
    // labels would only have renamed the rows, is not needed)
    if (is_own("resturct_gains")) panel_table = resturct_gains_direct(gains, true);
    if (!panel_table || panel_table.is_none()) {
      panel_table = call("resturct_gains", gains);
      panel_table.attr("__setitem__")(
          "thresholds", panel_table["proportion"].attr("cumsum")() * py::int_(100));
    }
  } else {
    panel_table = computed ? pre->asc : percentile_table(yt, ys, pct_bins, pct_bin_edges, true);
  }
  py::object pct_s = call("summarize_pct", panel_table, "ascending"_a = true);
  // A dataset without pairs names its rate columns after its own (missing)
  // interval, "Btmnan%_TargetRate", as the summary of an empty table does.
  const py::object interval = pct_s["pct_interval"];
  if (degenerate) return nan_row(interval);
  py::object desc = computed ? pre->desc : percentile_table(yt, ys, pct_bins, pct_bin_edges, false);
  if (!computed) {
    single_roc_axes(roc, ax(1), fontdicts);
    single_kde_axes(yt, ys, dist_bins, ax(2), fontdicts);
  }
  single_pct_axes(panel_table, ax(3), fontdicts);
  single_gain_axes(desc, ax(4), fontdicts);
  py::dict r;
  r["N"] = py::int_(n);
  // the density panel's means, when the grid took them, are these
  if (computed) jobs->wait(row, GridJobs::kCurves);  // it may take the means
  r["avgTrue"] = computed ? mean_true(pre->density) : br::numpy().attr("mean")(yt);
  r["avgScore"] = computed ? mean_score(pre->density) : br::numpy().attr("mean")(ys);
  r["KS"] = roc_s["ks"];
  r["AUC"] = roc_s["auc"];
  r[rate_name("Btm", interval)] = pct_s["pct_btm_avgTrue"];
  r[rate_name("Top", interval)] = pct_s["pct_top_avgTrue"];
  return r;
}

py::object evaluate_one(py::object y_true, py::object y_score, py::object nrow, py::object ncol,
                        py::object i, py::object dist_bins, py::object pct_bins,
                        py::object fontdicts, py::object gains_table, py::object equal_freq,
                        py::object pct_bin_edges) {
  check_count_arg("dist_bins", dist_bins);
  check_count_arg("pct_bins", pct_bins);
  return evaluate_row(y_true, y_score, nrow, ncol, i, dist_bins, pct_bins, fontdicts, gains_table,
                      equal_freq, pct_bin_edges, nullptr, nullptr, 0, nullptr);
}

// Every drawn row's four panels, made while the metrics are computed, in the
// order the rows would make them (a degenerate row stays blank).
std::vector<std::vector<py::object>> make_axes(const std::vector<Prepared>& prepared,
                                               std::size_t ncol) {
  const std::size_t nrow = prepared.size();
  std::vector<std::vector<py::object>> axes(nrow);
  py::int_ nrow_obj(nrow), ncol_obj(ncol);
  for (std::size_t i = 0; i < nrow; ++i)
    if (!prepared[i].degenerate)
      for (std::size_t k = 1; k <= ncol; ++k)
        axes[i].push_back(panel(nrow_obj, ncol_obj, i * ncol + k));
  return axes;
}

// The grid's arguments the drawing of a row reads.
struct RowArgs {
  py::object datasets;
  py::list names;
  py::object dist_bins, pct_bins, fontdicts, gains_table, equal_freq, pct_bin_edges;
};

// The rows' summaries, the panels drawn as their results arrive: each on its
// own axes, so the order of drawing leaves the figure as it is. Of the parts
// whose results are in, the first in row order goes next; when none is, the
// first part left is waited for. A degenerate row (no panels, no jobs) is
// done whole at its turn.
std::vector<py::object> draw_rows(const RowArgs& a, std::vector<Prepared>& prepared,
                                  GridJobs& jobs, std::vector<std::vector<py::object>>& axes,
                                  std::size_t ncol) {
  const std::size_t nrow = prepared.size();
  const bool use_gains = truthy(a.gains_table);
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
               jobs.done(p.row, GridJobs::kCurves) && (!use_gains || jobs.gains_done());
    }
  };
  py::int_ nrow_obj(nrow), ncol_obj(ncol);
  std::vector<py::object> row_of(nrow);
  while (!left.empty()) {
    std::size_t next = 0;
    for (std::size_t k = 0; k < left.size(); ++k) {
      if (ready(left[k])) {
        next = k;
        break;
      }
    }
    const Part p = left[next];
    left.erase(left.begin() + static_cast<std::ptrdiff_t>(next));
    py::object d = a.datasets[a.names[p.row]];
    py::object r = evaluate_row(d["y_true"], d["y_score"], nrow_obj, ncol_obj, py::int_(p.row),
                                a.dist_bins, a.pct_bins, a.fontdicts, a.gains_table,
                                a.equal_freq, a.pct_bin_edges, &prepared[p.row], &jobs, p.row,
                                &axes[p.row], p.what);
    if (p.what == RowPart::kRest) row_of[p.row] = r;
  }
  return row_of;
}

py::object evaluate_performance(py::object datasets, py::object dist_bins, py::object pct_bins,
                                py::object square_figsize, py::object fontdicts,
                                py::object to_show, py::object save_path, py::object gains_table,
                                py::object equal_freq, py::object pct_bin_edges) {
  check_count_arg("dist_bins", dist_bins);
  check_count_arg("pct_bins", pct_bins);
  if (!pct_bin_edges.is_none()) pct_bin_edges = py::list(pct_bin_edges);
  py::list names = keys_of(datasets);
  // a dataset of at most one row (or no dataset at all) gives the empty table
  for (py::handle name : names)
    if (py::len(datasets[name]["y_true"]) <= 1) return br::pandas().attr("DataFrame")();
  if (names.empty()) return br::pandas().attr("DataFrame")();
  const std::size_t nrow = names.size(), ncol = 4;
  chart::FigureGuard guard;
  py::object fig = open_grid(guard, nrow, ncol, square_figsize);
  grid_title(fig,
             nrow > 1 ? fmt("Model Evaluation (Row Dataset: {0})", joined(", ", names))
                      : py::str("Model Evaluation"),
             fontdicts);
  const bool use_gains = truthy(gains_table);
  std::vector<Prepared> prepared(nrow);  // before the jobs, which use it until they end
  py::dict rows;
  {
    GridJobs jobs(prepared, GridSettings{pct_bins, pct_bin_edges, equal_freq, use_gains});
    // a dataset's jobs start once its finite pairs are taken, beside the
    // preparing of the next
    for (std::size_t i = 0; i < nrow; ++i) {
      py::object d = datasets[names[i]];
      prepared[i] = prepare(d["y_true"], d["y_score"], dist_bins, pct_bins, pct_bin_edges,
                            use_gains);
      jobs.post_row(i);
    }
    jobs.post_gains();
    std::vector<std::vector<py::object>> axes = make_axes(prepared, ncol);
    const RowArgs args{datasets,  names,      dist_bins,  pct_bins,
                       fontdicts, gains_table, equal_freq, pct_bin_edges};
    std::vector<py::object> row_of = draw_rows(args, prepared, jobs, axes, ncol);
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
)doc");
  def_plain(m, "__evaluate_performance", &evaluate_one, py::arg("y_true"), py::arg("y_score"),
            py::arg("nrow"), py::arg("ncol"), py::arg("i"), py::arg("dist_bins"),
            py::arg("pct_bins"), py::arg("fontdicts"), py::arg_v("gains_table", py::bool_(true)),
            py::arg_v("equal_freq", py::bool_(true)), py::arg_v("pct_bin_edges", py::none()),
            "Metrics and the four panels of one dataset's grid row; returns its summary row.");
  def_wrapped(m, "evaluate_performance", &evaluate_performance, py::arg("datasets"),
              py::arg_v("dist_bins", py::int_(20)), py::arg_v("pct_bins", py::int_(10)),
              py::arg_v("square_figsize", py::int_(5)), py::arg_v("fontdicts", sub),
              py::arg_v("to_show", py::bool_(true)), py::arg_v("save_path", py::none()),
              py::arg_v("gains_table", py::bool_(true)), py::arg_v("equal_freq", py::bool_(true)),
              py::arg_v("pct_bin_edges", py::none()),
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
