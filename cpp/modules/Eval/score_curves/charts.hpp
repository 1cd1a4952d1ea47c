// Chart helpers of score_curves and the axes functions the grids draw with.
// Colours are read from the module's `palette` when a chart draws; fonts from
// the preset a chart is given.
#pragma once

#include "bridge/charts/chart.hpp"
#include "core/kde.hpp"
#include "sc.hpp"

#include <tuple>

namespace orvane::score_curves {

namespace chart = orvane::bridge::chart;
using namespace pybind11::literals;

// palette[key][i] (matplotlib's cycle beyond the list's end).
py::object colour(const char* key, std::size_t i);
// preset[entry][field].
inline py::object fnt(py::handle preset, const char* entry, const char* field) {
  return chart::font_field(preset, entry, field);
}
inline py::object fnt(py::handle preset, const char* entry) { return preset[py::str(entry)]; }
// str.format through Python.
template <class... Args>
py::str fmt(const char* f, Args&&... args) {
  return py::str(f).attr("format")(std::forward<Args>(args)...);
}
// The keys of a mapping, in its order.
inline py::list keys_of(py::handle mapping) {
  return py::list(py::reinterpret_borrow<py::object>(mapping));
}
// df[col] as a float64 numpy array.
py::object col_f64(py::handle df, const char* col);
// df[col].iloc[pos] (pos < 0 from the end).
py::object cell(py::handle df, const char* col, py::ssize_t pos);
// A new figure with the suptitle of a single chart and its one axes; the
// chart turn is held from its making until the chart is finished.
struct SingleChart {
  bridge::Turn turn;
  chart::FigureGuard guard;
  py::object ax;
};
void open_single(SingleChart& sc, py::handle square_figsize, const char* title,
                 py::handle suptitle_size, py::handle suptitle_weight);
// The same with the suptitle font of the preset `fontdicts`.
void open_titled(SingleChart& sc, py::handle square_figsize, const char* title,
                 py::handle fontdicts);
// The end of a single chart: shown and saved in `order` (cut to the drawn
// area), then closed.
void finish_single(SingleChart& sc, py::handle to_show, py::handle save_path,
                   chart::ShowSave order = chart::ShowSave::kShowThenSave);
// ax.set_title(text) in the preset's subtitle font.
void subtitle(py::handle ax, py::handle text, py::handle fd);
// ax.legend(loc=loc) in the preset's legend size.
void legend_at(py::handle ax, int loc, py::handle fd);
// Axes from 0 to x_max across and 0 to 1 up, with the dashed black diagonal
// of a random score and the two axis labels (ROC and gain charts).
void diagonal_axes(py::handle ax, py::handle fd, long x_max, const char* xlabel,
                   const char* ylabel);
// An axes function: (one frame or a dict of frames, axes, font preset).
using AxesFn = void (*)(py::handle, py::handle, py::handle);
// A single chart titled `title` (suptitle font from the preset) of the dict
// of frames `dfs`: `single` draws a dict of one frame, `multi` one of several.
// The caller finishes the chart.
void open_keyed(SingleChart& sc, py::handle dfs, py::handle square_figsize, py::handle fontdicts,
                const char* title, AxesFn single, AxesFn multi);
// The tables of a chart front end: a mapping of names to DataFrames. Anything
// else raises TypeError naming the argument, or the entry (`roc_dfs['a']`),
// before a figure is opened.
void require_frame_map(const char* name, py::handle dfs);

// axes functions the grids call
void single_roc_axes(py::handle roc_df, py::handle ax, py::handle fd);
// The same with the table's summarize_roc dict given (null: computed here).
void single_roc_axes(py::handle roc_df, py::handle ax, py::handle fd, py::handle summary);
void multi_roc_axes(py::handle roc_dfs, py::handle ax, py::handle fd);
void single_kde_axes(py::handle y_true, py::handle y_score, py::handle bins, py::handle ax,
                     py::handle fd);
// The density panel's content. single_kde_axes is density_inputs (with the
// GIL: target and score as numpy arrays, the histogram's scores, the means,
// and the curves of targets split through numpy), density_curves (without
// Python: the native class split, both curves and the histogram's counts),
// then draw_density_panel.
// ok: the class has a curve.
struct DensityPanel {
  py::object yt, ys, hist_data, mt, ms;
  // means taken natively by density_curves (mt and ms left None), as numpy's
  // mean gives them: the target read as int64 ('q'), bool ('?') or float64
  // ('d'), the float64 scores
  char mean_target = 0;
  const void* mean_target_data = nullptr;
  double mt_value = 0.0, ms_value = 0.0;
  // threads of each curve's sum (the grid's density jobs run side by side)
  std::size_t kde_threads = 8;
  Numeric scores;                    // float64 scores (native split)
  py::object target;                 // the contiguous target (native split)
  const void* target_data = nullptr;
  char target_type = 0;              // 'q' int64, 'd' float64, '?' bool; 0: split by numpy
  double factor = 0.0;
  core::KdeCurve neg, pos;
  bool neg_ok = false, pos_ok = false;
  // the histogram's counts, taken natively for float64 scores without NaN
  // and a number of bins (hist_native)
  bool hist_native = false;
  long long hist_bins = 0;
  std::vector<double> hist_edges;
  std::vector<std::int64_t> hist_counts;
};
// finite_scores: the caller's scores are known finite (no missing-score
// scan); native_means: the means are left to density_curves where it can
// take them as numpy does (mean_target set), and nothing here lets the GIL go.
DensityPanel density_inputs(py::handle y_true, py::handle y_score, py::handle bins,
                            bool finite_scores = false, bool native_means = false);
// The density panel's means as numpy objects (made from the native ones).
py::object mean_true(const DensityPanel& d);
py::object mean_score(const DensityPanel& d);
void density_curves(DensityPanel& d);
void draw_density_panel(DensityPanel& d, py::handle bins, py::handle ax, py::handle fd);
void single_pct_axes(py::handle pct_df, py::handle ax, py::handle fd);
void multi_pct_axes(py::handle pct_dfs, py::handle ax, py::handle fd);
void multi_cumpct_axes(py::handle pct_dfs, py::handle ax, py::handle fd);
void single_gain_axes(py::handle pct_df, py::handle ax, py::handle fd);
void single_dist_axes(py::handle df, py::handle ax, py::handle fd);
void stack_dist_axes(py::handle df, py::handle ax, py::handle fd);
void single_cumdist_axes(py::handle df, py::handle ax, py::handle fd);
void stack_cumdist_axes(py::handle df, py::handle ax, py::handle fd);

// Binds an axes function as the module-private `name`(first, ax, fontdicts).
void def_axes(py::module_& m, const char* name, AxesFn fn, const char* first, const char* doc);

// Binds a single-chart front end whose parameters are `lead`, then
// square_figsize=8, fontdicts=fontdicts["main"] (when kFonts), to_show=True
// and save_path=None.
template <bool kFonts = true, class F, class... Lead>
void def_chart(py::module_& m, const char* name, F&& f, const std::tuple<Lead...>& lead,
               const br::Roles& roles, const char* doc) {
  const py::arg_v size("square_figsize", py::int_(8)), show("to_show", py::bool_(true)),
      save("save_path", py::none());
  std::apply(
      [&](const auto&... first) {
        if constexpr (kFonts) {
          def_wrapped(m, name, std::forward<F>(f), first..., size,
                      py::arg_v("fontdicts", preset("main")), show, save, roles, doc);
        } else {
          def_wrapped(m, name, std::forward<F>(f), first..., size, show, save, roles, doc);
        }
      },
      lead);
}

void register_curve_charts(py::module_& m);
void register_density_charts(py::module_& m);
void register_bin_charts(py::module_& m);

}  // namespace orvane::score_curves
