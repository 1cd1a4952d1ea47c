// PSICalculator: the five binning settings held once; calculate() runs
// calculate_multigroup_psi_two_sets with them, read from the instance at
// every call (so a setting changed after construction is used, and checked,
// by the next call).
#include "drift.hpp"

namespace orvane::drift {

namespace {

py::object init(py::object self, py::object buckets, py::object equal_freq,
                py::object min_bin_prop, py::object content, py::object precision) {
  // Every argument is converted before anything is stored.
  Settings s;
  s.buckets = bridge::arg_int("buckets", buckets);
  s.equal_freq = bridge::arg_bool(equal_freq);
  read_bin_settings(s, min_bin_prop, content, precision);
  self.attr("buckets") = py::int_(s.buckets);
  self.attr("equal_freq") = py::bool_(s.equal_freq);
  self.attr("min_bin_prop") = py::float_(s.min_bin_prop);
  self.attr("content") = py::float_(s.content);
  self.attr("precision") = py::int_(s.precision);
  return py::none();
}

py::object calculate(py::object self, py::object expected_df, py::object current_data,
                     py::object varlist, py::object group_by, py::object group_name,
                     py::object return_details) {
  bridge::arg_list("varlist", varlist);
  bridge::arg_str_or_none("group_by", group_by);
  bridge::arg_str_or_none("group_name", group_name);
  py::object buckets = self.attr("buckets");
  py::object equal_freq = self.attr("equal_freq");
  py::object min_bin_prop = self.attr("min_bin_prop");
  py::object content = self.attr("content");
  py::object precision = self.attr("precision");
  return module().attr("calculate_multigroup_psi_two_sets")(
      py::arg("expected_df") = expected_df, py::arg("actual_df") = current_data,
      py::arg("varlist") = varlist, py::arg("group_by") = group_by, py::arg("buckets") = buckets,
      py::arg("equal_freq") = equal_freq, py::arg("min_bin_prop") = min_bin_prop,
      py::arg("content") = content, py::arg("precision") = precision,
      py::arg("group_name") = group_name, py::arg("return_details") = return_details);
}

}  // namespace

void def_calculator(py::module_& m) {
  bridge::ClassBuilder cb("PSICalculator", kModuleName, py::tuple(),
                          "PSI settings held once and applied to pairs of datasets.");
  cb.method("__init__", &init, py::arg("self"), py::arg("buckets") = 10,
            py::arg("equal_freq") = true, py::arg("min_bin_prop") = 0.05,
            py::arg("content") = 1e-6, py::arg("precision") = 5);
  cb.method("calculate", &calculate, py::arg("self"), py::arg("expected_df"),
            py::arg("current_data"), py::arg("varlist"), py::arg("group_by") = py::none(),
            py::arg("group_name") = py::none(), py::arg("return_details") = false,
            "PSI of varlist between expected_df and current_data with the instance's settings.");
  cb.build_into(m);
}

}  // namespace orvane::drift
