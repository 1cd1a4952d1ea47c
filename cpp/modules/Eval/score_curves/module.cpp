// Orvane.Eval.score_curves: how well a score separates a 0/1 target. ROC and
// precision-recall tables, equal-width and percentile bin tables, lift
// cut-offs, the charts drawn from them and the per-dataset grids.
//
// This file loads the module: the export list, the presets `palette` and
// `fontdicts`, and `timeit_decorator`, whose wrappers are the module
// attributes of the 21 public functions (so calls between them go through the
// wrappers too). Loading sets no style, backend, font, warning filter or
// logging, and does not load Gains_Desk.
#include "bridge/runtime/gil.hpp"
#include "sc.hpp"

namespace orvane::score_curves {

namespace {

py::dict make_palette() {
  py::dict p;
  p["ClassicBlueRedGrey"] = py::list(py::make_tuple("#0099CC", "#FF6666", "#CCCCCC"));
  p["ClassicGreyRed"] = py::list(py::make_tuple("#333333", "#CC0033"));
  p["Colors"] = py::list(py::make_tuple("#0099CC", "#FF6666", "#99CC99", "#FF9966"));
  p["SorvelDark"] = py::list(py::make_tuple("#965454", "#656565", "#6b5152"));
  return p;
}

py::dict font(int size, const char* weight = nullptr) {
  py::dict d;
  d["size"] = size;
  if (weight) d["weight"] = weight;
  return d;
}

py::dict make_preset(int sup, int sub, int axis, int legend) {
  py::dict d;
  d["suptitle"] = font(sup, "bold");
  d["subtitle"] = font(sub);
  d["axislabel"] = font(axis);
  d["legend"] = font(legend);
  return d;
}

}  // namespace

}  // namespace orvane::score_curves

namespace sc = orvane::score_curves;
namespace py = pybind11;

PYBIND11_MODULE(score_curves, m) {
  sc::keep_module(m);
  // The libraries the module draws and computes with, imported while it loads
  // (a failing import fails the load), so that no first call imports them in
  // whatever thread makes it. They stay out of the module's namespace.
  orvane::bridge::numpy();
  orvane::bridge::pandas();
  for (const char* name : {"roc_curve", "auc", "precision_recall_curve"})
    orvane::bridge::lazy_import("sklearn.metrics").attr(name);
  orvane::bridge::pyplot();
  orvane::bridge::lazy_import("seaborn");
  m.doc() =
      "Orvane.Eval.score_curves: ROC, KS, precision-recall, bin and percentile tables of a "
      "score against a 0/1 target, their charts and the per-dataset evaluation grids.";

  m.attr("__all__") = py::list(
      py::make_tuple("calc_pr", "summarize_pr", "plot_pr_curve", "calc_roc", "plot_ks_curve",
                     "plot_roc_curve", "calc_equid_dist", "plot_kde_curve", "plot_dist_curve",
                     "calc_equid_pct", "summarize_pct", "plot_pct_curve", "evaluate_performance",
                     "evaluate_distribution", "comparison_performance", "calc_lift_apt"));

  m.attr("palette") = sc::make_palette();
  py::dict fontdicts;
  fontdicts["sub"] = sc::make_preset(16, 14, 12, 10);
  fontdicts["main"] = sc::make_preset(20, 17, 14, 14);
  m.attr("fontdicts") = fontdicts;
  sc::keep_presets(fontdicts["main"], fontdicts["sub"]);

  sc::make_timed_call_type(m);

  sc::def_plain(m, "timeit_decorator", &sc::timeit_decorator, py::arg("func"),
                orvane::bridge::Roles{"func: callable"},
                R"doc(Wrap a function in the module's call wrapper.

Parameters
----------
func : callable
    The function to wrap.

Returns
-------
callable
    A wrapper that calls `func` with the same arguments and returns its
    result unchanged. It carries `func`'s ``__name__``, ``__qualname__``,
    ``__module__``, ``__doc__`` and attributes, and ``__wrapped__`` leads
    back to `func`. The module's public functions are such wrappers.
)doc");

  sc::register_metrics(m);
  sc::register_bins(m);
  sc::register_percentiles(m);
  sc::register_lift_cutoffs(m);
  sc::register_charts(m);
  sc::register_grids(m);
  sc::note_own_functions(m);
}
