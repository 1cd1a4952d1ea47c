// NumVarBinning: bins one numeric column with left-closed intervals, gives
// every special value a bin of its own, cleans cut points against the data and
// merges initial bins by chi-square against a 0/1 target.
#include "bridge/runtime/gil.hpp"
#include "chi_merge_frame.hpp"
#include "core/binning.hpp"
#include "core/rounding.hpp"
#include "cutkit.hpp"

#include <cmath>
#include <limits>

namespace orvane::cutkit {

namespace {
using bridge::numpy;
using bridge::pandas;
using bridge::root_info;

// The docstrings further down quote these three texts, so a change here has to be repeated there.
// The first one is appended directly to the column name.
constexpr const char* kNaNInColumn = "变量取值中出现NaN值";
constexpr const char* kBadEquiMethod = "equi_method取值错误.";
constexpr const char* kNoCutPoints = "类self.cut_points变量为None。";

// Set at the end of def_numvar_class and null until then. Held through a pointer, so no destructor
// touches Python at process exit, when the interpreter may already be gone.
py::object* g_class = nullptr;

// 1 for an integer column, else the object's spec_digit.
int precision_digit(py::handle self, py::handle x) {
  py::handle types = bridge::lazy_import("pandas.api.types");
  // With one decimal, a special value -99 in an integer column gets the bin [-99, -98.9), which no
  // other integer can enter. spec_digit is not read on this path.
  if (types.attr("is_integer_dtype")(x).cast<bool>()) return 1;
  return precision_digits(self.attr("spec_digit"), "spec_digit");
}

// The special values as a list (None means none).
py::list specials(py::handle self) {
  py::object sv = self.attr("spec_values");
  if (sv.is_none()) return py::list();
  // When spec_values is already a list, py::list takes a new reference to it and makes no copy, so
  // callers must only read the result.
  return py::list(sv);
}

bool has_specials(py::handle self) { return bridge::arg_bool(self.attr("spec_values")); }

std::vector<double> to_doubles(py::handle seq) {
  std::vector<double> out;
  // py::float_ converts through Python's float(), so integers and numpy scalars work too, and an
  // item that cannot be converted throws the Python error.
  for (py::handle v : seq) out.push_back(py::float_(py::reinterpret_borrow<py::object>(v)));
  return out;
}

// np.arange(mn, mx, step)[1:] for a range whose width (mx - mn) overflows:
// the points mn + i * (mx - mn) / bins for i = 1 .. bins - 1, each sum taken
// in halves so that it stays finite and the points rise.
py::object wide_equal_steps(double mn, double mx, py::handle bins) {
  const long long k = py::int_(py::reinterpret_borrow<py::object>(bins)).cast<long long>();
  // Both ends are halved before the subtraction, so the difference stays finite. For -1.5e308,
  // 1.5e308 and 4 bins it is 1.5e308, which gives a half step of 0.375e308.
  const double half_step = (mx * 0.5 - mn * 0.5) / static_cast<double>(k);
  std::vector<double> pts;
  for (long long i = 1; i < k; ++i) {
    const double h = static_cast<double>(i) * half_step;
    // Adding h twice avoids forming 2 * h, which can overflow by itself. In the example above, i =
    // 3 gives h = 1.125e308, then -0.375e308, then the point 0.75e308. The three points are
    // -0.75e308, 0 and 0.75e308.
    pts.push_back((mn + h) + h);
  }
  return bridge::to_numpy<double>(std::move(pts));
}

// Any value other than "equif" and "equid", of any type, is the method's own
// ValueError, and only when the column has more distinct values than bins.
constexpr const char* kEquiMethodRole =
    "equi_method: any (\"equif\" or \"equid\"; any other value is the method's own "
    "ValueError, raised only when the column has more distinct values than bins)";

// `df` must hold the column the object bins: a misspelt `var_name` is named
// with the frame before anything is logged or computed.
void require_var_column(py::handle self, py::handle df) {
  py::object var = self.attr("var_name");
  // An unhashable name, such as a list, makes the hash call fail and leaves a Python error
  // pending. It is cleared and the column lookup is skipped, so such a name ends in the same
  // KeyError as a misspelt one.
  bool found = PyObject_Hash(var.ptr()) != -1;
  if (!found) bridge::clear_failure();
  found = found && df.attr("columns").attr("__contains__")(var).cast<bool>();
  if (!found) {
    PyErr_SetString(PyExc_KeyError,
                    ("var_name " + bridge::py_repr(var) + " is not a column of df").c_str());
    throw py::error_already_set();
  }
}

// Stores the arguments by reference, so spec_values remains the caller's own list. cut_points
// stays None until apt_binning runs, which is what apply_binning tests for. equi_method is not set
// here: reading it before calc_equi_cutpoints has succeeded raises AttributeError.
py::object init(py::object self, py::object var_name, py::object spec_values,
                py::object spec_digit) {
  self.attr("var_name") = var_name;
  self.attr("spec_values") = spec_values;
  self.attr("spec_digit") = spec_digit;
  self.attr("bins") = py::none();
  self.attr("cut_points") = py::none();
  self.attr("bin_names") = py::none();
  return py::none();
}

// Proposes candidate points and leaves cut_points alone. The result has no infinite ends and may
// hold repeats, so equi_binning passes it to apt_binning with modify on before it is used as
// edges.
py::object calc_equi_cutpoints(py::object self, py::object df, py::object bins,
                               py::object equi_method) {
  bridge::arg_frame("df", df);
  require_var_column(self, df);
  py::handle np = numpy();
  py::object var = self.attr("var_name");
  py::object x = binning_values(df[var], var);
  check_bin_count(bins, "bins");
  if (bridge::arg_bool(x.attr("isnull")().attr("any")())) {
    // str objects throughout: a label may hold a NUL or a lone surrogate
    py::object message = py::str(self.attr("var_name")) + py::str(kNaNInColumn);
    PyErr_SetObject(PyExc_ValueError, message.ptr());
    throw py::error_already_set();
  }
  const int digit = precision_digit(self, x);
  py::object uniq = x.attr("unique")();
  py::object points;
  // With no more distinct values than bins, each distinct value becomes a point, the smallest and
  // largest included. The values 1, 2 and 5 with bins = 10 give the points 1, 2, 5.
  if (bridge::arg_bool(py::int_(py::len(uniq)).attr("__le__")(bins))) {
    points = np.attr("sort")(uniq);
  } else {
    // A value that is not a str is not cast, which would throw a C++ cast error; it falls through
    // to the same ValueError as an unknown name.
    const std::string method = py::isinstance<py::str>(equi_method)
                                   ? equi_method.cast<std::string>()
                                   : std::string();
    if (method == "equif") {
      // bins = 4 gives the levels 0.25, 0.5 and 0.75, and bins = 1 gives none. Interpolation
      // "higher" returns values that occur in the column, not averages between two of them. Heavy
      // ties can repeat a point; modify_cutpoints removes the repeats.
      py::object levels = np.attr("arange")(1, bins).attr("__truediv__")(bins);
      points = x.attr("quantile")(levels, py::arg("interpolation") = "higher").attr("values");
    } else if (method == "equid") {
      // This branch needs more distinct values than bins, and bins is at least 1, so there are two
      // or more distinct values and mx lies above mn.
      py::object mn = x.attr("min")(), mx = x.attr("max")();
      py::object step = (mx - mn).attr("__truediv__")(bins);
      // The width can overflow although both ends are finite, and np.arange cannot build evenly
      // spaced points from an infinite step. Columns that themselves hold an infinity stay on the
      // ordinary path.
      if (std::isinf(py::float_(step).cast<double>()) &&
          std::isfinite(py::float_(mn).cast<double>()) &&
          std::isfinite(py::float_(mx).cast<double>())) {
        points = wide_equal_steps(py::float_(mn), py::float_(mx), bins);
      } else {
        py::object full = np.attr("arange")(mn, mx, step);
        // The first element is mn itself, which is no inner cut. For 0 to 10 with 5 bins the step
        // is 2, np.arange gives 0, 2, 4, 6, 8 and the points are 2, 4, 6, 8.
        points = full[py::slice(1, static_cast<py::ssize_t>(py::len(full)), 1)];
      }
    } else {
      bridge::raise_value_error(kBadEquiMethod);
    }
  }
  if (has_specials(self)) {
    py::object sv = self.attr("spec_values");
    // Reorders the list the caller passed to the constructor, as it was stored uncopied. It also
    // means spec_values must be something with a sort method, so a tuple fails here.
    sv.attr("sort")();
    // Width of a special value's bin: with digit 3 the value -1 contributes -1 and -0.999, the two
    // ends of [-1, -0.999). modify_cutpoints adds these bounds again, and its rounding and
    // de-duplication fold them together.
    const double w = std::pow(0.1, digit);
    for (py::handle v : sv) {
      py::list pair;
      pair.append(v);
      pair.append(py::float_(py::reinterpret_borrow<py::object>(v)) + py::float_(w));
      points = np.attr("append")(points, pair);
    }
    points = np.attr("sort")(points);
  }
  // Reached only on success, so a call that raises leaves the previous equi_method in place.
  self.attr("equi_method") = equi_method;
  return points;
}

// Turns loose points into edges in a fixed order: filter, add special bounds, round, de-duplicate,
// drop empty bins, open the ends. Integer values -99, 1, 2, 3, 8 with special value -99 and points
// 2 and 6 give the candidates -99, -98.9, 2, 6 and the edges -99, -98.9, 2, 6, inf.
py::object modify_cutpoints(py::object self, py::object df, py::object points) {
  bridge::arg_frame("df", df);
  require_var_column(self, df);
  py::object var = self.attr("var_name");
  py::object x = binning_values(df[var], var);
  const int digit = precision_digit(self, x);
  const double lo = py::float_(x.attr("min")()), hi = py::float_(x.attr("max")());
  std::vector<double> pts;
  for (double p : to_doubles(points)) {
    // Both limits are inclusive. A NaN point fails the comparison and is dropped, and so is an
    // infinite end when the column is finite, which lets already opened edges be passed in again.
    if (lo <= p && p <= hi) pts.push_back(p);
  }
  std::vector<double> spec;
  if (has_specials(self)) {
    spec = to_doubles(specials(self));
    for (double v : spec) {
      if (lo <= v && v <= hi) pts.push_back(v);
    }
    const double w = std::pow(0.1, digit);
    // Upper bounds are added even for special values outside the data range. If -99 does not occur
    // and the data start at 1, -98.9 becomes the first kept edge and is then replaced by -inf, so
    // it leaves no trace.
    for (double v : spec) pts.push_back(v + w);
  }
  // Rounding has to come before de-duplication: with digit 3, 0.12341 and 0.12344 both become
  // 0.123 and must end as one edge, since equal neighbours would form an empty interval.
  for (double& p : pts) p = core::np_round(p, digit);
  pts = core::sorted_unique(std::move(pts));
  std::vector<double> edges;
  edges.reserve(pts.size() + 2);
  // The infinite ends make sure that finite values below the first point or above the last one
  // still fall into a bin and are counted.
  edges.push_back(-kInf);
  edges.insert(edges.end(), pts.begin(), pts.end());
  edges.push_back(kInf);

  // Left edges of the bins that hold at least one row.
  bridge::DoubleColumn col = bridge::as_double_column(x);
  std::vector<std::uint8_t> used(edges.size(), 0);
  {
    // No Python object may be touched while the GIL is released. The loop works on raw column data
    // and C++ vectors, and col outlives the block.
    orvane::bridge::ReleaseGil nogil;
    std::vector<std::int64_t> codes(col.size);
    core::cut_codes(col.data, col.size, edges, false, false, codes.data());
    for (std::int64_t c : codes) {
      // Rows that fall into no bin carry a negative code and must not be used as an index.
      if (c >= 0) used[static_cast<std::size_t>(c)] = 1;
    }
  }
  std::vector<double> kept;
  // Dropping the left edge of an empty bin joins it to the bin before. With edges 2, 4, 6 and no
  // row in [4, 6), the 4 goes and [2, 6) remains. The final +inf starts no bin, so the loop stops
  // before it.
  for (std::size_t i = 0; i + 1 < edges.size(); ++i) {
    if (used[i]) kept.push_back(edges[i]);
  }
  // Guards the kept[0] accesses below; it happens when no row received a bin.
  if (kept.empty()) {
    bridge::raise_value_error("Column " + bridge::py_repr(self.attr("var_name")) +
                              " has no value to bin");
  }
  bool first_is_special = false;
  for (double v : spec) first_is_special = first_is_special || v == kept[0];
  // Opening the first bin lets apply_binning place lower values of a later frame. When a special
  // value comes first its edge stays closed, so its bin does not absorb smaller values, which then
  // get no bin.
  if (!first_is_special) kept[0] = -kInf;
  kept.push_back(kInf);
  return bridge::to_numpy<double>(std::move(kept));
}

// The cutting methods all end here, so this is where cut_points, bins and bin_names change
// together. With modify off, no outer ends are added: the points must already be complete edges.
py::object apt_binning(py::object self, py::object df, py::object points, Truthy modify) {
  bridge::arg_frame("df", df);
  require_var_column(self, df);
  py::object cut_points;
  if (modify) {
    // Called through the Python attribute, so an override in a Python subclass takes effect.
    cut_points = self.attr("modify_cutpoints")(df, points);
  } else {
    // Sorts the caller's object in place and then keeps that same object as cut_points, so later
    // changes to it by the caller also change the stored edges.
    points.attr("sort")();
    cut_points = points;
  }
  self.attr("cut_points") = cut_points;
  // n + 1 edges enclose n bins: -99, -98.9, 2, 6, inf gives 4.
  self.attr("bins") = py::int_(py::len(cut_points) - 1);
  py::object var = self.attr("var_name");
  SeriesCut sc = cut_column(binning_values(df[var], var), cut_points, false, false);
  self.attr("bin_names") = sc.series.attr("values").attr("categories");
  return sc.series;
}

// The number of bins can differ from the one asked for: tied values and empty bins lower it, while
// special values add bins of their own.
py::object equi_binning(py::object self, py::object df, py::object bins, py::object equi_method) {
  bridge::arg_frame("df", df);
  require_var_column(self, df);
  root_info("-------- [" + bridge::py_str(self.attr("var_name")) + " : EquiX Binning] --------");
  root_info("PARAMS: bins=" + bridge::py_str(bins) +
            ", equi_method=" + bridge::py_str(equi_method));
  py::object points = self.attr("calc_equi_cutpoints")(py::arg("df") = df, py::arg("bins") = bins,
                                                       py::arg("equi_method") = equi_method);
  // Clean-up is needed because the calculated points lack outer ends; without it, rows below the
  // first point or above the last would have no bin.
  return self.attr("apt_binning")(py::arg("df") = df, py::arg("points") = points,
                                  py::arg("modify") = true);
}

// Needs an earlier cut on the same object. Clean-up stays off so that the edges are reused as they
// are: modify_cutpoints would drop those whose bins are empty in the new frame, and the two
// frames' bins would no longer match.
py::object apply_binning(py::object self, py::object df) {
  bridge::arg_frame("df", df);
  py::object cp = self.attr("cut_points");
  if (cp.is_none()) bridge::raise_value_error(kNoCutPoints);
  require_var_column(self, df);
  return self.attr("apt_binning")(df, cp, false);
}

// Cuts twice. The first cut gives fine initial bins, whose 0/1 counts go to run_schedule; the left
// edges that remain become the points of the second cut, which replaces cut_points, bins and
// bin_names. An error in between leaves the object holding the initial bins.
py::object auto_binning(py::object self, py::object df, py::object tgt_name, py::object max_bins,
                        py::object min_prop_in_bin, py::object equi_bins, py::object equi_method,
                        py::object init_points, py::object binning_criteria, py::object chi2_p) {
  bridge::arg_frame("df", df);
  require_var_column(self, df);
  check_bin_count(max_bins, "max_bins");
  // With init_points given, equi_bins is not used, so its value is not checked either.
  if (init_points.is_none()) check_bin_count(equi_bins, "equi_bins");
  bridge::require_numeric_target(df, tgt_name);
  const std::string var = bridge::py_str(self.attr("var_name"));
  root_info("\n---------------- [" + var + " : Auto binning] ----------------");
  PyObject* prod = PyNumber_Multiply(py::int_(py::len(df)).ptr(), min_prop_in_bin.ptr());
  if (!prod) throw py::error_already_set();
  // The share becomes a whole number of rows, rounded down: 250 rows at 0.03 give 7.5, so 7. All
  // rows of the frame count, including those with special values.
  py::object min_cnt_obj = numpy().attr("floor")(py::reinterpret_steal<py::object>(prod));
  root_info("PARAMS: max_bins=" + bridge::py_str(max_bins) + ", min_cnt_in_bin=" +
            bridge::py_str(min_cnt_obj) + ", criteria=" + bridge::py_str(binning_criteria));
  py::object binned;
  if (init_points.is_none()) {
    binned = self.attr("equi_binning")(py::arg("df") = df, py::arg("bins") = equi_bins,
                                       py::arg("equi_method") = equi_method);
  } else {
    binned = self.attr("apt_binning")(py::arg("df") = df, py::arg("points") = init_points,
                                      py::arg("modify") = true);
  }
  // The edges are read back from the object because the cut returns only the binned column. Code i
  // stands for the bin from edges[i] to edges[i + 1].
  py::object edges_obj = self.attr("cut_points");
  std::vector<double> edges = to_doubles(edges_obj);
  // The test for no edges keeps the unsigned subtraction from wrapping round.
  const std::size_t k = edges.empty() ? 0 : edges.size() - 1;

  // Count pivot of the initial bins, one row per bin, indexed by left edge.
  py::object codes_obj = numpy().attr("asarray")(binned.attr("cat").attr("codes"),
                                                 py::arg("dtype") = "int64");
  auto codes = py::array_t<std::int64_t>::ensure(codes_obj);
  bridge::DoubleColumn y = bridge::as_double_column(df[tgt_name]);
  core::ChiPivot piv;
  piv.eps = std::pow(0.1, 6);
  piv.c0.assign(k, 0.0);
  piv.c1.assign(k, 0.0);
  {
    const std::int64_t* cp = codes.data();
    const std::size_t n = static_cast<std::size_t>(codes.size());
    orvane::bridge::ReleaseGil nogil;
    for (std::size_t i = 0; i < n; ++i) {
      const std::int64_t c = cp[i];
      // pandas uses code -1 for a row without a bin; it must be skipped before the code serves as
      // an index.
      if (c < 0 || static_cast<std::size_t>(c) >= k) continue;
      // A target other than 0 or 1, NaN included, adds to neither count, so a bin's total can be
      // lower than its number of rows.
      if (y.data[i] == 0.0) piv.c0[c] += 1;
      else if (y.data[i] == 1.0) piv.c1[c] += 1;
    }
  }
  // Special-value bins leave the pivot; they count against the bin maximum.
  std::vector<double> spec = has_specials(self) ? to_doubles(specials(self))
                                                : std::vector<double>();
  core::ChiPivot kept;
  kept.eps = piv.eps;
  std::size_t n_special = 0;
  for (std::size_t i = 0; i < k; ++i) {
    bool special = false;
    // A special-value bin is recognised by its left edge, where modify_cutpoints placed the value.
    // Its n_special count therefore covers bins found in this column, not the length of
    // spec_values.
    for (double v : spec) special = special || v == edges[i];
    if (special) {
      ++n_special;
      continue;
    }
    kept.c0.push_back(piv.c0[i]);
    kept.c1.push_back(piv.c1[i]);
    kept.n.push_back(piv.c0[i] + piv.c1[i]);
    // Share of ones in the bin: 3 zeros and 1 one give 0.25.
    kept.tr.push_back(piv.c1[i] / (piv.c0[i] + piv.c1[i]));
    // The label is the bin's index in edges, not its row in the pivot, so it still finds the right
    // edge after special bins are left out and rows are merged.
    kept.label.push_back(i);
  }
  piv = std::move(kept);
  // Special-value bins use up part of the limit: max_bins = 10 with 2 of them leaves 8 for the
  // merged bins.
  PyObject* mb_raw = PyNumber_Subtract(max_bins.ptr(), py::int_(n_special).ptr());
  if (!mb_raw) throw py::error_already_set();
  py::object reduced_max = py::reinterpret_steal<py::object>(mb_raw);

  py::list working;
  // Happens when special values take up all the bins. There is nothing to merge, so the current
  // edges go back through the final cut.
  if (piv.rows() == 0) {
    for (double e : edges) working.append(py::float_(e));
  } else {
    root_info("-------- [" + var + " : Auto binning] --------");
    run_schedule(piv, reduced_max, py::float_(min_cnt_obj), chi2_p);
    // With edges -99, -98.9, 2, 6, inf and -99 special, the labels start as 1, 2, 3. If 1 and 2
    // remain, the points are -98.9 and 2, and the final cut has the edges -99, -98.9, 2, inf.
    for (std::size_t i : piv.label) working.append(py::float_(edges[i]));
    for (py::handle v : specials(self)) working.append(v);
  }
  // Clean-up restores what the working list lacks: the outer ends and the upper bounds of the
  // special-value bins. Points it holds twice are reduced to one.
  return self.attr("apt_binning")(py::arg("df") = df, py::arg("points") = working,
                                  py::arg("modify") = true);
}
}  // namespace

// Valid only after def_numvar_class has run, since it dereferences g_class. The handle is
// borrowed: a caller that keeps it must take its own reference.
py::handle numvar_class() { return *g_class; }

void def_numvar_class(py::module_& m) {
  bridge::ClassBuilder cb(
      "NumVarBinning", kModuleName, py::tuple(),
      R"doc(Bins one numeric column and keeps its edges: equal bins, special-value bins, chi-square merging.

Computes initial cut points by equal frequency ("equif") or equal width
("equid"), gives every special value a bin of its own, cleans cut points
against the data, cuts the column into intervals closed on the left
("[a, b)") and, for a 0/1 target, merges the initial bins by chi-square.
The final edges stay on the object and can be applied to another frame.
A column of pandas' nullable numbers or a categorical of numbers is read as
its float64 copy (a nullable integer column without missing values as its
integers).

Parameters
----------
var_name : hashable
    Name of the column to bin.
spec_values : list, default None
    Special values; None or an empty list means none.
    ``calc_equi_cutpoints`` sorts this very list in place.
spec_digit : int, default 3
    For a column whose dtype is not integer: decimals of the cut points and
    width ``0.1 ** spec_digit`` of a special-value bin.

Attributes
----------
cut_points : numpy.ndarray or None
    Edges of the last cut, ascending; None before any cut.
bins : int or None
    Number of bins of the last cut.
bin_names : list or None
    Categories of the last cut (intervals [a, b), ascending).
equi_method : str
    The equal-split method of the last ``calc_equi_cutpoints`` call.
)doc");
  cb.method("__init__", &init, py::arg("self"), py::arg("var_name"),
            py::arg("spec_values") = py::none(), py::arg("spec_digit") = 3,
            orvane::bridge::Roles{"spec_digit: int", "spec_values: values number",
                                  "var_name: any (the label of the column its methods bin, looked "
                                  "up in each frame they are given)"});
  // auto_binning reaches this method through equi_binning, and the call passes df, bins and
  // equi_method by keyword, so these argument names are part of the internal contract too.
  cb.method(
      "calc_equi_cutpoints", &calc_equi_cutpoints, py::arg("self"), py::arg("df"),
      py::arg("bins") = 10, py::arg("equi_method") = "equif",
      orvane::bridge::Roles{"bins: count", "df: frame numeric=self.var_name", kEquiMethodRole},
      R"doc(Initial cut points of the column by equal frequency or equal width.

Parameters
----------
df : pandas.DataFrame
    A frame holding the column ``var_name``.
bins : int, default 10
    Number of equal bins asked for.
equi_method : str, default "equif"
    "equif" (equal frequency) or "equid" (equal width).

Returns
-------
numpy.ndarray
    The initial cut points, without outer ends.

Raises
------
ValueError
    The column holds a missing value ("<var_name>变量取值中出现NaN值"),
    `equi_method` is neither "equif" nor "equid" ("equi_method取值错误."), or
    `bins` is a count below 1.
KeyError
    ``var_name`` is not a column.
TypeError
    `df` is not a pandas DataFrame, or the column is not numeric.

Notes
-----
Side effects: sets ``equi_method``; sorts ``spec_values`` in place.
)doc");
  // apt_binning looks this method up by its registered name, so renaming it here breaks every cut
  // made with modify on.
  cb.method("modify_cutpoints", &modify_cutpoints, py::arg("self"), py::arg("df"),
            py::arg("points"),
            orvane::bridge::Roles{"df: frame numeric=self.var_name", "points: values number"},
            R"doc(Cut points cleaned against the data.

Adds the upper bounds of the special-value bins, rounds, drops edges that
would leave bins without rows and opens the outer ends (-inf, or a special
value, first; +inf last).

Parameters
----------
df : pandas.DataFrame
    A frame holding the column ``var_name``.
points : list or numpy.ndarray
    Cut points to clean.

Returns
-------
numpy.ndarray
    The cleaned edges, ascending.

Raises
------
ValueError
    The column has no value to bin.
TypeError
    `df` is not a pandas DataFrame, or the column is not numeric.
)doc");
  // equi_binning and auto_binning pass df, points and modify by keyword, while apply_binning
  // passes them by position, so both the names and their order must be kept.
  cb.method("apt_binning", &apt_binning, py::arg("self"), py::arg("df"), py::arg("points"),
            py::arg("modify") = true,
            orvane::bridge::Roles{"df: frame numeric=self.var_name", "modify: flag",
                                  "points: values number"},
            R"doc(Cut the column at given points and keep the edges.

Parameters
----------
df : pandas.DataFrame
    A frame holding the column ``var_name``.
points : list or numpy.ndarray
    Cut points.
modify : bool, default True
    True: clean them first with ``modify_cutpoints``; False: use them as
    they are (sorted).

Returns
-------
pandas.Series
    The binned column: categorical, intervals [a, b) in ascending order.

Raises
------
TypeError
    `df` is not a pandas DataFrame, or the column is not numeric.

Notes
-----
Side effects: sets ``cut_points``, ``bins`` and ``bin_names``.
)doc");
  cb.method(
      "equi_binning", &equi_binning, py::arg("self"), py::arg("df"), py::arg("bins") = 10,
      py::arg("equi_method") = "equif",
      orvane::bridge::Roles{"bins: count", "df: frame numeric=self.var_name", kEquiMethodRole},
      R"doc(Bin the column into equal-frequency or equal-width bins.

``calc_equi_cutpoints`` followed by ``apt_binning`` with clean-up; logs the
method and its parameters at INFO level on the root logger.

Parameters
----------
df : pandas.DataFrame
    A frame holding the column ``var_name``.
bins : int, default 10
    Number of equal bins.
equi_method : str, default "equif"
    "equif" (equal frequency) or "equid" (equal width).

Returns
-------
pandas.Series
    The binned column (categorical, intervals [a, b)).

Raises
------
ValueError
    As ``calc_equi_cutpoints``.
TypeError
    `df` is not a pandas DataFrame.

Notes
-----
Side effects: as ``calc_equi_cutpoints`` and ``apt_binning``.
)doc");
  cb.method("apply_binning", &apply_binning, py::arg("self"), py::arg("df"),
            orvane::bridge::Roles{"df: frame numeric=self.var_name"},
            R"doc(Cut another frame's column at the stored edges.

Parameters
----------
df : pandas.DataFrame
    A frame holding the column ``var_name``.

Returns
-------
pandas.Series
    The binned column (categorical, intervals [a, b)).

Raises
------
ValueError
    No edges yet ("类self.cut_points变量为None。").
TypeError
    `df` is not a pandas DataFrame.

Notes
-----
Side effects: sets ``bins`` and ``bin_names`` again.
)doc");
  // The defaults start fine and merge down: 1000 rows in 200 equal-frequency bins hold about 5
  // rows each, against a least count of 50 and at most 10 final bins.
  cb.method(
      "auto_binning", &auto_binning, py::arg("self"), py::arg("df"), py::arg("tgt_name"),
      py::arg("max_bins") = 10, py::arg("min_prop_in_bin") = 0.05, py::arg("equi_bins") = 200,
      py::arg("equi_method") = "equif", py::arg("init_points") = py::none(),
      py::arg("binning_criteria") = "chi2", py::arg("chi2_p") = 0.95,
      orvane::bridge::Roles{
          "binning_criteria: any (only written into a log line: every value merges by chi-square)",
          "chi2_p: float [0,1]", "df: frame numeric=self.var_name", "equi_bins: count",
          kEquiMethodRole, "init_points: values number", "max_bins: count",
          "min_prop_in_bin: float [0,1]", "tgt_name: target in df"},
      R"doc(Bin the column by chi-square merging of initial bins against a 0/1 target.

Makes initial bins (equal bins, or bins at `init_points`), sets the
special-value bins aside, merges the others with ``chi2_auto_binning`` and
cuts the column at the final, cleaned edges. Logs its steps at INFO level.

Parameters
----------
df : pandas.DataFrame
    A frame holding the columns ``var_name`` and `tgt_name`.
tgt_name : hashable
    Name of the 0/1 target column.
max_bins : int, default 10
    Most bins, special-value bins included.
min_prop_in_bin : float, default 0.05
    Least share of rows per bin (turned into a least count).
equi_bins : int, default 200
    Number of initial equal bins.
equi_method : str, default "equif"
    "equif" (equal frequency) or "equid" (equal width).
init_points : list of float, default None
    Starting cut points; when given they replace the initial equal bins.
binning_criteria : str, default "chi2"
    Written into a log line only; every value gives chi-square merging.
chi2_p : float, default 0.95
    Probability level of the merge threshold.

Returns
-------
pandas.Series
    The binned column at the final edges (categorical, intervals [a, b)).

Raises
------
KeyError
    A column is missing, or the target lacks the value 0 or 1.
ValueError
    As ``calc_equi_cutpoints`` (missing values without `init_points`);
    `max_bins` (or `equi_bins` without `init_points`) is a count below 1;
    the target holds values that are not numbers ("yes"/"no").
TypeError
    `df` is not a pandas DataFrame, or the column is not numeric.

Notes
-----
Side effects: sets ``cut_points``, ``bins`` and ``bin_names``.
)doc");
  // The new reference is not released in this code, which keeps the class alive for the handles
  // numvar_class() gives out.
  g_class = new py::object(cb.build_into(m));
}

}  // namespace orvane::cutkit
