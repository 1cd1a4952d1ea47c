// Row sampling and class rebalancing: StratifiedSampler draws from one frame
// with a 0/1 target column (pandas' sample, imbalanced-learn's SMOTE);
// SampleBalancer undersamples a feature matrix and its target (numpy's
// legacy generator, imbalanced-learn's undersamplers). The rows of each class
// are found by one native pass over the target when it is numeric.
#include "cohort.hpp"

namespace orvane::cohort_divide {

namespace {

constexpr const char* kSmoteMissing =
    "imbalanced-learn required for SMOTE. Install with: pip install imbalanced-learn";
constexpr const char* kImblearnMissing =
    "imbalanced-learn required. Install with: pip install imbalanced-learn";

// ---- rows of each class ----------------------------------------------------

// Positions (ascending) of the rows whose target equals 0 and equals 1, the
// target read as numbers (text "0"/"1" too). A numeric target is scanned
// natively (missing values are in neither group); any other column is
// compared by pandas/numpy.
struct ClassRows {
  py::array_t<std::int64_t> goods;
  py::array_t<std::int64_t> bads;
};

// A target's values as numbers: target_as_numbers, with a categorical read by
// its values (0/1 categories, or text categories "0"/"1"), as its float64 copy
// is; what does not read as a number is missing.
py::object target_numbers(py::handle values) {
  py::object series = br::target_as_numbers(values);
  if (!py::isinstance(series.attr("dtype"), pd().attr("CategoricalDtype"))) return series;
  return pd().attr("to_numeric")(series.attr("astype")("object"), py::arg("errors") = "coerce");
}

ClassRows class_rows(py::handle target_values) {
  py::object series = target_numbers(target_values);
  if (br::is_numeric_series(series) &&
      series.attr("dtype").attr("kind").cast<std::string>() != "c") {
    br::DoubleColumn col = br::as_double_column(series);
    std::vector<std::int64_t> goods, bads;
    for (std::size_t i = 0; i < col.size; ++i) {
      const double v = col.data[i];
      if (v == 0.0) goods.push_back(static_cast<std::int64_t>(i));
      else if (v == 1.0) bads.push_back(static_cast<std::int64_t>(i));
    }
    return {br::to_numpy(std::move(goods)), br::to_numpy(std::move(bads))};
  }
  auto where = [&](int value) {
    py::object eq = series.attr("__eq__")(value).attr("to_numpy")(py::arg("dtype") = "bool",
                                                                  py::arg("na_value") = false);
    return np().attr("flatnonzero")(eq).attr("astype")("int64").cast<py::array_t<std::int64_t>>();
  };
  return {where(0), where(1)};
}

py::object rows_at(py::handle df, py::handle positions) { return df.attr("iloc")[positions]; }

// Rebalancing works on the rows of both classes: with either missing the draw
// would return one class only or no rows at all, so it is refused, naming the
// target and the values it holds.
void require_both_classes(const ClassRows& rows, py::handle target_values, py::handle name) {
  if (rows.goods.size() > 0 && rows.bads.size() > 0) return;
  br::raise_value_error("Target " + py::repr(name).cast<std::string>() +
                        " must hold both classes 0 and 1; found " + shown_values(target_values));
}

// The rows of each class of a frame's target column, once the column is known
// to hold 0/1 numbers and both classes.
ClassRows checked_class_rows(py::handle df, py::handle target) {
  br::require_numeric_target(df, target);
  py::object values = df[target];
  ClassRows rows = class_rows(values);
  require_both_classes(rows, values, target);
  return rows;
}

// ---- StratifiedSampler -------------------------------------------------------

void sampler_init(py::object self, py::object target_rate, py::object random_state) {
  self.attr("target_rate") = float_or_none(br::arg_float_or_none("target_rate", target_rate));
  self.attr("random_state") = int_or_none("random_state", random_state);
  self.attr("original_rate_") = py::none();
}

py::object sampler_sample(py::object self, py::object df, py::object target, py::object n_samples,
                          py::object sample_frac) {
  br::arg_frame("df", df);
  br::arg_str("target", target);
  py::object n = int_or_none("n_samples", n_samples);
  py::object frac = float_or_none(br::arg_float_or_none("sample_frac", sample_frac));
  py::object rs = self.attr("random_state");
  if (!frac.is_none())
    return df.attr("sample")(py::arg("frac") = frac, py::arg("random_state") = rs);
  if (!n.is_none()) return df.attr("sample")(py::arg("n") = n, py::arg("random_state") = rs);
  return df.attr("copy")();
}

py::object shuffled(py::handle self, py::handle first, py::handle second) {
  py::object stacked = pd().attr("concat")(two(first, second));
  return stacked.attr("sample")(py::arg("frac") = 1,
                                py::arg("random_state") = self.attr("random_state"));
}

py::object sampler_undersample(py::object self, py::object df, py::object target) {
  br::arg_str("target", target);
  ClassRows rows = checked_class_rows(df, target);
  py::object goods = rows_at(df, rows.goods);
  py::object bads = rows_at(df, rows.bads);
  py::object rate = self.attr("target_rate");
  py::object n = py::int_(py::len(rows.bads));
  if (!rate.is_none()) {
    // int(bads * (1 - rate) / rate), evaluated as Python does (0 divides by zero).
    py::object one = py::float_(1.0);
    py::object n_goods = br::builtins().attr("int")(n * (one - rate) / rate);
    n = br::builtins().attr("min")(n_goods, py::len(rows.goods));
  }
  py::object drawn = goods.attr("sample")(py::arg("n") = n,
                                          py::arg("random_state") = self.attr("random_state"));
  return shuffled(self, drawn, bads);
}

py::object sampler_oversample(py::object self, py::object df, py::object target) {
  br::arg_str("target", target);
  ClassRows rows = checked_class_rows(df, target);
  py::object goods = rows_at(df, rows.goods);
  py::object bads = rows_at(df, rows.bads);
  const py::ssize_t n_goods = rows.goods.size(), n_bads = rows.bads.size();
  if (n_bads < n_goods) {
    py::object rate = self.attr("target_rate");
    py::object n = py::int_(n_goods);
    if (!rate.is_none()) {
      py::object one = py::float_(1.0);
      n = br::builtins().attr("int")(py::int_(n_goods) * rate / (one - rate));
    }
    bads = bads.attr("sample")(py::arg("n") = n, py::arg("replace") = true,
                               py::arg("random_state") = self.attr("random_state"));
  }
  return shuffled(self, goods, bads);
}

py::object sampler_smote(py::object self, py::object df, py::object target) {
  br::arg_str("target", target);
  py::object smote_cls;
  try {
    smote_cls = orvane::bridge::import_module("imblearn.over_sampling").attr("SMOTE");
  } catch (py::error_already_set& e) {
    if (!e.matches(PyExc_ImportError)) throw;
    br::raise_with_context(e, PyExc_ImportError, kSmoteMissing);
  }
  ClassRows rows = checked_class_rows(df, target);
  if (rows.bads.size() <= 5) return self.attr("_oversample")(df, target);
  py::list features;
  for (py::handle c : df.attr("columns")) {
    if (!c.equal(target)) features.append(c);
  }
  py::object X = df[features].attr("values");
  // The target as numbers, so the synthetic rows' targets are those of the float64 copy.
  py::object y = target_numbers(df[target]).attr("to_numpy")();
  py::object sm = smote_cls(py::arg("random_state") = self.attr("random_state"));
  py::tuple res(sm.attr("fit_resample")(X, y));
  py::object out = pd().attr("DataFrame")(res[0], py::arg("columns") = features);
  br::set_column(out, target, res[1]);
  return out;
}

py::object sampler_balance(py::object self, py::object df, py::object target, py::object method) {
  br::arg_frame("df", df);
  br::arg_str("target", target);
  std::string m = br::arg_str_value("method", method);
  // Text such as "yes"/"no" is refused before its mean is taken (pandas would
  // quote the whole column in its error); a NaN value of a nullable float
  // column is missing, as in the float64 copy.
  br::require_numeric_target(df, target);
  self.attr("original_rate_") = target_numbers(df[target]).attr("mean")();
  if (m == "undersample") return self.attr("_undersample")(df, target);
  if (m == "oversample") return self.attr("_oversample")(df, target);
  if (m == "smote") return self.attr("_smote")(df, target);
  br::raise_value_error("Unknown method: " + m);
}

// ---- SampleBalancer ----------------------------------------------------------

// The share of target-1 rows the random draw aims at: None, or 0 to 1 (0 and
// None both mean one target-0 row per target-1 row). A share below 0 or above
// 1 (or NaN) gives no count of rows to draw, so it is refused by name, in the
// words of the constructor's number role (the attribute may be changed later).
std::optional<double> checked_target_ratio(py::handle value) {
  std::optional<double> r = br::arg_float_or_none("target_ratio", value);
  if (r && !(*r >= 0.0 && *r <= 1.0)) {
    br::raise_value_error("target_ratio must be in [0, 1], got " +
                          py::repr(value).cast<std::string>());
  }
  return r;
}

// The name of a target given on its own: the Series' name, else the argument's.
py::object target_label(py::handle y) {
  if (py::isinstance(y, pd().attr("Series"))) {
    py::object name = y.attr("name");
    if (!name.is_none()) return name;
  }
  return py::str("y");
}

void balancer_init(py::object self, py::object method, py::object target_ratio,
                   py::object random_state) {
  self.attr("method") = br::arg_str("method", method);
  self.attr("target_ratio") = float_or_none(checked_target_ratio(target_ratio));
  self.attr("random_state") = int_or_none("random_state", random_state);
}

py::object balancer_fit_resample(py::object self, py::object X, py::object y) {
  py::object method = self.attr("method");
  const char* op = nullptr;
  if (method.equal(py::str("random"))) op = "_random_undersample";
  else if (method.equal(py::str("nearmiss"))) op = "_nearmiss";
  else if (method.equal(py::str("tomek"))) op = "_tomek_links";
  else if (method.equal(py::str("enn"))) op = "_edited_nn";
  if (!op || !py::isinstance<py::str>(method)) {
    br::raise_value_error("Unknown method: " + py::str(method).cast<std::string>());
  }
  return self.attr(op)(X, y);
}

py::object balancer_random(py::object self, py::object X, py::object y) {
  // The attribute may have been changed since construction.
  py::object ratio = float_or_none(checked_target_ratio(self.attr("target_ratio")));
  py::object label = target_label(y);
  br::require_numeric_target_values(y, label);
  ClassRows rows = class_rows(y);
  require_both_classes(rows, y, label);
  py::object k = py::int_(rows.bads.size());
  if (!ratio.is_none() && ratio.cast<double>() != 0.0) {
    py::object one = py::float_(1.0);
    k = br::builtins().attr("int")(k * (one - ratio) / ratio);
  }
  py::object random = np().attr("random");
  // Re-seeding numpy's process-wide generator on every call is part of the
  // contract: the same seed gives the same rows every time.
  random.attr("seed")(self.attr("random_state"));
  py::object chosen = random.attr("choice")(rows.goods, py::arg("size") = k,
                                            py::arg("replace") = false);
  py::object positions = np().attr("concatenate")(two(chosen, rows.bads));
  random.attr("shuffle")(positions);
  if (py::isinstance(X, pd().attr("DataFrame"))) {
    return py::make_tuple(rows_at(X, positions).attr("copy")(),
                          rows_at(y, positions).attr("copy")());
  }
  return py::make_tuple(X[positions], y[positions]);
}

// The imbalanced-learn samplers: created with the keywords their constructor
// takes (current NearMiss, TomekLinks and EditedNearestNeighbours take no
// random_state), then fit_resample as they give it.
py::object library_resample(py::object self, const char* cls_name, py::dict kwargs, py::object X,
                            py::object y) {
  py::object cls;
  try {
    cls = orvane::bridge::import_module("imblearn.under_sampling").attr(cls_name);
  } catch (py::error_already_set& e) {
    if (!e.matches(PyExc_ImportError)) throw;
    br::raise_with_context(e, PyExc_ImportError, kImblearnMissing);
  }
  py::object params = orvane::bridge::import_module("inspect").attr("signature")(cls).attr(
      "parameters");
  if (params.attr("__contains__")("random_state").cast<bool>()) {
    kwargs["random_state"] = self.attr("random_state");
  }
  py::object sampler = cls(**kwargs);
  return sampler.attr("fit_resample")(X, y);
}

py::object balancer_nearmiss(py::object self, py::object X, py::object y) {
  py::dict kw;
  kw["version"] = 1;
  return library_resample(self, "NearMiss", kw, X, y);
}
py::object balancer_tomek(py::object self, py::object X, py::object y) {
  return library_resample(self, "TomekLinks", py::dict(), X, y);
}
py::object balancer_enn(py::object self, py::object X, py::object y) {
  return library_resample(self, "EditedNearestNeighbours", py::dict(), X, y);
}

}  // namespace

void def_sampling(py::module_& m) {
  br::ClassBuilder sampler("StratifiedSampler", kModuleName, py::tuple(),
                           R"doc(Row samples and rebalancing of a frame with a 0/1 target.

Parameters
----------
target_rate : float, optional
    Wanted share (0 to 1) of target 1 rows after balance(); None
    (default) gives equal counts of both classes.
random_state : int, optional
    Seed of the draws; None (default) draws differently each time.

Raises
------
TypeError
    `target_rate` is not a number or None, or `random_state` is not an
    int or None.)doc");
  sampler.method(
      "__init__", &sampler_init, py::arg("self"), py::arg("target_rate") = py::none(),
      py::arg("random_state") = py::none(),
      orvane::bridge::Roles{"random_state: int [0,4294967295]", "target_rate: float [0,1]"});
  sampler.method("sample", &sampler_sample, py::arg("self"), py::arg("df"), py::arg("target"),
                 py::arg("n_samples") = py::none(), py::arg("sample_frac") = py::none(),
                 orvane::bridge::Roles{"df: frame", "n_samples: int [0,inf)",
                                       "sample_frac: float [0,1]", "target: target exact in df"},
                 R"doc(A random sample of the rows of a frame (pandas' sample, no replacement).

Parameters
----------
df : pandas.DataFrame
    The frame; not changed.
target : str
    Name of the 0/1 target column (checked to be a column of `df` holding
    0/1 numbers; the draw does not stratify).
n_samples : int, optional
    Number of rows to draw.
sample_frac : float, optional
    Share (0 to 1) of the rows to draw; wins over `n_samples`. With
    neither, a copy of `df` is returned.

Returns
-------
pandas.DataFrame
    The drawn rows with their original index labels.

Raises
------
TypeError
    `df` is not a DataFrame, `target` is not a str, or `n_samples` /
    `sample_frac` has the wrong type.
KeyError
    `target` is not a column of `df`.
ValueError
    The target holds something other than 0/1 ("Target column 't' must
    hold 0/1 numbers; ..."), or more rows are asked for than `df` holds.)doc");
  sampler.method(
      "balance", &sampler_balance, py::arg("self"), py::arg("df"), py::arg("target"),
      py::arg("method") = "undersample",
      orvane::bridge::Roles{"df: frame", "method: typed str", "target: name exact in df"},
      R"doc(Rebalance the 0/1 target of a frame.

Parameters
----------
df : pandas.DataFrame
    The frame; not changed.
target : str
    Name of the 0/1 target column.
method : {"undersample", "oversample", "smote"}, default "undersample"
    "undersample" draws target-0 rows (all target-1 rows kept);
    "oversample" draws target-1 rows with replacement (all target-0 rows
    kept); "smote" makes synthetic target-1 rows with imbalanced-learn's
    SMOTE (falls back to "oversample" with 5 or fewer target-1 rows).
    The rate aimed at is the instance's ``target_rate`` (equal counts when
    None).

Returns
-------
pandas.DataFrame
    The rebalanced rows, shuffled (SMOTE: a new frame with a fresh
    index, the target as last column).

Raises
------
TypeError
    `df` is not a DataFrame, or `target` or `method` is not a str.
ValueError
    `method` is not one of the three names ("Unknown method: ..."); the
    target holds text ("Target column 't' must hold 0/1 numbers; ...") or
    lacks one of the classes 0 and 1 ("Target 't' must hold both classes
    0 and 1; found 0").
ImportError
    "smote" without imbalanced-learn installed.

Side effects
------------
Sets the instance's ``original_rate_`` to the target mean of `df`.)doc");
  sampler.method("_undersample", &sampler_undersample, py::arg("self"), py::arg("df"),
                 py::arg("target"));
  sampler.method("_oversample", &sampler_oversample, py::arg("self"), py::arg("df"),
                 py::arg("target"));
  sampler.method("_smote", &sampler_smote, py::arg("self"), py::arg("df"), py::arg("target"));
  sampler.build_into(m);

  br::ClassBuilder balancer("SampleBalancer", kModuleName, py::tuple(),
                            R"doc(Undersampling of a feature matrix and its 0/1 target.

Parameters
----------
method : {"random", "nearmiss", "tomek", "enn"}, default "random"
    "random" draws target-0 rows (numpy's global generator, seeded with
    `random_state` at every call); the others are imbalanced-learn's
    NearMiss (version 1), TomekLinks and EditedNearestNeighbours.
target_ratio : float, optional
    Wanted share (0 to 1) of target 1 rows ("random" only); None
    (default) or 0 gives equal counts.
random_state : int, optional
    Seed of the draws.

Raises
------
TypeError
    `method` is not a str, `target_ratio` is not a number or None, or
    `random_state` is not an int or None.
ValueError
    `target_ratio` is below 0, above 1 or NaN.)doc");
  balancer.method("__init__", &balancer_init, py::arg("self"), py::arg("method") = "random",
                  py::arg("target_ratio") = py::none(), py::arg("random_state") = py::none(),
                  orvane::bridge::Roles{"method: typed str", "random_state: int [0,4294967295]",
                                        "target_ratio: float [0,1]"});
  balancer.method("fit_resample", &balancer_fit_resample, py::arg("self"), py::arg("X"),
                  py::arg("y"), orvane::bridge::Roles{"X: frame", "y: values"},
                  R"doc(Undersample `X` and `y` with the instance's method.

Parameters
----------
X : pandas.DataFrame or numpy.ndarray
    The features.
y : pandas.Series or numpy.ndarray
    The 0/1 target, one value per row of `X`.

Returns
-------
tuple
    ``(X_resampled, y_resampled)``. "random": the kept rows shuffled
    (copies, original index labels, of the types given); other methods:
    as imbalanced-learn returns them.

Raises
------
ValueError
    The instance's ``method`` is not one of the four names ("Unknown
    method: ..."). "random": `y` holds text ("Target column 'y' must hold
    0/1 numbers; ...") or lacks one of the classes 0 and 1 ("Target 'y'
    must hold both classes 0 and 1; found 0"), ``target_ratio`` is outside
    0 to 1, or more target-0 rows are asked for than there are.
ImportError
    A method other than "random" without imbalanced-learn installed.

Notes
-----
"random" re-seeds numpy's process-wide random generator.)doc");
  balancer.method("_random_undersample", &balancer_random, py::arg("self"), py::arg("X"),
                  py::arg("y"));
  balancer.method("_nearmiss", &balancer_nearmiss, py::arg("self"), py::arg("X"), py::arg("y"));
  balancer.method("_tomek_links", &balancer_tomek, py::arg("self"), py::arg("X"), py::arg("y"));
  balancer.method("_edited_nn", &balancer_enn, py::arg("self"), py::arg("X"), py::arg("y"));
  balancer.build_into(m);
}

}  // namespace orvane::cohort_divide
