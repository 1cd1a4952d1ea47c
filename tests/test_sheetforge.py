"""SheetForge: the workbook writer's cursor, blocks, formats, colour scales and pictures,
read back with openpyxl."""
import io
import math
import os

import matplotlib.pyplot as plt
import numpy as np
import openpyxl
import pandas as pd
import pytest
from hypothesis import given, settings
from hypothesis import strategies as st

from SheetForge.SheetForge import SheetForge


@pytest.fixture
def png(tmp_path):
    """A 9 x 4.5 inch chart saved at 120 dpi (1080 x 540 pixels)."""
    path = tmp_path / "chart.png"
    fig = plt.figure(figsize=(9, 4.5))
    plt.plot([0, 1], [0, 1])
    fig.savefig(path, dpi=120)
    plt.close(fig)
    return str(path)


def sheet(path, name):
    return openpyxl.load_workbook(path)[name]


FRAME = pd.DataFrame({"a": [1, 2], "b": ["x", "y"]}, index=pd.Index([10, 20], name="k"))


@pytest.mark.parametrize(
    "title, index, header, expected_range, rows",
    [
        ("T", False, True, [3, 1, 6, 2], [("T", None), ("a", "b"), (1, "x"), (2, "y")]),
        (None, False, True, [3, 1, 5, 2], [("a", "b"), (1, "x"), (2, "y")]),
        ("T", True, False, [3, 1, 5, 3], [("T", None, None), (10, 1, "x"), (20, 2, "y")]),
        (None, False, False, [3, 1, 4, 2], [(1, "x"), (2, "y")]),
    ],
)
def test_write_dataframe_block_and_cursor(tmp_path, title, index, header, expected_range, rows):
    path = str(tmp_path / "w.xlsx")
    em = SheetForge(path, verbose=False, gap_number=2)
    ws = em.add_worksheet("S")
    assert em.get_curr_loc() == (0, 0)
    em.reset_curr_loc((3, 1))
    rng = em.write_dataframe(ws, FRAME, title=title, index=index, header=header,
                             retCellRange="value")
    assert rng == expected_range
    # The cursor lands gap_number blank rows below the block, in its first column.
    assert em.get_curr_loc() == (expected_range[2] + 3, 1)
    assert em.write_dataframe(ws, FRAME) is None
    em.close_workbook()
    s = sheet(path, "S")
    got = [tuple(r) for r in s.iter_rows(min_row=4, max_row=3 + len(rows), min_col=2,
                                        max_col=1 + len(rows[-1]), values_only=True)]
    assert got == rows


def test_index_header_uses_index_name(tmp_path):
    path = str(tmp_path / "w.xlsx")
    em = SheetForge(path)
    ws = em.add_worksheet("S")
    em.write_dataframe(ws, FRAME, index=True, header=True)
    em.close_workbook()
    assert [c.value for c in sheet(path, "S")[1]] == ["k", "a", "b"]


def test_gap_number_is_writable(tmp_path):
    em = SheetForge(str(tmp_path / "w.xlsx"), gap_number=1)
    ws = em.add_worksheet("S")
    em.gap_number = 0
    assert em.write_dataframe(ws, FRAME, header=False, retCellRange="value") == [0, 0, 1, 1]
    assert em.get_curr_loc() == (2, 0)
    em.close_workbook()


def test_merge_col_at_cursor_or_loc(tmp_path):
    path = str(tmp_path / "w.xlsx")
    em = SheetForge(path, gap_number=1)
    ws = em.add_worksheet("S")
    em.merge_col(ws, ncols=13, text="Banner", cformat="BLUE_H1")
    assert em.get_curr_loc() == (2, 0)
    em.merge_col(ws, loc=(5, 2), ncols=9, text="note", cformat="TEXT_NO_FORMAT", skipby=None)
    assert em.get_curr_loc() == (2, 0)
    em.close_workbook()
    s = sheet(path, "S")
    assert {str(r) for r in s.merged_cells.ranges} == {"A1:M1", "C6:K6"}
    assert s["A1"].value == "Banner" and s["A1"].font.b
    assert s["C6"].value == "note"


def test_set_cell_format_lays_formats_over_each_other(tmp_path):
    path = str(tmp_path / "w.xlsx")
    em = SheetForge(path)
    wb = em.workbook
    pct = wb.add_format({"num_format": "0.00%", "border": 1})
    purple = wb.add_format({"bg_color": "#E8D5F5", "bold": True})
    ws = em.add_worksheet("S")
    df = pd.DataFrame({"r": [0.1234, 0.5, 0.25], "t": ["a", "b", "c"]})
    em.write_dataframe(ws, df)
    em.set_cell_format(ws, [1, 0, 2, 0], pct)
    em.set_cell_format(ws, [2, 0, 2, 1], purple)
    em.set_cell_format(ws, [1, 1, 1, 1], "NUM%.2")
    # Laying a format over cells never changes the format itself.
    em.set_cell_format(ws, [3, 0, 3, 0], pct)
    em.close_workbook()
    s = sheet(path, "S")
    assert (s["A2"].value, s["A2"].number_format, s["A2"].font.b) == (0.1234, "0.00%", False)
    # The special-row fill keeps the number format set before it, and the values.
    assert (s["A3"].value, s["A3"].number_format, s["A3"].font.b) == (0.5, "0.00%", True)
    assert s["A3"].fill.fgColor.rgb.endswith("E8D5F5") and s["B3"].value == "b"
    assert s["B2"].number_format == "0.00%" and s["B2"].value == "a"
    assert (s["A4"].number_format, s["A4"].font.b, s["A4"].fill.fill_type) == ("0.00%", False, None)


@pytest.mark.parametrize(
    "colors, kind",
    [(("#FFFFFF", "#F8696B"), 2), (("#F4B183", "#FFFFFF", "#A9D08E"), 3)],
)
def test_color_scale(tmp_path, colors, kind):
    path = str(tmp_path / "w.xlsx")
    em = SheetForge(path)
    ws = em.add_worksheet("S")
    em.write_dataframe(ws, pd.DataFrame({"v": [1.0, 2.0, 3.0]}))
    em.set_color_scale(ws, [1, 0, 3, 0], colors=colors)
    em.close_workbook()
    cf = sheet(path, "S").conditional_formatting
    (entry,) = list(cf)
    assert str(entry.sqref) == "A2:A4"
    scale = entry.rules[0].colorScale
    assert [c.rgb[-6:] for c in scale.color] == [c[1:] for c in colors]
    assert [v.type for v in scale.cfvo][0] == "min" and len(scale.cfvo) == kind


def test_pictures_range_resize_and_cursor(tmp_path, png):
    path = str(tmp_path / "w.xlsx")
    em = SheetForge(path, gap_number=1)
    ws = em.add_worksheet("S")
    em.reset_curr_loc((2, 1))
    # 1080 x 540 pixels at 120 dpi show as 864 x 432 pixels; at 0.62: 536 x 268,
    # that is 9 columns of 64 pixels and 14 rows of 20 pixels.
    rng = em.insert_image(ws, figPath=png, figScale=(0.62, 0.62), skipby="row",
                          retCellRange="value")
    assert rng == [2, 1, 16, 10]
    assert em.get_curr_loc() == (18, 1)
    em._resize_image(imgPath=png, resize=(40, 9), outPath=png)
    assert em.insert_image(ws, figPath=png, retCellRange="value") == [18, 1, 58, 10]
    em.close_workbook()
    anchors = [(i.anchor._from.row, i.anchor._from.col) for i in sheet(path, "S")._images]
    assert anchors == [(2, 1), (18, 1)]


def test_picture_is_read_when_inserted(tmp_path, png):
    # The file may be removed right after insert_image; the workbook keeps the picture.
    from PIL import Image

    path = str(tmp_path / "w.xlsx")
    em = SheetForge(path)
    ws = em.add_worksheet("S")
    em.insert_image(ws, figPath=png)
    with open(png, "rb") as fh:
        original = fh.read()
    os.remove(png)
    em.close_workbook()
    (img,) = sheet(path, "S")._images
    stored = img._data()
    assert stored == original
    with Image.open(io.BytesIO(stored)) as im:
        assert im.size == (1080, 540)


@pytest.mark.parametrize("out_name", ["small.png", "..png", "no_extension"])
def test_resize_keeps_the_picture_format(tmp_path, png, out_name):
    from PIL import Image

    em = SheetForge(str(tmp_path / "w.xlsx"))
    out = str(tmp_path / out_name)
    em._resize_image(imgPath=png, resize=(2, 1), outPath=out)
    with Image.open(out) as im:
        assert (im.format, im.size) == ("PNG", (64, 40))
    em.close_workbook()


def test_missing_and_infinite_values_open(tmp_path):
    path = str(tmp_path / "w.xlsx")
    em = SheetForge(path)
    ws = em.add_worksheet("S")
    df = pd.DataFrame({"x": [np.nan, np.inf, -np.inf, 1.5], "y": [None, pd.NA, "a", True]})
    em.write_dataframe(ws, df)
    em.close_workbook()
    s = sheet(path, "S")
    assert s["A5"].value == 1.5 and s["B4"].value == "a" and s["B5"].value is True
    assert s["B2"].value is None and s["B3"].value is None
    assert all(isinstance(s[c].value, str) for c in ("A2", "A3", "A4"))  # Excel error values


@pytest.mark.parametrize(
    "call, exc",
    [
        (lambda em, ws: em.write_dataframe(ws, FRAME, retCellRange="str"), ValueError),
        (lambda em, ws: em.merge_col(ws, text="x", cformat="NO_SUCH"), ValueError),
        (lambda em, ws: em.set_color_scale(ws, [0, 0, 1, 0], colors=("#FFFFFF",)), ValueError),
        (lambda em, ws: em.set_cell_format(ws, [0, 0, 1], "NUM%.2"), ValueError),
        (lambda em, ws: em.reset_curr_loc((1, 2, 3)), ValueError),
        (lambda em, ws: em.merge_col(object(), text="x"), TypeError),  # no worksheet
        (lambda em, ws: em.merge_col(SheetForge(io.BytesIO()).add_worksheet("T"), text="x"),
         ValueError),  # a worksheet of another writer
    ],
)
def test_bad_calls_raise(tmp_path, call, exc):
    em = SheetForge(str(tmp_path / "w.xlsx"))
    ws = em.add_worksheet("S")
    with pytest.raises(exc):
        call(em, ws)
    em.close_workbook()


def test_cell_scale_sizes_rows_and_columns(tmp_path, png):
    em = SheetForge(str(tmp_path / "w.xlsx"))
    ws = em.add_worksheet(name="S", cell_scale=(2, 2))
    em._resize_image(imgPath=png, resize=(10, 3), outPath=png)
    from PIL import Image

    with Image.open(png) as im:
        assert im.size == (3 * 128, 10 * 40)
    assert em.insert_image(ws, figPath=png, retCellRange="value") == [0, 0, 10, 3]
    em.close_workbook()
    s = sheet(str(tmp_path / "w.xlsx"), "S")
    assert math.isclose(s.sheet_format.defaultRowHeight, 30)
    # Columns are twice as wide in the sheet too: the picture ends on the edge of
    # column 3 and row 10, as the returned range says.
    dims = s.column_dimensions["A"]
    assert (dims.min, dims.max) == (1, 16384) and dims.customWidth
    (img,) = s._images
    emu = 9525  # per pixel
    to = img.anchor.to
    assert to.col + to.colOff / emu / 128 == pytest.approx(3, abs=0.01)
    assert to.row + to.rowOff / emu / 40 == pytest.approx(10, abs=0.01)


def test_empty_colour_scale_range_formats_nothing(tmp_path):
    path = str(tmp_path / "w.xlsx")
    em = SheetForge(path)
    ws = em.add_worksheet("S")
    em.write_dataframe(ws, pd.DataFrame({"v": [1.0, 2.0]}))
    em.set_color_scale(ws, [2, 1, 2, 0], colors=("#FFFFFF", "#F8696B"))
    em.close_workbook()
    assert list(sheet(path, "S").conditional_formatting) == []


TEXT = st.text(alphabet=st.characters(blacklist_categories=("Cs", "Cc")), max_size=30)


@settings(derandomize=True, max_examples=40, deadline=None)
@given(title=TEXT, header=TEXT, values=st.lists(TEXT, min_size=1, max_size=4))
def test_text_round_trips(tmp_path_factory, title, header, values):
    path = str(tmp_path_factory.mktemp("t") / "w.xlsx")
    em = SheetForge(path)
    ws = em.add_worksheet("S")
    em.merge_col(ws, ncols=3, text=title, cformat="BLUE_H1")
    em.write_dataframe(ws, pd.DataFrame({header: values}), title=title, titleformat="BLUE_H4")
    em.close_workbook()
    s = sheet(path, "S")
    cells = [s.cell(row=r, column=1).value for r in [1, 3, 4] + list(range(5, 5 + len(values)))]
    # An empty text may come back as an empty cell.
    assert [c or "" for c in cells] == [title, title, header] + values


# ---- text from data stays text --------------------------------------------------------

# Texts that xlsxwriter's general write() would turn into a formula, an array formula, a
# link or a number, and texts Excel itself reads as formulas when typed.
LOOKS_LIKE_MORE = ["=1+1", "{=A1}", "http://x", "https://x.y/z", "mailto:a@b.c",
                   "external:c:\\x.xlsx", "@SUM(A1)", "+1", "-1", "1e5", "007", "TRUE", " =1"]


def assert_text_cell(cell, text):
    assert (cell.value, cell.data_type) == (text, "s"), cell.coordinate
    assert cell.hyperlink is None, cell.coordinate


def test_text_that_looks_like_a_formula_link_or_number_stays_text(tmp_path):
    path = str(tmp_path / "t.xlsx")
    em = SheetForge(path)
    ws = em.add_worksheet("S")
    n = len(LOOKS_LIKE_MORE)
    for i, text in enumerate(LOOKS_LIKE_MORE):
        em.merge_col(ws, loc=(i, 0), ncols=3, text=text, skipby=None)  # a merged run
        em.merge_col(ws, loc=(i, 4), ncols=1, text=text, skipby=None)  # one cell
    em.reset_curr_loc((n + 1, 0))
    frame = pd.DataFrame({t: [t] for t in LOOKS_LIKE_MORE}, index=pd.Index(["=2"], name="=3"))
    em.write_dataframe(ws, frame, title="=SUM(1)", index=True)
    # The general write() of a sheet the writer made takes text as text as well.
    ws.write(n + 6, 0, "=1+1")
    ws.write(n + 6, 1, "http://x")
    em.close_workbook()
    s = sheet(path, "S")
    for i, text in enumerate(LOOKS_LIKE_MORE):
        assert_text_cell(s.cell(row=i + 1, column=1), text)
        assert_text_cell(s.cell(row=i + 1, column=5), text)
    assert {f"A{i + 1}:C{i + 1}" for i in range(n)} <= {str(r) for r in s.merged_cells.ranges}
    top = n + 2
    assert_text_cell(s.cell(row=top, column=1), "=SUM(1)")
    assert_text_cell(s.cell(row=top + 1, column=1), "=3")
    assert_text_cell(s.cell(row=top + 2, column=1), "=2")
    for j, text in enumerate(LOOKS_LIKE_MORE):
        assert_text_cell(s.cell(row=top + 1, column=j + 2), text)
        assert_text_cell(s.cell(row=top + 2, column=j + 2), text)
    assert_text_cell(s.cell(row=n + 7, column=1), "=1+1")
    assert_text_cell(s.cell(row=n + 7, column=2), "http://x")


@pytest.mark.parametrize("value, kind", [(5, "n"), (2.5, "n"), (np.int64(-1), "n"),
                                         (np.float32(1e5), "n"), (True, "b")])
def test_numbers_stay_numbers_in_merged_runs(tmp_path, value, kind):
    path = str(tmp_path / "n.xlsx")
    em = SheetForge(path)
    ws = em.add_worksheet("S")
    em.merge_col(ws, ncols=4, text=value)
    em.close_workbook()
    cell = sheet(path, "S")["A1"]
    assert cell.data_type == kind and cell.value == value


@settings(derandomize=True, max_examples=60, deadline=None)
@given(text=st.one_of(
    st.sampled_from(LOOKS_LIKE_MORE).flatmap(lambda t: st.just(t) | st.builds(
        lambda tail: t + tail, st.text(max_size=8))),
    st.from_regex(r"[=@+\-{][^\x00-\x1f]{0,20}", fullmatch=True),
    st.from_regex(r"(https?|ftp|mailto|external):[^\x00-\x1f]{0,20}", fullmatch=True),
).filter(lambda t: not any(0xD800 <= ord(c) <= 0xDFFF or ord(c) < 0x20 for c in t)))
def test_any_text_in_a_merged_run_comes_back_as_written(tmp_path_factory, text):
    path = str(tmp_path_factory.mktemp("m") / "m.xlsx")
    em = SheetForge(path)
    ws = em.add_worksheet("S")
    em.merge_col(ws, ncols=2, text=text)
    em.write_dataframe(ws, pd.DataFrame({text: [text]}))
    em.close_workbook()
    s = sheet(path, "S")
    for cell in (s["A1"], s["A3"], s["A4"]):
        if text:
            assert_text_cell(cell, text)
        else:
            assert cell.value in ("", None)


# ---- pictures of bounded size -----------------------------------------------------------


def placed_sizes(path):
    """(width, height) in pixels of every picture as the sheet's drawing places it."""
    import re
    import zipfile

    with zipfile.ZipFile(path) as z:
        xml = z.read("xl/drawings/drawing1.xml").decode()
    return [(int(cx) / 9525, int(cy) / 9525)
            for cx, cy in re.findall(r'<a:ext cx="(\d+)" cy="(\d+)"', xml)]


@pytest.fixture
def wide_png(tmp_path):
    """A 12000 x 300 picture, as a chart stretched by a long label would be."""
    from PIL import Image

    path = tmp_path / "wide.png"
    Image.new("RGB", (12000, 300), "white").save(path, format="PNG", dpi=(96, 96))
    return str(path)


@pytest.mark.parametrize("scale, width, height", [
    ((1, 1), 4096, 102.4),      # scaled down to the bound, shape kept
    ((0.25, 1), 3000, 300),     # within the bound: as asked
    ((1, 20), 4096, 2048),      # the longer side decides
])
def test_inserted_pictures_stay_within_the_bound(tmp_path, wide_png, scale, width, height):
    path = str(tmp_path / "p.xlsx")
    em = SheetForge(path)
    ws = em.add_worksheet("S")
    rng = em.insert_image(ws, wide_png, figScale=scale, retCellRange="value")
    # The range returned is the one the placed picture covers.
    assert rng == [0, 0, math.ceil(height / 20 - 1e-9), math.ceil(width / 64 - 1e-9)]
    em.close_workbook()
    assert placed_sizes(path) == [pytest.approx((width, height), abs=1)]


def test_resized_pictures_stay_within_the_bound(tmp_path, png):
    em = SheetForge(str(tmp_path / "r.xlsx"))
    em.add_worksheet("S")
    out = str(tmp_path / "big.png")
    em._resize_image(png, (4000, 90), out)  # 80000 x 5760 pixels asked
    from PIL import Image

    with Image.open(out) as img:
        assert img.size == (round(5760 * 4096 / 80000), 4096)
