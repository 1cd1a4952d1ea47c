// Orvane.Core.FramePlus: module set-up. Loading imports logging, pandas and
// numpy, applies the shared pandas/logging load effects, then creates the two
// classes. The module keeps no mutable state and logs nothing.
#include "frameplus.hpp"

namespace orvane::frameplus {

namespace {
// A subclass of both UnboundLocalError (what callers of this method have
// always been able to catch) and ValueError (what a bad option is).
py::object make_unknown_case_error() {
  py::dict ns;
  ns["__module__"] = kModuleName;
  ns["__qualname__"] = "_UnknownCaseError";
  ns["__doc__"] = "An unknown `how` option of FramePlus.unify_table_col_names.";
  py::handle b = bridge::builtins();
  return b.attr("type")("_UnknownCaseError",
                        py::make_tuple(b.attr("UnboundLocalError"), b.attr("ValueError")), ns);
}
}  // namespace

}  // namespace orvane::frameplus

PYBIND11_MODULE(FramePlus, m) {
  using namespace orvane;
  using namespace orvane::frameplus;
  m.doc() = "pandas DataFrame and Series subclasses with scorecard utility methods.";
  bridge::logging();
  py::handle pd = bridge::pandas();
  bridge::numpy();
  bridge::apply_pandas_load_effects();

  keep_state(new ModuleState{
      m.attr("__dict__"),
      pd.attr("Series").attr("__init__"),
      pd.attr("DataFrame").attr("__init__"),
      pd.attr("CategoricalDtype"),
      make_unknown_case_error(),
  });
  m.attr("_UnknownCaseError") = state().unknown_case_error;
  m.attr("SeriesPlus") = build_series_plus();
  m.attr("FramePlus") = build_frame_plus();
}
