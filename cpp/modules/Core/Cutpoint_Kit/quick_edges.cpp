// Cut points of quick binning: the bin-count cap, and the edges of one column
// from equal-frequency, equal-width or decision-tree cut points, closed by
// the infinite ends and the special values as numpy and Python order them.
#include "bridge/runtime/gil.hpp"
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
    orvane::bridge::ReleaseGil nogil;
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

// The values that set the cut points: the working values themselves, or a
// copy without the special values.
struct CutBasis {
  std::vector<double> kept;
  const double* data = nullptr;
  std::size_t n = 0;
};

CutBasis cut_basis(const RowVec<double>& work, const std::vector<double>& spec) {
  CutBasis c{{}, work.data(), work.size()};
  if (!spec.empty()) {
    c.kept.reserve(work.size());
    for (double v : work) {
      if (!is_special(v, spec)) c.kept.push_back(v);
    }
    c.data = c.kept.data();
    c.n = c.kept.size();
  }
  return c;
}

// Inner cut points at k equal-frequency levels, as np.percentile gives them.
std::vector<double> equal_freq_cuts(const CutBasis& c, long long k, bool has_spec,
                                    bool work_negzero) {
  std::vector<double> levels;
  for (long long i = 1; i < k; ++i) levels.push_back(100.0 / static_cast<double>(k) * i);
  // The working values hold no NaN (filled or dropped), and a -0.0 among
  // them was seen on the way.
  const unsigned flags = has_spec ? zero_nan_flags(c.data, c.n) : (work_negzero ? 1u : 0u);
  if (flags & 1u) {
    py::object pct = numpy().attr("percentile")(
        bridge::to_numpy<double>(std::vector<double>(c.data, c.data + c.n)),
        bridge::to_numpy<double>(std::move(levels)));
    bridge::DoubleColumn p = bridge::as_double_column(pct);
    return std::vector<double>(p.data, p.data + p.size);
  }
  if (flags & 2u) {
    std::vector<double> copy(c.data, c.data + c.n);
    return core::np_percentile_linear(copy, levels);
  }
  orvane::bridge::ReleaseGil nogil;
  return core::np_percentile_linear_view(c.data, c.n, levels);
}

// Inner cut points of k equal-width bins between the lowest and highest
// value, plus the missing-value sentinel when missing values are binned.
std::vector<double> equal_width_cuts(const QuickArgs& a, const RowVec<double>& work,
                                     const CutBasis& c, long long k, double fill) {
  double low = std::numeric_limits<double>::quiet_NaN(), high = low;
  // pandas min/max skip NaN; the low end counts special values but not
  // the missing-value sentinel.
  const double* low_src = a.include_missing ? work.data() : c.data;
  const std::size_t low_n = a.include_missing ? work.size() : c.n;
  for (std::size_t i = 0; i < low_n; ++i) {
    const double v = low_src[i];
    if (std::isnan(v) || (a.include_missing && v == fill)) continue;
    if (std::isnan(low) || v < low) low = v;
  }
  for (std::size_t i = 0; i < c.n; ++i) {
    const double v = c.data[i];
    if (!std::isnan(v) && (std::isnan(high) || v > high)) high = v;
  }
  // A negative bin count asks linspace for a negative number of points, which
  // numpy refuses (a size_t would take it for a huge one).
  if (k + 1 < 0) {
    bridge::raise_value_error("Number of samples, " + std::to_string(k + 1) +
                              ", must be non-negative.");
  }
  std::vector<double> cuts;
  std::vector<double> lin = core::np_linspace(low, high, static_cast<std::size_t>(k + 1));
  if (lin.size() > 2) cuts.assign(lin.begin() + 1, lin.end() - 1);
  if (a.include_missing) {
    cuts.push_back(fill);
    cuts = core::sorted_unique(std::move(cuts));
  }
  return cuts;
}

// A float64 column rounded as np.round rounds it, values too large to have
// digits at that place kept as they are (pandas' round would overflow them
// to infinities); other columns (integers) as pandas rounds them.
py::object rounded_series(py::handle s, int precision) {
  py::object dtype = s.attr("dtype");
  if (!dtype.equal(numpy().attr("dtype")("float64"))) return s.attr("round")(precision);
  bridge::DoubleColumn c = bridge::as_double_column(s);
  std::vector<double> v(c.data, c.data + c.size);
  core::np_round_inplace(v.data(), v.size(), precision);
  return bridge::pandas().attr("Series")(bridge::to_numpy<double>(std::move(v)),
                                         py::arg("index") = s.attr("index"),
                                         py::arg("name") = s.attr("name"));
}

// Inner cut points of a decision tree against the target, fitted on the
// working column as the quick cut rounds, fills or drops it.
std::vector<double> tree_cuts(const QuickArgs& a, py::handle s, long long k) {
  py::object working = rounded_series(s, a.precision);
  working = a.include_missing ? working.attr("fillna")(a.fillna) : working.attr("dropna")();
  py::list tree = get_decision_tree_binning_edges(
      working, a.data[a.target], py::int_(k), a.min_bin_prop, a.random_state,
      a.include_missing ? a.fillna : py::none(), a.spec_values);
  std::vector<double> cuts;
  for (py::handle v : tree) {
    const double c = py::float_(py::reinterpret_borrow<py::object>(v));
    // A column left with no value once the missing marker is taken out gives
    // the tree's NaN pair: no cut point (a NaN edge would fail the cut). The
    // missing marker stays an edge, as the tree adds it whenever it fits.
    if (!std::isnan(c)) cuts.push_back(c);
  }
  if (cuts.empty() && a.include_missing) cuts.push_back(py::float_(a.fillna));
  return cuts;
}

// Which infinities the values hold: bit 1 for -inf, bit 2 for +inf.
unsigned infinite_signs(const double* v, std::size_t n) {
  unsigned out = 0;
  for (std::size_t i = 0; i < n; ++i) {
    if (std::isinf(v[i])) out |= v[i] < 0 ? 1u : 2u;
  }
  return out;
}

// Cut points computed from infinite values (a percentile or a width that
// reaches one, or a tree, which cannot read one) are refused naming the
// column and the infinities, before pandas or the tree sees them.
[[noreturn]] void raise_infinite_values(py::handle column, unsigned infinities) {
  const std::string which = infinities == 3u ? "-inf and inf" : infinities == 1u ? "-inf" : "inf";
  bridge::raise_value_error("Column " + bridge::py_repr(column) + " holds " + which +
                            ": no cut points can be computed from infinite values; mark such "
                            "values missing (NaN) or give them a finite value");
}

// The edges from inner cut points: rounded, between -inf and +inf, distinct
// and sorted, every special value one of them.
std::vector<double> closed_edges(std::vector<double> cuts, const std::vector<double>& spec,
                                 int precision) {
  for (double& c : cuts) c = core::np_round(c, precision);
  cuts.insert(cuts.begin(), -kInf);
  cuts.push_back(kInf);
  cuts = np_sorted_unique(std::move(cuts));
  if (!spec.empty()) {
    cuts.insert(cuts.end(), spec.begin(), spec.end());
    cuts = first_seen_sorted(cuts);
  }
  return cuts;
}
}  // namespace

std::vector<double> special_doubles(py::handle spec_values) {
  std::vector<double> out;
  for (py::handle v : spec_values) out.push_back(py::float_(py::reinterpret_borrow<py::object>(v)));
  return out;
}

bool is_py_int(py::handle obj) { return PyLong_Check(obj.ptr()); }

void check_nbins_type(py::handle nbins) {
  // A count below 1 would cut nothing: one bin holding every row.
  check_bin_count(nbins, "nbins");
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

bool computed_edges(const QuickArgs& a, py::handle s, const RowVec<double>& work, bool work_negzero,
                    const std::vector<double>& spec, double fill, std::vector<double>& edges) {
  const bool has_spec = !spec.empty();
  const CutBasis basis = cut_basis(work, spec);
  if (basis.n == 0) return false;
  const long long k = py::int_(a.cap_rows ? get_max_nbins_rows(a.cap_rows, a.nbins, a.min_bin_prop)
                                          : get_max_nbins(a.data, a.nbins, a.min_bin_prop));
  const unsigned infinities = infinite_signs(basis.data, basis.n);
  std::vector<double> cuts;
  if (a.tree_binning) {
    if (infinities) raise_infinite_values(a.column, infinities);  // the tree reads no infinity
    cuts = tree_cuts(a, s, k);
  } else {
    cuts = a.equal_freq ? equal_freq_cuts(basis, k, has_spec, work_negzero)
                        : equal_width_cuts(a, work, basis, k, fill);
    // Percentiles or a width reaching an infinity give NaN cut points.
    for (double c : cuts) {
      if (std::isnan(c) && infinities) raise_infinite_values(a.column, infinities);
    }
    cuts.insert(cuts.end(), spec.begin(), spec.end());
  }
  edges = closed_edges(std::move(cuts), spec, a.precision);
  return true;
}

py::object given_edges(const QuickArgs& a) {
  if (py::len(a.spec_values) == 0) return a.nbins;
  py::handle b = bridge::builtins();
  return b.attr("sorted")(b.attr("set")(a.nbins).attr("union")(a.spec_values));
}

}  // namespace orvane::cutkit
