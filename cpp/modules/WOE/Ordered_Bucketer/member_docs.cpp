// Docstrings of the fitting side's members (Chinese text, English headings),
// in one place.
#include "fitting.hpp"

namespace orvane::woe::fitting {

// Looks a docstring up by exact, case-sensitive comparison of the member's Python name, testing
// one name after another until one matches. Each result is a string literal, so the pointer stays
// valid for the life of the program and must not be freed. The texts state behaviour that is
// implemented elsewhere, so a change to a member has to be carried over here by hand.
const char* member_doc(std::string_view name) {
  // A raw literal keeps its line breaks and indentation exactly as typed, so the summary starts
  // right after the opening parenthesis to avoid a blank first line.
  if (name == "__init__")
    return R"doc(创建分箱器并保存设置（参数类型在调用时检查）；各参数的含义见类的说明。

Parameters
----------
feature_cols, target_col, n_init_bins, min_bin_size, min_n_bins, eps, missing_woe, special_values, cate_feats, bin_label_decimals
    见 MonotoneWOEBinner 的 Parameters

Returns
-------
None
)doc";
  if (name == "_check_fitted") return "未拟合（fit 或 load_woe_bins 之前）时抛出 RuntimeError。\n";
  if (name == "_split_special")
    return "按特殊值拆分：返回 (正常行, {特殊值: 行})；缺失值为特殊值时其组在最前。\n";
  if (name == "_compute_woe_single_bin")
    return "一组行相对给定总数的 n、bad、good、bad_rate、pct_bad、pct_good、woe、iv。\n";
  // Adjacent literals join into one string; the double newline leaves the blank line that
  // separates the summary from the underlined heading.
  if (name == "_compute_woe_table")
    return "按切点（右闭区间）计算正常箱表 NormalBinTable 及其 IV。\n\n"
           "Returns\n-------\n(DataFrame, float)\n";
  if (name == "_compute_sv_table")
    return "特殊值与缺失值箱表 SpecialBinTable；无非空组时为空 DataFrame。\n";
  if (name == "_is_monotone") return "WOE 序列是否非严格单调（含 NaN 时为 False）。\n";
  if (name == "_chi2_merge_one")
    return "卡方后合并：在分层样本上按 p 值合并相邻箱，合并后 WOE 须保持单调。\n\n"
           "Returns\n-------\nlist：保留的切点（新列表）\n";
  if (name == "_greedy_fit_one")
    return "单个特征的拟合：等频初始切点，贪心合并至 WOE 单调，可选卡方后合并；"
           "类别特征交给 _categorical_fit_one。\n\nReturns\n-------\ndict（FeatureFit）\n";
  if (name == "_sort_categories") return "类别取值排序；取值不可比较时按文本排序。\n";
  if (name == "_categorical_fit_one")
    return "类别特征：每个非缺失取值一箱，缺失值为 [Missing] 箱。\n\n"
           "Returns\n-------\ndict（FeatureFit）\n";
  // With the default chi2_p of 0.99 the merge threshold described here is 1 - 0.99 = 0.01: of two
  // adjacent pairs with p-values 0.5 and 0.02 both qualify, and the 0.5 pair merges first.
  if (name == "fit")
    return R"doc(拟合全部特征并返回分箱器本身。

按 feature_cols、再按不在其中的 cate_feats 的顺序逐个拟合（重复的名称只在首次出现处
拟合一次）：数值特征取等频初始切点
（n_init_bins 个箱，右闭区间），贪心合并相邻箱直至 WOE 单调，可选卡方后合并；类别
特征每个非缺失取值一箱；特殊值与缺失值按 special_values 单独成箱。某个特征拟合出错时
记录日志并跳过该特征（不写入新结果），其余特征照常拟合；列名在 df 中重复的特征即以此
方式失败，错误信息指明重复的列。没有可拟合的行也以此方式失败：各箱（含特殊值与缺失箱）
不含任何行（如 df 已筛选为 0 行），或只含一类目标（无坏样本或无好样本，如只有一行）时，
该特征记为失败（"nothing to fit: ..."），不写入 _results，也不出现在 iv_summary 中。

初始切点是正常值的插值分位数（numpy 的线性插值），不一定是训练中出现过的值：在取值为
计数（整数）的特征上，一个切点可能与相邻切点围成不含任何整数、没有任何训练行的区间
（例如 (2, 2.5]）。这样的箱在 woe_table 中没有表行；apply_woe 时新数据中落入其中的值
（如 2.3）取 missing_woe。

数值特征按其 float64 副本拟合：可空整数/浮点/布尔列、numpy bool、数值类别、float32、
只含数与缺失值的 object 列及 Arrow 数值列均先转为 float64（每次调用各转一次）；特征是否
按数值拟合由其 dtype 决定：日期、时间差与文本列作为数值特征时拟合失败并指明列名与
dtype，类别特征（cate_feats）保持原值。目标列读作 0/1（文本 "0"/"1"、可空与类别的 0/1
均可，缺失为 NaN）。

Parameters
----------
df : pandas.DataFrame
    训练数据，须含 feature_cols、cate_feats 中的全部列与 target_col；不会被修改
chi2_binning : bool, default False
    是否在贪心合并后做卡方后合并（需要 scipy）
chi2_p : float, default 0.99
    卡方检验置信度：p 值不低于 1 - chi2_p 的相邻箱对中，p 值最大的一对先合并
chi2_init_size : int, default 1000
    计算卡方 p 值的样本量：行数更多时按目标分层抽样约此数（种子 42）
n_jobs : int, default 1
    1 在调用线程中拟合；k > 1 用至多 k 个工作线程；负数为每核一个；0 报错

Returns
-------
MonotoneWOEBinner
    分箱器本身（self），可链式调用，如 ``binner.fit(df).iv_summary``

Raises
------
ValueError
    特征列不在 df 中（"以下特征列不在 DataFrame 中: ..."）、目标列不在 df 中、
    目标列不是 0/1 数值（如 "yes"/"no" 文本，信息中列出目标列名与所见取值），
    或 n_jobs 为 0
ImportError
    chi2_binning=True 而无法导入 scipy
TypeError
    df 不是 pandas.DataFrame；参数类型不符（如 chi2_p 不是数、n_jobs 不是整数）

Notes
-----
副作用：写入 _results（每个拟合成功的特征一条记录，其他特征的旧记录保留）、
_is_fitted = True、_bad_rate（整个 df 的坏样本率）、_train_n、_chi2_binning、
_chi2_p、_chi2_init_size；进度写入模块 logger（INFO）。
)doc";
  // An unknown name gives an empty string, not a null pointer or an exception, so a misspelt or
  // renamed member shows up only as a missing docstring.
  return "";
}

}  // namespace orvane::woe::fitting
