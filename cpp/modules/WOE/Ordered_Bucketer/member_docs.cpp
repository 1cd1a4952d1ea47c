// Docstrings of the fitting side's members (Chinese text, English headings),
// in one place.
#include "fitting.hpp"

namespace orvane::woe::fitting {

const char* member_doc(std::string_view name) {
  if (name == "__init__")
    return "创建分箱器并保存设置（参数类型在调用时检查）。\n\n"
           "Parameters\n----------\nfeature_cols, target_col, n_init_bins, min_bin_size, "
           "min_n_bins, eps, missing_woe, special_values, cate_feats, bin_label_decimals\n";
  if (name == "_check_fitted")
    return "未拟合（fit 或 load_woe_bins 之前）时抛出 RuntimeError。\n";
  if (name == "_split_special")
    return "按特殊值拆分：返回 (正常行, {特殊值: 行})；缺失值为特殊值时其组在最前。\n";
  if (name == "_compute_woe_single_bin")
    return "一组行相对给定总数的 n、bad、good、bad_rate、pct_bad、pct_good、woe、iv。\n";
  if (name == "_compute_woe_table")
    return "按切点（右闭区间）计算正常箱表 NormalBinTable 及其 IV。\n\n"
           "Returns\n-------\n(DataFrame, float)\n";
  if (name == "_compute_sv_table")
    return "特殊值与缺失值箱表 SpecialBinTable；无非空组时为空 DataFrame。\n";
  if (name == "_is_monotone")
    return "WOE 序列是否非严格单调（含 NaN 时为 False）。\n";
  if (name == "_chi2_merge_one")
    return "卡方后合并：在分层样本上按 p 值合并相邻箱，合并后 WOE 须保持单调。\n\n"
           "Returns\n-------\nlist：保留的切点（新列表）\n";
  if (name == "_greedy_fit_one")
    return "单个特征的拟合：等频初始切点，贪心合并至 WOE 单调，可选卡方后合并；"
           "类别特征交给 _categorical_fit_one。\n\nReturns\n-------\ndict（FeatureFit）\n";
  if (name == "_sort_categories")
    return "类别取值排序；取值不可比较时按文本排序。\n";
  if (name == "_categorical_fit_one")
    return "类别特征：每个非缺失取值一箱，缺失值为 [Missing] 箱。\n\n"
           "Returns\n-------\ndict（FeatureFit）\n";
  if (name == "fit")
    return "拟合全部特征并返回分箱器本身。\n\n"
           "Parameters\n----------\ndf : 训练数据\nchi2_binning : 是否做卡方后合并\n"
           "chi2_p : 卡方检验置信度\nchi2_init_size : 卡方 p 值的分层样本量\n"
           "n_jobs : 1 在调用线程中拟合；k > 1 用 k 个工作线程；负数为每核一个；0 报错\n";
  return "";
}

}  // namespace orvane::woe::fitting
