// Orvane.Feature.Spread_Kit: grouped descriptive statistics (proc_means,
// proc_means_by_grp), distribution shift against a benchmark group and
// distribution plots. Loading imports nothing; pandas, numpy and seaborn are
// imported when first used.
#include "spread.hpp"

namespace orvane::spread {

namespace {
py::object* g_module = nullptr;
}  // namespace

void set_module(py::module_& m) { g_module = new py::object(m); }
py::handle module() { return *g_module; }

std::string percent_digits(py::handle p) {
  PyObject* prod = PyNumber_Multiply(p.ptr(), py::int_(100).ptr());
  if (!prod) throw py::error_already_set();
  py::object pct = py::reinterpret_steal<py::object>(prod);
  PyObject* whole = PyNumber_Long(pct.ptr());
  if (!whole) throw py::error_already_set();
  return py::str(py::reinterpret_steal<py::object>(whole));
}

py::list default_quantiles() {
  py::list q;
  for (double v : {0.05, 0.15, 0.25, 0.5, 0.75, 0.95, 0.99}) q.append(v);
  return q;
}

}  // namespace orvane::spread

PYBIND11_MODULE(Spread_Kit, m) {
  using namespace orvane::spread;
  m.doc() = "Grouped descriptive statistics, distribution shift and distribution plots.";
  set_module(m);
  def_means(m);
  def_shift(m);
  def_plot(m);
}
