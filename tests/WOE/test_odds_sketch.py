"""odds_sketch: group value matrix, PSI table and the charts of the GroupBinTable layout."""
import matplotlib.pyplot as plt
import numpy as np
import pandas as pd
import pytest

import Orvane.Core.utils as utils
import Orvane.WOE.odds_sketch as sk
import Orvane.WOE.Odds_Chart_Kit as cc


pytestmark = pytest.mark.usefixtures("no_open_figures")


def table(groups=("B", "A"), bins=3, var="age"):
    rows = []
    for g in groups:
        for b in range(bins):
            rows.append({"Var_Name": var, "Bin_No": b + 1, "Bin_Value": f"[{b}, {b + 1})",
                         "Group_Name": g, "n": 100 * (b + 1), "n1": 10 * (b + 1),
                         "p": (b + 1) / 6, "tr": 0.1, "lift": 1.0 + b / 10 + (g == "B"),
                         "woe": 0.1 * b - 0.05, "iv": 0.01 * (b + 1)})
    return pd.DataFrame(rows)


def test_module_state_matches_the_chart_module():
    assert sk.palette == cc.palette and sk.calc_iv is utils.calc_iv
    assert sk.zhfont.get_file() == cc.zhfont.get_file()


def test_group_value_matrix():
    df = pd.concat([table(), table(groups=("A",)).iloc[:1].assign(lift=3.0)])
    m = sk.extract_group_value(df)
    assert m.index.names == ["Var_Name", "Bin_No", "Bin_Value"]
    assert m.columns.name == "Group_Name" and m.columns.tolist() == ["A", "B"]
    assert m.iloc[0].tolist() == [2.0, 2.0]  # mean of two rows of A; B's lift 2.0
    gaps = sk.extract_group_value(table().drop(index=4), "woe")
    assert np.isnan(gaps.loc[("age", 2, "[1, 2)"), "A"])


def test_psi_table():
    df = table()
    exp = [1 / 6, 2 / 6, 3 / 6]
    psi = sk.cre_psi_table(df, exp)
    assert psi.index.tolist() == ["[0, 1)", "[1, 2)", "[2, 3)", "psi"]
    assert psi.columns.tolist() == ["A", "B", "avg_psi"]
    np.testing.assert_allclose(psi.loc["psi", ["A", "B"]].astype(float), [0, 0], atol=1e-15)
    other = sk.cre_psi_table(df, [0.2, 0.3, 0.5, 9.9])  # the extra value is ignored
    a = np.array([1, 2, 3]) / 6
    e = np.array([0.2, 0.3, 0.5])
    np.testing.assert_allclose(other.loc["psi", "A"], np.sum((a - e) * np.log(a / e)))
    assert other.loc["psi", "avg_psi"] == pytest.approx(other.loc["psi", "A"])
    with pytest.raises(ValueError):
        sk.cre_psi_table(df, [0.5, 0.5])


def test_psi_with_a_missing_cell():
    psi = sk.cre_psi_table(table().drop(index=1), [1 / 6, 2 / 6, 3 / 6])
    assert np.isnan(psi.loc["psi", "B"])
    assert psi.loc["[1, 2)", "avg_psi"] == pytest.approx(psi.loc["[1, 2)", "A"])


def test_single_chart(tmp_path, saved_figure):
    seen = saved_figure
    df = table(groups=("A",)).assign(Bin_Value=["x" * 20, "y" * 21, 2.5], Bin_No=[1, 2, 5])
    df["iv"] = [0.1, 0.2, 0.123456]
    df["lift"] = [12.3, 0.5, 1.0]
    sk.plot_woe(df, var_rename="年龄 (岁)", to_show=False, save_dir=str(tmp_path))
    assert [p.name for p in tmp_path.iterdir()] == ["age.png"]
    ax1, table_ax, ax2 = seen["fig"].axes
    assert ax2.get_title() == "年龄 (岁): IV=0.423"
    assert ax2.title.get_fontsize() == 12 and ax2.title.get_fontproperties().get_file() == \
        sk.zhfont.get_file()
    assert [t.get_text() for t in ax1.get_xticklabels()] == ["x" * 20, "y" * 20 + "...", "2.5"]
    np.testing.assert_allclose(ax1.get_xticks(), [1.5, 2.5, 5.5])
    assert ax2.get_ylabel() == "Woe (TargetRate)"
    cells = {k: c.get_text().get_text() for k, c in table_ax.tables[0].get_celld().items()}
    assert [cells[(0, c)] for c in range(5)] == ["N", "Prop", "TargetRate", "Lift", "WOE"]
    assert cells[(1, 3)] == "1.2e+01" and cells[(2, 3)] == "0.5"
    assert [cells[(4, c)] for c in range(-1, 5)] == ["total", "600", "100.00%", "10.00%", "1.0",
                                                     "0.000"]


def test_single_chart_refuses_an_infinite_woe():
    with pytest.raises(ValueError):
        sk.plot_woe(table(groups=("A",)).assign(woe=[0.1, np.inf, 0.2]), to_show=False)


def test_grouped_chart(tmp_path, saved_figure):
    seen = saved_figure
    df = pd.concat([table(groups=("b",)), table(groups=("a",)), table(groups=("c",))])
    df.loc[df["Group_Name"] == "a", "n1"] = [12345 // 6 * 0, 701, 0]
    sk.plot_woe_group(df, to_show=False, save_dir=str(tmp_path))
    assert [p.name for p in tmp_path.iterdir()] == ["age_group.png"]
    ax1, table_ax, ax2 = seen["fig"].axes
    labels = [t.get_text() for t in ax1.get_legend().get_texts()]
    assert labels[0] == "a N=600 TR=116.83%" and labels[1].startswith("b N=600")
    assert [t.get_text() for t in ax2.get_legend().get_texts()][0] == "a IV=0.06"
    assert ax2.get_title() == "age: IV_range=0.06-0.06"
    assert ax2.title.get_fontsize() == 12
    assert ax1.patches[0].get_width() == pytest.approx(0.3)
    assert [ax1.patches[i].get_x() for i in (0, 6, 12)] == pytest.approx([1, 1.31, 1.62])
    cells = {k: c.get_text().get_text() for k, c in table_ax.tables[0].get_celld().items()}
    assert [cells[(0, c)] for c in range(3)] == ["a_woe", "b_woe", "c_woe"]
    assert cells[(1, 0)] == "-0.050"


@pytest.mark.parametrize("n", [11, 22])
def test_grouped_chart_of_many_groups(n, saved_figure):
    sk.plot_woe_group(table(groups=[f"g{i:02d}" for i in range(n)]), to_show=False)
    alphas = [line.get_alpha() for line in saved_figure["fig"].axes[2].lines]
    assert len(alphas) == n and alphas[-1] == 1.0


def test_grouped_chart_failures(tmp_path):
    with pytest.raises(IndexError):
        sk.plot_woe_group(table().iloc[:0])
    with pytest.raises(FileNotFoundError):
        sk.plot_woe_group(table(), to_show=False, save_dir=str(tmp_path / "nope"))
    # a variable name cannot lead the file out of its folder
    sk.plot_woe_group(table(var="../x"), to_show=False, save_dir=str(tmp_path))
    assert [p.name for p in tmp_path.iterdir()] == [".._x_group.png"]
