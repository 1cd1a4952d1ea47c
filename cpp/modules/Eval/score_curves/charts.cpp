// Curve charts of score_curves: ROC, KS, precision-recall and score density
// (a native Gaussian KDE, core/kde.hpp, drawn as a line), each with its axes
// functions and its single-figure front end.
#include "charts.hpp"

#include "core/kde.hpp"
#include "core/psi.hpp"  // np_mean

namespace orvane::score_curves {

py::object colour(const char* key, std::size_t i) {
  return chart::color_at(module().attr("palette")[py::str(key)], i);
}

py::object col_f64(py::handle df, const char* col) {
  return br::numpy().attr("asarray")(df[py::str(col)], "dtype"_a = "float64");
}

py::object cell(py::handle df, const char* col, py::ssize_t pos) {
  return df[py::str(col)].attr("iloc")[py::int_(pos)];
}

void open_single(SingleChart& c, py::handle square_figsize, const char* title,
                 py::handle suptitle_size, py::handle suptitle_weight) {
  py::object fig = chart::plt().attr("figure")("figsize"_a = py::make_tuple(square_figsize,
                                                                           square_figsize));
  c.guard.reset(fig);
  fig.attr("suptitle")(title, "fontsize"_a = suptitle_size, "fontweight"_a = suptitle_weight);
  c.ax = fig.attr("add_subplot")(1, 1, 1);
}

void open_keyed(SingleChart& c, py::handle dfs, py::handle square_figsize, py::handle fontdicts,
                const char* title, AxesFn single, AxesFn multi) {
  open_single(c, square_figsize, title, fnt(fontdicts, "suptitle", "size"),
              fnt(fontdicts, "suptitle", "weight"));
  py::list names = keys_of(dfs);
  if (names.size() == 1) single(dfs[names[0]], c.ax, fontdicts);
  else multi(dfs, c.ax, fontdicts);
}

void diagonal_axes(py::handle ax, py::handle fd, long x_max, const char* xlabel,
                   const char* ylabel) {
  ax.attr("plot")(py::make_tuple(0, x_max), py::make_tuple(0, 1), "color"_a = "k",
                  "linestyle"_a = "--", "linewidth"_a = 1);
  ax.attr("set_xlim")(py::make_tuple(0, x_max));
  ax.attr("set_ylim")(py::make_tuple(0, 1));
  ax.attr("set_xlabel")(xlabel, "fontdict"_a = fnt(fd, "axislabel"));
  ax.attr("set_ylabel")(ylabel, "fontdict"_a = fnt(fd, "axislabel"));
}

namespace {

py::dict tight() { return py::dict("bbox_inches"_a = "tight"); }

bool is_nan(py::handle v) {
  if (!PyFloat_Check(v.ptr()) && !PyLong_Check(v.ptr())) {
    py::object f = py::reinterpret_steal<py::object>(PyNumber_Float(v.ptr()));
    if (!f) {
      PyErr_Clear();
      return false;
    }
    return std::isnan(f.cast<double>());
  }
  return PyFloat_Check(v.ptr()) && std::isnan(PyFloat_AS_DOUBLE(v.ptr()));
}

// ---------------------------------------------------------------- ROC

void roc_axes_base(py::handle ax, py::handle fd) {
  diagonal_axes(ax, fd, 1, "False Positive Rate", "True Positive Rate");
}

}  // namespace

void single_roc_axes(py::handle roc_df, py::handle ax, py::handle fd) {
  single_roc_axes(roc_df, ax, fd, py::handle());
}

void single_roc_axes(py::handle roc_df, py::handle ax, py::handle fd, py::handle summary) {
  roc_axes_base(ax, fd);
  if (py::len(roc_df) == 0) {
    ax.attr("set_title")("KS=NaN  AUC=NaN", "fontdict"_a = fnt(fd, "subtitle"));
    return;
  }
  ax.attr("plot")(roc_df["fpr"], roc_df["tpr"], "color"_a = colour("ClassicBlueRedGrey", 0),
                  "linewidth"_a = 2, "label"_a = "ROC");
  py::object s = summary ? py::reinterpret_borrow<py::object>(summary)
                         : call("summarize_roc", roc_df);
  py::object k = s["ks_index"];
  // a one-class table has no KS row: no segment, NaN in the title
  if (!is_nan(k)) {
    py::object f = roc_df["fpr"].attr("loc")[k], t = roc_df["tpr"].attr("loc")[k];
    ax.attr("plot")(py::make_tuple(f, f), py::make_tuple(f, t), "linewidth"_a = 4, "color"_a = "r",
                    "label"_a = "KS");
  }
  ax.attr("set_title")(fmt("KS={0:.3f}  AUC={1:.3f}", s["ks"], s["auc"]),
                       "fontdict"_a = fnt(fd, "subtitle"));
}

void multi_roc_axes(py::handle roc_dfs, py::handle ax, py::handle fd) {
  roc_axes_base(ax, fd);
  py::list names = keys_of(roc_dfs);
  for (std::size_t i = 0; i < names.size(); ++i) {
    py::object df = roc_dfs[names[i]];
    py::object s = call("summarize_roc", df);
    ax.attr("plot")(df["fpr"], df["tpr"], "linewidth"_a = 2, "color"_a = colour("SorvelDark", i),
                    "label"_a = fmt("{0} (KS={1:.3f}  AUC={2:.3f})", names[i], s["ks"], s["auc"]));
  }
  ax.attr("legend")("loc"_a = 4, "fontsize"_a = fnt(fd, "legend", "size"));
}

namespace {

py::object plot_roc_curve(py::object roc_dfs, py::object square_figsize, py::object fontdicts,
                          py::object to_show, py::object save_path) {
  SingleChart c;
  open_keyed(c, roc_dfs, square_figsize, fontdicts, "ROC Curve", &single_roc_axes,
             &multi_roc_axes);
  chart::finish(c.guard, to_show, save_path, chart::ShowSave::kShowThenSave, tight());
  return py::none();
}

// ---------------------------------------------------------------- KS

void ks_axes(py::handle roc_df, py::handle ax) {
  ax.attr("set_xlim")(py::make_tuple(0, 100));
  ax.attr("set_ylim")(py::make_tuple(0, 1));
  ax.attr("set_xlabel")("Percentile %", "fontsize"_a = 14);
  ax.attr("set_ylabel")("Rate", "fontsize"_a = 14);
  py::object x = roc_df["thresholds_percentile"];
  ax.attr("plot")(x, roc_df["fpr"], "color"_a = colour("ClassicBlueRedGrey", 0),
                  "label"_a = "False Positive Rate", "linewidth"_a = 2);
  ax.attr("plot")(x, roc_df["tpr"], "color"_a = colour("ClassicBlueRedGrey", 1),
                  "label"_a = "True Positive Rate", "linewidth"_a = 2);
  py::object s = call("summarize_roc", roc_df);
  py::object k = s["ks_index"];
  // an empty or one-class table has no KS row: no segment
  if (!is_nan(k)) {
    py::object xk = x.attr("loc")[k];
    ax.attr("plot")(py::make_tuple(xk, xk),
                    py::make_tuple(roc_df["fpr"].attr("loc")[k], roc_df["tpr"].attr("loc")[k]),
                    "linewidth"_a = 4, "color"_a = colour("ClassicBlueRedGrey", 2),
                    "label"_a = "KS");
  }
  ax.attr("set_title")(fmt("Threshold={0:.3f}  KS={1:.3f}", s["ks_threshold"], s["ks"]),
                       "fontsize"_a = 15);
  ax.attr("legend")("loc"_a = 1, "fontsize"_a = 12);
}

py::object plot_ks_curve(py::object roc_df, py::object square_figsize, py::object to_show,
                         py::object save_path) {
  SingleChart c;
  open_single(c, square_figsize, "KS Curve", py::int_(20), py::str("bold"));
  ks_axes(roc_df, c.ax);
  chart::finish(c.guard, to_show, save_path, chart::ShowSave::kShowThenSave, tight());
  return py::none();
}

// ---------------------------------------------------------------- precision-recall

void pr_axes_base(py::handle ax) {
  ax.attr("set_xlim")(py::make_tuple(0, 1));
  ax.attr("set_ylim")(py::make_tuple(0, 1));
  ax.attr("set_xlabel")("Recall", "fontsize"_a = 14);
  ax.attr("set_ylabel")("Precision", "fontsize"_a = 14);
  ax.attr("plot")(py::make_tuple(0, 1), py::make_tuple(0, 1),
                  "color"_a = colour("ClassicBlueRedGrey", 0), "linestyle"_a = "--",
                  "linewidth"_a = 1);
}

// The break-even dot and its two dashed guides.
void break_even_marks(py::handle ax, py::handle s, py::handle c, int size, py::handle label) {
  py::object r = s["bep_recall"], p = s["bep_precision"];
  ax.attr("plot")(py::make_tuple(r), py::make_tuple(p), "marker"_a = ".", "linestyle"_a = "None",
                  "color"_a = c, "markersize"_a = size, "label"_a = label);
  ax.attr("plot")(py::make_tuple(p, r), py::make_tuple(0, p), "linestyle"_a = "--", "color"_a = c);
  ax.attr("plot")(py::make_tuple(0, p), py::make_tuple(p, p), "linestyle"_a = "--", "color"_a = c);
}

void single_pr_axes(py::handle pr_df, py::handle ax) {
  pr_axes_base(ax);
  ax.attr("plot")(pr_df["recall"], pr_df["precision"], "color"_a = colour("ClassicBlueRedGrey", 0),
                  "linewidth"_a = 2, "label"_a = "P-R");
  py::object s = call("summarize_pr", pr_df);
  break_even_marks(ax, s, colour("ClassicBlueRedGrey", 1), 20, py::str("BEP"));
  ax.attr("set_title")(
      fmt("BEP: Threshold={0:.3f}  Precison={1:.2%}", s["bep_threshold"], s["bep_precision"]),
      "fontsize"_a = 15);
  ax.attr("legend")("loc"_a = 1, "fontsize"_a = 12);
}

void multi_pr_axes(py::handle pr_dfs, py::handle ax) {
  pr_axes_base(ax);
  py::list names = keys_of(pr_dfs);
  for (std::size_t i = 0; i < names.size(); ++i) {
    py::object df = pr_dfs[names[i]];
    py::object s = call("summarize_pr", df);
    py::object c = colour("SorvelDark", i);
    ax.attr("plot")(df["recall"], df["precision"], "color"_a = c, "linewidth"_a = 2);
    break_even_marks(ax, s, c, 15, fmt("{0} (BEP P={1:.2%})", names[i], s["bep_precision"]));
  }
  ax.attr("legend")("loc"_a = 1, "fontsize"_a = 12);
}

py::object plot_pr_curve(py::object pr_dfs, py::object square_figsize, py::object to_show,
                         py::object save_path) {
  SingleChart c;
  open_single(c, square_figsize, "P-R Curve", py::int_(20), py::str("bold"));
  py::list names = keys_of(pr_dfs);
  if (names.size() == 1) single_pr_axes(pr_dfs[names[0]], c.ax);
  else multi_pr_axes(pr_dfs, c.ax);
  chart::finish(c.guard, to_show, save_path, chart::ShowSave::kShowThenSave, tight());
  return py::none();
}

// ---------------------------------------------------------------- score density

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
  py::gil_scoped_release release;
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
    py::gil_scoped_release release;  // d.scores keeps the values alive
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
    const long long count =
        PyLong_CheckExact(bins.ptr()) ? PyLong_AsLongLongAndOverflow(bins.ptr(), &overflow) : 0;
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

py::object mean_true(const DensityPanel& d) {
  return d.mean_target ? np_float(d.mt_value) : d.mt;
}

py::object mean_score(const DensityPanel& d) {
  return d.mean_target ? np_float(d.ms_value) : d.ms;
}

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
  d.neg_ok =
      core::gaussian_kde_curve(neg.data(), neg.size(), d.factor, 200, 3.0, d.neg, d.kde_threads);
  d.pos_ok =
      core::gaussian_kde_curve(pos.data(), pos.size(), d.factor, 200, 3.0, d.pos, d.kde_threads);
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
  ax.attr("set_title")(fmt("N={0:,}  True={1:.2%}  Score={2:.2%}", py::len(d.yt), mt, ms),
                       "fontdict"_a = fnt(fd, "subtitle"));
  ax.attr("legend")("loc"_a = 1, "fontsize"_a = fnt(fd, "legend", "size"));
}

void single_kde_axes(py::handle y_true, py::handle y_score, py::handle bins, py::handle ax,
                     py::handle fd) {
  DensityPanel d = density_inputs(y_true, y_score, bins);
  {
    py::gil_scoped_release release;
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
  ax.attr("set_title")(
      fmt("{0} (N={1:,}  True={2:.2%})", py::str(" vs. ").attr("join")(names), py::len(yt), mt),
      "fontdict"_a = fnt(fd, "subtitle"));
  ax.attr("legend")("loc"_a = 1, "fontsize"_a = fnt(fd, "legend", "size"));
}

py::object plot_kde_curve(py::object y_true, py::object y_score_dict, py::object bins,
                          py::object square_figsize, py::object fontdicts, py::object to_show,
                          py::object save_path) {
  check_count_arg("bins", bins);
  py::object yt = br::numpy().attr("asarray")(y_true);
  SingleChart c;
  open_single(c, square_figsize, "Score KDE Curve", fnt(fontdicts, "suptitle", "size"),
              fnt(fontdicts, "suptitle", "weight"));
  py::list names = keys_of(y_score_dict);
  if (names.size() == 1)
    single_kde_axes(yt, br::numpy().attr("asarray")(y_score_dict[names[0]]), bins, c.ax, fontdicts);
  else
    multi_kde_axes(yt, y_score_dict, bins, c.ax, fontdicts);
  chart::finish(c.guard, to_show, save_path, chart::ShowSave::kShowThenSave, tight());
  return py::none();
}

}  // namespace

void register_curve_charts(py::module_& m) {
  py::object main = preset("main");
  def_plain(m, "__plot_roc_axes_base",
            [](py::object ax, py::object fd) { roc_axes_base(ax, fd); }, py::arg("ax"),
            py::arg("fontdicts"), "Diagonal, unit limits and axis labels of the ROC chart.");
  def_plain(m, "__plot_single_roc_axes",
            [](py::object df, py::object ax, py::object fd) { single_roc_axes(df, ax, fd); },
            py::arg("roc_df"), py::arg("ax"), py::arg("fontdicts"),
            "ROC curve of one table with its KS segment and a KS/AUC title.");
  def_plain(m, "__plot_multi_roc_axes",
            [](py::object d, py::object ax, py::object fd) { multi_roc_axes(d, ax, fd); },
            py::arg("roc_dfs"), py::arg("ax"), py::arg("fontdicts"),
            "ROC curves of several tables with KS and AUC in the legend.");
  def_wrapped(m, "plot_roc_curve", &plot_roc_curve, py::arg("roc_dfs"),
              py::arg_v("square_figsize", py::int_(8)), py::arg_v("fontdicts", main),
              py::arg_v("to_show", py::bool_(true)), py::arg_v("save_path", py::none()),
              R"doc(ROC chart of one or several ROC tables.

Draws one square figure with matplotlib.

Parameters
----------
roc_dfs : dict of str to pandas.DataFrame
    Tables from `calc_roc` by name; one table is drawn with its KS segment
    and a KS/AUC title, several with KS and AUC in the legend.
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

Notes
-----
Side effects: the figure is shown when `to_show`, then saved to
`save_path` when one is given, then closed before returning; a file at
`save_path` is overwritten.
)doc");
  def_plain(m, "__plot_ks_axes", [](py::object df, py::object ax) { ks_axes(df, ax); },
            py::arg("roc_df"), py::arg("ax"),
            "False and true positive rates over the threshold percentile with the KS segment.");
  def_wrapped(m, "plot_ks_curve", &plot_ks_curve, py::arg("roc_df"),
              py::arg_v("square_figsize", py::int_(8)), py::arg_v("to_show", py::bool_(true)),
              py::arg_v("save_path", py::none()), R"doc(KS chart of one ROC table.

Draws one square figure with matplotlib.

Parameters
----------
roc_df : pandas.DataFrame
    A table from `calc_roc`: false and true positive rates are drawn over
    the threshold percentile, with the KS segment.
square_figsize : float, default 8
    Width and height of the figure in inches.
to_show : bool, default True
    Show the figure (``plt.show``).
save_path : str or None, default None
    File to save the figure to; nothing is saved when None or empty.

Returns
-------
None

Notes
-----
Side effects: the figure is shown when `to_show`, then saved to
`save_path` when one is given, then closed before returning; a file at
`save_path` is overwritten.
)doc");
  def_plain(m, "__plot_single_pr_axes",
            [](py::object df, py::object ax) { single_pr_axes(df, ax); },
            py::arg("pr_df"), py::arg("ax"),
            "Precision-recall curve of one table with its break-even point.");
  def_plain(m, "__plot_multi_pr_axes", [](py::object d, py::object ax) { multi_pr_axes(d, ax); },
            py::arg("pr_dfs"), py::arg("ax"),
            "Precision-recall curves of several tables with their break-even points.");
  def_wrapped(m, "plot_pr_curve", &plot_pr_curve, py::arg("pr_dfs"),
              py::arg_v("square_figsize", py::int_(8)), py::arg_v("to_show", py::bool_(true)),
              py::arg_v("save_path", py::none()),
              R"doc(Precision-recall chart of one or several PR tables.

Draws one square figure with matplotlib.

Parameters
----------
pr_dfs : dict of str to pandas.DataFrame
    Tables from `calc_pr` by name, drawn with their break-even points.
square_figsize : float, default 8
    Width and height of the figure in inches.
to_show : bool, default True
    Show the figure (``plt.show``).
save_path : str or None, default None
    File to save the figure to; nothing is saved when None or empty.

Returns
-------
None

Notes
-----
Side effects: the figure is shown when `to_show`, then saved to
`save_path` when one is given, then closed before returning; a file at
`save_path` is overwritten.
)doc");
  def_plain(m, "__plot_kde_axes_base", [](py::object ax, py::object fd) { kde_axes_base(ax, fd); },
            py::arg("ax"), py::arg("fontdicts"),
            "Score axis 0..1 and axis labels of the KDE chart.");
  def_plain(m, "__plot_single_kde_axes",
            [](py::object t, py::object s, py::object b, py::object ax, py::object fd) {
              check_count_arg("bins", b);
              single_kde_axes(t, s, b, ax, fd);
            },
            py::arg("y_true"), py::arg("y_score"), py::arg("bins"), py::arg("ax"),
            py::arg("fontdicts"),
            "Density histogram of the scores, a KDE per class, and the target-rate and "
            "mean-score lines.");
  def_plain(m, "__plot_multi_kde_axes",
            [](py::object t, py::object d, py::object b, py::object ax, py::object fd) {
              check_count_arg("bins", b);
              multi_kde_axes(t, d, b, ax, fd);
            },
            py::arg("y_true"), py::arg("y_score_dict"), py::arg("bins"), py::arg("ax"),
            py::arg("fontdicts"), "KDE of several scores with their mean-score lines.");
  def_wrapped(m, "plot_kde_curve", &plot_kde_curve, py::arg("y_true"), py::arg("y_score_dict"),
              py::arg_v("bins", py::int_(20)), py::arg_v("square_figsize", py::int_(8)),
              py::arg_v("fontdicts", main), py::arg_v("to_show", py::bool_(true)),
              py::arg_v("save_path", py::none()),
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
    Number of histogram bins.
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

void register_charts(py::module_& m) {
  register_curve_charts(m);
  register_bin_charts(m);
}

}  // namespace orvane::score_curves
