// The shared chart layer: thin matplotlib calls with one behaviour everywhere.
#include "bridge/chart.hpp"

#include "bridge/errors.hpp"
#include "bridge/files.hpp"
#include "bridge/libs.hpp"
#include "core/thread_pool.hpp"

namespace orvane::bridge::chart {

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

// savefig(path, **kwargs) through the file writer. matplotlib reads the format
// from the file name and, for a str name without extension, saves in
// rcParams["savefig.format"] under the name with that extension appended; the
// same file and format are worked out here and the format is passed on, so
// the file written under a temporary name is the one matplotlib would write.
void save_through(py::handle savefig, py::handle path, const py::dict& kwargs) {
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
  files::write_file_atomic(where, [&](py::handle target) { savefig(target, **kw); });
}

}  // namespace

void save(py::handle fig, py::handle path, const py::dict& kwargs) {
  add_font_fallback(fig);
  save_through(fig.attr("savefig"), path, kwargs);
}

void save_current(py::handle path, const py::dict& kwargs) {
  save_through(plt().attr("savefig"), path, kwargs);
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
    save(guard.fig(), save_path, save_kwargs);
  if (show_it) show();
  if (order == ShowSave::kShowThenSave && wants_file(save_path))
    save(guard.fig(), save_path, save_kwargs);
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

// Gives one text the fallback family unless it draws from a font file.
void text_fallback(py::handle text) {
  py::object props = text.attr("get_fontproperties")();
  if (!props.attr("get_file")().is_none()) return;
  py::object family = families_with_fallback(props);
  if (!family.is_none()) text.attr("set_fontfamily")(family);
}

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
  // findobj walks every artist; an axis hands out its ticks for the current
  // view (making them), so every tick label present at drawing time is seen.
  for (py::handle text : fig.attr("findobj")(lazy_import("matplotlib.text").attr("Text"))) {
    text_fallback(text);
  }
  // Table cells keep their texts outside the artist tree.
  for (py::handle table : fig.attr("findobj")(lazy_import("matplotlib.table").attr("Table"))) {
    py::dict cells = table.attr("get_celld")();
    for (auto item : cells) text_fallback(item.second.attr("get_text")());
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
