// Score tie and unique rates, and GainsTableCalculator: gains-table settings
// held in an object and applied per call through get_gains_table.
#include "gains_desk.hpp"

namespace orvane::gains_desk {

namespace {

constexpr const char* kCalculator = "GainsTableCalculator";

const char* const kSettings[] = {"data",           "dep",          "nbins",         "precision",
                                 "min_bin_prop",   "include_missing", "score",      "model",
                                 "varlist",        "equal_freq",   "chi2_method",   "chi2_p",
                                 "init_equi_bins", "fillna",       "spec_values",   "tree_binning",
                                 "random_state",   "ascending"};
const char* const kCallArgs[] = {"grp_name",   "min_data_size", "grp_colname", "sync_range",
                                 "retSummary", "withSummary",   "wholeGroup",  "add_func"};

// A rate over no rows is undefined: ZeroDivisionError, saying which input is empty.
[[noreturn]] void no_rows(const char* what) {
  PyErr_SetString(PyExc_ZeroDivisionError, what);
  throw py::error_already_set();
}

py::object tie_score_rate(const Args& x) {
  const std::size_t rows = py::len(x["data"]);
  const std::size_t u = py::len(x["data"][x["score"]].attr("unique")());
  if (rows == 0) {
    no_rows("tie_score_rate: `data` has no rows, so its tie rate (1 - distinct scores / rows) "
            "is undefined.");
  }
  return py::float_(1.0 - static_cast<double>(u) / static_cast<double>(rows));
}

py::object score_unique_rate(const Args& x) {
  const std::size_t u = py::len(bridge::numpy().attr("unique")(x["score"]));
  const std::size_t r = py::len(x["score"]);
  if (r == 0) {
    no_rows("score_unique_rate: `score` holds no values, so its unique rate (distinct values / "
            "values) is undefined.");
  }
  return py::float_(static_cast<double>(u) / static_cast<double>(r));
}

}  // namespace

void def_calculator(py::module_& m) {
  def_bound(m, "tie_score_rate", {req("data"), req("score")}, tie_score_rate,
            "1 - (distinct values of the column data[score]) / (rows of data).");
  def_bound(m, "score_unique_rate", {req("data"), req("score")}, score_unique_rate,
            "Distinct values of the score sequence over its length (data is not read).");

  bridge::ClassBuilder cb(kCalculator, kModuleName, py::tuple(),
                          "Gains-table settings applied by calculate() through get_gains_table.");
  std::vector<Param> init = {
      req("data"),         req("dep"),
      opt("nbins", py::int_(10)),          opt("precision", py::int_(5)),
      opt("min_bin_prop", py::float_(0.05)), opt("include_missing", py::bool_(true)),
      opt("score", py::none()),            opt("model", py::none()),
      opt("varlist", py::none()),          opt("equal_freq", py::bool_(true)),
      opt("chi2_method", py::bool_(false)), opt("chi2_p", py::float_(0.95)),
      opt("init_equi_bins", py::int_(100)), opt("fillna", py::int_(-999999)),
      opt("spec_values", py::list()),      opt("tree_binning", py::bool_(false)),
      opt("random_state", py::int_(42)),   opt("ascending", py::bool_(false))};
  method_bound(
      cb, kCalculator, "__init__", std::move(init),
      [](const Args& x) {
        py::object self = x["self"];
        for (const char* name : kSettings) py::setattr(self, name, x[name]);
        return py::none();
      },
      nullptr);
  std::vector<Param> calc = {opt("grp_name", py::none()),      opt("min_data_size", py::int_(100)),
                             opt("grp_colname", py::none()),   opt("sync_range", py::bool_(true)),
                             opt("retSummary", py::bool_(false)),
                             opt("withSummary", py::bool_(false)),
                             opt("wholeGroup", py::bool_(false)), opt("add_func", py::none())};
  method_bound(
      cb, kCalculator, "calculate", std::move(calc),
      [](const Args& x) {
        py::object self = x["self"];
        py::dict kw;
        for (const char* name : kSettings) kw[name] = self.attr(name);
        for (const char* name : kCallArgs) kw[name] = x[name];
        return module_attr("get_gains_table")(**kw);
      },
      "The gains table (or summary, or per-segment tables) of the held settings.");
  cb.build_into(m);
}

}  // namespace orvane::gains_desk
