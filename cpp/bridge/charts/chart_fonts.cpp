// The chart figures' Agg canvas: text laid out and drawn with fonts mapped
// into memory.
//
// matplotlib's Agg renderer takes its fonts from font_manager.get_font, whose
// FT2Font objects read their font file through a Python file object: FreeType
// asks for each glyph's outline and hinting tables as it loads the glyph, and
// every ask is a seek and a read on the file, about 40,000 system calls for a
// chart of eighty texts, each measured and drawn. A font built from the same
// bytes in memory answers those asks without a system call and without
// letting the GIL go. So each renderer of a chart's canvas gets a
// _prepare_font of its own (the renderer's method, set on the renderer) that
// takes its fonts from the store below: built as font_manager builds them
// (the same files, faces, fallbacks, Last Resort font and kerning factor),
// each font file mapped into memory.
//
// The fonts are the process' own, shared by every chart: each font file is
// mapped once per process (a map and the descriptor the map keeps), and each
// font is built once per thread, as matplotlib's cache keys its fonts by
// thread. A chart opens no file and makes no map of its own, and nothing of a
// font waits for the cycle collector: a thread's fonts go with the thread (a
// thread-local store), the maps with the process. A forked child keeps the
// maps (read only, the same bytes in the child) and builds its fonts again
// from them: a font the parent's thread had half way through a text is not
// the child's to go on with.
//
// This mirrors matplotlib's own font building, so it is used only where that
// building is the one known here (font_manager._get_font with its 3.11
// signature) and where a text laid out and drawn both ways gives the same
// glyphs, positions, size and bitmap; the check runs once, on the first
// figure. Anything else keeps matplotlib's fonts.
#include "bridge/charts/chart_fonts.hpp"

#include "bridge/charts/chart_text_draw.hpp"

#include "bridge/charts/chart_passes.hpp"
#include "bridge/runtime/gil.hpp"
#include "bridge/runtime/libs.hpp"
#include "core/thread_pool.hpp"

#include <unistd.h>

#include <cstdlib>
#include <string>

namespace orvane::bridge::chart {

using namespace pybind11::literals;

namespace {

// The signature of font_manager._get_font that the store below mirrors.
constexpr const char* kKnownSignature =
    "(font_filepaths, *, _kerning_factor, thread_id, enable_last_resort)";

py::handle font_manager() { return lazy_import("matplotlib.font_manager"); }

// The font files mapped so far, {real path: mmap}, one map per file for the
// life of the process. Kept in a leaked reference: it is never released, so
// nothing of it runs at or after the interpreter's end.
py::dict& mapped_files() {
  static auto* maps = new py::dict();
  return *maps;
}

// A thread's fonts, {(font files, kerning factor, Last Resort switch): FT2Font},
// with the process they were built in: a threading.local, whose store goes
// when its thread ends.
py::object& thread_fonts() {
  static auto* local = new py::object(lazy_import("threading").attr("local")());
  return *local;
}

// The font file as a binary stream read from memory: the file mapped once per
// process, read only (an mmap object reads and seeks without a system call,
// and maps the file without copying it: the chart font's Chinese glyphs are
// 15 MB). Every font built from the file reads the one map: FreeType asks a
// stream for its bytes at an offset each time (a seek and a read under the
// GIL), and matplotlib's FT2Font leaves a stream it did not open itself open
// when it goes. Only a regular file with content is mapped; anything else is
// handed on as its path, and FT2Font opens it as matplotlib does and reports
// what it finds.
py::object font_source(const py::object& path) {
  py::dict& maps = mapped_files();
  py::object known = maps.attr("get")(path);
  if (!known.is_none()) return known;
  py::handle os_path = lazy_import("os.path");
  if (!os_path.attr("isfile")(path).cast<bool>() ||
      os_path.attr("getsize")(path).cast<long long>() <= 0) {
    return path;
  }
  py::object file = lazy_import("io").attr("open")(path, "rb");
  py::object mapped;
  try {
    py::handle mmap = lazy_import("mmap");
    mapped = mmap.attr("mmap")(file.attr("fileno")(), 0, "access"_a = mmap.attr("ACCESS_READ"));
  } catch (core::ForcedUnwind&) {
    throw;  // the thread is being ended: no clean-up that needs the GIL
  } catch (...) {
    file.attr("close")();
    throw;
  }
  file.attr("close")();  // the map keeps the file open for itself
  maps[path] = mapped;
  return mapped;
}

// get_font's font files: ((real path, face index), ...).
py::tuple font_files(py::handle found) {
  py::handle fm = font_manager();
  py::handle font_path = fm.attr("FontPath");
  py::handle realpath = fm.attr("_cached_realpath");
  py::list out;
  auto one = [&](py::handle f) {
    if (py::isinstance(f, font_path)) {
      out.append(py::make_tuple(realpath(f.attr("path")), f.attr("face_index")));
    } else {
      out.append(py::make_tuple(realpath(f), 0));
    }
  };
  if (py::isinstance(found, font_path) || PyUnicode_Check(found.ptr()) ||
      PyBytes_Check(found.ptr()) || has_attr(found, "__fspath__")) {
    one(found);
  } else {
    for (py::handle f : found) one(f);
  }
  return py::tuple(out);
}

// The font font_manager._get_font builds for `files`, each file mapped into
// memory.
py::object build_font(const py::tuple& files, py::handle kerning, bool last_resort) {
  py::handle ft2font = lazy_import("matplotlib.ft2font").attr("FT2Font");
  py::list fallback;
  for (std::size_t i = 1; i < files.size(); ++i) {
    py::tuple f = files[i];
    fallback.append(
        ft2font(font_source(f[0]), "face_index"_a = f[1], "_kerning_factor"_a = kerning));
  }
  py::object last_path = font_manager().attr("_cached_realpath")(
      lazy_import("matplotlib.cbook")
          .attr("_get_data_path")("fonts", "ttf", "LastResortHE-Regular.ttf"));
  long last_index = -1;
  const py::tuple last_entry = py::make_tuple(last_path, 0);
  for (std::size_t i = 0; i < files.size(); ++i) {
    if (py::object(files[i]).equal(last_entry)) {
      last_index = static_cast<long>(i);
      break;
    }
  }
  if (last_index < 0 && last_resort) {
    fallback.append(
        ft2font(font_source(last_path), "_kerning_factor"_a = kerning, "_warn_if_used"_a = true));
    last_index = static_cast<long>(fallback.size());
  }
  py::tuple first = files[0];
  py::object font = ft2font(font_source(first[0]), "face_index"_a = first[1],
                            "_fallback_list"_a = fallback, "_kerning_factor"_a = kerning);
  if (last_index == 0) {
    font.attr("set_charmap")(0);
  } else if (last_index > 0) {
    fallback[static_cast<std::size_t>(last_index - 1)].attr("set_charmap")(0);
  }
  return font;
}

// The calling thread's font for `found` (what the font manager found for a
// text's properties), as get_font hands it out: its transform the identity.
py::object store_font(py::handle found) {
  const long pid = static_cast<long>(::getpid());
  py::object& local = thread_fonts();
  py::object fonts = getattr_or(local, "fonts", py::none());
  // a forked child builds its fonts again (above)
  if (fonts.is_none() || py::int_(local.attr("pid")).cast<long>() != pid) {
    fonts = py::dict();
    local.attr("fonts") = fonts;
    local.attr("pid") = py::int_(pid);
  }
  py::handle rc = lazy_import("matplotlib").attr("rcParams");
  py::object kerning = rc["text.kerning_factor"];
  const bool last_resort = py::bool_(rc["font.enable_last_resort"]);
  py::tuple files = font_files(found);
  py::tuple key = py::make_tuple(files, kerning, last_resort);
  py::object font = fonts.attr("get")(key);
  if (font.is_none()) {
    font = build_font(files, kerning, last_resort);
    fonts[key] = font;
  }
  font.attr("_set_transform")(
      py::make_tuple(py::make_tuple(0x10000, 0), py::make_tuple(0, 0x10000)), py::make_tuple(0, 0));
  return font;
}

// RendererAgg._prepare_font for a renderer at `dpi`, from the store.
py::cpp_function prepare_font(py::object dpi) {
  return py::cpp_function([dpi](py::handle prop) {
    py::object found = font_manager().attr("fontManager").attr("_find_fonts_by_props")(prop);
    py::object font = store_font(found);
    font.attr("clear")();
    font.attr("set_size")(prop.attr("get_size_in_points")(), dpi);
    return font;
  });
}

// A text laid out, measured and drawn by `font` at 10 pt, 100 dpi: what a
// renderer reads of it.
py::list probe(py::handle font) {
  py::handle flag = lazy_import("matplotlib.backends.backend_agg").attr("get_hinting_flag")();
  const char* text = "Ag0%-x.WOE";
  font.attr("clear")();
  font.attr("set_size")(10.0, 100.0);
  py::list out;
  out.append(font.attr("set_text")(text, 0.0, "flags"_a = flag).attr("tolist")());
  out.append(font.attr("get_width_height")());
  out.append(font.attr("get_descent")());
  out.append(font.attr("get_bitmap_offset")());
  font.attr("draw_glyphs_to_bitmap")("antialiased"_a = true);
  out.append(lazy_import("numpy").attr("asarray")(font.attr("get_image")()).attr("tobytes")());
  for (py::handle item : font.attr("_layout")(text, flag)) {
    out.append(py::make_tuple(item.attr("glyph_index"), item.attr("x"), item.attr("y")));
  }
  return out;
}

// Whether the store's fonts are matplotlib's, read from memory.
bool store_matches() {
  try {
    py::handle fm = font_manager();
    if (!has_attr(fm, "FontPath") || !has_attr(fm, "_get_font") ||
        !has_attr(fm.attr("_get_font"), "__wrapped__")) {
      return false;
    }
    py::object signature = lazy_import("inspect").attr("signature")(
        fm.attr("_get_font").attr("__wrapped__"));
    if (!py::str(signature).equal(py::str(kKnownSignature))) return false;
    py::object found =
        fm.attr("fontManager").attr("_find_fonts_by_props")(fm.attr("FontProperties")());
    py::object ours = store_font(found);
    py::object theirs = fm.attr("get_font")(found);
    return probe(ours).equal(probe(theirs));
  } catch (py::error_already_set& e) {
    // an interrupt (Ctrl-C) is no answer: it goes on, and the next figure asks again
    if (!e.matches(PyExc_Exception)) throw;
    return false;
  }
}

// Decided on the first figure that finishes the check: a property of the
// matplotlib loaded. (Set under the GIL; two threads deciding at once decide
// alike.)
bool fonts_from_memory() {
  static int decided = -1;
  if (decided < 0) decided = store_matches() ? 1 : 0;
  return decided == 1;
}

}  // namespace

bool plain_charts() {
  const char* v = std::getenv("ORVANE_PLAIN_CHARTS");
  return v != nullptr && std::string(v) == "1";
}

void agg_canvas(py::handle fig) {
  py::handle agg = lazy_import("matplotlib.backends.backend_agg").attr("FigureCanvasAgg");
  py::object canvas = agg(fig);
  if (plain_charts()) return;
  const bool fonts = fonts_from_memory(), draw = text_draw_matches();
  if (!fonts && !draw) return;
  py::object get_renderer = agg.attr("get_renderer");
  py::object weak_canvas = lazy_import("weakref").attr("ref")(canvas);
  py::object agg_draw_text =
      lazy_import("matplotlib.backends.backend_agg").attr("RendererAgg").attr("draw_text");
  // The canvas' get_renderer (set on the canvas): the renderer FigureCanvasAgg
  // makes, given the process' fonts and the chart layer's draw_text when it is
  // new (a renderer of a class with a draw_text of its own keeps it).
  canvas.attr("get_renderer") = py::cpp_function(
      [get_renderer, weak_canvas, agg_draw_text, fonts, draw](py::args args, py::kwargs kw) {
        py::object self = weak_canvas();
        py::object renderer = get_renderer(self, *args, **kw);
        py::dict own = renderer.attr("__dict__");
        if (fonts && !own.contains("_prepare_font")) {
          renderer.attr("_prepare_font") = prepare_font(renderer.attr("dpi"));
        }
        py::object class_draw_text = py::type::handle_of(renderer).attr("draw_text");
        if (draw && !own.contains("draw_text") && class_draw_text.is(agg_draw_text)) {
          renderer.attr("draw_text") = text_draw_for(renderer);
        }
        return renderer;
      });
}

}  // namespace orvane::bridge::chart
