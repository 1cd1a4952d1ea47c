"""Odds_Chart_Kit: the single and grouped WOE charts, the bivar chart files and the front ends."""
import logging
import matplotlib.pyplot as plt
import numpy as np
import pandas as pd
import pytest

import Orvane.WOE.Odds_Chart_Kit as cc
import Orvane.WOE.Odds_Kit as ok

NAN = np.nan


pytestmark = pytest.mark.usefixtures("no_open_figures")


def rows(woe=(-0.41234, 0.2, 0.8), iv=(0.1, 0.2, 0.123456), labels=None, nums=(1, 2, 3)):
    k = len(woe)
    return pd.DataFrame({"VAR": "age", "BIN_NUM": list(nums),
                         "BIN_RANGE": labels or [f"({i}.0, {i + 1}.0]" for i in range(k)],
                         "N": [12345, 1000, 500][:k], "N_BAD": [700, 100, 50][:k],
                         "AVG_BAD": [0.0567, 0.1, 0.1][:k], "LIFT": [12.5, 0.5, 0.98765][:k],
                         "WOE": list(woe), "IV": list(iv)})


def title_font(ax):
    return ax.title.get_fontsize(), ax.title.get_fontproperties().get_file()


def texts(table):
    return {k: c.get_text().get_text() for k, c in table.get_celld().items()}


def test_single_chart(tmp_path, saved_figure):
    seen = saved_figure
    df = rows(labels=["x" * 20, "y" * 21, "(2.0, 3.0]"], woe=(-0.41234, np.inf, 0.8))
    before = df.copy()
    cc.plot_woe(df, to_show=False, save_dir=str(tmp_path), fig_name="age.png")
    pd.testing.assert_frame_equal(df, before)  # the caller's table is left as it was
    assert (tmp_path / "age.png").exists()
    fig = seen["fig"]
    ax1, table_ax, ax2 = fig.axes
    assert ax2.get_title() == "age: IV=0.423"
    assert title_font(ax2) == (12, cc.zhfont.get_file())
    assert [t.get_text() for t in ax1.get_xticklabels()] == ["x" * 20, "y" * 20 + "...",
                                                             "(2.0, 3.0]"]
    np.testing.assert_allclose(ax1.get_xticks(), [1.5, 2.5, 3.5])
    assert [a.get_text() for a in ax2.texts] == ["-0.412 (5.67%)", "0.000 (10.00%)",
                                                 "0.800 (10.00%)"]
    assert ax2.get_ylim() == (-1, 1) and ax1.get_ylim() == (0, 1)
    cells = texts(table_ax.tables[0])
    assert [cells[(0, c)] for c in range(5)] == ["N", "Prop", "BadRate", "Lift", "WOE"]
    assert [cells[(1, c)] for c in range(5)] == ["12,345", "89.17%", "5.67%", "1.2e+01",
                                                 "-0.412"]
    assert [cells[(4, c)] for c in range(-1, 5)] == ["total", "13,845", "100.00%", "6.14%",
                                                     "1.0", "0.000"]
    assert cells[(2, 3)] == "0.5"


@pytest.mark.parametrize("woe, limits", [((-0.5, 0.8), (-1, 1)), ((0.1, 2.0), (-1, 2.2)),
                                         ((-3.0, 0.5), (-3.3, 1))])
def test_woe_axis_limits(woe, limits, saved_figure):
    seen = saved_figure
    cc.plot_woe(rows(woe=woe, iv=(0.1, NAN), nums=(1, 2)), var_rename="年龄", to_show=False)
    ax2 = seen["fig"].axes[2]
    np.testing.assert_allclose(ax2.get_ylim(), limits)
    assert ax2.get_title() == "年龄: IV=nan"


def test_failures_close_the_figure(tmp_path):
    with pytest.raises(FileNotFoundError):
        cc.plot_woe(rows(), to_show=False, save_dir=str(tmp_path / "missing"))
    with pytest.raises(KeyError):
        cc.plot_woe(rows().drop(columns="LIFT"), to_show=False)
    with pytest.raises(ValueError):
        cc.plot_woe(rows(), to_show=False, save_dir=str(tmp_path), fig_name="../out.png")
    assert not (tmp_path.parent / "out.png").exists()
    with pytest.raises(ValueError):
        cc.plot_woe(rows().iloc[:0], to_show=False)


def group_rows(groups=("B", "A"), woe=None):
    out = []
    for i, g in enumerate(groups):
        r = rows(nums=(1, 2, 3)).assign(city=g)
        if woe is not None:
            r["WOE"] = woe[i]
        r.index = range(3)
        out.append(r)
    return pd.concat(out)


def test_grouped_chart(tmp_path, saved_figure):
    seen = saved_figure
    df = group_rows(woe=[[0.1, np.inf, 2.0], [-0.5, 0.3, 0.2]]).rename(columns={"city": "City"})
    df.loc[df["City"] == "A", "IV"] = [0.5, 0.0, 0.0]
    before = df.copy()
    cc.plot_woe_group(df, "City", to_show=False, save_dir=str(tmp_path), fig_name="g.png")
    pd.testing.assert_frame_equal(df, before)
    assert (tmp_path / "g.png").exists()
    ax1, table_ax, ax2 = seen["fig"].axes
    assert ax2.get_title() == "age: IV_range=0.42-0.50"
    assert title_font(ax2) == (12, cc.zhfont.get_file())
    assert [t.get_text() for t in ax1.get_legend().get_texts()] == [
        "A N=13,845 TR=6.14%", "B N=13,845 TR=6.14%"]
    assert [t.get_text() for t in ax2.get_legend().get_texts()] == ["A IV=0.50", "B IV=0.42"]
    bars = ax1.patches
    assert bars[0].get_width() == pytest.approx(0.45) and bars[0].get_x() == pytest.approx(1)
    assert bars[6].get_x() == pytest.approx(1.46)  # group B, first bin
    assert [line.get_alpha() for line in ax2.lines] == pytest.approx([0.6, 1.0])
    assert [b.get_alpha() for b in bars[::3]] == pytest.approx([0.75, 1, 1.0, 1])
    np.testing.assert_allclose(ax2.get_ylim(), (-1, 2.2))
    cells = texts(table_ax.tables[0])
    assert (cells[(0, 0)], cells[(0, 1)]) == ("A_woe", "B_woe")
    assert cells[(2, 1)] == "nan"  # the infinite WOE of B counts as missing


@pytest.mark.parametrize("n", [11, 22])
def test_grouped_chart_of_many_groups(n, saved_figure):
    # 0.2 + 0.8 / n * n is a rounding above 1 for these n: the last line is drawn opaque
    cc.plot_woe_group(group_rows(groups=[f"g{i:02d}" for i in range(n)]), "city", to_show=False)
    ax1, _, ax2 = saved_figure["fig"].axes
    alphas = [line.get_alpha() for line in ax2.lines]
    assert len(alphas) == n and alphas[-1] == 1.0 and max(alphas) <= 1.0
    assert max(b.get_alpha() for b in ax1.patches) <= 1.0


def test_grouped_chart_failures():
    with pytest.raises(KeyError):
        cc.plot_woe_group(group_rows())
    with pytest.raises(IndexError):
        cc.plot_woe_group(group_rows().iloc[:0], "city")


@pytest.fixture
def fitted():
    rng = np.random.default_rng(5)
    n = 3000
    age = rng.normal(40, 10, n)
    data = pd.DataFrame({"age": age, "income": rng.lognormal(8, 1, n),
                         "bad": (rng.random(n) < 1 / (1 + np.exp((age - 30) / 5))).astype(int),
                         "city": rng.choice(["北京", "上海"], n)})
    _, ref = ok.woe_transformation(data, ["age", "income"], "bad", nbins=5)
    return data, ref


def test_bivar_chart_files(fitted, tmp_path):
    data, ref = fitted
    before = ref.copy()
    cc.get_bivar_graph(data, ["age", "income"], "bad", ref, str(tmp_path))
    assert sorted(p.name for p in tmp_path.iterdir()) == ["age.png", "income.png"]
    cc.get_bivar_graph(data, ["age_woe", "income"], "bad", ref, str(tmp_path), group="city")
    assert sorted(p.name for p in tmp_path.iterdir()) == [
        "age.png", "age_city.png", "income.png", "income_city.png"]
    pd.testing.assert_frame_equal(ref, before)
    # a suffixed entry is summarised under its stripped name: real statistics
    summary = cc.get_mapped_woe_summary(data, ref, "bad", ["age"], ["city"])
    aligned = cc.align_bin_num(ref, summary, ["city"])
    assert aligned.loc[aligned["VAR"] == "age", "N"].notna().all()


def test_bivar_file_names_stay_in_the_folder(fitted, tmp_path):
    data, ref = fitted
    ref = ref.replace({"VAR": {"age": "../up", "income": "x_woe_cnt"}})
    data = data.rename(columns={"age": "../up", "income": "x_woe_cnt"})
    out = tmp_path / "charts"
    out.mkdir()
    cc.get_bivar_graph(data, ["../up", "x_woe_cnt"], "bad", ref, str(out), woe_suffix="")
    assert sorted(p.name for p in out.iterdir()) == [".._up.png", "x_woe_cnt.png"]
    cc.get_bivar_graph(data, ["x_woe_cnt"], "bad", ref.replace({"VAR": {"x_woe_cnt": "x_cnt"}}),
                       str(out))
    assert (out / "x_cnt.png").exists()
    cc.get_bivar_graph(data, ["../up"], "bad", ref, None, woe_suffix="")
    assert len(list(out.iterdir())) == 3


def test_bivar_failures(fitted, tmp_path):
    data, ref = fitted
    with pytest.raises(ValueError):
        cc.get_bivar_graph(data, ["nope"], "bad", ref, str(tmp_path))
    with pytest.raises(AttributeError):
        cc.get_bivar_graph(data, [3], "bad", ref, None)
    # a group column's name is text: a number is refused before any chart
    with pytest.raises(TypeError, match=r"^Argument 'group' has incorrect type \(expected str, "
                                        r"got int\)$"):
        cc.get_bivar_graph(data.rename(columns={"city": 3}), ["age"], "bad", ref,
                           str(tmp_path), group=3)
    assert list(tmp_path.iterdir()) == []


def test_front_ends_fall_back_only_for_none(fitted, tmp_path, monkeypatch):
    data, ref = fitted
    calls = []
    monkeypatch.setattr(plt, "show", lambda: calls.append("show"))
    p = cc.WOEPlotter(save_dir=str(tmp_path))
    g = cc.get_mapped_woe_summary(data, ref, "bad", ["age"], ["city"])
    aligned = cc.align_bin_num(ref, g, ["city"])
    p.plot_group(aligned[aligned["VAR"] == "age"], grp_name="city")
    assert (tmp_path / "var.png").exists() and calls == ["show"]
    cc.WOEPlotter(save_dir=str(tmp_path), fig_name="x.png").plot(
        ref[ref["VAR"] == "age"], to_show=False)
    assert (tmp_path / "x.png").exists() and calls == ["show"]
    a = cc.WOEAnalyzer(ref, "bad")
    pd.testing.assert_frame_equal(a.get_mapped_woe_summary_single(data, "age"),
                                  cc.get_mapped_woe_summary_single(data, "age", ref, "bad"))
    a.get_bivar_graph(data, ["age"], save_dir=str(tmp_path), group="city")
    assert (tmp_path / "age_city.png").exists()
    with pytest.raises(TypeError):
        a.align_bin_num(ref, g)


def test_bivar_group_chart_and_overall_chart_of_a_like_named_variable_stay_apart(
        fitted, tmp_path, caplog):
    # Variable "f" charted by group "g" and variable "f_g" both map to f_g.png: the chart
    # by group keeps the name OddsWorkbook looks up, the other is saved apart, and told.
    data, ref = fitted
    ref = ref.replace({"VAR": {"age": "f", "income": "f_g"}})
    data = data.rename(columns={"age": "f", "income": "f_g", "city": "g"})
    with caplog.at_level(logging.WARNING):
        cc.get_bivar_graph(data, ["f", "f_g"], "bad", ref, str(tmp_path), group="g")
    assert sorted(p.name for p in tmp_path.iterdir()) == [
        "f.png", "f_g.png", "f_g_g.png", "f_g~2.png"]
    assert any("f_g~2.png" in r.getMessage() and "f_g" in r.getMessage() for r in caplog.records)


def test_bivar_file_name_too_long_is_refused_before_any_chart(fitted, tmp_path):
    data, ref = fitted
    long = "v" * 300
    ref = ref.replace({"VAR": {"income": long}})
    data = data.rename(columns={"income": long})
    with pytest.raises(ValueError, match="file name is 304 bytes"):
        cc.get_bivar_graph(data, ["age", long], "bad", ref, str(tmp_path))
    assert list(tmp_path.iterdir()) == []
