// PSICalculator: the five binning settings held once; calculate() runs
// calculate_multigroup_psi_two_sets with them, read from the instance at
// every call (so a setting changed after construction is used, and checked,
// by the next call).
#include "drift.hpp"

namespace orvane::drift {

namespace {

// Gives Python a class that carries five binning settings as ordinary attributes and forwards
// pairs of frames to the module's multi-group PSI function. The constructor converts its arguments
// with the same readers the free functions share and stores the converted values on the instance.
// The calculation checks its own arguments, reads the attributes back and passes everything on by
// keyword. No C++ object sits behind an instance, so the attributes are its whole state.
// set_module has to run before the first calculation, because module() dereferences the pointer
// stored there.
py::object init(py::object self, py::object buckets, py::object equal_freq, py::object min_bin_prop,
                py::object content, py::object precision) {
  // Every argument is converted before anything is stored.
  Settings s;
  // The conversion order decides which bad argument is reported: buckets, equal_freq,
  // min_bin_prop, content, then precision. A failure at any of them throws before the first
  // attribute is written, so calling __init__ again with a bad value leaves the earlier settings
  // whole.
  s.buckets = bridge::arg_int("buckets", buckets);
  s.equal_freq = bridge::arg_bool(equal_freq);
  read_bin_settings(s, min_bin_prop, content, precision);
  // The converted values are stored, not the objects passed in: a content given as the integer 0
  // reads back as 0.0.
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
  // With several bad arguments the first in this order is the one reported, so varlist and the two
  // group names come before the frames.
  bridge::arg_list("varlist", varlist);
  bridge::arg_str_or_none("group_by", group_by);
  bridge::arg_str_or_none("group_name", group_name);
  bridge::arg_frame("expected_df", expected_df);
  bridge::arg_frame("current_data", current_data);
  // These are handed on as found, without conversion here; the called function does that. An
  // attribute deleted from the instance fails at this point with AttributeError, before any data
  // is touched.
  py::object buckets = self.attr("buckets");
  py::object equal_freq = self.attr("equal_freq");
  py::object min_bin_prop = self.attr("min_bin_prop");
  py::object content = self.attr("content");
  py::object precision = self.attr("precision");
  // The function is looked up on the module at each call, so a replacement set there is the one
  // that runs. Its second frame parameter is called actual_df, which is why current_data changes
  // name here.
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
                          R"doc(PSI settings held once and applied to pairs of datasets.

The five binning settings are stored as public attributes of the same
names; calculate() reads them at every call, so a setting changed after
construction is used by the next call.

Parameters
----------
buckets : int, default 10
    Wanted number of bins of the expected values (a float is truncated).
    quick_binning may cut fewer: the count is capped by `min_bin_prop`
    and cut points that coincide after rounding merge.
equal_freq : bool, default True
    Equal-frequency cut points (percentiles of the expected values);
    False cuts equal-width bins between their smallest and largest value.
min_bin_prop : float, default 0.05
    Smallest share of the expected values a bin should hold (0 to 1);
    caps the number of bins.
content : float, default 1e-6
    Floor of every bin share, so that an empty bin gives a finite PSI
    term.
precision : int, default 5
    Decimals to which values and cut points are rounded before binning.

Raises
------
TypeError
    `buckets` or `precision` is not a number, or `min_bin_prop` /
    `content` is not a real number.)doc");
  // These defaults repeat the initial values of Settings in drift.hpp. init overwrites all five
  // fields, so for this class the values here are the ones that count; keep both places equal when
  // changing one.
  cb.method("__init__", &init, py::arg("self"), py::arg("buckets") = 10,
            py::arg("equal_freq") = true, py::arg("min_bin_prop") = 0.05, py::arg("content") = 1e-6,
            py::arg("precision") = 5,
            orvane::bridge::Roles{"buckets: count or int (0,inf)", "content: float",
                                  "equal_freq: flag", "min_bin_prop: float", "precision: int"});
  // return_details is not converted in calculate, and goes on as the object the caller gave.
  cb.method(
      "calculate", &calculate, py::arg("self"), py::arg("expected_df"), py::arg("current_data"),
      py::arg("varlist"), py::arg("group_by") = py::none(), py::arg("group_name") = py::none(),
      py::arg("return_details") = false,
      orvane::bridge::Roles{"current_data: frame", "expected_df: frame", "group_by: typed str",
                            "group_name: group exact in current_data", "return_details: flag",
                            "varlist: names exact empty numeric in expected_df,current_data"},
      R"doc(PSI of a variable list between two datasets with the instance's settings.

Runs calculate_multigroup_psi_two_sets with `buckets`, `equal_freq`,
`min_bin_prop`, `content` and `precision` read from the instance.

Parameters
----------
expected_df : pandas.DataFrame
    Baseline dataset; its values decide the bins.
current_data : pandas.DataFrame
    Comparison dataset.
varlist : list of str
    Names of the numeric columns to compare, in result order.
group_by : str, optional
    Group column handed on when `group_name` is None and
    `return_details` false.
group_name : str, optional
    Column of `current_data` whose values define the groups compared
    with the whole expected dataset.
return_details : bool, default False
    Also return the stacked per-bin table.

Returns
-------
pandas.DataFrame or dict
    As calculate_multigroup_psi_two_sets: the PSI table, or {"psi": PSI
    table, "details": detail table} when `return_details` is true.

Raises
------
TypeError
    `expected_df` or `current_data` is not a DataFrame (naming it),
    `varlist` is not a list, `group_by` or `group_name` is neither a str
    nor None, or a stored setting has the wrong type.
KeyError
    A column named in the call is missing from a frame.)doc");
  cb.build_into(m);
}

}  // namespace orvane::drift
