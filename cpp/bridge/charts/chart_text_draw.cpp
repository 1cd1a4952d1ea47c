// A chart renderer's draw_text, the Agg renderer's own done with less work
// per glyph.
//
// matplotlib's RendererAgg.draw_text lays a text out with the renderer's
// font and hands each glyph to _draw_text_glyphs_and_boxes, which, for every
// glyph, builds the text's rotation matrix again with numpy (an array, a
// product, a rounding), sets the glyph's font size and transform, renders
// the glyph and blends its bitmap into the canvas. The matrix is the same for
// every glyph of a text: here it is built once per text, with the same numpy
// expression, and each glyph then gets the same calls with the same values
// (its position in 1/64 pixel, rounded half to even as Python's round does).
// A chart draws about eight hundred glyphs; the numpy work was a fifth of the
// time its texts take to draw. The method also gives the glyph's font the
// text's size before every glyph, which makes a hinted TrueType font run its
// size program again each time; here a font gets it once per text where its
// glyphs are shown to render the same that way (sized_once_alike).
//
// Used only where it draws what the renderer's method draws: the methods
// have the signatures of the release this mirrors (3.11), and a probe text,
// upright, rotated and without antialiasing, drawn both ways once per
// process gives the same pixels. Math and TeX texts go to the method.
#include "bridge/charts/chart_text_draw.hpp"

#include "bridge/door/args.hpp"
#include "bridge/charts/chart_passes.hpp"
#include "bridge/runtime/libs.hpp"
#include "bridge/runtime/text.hpp"

#include <cmath>
#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace orvane::bridge::chart {

using namespace pybind11::literals;

namespace {

// float(v)
double as_double(py::handle v) {
  const double d = PyFloat_AsDouble(v.ptr());
  if (d == -1.0 && PyErr_Occurred()) throw py::error_already_set();
  return d;
}

py::handle backend_agg() { return lazy_import("matplotlib.backends.backend_agg"); }

// round(v) of a Python float: to the nearest integer, halves to even (the
// default rounding mode).
py::int_ round_half_even(double v) {
  return py::reinterpret_steal<py::int_>(PyLong_FromDouble(std::nearbyint(v)));
}

// One glyph's position in 1/64 pixel, as _draw_text_glyphs_and_boxes works it
// out: each product and sum rounded on its own, in Python's order (volatile:
// no fused multiply-add).
py::list glyph_delta(double x, double y, double height, double dx, double dy, double cos,
                     double sin) {
  volatile double dx_cos = dx * cos, dy_sin = dy * sin, dx_sin = dx * sin, dy_cos = dy * cos;
  volatile double across = x + dx_cos;
  across = across - dy_sin;
  volatile double up = height - y;
  up = up + dx_sin;
  up = up + dy_cos;
  py::list delta(2);
  delta[0] = round_half_even(64.0 * across);
  delta[1] = round_half_even(64.0 * up);
  return delta;
}

// The glyphs of printable ASCII that `ft` has, rendered one after another at
// `size` points and `dpi`, the size set before each glyph (`each`) or once
// before the first; `reverse` renders them in the opposite order. Each
// glyph's bitmap bytes, left and top, in the order of the characters.
py::list probe_glyphs(py::handle ft, py::handle flags, double size, double dpi, bool each,
                      bool reverse) {
  std::vector<long> glyphs;
  for (long c = 0x21; c < 0x7f; ++c) {
    const long index = ft.attr("get_char_index")(c).cast<long>();
    if (index != 0) glyphs.push_back(index);
  }
  py::object matrix = lazy_import("numpy").attr("array")(
      py::make_tuple(py::make_tuple(0x10000, 0), py::make_tuple(0, 0x10000)));
  py::object normal = lazy_import("matplotlib.ft2font").attr("RenderMode").attr("NORMAL");
  const long n = static_cast<long>(glyphs.size());
  py::list out(n);
  if (!each) ft.attr("set_size")(size, dpi);
  for (long k = 0; k < n; ++k) {
    const long i = reverse ? n - 1 - k : k;
    if (each) ft.attr("set_size")(size, dpi);
    py::list delta(2);
    delta[0] = py::int_(640 * i + 13);
    delta[1] = py::int_(3200 + 29 * (i % 7));
    ft.attr("_set_transform")(matrix, delta);
    py::object bitmap = ft.attr("_render_glyph")(glyphs[static_cast<std::size_t>(i)], flags,
                                                 normal);
    out[static_cast<std::size_t>(i)] = py::make_tuple(bitmap.attr("buffer").attr("tobytes")(),
                                                      bitmap.attr("left"), bitmap.attr("top"));
  }
  return out;
}

// Whether the glyphs of `ft` render the same when the font is given a text's
// size once for the text as when it is given it again before every glyph,
// as the Agg renderer does. Setting a size makes a hinted TrueType font run
// its size program again before the next glyph, which took about two thirds
// of each glyph's rendering; the glyphs come out the same unless a glyph's own
// hinting program leaves values behind for the glyphs after it. Decided per
// font, once per process, from its printable ASCII rendered both ways at
// two sizes, forwards and backwards; a font that differs, or that cannot be
// probed, gets its size before every glyph.
bool sized_once_alike(py::handle ft, py::handle flags) {
  // The font by its data, not its file (a font read from memory has none):
  // its names, face, glyph count and "head" table (revision, checksum,
  // dates), with the hinting asked for.
  static auto* decided = new py::dict();  // under the GIL, lives with the process
  py::object head = ft.attr("get_sfnt_table")("head");
  py::object key = py::make_tuple(
      ft.attr("postscript_name"), ft.attr("family_name"), ft.attr("style_name"),
      ft.attr("face_index"), ft.attr("num_glyphs"),
      head.is_none() ? py::object(py::none()) : py::tuple(py::dict(head).attr("items")()), flags);
  PyObject* seen = PyDict_GetItemWithError(decided->ptr(), key.ptr());
  if (seen) return seen == Py_True;
  if (PyErr_Occurred()) throw py::error_already_set();
  bool alike = true;
  try {
    for (const auto& [size, dpi] : {std::pair{7.0, 150.0}, std::pair{10.0, 100.0}}) {
      for (bool reverse : {false, true}) {
        alike = alike && probe_glyphs(ft, flags, size, dpi, true, reverse)
                             .equal(probe_glyphs(ft, flags, size, dpi, false, reverse));
      }
    }
  } catch (py::error_already_set& e) {
    // an interrupt (Ctrl-C) is no answer: it goes on, and the next text asks again
    if (!e.matches(PyExc_Exception)) throw;
    alike = false;
  }
  (*decided)[key] = py::bool_(alike);
  return alike;
}

// The glyphs laid out for a text kept for the process, {key: ((glyph index,
// x, y), ...)}; emptied when it grows past kMaxLayouts.
constexpr std::size_t kMaxLayouts = 20000;
py::dict& kept_layouts() {
  static auto* layouts = new py::dict();  // lives with the process
  return *layouts;
}

// `font`'s layout of `s` (font._layout), as a list of (font, glyph index, x,
// y) for each glyph. A text whose glyphs all come from `font` itself (no
// fallback font) keeps its layout for the process under all that it is made
// of: the text, the font files its properties find (the font and its
// fallbacks), the size in points, the dpi, the hinting, the text's font
// features and language and the kerning factor; the next text with the same
// key (a tick label, axis label or legend text every chart of a kind draws)
// takes the kept glyphs with the font it is drawn with.
py::list laid_out(py::handle font, py::handle s, py::handle prop, py::handle dpi, py::handle flags,
                  py::handle features, py::handle language) {
  py::object key = py::none();
  if (PyUnicode_CheckExact(s.ptr())) {
    py::handle rc = lazy_import("matplotlib").attr("rcParams");
    py::object files = lazy_import("matplotlib.font_manager")
                           .attr("fontManager")
                           .attr("_find_fonts_by_props")(prop);
    key = py::make_tuple(s, py::tuple(files), prop.attr("get_size_in_points")(), dpi, flags,
                         features, language, rc["text.kerning_factor"],
                         rc.attr("get")("font.enable_last_resort"));
    if (PyObject_Hash(key.ptr()) == -1) {
      // unhashable features: laid out each time (any other error goes on)
      if (!PyErr_ExceptionMatches(PyExc_TypeError)) throw py::error_already_set();
      PyErr_Clear();
      key = py::none();
    }
  }
  py::dict& layouts = kept_layouts();
  py::list out;
  if (!key.is_none()) {
    PyObject* seen = PyDict_GetItemWithError(layouts.ptr(), key.ptr());
    if (PyErr_Occurred()) throw py::error_already_set();
    if (seen) {
      for (py::handle g : py::reinterpret_borrow<py::tuple>(seen)) {
        out.append(py::make_tuple(font, g[py::int_(0)], g[py::int_(1)], g[py::int_(2)]));
      }
      return out;
    }
  }
  py::object items = font.attr("_layout")(s, "flags"_a = flags, "features"_a = features,
                                          "language"_a = language);
  py::list glyphs;
  bool own = true;
  for (py::handle item : items) {
    py::object ft = item.attr("ft_object");
    own = own && ft.is(font);
    py::object index = item.attr("glyph_index"), x = item.attr("x"), y = item.attr("y");
    out.append(py::make_tuple(ft, index, x, y));
    glyphs.append(py::make_tuple(index, x, y));
  }
  if (own && !key.is_none()) {
    if (layouts.size() >= kMaxLayouts) layouts.clear();
    layouts[key] = py::tuple(glyphs);
  }
  return out;
}

py::object draw_plain_text(py::handle self, py::handle gc, py::handle x, py::handle y, py::handle s,
                           py::handle prop, py::handle angle, py::handle mtext) {
  py::handle agg = backend_agg();
  py::object font = self.attr("_prepare_font")(prop);
  py::object flags = agg.attr("get_hinting_flag")();
  py::object features = py::none(), language = py::none();
  if (!mtext.is_none()) {
    features = mtext.attr("get_fontfeatures")();
    language = mtext.attr("get_language")();
  }
  py::list items = laid_out(font, s, prop, self.attr("dpi"), flags, features, language);
  py::object size = prop.attr("get_size_in_points")();

  // The text's rotation, as the method builds it for each glyph (extend 1,
  // slant 0 for a plain text).
  py::handle math = lazy_import("math");
  py::object radians = math.attr("radians")(angle);
  py::object cos = math.attr("cos")(radians), sin = math.attr("sin")(radians);
  py::list rows;
  rows.append(py::make_tuple(cos, -as_double(sin)));
  rows.append(py::make_tuple(sin, cos));
  py::object matrix = lazy_import("numpy").attr("array")(rows).attr("__rmul__")(0x10000);
  matrix = matrix.attr("__matmul__")(py::make_tuple(py::make_tuple(1, 0), py::make_tuple(0, 1)));
  matrix = matrix.attr("round")().attr("astype")(py::module_::import("builtins").attr("int"));

  const bool antialiased = arg_bool(gc.attr("get_antialiased")());
  py::object mode =
      lazy_import("matplotlib.ft2font").attr("RenderMode").attr(antialiased ? "NORMAL" : "MONO");
  py::object dpi = self.attr("dpi");
  py::object height_value = self.attr("height");
  const double height = as_double(height_value);
  const long long height_px = py::int_(height_value).cast<long long>();
  const double xd = as_double(x), yd = as_double(y);
  const double cosd = as_double(cos), sind = as_double(sin);
  py::object blend = self.attr("_renderer").attr("draw_text_image");

  const py::str set_size("set_size"), set_transform("_set_transform"),
      render_glyph("_render_glyph");
  // fonts given the text's size for this text, where once is enough (sized_once_alike)
  std::vector<py::object> sized;
  for (py::handle item : items) {
    // A signal's handler (Ctrl-C's KeyboardInterrupt) runs here, between two
    // glyphs, where it ends the draw as itself. The loop runs no Python code of
    // its own: left pending, the handler would run in the next Python code,
    // which is the clip box's __array__ as draw_text_image reads the gc, and
    // the renderer reports any error there as its own ValueError ("Invalid
    // bounding box"). Only the main thread runs handlers; elsewhere this
    // returns at once.
    if (PyErr_CheckSignals() != 0) throw py::error_already_set();
    py::object ft = item[py::int_(0)];
    const double dx = as_double(item[py::int_(2)]);
    const double dy = as_double(item[py::int_(3)]);
    bool again = true;
    for (const py::object& f : sized) again = again && !f.is(ft);
    if (again) {
      const bool once = sized_once_alike(ft, flags);  // (decided before the size is set)
      ft.attr(set_size)(size, dpi);
      if (once) sized.push_back(ft);
    }
    ft.attr(set_transform)(matrix, glyph_delta(xd, yd, height, dx, dy, cosd, sind));
    py::object bitmap = ft.attr(render_glyph)(item[py::int_(1)], flags, mode);
    py::object buffer = bitmap.attr("buffer");
    if (!antialiased) buffer = buffer.attr("__imul__")(0xff);
    const long long rows_px = py::int_(buffer.attr("shape")[py::int_(0)]).cast<long long>();
    const long long top = py::int_(bitmap.attr("top")).cast<long long>();
    blend(buffer, bitmap.attr("left"), height_px - top + rows_px, 0, gc);
  }
  return py::none();
}

// The pixels of a probe drawn by `draw` (renderer, gc, x, y, s, prop, angle)
// on a renderer of its own.
py::bytes probe_pixels(
    const std::function<void(py::handle, py::handle, double, double, py::handle, double)>& draw,
    py::handle renderer) {
  py::handle fm = lazy_import("matplotlib.font_manager");
  py::object gc = renderer.attr("new_gc")();
  py::object small = fm.attr("FontProperties")("size"_a = 9.0);
  py::object large = fm.attr("FontProperties")("size"_a = 13.5, "weight"_a = "bold");
  draw(renderer, gc, 12.3, 40.7, small, 0.0);
  draw(renderer, gc, 30.55, 150.2, large, 30.0);
  draw(renderer, gc, 170.0, 160.9, small, 90.0);
  gc.attr("set_antialiased")(false);
  draw(renderer, gc, 8.6, 90.45, large, 0.0);
  gc.attr("restore")();
  return lazy_import("numpy").attr("asarray")(renderer.attr("buffer_rgba")()).attr("tobytes")();
}

bool draws_alike() {
  try {
    py::handle agg = backend_agg();
    py::object renderer_type = agg.attr("RendererAgg");
    // the method this mirrors, by its signatures (3.11's), then by its pixels
    if (!has_attr(renderer_type, "_draw_text_glyphs_and_boxes")) return false;
    py::handle signature = lazy_import("inspect").attr("signature");
    if (!py::str(signature(renderer_type.attr("draw_text")))
             .equal(py::str("(self, gc, x, y, s, prop, angle, ismath=False, mtext=None)")) ||
        !py::str(signature(renderer_type.attr("_draw_text_glyphs_and_boxes")))
             .equal(py::str("(self, gc, x, y, angle, glyphs, boxes)"))) {
      return false;
    }
    const py::str text("Ag0%-x.WOE (1.5, 2]");
    py::object theirs = renderer_type(200, 200, 100);
    py::bytes expected = probe_pixels(
        [&](py::handle r, py::handle gc, double x, double y, py::handle prop, double angle) {
          r.attr("draw_text")(gc, x, y, text, prop, angle);
        },
        theirs);
    py::object ours = renderer_type(200, 200, 100);
    py::bytes got = probe_pixels(
        [&](py::handle r, py::handle gc, double x, double y, py::handle prop, double angle) {
          draw_plain_text(r, gc, py::float_(x), py::float_(y), text, prop, py::float_(angle),
                          py::none());
        },
        ours);
    return got.equal(expected);
  } catch (py::error_already_set& e) {
    // an interrupt (Ctrl-C) is no answer: it goes on, and the next figure asks again
    if (!e.matches(PyExc_Exception)) throw;
    return false;
  }
}

}  // namespace

namespace {

// Whether this matplotlib measures a plain text on the Agg renderer from what
// share_text_sizes keys its sizes on: the method and the helpers it is made
// of, by their names and signatures. Decided once.
bool measure_matches() {
  static int decided = -1;  // set under the GIL
  if (decided >= 0) return decided == 1;
  bool ok = false;
  try {
    py::handle agg = backend_agg();
    py::object renderer_type = agg.attr("RendererAgg");
    py::handle signature = lazy_import("inspect").attr("signature");
    py::handle fm = lazy_import("matplotlib.font_manager");
    ok =
        has_attr(renderer_type, "_prepare_font") && has_attr(agg, "get_hinting_flag") &&
        has_attr(fm.attr("fontManager"), "_find_fonts_by_props") &&
        py::str(signature(renderer_type.attr("get_text_width_height_descent")))
            .equal(py::str("(self, s, prop, ismath)")) &&
        py::str(signature(renderer_type.attr("_prepare_font"))).equal(py::str("(self, font_prop)"));
  } catch (py::error_already_set& e) {
    if (!e.matches(PyExc_Exception)) throw;  // an interrupt is no answer
    ok = false;
  }
  decided = ok ? 1 : 0;
  return ok;
}

// The sizes kept, {key: (width, height, descent)}; emptied when it grows past
// kMaxSizes (a chart has a few hundred texts).
constexpr std::size_t kMaxSizes = 20000;
py::dict& kept_sizes() {
  static auto* sizes = new py::dict();  // lives with the process
  return *sizes;
}

}  // namespace

void share_text_sizes(py::handle renderer) {
  py::object own = getattr_or(renderer, "__dict__", py::none());
  if (!py::isinstance<py::dict>(own) || py::dict(own).contains("get_text_width_height_descent") ||
      !measure_matches()) {
    return;  // a renderer without attributes of its own, or one that measures its own way
  }
  py::object method = backend_agg().attr("RendererAgg").attr("get_text_width_height_descent");
  py::object class_method = py::type::handle_of(renderer).attr("get_text_width_height_descent");
  if (!class_method.is(method)) return;
  py::object weak = lazy_import("weakref").attr("ref")(renderer);
  renderer.attr("get_text_width_height_descent") = py::cpp_function(
      [weak, method](py::handle s, py::handle prop, py::handle ismath) -> py::object {
        py::object self = weak();
        if (!ismath.is(py::bool_(false)) || !PyUnicode_CheckExact(s.ptr())) {
          return method(self, s, prop, ismath);
        }
        py::handle rc = lazy_import("matplotlib").attr("rcParams");
        py::object files = lazy_import("matplotlib.font_manager")
                               .attr("fontManager")
                               .attr("_find_fonts_by_props")(prop);
        py::object key = py::make_tuple(s, py::tuple(files), prop.attr("get_size_in_points")(),
                                        self.attr("dpi"), backend_agg().attr("get_hinting_flag")(),
                                        rc["text.kerning_factor"],
                                        rc.attr("get")("font.enable_last_resort"));
        py::dict& sizes = kept_sizes();
        PyObject* seen = PyDict_GetItemWithError(sizes.ptr(), key.ptr());
        if (seen) return py::reinterpret_borrow<py::object>(seen);
        if (PyErr_Occurred()) throw py::error_already_set();
        py::object size = method(self, s, prop, ismath);
        if (sizes.size() >= kMaxSizes) sizes.clear();
        sizes[key] = size;
        return size;
      },
      py::arg("s"), py::arg("prop"), py::arg("ismath"));
}

bool text_draw_matches() {
  // Set under the GIL; two threads deciding at once decide alike.
  static int decided = -1;
  if (decided < 0) decided = draws_alike() ? 1 : 0;
  return decided == 1;
}

py::cpp_function text_draw_for(py::handle renderer) {
  py::object weak = lazy_import("weakref").attr("ref")(renderer);
  return py::cpp_function(
      [weak](py::handle gc, py::handle x, py::handle y, py::handle s, py::handle prop,
             py::handle angle, py::handle ismath, py::handle mtext) -> py::object {
        py::object self = weak();
        if (arg_bool(ismath)) {
          return backend_agg()
              .attr("RendererAgg")
              .attr("draw_text")(self, gc, x, y, s, prop, angle, ismath, "mtext"_a = mtext);
        }
        return draw_plain_text(self, gc, x, y, s, prop, angle, mtext);
      },
      py::arg("gc"), py::arg("x"), py::arg("y"), py::arg("s"), py::arg("prop"), py::arg("angle"),
      py::arg("ismath") = false, py::arg("mtext") = py::none());
}

}  // namespace orvane::bridge::chart
