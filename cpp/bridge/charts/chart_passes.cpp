// One pass over a chart measures each axis' ticks and each text's layout once
// (chart_passes.hpp).
#include "bridge/charts/chart_passes.hpp"

#include "bridge/runtime/gil.hpp"
#include "bridge/runtime/libs.hpp"
#include "bridge/charts/chart_text_draw.hpp"
#include "core/thread_pool.hpp"

#include <string>

namespace orvane::bridge::chart {

using namespace pybind11::literals;

py::list axes_axes(py::handle fig) {
  py::list out;
  for (py::handle ax : fig.attr("axes")) {
    py::object map = getattr_or(ax, "_axis_map", py::none());
    if (py::isinstance<py::dict>(map)) {
      for (py::handle axis : py::dict(map).attr("values")()) out.append(axis);
    } else {
      out.append(ax.attr("xaxis"));
      out.append(ax.attr("yaxis"));
    }
  }
  return out;
}

struct MeasuredOnce::State {
  // (artist, attribute) of every function set on an artist
  std::vector<std::pair<py::object, const char*>> shadowed;
  // the renderer whose layouts serve another one (share)
  py::object drawn, measured;
  // matplotlib's own Text._get_layout, which a text class must not override
  py::object text_layout;

  // Sets `fn` as the artist's `name` unless the artist holds that attribute
  // already; false where it is left alone.
  bool shadow(py::handle artist, const char* name, py::cpp_function fn) {
    py::dict own = artist.attr("__dict__");
    if (own.contains(name)) return false;
    py::setattr(artist, name, fn);
    shadowed.emplace_back(py::reinterpret_borrow<py::object>(artist), name);
    return true;
  }

  // The renderer a layout is kept under.
  py::object renderer_key(py::handle renderer) const {
    if (drawn && drawn.is(renderer)) return measured;
    return py::reinterpret_borrow<py::object>(renderer);
  }
};

namespace {

// Everything Text._get_layout reads of the text and its figure, with the
// renderer: equal keys, equal layouts. None for a text laid out where it
// stands (wrapping) or outside a figure.
py::object layout_key(py::handle text, py::handle renderer) {
  if (py::bool_(text.attr("get_wrap")())) return py::none();
  py::object fig = getattr_or(text, "figure", py::none());
  if (fig.is_none()) return py::none();
  py::object props = text.attr("_fontproperties");
  return py::make_tuple(renderer, fig.attr("dpi"), text.attr("_text"), py::hash(props),
                        text.attr("get_usetex")(), text.attr("_linespacing"),
                        text.attr("_multialignment"), text.attr("_horizontalalignment"),
                        text.attr("_verticalalignment"), text.attr("get_rotation")(),
                        text.attr("get_rotation_mode")(), text.attr("_parse_math"));
}

void add_legend_texts(py::list& out, py::handle legend) {
  if (legend.is_none()) return;
  for (py::handle text : legend.attr("get_texts")()) out.append(text);
  out.append(legend.attr("get_title")());
}

// The texts of a figure that a pass lays out, but for tick labels (their
// axis' update hands them over): the figure's own texts and legends, and
// each Axes' texts and annotations, titles, legend, axis labels and offset
// texts, and table cells. Read from where the figure keeps them: a walk of
// the artist tree would make the ticks of every axis, hidden ones too.
py::list texts_of(py::handle fig) {
  py::list out;
  for (py::handle text : fig.attr("texts")) out.append(text);
  for (py::handle legend : fig.attr("legends")) add_legend_texts(out, legend);
  for (py::handle ax : fig.attr("axes")) {
    for (py::handle text : ax.attr("texts")) out.append(text);
    for (const char* title : {"title", "_left_title", "_right_title"}) {
      py::object text = getattr_or(ax, title, py::none());
      if (!text.is_none()) out.append(text);
    }
    add_legend_texts(out, ax.attr("get_legend")());
    for (py::handle table : getattr_or(ax, "tables", py::list())) {
      for (py::handle cell : table.attr("get_celld")().attr("values")()) {
        out.append(cell.attr("get_text")());
      }
    }
  }
  for (py::handle axis : axes_axes(fig)) {
    out.append(axis.attr("label"));
    out.append(axis.attr("offsetText"));
  }
  return out;
}

struct Layout {
  py::object key, value;
};

struct Ticks {
  py::object list;                       // the ticks of the pass
  py::object renderer, bounds, bboxes;  // their labels' boxes, on one renderer
};

}  // namespace

namespace {

using State = MeasuredOnce::State;

// A function set on an artist holds the state that sets it; the state holds
// the artist until the functions are taken off, which ends the cycle.
void remember_layout(const std::shared_ptr<State>& state, py::handle text) {
  py::object own_layout = py::type::of(text).attr("_get_layout");
  if (!own_layout.is(state->text_layout)) return;
  auto kept = std::make_shared<Layout>();
  py::object self = py::reinterpret_borrow<py::object>(text);
  py::object method = state->text_layout;
  state->shadow(text, "_get_layout",
                py::cpp_function([self, method, kept, state](py::handle renderer) {
                  share_text_sizes(renderer);
                  py::object key = layout_key(self, state->renderer_key(renderer));
                  if (key.is_none()) return method(self, renderer);
                  if (kept->key && kept->key.equal(key)) return kept->value;
                  py::object value = method(self, renderer);
                  kept->key = std::move(key);
                  kept->value = value;
                  return value;
                }));
}

void freeze_ticks(const std::shared_ptr<State>& state, py::handle axis) {
  auto ticks = std::make_shared<Ticks>();
  py::object update = axis.attr("_update_ticks");
  py::object boxes = axis.attr("_get_ticklabel_bboxes");
  py::object axes = axis.attr("axes");
  state->shadow(axis, "_update_ticks", py::cpp_function([update, ticks, state]() {
                  if (ticks->list) return ticks->list;
                  ticks->list = update();
                  // tick labels the update made lay themselves out once as well
                  for (py::handle tick : ticks->list) {
                    remember_layout(state, tick.attr("label1"));
                    remember_layout(state, tick.attr("label2"));
                  }
                  return ticks->list;
                }));
  state->shadow(
      axis, "_get_ticklabel_bboxes",
      py::cpp_function([boxes, axes, ticks](py::handle given, py::handle renderer) {
        if (!ticks->list || !given.is(ticks->list)) return boxes(given, renderer);
        py::object bounds = axes.attr("bbox").attr("bounds");
        if (ticks->bboxes && ticks->renderer.is(renderer) && ticks->bounds.equal(bounds)) {
          return ticks->bboxes;
        }
        py::object out = boxes(given, renderer);
        ticks->renderer = py::reinterpret_borrow<py::object>(renderer);
        ticks->bounds = std::move(bounds);
        ticks->bboxes = out;
        return out;
      }));
}

// A table places its cells (widths, font size, position) on every measure
// and draw; placed once in a pass, they stay where they are for the rest of
// it. Cells are placed in the Axes' own coordinates from their texts' sizes
// in pixels: the same while the figure's dpi and the Axes' size in pixels
// are, which a place kept with them tells.
void place_cells_once(const std::shared_ptr<State>& state, py::handle table, py::handle ax) {
  py::object place = table.attr("_update_positions");
  py::object axes = py::reinterpret_borrow<py::object>(ax);
  auto placed = std::make_shared<py::object>();
  state->shadow(table, "_update_positions",
                py::cpp_function([place, axes, placed](py::handle renderer) {
                  py::object box = axes.attr("bbox");
                  py::object key = py::make_tuple(axes.attr("figure").attr("dpi"),
                                                  box.attr("width"), box.attr("height"));
                  if (*placed && placed->equal(key)) return;
                  place(renderer);
                  *placed = std::move(key);
                }));
}

// The number of parameters of `method` where each is a plain positional one
// (positional or keyword, with or without a default), else -1.
long plain_parameters(py::handle method) {
  py::object params =
      lazy_import("inspect").attr("signature")(method).attr("parameters").attr("values")();
  py::handle kinds = lazy_import("inspect").attr("Parameter");
  long n = 0;
  for (py::handle p : params) {
    py::object kind = p.attr("kind");
    if (!kind.is(kinds.attr("POSITIONAL_OR_KEYWORD")) && !kind.is(kinds.attr("POSITIONAL_ONLY"))) {
      return -1;
    }
    ++n;
  }
  return n;
}

// Whether the methods a pass shadows take what the shadows take, self
// included (matplotlib 3.8 to 3.11). Decided once per process; anything else
// leaves every chart's measuring to matplotlib.
bool methods_known() {
  static int known = -1;
  if (known >= 0) return known == 1;
  const struct {
    const char *module, *type, *name;
    long parameters;
  } methods[] = {{"matplotlib.text", "Text", "_get_layout", 2},
                 {"matplotlib.axis", "Axis", "_update_ticks", 1},
                 {"matplotlib.axis", "Axis", "_get_ticklabel_bboxes", 3},
                 {"matplotlib.table", "Table", "_update_positions", 2}};
  bool all = true;
  for (const auto& m : methods) {
    py::handle type = lazy_import(m.module).attr(m.type);
    all = all && has_attr(type, m.name) && plain_parameters(type.attr(m.name)) == m.parameters;
  }
  known = all ? 1 : 0;
  return all;
}

}  // namespace

MeasuredOnce::MeasuredOnce(py::handle fig) : state_(std::make_shared<State>()) {
  if (!methods_known()) return;
  try {
    py::handle text_type = lazy_import("matplotlib.text").attr("Text");
    state_->text_layout = text_type.attr("_get_layout");
    for (py::handle text : texts_of(fig)) remember_layout(state_, text);
    for (py::handle axis : axes_axes(fig)) freeze_ticks(state_, axis);
    for (py::handle ax : fig.attr("axes")) {
      for (py::handle table : getattr_or(ax, "tables", py::list())) {
        place_cells_once(state_, table, ax);
      }
    }
  } catch (...) {
    take_off();  // no destructor runs for a constructor that throws
    throw;
  }
}

MeasuredOnce::~MeasuredOnce() { take_off(); }

void MeasuredOnce::share(py::handle drawn, py::handle measured) {
  state_->drawn = py::reinterpret_borrow<py::object>(drawn);
  state_->measured = py::reinterpret_borrow<py::object>(measured);
}

void MeasuredOnce::take_off() {
  for (auto& [artist, name] : state_->shadowed) {
    quietly("restoring a chart's measuring", [&] { py::delattr(artist, name); });
  }
  state_->shadowed.clear();
  state_->drawn = py::object();
  state_->measured = py::object();
}

}  // namespace orvane::bridge::chart
