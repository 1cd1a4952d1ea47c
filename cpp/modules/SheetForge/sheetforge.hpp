// SheetForge's shared pieces: Excel's default cell size, what the writer
// remembers of every sheet (cells written, merged runs, column widths,
// columns under pictures) and the cursor, and the helpers every member uses
// (cells.cpp). The members: module.cpp (cells and tables), pictures.cpp.
#pragma once

#include "bridge/bridge.hpp"

#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace orvane::sheetforge {

namespace py = pybind11;
namespace br = orvane::bridge;

inline constexpr const char* kModuleName = "SheetForge.SheetForge";
// Excel's default cell size in pixels: a 15-point row, an 8.43-character column.
inline constexpr double kRowPixels = 20.0;
inline constexpr double kColPixels = 64.0;
inline constexpr double kColChars = 8.43;
inline constexpr double kMaxColChars = 60.0;
inline constexpr long kLastCol = 16383;  // Excel's last column (XFD)
// Longest side, in pixels, of a picture placed on a sheet: larger ones are
// scaled down to it (a chart's size may grow with its data).
inline constexpr double kMaxPicturePixels = 4096.0;
// Attribute under which the workbook's add_format leaves a format's properties.
inline constexpr const char* kPropsAttr = "_sheetforge_props";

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
  // The BytesIO the workbook is stored into when filepath names a file: the
  // bytes then go to the file in one atomic write (files::write_bytes_atomic).
  py::object buffer;
  bool stored = false;  // xlsxwriter has stored the workbook into `buffer`
  bool closed = false;
};

// The named formats callers may pass by name.
py::dict named_formats();
// Title rows of write_dataframe without a title format, and header rows.
py::dict default_title_props();
py::dict header_props();

// The base type of SheetForge, which holds each writer's State; made at load.
py::object native_base();
// A fresh State for `self` (an earlier one of a second __init__ is dropped).
State& new_state(py::handle self);
State& state_of(py::handle self);
py::object workbook_of(py::handle self);
// The writer's record of a worksheet it added (ValueError for any other).
Sheet& sheet_of(State& st, py::handle ws);
long gap_of(py::handle self);

// The properties of a format argument: a named format, a format made by the
// workbook's add_format, or a properties dict. A format of unknown make is
// returned as the format itself.
py::object resolve_props(State& st, py::handle cformat);
// The xlsxwriter format of some properties, made once per distinct set.
py::object format_for(py::handle self, State& st, py::handle props);
// Properties of `over` laid over `base`; a format of unknown make replaces.
py::object merge_props(py::handle base, py::handle over);

// The options every workbook of the writer is made with: NaN and infinities as
// Excel errors, text never read as a formula, a link or a number.
py::dict workbook_options();
// Writes one value with its typed writer: text by write_string, numbers by
// write_number, missing values blank. The one way any cell is written.
void write_value(py::handle ws, long r, long c, py::handle v, py::handle fmt);
// Writes a cell and remembers it for later format changes.
void put(py::handle self, State& st, Sheet& sh, long r, long c, py::handle v, py::handle props,
         bool track_width = true);
// Moves the current cell past a block whose last row/column is given.
void move_after(py::handle self, State& st, py::handle skipby, long r0, long c0, long r1, long c1);
// [r0, c0, r1, c1] when `ret` is "value", None when it is None.
py::object range_result(py::handle ret, long r0, long c0, long r1, long c1);
// A (row, column) pair, and a [first row, first column, last row, last column] range.
std::pair<long, long> cell_arg(py::handle loc);
std::vector<long> range_arg(py::handle cell_range);

// Binds insert_image and _resize_image.
void def_picture_methods(br::ClassBuilder& cb);

}  // namespace orvane::sheetforge
