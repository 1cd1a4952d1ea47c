// refine_cate: agglomerative clustering of a categorical feature's bins on
// bad rate, from the stored per-category counts only. Categories are put in
// ascending bad-rate order and only neighbours are merged: first any bin below
// the minimum share, then the closest pair while there are too many bins.
#include "refine.hpp"

#include <algorithm>
#include <cmath>
#include <optional>
#include <utility>

namespace orvane::woe::refine {

namespace {

// One bin during the clustering. `members` is a Python list, so copying a Group copies a reference
// to the same list, not its items.
struct Group {
  py::list members;
  std::string label;
  double n = 0, bad = 0, good = 0;
};

// Raises Python's ZeroDivisionError instead of yielding an infinity or NaN.
double safe_div(double a, double b) {
  if (b == 0) raise_float_division();
  return a / b;
}

// Zero and negative arguments raise, while NaN passes through and gives NaN.
double py_log(double x) {
  if (!(x > 0) && !std::isnan(x)) bridge::raise_value_error("math domain error");
  return std::log(x);
}

// One group per table row, in the table's row order.
std::vector<Group> read_groups(py::handle wt) {
  const std::size_t rows = py_len(wt);
  bool has_cm = has_column(wt, "cat_members");
  bool has_cv = has_column(wt, "cat_value");
  py::list ns = wt[s("n")].attr("tolist")();
  py::list bads = wt[s("bad")].attr("tolist")();
  py::list goods = wt[s("good")].attr("tolist")();
  py::list labels = wt[s("bin_label")].attr("tolist")();
  py::list cms = has_cm ? py::list(wt[s("cat_members")].attr("tolist")()) : py::list();
  py::list cvs = has_cv ? py::list(wt[s("cat_value")].attr("tolist")()) : py::list();
  std::vector<Group> groups(rows);
  for (std::size_t i = 0; i < rows; ++i) {
    Group& g = groups[i];
    // The members come from the richest source present: the `cat_members` list, else a `cat_value`
    // that is not missing, else the label itself. A bin merged earlier has NaN as its `cat_value`,
    // so its members survive a further refinement only through `cat_members`. Items are appended
    // to a fresh list, which keeps later merges from changing the one stored in the table.
    if (has_cm && (PyList_Check(cms[i].ptr()) || PyTuple_Check(cms[i].ptr()))) {
      for (py::handle m : py::object(cms[i])) g.members.append(m);
    } else if (has_cv && !pd_isna(cvs[i])) {
      g.members.append(cvs[i]);
    } else {
      g.members.append(labels[i]);
    }
    g.label = bridge::py_str(labels[i]);
    g.n = to_double(py::float_(py::object(ns[i])));
    g.bad = to_double(py::float_(py::object(bads[i])));
    g.good = to_double(py::float_(py::object(goods[i])));
  }
  return groups;
}

// The groups of one feature, kept in ascending bad-rate order while
// neighbours merge.
struct Clustering {
  std::vector<Group> groups;
  double eps = 0;

  // The rate used for ordering and for gaps; `eps` keeps a bin without counts from dividing by
  // zero when it is positive.
  double rate(const Group& g) const { return safe_div(g.bad, g.bad + g.good + eps); }

  // Neighbours in the vector must be neighbours in bad rate before anything merges. The sort is
  // stable, so bins with equal rates keep the table's order and the result is repeatable.
  void sort_by_rate() {
    std::vector<double> rates;
    for (const Group& g : groups) rates.push_back(rate(g));
    std::vector<std::size_t> order(groups.size());
    for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
    std::stable_sort(order.begin(), order.end(),
                     [&](std::size_t a, std::size_t b) { return rates[a] < rates[b]; });
    std::vector<Group> sorted;
    for (std::size_t i : order) sorted.push_back(groups[i]);
    groups = std::move(sorted);
  }

  // Group i takes in group i + 1.
  void merge(std::size_t i) {
    // The pooled bad rate lies between the two old ones, apart from the small effect of `eps`, so
    // the list stays in order without sorting after each merge. The caller must ensure that group
    // i + 1 exists.
    Group& a = groups[i];
    const Group& b = groups[i + 1];
    for (py::handle m : b.members) a.members.append(m);
    a.label += kCateGroupSep + b.label;
    a.n += b.n;
    a.bad += b.bad;
    a.good += b.good;
    // `b` refers into the vector, so the erase comes after everything has been read from it.
    groups.erase(groups.begin() + static_cast<std::ptrdiff_t>(i) + 1);
  }

  // The merge that the smallest group below the minimum share asks for (the
  // first of the pair), with the neighbour of the closer bad rate.
  std::optional<std::size_t> small_group_merge(double min_bin_size, double total_n) const {
    const std::size_t m = groups.size();
    std::optional<std::size_t> k;
    for (std::size_t i = 0; i < m; ++i) {
      // Picks the group with the fewest rows among those below the share; on a tie the strict
      // comparison keeps the first, which is the one of lower bad rate.
      if (safe_div(groups[i].n, total_n + eps) < min_bin_size && (!k || groups[i].n < groups[*k].n))
        k = i;
    }
    if (!k) return std::nullopt;
    // The end groups have a single neighbour. The result names the left one of the pair, so the
    // last group answers m - 2; this needs at least two groups, which run() checks.
    if (*k == 0) return 0;
    if (*k == m - 1) return m - 2;
    double left = std::fabs(rate(groups[*k]) - rate(groups[*k - 1]));
    double right = std::fabs(rate(groups[*k]) - rate(groups[*k + 1]));
    // Equal gaps go to the left. With rates 0.05, 0.08 and 0.15 and the middle group too small,
    // the gaps are 0.03 and 0.07, so index 0 is returned and the first two merge.
    return left <= right ? *k - 1 : *k;
  }

  // The neighbours of the closest bad rates: the first of the pair and the gap.
  std::pair<std::size_t, double> closest_pair() const {
    std::size_t best = 0;
    double best_gap = 0;
    for (std::size_t i = 0; i + 1 < groups.size(); ++i) {
      double gap = std::fabs(rate(groups[i + 1]) - rate(groups[i]));
      // The first pair sets the starting gap, and later pairs must be strictly closer, so a tie
      // goes to the pair of lower bad rates.
      if (i == 0 || gap < best_gap) {
        best = i;
        best_gap = gap;
      }
    }
    return {best, best_gap};
  }

  // First any group below the minimum share, then the closest pair while
  // there are too many groups (unless its gap exceeds the tolerance).
  // Returns whether anything merged.
  bool run(long long max_bins, double min_bin_size, std::optional<double> badrate_tol,
           double total_n) {
    bool merged = false;
    // Each pass merges one pair or stops, so the loop ends at the latest with one group.
    while (groups.size() >= 2) {
      // Filling up small groups ignores both `max_bins` and the tolerance, and starts over after
      // each merge because the shares have changed. With 1000 rows, a minimum of 0.05 and groups
      // of 30, 470 and 500 in that order, the first (0.03) joins the second and none is left below
      // the minimum.
      if (min_bin_size > 0) {
        if (std::optional<std::size_t> at = small_group_merge(min_bin_size, total_n)) {
          merge(*at);
          merged = true;
          continue;
        }
      }
      if (static_cast<long long>(groups.size()) <= max_bins) break;
      auto [best, best_gap] = closest_pair();
      // The tolerance wins over `max_bins`: the loop may stop with more groups than asked for. A
      // gap exactly equal to the tolerance still merges.
      if (badrate_tol && best_gap > *badrate_tol) break;
      merge(best);
      merged = true;
    }
    return merged;
  }
};

// The merged table's rows, one per group; `categories` receives the members
// in row order.
py::list merged_rows(const std::vector<Group>& groups, double total_bad, double total_good,
                     double eps, py::list& categories) {
  // The totals are those taken before merging, which stay valid because a merge moves counts
  // between bins without changing their sum. A group with 30 of 100 bads and 70 of 400 goods has
  // shares 0.3 and 0.175, a WOE of ln(1.714), about 0.539, and an IV of 0.125 * 0.539, about 0.067
  // (eps ignored).
  py::list rows;
  const double nan = std::nan("");
  for (std::size_t i = 0; i < groups.size(); ++i) {
    const Group& g = groups[i];
    double pct_bad = safe_div(g.bad, total_bad + eps);
    double pct_good = safe_div(g.good, total_good + eps);
    double woe = py_log(safe_div(pct_bad + eps, pct_good + eps));
    py::dict r;
    r["bin"] = py::int_(i);
    // A single value exists only for an unmerged category; a merged bin holds NaN here and is
    // described by `cat_members`.
    r["cat_value"] = g.members.size() == 1 ? py::object(g.members[0]) : py::object(py::float_(nan));
    // A copy, so the table does not share its list with the group.
    r["cat_members"] = py::list(g.members.attr("copy")());
    r["bin_label"] = py::str(g.label);
    // Counts were summed as doubles and go back to Python ints, which drops any fraction.
    r["n"] = py::int_(py::float_(g.n));
    r["bad"] = py::int_(py::float_(g.bad));
    r["good"] = py::int_(py::float_(g.good));
    // The reported rate leaves out `eps`, unlike the one used for ordering, and is 0 for a bin
    // without counts.
    r["bad_rate"] = py::float_(g.bad + g.good > 0 ? g.bad / (g.bad + g.good) : 0.0);
    r["pct_bad"] = py::float_(pct_bad);
    r["pct_good"] = py::float_(pct_good);
    r["woe"] = py::float_(woe);
    r["iv"] = py::float_((pct_bad - pct_good) * woe);
    rows.append(r);
    for (py::handle m : g.members) categories.append(m);
  }
  return rows;
}

// Computes the update for one record without writing to it; refine_cate collects the result and
// applies it. None means that nothing merged, which includes a table of at most one row.
py::object cluster_cate_one(py::object self, py::object vr_obj, py::object max_bins_obj,
                            py::object min_bin_size_obj, py::object badrate_tol_obj) {
  py::dict vr = bridge::arg_dict("vr", vr_obj);
  long long max_bins = bridge::arg_int("max_bins", max_bins_obj);
  double min_bin_size = bridge::arg_float("min_bin_size", min_bin_size_obj);
  std::optional<double> badrate_tol = bridge::arg_float_or_none("badrate_tol", badrate_tol_obj);

  py::object wt = vr[s("woe_table")];
  if (py_len(wt) <= 1) return py::none();
  const double eps = to_double(self.attr("eps"));
  // The totals cover the rows of `woe_table` alone; the special bins enter later, through their
  // IV.
  const double total_bad = to_double(wt[s("bad")].attr("sum")());
  const double total_good = to_double(wt[s("good")].attr("sum")());
  const double total_n = to_double(wt[s("n")].attr("sum")());
  Clustering c;
  c.groups = read_groups(wt);
  c.eps = eps;
  c.sort_by_rate();
  // Without a merge the sorted order is dropped too, so the record keeps its table as it was.
  if (!c.run(max_bins, min_bin_size, badrate_tol, total_n)) return py::none();
  // Sorted once more because `eps` can shift pooled rates slightly, and the row index becomes the
  // bin number.
  c.sort_by_rate();

  py::list categories;
  py::list rows = merged_rows(c.groups, total_bad, total_good, eps, categories);
  py::object table = bridge::pandas().attr("DataFrame")(rows);
  // The feature's IV is that of the new normal bins plus the unchanged one of its special bins.
  double iv = to_double(table[s("iv")].attr("sum")()) + special_iv(vr);
  py::dict update;
  update["woe_table"] = table;
  update["iv"] = py::float_(py_round(iv, 6));
  update["is_monotonic"] = is_monotone(self, table[s("woe")].attr("to_numpy")());
  update["n_bins"] = py::int_(c.groups.size());
  update["categories"] = categories;
  return update;
}

// Selects the categorical features, clusters them one after another through `_cluster_cate_one`,
// and applies the gathered updates at the end. Returns the binner itself, also when there is
// nothing to cluster.
py::object refine_cate(py::object self, py::object features_obj, py::object max_bins_obj,
                       py::object min_bin_size_obj, py::object badrate_tol_obj) {
  std::optional<py::list> features = bridge::arg_list_or_none("features", features_obj);
  long long max_bins = bridge::arg_int("max_bins", max_bins_obj);
  double min_bin_size = bridge::arg_float("min_bin_size", min_bin_size_obj);
  std::optional<double> badrate_tol = bridge::arg_float_or_none("badrate_tol", badrate_tol_obj);

  // The bin count is checked on the truncated int (0.9 is 0), after the
  // fitted check.
  check_fitted(self);
  if (max_bins < 1) {
    bridge::raise_value_error("max_bins 必须 ≥ 1，收到: " + std::to_string(max_bins));
  }
  py::dict results = self.attr("_results");
  py::dict pending;  // the records' updates, applied in one step at the end
  auto is_cat = [&](py::handle feat) {
    // A feature without a record is looked up as an empty dict and so counts as not categorical.
    py::object rec = dict_get(results, feat, py::dict());
    return truthy(dict_get(rec, s("is_categorical"), py::none()));
  };
  py::list targets;
  if (!features) {
    for (auto [feat, rec] : results) {
      (void)rec;
      if (is_cat(feat)) targets.append(feat);
    }
  } else {
    std::size_t skipped = 0;
    py::list unfitted;
    for (py::handle f : *features) {
      // Tested before the kind of feature, since is_cat is false for an unknown name too and would
      // have it counted as skipped instead of reported.
      if (!results.contains(f)) {
        unfitted.append(f);
      } else if (!is_cat(f)) {
        ++skipped;
      } else {
        targets.append(f);
      }
    }
    // Logged before the check for unfitted names, so the skipped count appears even when the call
    // then raises.
    if (skipped) {
      log_line("[refine_cate] 跳过 " + std::to_string(skipped) + " 个非类别特征（仅适用类别特征）");
    }
    if (!unfitted.empty()) {
      bridge::raise_value_error("以下特征尚未拟合，无法做类别聚类: " + bridge::py_repr(unfitted));
    }
  }
  if (targets.empty()) {
    log_line("[refine_cate] 无类别特征可聚类（需先 fit 含 cate_feats 的特征）");
    return self;
  }
  log_line("[refine_cate] 对 " + std::to_string(targets.size()) +
           " 个类别特征按坏率聚类 (max_bins=" + std::to_string(max_bins) +
           ", min_bin_size=" + bridge::float_repr(min_bin_size) + ", badrate_tol=" +
           (badrate_tol ? bridge::float_repr(*badrate_tol) : std::string("None")) + ") ...");
  py::object mb = py::int_(max_bins);
  py::object mbs = py::float_(min_bin_size);
  py::object tol = badrate_tol ? py::object(py::float_(*badrate_tol)) : py::object(py::none());
  for (py::handle feat : targets) {
    // The record is read with the pending updates in view, so that a name given twice is clustered
    // the second time on its first result.
    py::object vr = current_record(results, pending, feat);
    py::object nb_before = vr[s("n_bins")];
    py::object update;
    // Called through the Python attribute, so an override on the binner takes effect. An ordinary
    // exception ends this feature alone: it is logged, no update is added and the loop goes on.
    auto err = guard([&] { update = self.attr("_cluster_cate_one")(vr, mb, mbs, tol); });
    if (err) {
      log_failure(feat, "类别聚类失败", *err);
    } else if (update.is_none()) {
      log_line("  - " + name_field(feat) + " | " + bridge::py_str(nb_before) + " 箱无需聚类");
    } else {
      add_update(pending, feat, update);
      log_success(feat, nb_before, update);
    }
  }
  // Reached only after the whole loop. An interrupt that guard() lets through leaves before this
  // point, so the updates gathered so far are not applied.
  apply_updates(self, results, pending);
  log_line("[refine_cate] 完成，" + std::to_string(targets.size()) + " 个类别特征处理完毕");
  return self;
}

}  // namespace

// Registers the one member that `name` asks for and returns false for other names.
bool add_cate_member(bridge::ClassBuilder& cb, std::string_view name) {
  if (name == "_cluster_cate_one") {
    cb.method("_cluster_cate_one", &cluster_cate_one, py::arg("self"), py::arg("vr"),
              py::arg("max_bins"), py::arg("min_bin_size"), py::arg("badrate_tol"),
              "按坏率聚类一个类别特征的箱；无合并时返回 None。");
  } else if (name == "refine_cate") {
    // With these defaults no minimum share is enforced, because run() enters that step only for a
    // positive value, and no tolerance halts the merging down to five bins.
    cb.method("refine_cate", &refine_cate, py::arg("self"), py::arg("features") = py::none(),
              py::arg("max_bins") = 5, py::arg("min_bin_size") = 0.0,
              py::arg("badrate_tol") = py::none(),
              bridge::Roles{"features: names exact repeats empty", "max_bins: int",
                            "min_bin_size: float", "badrate_tol: float"},
              R"doc(类别特征按坏率相邻聚类：先并入占比不足的箱，再合并坏率最接近的相邻箱。

各类别箱按坏率排序后：先把占比低于 min_bin_size 的最小箱并入坏率更接近的相邻箱，
再反复合并坏率差最小的相邻两箱，直至不超过 max_bins 个普通箱（badrate_tol 给定时，
最小坏率差超过它即停止）。[Missing] 箱不参与合并。不需要数据。

Parameters
----------
features : list of str or None, default None
    要聚类的特征；None 为全部已拟合的类别特征。数值特征跳过（记录日志）。
    按给出的顺序处理：重复的名称聚类两次（第二次在第一次的结果上），[] 时不做任何聚类
max_bins : int, default 5
    聚类后的最多普通箱数，须 ≥ 1
min_bin_size : float, default 0.0
    箱的最小样本占比（0 到 1）；0 为不限制
badrate_tol : float or None, default None
    相邻箱坏率差的上限：最接近的一对之差超过它时不再合并；None 为不限制

Returns
-------
MonotoneWOEBinner
    分箱器本身（self）

Raises
------
RuntimeError
    未拟合（fit 或 load_woe_bins 之前）
ValueError
    max_bins < 1（"max_bins 必须 ≥ 1，收到: ..."，在检查是否已拟合之后）；
    features 中有未拟合的特征
TypeError
    参数类型不符

Notes
-----
副作用：更新所选类别特征 _results 记录中的 woe_table（合并箱的标签以 " | " 连接各成员）、
iv、is_monotonic、n_bins、categories（sv_table 不变）；某个特征出错时记录日志，该特征
保留原结果。
)doc");
  } else {
    return false;
  }
  return true;
}

}  // namespace orvane::woe::refine
