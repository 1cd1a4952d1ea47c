// Orvane.WOE.Ordered_Bucketer: module set-up and assembly of MonotoneWOEBinner.
#include "binner.hpp"

#include <array>

namespace orvane::woe {

namespace {
py::object* g_logger = nullptr;

// Members in the order the class body defines them.
constexpr std::array<std::string_view, 36> kMemberOrder = {
    "__init__",        "_split_special",       "_cat_to_bin_map",     "_split_special_for_plot",
    "_assign_normal_bins", "_compute_woe_single_bin", "_compute_woe_table", "_compute_sv_table",
    "_is_monotone",    "_chi2_merge_one",      "_greedy_fit_one",     "_sort_categories",
    "_categorical_fit_one", "fit",             "_check_fitted",       "refine_chi2",
    "_dtree_edges",    "_monotone_merge_edges", "refine_dtree",       "_cluster_cate_one",
    "refine_cate",     "_bin_label",           "get_final_bins",      "get_bin_edges",
    "load_woe_bins",   "_make_bin_labels",     "_reconstruct_edges",  "_looks_like_interval",
    "_infer_cat_value", "apply_woe",           "export_woe_report",   "_render_woe_chart",
    "plot_woe_graph",  "_plot_feat_small_multiples", "iv_summary",    "__repr__",
};

constexpr const char* kClassDoc =
    "单调 WOE 分箱器：数值特征按等频初始切点贪心合并至 WOE 单调，可选卡方合并；"
    "特殊值与缺失值单独成箱；类别特征每个类别一箱。\n\n"
    "Parameters\n----------\n"
    "feature_cols : 待分箱的特征列\ntarget_col : 0/1 目标列（1 = 坏）\n"
    "n_init_bins : 初始等频分箱数\nmin_bin_size : 每箱最小样本占比\n"
    "min_n_bins : 最少箱数\neps : 平滑常数\nmissing_woe : 兜底 WOE\n"
    "special_values : 特殊值列表\ncate_feats : 类别特征列表\n"
    "bin_label_decimals : 区间标签的小数位数\n";

void apply_load_effects() {
  py::handle mpl = bridge::lazy_import("matplotlib");
  bridge::lazy_import("matplotlib.ticker");
  mpl.attr("use")("Agg");
  bridge::pyplot();
  mpl.attr("rcParams")["font.family"] = "DejaVu Sans";
  bridge::lazy_import("warnings").attr("filterwarnings")("ignore");
}
}  // namespace

py::handle logger() { return *g_logger; }

}  // namespace orvane::woe

PYBIND11_MODULE(Ordered_Bucketer, m) {
  using namespace orvane::woe;
  g_logger = new py::object(orvane::bridge::get_logger(m.attr("__name__").cast<std::string>()));
  m.attr("logger") = *g_logger;
  orvane::bridge::numpy();
  orvane::bridge::pandas();
  apply_load_effects();
  m.attr("_CATE_GROUP_SEP") = kCateGroupSep;
  add_fitting_module_functions(m);
  add_refine_module_functions(m);

  orvane::bridge::ClassBuilder cb("MonotoneWOEBinner", kModuleName, py::tuple(), kClassDoc);
  for (std::string_view name : kMemberOrder) {
    if (!add_fitting_member(cb, name) && !add_refine_member(cb, name) &&
        !add_report_member(cb, name)) {
      throw std::logic_error("MonotoneWOEBinner member without a definition: " +
                             std::string(name));
    }
  }
  on_class_built(cb.build_into(m));
}
