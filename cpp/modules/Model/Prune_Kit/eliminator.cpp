// BackwardVariableEliminator: runs elimination rounds one after another, each
// on the variables the previous round kept, until n_rounds are done or no more
// than min_vars remain, keeping one record per round.
#include "modules/Model/Prune_Kit/prune.hpp"

#include <string>

namespace orvane::prune_kit {

namespace br = orvane::bridge;

namespace {

// Prefix shared by the two log messages of run, the one that starts a round and the one for the
// early stop.
constexpr const char* kTag = "[BackwardVariableEliminator] ";
// Keywords run passes itself; a further keyword may not repeat them.
constexpr const char* kOwnKeywords[] = {"train_data", "varlist", "dep", "validation_data",
                                        "test_data_dict"};

// Converts the arguments, then stores them under the attribute names that run, get_final_vars and
// get_summary read back. Nothing is trained here.
void init_eliminator(py::object self, py::object train_data, py::object varlist, py::object dep,
                     py::object model_type, py::object validation_data, py::object test_data_dict) {
  // Only the declared types: the frames and their columns are checked by the
  // rounds, after their library check, when run uses them.
  py::list vars = br::arg_list("varlist", varlist);
  py::str target = br::arg_str("dep", dep);
  py::str mt = br::arg_str("model_type", model_type);
  auto tests = br::arg_dict_or_none("test_data_dict", test_data_dict);
  // The conversions above come first, so an argument of the wrong type raises before any attribute
  // is set.
  py::setattr(self, "train_data", train_data);
  py::setattr(self, "varlist", vars);
  py::setattr(self, "dep", target);
  // Lowercased once here because run compares with "lgbm" exactly: "LGBM" is stored as "lgbm" and
  // selects LightGBM.
  py::setattr(self, "model_type", mt.attr("lower")());
  py::setattr(self, "validation_data", validation_data);
  // None and an empty dict both end up as a new empty dict, so the round functions receive a dict
  // in either case.
  py::setattr(self, "test_data_dict", (tests && tests->size() > 0) ? *tests : py::dict());
  // Present from the start, so that get_final_vars and get_summary work before the first run.
  py::setattr(self, "_results", py::list());
}

// Unpacks a round result into exactly `n` items, with Python's unpacking errors.
std::vector<py::object> unpack(py::handle result, std::size_t n) {
  // Accepts any iterable. With n = 2, three items raise "too many values to unpack (expected 2)"
  // and one item raises "not enough values to unpack (expected 2, got 1)".
  std::vector<py::object> items;
  for (py::handle item : result) {
    // Tested before the item is stored, so the first surplus item raises and the rest of the
    // iterable is not read.
    if (items.size() == n) {
      br::raise_value_error("too many values to unpack (expected " + std::to_string(n) + ")");
    }
    // The loop's handle holds no reference of its own; borrowing into an object adds one, which
    // keeps the item alive once the iterator has moved on.
    items.push_back(py::reinterpret_borrow<py::object>(item));
  }
  if (items.size() < n) {
    br::raise_value_error("not enough values to unpack (expected " + std::to_string(n) + ", got " +
                          std::to_string(items.size()) + ")");
  }
  return items;
}

// Feeds the list kept by one round to the next as its varlist. With 40 variables, min_vars 10 and
// n_rounds 5, a first round that keeps 18 and a second that keeps 10 end the run with two records,
// since 10 <= 10 meets the stop test.
py::object run(py::object self, py::object n_rounds, py::object varreduct_params,
               py::object stopping_metric, py::object seed, py::object num_boost_round,
               py::object early_stopping_rounds, py::object importance_type,
               py::object cum_importance_threshold, py::object min_vars, py::object ret_perf,
               py::object nbins, py::kwargs kwargs) {
  // The arguments are converted before _results is replaced below, so a call rejected for a wrong
  // type leaves the records of an earlier run in place.
  const long long rounds = br::arg_int("n_rounds", n_rounds);
  auto params = br::arg_dict_or_none("varreduct_params", varreduct_params);
  py::str metric = br::arg_str("stopping_metric", stopping_metric);
  py::int_ seed_v = br::arg_pyint("seed", seed);
  py::int_ boost_rounds = br::arg_pyint("num_boost_round", num_boost_round);
  py::int_ patience = br::arg_pyint("early_stopping_rounds", early_stopping_rounds);
  py::str imp_type = br::arg_str("importance_type", importance_type);
  const double threshold = br::arg_float("cum_importance_threshold", cum_importance_threshold);
  const long long floor = br::arg_int("min_vars", min_vars);
  const bool perf = br::arg_bool(ret_perf);
  py::int_ bins = br::arg_pyint("nbins", nbins);

  // A copy, so that a round function that changes the list it is given in the first round does not
  // change self.varlist.
  py::list current = self.attr("varlist").attr("copy")();
  py::list results;
  // Stored before the first round and filled in place: if a later round throws, the finished ones
  // can still be read from the instance. The same list object is returned at the end, so changes a
  // caller makes to it show up in get_summary and get_final_vars.
  py::setattr(self, "_results", results);
  // Reads the attribute at each run, so a model_type assigned after construction counts, but it is
  // not lowercased again: a later "LGBM" would select the XGBoost function. The isinstance test is
  // needed because py::str also converts objects that are not strings but print as lgbm.
  const bool lgbm = py::str(self.attr("model_type")).equal(py::str("lgbm")) &&
                    py::isinstance<py::str>(self.attr("model_type"));
  const char* fn_name = lgbm ? "backward_lgbm" : "backward_xgbm";
  // Looked up by name on the Python module at run time, so a function put there in its place is
  // the one called. module() depends on set_module having run, which the module's initialisation
  // does before it adds this class.
  py::object round_fn = module().attr(fn_name);
  py::object deepcopy = orvane::bridge::import_module("copy").attr("deepcopy");

  // With n_rounds of 0 or less no round runs: the result is an empty list and get_final_vars falls
  // back to the constructor's varlist.
  for (long long r = 1; r <= rounds; ++r) {
    br::root_info(std::string(kTag) + "Round " + std::to_string(r) + "/" + std::to_string(rounds) +
                  ", vars=" + std::to_string(current.size()));
    // These names are not parameters of run, so run(dep="y") lands in kwargs; without the test,
    // the merge below would silently replace the stored target. Names such as seed are parameters
    // of run and do not get here. As the test sits inside the loop, it raises after the round's
    // log line, and not at all when there are no rounds.
    for (const char* own : kOwnKeywords) {
      if (kwargs.contains(own)) {
        br::raise_type_error(std::string(fn_name) +
                             "() got multiple values for keyword argument '" + own + "'");
      }
    }
    py::dict call;
    call["train_data"] = self.attr("train_data");
    call["varlist"] = current;
    call["dep"] = self.attr("dep");
    // A fresh deep copy per round keeps whatever a round changes, nested values included, away
    // from the next round and from the caller's dict.
    call["varreduct_params"] = params ? deepcopy(*params) : py::none();
    call["stopping_metric"] = metric;
    call["seed"] = seed_v;
    call["num_boost_round"] = boost_rounds;
    call["early_stopping_rounds"] = patience;
    call["importance_type"] = imp_type;
    call["cum_importance_threshold"] = threshold;
    // The same number serves twice: it goes to the round function, and it decides below whether
    // another round starts.
    call["min_vars"] = floor;
    call["validation_data"] = self.attr("validation_data");
    call["test_data_dict"] = self.attr("test_data_dict");
    call["ret_perf"] = perf;
    call["nbins"] = bins;
    // Merged last, which is harmless to the entries above because the check has already refused
    // the names that could clash.
    for (auto item : kwargs) call[item.first] = item.second;
    py::object result = round_fn(**call);

    // The shape of the result follows ret_perf: kept variables, model and performance when it is
    // true, the first two when it is false. A round function that returns another number of items
    // raises ValueError here, before a record is made.
    std::vector<py::object> items = unpack(result, perf ? 3 : 2);
    py::object kept = items[0];
    py::dict record;
    record["round"] = r;
    // Has to be read before current is reassigned below; afterwards it would equal n_vars_out and
    // get_summary would report no removals.
    record["n_vars_in"] = py::len(current);
    record["n_vars_out"] = py::len(kept);
    record["selected_vars"] = kept;
    record["model"] = items[1];
    // The empty dict keeps the key present in each record; get_perf_trend of the analyzer then
    // finds no dataset and skips the round.
    record["perf"] = perf ? items[2] : py::dict();
    // Appended before the stop test, so the round that reaches min_vars is part of the result.
    results.append(record);
    // When kept is a list it is shared, not copied: the record's selected_vars and the next
    // round's varlist are one object. Another kind of sequence is converted to a new list.
    current = kept;
    // Tested after a round, not before, so the first round runs even if varlist is already short:
    // 5 variables with min_vars 10 still give one record.
    if (static_cast<long long>(py::len(current)) <= floor) {
      br::root_info(std::string(kTag) + "Reached min_vars=" + std::to_string(floor) +
                    ", stopping early.");
      break;
    }
  }
  return results;
}

// Returns the stored list itself, not a copy, so changing it changes the record or the
// constructor's varlist. After a run that failed midway it gives the selection of the last round
// that finished.
py::object get_final_vars(py::object self) {
  py::list results = self.attr("_results");
  // Covers a new instance as well as a run that finished no round; indexing with size() - 1 would
  // wrap around on an empty list.
  if (results.size() == 0) return self.attr("varlist");
  return results[results.size() - 1]["selected_vars"];
}

// Reads the records of the latest run, including one that broke off, and leaves the variable
// names, models and performance out of the table.
py::object get_summary(py::object self) {
  py::list rows;
  for (py::handle rec : self.attr("_results")) {
    py::dict row;
    row["round"] = rec["round"];
    row["n_vars_in"] = rec["n_vars_in"];
    row["n_vars_out"] = rec["n_vars_out"];
    // Subtracts Python integers, so 40 in and 18 out give 22.
    row["vars_removed"] = rec["n_vars_in"] - rec["n_vars_out"];
    rows.append(row);
  }
  // An empty list of rows gives a frame without columns, not one with four empty columns.
  return br::pandas().attr("DataFrame")(rows);
}

}  // namespace

// Ties the functions above to the Python class. Their parameters are nearly all plain py::object,
// so the compiler would not notice names listed here in an order other than that of the C++
// signature.
void add_eliminator(py::module_& m) {
  br::ClassBuilder cb("BackwardVariableEliminator", kModuleName, py::tuple(),
                      R"doc(Backward elimination of boosted-model features over several rounds.

Each round trains a booster (``backward_lgbm`` or ``backward_xgbm``) on
the variables the previous round kept and keeps the most important
ones; ``run`` goes on until ``n_rounds`` are done or no more than
``min_vars`` variables remain, keeping one record per round.

Parameters
----------
train_data : pandas.DataFrame
    Training frame (dataset ``'mdl'``).
varlist : list of str
    Candidate feature columns of the first round.
dep : str
    Target column, 0/1.
model_type : str, default 'lgbm'
    ``'lgbm'`` (LightGBM) or ``'xgbm'`` (XGBoost), case-insensitive; any
    value other than ``'lgbm'`` runs XGBoost.
validation_data : pandas.DataFrame, optional, default None
    Validation frame (dataset ``'hd'``), used for early stopping.
test_data_dict : dict of str to pandas.DataFrame, optional, default None
    Further datasets summarised each round, by name.

Raises
------
TypeError
    "Argument 'varlist' has incorrect type ..." (and likewise for ``dep``,
    ``model_type`` and ``test_data_dict``) for an argument of the wrong
    type. Nothing else is checked here: the frames, their columns and the
    target are checked by each round that ``run`` starts, after the
    round's library check.
)doc");
  cb.method("__init__", &init_eliminator, py::arg("self"), py::arg("train_data"),
            py::arg("varlist"), py::arg("dep"), py::arg("model_type") = "lgbm",
            py::arg("validation_data") = py::none(), py::arg("test_data_dict") = py::none(),
            br::Roles{"train_data: frame keep", "varlist: names exact", "dep: typed str",
                      "model_type: typed str", "validation_data: frame keep",
                      "test_data_dict: typed dict"});
  // The defaults of run live here alone. A keyword without a name in this list is collected in
  // kwargs and handed to the round function, so a new py::arg also takes that name away from what
  // is passed through.
  cb.method(
      "run", &run, py::arg("self"), py::arg("n_rounds") = 5,
      py::arg("varreduct_params") = py::none(), py::arg("stopping_metric") = "auc",
      py::arg("seed") = 42, py::arg("num_boost_round") = 200, py::arg("early_stopping_rounds") = 20,
      py::arg("importance_type") = "gain", py::arg("cum_importance_threshold") = 0.99,
      py::arg("min_vars") = 10, py::arg("ret_perf") = true, py::arg("nbins") = 10,
      br::Roles{"n_rounds: int", "varreduct_params: typed dict", "stopping_metric: typed str",
                "seed: int [0,2147483647]", "num_boost_round: count",
                "early_stopping_rounds: count", "importance_type: typed str",
                "cum_importance_threshold: float", "min_vars: int", "ret_perf: flag", "nbins: int"},
      R"doc(Run the elimination rounds.

Logs "[BackwardVariableEliminator] Round r/n, vars=k" before each round
and stops early (with a log line) once a round keeps ``min_vars`` or
fewer variables.

Parameters
----------
n_rounds : int, default 5
    Maximum number of rounds.
varreduct_params : dict, optional, default None
    Booster parameters; each round gets a deep copy, so the caller's
    dict is not changed.
stopping_metric : str, default 'auc'
    Early-stopping metric.
seed : int, default 42
    Random seed of the booster.
num_boost_round : int, default 200
    Maximum boosting rounds per elimination round.
early_stopping_rounds : int, default 20
    Boosting rounds without improvement before training stops.
importance_type : str, default 'gain'
    Importance the features are ranked by.
cum_importance_threshold : float, default 0.99
    Cumulative importance share (0 to 1) within which features are kept.
min_vars : int, default 10
    Floor of the kept variables per round, and the early-stop count.
ret_perf : bool, default True
    Summarise every dataset's performance each round.
nbins : int, default 10
    Passed to the round function (not used by it).
**kwargs
    Further keywords of ``backward_lgbm`` / ``backward_xgbm`` (e.g.
    ``precision``, ``monotone_constraints``), passed to every round.

Returns
-------
list of dict
    One record per round run: ``round`` (1-based), ``n_vars_in``,
    ``n_vars_out``, ``selected_vars`` (list of str), ``model`` (the
    booster) and ``perf`` (dict of dataset name to performance summary
    DataFrame; empty when ``ret_perf`` is false).

Raises
------
TypeError
    For an argument of the wrong type, or a keyword in ``kwargs`` that
    the eliminator passes itself (``train_data``, ``varlist``, ``dep``,
    ``validation_data``, ``test_data_dict``).
ImportError, TypeError, ValueError, KeyError
    What a round raises, unchanged: the missing booster library first,
    then a stored frame that is not a DataFrame, a target of text, a name
    of ``varlist`` or ``dep`` that a frame lacks ("varlist 'x' is not a
    column of train_data"). The records of the rounds finished before
    stay stored.

Notes
-----
Side effects: the records are stored on the instance (read by
``get_final_vars`` and ``get_summary``), replacing those of an earlier run.
)doc");
  cb.method("get_final_vars", &get_final_vars, py::arg("self"), br::Roles{},
            R"doc(The variables the last round kept.

Returns
-------
list of str
    The last round's selection, or the constructor's ``varlist`` before
    any round has run.
)doc");
  cb.method("get_summary", &get_summary, py::arg("self"), br::Roles{},
            R"doc(Variable counts per round.

Returns
-------
pandas.DataFrame
    One row per round run, with the columns ``round``, ``n_vars_in``,
    ``n_vars_out`` and ``vars_removed``; empty before any run.
)doc");
  cb.build_into(m);
}

}  // namespace orvane::prune_kit
