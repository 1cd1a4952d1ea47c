// refine_dtree: re-cuts fitted numeric features with scikit-learn's decision
// tree on the feature alone, then (by default) removes cut points until the
// WOE of the bins is monotone. The monotone repair is native: rows are put
// into the tree's intervals once, and every pass merges interval counts.
// With n_jobs != 1 features run as tasks on native threads; each holds the
// GIL for its Python calls (the tree releases it while it grows), and results
// are written and logged in input order after every task has finished.
#include "bridge/runtime/gil.hpp"
#include "refine.hpp"

#include "core/woe_apply.hpp"

#include <cmath>
#include <limits>

namespace orvane::woe::refine {

namespace {

constexpr const char* kDtreeFailure = "dtree 重分箱失败";

// Looked up in two places: refine_dtree calls it once to find a missing scikit-learn early, and
// dtree_edges calls it for the class itself. The returned handle is borrowed and owns no
// reference.
py::handle tree_classifier() {
  return bridge::lazy_import("sklearn.tree").attr("DecisionTreeClassifier");
}

// Fits a tree on one column and returns its split thresholds as a sorted list of distinct floats.
// A tree with k leaves has k - 1 splits, so max_bins = 6 yields at most five cut points and
// therefore six bins.
py::list dtree_edges(py::object df_normal, py::object feat_obj, py::object target_obj,
                     py::object max_bins_obj, py::object min_samples_leaf) {
  py::str feat = bridge::arg_str("feat", feat_obj);
  py::str target_col = bridge::arg_str("target_col", target_obj);
  long long max_bins = bridge::arg_int("max_bins", max_bins_obj);
  py::handle tree_cls = tree_classifier();
  py::object sub = df_normal[py::list(py::make_tuple(feat, target_col))];
  sub = sub[bridge::notna(sub[feat])];
  // Under four non-missing rows the feature gets no cut points, which leaves a single normal bin;
  // dtree_refine_feature then skips the monotone step.
  if (py_len(sub) < 4) return py::list();
  // The one-name list keeps X two-dimensional, as scikit-learn's fit requires, while y is a plain
  // one-dimensional array.
  py::object X = sub[py::list(py::make_tuple(feat))].attr("to_numpy")();
  py::object y = sub[target_col].attr("to_numpy")();
  // The fixed random_state makes repeated runs on the same rows give the same cut points.
  py::object tree = tree_cls(py::arg("max_leaf_nodes") = max_bins,
                             py::arg("min_samples_leaf") = min_samples_leaf,
                             py::arg("random_state") = 42);
  tree.attr("fit")(X, y);
  py::object t = tree.attr("tree_");
  // Split nodes only: a leaf has feature -2.
  py::object split = t.attr("feature").attr("__ne__")(-2);
  bridge::DoubleArray thr = bridge::DoubleArray::ensure(t.attr("threshold")[split]);
  if (!thr) throw py::error_already_set();
  std::vector<double> cuts(thr.data(), thr.data() + thr.size());
  // Thresholds come in the tree's node order, not by value. Thresholds 5.5, 2.0, 5.5 become 2.0,
  // 5.5; monotone_merge_edges needs the strictly increasing order.
  std::sort(cuts.begin(), cuts.end());
  cuts.erase(std::unique(cuts.begin(), cuts.end()), cuts.end());
  py::list out;
  for (double c : cuts) out.append(py::float_(c));
  return out;
}

// Per-interval counts of the rows, for the intervals of the starting cut
// points: rows, bad (sum of the target, missing skipped) and good (target 0).
struct IntervalCounts {
  // Entry k belongs to interval k, and m cut points make m + 1 intervals. rows also counts rows
  // whose target is missing, so it decides whether a bin is occupied.
  std::vector<std::int64_t> rows;
  std::vector<double> bad, good;
  // Totals over all intervals. Merging bins does not change them, so every pass divides by the
  // same totals.
  double total_bad = 0, total_good = 0;
};

// Goes over the rows once and touches only plain memory, so it can run without the GIL. cuts must
// be sorted for the binary search.
IntervalCounts count_intervals(const double* x, const double* y, std::size_t n,
                               const std::vector<double>& cuts) {
  IntervalCounts c;
  c.rows.assign(cuts.size() + 1, 0);
  c.bad.assign(cuts.size() + 1, 0.0);
  c.good.assign(cuts.size() + 1, 0.0);
  for (std::size_t i = 0; i < n; ++i) {
    // A value equal to a cut point falls in the interval on its left, as with right-closed bins.
    // For cuts 2 and 5, the value 2 goes to interval 0, 2.5 to interval 1 and 9 to interval 2.
    std::size_t k = core::bisect_left(cuts.data(), cuts.size(), x[i]);
    c.rows[k] += 1;
    if (!std::isnan(y[i])) {
      c.bad[k] += y[i];
      c.total_bad += y[i];
    }
    if (y[i] == 0) {
      c.good[k] += 1;
      c.total_good += 1;
    }
  }
  return c;
}

// C++ would quietly give inf or NaN on a zero divisor; here it raises instead. This is reached,
// for example, when eps is 0 and no row has a bad target.
double checked_div(double a, double b) {
  if (b == 0) raise_float_division();
  return a / b;
}

// WOE of the occupied bins that the kept cut points make, in bin order.
std::vector<double> woe_sequence(const IntervalCounts& c, const std::vector<char>& kept,
                                 double eps) {
  std::vector<double> w;
  std::int64_t rows = 0;
  double bad = 0, good = 0;
  // Closes the bin gathered so far. A bin without rows adds no WOE value, so the sequence can be
  // shorter than the number of bins, but the sums are reset either way.
  auto flush = [&]() {
    if (rows > 0) {
      // Ignoring a tiny eps: with 10 bad and 90 good in total, a bin of 5 bad and 15 good has
      // shares 0.5 and 0.1667, a ratio of 3 and a WOE of ln 3, about 1.099. The second eps keeps a
      // bin with only one class finite.
      double pb = checked_div(bad, c.total_bad + eps);
      double pg = checked_div(good, c.total_good + eps);
      double ratio = checked_div(pb + eps, pg + eps);
      // std::log would return -inf or NaN here without an error, so a ratio of zero or below
      // raises with the words of Python's math.log. A NaN ratio passes and becomes a NaN WOE.
      if (!(ratio > 0) && !std::isnan(ratio)) bridge::raise_value_error("math domain error");
      w.push_back(std::log(ratio));
    }
    rows = 0;
    bad = good = 0;
  };
  for (std::size_t k = 0; k < c.rows.size(); ++k) {
    rows += c.rows[k];
    bad += c.bad[k];
    good += c.good[k];
    // The last interval has no cut point on its right, so it always closes a bin; testing that
    // first also avoids reading past the end of kept. With kept = {1, 0, 1} the bins are interval
    // 0, intervals 1 and 2 together, and interval 3.
    if (k == kept.size() || kept[k]) flush();
  }
  return w;
}

// Equal neighbours fit both directions, and fewer than two values count as monotone. A NaN next to
// another value fails both tests, so such a sequence is not monotone.
bool is_mono(const std::vector<double>& w) {
  bool up = true, down = true;
  for (std::size_t i = 0; i + 1 < w.size(); ++i) {
    if (!(w[i] <= w[i + 1])) up = false;
    if (!(w[i] >= w[i + 1])) down = false;
  }
  return up || down;
}

// Returns 0 for a NaN difference as well as for an equal pair, so the merge loop sees both as no
// direction.
int sign(double d) { return (d > 0) - (d < 0); }

// Removes at most one cut point per pass until the WOE runs one way. Rows are counted once for the
// starting cut points; later passes only add up neighbouring intervals, so their cost does not
// depend on the number of rows.
py::list monotone_merge_edges(py::object df_normal, py::object feat_obj, py::object target_obj,
                              py::object edges_obj, py::object eps_obj) {
  py::str feat = bridge::arg_str("feat", feat_obj);
  py::str target_col = bridge::arg_str("target_col", target_obj);
  py::list edges = bridge::arg_list("edges", edges_obj);
  double eps = bridge::arg_float("eps", eps_obj);
  // Cut points are popped from this copy, so the caller's list stays as it was.
  py::list cur = edges.attr("copy")();
  if (cur.empty()) return cur;
  py::object sub = df_normal[py::list(py::make_tuple(feat, target_col))];
  sub = sub[bridge::notna(sub[feat])];
  if (py_len(sub) == 0) return cur;

  std::vector<double> cuts;
  for (py::handle e : cur) cuts.push_back(to_double(e));
  const double inf = std::numeric_limits<double>::infinity();
  // The outer bins end at -inf and +inf, so the first and last cut points must lie strictly inside
  // them. A NaN fails these comparisons too. Unsorted cut points would make the binary search
  // count rows in the wrong interval.
  bool increasing = cuts.front() > -inf && cuts.back() < inf;
  for (std::size_t i = 0; i + 1 < cuts.size(); ++i) increasing &= cuts[i] < cuts[i + 1];
  if (!increasing) {
    // Let pandas' cut report the bad edges in its own words.
    py::list full;
    full.append(py::float_(-inf));
    for (double c : cuts) full.append(py::float_(c));
    full.append(py::float_(inf));
    bridge::pandas().attr("cut")(sub[feat], full, py::arg("labels") = false,
                                 py::arg("right") = true);
  }
  // Nullable columns carry their own missing marker; turning it into NaN lets count_intervals
  // leave missing targets out of the sums.
  auto to_array = [](py::object series) {
    bridge::DoubleArray a = bridge::DoubleArray::ensure(
        series.attr("to_numpy")(py::arg("dtype") = "float64", py::arg("na_value") = std::nan("")));
    if (!a) throw py::error_already_set();
    return a;
  };
  bridge::DoubleArray x = to_array(sub[feat]);
  bridge::DoubleArray y = to_array(sub[target_col]);
  IntervalCounts counts;
  {
    // Pointers and length are taken while the GIL is still held, and x and y keep the buffers
    // alive. The block ends the release before the Python list cur is touched again.
    const double* xp = x.data();
    const double* yp = y.data();
    const std::size_t n = static_cast<std::size_t>(x.size());
    orvane::bridge::ReleaseGil release;  // plain arrays from here on
    counts = count_intervals(xp, yp, n, cuts);
  }
  // kept is indexed by starting cut point, like the interval counts. alive translates a position
  // in the shrinking list cur to that index: once cut 1 of four is gone, alive is {0, 2, 3} and
  // position 1 means cut 2.
  std::vector<char> kept(cuts.size(), 1);
  std::vector<std::size_t> alive(cuts.size());
  for (std::size_t i = 0; i < alive.size(); ++i) alive[i] = i;
  // The limit bounds the work: at most 200 cut points go, and the loop then ends even if the WOE
  // is not yet monotone.
  for (int pass = 0; pass < 200; ++pass) {
    std::vector<double> w = woe_sequence(counts, kept, eps);
    if (w.size() < 2 || is_mono(w)) break;
    // The first step sets the direction to keep. If it is flat, the loop below takes the first
    // step that is not.
    int main_sign = sign(w[1] - w[0]);
    for (std::size_t i = 0; i + 1 < w.size(); ++i) {
      int sg = sign(w[i + 1] - w[i]);
      if (main_sign == 0) {
        main_sign = sg;
        continue;
      }
      // For four occupied bins with WOE 0.1, 0.4, 0.3, 0.9 the direction is up and step 1 goes
      // down. Cut 1 is removed, which joins the bins of 0.4 and 0.3.
      if (sg != 0 && sg != main_sign) {
        // Position i of the current cut list, as the WOE sequence counts it.
        if (i < alive.size()) {
          // kept, alive and cur must change together; otherwise the next pass would measure other
          // bins than the returned list describes.
          kept[alive[i]] = 0;
          alive.erase(alive.begin() + static_cast<std::ptrdiff_t>(i));
          cur.attr("pop")(i);
        }
        // The merged bin has a new WOE, so the remaining steps of w are out of date and the next
        // pass computes them afresh.
        break;
      }
    }
  }
  return cur;
}

// Built once by refine_dtree and then only read, so all features and worker threads share one
// instance by reference.
struct Settings {
  py::object target_col;
  py::object max_bins;
  py::object min_samples_leaf;
  bool monotone = true;
  py::object eps;
};

// The per-feature step: the five-key update, or the failure.
py::dict dtree_refine_feature(py::handle self, py::handle df, py::handle feat, py::handle rec,
                              const Settings& st) {
  // Dates and text are no numbers to cut: the feature fails with the words of fit.
  require_binnable_column(df, feat);
  py::object df_normal = self.attr("_split_special")(feature_frame(self, df, feat),
                                                     feat)[py::int_(0)];
  // Both steps are called as attributes of the binner rather than as the C++ functions above, so
  // an override on a subclass takes effect.
  py::object cuts = self.attr("_dtree_edges")(df_normal, feat, st.target_col, st.max_bins,
                                              st.min_samples_leaf);
  if (st.monotone && py_len(cuts) > 0) {
    cuts = self.attr("_monotone_merge_edges")(df_normal, feat, st.target_col, cuts, st.eps);
  }
  // The table is computed from the final cut points, after any merging. The IV of the special bins
  // comes from the existing record, since only normal rows were re-cut.
  return woe_update(self, cuts, self.attr("_compute_woe_table")(df_normal, feat, cuts),
                    special_iv(rec));
}

// Checks arguments, fitted state, scikit-learn and n_jobs before any feature is processed.
// Outcomes gather in pending, and the stored records are updated from it by apply_updates.
py::object refine_dtree(py::object self, py::object df, py::object features_obj,
                        py::object max_bins_obj, py::object min_samples_leaf_obj,
                        py::object monotone_obj, py::object n_jobs_obj) {
  std::optional<py::list> features = bridge::arg_list_or_none("features", features_obj);
  long long max_bins = bridge::arg_int("max_bins", max_bins_obj);
  double min_samples_leaf = bridge::arg_float("min_samples_leaf", min_samples_leaf_obj);
  bool monotone = bridge::arg_bool(monotone_obj);
  long long n_jobs = bridge::arg_int("n_jobs", n_jobs_obj);
  bridge::arg_frame("df", df);
  // The missing rule of fit: a NaN value of a nullable float column is missing.
  df = bridge::frame_nan_as_missing(df);

  check_fitted(self);
  try {
    // The result is dropped: the call only brings an import error forward. Inside the per-feature
    // guard it would be recorded as a separate failure of each feature.
    tree_classifier();
  } catch (py::error_already_set& e) {
    if (!e.matches(PyExc_ImportError)) throw;
    bridge::raise_with_context(
        e, PyExc_ImportError,
        "refine_dtree() 需要 scikit-learn，请先安装: pip install scikit-learn");
  }
  // Without this check 0 would take the same branch as a negative value and use every core.
  if (n_jobs == 0) bridge::raise_value_error("n_jobs 不能为 0；请使用正整数或 -1（全部核心）");
  py::dict results = self.attr("_results");
  py::dict pending;  // the records' updates, applied in one step at the end
  py::list targets = numeric_refine_targets(self, df, features, "refine_dtree",
                                            "不适用决策树重分箱", "dtree 重分箱");
  const std::size_t n = targets.size();
  log_line("[refine_dtree] 对 " + std::to_string(n) + " 个特征做决策树重分箱 (max_bins=" +
           std::to_string(max_bins) + ", min_samples_leaf=" + bridge::float_repr(min_samples_leaf) +
           ", monotone=" + (monotone ? "True" : "False") + ", n_jobs=" + std::to_string(n_jobs) +
           ") ...");

  Settings st;
  st.target_col = self.attr("target_col");
  st.eps = self.attr("eps");
  st.max_bins = py::int_(max_bins);
  st.monotone = monotone;
  // The tree reads a float min_samples_leaf as a share of the rows and
  // rejects one above 1.0, so a whole count of rows goes over as an int.
  if (min_samples_leaf >= 1 && std::floor(min_samples_leaf) == min_samples_leaf &&
      std::isfinite(min_samples_leaf)) {
    // 50.0 becomes 50 rows and 1.0 becomes one row, not the whole sample, while 0.05 stays a
    // share. The finite test keeps infinity away from the int conversion, which would raise.
    st.min_samples_leaf = py::int_(py::float_(min_samples_leaf));
  } else {
    st.min_samples_leaf = py::float_(min_samples_leaf);
  }

  if (n_jobs == 1) {
    for (py::handle feat : targets) {
      // Looks at pending as well as the stored records, so a feature named twice starts its second
      // round from the outcome of the first.
      py::object rec = current_record(results, pending, feat);
      py::object old_nb;
      py::dict update;
      auto err = guard([&] {
        update = dtree_refine_feature(self, df, feat, rec, st);
        // Read inside the guard, so a record without a bin count fails only its own feature.
        old_nb = rec[s("n_bins")];
      });
      record_outcome(pending, feat, kDtreeFailure, old_nb, err, update);
    }
  } else {
    const long long workers = n_jobs > 0 ? n_jobs : cpu_count_or_one();
    py::dict old_nb_map;
    std::vector<py::object> recs;
    for (py::handle f : targets) {
      // Records are collected in the calling thread before the tasks start, so no task sees the
      // update of another.
      recs.push_back(results[f]);
      old_nb_map[f] = recs.back()[s("n_bins")];
    }
    // One slot per target, sized up front. Each task writes only slot i, so the tasks need no lock
    // among themselves, and guard keeps a failure as a value in its slot.
    std::vector<std::optional<FeatureError>> errs(n);
    std::vector<py::dict> updates(n);
    run_on_threads(static_cast<std::size_t>(workers), n, [&](std::size_t i) {
      errs[i] = guard(
          [&] { updates[i] = dtree_refine_feature(self, df, targets[i], recs[i], st); });
    });
    for (std::size_t i = 0; i < n; ++i) {
      py::object feat = targets[i];
      record_outcome(pending, feat, kDtreeFailure, old_nb_map[feat], errs[i], updates[i]);
    }
  }
  apply_updates(self, results, pending);
  // n counts all numeric targets, including those whose refinement failed.
  log_line("[refine_dtree] 完成，" + std::to_string(n) + " 个特征处理完毕");
  return self;
}

}  // namespace

// Registers the one member called name and returns true, or returns false if the name is none of
// the three handled here.
bool add_dtree_member(bridge::ClassBuilder& cb, std::string_view name) {
  if (name == "_dtree_edges") {
    // Static because everything it needs comes in as arguments; it can still be reached through an
    // instance, as dtree_refine_feature does.
    cb.static_method("_dtree_edges", &dtree_edges, py::arg("df_normal"), py::arg("feat"),
                     py::arg("target_col"), py::arg("max_bins"), py::arg("min_samples_leaf"),
                     "单特征决策树（random_state=42）的分裂阈值，升序去重。");
  } else if (name == "_monotone_merge_edges") {
    cb.static_method("_monotone_merge_edges", &monotone_merge_edges, py::arg("df_normal"),
                     py::arg("feat"), py::arg("target_col"), py::arg("edges"), py::arg("eps"),
                     "逐个删除使 WOE 方向反转的切点，直至 WOE 单调（最多 200 轮）。");
  } else if (name == "refine_dtree") {
    cb.method("refine_dtree", &refine_dtree, py::arg("self"), py::arg("df"),
              py::arg("features") = py::none(), py::arg("max_bins") = 6,
              py::arg("min_samples_leaf") = 0.05, py::arg("monotone") = true, py::arg("n_jobs") = 1,
              bridge::Roles{"df: frame variable=self.feature_cols target=self.target_col",
                            "features: names exact repeats empty", "max_bins: count",
                            "min_samples_leaf: float", "monotone: flag", "n_jobs: int"},
              R"doc(用决策树对已拟合数值特征重新切分普通箱，默认再修复为 WOE 单调。

对每个特征的普通行（非特殊值、非缺失）拟合单特征决策树（random_state=42），以分裂阈值为
新切点；monotone=True 时再逐个删除使 WOE 方向反转的切点，直至 WOE 单调。特殊值与缺失值
箱不变。

Parameters
----------
df : pandas.DataFrame
    含所选特征列与 target_col 的数据（通常为训练数据）；不会被修改
features : list of str or None, default None
    要重新切分的特征；None 为全部已拟合特征。类别特征跳过（记录日志）。
    按给出的顺序处理：重复的名称重新切分两次，[] 时不处理任何特征
max_bins : int, default 6
    决策树的最多叶子数，即最多 max_bins 个普通箱
min_samples_leaf : float, default 0.05
    每个叶子的最少样本：小于 1 为普通行的占比，≥ 1 的整数值为行数
monotone : bool, default True
    是否再删除切点使 WOE 单调
n_jobs : int, default 1
    1 在调用线程中处理；k > 1 用至多 k 个工作线程；负数为每核一个；0 报错

Returns
-------
MonotoneWOEBinner
    分箱器本身（self）

Raises
------
ImportError
    无法导入 scikit-learn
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
n_bins（sv_table 不变）；某个特征出错时记录日志，该特征保留原结果。
)doc");
  } else {
    return false;
  }
  return true;
}

}  // namespace orvane::woe::refine
