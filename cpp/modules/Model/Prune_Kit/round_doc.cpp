// The docstrings of the two round functions: the parameters and results they
// share, written once, and the summary of each.
#include "modules/Model/Prune_Kit/prune.hpp"

#include <string>

namespace orvane::prune_kit {

namespace {

// The parameters both round functions share, written once for both docstrings.
constexpr const char* kRoundParams = R"doc(train_data : pandas.DataFrame
    Training frame (dataset ``'mdl'``).
varlist : list of str
    Candidate feature columns.
dep : str
    Target column, 0/1.
varreduct_params : dict, optional, default None
    Booster parameters. Keys it lacks are filled from the presets below.
stopping_metric : str, default 'auc'
    Evaluation metric used for early stopping.
seed : int, default 42
    Random seed of the booster.
num_boost_round : int, default 200
    Maximum number of boosting rounds.
early_stopping_rounds : int, default 20
    Rounds without improvement on the last evaluation set before training
    stops.
importance_type : str, default 'gain'
    Importance the features are ranked by (``'gain'`` or ``'split'`` for
    LightGBM; ``'gain'``, ``'weight'``, ``'cover'``, ``'total_gain'``,
    ``'total_cover'`` for XGBoost).
cum_importance_threshold : float, default 0.99
    Keep the leading features whose cumulative share of the total
    importance is at most this value (a fraction, 0 to 1).
min_vars : int, default 10
    Keep at least ``min(min_vars, len(varlist))`` features.
validation_data : pandas.DataFrame, optional, default None
    Validation frame (dataset ``'hd'``), used for early stopping when given.
test_data_dict : dict of str to pandas.DataFrame, optional, default None
    Further datasets to summarise, by name.
ret_perf : bool, default True
    Score every dataset and summarise it with ``Gains_Desk.get_perf_summary``.
nbins : int, default 10
    Accepted for compatibility; type-checked and not used.
precision : int, default 5
    Decimal places of the score cut points in the performance summaries.
min_bin_prop : float, default 0.05
    Smallest share of rows in a score bin of the summaries (0 to 1).
include_missing : bool, default True
    Give missing scores a bin of their own in the summaries.
equal_freq : bool, default True
    Equal-frequency (True) or equal-width (False) score bins.
ascending : bool, default True
    Accepted for compatibility; type-checked and not used.
fillna : float, optional, default None
    Accepted for compatibility; type-checked and not used.
spec_values : list, optional, default None
    Accepted for compatibility; type-checked and not used.
)doc";

// Returns, Raises and Notes of both round functions.
constexpr const char* kRoundResult = R"doc(
Returns
-------
tuple
    ``(selected, model)`` when ``ret_perf`` is false, else
    ``(selected, model, perf)``: ``selected`` the kept feature names,
    most important first; ``model`` the trained booster; ``perf`` a dict
    from dataset name (``'mdl'``, ``'hd'`` when validation data is given,
    then the keys of ``test_data_dict``) to that dataset's performance
    summary DataFrame from ``Gains_Desk.get_perf_summary``.

Raises
------
TypeError
    For an argument of the wrong type ("Argument 'varlist' has incorrect
    type ..."), before anything else.
ImportError
    When the booster library is not installed ("请安装lightgbm: pip install
    lightgbm" / "请安装xgboost: pip install xgboost"), before any frame or
    column is looked at.
TypeError
    "请提供pandas.DataFrame格式数据: Argument 'validation_data' has
    incorrect type (expected pandas.DataFrame, got dict)" naming the
    dataset's argument when it is not a DataFrame (checked unless Python
    runs with -O).
ValueError
    "varlist must name at least one column, got []", "Argument
    'train_data' has no rows ..." or "Argument 'validation_data' has no
    rows ...": nothing to train on; "Target column 'y' must hold 0/1 numbers; found ..." for a target
    of text in a dataset the round reads.
KeyError
    If a column of ``varlist`` or ``dep`` is missing from a dataset
    ("varlist 'x' is not a column of train_data").

Notes
-----
Names are given to the booster library as they are, unless the library
would refuse them or read two of them as one (LightGBM: JSON characters,
line ends, "a b" beside "a_b"; XGBoost: "[", "]", "<"); then the columns
are given as f0, f1, ... in ``varlist`` order (and a monotone-constraint
dict by name follows them). Every name read back from the booster is
taken back to the caller's name by its position, so the selection names
the caller's columns whatever the booster calls them.

Side effects: the preset parameters are written into the caller's
``varreduct_params`` dict where it lacks them. With ``ret_perf`` each
summary table is displayed (printed outside a notebook). The datasets
are not changed: each is scored on a copy.
)doc";

}  // namespace

// Joins the pieces as they are, adding no separators beyond the "Parameters" heading, so both
// arguments must carry their own line ends. `summary` has to end with a newline for a blank line
// to stand before that heading. `extra_params` is either "" (as backward_lgbm passes) or complete
// entries ending in a newline (as backward_xgbm passes for monotone_constraints, which then
// follows spec_values just as it does in the signature). Neither pointer may be null. The text is
// returned by value, so a caller that needs a `const char*` must keep the string alive while using
// it, as add_round_functions does with its two locals.
std::string round_doc(const char* summary, const char* extra_params) {
  // The first operand is made a std::string because two C strings cannot be added; evaluation runs
  // left to right, so each later piece is appended to a string, and grouping `extra_params +
  // kRoundResult` in parentheses would not compile. With an empty `extra_params`, the newline
  // ending the fillna and spec_values entries meets the one opening kRoundResult, which leaves
  // exactly one blank line before "Returns". The defaults quoted in kRoundParams are plain text,
  // not derived from ORVANE_ROUND_ARGS in round.cpp, so a changed default or parameter has to be
  // edited in both places, and an edit to the shared text shows in both functions' docstrings.
  return std::string(summary) + "\nParameters\n----------\n" + kRoundParams + extra_params +
         kRoundResult;
}

}  // namespace orvane::prune_kit
