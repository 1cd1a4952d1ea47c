// The glyph fallback of chart texts: the shipped font registered under a
// family of its own and appended to the families of texts whose font lacks
// one of their characters.
#include "bridge/charts/chart.hpp"
#include "bridge/door/args.hpp"
#include "bridge/charts/chart_passes.hpp"
#include "bridge/runtime/libs.hpp"

#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

namespace orvane::bridge::chart {

namespace {

constexpr const char* kFallbackFamily = "Orvane KaiTi";

// Adds the shipped font to matplotlib's font manager under kFallbackFamily,
// once per font manager (a rebuilt manager gets it again): the entry addfont
// would make for the file, under a family name of its own, once for each
// weight from 100 to 900. The file has one weight; without an entry of the
// weight a text asks for (bold titles), the font manager would log a warning
// "Failed to find font weight" through the root logger for every such text.
void register_fallback_font() {
  // the font manager that holds it; read and written under the chart turn
  static PyObject* registered_in = nullptr;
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
  // a copy: get_family hands out the properties' own list, which matplotlib
  // before 3.11 shares with rcParams["font.family"] (py::list of a list is
  // that list)
  py::list family = builtins().attr("list")(props.attr("get_family")());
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
  // The characters of each font file, for the process: used under the chart
  // turn only, and an entry, once made, is never changed.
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
  static bool is_a(py::handle a, py::handle type) {
    const int r = PyObject_IsInstance(a.ptr(), type.ptr());
    if (r < 0) throw py::error_already_set();
    return r == 1;
  }

  // `drawn`: false for an axis whose Axes has its axis off.
  void visit(py::handle a, bool drawn) {
    if (!arg_bool(a.attr("get_visible")())) return;
    if (is_a(a, axis_type_)) {
      if (!drawn) return;
      axes.push_back(py::reinterpret_borrow<py::object>(a));
    } else if (is_a(a, text_type_)) {
      texts.push_back(py::reinterpret_borrow<py::object>(a));
    } else if (is_a(a, table_type_)) {
      tables.push_back(py::reinterpret_borrow<py::object>(a));
    }
    const bool axis_on = arg_bool(getattr_or(a, "axison", py::bool_(true)));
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
  Turn::require("chart texts measured");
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

}  // namespace orvane::bridge::chart
