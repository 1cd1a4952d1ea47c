// Performance summaries of train, validation and OOT samples: the metrics of
// evaluate_performance extended by lift, shift and gains-summary columns;
// get_perf_summary repeats them per OOT segment.
#include "perf.hpp"

#include "bridge/chart.hpp"

namespace orvane::gains_desk {

namespace {

constexpr const char* kNoScoreSourceSegments =
    "No score source for the OOT segments: give `scr_name`, or `model` together with "
    "`feature_cols`.";

py::object empty_frame() { return bridge::pandas().attr("DataFrame")(); }

std::vector<std::string> columns_starting(py::handle table, const char* prefix) {
  std::vector<std::string> out;
  for (py::handle c : table.attr("columns")) {
    if (!py::isinstance<py::str>(c)) continue;
    std::string s = py::str(c);
    if (s.rfind(prefix, 0) == 0) out.push_back(s);
  }
  return out;
}

py::object gains_summary(py::handle frame, const SummaryArgs& a) {
  const bool edges = !a.bin_edges.is_none();
  py::dict kw;
  kw["data"] = frame;
  kw["dep"] = a.tgt_name;
  kw["nbins"] = edges ? a.bin_edges : a.pct_bins;
  kw["precision"] = a.precision;
  kw["min_bin_prop"] = a.min_bin_prop;
  kw["include_missing"] = a.include_missing;
  kw["score"] = a.scr_name;
  kw["equal_freq"] = a.equal_freq;
  kw["chi2_method"] = edges ? py::bool_(false) : a.chi2_method;
  kw["model"] = a.model;
  kw["varlist"] = a.feature_cols;
  kw["init_equi_bins"] = a.init_equi_bins;
  kw["chi2_p"] = a.chi2_p;
  kw["retSummary"] = true;
  kw["tree_binning"] = edges ? py::bool_(false) : a.tree_binning;
  kw["random_state"] = a.random_state;
  return module_attr("get_gains_table")(**kw);
}

}  // namespace

py::object extend_summary(py::object t, const NamedFrames& frames, const SummaryArgs& a,
                          bool& done) {
  done = false;
  const auto btm = columns_starting(t, "Btm"), top = columns_starting(t, "Top");
  if (btm.empty() || top.empty()) return t;
  // The first run of digits in the column name (a scan, not <regex>: that header
  // alone costs seconds of compile time).
  const std::string& b = btm.front();
  const std::size_t d0 = b.find_first_of("0123456789");
  const std::string n =
      d0 != std::string::npos
          ? std::to_string(std::stoll(b.substr(d0, b.find_first_not_of("0123456789", d0) - d0)))
          : bridge::py_str(py::int_(a.pct_bins));
  py::object avg = t["avgTrue"];
  bridge::set_column(t, py::str("Btm" + n + "%_Lift"), t[py::str(b)].attr("__truediv__")(avg));
  bridge::set_column(t, py::str("Top" + n + "%_Lift"),
                     t[py::str(top.front())].attr("__truediv__")(avg));
  for (const char* m : {"AUC", "KS"}) {
    py::object col = t[m];
    bridge::set_column(t, py::str(std::string(m) + "_Shift"),
                       col.attr("shift")(1).attr("__truediv__")(col).attr("__sub__")(1));
  }
  py::list parts;
  for (const auto& [name, frame] : frames) {
    if (frame.is_none()) continue;  // an empty summary adds no row
    py::object s = gains_summary(frame, a);
    bridge::set_column(s, py::str("index"), name);
    parts.append(s);
  }
  py::handle pd = bridge::pandas();
  py::object stack;
  if (py::len(parts) == 0) {
    py::list cols;
    for (const std::string& c : summary_columns()) cols.append(c);
    cols.append("index");
    stack = pd.attr("DataFrame")(py::arg("columns") = cols);
  } else {
    stack = pd.attr("concat")(parts);
  }
  done = true;
  return t.attr("merge")(stack, py::arg("on") = "index", py::arg("how") = "left");
}

void output_table(py::handle table, py::handle display, py::handle rpt_save_path) {
  if (bridge::arg_bool(display)) {
    py::module_::import("IPython.display").attr("display")(table);
  }
  if (bridge::arg_bool(rpt_save_path)) {
    table.attr("to_csv")(rpt_save_path, py::arg("index") = false);
  }
}

py::object suffixed_path(py::handle path, py::handle name) {
  if (path.is_none() || !bridge::arg_bool(path)) return py::none();
  py::handle os_path = bridge::lazy_import("os.path");
  py::object text = bridge::lazy_import("os").attr("fspath")(path);
  py::tuple parts = os_path.attr("split")(text);
  py::tuple stem_ext = os_path.attr("splitext")(parts[1]);
  const std::string file = py::str(stem_ext[0]).cast<std::string>() + "_" +
                           bridge::chart::safe_file_stem(bridge::py_str(name)) +
                           py::str(stem_ext[1]).cast<std::string>();
  return py::str(bridge::chart::path_inside(py::str(parts[0]), file));
}

py::object score_of(py::handle frame, const SummaryArgs& s) {
  if (!s.scr_name.is_none()) return frame[s.scr_name];
  return model_score(frame, s.model, s.feature_cols);
}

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

struct PerfArgs {
  SummaryArgs s;
  py::object train, validation, oot, fig_save_path, rpt_save_path, to_show, display, dist_bins,
      gains_table;
};

py::object perf_single(const PerfArgs& a) {
  const SummaryArgs& s = a.s;
  if (s.scr_name.is_none()) {
    if (s.model.is_none() && s.feature_cols.is_none()) return py::int_(-1);
    if (s.model.is_none()) return py::int_(-2);
    if (s.feature_cols.is_none()) return py::int_(-3);
  }
  const NamedFrames frames = {{py::str("ins"), a.train}, {py::str("oos"), a.validation},
                              {py::str("oot"), a.oot}};
  // The score column wins: the model is not applied when one is given.
  py::dict datasets = score_datasets(frames, s);
  py::dict kw;
  kw["datasets"] = datasets;
  kw["dist_bins"] = a.dist_bins;
  kw["pct_bins"] = s.pct_bins;
  kw["square_figsize"] = 5;
  kw["to_show"] = a.to_show;
  kw["save_path"] = a.fig_save_path;
  kw["gains_table"] = a.gains_table;
  kw["equal_freq"] = s.equal_freq;
  py::object t = module_attr("evaluate_performance")(**kw);
  bool done = false;
  t = extend_summary(t, frames, s, done);
  if (!done) return t;
  output_table(t, a.display, a.rpt_save_path);
  return t;
}

py::object perf_summary(PerfArgs a, py::object oot_grp_name, py::object min_data_size,
                        py::object grp_colname) {
  if (grp_colname.is_none()) grp_colname = oot_grp_name;
  if (oot_grp_name.is_none()) return perf_single(a);
  const SummaryArgs& s = a.s;
  if (s.scr_name.is_none() && (s.model.is_none() || s.feature_cols.is_none())) {
    bridge::raise_value_error(kNoScoreSourceSegments);
  }
  std::vector<Segment> segs = segments_of(a.oot, oot_grp_name, min_data_size);
  if (segs.empty()) return empty_frame();
  // Each segment's figure gets a file of its own; the stacked table is shown
  // and written once, with its segment column.
  const py::object fig = a.fig_save_path, display = a.display, rpt = a.rpt_save_path;
  py::list parts;
  for (Segment& seg : segs) {
    PerfArgs one = a;
    one.oot = take_rows(a.oot, seg.rows);
    one.fig_save_path = suffixed_path(fig, seg.value);
    one.display = py::bool_(false);
    one.rpt_save_path = py::none();
    py::object t = perf_single(one);
    bridge::set_column(t, grp_colname, seg.value);
    parts.append(t);
  }
  py::object out = bridge::pandas().attr("concat")(parts);
  output_table(out, display, rpt);
  return out;
}

py::object i(long v) { return py::int_(v); }
py::object f(double v) { return py::float_(v); }
py::object b(bool v) { return py::bool_(v); }

}  // namespace

void def_perf(py::module_& m) {
  std::vector<Param> shared = {
      req("train"), req("validation"), req("oot"), req("tgt_name"), opt("scr_name", py::none()),
      opt("model", py::none()), opt("feature_cols", py::none()),
      opt("fig_save_path", py::none()), opt("rpt_save_path", py::none()),
      opt("to_show", b(false)), opt("display", b(true)), opt("dist_bins", i(20)),
      opt("pct_bins", i(10)), opt("precision", i(5)), opt("min_bin_prop", f(0.05)),
      opt("include_missing", b(false)), opt("equal_freq", b(true)),
      opt("chi2_method", b(false)), opt("init_equi_bins", i(1000)), opt("chi2_p", f(0.9))};
  auto read = [](const Args& x) {
    PerfArgs a;
    a.train = x["train"];
    a.validation = x["validation"];
    a.oot = x["oot"];
    a.s.tgt_name = x["tgt_name"];
    a.s.scr_name = x["scr_name"];
    a.s.model = x["model"];
    a.s.feature_cols = x["feature_cols"];
    a.fig_save_path = x["fig_save_path"];
    a.rpt_save_path = x["rpt_save_path"];
    a.to_show = x["to_show"];
    a.display = x["display"];
    a.dist_bins = x["dist_bins"];
    a.s.pct_bins = x["pct_bins"];
    a.s.precision = x["precision"];
    a.s.min_bin_prop = x["min_bin_prop"];
    a.s.include_missing = x["include_missing"];
    a.s.equal_freq = x["equal_freq"];
    a.s.chi2_method = x["chi2_method"];
    a.s.init_equi_bins = x["init_equi_bins"];
    a.s.chi2_p = x["chi2_p"];
    a.s.tree_binning = x["tree_binning"];
    a.s.random_state = x["random_state"];
    a.gains_table = x["gains_table"];
    return a;
  };
  {
    std::vector<Param> p = shared;
    for (Param q : {opt("tree_binning", b(false)), opt("random_state", i(42)),
                    opt("gains_table", b(false))}) {
      p.push_back(std::move(q));
    }
    def_bound(
        m, "_get_perf_summary_single", std::move(p),
        [read](const Args& x) { return perf_single(read(x)); },
        "Performance summary of the train, validation and OOT samples; -1, -2 or -3 without a "
        "score source.");
  }
  {
    std::vector<Param> p = shared;
    for (Param q : {opt("oot_grp_name", py::none()), opt("min_data_size", i(100)),
                    opt("grp_colname", py::none()), opt("tree_binning", b(false)),
                    opt("random_state", i(42)), opt("gains_table", b(false))}) {
      p.push_back(std::move(q));
    }
    def_bound(
        m, "get_perf_summary", std::move(p),
        [read](const Args& x) {
          return perf_summary(read(x), x["oot_grp_name"], x["min_data_size"], x["grp_colname"]);
        },
        "Performance summary of the train, validation and OOT samples, or stacked per OOT "
        "segment; -1, -2 or -3 without a score source.");
  }
}

}  // namespace orvane::gains_desk
