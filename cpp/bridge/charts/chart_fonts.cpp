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
// takes its fonts from the canvas' store: built as font_manager builds them
// (the same files, faces, fallbacks, Last Resort font and kerning factor),
// each font file mapped into memory. The store keys its fonts by thread, as
// matplotlib's cache does, and starts again in a forked child.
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

#include <pythread.h>
#include <unistd.h>

#include <memory>
#include <string>

namespace orvane::bridge::chart {

using namespace pybind11::literals;

namespace {

// The signature of font_manager._get_font that the store below mirrors.
constexpr const char* kKnownSignature =
    "(font_filepaths, *, _kerning_factor, thread_id, enable_last_resort)";

py::handle font_manager() { return lazy_import("matplotlib.font_manager"); }

// A canvas' fonts: one FT2Font per (font files, kerning factor, Last Resort
// switch, thread), made in process `pid`.
struct FontStore {
  long pid = static_cast<long>(::getpid());
  py::dict fonts;
};

// The font file mapped into memory, read only, as a binary stream (an mmap
// object reads and seeks without a system call, and maps the file without
// copying it: the chart font's Chinese glyphs are 15 MB). Only a regular file
// with content is mapped; anything else is handed on as its path, and
// FT2Font opens it as matplotlib does and reports what it finds.
py::object font_source(const py::object& path) {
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

// The store's font for `found` (what the font manager found for a text's
// properties), as get_font hands it out: its transform the identity.
py::object store_font(FontStore& store, py::handle found) {
  const long pid = static_cast<long>(::getpid());
  if (store.pid != pid) {  // a forked child: fonts are not shared across a fork
    store.fonts = py::dict();
    store.pid = pid;
  }
  py::handle rc = lazy_import("matplotlib").attr("rcParams");
  py::object kerning = rc["text.kerning_factor"];
  const bool last_resort = py::bool_(rc["font.enable_last_resort"]);
  py::tuple files = font_files(found);
  py::tuple key = py::make_tuple(files, kerning, last_resort,
                                 static_cast<unsigned long long>(PyThread_get_thread_ident()));
  py::object font = store.fonts.attr("get")(key);
  if (font.is_none()) {
    font = build_font(files, kerning, last_resort);
    store.fonts[key] = font;
  }
  font.attr("_set_transform")(
      py::make_tuple(py::make_tuple(0x10000, 0), py::make_tuple(0, 0x10000)), py::make_tuple(0, 0));
  return font;
}

// RendererAgg._prepare_font for a renderer at `dpi`, from the store.
py::cpp_function prepare_font(std::shared_ptr<FontStore> store, py::object dpi) {
  return py::cpp_function([store, dpi](py::handle prop) {
    py::object found = font_manager().attr("fontManager").attr("_find_fonts_by_props")(prop);
    py::object font = store_font(*store, found);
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
    FontStore store;
    py::object ours = store_font(store, found);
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

void agg_canvas(py::handle fig) {
  py::handle agg = lazy_import("matplotlib.backends.backend_agg").attr("FigureCanvasAgg");
  py::object canvas = agg(fig);
  const bool fonts = fonts_from_memory(), draw = text_draw_matches();
  if (!fonts && !draw) return;
  auto store = std::make_shared<FontStore>();
  py::object get_renderer = agg.attr("get_renderer");
  py::object weak_canvas = lazy_import("weakref").attr("ref")(canvas);
  py::object agg_draw_text =
      lazy_import("matplotlib.backends.backend_agg").attr("RendererAgg").attr("draw_text");
  // The canvas' get_renderer (set on the canvas): the renderer FigureCanvasAgg
  // makes, given the store's fonts and the chart layer's draw_text when it is
  // new (a renderer of a class with a draw_text of its own keeps it).
  canvas.attr("get_renderer") = py::cpp_function(
      [store, get_renderer, weak_canvas, agg_draw_text, fonts, draw](py::args args, py::kwargs kw) {
        py::object self = weak_canvas();
        py::object renderer = get_renderer(self, *args, **kw);
        py::dict own = renderer.attr("__dict__");
        if (fonts && !own.contains("_prepare_font")) {
          renderer.attr("_prepare_font") = prepare_font(store, renderer.attr("dpi"));
        }
        py::object class_draw_text = py::type::handle_of(renderer).attr("draw_text");
        if (draw && !own.contains("draw_text") && class_draw_text.is(agg_draw_text)) {
          renderer.attr("draw_text") = text_draw_for(renderer);
        }
        return renderer;
      });
}

}  // namespace orvane::bridge::chart
