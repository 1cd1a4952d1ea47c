// Orvane.Core.utils: the helpers the scorecard modules import from `utils`:
// per-bin WOE and IV columns, a fitted model's input column names, and model
// files (save_model and load_model, in model_files.cpp; the trees of rebuilt
// scikit-learn estimators are checked in built_model_check.cpp).
#include "bridge/bridge.hpp"
#include "modules/Core/utils/model_files.hpp"

#include <cstddef>
#include <string>
#include <vector>

namespace py = pybind11;
namespace br = orvane::bridge;

namespace orvane::utils {

namespace {

// ---- WOE and IV --------------------------------------------------------------

struct Shares {
  // Both columns are read from the same frame, so row i of one belongs with row i of the other and
  // bad.size is the row count for both.
  br::DoubleColumn bad;
  br::DoubleColumn good;
};

// The frame check comes first, so a wrong `data` argument is reported as such before a column is
// looked up in it. The braces fill Shares in field order, bad then good, and are evaluated left to
// right: when both columns are missing, the error is about bad_pct. Swapping the two would flip
// the sign of each finite WOE.
Shares read_shares(py::handle data, py::handle bad_pct, py::handle good_pct) {
  br::arg_frame("data", data);
  return {br::column_as_double(data, bad_pct), br::column_as_double(data, good_pct)};
}

// ln(bad / good) per row (see bridge::woe_of).
std::vector<double> woe_values(const Shares& s) {
  // One length is passed for two arrays, which relies on the equal row counts that read_shares
  // gives.
  return br::woe_of(s.bad.data, s.good.data, s.bad.size);
}

// Takes the vector as an rvalue, so callers give up their copy and must not read it afterwards.
// `values` needs one entry per label of `index`, in the same row order, because pandas pairs them
// by position here.
py::object as_series(std::vector<double>&& values, py::handle index) {
  return br::pandas().attr("Series")(br::to_numpy(std::move(values)), py::arg("index") = index,
                                     py::arg("dtype") = "float64");
}

// A row with shares 0.2 bad and 0.1 good gives ln(0.2 / 0.1) = 0.693, and 0.1 bad with 0.2 good
// gives -0.693. The result carries the index of `data`, so assigning it back as a column lines up
// row by row even when the index is not 0, 1, 2.
py::object calc_woe(py::object data, py::object bad_pct, py::object good_pct) {
  Shares s = read_shares(data, bad_pct, good_pct);
  return as_series(woe_values(s), data.attr("index"));
}

// Starts from the WOE vector and scales it in place, so calc_woe and calc_iv share one treatment
// of zero shares.
py::object calc_iv(py::object data, py::object bad_pct, py::object good_pct) {
  Shares s = read_shares(data, bad_pct, good_pct);
  std::vector<double> iv = woe_values(s);
  // For positive shares the difference and the logarithm have the same sign, so the product is not
  // negative: 0.2 and 0.1 give 0.1 * 0.693 = 0.0693, and swapping them gives -0.1 * -0.693, the
  // same value. With bad 0 and good 0.1, -0.1 * -inf is +inf; with both zero the NaN stays NaN.
  for (std::size_t i = 0; i < iv.size(); ++i) iv[i] *= s.bad.data[i] - s.good.data[i];
  return as_series(std::move(iv), data.attr("index"));
}

// ---- feature names -------------------------------------------------------------

// getattr(obj, name) or None when it is missing or not available yet (an
// unfitted estimator raises AttributeError / NotFittedError for it).
py::object probe(py::handle obj, const char* name) {
  try {
    return br::getattr_or(obj, name, py::none());
  } catch (py::error_already_set& e) {
    // The match includes subclasses, so any ValueError raised by a property counts as "not
    // available". Other errors go on to the caller instead of being mistaken for a missing name.
    if (e.matches(PyExc_ValueError)) return py::none();  // NotFittedError
    throw;
  }
}

// The counterpart of probe for names held behind a method. A missing attribute, one that is not
// callable and a call that fails for lack of fitting all come back as None, which lets
// get_feature_names simply move on to its next source.
py::object probe_call(py::handle obj, const char* name) {
  py::object f = probe(obj, name);
  if (f.is_none() || !PyCallable_Check(f.ptr())) return py::none();
  try {
    return f();
  } catch (py::error_already_set& e) {
    // AttributeError is accepted here too, because the call runs the model's own code, which may
    // touch attributes that only fitting creates.
    if (e.matches(PyExc_AttributeError) || e.matches(PyExc_ValueError)) return py::none();
    throw;
  }
}

// Builds a new list of plain Python str, whatever sequence the model keeps: a NumPy array of names
// becomes a list, and a column labelled 3 becomes "3". Changing the result does not alter the
// model.
py::object as_name_list(py::handle names) {
  py::list out;
  for (py::handle n : names) out.append(py::str(n));
  return out;
}

// Tests the length and not the truth value, since a NumPy array with several elements raises when
// used as a bool. The None test must stay first because None has no length.
bool has_names(py::handle names) { return !names.is_none() && py::len(names) > 0; }

// The first source with a non-empty list wins; an empty one is treated like a missing one and the
// search goes on. For example, a bare XGBoost Booster has no get_booster, so that step yields None
// and its names come from the later `feature_names` probe, while a bare LightGBM Booster is
// answered by the `feature_name` call at the end.
py::object get_feature_names(py::object model) {
  // scikit-learn estimators and pipelines fitted on a DataFrame (the LightGBM
  // and XGBoost wrappers set it too).
  py::object names = probe(model, "feature_names_in_");
  if (has_names(names)) return as_name_list(names);
  // LightGBM: the sklearn wrapper's feature_name_, a Booster's feature_name().
  names = probe(model, "feature_name_");
  if (has_names(names)) return as_name_list(names);
  py::object booster = probe(model, "booster_");
  if (!booster.is_none()) {
    // On a LightGBM Booster the names come from a method, hence probe_call; XGBoost's Booster
    // below exposes them as an attribute, hence probe.
    names = probe_call(booster, "feature_name");
    if (has_names(names)) return as_name_list(names);
  }
  // XGBoost: the sklearn wrapper's get_booster().feature_names, a Booster's feature_names.
  booster = probe_call(model, "get_booster");
  // None here covers both a model without get_booster and an XGBoost wrapper that is not fitted
  // yet, whose get_booster raises.
  if (!booster.is_none()) {
    names = probe(booster, "feature_names");
    if (has_names(names)) return as_name_list(names);
  }
  names = probe(model, "feature_names");
  if (has_names(names) && !PyCallable_Check(names.ptr())) return as_name_list(names);
  names = probe_call(model, "feature_name");
  if (has_names(names)) return as_name_list(names);
  // Reached when no source gave names. The function has no return after this call, so it relies on
  // the call throwing.
  br::raise_value_error(
      "Cannot read the feature names of a " + br::type_name(model) +
      ": expected a fitted scikit-learn estimator (feature_names_in_, fitted on a DataFrame), "
      "a LightGBM model (feature_name_ or Booster.feature_name()) or an XGBoost model "
      "(get_booster().feature_names)");
}

// ---- files -----------------------------------------------------------------------

void mkdir_if_not_exist(py::object path) {
  // With exist_ok an existing folder is no error, so two processes creating the same folder at
  // once can both succeed. The path is handed over unconverted, as os.makedirs takes str and
  // path-like objects itself.
  br::lazy_import("os").attr("makedirs")(path, py::arg("exist_ok") = true);
}

}  // namespace

}  // namespace orvane::utils

// The name `utils` becomes part of the extension's init symbol, so it must match the file name of
// the built module or Python cannot import it.
PYBIND11_MODULE(utils, m) {
  using namespace orvane::utils;
  // The py::arg names are the keywords Python callers use; renaming one breaks calls that pass it
  // by keyword. They must also stay in the order of the C++ parameters, because pybind11 matches
  // them by position.
  orvane::bridge::def_function(
      m, "calc_woe", &calc_woe,
      R"doc(Weight of evidence of each row: ln(bad share / good share).

Parameters
----------
data : pandas.DataFrame
    The per-bin table (one row per bin).
bad_pct : str
    Name of the column of ``data`` holding each row's share of all bads
    (0 to 1).
good_pct : str
    Name of the column of ``data`` holding each row's share of all goods
    (0 to 1).

Returns
-------
pandas.Series of float
    ln(bad_pct / good_pct) on ``data``'s index. A zero share on one side
    gives +inf or -inf; zero on both sides gives NaN.

Raises
------
TypeError
    When ``data`` is not a DataFrame.
KeyError
    When ``data`` has no column ``bad_pct`` or ``good_pct``.
ValueError
    When a share column holds values that are not numbers.

Notes
-----
``data`` is not changed; assign the result to a column yourself.
)doc",
      py::arg("data"), py::arg("bad_pct"), py::arg("good_pct"),
      br::Roles{"data: frame", "bad_pct: numeric in data", "good_pct: numeric in data"});
  orvane::bridge::def_function(
      m, "calc_iv", &calc_iv,
      R"doc(Information value of each row: (bad share - good share) * WOE.

Parameters
----------
data : pandas.DataFrame
    The per-bin table (one row per bin).
bad_pct : str
    Name of the column of ``data`` holding each row's share of all bads
    (0 to 1).
good_pct : str
    Name of the column of ``data`` holding each row's share of all goods
    (0 to 1).

Returns
-------
pandas.Series of float
    (bad_pct - good_pct) * ln(bad_pct / good_pct) on ``data``'s index; the
    column's sum is the variable's IV. A zero share on one side gives +inf,
    zero on both sides NaN.

Raises
------
TypeError
    When ``data`` is not a DataFrame.
KeyError
    When ``data`` has no column ``bad_pct`` or ``good_pct``.
ValueError
    When a share column holds values that are not numbers.

Notes
-----
``data`` is not changed; assign the result to a column yourself.
)doc",
      py::arg("data"), py::arg("bad_pct"), py::arg("good_pct"),
      br::Roles{"data: frame", "bad_pct: numeric in data", "good_pct: numeric in data"});
  orvane::bridge::def_function(
      m, "get_feature_names", &get_feature_names,
      R"doc(The input column names of a fitted model, in the order it expects them.

Looked up in this order: ``feature_names_in_`` (scikit-learn estimators
and pipelines fitted on a DataFrame, and the LightGBM/XGBoost wrappers),
``feature_name_`` or ``booster_.feature_name()`` (LightGBM),
``get_booster().feature_names`` (XGBoost), then a ``feature_names``
attribute or a ``feature_name()`` method of the object itself.

Parameters
----------
model : object
    A fitted scikit-learn estimator or pipeline, LightGBM or XGBoost model
    (scikit-learn wrapper or Booster).

Returns
-------
list of str
    The feature names.

Raises
------
ValueError
    "Cannot read the feature names of a ..." when none of the places above
    holds a non-empty list of names (an unfitted model, or one fitted on a
    bare array).
)doc",
      py::arg("model"), br::Roles{"model: model"});
  // Saving and loading go through the same refused_types filter, so a change to the allowed type
  // lists affects both directions together. The write is the last step, which is why a refusal
  // leaves an existing file at `path` untouched.
  orvane::bridge::def_function(
      m, "save_model", &save_model,
      R"doc(Write a fitted model to a skops file that load_model can read back.

The model is serialised first and written only when every type it holds
is one load_model accepts, so an object that could never be read back is
refused now instead of at load time.

Parameters
----------
obj : object
    The model: a scikit-learn estimator (including CalibratedClassifierCV
    and the boosting/forest/tree estimators), a LightGBM or XGBoost
    classifier or Booster.
path : str or path-like
    The file to write (created or overwritten).

Returns
-------
None

Raises
------
ValueError
    "Refusing to save a ...: it holds types outside the allowed estimator
    types: ..." when the object holds other types; no file is written then.
OSError
    When the file cannot be written; the error names `path`.

Notes
-----
Side effects: writes the file ``path``, replaced atomically: a failed write
leaves the file that was there as it was.
)doc",
      py::arg("obj"), py::arg("path"), br::Roles{"obj: model", "path: path"});
  // The C++ ModelRefused exceptions of the structure checks are caught inside load_model and its
  // helpers and turned into a ValueError naming the path, so this binding needs no translation for
  // them. A new check that throws ModelRefused has to be called within such a try block to be
  // reported the same way.
  orvane::bridge::def_function(
      m, "load_model", &load_model,
      R"doc(Read a model written by save_model, without unpickling anything.

The types the file names are checked against the allowed estimator types
before anything is built; the boosters' model text (LightGBM text model,
XGBoost JSON/UBJSON) is checked in the file before the booster is built,
and the trees of rebuilt scikit-learn estimators are checked before the
model is returned.

Parameters
----------
path : str or path-like
    A skops file written by save_model.

Returns
-------
object
    The stored model.

Raises
------
FileNotFoundError
    No file at ``path`` (other OSErrors of reading pass through too).
ValueError
    "Refusing to load ...": the file is not a skops file (a pickle, a zip
    without a skops schema, any other file); it names a type outside the
    allowed estimator types (an unknown class, a function, anything skops
    would otherwise need trusting); or it holds a model that is
    structurally inconsistent (tree children out of range or in a cycle,
    split features beyond the inputs, NaN thresholds, LightGBM tree sizes
    or XGBoost tree groups that do not match, malformed category
    encodings, histogram predictors without node records). Nothing is
    returned then.
)doc",
      py::arg("path"), br::Roles{"path: path"});
  orvane::bridge::def_function(
      m, "mkdir_if_not_exist", &mkdir_if_not_exist,
      R"doc(Create a folder and its missing parents; an existing folder is fine.

Parameters
----------
path : str or path-like
    The folder to create (``os.makedirs(path, exist_ok=True)``).

Returns
-------
None

Raises
------
FileExistsError
    When ``path`` exists and is not a folder.
OSError
    When the folder cannot be created (permissions, invalid name).

Notes
-----
Side effects: creates the folder ``path`` when it does not exist.
)doc",
      py::arg("path"), br::Roles{"path: path"});
}
