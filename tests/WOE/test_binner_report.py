"""export_woe_report and _render_woe_chart of MonotoneWOEBinner: the workbook read back with
openpyxl, and the report chart's artists before its figure is closed."""
import io
import logging
import math
import os
import sys
import tempfile

import matplotlib.pyplot as plt
import numpy as np
import openpyxl
import pandas as pd
import pytest

from Orvane.WOE.Ordered_Bucketer import MonotoneWOEBinner as B

LOGGER = "Orvane.WOE.Ordered_Bucketer"
SHEET1, SHEET2 = "WOE分箱明细", "WOE分箱图"
HEADERS = ["分箱编号", "分箱区间", "样本量", "坏样本数", "好样本数", "箱内坏样本率", "样本占比",
           "Lift", "坏件分布占比", "好件分布占比", "WOE值", "IV贡献", "累计IV"]
COLUMNS = ["bin_no", "bin_label", "n", "bad", "good", "bad_rate", "pct_n", "lift", "pct_bad",
           "pct_good", "woe", "iv", "cumiv"]
NOTE = "  ★ 紫色行为特殊值独立分箱，WOE 独立计算，不参与单调约束"
PCT, NUM4, NUM2 = {"箱内坏样本率", "样本占比", "坏件分布占比", "好件分布占比"}, \
    {"WOE值", "IV贡献", "累计IV"}, {"Lift"}


def make_frame(n=3000, seed=7):
    rng = np.random.default_rng(seed)
    x = rng.normal(size=n)
    y = (rng.random(n) < 1 / (1 + np.exp(-(1.5 * x - 1.5)))).astype(int)
    x[:60] = -1
    x[60:120] = np.nan
    z = rng.exponential(size=n)
    cat = rng.choice(["A", "B", "C"], n).astype(object)
    cat[:40] = None
    return pd.DataFrame({"x": x, "a/b": z, "a_b": -z, "cat": cat, "y": y})


@pytest.fixture(scope="module")
def frame():
    return make_frame()


@pytest.fixture(scope="module")
def fitted(frame):
    return B(["x", "a/b", "a_b"], "y", special_values=[-1, np.nan], cate_feats=["cat"]).fit(frame)


def rows_of(ws):
    return [list(r) for r in ws.iter_rows(values_only=True)]


def find_row(rows, text):
    return next(i for i, r in enumerate(rows) if r and r[0] == text)


def title_line(pos, feat, vr, n_sv, sheet):
    head = f"  [{pos:02d}] {feat}   |   IV={vr['iv']:.4f}   |   普通箱={vr['n_bins']}"
    hint = f"   |   特殊值箱={n_sv}" if n_sv else ""
    mono = "   |   单调=" + ("✓" if vr["is_monotonic"] else "✗")
    return head + hint + mono if sheet == 1 else head + mono + hint


def fill(cell):
    return cell.fill.fgColor.rgb[-6:] if cell.fill and cell.fill.fill_type else None


@pytest.fixture(scope="module")
def report(fitted, tmp_path_factory):
    path = tmp_path_factory.mktemp("rep") / "sub" / "dir" / "r.xlsx"
    fitted.export_woe_report(str(path))
    return openpyxl.load_workbook(path)


def test_sheets_and_summary(report, fitted):
    assert report.sheetnames == [SHEET1, SHEET2]
    rows = rows_of(report[SHEET1])
    assert rows[0][0] == "各特征 WOE 分箱明细"
    top = find_row(rows, "▌ 汇总：各特征 IV 一览")
    assert rows[top + 1][:7] == ["序号", "特征名", "普通箱数", "特殊值箱数", "总IV值", "WOE方向",
                                 "是否单调"]
    for pos, (feat, vr) in enumerate(fitted._results.items(), 1):
        sv = vr.get("sv_table")
        if vr.get("is_categorical"):
            direction = "类别"
        else:
            w = vr["woe_table"].sort_values("bin")["woe"].tolist()
            direction = "↑ 递增" if len(w) >= 2 and w[-1] > w[0] else "↓ 递减"
        assert rows[top + 1 + pos][:7] == [
            pos, feat, vr["n_bins"], 0 if sv is None else len(sv), round(float(vr["iv"]), 4),
            direction, "✓" if vr["is_monotonic"] else "✗"]


def test_bin_tables_values_formats_and_scales(report, fitted):
    ws = report[SHEET1]
    rows = rows_of(ws)
    scales = {str(cf.sqref): [c.rgb[-6:] for c in cf.rules[0].colorScale.color]
              for cf in ws.conditional_formatting}
    bins = fitted.get_final_bins()
    expected_scales = {}
    for pos, (feat, table) in enumerate(bins.items(), 1):
        vr = fitted._results[feat]
        n_sv = int(table["is_special"].sum())
        r0 = find_row(rows, title_line(pos, feat, vr, n_sv, 1))
        assert rows[r0 + 1][:13] == HEADERS
        got = pd.DataFrame([r[:13] for r in rows[r0 + 2:r0 + 2 + len(table)]], columns=COLUMNS)
        pd.testing.assert_frame_equal(got, table[COLUMNS].reset_index(drop=True),
                                      check_dtype=False)
        for i, special in enumerate(table["is_special"]):
            cells = ws[r0 + 3 + i]  # openpyxl rows count from 1
            for j, head in enumerate(HEADERS):
                want = "0.00%" if head in PCT else "0.0000" if head in NUM4 else \
                    "0.00" if head in NUM2 else "General"
                assert cells[j].number_format == want, (feat, i, head)
                assert (fill(cells[j]) == "E8D5F5") == bool(special)
                assert cells[j].font.b == bool(special)
        letter = lambda j: openpyxl.utils.get_column_letter(j + 1)  # noqa: E731
        first, last = r0 + 3, r0 + 2 + vr["n_bins"]
        expected_scales[f"{letter(10)}{first}:{letter(10)}{last}"] = ["F4B183", "FFFFFF", "A9D08E"]
        expected_scales[f"{letter(7)}{first}:{letter(7)}{last}"] = ["9DC3E6", "FFFFFF", "F4B183"]
        after = rows[r0 + 2 + len(table) + 1][0] if r0 + 2 + len(table) + 1 < len(rows) else None
        assert (after == NOTE) == (n_sv > 0), feat
    assert scales == expected_scales


def test_chart_sheet_one_image_per_feature(report, fitted):
    ws = report[SHEET2]
    rows = rows_of(ws)
    assert rows[0][0] == "各特征 WOE 分箱图（整体）"
    bins = fitted.get_final_bins()
    titles = [find_row(rows, title_line(pos, f, fitted._results[f], int(t["is_special"].sum()), 2))
              for pos, (f, t) in enumerate(bins.items(), 1)]
    images = sorted(ws._images, key=lambda im: im.anchor._from.row)
    assert len(images) == len(bins)
    for title_row, im in zip(titles, images):
        assert title_row < im.anchor._from.row <= title_row + 2
    data = [im._data() for im in images]
    assert all(d.startswith(b"\x89PNG") for d in data)
    # "a/b" and "a_b" once shared a file name; each keeps its own chart now.
    assert len(set(data)) == len(data)


def test_log_line_and_no_temporary_files_left(fitted, tmp_path, monkeypatch, caplog):
    made = []
    real = tempfile.mkdtemp

    def mkdtemp(*a, **k):
        made.append(real(*a, **k))
        return made[-1]

    monkeypatch.setattr(tempfile, "mkdtemp", mkdtemp)
    monkeypatch.chdir(tmp_path)
    with caplog.at_level(logging.INFO, logger=LOGGER):
        assert fitted.export_woe_report("r.xlsx") is None
    assert caplog.messages[-1] == "[export_woe_report] 报告已保存至: r.xlsx  (SheetForge, 含图片Sheet)"
    assert (tmp_path / "r.xlsx").exists()
    assert made and not any(os.path.exists(p) for p in made)
    assert plt.get_fignums() == []


@pytest.mark.parametrize(
    "woe, categorical, expected",
    [
        ([-0.5, 0.1, 0.4], False, "↑ 递增"),
        ([0.4, 0.1, -0.5], False, "↓ 递减"),
        ([0.2, 0.9, 0.2], False, "↓ 递减"),      # last equals first
        ([0.3, 0.9, 0.1], False, "↓ 递减"),      # rises in the middle, ends lower
        ([0.3], False, "↓ 递减"),
        ([-0.5, 0.1, 0.4], True, "类别"),
    ],
)
def test_direction(tmp_path, frame, woe, categorical, expected):
    b = B(["x"], "y").fit(frame[["x", "y"]])
    vr = b._results["x"]
    wt = vr["woe_table"].head(len(woe)).copy()
    wt["woe"] = woe
    vr.update(woe_table=wt, n_bins=len(woe), edges=vr["edges"][:len(woe) - 1],
              is_categorical=categorical)
    b.export_woe_report(str(tmp_path / "d.xlsx"))
    rows = rows_of(openpyxl.load_workbook(tmp_path / "d.xlsx")[SHEET1])
    top = find_row(rows, "▌ 汇总：各特征 IV 一览")
    assert rows[top + 2][5] == expected


def test_table_without_some_columns(tmp_path, fitted):
    """Missing columns are left out, the rest close up, and their scales follow them."""
    tables = {f: t.drop(columns=["lift", "pct_n"]) for f, t in fitted.get_final_bins().items()}
    tables = {"x": tables["x"]}
    b = B(["x"], "y")
    b._results, b._is_fitted = {"x": fitted._results["x"]}, True
    b.get_final_bins = lambda: tables
    b.export_woe_report(str(tmp_path / "c.xlsx"))
    ws = openpyxl.load_workbook(tmp_path / "c.xlsx")[SHEET1]
    rows = rows_of(ws)
    r0 = find_row(rows, title_line(1, "x", fitted._results["x"], 2, 1))
    assert [h for h in rows[r0 + 1] if h] == [h for h in HEADERS if h not in ("Lift", "样本占比")]
    (cf,) = list(ws.conditional_formatting)
    assert str(cf.sqref).startswith("I")  # WOE值 is the ninth column now


def test_not_fitted_and_argument_type(tmp_path):
    b = B(["x"], "y")
    with pytest.raises(RuntimeError, match="请先调用 fit"):
        b.export_woe_report(str(tmp_path / "n" / "r.xlsx"))
    assert not (tmp_path / "n").exists()
    with pytest.raises(TypeError, match="Argument 'report_path' has incorrect type "
                                        r"\(expected str, got PosixPath\)"):
        b.export_woe_report(tmp_path / "r.xlsx")


def test_missing_writer_fails_before_writing(fitted, tmp_path, monkeypatch):
    monkeypatch.setitem(sys.modules, "SheetForge.SheetForge", None)
    with pytest.raises(ImportError):
        fitted.export_woe_report(str(tmp_path / "w" / "r.xlsx"))
    assert not (tmp_path / "w").exists()


# ---- _render_woe_chart ------------------------------------------------------------


def bins_frame(pct_good, pct_bad, woe, labels=None, lift=True, pct_n=True):
    n = len(woe)
    df = pd.DataFrame({"bin_label": labels or [f"b{i}" for i in range(n)], "pct_good": pct_good,
                       "pct_bad": pct_bad, "woe": woe, "bad_rate": [0.1234] * n})
    if lift:
        df["lift"] = [1.234] * n
    if pct_n:
        df["pct_n"] = [0.184] * n
    return df


NORMAL = bins_frame([0.3, 0.5, 0.2], [0.2, 0.3, 0.5], [-0.4, 0.1, 0.6])
SPECIAL = bins_frame([0.4], [0.2], [0.05], labels=["[sv=-1]"])
EMPTY_NORMAL = NORMAL.iloc[0:0]


def render(figures, normal, special, **kw):
    buf = B([], "y")._render_woe_chart("f", normal, special, {"iv": 0.12345}, **kw)
    assert buf.tell() == 0 and buf.getvalue().startswith(b"\x89PNG")
    return buf, (figures[-1] if figures else None)


def legend_texts(ax):
    leg = ax.get_legend()
    return [t.get_text() for t in leg.get_texts()], leg


@pytest.mark.parametrize(
    "normal, special, entries, title, alpha, divider_x",
    [
        (NORMAL, SPECIAL, ["0 (Good)", "1 (Bad)", "0 (sv)", "1 (sv)", "WOE (normal)",
                           "WOE (special)"], "", 0.88, 2.5),
        (EMPTY_NORMAL, SPECIAL, ["0 (sv)", "1 (sv)", "WOE (special)"], "", 0.88, -0.5),
        (NORMAL, pd.DataFrame(), ["0 (Good)", "1 (Bad)"], "Target", 0.85, None),
    ],
)
def test_render_legend_divider_and_title(figures, normal, special, entries, title, alpha,
                                         divider_x):
    _, fig = render(figures, normal, special)
    ax_bar, ax_woe = fig.axes
    texts, leg = legend_texts(ax_bar)
    assert texts == entries
    assert leg.get_title().get_text() == title and leg.get_frame().get_alpha() == alpha
    assert leg._ncols == 2
    assert ax_woe.get_title() == "f:  IV=0.123"
    assert ax_woe.get_ylim() == (-1.0, 1.0) and ax_bar.get_ylim() == (0.0, 1.0)
    n_total = len(normal) + len(special)
    assert ax_bar.get_xlim() == (-0.5, n_total - 0.5)
    dividers = [ln.get_xdata()[0] for ln in ax_bar.get_lines()]
    assert dividers == ([] if divider_x is None else [divider_x])
    captions = [t for t in ax_bar.texts if t.get_text() == "Special"]
    assert [c.get_position()[0] for c in captions] == \
        ([] if divider_x is None else [divider_x + 0.15])
    labels = [t.get_text() for t in ax_bar.get_xticklabels()]
    assert labels == [str(v) for v in list(normal["bin_label"]) + list(special.get("bin_label", []))]


def test_render_empty_image(figures):
    _, fig = render(figures, EMPTY_NORMAL, pd.DataFrame())
    (ax,) = fig.axes
    assert [(t.get_text(), t.get_position()) for t in ax.texts] == [("No data", (0.5, 0.5))]


@pytest.mark.parametrize(
    "good, bad, y, va",
    [(0.3, 0.2, 0.54, "bottom"), (0.5, 0.44, 0.98, "bottom"), (0.5, 0.45, 0.93, "top"),
     (0.6, 0.5, 0.96, "top")],
)
def test_render_label_placement(figures, good, bad, y, va):
    _, fig = render(figures, bins_frame([good], [bad], [0.2]), pd.DataFrame())
    (box,) = fig.axes[0].texts
    assert box.xyann[1] == pytest.approx(y) and box.get_va() == va


@pytest.mark.parametrize(
    "lift, pct_n, third",
    [(True, True, "Lift: 1.23x  |  18.4%"), (True, False, "Lift: 1.23x"), (False, True, None),
     (False, False, None)],
)
def test_render_label_lines(figures, lift, pct_n, third):
    normal = bins_frame([0.3], [0.2], [-0.4123], lift=lift, pct_n=pct_n)
    _, fig = render(figures, normal, pd.DataFrame())
    (box,) = fig.axes[0].texts
    lines = ["WOE: -0.412", "BR: 12.34%"] + ([third] if third else [])
    assert box.get_text() == "\n".join(lines)
    assert box.get_bbox_patch().get_facecolor()[:3] == (1.0, 1.0, 1.0)


@pytest.mark.parametrize("woe, end", [(3.0, 1.0), (-2.5, -1.0), (float("nan"), 1.0), (0.3, 0.3)])
def test_render_leader_line_clamped(figures, woe, end):
    _, fig = render(figures, bins_frame([0.3], [0.2], [woe]), pd.DataFrame())
    (box,) = fig.axes[0].texts
    assert box.xy == (0, end)


def test_render_special_box_colours_and_dpi(figures):
    small, fig = render(figures, NORMAL, SPECIAL, dpi=50)
    special_box = fig.axes[0].texts[-1]  # the caption is drawn before the boxes
    assert special_box.get_bbox_patch().get_edgecolor()[:3] == pytest.approx(
        (0x8E / 255, 0x44 / 255, 0xAD / 255))
    big, _ = render(figures, NORMAL, SPECIAL, dpi=100)
    from PIL import Image

    w1, h1 = Image.open(small).size
    w2, h2 = Image.open(big).size
    assert w2 == pytest.approx(2 * w1, rel=0.02) and h2 == pytest.approx(2 * h1, rel=0.02)


@pytest.mark.parametrize(
    "args, name, got",
    [
        ((1, NORMAL, SPECIAL, {"iv": 0.1}), "feat", "int"),
        (("f", NORMAL, SPECIAL, [("iv", 0.1)]), "vr", "list"),
        (("f", NORMAL, SPECIAL, {"iv": 0.1}, 120, [9, 4.5]), "figsize", "list"),
        (("f", NORMAL, SPECIAL, {"iv": 0.1}, "120"), "dpi", "str"),
    ],
)
def test_render_argument_types(args, name, got):
    with pytest.raises(TypeError, match=f"Argument '{name}' has incorrect type .*got {got}"):
        B([], "y")._render_woe_chart(*args)


def test_render_without_iv_raises_and_closes():
    with pytest.raises(KeyError):
        B([], "y")._render_woe_chart("f", NORMAL, SPECIAL, {})
    assert plt.get_fignums() == []
