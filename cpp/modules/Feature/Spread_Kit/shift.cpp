// Distribution shift against a benchmark group: the benchmark group's
// outlier_value quantile of a variable (from the grouped statistics) is the
// threshold, and every group reports the share of its rows strictly above it.
// The threshold column is found by its place among the quantile columns, so
// any outlier_value in [0, 1] works, also those whose column keeps a label
// such as "99.5%" or "29%".
#include "spread.hpp"

#include <algorithm>
#include <cmath>

namespace orvane::spread {

// Roles shared by several entries.
constexpr const char* kBenchmarkValueRole =
    "benchmark_value: any (a value of the group column whose rows set the threshold)";

namespace {
using bridge::numpy;
using bridge::pandas;

py::object analyzer_init(py::object self, py::object data, py::object grp_name,
                         py::object benchmark_value) {
  bridge::arg_frame("data", data);
  self.attr("data") = data;
  self.attr("grp_name") = grp_name;
  self.attr("benchmark_value") = benchmark_value;
  return py::none();
}

// Place of `q` among the percentiles the statistics report ([q] with 0.5 added).
std::size_t quantile_place(double q) {
  std::vector<double> v{q};
  if (q != 0.5) v.push_back(0.5);
  std::sort(v.begin(), v.end());
  return static_cast<std::size_t>(std::find(v.begin(), v.end(), q) - v.begin());
}

// "Q" and the digits of int(outlier_value * 100): the column name of whole percentages.
py::object whole_percent_name(py::handle outlier_value) {
  std::string name = "Q";
  name += percent_digits(outlier_value);
  return py::str(name);
}

// The stored frame with the column `var` read by the door's numeric rule (a
// shallow copy only when it needs a new form: nullable, Arrow, categorical or
// object numbers; dates and text refused naming it) and the stored group
// column by the group rule. The constructor stores the frame and the group
// column's name unchecked, so both columns are read here.
py::object frame_for_var(py::handle self, py::handle var) {
  static const bridge::Door door(
      "DistributionShiftAnalyzer.analyze_single_var", {"data", "var", "grp_name"},
      {py::object(), py::object(), py::object()},
      bridge::Roles{"data: frame", "var: numeric in data", "grp_name: group in data"});
  std::vector<py::object> values{self.attr("data"), py::reinterpret_borrow<py::object>(var),
                                 self.attr("grp_name")};
  door.apply(values);
  return values[0];
}

py::object analyze_single_var(py::object self, py::object var, py::object outlier_value) {
  py::object data = frame_for_var(self, var);
  py::object grp = self.attr("grp_name");
  py::object bench = self.attr("benchmark_value");
  // Values are compared with a quantile as numbers: dates and text are refused by name.
  bridge::require_numeric_column(data, var);
  py::list vars, groups, q;
  vars.append(var);
  groups.append(grp);
  q.append(outlier_value);
  py::object stats = module().attr("proc_means_by_grp")(
      data, vars, groups, py::arg("spec_missing_value") = py::none(), py::arg("q") = q);
  // The quantile columns follow MIN in ascending order of their percentiles.
  py::list cols(stats.attr("columns"));
  py::object min_name = py::str("MIN");
  if (!cols.contains(min_name)) bridge::raise_key_error(whole_percent_name(outlier_value));
  const std::size_t first = py::int_(cols.attr("index")(min_name)).cast<std::size_t>() + 1;
  const double ov = py::float_(outlier_value);
  py::object col = cols[first + quantile_place(ov)];
  py::object rows = stats[stats[grp].attr("__eq__")(bench)][col];
  const double threshold = py::float_(rows.attr("iloc")[py::int_(0)]);

  // Shares per group (sorted group values, missing group values left out).
  // The group column under the missing-value rule: a NaN value of a nullable
  // float column forms no group, as in the statistics above.
  py::object g = data.attr("groupby")(bridge::nan_as_missing(data[grp]), py::arg("sort") = true,
                                      py::arg("observed") = true, py::arg("dropna") = true);
  py::list keys(g.attr("size")().attr("index"));
  auto codes = py::array_t<std::int64_t, py::array::c_style | py::array::forcecast>::ensure(
      g.attr("ngroup")().attr("fillna")(-1).attr("to_numpy")(py::arg("dtype") = "int64"));
  if (!codes) throw py::error_already_set();
  bridge::DoubleColumn x = bridge::as_double_column(data[var]);
  std::vector<std::int64_t> above(py::len(keys), 0), total(py::len(keys), 0);
  const std::int64_t* c = codes.data();
  for (std::size_t i = 0; i < x.size; ++i) {
    if (c[i] < 0) continue;
    ++total[static_cast<std::size_t>(c[i])];
    if (x.data[i] > threshold) ++above[static_cast<std::size_t>(c[i])];
  }
  py::dict out;
  py::handle round = bridge::builtins().attr("round");
  for (std::size_t j = 0; j < py::len(keys); ++j) {
    const double share = static_cast<double>(above[j]) / static_cast<double>(total[j]);
    out[keys[j]] = round(py::float_(share), 4);
  }
  return out;
}

py::object analyze(py::object self, py::object varlist, py::object outlier_value) {
  bridge::arg_name_list("varlist", varlist);
  py::dict results;
  for (py::handle var : varlist) {
    results[var] = self.attr("analyze_single_var")(py::arg("var") = var,
                                                   py::arg("outlier_value") = outlier_value);
  }
  return pandas().attr("DataFrame")(results).attr("T");
}

// DistributionShiftAnalyzer(data, grp_name, benchmark_value).<method>(what,
// outlier_value), the class looked up in the module at call time.
py::object via_analyzer(py::handle data, py::handle grp_name, py::handle benchmark_value,
                        const char* method, py::handle what, py::handle outlier_value) {
  py::object a = module().attr("DistributionShiftAnalyzer")(data, grp_name, benchmark_value);
  return a.attr(method)(what, outlier_value);
}

}  // namespace

void def_shift(py::module_& m) {
  bridge::ClassBuilder cb(
      "DistributionShiftAnalyzer", kModuleName, py::tuple(),
      R"doc(Share of each group's rows above the benchmark group's outlier quantile.

For a variable, the `outlier_value` quantile of the benchmark group's
values is the threshold; every group reports the share of its rows
strictly above it (missing values count as not above).

Parameters
----------
data : pandas.DataFrame
    The dataset, kept as given (not copied, not changed).
grp_name : str
    Name of the group column.
benchmark_value : object
    The group value whose rows set the threshold.

Raises
------
TypeError
    `data` is not a DataFrame.

Notes
-----
`grp_name` is stored as given; each analysis refuses a name that is not a
column of `data` (KeyError).)doc");
  cb.method(
      "__init__", &analyzer_init, py::arg("self"), py::arg("data"), py::arg("grp_name"),
      py::arg("benchmark_value"),
      orvane::bridge::Roles{kBenchmarkValueRole, "data: frame keep",
                            "grp_name: any (stored; each analysis checks it against the stored "
                            "frame)"});
  cb.method("analyze_single_var", &analyze_single_var, py::arg("self"), py::arg("var"),
            py::arg("outlier_value") = 0.99,
            orvane::bridge::Roles{"outlier_value: number [0,1]", "var: text or number"},
            R"doc(Share of each group's rows above the benchmark threshold of one variable.

Parameters
----------
var : str
    Name of the numeric column.
outlier_value : float, default 0.99
    Quantile (0 to 1) of the benchmark group's values used as the
    threshold.

Returns
-------
dict
    {group value: share}, shares 0 to 1 rounded to 4 decimals, groups
    in ascending order (rows with a missing group value left out).

Raises
------
TypeError
    `var` is not numeric (dates, text; the message names it and its
    dtype).
KeyError
    `var` or the group column is missing from the frame.
IndexError
    No row of the frame holds `benchmark_value`.)doc");
  cb.method("analyze", &analyze, py::arg("self"), py::arg("varlist"),
            py::arg("outlier_value") = 0.99,
            orvane::bridge::Roles{"outlier_value: number [0,1]", "varlist: names repeats empty"},
            R"doc(Shares above the benchmark threshold for a list of variables.

Parameters
----------
varlist : list of str
    Names of the numeric columns.
outlier_value : float, default 0.99
    Quantile (0 to 1) of the benchmark group's values used as the
    threshold.

Returns
-------
pandas.DataFrame
    One row per variable (index: the names), one column per group value,
    holding the shares of analyze_single_var.

Raises
------
TypeError
    `varlist` is a str (a list of names is expected), or a variable is
    not numeric (dates, text; the message names it and its dtype).
KeyError
    A variable or the group column is missing from the frame.)doc");
  cb.build_into(m);

  bridge::def_function(
      m, "get_distribution_shift_single_var",
      [](py::object data, py::object var, py::object grp_name, py::object benchmark_value,
         py::object outlier_value) {
        return via_analyzer(data, grp_name, benchmark_value, "analyze_single_var", var,
                            outlier_value);
      },
      py::arg("data"), py::arg("var"), py::arg("grp_name"), py::arg("benchmark_value"),
      py::arg("outlier_value") = 0.99,
      orvane::bridge::Roles{kBenchmarkValueRole, "data: frame", "grp_name: group in data",
                            "outlier_value: number [0,1]", "var: numeric in data"},
      R"doc(Share of each group's rows above the benchmark threshold of one variable.

``DistributionShiftAnalyzer(data, grp_name, benchmark_value)
.analyze_single_var(var, outlier_value)``.

Parameters
----------
data : pandas.DataFrame
    The dataset; not changed.
var : str
    Name of the numeric column.
grp_name : str
    Name of the group column.
benchmark_value : object
    The group value whose rows set the threshold.
outlier_value : float, default 0.99
    Quantile (0 to 1) of the benchmark group's values used as the
    threshold.

Returns
-------
dict
    {group value: share}, shares 0 to 1 rounded to 4 decimals, groups
    in ascending order.

Raises
------
TypeError
    `data` is not a DataFrame, or `var` is not numeric (dates, text; the
    message names it and its dtype).
KeyError
    `var` or `grp_name` is not a column of `data`.
IndexError
    No row of `data` holds `benchmark_value`.)doc");
  bridge::def_function(
      m, "get_distribution_shift",
      [](py::object data, py::object varlist, py::object grp_name, py::object benchmark_value,
         py::object outlier_value) {
        return via_analyzer(data, grp_name, benchmark_value, "analyze", varlist, outlier_value);
      },
      py::arg("data"), py::arg("varlist"), py::arg("grp_name"), py::arg("benchmark_value"),
      py::arg("outlier_value") = 0.99,
      orvane::bridge::Roles{kBenchmarkValueRole, "data: frame", "grp_name: group in data",
                            "outlier_value: number [0,1]",
                            "varlist: names repeats empty numeric in data"},
      R"doc(Shares above the benchmark threshold for a list of variables.

``DistributionShiftAnalyzer(data, grp_name, benchmark_value)
.analyze(varlist, outlier_value)``.

Parameters
----------
data : pandas.DataFrame
    The dataset; not changed.
varlist : list of str
    Names of the numeric columns.
grp_name : str
    Name of the group column.
benchmark_value : object
    The group value whose rows set the threshold.
outlier_value : float, default 0.99
    Quantile (0 to 1) of the benchmark group's values used as the
    threshold.

Returns
-------
pandas.DataFrame
    One row per variable, one column per group value, holding shares.

Raises
------
TypeError
    `data` is not a DataFrame, `varlist` is a str (a list of names is
    expected), or a variable is not numeric (dates, text; the message
    names it and its dtype).
KeyError
    A variable or `grp_name` is not a column of `data`.)doc");
}

}  // namespace orvane::spread
