// PerformanceEvaluator: named datasets evaluated together through
// evaluate_performance, per target label, per segment and on benchmark edges.
#include "perf.hpp"

#include "core/forced_unwind.hpp"

namespace orvane::gains_desk {

namespace {

constexpr const char* kEvaluator = "PerformanceEvaluator";
constexpr const char* kNoEdges = "Cannot generate benchmark bin edges from benchmark_dataset.";

// The evaluator's settings as read at this call.
SummaryArgs settings_of(py::handle self) {
  SummaryArgs s;
  // The constructor writes its attributes from this same field table, so an attribute changed on
  // the evaluator between two calls takes effect at the next `evaluate`.
  for (const Field<SummaryArgs>& f : kSummaryFields) s.*f.member = self.attr(f.name);
  return s;
}

// Gives None without a benchmark, else a list of at least two edges. `evaluate` stores the result
// in its own copy of the settings, so the edges are worked out afresh at every call and never
// become an attribute of the evaluator.
py::object benchmark_edges(py::handle self, const SummaryArgs& s, py::handle benchmark) {
  if (benchmark.is_none()) return py::none();
  py::dict datasets = self.attr("datasets");
  py::object frame;
  if (py::isinstance<py::str>(benchmark)) {
    if (!datasets.contains(benchmark)) {
      bridge::raise_value_error("benchmark_dataset must be one of added datasets: " +
                                bridge::py_repr(py::list(datasets.attr("keys")())));
    }
    frame = datasets[benchmark];
  } else {
    frame = py::reinterpret_borrow<py::object>(benchmark);
  }
  // A frame given as the benchmark is held to the datasets' rules.
  if (py::isinstance(frame, bridge::pandas().attr("DataFrame"))) {
    // The one-entry list labels the frame "benchmark_dataset", so that a message about a missing
    // column can name the argument and not a dataset.
    require_sample_columns({{py::str("benchmark_dataset"), frame}}, s, false);
    check_binary_target(frame, s.tgt_name);
    // Only a score column can be checked at this point; a model's scores do not exist until
    // `score_of` runs below.
    if (!s.scr_name.is_none()) check_binnable_score(frame, s.scr_name, s.chi2_method);
  }
  py::dict cols;
  cols[s.tgt_name] = frame[s.tgt_name];
  // The score gets a fixed name whether it was read from a column or came from the model, so the
  // binning call below is the same for both. The new frame holds just the target and this score,
  // and the caller's frame gains no column here.
  cols["_benchmark_score"] = score_of(frame, s);
  py::dict kw;
  kw["data"] = bridge::pandas().attr("DataFrame")(cols);
  kw["score"] = "_benchmark_score";
  kw["dep"] = s.tgt_name;
  put_summary_binning(kw, s);  // the settings' bin count: no shared edges yet
  kw["return_edges"] = true;
  kw["ascending"] = true;
  // With `return_edges` set, the binning's result is indexed and its second item is taken as the
  // edges.
  py::object edges = module_attr("super_binning")(**kw)[py::int_(1)];
  // One bin needs two edges: [0.1, 0.5, 0.9] bounds two bins, while a single value bounds none and
  // could not be used to bin the datasets.
  if (edges.is_none() || py::len(edges) < 2) bridge::raise_value_error(kNoEdges);
  return py::list(edges);
}

// The arguments of one `evaluate` call, held as owned references. The order of the members
// matters, because the struct is filled by position where the method is bound.
struct EvalCall {
  py::object self, oot_grp_name, min_data_size, grp_colname, fig_save_path, rpt_save_path, to_show,
      display, gains_table, benchmark_dataset;
};

// One summary table for the given frames, which are either all the datasets together or the rows
// of a single segment. The figure path is a parameter of its own, and not read from `c`, because
// segments must pass None for it.
py::object evaluate_dict(const EvalCall& c, const SummaryArgs& s, const NamedFrames& frames,
                         py::handle save_path) {
  // `evaluate` has already checked the whole frames; this call checks exactly the rows about to be
  // scored, which may be one segment's.
  check_targets(frames, s);
  py::dict datasets = score_datasets(frames, s);
  if (py::len(datasets) == 0) return empty_result();
  py::dict kw = performance_kwargs(datasets, s, c.to_show, save_path, c.gains_table);
  // None when no benchmark was given; otherwise the same edges go into every call, so all datasets
  // and segments are cut at the same scores.
  kw["pct_bin_edges"] = s.bin_edges;
  py::object t = module_attr("evaluate_performance")(**kw);
  bool done = false;
  return extend_summary(t, frames, s, done);
}

// Follows the dict's insertion order, which becomes the order of the rows in the result. The
// entries are references to the added frames and not copies, so a column written to one of them
// shows in the caller's frame.
NamedFrames frames_of(py::handle self) {
  NamedFrames out;
  py::dict datasets = self.attr("datasets");
  for (auto item : datasets) {
    out.emplace_back(py::reinterpret_borrow<py::object>(item.first),
                     py::reinterpret_borrow<py::object>(item.second));
  }
  return out;
}

// Runs `evaluate_dict` once per dataset and segment, with one frame at a time, and stacks the
// tables. Two datasets with three large enough segments each give six tables. Benchmark edges in
// `s` are shared by all of them.
py::object evaluate_segments(const EvalCall& c, const SummaryArgs& s) {
  py::object grp_col = c.grp_colname.is_none() ? c.oot_grp_name : c.grp_colname;
  py::list parts;
  for (const auto& [name, frame] : frames_of(c.self)) {
    // A dataset may be added as None, and it has no columns to look at, so this test must come
    // before the next one.
    if (frame.is_none()) continue;
    if (!frame.attr("columns").attr("__contains__")(c.oot_grp_name).cast<bool>()) continue;
    for (Segment& seg : segments_of(frame, c.oot_grp_name, c.min_data_size)) {
      // No figure path is passed: each segment would write to the same file and replace the figure
      // before it.
      py::object t = evaluate_dict(c, s, {{name, take_rows(frame, seg.rows)}}, py::none());
      // A table without rows is left out before the segment column is set, so it adds nothing to
      // the stack.
      if (py::len(t) < 1) continue;
      bridge::set_column(t, grp_col, seg.value);
      parts.append(t);
    }
  }
  // pandas' `concat` raises on an empty list, which is what remains when no dataset holds the
  // segment column or no segment gives a table.
  if (py::len(parts) == 0) return empty_result();
  // Each small table numbers its rows from 0, so without `ignore_index` the stacked result would
  // repeat the same row labels.
  return bridge::pandas().attr("concat")(parts, py::arg("ignore_index") = true);
}

// Works in two layers. A list of targets sets each label on the evaluator in turn and calls
// `evaluate` again through Python; a single target goes on to the checks, the benchmark edges and
// the tables. Either way `output_table` runs once, on the final table.
py::object evaluate(const EvalCall& c) {
  py::handle bench = c.benchmark_dataset;
  // Comes before the test for datasets, so a benchmark of a wrong type is refused even on an
  // evaluator that holds none. Whether a name is known is tested later, in `benchmark_edges`.
  if (!bench.is_none() && !py::isinstance<py::str>(bench) &&
      !py::isinstance(bench, bridge::pandas().attr("DataFrame"))) {
    bridge::raise_arg_type("benchmark_dataset", "str, pandas.DataFrame or None", bench);
  }
  py::dict datasets = c.self.attr("datasets");
  // Returns before any output step: with no datasets nothing is displayed and no report is
  // written.
  if (py::len(datasets) == 0) return empty_result();
  SummaryArgs s = settings_of(c.self);
  // An incomplete score source gives an integer code and not a table, so callers must be ready for
  // both. It is tested ahead of the label loop, so several labels give one code and not one for
  // each.
  if (py::object code = missing_source_code(s); !code.is_none()) return code;
  if (py::isinstance<py::list>(s.tgt_name) || py::isinstance<py::tuple>(s.tgt_name)) {
    // Keeps the original object, list or tuple, so that the very same one is put back afterwards.
    py::object labels = s.tgt_name;
    py::list parts;
    try {
      // The loop runs over a new list, so a change to the caller's own list during the evaluation
      // does not disturb it.
      for (py::handle lab : py::list(labels)) {
        // The nested call reads its settings from the attributes, so this is how it learns its
        // label. Until the restore below, the evaluator shows a single target and not the list.
        py::setattr(c.self, "tgt_name", lab);
        // Arguments go by position and must keep the order of the `evaluate` parameters bound
        // below. The report path is None and display is false, so the partial tables are not
        // output one by one. Each label gets its own figure file: "fig.png" with label "bad"
        // becomes "fig_bad.png".
        py::object t = c.self.attr("evaluate")(
            c.oot_grp_name, c.min_data_size, c.grp_colname, suffixed_path(c.fig_save_path, lab),
            py::none(), c.to_show, false, c.gains_table, c.benchmark_dataset);
        // The call goes through a Python attribute and may return something other than a frame,
        // such as an integer code, so the type is tested before the length.
        if (py::isinstance(t, bridge::pandas().attr("DataFrame")) && py::len(t) >= 1) {
          t.attr("insert")(0, "tgt_name", lab);
          parts.append(t);
        }
      }
    } catch (orvane::core::ForcedUnwind&) {
      throw;  // the thread is being ended without the GIL: no Python call here
    } catch (...) {
      // Covers any other failure, Python errors included, so the evaluator does not stay on one
      // label. This handler has to come after the one above, since a catch-all placed first would
      // also take the forced unwind.
      py::setattr(c.self, "tgt_name", labels);
      throw;
    }
    // Restored before the output step, so a failed display or file write still leaves the
    // evaluator with its full list of labels.
    py::setattr(c.self, "tgt_name", labels);
    py::object out = py::len(parts) == 0
                         ? empty_result()
                         : bridge::pandas().attr("concat")(parts, py::arg("ignore_index") = true);
    output_table(out, c.display, c.rpt_save_path);
    return out;
  }
  // From here on there is a single target. The settings are tested now and not only when set,
  // because the attributes can be changed freely after construction.
  check_bin_counts(s);
  // Missing columns come first, since the checks that follow read those columns.
  require_sample_columns(frames_of(c.self), s, true);
  // A text target is refused before the benchmark frame is binned.
  check_targets(frames_of(c.self), s);
  check_score_source(frames_of(c.self), s, true);
  // Must come before the tables are built, as `evaluate_dict` reads the edges from `s`. Only this
  // local copy changes.
  s.bin_edges = benchmark_edges(c.self, s, c.benchmark_dataset);
  // The figure path is used only without segments; `evaluate_segments` passes none on.
  py::object out = c.oot_grp_name.is_none()
                       ? evaluate_dict(c, s, frames_of(c.self), c.fig_save_path)
                       : evaluate_segments(c, s);
  output_table(out, c.display, c.rpt_save_path);
  return out;
}

}  // namespace

// Builds the Python class. `__init__` stores the settings as attributes, `add_dataset` fills the
// dict, and `evaluate` reads both afresh, so the attributes are the only state kept between calls.
void def_evaluator(py::module_& m) {
  bridge::ClassBuilder cb(
      kEvaluator, kModuleName, py::tuple(),
      R"doc(Named datasets evaluated together: metrics, lifts, shifts and gains summaries of a score.

Holds the target name (or names), the score source (a score column, or
a fitted model with its feature columns) and the binning settings, as
attributes of the same names that `evaluate` reads again at every call.
Datasets are added by name with `add_dataset` and kept, by reference,
in the dict attribute ``datasets`` in insertion order.

Parameters
----------
tgt_name : str or list of str
    Target column (1 = bad, 0 = good); a list or tuple of target columns
    evaluates each label in turn and stacks the results.
scr_name : str or None, default None
    Score column of every dataset; takes precedence over the model.
model : object or None, default None
    Fitted classifier with ``predict_proba``, used when `scr_name` is
    None.
feature_cols : list of str or None, default None
    The model's feature columns, in the order the model expects.
dist_bins : int, default 20
    Bins of the score-distribution panel (a whole number, at least 1).
pct_bins : int, default 10
    Percentile bins of the bottom and top rates; bin count of the gains
    summaries and of the benchmark binning.
precision : int, default 5
    Decimal places of the bin edges.
min_bin_prop : float, default 0.05
    Smallest share of rows (0 to 1) a bin may hold.
include_missing : bool, default False
    Missing scores form a bin of their own.
equal_freq : bool, default True
    Equal-frequency (True) or equal-width (False) bins.
chi2_method : bool, default False
    Merge adjacent bins by chi-square tests.
init_equi_bins : int, default 1000
    Starting equal-frequency bins of the chi-square merging.
chi2_p : float, default 0.9
    Significance level of the chi-square merging.
tree_binning : bool, default False
    Decision-tree cut points.
random_state : int, default 42
    Seed of the decision tree.

Examples
--------
>>> import pandas as pd
>>> from Orvane.Eval.Gains_Desk import PerformanceEvaluator
>>> df = pd.DataFrame({
...     "score": [0.05, 0.10, 0.15, 0.20, 0.30, 0.40, 0.55, 0.70, 0.80, 0.90],
...     "bad": [0, 0, 0, 1, 0, 0, 1, 0, 1, 1]})
>>> ev = PerformanceEvaluator("bad", scr_name="score", pct_bins=2, dist_bins=5)
>>> ev = ev.add_dataset("train", df).add_dataset("oot", df.tail(8))
>>> result = ev.evaluate(display=False)
>>> result[["index", "N", "avgTrue", "KS", "AUC", "N_BINS"]]
   index   N  avgTrue        KS       AUC  N_BINS
0  train  10      0.4  0.583333  0.833333       2
1    oot   8      0.5  0.500000  0.750000       2
)doc");
  // The names must cover those in `kSummaryFields`, because the constructor looks up each field's
  // name among these arguments. A new setting therefore needs an entry in both places.
  std::vector<Param> init = {req("tgt_name"),
                             opt("scr_name", py::none()),
                             opt("model", py::none()),
                             opt("feature_cols", py::none()),
                             opt("dist_bins", py::int_(20)),
                             opt("pct_bins", py::int_(10)),
                             opt("precision", py::int_(5)),
                             opt("min_bin_prop", py::float_(0.05)),
                             opt("include_missing", py::bool_(false)),
                             opt("equal_freq", py::bool_(true)),
                             opt("chi2_method", py::bool_(false)),
                             opt("init_equi_bins", py::int_(1000)),
                             opt("chi2_p", py::float_(0.9)),
                             opt("tree_binning", py::bool_(false)),
                             opt("random_state", py::int_(42))};
  method_bound(
      cb, kEvaluator, "__init__", std::move(init),
      [](const Args& x) {
        py::object self = x["self"];
        for (const Field<SummaryArgs>& f : kSummaryFields) py::setattr(self, f.name, x[f.name]);
        // A new dict for each evaluator, so instances do not share datasets. Running `__init__`
        // again on the same object drops those already added.
        py::setattr(self, "datasets", py::dict());
        return py::none();
      },
      nullptr,
      // No frame is given here: the columns are read where a frame arrives
      // (add_dataset, and evaluate's benchmark_dataset).
      bridge::Roles{"tgt_name: text or values text", "scr_name: text",
                    "model: any (evaluate returns -3 without scr_name and feature_cols)",
                    "feature_cols: names or name", "dist_bins: count max", "pct_bins: count max",
                    "precision: number [0,inf)", "min_bin_prop: number [0,1]",
                    "include_missing: flag", "equal_freq: flag", "chi2_method: flag",
                    "init_equi_bins: count", "chi2_p: number [0,1]", "tree_binning: flag",
                    "random_state: seed"});
  method_bound(
      cb, kEvaluator, "add_dataset", {req("name"), req("data")},
      [](const Args& x) {
        py::object self = x["self"];
        // Runs before the assignment, so a refused value leaves the datasets as they were.
        bridge::arg_frame_or_none("data", x["data"]);
        // A Python dict keeps the place of a key it already holds: adding "train", "oot" and then
        // "train" again leaves "train" first, with the new frame.
        self.attr("datasets")[x["name"]] = x["data"];
        return self;
      },
      R"doc(Add (or replace) a named dataset; return the evaluator, so calls can be chained.

Parameters
----------
name : str
    Name of the dataset: its label in the result's "index" column. A
    name already present keeps its position and gets the new frame.
data : pandas.DataFrame or None
    The dataset, held by reference (not copied); None is skipped by
    `evaluate`.

Returns
-------
PerformanceEvaluator
    The evaluator itself.

Raises
------
TypeError
    When `data` is neither a DataFrame nor None.
)doc",
      bridge::Roles{"name: text", "data: frame keep numeric=self.scr_name target=self.tgt_name"});
  // The label loop in `evaluate` passes these nine by position, so a parameter inserted or moved
  // here must be changed there too.
  std::vector<Param> ev = {
      opt("oot_grp_name", py::none()),     opt("min_data_size", py::int_(100)),
      opt("grp_colname", py::none()),      opt("fig_save_path", py::none()),
      opt("rpt_save_path", py::none()),    opt("to_show", py::bool_(false)),
      opt("display", py::bool_(true)),     opt("gains_table", py::bool_(false)),
      opt("benchmark_dataset", py::none())};
  method_bound(
      cb, kEvaluator, "evaluate", std::move(ev),
      [](const Args& x) {
        // Filled by position in the order of `EvalCall`'s members. All of them are `py::object`,
        // so two swapped entries would still compile and silently trade their meaning.
        EvalCall c{x["self"],          x["oot_grp_name"],     x["min_data_size"], x["grp_colname"],
                   x["fig_save_path"], x["rpt_save_path"],    x["to_show"],       x["display"],
                   x["gains_table"],   x["benchmark_dataset"]};
        return evaluate(c);
      },
      R"doc(Performance summary table of the added datasets.

Every dataset is scored, `evaluate_performance` computes its metrics
(and draws the evaluation figure), and the table gains the lift, shift
and gains-summary columns. With `benchmark_dataset`, score edges are
computed once on that dataset and every dataset is binned on them.

Parameters
----------
oot_grp_name : str or None, default None
    Segment column: every dataset holding it is evaluated once per
    segment value (datasets without it are left out).
min_data_size : int, default 100
    Fewest rows a segment needs to be evaluated.
grp_colname : str or None, default None
    Name of the result column holding the segment value; None means
    `oot_grp_name`.
fig_save_path : str or None, default None
    File of the evaluation figure; used only without segments. With
    several target labels, "_<label>" is added before the extension.
rpt_save_path : str or None, default None
    CSV file the final table is written to (no row labels); None or ""
    writes nothing.
to_show : bool, default False
    Show each figure.
display : bool, default True
    Show the final table with IPython's ``display``.
gains_table : bool, default False
    Passed to `evaluate_performance`.
benchmark_dataset : str, pandas.DataFrame or None, default None
    None: each dataset is binned on its own. The name of an added
    dataset, or a frame: its score's edges (`pct_bins` bins) are used
    for every dataset.

Returns
-------
pandas.DataFrame or int
    - One row per dataset (insertion order) with the columns "index"
      (the dataset name), "N", "avgTrue", "avgScore", "KS", "AUC", the
      bottom and top target rates, their lifts ("Btm<n>%_Lift",
      "Top<n>%_Lift"), "AUC_Shift", "KS_Shift", then N_BUMP,
      MIN_RISK_DEP, MAX_RISK_DEP, KS_IN_GAINS, LIFT_IN_GAINS, IV and
      N_BINS. With several target labels a first column "tgt_name";
      with `oot_grp_name` a last column `grp_colname` (rows per dataset,
      segments in ascending order). Stacked results have a fresh row
      index.
    - An empty frame (no rows, no columns) when no dataset was added.
    - When the score source is incomplete, a code: -1 (no `scr_name`,
      `model` or `feature_cols`), -2 (no `model`), -3 (no
      `feature_cols`).

Raises
------
ValueError
    When a target column holds text ("Target column 'y' must hold 0/1
    numbers; found 'no', 'yes'") or a value other than 0, 1 or missing;
    when `dist_bins` or `pct_bins` is not a whole number of at least 1; when
    `benchmark_dataset` names no added dataset ("benchmark_dataset must
    be one of added datasets: [...]") or yields no edges ("Cannot
    generate benchmark bin edges from benchmark_dataset."); when the
    benchmark score holds -inf; and errors of the binning.
TypeError
    When `dist_bins` or `pct_bins` is not a number; when
    `benchmark_dataset` is neither a str, a DataFrame nor None.
KeyError
    When the target, score or a feature column is missing from a
    dataset or from the benchmark frame, naming the setting, the column
    and the frame ("scr_name 'score' is not a column of
    datasets['train']"), before anything is evaluated.
ImportError
    When `display` is True and IPython is not installed.

Notes
-----
Side effects: draws the evaluation figure(s), writes `fig_save_path` and
`rpt_save_path` when given, and closes every open matplotlib figure.
Without segments the gains summaries are built on the added frames
themselves: with `include_missing` True they gain (or have overwritten)
the columns ``_bin_num`` and ``_bin_range``, and ``_mdl_scr`` when the
model supplies the scores. With several labels, ``tgt_name`` is set to
each label in turn and restored afterwards (also on error).
)doc",
      bridge::Roles{"oot_grp_name: text or number", "min_data_size: number [0,inf)",
                    "grp_colname: text or number", "fig_save_path: path", "rpt_save_path: path",
                    "to_show: flag", "display: flag", "gains_table: flag",
                    "benchmark_dataset: frame numeric=self.scr_name target=self.tgt_name"});
  // Comes last, once all three methods have been bound on `cb`.
  cb.build_into(m);
}

}  // namespace orvane::gains_desk
