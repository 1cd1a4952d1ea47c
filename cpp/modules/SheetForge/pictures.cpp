// Pictures on a sheet: insert_image reads the file at once (so it may go
// afterwards) and returns the cells the picture covers at the sheet's cell
// size; _resize_image rewrites a picture to cover a number of cells. Both keep
// a picture within kMaxPicturePixels on its longer side.
#include "sheetforge.hpp"

#include "bridge/files/files.hpp"

#include <algorithm>
#include <cmath>

namespace orvane::sheetforge {

namespace {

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
  // A picture larger than the bound is placed scaled down, keeping its shape:
  // a chart made huge by its data stays a picture a sheet can show.
  const double side = std::max(w, h);
  if (side > kMaxPicturePixels) {
    const double f = kMaxPicturePixels / side;
    sx *= f;
    sy *= f;
    w *= f;
    h *= f;
  }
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
  double wd = br::arg_float("resize", rs[1]) * col_px;
  double hd = br::arg_float("resize", rs[0]) * row_px;
  // Within the picture bound, as insert_image would place it anyway.
  const double side = std::max(wd, hd);
  if (side > kMaxPicturePixels) {
    wd *= kMaxPicturePixels / side;
    hd *= kMaxPicturePixels / side;
  }
  const long w = std::lround(wd);
  const long h = std::lround(hd);
  py::object img = br::lazy_import("PIL.Image").attr("open")(imgPath);
  img.attr("load")();
  // Written in the picture's own format, whatever the output name ends with
  // (a chart named "..png" has no extension in PIL's eyes).
  py::object format = img.attr("format");
  py::object out = img.attr("resize")(py::make_tuple(std::max(1L, w), std::max(1L, h)));
  img.attr("close")();
  br::files::write_file_atomic(outPath, [&](py::handle target) {
    out.attr("save")(target, py::arg("format") = format, py::arg("dpi") = py::make_tuple(96, 96));
  });
}

}  // namespace

void def_picture_methods(br::ClassBuilder& cb) {
  cb.method(
      "insert_image", &insert_image, py::arg("self"), py::arg("ws"), py::arg("figPath"),
      py::arg_v("figScale", py::make_tuple(1, 1)), py::arg_v("skipby", py::str("row")),
      py::arg_v("retCellRange", py::none()),
      orvane::bridge::Roles{"ws: object write", "figPath: path", "figScale: values number (0,inf)",
                            "skipby: option 'row'|'col'|None", "retCellRange: option None|'value'"},
      R"doc(Insert a picture at the current cell.

The file is read at once, so it may be removed or rewritten afterwards.
A picture whose longer side would exceed 4096 pixels at `figScale` is
placed scaled down to 4096 pixels on that side, keeping its shape.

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
  cb.method("_resize_image", &resize_image, py::arg("self"), py::arg("imgPath"), py::arg("resize"),
            py::arg("outPath"),
            R"doc(Rewrite a picture so that, inserted at scale 1, it covers a number of cells.

Cell sizes are those of the sheet added last (Excel's defaults before any
sheet). A size whose longer side exceeds 4096 pixels is scaled down to it,
keeping its shape.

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
Writes the file `outPath`, replaced atomically.)doc");
}

}  // namespace orvane::sheetforge
