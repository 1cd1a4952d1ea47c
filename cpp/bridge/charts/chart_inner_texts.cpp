// Texts left out of a chart's measures where their box is known to lie
// inside the rest of their subplot's box.
//
// tight_layout measures every Axes with all it holds (tick labels, titles,
// and each text and annotation in it) at the figure's dpi, and a save's tight
// box measures it all again at the save's dpi before the draw. Both read only
// unions of boxes. A WOE chart's value labels, a block of three lines over
// each bar, sit inside the plot: their boxes never reach the union's edge,
// yet laying them out was a third of the layout's time and most of the tight
// box's.
//
// A text's box is bounded here without laying it out: each line is no wider
// than the sum of its characters' advances in the text's font (each rounded
// up by a pixel, with room for kerning and for ink beyond the first and last
// advance), and no taller than the font's highest and lowest glyph and its
// line metrics allow per line; the box is placed by the text's horizontal
// alignment and taken as high below its anchor as above. An annotation's
// connecting line runs straight from a point of the text's box to the
// annotated point. Where that bound lies inside the union of the subplot's
// other boxes (each Axes measured in the layout's form, which is never larger
// than the plain form a tight box takes), the text is left out.
#include "bridge/charts/chart_inner_texts.hpp"

#include "bridge/door/args.hpp"
#include "bridge/charts/chart_passes.hpp"
#include "bridge/runtime/libs.hpp"

#include <algorithm>
#include <cmath>
#include <optional>
#include <string>

namespace orvane::bridge::chart {

using namespace pybind11::literals;

namespace {

struct Box {
  double x0, y0, x1, y1;
};

// Whether `a` lies inside `b` (false for a NaN anywhere).
bool inside(const Box& a, const Box& b) {
  return a.x0 >= b.x0 && a.x1 <= b.x1 && a.y0 >= b.y0 && a.y1 <= b.y1;
}

Box box_of(py::handle bbox) {
  py::tuple e = bbox.attr("extents");
  return {e[0].cast<double>(), e[1].cast<double>(), e[2].cast<double>(), e[3].cast<double>()};
}

std::pair<double, double> pixel_point(py::handle xy) {
  return {py::float_(py::object(xy[py::int_(0)])).cast<double>(),
          py::float_(py::object(xy[py::int_(1)])).cast<double>()};
}

// Upper bounds of texts' boxes at one renderer.
class Bounds {
 public:
  explicit Bounds(py::handle renderer)
      : renderer_(py::reinterpret_borrow<py::object>(renderer)),
        flags_(lazy_import("matplotlib.backends.backend_agg").attr("get_hinting_flag")()) {}

  // The bound of `text`'s box (with its connecting line, for an annotation)
  // in display pixels, or nothing where it is not sure.
  std::optional<Box> of(py::handle text, bool annotation) {
    py::object s = text.attr("get_text")();
    if (!PyUnicode_Check(s.ptr())) return std::nullopt;
    const std::string str = s.cast<std::string>();
    if (str.empty()) return std::nullopt;
    for (unsigned char c : str) {
      // printable ASCII: no math ("$"), no character from a fallback font
      if (c != '\n' && (c < 0x20 || c > 0x7e || c == '$')) return std::nullopt;
    }
    if (arg_bool(text.attr("get_usetex")()) || arg_bool(text.attr("get_wrap")()) ||
        arg_bool(text.attr("get_transform_rotates_text")()) ||
        py::float_(text.attr("get_rotation")()).cast<double>() != 0.0) {
      return std::nullopt;
    }
    py::object props = text.attr("get_fontproperties")();
    py::object font = renderer_.attr("_prepare_font")(props);
    const double em = py::float_(
                          renderer_.attr("points_to_pixels")(props.attr("get_size_in_points")()))
                          .cast<double>();
    const double units = py::float_(font.attr("units_per_EM")).cast<double>();
    const double line_height = line_height_of(font) * em;
    if (!(units > 0) || !(em > 0) || !(line_height > 0)) return std::nullopt;

    double width = 0;
    long lines = 0;
    std::size_t start = 0;
    while (start <= str.size()) {
      std::size_t end = str.find('\n', start);
      if (end == std::string::npos) end = str.size();
      double line = 0.5 * em + 2;  // ink beyond the first and last advance
      for (std::size_t i = start; i < end; ++i) {
        const std::optional<double> advance = advance_of(props, font, str[i]);
        if (!advance) return std::nullopt;
        line += *advance + 1 + 0.1 * em;  // rounding, kerning
      }
      width = std::max(width, line);
      ++lines;
      start = end + 1;
    }
    // "normal" spacing sets lines by the font's metrics; a number, by that
    // many times them
    py::object spacing_value = text.attr("get_linespacing")();
    const double spacing = PyUnicode_Check(spacing_value.ptr())
                               ? 1.0
                               : std::max(1.0, py::float_(spacing_value).cast<double>());
    const double height = (static_cast<double>(lines) * spacing + 1) * line_height + 2;

    // the anchor: where the text's transform puts its position
    py::object transform = annotation
                               ? text.attr("_get_xy_transform")(renderer_, text.attr("anncoords"))
                               : text.attr("get_transform")();
    const auto [x,
                y] = pixel_point(transform.attr("transform")(text.attr("get_unitless_position")()));
    const std::string ha = py::str(text.attr("get_horizontalalignment")()).cast<std::string>();
    double left;
    if (ha == "left") {
      left = x;
    } else if (ha == "center") {
      left = x - width / 2;
    } else if (ha == "right") {
      left = x - width;
    } else {
      return std::nullopt;
    }
    Box bound{left, y - height, left + width, y + height};
    if (annotation && !text.attr("arrow_patch").is_none()) {
      if (!straight_line(text)) return std::nullopt;
      const auto [px, py_] = pixel_point(text.attr("_get_position_xy")(renderer_));
      bound = {std::min(bound.x0, px), std::min(bound.y0, py_), std::max(bound.x1, px),
               std::max(bound.y1, py_)};
    }
    return bound;
  }

 private:
  // The height of a line of the font in ems, at least: the highest and the
  // lowest of its glyphs' ink and of its ascent and descent in the "OS/2" and
  // "hhea" tables, and the larger line gap of the two.
  static double line_height_of(py::handle font) {
    const double units = py::float_(font.attr("units_per_EM")).cast<double>();
    py::tuple ink = font.attr("bbox");
    double ascent = ink[3].cast<double>(), descent = -ink[1].cast<double>(), gap = 0;
    const struct {
      const char *table, *ascent, *descent, *gap;
    } tables[] = {{"OS/2", "sTypoAscender", "sTypoDescender", "sTypoLineGap"},
                  {"hhea", "ascent", "descent", "lineGap"}};
    for (const auto& t : tables) {
      py::object values = font.attr("get_sfnt_table")(t.table);
      if (!py::isinstance<py::dict>(values)) continue;
      py::dict table(values);
      if (!table.contains(t.ascent) || !table.contains(t.descent) || !table.contains(t.gap)) {
        continue;
      }
      ascent = std::max(ascent, std::abs(py::float_(values[t.ascent]).cast<double>()));
      descent = std::max(descent, std::abs(py::float_(values[t.descent]).cast<double>()));
      gap = std::max(gap, std::abs(py::float_(values[t.gap]).cast<double>()));
    }
    return (ascent + descent + gap) / units;
  }

  // The advance of `c` in the text's font, in pixels at the renderer's dpi;
  // nothing for a character the font lacks (a fallback font would draw it).
  std::optional<double> advance_of(py::handle props, py::handle font, char c) {
    py::tuple key = py::make_tuple(props, py::int_(static_cast<unsigned char>(c)));
    py::object seen = advances_.attr("get")(key);
    if (seen.is_none()) {
      const int code = static_cast<unsigned char>(c);
      if (font.attr("get_char_index")(code).cast<long>() == 0) {
        seen = py::bool_(false);
      } else {
        py::object glyph = font.attr("load_char")(code, "flags"_a = flags_);
        seen = py::float_(glyph.attr("linearHoriAdvance").cast<double>() / 65536.0);
      }
      advances_[key] = seen;
    }
    if (!py::isinstance<py::float_>(seen)) return std::nullopt;
    return seen.cast<double>();
  }

  // Whether an annotation's connecting line is a straight line without
  // heads: the "-" style along matplotlib's straight connection or the chart
  // layer's box connector. It then runs within the box of its two ends.
  static bool straight_line(py::handle text) {
    py::object props = text.attr("arrowprops");
    if (!py::isinstance<py::dict>(props) || !py::dict(props).contains("arrowstyle")) return false;
    py::object arrow = text.attr("arrow_patch");
    py::handle patches = lazy_import("matplotlib.patches");
    py::object style = arrow.attr("get_arrowstyle")();
    if (!py::type::handle_of(style).is(patches.attr("ArrowStyle").attr("Curve"))) return false;
    py::object connection = arrow.attr("get_connectionstyle")();
    py::object arc3 = patches.attr("ConnectionStyle").attr("Arc3");
    if (py::type::handle_of(connection).is(arc3)) {
      return py::float_(connection.attr("rad")).cast<double>() == 0.0;
    }
    return is_box_connector(connection);
  }

  py::object renderer_, flags_;
  py::dict advances_;
};

// Whether Bounds can read `renderer`, its fonts and the texts as written: an
// Agg renderer whose fonts are FT2Font objects with the metrics read above,
// and texts with every getter read above (get_linespacing is 3.11's). Asked
// before any text is bounded; anything else leaves every text to the
// layout's own measure.
bool bounds_known(py::handle renderer) {
  py::handle agg = lazy_import("matplotlib.backends.backend_agg");
  if (!py::isinstance(renderer, agg.attr("RendererAgg")) || !has_attr(agg, "get_hinting_flag") ||
      !has_attr(renderer, "_prepare_font") || !has_attr(renderer, "points_to_pixels")) {
    return false;
  }
  py::handle text = lazy_import("matplotlib.text").attr("Text");
  for (const char* name : {"get_text", "get_usetex", "get_wrap", "get_transform_rotates_text",
                           "get_rotation", "get_fontproperties", "get_linespacing",
                           "get_unitless_position", "get_horizontalalignment"}) {
    if (!has_attr(text, name)) return false;
  }
  py::handle ft2font = lazy_import("matplotlib.ft2font");
  for (const char* name :
       {"units_per_EM", "bbox", "get_sfnt_table", "get_char_index", "load_char"}) {
    if (!has_attr(ft2font.attr("FT2Font"), name)) return false;
  }
  py::object glyph = getattr_or(ft2font, "Glyph", py::none());
  return !glyph.is_none() && has_attr(glyph, "linearHoriAdvance");
}

// Whether the annotation methods read here are the ones this was written
// against (matplotlib 3.11's, by their signatures). Decided once: a fact of
// the matplotlib loaded.
bool annotation_methods_known() {
  static int known = -1;
  if (known >= 0) return known == 1;
  py::handle annotation = lazy_import("matplotlib.text").attr("Annotation");
  py::handle signature = lazy_import("inspect").attr("signature");
  const struct {
    const char *name, *signature;
  } methods[] = {{"_get_xy_transform", "(self, renderer, coords)"},
                 {"_get_position_xy", "(self, renderer)"},
                 {"_check_xy", "(self, renderer=None)"}};
  bool all = true;
  for (const auto& m : methods) {
    if (!has_attr(annotation, m.name) ||
        !py::str(signature(annotation.attr(m.name))).equal(py::str(m.signature))) {
      all = false;
    }
  }
  known = all ? 1 : 0;
  return all;
}

}  // namespace

InnerTextsOut::InnerTextsOut(py::handle fig) {
  try {
    if (!has_attr(fig, "_get_renderer") ||
        !has_attr(lazy_import("matplotlib.artist"), "_get_tightbbox_for_layout_only")) {
      return;
    }
    py::handle text_mod = lazy_import("matplotlib.text");
    py::handle text_type = text_mod.attr("Text"), annotation_type = text_mod.attr("Annotation");
    if (!annotation_methods_known()) return;
    // The subplots as the layout groups them: Axes in the layout, by their
    // topmost subplot spec.
    py::dict groups;
    for (py::handle ax : fig.attr("axes")) {
      if (!has_attr(ax, "get_subplotspec") || !arg_bool(ax.attr("get_in_layout")())) continue;
      py::object spec = ax.attr("get_subplotspec")();
      if (spec.is_none()) continue;
      spec = spec.attr("get_topmost_subplotspec")();
      if (!groups.contains(spec)) groups[spec] = py::list();
      py::list(groups[spec]).append(ax);
    }
    if (groups.empty()) return;
    py::object renderer = fig.attr("_get_renderer")();
    if (!bounds_known(renderer)) return;
    Bounds bounds(renderer);
    py::handle union_of = lazy_import("matplotlib.transforms").attr("Bbox").attr("union");
    py::handle layout_box = lazy_import("matplotlib.artist").attr("_get_tightbbox_for_layout_only");
    for (auto group : groups) {
      std::vector<std::pair<py::object, bool>> candidates;  // (text, annotation)
      py::list shown;
      for (py::handle ax : group.second) {
        if (!arg_bool(ax.attr("get_visible")())) continue;
        shown.append(ax);
        for (py::handle text : ax.attr("texts")) {
          py::handle type = py::type::handle_of(text);
          const bool annotation = type.is(annotation_type);
          if (!annotation && !type.is(text_type)) continue;
          if (!arg_bool(text.attr("get_visible")()) || !arg_bool(text.attr("get_in_layout")())) {
            continue;
          }
          if (annotation && !arg_bool(text.attr("_check_xy")(renderer))) continue;
          candidates.emplace_back(py::reinterpret_borrow<py::object>(text), annotation);
        }
      }
      if (candidates.empty() || shown.empty()) continue;
      auto measured = [&](const py::object& text) {  // back in the layout's measure
        text.attr("set_in_layout")(true);
        out_.erase(std::find_if(out_.begin(), out_.end(),
                                [&](const py::object& o) { return o.is(text); }));
      };
      for (auto& [text, annotation] : candidates) {
        text.attr("set_in_layout")(false);
        out_.push_back(text);
      }
      py::list boxes;
      for (py::handle ax : shown) {
        py::object box = layout_box(ax, renderer);
        if (!box.is_none()) boxes.append(box);
      }
      std::optional<Box> rest;
      if (!boxes.empty()) rest = box_of(union_of(boxes));
      for (auto& [text, annotation] : candidates) {
        std::optional<Box> bound;
        if (rest) bound = bounds.of(text, annotation);
        if (bound && inside(*bound, *rest)) continue;
        measured(text);
      }
    }
  } catch (...) {
    put_back();  // no destructor runs for a constructor that throws
    throw;
  }
}

InnerTextsOut::~InnerTextsOut() { put_back(); }

void InnerTextsOut::put_back() {
  for (const py::object& text : out_) {
    quietly("restoring a chart text's layout", [&] { text.attr("set_in_layout")(true); });
  }
  out_.clear();
}

}  // namespace orvane::bridge::chart
