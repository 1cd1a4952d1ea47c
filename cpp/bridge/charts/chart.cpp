// The shared chart layer: thin matplotlib calls with one behaviour everywhere.
#include "bridge/charts/chart.hpp"
#include "bridge/charts/chart_fonts.hpp"

#include "bridge/runtime/errors.hpp"
#include "bridge/runtime/gil.hpp"
#include "bridge/runtime/libs.hpp"
#include "bridge/runtime/text.hpp"
#include "core/thread_pool.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <optional>
#include <string>

namespace orvane::bridge::chart {

using namespace pybind11::literals;

namespace {

py::object with_kwargs(py::object callable, py::tuple args, const py::dict& kwargs) {
  return callable(*args, **kwargs);
}

py::dict merged(const py::dict& kwargs, const char* key, py::handle value) {
  py::dict out(kwargs);
  out[key] = value;
  return out;
}

}  // namespace

py::handle plt() {
  Turn::require("pyplot used");
  return pyplot();
}

FigureGuard::~FigureGuard() {
  if (!fig_ || fig_.is_none()) return;
  // The guard may run while an exception unwinds; the pending Python error
  // lives in that exception object, so calling Python here is safe. Any error
  // of close itself is dropped in favour of the one already on its way.
  try {
    close(fig_);
  } catch (py::error_already_set& e) {
    drop_error(e, "closing a chart figure");
  } catch (core::ForcedUnwind&) {
    core::stop_thread_for_good();  // an unwind cannot leave a destructor
  } catch (...) {
  }
}

void FigureGuard::reset(py::object fig) {
  if (fig_ && !fig_.is_none()) close(fig_);
  fig_ = std::move(fig);
  if (!turn_ && fig_ && !fig_.is_none()) turn_.emplace();
}

py::object FigureGuard::release() {
  py::object out = std::move(fig_);
  fig_ = py::object();
  turn_.reset();
  return out;
}

namespace {

// rcParams["figure.hooks"]: "module:dotted.name" callables that pyplot.figure
// calls on every figure it makes, once the figure has its canvas.
void run_figure_hooks(py::handle fig) {
  py::object hooks = lazy_import("matplotlib").attr("rcParams").attr("get")("figure.hooks");
  if (hooks.is_none()) return;
  for (py::handle spec : hooks) {
    py::list parts = py::str(spec).attr("split")(":");
    if (parts.size() != 2) raise_value_error("figure.hooks entry " + py_repr(spec));
    py::object obj = lazy_import("importlib").attr("import_module")(parts[0]);
    for (py::handle name : py::list(parts[1].attr("split")("."))) obj = obj.attr(name);
    obj(fig);
  }
}

// The keywords plt.subplots passes to Figure.subplots; the rest make the figure.
constexpr const char* kSubplotsKeys[] = {
    "sharex", "sharey", "squeeze", "width_ratios", "subplot_kw", "gridspec_kw", "height_ratios"};

}  // namespace

py::object figure(double width, double height, const py::dict& kwargs) {
  return figure(merged(kwargs, "figsize", py::make_tuple(width, height)));
}

py::object figure(const py::dict& kwargs) {
  Turn::require("a chart figure made");
  // plt.figure passes frameon=True where Figure would read rcParams["figure.frameon"]
  py::dict kw(kwargs);
  if (!kw.contains("frameon")) kw["frameon"] = true;
  py::object fig = lazy_import("matplotlib.figure").attr("Figure")(**kw);
  agg_canvas(fig);
  run_figure_hooks(fig);
  return fig;
}

Subplots subplots(int nrows, int ncols, double width, double height, const py::dict& kwargs) {
  return subplots(nrows, ncols, merged(kwargs, "figsize", py::make_tuple(width, height)));
}

Subplots subplots(int nrows, int ncols, const py::dict& kwargs) {
  py::dict fig_kw, sub_kw;
  for (auto item : kwargs) {
    bool sub = false;
    for (const char* key : kSubplotsKeys) sub = sub || py::str(item.first).equal(py::str(key));
    (sub ? sub_kw : fig_kw)[item.first] = item.second;
  }
  py::object fig = figure(fig_kw);
  py::object axes = with_kwargs(fig.attr("subplots"), py::make_tuple(nrows, ncols), sub_kw);
  return Subplots{fig, axes};
}

void hand_to_pyplot(py::handle fig) {
  py::handle pyplot = plt();
  if (!fig.attr("canvas").attr("manager").is_none()) return;  // pyplot's already
  py::list nums = pyplot.attr("get_fignums")();
  py::object limit = lazy_import("matplotlib").attr("rcParams")["figure.max_open_warning"];
  if (py::int_(nums.size()).equal(limit) && py::int_(limit).cast<long>() >= 1) {
    lazy_import("matplotlib._api")
        .attr("warn_external")(
            format_text("More than {} figures have been opened. Figures created through the "
                        "pyplot interface (`matplotlib.pyplot.figure`) are retained until "
                        "explicitly closed and may consume too much memory. (To control this "
                        "warning, see the rcParam `figure.max_open_warning`). Consider using "
                        "`matplotlib.pyplot.close()`.",
                        limit),
            lazy_import("builtins").attr("RuntimeWarning"));
  }
  long next = nums.empty() ? 1 : py::int_(nums[nums.size() - 1]).cast<long>() + 1;
  py::object manager = pyplot.attr("_get_backend_mod")().attr("new_figure_manager_given_figure")(
      next, fig);
  // pyplot numbers figures without a lock: a plt.figure of another thread may
  // have taken the number meanwhile. The number is checked and taken with no
  // Python code run in between, so neither figure replaces the other.
  py::handle gcf_registry = lazy_import("matplotlib._pylab_helpers").attr("Gcf");
  py::object figs = gcf_registry.attr("figs");
  const bool taken = figs.contains(py::int_(next));
  if (taken) {
    for (py::handle num : figs) next = std::max(next, num.cast<long>() + 1);
    manager.attr("num") = next;
  }
  if (PyObject_SetItem(figs.ptr(), py::int_(next).ptr(), manager.ptr()) != 0) {
    throw py::error_already_set();
  }
  if (taken) manager.attr("set_window_title")(format_text("Figure {:d}", next));
  gcf_registry.attr("_set_new_active_manager")(manager);
  pyplot.attr("draw_if_interactive")();
  // pyplot redraws its figures on change in interactive mode outside IPython
  py::object hook = getattr_or(pyplot, "_REPL_DISPLAYHOOK", py::none());
  py::object kinds = getattr_or(pyplot, "_ReplDisplayHook", py::none());
  if (!hook.is_none() && !kinds.is_none() && hook.is(kinds.attr("PLAIN"))) {
    fig.attr("stale_callback") = pyplot.attr("_auto_draw_if_interactive");
  }
}

py::object add_subplot(py::handle fig, py::args spec) { return fig.attr("add_subplot")(*spec); }

py::object twinx(py::handle ax) { return ax.attr("twinx")(); }
py::object twiny(py::handle ax) { return ax.attr("twiny")(); }

namespace {
py::object text_call(py::handle ax, const char* method, const std::string& text,
                     py::handle fontdict, const py::dict& kwargs) {
  py::dict kw(kwargs);
  if (!fontdict.is_none()) kw["fontdict"] = fontdict;
  return ax.attr(method)(py::str(text), **kw);
}
}  // namespace

py::object set_title(py::handle ax, const std::string& text, py::handle fontdict,
                     const py::dict& kwargs) {
  return text_call(ax, "set_title", text, fontdict, kwargs);
}
py::object set_xlabel(py::handle ax, const std::string& text, py::handle fontdict,
                      const py::dict& kwargs) {
  return text_call(ax, "set_xlabel", text, fontdict, kwargs);
}
py::object set_ylabel(py::handle ax, const std::string& text, py::handle fontdict,
                      const py::dict& kwargs) {
  return text_call(ax, "set_ylabel", text, fontdict, kwargs);
}

py::object suptitle(py::handle fig, const std::string& text, const py::dict& kwargs) {
  return fig.attr("suptitle")(py::str(text), **kwargs);
}

py::object legend(py::handle ax, py::handle prop, const py::dict& kwargs) {
  py::dict kw(kwargs);
  if (!prop.is_none()) kw["prop"] = prop;
  return ax.attr("legend")(**kw);
}

void show(py::handle fig) {
  hand_to_pyplot(fig);
  plt().attr("show")();
}

void take_from_pyplot(py::handle fig) {
  py::handle pyplot = plt();
  lazy_import("matplotlib._pylab_helpers").attr("Gcf").attr("destroy_fig")(fig);
  py::object redraw = getattr_or(pyplot, "_auto_draw_if_interactive", py::none());
  if (!redraw.is_none() && getattr_or(fig, "stale_callback", py::none()).is(redraw)) {
    fig.attr("stale_callback") = py::none();
  }
  agg_canvas(fig);
}

void close(py::handle fig) {
  if (fig.attr("canvas").attr("manager").is_none()) return;  // never pyplot's
  plt().attr("close")(fig);
}

void close_all() { plt().attr("close")("all"); }
py::object gcf() { return plt().attr("gcf")(); }
py::object gca() { return plt().attr("gca")(); }

bool has_open_figure() { return py::len(plt().attr("get_fignums")()) > 0; }

bool wants_file(py::handle save_path) {
  if (save_path.is_none()) return false;
  const int r = PyObject_IsTrue(save_path.ptr());
  if (r < 0) throw py::error_already_set();
  return r == 1;
}

void finish(FigureGuard& guard, py::handle to_show, py::handle save_path, ShowSave order,
            const py::dict& save_kwargs) {
  add_font_fallback(guard.fig());
  const int show_it = PyObject_IsTrue(to_show.ptr());
  if (show_it < 0) throw py::error_already_set();
  if (order == ShowSave::kSaveThenShow && wants_file(save_path))
    save(guard.fig(), save_path, save_kwargs, Fallback::kGiven);
  if (show_it) {
    show(guard.fig());
    take_from_pyplot(guard.fig());
  }
  // Showing may run the user's callbacks, which may add texts: checked again.
  if (order == ShowSave::kShowThenSave && wants_file(save_path))
    save(guard.fig(), save_path, save_kwargs, show_it ? Fallback::kAdd : Fallback::kGiven);
  close(guard.release());  // (pyplot holds it no longer: nothing of pyplot's to close)
}

py::object color_at(py::handle colors, std::size_t i) {
  if (i < py::len(colors)) return colors[py::int_(i)];
  return py::str("C" + std::to_string(i));
}

py::object font_field(py::handle fontdict, const char* key, const char* field) {
  return fontdict[py::str(key)][py::str(field)];
}

py::object font_properties(const std::string& path) {
  return lazy_import("matplotlib.font_manager").attr("FontProperties")(py::arg("fname") = path);
}

std::string shipped_font_path() {
  py::handle os_path = lazy_import("os.path");
  py::object pkg_dir = os_path.attr("dirname")(lazy_import("Orvane").attr("__file__"));
  return os_path.attr("join")(pkg_dir, "ref_font", "KaiTi.ttf").cast<std::string>();
}

py::object shipped_font() {
  // Made on first use and kept for the process (GIL held; two threads that
  // both make it first keep one and leak the other's reference, never a
  // half-made one).
  static PyObject* cached = nullptr;
  if (!cached) cached = font_properties(shipped_font_path()).release().ptr();
  return py::reinterpret_borrow<py::object>(cached);
}

std::string path_inside(const std::string& folder, const std::string& file_name) {
  py::handle os_path = lazy_import("os.path");
  py::object joined = os_path.attr("join")(folder, file_name);
  py::object root = os_path.attr("realpath")(folder);
  py::object target = os_path.attr("realpath")(joined);
  py::object common = os_path.attr("commonpath")(py::make_tuple(root, target));
  if (!common.equal(root)) {
    raise_value_error("refusing to write outside the folder " + folder + ": " + file_name);
  }
  return joined.cast<std::string>();
}

namespace {

struct Point {
  double x, y;
};

Point point_of(py::handle xy) {
  py::sequence s = py::reinterpret_borrow<py::sequence>(xy);
  return {py::float_(s[0]).cast<double>(), py::float_(s[1]).cast<double>()};
}

// The first fraction of `d` in (0, 1) at which the line from `from` enters
// or leaves the box of `patch`, as matplotlib cuts a line at the first change
// of "inside the patch" from its start; none where the line crosses no side.
// The box is the extent in display pixels of the points of the patch's
// outline, its curves' control points included: for a box of straight sides
// and rounded corners that is the outline's own extent, read without
// solving its curves.
std::optional<double> crossing(py::handle patch, Point from, Point d) {
  py::object outline = patch.attr("get_path")();
  py::object points = outline.attr("vertices");
  py::object codes = outline.attr("codes");
  if (!codes.is_none()) {
    points = points[codes.attr("__ne__")(outline.attr("CLOSEPOLY"))];
  }
  if (py::len(points) == 0) return std::nullopt;
  points = patch.attr("get_transform")().attr("transform")(points);
  py::sequence low = points.attr("min")("axis"_a = 0), high = points.attr("max")("axis"_a = 0);
  const double lo[2] = {py::float_(low[0]).cast<double>(), py::float_(low[1]).cast<double>()};
  const double hi[2] = {py::float_(high[0]).cast<double>(), py::float_(high[1]).cast<double>()};
  const double f[2] = {from.x, from.y}, v[2] = {d.x, d.y};
  double t_in = -std::numeric_limits<double>::infinity();
  double t_out = std::numeric_limits<double>::infinity();
  for (int k = 0; k < 2; ++k) {
    if (v[k] == 0) {
      if (f[k] < lo[k] || f[k] > hi[k]) return std::nullopt;
      continue;
    }
    const double a = (lo[k] - f[k]) / v[k], b = (hi[k] - f[k]) / v[k];
    t_in = std::max(t_in, std::min(a, b));
    t_out = std::min(t_out, std::max(a, b));
  }
  if (t_in > t_out) return std::nullopt;
  const double t = t_in > 0 ? t_in : t_out;  // entering from outside, else leaving
  if (t > 0 && t < 1) return t;
  return std::nullopt;
}

}  // namespace

namespace {
// the name of the box connector's function, by which the chart layer knows it
constexpr const char* kBoxConnectorName = "_chart_box_connector";
}  // namespace

py::object box_connector() {
  return py::cpp_function(
      [](py::handle pos_a, py::handle pos_b, double shrink_a, double shrink_b, py::handle patch_a,
         py::handle patch_b) {
        Point a = point_of(pos_a), b = point_of(pos_b);
        const Point d{b.x - a.x, b.y - a.y};
        const double length = std::hypot(d.x, d.y);
        if (length > 0) {
          // cut by the boxes: a line that crosses no side of one stays whole there
          double t0 = 0, t1 = 1;
          if (!patch_a.is_none()) t0 = crossing(patch_a, a, d).value_or(0.0);
          if (!patch_b.is_none()) {
            const Point s{a.x + t0 * d.x, a.y + t0 * d.y};
            const double rest = 1 - t0;
            t1 = t0 + rest * crossing(patch_b, s, {rest * d.x, rest * d.y}).value_or(1.0);
          }
          const Point u{d.x / length, d.y / length};
          Point s{a.x + t0 * d.x, a.y + t0 * d.y}, e{a.x + t1 * d.x, a.y + t1 * d.y};
          // shortened at the start, then at the end, each only where the
          // line reaches beyond the circle around that end
          if (shrink_a > 0 && (t1 - t0) * length > shrink_a) {
            s = {s.x + shrink_a * u.x, s.y + shrink_a * u.y};
          }
          if (shrink_b > 0 && std::hypot(e.x - s.x, e.y - s.y) > shrink_b) {
            e = {e.x - shrink_b * u.x, e.y - shrink_b * u.y};
          }
          a = s;
          b = e;
        }
        // a quadratic curve through the middle, as "arc3" draws it: a plain
        // line of two points would be snapped to the pixel grid when drawn
        py::handle path = lazy_import("matplotlib.path").attr("Path");
        return path(py::make_tuple(py::make_tuple(a.x, a.y),
                                   py::make_tuple((a.x + b.x) / 2, (a.y + b.y) / 2),
                                   py::make_tuple(b.x, b.y)),
                    py::make_tuple(path.attr("MOVETO"), path.attr("CURVE3"), path.attr("CURVE3")));
      },
      py::name(kBoxConnectorName), py::arg("posA"), py::arg("posB"), py::arg("shrinkA") = 2.0,
      py::arg("shrinkB") = 2.0, py::arg("patchA") = py::none(), py::arg("patchB") = py::none());
}

bool is_box_connector(py::handle connection) {
  return PyCFunction_Check(connection.ptr()) &&
         py::str(getattr_or(connection, "__name__", py::none())).equal(py::str(kBoxConnectorName));
}

}  // namespace orvane::bridge::chart
