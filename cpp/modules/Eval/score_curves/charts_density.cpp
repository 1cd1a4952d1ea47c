// The score density chart of score_curves and the grid's density panel: a
// histogram of the scores, a native Gaussian KDE (core/kde.hpp) per class or
// per score drawn as a line, and the mean lines.
#include "bridge/runtime/gil.hpp"
#include "bin_table.hpp"
#include "charts.hpp"

#include "core/kde.hpp"
#include "core/psi.hpp"  // np_mean

namespace orvane::score_curves {

namespace {

void kde_axes_base(py::handle ax, py::handle fd) {
  ax.attr("set_xlim")(py::make_tuple(0, 1));
  ax.attr("set_xlabel")("Score", "fontdict"_a = fnt(fd, "axislabel"));
  ax.attr("set_ylabel")("Density", "fontdict"_a = fnt(fd, "axislabel"));
}

const char* kNoDensity = "Dataset has fewer than two distinct scores; skipping density estimate.";

// The bandwidth factor of the density curves: 1 / bins / 2, as Python divides.
double kde_factor(py::handle bins) {
  py::object factor = py::float_(1.0) / py::reinterpret_borrow<py::object>(bins) / py::int_(2);
  return factor.cast<double>();
}

// A Gaussian KDE curve of `n` finite scores (false: a sample without spread,
// which has no density).
bool kde_of(const double* x, std::size_t n, double factor, core::KdeCurve& curve) {
  orvane::bridge::ReleaseGil release;
  return core::gaussian_kde_curve(x, n, factor, 200, 3.0, curve);
}

// The curve as a line, or the warning for a sample without one.
void curve_line(py::handle ax, core::KdeCurve& curve, bool ok, py::handle c, py::handle label) {
  if (!ok) {
    PyErr_WarnEx(PyExc_UserWarning, kNoDensity, 1);
    return;
  }
  ax.attr("plot")(np_array_f64(std::move(curve.grid)), np_array_f64(std::move(curve.density)),
                  "color"_a = c, "label"_a = label);
}

// A Gaussian KDE curve of the finite scores (read in place when all are
// finite); false for a sample without spread.
bool finite_kde(py::handle scores, double factor, core::KdeCurve& curve) {
  py::handle np = br::numpy();
  py::object a = np.attr("asarray")(scores, "dtype"_a = "float64");
  auto buf = py::array_t<double, py::array::c_style | py::array::forcecast>::ensure(a);
  if (buf.ndim() != 1 || !all_finite_values(buf.data(), static_cast<std::size_t>(buf.size()))) {
    a = a.attr("__getitem__")(np.attr("isfinite")(a));
    buf = py::array_t<double, py::array::c_style | py::array::forcecast>::ensure(a);
  }
  return kde_of(buf.data(), static_cast<std::size_t>(buf.size()), factor, curve);
}

// A Gaussian KDE line of the finite scores; a sample without spread has no
// density and draws nothing.
void kde_line(py::handle ax, py::handle scores, py::handle bins, py::handle c, py::handle label) {
  const double factor = kde_factor(bins);
  core::KdeCurve curve;
  const bool ok = finite_kde(scores, factor, curve);
  curve_line(ax, curve, ok, c, label);
}

py::object mean_of(py::handle a) { return br::numpy().attr("mean")(a); }

// The finite scores of the rows whose target equals 0 (neg) or 1 (pos), in
// row order: what score[target == k] keeps of a float64 score.
template <class T>
void split_classes(const T* t, const double* s, std::size_t n, std::vector<double>& neg,
                   std::vector<double>& pos) {
  // sized first, so the vectors are written once
  std::size_t n_neg = 0, n_pos = 0;
  for (std::size_t i = 0; i < n; ++i) {
    const bool fin = std::isfinite(s[i]);
    const double y = static_cast<double>(t[i]);
    n_neg += fin && y == 0.0;
    n_pos += fin && y == 1.0;
  }
  neg.reserve(n_neg);
  pos.reserve(n_pos);
  for (std::size_t i = 0; i < n; ++i) {
    if (!std::isfinite(s[i])) continue;
    const double y = static_cast<double>(t[i]);
    if (y == 0.0) neg.push_back(s[i]);
    else if (y == 1.0) pos.push_back(s[i]);
  }
}

// The target's type for the native split: 'q' int64, 'd' float64, '?' bool,
// 0 when the classes are split through numpy.
char split_type(py::handle yt, const Numeric& s) {
  if (!s.native || yt.attr("ndim").cast<int>() != 1 || py::len(yt) != s.size) return 0;
  py::object dtype = yt.attr("dtype");
  const std::string code = dtype.attr("char").cast<std::string>();
  const bool plain = dtype.attr("isnative").cast<bool>();
  if (plain && (code == "q" || code == "l")) return 'q';
  if (plain && code == "d") return 'd';
  if (code == "?") return '?';
  return 0;
}

}  // namespace

DensityPanel density_inputs(py::handle y_true, py::handle y_score, py::handle bins,
                            bool finite_scores, bool native_means) {
  py::handle np = br::numpy();
  DensityPanel d;
  d.yt = np.attr("asarray")(y_true);
  d.ys = np.attr("asarray")(y_score);
  d.factor = kde_factor(bins);
  const std::string kind = d.ys.attr("dtype").attr("kind").cast<std::string>();
  if (d.ys.attr("ndim").cast<int>() == 1 &&
      (kind == "f" || kind == "i" || kind == "u" || kind == "b"))
    d.scores = numeric(d.ys);
  bool has_nan = true;
  if (d.scores.native && finite_scores) {
    has_nan = false;
  } else if (d.scores.native) {
    const double* v = d.scores.data;
    const std::size_t n = d.scores.size;
    orvane::bridge::ReleaseGil release;  // d.scores keeps the values alive
    bool any = false;
    for (std::size_t i = 0; i < n; ++i) any |= std::isnan(v[i]);
    has_nan = any;
  }
  // the histogram's scores: the scores themselves when none is missing
  if (has_nan) {
    py::object missing = np.attr("isnan")(d.ys.attr("astype")("float64"));
    d.hist_data = d.ys.attr("__getitem__")(missing.attr("__invert__")());
  } else {
    d.hist_data = d.ys;
    // float64 scores and a number of bins: the counts are taken natively
    // (a count beyond 64 bits is left to numpy, which refuses it)
    int overflow = 0;
    const long long count = PyLong_CheckExact(bins.ptr())
                                ? PyLong_AsLongLongAndOverflow(bins.ptr(), &overflow)
                                : 0;
    d.hist_bins = overflow ? 0 : count;
    d.hist_native = d.hist_bins >= 1 && d.scores.size >= 1 &&
                    d.ys.attr("dtype").attr("char").cast<std::string>() == "d";
  }
  d.target_type = split_type(d.yt, d.scores);
  if (d.target_type) {
    d.target = np.attr("ascontiguousarray")(d.yt);
    d.target_data = py::array(d.target).data();
  } else {
    // other targets: the classes as numpy selects them
    for (int k = 0; k < 2; ++k) {
      (k ? d.pos_ok : d.neg_ok) = finite_kde(d.ys.attr("__getitem__")(d.yt.attr("__eq__")(k)),
                                             d.factor, k ? d.pos : d.neg);
    }
  }
  if (native_means && d.scores.native && d.scores.size > 0 &&
      d.ys.attr("dtype").attr("char").cast<std::string>() == "d") {
    const char t = split_type(d.yt, d.scores);
    if (t) {
      py::object target = t == d.target_type && d.target ? d.target
                                                         : np.attr("ascontiguousarray")(d.yt);
      d.mean_target = t;
      d.mean_target_data = py::array(target).data();
      if (!d.target) d.target = target;
      return d;
    }
  }
  d.mt = mean_of(d.yt);
  d.ms = mean_of(d.ys);
  return d;
}

namespace {

py::object np_float(double v) { return br::numpy().attr("float64")(v); }

}  // namespace

py::object mean_true(const DensityPanel& d) { return d.mean_target ? np_float(d.mt_value) : d.mt; }

py::object mean_score(const DensityPanel& d) { return d.mean_target ? np_float(d.ms_value) : d.ms; }

namespace {

// numpy's histogram of finite float64 values in `bins` equal bins between
// their minimum and maximum (widened by 0.5 each way when they are equal):
// the edges as numpy.linspace gives them and each value's bin as numpy's
// equal-bin path finds it, corrections at the edges included. False for
// values that are not all finite or edges that are not increasing (numpy
// raises for those).
bool numpy_histogram(const double* x, std::size_t n, std::size_t bins, std::vector<double>& edges,
                     std::vector<std::int64_t>& counts) {
  double lo = x[0], hi = x[0];
  for (std::size_t i = 0; i < n; ++i) {
    if (!std::isfinite(x[i])) return false;
    lo = std::min(lo, x[i]);
    hi = std::max(hi, x[i]);
  }
  if (lo == hi) {
    lo = lo - 0.5;
    hi = hi + 0.5;
  }
  const double delta = hi - lo, step = delta / static_cast<double>(bins);
  if (!(step != 0.0)) return false;
  edges.resize(bins + 1);
  for (std::size_t i = 0; i <= bins; ++i) edges[i] = static_cast<double>(i) * step + lo;
  edges[bins] = hi;
  for (std::size_t i = 0; i < bins; ++i)
    if (!(edges[i] < edges[i + 1])) return false;
  counts.assign(bins, 0);
  const auto nb = static_cast<std::ptrdiff_t>(bins);
  for (std::size_t i = 0; i < n; ++i) {
    const double v = x[i];
    auto idx = static_cast<std::ptrdiff_t>(((v - lo) / delta) * static_cast<double>(bins));
    if (idx == nb) --idx;
    if (v < edges[static_cast<std::size_t>(idx)]) --idx;
    if (v >= edges[static_cast<std::size_t>(idx + 1)] && idx != nb - 1) ++idx;
    ++counts[static_cast<std::size_t>(idx)];
  }
  return true;
}

}  // namespace

void density_curves(DensityPanel& d) {
  if (d.mean_target) {
    const std::size_t n = d.scores.size;
    d.ms_value = core::np_mean(d.scores.data, n);
    switch (d.mean_target) {
      case 'q':
        d.mt_value = core::np_mean(static_cast<const std::int64_t*>(d.mean_target_data), n);
        break;
      case 'd':
        d.mt_value = core::np_mean(static_cast<const double*>(d.mean_target_data), n);
        break;
      default:
        d.mt_value = core::np_mean(static_cast<const bool*>(d.mean_target_data), n);
    }
  }
  if (d.hist_native)
    d.hist_native = numpy_histogram(d.scores.data, d.scores.size,
                                    static_cast<std::size_t>(d.hist_bins), d.hist_edges,
                                    d.hist_counts);
  if (!d.target_type) return;  // done with the inputs
  std::vector<double> neg, pos;
  const double* s = d.scores.data;
  const std::size_t n = d.scores.size;
  switch (d.target_type) {
    case 'q':
      split_classes(static_cast<const std::int64_t*>(d.target_data), s, n, neg, pos);
      break;
    case 'd':
      split_classes(static_cast<const double*>(d.target_data), s, n, neg, pos);
      break;
    default:
      split_classes(static_cast<const bool*>(d.target_data), s, n, neg, pos);
  }
  d.neg_ok = core::gaussian_kde_curve(neg.data(), neg.size(), d.factor, 200, 3.0, d.neg,
                                      d.kde_threads);
  d.pos_ok = core::gaussian_kde_curve(pos.data(), pos.size(), d.factor, 200, 3.0, d.pos,
                                      d.kde_threads);
}

void draw_density_panel(DensityPanel& d, py::handle bins, py::handle ax, py::handle fd) {
  kde_axes_base(ax, fd);
  // the histogram of the scores; with counts taken natively, the same bars
  // drawn from one value per bin weighted by its count, on numpy's own edges
  py::object values = d.hist_data, hist_bins = py::reinterpret_borrow<py::object>(bins),
             weights = py::none();
  if (d.hist_native) {
    py::handle np = br::numpy();
    py::object ends = np_array_f64({d.hist_edges.front(), d.hist_edges.back()});
    py::object edges = np.attr("histogram_bin_edges")(ends, bins);
    py::object ours = np_array_f64(std::vector<double>(d.hist_edges));
    if (truthy(np.attr("array_equal")(edges, ours))) {
      values = np_array_f64(std::vector<double>(d.hist_edges.begin(), d.hist_edges.end() - 1));
      hist_bins = edges;
      weights = np_array_i64(std::vector<std::int64_t>(d.hist_counts));
    }
  }
  ax.attr("hist")(values, "bins"_a = hist_bins, "weights"_a = weights, "density"_a = true,
                  "rwidth"_a = 0.95, "color"_a = colour("ClassicBlueRedGrey", 2), "alpha"_a = 1,
                  "label"_a = "Total");
  curve_line(ax, d.neg, d.neg_ok, colour("ClassicBlueRedGrey", 0), py::str("Neg KDE"));
  curve_line(ax, d.pos, d.pos_ok, colour("ClassicBlueRedGrey", 1), py::str("Pos KDE"));
  const py::object mt = mean_true(d), ms = mean_score(d);
  ax.attr("axvline")(mt, "linestyle"_a = "-", "linewidth"_a = 1,
                     "color"_a = colour("ClassicGreyRed", 0), "label"_a = "True");
  ax.attr("axvline")(ms, "linestyle"_a = "--", "linewidth"_a = 1,
                     "color"_a = colour("ClassicGreyRed", 1), "label"_a = "Score");
  subtitle(ax, fmt("N={0:,}  True={1:.2%}  Score={2:.2%}", py::len(d.yt), mt, ms), fd);
  legend_at(ax, 1, fd);
}

void single_kde_axes(py::handle y_true, py::handle y_score, py::handle bins, py::handle ax,
                     py::handle fd) {
  DensityPanel d = density_inputs(y_true, y_score, bins);
  {
    orvane::bridge::ReleaseGil release;
    density_curves(d);
  }
  draw_density_panel(d, bins, ax, fd);
}

namespace {

void multi_kde_axes(py::handle y_true, py::handle y_score_dict, py::handle bins, py::handle ax,
                    py::handle fd) {
  py::handle np = br::numpy();
  py::object yt = np.attr("asarray")(y_true);
  kde_axes_base(ax, fd);
  py::list names = keys_of(y_score_dict);
  for (std::size_t i = 0; i < names.size(); ++i) {
    py::object scores = np.attr("asarray")(y_score_dict[names[i]]);
    py::object m = mean_of(scores);
    py::object c = colour("SorvelDark", i);
    kde_line(ax, scores, bins, c, fmt("{0} (Score={1:.2%})", names[i], m));
    ax.attr("axvline")(m, "linestyle"_a = "--", "linewidth"_a = 1, "color"_a = c);
  }
  py::object mt = mean_of(yt);
  ax.attr("axvline")(mt, "linestyle"_a = "-", "linewidth"_a = 1,
                     "color"_a = colour("ClassicGreyRed", 0), "label"_a = "True");
  subtitle(
      ax, fmt("{0} (N={1:,}  True={2:.2%})", py::str(" vs. ").attr("join")(names), py::len(yt), mt),
      fd);
  legend_at(ax, 1, fd);
}

py::object plot_kde_curve(py::object y_true, py::object y_score_dict, py::object bins,
                          py::object square_figsize, py::object fontdicts, py::object to_show,
                          py::object save_path) {
  check_count_arg("bins", bins);
  py::object yt = br::numpy().attr("asarray")(y_true);
  // each score read as float64 (refused naming it) before the figure opens
  y_score_dict = canonical_dataset(py::dict("y_score_dict"_a = y_score_dict))["y_score_dict"];
  SingleChart c;
  open_titled(c, square_figsize, "Score KDE Curve", fontdicts);
  py::list names = keys_of(y_score_dict);
  if (names.size() == 1)
    single_kde_axes(yt, br::numpy().attr("asarray")(y_score_dict[names[0]]), bins, c.ax, fontdicts);
  else multi_kde_axes(yt, y_score_dict, bins, c.ax, fontdicts);
  finish_single(c, to_show, save_path);
  return py::none();
}

// Binds a density axes function as the module-private `name`(y_true,
// `scores`, bins, ax, fontdicts); a bin count that is no number is refused
// first, naming ``bins``.
void def_density_axes(py::module_& m, const char* name,
                      void (*fn)(py::handle, py::handle, py::handle, py::handle, py::handle),
                      const char* scores, const char* doc) {
  def_plain(
      m, name,
      [fn](py::object t, py::object s, py::object b, py::object ax, py::object fd) {
        check_count_arg("bins", b);
        fn(t, s, b, ax, fd);
      },
      py::arg("y_true"), py::arg(scores), py::arg("bins"), py::arg("ax"), py::arg("fontdicts"),
      doc);
}

}  // namespace

void register_density_charts(py::module_& m) {
  def_plain(
      m, "__plot_kde_axes_base", [](py::object ax, py::object fd) { kde_axes_base(ax, fd); },
      py::arg("ax"), py::arg("fontdicts"), "Score axis 0..1 and axis labels of the KDE chart.");
  def_density_axes(m, "__plot_single_kde_axes", &single_kde_axes, "y_score",
                   "Density histogram of the scores, a KDE per class, and the target-rate and "
                   "mean-score lines.");
  def_density_axes(m, "__plot_multi_kde_axes", &multi_kde_axes, "y_score_dict",
                   "KDE of several scores with their mean-score lines.");
  def_chart(m, "plot_kde_curve", &plot_kde_curve,
            std::tuple(py::arg("y_true"), py::arg("y_score_dict"), py::arg_v("bins", py::int_(20))),
            br::Roles{"y_true: numeric", "y_score_dict: mapping", "bins: count max",
                      "square_figsize: number (0,inf)", "fontdicts: mapping", "to_show: flag",
                      "save_path: path or object write"},
            R"doc(Score density chart of one or several scores.

Draws one square figure with matplotlib.

Parameters
----------
y_true : array-like of int or float
    0/1 target, 1 = bad.
y_score_dict : dict of str to array-like
    Scores by name. One score: a density histogram, a KDE per class and the
    target-rate and mean-score lines; several: a KDE per score with its
    mean-score line.
bins : int, default 20
    Number of histogram bins, from 1 to 100000 (a count outside is
    refused naming `bins`, before the figure opens).
square_figsize : float, default 8
    Width and height of the figure in inches.
fontdicts : dict, default fontdicts["main"]
    Font sizes and weights under ``suptitle``, ``subtitle``, ``axislabel``
    and ``legend``; the default is the module's ``fontdicts["main"]``
    preset itself.
to_show : bool, default True
    Show the figure (``plt.show``).
save_path : str or None, default None
    File to save the figure to; nothing is saved when None or empty.

Returns
-------
None

Raises
------
TypeError
    `bins` is not a number; the message names ``bins``.

Notes
-----
Side effects: the figure is shown when `to_show`, then saved to
`save_path` when one is given, then closed before returning; a file at
`save_path` is overwritten.
)doc");
}

}  // namespace orvane::score_curves
