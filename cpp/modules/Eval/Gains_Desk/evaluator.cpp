// PerformanceEvaluator: named datasets evaluated together through
// evaluate_performance, per target label, per segment and on benchmark edges.
#include "perf.hpp"

namespace orvane::gains_desk {

namespace {

constexpr const char* kEvaluator = "PerformanceEvaluator";
constexpr const char* kNoEdges = "Cannot generate benchmark bin edges from benchmark_dataset.";

const char* const kSettings[] = {"tgt_name",      "scr_name",     "model",        "feature_cols",
                                 "dist_bins",     "pct_bins",     "precision",    "min_bin_prop",
                                 "include_missing", "equal_freq", "chi2_method",  "init_equi_bins",
                                 "chi2_p",        "tree_binning", "random_state"};

py::object empty_frame() { return bridge::pandas().attr("DataFrame")(); }

// The evaluator's settings as read at this call.
SummaryArgs settings_of(py::handle self) {
  SummaryArgs s;
  s.tgt_name = self.attr("tgt_name");
  s.scr_name = self.attr("scr_name");
  s.model = self.attr("model");
  s.feature_cols = self.attr("feature_cols");
  s.dist_bins = self.attr("dist_bins");
  s.pct_bins = self.attr("pct_bins");
  s.precision = self.attr("precision");
  s.min_bin_prop = self.attr("min_bin_prop");
  s.include_missing = self.attr("include_missing");
  s.equal_freq = self.attr("equal_freq");
  s.chi2_method = self.attr("chi2_method");
  s.init_equi_bins = self.attr("init_equi_bins");
  s.chi2_p = self.attr("chi2_p");
  s.tree_binning = self.attr("tree_binning");
  s.random_state = self.attr("random_state");
  return s;
}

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
  py::dict cols;
  cols[s.tgt_name] = frame[s.tgt_name];
  cols["_benchmark_score"] = score_of(frame, s);
  py::dict kw;
  kw["data"] = bridge::pandas().attr("DataFrame")(cols);
  kw["score"] = "_benchmark_score";
  kw["dep"] = s.tgt_name;
  kw["nbins"] = s.pct_bins;
  kw["precision"] = s.precision;
  kw["min_bin_prop"] = s.min_bin_prop;
  kw["include_missing"] = s.include_missing;
  kw["equal_freq"] = s.equal_freq;
  kw["chi2_method"] = s.chi2_method;
  kw["chi2_p"] = s.chi2_p;
  kw["init_equi_bins"] = s.init_equi_bins;
  kw["tree_binning"] = s.tree_binning;
  kw["random_state"] = s.random_state;
  kw["return_edges"] = true;
  kw["ascending"] = true;
  if (!s.scr_name.is_none()) check_binnable_score(frame, s.scr_name, s.chi2_method);
  py::object edges = module_attr("super_binning")(**kw)[py::int_(1)];
  if (edges.is_none() || py::len(edges) < 2) bridge::raise_value_error(kNoEdges);
  return py::list(edges);
}

struct EvalCall {
  py::object self, oot_grp_name, min_data_size, grp_colname, fig_save_path, rpt_save_path,
      to_show, display, gains_table, benchmark_dataset;
};

py::object evaluate_dict(const EvalCall& c, const SummaryArgs& s, const NamedFrames& frames,
                         py::handle save_path) {
  check_targets(frames, s);
  py::dict datasets = score_datasets(frames, s);
  if (py::len(datasets) == 0) return empty_frame();
  py::dict kw;
  kw["datasets"] = datasets;
  kw["dist_bins"] = s.dist_bins;
  kw["pct_bins"] = s.pct_bins;
  kw["square_figsize"] = 5;
  kw["to_show"] = c.to_show;
  kw["save_path"] = save_path;
  kw["gains_table"] = c.gains_table;
  kw["equal_freq"] = s.equal_freq;
  kw["pct_bin_edges"] = s.bin_edges;
  py::object t = module_attr("evaluate_performance")(**kw);
  bool done = false;
  return extend_summary(t, frames, s, done);
}

NamedFrames frames_of(py::handle self) {
  NamedFrames out;
  py::dict datasets = self.attr("datasets");
  for (auto item : datasets) {
    out.emplace_back(py::reinterpret_borrow<py::object>(item.first),
                     py::reinterpret_borrow<py::object>(item.second));
  }
  return out;
}

py::object evaluate_segments(const EvalCall& c, const SummaryArgs& s) {
  py::object grp_col = c.grp_colname.is_none() ? c.oot_grp_name : c.grp_colname;
  py::list parts;
  for (const auto& [name, frame] : frames_of(c.self)) {
    if (frame.is_none()) continue;
    if (!frame.attr("columns").attr("__contains__")(c.oot_grp_name).cast<bool>()) continue;
    for (Segment& seg : segments_of(frame, c.oot_grp_name, c.min_data_size)) {
      py::object t = evaluate_dict(c, s, {{name, take_rows(frame, seg.rows)}}, py::none());
      if (py::len(t) < 1) continue;
      bridge::set_column(t, grp_col, seg.value);
      parts.append(t);
    }
  }
  if (py::len(parts) == 0) return empty_frame();
  return bridge::pandas().attr("concat")(parts, py::arg("ignore_index") = true);
}

py::object evaluate(const EvalCall& c) {
  py::dict datasets = c.self.attr("datasets");
  if (py::len(datasets) == 0) return empty_frame();
  SummaryArgs s = settings_of(c.self);
  if (s.scr_name.is_none()) {
    if (s.model.is_none() && s.feature_cols.is_none()) return py::int_(-1);
    if (s.model.is_none()) return py::int_(-2);
    if (s.feature_cols.is_none()) return py::int_(-3);
  }
  if (py::isinstance<py::list>(s.tgt_name) || py::isinstance<py::tuple>(s.tgt_name)) {
    py::object labels = s.tgt_name;
    py::list parts;
    try {
      for (py::handle lab : py::list(labels)) {
        py::setattr(c.self, "tgt_name", lab);
        py::object t = c.self.attr("evaluate")(
            c.oot_grp_name, c.min_data_size, c.grp_colname, suffixed_path(c.fig_save_path, lab),
            py::none(), c.to_show, false, c.gains_table, c.benchmark_dataset);
        if (py::isinstance(t, bridge::pandas().attr("DataFrame")) && py::len(t) >= 1) {
          t.attr("insert")(0, "tgt_name", lab);
          parts.append(t);
        }
      }
    } catch (...) {
      py::setattr(c.self, "tgt_name", labels);
      throw;
    }
    py::setattr(c.self, "tgt_name", labels);
    py::object out = py::len(parts) == 0
                         ? empty_frame()
                         : bridge::pandas().attr("concat")(parts, py::arg("ignore_index") = true);
    output_table(out, c.display, c.rpt_save_path);
    return out;
  }
  check_bin_counts(s);
  s.bin_edges = benchmark_edges(c.self, s, c.benchmark_dataset);
  py::object out = c.oot_grp_name.is_none()
                       ? evaluate_dict(c, s, frames_of(c.self), c.fig_save_path)
                       : evaluate_segments(c, s);
  output_table(out, c.display, c.rpt_save_path);
  return out;
}

}  // namespace

void def_evaluator(py::module_& m) {
  bridge::ClassBuilder cb(kEvaluator, kModuleName, py::tuple(),
                          "Named datasets evaluated together: metrics, lifts, shifts and gains "
                          "summaries per dataset, per target label and per segment.");
  std::vector<Param> init = {
      req("tgt_name"), opt("scr_name", py::none()), opt("model", py::none()),
      opt("feature_cols", py::none()), opt("dist_bins", py::int_(20)),
      opt("pct_bins", py::int_(10)), opt("precision", py::int_(5)),
      opt("min_bin_prop", py::float_(0.05)), opt("include_missing", py::bool_(false)),
      opt("equal_freq", py::bool_(true)), opt("chi2_method", py::bool_(false)),
      opt("init_equi_bins", py::int_(1000)), opt("chi2_p", py::float_(0.9)),
      opt("tree_binning", py::bool_(false)), opt("random_state", py::int_(42))};
  method_bound(
      cb, kEvaluator, "__init__", std::move(init),
      [](const Args& x) {
        py::object self = x["self"];
        for (const char* name : kSettings) py::setattr(self, name, x[name]);
        py::setattr(self, "datasets", py::dict());
        return py::none();
      },
      nullptr);
  method_bound(
      cb, kEvaluator, "add_dataset", {req("name"), req("data")},
      [](const Args& x) {
        py::object self = x["self"];
        self.attr("datasets")[x["name"]] = x["data"];
        return self;
      },
      "Adds (or replaces) a named dataset; returns the evaluator.");
  std::vector<Param> ev = {
      opt("oot_grp_name", py::none()), opt("min_data_size", py::int_(100)),
      opt("grp_colname", py::none()), opt("fig_save_path", py::none()),
      opt("rpt_save_path", py::none()), opt("to_show", py::bool_(false)),
      opt("display", py::bool_(true)), opt("gains_table", py::bool_(false)),
      opt("benchmark_dataset", py::none())};
  method_bound(
      cb, kEvaluator, "evaluate", std::move(ev),
      [](const Args& x) {
        EvalCall c{x["self"],          x["oot_grp_name"],  x["min_data_size"], x["grp_colname"],
                   x["fig_save_path"], x["rpt_save_path"], x["to_show"],       x["display"],
                   x["gains_table"],   x["benchmark_dataset"]};
        return evaluate(c);
      },
      "The performance summary table of the added datasets (empty without datasets; -1, -2 or "
      "-3 without a score source).");
  cb.build_into(m);
}

}  // namespace orvane::gains_desk
