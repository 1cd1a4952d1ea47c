// Decision-tree cut points: a scikit-learn tree fitted on the feature alone;
// the split thresholds of its inner nodes are the cut points.
#include "bridge/door/roles.hpp"
#include "cutkit.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

namespace orvane::cutkit {

using bridge::numpy;
using bridge::pandas;

namespace {
// The name of a Series, or `fallback` (the parameter) for values without one.
py::object named_or(py::handle values, const char* fallback) {
  py::object name = bridge::getattr_or(values, "name", py::none());
  if (py::isinstance(values, pandas().attr("Series")) && !name.is_none()) return name;
  return py::str(fallback);
}

// Whether a finite value lies beyond float32's range (the tree's input type).
bool beyond_float32(py::handle values) {
  bridge::DoubleColumn c = bridge::as_double_column(values);
  for (std::size_t i = 0; i < c.size; ++i) {
    const double m = std::fabs(c.data[i]);
    if (std::isfinite(m) && m > static_cast<double>(std::numeric_limits<float>::max())) return true;
  }
  return false;
}

// The cut point of a split at rank threshold r (between ranks floor(r) and
// floor(r) + 1 of the n distinct values d, ascending): their midpoint, taken
// in halves so that it stays finite, and never the upper value itself.
double between_ranks(const double* d, std::size_t n, double r) {
  const double f = std::floor(r);
  const std::size_t i = f < 0 ? 0 : std::min(static_cast<std::size_t>(f), n - 2);
  const double lo = d[i], hi = d[i + 1];
  const double mid = lo * 0.5 + hi * 0.5;
  return mid < hi ? std::max(mid, lo) : lo;
}

// The cut points with the missing marker added, distinct and sorted.
py::list marked(py::list result, bool has_marker, py::handle missing_ref_value) {
  if (has_marker) {
    result.append(missing_ref_value);
    py::handle b = bridge::builtins();
    result = py::list(b.attr("sorted")(b.attr("set")(result)));
  }
  return result;
}
}  // namespace

py::list get_decision_tree_binning_edges(py::object feature, py::object target,
                                         py::object max_leaf_nodes, py::object min_samples_leaf,
                                         py::object random_state, py::object missing_ref_value,
                                         py::object spec_values) {
  py::module_ tree_mod = orvane::bridge::import_module("sklearn.tree");
  py::handle np = numpy();
  // The values as the binning paths read them, and the target as the 0/1
  // float64 copy the target role reads (missing values NaN, so that pandas'
  // dropna sees them; text, or numbers other than 0 and 1, refused).
  feature = binning_values(feature, named_or(feature, "feature"));
  target = bridge::canonical_target(target, named_or(target, "target"));
  const bool has_marker = bridge::arg_bool(missing_ref_value);
  if (has_marker) {
    // `feature == missing_ref_value` with Python's operator rules (a reflected
    // comparison where the left operand does not know the right one).
    PyObject* eq = PyObject_RichCompare(feature.ptr(), missing_ref_value.ptr(), Py_EQ);
    if (!eq) throw py::error_already_set();
    feature = np.attr("where")(py::reinterpret_steal<py::object>(eq), np.attr("nan"), feature);
  }
  py::dict cols;
  cols["feature"] = feature;
  cols["target"] = target;
  py::object df = pandas().attr("DataFrame")(cols).attr("dropna")();
  if (py::len(spec_values) > 0) {
    py::object keep = df["feature"].attr("isin")(spec_values).attr("__invert__")();
    df = df[keep];
  }
  py::object x = df["feature"];
  if (x.attr("nunique")().cast<long long>() <= 1) {
    bridge::log_info(logger(), kVarianceZeroWarning);
    py::list out;
    out.append(x.attr("min")());
    out.append(x.attr("max")());
    return out;
  }
  py::object clf = tree_mod.attr("DecisionTreeClassifier")(
      py::arg("max_leaf_nodes") = max_leaf_nodes, py::arg("min_samples_leaf") = min_samples_leaf,
      py::arg("random_state") = random_state);
  // The tree reads its input as float32: values beyond float32's range are
  // fitted by their ranks among the distinct values instead (a tree's splits
  // depend on the order of the values alone), and each split between two
  // ranks is mapped back to a cut point between those two values.
  py::object values = x.attr("values");
  py::object distinct;
  if (beyond_float32(values)) {
    py::tuple u = np.attr("unique")(values, py::arg("return_inverse") = true);
    distinct = u[0];
    values = u[1].attr("astype")("float64");
  }
  clf.attr("fit")(values.attr("reshape")(-1, 1), df["target"].attr("values"));
  // Inner nodes are those with children; a leaf's threshold slot holds -2,
  // which a real split may hold too, so the tree's structure decides.
  py::object t = clf.attr("tree_");
  py::object inner = t.attr("children_left").attr("__ne__")(t.attr("children_right"));
  py::object thr = np.attr("unique")(t.attr("threshold")[inner]);
  py::list result;
  if (distinct) {
    bridge::DoubleColumn d = bridge::as_double_column(distinct);
    for (std::size_t i = 0; i < py::len(thr); ++i) {
      const double r = py::float_(thr[py::int_(i)]);
      result.append(np.attr("float64")(between_ranks(d.data, d.size, r)));
    }
    return marked(result, has_marker, missing_ref_value);
  }
  for (std::size_t i = 0; i < py::len(thr); ++i) result.append(thr[py::int_(i)]);
  return marked(result, has_marker, missing_ref_value);
}

void def_tree(py::module_& m, py::list spec_default) {
  orvane::bridge::def_function(
      m, "get_decision_tree_binning_edges", &get_decision_tree_binning_edges, py::arg("feature"),
      py::arg("target"), py::arg("max_leaf_nodes") = 5, py::arg("min_samples_leaf") = 0.05,
      py::arg("random_state") = 42, py::arg("missing_ref_value") = py::none(),
      py::arg("spec_values") = spec_default,
      orvane::bridge::Roles{
          "feature: numeric",
          "max_leaf_nodes: any (handed to scikit-learn's tree, which refuses a bad value with "
          "its own error)",
          "min_samples_leaf: any (handed to scikit-learn's tree, which refuses a bad value with "
          "its own error)",
          "missing_ref_value: any (a marker compared with the feature's values only when it is "
          "truthy; a value that is not truthy, an empty text included, changes nothing)",
          "random_state: any (handed to scikit-learn's tree, which refuses a bad value with its "
          "own error)",
          "spec_values: values number", "target: target"},
      R"doc(Inner cut points of a decision tree fitted on one feature against a 0/1 target.

Rows where the feature or the target is missing, and rows holding a special
value, are left out of the fit. A feature of pandas' nullable numbers or a
categorical of numbers is read as its float64 copy (pd.NA and a NaN value
alike are missing). A ``sklearn.tree.DecisionTreeClassifier``
(imported at every call) is fitted on the feature alone and the thresholds
of its inner nodes are returned. No outer ends (-inf, +inf) are added. The
tree reads float32: a feature holding values beyond float32's range (above
about 3.4e38 in size) is fitted on the order of its distinct values, and
each cut point lies midway between the two values its split separates.

Parameters
----------
feature : pandas.Series or 1-D array
    The values to cut.
target : pandas.Series or 1-D array
    0/1 labels of the same rows.
max_leaf_nodes : int, default 5
    Most leaves of the tree, so at most ``max_leaf_nodes - 1`` cut points;
    handed to the tree, which refuses a bad value with its own error.
min_samples_leaf : float or int, default 0.05
    Least rows per leaf: a float is a share of the fitted rows, an int a
    count (scikit-learn's reading).
random_state : int, default 42
    Seed of the tree.
missing_ref_value : number, default None
    A value that marks a missing entry of `feature`. When truthy, entries
    equal to it are treated as missing and the value itself is added to the
    result; a value that is not truthy (None, 0, 0.0, "") does nothing.
spec_values : list, default []
    Special values, kept out of the fit (not added to the result).

Returns
-------
list of float
    Distinct cut points in ascending order (possibly empty when the tree
    makes no split). When at most one distinct value remains, the list
    ``[min, max]`` of the remaining values (``[nan, nan]`` when no row
    remains) and the log line "警告: 特征方差为0，无法分箱".

Raises
------
ImportError
    scikit-learn is not installed.
TypeError
    `spec_values` is None, or `feature` is not numeric (dates, text).
ValueError
    scikit-learn refuses `max_leaf_nodes` or `min_samples_leaf`; `target`
    holds values that are not numbers ("yes"/"no").
)doc");
}

}  // namespace orvane::cutkit
