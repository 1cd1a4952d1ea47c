// Orvane.WOE.Odds_Kit: WOE tables and transforms. Loading binds the binning
// engine (run_binning, super_binning, get_bin_range_list), the slope of
// Trend_Gauge and calc_woe / calc_iv of utils (kept as module attributes for
// the chart modules), then defines the public names.
#include "odds.hpp"

namespace orvane::odds {

namespace {
Peers* g_peers = nullptr;
}

const Peers& peers() { return *g_peers; }

}  // namespace orvane::odds

PYBIND11_MODULE(Odds_Kit, m) {
  using namespace orvane::odds;
  m.doc() = "WOE tables, WOE transforms, re-applied mapping tables and monotonicity tests.";
  py::module_ cutkit = orvane::bridge::import_module("Orvane.Core.Cutpoint_Kit");
  py::module_ gauge = orvane::bridge::import_module("Orvane.Core.Trend_Gauge");
  py::module_ utils = orvane::bridge::import_module("Orvane.Core.utils");
  g_peers = new Peers{cutkit.attr("run_binning"),
                      cutkit.attr("super_binning"),
                      cutkit.attr("get_bin_range_list"),
                      cutkit.attr("get_bin_range"),
                      gauge.attr("calculate_slope_manual"),
                      utils.attr("calc_woe"),
                      utils.attr("calc_iv"),
                      orvane::bridge::kept_entry("Orvane.Core.Cutpoint_Kit", "_bin_codes")};
  for (const char* name : {"run_binning", "super_binning", "get_bin_range_list"}) {
    m.attr(name) = cutkit.attr(name);
  }
  m.attr("calculate_slope_manual") = g_peers->calculate_slope_manual;
  m.attr("calc_woe") = g_peers->calc_woe;
  m.attr("calc_iv") = g_peers->calc_iv;

  def_monotonic(m);
  def_transformer(m);
  def_vorlex(m);
  def_gains_view(m);
  def_mapping(m);
}
