// refine_chi2: chi-square post-merge of the normal bins of fitted numeric
// features, starting from their stored cut points. The merge itself is the
// fitting side's _chi2_merge_one, called through the binner. With n_jobs != 1
// the features are cut into chunks that run on native threads sharing the
// caller's frame (no copies); results are written and logged in input order
// once every chunk has finished.
#include "refine.hpp"

#include <cmath>

namespace orvane::woe::refine {

namespace {

constexpr const char* kChi2Failure = "chi2 合并失败";

// list(obj): a new list of the stored cut points.
py::list new_list(py::handle obj) { return bridge::builtins().attr("list")(obj); }

// The refinement of one feature from its starting cut points: the five-key
// update dict. Raises what the fitting members raise.
py::dict chi2_refine_feature(py::handle binner, py::handle df, py::handle feat, py::list edges,
                             double chi2_p, long long chi2_init_size, double sv_iv) {
  // Dates and text are no numbers to merge: the feature fails with the words of fit.
  require_binnable_column(df, feat);
  py::object df_normal = binner.attr("_split_special")(feature_frame(binner, df, feat),
                                                       feat)[py::int_(0)];
  py::object new_edges = binner.attr("_chi2_merge_one")(df_normal, feat, edges, py::float_(chi2_p),
                                                        py::int_(chi2_init_size));
  return woe_update(binner, new_edges,
                    binner.attr("_compute_woe_table")(df_normal, feat, new_edges), sv_iv);
}

// One chunk: ok maps each skipped feature to None and each refined one to its
// update; err maps each failed feature to (exception, traceback text).
py::tuple run_chunk(py::handle binner, py::handle df, py::handle chunk, py::dict edges_map,
                    py::dict sv_iv_map, double chi2_p, long long chi2_init_size) {
  py::dict ok, err;
  for (py::handle feat : chunk) {
    py::list edges = py::list(dict_get(edges_map, feat, py::list()));
    if (edges.empty()) {
      ok[feat] = py::none();
      continue;
    }
    py::dict update;
    auto fe = guard([&] {
      double sv_iv = to_double(dict_get(sv_iv_map, feat, py::float_(0.0)));
      update = chi2_refine_feature(binner, df, feat, edges, chi2_p, chi2_init_size, sv_iv);
    });
    if (fe) {
      err[feat] = py::make_tuple(fe->exc, py::str(fe->traceback));
    } else {
      ok[feat] = update;
    }
  }
  return py::make_tuple(ok, err);
}

void log_skip(py::handle feat) { log_line("  - " + name_field(feat) + " | 仅 1 箱，跳过卡方合并"); }

// n_jobs 1: the features one after another in the caller's thread.
void refine_chi2_in_caller(py::handle self, py::handle df, const py::list& targets,
                           py::dict results, py::dict pending, double chi2_p,
                           long long chi2_init_size) {
  for (py::handle feat : targets) {
    py::object rec = current_record(results, pending, feat);
    py::list edges = new_list(rec[s("edges")]);
    if (edges.empty()) {
      log_skip(feat);
      continue;
    }
    // The bin count before is read with the refinement, under its guard:
    // a record without one fails alone.
    py::object old_nb;
    py::dict update;
    auto fe = guard([&] {
      update = chi2_refine_feature(self, df, feat, edges, chi2_p, chi2_init_size, special_iv(rec));
      old_nb = rec[s("n_bins")];
    });
    record_outcome(pending, feat, kChi2Failure, old_nb, fe, update);
  }
}

// Other n_jobs: chunks of features on worker threads, each with a settings-only
// copy of the binner; outcomes recorded in feature order afterwards.
void refine_chi2_on_threads(py::handle self, py::handle df, const py::list& targets,
                            py::dict results, py::dict pending, double chi2_p,
                            long long chi2_init_size, long long n_jobs) {
  const std::size_t n = targets.size();
  const long long workers = n_jobs > 0 ? n_jobs : cpu_count_or_one();
  const std::size_t chunk_size = std::max<std::size_t>(
      1, (n + static_cast<std::size_t>(workers) - 1) / static_cast<std::size_t>(workers));
  // Workers see a shallow copy with no records: only the settings travel.
  py::object lite = bridge::lazy_import("copy").attr("copy")(self);
  lite.attr("_results") = py::dict();
  lite.attr("_is_fitted") = py::bool_(false);
  py::dict edges_map, sv_iv_map, old_nb_map;
  for (py::handle f : targets) {
    py::object rec = results[f];
    edges_map[f] = new_list(rec[s("edges")]);
    sv_iv_map[f] = py::float_(special_iv(rec));
    old_nb_map[f] = rec[s("n_bins")];
  }
  std::vector<py::list> chunks;
  for (std::size_t at = 0; at < n; at += chunk_size) {
    chunks.push_back(targets[py::slice(static_cast<py::ssize_t>(at),
                                       static_cast<py::ssize_t>(std::min(n, at + chunk_size)), 1)]);
  }
  std::vector<py::tuple> outcomes(chunks.size());
  run_on_threads(static_cast<std::size_t>(workers), chunks.size(), [&](std::size_t i) {
    outcomes[i] = run_chunk(lite, df, chunks[i], edges_map, sv_iv_map, chi2_p, chi2_init_size);
  });
  py::dict feat_ok, feat_err;
  py::set feat_skip;
  for (const py::tuple& o : outcomes) {
    for (auto [f, u] : py::dict(o[0])) {
      if (u.is_none()) {
        feat_skip.add(f);
      } else {
        feat_ok[f] = u;
      }
    }
    feat_err.attr("update")(o[1]);
  }
  for (py::handle feat : targets) {
    if (feat_skip.contains(feat)) {
      log_skip(feat);
    } else if (feat_err.contains(feat)) {
      py::tuple e = feat_err[feat];
      record_outcome(pending, feat, kChi2Failure, old_nb_map[feat],
                     FeatureError{e[0], e[1].cast<std::string>()}, py::none());
    } else if (feat_ok.contains(feat)) {
      record_outcome(pending, feat, kChi2Failure, old_nb_map[feat], std::nullopt, feat_ok[feat]);
    }
  }
}

py::object refine_chi2(py::object self, py::object df, py::object features_obj,
                       py::object chi2_p_obj, py::object chi2_init_size_obj,
                       py::object n_jobs_obj) {
  std::optional<py::list> features = bridge::arg_list_or_none("features", features_obj);
  double chi2_p = bridge::arg_float("chi2_p", chi2_p_obj);
  long long chi2_init_size = bridge::arg_int("chi2_init_size", chi2_init_size_obj);
  long long n_jobs = bridge::arg_int("n_jobs", n_jobs_obj);
  bridge::arg_frame("df", df);
  // The missing rule of fit: a NaN value of a nullable float column is missing.
  df = bridge::frame_nan_as_missing(df);

  check_fitted(self);
  try {
    bridge::lazy_import("scipy.stats").attr("chi2");
  } catch (py::error_already_set& e) {
    if (!e.matches(PyExc_ImportError)) throw;
    bridge::raise_with_context(e, PyExc_ImportError,
                               "refine_chi2() 需要 scipy，请先安装: pip install scipy");
  }
  if (n_jobs == 0) bridge::raise_value_error("n_jobs 不能为 0；请使用正整数或 -1（全部核心）");
  py::dict results = self.attr("_results");
  py::dict pending;  // the records' updates, applied in one step at the end
  py::list targets = numeric_refine_targets(self, df, features, "refine_chi2", "不适用卡方合并",
                                            "chi2 合并");
  const std::size_t n = targets.size();
  log_line("[refine_chi2] 对 " + std::to_string(n) + " 个特征做卡方后合并 (chi2_p=" +
           bridge::float_repr(chi2_p) + ", sample=" + std::to_string(chi2_init_size) +
           ", n_jobs=" + std::to_string(n_jobs) + ") ...");

  if (n_jobs == 1) {
    refine_chi2_in_caller(self, df, targets, results, pending, chi2_p, chi2_init_size);
  } else {
    refine_chi2_on_threads(self, df, targets, results, pending, chi2_p, chi2_init_size, n_jobs);
  }

  py::dict settings;
  settings["_chi2_binning"] = py::bool_(true);
  settings["_chi2_p"] = py::float_(chi2_p);
  settings["_chi2_init_size"] = py::int_(chi2_init_size);
  apply_updates(self, results, pending, settings);
  std::size_t n_skipped = 0;
  for (py::handle f : targets) {
    if (py_len(results[f][s("edges")]) == 0) ++n_skipped;
  }
  log_line("[refine_chi2] 完成，" + std::to_string(n - n_skipped) + "/" + std::to_string(n) +
           " 个特征参与合并");
  return self;
}

}  // namespace

py::tuple chunk_chi2_worker(py::handle args_obj) {
  py::tuple args = bridge::builtins().attr("tuple")(args_obj);
  if (args.size() > 7) bridge::raise_value_error("too many values to unpack (expected 7)");
  if (args.size() < 7) {
    bridge::raise_value_error("not enough values to unpack (expected 7, got " +
                              std::to_string(args.size()) + ")");
  }
  return run_chunk(args[0], args[1], args[2], py::dict(args[3]), py::dict(args[4]),
                   to_double(args[5]), py::int_(py::object(args[6])).cast<long long>());
}

bool add_chi2_member(bridge::ClassBuilder& cb, std::string_view name) {
  if (name != "refine_chi2") return false;
  cb.method("refine_chi2", &refine_chi2, py::arg("self"), py::arg("df"),
            py::arg("features") = py::none(), py::arg("chi2_p") = 0.99,
            py::arg("chi2_init_size") = 1000, py::arg("n_jobs") = 1,
            bridge::Roles{"df: frame variable=self.feature_cols target=self.target_col",
                          "features: names exact repeats empty", "chi2_p: float [0,1]",
                          "chi2_init_size: count", "n_jobs: int"},
            R"doc(对已拟合数值特征的普通箱做卡方后合并（从当前切点出发，保持 WOE 单调）。

每一轮在 p 值不低于 1 - chi2_p 的相邻箱对中合并 p 值最大的一对，合并后 WOE 须仍单调；
至少保留 min_n_bins 个普通箱。特殊值与缺失值箱不变。

Parameters
----------
df : pandas.DataFrame
    含所选特征列与 target_col 的数据（通常为训练数据）；不会被修改
features : list of str or None, default None
    要合并的特征；None 为全部已拟合特征。类别特征跳过（记录日志）。
    按给出的顺序处理：重复的名称合并两次，[] 时不处理任何特征
chi2_p : float, default 0.99
    卡方检验置信度
chi2_init_size : int, default 1000
    计算 p 值的样本量：行数更多时按目标分层抽样约此数（种子 42）
n_jobs : int, default 1
    1 在调用线程中处理；k > 1 用至多 k 个工作线程；负数为每核一个；0 报错

Returns
-------
MonotoneWOEBinner
    分箱器本身（self）

Raises
------
ImportError
    无法导入 scipy
RuntimeError
    未拟合（fit 或 load_woe_bins 之前）
ValueError
    n_jobs 为 0；features 中有未拟合的特征（"以下特征尚未拟合，无法做 ..."）；
    target_col 不在 df 中，或不是 0/1 数值（信息中列出目标列名与所见取值）。列名在 df
    中重复的特征记为该特征失败（记录日志，错误信息指明重复的列），其余特征照常处理
TypeError
    df 不是 pandas.DataFrame；参数类型不符

Notes
-----
副作用：更新所选数值特征 _results 记录中的 edges、woe_table、iv、is_monotonic、
n_bins（sv_table 不变），并设置 _chi2_binning = True、_chi2_p、_chi2_init_size；
某个特征出错时记录日志，该特征保留原结果。
)doc");
  return true;
}

}  // namespace orvane::woe::refine
