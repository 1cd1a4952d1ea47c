// Orvane.WOE.Ordered_Bucketer: module set-up and assembly of MonotoneWOEBinner.
#include "binner.hpp"

#include <array>

namespace orvane::woe {

namespace {
// Null until the module initialiser fills it, so logger() and set_logger() may run only after
// that. The object is held through a heap pointer so that no static destructor drops a Python
// reference after the interpreter has shut down.
py::object* g_logger = nullptr;

// Members in the order the class body defines them.
constexpr std::array<std::string_view, 36> kMemberOrder = {
    "__init__",
    "_split_special",
    "_cat_to_bin_map",
    "_split_special_for_plot",
    "_assign_normal_bins",
    "_compute_woe_single_bin",
    "_compute_woe_table",
    "_compute_sv_table",
    "_is_monotone",
    "_chi2_merge_one",
    "_greedy_fit_one",
    "_sort_categories",
    "_categorical_fit_one",
    "fit",
    "_check_fitted",
    "refine_chi2",
    "_dtree_edges",
    "_monotone_merge_edges",
    "refine_dtree",
    "_cluster_cate_one",
    "refine_cate",
    "_bin_label",
    "get_final_bins",
    "get_bin_edges",
    "load_woe_bins",
    "_make_bin_labels",
    "_reconstruct_edges",
    "_looks_like_interval",
    "_infer_cat_value",
    "apply_woe",
    "export_woe_report",
    "_render_woe_chart",
    "plot_woe_graph",
    "_plot_feat_small_multiples",
    "iv_summary",
    "__repr__",
};

// Worked number for the formulas: a bin with pct_bad 0.3 and pct_good 0.1 has WOE ln(3), about
// 1.099, and adds 0.2 × 1.099, about 0.22, to the IV. In the example, .loc[:99] includes its end
// label, so 100 rows receive the special value.
constexpr const char* kClassDoc =
    R"doc(单调 WOE 分箱器：数值特征按等频初始切点（右闭区间）贪心合并至 WOE 单调，可选卡方后合并（合并后 WOE 仍单调）；特殊值与缺失值单独成箱；类别特征每个类别一箱，缺失值为 [Missing] 箱。

WOE = ln((pct_bad + eps) / (pct_good + eps))，坏样本占比高的箱 WOE 为正；
IV = Σ (pct_bad - pct_good) × WOE。典型流程：fit → （可选）refine_chi2 /
refine_dtree / refine_cate → get_final_bins / iv_summary → apply_woe →
export_woe_report / plot_woe_graph；保存的分箱表可由 load_woe_bins 重新载入。

Parameters
----------
feature_cols : list of str
    待分箱的特征列，按此顺序拟合（同时出现在 cate_feats 中的按类别特征拟合一次）；
    分箱器保存自己的副本，不改动调用方的列表
target_col : str
    0/1 目标列（1 = 坏，0 = 好）
n_init_bins : int, default 20
    贪心合并前的等频初始分箱数
min_bin_size : float, default 0.03
    仅保存，拟合不依赖此值（不强制最小箱占比）
min_n_bins : int, default 2
    合并时趋向的正常箱数下限（特殊箱不计）；卡方合并不会少于此数
eps : float, default 1e-6
    WOE/IV 计算中的平滑常数，使无坏或无好样本的箱 WOE 仍有限
missing_woe : float, default 0.0
    apply_woe 的后备 WOE：无缺失箱的特征的缺失值、拟合时未见的类别、无表行的箱
special_values : list or None, default None
    单独成箱的特殊值（如 -1、-100），标签为 "[sv=<值>]"；含 None 或 NaN 时
    缺失值单独成箱，标签为 "[Missing]"
cate_feats : list of str or None, default None
    类别特征：每个非缺失取值一箱；不在 feature_cols 中的也会在其后拟合
bin_label_decimals : int or None, default None
    区间标签中切点的小数位数；None 时按 ".8g" 输出

Attributes
----------
_results : dict
    特征名 → 拟合结果（edges、woe_table、sv_table、iv、is_monotonic、n_bins …）
_is_fitted : bool
    fit() 或 load_woe_bins() 之后为 True

Raises
------
TypeError
    参数类型不符：feature_cols 须为 list，target_col 须为 str，special_values 与
    cate_feats 须为 list 或 None，数值参数须为数

Examples
--------
>>> import numpy as np
>>> import pandas as pd
>>> from Orvane.WOE.Ordered_Bucketer import MonotoneWOEBinner
>>> rng = np.random.default_rng(0)
>>> age = rng.integers(18, 70, 3000)
>>> df = pd.DataFrame({"age": age, "bad": (rng.random(3000) < (75 - age) / 250).astype(int)})
>>> df.loc[:99, "age"] = -1                       # 特殊值：单独成箱
>>> binner = MonotoneWOEBinner(["age"], "bad", n_init_bins=10, special_values=[-1])
>>> binner = binner.fit(df)
>>> summary = binner.iv_summary
>>> summary.columns.tolist()
['feature', 'iv', 'n_bins', 'n_sv_bins', 'is_monotonic', 'is_categorical']
>>> bool(summary.loc[0, "is_monotonic"]), int(summary.loc[0, "n_sv_bins"])
(True, 1)
>>> table = binner.get_final_bins()["age"]
>>> table["bin_label"].iloc[-1], bool(table["is_special"].iloc[-1])
('[sv=-1]', True)
>>> scored = binner.apply_woe(df)
>>> scored.columns.tolist()
['age', 'bad', 'age_woe']
>>> restored = MonotoneWOEBinner(["age"], "bad", special_values=[-1])
>>> restored = restored.load_woe_bins(binner.get_final_bins())
>>> bool(np.allclose(restored.apply_woe(df)["age_woe"], scored["age_woe"]))
True
)doc";

// The standard modules and names the members use, bound in the order they
// load, before anything else.
void bind_standard_names(py::module_& m) {
  for (const char* name : {"logging", "io", "os", "math", "warnings", "textwrap", "tempfile"}) {
    m.attr(name) = bridge::lazy_import(name);
  }
  // A py::handle owns no reference, so the attribute reads below rely on the module being kept
  // alive elsewhere.
  py::handle typing = bridge::lazy_import("typing");
  for (const char* name : {"List", "Optional", "Dict", "Any", "Union"}) {
    m.attr(name) = typing.attr(name);
  }
  m.attr("copy") = bridge::lazy_import("copy");
  py::handle futures = bridge::lazy_import("concurrent.futures");
  m.attr("ProcessPoolExecutor") = futures.attr("ProcessPoolExecutor");
  m.attr("as_completed") = futures.attr("as_completed");
}

// What loading the module does after creating its logger, in this order: the
// libraries (bound as np, pd, matplotlib, plt and mticker, the names the chart
// members use), the Agg back end, the chart font family, and every warning of
// the process silenced.
void apply_load_effects(py::module_& m) {
  m.attr("np") = bridge::numpy();
  m.attr("pd") = bridge::pandas();
  py::handle mpl = bridge::lazy_import("matplotlib");
  m.attr("matplotlib") = mpl;
  m.attr("plt") = bridge::pyplot();
  m.attr("mticker") = bridge::lazy_import("matplotlib.ticker");
  // Agg renders to memory and needs no display, so charts can be saved on a headless machine.
  // pyplot is already loaded here; use() switches its back end as well.
  mpl.attr("use")("Agg");
  // rcParams is shared by the whole process, so other matplotlib code running beside this module
  // gets this font default too.
  mpl.attr("rcParams")["font.family"] = "DejaVu Sans";
  // Without a category or module argument the filter matches every warning, and it goes to the
  // front of the list; only filters added later can take precedence over it.
  bridge::lazy_import("warnings").attr("filterwarnings")("ignore");
}
}  // namespace

// Returns a borrowed handle. set_logger() releases the object held before, so a caller that keeps
// the logger across a swap needs its own py::object.
py::handle logger() { return *g_logger; }

// The module's logger is process-wide by design (the module attribute
// `logger`): set at load, and swapped only by the self-check demonstration,
// which runs as the main program before anything else (GIL held).
void set_logger(py::handle new_logger) {
  *g_logger = py::reinterpret_borrow<py::object>(new_logger);
}

}  // namespace orvane::woe

// Runs at import, and the order matters: the logger must exist before code that calls logger(),
// and the class is built last. A C++ exception that escapes the body is turned by pybind11 into a
// failed import. The first macro argument must match the name of the extension file, or Python
// can't find the init function.
PYBIND11_MODULE(Ordered_Bucketer, m) {
  using namespace orvane::woe;
  bind_standard_names(m);
  g_logger = new py::object(orvane::bridge::get_logger(m.attr("__name__").cast<std::string>()));
  // The attribute and g_logger refer to the same Python object, so a level or handler set on it
  // from Python also affects what the C++ side logs.
  m.attr("logger") = *g_logger;
  apply_load_effects(m);
  m.attr("_CATE_GROUP_SEP") = kCateGroupSep;
  add_fitting_module_functions(m);
  add_refine_module_functions(m);
  add_report_module_functions(m);

  orvane::bridge::ClassBuilder cb("MonotoneWOEBinner", kModuleName, py::tuple(), kClassDoc);
  // The table fixes the order in which members are added. Its array size is written out: too small
  // a number fails to compile, while too large a number leaves empty names at the end for this
  // loop to meet.
  for (std::string_view name : kMemberOrder) {
    // Each adder reports whether it took the name, and the short-circuit stops at the first that
    // did, so a name is defined once even if two adders know it.
    if (!add_fitting_member(cb, name) && !add_refine_member(cb, name) &&
        !add_report_member(cb, name)) {
      // Stops the import instead of publishing a class that lacks a method. The check works one
      // way only: a member defined in an adder but absent from kMemberOrder is never asked for, so
      // a new member needs both entries.
      throw std::logic_error("MonotoneWOEBinner member without a definition: " + std::string(name));
    }
  }
  // The hook receives the finished class, so it must stay after the loop that adds the members.
  on_class_built(cb.build_into(m));
}
