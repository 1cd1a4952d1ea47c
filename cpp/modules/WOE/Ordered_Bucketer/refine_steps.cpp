// Steps that refine_chi2 and refine_dtree take alike: choosing the numeric
// features to work on, building a feature's update from its new cut points,
// and writing and logging each feature's outcome.
#include "refine.hpp"

namespace orvane::woe::refine {

py::list numeric_refine_targets(py::handle self, py::handle df,
                                const std::optional<py::list>& features, const char* method,
                                const char* why_not_categorical, const char* what) {
  py::dict results = self.attr("_results");
  py::list requested = features ? *features : py::list(results.attr("keys")());
  std::size_t n_cat = 0;
  py::list targets;
  for (py::handle f : requested) {
    py::object rec = dict_get(results, f, py::dict());
    if (truthy(dict_get(rec, py::str("is_categorical"), py::none()))) {
      ++n_cat;
    } else {
      targets.append(f);
    }
  }
  if (n_cat) {
    log_line(std::string("[") + method + "] 跳过 " + std::to_string(n_cat) + " 个类别特征（" +
             why_not_categorical + "）");
  }
  py::list missing;
  for (py::handle f : targets) {
    if (!results.contains(f)) missing.append(f);
  }
  if (!missing.empty()) {
    bridge::raise_value_error(std::string("以下特征尚未拟合，无法做 ") + what + ": " +
                              bridge::py_repr(missing));
  }
  py::object target_col = self.attr("target_col");
  if (!df.attr("columns").attr("__contains__")(target_col).cast<bool>()) {
    bridge::raise_value_error("目标列 '" + bridge::py_str(target_col) + "' 不在 DataFrame 中");
  }
  // A target of text fails every feature alike: refused once, before any work.
  bridge::require_numeric_target(df, target_col);
  return targets;
}

py::dict woe_update(py::handle self, py::handle edges, const py::tuple& table_and_iv,
                    double sv_iv) {
  py::object table = table_and_iv[0];
  py::dict update;
  update["edges"] = edges;
  update["woe_table"] = table;
  update["iv"] = py::float_(py_round(to_double(table_and_iv[1]) + sv_iv, 6));
  update["is_monotonic"] = is_monotone(self, woe_by_bin(table));
  update["n_bins"] = py::int_(py_len(table));
  return update;
}

void record_outcome(py::handle pending, py::handle feat, const char* failure_what,
                    py::handle old_nb, const std::optional<FeatureError>& err, py::handle update) {
  if (err) {
    log_failure(feat, failure_what, *err);
  } else {
    add_update(pending, feat, update);
    log_success(feat, old_nb, update);
  }
}

}  // namespace orvane::woe::refine
