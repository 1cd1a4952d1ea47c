// Performance comparison of the base score and the challengers
// (model_perf_compare) and the score-by-flag table (cross_perf_eval), both
// through Gains_Desk's get_perf_summary.
//
// Each summary only reads the target, the score and the segment column, so the
// rows handed over carry those columns alone: the selection copies a few
// columns of the chosen rows instead of the whole frame per score.
#include "suite.hpp"

namespace orvane::review_suite {

namespace {

// Builds the column list for one score's row selection. With the default `c` of None the list is
// just the target and the score; a segment name is appended only when it is given, so None never
// becomes a column label.
py::list pair_columns(py::handle a, py::handle b, py::handle c = py::none()) {
  py::list l;
  l.append(a);
  l.append(b);
  if (!c.is_none()) l.append(c);
  return unique_names(l);
}

// Computes one mask of valid rows, narrows it for each score, and calls get_perf_summary once per
// score on the matching rows. The resulting tables are stacked and then put in a fixed order,
// columns first and rows second.
py::object model_perf_compare(py::object self, py::object data, py::object grp_name,
                              py::object dist_bins, py::object pct_bins, py::object min_data_size,
                              py::object sync_data_size) {
  br::arg_str_or_none("grp_name", grp_name);
  py::object dbins = arg_int_obj("dist_bins", dist_bins);
  py::object pbins = arg_int_obj("pct_bins", pct_bins);
  py::object mds = arg_int_obj("min_data_size", min_data_size);
  const bool sync = br::arg_bool(sync_data_size);

  py::object src = frame_arg(self, data);
  // Only a frame taken from the object goes through this door. The door is static, so it is built
  // once, on the first such call. The final 1 is the position of `src` in the list passed with it,
  // so the two must change together.
  if (data.is_none()) {
    static const br::Door own("Model_Review_Suite.model_perf_compare", {"self", "data", "grp_name"},
                              {py::object(), py::object(), py::object()},
                              br::Roles{kScoredFrameRole, "grp_name: group in data"});
    src = frame_by_roles(own, {self, src, grp_name}, 1);
  }
  require_scored_columns(self, src);
  py::object comp = self.attr("comp_scrlist");
  py::object dep = self.attr("dep");
  py::object base = self.attr("base_score");
  py::object precision = self.attr("precision");
  // Selecting a label that occurs twice gives a DataFrame instead of a Series, and the masks below
  // are built from single columns. The check therefore comes before the first `src[...]` lookup.
  require_single_columns("model_perf_compare", src,
                         py::make_tuple(dep, base, grp_name) + py::tuple(comp));
  require_target(src, dep);
  // The returned frame replaces `src`, so the masks and selections below must read from this one
  // and not from the frame passed in.
  src = canonical_columns(src, dep, py::make_tuple(base) + py::tuple(comp));
  require_numeric_scores(src, py::make_tuple(base) + py::tuple(comp));

  // Valid rows: target present, base score present and finite.
  py::object base_col = src[base];
  // isfinite is needed besides notna: an infinite base score counts as present for pandas, and
  // only the isfinite term removes it. A row with target 1 and base score inf is thus invalid for
  // every score, not only for the base.
  py::object valid = py::object(src[dep]).attr("notna")() & base_col.attr("notna")() &
                     np().attr("isfinite")(base_col);
  if (!br::arg_bool(valid.attr("any")())) return empty_frame();
  // With `sync` the challengers' condition joins the shared mask, so it also cuts the base score's
  // rows. A row with base 0.4, score_b 0 and score_c 0.7 is then left out for all three; without
  // `sync` it is left out for score_b alone. The length test avoids asking for a mask over no
  // columns.
  if (sync && py::len(comp) > 0) valid = valid & positive_mask(src, comp, "comp_scrlist");

  // The base score goes first. This list drives the summary loop and later gives the row order of
  // the result, so both uses see the same sequence.
  py::list order;
  if (!base.is_none()) order.append(base);
  for (py::handle s : comp) order.append(s);

  py::object perf = mod_attr("get_perf_summary");
  // Keyed by score name, so a name that occurs twice in `order` is summarised twice but holds a
  // single entry.
  py::dict summaries;
  for (py::handle s : order) {
    py::list one;
    one.append(s);
    // Each score adds its own positivity test to the shared mask, so without `sync` the scores can
    // have different row counts. The identity test with `base` only chooses which argument name is
    // passed along.
    py::object mask = valid & positive_mask(src, one, s.is(base) ? "base_score" : "comp_scrlist");
    py::object oot = src.attr("loc")[py::make_tuple(mask, pair_columns(dep, s, grp_name))];
    // Train and validation are None, so the selected rows are the only dataset handed over. The
    // minimum bin share is fixed at 0.05 here, whereas cross_perf_eval takes it from the object.
    py::object table = perf(
        py::arg("train") = py::none(), py::arg("validation") = py::none(), py::arg("oot") = oot,
        py::arg("tgt_name") = dep, py::arg("scr_name") = s, py::arg("to_show") = false,
        py::arg("display") = false, py::arg("dist_bins") = dbins, py::arg("pct_bins") = pbins,
        py::arg("precision") = precision, py::arg("min_bin_prop") = 0.05,
        py::arg("include_missing") = false, py::arg("equal_freq") = true,
        py::arg("oot_grp_name") = grp_name, py::arg("min_data_size") = mds);
    py::object columns = table.attr("columns");
    // Keeps just the rows labelled "oot". A table without an "index" column is stored as it came,
    // since looking that column up would raise KeyError.
    if (columns.attr("__contains__")("index").cast<bool>()) {
      table = table.attr("loc")[py::object(table["index"]).attr("__eq__")("oot")];
    }
    summaries[s] = table;
  }
  // Each pass of the loop stores an entry, even when its table is empty, so this return is reached
  // only when `order` held no score.
  if (py::len(summaries) == 0) return empty_frame();

  // a score whose summary is empty (too few rows) has no row in the result
  py::object result = stack_by_score(summaries, true);
  for (const char* col : {"AUC_Shift", "KS_Shift"}) {
    // The presence test is needed because drop raises KeyError for a label that is not there.
    if (result.attr("columns").attr("__contains__")(col).cast<bool>()) {
      result = result.attr("drop")(py::arg("columns") = col);
    }
  }
  // "score_name" last, also where a later score's summary brings columns
  // the earlier ones lack (the union keeps them after the tag)
  py::list positions_cols, tag_cols;
  // Works with positions instead of labels, so a repeated label cannot select a column twice. For
  // the columns N, score_name, KS the lists become [0, 2] and [1], and the joined [0, 2, 1] puts
  // score_name last.
  py::ssize_t at = 0;
  for (py::handle c : result.attr("columns")) {
    const bool tag = PyUnicode_Check(c.ptr()) && py::str(c).equal(py::str("score_name"));
    (tag ? tag_cols : positions_cols).append(py::int_(at++));
  }
  for (py::handle p : tag_cols) positions_cols.append(p);
  result = result.attr(
      "iloc")[py::make_tuple(py::slice(py::none(), py::none(), py::none()), positions_cols)];
  // Rows by the score's place in [base] + challengers (a name listed twice
  // takes its last place); a stable sort keeps each score's segment order.
  py::dict place;
  for (std::size_t i = 0; i < py::len(order); ++i) place[order[i]] = py::int_(i);
  // Turns each row's score name into its place number. With places a=0, b=1, c=2 and rows b, b, a,
  // c the key is [1, 1, 0, 2], and the stable argsort gives [2, 0, 1, 3]. The key is a plain
  // array, so the result holds row positions, which is what iloc expects.
  py::object key = py::object(result["score_name"]).attr("map")(place).attr("to_numpy")();
  py::object positions = np().attr("argsort")(key, py::arg("kind") = "stable");
  return result.attr("iloc")[positions];
}

// Runs get_perf_summary for each flag and score pair on one shared set of rows, tags each table
// with its pair, and pivots the stacked tables into one column per metric and flag.
py::object cross_perf_eval(py::object self, py::object bad_list, py::object scr_list,
                           py::object data, py::object eval_metric, py::object melt) {
  br::arg_list("bad_list", bad_list);
  br::arg_list("scr_list", scr_list);
  std::optional<py::list> metrics_arg = br::arg_list_or_none("eval_metric", eval_metric);
  py::list metrics;
  if (metrics_arg) {
    metrics = *metrics_arg;
  } else {
    for (const char* m : {"AUC", "KS", "N"}) metrics.append(py::str(m));
  }
  py::object src = frame_arg(self, data);
  if (data.is_none()) {
    static const br::Door own("Model_Review_Suite.cross_perf_eval",
                              {"bad_list", "scr_list", "data"},
                              {py::object(), py::object(), py::object()},
                              br::Roles{"bad_list: names exact target in data",
                                        "scr_list: names exact numeric in data", "data: frame"});
    // The final 2 is the position of `src` in this list, as 1 is in model_perf_compare.
    src = frame_by_roles(own, {bad_list, scr_list, src}, 2);
  }
  require_single_columns("cross_perf_eval", src, py::tuple(bad_list) + py::tuple(scr_list));
  for (py::handle b : bad_list) require_target(src, b);
  // `src` is reassigned on each pass, so the handling of one flag builds on the frame left by the
  // previous one; the scores follow in a single call with no target.
  for (py::handle b : bad_list) src = canonical_columns(src, b, py::tuple());
  src = canonical_columns(src, py::none(), scr_list);
  require_numeric_scores(src, scr_list);

  // Rows where every flag is present and every score is positive; the same
  // rows serve every pair.
  py::object mask = present_mask(src, bad_list, "bad_list");
  // One missing flag or one score of 0 removes the row for all pairs. That keeps the metrics
  // comparable across flags and scores, but adding a sparse flag to the list shrinks the rows
  // behind the other flags too.
  mask = mask & positive_mask(src, scr_list, "scr_list");
  py::list cols;
  for (py::handle b : bad_list) cols.append(b);
  for (py::handle s : scr_list) cols.append(s);
  py::object rows = src.attr("loc")[py::make_tuple(mask, unique_names(cols))];
  // The bound is inclusive: with nbins 10, 10 rows give the empty frame and 11 rows go on. The
  // same two-column frame is returned whatever `melt` says, so callers cannot count on metric
  // columns here.
  if (static_cast<py::ssize_t>(py::len(rows)) <= self.attr("nbins").cast<py::ssize_t>()) {
    py::list empty_cols;
    empty_cols.append(py::str("eval_ylabel"));
    empty_cols.append(py::str("score_name"));
    return pd().attr("DataFrame")(py::arg("columns") = empty_cols);
  }

  py::object perf = mod_attr("get_perf_summary");
  py::object nbins = self.attr("nbins");
  py::list blocks;
  for (py::handle b : bad_list) {
    for (py::handle s : scr_list) {
      // The shared rows are the third positional argument, after two None values. No segment
      // column or minimum size is passed.
      py::object table = perf(
          py::none(), py::none(), rows, py::arg("tgt_name") = b, py::arg("scr_name") = s,
          py::arg("to_show") = false, py::arg("display") = false, py::arg("dist_bins") = nbins,
          py::arg("pct_bins") = nbins, py::arg("precision") = self.attr("precision"),
          py::arg("min_bin_prop") = self.attr("min_bin_prop"), py::arg("equal_freq") = true);
      // Both tags must be in place before the tables are stacked, because the pivot uses
      // score_name as its index and eval_ylabel as its columns.
      py::object tagged = tagged_copy(table, py::str("eval_ylabel"), b);
      br::set_column(tagged, py::str("score_name"), s);
      blocks.append(tagged);
    }
  }
  // pivot_table averages by default, which leaves a single row per pair unchanged but merges the
  // rows of a pair listed twice. It also sorts its keys, so rows do not follow the order of
  // `scr_list`. Passing the metrics as a list gives two-level column labels, even for one metric.
  py::object pivot = pd().attr("pivot_table")(concat(blocks), py::arg("index") = "score_name",
                                              py::arg("columns") = "eval_ylabel",
                                              py::arg("values") = metrics);
  py::list flat;
  // Each label is a (metric, flag) tuple, so ("AUC", "bad") becomes "AUC_bad". The borrow does no
  // type check and relies on the two-level labels produced by the list of metrics above.
  for (py::handle label : pivot.attr("columns")) {
    py::tuple parts = py::reinterpret_borrow<py::tuple>(label);
    flat.append(py::str(parts[0]) + py::str("_") + py::str(parts[1]));
  }
  pivot.attr("columns") = flat;
  if (!br::arg_bool(melt)) return pivot;
  // score_name is the index after the pivot and must become a column again before melt can use it
  // as identifier. Two scores with three metrics on one flag turn from a 2 by 3 table into 6 rows.
  return pivot.attr("reset_index")().attr("melt")(py::arg("id_vars") = "score_name");
}

}  // namespace

// Binds both functions as methods of the class being built. The C++ functions declare no default
// values, so the defaults written here are the ones that apply to calls from Python.
void add_comparisons(br::ClassBuilder& suite) {
  suite.method("model_perf_compare", &model_perf_compare, py::arg("self"),
               py::arg("data") = py::none(), py::arg("grp_name") = py::none(),
               py::arg("dist_bins") = 100, py::arg("pct_bins") = 10, py::arg("min_data_size") = 50,
               py::arg("sync_data_size") = true,
               br::Roles{kScoredFrameRole, "grp_name: group in data", "dist_bins: count max",
                         "pct_bins: count max", "min_data_size: int", "sync_data_size: flag"},
               R"doc(Performance summaries of the base score and every challenger.

Each score is summarised by ``Gains_Desk.get_perf_summary`` as an
out-of-time dataset on the valid rows: target present, base score
present and finite, the score itself greater than 0, and, with
``sync_data_size``, every challenger greater than 0 (so all scores are
compared on the same rows). No chart is shown or saved.

Parameters
----------
data : pandas.DataFrame, optional, default None
    Frame to evaluate; None: the attribute ``data``. Anything but a
    DataFrame raises TypeError naming `data`.
grp_name : str, optional, default None
    Segment column: one summary row per segment value with at least
    ``min_data_size`` rows.
dist_bins : int, default 100
    Bins of the score-distribution curves.
pct_bins : int, default 10
    Percentile bins of the top/bottom rates and lifts (10: deciles).
min_data_size : int, default 50
    Fewest rows of a segment.
sync_data_size : bool, default True
    Evaluate every score on the rows where all challengers are positive.

Returns
-------
pandas.DataFrame
    One row per score (and segment), in the order
    ``[base_score] + comp_scrlist``, with the summary columns ``index``
    (the dataset name, ``'oot'``), ``N``,
    ``avgTrue``, ``avgScore``, ``KS``, ``AUC``, the bottom/top target
    rates and lifts of the percentile bins (e.g. ``Top10%_TargetRate``,
    ``Top10%_Lift``), ``N_BUMP``, ``MIN_RISK_DEP``, ``MAX_RISK_DEP``,
    ``KS_IN_GAINS``, ``LIFT_IN_GAINS``, ``IV``, ``N_BINS``, the segment
    column when ``grp_name`` is given, and ``score_name`` last. A score
    whose summary is empty (too few rows) has no row; no valid row at all
    gives an empty DataFrame.

Raises
------
ValueError
    When the frame has several columns named like the target, a score
    or ``grp_name``.
TypeError
    For an argument of the wrong type.
KeyError
    If a column is missing.
)doc");
  suite.method(
      "cross_perf_eval", &cross_perf_eval, py::arg("self"), py::arg("bad_list"),
      py::arg("scr_list"), py::arg("data") = py::none(), py::arg("eval_metric") = py::none(),
      py::arg("melt") = true,
      br::Roles{"bad_list: names exact target in data", "scr_list: names exact numeric in data",
                "data: frame", "eval_metric: typed list", "melt: flag"},
      R"doc(Metrics of every score against every bad flag.

Every (flag, score) pair is summarised by ``Gains_Desk.get_perf_summary``
on the same rows: those where every flag is present and every score is
greater than 0, with ``nbins`` distribution and percentile bins and the
object's ``precision`` and ``min_bin_prop``.

Parameters
----------
bad_list : list of str
    Target (bad flag) columns, 0/1.
scr_list : list of str
    Score columns.
data : pandas.DataFrame, optional, default None
    Frame to evaluate; None: the attribute ``data``. Anything but a
    DataFrame raises TypeError naming `data`.
eval_metric : list of str, optional, default None
    Summary columns to tabulate; None: ``['AUC', 'KS', 'N']``.
melt : bool, default True
    Return the long form instead of the wide table.

Returns
-------
pandas.DataFrame
    With ``melt`` false: one row per score (index ``score_name``) and one
    column per metric and flag, named ``<metric>_<flag>`` (e.g.
    ``AUC_bad``). With ``melt`` true: the columns ``score_name``,
    ``variable`` (``<metric>_<flag>``) and ``value``. When the rows kept
    number no more than ``nbins``: an empty frame with the columns
    ``eval_ylabel`` and ``score_name``.

Raises
------
TypeError
    For a ``bad_list`` or ``scr_list`` that is not a list.
ValueError
    When the frame has several columns of one flag or score name, or
    either list is empty.
)doc");
}

}  // namespace orvane::review_suite
