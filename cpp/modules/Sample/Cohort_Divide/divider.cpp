// CohortDivider: train/test splits of a feature matrix and its target, or of
// a frame with its target column, through scikit-learn's train_test_split
// (looked up in the module at call time).
#include "cohort.hpp"

namespace orvane::cohort_divide {

namespace {

// bool-or-None parameter: exactly True, False or None.
py::object arg_bool_or_none(const char* name, py::handle v) {
  // The test is for Python's own bool type, so 0, 1 and numpy.bool_ values fall through to the
  // type error. None is let through unchanged, so the caller can tell "not given" from an explicit
  // False.
  if (v.is_none() || PyBool_Check(v.ptr())) return py::reinterpret_borrow<py::object>(v);
  br::raise_arg_type(name, "bool", v);
}

// Settings are stored as plain Python attributes and read again at each split, so changing one
// after construction affects the next call.
void divider_init(py::object self, py::object test_size, py::object random_state,
                  py::object stratify) {
  self.attr("test_size") = py::float_(br::arg_float("test_size", test_size));
  // None stays None, which train_test_split takes as "draw from numpy's global random state"; an
  // int makes repeated splits of the same rows identical.
  self.attr("random_state") = int_or_none("random_state", random_state);
  self.attr("stratify") = py::bool_(br::arg_bool(stratify));
  self.attr("train_index_") = py::none();
  self.attr("test_index_") = py::none();
}

// The optional is tested for presence, not for truth: with an instance value of 0.3, None gives
// 0.3, while an explicit 0.0 is passed on as 0.0.
py::object resolve_test_size(py::handle self, py::handle test_size) {
  std::optional<double> ts = br::arg_float_or_none("test_size", test_size);
  return ts ? py::object(py::float_(*ts)) : py::object(self.attr("test_size"));
}

// Both split methods end here. Labels of None turn stratification off, and the result comes in
// train_test_split's order: X train, X test, y train, y test.
py::object split_call(py::handle self, py::handle X, py::handle y, py::handle test_size,
                      py::handle labels) {
  py::object tts = mod_attr("train_test_split");
  return tts(X, y, py::arg("test_size") = test_size,
             py::arg("random_state") = self.attr("random_state"), py::arg("stratify") = labels);
}

py::object divider_split(py::object self, py::object X, py::object y, py::object test_size,
                         py::object stratify) {
  py::object ts = resolve_test_size(self, test_size);
  py::object strat = arg_bool_or_none("stratify", stratify);
  // Only None falls back to the instance's setting; an explicit False overrides an instance set to
  // True.
  if (strat.is_none()) strat = self.attr("stratify");
  // The array serves only for counting distinct values and as stratification labels. The original
  // y goes to the split, so its parts keep the caller's type.
  py::object y_arr = np().attr("asarray")(y);
  py::object labels = py::none();
  // A target with a single value is split without stratification.
  if (br::arg_bool(strat) && py::len(np().attr("unique")(y_arr)) >= 2) labels = y_arr;
  return py::tuple(split_call(self, X, y, ts, labels));
}

// Features and target are split in one call, then rejoined per part. Stratification follows the
// instance alone, and the target column serves as labels without the count of distinct values that
// split makes.
py::object divider_split_df(py::object self, py::object df, py::object target,
                            py::object exclude_cols, py::object test_size) {
  br::arg_frame("df", df);
  br::arg_str("target", target);
  std::optional<py::list> excl = br::arg_list_or_none("exclude_cols", exclude_cols);
  py::object ts = resolve_test_size(self, test_size);
  // None and an empty list both end as an empty list, so the loop below needs no separate case.
  py::list excluded = (excl && py::len(*excl) > 0) ? *excl : py::list();
  py::list features;
  // Walking the frame's columns keeps their order and gives excluded names that the frame lacks no
  // effect. With columns a, b, t, target t and b excluded, features is [a] and both results hold
  // a, t.
  for (py::handle c : df.attr("columns")) {
    if (excluded.contains(c)) continue;
    // The target is left out here because it is added back after the split; naming it in
    // exclude_cols therefore doesn't remove it from the results.
    if (c.equal(target)) continue;
    features.append(c);
  }
  py::object X = df[features];
  py::object y = df[target];
  py::object labels = br::arg_bool(self.attr("stratify")) ? y : py::object(py::none());
  py::list parts(split_call(self, X, y, ts, labels));
  // The copies give each part its own data before the target column is written into it, keeping
  // that write away from df.
  py::object train = parts[0].attr("copy")();
  py::object test = parts[1].attr("copy")();
  // Parts 0 and 2 hold the same rows in the same order, as do 1 and 3, so pairing them differently
  // would attach targets to the wrong rows.
  br::set_column(train, target, parts[2]);
  br::set_column(test, target, parts[3]);
  return py::make_tuple(train, test);
}

}  // namespace

// The splits reach train_test_split through the module pointer, so set_module must have run before
// any of these methods is called.
void def_divider(py::module_& m) {
  br::ClassBuilder divider(
      "CohortDivider", kModuleName, py::tuple(),
      R"doc(Train and test splits, stratified by the target unless told otherwise.

Uses scikit-learn's train_test_split.

Parameters
----------
test_size : float, default 0.3
    Share (0 to 1) of the rows in the test set.
random_state : int, optional
    Seed of the split; None (default) gives a different split each time.
stratify : bool, default True
    Keep the target's class shares in both sets.

Raises
------
TypeError
    `test_size` is not a number, `random_state` is not an int or None,
    or `stratify` is not a bool.)doc");
  // The seed's upper bound is 2**32 - 1, the largest that numpy's legacy generator accepts.
  divider.method("__init__", &divider_init, py::arg("self"), py::arg("test_size") = 0.3,
                 py::arg("random_state") = py::none(), py::arg("stratify") = true,
                 orvane::bridge::Roles{"random_state: int [0,4294967295]", "stratify: flag",
                                       "test_size: float [0,1]"});
  // The None defaults of test_size and stratify mark "not given"; a concrete default here would
  // hide the instance's settings.
  divider.method(
      "split", &divider_split, py::arg("self"), py::arg("X"), py::arg("y"),
      py::arg("test_size") = py::none(), py::arg("stratify") = py::none(),
      orvane::bridge::Roles{"X: frame", "stratify: flag", "test_size: float [0,1]", "y: target"},
      R"doc(Split a feature matrix and its target into train and test parts.

Parameters
----------
X : pandas.DataFrame or array-like
    The features.
y : pandas.Series or array-like
    The target, one value per row of `X`.
test_size : float, optional
    Share (0 to 1) of the rows in the test set; None (default) uses the
    instance's ``test_size``.
stratify : bool, optional
    Stratify by `y`; None (default) uses the instance's ``stratify``. A
    target with a single value is split without stratification.

Returns
-------
tuple
    ``(X_train, X_test, y_train, y_test)``, of the types given.

Raises
------
TypeError
    `test_size` is not a number or None, or `stratify` is not a bool or
    None.
ValueError
    From train_test_split: too few rows for the split or a class too
    small to stratify.)doc");
  divider.method("split_df", &divider_split_df, py::arg("self"), py::arg("df"), py::arg("target"),
                 py::arg("exclude_cols") = py::none(), py::arg("test_size") = py::none(),
                 orvane::bridge::Roles{"df: frame", "exclude_cols: typed list",
                                       "target: target exact in df", "test_size: float [0,1]"},
                 R"doc(Split a frame into train and test frames, the target kept as a column.

Stratified by the target when the instance's ``stratify`` is true.

Parameters
----------
df : pandas.DataFrame
    The frame; not changed.
target : str
    Name of the target column.
exclude_cols : list of str, optional
    Columns left out of both results; None (default) leaves none out.
test_size : float, optional
    Share (0 to 1) of the rows in the test set; None (default) uses the
    instance's ``test_size``.

Returns
-------
tuple of (pandas.DataFrame, pandas.DataFrame)
    ``(train, test)``: copies of the rows, the feature columns in frame
    order (without `exclude_cols`), then `target` as the last column;
    original index labels kept.

Raises
------
TypeError
    `df` is not a DataFrame, `target` is not a str, `exclude_cols` is not
    a list or None, or
    `test_size` is not a number or None.
KeyError
    `target` is not a column of `df`.
ValueError
    From train_test_split: too few rows, or a class too small to
    stratify.)doc");
  divider.build_into(m);
}

}  // namespace orvane::cohort_divide
