// Performance summaries: declarations shared by perf.cpp (train/validation/OOT
// summaries, get_perf_summary) and evaluator.cpp (PerformanceEvaluator).
#pragma once

#include "bridge/files/paths.hpp"
#include "gains_desk.hpp"

#include <utility>
#include <vector>

namespace orvane::gains_desk {

// Binning settings of the gains summaries added to a performance table.
struct SummaryArgs {
  py::object tgt_name, scr_name = py::none(), model = py::none(), feature_cols = py::none();
  py::object pct_bins = py::int_(10), precision = py::int_(5), min_bin_prop = py::float_(0.05),
             include_missing = py::bool_(false), equal_freq = py::bool_(true),
             chi2_method = py::bool_(false), init_equi_bins = py::int_(1000),
             chi2_p = py::float_(0.9), tree_binning = py::bool_(false), random_state = py::int_(42);
  py::object bin_edges = py::none();  // shared edges: nbins, with no chi-square or tree
  py::object dist_bins = py::int_(20);  // bins of the score-density panel
};

using NamedFrames = std::vector<std::pair<py::object, py::object>>;  // (name, frame or None)

// Every setting of SummaryArgs but the shared edges, by the name it goes by:
// a parameter of the performance summaries, an attribute of
// PerformanceEvaluator (stored in this order).
inline constexpr Field<SummaryArgs> kSummaryFields[] = {
    {&SummaryArgs::tgt_name, "tgt_name"},
    {&SummaryArgs::scr_name, "scr_name"},
    {&SummaryArgs::model, "model"},
    {&SummaryArgs::feature_cols, "feature_cols"},
    {&SummaryArgs::dist_bins, "dist_bins"},
    {&SummaryArgs::pct_bins, "pct_bins"},
    {&SummaryArgs::precision, "precision"},
    {&SummaryArgs::min_bin_prop, "min_bin_prop"},
    {&SummaryArgs::include_missing, "include_missing"},
    {&SummaryArgs::equal_freq, "equal_freq"},
    {&SummaryArgs::chi2_method, "chi2_method"},
    {&SummaryArgs::init_equi_bins, "init_equi_bins"},
    {&SummaryArgs::chi2_p, "chi2_p"},
    {&SummaryArgs::tree_binning, "tree_binning"},
    {&SummaryArgs::random_state, "random_state"}};

// An empty result frame (no rows, no columns).
inline py::object empty_result() { return bridge::pandas().attr("DataFrame")(); }

// -1 (no model and no feature columns), -2 (no model) or -3 (no feature
// columns) when `s` names no score column; None when the score has a source.
py::object missing_source_code(const SummaryArgs& s);

// The binning keywords of a gains summary of `s`: its bin count, or the
// shared edges (which take neither chi-square merging nor a tree), and the
// other binning settings.
void put_summary_binning(py::dict& kw, const SummaryArgs& s);

// The keywords of evaluate_performance over `datasets` with the bin counts
// of `s`; the figure is saved to `save_path`.
py::dict performance_kwargs(py::dict datasets, const SummaryArgs& s, py::handle to_show,
                            py::handle save_path, py::handle gains_table);

// A bin count setting (`name`: dist_bins, pct_bins) as a Python int: a number,
// truncated as int() does; TypeError naming the setting for anything else (an
// array of edges, a list, text, None), ValueError for a count below 1.
py::int_ bin_count_arg(const char* name, py::handle value);
// The bin counts of `s` checked and made plain ints (before anything is drawn).
void check_bin_counts(SummaryArgs& s);
// Refuses, before anything is drawn, a given frame whose target column holds
// anything but 0, 1 or missing values (the gains summaries count bads as 1s).
void check_targets(const NamedFrames& frames, const SummaryArgs& s);
// Refuses, before anything is drawn, what the score source cannot give: a
// score column of a given frame that is not numeric (dates, text: TypeError
// naming it and its dtype), or, without a score column, feature columns given
// as one text instead of a list.
// `datasets`: the frames are an evaluator's datasets (named so in messages);
// otherwise the samples "ins", "oos" and "oot" of the train, validation and
// oot arguments.
void check_score_source(const NamedFrames& frames, const SummaryArgs& s, bool datasets = false);
// The target column, and the score column when one is named, of every given
// frame: a missing one refused as the door refuses a column name its frame
// lacks (an evaluator's datasets are checked when it evaluates, as its
// settings may have changed since they were added).
void require_sample_columns(const NamedFrames& frames, const SummaryArgs& s, bool datasets);

// The lift, shift and gains-summary columns added to the table that
// evaluate_performance returned; `done` is false (and the table unchanged)
// when it has no bottom or top rate column.
py::object extend_summary(py::object table, const NamedFrames& frames, const SummaryArgs& a,
                          bool& done);

// The score of a frame: its score column when one is named, else the model's
// class-1 probabilities on the feature columns.
py::object score_of(py::handle frame, const SummaryArgs& s);
// {name: {"y_true": target, "y_score": score}} of every frame given (None
// frames left out), in the frames' order: the datasets of the grids.
py::dict score_datasets(const NamedFrames& frames, const SummaryArgs& s);

// Shows the table in the notebook and writes it as CSV, as asked.
void output_table(py::handle table, py::handle display, py::handle rpt_save_path);

// `path` with "_<name>" before its extension, the name made safe for a file and
// the file kept in the path's folder; None for an empty or missing path. A file
// name the file system cannot take is refused naming `name`. With `files`, the
// name is claimed there (one call's files kept distinct, see paths::FileNames).
py::object suffixed_path(py::handle path, py::handle name,
                         bridge::paths::FileNames* files = nullptr);

void def_perf(py::module_& m);
void def_evaluator(py::module_& m);

}  // namespace orvane::gains_desk
