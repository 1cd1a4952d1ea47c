// Score tie and unique rates, and GainsTableCalculator: gains-table settings
// held in an object and applied per call through get_gains_table.
#include "gains_desk.hpp"

namespace orvane::gains_desk {

namespace {

// Adds two score-rate functions and the GainsTableCalculator class to the Python module. The rate
// functions each divide a distinct count by a length and raise on empty input. The class does no
// binning itself: its constructor stores the settings as attributes, and `calculate` reads them
// back, adds the options of the call and passes everything to get_gains_table by keyword. The
// attributes are the only state between the two, so a setting changed on the object takes effect
// at the next `calculate`.
constexpr const char* kCalculator = "GainsTableCalculator";

// Each name here serves three times: as a constructor parameter, as the attribute it is stored
// under and as a keyword of get_gains_table. A new setting therefore needs an entry here and one
// in the `init` list below; with only the latter it would be accepted but neither stored nor
// passed on.
const char* const kHeldSettings[] = {
    "data",           "dep",    "nbins",       "precision",    "min_bin_prop", "include_missing",
    "score",          "model",  "varlist",     "equal_freq",   "chi2_method",  "chi2_p",
    "init_equi_bins", "fillna", "spec_values", "tree_binning", "random_state", "ascending"};
// Options that belong to one call: they go straight from the arguments of `calculate` to
// get_gains_table and are not stored on the object. Each must also be a parameter in the `calc`
// list below.
const char* const kCallArgs[] = {"grp_name",   "min_data_size", "grp_colname", "sync_range",
                                 "retSummary", "withSummary",   "wholeGroup",  "add_func"};

// A rate over no rows is undefined: ZeroDivisionError, saying which input is empty.
[[noreturn]] void no_rows(const char* what) {
  // The Python error has to be set before the throw, since error_already_set picks up the pending
  // error when it is constructed.
  PyErr_SetString(PyExc_ZeroDivisionError, what);
  throw py::error_already_set();
}

// Counts distinct scores against the rows of the frame. Scores 0.1, 0.1, 0.3 and NaN give u = 3
// over 4 rows, so the rate is 1 - 3/4 = 0.25.
py::object tie_score_rate(const Args& x) {
  bridge::arg_frame("data", x["data"]);
  const std::size_t rows = py::len(x["data"]);
  // A NaN value of a nullable float column is missing too, so every missing
  // value counts once.
  const std::size_t u = py::len(bridge::nan_as_missing(x["data"][x["score"]]).attr("unique")());
  // Floating-point 0/0 would give NaN without any error, so the empty case has to be caught before
  // the division.
  if (rows == 0) {
    no_rows(
        "tie_score_rate: `data` has no rows, so its tie rate (1 - distinct scores / rows) "
        "is undefined.");
  }
  // Both counts are cast first; an integer division would cut the quotient to 0 or 1.
  return py::float_(1.0 - static_cast<double>(u) / static_cast<double>(rows));
}

// Works on the values themselves rather than on a named column. Scores 0.2, 0.5, 0.5 and 0.9 give
// u = 3 and r = 4, so the rate is 0.75; a single value gives 1.0.
py::object score_unique_rate(const Args& x) {
  // The numpy function is used rather than a `unique` method because `score` may be a plain list,
  // which has no such method.
  const std::size_t u = py::len(bridge::numpy().attr("unique")(x["score"]));
  const std::size_t r = py::len(x["score"]);
  // numpy.unique accepts an empty input and yields nothing, so the undefined rate is only met
  // here, ahead of the division.
  if (r == 0) {
    no_rows(
        "score_unique_rate: `score` holds no values, so its unique rate (distinct values / "
        "values) is undefined.");
  }
  return py::float_(static_cast<double>(u) / static_cast<double>(r));
}

}  // namespace

// Registers the two functions directly, then collects the class in a builder: the constructor and
// `calculate` are attached to it first, and the module receives the class in the last step.
void def_calculator(py::module_& m) {
  def_bound(m, "tie_score_rate", {req("data"), req("score")}, tie_score_rate,
            R"doc(Tie rate of a score column: the share of rows that repeat a score value.

Parameters
----------
data : pandas.DataFrame
    Frame holding the score column.
score : str
    Name of the score column of `data`.

Returns
-------
float
    1 - u / r, where u is the number of distinct values of
    ``data[score]`` (all missing values together count as one) and r the
    number of rows of `data`: 0.0 when no value repeats, 1 - 1/r for a
    constant column.

Raises
------
TypeError
    When `data` is not a DataFrame.
ZeroDivisionError
    When `data` has no rows (the rate is undefined).
KeyError
    When `score` is not a column of `data`.
)doc",
            bridge::Roles{"data: frame", "score: numeric in data"});
  def_bound(
      m, "score_unique_rate", {req("data"), req("score")}, score_unique_rate,
      R"doc(Unique rate of a score: its number of distinct values over its length.

Parameters
----------
data : object
    Accepted for symmetry with `tie_score_rate` and not read.
score : pandas.Series, numpy.ndarray or list
    The score values themselves (not a column name).

Returns
-------
float
    u / r, where u is the number of distinct values of `score` as
    ``numpy.unique`` counts them and r its length: 1.0 when every value
    is distinct.

Raises
------
ZeroDivisionError
    When `score` is empty (the rate is undefined).
)doc",
      bridge::Roles{"data: any (accepted beside the score values and not read)", "score: numeric"});

  // The class docstring also documents the constructor's parameters, which is why `__init__` is
  // bound below without a text of its own. A default changed in the `init` list has to be changed
  // in this text too.
  bridge::ClassBuilder cb(
      kCalculator, kModuleName, py::tuple(),
      R"doc(Gains-table settings held once and applied by `calculate` through `get_gains_table`.

The constructor stores each argument as an attribute of the same name
(the frame by reference, not copied); the frame, its columns and the
score source are checked when `calculate` reads them (so the frame may
be replaced after construction), the binning settings' types at once.
`calculate` may be called any number of times, with segment and
summary options, and keeps no result. Every parameter means what it means in
`get_gains_table`.

Parameters
----------
data : pandas.DataFrame
    Frame holding the target and the score (or the model's features).
dep : str
    Name of the target column (1 = bad, 0 = good).
nbins : int or list of float, default 10
    Largest number of bins, or a list of score edges used as they are.
precision : int, default 5
    Decimal places of the cut points and of the interval labels.
min_bin_prop : float, default 0.05
    Smallest share of rows (0 to 1) a bin may hold.
include_missing : bool, default True
    Rows with a missing score form a bin of their own (numbered 0).
score : str or None, default None
    Name of the score column. Takes precedence over `model`.
model : object or None, default None
    Fitted classifier with ``predict_proba``, used when `score` is None.
varlist : list of str or None, default None
    The model's feature columns, in the order the model expects.
equal_freq : bool, default True
    Equal-frequency cut points when True, equal-width when False.
chi2_method : bool, default False
    Merge adjacent bins by chi-square tests after the first cut.
chi2_p : float, default 0.95
    Significance level of the chi-square merging.
init_equi_bins : int, default 100
    Number of starting equal-frequency bins of the chi-square merging.
fillna : float, default -999999
    Value the chi-square step gives missing scores.
spec_values : list, default []
    Special score values that get bins of their own.
tree_binning : bool, default False
    Take the cut points from a decision tree fitted on the target.
random_state : int, default 42
    Seed of the decision tree.
ascending : bool, default False
    False: the first row holds the highest scores; True: bin numbers
    rise with the score.
)doc");
  // Must hold every name of kHeldSettings, because the constructor reads each of them from its
  // bound arguments. The two required parameters come first, as Python wants parameters without a
  // default ahead of those with one.
  std::vector<Param> init = {req("data"),
                             req("dep"),
                             opt("nbins", py::int_(10)),
                             opt("precision", py::int_(5)),
                             opt("min_bin_prop", py::float_(0.05)),
                             opt("include_missing", py::bool_(true)),
                             opt("score", py::none()),
                             opt("model", py::none()),
                             opt("varlist", py::none()),
                             opt("equal_freq", py::bool_(true)),
                             opt("chi2_method", py::bool_(false)),
                             opt("chi2_p", py::float_(0.95)),
                             opt("init_equi_bins", py::int_(100)),
                             opt("fillna", py::int_(-999999)),
                             opt("spec_values", py::list()),
                             opt("tree_binning", py::bool_(false)),
                             opt("random_state", py::int_(42)),
                             opt("ascending", py::bool_(false))};
  method_bound(
      cb, kCalculator, "__init__", std::move(init),
      [](const Args& x) {
        // `self` comes with the bound arguments although the `init` list does not declare it.
        py::object self = x["self"];
        // setattr binds the object rather than copying it, so a list or frame held here and later
        // changed in place is seen changed by the next `calculate`.
        for (const char* name : kHeldSettings) py::setattr(self, name, x[name]);
        // Python raises TypeError when `__init__` returns anything but None.
        return py::none();
      },
      nullptr,
      // The frame, its columns and the score source are held unchecked:
      // `calculate` hands them to get_gains_table, whose door checks them
      // against the frame held then (which may have been replaced since) and
      // returns -1, -2 or -3 for an incomplete score source. The settings'
      // own types are refused here already.
      bridge::Roles{"data: frame keep",
                    "dep: any (held; get_gains_table checks it when calculate runs)",
                    "nbins: count or values number", "precision: number [0,inf)",
                    "min_bin_prop: number [0,1]", "include_missing: flag",
                    "score: any (held; get_gains_table checks it when calculate runs)",
                    "model: any (held; read only without a score; -3 without varlist)",
                    "varlist: any (held; read only without a score; -2 without a model)",
                    "equal_freq: flag", "chi2_method: flag", "chi2_p: number [0,1]",
                    "init_equi_bins: count", "fillna: number", "spec_values: values number",
                    "tree_binning: flag", "random_state: seed", "ascending: flag"});
  // These defaults ask for a single table of the whole frame: no segment column, no summary and no
  // added columns. The names must cover kCallArgs, which `calculate` uses to read them.
  std::vector<Param> calc = {
      opt("grp_name", py::none()),         opt("min_data_size", py::int_(100)),
      opt("grp_colname", py::none()),      opt("sync_range", py::bool_(true)),
      opt("retSummary", py::bool_(false)), opt("withSummary", py::bool_(false)),
      opt("wholeGroup", py::bool_(false)), opt("add_func", py::none())};
  method_bound(
      cb, kCalculator, "calculate", std::move(calc),
      [](const Args& x) {
        py::object self = x["self"];
        py::dict kw;
        // The settings are read from the object at each call, not remembered from construction.
        // After `calc.nbins = 5` the next call passes 5, and an attribute that was deleted raises
        // AttributeError here.
        for (const char* name : kHeldSettings) kw[name] = self.attr(name);
        // The two name lists share no entry, so a call option cannot overwrite a held setting in
        // `kw`.
        for (const char* name : kCallArgs) kw[name] = x[name];
        // get_gains_table is looked up by name when the call runs, not when the class is built.
        // Passing everything by keyword makes the order of the two name lists irrelevant.
        return module_attr("get_gains_table")(**kw);
      },
      R"doc(Gains table (or summary, or per-segment tables) of the held settings.

Calls `get_gains_table` with the held settings and these arguments and
returns its result unchanged.

Parameters
----------
grp_name : str or None, default None
    Segment column; None builds one table of the whole frame.
min_data_size : int, default 100
    Fewest rows a segment needs to be tabulated.
grp_colname : str or None, default None
    Name of the added segment column; None means `grp_name`.
sync_range : bool, default True
    Cut every segment after the first at shared bin edges.
retSummary : bool, default False
    Return the one-row summary instead of the table.
withSummary : bool, default False
    Append a "Grand Summary" totals row (only without `grp_name`).
wholeGroup : bool, default False
    With `grp_name`, `sync_range` and `retSummary`, take the shared
    edges from the whole frame.
add_func : callable or None, default None
    Called per bin with its rows; returns a Series of added columns.

Returns
-------
pandas.DataFrame or int
    What `get_gains_table` returns: the gains table, its one-row
    summary, their per-segment stacks, or -1, -2 or -3 when the held
    score source is incomplete (see `get_gains_table`).

Raises
------
ValueError
    As `get_gains_table`: a target other than 0/1, a score of -inf,
    `grp_name` without a score source, binning errors.
KeyError
    When a named column is not in the held frame.

Notes
-----
Side effects: as `get_gains_table` on the held frame, which is the caller's: with
`include_missing` True and no `grp_name` it gains (or has overwritten)
the columns ``_bin_num`` and ``_bin_range``, and ``_mdl_scr`` when the
score comes from the model.
)doc",
      bridge::Roles{"self: writes self.data", "grp_name: text or number",
                    "min_data_size: number [0,inf)", "grp_colname: text or number",
                    "sync_range: flag", "retSummary: flag", "withSummary: flag", "wholeGroup: flag",
                    "add_func: callable"});
  // This has to stay after both method_bound calls, since the class is made from what the builder
  // has collected by then.
  cb.build_into(m);
}

}  // namespace orvane::gains_desk
