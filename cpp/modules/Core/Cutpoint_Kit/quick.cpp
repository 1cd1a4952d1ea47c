// Quick binning: the bin-count cap and the cut of one column at equal-frequency,
// equal-width, decision-tree or given edges. Cut points and bin codes are
// computed natively; pandas builds the Interval categories from the edges
// alone, so the categories and retbins are pandas' own.
#include "core/binning.hpp"
#include "core/percentile_view.hpp"
#include "core/quantile.hpp"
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

constexpr double kInf = std::numeric_limits<double>::infinity();

// Special values as doubles for the membership test (pandas isin).
std::vector<double> special_doubles(py::handle spec_values) {
  std::vector<double> out;
  for (py::handle v : spec_values) out.push_back(py::float_(py::reinterpret_borrow<py::object>(v)));
  return out;
}

bool is_special(double v, const std::vector<double>& spec) {
  for (double s : spec) {
    if (v == s || (std::isnan(v) && std::isnan(s))) return true;
  }
  return false;
}

// A negative zero among the values: numpy's selection then decides which of
// the two equal zeros a percentile returns (and so the sign in its text).
// Bit 1: a negative zero; bit 2: a NaN (the selection that reads the values
// in place takes neither).
unsigned zero_nan_flags(const double* v, std::size_t n) {
  std::vector<unsigned> hit(core::chunk_count(n), 0);
  {
    py::gil_scoped_release nogil;
    core::run_row_chunks(n, [&](std::size_t b, std::size_t e, std::size_t c) {
      unsigned h = 0;
      for (std::size_t i = b; i < e; ++i) {
        h |= (v[i] == 0.0 && std::signbit(v[i])) ? 1u : 0u;
        h |= std::isnan(v[i]) ? 2u : 0u;
      }
      hit[c] = h;
    });
  }
  unsigned all = 0;
  for (unsigned h : hit) all |= h;
  return all;
}

// np.sort(np.unique(values)): a handful of edges; numpy's own choice between
// equal values (0.0 and -0.0) is kept.
std::vector<double> np_sorted_unique(std::vector<double> values) {
  // Without NaN, and without both zeros (which compare equal), equal values
  // are the same number: any sort gives numpy's result.
  bool nan = false, plus_zero = false, minus_zero = false;
  for (double v : values) {
    nan = nan || std::isnan(v);
    if (v == 0.0) (std::signbit(v) ? minus_zero : plus_zero) = true;
  }
  if (!nan && !(plus_zero && minus_zero)) {
    std::sort(values.begin(), values.end());
    values.erase(std::unique(values.begin(), values.end()), values.end());
    return values;
  }
  py::handle np = numpy();
  py::object arr = np.attr("sort")(np.attr("unique")(bridge::to_numpy<double>(std::move(values))));
  bridge::DoubleColumn c = bridge::as_double_column(arr);
  return std::vector<double>(c.data, c.data + c.size);
}

// Distinct values in first-seen order, then sorted stably: the set union of
// Python followed by sorted(), which keeps the first of two equal zeros.
std::vector<double> first_seen_sorted(const std::vector<double>& values) {
  std::vector<double> out;
  for (double v : values) {
    bool seen = false;
    for (double o : out) seen = seen || o == v || (std::isnan(o) && std::isnan(v));
    if (!seen) out.push_back(v);
  }
  std::stable_sort(out.begin(), out.end(), [](double a, double b) { return a < b; });
  return out;
}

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
    if (std::isfinite(w) && std::isfinite(x) &&
        !(x - w > 1e-9 * std::max({1.0, std::fabs(w), m})))
      return false;
  }
  return true;
}
}  // namespace

bool is_py_int(py::handle obj) { return PyLong_Check(obj.ptr()); }

void check_nbins_type(py::handle nbins) {
  if (PyLong_Check(nbins.ptr()) || PyList_Check(nbins.ptr()) || PyTuple_Check(nbins.ptr())) return;
  bridge::raise_type_error(
      "nbins must be an int (a bin count) or a list or tuple of bin edges, got " +
      bridge::type_name(nbins));
}

py::object get_max_nbins(py::object data, py::object nbins, py::object min_bin_prop) {
  return get_max_nbins_rows(data.attr("shape")[py::int_(0)], nbins, min_bin_prop);
}

py::object get_max_nbins_rows(py::object n, py::object nbins, py::object min_bin_prop) {
  if (n.equal(py::int_(0))) return nbins;
  PyObject* d_raw = PyNumber_Multiply(min_bin_prop.ptr(), n.ptr());
  if (!d_raw) throw py::error_already_set();
  py::object d = py::reinterpret_steal<py::object>(d_raw);
  py::handle b = bridge::builtins();
  if (d.equal(py::int_(0))) return b.attr("min")(nbins, n);
  // Python's floor division of the stored values: 999 // 49.95 is 19.0.
  PyObject* q_raw = PyNumber_FloorDivide(n.ptr(), d.ptr());
  if (!q_raw) throw py::error_already_set();
  py::object q = py::reinterpret_steal<py::object>(q_raw);
  return b.attr("min")(nbins, b.attr("max")(q, py::int_(5)));
}

QuickCut quick_cut(const QuickArgs& a) {
  QuickCut qc;
  py::object s = a.data[a.column];
  check_nbins_type(a.nbins);
  // The sentinel is read only when missing values are binned.
  const double fill = a.include_missing ? static_cast<double>(py::float_(a.fillna)) : 0.0;

  // The working column: rounded values (float64 natively, other dtypes by
  // pandas), missing filled or dropped; written on several threads.
  const bool float_path = is_float64_series(s);
  RowVec<double> work;
  std::size_t n_missing = 0;
  bool work_negzero = false;  // a -0.0 among the working values
  {
    bridge::DoubleColumn col = float_path
                                   ? bridge::as_double_column(s)
                                   : bridge::as_double_column(s.attr("round")(a.precision));
    work.resize(col.size);
    py::gil_scoped_release nogil;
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
        if (float_path) v = scale_up ? core::rint_even(v * f) / f : core::rint_even(v / f) * f;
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
      for (std::size_t m : missing_in) n_missing += m;
    }
    for (std::uint8_t z : negzero_in) work_negzero = work_negzero || z;
  }
  qc.index = s.attr("index");
  qc.name = s.attr("name");
  if (!a.include_missing && n_missing) {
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

  std::vector<double> spec = special_doubles(a.spec_values);
  const bool has_spec = py::len(a.spec_values) > 0;
  py::object edge_obj;
  std::vector<double> own_edges;  // the edges computed here (empty for given edges)
  if (is_py_int(a.nbins)) {
    // The values that set the cut points: the working column itself, or a
    // copy without the special values.
    std::vector<double> core_kept;
    const double* core = work.data();
    std::size_t core_n = work.size();
    if (has_spec) {
      core_kept.reserve(work.size());
      for (double v : work) {
        if (!is_special(v, spec)) core_kept.push_back(v);
      }
      core = core_kept.data();
      core_n = core_kept.size();
    }
    if (core_n == 0) {
      qc.empty = true;
      return qc;
    }
    const long long k =
        py::int_(a.cap_rows ? get_max_nbins_rows(a.cap_rows, a.nbins, a.min_bin_prop)
                            : get_max_nbins(a.data, a.nbins, a.min_bin_prop));
    std::vector<double> cuts;
    if (a.tree_binning) {
      py::object working = s.attr("round")(a.precision);
      working = a.include_missing ? working.attr("fillna")(a.fillna) : working.attr("dropna")();
      py::list tree = get_decision_tree_binning_edges(
          working, a.data[a.target], py::int_(k), a.min_bin_prop, a.random_state,
          a.include_missing ? a.fillna : py::none(), a.spec_values);
      for (py::handle v : tree) cuts.push_back(py::float_(py::reinterpret_borrow<py::object>(v)));
    } else if (a.equal_freq) {
      std::vector<double> levels;
      for (long long i = 1; i < k; ++i) levels.push_back(100.0 / static_cast<double>(k) * i);
      // The working values hold no NaN (filled or dropped above), and a -0.0
      // among them was seen on the way.
      const unsigned flags = has_spec ? zero_nan_flags(core, core_n) : (work_negzero ? 1u : 0u);
      if (flags & 1u) {
        std::vector<double> lv = levels;
        py::object pct = numpy().attr("percentile")(
            bridge::to_numpy<double>(std::vector<double>(core, core + core_n)),
            bridge::to_numpy<double>(std::move(lv)));
        bridge::DoubleColumn c = bridge::as_double_column(pct);
        cuts.assign(c.data, c.data + c.size);
      } else if (flags & 2u) {
        std::vector<double> copy(core, core + core_n);
        cuts = core::np_percentile_linear(copy, levels);
      } else {
        py::gil_scoped_release nogil;
        cuts = core::np_percentile_linear_view(core, core_n, levels);
      }
      cuts.insert(cuts.end(), spec.begin(), spec.end());
    } else {
      double low = std::numeric_limits<double>::quiet_NaN(), high = low;
      // pandas min/max skip NaN; the low end counts special values but not
      // the missing-value sentinel.
      const double* low_src = a.include_missing ? work.data() : core;
      const std::size_t low_n = a.include_missing ? work.size() : core_n;
      for (std::size_t i = 0; i < low_n; ++i) {
        const double v = low_src[i];
        if (std::isnan(v) || (a.include_missing && v == fill)) continue;
        if (std::isnan(low) || v < low) low = v;
      }
      for (std::size_t i = 0; i < core_n; ++i) {
        const double v = core[i];
        if (!std::isnan(v) && (std::isnan(high) || v > high)) high = v;
      }
      // A negative bin count asks linspace for a negative number of points, which
      // numpy refuses (a size_t would take it for a huge one).
      if (k + 1 < 0) {
        bridge::raise_value_error("Number of samples, " + std::to_string(k + 1) +
                                  ", must be non-negative.");
      }
      std::vector<double> lin = core::np_linspace(low, high, static_cast<std::size_t>(k + 1));
      if (lin.size() > 2) cuts.assign(lin.begin() + 1, lin.end() - 1);
      if (a.include_missing) {
        cuts.push_back(fill);
        cuts = core::sorted_unique(std::move(cuts));
      }
      cuts.insert(cuts.end(), spec.begin(), spec.end());
    }
    for (double& c : cuts) c = core::np_round(c, a.precision);
    cuts.insert(cuts.begin(), -kInf);
    cuts.push_back(kInf);
    cuts = np_sorted_unique(std::move(cuts));
    if (has_spec) {
      cuts.insert(cuts.end(), spec.begin(), spec.end());
      cuts = first_seen_sorted(cuts);
    }
    own_edges = cuts;
    edge_obj = bridge::to_numpy<double>(std::move(cuts));
  } else {
    edge_obj = a.nbins;
    if (has_spec) {
      py::handle b = bridge::builtins();
      edge_obj = b.attr("sorted")(b.attr("set")(a.nbins).attr("union")(a.spec_values));
    }
  }

  py::handle pd = pandas();
  if (!a.labels.is_none()) {
    // Caller's labels: pandas maps them; use its cut on the whole column.
    py::object working = bridge::to_numpy<double>(std::vector<double>(work.begin(), work.end()));
    py::object ws = pd.attr("Series")(working, py::arg("index") = qc.index, py::arg("name") = qc.name);
    py::tuple r = pd.attr("cut")(ws, py::arg("bins") = edge_obj, py::arg("labels") = a.labels,
                                 py::arg("right") = a.right,
                                 py::arg("include_lowest") = a.include_lowest,
                                 py::arg("retbins") = true);
    qc.series = r[0];
    qc.edges = r[1];
    if (!a.ascending) {
      py::list cats(qc.series.attr("cat").attr("categories"));
      cats.attr("reverse")();
      qc.series = qc.series.attr("cat").attr("reorder_categories")(cats, py::arg("ordered") = true);
    }
    return qc;
  }

  // A caller without codes reads only the edges and the category count. At
  // edges computed here that pandas certainly cuts into one category per gap,
  // those are the edges themselves (pandas' retbins holds the same values)
  // and their gaps; pandas' categories are made only when they are read.
  if (!a.want_codes && is_plain_numeric_series(s) && cut_certain(own_edges)) {
    qc.edges = edge_obj;
    qc.n_categories = own_edges.size() - 1;
    hand_over_rows(qc, a, std::move(work), std::move(own_edges));
    return qc;
  }

  // pandas cuts an empty column of the same dtype at the same edges: that
  // gives its categories, its checks on the edges and its retbins.
  py::tuple tiny = pd.attr("cut")(s.attr("iloc")[py::slice(0, 0, 1)], py::arg("bins") = edge_obj,
                                  py::arg("labels") = py::none(), py::arg("right") = a.right,
                                  py::arg("include_lowest") = a.include_lowest,
                                  py::arg("retbins") = true);
  py::object tiny_cat = tiny[0];
  qc.edges = tiny[1];
  qc.n_categories = py::len(tiny_cat.attr("cat").attr("categories"));
  bridge::DoubleColumn e = bridge::as_double_column(qc.edges);
  std::vector<double> edges(e.data, e.data + e.size);
  if (!a.want_codes) {
    hand_over_rows(qc, a, std::move(work), std::move(edges));
    return qc;
  } else {
    qc.codes.resize(work.size());
    py::gil_scoped_release nogil;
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
  if (!a.ascending) {
    py::list cats(tiny_cat.attr("cat").attr("categories"));
    cats.attr("reverse")();
    tiny_cat = tiny_cat.attr("cat").attr("reorder_categories")(cats, py::arg("ordered") = true);
  }
  qc.dtype = tiny_cat.attr("dtype");
  return qc;
}

py::object quick_cut_series(QuickCut& qc) {
  if (qc.series) return qc.series;
  py::handle pd = pandas();
  std::vector<std::int64_t> codes(qc.codes.begin(), qc.codes.end());
  py::object cat = pd.attr("Categorical").attr("from_codes")(
      bridge::to_numpy<std::int64_t>(std::move(codes)), py::arg("dtype") = qc.dtype);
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
      [](py::object data, py::object column, py::object labels, py::object nbins, Precision precision,
         Truthy equal_freq, Truthy right, Truthy include_lowest, py::object min_bin_prop,
         Truthy ascending, Truthy include_missing, Truthy tree_binning, py::object target,
         py::object random_state, py::object fillna, py::object spec_values) {
        QuickArgs a;
        a.data = data;
        a.column = column;
        a.labels = labels;
        a.nbins = nbins;
        a.precision = precision;
        a.equal_freq = equal_freq;
        a.right = right;
        a.include_lowest = include_lowest;
        a.min_bin_prop = min_bin_prop;
        a.ascending = ascending;
        a.include_missing = include_missing;
        a.tree_binning = tree_binning;
        a.target = target;
        a.random_state = random_state;
        a.fillna = fillna;
        a.spec_values = spec_values;
        return quick_binning(a);
      },
      py::arg("data"), py::arg("column"), py::arg("labels") = py::none(), py::arg("nbins") = 10,
      py::arg("precision") = 5, py::arg("equal_freq") = true, py::arg("right") = true,
      py::arg("include_lowest") = false, py::arg("min_bin_prop") = 0.05,
      py::arg("ascending") = true, py::arg("include_missing") = false,
      py::arg("tree_binning") = false, py::arg("target") = py::none(), py::arg("random_state") = 42,
      py::arg("fillna") = -999999, py::arg("spec_values") = spec_default,
      R"doc(Cut one numeric column into bins; returns the binned column and the edges.

The column is rounded to `precision` decimals; missing values become
`fillna` or are dropped. With an integer `nbins`, cut points come from
equal-frequency percentiles, an equal-width split or a decision tree,
computed without the special values and capped by ``get_max_nbins``; -inf
and +inf are added and every special value becomes an edge. The column is
then cut with ``pandas.cut``.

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
    value other than special values remains: ``(empty Series, [])``.

Raises
------
KeyError
    `column` (or `target`) is not a column.
TypeError
    `nbins` is neither an int nor a list or tuple.
ValueError
    ``pandas.cut`` refuses a given edge list (not increasing, repeated).
ImportError
    `tree_binning` without scikit-learn installed.
)doc");
}

}  // namespace orvane::cutkit

namespace orvane::cutkit {

SeriesCut cut_column(py::object s, py::object edges, bool right, bool include_lowest) {
  py::handle pd = bridge::pandas();
  SeriesCut out;
  py::tuple tiny = pd.attr("cut")(s.attr("iloc")[py::slice(0, 0, 1)], py::arg("bins") = edges,
                                  py::arg("right") = right,
                                  py::arg("include_lowest") = include_lowest,
                                  py::arg("retbins") = true);
  py::object tiny_cat = tiny[0];
  out.n_categories = py::len(tiny_cat.attr("cat").attr("categories"));
  bridge::DoubleColumn e = bridge::as_double_column(tiny[1]);
  std::vector<double> ev(e.data, e.data + e.size);
  bridge::DoubleColumn x = bridge::as_double_column(s);
  out.codes.resize(x.size);
  {
    py::gil_scoped_release nogil;
    core::cut_codes(x.data, x.size, ev, right, include_lowest, out.codes.data());
  }
  std::vector<std::int64_t> codes = out.codes;
  py::object cat = pd.attr("Categorical").attr("from_codes")(
      bridge::to_numpy<std::int64_t>(std::move(codes)), py::arg("dtype") = tiny_cat.attr("dtype"));
  out.series = pd.attr("Series")(cat, py::arg("index") = s.attr("index"),
                                 py::arg("name") = s.attr("name"));
  return out;
}

}  // namespace orvane::cutkit
