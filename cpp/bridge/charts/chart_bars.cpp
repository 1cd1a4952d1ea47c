// Vertical bars made as Axes.bar makes them, their data limits updated once.
#include "bridge/charts/chart_bars.hpp"

#include "bridge/runtime/errors.hpp"
#include "bridge/runtime/libs.hpp"

#include <pybind11/numpy.h>

#include <cmath>
#include <cstring>
#include <string>

namespace orvane::bridge::chart {

using namespace pybind11::literals;

namespace {

py::array_t<double> array_of(const std::vector<double>& v) {
  return py::array_t<double>(static_cast<py::ssize_t>(v.size()), v.data());
}

// Whether Axes.bar would take a path these bars do not copy: units on an
// axis (or given for one), a projection other than the rectilinear one, error
// bars, log scale, horizontal bars, data by name, one label per bar, or no
// colour given (the next colour of the cycle).
bool needs_axes_bar(py::handle ax, const py::dict& kw) {
  // The matplotlib methods these bars use that are not public API: a release
  // without one of them draws through Axes.bar.
  if (!has_attr(ax, "_request_autoscale_view") || !has_attr(ax, "_update_patch_limits") ||
      !has_attr(lazy_import("matplotlib.patches").attr("Rectangle"), "_set_in_autoscale"))
    return true;
  if (ax.attr("xaxis").attr("have_units")().cast<bool>() ||
      ax.attr("yaxis").attr("have_units")().cast<bool>())
    return true;
  if (py::str(ax.attr("name")).cast<std::string>() != "rectilinear") return true;
  for (const char* key :
       {"xerr", "yerr", "error_kw", "log", "orientation", "xunits", "yunits", "data"})
    if (kw.contains(key)) return true;
  if (kw.attr("get")("facecolor", kw.attr("get")("color")).is_none()) return true;
  if (kw.contains("label")) {
    py::object label = kw["label"];
    if (!py::isinstance<py::str>(label) &&
        lazy_import("numpy").attr("iterable")(label).cast<bool>())
      return true;
  }
  return false;
}

py::object pop(py::dict& kw, const char* key, py::object fallback = py::none()) {
  return kw.attr("pop")(key, fallback);
}

// One colour per bar, cycled as Axes.bar cycles them ("none" where the
// colour gives no RGBA rows).
py::object cycled(const py::object& rgba, std::size_t i) {
  const std::size_t n = py::len(rgba);
  if (n == 0) return py::str("none");
  return rgba[py::int_(i % n)];
}

// `v` as doubles, where numpy sees it as integers or floats in one dimension.
bool as_doubles(py::handle v, std::vector<double>& out) {
  py::object a = lazy_import("numpy").attr("asarray")(v);
  const std::string kind = py::str(a.attr("dtype").attr("kind")).cast<std::string>();
  if (a.attr("ndim").cast<int>() != 1 || (kind != "i" && kind != "u" && kind != "f")) return false;
  auto d = a.attr("astype")("float64")
               .cast<py::array_t<double, py::array::c_style | py::array::forcecast>>();
  out.assign(d.data(), d.data() + d.size());
  return true;
}

// Adds the bars to the Axes as add_artist adds each, with one clip box for
// all of them. add_artist clips an artist to the Axes' patch through
// set_clip_path(patch), which makes the artist a box of its own:
// TransformedBbox(Bbox.unit(), patch.get_transform()), the patch's transform
// built anew from a snapshot of the patch's rectangle (the unit square of the
// Axes): a chain of transform nodes for every bar (2.6 % of the instructions
// of the distribution chart, whose axes hold 120 bars).
// Every bar's box is the same box, the Axes' own in pixels, on every draw:
// here it is made once and given to each bar through set_clip_box, and the
// rest is add_artist's own steps in its order. Used only where add_artist,
// set_clip_path and set_clip_box are matplotlib's own; otherwise each bar
// goes through add_artist.
class BarAdder {
 public:
  explicit BarAdder(py::handle ax) : ax_(ax) {
    py::handle axes_base = lazy_import("matplotlib.axes._base").attr("_AxesBase");
    py::handle artist = lazy_import("matplotlib.artist").attr("Artist");
    py::handle rectangle = lazy_import("matplotlib.patches").attr("Rectangle");
    py::object children = getattr_or(ax, "_children", py::none());
    if (!same_function(py::type::of(ax), axes_base, "add_artist") ||
        !same_function(rectangle, artist, "set_clip_path") ||
        !same_function(rectangle, artist, "set_clip_box") || !has_attr(ax, "_set_artist_props") ||
        !py::isinstance<py::list>(children))
      return;
    py::object patch = ax.attr("patch");
    if (!py::isinstance(patch, rectangle)) return;
    py::handle transforms = lazy_import("matplotlib.transforms");
    clip_box_ = transforms.attr("TransformedBbox")(transforms.attr("Bbox").attr("unit")(),
                                                   patch.attr("get_transform")());
    children_ = py::reinterpret_borrow<py::list>(children);
    remove_ = children_.attr("remove");
  }

  // ax.add_artist(r) for a bar of this call.
  void add(py::handle r) {
    if (!clip_box_) {
      ax_.attr("add_artist")(r);
      return;
    }
    r.attr("axes") = ax_;
    children_.append(r);
    r.attr("_remove_method") = remove_;
    ax_.attr("_set_artist_props")(r);
    if (r.attr("get_clip_path")().is_none()) r.attr("set_clip_box")(clip_box_);
    ax_.attr("stale") = true;
  }

 private:
  // Whether `type`'s attribute `name` is `owner`'s own function.
  static bool same_function(py::handle type, py::handle owner, const char* name) {
    py::object mine = getattr_or(type, name, py::none());
    py::object theirs = owner.attr("__dict__").attr("get")(name);  // the class's own mapping
    return !theirs.is_none() && mine.is(theirs);
  }

  py::handle ax_;
  py::list children_;
  py::object remove_, clip_box_;
};

}  // namespace

py::object bars(py::handle ax, py::handle x, py::handle height, double width, py::handle bottom,
                const char* align, const py::dict& kwargs) {
  std::vector<double> xs, hs, bs;
  if (as_doubles(x, xs) && as_doubles(height, hs) && hs.size() == xs.size() &&
      (bottom.is_none() || (as_doubles(bottom, bs) && bs.size() == xs.size())))
    return bars(ax, xs, hs, width, bs, align, kwargs);
  return ax.attr("bar")(x, height, width, bottom, "align"_a = align, **kwargs);
}

py::object bars(py::handle ax, const std::vector<double>& x, const std::vector<double>& height,
                double width, const std::vector<double>& bottom, const char* align,
                const py::dict& kwargs) {
  const std::size_t n = x.size();
  if (height.size() != n || (!bottom.empty() && bottom.size() != n))
    raise_value_error("bars: x, height and bottom differ in length");
  const bool edge = std::strcmp(align, "edge") == 0;
  py::handle np = lazy_import("numpy");
  py::dict kw = lazy_import("matplotlib.cbook")
                    .attr("normalize_kwargs")(kwargs.attr("copy")(),
                                              lazy_import("matplotlib.patches").attr("Patch"));
  if (needs_axes_bar(ax, kw)) {
    py::object b = bottom.empty() ? py::object(py::int_(0)) : py::object(array_of(bottom));
    return ax.attr("bar")(array_of(x), array_of(height), width, b, "align"_a = align, **kw);
  }
  py::object color = pop(kw, "color");
  py::object face =
      lazy_import("matplotlib.colors").attr("to_rgba_array")(pop(kw, "facecolor", color));
  py::object edge_spec = pop(kw, "edgecolor");
  py::object edge_rgba = edge_spec.is_none()
                             ? py::object(py::none())
                             : lazy_import("matplotlib.colors").attr("to_rgba_array")(edge_spec);
  py::object linewidth = pop(kw, "linewidth"), hatch = pop(kw, "hatch");
  for (const char* key : {"ecolor", "capsize"}) pop(kw, key);
  py::object label = pop(kw, "label", py::str(""));
  py::object tick_labels = pop(kw, "tick_label");

  py::handle rectangle = lazy_import("matplotlib.patches").attr("Rectangle");
  BarAdder adder(ax);
  py::str nolegend("_nolegend_");
  py::list patches;
  std::vector<double> corners;  // x, y of the four corners of every bar that counts
  corners.reserve(8 * n);
  for (std::size_t i = 0; i < n; ++i) {
    const double l = edge ? x[i] : x[i] - width / 2;
    const double b = bottom.empty() ? 0.0 : bottom[i];
    const double h = height[i];
    py::object r = rectangle("xy"_a = py::make_tuple(l, b), "width"_a = width, "height"_a = h,
                             "facecolor"_a = cycled(face, i),
                             "edgecolor"_a = edge_rgba.is_none() ? edge_rgba : cycled(edge_rgba, i),
                             "linewidth"_a = linewidth, "label"_a = nolegend, "hatch"_a = hatch);
    r.attr("update")(kw);
    if (i == 0) r.attr("get_path")().attr("_interpolation_steps") = 100;
    r.attr("sticky_edges").attr("y").attr("append")(b);
    // Added as add_patch adds it, without its own update of the data limits.
    adder.add(r);
    r.attr("_set_in_autoscale")(true);
    patches.append(r);
    // A bar of no width and no height is left out of the limits, as in
    // add_patch. The far corner is where the Rectangle's transform puts it:
    // the left edge plus the width of the box from x0 to x0 + width.
    if (width == 0 && h == 0) continue;
    if (!(std::isfinite(l) && std::isfinite(b) && std::isfinite(width) && std::isfinite(h))) {
      // A NaN or infinite side spreads through the Rectangle's transform;
      // matplotlib's own walk of the outline says which corners count.
      ax.attr("_update_patch_limits")(r);
      continue;
    }
    const double x1 = l + ((l + width) - l), y1 = b + ((b + h) - b);
    for (double cx : {l, x1})
      for (double cy : {b, y1}) {
        corners.push_back(cx);
        corners.push_back(cy);
      }
  }
  if (!corners.empty()) {
    py::array_t<double> xys({static_cast<py::ssize_t>(corners.size() / 2), py::ssize_t{2}});
    std::memcpy(xys.mutable_data(), corners.data(), corners.size() * sizeof(double));
    ax.attr("update_datalim")(xys);
  }
  ax.attr("_request_autoscale_view")();
  py::object container = lazy_import("matplotlib.container")
                             .attr("BarContainer")(patches, py::none(),
                                                   "datavalues"_a = array_of(height),
                                                   "orientation"_a = "vertical", "label"_a = label);
  ax.attr("add_container")(container);
  if (!tick_labels.is_none()) {
    py::object pos = array_of(x);
    ax.attr("xaxis").attr("set_ticks")(pos);
    ax.attr("xaxis").attr("set_ticklabels")(np.attr("broadcast_to")(tick_labels, n));
  }
  return container;
}

}  // namespace orvane::bridge::chart
