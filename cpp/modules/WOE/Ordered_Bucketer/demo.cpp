// The binner's self-check demonstration, started by `python -m Orvane.WOE`:
// synthetic credit data from default_rng(42), a fit with special values and a
// categorical feature, category clustering, the IV summary, WOE mapping, the
// Excel report, the overall and by-month charts, and a reload comparison of
// the WOE columns. It logs through the logger "__main__" (the members too,
// for the run) and writes into a private temporary folder that it names and
// leaves for the user to open. Returns false when a comparison mismatches.
#include "report.hpp"

namespace orvane::woe::report {

namespace {

using namespace pybind11::literals;

constexpr long kRows = 3000;

// The members log through the demonstration's logger while it runs.
class LoggerScope {
 public:
  // Two places hold the logger, the native one behind set_logger and the module's Python
  // attribute, and both are switched. The old value is read from m_, not from the parameter, which
  // has already been moved from.
  explicit LoggerScope(py::module_ m) : m_(std::move(m)), saved_(m_.attr("logger")) {
    py::object demo = bridge::get_logger("__main__");
    set_logger(demo);
    m_.attr("logger") = demo;
  }
  // Runs on normal return and while an exception unwinds. A destructor must not throw, so a Python
  // error from the attribute write is reported as unraisable instead.
  ~LoggerScope() {
    set_logger(saved_);
    try {
      m_.attr("logger") = saved_;
    } catch (py::error_already_set& e) {
      e.discard_as_unraisable("restoring the binner's logger");
    }
  }
  // A copy would restore the saved logger a second time, at the end of its own lifetime.
  LoggerScope(const LoggerScope&) = delete;
  LoggerScope& operator=(const LoggerScope&) = delete;

 private:
  // Must stay declared before saved_: members are initialised in declaration order, and the
  // initialiser of saved_ reads m_.
  py::module_ m_;
  py::object saved_;
};

py::list strs(std::initializer_list<const char*> items) {
  py::list out;
  for (const char* s : items) out.append(py::str(s));
  return out;
}

// Every random column comes from one generator, so the order of the draws is part of the data:
// adding, removing or moving a draw changes the values of those after it.
py::object demo_frame() {
  py::handle np = bridge::numpy();
  py::object rng = np.attr("random").attr("default_rng")(42);
  py::dict cols;
  cols["id"] = np.attr("arange")(kRows);
  py::object score = rng.attr("normal")(600, 80, kRows);
  cols["score"] = score;
  cols["income"] = rng.attr("exponential")(5000, kRows);
  // Whole numbers stored as floats, so that NaN can be written into the column later without
  // changing its type.
  cols["tenure"] = rng.attr("integers")(1, 120, kRows).attr("astype")("float");
  cols["age"] = rng.attr("integers")(20, 65, kRows).attr("astype")("float");
  cols["month"] = rng.attr("choice")(strs({"2026-01", "2026-02", "2026-03"}), kRows);
  py::object u = rng.attr("random")(kRows);
  // A row is bad when its score is below 580 and u is below 0.35. With scores around 600 and a
  // deviation of 80, about 40% fall below 580, so roughly 0.40 * 0.35 = 14% of the rows, some 420
  // of 3000, are expected to be bad.
  py::object is_bad = score.attr("__lt__")(580).attr("__and__")(u.attr("__lt__")(0.35));
  is_bad = is_bad.attr("astype")("int");
  cols["is_bad"] = is_bad;
  py::list grades = strs({"A", "B", "C", "D"});
  // Both grade columns are drawn in full and np.where then picks one per row by target. Grade D
  // has probability 0.35 among bad rows and 0.15 among good ones, which ties the grade to the
  // target.
  py::object when_bad = rng.attr("choice")(grades, kRows,
                                           "p"_a = py::make_tuple(0.15, 0.2, 0.3, 0.35));
  py::object when_good = rng.attr("choice")(grades, kRows,
                                            "p"_a = py::make_tuple(0.35, 0.3, 0.2, 0.15));
  cols["city_grade"] =
      np.attr("where")(is_bad.attr("__eq__")(1), when_bad, when_good).attr("astype")("object");
  py::object df = bridge::pandas().attr("DataFrame")(cols);

  // Drawn without replacement and cut into the disjoint slices 0-100, 100-150, 150-230 and
  // 230-280, so no row receives two of the injected values.
  py::object idx = rng.attr("choice")(kRows, 280, "replace"_a = false);
  py::object loc = df.attr("loc");
  // The drawn positions serve as loc labels, which works because the frame has the default index 0
  // to kRows - 1. The end of the range is exclusive.
  auto put = [&](long from, long to, const char* col, py::object value) {
    py::object rows = idx[py::slice(from, to, 1)];
    loc[py::make_tuple(rows, py::str(col))] = value;
  };
  const py::object nan = np.attr("nan");
  // The target was computed from the original scores, so overwriting scores here does not change
  // is_bad.
  put(0, 100, "score", py::int_(-1));
  put(100, 150, "income", py::int_(-100));
  put(150, 230, "tenure", nan);
  put(230, 280, "city_grade", nan);
  return df;
}

std::string table_text(py::handle frame) {
  return frame.attr("to_string")("index"_a = false).cast<std::string>();
}

bool run_demo() {
  py::module_ m = orvane::bridge::import_module(kModuleName);
  // Must outlive the binner calls below, since its destructor puts the previous logger back.
  LoggerScope scope(m);
  py::object log = bridge::get_logger("__main__");
  auto info = [&](py::handle msg) { log.attr("info")(msg); };
  py::handle os_path = bridge::lazy_import("os.path");

  const std::string out_dir = bridge::lazy_import("tempfile")
                                  .attr("mkdtemp")("prefix"_a = "orvane_woe_demo_")
                                  .cast<std::string>();
  info(py::str("演示输出目录: " + out_dir));

  py::object df = demo_frame();
  py::object cls = m.attr("MonotoneWOEBinner");
  // These match the placeholders written by demo_frame: -1 in score, -100 in income and NaN in
  // tenure and city_grade.
  py::list sv;
  sv.append(-1);
  sv.append(-100);
  sv.append(bridge::numpy().attr("nan"));
  py::list features = strs({"score", "income", "tenure", "age"});
  py::list cate = strs({"city_grade"});
  py::object binner = cls("feature_cols"_a = features, "target_col"_a = "is_bad",
                          "n_init_bins"_a = 20, "min_bin_size"_a = 0.03, "special_values"_a = sv,
                          "cate_feats"_a = cate);
  binner.attr("fit")(df);

  info(py::str("\n=== get_final_bins() — city_grade (类别特征，4 个类别 + [Missing]) ==="));
  info(py::str(table_text(binner.attr("get_final_bins")()["city_grade"])));
  // Changes the fitted binner itself: the table is fetched again below to show the clustered
  // groups, and the later steps build on them.
  binner.attr("refine_cate")("features"_a = cate, "max_bins"_a = 2);
  info(py::str("\n=== refine_cate(max_bins=2) — city_grade 聚类后 ==="));
  info(py::str(table_text(binner.attr("get_final_bins")()["city_grade"])));
  info(py::str("\n=== iv_summary ==="));
  info(py::str(table_text(binner.attr("iv_summary"))));

  // Fetched after the clustering, because this same dict is what the second binner loads further
  // down.
  py::dict bins = binner.attr("get_final_bins")();
  info(py::str("\n=== get_final_bins() — score (含特殊值箱) ==="));
  info(py::str(table_text(bins["score"])));

  py::list woe_cols;
  for (py::handle f : features) woe_cols.append(py::str(f) + py::str("_woe"));
  for (py::handle f : cate) woe_cols.append(py::str(f) + py::str("_woe"));
  py::object df_woe = binner.attr("apply_woe")(df);
  info(py::str("\n=== apply_woe() — first 5 rows ==="));
  info(df_woe[woe_cols].attr("head")());

  py::object report = os_path.attr("join")(out_dir, "demo_woe_report_v2.xlsx");
  binner.attr("export_woe_report")(report);
  info(py::str("报告已生成: ") + py::str(report));
  // Joining with an empty last part leaves a trailing separator, so the path reads as a folder.
  binner.attr("plot_woe_graph")(os_path.attr("join")(out_dir, "demo_woe_charts_v2", ""));
  binner.attr("plot_woe_graph")(os_path.attr("join")(out_dir, "demo_woe_charts_v2_bymonth", ""),
                                "group_name"_a = "month", "_df_for_group"_a = df,
                                "bar_mode"_a = "clustered");

  // Starts with no features and is never fitted; what it knows of the bins comes from
  // load_woe_bins.
  py::object reloaded = cls(py::list(), "is_bad");
  reloaded.attr("load_woe_bins")(bins);
  py::object df_woe2 = reloaded.attr("apply_woe")(df);
  info(py::str("\n=== load_woe_bins + apply_woe() — first 5 rows ==="));
  info(df_woe2[woe_cols].attr("head")());

  bool all_match = true;
  for (py::handle col : woe_cols) {
    // The pandas max skips NaN rows. If every difference is NaN the result is NaN too, the
    // comparison below is false, and the column counts as a mismatch.
    py::object diff = df_woe[col].attr("__sub__")(df_woe2[col]).attr("abs")().attr("max")();
    const double d = py::float_(diff).cast<double>();
    const bool ok = d < 0.0001;
    all_match = all_match && ok;
    info(py::str("  " + bridge::py_str(col) + ": max_diff=" + fmt(diff, ".6f") + " " +
                 (ok ? "✓" : "✗ MISMATCH")));
  }
  // Logged whatever the outcome; a mismatch shows in the lines above and in the returned value.
  info(py::str("\n✓ 全部测试完成"));
  return all_match;
}

}  // namespace

// Kept for `python -m Orvane.WOE` rather than bound in the module's namespace.
void add_demo_module_function(py::module_& m) {
  bridge::keep_function(m, "_self_check_demo", &run_demo,
                        "自检演示：合成数据上拟合、聚类、报告、作图并对比重新加载后的 WOE；"
                        "输出写入新建的临时文件夹。全部对比一致时返回 True。");
}

}  // namespace orvane::woe::report
