// SheetForge.SheetForge: a small Excel workbook writer on top of xlsxwriter.
//
// The writer keeps one current cell (row, column) for the workbook as a whole;
// every block (a merged text row, a data frame, a picture) lands there and
// moves the cell below itself, leaving `gap_number` blank rows. Ranges are
// [first row, first column, last row, last column], 0-based and inclusive.
//
// xlsxwriter writes each cell once with its format, so the writer remembers
// what it wrote: set_cell_format rewrites the cells of a range with the new
// format merged over the one they had (a number format stays when a fill is
// added on top), and close_workbook widens the columns to their text.
// Pictures are read when they are inserted, so their files may go afterwards.
#include "bridge/bridge.hpp"

#include <algorithm>
#include <cmath>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace py = pybind11;
namespace br = orvane::bridge;

namespace orvane::sheetforge {

namespace {

constexpr const char* kModuleName = "SheetForge.SheetForge";
// Excel's default cell size in pixels: a 15-point row, an 8.43-character column.
constexpr double kRowPixels = 20.0;
constexpr double kColPixels = 64.0;
constexpr double kColChars = 8.43;
constexpr double kMaxColChars = 60.0;
constexpr long kLastCol = 16383;  // Excel's last column (XFD)
// Attribute under which the workbook's add_format leaves a format's properties.
constexpr const char* kPropsAttr = "_sheetforge_props";

// One written cell: its value and the properties of its format (None: none).
struct Cell {
  py::object value;
  py::object props;
};

struct Sheet {
  py::object ws;
  double row_px = kRowPixels;
  double col_px = kColPixels;
  std::map<std::pair<long, long>, Cell> cells;
  // Top-left cells of merged runs: rewriting one would split the merge.
  std::map<std::pair<long, long>, bool> merged;
  // Widest text per column (in character widths) and columns under pictures.
  std::map<long, double> widths;
  std::vector<std::pair<long, long>> picture_cols;
};

struct State {
  std::vector<std::unique_ptr<Sheet>> sheets;
  long row = 0;
  long col = 0;
  py::dict named;         // name -> properties dict
  py::dict format_cache;  // canonical properties text -> xlsxwriter Format
  bool closed = false;
};

py::dict props_of(std::initializer_list<std::pair<const char*, py::object>> items) {
  py::dict d;
  for (auto& [k, v] : items) d[k] = v;
  return d;
}

// The named formats callers may pass by name.
py::dict named_formats() {
  py::dict named;
  named["BLUE_H1"] = props_of({{"bold", py::bool_(true)},
                               {"font_size", py::int_(14)},
                               {"font_color", py::str("#FFFFFF")},
                               {"bg_color", py::str("#1F4E78")},
                               {"valign", py::str("vcenter")}});
  named["BLUE_H4"] = props_of({{"bold", py::bool_(true)},
                               {"font_size", py::int_(11)},
                               {"font_color", py::str("#1F4E78")},
                               {"bg_color", py::str("#DDEBF7")},
                               {"valign", py::str("vcenter")}});
  named["TEXT_ITALIC"] = props_of({{"italic", py::bool_(true)},
                                   {"font_size", py::int_(9)},
                                   {"font_color", py::str("#595959")}});
  named["TEXT_NO_FORMAT"] = py::dict();
  named["NUM%.2"] = props_of({{"num_format", py::str("0.00%")}});
  return named;
}

// Title rows of write_dataframe without a title format, and header rows.
py::dict default_title_props() {
  return props_of({{"bold", py::bool_(true)}, {"font_size", py::int_(11)}});
}
py::dict header_props() {
  return props_of({{"bold", py::bool_(true)},
                   {"border", py::int_(1)},
                   {"bg_color", py::str("#D9E1F2")},
                   {"align", py::str("center")},
                   {"valign", py::str("vcenter")}});
}

State& state_of(py::handle self) {
  py::object cap = py::getattr(self, "_state", py::none());
  if (cap.is_none()) br::raise_runtime_error("SheetForge: the writer was not initialised");
  return *static_cast<State*>(py::reinterpret_borrow<py::capsule>(cap).get_pointer());
}

py::object workbook_of(py::handle self) { return self.attr("workbook"); }

Sheet& sheet_of(State& st, py::handle ws) {
  for (auto& s : st.sheets) {
    if (s->ws.is(ws)) return *s;
  }
  br::raise_value_error("SheetForge: the worksheet was not added through this writer");
}

long gap_of(py::handle self) { return static_cast<long>(br::arg_int("gap_number", self.attr("gap_number"))); }

// The properties of a format argument: a named format, a format made by the
// workbook's add_format, or a properties dict. A format of unknown make is
// returned as the format itself.
py::object resolve_props(State& st, py::handle cformat) {
  if (cformat.is_none()) return py::none();
  if (py::isinstance<py::str>(cformat)) {
    py::str name = py::reinterpret_borrow<py::str>(cformat);
    if (!st.named.contains(name)) {
      br::raise_value_error("SheetForge: unknown named format " + br::py_repr(cformat));
    }
    return st.named[name];
  }
  if (py::isinstance<py::dict>(cformat)) return cformat.attr("copy")();
  py::object props = py::getattr(cformat, kPropsAttr, py::none());
  if (!props.is_none()) return props;
  return py::reinterpret_borrow<py::object>(cformat);
}

// The xlsxwriter format of some properties, made once per distinct set.
py::object format_for(py::handle self, State& st, py::handle props) {
  if (props.is_none()) return py::none();
  if (!py::isinstance<py::dict>(props)) return py::reinterpret_borrow<py::object>(props);
  py::dict d = py::reinterpret_borrow<py::dict>(props);
  if (py::len(d) == 0) return py::none();
  py::list items = br::builtins().attr("sorted")(d.attr("items")(),
                                                 py::arg("key") = br::builtins().attr("repr"));
  py::str key = py::repr(items);
  if (st.format_cache.contains(key)) return st.format_cache[key];
  py::object fmt = workbook_of(self).attr("add_format")(d);
  st.format_cache[key] = fmt;
  return fmt;
}

// Properties of `over` laid over `base`; a format of unknown make replaces.
py::object merge_props(py::handle base, py::handle over) {
  if (over.is_none()) return py::reinterpret_borrow<py::object>(base);
  if (!py::isinstance<py::dict>(over) || base.is_none() || !py::isinstance<py::dict>(base)) {
    return py::reinterpret_borrow<py::object>(over);
  }
  // A new dict: the properties of a format are shared by every cell that has it.
  py::dict out = base.attr("copy")();
  for (auto [k, v] : py::reinterpret_borrow<py::dict>(over)) out[k] = v;
  return out;
}

// Display width of a text: East Asian wide characters count twice.
double text_width(const std::string& utf8) {
  double w = 0;
  for (std::size_t i = 0; i < utf8.size();) {
    unsigned char c = static_cast<unsigned char>(utf8[i]);
    std::size_t len = c < 0x80 ? 1 : (c >> 5) == 0x6 ? 2 : (c >> 4) == 0xE ? 3 : 4;
    w += len >= 3 ? 2.0 : 1.0;
    i += len;
  }
  return w;
}

bool is_missing(py::handle v) {
  if (v.is_none()) return true;
  if (PyFloat_Check(v.ptr())) return false;  // NaN is written as an error value
  py::object na = br::pandas().attr("isna")(v);
  return py::isinstance<py::bool_>(na) && na.cast<bool>();
}

// Writes one value with xlsxwriter's typed writers; NaN and infinities become
// Excel error values (the workbook is made with nan_inf_to_errors).
void write_value(py::handle ws, long r, long c, py::handle v, py::handle fmt) {
  py::object rr = py::int_(r), cc = py::int_(c);
  if (is_missing(v)) {
    if (!fmt.is_none()) ws.attr("write_blank")(rr, cc, py::none(), fmt);
    return;
  }
  py::handle np = br::numpy();
  if (PyBool_Check(v.ptr()) || py::isinstance(v, np.attr("bool_"))) {
    ws.attr("write_boolean")(rr, cc, py::bool_(br::arg_bool(v)), fmt);
  } else if (PyLong_Check(v.ptr()) || PyFloat_Check(v.ptr()) ||
             (py::isinstance(v, np.attr("number")) &&
              !py::isinstance(v, np.attr("complexfloating")))) {
    ws.attr("write_number")(rr, cc, py::float_(py::reinterpret_borrow<py::object>(v)), fmt);
  } else {
    ws.attr("write_string")(rr, cc, py::str(v), fmt);
  }
}

double value_width(py::handle v) {
  if (v.is_none()) return 0;
  if (PyUnicode_Check(v.ptr())) return text_width(v.cast<std::string>());
  if (PyFloat_Check(v.ptr()) || py::isinstance(v, br::numpy().attr("floating"))) return 10;
  return text_width(br::py_str(v));
}

// Writes a cell and remembers it for later format changes.
void put(py::handle self, State& st, Sheet& sh, long r, long c, py::handle v, py::handle props,
         bool track_width = true) {
  py::object fmt = format_for(self, st, props);
  write_value(sh.ws, r, c, v, fmt);
  sh.cells[{r, c}] = Cell{py::reinterpret_borrow<py::object>(v),
                          py::reinterpret_borrow<py::object>(props)};
  if (track_width) sh.widths[c] = std::max(sh.widths[c], value_width(v));
}

// Moves the current cell past a block whose last row/column is given.
void move_after(py::handle self, State& st, py::handle skipby, long r0, long c0, long r1, long c1) {
  if (skipby.is_none()) return;
  std::string how = br::arg_str_value("skipby", skipby);
  if (how == "row") {
    st.row = r1 + 1 + gap_of(self);
    st.col = c0;
  } else if (how == "col") {
    st.row = r0;
    st.col = c1 + 1 + gap_of(self);
  } else {
    br::raise_value_error("SheetForge: skipby must be 'row', 'col' or None, got " +
                          br::py_repr(skipby));
  }
}

py::object range_result(py::handle ret, long r0, long c0, long r1, long c1) {
  if (ret.is_none()) return py::none();
  if (br::arg_str_value("retCellRange", ret) != "value") {
    br::raise_value_error("SheetForge: retCellRange must be 'value' or None, got " +
                          br::py_repr(ret));
  }
  py::list out;
  for (long v : {r0, c0, r1, c1}) out.append(py::int_(v));
  return out;
}

std::pair<long, long> cell_arg(py::handle loc) {
  py::sequence s = py::reinterpret_borrow<py::sequence>(loc);
  if (py::len(s) != 2) br::raise_value_error("SheetForge: a cell is a (row, column) pair");
  return {static_cast<long>(br::arg_int("loc", s[0])), static_cast<long>(br::arg_int("loc", s[1]))};
}

std::vector<long> range_arg(py::handle cell_range) {
  py::sequence s = py::reinterpret_borrow<py::sequence>(cell_range);
  if (py::len(s) != 4) {
    br::raise_value_error(
        "SheetForge: a range is [first row, first column, last row, last column]");
  }
  std::vector<long> out;
  for (py::handle v : s) out.push_back(static_cast<long>(br::arg_int("cell_range", v)));
  return out;
}

// ---- members --------------------------------------------------------------

void init(py::object self, py::object filepath, py::object verbose, py::object gap_number) {
  auto* st = new State();
  self.attr("_state") = py::capsule(st, [](void* p) { delete static_cast<State*>(p); });
  st->named = named_formats();
  self.attr("filepath") = filepath;
  self.attr("verbose") = py::bool_(br::arg_bool(verbose));
  self.attr("gap_number") = py::int_(br::arg_int("gap_number", gap_number));
  py::dict options;
  options["nan_inf_to_errors"] = py::bool_(true);
  py::object wb = br::lazy_import("xlsxwriter").attr("Workbook")(filepath, options);
  // Formats made through the workbook keep their properties, so a later
  // set_cell_format can lay another format over them.
  py::object raw_add = wb.attr("add_format");
  py::cpp_function add_format(
      [raw_add](py::object props) {
        py::object fmt = raw_add(props);
        py::dict kept = props.is_none() ? py::dict() : py::dict(props.attr("copy")());
        py::setattr(fmt, kPropsAttr, kept);
        return fmt;
      },
      py::arg("properties") = py::none());
  wb.attr("add_format") = add_format;
  self.attr("workbook") = wb;
}

py::object add_worksheet(py::object self, py::object name, py::object cell_scale) {
  State& st = state_of(self);
  py::object ws = workbook_of(self).attr("add_worksheet")(name);
  auto sh = std::make_unique<Sheet>();
  sh->ws = ws;
  if (!cell_scale.is_none()) {
    py::sequence sc = py::reinterpret_borrow<py::sequence>(cell_scale);
    if (py::len(sc) != 2) br::raise_value_error("SheetForge: cell_scale is (row scale, column scale)");
    double rs = br::arg_float("cell_scale", sc[0]);
    double cs = br::arg_float("cell_scale", sc[1]);
    sh->row_px = kRowPixels * rs;
    sh->col_px = kColPixels * cs;
    if (rs != 1.0) ws.attr("set_default_row")(py::float_(15.0 * rs));
    if (cs != 1.0) {
      // Every column of the sheet at the scaled width, so that pictures sized
      // in cells and the ranges returned for them match what Excel shows.
      const long px = std::max(1L, std::lround(kColPixels * cs));
      ws.attr("set_column_pixels")(0, kLastCol, px);
      sh->col_px = static_cast<double>(px);
    }
  }
  st.sheets.push_back(std::move(sh));
  st.row = 0;
  st.col = 0;
  return ws;
}

void merge_col(py::object self, py::object ws, py::object loc, py::object ncols, py::object text,
               py::object cformat, py::object skipby) {
  State& st = state_of(self);
  Sheet& sh = sheet_of(st, ws);
  auto [r, c] = loc.is_none() ? std::make_pair(st.row, st.col) : cell_arg(loc);
  long n = static_cast<long>(br::arg_int("ncols", ncols));
  if (n < 1) br::raise_value_error("SheetForge: ncols must be at least 1");
  py::object props = resolve_props(st, cformat);
  if (n == 1) {
    put(self, st, sh, r, c, text, props, false);
  } else {
    py::object fmt = format_for(self, st, props);
    ws.attr("merge_range")(r, c, r, c + n - 1, py::str(text), fmt);
    sh.cells[{r, c}] = Cell{text, props};
    sh.merged[{r, c}] = true;
  }
  move_after(self, st, skipby, r, c, r, c + n - 1);
}

py::object write_dataframe(py::object self, py::object ws, py::object df, py::object title,
                           py::object index, py::object header, py::object titleformat,
                           py::object retCellRange) {
  State& st = state_of(self);
  Sheet& sh = sheet_of(st, ws);
  const long r0 = st.row, c0 = st.col;
  long r = r0;
  const bool with_index = br::arg_bool(index);
  const bool with_header = br::arg_bool(header);
  py::list columns = df.attr("columns").attr("tolist")();
  const long ncols = static_cast<long>(py::len(columns)) + (with_index ? 1 : 0);
  if (!title.is_none()) {
    py::object props = titleformat.is_none() ? py::object(default_title_props())
                                             : resolve_props(st, titleformat);
    put(self, st, sh, r, c0, py::str(title), props, false);
    ++r;
  }
  if (with_header) {
    py::dict hp = header_props();
    long c = c0;
    if (with_index) {
      py::object name = df.attr("index").attr("name");
      put(self, st, sh, r, c++, name.is_none() ? py::str("") : py::str(name), hp);
    }
    for (py::handle col : columns) put(self, st, sh, r, c++, py::str(col), hp);
    ++r;
  }
  py::list rows = df.attr("to_numpy")(py::arg("dtype") = py::str("object")).attr("tolist")();
  py::list labels = df.attr("index").attr("tolist")();
  for (std::size_t i = 0; i < py::len(rows); ++i) {
    long c = c0;
    if (with_index) put(self, st, sh, r, c++, labels[i], py::none());
    for (py::handle v : py::reinterpret_borrow<py::list>(rows[i])) {
      put(self, st, sh, r, c++, v, py::none());
    }
    ++r;
  }
  const long r1 = std::max(r0, r - 1);
  const long c1 = c0 + std::max(0L, ncols - 1);
  st.row = r1 + 1 + gap_of(self);
  st.col = c0;
  return range_result(retCellRange, r0, c0, r1, c1);
}

void set_cell_format(py::object self, py::object ws, py::object cell_range, py::object cformat) {
  State& st = state_of(self);
  Sheet& sh = sheet_of(st, ws);
  std::vector<long> rg = range_arg(cell_range);
  py::object over = resolve_props(st, cformat);
  for (long r = rg[0]; r <= rg[2]; ++r) {
    for (long c = rg[1]; c <= rg[3]; ++c) {
      if (sh.merged.count({r, c})) continue;
      auto it = sh.cells.find({r, c});
      py::object value = it == sh.cells.end() ? py::object(py::none()) : it->second.value;
      py::object base = it == sh.cells.end() ? py::object(py::none()) : it->second.props;
      py::object props = merge_props(base, over);
      put(self, st, sh, r, c, value, props, false);
    }
  }
}

void set_color_scale(py::object self, py::object ws, py::object cell_range, py::object colors) {
  State& st = state_of(self);
  sheet_of(st, ws);
  std::vector<long> rg = range_arg(cell_range);
  py::list cl = py::list(colors);
  if (py::len(cl) != 2 && py::len(cl) != 3) {
    br::raise_value_error("SheetForge: a colour scale takes two or three colours");
  }
  // A range whose last row or column comes before its first covers no cell
  // (a statistics table without value columns); nothing is formatted.
  if (rg[2] < rg[0] || rg[3] < rg[1]) return;
  py::dict opts;
  if (py::len(cl) == 2) {
    opts["type"] = "2_color_scale";
    opts["min_color"] = cl[0];
    opts["max_color"] = cl[1];
  } else if (py::len(cl) == 3) {
    opts["type"] = "3_color_scale";
    opts["min_color"] = cl[0];
    opts["mid_color"] = cl[1];
    opts["max_color"] = cl[2];
  } else {
    br::raise_value_error("SheetForge: a colour scale takes two or three colours");
  }
  ws.attr("conditional_format")(rg[0], rg[1], rg[2], rg[3], opts);
}

// Pixel size of a picture once inserted at the given scale, as xlsxwriter
// computes it (a PNG's own resolution scales it to 96 dots per inch).
std::pair<double, double> picture_pixels(py::handle source, double sx, double sy) {
  py::object img = br::lazy_import("PIL.Image").attr("open")(source);
  py::tuple size = img.attr("size");
  py::object dpi = img.attr("info").attr("get")("dpi", py::none());
  img.attr("close")();
  double xdpi = 96, ydpi = 96;
  if (!dpi.is_none()) {
    py::sequence d = dpi;
    xdpi = br::arg_float("dpi", d[0]);
    ydpi = br::arg_float("dpi", d[1]);
    if (!(xdpi > 0)) xdpi = 96;
    if (!(ydpi > 0)) ydpi = 96;
  }
  return {size[0].cast<double>() * sx * 96.0 / xdpi, size[1].cast<double>() * sy * 96.0 / ydpi};
}

py::object insert_image(py::object self, py::object ws, py::object figPath, py::object figScale,
                        py::object skipby, py::object retCellRange) {
  State& st = state_of(self);
  Sheet& sh = sheet_of(st, ws);
  double sx = 1.0, sy = 1.0;
  if (!figScale.is_none()) {
    py::sequence sc = py::reinterpret_borrow<py::sequence>(figScale);
    if (py::len(sc) != 2) br::raise_value_error("SheetForge: figScale is (x scale, y scale)");
    sx = br::arg_float("figScale", sc[0]);
    sy = br::arg_float("figScale", sc[1]);
  }
  const long r0 = st.row, c0 = st.col;
  py::str path(br::lazy_import("os").attr("fspath")(figPath));
  // The picture is read now, not when the workbook is closed: the caller may
  // remove or rewrite the file once it is placed.
  py::handle io = br::lazy_import("io");
  py::bytes data = br::lazy_import("pathlib").attr("Path")(path).attr("read_bytes")();
  auto [w, h] = picture_pixels(io.attr("BytesIO")(data), sx, sy);
  py::dict opts;
  opts["x_scale"] = sx;
  opts["y_scale"] = sy;
  opts["object_position"] = 1;
  opts["image_data"] = io.attr("BytesIO")(data);
  // With the data given, the source text only names the picture (its alt text).
  ws.attr("insert_image")(r0, c0, br::lazy_import("os.path").attr("basename")(path), opts);
  // The last row and column are those the picture's bottom and right edges
  // reach: a picture resized to 40 rows ends at its first row + 40.
  const long r1 = r0 + static_cast<long>(std::ceil(h / sh.row_px - 1e-9));
  const long c1 = c0 + static_cast<long>(std::ceil(w / sh.col_px - 1e-9));
  sh.picture_cols.emplace_back(c0, c1);
  move_after(self, st, skipby, r0, c0, r1, c1);
  return range_result(retCellRange, r0, c0, r1, c1);
}

// Rewrites the picture so that, inserted at scale 1, it covers `resize`
// (rows, columns) cells of the sheet added last (default cells otherwise).
void resize_image(py::object self, py::object imgPath, py::object resize, py::object outPath) {
  State& st = state_of(self);
  py::sequence rs = py::reinterpret_borrow<py::sequence>(resize);
  if (py::len(rs) != 2) br::raise_value_error("SheetForge: resize is (rows, columns)");
  double row_px = kRowPixels, col_px = kColPixels;
  if (!st.sheets.empty()) {
    row_px = st.sheets.back()->row_px;
    col_px = st.sheets.back()->col_px;
  }
  const long w = std::lround(br::arg_float("resize", rs[1]) * col_px);
  const long h = std::lround(br::arg_float("resize", rs[0]) * row_px);
  py::object img = br::lazy_import("PIL.Image").attr("open")(imgPath);
  img.attr("load")();
  // Written in the picture's own format, whatever the output name ends with
  // (a chart named "..png" has no extension in PIL's eyes).
  py::object format = img.attr("format");
  py::object out = img.attr("resize")(py::make_tuple(std::max(1L, w), std::max(1L, h)));
  img.attr("close")();
  out.attr("save")(outPath, py::arg("format") = format, py::arg("dpi") = py::make_tuple(96, 96));
}

py::tuple get_curr_loc(py::object self) {
  State& st = state_of(self);
  return py::make_tuple(st.row, st.col);
}

void reset_curr_loc(py::object self, py::object loc) {
  State& st = state_of(self);
  auto [r, c] = cell_arg(loc);
  st.row = r;
  st.col = c;
}

void close_workbook(py::object self) {
  State& st = state_of(self);
  if (st.closed) return;
  for (auto& sh : st.sheets) {
    for (auto& [c, w] : sh->widths) {
      bool under_picture = false;
      for (auto& [a, b] : sh->picture_cols) under_picture |= (c >= a && c <= b);
      double base = kColChars * sh->col_px / kColPixels;
      if (under_picture || w + 2 <= base) continue;
      sh->ws.attr("set_column")(c, c, std::min(w + 2, kMaxColChars));
    }
  }
  workbook_of(self).attr("close")();
  st.closed = true;
  if (br::arg_bool(self.attr("verbose"))) {
    br::builtins().attr("print")(py::str("SheetForge: workbook saved to ") +
                                 py::str(self.attr("filepath")));
  }
}

constexpr const char* kClassDoc =
    R"doc(Excel workbook writer on xlsxwriter, with a current-cell cursor.

The writer keeps one current cell (row, column) for the workbook; every
block (a merged text row, a data frame, a picture) is written there and
the cursor moves past it, leaving `gap_number` blank rows. Cells and
ranges are 0-based; a range is [first row, first column, last row, last
column], inclusive. The file is written by close_workbook.

Parameters
----------
filepath : str or path-like
    Path of the .xlsx file to write (created or overwritten when the
    workbook is closed).
verbose : bool, default False
    Print the path when the workbook is closed.
gap_number : int, default 1
    Blank rows (or columns) left after every block.

Attributes
----------
workbook : xlsxwriter.Workbook
    The workbook (NaN and infinities become Excel errors); its
    ``add_format`` makes formats that set_cell_format can lay other
    formats over.

Notes
-----
Named formats accepted wherever a format is asked for: "BLUE_H1",
"BLUE_H4", "TEXT_ITALIC", "TEXT_NO_FORMAT", "NUM%.2".

Raises
------
TypeError
    `gap_number` is not an int.)doc";

}  // namespace

}  // namespace orvane::sheetforge

PYBIND11_MODULE(SheetForge, m) {
  using namespace orvane::sheetforge;
  m.doc() = "SheetForge.SheetForge: an Excel workbook writer on xlsxwriter.";
  br::ClassBuilder cb("SheetForge", kModuleName, py::tuple(), kClassDoc);
  cb.method("__init__", &init, py::arg("self"), py::arg("filepath"),
            py::arg_v("verbose", py::bool_(false)), py::arg_v("gap_number", py::int_(1)));
  cb.method("add_worksheet", &add_worksheet, py::arg("self"), py::arg_v("name", py::none()),
            py::arg_v("cell_scale", py::none()),
            R"doc(Add a worksheet and return it; the current cell goes back to (0, 0).

Parameters
----------
name : str, optional
    Sheet name (at most 31 characters); None (default) gives
    xlsxwriter's "Sheet1", "Sheet2", ...
cell_scale : tuple of (float, float), optional
    (row height factor, column width factor) applied to every row and
    column of the sheet; None (default) keeps Excel's default cell size.

Returns
-------
xlsxwriter.worksheet.Worksheet
    The new sheet, to pass as ``ws`` to the other methods.

Raises
------
ValueError
    `cell_scale` is not a pair.
xlsxwriter.exceptions.DuplicateWorksheetName
    A sheet of that name exists.)doc");
  cb.method("merge_col", &merge_col, py::arg("self"), py::arg("ws"), py::arg_v("loc", py::none()),
            py::arg_v("ncols", py::int_(1)), py::arg_v("text", py::str("")),
            py::arg_v("cformat", py::none()), py::arg_v("skipby", py::str("row")),
            R"doc(Write a text into one row of merged cells.

Parameters
----------
ws : xlsxwriter.worksheet.Worksheet
    A worksheet returned by add_worksheet of this writer.
loc : tuple of (int, int), optional
    (row, column) of the first cell; None (default) is the current cell.
ncols : int, default 1
    Number of cells merged (1: a plain cell).
text : str, default ""
    The text.
cformat : str, dict or Format, optional
    Format of the cells: a named format ("BLUE_H1", "BLUE_H4", "TEXT_ITALIC", "TEXT_NO_FORMAT",
    "NUM%.2"), a format made by ``self.workbook.add_format``, or a dict
    of xlsxwriter format properties.
skipby : {"row", "col", None}, default "row"
    Where the current cell goes after the block: below it (same first
    column), to its right (same first row), each past `gap_number` blank
    rows or columns; None leaves it where it was.

Returns
-------
None

Raises
------
ValueError
    `ncols` is below 1, `loc` is not a pair, `cformat` names no known
    format, `skipby` is not one of its values, or `ws` was not added
    through this writer.)doc");
  cb.method("write_dataframe", &write_dataframe, py::arg("self"), py::arg("ws"), py::arg("df"),
            py::arg_v("title", py::none()), py::arg_v("index", py::bool_(false)),
            py::arg_v("header", py::bool_(true)), py::arg_v("titleformat", py::none()),
            py::arg_v("retCellRange", py::none()),
            R"doc(Write a data frame at the current cell: title row, header row, data rows.

The cursor then goes below the block, past `gap_number` blank rows, back
to the block's first column.

Parameters
----------
ws : xlsxwriter.worksheet.Worksheet
    A worksheet returned by add_worksheet of this writer.
df : pandas.DataFrame
    The table; values are written with their types (NaN and infinities
    become Excel errors).
title : str, optional
    Text of a title row above the table; None (default) writes none.
index : bool, default False
    Also write the index as the first column (its name as header).
header : bool, default True
    Write a header row of the column names (bold, bordered, shaded).
titleformat : str, dict or Format, optional
    Format of the title row: a named format ("BLUE_H1", "BLUE_H4", "TEXT_ITALIC", "TEXT_NO_FORMAT",
    "NUM%.2"), a format made by ``self.workbook.add_format``, or a dict
    of xlsxwriter format properties; None (default) is bold 11 pt.
retCellRange : {None, "value"}, default None
    "value" returns the block's range.

Returns
-------
list of int or None
    With ``retCellRange="value"``: [first row, first column, last row,
    last column] of the block (title and header included); else None.

Raises
------
ValueError
    `titleformat` names no known format, `retCellRange` is neither None
    nor "value", or `ws` was not added through this writer.)doc");
  cb.method("set_cell_format", &set_cell_format, py::arg("self"), py::arg("ws"),
            py::arg("cell_range"), py::arg("cformat"),
            R"doc(Lay a format over every cell of a range, keeping values and other format properties.

Properties of `cformat` replace the same properties of each cell's
format; the others stay (a number format stays when a fill is added).
Cells under a merged run are left as they are.

Parameters
----------
ws : xlsxwriter.worksheet.Worksheet
    A worksheet returned by add_worksheet of this writer.
cell_range : sequence of 4 int
    [first row, first column, last row, last column], inclusive.
cformat : str, dict or Format
    A named format ("BLUE_H1", "BLUE_H4", "TEXT_ITALIC", "TEXT_NO_FORMAT",
    "NUM%.2"), a format made by ``self.workbook.add_format``, or a dict
    of xlsxwriter format properties.

Returns
-------
None

Raises
------
ValueError
    `cell_range` does not hold four numbers, `cformat` names no known
    format, or `ws` was not added through this writer.)doc");
  cb.method("set_color_scale", &set_color_scale, py::arg("self"), py::arg("ws"),
            py::arg("cell_range"), py::arg_v("colors", py::make_tuple("#FFFFFF", "#F8696B")),
            R"doc(Two- or three-colour conditional colour scale over a range.

Parameters
----------
ws : xlsxwriter.worksheet.Worksheet
    A worksheet returned by add_worksheet of this writer.
cell_range : sequence of 4 int
    [first row, first column, last row, last column], inclusive; a range
    whose last row or column comes before its first formats nothing.
colors : tuple of str, default ("#FFFFFF", "#F8696B")
    Two or three colours: the first for the smallest value, the last for
    the largest (the middle one for the 50th percentile).

Returns
-------
None

Raises
------
ValueError
    Not two or three colours, a `cell_range` without four numbers, or
    `ws` not added through this writer.)doc");
  cb.method("insert_image", &insert_image, py::arg("self"), py::arg("ws"), py::arg("figPath"),
            py::arg_v("figScale", py::make_tuple(1, 1)), py::arg_v("skipby", py::str("row")),
            py::arg_v("retCellRange", py::none()),
            R"doc(Insert a picture at the current cell.

The file is read at once, so it may be removed or rewritten afterwards.

Parameters
----------
ws : xlsxwriter.worksheet.Worksheet
    A worksheet returned by add_worksheet of this writer.
figPath : str or path-like
    Path of the picture file (PNG, JPEG, ...).
figScale : tuple of (float, float), default (1, 1)
    (x scale, y scale) of the picture.
skipby : {"row", "col", None}, default "row"
    Where the current cell goes after the block: below it (same first
    column), to its right (same first row), each past `gap_number` blank
    rows or columns; None leaves it where it was.
retCellRange : {None, "value"}, default None
    "value" returns the block's range.

Returns
-------
list of int or None
    With ``retCellRange="value"``: [first row, first column, last row,
    last column], the last row and column being those the picture's
    bottom and right edges reach; else None.

Raises
------
FileNotFoundError
    `figPath` does not exist.
ValueError
    `figScale` is not a pair, `skipby` or `retCellRange` is not one of
    its values, or `ws` was not added through this writer.)doc");
  cb.method("_resize_image", &resize_image, py::arg("self"), py::arg("imgPath"),
            py::arg("resize"), py::arg("outPath"),
            R"doc(Rewrite a picture so that, inserted at scale 1, it covers a number of cells.

Cell sizes are those of the sheet added last (Excel's defaults before any
sheet).

Parameters
----------
imgPath : str or path-like
    Path of the picture to read.
resize : tuple of (float, float)
    (rows, columns) the picture should cover.
outPath : str or path-like
    Path written (in the picture's own format, at 96 dpi).

Returns
-------
None

Raises
------
ValueError
    `resize` is not a pair.

Side effects
------------
Writes the file `outPath`.)doc");
  cb.method("get_curr_loc", &get_curr_loc, py::arg("self"), R"doc(The current cell.

Returns
-------
tuple of (int, int)
    (row, column), 0-based.)doc");
  cb.method("reset_curr_loc", &reset_curr_loc, py::arg("self"), py::arg("loc"),
            R"doc(Set the current cell.

Parameters
----------
loc : tuple of (int, int)
    (row, column), 0-based.

Returns
-------
None

Raises
------
ValueError
    `loc` is not a pair.)doc");
  cb.method("close_workbook", &close_workbook, py::arg("self"), R"doc(Write the workbook file and close it.

Columns are widened to their widest text (up to 60 characters), except
under pictures. A second call does nothing.

Returns
-------
None

Side effects
------------
Writes the file `filepath`; prints its path when `verbose` is true.)doc");
  cb.build_into(m);
}
