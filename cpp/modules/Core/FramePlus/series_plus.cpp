// SeriesPlus: a pandas Series subclass with score and frequency methods.
#include "frameplus.hpp"

namespace orvane::frameplus {

namespace {

constexpr const char* kCls = "SeriesPlus";

}  // namespace

py::object build_series_plus() {
  bridge::ClassBuilder cb(kCls, kModuleName, py::make_tuple(bridge::pandas().attr("Series")),
                          "pandas Series with scorecard utility methods; derived series stay "
                          "SeriesPlus and expand to FramePlus.");
  cb.method_with_signature(
      "__init__",
      [](py::args args, py::kwargs kwargs) {
        return init_instance(kCls, state().series_init, args, kwargs);
      },
      bridge::ParamList().add("self").add("data").var_args().var_kwargs());
  cb.readonly_property("_constructor", [](py::object) { return module_class("SeriesPlus"); });
  cb.readonly_property("_constructor_expanddim",
                       [](py::object) { return module_class("FramePlus"); });

  add_method(cb, kCls, "to_pdSeries", {required("self"), optional("inplace", py::bool_(false))},
             "to_pdSeries(inplace=False)\n\nA plain pandas Series: of the series itself when "
             "inplace is true (values shared), else of a deep copy.",
             [](std::vector<py::object>& v) -> py::object {
               const bool inplace = bridge::arg_bool(v[1]);
               py::object source = inplace ? v[0] : v[0].attr("copy")();
               return bridge::pandas().attr("Series")(source);
             });
  add_method(cb, kCls, "odds_score", {required("self")},
             "odds_score()\n\nScore points 500 - 20/ln2 * (ln 15 + ln(p/(1-p))): 500 at odds "
             "1:15, 20 points fewer per doubling of the odds.",
             [](std::vector<py::object>& v) { return odds_score_column(v[0]); });
  add_method(cb, kCls, "scale_score", {required("self")},
             "scale_score()\n\nEvery value times 1.112, capped at 0.9999999.",
             [](std::vector<py::object>& v) { return scale_score_column(v[0]); });
  add_method(cb, kCls, "proc_freq", {required("self")},
             "proc_freq()\n\nFrequency table of the values (missing ones included): frequency, "
             "percent, cumFrequency, cumPercent, most frequent first.",
             [](std::vector<py::object>& v) { return proc_freq_column(v[0]); });
  return cb.build();
}

}  // namespace orvane::frameplus
