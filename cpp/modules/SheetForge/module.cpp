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
// Pictures are read when they are inserted, so their files may go afterwards
// (pictures.cpp); the shared helpers are in cells.cpp.
#include "sheetforge.hpp"

#include "bridge/files/files.hpp"

#include <algorithm>
#include <cmath>
#include <memory>

namespace orvane::sheetforge {

namespace {

// ---- members --------------------------------------------------------------

void init(py::object self, py::object filepath, py::object verbose, py::object gap_number) {
  // The other members reach their state through state_of, which raises until this line has run.
  // Running __init__ again deletes the old state, so the sheets, remembered cells, cached formats
  // and cursor of the earlier workbook go with it.
  State* st = &new_state(self);
  // resolve_props looks format names up in this dict; a name that is not a key raises ValueError.
  st->named = named_formats();
  // close_workbook reads this attribute again when it writes the buffered bytes, so for a path the
  // value held at closing time decides where the file goes.
  self.attr("filepath") = filepath;
  self.attr("verbose") = py::bool_(br::arg_bool(verbose));
  // Kept as a Python attribute and read afresh by gap_of at each cursor move, so a new value set
  // between two blocks applies from the next move on.
  self.attr("gap_number") = py::int_(br::arg_int("gap_number", gap_number));
  py::dict options = workbook_options();
  // A file path gets the workbook through a buffer and one atomic write at
  // close; a file object is handed to xlsxwriter as it is. The buffered
  // workbook is built in memory too (no temporary files of xlsxwriter's own),
  // so the file named is the only one written.
  py::object target = filepath;
  if (br::files::is_path(filepath)) {
    // One BytesIO under two names: xlsxwriter writes into it as its target, and the state holds it
    // so that close_workbook can take the bytes out. For a file object st->buffer stays unset,
    // which is how close_workbook knows there is nothing left to write.
    target = st->buffer = br::lazy_import("io").attr("BytesIO")();
    options["in_memory"] = py::bool_(true);
  }
  py::object wb = br::lazy_import("xlsxwriter").attr("Workbook")(target, options);
  // Formats made through the workbook keep their properties, so a later
  // set_cell_format can lay another format over them.
  py::object raw_add = wb.attr("add_format");
  // Set on this one workbook object, so it shadows the class's method for callers and for
  // format_for alike. The original bound method is captured beforehand; looking add_format up
  // inside the lambda would find the lambda itself and recurse without end.
  py::cpp_function add_format(
      [raw_add](py::object props) {
        py::object fmt = raw_add(props);
        // A copy, so a caller who goes on editing the dict passed in does not change what was
        // remembered. With None an empty dict is kept, which format_for later treats as no format
        // at all.
        py::dict kept = props.is_none() ? py::dict() : py::dict(props.attr("copy")());
        // resolve_props reads this attribute to turn a Format back into properties. A format
        // without it can't be merged and replaces a cell's format whole.
        py::setattr(fmt, kPropsAttr, kept);
        return fmt;
      },
      py::arg("properties") = py::none(), py::call_guard<orvane::bridge::NativeCall>());
  wb.attr("add_format") = add_format;
  self.attr("workbook") = wb;
}

// Creates the sheet in xlsxwriter, pairs it with a Sheet record and makes that record findable by
// sheet_of, which compares worksheets by identity. Only sheets that came through here are accepted
// by the members that write cells.
py::object add_worksheet(py::object self, py::object name, py::object cell_scale) {
  State& st = state_of(self);
  py::object ws = workbook_of(self).attr("add_worksheet")(name);
  auto sh = std::make_unique<Sheet>();
  sh->ws = ws;
  if (!cell_scale.is_none()) {
    py::sequence sc = py::reinterpret_borrow<py::sequence>(cell_scale);
    if (py::len(sc) != 2)
      br::raise_value_error("SheetForge: cell_scale is (row scale, column scale)");
    double rs = br::arg_float("cell_scale", sc[0]);
    double cs = br::arg_float("cell_scale", sc[1]);
    // Pixel sizes of one cell, kept for later size calculations; close_workbook uses col_px to
    // work out how wide a column already is.
    sh->row_px = kRowPixels * rs;
    sh->col_px = kColPixels * cs;
    // Row heights are in points and 15 is the unscaled height: a row scale of 2 gives 30. At
    // exactly 1.0 no call is made and the sheet keeps its default.
    if (rs != 1.0) ws.attr("set_default_row")(py::float_(15.0 * rs));
    if (cs != 1.0) {
      // Every column of the sheet at the scaled width, so that pictures sized
      // in cells and the ranges returned for them match what Excel shows.
      const long px = std::max(1L, std::lround(kColPixels * cs));
      ws.attr("set_column_pixels")(0, kLastCol, px);
      // Replaces the unrounded product set above, because the column really has a whole number of
      // pixels (at least 1); calculations with the fraction would drift from the sheet by a little
      // more with each column.
      sh->col_px = static_cast<double>(px);
    }
  }
  // The vector holds pointers, so a Sheet reference obtained from sheet_of stays valid when later
  // sheets are added.
  st.sheets.push_back(std::move(sh));
  // There is one cursor for all sheets. After adding a second sheet, writing again to the first
  // starts from the shared position, so the caller has to use reset_curr_loc to continue where the
  // first one stopped.
  st.row = 0;
  st.col = 0;
  return ws;
}

// Writes one value over ncols cells of a row, remembers it for set_cell_format, and lets
// move_after place the cursor. The column widths are not touched: a heading is meant to run across
// its cells, not to stretch the first column.
void merge_col(py::object self, py::object ws, py::object loc, py::object ncols, py::object text,
               py::object cformat, py::object skipby) {
  State& st = state_of(self);
  Sheet& sh = sheet_of(st, ws);
  // An explicit loc is not stored as the cursor, but the move at the end is counted from it. With
  // skipby None the cursor therefore stays where it was before the call, even though the text went
  // elsewhere.
  auto [r, c] = loc.is_none() ? std::make_pair(st.row, st.col) : cell_arg(loc);
  long n = static_cast<long>(br::arg_int("ncols", ncols));
  if (n < 1) br::raise_value_error("SheetForge: ncols must be at least 1");
  py::object props = resolve_props(st, cformat);
  // xlsxwriter does not merge a single cell, so a run of one is written as an ordinary cell.
  if (n == 1) {
    put(self, st, sh, r, c, text, props, false);
  } else {
    // merge_range writes its value through the general write(); the merge is
    // made empty and its first cell written as every other cell is.
    py::object fmt = format_for(self, st, props);
    ws.attr("merge_range")(r, c, r, c + n - 1, py::str(""), fmt);
    // Has to follow merge_range, which fills the first cell with the empty string; in the other
    // order that string would replace the text. The same format is passed again because a write
    // replaces value and format together.
    write_value(ws, r, c, text, fmt);
    // put is bypassed in this branch, so the cell is recorded by hand. The properties are stored,
    // not the Format made from them, since only properties can be merged.
    sh.cells[{r, c}] = Cell{text, props};
    sh.merged[{r, c}] = true;
  }
  // With a gap of 1 and three cells merged from (0, 0), "row" puts the cursor at (2, 0) and "col"
  // at (0, 4).
  move_after(self, st, skipby, r, c, r, c + n - 1);
}

// Writes the block from the cursor downwards with a local row counter, each part advancing it by
// the rows it used, and moves the cursor once at the end. put never moves the cursor, so if a cell
// fails midway the cursor is still at the block's first cell.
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
  // Used only for the block's last column; the index, when written, takes the first column and
  // shifts the data one to the right.
  const long ncols = static_cast<long>(py::len(columns)) + (with_index ? 1 : 0);
  if (!title.is_none()) {
    py::object props = titleformat.is_none() ? py::object(default_title_props())
                                             : resolve_props(st, titleformat);
    // The title occupies one cell and is not merged. The final false keeps a long title from
    // widening that column when the workbook is closed.
    put(self, st, sh, r, c0, py::str(title), props, false);
    ++r;
  }
  if (with_header) {
    // All header cells share this one dict. That works because merge_props copies before it
    // changes anything, so restyling one header cell leaves the others alone.
    py::dict hp = header_props();
    long c = c0;
    if (with_index) {
      py::object name = df.attr("index").attr("name");
      // An index without a name still gets its header cell, with empty text, so that the border
      // and fill run across the whole row.
      put(self, st, sh, r, c++, name.is_none() ? py::str("") : py::str(name), hp);
    }
    // Labels are turned into text, so a column named with the number 2020 gets the text "2020" as
    // its header and not a numeric cell.
    for (py::handle col : columns) put(self, st, sh, r, c++, py::str(col), hp);
    ++r;
  }
  // The object dtype keeps each value as its own column had it. A common dtype would turn the
  // integers of a frame into floats as soon as another column holds floats.
  py::list rows = df.attr("to_numpy")(py::arg("dtype") = py::str("object")).attr("tolist")();
  py::list labels = df.attr("index").attr("tolist")();
  for (std::size_t i = 0; i < py::len(rows); ++i) {
    long c = c0;
    if (with_index) put(self, st, sh, r, c++, labels[i], py::none());
    for (py::handle v : py::reinterpret_borrow<py::list>(rows[i])) {
      // Without a format a missing value such as None or NaT writes nothing to the sheet, but put
      // still remembers the cell, so set_cell_format can later write it as a formatted blank. A
      // float NaN does get written, as an error value.
      put(self, st, sh, r, c++, v, py::none());
    }
    ++r;
  }
  // At this point r is one past the last row written. A title, a header and three data rows from
  // row 0 leave r at 5, so r1 is 4 and, with a gap of 1, the cursor goes to row 6. When nothing
  // was written, r - 1 would lie above the block; the maximum makes it count as one row.
  const long r1 = std::max(r0, r - 1);
  // The same guard for columns: a frame with no columns and no index gives c1 equal to c0 instead
  // of one column before it.
  const long c1 = c0 + std::max(0L, ncols - 1);
  st.row = r1 + 1 + gap_of(self);
  st.col = c0;
  // The range covers title and header too, so a caller who wants to colour only the values has to
  // move its first row down past them.
  return range_result(retCellRange, r0, c0, r1, c1);
}

// xlsxwriter can't change the format of a cell already written, so each cell is written again with
// its remembered value and the merged properties. Cells written directly on the worksheet are not
// in that memory, and are treated here as having no value.
void set_cell_format(py::object self, py::object ws, py::object cell_range, py::object cformat) {
  State& st = state_of(self);
  Sheet& sh = sheet_of(st, ws);
  std::vector<long> rg = range_arg(cell_range);
  // Resolved once, before the loop, so an unknown format name raises before any cell has been
  // rewritten.
  py::object over = resolve_props(st, cformat);
  // Both ends are inclusive. If the last row or column comes before the first, the loops do not
  // run and nothing changes.
  for (long r = rg[0]; r <= rg[2]; ++r) {
    for (long c = rg[1]; c <= rg[3]; ++c) {
      if (sh.merged.count({r, c})) continue;
      auto it = sh.cells.find({r, c});
      // Value and properties are taken as owned copies because put assigns to this same entry of
      // sh.cells. A cell not written before gets None for both, which ends as a blank cell
      // carrying just the new format.
      py::object value = it == sh.cells.end() ? py::object(py::none()) : it->second.value;
      py::object base = it == sh.cells.end() ? py::object(py::none()) : it->second.props;
      // A cell with num_format "0.00%" given a bg_color ends with both; if both sides set
      // bg_color, the new one wins.
      py::object props = merge_props(base, over);
      // Recording the merged properties lets a further call build on this one. Widths are not
      // tracked, since the value itself has not changed.
      put(self, st, sh, r, c, value, props, false);
    }
  }
}

// Adds a conditional format, which Excel evaluates from the values in the range. It is not
// recorded in sh.cells, so a later set_cell_format over the same cells leaves the scale in place.
void set_color_scale(py::object self, py::object ws, py::object cell_range, py::object colors) {
  State& st = state_of(self);
  // Called for its check alone: it raises when the worksheet does not belong to this writer.
  sheet_of(st, ws);
  std::vector<long> rg = range_arg(cell_range);
  py::list cl = py::list(colors);
  // Checked ahead of the empty-range return below, so a wrong number of colours raises even when
  // there would be nothing to format.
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
  } else {
    opts["type"] = "3_color_scale";
    opts["min_color"] = cl[0];
    opts["mid_color"] = cl[1];
    opts["max_color"] = cl[2];
  }
  ws.attr("conditional_format")(rg[0], rg[1], rg[2], rg[3], opts);
}

py::tuple get_curr_loc(py::object self) {
  State& st = state_of(self);
  return py::make_tuple(st.row, st.col);
}

// cell_arg checks and converts both numbers before either field is assigned, so a bad loc leaves
// the cursor as it was.
void reset_curr_loc(py::object self, py::object loc) {
  State& st = state_of(self);
  auto [r, c] = cell_arg(loc);
  st.row = r;
  st.col = c;
}

// Works in a fixed order: column widths first, as xlsxwriter must know them before it builds the
// file, then the workbook itself, then the bytes to disk. Two flags record how far it got, stored
// for the finished workbook and closed for the whole job.
void close_workbook(py::object self) {
  State& st = state_of(self);
  if (st.closed) return;
  for (auto& sh : st.sheets) {
    for (auto& [c, w] : sh->widths) {
      bool under_picture = false;
      // The column pairs are inclusive. A column under a picture keeps its width, because pictures
      // are sized in cells and a wider column would no longer match.
      for (auto& [a, b] : sh->picture_cols) under_picture |= (c >= a && c <= b);
      // The column's present width in characters: the default width scaled by the sheet's pixel
      // ratio, so a sheet with doubled columns starts from twice the default.
      double base = kColChars * sh->col_px / kColPixels;
      // Two characters of margin are added. A text 20 wide asks for 22, and the column is left
      // alone if it already has that much.
      if (under_picture || w + 2 <= base) continue;
      sh->ws.attr("set_column")(c, c, std::min(w + 2, kMaxColChars));
    }
  }
  // On a retry after a failed write this is skipped: the workbook is already complete in the
  // buffer, and only the write to disk is repeated.
  if (!st.stored) {
    workbook_of(self).attr("close")();
    st.stored = true;
  }
  // A failed write leaves the writer open, so closing again retries it.
  if (st.buffer) br::files::write_bytes_atomic(self.attr("filepath"), st.buffer.attr("getvalue")());
  // Set before the message is printed, so an error from print does not make a later call write the
  // file again.
  st.closed = true;
  if (br::arg_bool(self.attr("verbose"))) {
    br::builtins().attr("print")(py::str("SheetForge: workbook saved to ") +
                                 py::str(self.attr("filepath")));
  }
}

// The named formats are listed here and in the method texts below by hand. A name added to or
// removed from named_formats has to be changed in each of them.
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

// The name given to the macro has to match the name the extension is imported by, or Python finds
// no init function for it.
PYBIND11_MODULE(SheetForge, m) {
  using namespace orvane::sheetforge;
  m.doc() = "SheetForge.SheetForge: an Excel workbook writer on xlsxwriter.";
  // native_base makes the base type on its first call, and the class must derive from it:
  // native_of rejects any object that is not an instance, since the state pointer lives in that
  // base's memory layout.
  br::ClassBuilder cb("SheetForge", kModuleName, py::make_tuple(native_base()), kClassDoc);
  cb.method("__init__", &init, py::arg("self"), py::arg("filepath"),
            py::arg_v("verbose", py::bool_(false)), py::arg_v("gap_number", py::int_(1)),
            orvane::bridge::Roles{"filepath: path or object write", "verbose: flag",
                                  "gap_number: number [0,inf)"});
  cb.method("add_worksheet", &add_worksheet, py::arg("self"), py::arg_v("name", py::none()),
            py::arg_v("cell_scale", py::none()),
            orvane::bridge::Roles{"name: text", "cell_scale: values number (0,inf)"},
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
            orvane::bridge::Roles{"ws: object write", "loc: values number [0,inf)", "ncols: count",
                                  "text: any (a cell's content: text, a number, a flag or a "
                                  "missing value, each written by its type)",
                                  "cformat: text or mapping or object set_bold",
                                  "skipby: option 'row'|'col'|None"},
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
    The text, written as text whatever it looks like ("=1+1",
    "http://...", "-1" stay those characters); a number is written as a
    number.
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
            orvane::bridge::Roles{"ws: object write", "df: frame", "title: text", "index: flag",
                                  "header: flag", "titleformat: text or mapping or object set_bold",
                                  "retCellRange: option None|'value'"},
            R"doc(Write a data frame at the current cell: title row, header row, data rows.

The cursor then goes below the block, past `gap_number` blank rows, back
to the block's first column.

Parameters
----------
ws : xlsxwriter.worksheet.Worksheet
    A worksheet returned by add_worksheet of this writer.
df : pandas.DataFrame
    The table; values are written with their types (NaN and infinities
    become Excel errors; text stays text, never a formula or a link).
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
  cb.method(
      "set_cell_format", &set_cell_format, py::arg("self"), py::arg("ws"), py::arg("cell_range"),
      py::arg("cformat"),
      orvane::bridge::Roles{"ws: object write", "cell_range: values number [0,inf)",
                            "cformat: text or mapping or object set_bold"},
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
  // The default colours are one tuple made when the module loads and shared by all calls;
  // set_color_scale copies the colours into a list of its own.
  cb.method("set_color_scale", &set_color_scale, py::arg("self"), py::arg("ws"),
            py::arg("cell_range"), py::arg_v("colors", py::make_tuple("#FFFFFF", "#F8696B")),
            orvane::bridge::Roles{"ws: object write", "cell_range: values number [0,inf)",
                                  "colors: values text"},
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
  // Adds the picture members to the same builder, so they become methods of this class and must be
  // registered before it is built.
  def_picture_methods(cb);
  cb.method("get_curr_loc", &get_curr_loc, py::arg("self"), R"doc(The current cell.

Returns
-------
tuple of (int, int)
    (row, column), 0-based.)doc");
  cb.method("reset_curr_loc", &reset_curr_loc, py::arg("self"), py::arg("loc"),
            orvane::bridge::Roles{"loc: values number [0,inf)"},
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
  cb.method("close_workbook", &close_workbook, py::arg("self"),
            R"doc(Write the workbook file and close it.

Columns are widened to their widest text (up to 60 characters), except
under pictures. A second call does nothing.

Returns
-------
None

Raises
------
OSError
    The file cannot be written; the error names `filepath`, and closing
    again retries the write.

Side effects
------------
Writes the file `filepath`, replaced atomically (a failed write leaves the
file that was there as it was); prints its path when `verbose` is true.)doc");
  // Comes last, once all methods have been registered on cb.
  cb.build_into(m);
}
