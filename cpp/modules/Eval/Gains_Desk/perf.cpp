// Performance summaries of train, validation and OOT samples: the metrics of
// evaluate_performance extended by lift, shift and gains-summary columns;
// get_perf_summary repeats them per OOT segment.
#include "perf.hpp"

#include "bridge/charts/chart.hpp"
#include "bridge/files/files.hpp"
#include "bridge/files/paths.hpp"
#include "bridge/door/roles.hpp"

#include <cmath>
#include <cstdint>
#include <limits>

namespace orvane::gains_desk {

namespace {

// Builds the table behind get_perf_summary and holds steps that other users of perf.hpp can call.
// perf_single checks the settings and frames, scores the samples, calls evaluate_performance
// through the module and passes its table to extend_summary, which merges in a get_gains_table row
// for each given sample. perf_summary runs the same checks on the whole frames, splits the OOT
// frame and calls perf_single per segment, holding back display and CSV until the tables are
// stacked. SummaryArgs carries the settings between these steps; check_bin_counts rewrites its two
// counts as plain ints, so it must run before they are used.
constexpr const char* kNoScoreSourceSegments =
    "No score source for the OOT segments: give `scr_name`, or `model` together with "
    "`feature_cols`.";

// Keeps the table's column order, so a caller can take front() as the first match. Labels that are
// not text are skipped, since only a str label can carry the prefix.
std::vector<std::string> columns_starting(py::handle table, const char* prefix) {
  std::vector<std::string> out;
  for (py::handle c : table.attr("columns")) {
    if (!py::isinstance<py::str>(c)) continue;
    std::string s = py::str(c);
    // rfind from position 0 can match only at the start, so this tests the prefix without
    // searching the rest: "Btm10%_TargetRate" passes for "Btm", "xBtm" does not.
    if (s.rfind(prefix, 0) == 0) out.push_back(s);
  }
  return out;
}

// Calls the module's get_gains_table with retSummary on and no grp_name, so one frame gives one
// row. The binning settings are passed explicitly because the defaults differ: chi2_p is 0.9 here
// against 0.95 there, include_missing False against True. fillna, spec_values and ascending are
// not passed and keep that function's defaults.
py::object gains_summary(py::handle frame, const SummaryArgs& a) {
  py::dict kw;
  kw["data"] = frame;
  kw["dep"] = a.tgt_name;
  kw["score"] = a.scr_name;
  kw["model"] = a.model;
  kw["varlist"] = a.feature_cols;
  put_summary_binning(kw, a);
  kw["retSummary"] = true;
  return module_attr("get_gains_table")(**kw);
}

}  // namespace

// Extends the table in three passes: lifts from the rate columns, shifts between neighbouring
// rows, then a merge with the gains summaries. The names in `frames` must be the values of the
// table's "index" column, as the merge joins on them.
py::object extend_summary(py::object t, const NamedFrames& frames, const SummaryArgs& a,
                          bool& done) {
  done = false;
  // Both lists are read before the lifts are added, so the new "Btm" and "Top" columns are not in
  // them.
  const auto btm = columns_starting(t, "Btm"), top = columns_starting(t, "Top");
  if (btm.empty() || top.empty()) return t;
  // The first run of digits in the column name (a scan, not <regex>: that header
  // alone costs seconds of compile time).
  const std::string& b = btm.front();
  // For "Btm10%_TargetRate" d0 is 3 and the digits end at 5, so the run is "10". Going through a
  // number drops leading zeros: "05" becomes "5". Digits that reach the end of the name work too,
  // as substr cuts an overlong length. Without digits the pct_bins setting supplies the number.
  const std::size_t d0 = b.find_first_of("0123456789");
  const std::string n = d0 != std::string::npos
                            ? std::to_string(std::stoll(
                                  b.substr(d0, b.find_first_not_of("0123456789", d0) - d0)))
                            : bridge::py_str(py::int_(a.pct_bins));
  py::object avg = t["avgTrue"];
  // A bottom rate of 0.1 against an average target of 0.2 gives a lift of 0.5. This is pandas'
  // element-wise division, so with float columns a row whose avgTrue is 0 yields inf or NaN, not
  // an exception.
  bridge::set_column(t, py::str("Btm" + n + "%_Lift"), t[py::str(b)].attr("__truediv__")(avg));
  // The top lift borrows the number found in the bottom column's name, so the two lift columns
  // share it.
  bridge::set_column(t, py::str("Top" + n + "%_Lift"),
                     t[py::str(top.front())].attr("__truediv__")(avg));
  for (const char* m : {"AUC", "KS"}) {
    py::object col = t[m];
    // shift(1) moves the column down one row, so each row divides the value above by its own: AUC
    // 0.80 followed by 0.75 gives 0.80 / 0.75 - 1, about 0.067. A positive value thus means the
    // metric fell from one sample to the next, and the row order decides which samples are
    // compared.
    bridge::set_column(t, py::str(std::string(m) + "_Shift"),
                       col.attr("shift")(1).attr("__truediv__")(col).attr("__sub__")(1));
  }
  py::list parts;
  for (const auto& [name, frame] : frames) {
    if (frame.is_none()) continue;  // an empty summary adds no row
    py::object s = gains_summary(frame, a);
    // The summary row does not say which sample it belongs to; this column is its key for the
    // merge below.
    bridge::set_column(s, py::str("index"), name);
    parts.append(s);
  }
  py::handle pd = bridge::pandas();
  py::object stack;
  // pandas.concat raises on an empty list. With no summaries, a frame with the same column names
  // and no rows is used, so the merge still adds the columns, filled with missing values.
  if (py::len(parts) == 0) {
    py::list cols;
    for (const std::string& c : summary_columns()) cols.append(c);
    cols.append("index");
    stack = pd.attr("DataFrame")(py::arg("columns") = cols);
  } else {
    stack = pd.attr("concat")(parts);
  }
  done = true;
  // The left join keeps the table's rows in their order, and a sample without a summary gets
  // missing values in the added columns. merge returns a new frame, so the caller must go on with
  // the returned object, not the table it passed in.
  return t.attr("merge")(stack, py::arg("on") = "index", py::arg("how") = "left");
}

// The two outputs are independent of each other. IPython is imported only when the table is to be
// shown, so a run with `display` off does not need it installed.
void output_table(py::handle table, py::handle display, py::handle rpt_save_path) {
  if (bridge::arg_bool(display)) {
    orvane::bridge::import_module("IPython.display").attr("display")(table);
  }
  if (bridge::arg_bool(rpt_save_path)) {
    bridge::files::write_csv_atomic(table, rpt_save_path, py::dict(py::arg("index") = false));
  }
}

// For "out/perf.png" and the name "A", split gives "out" and "perf.png", splitext gives "perf" and
// ".png", and the result is "perf_A.png" inside "out". fspath comes first so that path objects
// work as well as text.
py::object suffixed_path(py::handle path, py::handle name, bridge::paths::FileNames* files) {
  if (path.is_none() || !bridge::arg_bool(path)) return py::none();
  py::handle os_path = bridge::lazy_import("os.path");
  py::object text = bridge::lazy_import("os").attr("fspath")(path);
  py::tuple parts = os_path.attr("split")(text);
  py::tuple stem_ext = os_path.attr("splitext")(parts[1]);
  // name_text stays as it was for the two calls below; only the file name uses the form that
  // safe_file_stem returns.
  const std::string name_text = bridge::py_str(name);
  std::string file = py::str(stem_ext[0]).cast<std::string>() + "_" +
                     bridge::paths::safe_file_stem(name_text) +
                     py::str(stem_ext[1]).cast<std::string>();
  // With a shared FileNames the claimed name replaces the built one, since two different values
  // can reduce to the same stem. Without it the name is only checked to fit, and clashes between
  // calls are not looked for.
  if (files) {
    file = files->claim(name_text, file, bridge::paths::FileNames::OnClash::kDistinct);
  } else {
    bridge::paths::require_file_name_fits(file, name_text);
  }
  return py::str(bridge::chart::path_inside(py::str(parts[0]), file));
}

// The order of the tests matters: both missing must be caught first, or that case would be
// reported as -2. perf_single tests the result with is_none() and returns anything else to Python
// as it stands.
py::object missing_source_code(const SummaryArgs& s) {
  if (!s.scr_name.is_none()) return py::none();
  if (s.model.is_none() && s.feature_cols.is_none()) return py::int_(-1);
  if (s.model.is_none()) return py::int_(-2);
  if (s.feature_cols.is_none()) return py::int_(-3);
  return py::none();
}

// Edges go under the same "nbins" key as the count, because get_gains_table accepts either there.
// With edges, chi2_method and tree_binning are switched off even when the settings ask for them,
// as both would change the cut points.
void put_summary_binning(py::dict& kw, const SummaryArgs& s) {
  const bool edges = !s.bin_edges.is_none();
  kw["nbins"] = edges ? s.bin_edges : s.pct_bins;
  kw["precision"] = s.precision;
  kw["min_bin_prop"] = s.min_bin_prop;
  kw["include_missing"] = s.include_missing;
  kw["equal_freq"] = s.equal_freq;
  kw["chi2_method"] = edges ? py::bool_(false) : s.chi2_method;
  kw["chi2_p"] = s.chi2_p;
  kw["init_equi_bins"] = s.init_equi_bins;
  kw["tree_binning"] = edges ? py::bool_(false) : s.tree_binning;
  kw["random_state"] = s.random_state;
}

// Of the binning settings only the two bin counts and equal_freq reach evaluate_performance;
// precision, min_bin_prop and the chi-square and tree settings serve the gains summaries. pct_bins
// is passed even when bin_edges is set, since edges replace it only in put_summary_binning.
py::dict performance_kwargs(py::dict datasets, const SummaryArgs& s, py::handle to_show,
                            py::handle save_path, py::handle gains_table) {
  py::dict kw;
  kw["datasets"] = datasets;
  kw["dist_bins"] = s.dist_bins;
  kw["pct_bins"] = s.pct_bins;
  kw["square_figsize"] = 5;
  kw["to_show"] = to_show;
  kw["save_path"] = save_path;
  kw["gains_table"] = gains_table;
  kw["equal_freq"] = s.equal_freq;
  return kw;
}

// Expects the score source to have been checked: without a score column, model and feature_cols
// are both used here with no test for None.
py::object score_of(py::handle frame, const SummaryArgs& s) {
  if (!s.scr_name.is_none()) return frame[s.scr_name];
  return model_score(frame, s.model, s.feature_cols);
}

py::int_ bin_count_arg(const char* name, py::handle value) {
  py::handle np = bridge::numpy();
  // numpy scalars need their own tests because np.float32 and np.int64 are not subclasses of
  // Python's float and int. A Python bool passes PyLong_Check, being a subclass of int, so True
  // reads as 1 bin.
  const bool real = PyFloat_Check(value.ptr()) || py::isinstance(value, np.attr("floating"));
  const bool number = real || PyLong_Check(value.ptr()) ||
                      py::isinstance(value, np.attr("integer")) ||
                      py::isinstance(value, np.attr("bool_"));
  if (!number) bridge::raise_arg_type(name, "int", value);
  const std::string shown = bridge::py_repr(value);
  // NaN and infinity have no integer value, and int() would raise errors of its own that do not
  // name the setting, so they are refused before the conversion.
  if (real && !std::isfinite(PyFloat_AsDouble(value.ptr()))) {
    bridge::raise_value_error("`" + std::string(name) + "` must be a whole number of bins, got " +
                              shown + ".");
  }
  py::int_ n = bridge::arg_pyint(name, value);
  // a whole float reads as the int; below 1 or above what a chart or a
  // table could hold is refused with the count rule's own message
  bridge::require_count(name, n, true);
  return n;
}

// Writes the ints back into `s`, so the figure and the gains summaries work from the same counts.
// A second run changes nothing, which lets perf_summary check once before the split and
// perf_single again for each segment.
void check_bin_counts(SummaryArgs& s) {
  s.dist_bins = bin_count_arg("dist_bins", s.dist_bins);
  s.pct_bins = bin_count_arg("pct_bins", s.pct_bins);
}

// A None frame is a sample left out and is skipped. Frames are checked in the order given, so the
// first one refused decides the message.
void check_targets(const NamedFrames& frames, const SummaryArgs& s) {
  for (const auto& [name, frame] : frames) {
    if (!frame.is_none()) check_binary_target(frame, s.tgt_name);
  }
}

namespace {
// How messages name a sample: the argument it came as, or the evaluator's
// dataset.
std::string frame_label(py::handle name, bool datasets) {
  if (datasets) return "datasets[" + bridge::py_repr(name) + "]";
  const std::string key = py::str(name);
  // The samples are keyed "ins" and "oos" in the table, but the caller passed them as `train` and
  // `validation`, so messages use the argument names. "oot" is the same in both and falls through.
  return key == "ins" ? "train" : key == "oos" ? "validation" : key;
}
}  // namespace

// The target is checked before the score, so a frame lacking both is reported for its target.
// Feature columns are not looked at here; check_score_source does that when no score column is
// named.
void require_sample_columns(const NamedFrames& frames, const SummaryArgs& s, bool datasets) {
  for (const auto& [name, frame] : frames) {
    if (frame.is_none()) continue;
    const std::string label = frame_label(name, datasets);
    require_columns(frame, label, "tgt_name", py::make_tuple(s.tgt_name));
    if (!s.scr_name.is_none())
      require_columns(frame, label, "scr_name", py::make_tuple(s.scr_name));
  }
}

void check_score_source(const NamedFrames& frames, const SummaryArgs& s, bool datasets) {
  if (s.scr_name.is_none()) {
    // Text is iterable in Python, so a single string such as "age" could be read as the columns
    // "a", "g" and "e". It is refused before any frame is looked at.
    bridge::arg_name_list("feature_cols", s.feature_cols);
    for (const auto& [name, frame] : frames)
      require_columns(frame, frame_label(name, datasets), "feature_cols", s.feature_cols);
    // What follows looks up the score column by name, and on this branch none is named.
    return;
  }
  // a score the door reads as numbers passes (object columns of numbers
  // too: a stored frame keeps them as given); dates and text are refused
  for (const auto& [name, frame] : frames) {
    if (frame.is_none()) continue;
    py::object columns = frame.attr("columns");
    // A frame without the column is passed over here; the KeyError comes from pandas when score_of
    // looks the column up.
    if (!columns.attr("__contains__")(s.scr_name).cast<bool>()) continue;
    // get_loc gives an int only for a label that occurs once. For a repeated label it gives a
    // slice or a mask, and frame[name] would be a DataFrame instead of one column, so the numeric
    // check is skipped.
    if (!py::isinstance<py::int_>(columns.attr("get_loc")(s.scr_name))) continue;
    // Called only for its refusal; the result is not kept.
    bridge::canonical_numeric(frame[s.scr_name], s.scr_name);
  }
}

// A Python dict keeps insertion order, so the order of `frames` carries through to the table's
// rows and from there to the shift columns, which compare each row with the one above.
py::dict score_datasets(const NamedFrames& frames, const SummaryArgs& s) {
  py::dict datasets;
  for (const auto& [name, frame] : frames) {
    if (frame.is_none()) continue;
    py::dict entry;
    entry["y_true"] = frame[s.tgt_name];
    entry["y_score"] = score_of(frame, s);
    datasets[name] = entry;
  }
  return datasets;
}

namespace {

// The arguments of one call. Copying the struct copies references to the Python objects, not the
// frames, so a variant for each segment costs little.
struct PerfArgs {
  SummaryArgs s;
  py::object train, validation, oot, fig_save_path, rpt_save_path, to_show, display, gains_table;
};

// The code for an incomplete score source is returned before the other checks, so a call that also
// has a bad bin count or target gets the code and no exception.
py::object perf_single(PerfArgs a) {
  SummaryArgs& s = a.s;
  if (py::object code = missing_source_code(s); !code.is_none()) return code;
  check_bin_counts(s);
  // These keys name the datasets and later join the gains summaries to the table's "index" column,
  // so both steps must use this same list.
  const NamedFrames frames = {
      {py::str("ins"), a.train}, {py::str("oos"), a.validation}, {py::str("oot"), a.oot}};
  check_targets(frames, s);
  check_score_source(frames, s);
  // The score column wins: the model is not applied when one is given.
  py::dict kw = performance_kwargs(score_datasets(frames, s), s, a.to_show, a.fig_save_path,
                                   a.gains_table);
  py::object t = module_attr("evaluate_performance")(**kw);
  bool done = false;
  t = extend_summary(t, frames, s, done);
  // A table without rate columns goes back as it came, neither shown nor written to the CSV.
  if (!done) return t;
  output_table(t, a.display, a.rpt_save_path);
  return t;
}

// Train and validation are evaluated again beside each segment, so their rows repeat in the
// result: three given samples and two segments make six rows.
py::object perf_summary(PerfArgs a, py::object oot_grp_name, py::object min_data_size,
                        py::object grp_colname) {
  bridge::arg_frame_or_none("train", a.train);
  bridge::arg_frame_or_none("validation", a.validation);
  bridge::arg_frame_or_none("oot", a.oot);
  if (grp_colname.is_none()) grp_colname = oot_grp_name;
  if (oot_grp_name.is_none()) return perf_single(a);
  // the segments are the OOT frame's: without one there is nothing to split
  if (a.oot.is_none()) bridge::raise_arg_type("oot", "pandas.DataFrame", a.oot);
  SummaryArgs& s = a.s;
  // The same condition under which missing_source_code gives a code. It has to raise here, since
  // perf_single would return an int for each segment, and the segment column cannot be set on an
  // int.
  if (s.scr_name.is_none() && (s.model.is_none() || s.feature_cols.is_none())) {
    bridge::raise_value_error(kNoScoreSourceSegments);
  }
  check_bin_counts(s);
  // Each segment's call checks its rows; a text target is refused before the split.
  const NamedFrames whole = {
      {py::str("ins"), a.train}, {py::str("oos"), a.validation}, {py::str("oot"), a.oot}};
  check_targets(whole, s);
  check_score_source(whole, s);
  std::vector<Segment> segs = segments_of(a.oot, oot_grp_name, min_data_size);
  // With no segment large enough the call ends before output_table, so nothing is displayed and no
  // CSV is written.
  if (segs.empty()) return empty_result();
  // Each segment's figure gets a file of its own; the stacked table is shown
  // and written once, with its segment column.
  const py::object fig = a.fig_save_path, display = a.display, rpt = a.rpt_save_path;
  // Every segment's file is decided before the first figure: a name the file
  // system cannot take fails the call before anything is written, and
  // segments whose values map to one file name get distinct files, told.
  bridge::paths::FileNames files;
  std::vector<py::object> fig_paths;
  // Entry i belongs to segs[i]; the loop below relies on both vectors having the same order and
  // length. Without a figure path each entry is None.
  for (const Segment& seg : segs) fig_paths.push_back(suffixed_path(fig, seg.value, &files));
  py::list parts;
  for (std::size_t i = 0; i < segs.size(); ++i) {
    Segment& seg = segs[i];
    // A new copy for each segment, so the changes below touch neither `a` nor the next segment's
    // arguments. The settings and the train and validation frames carry over unchanged.
    PerfArgs one = a;
    one.oot = take_rows(a.oot, seg.rows);
    one.fig_save_path = fig_paths[i];
    one.display = py::bool_(false);
    one.rpt_save_path = py::none();
    py::object t = perf_single(one);
    // One value set on the whole table, so the train and validation rows also carry the segment
    // they were evaluated with.
    bridge::set_column(t, grp_colname, seg.value);
    parts.append(t);
  }
  // concat keeps the row labels of its parts, so they start again at 0 for each segment. Rows are
  // told apart by the segment column together with "index".
  py::object out = bridge::pandas().attr("concat")(parts);
  output_table(out, display, rpt);
  return out;
}

}  // namespace

// Both functions start with the same twenty parameters, but their tails differ: get_perf_summary
// puts three segment parameters before tree_binning. Arguments may be given by position, so moving
// an entry changes the meaning of existing calls.
void def_perf(py::module_& m) {
  std::vector<Param> shared = {req("train"),
                               req("validation"),
                               req("oot"),
                               req("tgt_name"),
                               opt("scr_name", py::none()),
                               opt("model", py::none()),
                               opt("feature_cols", py::none()),
                               opt("fig_save_path", py::none()),
                               opt("rpt_save_path", py::none()),
                               opt("to_show", py::bool_(false)),
                               opt("display", py::bool_(true)),
                               opt("dist_bins", py::int_(20)),
                               opt("pct_bins", py::int_(10)),
                               opt("precision", py::int_(5)),
                               opt("min_bin_prop", py::float_(0.05)),
                               opt("include_missing", py::bool_(false)),
                               opt("equal_freq", py::bool_(true)),
                               opt("chi2_method", py::bool_(false)),
                               opt("init_equi_bins", py::int_(1000)),
                               opt("chi2_p", py::float_(0.9))};
  // One reader serves both functions, so each parameter list must hold every name read here;
  // tree_binning, random_state and gains_table come from the tails, not from `shared`. bin_edges
  // is not a parameter and keeps its None.
  auto read = [](const Args& x) {
    PerfArgs a;
    read_fields(x, a.s, kSummaryFields);
    a.train = x["train"];
    a.validation = x["validation"];
    a.oot = x["oot"];
    a.fig_save_path = x["fig_save_path"];
    a.rpt_save_path = x["rpt_save_path"];
    a.to_show = x["to_show"];
    a.display = x["display"];
    a.gains_table = x["gains_table"];
    return a;
  };
  {
    std::vector<Param> p = shared;
    for (Param q : {opt("tree_binning", py::bool_(false)), opt("random_state", py::int_(42)),
                    opt("gains_table", py::bool_(false))}) {
      // Elements of an initializer list are const, so the loop copies each one and moves the copy
      // into the vector.
      p.push_back(std::move(q));
    }
    def_bound(
        m, "_get_perf_summary_single", std::move(p),
        [read](const Args& x) { return perf_single(read(x)); },
        "Performance summary of the train, validation and OOT samples; -1, -2 or -3 without a "
        "score source.");
  }
  {
    // Starts again from `shared`, because the first list was moved into its registration.
    std::vector<Param> p = shared;
    for (Param q : {opt("oot_grp_name", py::none()), opt("min_data_size", py::int_(100)),
                    opt("grp_colname", py::none()), opt("tree_binning", py::bool_(false)),
                    opt("random_state", py::int_(42)), opt("gains_table", py::bool_(false))}) {
      p.push_back(std::move(q));
    }
    // The three segment arguments travel beside PerfArgs, as perf_single, which takes the same
    // struct, has no use for them.
    def_bound(
        m, "get_perf_summary", std::move(p),
        [read](const Args& x) {
          return perf_summary(read(x), x["oot_grp_name"], x["min_data_size"], x["grp_colname"]);
        },
        R"doc(Performance summary of a score on the training, validation and out-of-time samples.

Each given sample is scored (a score column, or the class-1 probability
of a fitted model), `evaluate_performance` computes its metrics and
draws the evaluation figure, and the table gains lift, shift and
gains-summary columns. With `oot_grp_name` the OOT sample is split by
that column and each segment large enough is evaluated together with
the whole training and validation samples; the tables are stacked.

Parameters
----------
train, validation, oot : pandas.DataFrame or None
    The samples, keyed "ins", "oos" and "oot" in the result; None
    leaves a sample out.
tgt_name : str
    Name of the target column of every sample (1 = bad, 0 = good).
scr_name : str or None, default None
    Name of the score column; takes precedence over the model.
model : object or None, default None
    Fitted classifier with ``predict_proba``, used when `scr_name` is
    None.
feature_cols : list of str or None, default None
    The model's feature columns, in the order the model expects.
fig_save_path : str or None, default None
    File the evaluation figure is saved to (PNG, or the format its
    extension names); None or "" saves nothing. With segments each
    segment's figure goes to the path with "_<segment value>" added
    before the extension.
rpt_save_path : str or None, default None
    CSV file the result table is written to (no row labels); None or ""
    writes nothing.
to_show : bool, default False
    Show the figure.
display : bool, default True
    Show the table with IPython's ``display``.
dist_bins : int, default 20
    Bins of the score-distribution panel (a whole number, at least 1).
pct_bins : int, default 10
    Percentile bins of the bottom and top rates, and bin count of the
    gains summaries (a whole number, at least 1).
precision : int, default 5
    Decimal places of the gains summaries' cut points.
min_bin_prop : float, default 0.05
    Smallest share of rows (0 to 1) in a gains-summary bin.
include_missing : bool, default False
    Missing scores form a bin of their own in the gains summaries.
equal_freq : bool, default True
    Equal-frequency (True) or equal-width (False) bins.
chi2_method : bool, default False
    Chi-square merging of the gains-summary bins.
init_equi_bins : int, default 1000
    Starting bins of the chi-square merging.
chi2_p : float, default 0.9
    Significance level of the chi-square merging.
oot_grp_name : str or None, default None
    Column of `oot` whose values define the OOT segments; None: no
    segments.
min_data_size : int, default 100
    Fewest OOT rows a segment needs to be evaluated.
grp_colname : str or None, default None
    Name of the segment column of the result; None means
    `oot_grp_name`.
tree_binning : bool, default False
    Decision-tree cut points for the gains summaries.
random_state : int, default 42
    Seed of the decision tree.
gains_table : bool, default False
    Passed to `evaluate_performance`.

Returns
-------
pandas.DataFrame or int
    - One row per given sample, in the order "ins", "oos", "oot", with
      the columns "index" (the sample key), "N", "avgTrue", "avgScore",
      "KS", "AUC", the bottom and top target rates (for example
      "Btm10%_TargetRate", "Top10%_TargetRate"), the lifts
      ("Btm10%_Lift", "Top10%_Lift": rate / avgTrue), "AUC_Shift" and
      "KS_Shift" (previous row's value / this row's - 1; NaN on the
      first row), then N_BUMP, MIN_RISK_DEP, MAX_RISK_DEP, KS_IN_GAINS,
      LIFT_IN_GAINS, IV and N_BINS (the sample's gains summary).
    - With `oot_grp_name`: those tables stacked in ascending segment
      order, each with the column `grp_colname`; an empty frame when no
      segment has `min_data_size` rows.
    - An empty frame (no rows, no columns) when a sample has one row or
      none.
    - Without `oot_grp_name`, when the score source is incomplete, a
      code: -1 (no `scr_name`, `model` or `feature_cols`), -2 (no
      `model`), -3 (no `feature_cols`).

Raises
------
ValueError
    When a target column holds text ("Target column 'y' must hold 0/1
    numbers; found 'no', 'yes'") or a value other than 0, 1 or missing;
    when `dist_bins` or `pct_bins` is not a whole number of at least 1;
    when `oot_grp_name` is given without a score source ("No score
    source for the OOT segments: ..."); and errors of the binning.
TypeError
    When `train`, `validation` or `oot` is neither a DataFrame nor None
    (naming it), and when `oot` is None while `oot_grp_name` asks for
    its segments; when `dist_bins` or `pct_bins` is not a number; on an
    unknown keyword or a missing required argument.
KeyError
    When the target, score or a feature column is missing from a sample.
ImportError
    When `display` is True and IPython is not installed.

Notes
-----
Side effects: draws the evaluation figure, writes it to `fig_save_path` and the table
to `rpt_save_path` when those are given, and closes every open
matplotlib figure. The gains summaries are built on the caller's frames
(the segments of `oot` are new frames): with `include_missing` True
they gain (or have overwritten) the columns ``_bin_num`` and
``_bin_range``, and when the model supplies the scores the column
``_mdl_scr``.
)doc",
        bridge::Roles{"train: frame inout",
                      "validation: frame inout",
                      "oot: frame inout",
                      "tgt_name: target in train,validation,oot",
                      "scr_name: numeric in train,validation,oot",
                      "model: any (without scr_name and feature_cols the result is -3)",
                      "feature_cols: names or name",
                      "fig_save_path: path",
                      "rpt_save_path: path",
                      "to_show: flag",
                      "display: flag",
                      "dist_bins: count max",
                      "pct_bins: count max",
                      "precision: number [0,inf)",
                      "min_bin_prop: number [0,1]",
                      "include_missing: flag",
                      "equal_freq: flag",
                      "chi2_method: flag",
                      "init_equi_bins: count",
                      "chi2_p: number [0,1]",
                      "oot_grp_name: group in oot",
                      "min_data_size: number [0,inf)",
                      "grp_colname: text or number",
                      "tree_binning: flag",
                      "random_state: seed",
                      "gains_table: flag"});
  }
}

}  // namespace orvane::gains_desk
