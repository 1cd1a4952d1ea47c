// Quick binning: the cut of one column at the edges quick_edges.cpp computes
// (or at given edges). Bin codes are computed natively; pandas builds the
// Interval categories from the edges alone, so the categories and retbins are
// pandas' own.
#include "bridge/runtime/gil.hpp"
#include "core/binning.hpp"
#include "core/rounding.hpp"
#include "core/thread_pool.hpp"
#include "cutkit.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

namespace orvane::cutkit {

namespace {
using bridge::numpy;
using bridge::pandas;

bool is_float64_series(py::handle s) {
  py::object dt = s.attr("dtype");
  return dt.equal(numpy().attr("dtype")("float64"));
}

// A float64 or plain numpy integer column: pandas cuts it at float edges
// without converting it first.
bool is_plain_numeric_series(py::handle s) {
  py::object dt = s.attr("dtype");
  if (!py::isinstance(dt, numpy().attr("dtype"))) return false;
  const std::string kind = py::str(dt.attr("kind"));
  return kind == "f" ? dt.equal(numpy().attr("dtype")("float64")) : kind == "i" || kind == "u";
}

// For a caller without codes, which cuts each row on its way to what it
// builds (and reads no categories): the working values and how to cut them.
void hand_over_rows(QuickCut& qc, const QuickArgs& a, RowVec<double>&& work,
                    std::vector<double>&& edges) {
  qc.work = std::move(work);
  qc.cut_edges = std::move(edges);
  qc.right = a.right;
  qc.include_lowest = a.include_lowest;
  qc.ascending = a.ascending;
}

// Whether pandas' cut at these edges (labels None) certainly succeeds with
// one category per gap: the edges increase strictly, and every finite edge is
// zero or of a size where pandas' label rounding keeps it apart from its
// neighbours. pandas rounds every edge to the first precision, from 3 up to
// 19 digits, at which the rounded edges are all distinct; at 19 digits an
// edge below 1e15 in size (and not below 1e-100) moves by far less than a
// relative 1e-9, so edges further apart than that are distinct there at the
// latest. Anything else is left to pandas itself.
bool cut_certain(const std::vector<double>& e) {
  if (e.size() < 2) return false;
  for (std::size_t i = 0; i < e.size(); ++i) {
    const double x = e[i];
    if (std::isnan(x)) return false;
    const double m = std::fabs(x);
    if (std::isfinite(x) && x != 0.0 && (m < 1e-100 || m >= 1e15)) return false;
    if (i == 0) continue;
    const double w = e[i - 1];
    if (!(w < x)) return false;
    if (std::isfinite(w) && std::isfinite(x) && !(x - w > 1e-9 * std::max({1.0, std::fabs(w), m})))
      return false;
  }
  return true;
}
}  // namespace

namespace {
// Whether pandas' Interval categories at these edges would lose some: pandas
// writes each bound rounded to at least 3 decimals by scaling it, so a finite
// edge above about 1.8e305 in size becomes an infinity there and neighbouring
// bins merge into one category.
bool bounds_overflow(const bridge::DoubleColumn& e) {
  for (std::size_t i = 0; i < e.size; ++i) {
    const double x = e.data[i];
    if (std::isfinite(x) && std::isinf(x * 1000.0)) return true;
  }
  return false;
}
}  // namespace

py::tuple empty_cut(py::handle s, py::handle edges, bool right, bool include_lowest) {
  py::handle pd = pandas();
  py::object empty = s.attr("iloc")[py::slice(0, 0, 1)];
  const bool exact = bounds_overflow(bridge::as_double_column(edges));
  // Without labels pandas checks the edges and returns its bins but writes
  // no bounds; with them it makes its categories.
  py::tuple tiny = pd.attr("cut")(
      empty, py::arg("bins") = edges,
      py::arg("labels") = exact ? py::object(py::bool_(false)) : py::object(py::none()),
      py::arg("right") = right, py::arg("include_lowest") = include_lowest,
      py::arg("retbins") = true);
  if (!exact) return tiny;
  py::object bins = tiny[1];
  bridge::DoubleColumn e = bridge::as_double_column(bins);
  // One category per gap, bounded by the exact edges; include_lowest lowers
  // the first bound as pandas does at its least precision.
  std::vector<double> breaks(e.data, e.data + e.size);
  if (right && include_lowest && !breaks.empty()) breaks[0] -= 1e-3;
  py::object intervals = pd.attr("IntervalIndex")
                             .attr("from_breaks")(bridge::to_numpy<double>(std::move(breaks)),
                                                  py::arg("closed") = right ? "right" : "left");
  py::object dtype = pd.attr("CategoricalDtype")(intervals, py::arg("ordered") = true);
  py::object cat = pd.attr("Categorical")
                       .attr("from_codes")(
                           bridge::to_numpy<std::int64_t>(std::vector<std::int64_t>()),
                           py::arg("dtype") = dtype);
  py::object series = pd.attr("Series")(cat, py::arg("index") = empty.attr("index"),
                                        py::arg("name") = empty.attr("name"));
  return py::make_tuple(series, bins);
}

namespace {
// The working column: rounded values (float64 natively, other dtypes by
// pandas), missing values filled or dropped (NaN for now); written on
// several threads.
struct WorkingValues {
  RowVec<double> values;
  std::size_t n_missing = 0;  // counted only when missing values are dropped
  bool negzero = false;       // a -0.0 among the values
};

WorkingValues working_values(const QuickArgs& a, py::handle s, double fill) {
  WorkingValues out;
  const bool float_path = is_float64_series(s);
  bridge::DoubleColumn col = float_path ? bridge::as_double_column(s)
                                        : bridge::as_double_column(s.attr("round")(a.precision));
  RowVec<double>& work = out.values;
  work.resize(col.size);
  orvane::bridge::ReleaseGil nogil;
  std::vector<std::size_t> missing_in(core::chunk_count(work.size()), 0);
  std::vector<std::uint8_t> negzero_in(missing_in.size(), 0);
  // One sweep per row: np.round's scale-rint-unscale (float64 columns), the
  // sentinel for a missing value, and the negative-zero check.
  const bool scale_up = a.precision >= 0;
  const double f = core::np_power_of_ten(scale_up ? a.precision : -a.precision);
  const std::uint8_t* mask = a.include_missing ? nullptr : a.row_mask;
  core::run_row_chunks(work.size(), [&](std::size_t b, std::size_t e, std::size_t c) {
    double* w = work.data();
    const double* x = col.data;
    std::size_t miss = 0;
    bool negzero = false;
    for (std::size_t i = b; i < e; ++i) {
      double v = x[i];
      if (float_path) v = scale_up ? core::round_scaled_up(v, f) : core::round_scaled_down(v, f);
      if (mask && !mask[i]) v = std::numeric_limits<double>::quiet_NaN();
      if (std::isnan(v)) {
        ++miss;
        if (a.include_missing) v = fill;
      }
      negzero |= v == 0.0 && std::signbit(v);
      w[i] = v;
    }
    missing_in[c] = miss;
    negzero_in[c] = negzero;
  });
  if (!a.include_missing) {
    for (std::size_t m : missing_in) out.n_missing += m;
  }
  for (std::uint8_t z : negzero_in) out.negzero = out.negzero || z;
  return out;
}

// Drops the rows whose working value is missing, from the values and (unless
// the caller does without it) from the index.
void drop_missing_values(QuickCut& qc, const QuickArgs& a, RowVec<double>& work) {
  py::array_t<bool> keep(static_cast<py::ssize_t>(work.size()));
  bool* kp = keep.mutable_data();
  std::size_t j = 0;
  for (std::size_t i = 0; i < work.size(); ++i) {
    kp[i] = !std::isnan(work[i]);
    if (kp[i]) work[j++] = work[i];
  }
  work.resize(j);
  if (a.keep_index) qc.index = qc.index[keep];
}

// The caller's labels: pandas maps them, so its cut runs on the whole column.
void labelled_cut(QuickCut& qc, const QuickArgs& a, const RowVec<double>& work,
                  py::handle edge_obj) {
  py::handle pd = pandas();
  py::object working = bridge::to_numpy<double>(std::vector<double>(work.begin(), work.end()));
  py::object ws = pd.attr("Series")(working, py::arg("index") = qc.index,
                                    py::arg("name") = qc.name);
  py::tuple r = pd.attr("cut")(
      ws, py::arg("bins") = edge_obj, py::arg("labels") = a.labels, py::arg("right") = a.right,
      py::arg("include_lowest") = a.include_lowest, py::arg("retbins") = true);
  qc.series = r[0];
  qc.edges = r[1];
  if (!a.ascending) {
    py::list cats(qc.series.attr("cat").attr("categories"));
    cats.attr("reverse")();
    qc.series = qc.series.attr("cat").attr("reorder_categories")(cats, py::arg("ordered") = true);
  }
}

// Each kept row's code in final category order (-1: in no bin), natively.
void fill_codes(QuickCut& qc, const QuickArgs& a, const RowVec<double>& work,
                const std::vector<double>& edges) {
  qc.codes.resize(work.size());
  orvane::bridge::ReleaseGil nogil;
  const auto top = static_cast<std::int64_t>(qc.n_categories) - 1;
  core::run_row_chunks(work.size(), [&](std::size_t b, std::size_t e, std::size_t) {
    std::int64_t* codes = qc.codes.data();
    core::cut_codes(work.data() + b, e - b, edges, a.right, a.include_lowest, codes + b);
    if (!a.ascending) {
      for (std::size_t i = b; i < e; ++i) {
        if (codes[i] >= 0) codes[i] = top - codes[i];
      }
    }
  });
}

// pandas cuts an empty column of the same dtype at the same edges: that gives
// its categories, its checks on the edges and its retbins. The rows are then
// cut natively (or handed over uncut to a caller without codes).
void cut_by_pandas_categories(QuickCut& qc, const QuickArgs& a, py::handle s, RowVec<double>&& work,
                              py::handle edge_obj) {
  py::tuple tiny = empty_cut(s, edge_obj, a.right, a.include_lowest);
  py::object tiny_cat = tiny[0];
  qc.edges = tiny[1];
  qc.n_categories = py::len(tiny_cat.attr("cat").attr("categories"));
  bridge::DoubleColumn e = bridge::as_double_column(qc.edges);
  std::vector<double> edges(e.data, e.data + e.size);
  if (!a.want_codes) {
    hand_over_rows(qc, a, std::move(work), std::move(edges));
    return;
  }
  fill_codes(qc, a, work, edges);
  if (!a.ascending) {
    py::list cats(tiny_cat.attr("cat").attr("categories"));
    cats.attr("reverse")();
    tiny_cat = tiny_cat.attr("cat").attr("reorder_categories")(cats, py::arg("ordered") = true);
  }
  qc.dtype = tiny_cat.attr("dtype");
}
}  // namespace

CutSettings cut_settings(py::object data, py::object column, py::object nbins, int precision,
                         bool equal_freq, bool right, bool include_lowest, bool ascending,
                         bool include_missing, bool tree_binning, py::object target,
                         py::object random_state, py::object spec_values) {
  return CutSettings{.data = std::move(data),
                     .column = std::move(column),
                     .nbins = std::move(nbins),
                     .precision = precision,
                     .equal_freq = equal_freq,
                     .right = right,
                     .include_lowest = include_lowest,
                     .ascending = ascending,
                     .include_missing = include_missing,
                     .tree_binning = tree_binning,
                     .target = std::move(target),
                     .random_state = std::move(random_state),
                     .spec_values = std::move(spec_values)};
}

void raise_only_special_values(py::handle column) {
  bridge::raise_value_error("Column " + bridge::py_repr(column) +
                            " has no value left to bin: every kept value is a special value");
}

QuickCut quick_cut(const QuickArgs& a) {
  QuickCut qc;
  py::object s = a.data[a.column];
  check_nbins_type(a.nbins);
  // The sentinel is read only when missing values are binned.
  const double fill = a.include_missing ? static_cast<double>(py::float_(a.fillna)) : 0.0;
  WorkingValues w = working_values(a, s, fill);
  qc.index = s.attr("index");
  qc.name = s.attr("name");
  if (!a.include_missing && w.n_missing) drop_missing_values(qc, a, w.values);

  const std::vector<double> spec = special_doubles(a.spec_values);
  py::object edge_obj;
  std::vector<double> own_edges;  // the edges computed here (empty for given edges)
  if (is_py_int(a.nbins)) {
    if (!computed_edges(a, s, w.values, w.negzero, spec, fill, own_edges)) {
      qc.empty = true;
      return qc;
    }
    edge_obj = bridge::to_numpy<double>(std::vector<double>(own_edges));
  } else {
    edge_obj = given_edges(a);
    qc.edge_list = a.nbins;
  }

  if (!a.labels.is_none()) {
    labelled_cut(qc, a, w.values, edge_obj);
    return qc;
  }
  // A caller without codes reads only the edges and the category count. At
  // edges computed here that pandas certainly cuts into one category per gap,
  // those are the edges themselves (pandas' retbins holds the same values)
  // and their gaps; pandas' categories are made only when they are read.
  if (!a.want_codes && is_plain_numeric_series(s) && cut_certain(own_edges)) {
    qc.edges = edge_obj;
    qc.n_categories = own_edges.size() - 1;
    hand_over_rows(qc, a, std::move(w.values), std::move(own_edges));
    return qc;
  }
  cut_by_pandas_categories(qc, a, s, std::move(w.values), edge_obj);
  return qc;
}

py::object quick_cut_series(QuickCut& qc) {
  if (qc.series) return qc.series;
  py::handle pd = pandas();
  std::vector<std::int64_t> codes(qc.codes.begin(), qc.codes.end());
  py::object cat = pd.attr("Categorical")
                       .attr("from_codes")(bridge::to_numpy<std::int64_t>(std::move(codes)),
                                           py::arg("dtype") = qc.dtype);
  return pd.attr("Series")(cat, py::arg("index") = qc.index, py::arg("name") = qc.name);
}

py::tuple quick_binning(const QuickArgs& a) {
  QuickCut qc = quick_cut(a);
  if (qc.empty) return py::make_tuple(pandas().attr("Series")(), py::list());
  return py::make_tuple(quick_cut_series(qc), qc.edges);
}

void def_get_max_nbins(py::module_& m) {
  orvane::bridge::def_function(
      m, "get_max_nbins", &get_max_nbins, py::arg("data"), py::arg("nbins"),
      py::arg("min_bin_prop") = 0.05,
      orvane::bridge::Roles{"data: object shape", "min_bin_prop: float [0,1]", "nbins: count"},
      R"doc(The bin count allowed when every bin should hold a given share of the rows.

With n rows, the result is ``min(nbins, max(n // (min_bin_prop * n), 5))``:
a share that allows fewer than 5 bins still allows 5 (unless `nbins` is
smaller). With 0 rows it is `nbins`; with a share of 0, ``min(nbins, n)``.

Parameters
----------
data : pandas.DataFrame
    Anything with a ``shape``; only its row count is used.
nbins : int
    The requested number of bins.
min_bin_prop : float, default 0.05
    Least share of the rows a bin should hold (0.05 allows 20 bins).

Returns
-------
int or float
    `nbins` or a smaller number, possibly a float with a whole value (20.0);
    pass it through ``int()``.
)doc");
}

void def_quick_binning(py::module_& m, py::list spec_default) {
  orvane::bridge::def_function(
      m, "quick_binning",
      [](py::object data, py::object column, py::object labels, py::object nbins,
         Precision precision, Truthy equal_freq, Truthy right, Truthy include_lowest,
         py::object min_bin_prop, Truthy ascending, Truthy include_missing, Truthy tree_binning,
         py::object target, py::object random_state, py::object fillna, py::object spec_values) {
        bridge::arg_frame("data", data);
        check_bin_count(nbins, "nbins");
        // The binned Series keeps the index and name of the caller's column.
        QuickArgs a(cut_settings(binning_frame(data, column), column, nbins, precision, equal_freq,
                                 right, include_lowest, ascending, include_missing, tree_binning,
                                 target, random_state, spec_values));
        a.labels = labels;
        a.min_bin_prop = min_bin_prop;
        a.fillna = fillna;
        return quick_binning(a);
      },
      py::arg("data"), py::arg("column"), py::arg("labels") = py::none(), py::arg("nbins") = 10,
      py::arg("precision") = 5, py::arg("equal_freq") = true, py::arg("right") = true,
      py::arg("include_lowest") = false, py::arg("min_bin_prop") = 0.05,
      py::arg("ascending") = true, py::arg("include_missing") = false,
      py::arg("tree_binning") = false, py::arg("target") = py::none(), py::arg("random_state") = 42,
      py::arg("fillna") = -999999, py::arg("spec_values") = spec_default,
      orvane::bridge::Roles{
          "ascending: flag", "column: numeric in data", "data: frame", "equal_freq: flag",
          "fillna: number", "include_lowest: flag", "include_missing: flag",
          "labels: values or option False", "min_bin_prop: float [0,1]",
          "nbins: count or values number", "precision: int", "random_state: seed", "right: flag",
          "spec_values: values number", "target: name in data", "tree_binning: flag"},
      R"doc(Cut one numeric column into bins; returns the binned column and the edges.

The column is rounded to `precision` decimals; missing values become
`fillna` or are dropped. With an integer `nbins`, cut points come from
equal-frequency percentiles, an equal-width split or a decision tree,
computed without the special values and capped by ``get_max_nbins``; -inf
and +inf are added and every special value becomes an edge. The column is
then cut with ``pandas.cut``. A column of pandas' nullable numbers or a
categorical of numbers is cut as its float64 copy (pd.NA and a NaN value
alike are missing).

Parameters
----------
data : pandas.DataFrame
    The frame; its full row count caps the bin count.
column : hashable
    Name of the numeric column to cut.
labels : list or False, default None
    Passed to ``pandas.cut``; None gives Interval categories.
nbins : int or list or tuple, default 10
    The requested number of bins, or the edge list itself (used as given:
    not rounded, extended or capped).
precision : int, default 5
    Decimal places of the rounded column and the computed cut points.
equal_freq : bool, default True
    True: equal-frequency cut points; False: equal width.
right : bool, default True
    Bins closed on the right (passed to ``pandas.cut``).
include_lowest : bool, default False
    Passed to ``pandas.cut``.
min_bin_prop : float, default 0.05
    Least share of rows per bin: caps the bin count and is the tree's
    ``min_samples_leaf``.
ascending : bool, default True
    False: categories in descending order (highest interval first, ordered).
include_missing : bool, default False
    True: missing values become `fillna` and are binned; False: their rows
    are dropped.
tree_binning : bool, default False
    True: cut points from a decision tree against `target`.
target : hashable, default None
    Name of the 0/1 target column of `data`, used only by the tree.
random_state : int, default 42
    Seed of the tree.
fillna : number, default -999999
    The sentinel that replaces missing values.
spec_values : list, default []
    Special values: left out of the cut-point computation, always edges.

Returns
-------
tuple (pandas.Series, numpy.ndarray)
    The binned column (categorical, indexed like the kept rows) and the
    edges ``pandas.cut`` used, ascending whatever `ascending` is. When no
    value other than special values remains: ``(empty Series, [])``. The
    categories are ``pandas.cut``'s, except where an edge is too large for
    pandas' rounding of interval bounds (above about 1.8e305 in size, which
    pandas would write as an infinity, merging bins): they then carry the
    exact edges, one interval per gap.

Raises
------
KeyError
    `column`, or `target` when given, is not a column of `data`, whether or
    not tree binning reads it ("target 'bad' is not a column of data").
TypeError
    `data` is not a pandas DataFrame, `nbins` is neither an int nor a
    list or tuple, or `column` is not numeric (dates, text).
ValueError
    `nbins` is a count below 1; ``pandas.cut`` refuses a given edge list
    (not increasing, repeated); the target is not 0/1 numbers (tree).
ImportError
    `tree_binning` without scikit-learn installed.
)doc");
}

}  // namespace orvane::cutkit

namespace orvane::cutkit {

SeriesCut cut_column(py::object s, py::object edges, bool right, bool include_lowest) {
  py::handle pd = bridge::pandas();
  SeriesCut out;
  py::tuple tiny = empty_cut(s, edges, right, include_lowest);
  py::object tiny_cat = tiny[0];
  out.n_categories = py::len(tiny_cat.attr("cat").attr("categories"));
  bridge::DoubleColumn e = bridge::as_double_column(tiny[1]);
  std::vector<double> ev(e.data, e.data + e.size);
  bridge::DoubleColumn x = bridge::as_double_column(s);
  out.codes.resize(x.size);
  {
    orvane::bridge::ReleaseGil nogil;
    core::cut_codes(x.data, x.size, ev, right, include_lowest, out.codes.data());
  }
  std::vector<std::int64_t> codes = out.codes;
  py::object cat = pd.attr("Categorical")
                       .attr("from_codes")(bridge::to_numpy<std::int64_t>(std::move(codes)),
                                           py::arg("dtype") = tiny_cat.attr("dtype"));
  out.series = pd.attr("Series")(cat, py::arg("index") = s.attr("index"),
                                 py::arg("name") = s.attr("name"));
  return out;
}

}  // namespace orvane::cutkit
