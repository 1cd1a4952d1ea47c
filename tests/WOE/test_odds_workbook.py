"""Odds_Workbook: the WOE report sheet and the workbook builder, written through the real
SheetForge writer and read back with openpyxl."""
import logging
import os
import subprocess
import sys
import tempfile

import numpy as np
import openpyxl
import pandas as pd
import pytest
from hypothesis import given, settings
from hypothesis import strategies as st
from PIL import Image

from Orvane.WOE.Odds_Workbook import OddsWorkbook, get_woe_plot_report_new
from SheetForge.SheetForge import SheetForge

STAT_LABELS = ["N_ALL", "N", "MEAN", "STD", "MIN", "Q5", "Q15", "Q25", "Q50", "Q75", "Q95",
               "Q99", "MAX", "MISSING_RATE"]


def png(path, size=(90, 60), colour="red"):
    Image.new("RGB", size, colour).save(path, format="PNG")
    return str(path)


@pytest.fixture
def charts(tmp_path):
    """Chart folder for the group column "grp": x and y have both charts, z only its
    overall chart, w only its chart by group."""
    folder = tmp_path / "charts"
    folder.mkdir()
    for name in ["x", "x_grp", "y", "y_grp", "z", "w_grp"]:
        png(folder / f"{name}.png")
    return folder


@pytest.fixture
def private_tmp(tmp_path, monkeypatch):
    """Temporary folders made by the code under test land here, so leftovers show."""
    where = tmp_path / "private"
    where.mkdir()
    monkeypatch.setattr(tempfile, "tempdir", str(where))
    return where


def frame(n=8):
    rng = np.random.default_rng(3)
    x = rng.integers(0, 50, n)
    return pd.DataFrame({
        "x": x, "y": rng.normal(size=n).round(3),
        "x_woe": rng.normal(size=n), "y_woe": rng.normal(size=n),
        "grp": ["A", "B"] * (n // 2),
    })


def means(data, varlist, groupby, spec_missing_value=None):
    from Orvane.Feature.Spread_Kit import proc_means_by_grp

    return proc_means_by_grp(data, varlist, groupby, spec_missing_value=spec_missing_value)


def new_sheet(tmp_path, name="S", cell_scale=(1, 2)):
    path = str(tmp_path / "out.xlsx")
    em = SheetForge(path, gap_number=1)
    return path, em, em.add_worksheet(name=name, cell_scale=cell_scale)


def column(ws, col, first, last):
    return [ws.cell(r, col).value for r in range(first, last + 1)]


def image_anchors(ws):
    return sorted((i.anchor._from.row, i.anchor._from.col) for i in ws._images)


# ---- the report sheet ------------------------------------------------------------------


@pytest.mark.parametrize("with_stats", [True, False])
def test_sheet_layout(tmp_path, charts, private_tmp, caplog, with_stats):
    data = frame()
    rpt = means(data, ["x", "y", "x_woe", "y_woe"], ["grp"]) if with_stats else None
    before = {p.name: p.read_bytes() for p in charts.iterdir()}
    path, em, ws = new_sheet(tmp_path)
    with caplog.at_level(logging.INFO):
        ret = get_woe_plot_report_new(em, ws, str(charts), "grp", ["x", "z", "y"],
                                      means_rpt=rpt, var_dict={"x": "年龄 explained"})
    assert ret == 0
    # z (overall chart only) is left out, by name.
    assert [(r.levelno, r.getMessage().split(" (")[0]) for r in caplog.records] == [
        (logging.WARNING, "Variable left out of the WOE report, its chart by group is missing: z"),
        (logging.INFO, "Valid Number of Vars: 2")]
    assert em.gap_number == 0
    em.close_workbook()

    # The analyst's charts are untouched and no temporary file is left behind.
    assert {p.name: p.read_bytes() for p in charts.iterdir()} == before
    assert list(private_tmp.iterdir()) == []

    s = openpyxl.load_workbook(path)["S"]
    assert s["A1"].value == "Bivar Table"
    assert {str(r) for r in s.merged_cells.ranges} == {"A1:E1", "B3:J3", "B47:J47"}
    assert s["B3"].value == "年龄 explained" and s["B47"].value in ("", None)
    # Blocks 44 rows apart from row 2 (0-based); the by-group chart one column past the
    # overall chart's returned last column.
    assert image_anchors(s) == [(3, 1), (3, 11), (47, 1), (47, 11)]
    # Name strips in column A, 44 rows each, level with their blocks, no gap.
    assert column(s, 1, 3, 46) == ["x"] * 44
    assert column(s, 1, 47, 90) == ["y"] * 44
    assert s.cell(91, 1).value is None

    if not with_stats:
        assert s["V4"].value is None and list(s.conditional_formatting) == []
        return
    # Statistics of the raw variable only, transposed, labels in the first column.
    assert s["V4"].value == "Means for x"
    assert column(s, 22, 5, 19) == ["grp"] + STAT_LABELS
    x_rows = rpt[rpt["attribute"] == "x"].reset_index(drop=True)
    assert [s.cell(5, 23).value, s.cell(5, 24).value] == ["A", "B"]
    for i, label in enumerate(STAT_LABELS):
        got = [s.cell(6 + i, 23).value, s.cell(6 + i, 24).value]
        assert got == pytest.approx(x_rows[label].round(2).tolist()), label
    assert s["V48"].value == "Means for y"
    # Colour scale and percentage format on the MISSING_RATE values, not on the label.
    assert sorted(str(cf.sqref) for cf in s.conditional_formatting) == ["W19:X19", "W63:X63"]
    rule = next(iter(s.conditional_formatting)).rules[0].colorScale
    assert [c.rgb[-6:] for c in rule.color] == ["FFFFFF", "F8696B"]
    assert [s.cell(19, c).number_format for c in (22, 23, 24)] == ["General", "0.00%", "0.00%"]


def test_statistics_rounded_before_they_are_written(tmp_path, charts):
    rpt = pd.DataFrame({"grp": ["A"], "attribute": ["x"], "N_ALL": [3], "N": [2],
                        "MEAN": [1.23456], "MISSING_RATE": [1 / 3]})
    path, em, ws = new_sheet(tmp_path)
    get_woe_plot_report_new(em, ws, str(charts), "grp", ["x"], means_rpt=rpt)
    em.close_workbook()
    s = openpyxl.load_workbook(path)["S"]
    assert column(s, 23, 5, 9) == ["A", 3, 2, 1.23, 0.33]


def test_no_variable_kept(tmp_path, charts, caplog):
    path, em, ws = new_sheet(tmp_path)
    with caplog.at_level(logging.INFO):
        assert get_woe_plot_report_new(em, ws, str(charts), "grp", ["z", "nothing"]) == 0
    assert [r.getMessage() for r in caplog.records if r.levelno == logging.INFO] == [
        "Valid Number of Vars: 0"]
    left_out = [r.getMessage() for r in caplog.records if r.levelno == logging.WARNING]
    assert [m.split(": ")[1].split(" (")[0] for m in left_out] == ["z", "nothing"]
    assert str(charts / "nothing_grp.png") in left_out[1]
    assert em.gap_number == 1
    em.close_workbook()
    s = openpyxl.load_workbook(path)["S"]
    assert [[c for c in row if c is not None] for row in s.iter_rows(values_only=True)] == [
        ["Bivar Table"]]
    assert s._images == []


def test_file_names_as_text(tmp_path):
    # Numbers are written as their decimal text; a trailing "/" on the folder is accepted;
    # a chart-by-group path that names a folder does not keep the variable; a name given
    # twice is placed twice.
    folder = tmp_path / "c"
    folder.mkdir()
    for name in ["7", "7_2021", "1.5", "1.5_2021", "d"]:
        png(folder / f"{name}.png")
    (folder / "d_2021.png").mkdir()
    rpt = pd.DataFrame({"yr": [2021], "attribute": [7], "N_ALL": [1], "N": [1],
                        "MISSING_RATE": [0.0]})
    path, em, ws = new_sheet(tmp_path)
    get_woe_plot_report_new(em, ws, str(folder) + "/", 2021, [7, "d", 1.5, 7], means_rpt=rpt)
    em.close_workbook()
    s = openpyxl.load_workbook(path)["S"]
    assert [s.cell(r, 1).value for r in (3, 47, 91, 135)] == [7, 1.5, 7, None]
    assert s["V4"].value == "Means for 7" and s["V48"].value == "Means for 1.5"
    assert len(s._images) == 6


@pytest.mark.parametrize(
    "varlist, means_rpt, var_dict, error",
    [
        (["w"], None, None, FileNotFoundError),  # chart by group only: the overall is required
        (["x"], pd.DataFrame({"var": ["x"]}), None, KeyError),
    ],
)
def test_failures_propagate(tmp_path, charts, private_tmp, varlist, means_rpt, var_dict, error):
    path, em, ws = new_sheet(tmp_path)
    with pytest.raises(error):
        get_woe_plot_report_new(em, ws, str(charts), "grp", varlist, means_rpt, var_dict)
    assert list(private_tmp.iterdir()) == []
    em.close_workbook()
    assert openpyxl.load_workbook(path)["S"]["A1"].value == "Bivar Table"


@pytest.mark.parametrize("args, name, expected, got", [
    ({"varlist": "xy"}, "varlist", "list", "str"),
    ({"woe_plot_dir": None}, "woe_plot_dir", "str or os.PathLike or number", "NoneType"),
])
def test_report_arguments_refused_before_anything_is_written(tmp_path, charts, private_tmp,
                                                            args, name, expected, got):
    path, em, ws = new_sheet(tmp_path)
    call = {"em": em, "ws": ws, "woe_plot_dir": str(charts), "grp_name": "grp",
            "varlist": ["x"], **args}
    with pytest.raises(TypeError) as err:
        get_woe_plot_report_new(**call)
    assert str(err.value) == f"Argument '{name}' has incorrect type (expected {expected}, got {got})"
    assert list(private_tmp.iterdir()) == []
    em.close_workbook()
    assert openpyxl.load_workbook(path)["S"]["A1"].value is None


class StandInWriter:
    """The writer's operations that the sheet calls, and nothing else: it records each call
    with the sheet handle it was given, and returns the ranges of a 40-by-9 picture and of a
    written block as SheetForge does."""

    def __init__(self):
        self.calls = []
        self.loc = (0, 0)
        self.gap_number = 1

    def add_worksheet(self, name=None, cell_scale=None):
        self.calls.append(("add_worksheet", name, cell_scale))
        return f"sheet handle {len(self.calls)}"

    def get_curr_loc(self):
        return self.loc

    def reset_curr_loc(self, loc):
        self.loc = tuple(loc)

    def merge_col(self, ws, loc=None, ncols=1, text="", cformat=None, skipby="row"):
        self.calls.append(("merge_col", ws, text))

    def _resize_image(self, imgPath, resize, outPath):
        self.calls.append(("_resize_image", resize))

    def insert_image(self, ws, figPath, retCellRange=None):
        self.calls.append(("insert_image", ws, os.path.basename(figPath)))
        r, c = self.loc
        return [r, c, r + 40, c + 9]

    def write_dataframe(self, ws, df, title=None, index=False, header=True, retCellRange=None):
        self.calls.append(("write_dataframe", ws, title))
        r, c = self.loc
        last = r + len(df) - (title is None)
        self.loc = (last + 1 + self.gap_number, c)
        return [r, c, last, c + len(df.columns) - (not index)]

    def set_color_scale(self, ws, cell_range, colors):
        self.calls.append(("set_color_scale", ws, list(cell_range)))

    def set_cell_format(self, ws, cell_range, cformat):
        self.calls.append(("set_cell_format", ws, cformat))

    def close_workbook(self):
        self.calls.append(("close_workbook",))


# The sheet handle is whatever the writer's add_worksheet returned: it goes back to the
# writer as it is, whatever it is.
@pytest.mark.parametrize("ws", ["sheet handle", 7, None, ("book", 2)])
def test_any_writer_and_sheet_handle_pass_through(charts, ws):
    em = StandInWriter()
    rpt = pd.DataFrame({"grp": ["A", "B"], "attribute": ["x", "x"], "N_ALL": [4, 4],
                        "N": [4, 3], "MISSING_RATE": [0.0, 0.25]})
    assert get_woe_plot_report_new(em, ws, charts, "grp", ["x"], means_rpt=rpt) == 0
    assert [c[0] for c in em.calls] == [
        "merge_col", "merge_col", "_resize_image", "insert_image", "_resize_image",
        "insert_image", "write_dataframe", "set_color_scale", "set_cell_format",
        "write_dataframe"]
    assert all(c[1] == ws for c in em.calls if c[0] != "_resize_image")
    assert [c[2] for c in em.calls if c[0] == "insert_image"] == ["x.png", "x_grp.png"]
    # the statistics block: MISSING_RATE is its last row, value columns only
    assert ("set_color_scale", ws, [7, 22, 7, 23]) in em.calls
    assert em.gap_number == 0


def test_a_number_folder_and_group_are_read_as_their_text(tmp_path, monkeypatch):
    monkeypatch.chdir(tmp_path)
    os.mkdir("2021")
    for name in ("x", "x_7"):
        png(f"2021/{name}.png")
    em = StandInWriter()
    assert get_woe_plot_report_new(em, "S", 2021, 7, ["x"]) == 0
    assert [c[2] for c in em.calls if c[0] == "insert_image"] == ["x.png", "x_7.png"]


def test_workbook_drives_a_writer_it_does_not_know(charts):
    em = StandInWriter()
    wb = OddsWorkbook(em, frame(), ["x"], proc_means_func=Recorder())
    assert wb.em is em
    wb.add_group("grp", str(charts), cell_scale=(2, 1))
    wb.close()
    handle = "sheet handle 1"
    assert em.calls[0] == ("add_worksheet", "Bivar_grp", (2, 1))
    assert {c[1] for c in em.calls[1:-1] if c[0] != "_resize_image"} == {handle}
    assert em.calls[-1] == ("close_workbook",)


# Nothing of the sheet is type-checked beyond the names and the paths: a writer without an
# operation, or explanations without get, fail where they are first used, as the calls go.
@pytest.mark.parametrize("em_of, var_dict, varlist, error, title_written", [
    (lambda em: "out.xlsx", None, ["x"], "'str' object has no attribute 'merge_col'", False),
    (lambda em: em, ["not", "a", "dict"], ["x"], "'list' object has no attribute 'get'", True),
])
def test_arguments_fail_where_they_are_used(tmp_path, charts, private_tmp, em_of, var_dict,
                                           varlist, error, title_written):
    path, em, ws = new_sheet(tmp_path)
    with pytest.raises(AttributeError, match=f"^{error}$"):
        get_woe_plot_report_new(em_of(em), ws, str(charts), "grp", varlist, var_dict=var_dict)
    assert list(private_tmp.iterdir()) == []
    em.close_workbook()
    title = openpyxl.load_workbook(path)["S"]["A1"].value
    assert title == ("Bivar Table" if title_written else None)


def test_explanations_without_a_variable_placed_are_never_read(tmp_path, charts):
    path, em, ws = new_sheet(tmp_path)
    assert get_woe_plot_report_new(em, ws, str(charts), "grp", ["z"], var_dict=3) == 0
    em.close_workbook()


def test_names_with_separators_stay_inside_the_folder(tmp_path, charts, caplog):
    # Files exist where the raw names would lead, outside and below the folder; the
    # workbook looks only for the names the chart writers save ("/" and ":" as "_").
    png(tmp_path / "x_grp.png")
    png(tmp_path / "x.png")
    (charts / "sub").mkdir()
    png(charts / "sub" / "v.png")
    png(charts / "sub" / "v_grp.png")
    png(charts / "sub_v.png", colour="blue")
    png(charts / "sub_v_grp.png", colour="blue")
    path, em, ws = new_sheet(tmp_path)
    with caplog.at_level(logging.INFO):
        get_woe_plot_report_new(em, ws, str(charts), "grp", ["../x", "sub/v", "y"])
    warnings = [r.getMessage() for r in caplog.records if r.levelno == logging.WARNING]
    assert len(warnings) == 1 and "../x" in warnings[0]
    assert str(charts / ".._x_grp.png") in warnings[0]
    assert "Valid Number of Vars: 2" in caplog.messages
    # A group name with a separator stays one file name inside the folder.
    png(charts / "x_grp_.._charts_x.png")
    ws2 = em.add_worksheet(name="T")
    caplog.clear()
    with caplog.at_level(logging.INFO):
        get_woe_plot_report_new(em, ws2, str(charts), "grp/../charts/x", ["x"])
    assert "Valid Number of Vars: 1" in caplog.messages
    em.close_workbook()
    assert column(openpyxl.load_workbook(path)["S"], 1, 3, 4) == ["sub/v", "sub/v"]


def test_a_name_with_a_colon_is_kept(tmp_path, caplog):
    # The chart writers save "debt:income" as debt_income.png; the workbook finds it.
    folder = tmp_path / "c"
    folder.mkdir()
    png(folder / "debt_income.png")
    png(folder / "debt_income_seg.png")
    path, em, ws = new_sheet(tmp_path)
    with caplog.at_level(logging.INFO):
        get_woe_plot_report_new(em, ws, str(folder), "seg", ["debt:income", "debt\\income"])
    assert "Valid Number of Vars: 2" in caplog.messages
    # Two variables, one chart file: said, since both blocks show the same picture.
    shared = [m for m in caplog.messages if m.startswith("Variables share one chart file")]
    assert shared == ["Variables share one chart file, both show the same chart: debt:income, "
                      "debt\\income (debt_income_seg.png)"]
    em.close_workbook()
    assert len(openpyxl.load_workbook(path)["S"]._images) == 4


@settings(derandomize=True, max_examples=40, deadline=None)
@given(st.text(alphabet="ab._/\\: -", min_size=1, max_size=8))
def test_any_name_is_kept_only_inside_the_folder(name):
    # The file a name is looked for under is the chart writers' file name for it, inside
    # the folder; files above or below the folder are never reached.
    def safe(stem):
        stem = "".join("_" if c in "/\\:" else c for c in stem)
        return "_" if stem in ("", ".", "..") else stem

    with tempfile.TemporaryDirectory() as root:
        folder = os.path.join(root, "charts")
        os.mkdir(folder)
        png(os.path.join(folder, safe(name) + ".png"))
        png(os.path.join(folder, safe(name + "_g") + ".png"))
        em = SheetForge(os.path.join(root, "o.xlsx"))
        ws = em.add_worksheet(name="S")
        get_woe_plot_report_new(em, ws, folder, "g", [name])
        assert len(ws.images) == 2
        em.close_workbook()


# ---- the workbook builder --------------------------------------------------------------


class Recorder:
    """A statistics function that records its calls and returns a report of one variable."""

    def __init__(self):
        self.calls = []

    def __call__(self, *args, **kwargs):
        self.calls.append((args, kwargs))
        return pd.DataFrame({"grp": ["A"], "attribute": ["x"], "N_ALL": [1], "N": [1],
                             "MISSING_RATE": [0.0]})


@pytest.mark.parametrize(
    "ctor, call, name, expected, got",
    [
        ({"valid_varlist": ("x",)}, None, "valid_varlist", "list", "tuple"),
        ({"valid_varlist": None}, None, "valid_varlist", "list", "NoneType"),
        ({"valid_varlist": type("L", (list,), {})(["x"])}, None, "valid_varlist", "list", "L"),
        ({"woe_suffix": None}, None, "woe_suffix", "str", "NoneType"),
        ({"default_var_dict": []}, None, "default_var_dict", "dict", "list"),
        ({}, {"group_name": 1}, "group_name", "str", "int"),
        ({}, {"woe_plot_dir": None}, "woe_plot_dir", "str", "NoneType"),
        ({}, {"sheet_name": 3}, "sheet_name", "str", "int"),
        ({}, {"cell_scale": [1, 2]}, "cell_scale", "tuple", "list"),
        ({}, {"var_dict": [("x", "a")]}, "var_dict", "dict", "list"),
    ],
)
def test_type_errors_name_the_parameter(tmp_path, ctor, call, name, expected, got):
    data = frame()
    rec = Recorder()
    em = SheetForge(str(tmp_path / "o.xlsx"))
    kwargs = {"valid_varlist": ["x"], "proc_means_func": rec, **ctor}
    message = f"Argument '{name}' has incorrect type (expected {expected}, got {got})"
    if call is None:
        with pytest.raises(TypeError) as err:
            OddsWorkbook(em, data, **kwargs)
        assert data["x"].dtype == np.int64  # nothing was done
    else:
        wb = OddsWorkbook(em, data, **kwargs)
        with pytest.raises(TypeError) as err:
            wb.add_group(**{"group_name": "grp", "woe_plot_dir": str(tmp_path), **call})
        assert rec.calls == [] and em.workbook.worksheets() == []
    assert str(err.value) == message
    em.close_workbook()


def test_construction(tmp_path):
    data = frame()
    grp_dtype = data["grp"].dtype  # object on pandas 2, str on pandas 3
    varlist = ["x", "y"]
    em = SheetForge(str(tmp_path / "o.xlsx"))
    given_dict = {"x": "X"}
    wb = OddsWorkbook(em, data, varlist, woe_suffix="_w", proc_means_func=len,
                      missing_rate_ref=-1, default_var_dict=given_dict)
    assert wb.em is em and wb.data is data and wb.valid_varlist is varlist
    assert wb.proc_means_func is len and wb.missing_rate_ref == -1
    assert type(wb.missing_rate_ref) is int  # stored as given
    assert wb.default_var_dict is given_dict
    assert wb.full_var_list == ["x", "y", "x_w", "y_w"] and wb.full_var_list is not varlist
    # The report variables are cast to float in the analyst's frame; others stay.
    assert data["x"].dtype == np.float64 and data["grp"].dtype == grp_dtype
    for d in ({}, None):
        wb = OddsWorkbook(em, data, varlist, proc_means_func=len, default_var_dict=d)
        assert wb.default_var_dict == {} and wb.default_var_dict is not d
    em.close_workbook()


def test_missing_variable_warns_and_casts_nothing(tmp_path, caplog):
    data = frame()
    em = SheetForge(str(tmp_path / "o.xlsx"))
    with caplog.at_level(logging.INFO):
        wb = OddsWorkbook(em, data, ["x", "zz"])
    assert caplog.messages == ["Some valid variables not found in data: \"['zz'] not in index\""]
    assert caplog.records[0].levelno == logging.WARNING
    assert data["x"].dtype == np.int64
    with pytest.raises(KeyError):
        wb.add_group("grp", str(tmp_path))
    assert em.workbook.worksheets() == []
    em.close_workbook()


def test_unconvertible_variable_fails_construction(tmp_path):
    data = frame().assign(x="text")
    with pytest.raises(ValueError):
        OddsWorkbook(SheetForge(str(tmp_path / "o.xlsx")), data, ["x"], proc_means_func=len)


def test_add_group_drives_statistics_and_sheet(tmp_path, charts, caplog):
    data = frame()
    rec = Recorder()
    path = str(tmp_path / "o.xlsx")
    em = SheetForge(path)
    wb = OddsWorkbook(em, data, ["x"], proc_means_func=rec, missing_rate_ref="MISS",
                      default_var_dict={"x": "default text"})
    with caplog.at_level(logging.INFO):
        assert wb.add_group("grp", str(charts)) is None
        wb.add_group("grp", str(charts), sheet_name="Own", var_dict={}, cell_scale=(2, 1))
    assert caplog.messages == ["Valid Number of Vars: 1", "Added WOE report sheet: Bivar_grp",
                               "Valid Number of Vars: 1", "Added WOE report sheet: Own"]
    args, kwargs = rec.calls[0]
    assert args[0] is data and args[1] == ["x", "x_woe"] and args[2] == ["grp"]
    assert kwargs == {"spec_missing_value": "MISS"}
    # A name added to the analyst's list later gets a block but no statistics rows.
    wb.valid_varlist.append("y")
    wb.add_group("grp", str(charts), sheet_name="Later")
    assert rec.calls[-1][0][1] == ["x", "x_woe"]
    assert wb.close() is None
    book = openpyxl.load_workbook(path)
    assert book.sheetnames == ["Bivar_grp", "Own", "Later"]
    assert book["Bivar_grp"]["B3"].value == "default text"
    assert book["Own"]["B3"].value in ("", None)
    # cell_scale reaches the writer: rows twice as high, columns of default width.
    own = book["Own"]
    assert own._images[0].height == 40 * 40 and own._images[0].width == 9 * 64
    later = book["Later"]
    assert later["V48"].value == "Means for y" and later["V49"].value == "grp"
    assert later["W49"].value is None


def test_add_group_failures_reach_the_caller(tmp_path, charts, caplog):
    from xlsxwriter.exceptions import DuplicateWorksheetName

    data = frame().assign(w=1.0, w_woe=0.0)
    rec = Recorder()
    path = str(tmp_path / "o.xlsx")
    wb = OddsWorkbook(SheetForge(path), data, ["x", "w"], proc_means_func=rec)
    # w has only its chart by group: the sheet stays, filled up to w, and no success line.
    with caplog.at_level(logging.INFO), pytest.raises(FileNotFoundError):
        wb.add_group("grp", str(charts))
    assert caplog.messages == ["Valid Number of Vars: 2"]
    # A sheet name used twice is refused by the writer after the statistics ran.
    with pytest.raises(DuplicateWorksheetName):
        wb.add_group("grp", str(charts))
    assert len(rec.calls) == 2
    wb.close()
    s = openpyxl.load_workbook(path)["Bivar_grp"]
    assert image_anchors(s) == [(3, 1), (3, 11)] and s["V4"].value == "Means for x"


# missing_rate_ref goes to the statistics as it is given: one value, a list of values, or
# None for none; (arguments, N of groups A and B, MISSING_RATE of A and B)
@pytest.mark.parametrize("kwargs, n, missing_rate", [
    ({}, [2, 3], [0.5, 0.25]),
    ({"missing_rate_ref": None}, [4, 3], [0, 0.25]),
    ({"missing_rate_ref": [0.95, -1.0]}, [2, 2], [0.5, 0.5]),
])
def test_default_statistics_count_the_reference_value_as_missing(tmp_path, charts, kwargs, n,
                                                                 missing_rate):
    data = frame(8)
    wb = OddsWorkbook(SheetForge(str(tmp_path / "o.xlsx")), data, ["x"], **kwargs)
    data.loc[[0, 2], "x"] = 0.95  # both in group A; x was cast to float above
    data.loc[[1], "x"] = -1.0  # group B
    data.loc[[3], "x"] = np.nan  # group B, missing whatever the reference
    wb.add_group("grp", str(charts))
    wb.close()
    s = openpyxl.load_workbook(str(tmp_path / "o.xlsx"))["Bivar_grp"]
    assert column(s, 22, 5, 7) == ["grp", "N_ALL", "N"]
    assert [s["W7"].value, s["X7"].value] == n
    assert [s["W19"].value, s["X19"].value] == missing_rate


@pytest.mark.parametrize("ref", [None, [0.95, -1], "NA", 0.95])
def test_reference_value_reaches_the_statistics_function_as_given(tmp_path, charts, ref):
    rec = Recorder()
    wb = OddsWorkbook(StandInWriter(), frame(), ["x"], proc_means_func=rec, missing_rate_ref=ref)
    assert wb.missing_rate_ref is ref
    wb.add_group("grp", str(charts))
    assert rec.calls[0][1] == {"spec_missing_value": ref}
    assert rec.calls[0][1]["spec_missing_value"] is ref


@settings(derandomize=True, max_examples=30, deadline=None)
@given(st.one_of(st.none(), st.text(max_size=6), st.floats(allow_nan=False),
                 st.lists(st.one_of(st.integers(), st.text(max_size=3)), max_size=3)))
def test_any_reference_value_reaches_the_statistics_as_given(ref):
    rec = Recorder()
    with tempfile.TemporaryDirectory() as folder:
        wb = OddsWorkbook(StandInWriter(), frame(), ["x"], proc_means_func=rec,
                          missing_rate_ref=ref)
        wb.add_group("grp", folder)
    assert rec.calls[0][1]["spec_missing_value"] is ref


@pytest.mark.parametrize("em", [1, None, "out.xlsx"])
def test_the_writer_is_not_checked_and_the_list_is(em):
    # the writer is taken as given; the variable list's type is the one refused
    data = frame()
    with pytest.raises(TypeError) as err:
        OddsWorkbook(em, data, "x")
    assert str(err.value) == "Argument 'valid_varlist' has incorrect type (expected list, got str)"
    assert OddsWorkbook(em, data, ["x"], proc_means_func=len).em is em


def test_statistics_module_loaded_only_without_a_function():
    code = (
        "import sys\n"
        "from Orvane.WOE.Odds_Workbook import OddsWorkbook\n"
        "import pandas as pd\n"
        "class W:\n"
        "    def close_workbook(self): pass\n"
        "d = pd.DataFrame({'x': [1]})\n"
        "OddsWorkbook(W(), d, ['x'], proc_means_func=len)\n"
        "print('Orvane.Feature.Spread_Kit' in sys.modules)\n"
        "wb = OddsWorkbook(W(), d, ['x'])\n"
        "from Orvane.Feature.Spread_Kit import proc_means_by_grp\n"
        "print(wb.proc_means_func is proc_means_by_grp)\n"
    )
    out = subprocess.run([sys.executable, "-c", code], capture_output=True, text=True,
                         check=True).stdout.split()
    assert out == ["False", "True"]


def test_report_from_bivar_charts(tmp_path, private_tmp):
    # Chart files as the WOE charts write them, two grouping columns, default statistics.
    from Orvane.WOE import Odds_Chart_Kit as cc
    from Orvane.WOE import Odds_Kit as ok

    rng = np.random.default_rng(5)
    n = 1200
    age = rng.normal(40, 10, n).round()
    raw = pd.DataFrame({"age": age, "income": rng.lognormal(8, 1, n),
                        "bad": (rng.random(n) < 1 / (1 + np.exp((age - 30) / 5))).astype(int),
                        "city": rng.choice(["北京", "上海"], n),
                        "sample_ind_fnl": rng.choice(["dev", "oot"], n)})
    _, ref = ok.woe_transformation(raw, ["age", "income"], "bad", nbins=4)
    data = ok.mapping_woe(raw, ["age", "income"], ref)
    for grp in ("city", "sample_ind_fnl"):
        (tmp_path / grp).mkdir()
        cc.get_bivar_graph(data, ["age", "income"], "bad", ref, str(tmp_path / grp))
        cc.get_bivar_graph(data, ["age"], "bad", ref, str(tmp_path / grp), group=grp)
    path = str(tmp_path / "report.xlsx")
    wb = OddsWorkbook(SheetForge(path), data, ["age", "income"])
    for grp in ("city", "sample_ind_fnl"):
        wb.add_group(grp, str(tmp_path / grp))
    wb.close()
    book = openpyxl.load_workbook(path)
    assert book.sheetnames == ["Bivar_city", "Bivar_sample_ind_fnl"]
    for grp, values in (("city", ["上海", "北京"]), ("sample_ind_fnl", ["dev", "oot"])):
        s = book[f"Bivar_{grp}"]
        assert len(s._images) == 2  # income has no chart by group
        assert column(s, 1, 3, 47) == ["age"] * 44 + [None]
        assert s["V4"].value == "Means for age"
        assert [s["V5"].value, s["W5"].value, s["X5"].value] == [grp] + values
        assert s["W6"].value + s["X6"].value == n
    assert list(private_tmp.iterdir()) == []


# Explanations come from outside data dictionaries: they must reach the sheet as text.
HOSTILE_EXPLANATIONS = ["=HYPERLINK(\"http://x\",\"y\")", "{=A1}", "http://x", "@SUM(A1)",
                        "-1", "1e5", "+cmd|' /C calc'!A0"]


@pytest.mark.parametrize("explanation", HOSTILE_EXPLANATIONS)
def test_add_group_writes_explanations_as_text(tmp_path, charts, explanation):
    path = str(tmp_path / "o.xlsx")
    em = SheetForge(path)
    wb = OddsWorkbook(em, frame(), ["x"], proc_means_func=Recorder(),
                      default_var_dict={"x": explanation})
    wb.add_group("grp", str(charts))
    wb.close()
    cell = openpyxl.load_workbook(path)["Bivar_grp"]["B3"]
    assert (cell.value, cell.data_type, cell.hyperlink) == (explanation, "s", None)
