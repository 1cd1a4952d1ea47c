// The shared chart layer: thin matplotlib calls with one behaviour everywhere.
#include "bridge/chart.hpp"

#include "bridge/errors.hpp"
#include "bridge/files.hpp"
#include "bridge/libs.hpp"
#include "core/thread_pool.hpp"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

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

py::handle plt() { return lazy_import("matplotlib.pyplot"); }

FigureGuard::~FigureGuard() {
  if (!fig_ || fig_.is_none()) return;
  // The guard may run while an exception unwinds; the pending Python error
  // lives in that exception object, so calling pyplot here is safe. Any error
  // of close itself is dropped in favour of the one already on its way.
  try {
    plt().attr("close")(fig_);
  } catch (py::error_already_set& e) {
    e.discard_as_unraisable("closing a chart figure");
  } catch (core::ForcedUnwind&) {
    core::stop_thread_for_good();  // an unwind cannot leave a destructor
  } catch (...) {
  }
}

void FigureGuard::reset(py::object fig) {
  if (fig_ && !fig_.is_none()) plt().attr("close")(fig_);
  fig_ = std::move(fig);
}

py::object FigureGuard::release() {
  py::object out = std::move(fig_);
  fig_ = py::object();
  return out;
}

py::object figure(double width, double height, const py::dict& kwargs) {
  return plt().attr("figure")(**merged(kwargs, "figsize", py::make_tuple(width, height)));
}

py::object figure(const py::dict& kwargs) { return plt().attr("figure")(**kwargs); }

Subplots subplots(int nrows, int ncols, double width, double height, const py::dict& kwargs) {
  return subplots(nrows, ncols, merged(kwargs, "figsize", py::make_tuple(width, height)));
}

Subplots subplots(int nrows, int ncols, const py::dict& kwargs) {
  py::tuple res = with_kwargs(plt().attr("subplots"), py::make_tuple(nrows, ncols), kwargs);
  return Subplots{res[0], res[1]};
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

// Runs a step of a destructor; an error there is reported as unraisable and
// does not stop the next step.
template <class Step>
void quietly(const char* what, Step step) {
  try {
    step();
  } catch (py::error_already_set& e) {
    e.discard_as_unraisable(what);
  } catch (core::ForcedUnwind&) {
    core::stop_thread_for_good();  // an unwind cannot leave a destructor
  } catch (...) {
  }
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
    const py::object bbox = value_or_rc(kwarg(kw, "bbox_inches"), "savefig.bbox");
    // A PNG is compressed at zlib level 1 unless the caller says otherwise:
    // the pixels are the same, the encoding takes a fifth to a third less
    // time (it is a tenth to a third of a chart's save), the file is about a
    // tenth larger.
    const py::object format = value_or_rc(kwarg(kw, "format"), "savefig.format");
    if (PyUnicode_Check(format.ptr()) && text_equals(format.attr("lower")(), "png") &&
        !kw.contains("pil_kwargs")) {
      kw["pil_kwargs"] = py::dict("compress_level"_a = 1);
    }
    try {
      if (text_equals(bbox, "tight")) kw["bbox_inches"] = tight_box(fig, kw);
      if (!fig.attr("get_layout_engine")().is_none()) {
        engine_ = fig.attr("get_layout_engine")();
        fig.attr("set_layout_engine")(py::none());
        fig_ = py::reinterpret_borrow<py::object>(fig);
      }
    } catch (...) {
      unshare_text_metrics();  // no destructor runs for a constructor that throws
      throw;
    }
  }
  LeanSave(const LeanSave&) = delete;
  LeanSave& operator=(const LeanSave&) = delete;
  ~LeanSave() {
    quietly("restoring a chart's text metrics", [this] { unshare_text_metrics(); });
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
    py::object dpi = value_or_rc(kwarg(kw, "dpi"), "savefig.dpi");
    if (text_equals(dpi, "figure")) {
      dpi = py::getattr(fig, "_original_dpi", fig.attr("dpi"));
    }
    py::object pad = kwarg(kw, "pad_inches");
    if (pad.is_none() || text_equals(pad, "layout")) {
      pad = lazy_import("matplotlib").attr("rcParams")["savefig.pad_inches"];
    }
    py::object old_dpi = fig.attr("dpi");
    fig.attr("dpi") = dpi;
    py::object box;
    try {
      py::object renderer = fig.attr("canvas").attr("get_renderer")();
      box = fig.attr("get_tightbbox")(renderer).attr("padded")(pad, pad);
      share_text_metrics(fig, box, renderer);
    } catch (...) {
      fig.attr("dpi") = old_dpi;
      throw;
    }
    fig.attr("dpi") = old_dpi;
    return box;
  }

  // matplotlib's cache of text metrics: a WeakKeyDictionary from renderer to
  // a memoised measuring function (the default argument of
  // matplotlib.text._get_text_metrics_function), or None where matplotlib
  // keeps it otherwise.
  static py::object metrics_cache() {
    py::object fn = py::getattr(lazy_import("matplotlib.text"), "_get_text_metrics_function",
                                py::none());
    if (fn.is_none()) return py::none();
    py::object defaults = py::getattr(fn, "__defaults__", py::none());
    if (!py::isinstance<py::tuple>(defaults) || py::len(defaults) != 1) return py::none();
    py::object cache = py::tuple(defaults)[0];
    if (!py::isinstance(cache, lazy_import("weakref").attr("WeakKeyDictionary"))) {
      return py::none();
    }
    return cache;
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
    cache_ = std::move(cache);
    drawn_ = std::move(drawn);
    measured_ = measured;  // the metrics measure on it: kept until the save ends
  }

  // Takes the borrowed metrics off the draw's renderer, which the canvas keeps
  // after the save and which measures for itself from then on.
  void unshare_text_metrics() {
    if (!drawn_) return;
    cache_.attr("pop")(drawn_, py::none());
    drawn_ = py::object();
    measured_ = py::object();
  }

  py::object fig_;
  py::object engine_;
  py::object cache_, drawn_, measured_;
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
  if (fig) lean.emplace(fig, kw);
  files::write_file_atomic(where, [&](py::handle target) { savefig(target, **kw); });
}

// For the length of a tight_layout: each Axes of a figure answers a request
// for its layout box (get_tightbbox(renderer, for_layout_only=True), as the
// layout asks) with the box it measured the first time on that renderer. The
// answer is a function set on the Axes itself, which shadows the method and
// is taken off again when this goes; an Axes that already holds an attribute
// of that name is left alone. Any other request goes to the method.
class LayoutBoxesOnce {
 public:
  explicit LayoutBoxesOnce(py::handle fig) {
    try {
      for (py::handle ax : fig.attr("axes")) {
        py::dict own = ax.attr("__dict__");
        if (own.contains("get_tightbbox")) continue;
        py::object method = ax.attr("get_tightbbox");
        auto seen = std::make_shared<Seen>();
        ax.attr("get_tightbbox") = py::cpp_function(
            [method, seen](py::args args, py::kwargs kw) -> py::object {
              const bool layout = py::len(args) == 1 && py::len(kw) == 1 &&
                                  kw.contains("for_layout_only") &&
                                  py::object(kw["for_layout_only"]).is(py::bool_(true));
              if (!layout) return method(*args, **kw);
              if (seen->box && seen->renderer.is(args[0])) return seen->box;
              py::object box = method(*args, **kw);
              seen->renderer = args[0];
              seen->box = box;
              return box;
            });
        shadowed_.push_back(py::reinterpret_borrow<py::object>(ax));
      }
    } catch (...) {
      take_off();  // no destructor runs for a constructor that throws
      throw;
    }
  }
  LayoutBoxesOnce(const LayoutBoxesOnce&) = delete;
  LayoutBoxesOnce& operator=(const LayoutBoxesOnce&) = delete;
  ~LayoutBoxesOnce() { take_off(); }

 private:
  struct Seen {
    py::object renderer, box;
  };

  void take_off() {
    for (const py::object& ax : shadowed_) {
      quietly("restoring an Axes' get_tightbbox", [&] { py::delattr(ax, "get_tightbbox"); });
    }
    shadowed_.clear();
  }

  std::vector<py::object> shadowed_;
};

}  // namespace

void tight_layout(py::handle fig, const py::dict& kwargs) {
  const bool two_fits = kwargs.contains("rect") && !py::object(kwargs["rect"]).is_none();
  if (!two_fits) {
    fig.attr("tight_layout")(**kwargs);
    return;
  }
  LayoutBoxesOnce once(fig);
  fig.attr("tight_layout")(**kwargs);
}

void save(py::handle fig, py::handle path, const py::dict& kwargs, Fallback fallback) {
  if (fallback == Fallback::kAdd) add_font_fallback(fig);
  save_through(fig.attr("savefig"), path, kwargs, fig);
}

// pyplot.savefig is Figure.savefig on the current figure followed by a draw
// of the whole figure (draw_idle), which the file does not hold: the figure
// is saved as save saves it and stays pyplot's current one.
void save_current(py::handle path, const py::dict& kwargs, Fallback fallback) {
  save(gcf(), path, kwargs, fallback);
}

void show() { plt().attr("show")(); }
void close(py::handle fig) { plt().attr("close")(fig); }
void close_all() { plt().attr("close")("all"); }
py::object gcf() { return plt().attr("gcf")(); }
py::object gca() { return plt().attr("gca")(); }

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
  if (show_it) show();
  // Showing may run the user's callbacks, which may add texts: checked again.
  if (order == ShowSave::kShowThenSave && wants_file(save_path))
    save(guard.fig(), save_path, save_kwargs, show_it ? Fallback::kAdd : Fallback::kGiven);
  close(guard.release());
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
  static PyObject* cached = nullptr;
  if (!cached) cached = font_properties(shipped_font_path()).release().ptr();
  return py::reinterpret_borrow<py::object>(cached);
}

namespace {

constexpr const char* kFallbackFamily = "Orvane KaiTi";

// Adds the shipped font to matplotlib's font manager under kFallbackFamily,
// once per font manager (a rebuilt manager gets it again): the entry addfont
// would make for the file, under a family name of its own, once for each
// weight from 100 to 900. The file has one weight; without an entry of the
// weight a text asks for (bold titles), the font manager would log a warning
// "Failed to find font weight" through the root logger for every such text.
void register_fallback_font() {
  static PyObject* registered_in = nullptr;  // the font manager that holds it
  py::handle fm = lazy_import("matplotlib.font_manager");
  py::object manager = fm.attr("fontManager");
  if (manager.ptr() == registered_in) return;
  const std::string path = shipped_font_path();
  py::list entries = manager.attr("ttflist");
  bool present = false;
  for (py::handle e : entries) {
    if (py::str(e.attr("name")).equal(py::str(kFallbackFamily)) &&
        py::str(e.attr("fname")).equal(py::str(path))) {
      present = true;
      break;
    }
  }
  if (!present) {
    py::object font = lazy_import("matplotlib.ft2font").attr("FT2Font")(path);
    py::object entry = fm.attr("ttfFontProperty")(font);
    py::handle replace = lazy_import("dataclasses").attr("replace");
    for (int weight = 100; weight <= 900; weight += 100) {
      entries.append(replace(entry, py::arg("name") = kFallbackFamily, py::arg("weight") = weight));
    }
  }
  // A reference is kept to the manager registered in, so that its address
  // cannot pass to a new manager that lacks the entries.
  Py_XDECREF(registered_in);
  registered_in = manager.release().ptr();
}

// The families of a font properties object with the fallback family last,
// or None when it ends with it already.
py::object families_with_fallback(py::handle props) {
  py::list family = py::list(props.attr("get_family")());
  const std::size_t n = family.size();
  if (n > 0 && py::str(family[n - 1]).equal(py::str(kFallbackFamily))) return py::none();
  family.append(kFallbackFamily);
  return py::object(std::move(family));
}

// The code points of the font files font properties resolve to: each file's
// read once per process, and within one pass over a figure each distinct
// font properties is resolved once (findfont reads rcParams on every call;
// a figure's texts share a few font properties).
class FontChars {
 public:
  const std::unordered_set<std::uint32_t>& of(py::handle props) {
    // FontProperties hash and compare by value, so equal ones share an entry.
    if (resolved_.contains(props)) {
      return *sets_[resolved_[props].cast<std::size_t>()];
    }
    py::handle fm = lazy_import("matplotlib.font_manager");
    py::object path = fm.attr("findfont")(props);
    const std::string key = py::str(path).cast<std::string>();
    auto it = by_file().find(key);
    if (it == by_file().end()) {
      py::dict charmap = fm.attr("get_font")(path).attr("get_charmap")();
      std::unordered_set<std::uint32_t> chars;
      chars.reserve(py::len(charmap));
      for (auto item : charmap) chars.insert(item.first.cast<std::uint32_t>());
      it = by_file().emplace(key, std::move(chars)).first;
    }
    resolved_[props.attr("copy")()] = py::int_(sets_.size());
    sets_.push_back(&it->second);
    return it->second;
  }

 private:
  static std::unordered_map<std::string, std::unordered_set<std::uint32_t>>& by_file() {
    static auto* files = new std::unordered_map<std::string, std::unordered_set<std::uint32_t>>();
    return *files;
  }
  py::dict resolved_;
  std::vector<const std::unordered_set<std::uint32_t>*> sets_;
};

// Whether `text` draws from a family whose font lacks one of its characters
// (false for a text drawn from a font file: the fallback cannot apply).
bool needs_fallback(py::handle text, FontChars& fonts) {
  py::object props = text.attr("get_fontproperties")();
  if (!props.attr("get_file")().is_none()) return false;
  py::object s = text.attr("get_text")();
  if (!PyUnicode_Check(s.ptr())) s = py::str(s);
  const Py_ssize_t n = PyUnicode_GET_LENGTH(s.ptr());
  if (n == 0) return false;
  const int kind = PyUnicode_KIND(s.ptr());
  const void* data = PyUnicode_DATA(s.ptr());
  const std::unordered_set<std::uint32_t>* chars = nullptr;
  for (Py_ssize_t i = 0; i < n; ++i) {
    const Py_UCS4 c = PyUnicode_READ(kind, data, i);
    if (c == '\n' || c == '\r' || c == '\t') continue;  // laid out, not drawn
    if (!chars) chars = &fonts.of(props);
    if (!chars->contains(c)) return true;
  }
  return false;
}

// Gives one text the fallback family unless it draws from a font file.
void text_fallback(py::handle text) {
  py::object props = text.attr("get_fontproperties")();
  if (!props.attr("get_file")().is_none()) return;
  py::object family = families_with_fallback(props);
  if (!family.is_none()) text.attr("set_fontfamily")(family);
}

// The label texts of every tick an axis holds, major and minor.
std::vector<py::object> tick_label_texts(py::handle axis) {
  std::vector<py::object> out;
  for (const char* which : {"get_major_ticks", "get_minor_ticks"}) {
    for (py::handle tick : axis.attr(which)()) {
      out.push_back(tick.attr("label1"));
      out.push_back(tick.attr("label2"));
    }
  }
  return out;
}

// Whether an axis' tick labels are numbers its font draws whole, known
// without laying the ticks out (which costs as much as drawing them): both
// formatters are matplotlib's own number formatters, whose labels are made of
// digits, signs, a decimal point or comma and "e" (exponents in mathtext come
// from the math fonts), and the labels' font has all of those.
bool numeric_ticks(py::handle axis, const std::vector<py::object>& labels, FontChars& fonts) {
  if (labels.empty()) return true;
  py::handle ticker = lazy_import("matplotlib.ticker");
  for (const char* which : {"get_major_formatter", "get_minor_formatter"}) {
    py::handle type = reinterpret_cast<PyObject*>(Py_TYPE(axis.attr(which)().ptr()));
    bool known = false;
    for (const char* name : {"ScalarFormatter", "LogFormatter", "LogFormatterExponent",
                             "LogFormatterMathtext", "LogFormatterSciNotation", "NullFormatter"}) {
      if (type.is(ticker.attr(name))) known = true;
    }
    if (!known) return false;
  }
  for (const py::object& label : labels) {
    py::object props = label.attr("get_fontproperties")();
    if (!props.attr("get_file")().is_none()) continue;
    const auto& chars = fonts.of(props);
    for (char32_t c : std::u32string(U"0123456789.,+-e\u2212")) {
      if (!chars.contains(static_cast<std::uint32_t>(c))) return false;
    }
  }
  return true;
}

// The artists of a figure the glyph fallback looks at: its axes' axes, its
// texts and its tables, found by one walk down get_children. Parts that are
// not drawn are passed over: a hidden artist with all it holds, and the axes
// of an Axes whose axis is off (a table panel) - asking a hidden axis for its
// children would make ticks for it that nothing draws (a twin's shared axis,
// the panels of a table), one of the larger costs of a walk with findobj.
// Axes.draw leaves out such an axis whole, its label and offset text too.
struct FigureWalk {
  std::vector<py::object> axes, texts, tables;

  void from_figure(py::handle fig) {
    axis_type_ = lazy_import("matplotlib.axis").attr("Axis");
    text_type_ = lazy_import("matplotlib.text").attr("Text");
    table_type_ = lazy_import("matplotlib.table").attr("Table");
    visit(fig, true);
  }

 private:
  static bool truthy(py::handle v) {
    const int r = PyObject_IsTrue(v.ptr());
    if (r < 0) throw py::error_already_set();
    return r == 1;
  }
  static bool is_a(py::handle a, py::handle type) {
    const int r = PyObject_IsInstance(a.ptr(), type.ptr());
    if (r < 0) throw py::error_already_set();
    return r == 1;
  }

  // `drawn`: false for an axis whose Axes has its axis off.
  void visit(py::handle a, bool drawn) {
    if (!truthy(a.attr("get_visible")())) return;
    if (is_a(a, axis_type_)) {
      if (!drawn) return;
      axes.push_back(py::reinterpret_borrow<py::object>(a));
    } else if (is_a(a, text_type_)) {
      texts.push_back(py::reinterpret_borrow<py::object>(a));
    } else if (is_a(a, table_type_)) {
      tables.push_back(py::reinterpret_borrow<py::object>(a));
    }
    const bool axis_on = truthy(py::getattr(a, "axison", py::bool_(true)));
    for (py::handle child : a.attr("get_children")()) visit(child, axis_on);
  }

  py::handle axis_type_, text_type_, table_type_;
};

}  // namespace

std::string fallback_family() {
  register_fallback_font();
  return kFallbackFamily;
}

py::list with_fallback(py::handle family) {
  register_fallback_font();
  py::list out;
  if (PyUnicode_Check(family.ptr())) {
    out.append(family);
  } else {
    for (py::handle f : family) out.append(f);
  }
  out.append(kFallbackFamily);
  return out;
}

py::object default_font(double size) {
  py::object family = lazy_import("matplotlib").attr("rcParams")["font.family"];
  return lazy_import("matplotlib.font_manager")
      .attr("FontProperties")(py::arg("family") = with_fallback(family), py::arg("size") = size);
}

void add_font_fallback(py::handle fig) {
  if (fig.is_none()) return;
  register_fallback_font();
  // One walk over the artists collects the axes' axes, the texts and the
  // tables (FigureWalk).
  FigureWalk walk;
  walk.from_figure(fig);
  std::vector<py::object>&axes = walk.axes, &texts = walk.texts, &tables = walk.tables;
  FontChars fonts;
  // Tick labels first, an axis at a time: asking an axis for its tick labels
  // sets them for the current view (a category axis names its ticks only
  // then), so their texts are known before they are read. The walk above
  // made the ticks of the current view already.
  py::set ticks_seen;
  for (const py::object& axis : axes) {
    std::vector<py::object> labels = tick_label_texts(axis);
    bool needed = false;
    if (numeric_ticks(axis, labels, fonts)) {
      for (const py::object& label : labels) ticks_seen.add(label);
      continue;
    }
    axis.attr("get_ticklabels")("which"_a = "both");
    labels = tick_label_texts(axis);
    for (const py::object& label : labels) {
      ticks_seen.add(label);
      if (!needed && needs_fallback(label, fonts)) needed = true;
    }
    if (needed) {
      for (const py::object& label : labels) text_fallback(label);
    }
  }
  // Every other text on its own.
  for (const py::object& text : texts) {
    if (ticks_seen.contains(text)) continue;
    if (needs_fallback(text, fonts)) text_fallback(text);
  }
  // Table cells keep their texts outside the artist tree.
  for (const py::object& table : tables) {
    py::dict cells = table.attr("get_celld")();
    for (auto item : cells) {
      py::object text = item.second.attr("get_text")();
      if (needs_fallback(text, fonts)) text_fallback(text);
    }
  }
}

std::string safe_file_stem(const std::string& name) {
  std::string out;
  out.reserve(name.size());
  for (char c : name) out += (c == '/' || c == '\\' || c == ':' || c == '\0') ? '_' : c;
  if (out.empty() || out == "." || out == "..") return "_";
  return out;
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

}  // namespace orvane::bridge::chart
