// Orvane.Feature.Spread_Kit: grouped descriptive statistics (proc_means,
// proc_means_by_grp), distribution shift against a benchmark group and
// distribution plots. Loading imports nothing; pandas, numpy and seaborn are
// imported when first used.
#include "spread.hpp"

PYBIND11_MODULE(Spread_Kit, m) {
  using namespace orvane::spread;
  m.doc() = "Grouped descriptive statistics, distribution shift and distribution plots.";
  set_module(m);
  def_means(m);
  def_shift(m);
  def_plot(m);
}
