// Saving and laying out charts: savefig through the atomic file writer, a
// raster save on the Agg canvas without passes the file does not hold, and a
// tight_layout that measures each Axes once.
#include "bridge/charts/chart.hpp"
#include "bridge/charts/chart_inner_texts.hpp"
#include "bridge/charts/chart_passes.hpp"
#include "bridge/charts/chart_png.hpp"
#include "bridge/runtime/package_turn.hpp"
#include "bridge/files/files.hpp"
#include "bridge/runtime/gil.hpp"
#include "bridge/runtime/libs.hpp"
#include "bridge/charts/chart_fonts.hpp"
#include "core/thread_pool.hpp"

#include <optional>
#include <vector>

namespace orvane::bridge::chart {

using namespace pybind11::literals;

namespace {

// rcParams[key] when `value` is None, else `value` (matplotlib's _val_or_rc).
py::object value_or_rc(py::handle value, const char* key) {
  if (!value.is_none()) return py::reinterpret_borrow<py::object>(value);
  return lazy_import("matplotlib").attr("rcParams")[key];
}

py::object kwarg(const py::dict& kw, const char* key) {
  return kw.contains(key) ? py::object(kw[key]) : py::object(py::none());
}

bool text_equals(py::handle v, const char* text) {
  return PyUnicode_Check(v.ptr()) && py::str(v).equal(py::str(text));
}

// A figure at another dpi for the length of a scope, its own dpi put back
// after; nothing changes where `dpi` is None or the figure's dpi already.
class DpiFor {
 public:
  DpiFor(py::handle fig, py::handle dpi) {
    if (dpi.is_none()) return;
    py::object old = fig.attr("dpi");
    if (old.equal(dpi)) return;
    fig.attr("dpi") = dpi;
    fig_ = py::reinterpret_borrow<py::object>(fig);
    old_ = std::move(old);
  }
  DpiFor(const DpiFor&) = delete;
  DpiFor& operator=(const DpiFor&) = delete;
  ~DpiFor() {
    quietly("restoring a chart's dpi", [this] {
      if (fig_) fig_.attr("dpi") = old_;
    });
  }

 private:
  py::object fig_, old_;
};

// The dpi a save writes at: kwargs "dpi", else rcParams["savefig.dpi"], where
// "figure" is the figure's own dpi as it was made.
py::object save_dpi_of(py::handle fig, const py::dict& kw) {
  py::object dpi = value_or_rc(kwarg(kw, "dpi"), "savefig.dpi");
  if (text_equals(dpi, "figure")) dpi = getattr_or(fig, "_original_dpi", fig.attr("dpi"));
  return dpi;
}

// The formats the Agg canvas prints itself, from one render of its own.
bool agg_raster_format(py::handle format) {
  if (!PyUnicode_Check(format.ptr())) return false;
  const std::string f = py::str(format.attr("lower")()).cast<std::string>();
  for (const char* known : {"png", "jpg", "jpeg", "tif", "tiff", "webp", "raw", "rgba"}) {
    if (f == known) return true;
  }
  return false;
}

// Whether a raster save's pixels can be read back as the PNG encoder needs
// them: savefig(format="rgba") has the Agg canvas draw, keep the draw's
// renderer as `renderer` and write that renderer's buffer_rgba(), which must
// be a memoryview of (height, width, 4) bytes. Checked once per process,
// before any chart takes the path, on a renderer of 20 x 10 pixels made for
// the check (no figure drawn): anything else leaves every PNG to savefig.
bool rgba_probe() {
  try {
    py::handle agg = lazy_import("matplotlib.backends.backend_agg");
    if (!has_attr(agg.attr("FigureCanvasAgg"), "print_raw") ||
        !has_attr(agg.attr("RendererAgg"), "buffer_rgba")) {
      return false;
    }
    py::object renderer = agg.attr("RendererAgg")(20, 10, 50);
    py::object view = builtins().attr("memoryview")(renderer.attr("buffer_rgba")());
    const py::object shape = view.attr("shape"), format = view.attr("format");
    return shape.equal(py::make_tuple(10, 20, 4)) && format.equal(py::str("B")) &&
           view.attr("c_contiguous").cast<bool>();
  } catch (py::error_already_set& e) {
    // an interrupt (Ctrl-C) is no answer: it goes on, and the next save asks again
    if (!e.matches(PyExc_Exception)) throw;
    return false;
  }
}

bool rgba_buffer_known() {
  // Set under the GIL; two threads deciding at once decide alike.
  static int decided = -1;
  if (decided < 0) decided = rgba_probe() ? 1 : 0;
  return decided == 1;
}

// For the length of a measuring pass, each of a set of artists answers a
// request for its tight box of one form (the layout's form on an Axes,
// get_tightbbox(renderer, for_layout_only=True); the plain form on an Axis,
// get_tightbbox(renderer)) with the box it measured the first time on that
// renderer: nothing the box depends on moves within the pass. The answer is
// a function set on the artist itself, which shadows the method and is
// taken off again when this goes; an artist that already holds an attribute
// of that name is left alone. Any other request goes to the method.
class BoxesOnce {
 public:
  enum class Form { kLayout, kPlain };
  BoxesOnce(py::iterable artists, Form form) {
    try {
      for (py::handle artist : artists) {
        py::dict own = artist.attr("__dict__");
        if (own.contains("get_tightbbox")) continue;
        py::object method = artist.attr("get_tightbbox");
        auto seen = std::make_shared<Seen>();
        artist.attr("get_tightbbox") = py::cpp_function(
            [method, seen, form](py::args args, py::kwargs kw) -> py::object {
              if (!asked(args, kw, form)) return method(*args, **kw);
              if (seen->box && seen->renderer.is(args[0])) return seen->box;
              py::object box = method(*args, **kw);
              seen->renderer = args[0];
              seen->box = box;
              return box;
            });
        shadowed_.push_back(py::reinterpret_borrow<py::object>(artist));
      }
    } catch (...) {
      take_off();  // no destructor runs for a constructor that throws
      throw;
    }
  }
  BoxesOnce(const BoxesOnce&) = delete;
  BoxesOnce& operator=(const BoxesOnce&) = delete;
  ~BoxesOnce() { take_off(); }

 private:
  struct Seen {
    py::object renderer, box;
  };

  static bool asked(const py::args& args, const py::kwargs& kw, Form form) {
    if (py::len(args) != 1) return false;
    if (form == Form::kPlain) return py::len(kw) == 0;
    return py::len(kw) == 1 && kw.contains("for_layout_only") &&
           py::object(kw["for_layout_only"]).is(py::bool_(true));
  }

  void take_off() {
    for (const py::object& artist : shadowed_) {
      quietly("restoring a chart's get_tightbbox", [&] { py::delattr(artist, "get_tightbbox"); });
    }
    shadowed_.clear();
  }

  std::vector<py::object> shadowed_;
};

// A raster save on the Agg canvas without the passes savefig would make for
// nothing the file holds. matplotlib's print_figure, for bbox_inches "tight"
// or while a layout engine is set (tight_layout leaves a placeholder engine
// behind), draws the whole figure once without rendering before the real draw
// and measures the tight box from that; pyplot.savefig draws the figure again
// after the file is written. Here the tight box is measured once, at the save
// dpi, on the canvas renderer (the renderer tight_layout measured with when
// the dpis agree) and padded as print_figure pads it; savefig then gets that
// box and draws once into the file, with each text measured once: the draw's
// renderer gets the text metrics the box was measured with
// (share_text_metrics). A placeholder engine does nothing when it runs, so it
// is set aside for the save and put back after.
//
// Only where the result is the same: the Agg canvas printing a raster format
// itself at device pixel ratio 1, no layout engine but the placeholder, and
// no extra artists for the box. Anything else is saved by savefig as asked.
class LeanSave {
 public:
  LeanSave(py::handle fig, py::dict& kw) {
    if (!applies(fig, kw)) return;
    measured_.emplace(fig);
    const py::object bbox = value_or_rc(kwarg(kw, "bbox_inches"), "savefig.bbox");
    // A PNG for which the caller names no Pillow options and no metadata is
    // drawn as RGBA pixels and encoded here (chart_png.cpp): the same pixels
    // and chunks, each row filtered one fixed way and compressed at zlib
    // level 1. Pillow's per-row filter search and its default level took a
    // tenth to a third of a chart's save.
    const py::object format = value_or_rc(kwarg(kw, "format"), "savefig.format");
    png_ = PyUnicode_Check(format.ptr()) && text_equals(format.attr("lower")(), "png") &&
           !kw.contains("pil_kwargs") && !kw.contains("metadata") && rgba_buffer_known();
    try {
      if (text_equals(bbox, "tight")) kw["bbox_inches"] = tight_box(fig, kw);
      if (!fig.attr("get_layout_engine")().is_none()) {
        engine_ = fig.attr("get_layout_engine")();
        fig.attr("set_layout_engine")(py::none());
        fig_ = py::reinterpret_borrow<py::object>(fig);
      }
    } catch (...) {
      unshare_text_metrics();  // no destructor runs for a constructor that throws
      unpin_titles();
      throw;
    }
  }
  LeanSave(const LeanSave&) = delete;
  LeanSave& operator=(const LeanSave&) = delete;

  // Whether the file is a PNG this encodes (draw_png).
  bool png() const { return png_; }

  // The PNG savefig(**kw) would write: the figure drawn by savefig as RGBA
  // pixels (the same draw, into memory), then encoded with the chunks
  // matplotlib has Pillow write (its "Software" text, the pixel density).
  py::bytes draw_png(py::handle fig, py::handle savefig, const py::dict& kw) const {
    py::dict raw(kw);
    raw["format"] = "rgba";
    py::object buf = lazy_import("io").attr("BytesIO")();
    savefig(buf, **raw);
    // the pixels of the draw, rows of RGBA: their shape from the renderer's buffer, whose
    // layout rgba_buffer_known has checked
    py::object drawn = fig.attr("canvas").attr("renderer");
    py::tuple shape = builtins().attr("memoryview")(drawn.attr("buffer_rgba")()).attr("shape");
    const long height = shape[0].cast<long>(), width = shape[1].cast<long>();
    py::handle mpl = lazy_import("matplotlib");
    py::dict texts("Software"_a = py::str("Matplotlib version{}, https://matplotlib.org/")
                                      .attr("format")(mpl.attr("__version__")));
    const double dpi = py::float_(save_dpi_of(fig, kw)).cast<double>();
    return png_of(buf.attr("getvalue")(), width, height, dpi, texts);
  }

  ~LeanSave() {
    quietly("restoring a chart's text metrics", [this] { unshare_text_metrics(); });
    quietly("restoring a chart's title placement", [this] { unpin_titles(); });
    quietly("restoring a chart's layout engine", [this] {
      if (fig_) fig_.attr("set_layout_engine")(engine_);
    });
  }

 private:
  static bool applies(py::handle fig, const py::dict& kw) {
    if (kw.contains("backend") || kw.contains("bbox_extra_artists")) return false;
    if (!agg_raster_format(value_or_rc(kwarg(kw, "format"), "savefig.format"))) return false;
    py::object canvas = fig.attr("canvas");
    py::handle agg = lazy_import("matplotlib.backends.backend_agg").attr("FigureCanvasAgg");
    if (!py::isinstance(canvas, agg)) return false;
    if (py::float_(canvas.attr("device_pixel_ratio")).cast<double>() != 1.0) return false;
    py::object engine = fig.attr("get_layout_engine")();
    if (engine.is_none()) return true;
    // set_layout_engine(None) clears the engine only while no rcParams asks
    // for a default one.
    py::handle rc = lazy_import("matplotlib").attr("rcParams");
    if (py::bool_(rc["figure.autolayout"]) || py::bool_(rc["figure.constrained_layout.use"])) {
      return false;
    }
    return py::isinstance(engine,
                          lazy_import("matplotlib.layout_engine").attr("PlaceHolderLayoutEngine"));
  }

  // The box print_figure would cut: the figure's tight box at the save dpi,
  // padded by pad_inches (rcParams "savefig.pad_inches" when None or
  // "layout", as no constrained layout is set).
  py::object tight_box(py::handle fig, const py::dict& kw) {
    py::object pad = kwarg(kw, "pad_inches");
    if (pad.is_none() || text_equals(pad, "layout")) {
      pad = lazy_import("matplotlib").attr("rcParams")["savefig.pad_inches"];
    }
    DpiFor at_save(fig, save_dpi_of(fig, kw));
    py::object renderer = fig.attr("canvas").attr("get_renderer")();
    py::object box;
    {
      // An Axes places its titles above its twins' y axes, measured whole
      // (offset texts included) just as the box measures each Axes' own.
      BoxesOnce once(axes_axes(fig), BoxesOnce::Form::kPlain);
      // Texts inside their plot cannot move the figure's box: they are laid
      // out by the draw alone.
      InnerTextsOut inner(fig);
      box = fig.attr("get_tightbbox")(renderer).attr("padded")(pad, pad);
    }
    pin_titles(fig);
    share_text_metrics(fig, box, renderer);
    return box;
  }

  // Titles placed once. An Axes places its titles on every draw and every
  // measure, above whatever of its own and its twins' decorations rises
  // over the top (a top x axis, the y axes' offset texts), laying out every
  // tick label of its twins' y axes to find out. The tight box has just
  // measured each Axes at the save dpi and in the layout the file is drawn
  // with, and placed its titles there; the draw into the file takes them
  // where they are (the Axes' automatic placement is off for the save and
  // back on after it). Where matplotlib keeps the switch otherwise, the draw
  // places the titles itself, as before.
  void pin_titles(py::handle fig) {
    for (py::handle ax : fig.attr("axes")) {
      py::object autopos = getattr_or(ax, "_autotitlepos", py::none());
      if (!autopos.is(py::bool_(true))) continue;
      // only the Axes the box measured: those it takes in
      if (!ax.attr("get_visible")().cast<bool>() || !ax.attr("get_in_layout")().cast<bool>()) {
        continue;
      }
      ax.attr("_autotitlepos") = false;
      pinned_.push_back(py::reinterpret_borrow<py::object>(ax));
    }
  }

  void unpin_titles() {
    for (const py::object& ax : pinned_) ax.attr("_autotitlepos") = true;
    pinned_.clear();
  }

  // matplotlib's cache of text metrics: a WeakKeyDictionary from renderer to
  // a memoised measuring function (the default argument of
  // matplotlib.text._get_text_metrics_function), or None where matplotlib
  // keeps it otherwise or cuts a figure to its box with another
  // _tight_bbox.adjust_bbox than the one called below.
  static py::object metrics_cache() {
    py::object fn = getattr_or(lazy_import("matplotlib.text"), "_get_text_metrics_function",
                               py::none());
    if (fn.is_none() || !adjust_bbox_known()) return py::none();
    py::object defaults = getattr_or(fn, "__defaults__", py::none());
    if (!py::isinstance<py::tuple>(defaults) || py::len(defaults) != 1) return py::none();
    py::object cache = py::tuple(defaults)[0];
    if (!py::isinstance(cache, lazy_import("weakref").attr("WeakKeyDictionary"))) {
      return py::none();
    }
    return cache;
  }

  // Whether matplotlib._tight_bbox.adjust_bbox takes the renderer (3.11's
  // signature). Decided once per process.
  static bool adjust_bbox_known() {
    static int decided = -1;
    if (decided < 0) {
      py::object fn = getattr_or(lazy_import("matplotlib._tight_bbox"), "adjust_bbox", py::none());
      decided = !fn.is_none() && py::str(lazy_import("inspect").attr("signature")(fn))
                                     .equal(py::str("(fig, bbox_inches, renderer, fixed_dpi=None)"))
                    ? 1
                    : 0;
    }
    return decided == 1;
  }

  // Text measured once per save. The draw into the file asks the canvas for a
  // renderer of the cut figure's size, a new one, and matplotlib keeps text
  // metrics per renderer: every text would be measured a second time there.
  // That renderer is made here, as the draw will ask for it (the figure cut
  // to `box` as print_figure cuts it, then the canvas' own get_renderer, which
  // the draw then finds and reuses), and it gets the metrics of `measured`,
  // the renderer the box was measured on: a text's metrics depend on the dpi
  // alone, the same for both. Called at the save dpi. Where anything differs
  // (another matplotlib), the draw measures its texts itself, as before.
  void share_text_metrics(py::handle fig, py::handle box, const py::object& measured) {
    py::object cache = metrics_cache();
    if (cache.is_none()) return;
    py::object metrics = cache.attr("get")(measured);
    if (metrics.is_none()) return;
    py::object canvas = fig.attr("canvas");
    py::object restore = lazy_import("matplotlib._tight_bbox")
                             .attr("adjust_bbox")(fig, box, py::none(), canvas.attr("fixed_dpi"));
    py::object drawn;
    try {
      drawn = canvas.attr("get_renderer")();
    } catch (...) {
      restore();
      throw;
    }
    restore();
    if (drawn.is(measured) || cache.attr("__contains__")(drawn).cast<bool>()) return;
    cache[drawn] = metrics;
    measured_->share(drawn, measured);
    cache_ = std::move(cache);
    drawn_ = std::move(drawn);
    measured_renderer_ = measured;  // the metrics measure on it: kept until the save ends
  }

  // Takes the borrowed metrics off the draw's renderer, which the canvas keeps
  // after the save and which measures for itself from then on.
  void unshare_text_metrics() {
    if (!drawn_) return;
    cache_.attr("pop")(drawn_, py::none());
    drawn_ = py::object();
    measured_renderer_ = py::object();
  }

  std::optional<MeasuredOnce> measured_;  // first made, last gone
  bool png_ = false;
  py::object fig_;
  py::object engine_;
  py::object cache_, drawn_, measured_renderer_;
  std::vector<py::object> pinned_;
};

// savefig(path, **kwargs) through the file writer. matplotlib reads the format
// from the file name and, for a str name without extension, saves in
// rcParams["savefig.format"] under the name with that extension appended; the
// same file and format are worked out here and the format is passed on, so
// the file written under a temporary name is the one matplotlib would write.
// With `fig`, the save takes the lean path where it applies (LeanSave).
void save_through(py::handle savefig, py::handle path, const py::dict& kwargs,
                  py::handle fig = py::handle()) {
  py::object where = py::reinterpret_borrow<py::object>(path);
  py::dict kw(kwargs);
  const bool has_format = kw.contains("format") && !py::object(kw["format"]).is_none();
  if (files::is_path(path) && !has_format) {
    where = lazy_import("os").attr("fspath")(path);
    py::object format = py::str("");
    const bool text = PyUnicode_Check(where.ptr());
    if (text) {
      py::object ext = lazy_import("os.path").attr("splitext")(where)[py::int_(1)];
      format = ext[py::slice(1, {}, {})];
      // A name of dots before its extension ("....png", a chart of variable
      // "..."): splitext sees no extension there, and matplotlib would write
      // "....png.png". The text after the last dot is the format when the
      // canvas knows it.
      if (py::len(format) == 0) {
        py::object base = lazy_import("os.path").attr("basename")(where);
        py::object last = base.attr("rpartition")(".")[py::int_(2)];
        py::object known = lazy_import("matplotlib.backend_bases")
                               .attr("FigureCanvasBase")
                               .attr("get_supported_filetypes")();
        if (base.attr("__contains__")(".").cast<bool>() &&
            known.attr("__contains__")(last.attr("lower")()).cast<bool>())
          format = last.attr("lower")();
      }
    }
    if (py::len(format) == 0) {
      format = lazy_import("matplotlib").attr("rcParams")["savefig.format"];
      if (text) where = where.attr("rstrip")(".") + py::str(".") + format;
    }
    kw["format"] = format;
  }
  std::optional<LeanSave> lean;
  if (fig && !plain_charts()) lean.emplace(fig, kw);
  if (lean && lean->png()) {
    files::write_file_atomic(where, [&](py::handle target) {
      files::write_bytes(target, lean->draw_png(fig, savefig, kw));
    });
    return;
  }
  files::write_file_atomic(where, [&](py::handle target) { savefig(target, **kw); });
}

}  // namespace

void tight_layout(py::handle fig, const py::dict& kwargs) {
  Turn::require("a chart laid out");
  if (plain_charts()) {
    fig.attr("tight_layout")(**kwargs);
    return;
  }
  const bool two_fits = kwargs.contains("rect") && !py::object(kwargs["rect"]).is_none();
  MeasuredOnce measured(fig);
  InnerTextsOut inner(fig);
  if (!two_fits) {
    fig.attr("tight_layout")(**kwargs);
    return;
  }
  BoxesOnce once(fig.attr("axes"), BoxesOnce::Form::kLayout);
  fig.attr("tight_layout")(**kwargs);
}

void save(py::handle fig, py::handle path, const py::dict& kwargs, Fallback fallback) {
  Turn::require("a chart saved");
  if (fallback == Fallback::kAdd) add_font_fallback(fig);
  save_through(fig.attr("savefig"), path, kwargs, fig);
}

}  // namespace orvane::bridge::chart
