"""plot_woe_graph of MonotoneWOEBinner: argument checks, files and log lines, the overall chart,
the pooled, clustered and small-multiples group charts (checked against a pandas recount of the
rows on the fitted bins) and the group bin assignment members."""
import logging
import math
import os

import matplotlib.pyplot as plt
import numpy as np
import pandas as pd
import pytest
from hypothesis import assume, given, settings
from hypothesis import strategies as st

from figure_log import figures_made
from Orvane.WOE.Ordered_Bucketer import MonotoneWOEBinner as B

LOGGER = "Orvane.WOE.Ordered_Bucketer"
NAN = float("nan")


def make_frame(n=2400, seed=3):
    rng = np.random.default_rng(seed)
    x = rng.normal(size=n)
    y = (rng.random(n) < 1 / (1 + np.exp(-(1.5 * x - 1.5)))).astype(float)
    x[:50] = -1
    x[50:90] = np.nan
    c = rng.choice(["A", "B", "C"], n).astype(object)
    c[90:120] = None
    g = rng.choice(["m1", "m2", "m3"], n).astype(object)
    g[120:150] = None            # rows without a group count only in the pooled reference
    g[150:154] = "tiny"          # fewer than 5 rows: no WOE
    g[154:170] = "clean"         # a single target value: no WOE
    y[154:170] = 0
    y[170:175] = np.nan          # missing targets count as rows only
    return pd.DataFrame({"x": x, "c": c, "g": g, "y": y})


@pytest.fixture(scope="module")
def frame():
    return make_frame()


@pytest.fixture(scope="module")
def fitted(frame):
    return B(["x"], "y", special_values=[-1, None], cate_feats=["c"]).fit(frame.dropna(subset=["y"]))


def crafted(tables, iv=0.25):
    """A binner whose final tables are given as they are."""
    b = B(list(tables), "y")
    b._results = {f: {"iv": iv, "edges": [], "n_bins": 0, "is_monotonic": True}
                  for f in tables}
    b._is_fitted = True
    b.get_final_bins = lambda: tables
    return b


def table(woe, special=(), labels=None):
    n, k = len(woe), len(special)
    return pd.DataFrame({
        "bin_label": labels or [f"b{i}" for i in range(n)] + [f"[sv={i}]" for i in range(k)],
        "pct_good": [0.2] * (n + k), "pct_bad": [0.1] * (n + k),
        "bad_rate": [0.1] * (n + k), "woe": list(woe) + list(special),
        "is_special": [False] * n + [True] * k})


# ---- arguments, folder, files, log lines ------------------------------------------


@pytest.mark.parametrize(
    "kwargs, name, got",
    [
        # dpi is converted first, then the others in parameter order
        ({"graph_path": None, "dpi": "x"}, "dpi", "str"),
        ({"graph_path": "g", "group_name": 5, "dpi": None}, "dpi", "NoneType"),
        ({"graph_path": None}, "graph_path", "NoneType"),
        ({"graph_path": "g", "dpi": "x"}, "dpi", "str"),
        ({"graph_path": "g", "group_name": 5}, "group_name", "int"),
        ({"graph_path": "g", "group_name": 5, "figsize": [9, 6]}, "group_name", "int"),
        ({"graph_path": "g", "figsize": [9, 6]}, "figsize", "list"),
        ({"graph_path": "g", "bar_mode": None}, "bar_mode", "NoneType"),
    ],
)
def test_argument_types(fitted, kwargs, name, got):
    expected = "int" if name == "dpi" else "tuple" if name == "figsize" else "str"
    with pytest.raises(TypeError, match=f"^Argument '{name}' has incorrect type "
                                        f"\\(expected {expected}, got {got}\\)$"):
        fitted.plot_woe_graph(**kwargs)


def test_not_fitted_and_bad_mode_create_nothing(fitted, tmp_path):
    with pytest.raises(RuntimeError, match="请先调用 fit"):
        B(["x"], "y").plot_woe_graph(str(tmp_path / "a"))
    with pytest.raises(ValueError) as e:
        fitted.plot_woe_graph(str(tmp_path / "b"), bar_mode="stacked")
    msg = str(e.value)
    assert msg.startswith("bar_mode 必须是 {") and msg.endswith("} 之一，收到: 'stacked'")
    assert all(f"'{m}'" in msg for m in ("pooled", "clustered", "small_multiples"))
    assert not (tmp_path / "a").exists() and not (tmp_path / "b").exists()


def test_overall_files_and_log(fitted, tmp_path, caplog):
    out = tmp_path / "n" / "charts"
    with caplog.at_level(logging.INFO, logger=LOGGER):
        fitted.plot_woe_graph(str(out), bar_mode="small_multiples", dpi=60.9)
    assert sorted(os.listdir(out)) == ["c.png", "x.png"]
    assert caplog.messages == [f"  [plot_woe_graph] {out}/x.png", f"  [plot_woe_graph] {out}/c.png",
                               f"[plot_woe_graph] 全部图表已保存至: {out}"]
    from PIL import Image

    assert Image.open(out / "x.png").info["dpi"][0] == pytest.approx(60, abs=0.01)
    assert plt.get_fignums() == []


def test_overall_chart(fitted, tmp_path, figures):
    fitted.plot_woe_graph(str(tmp_path))
    bins = fitted.get_final_bins()
    for fig, (feat, t) in zip(figures, bins.items()):
        ax_bar, ax_woe = fig.axes
        n_normal, n_sv = int((~t.is_special).sum()), int(t.is_special.sum())
        assert ax_woe.get_title() == f"{feat}:  IV={fitted._results[feat]['iv']:.3f}"
        assert ax_woe.get_ylabel() == "WOE (TargetRate)" and ax_bar.get_ylabel() == "Proportion"
        assert ax_bar.get_xlim() == (-0.5, n_normal + n_sv - 0.5)
        ticks = [tl.get_text() for tl in ax_bar.get_xticklabels()]
        assert [s.replace("\n", " ") for s in ticks] == list(t.bin_label)
        assert all(len(line) <= 14 for s in ticks for line in s.split("\n"))
        leg = ax_bar.get_legend()
        assert [x.get_text() for x in leg.get_texts()] == ["0", "1"]
        assert leg.get_title().get_text() == ("" if n_sv else "Target")
        woe_lines = ax_woe.get_lines()
        np.testing.assert_allclose(woe_lines[0].get_ydata(), t.woe[~t.is_special])
        if n_sv:
            np.testing.assert_allclose(woe_lines[1].get_ydata(), t.woe[t.is_special])
            (caption,) = [x for x in ax_bar.texts if x.get_text() == "Special"]
            assert caption.get_position() == (n_normal - 0.35, 0.93)
        boxes = [x for x in ax_bar.texts if x.get_text().startswith("WOE: ")]
        assert len(boxes) == n_normal + n_sv
        # The leader line ends at the WOE point itself, on the WOE scale.
        assert [bx.xy[1] for bx in boxes] == pytest.approx(list(t.woe))


@pytest.mark.parametrize(
    "woe, special, expected",
    [
        ([-0.1, 0.05, 0.1], [], (-0.5, 0.5)),
        ([-2.0, 0.3], [1.5], (-2.525, 2.025)),
        ([0.3, 0.3], [], (-0.5, 0.5)),
        ([0.8, 0.9], [], (-0.5, 1.0)),
        ([NAN, NAN], [], (-1.0, 1.0)),
        ([], [], (-1.0, 1.0)),
    ],
)
def test_automatic_woe_range(tmp_path, figures, woe, special, expected):
    crafted({"f": table(woe, special)}).plot_woe_graph(str(tmp_path))
    assert figures[0].axes[1].get_ylim() == pytest.approx(expected)


def test_table_without_is_special_draws_all_rows_as_normal(tmp_path, figures):
    t = table([0.1, 0.2, 0.3]).drop(columns="is_special")
    crafted({"f": t}).plot_woe_graph(str(tmp_path))
    ax_bar, ax_woe = figures[0].axes
    assert len(ax_woe.get_lines()) == 2  # the WOE line and the zero line
    assert not [x for x in ax_bar.texts if x.get_text() == "Special"]


def test_file_names_are_sanitised_and_collisions_logged(tmp_path, caplog, frame):
    tables = {"a/b": table([0.1]), "a_b": table([0.2]), "c:d": table([0.3])}
    df = pd.DataFrame({"a/b": [1.0], "a_b": [1.0], "c:d": [1.0], "../../x": ["g"], "y": [0]})
    b = crafted(tables)
    with caplog.at_level(logging.INFO, logger=LOGGER):
        b.plot_woe_graph(str(tmp_path / "o"))
        b.plot_woe_graph(str(tmp_path / "g"), group_name="../../x", _df_for_group=df,
                         bar_mode="pooled")
    assert sorted(os.listdir(tmp_path / "o")) == ["a_b.png", "c_d.png"]
    assert sorted(os.listdir(tmp_path / "g")) == ["a_b_by_.._.._x.png", "c_d_by_.._.._x.png"]
    assert sorted(os.listdir(tmp_path)) == ["g", "o"]
    warnings = [m for m in caplog.messages if m.startswith("  [WARN] a_b ")]
    assert len(warnings) == 2 and warnings[0].endswith(f"{tmp_path}/o/a_b.png")


@pytest.mark.parametrize("name, file", [("...", "....png"), (".", "_.png"), ("..", "_.png"),
                                        ("a.b.", "a.b..png"), ("x.png", "x.png.png")])
@pytest.mark.parametrize("mode", [None, "pooled", "small_multiples"])
def test_file_written_is_file_logged(tmp_path, caplog, name, file, mode):
    # savefig reads "....png" as a name without an extension and would add ".png" again
    b = crafted({name: table([0.1, 0.2])})
    df = pd.DataFrame({name: [1.0, 2.0], "g": ["m", "m"], "y": [0, 1]})
    if mode:
        file = file[:-4] + "_by_g.png" if name not in (".", "..") else f"{name}_by_g.png"
    with caplog.at_level(logging.INFO, logger=LOGGER):
        b.plot_woe_graph(str(tmp_path), group_name=mode and "g", _df_for_group=df,
                         bar_mode=mode or "clustered")
    assert os.listdir(tmp_path) == [file]
    assert caplog.messages[0] == f"  [plot_woe_graph] {tmp_path}/{file}"


@pytest.mark.parametrize("mode", ["pooled", "clustered", "small_multiples"])
def test_group_mode_skips(fitted, tmp_path, caplog, mode, frame):
    with caplog.at_level(logging.INFO, logger=LOGGER):
        fitted.plot_woe_graph(str(tmp_path / "a"), group_name="month", bar_mode=mode)
        fitted.plot_woe_graph(str(tmp_path / "b"), group_name="month", _df_for_group=frame,
                              bar_mode=mode)
    assert caplog.messages == [
        "  [WARN] group_name='month' 需要传入 _df_for_group，跳过 x",
        "  [WARN] group_name='month' 需要传入 _df_for_group，跳过 c",
        f"[plot_woe_graph] 全部图表已保存至: {tmp_path / 'a'}",
        "  [WARN] group 'month' 或 feature 'x' 不在 DataFrame 中",
        "  [WARN] group 'month' 或 feature 'c' 不在 DataFrame 中",
        f"[plot_woe_graph] 全部图表已保存至: {tmp_path / 'b'}",
    ]
    assert os.listdir(tmp_path / "a") == [] and os.listdir(tmp_path / "b") == []
    assert plt.get_fignums() == []


def test_empty_group_name_has_no_suffix(fitted, tmp_path, frame):
    fitted.plot_woe_graph(str(tmp_path), group_name="", _df_for_group=frame.rename(columns={"g": ""}))
    assert sorted(os.listdir(tmp_path)) == ["c.png", "x.png"]


# ---- group bin assignment -----------------------------------------------------------


def test_split_special_numeric_keeps_every_group(frame):
    b = B(["x"], "y", special_values=[-1, NAN])
    vr = {"edges": [0.0]}
    empty = pd.DataFrame({"x": [0.5, 2.0], "y": [0, 1]})
    normal, groups = b._split_special_for_plot(empty, "x", vr)
    assert list(groups) == [pytest.approx(NAN, nan_ok=True), -1]
    assert [len(v) for v in groups.values()] == [0, 0] and len(normal) == 2
    df = pd.DataFrame({"x": [np.nan] * 3 + [-1, -1, 4.0], "y": 0})
    normal, groups = b._split_special_for_plot(df, "x", vr)
    assert list(normal.index) == [5] and [list(v.index) for v in groups.values()] == [[0, 1, 2],
                                                                                       [3, 4]]
    normal, groups = B(["x"], "y", special_values=[-1])._split_special_for_plot(df, "x", vr)
    assert list(normal.index) == [5] and [list(v.index) for v in groups.values()] == [[3, 4]]


@pytest.mark.parametrize(
    "values, missing_rows",
    [([-1, "A", None, "B"], [2]), ([-1, "A", "B"], None)],
)
def test_split_special_categorical(values, missing_rows):
    b = B(["c"], "y", special_values=[-1])
    df = pd.DataFrame({"c": values})
    normal, groups = b._split_special_for_plot(df, "c", {"is_categorical": True})
    assert -1 in normal["c"].tolist()
    if missing_rows is None:
        assert groups == {}
    else:
        ((key, rows),) = groups.items()
        assert math.isnan(key) and list(rows.index) == missing_rows


@pytest.mark.parametrize(
    "values, edges, expected",
    [
        ([10.0, 10.5, 20.0, 25.0, np.nan, -np.inf, np.inf], [10.0, 20.0], [0, 1, 1, 2, NAN, NAN, 2]),
        ([1.0, -5.0], [], [0, 0]),
        ([], [1.0], []),
    ],
)
def test_assign_normal_bins_numeric(values, edges, expected):
    sub = pd.DataFrame({"x": values}, index=range(100, 100 + len(values)), dtype=float)
    got = B(["x"], "y")._assign_normal_bins(sub, "x", {"edges": edges}, edges)
    assert list(got.index) == list(sub.index)
    np.testing.assert_array_equal(got.to_numpy(dtype=float), np.array(expected, dtype=float))


def test_categorical_map_with_merged_members():
    wt = pd.DataFrame({"bin": [0, 1, 2], "cat_value": ["C", "D", np.nan],
                       "cat_members": [["C"], None, ["A", "B"]]})
    vr = {"is_categorical": True, "woe_table": wt}
    assert B._cat_to_bin_map(vr) == {"C": 0, "D": 1, "A": 2, "B": 2}
    sub = pd.DataFrame({"c": ["A", "D", "Z"]})
    got = B(["c"], "y")._assign_normal_bins(sub, "c", vr, [])
    assert got.tolist()[:2] == [2, 1] and math.isnan(got.tolist()[2])
    with pytest.raises(KeyError):
        B._cat_to_bin_map({"is_categorical": True})
    with pytest.raises(TypeError, match="Argument 'fitted_edges' has incorrect type"):
        B(["c"], "y")._assign_normal_bins(sub, "c", vr, ())


# ---- group charts against a pandas recount ------------------------------------------------


def recount(b, df, feat, group):
    """Per group: rows, target rate, per-bin WOE and IV as the charts define them, with pandas."""
    vr, eps = b._results[feat], b.eps
    n_normal = int((~b.get_final_bins()[feat].is_special).sum())

    def binned(rows):
        normal, sv = b._split_special_for_plot(rows, feat, vr)
        sub = normal[[feat, "y"]].dropna(subset=[feat]).copy()
        sub["_bin"] = b._assign_normal_bins(sub, feat, vr, list(vr["edges"]))
        return sub[sub["_bin"].notna()], sv

    every, every_sv = binned(df)
    tb, tg = float(every.y.sum()), float((every.y == 0).sum())
    out = {}
    for v in sorted(df[group].dropna().unique()):
        rows = df[df[group] == v]
        sub, _ = binned(rows)
        woe, iv = [], 0.0
        for k in range(n_normal):
            r = sub[sub._bin == k]
            if not len(r):
                woe.append(NAN)
                continue
            pb, pg = r.y.sum() / (tb + eps), (r.y == 0).sum() / (tg + eps)
            woe.append(math.log((pb + eps) / (pg + eps)))
            iv += (pb - pg) * woe[-1]
        has = len(rows) >= 5 and rows.y.dropna().nunique() >= 2
        out[v] = dict(n=len(rows), tr=rows.y.mean(), woe=woe if has else [NAN] * n_normal,
                      iv=iv if has else 0.0, sub=sub)
    return out, every, every_sv


@pytest.mark.parametrize("feat", ["x", "c"])
@pytest.mark.parametrize("mode", ["pooled", "clustered"])
def test_group_chart_matches_recount(fitted, frame, tmp_path, figures, feat, mode):
    fitted.plot_woe_graph(str(tmp_path), group_name="g", _df_for_group=frame, bar_mode=mode)
    assert sorted(os.listdir(tmp_path)) == ["c_by_g.png", "x_by_g.png"]
    fig = figures[list(fitted._results).index(feat)]
    ax_bar, ax_woe = fig.axes
    ref, every, _ = recount(fitted, frame, feat, "g")
    lines = [ln for ln in ax_woe.get_lines() if not ln.get_label().startswith("_")]
    assert [ln.get_label() for ln in lines] == [
        f"{v}  N={r['n']:,}  TR={r['tr']:.1%}  IV={r['iv']:.3f}" for v, r in ref.items()]
    for ln, r in zip(lines, ref.values()):
        np.testing.assert_allclose(np.asarray(ln.get_ydata(), dtype=float), r["woe"], rtol=1e-12)
    ivs = [round(r["iv"], 4) for r in ref.values() if round(r["iv"], 4) > 0]
    assert ax_woe.get_title() == f"{feat}:  IV_range={min(ivs):.3f}-{max(ivs):.3f}"
    leg = ax_bar.get_legend()
    assert leg.get_title().get_text() == ("Group WOE (bar=pooled %)" if mode == "pooled"
                                          else "Group WOE (bar=in-group %)")
    assert [t.get_text() for t in leg.get_texts()][:2] == ["0 (Good)", "1 (Bad)"]
    bars = ax_bar.patches
    n_normal = int((~fitted.get_final_bins()[feat].is_special).sum())
    if mode == "pooled":
        n_all = len(every)
        good = [((every._bin == k) & (every.y == 0)).sum() / (n_all + fitted.eps)
                for k in range(n_normal)]
        np.testing.assert_allclose([p.get_height() for p in bars[:n_normal]], good, rtol=1e-12)
    else:
        # Every group draws its narrow bars, the groups without WOE too.
        widths = {round(p.get_width(), 12) for p in bars}
        assert widths == {round(0.8 / len(ref), 12)}
        first = next(iter(ref.values()))
        good = [((first["sub"]._bin == k) & (first["sub"].y == 0)).sum() / (first["n"] + fitted.eps)
                for k in range(n_normal)]
        np.testing.assert_allclose([p.get_height() for p in bars[:n_normal]], good, rtol=1e-12)


def test_object_column_gives_the_same_lines(fitted, frame, tmp_path, figures):
    """A numeric feature held as objects takes the members' path; the lines are the same."""
    fitted.plot_woe_graph(str(tmp_path / "a"), group_name="g", _df_for_group=frame, dpi=30)
    fitted.plot_woe_graph(str(tmp_path / "b"), group_name="g",
                          _df_for_group=frame.astype({"x": object}), dpi=30)
    fast, slow = figures[0].axes[1].get_lines(), figures[2].axes[1].get_lines()
    assert [ln.get_label() for ln in fast] == [ln.get_label() for ln in slow]
    for a, b in zip(fast, slow):
        np.testing.assert_array_equal(np.asarray(a.get_ydata(), dtype=float),
                                      np.asarray(b.get_ydata(), dtype=float))


def test_group_column_without_values(fitted, frame, tmp_path, figures, caplog):
    df = frame.assign(g=None)
    fitted.plot_woe_graph(str(tmp_path), group_name="g", _df_for_group=df)
    ax_bar, ax_woe = figures[0].axes
    assert [t.get_text() for t in ax_bar.get_legend().get_texts()] == ["0 (Good)", "1 (Bad)"]
    assert ax_woe.get_title() == "x:  IV_range=0.000-0.000" and not ax_bar.patches
    with caplog.at_level(logging.INFO, logger=LOGGER):
        fitted.plot_woe_graph(str(tmp_path / "sm"), group_name="g", _df_for_group=df,
                              bar_mode="small_multiples")
    assert caplog.messages[:2] == ["  [WARN] group 'g' 无有效取值，跳过 x",
                                   "  [WARN] group 'g' 无有效取值，跳过 c"]
    assert os.listdir(tmp_path / "sm") == []


def test_failing_chart_closes_its_figure(fitted, frame, tmp_path):
    df = frame.assign(g=[1, "a"] * (len(frame) // 2))
    with pytest.raises(TypeError):
        fitted.plot_woe_graph(str(tmp_path), group_name="g", _df_for_group=df)
    assert plt.get_fignums() == []


# ---- small multiples --------------------------------------------------------------------


@pytest.mark.parametrize(
    "n_groups, grid, off",
    [(1, (1, 1), 0), (3, (1, 3), 0), (4, (2, 3), 2), (7, (3, 3), 2)],
)
def test_small_multiples_grid(frame, tmp_path, figures, n_groups, grid, off):
    fitted = B([], "y", cate_feats=["c"]).fit(frame.dropna(subset=["y"]))
    values = [3, 1, 2, 4, 5, 6, 7][:n_groups]
    df = frame.assign(month=[values[i % n_groups] for i in range(len(frame))])
    fitted.plot_woe_graph(str(tmp_path), group_name="month", _df_for_group=df,
                          bar_mode="small_multiples", dpi=30)
    fig = figures[0]
    rows, cols = grid
    assert tuple(fig.get_size_inches()) == pytest.approx((9 * 0.62 * cols, 6 * 0.62 * rows))
    panels = [ax for ax in fig.axes if ax.get_title()]
    assert [ax.get_title().split("   N=")[0] for ax in panels] == [str(v) for v in sorted(values)]
    assert sum(not ax.axison for ax in fig.axes) == off
    assert fig._suptitle.get_text().startswith("c:  IV_range=")
    assert fig._suptitle.get_text().endswith("  (bar=in-group %)")
    assert os.listdir(tmp_path) == ["c_by_month.png"]


def test_small_multiples_panels_match_recount(fitted, frame, tmp_path, figures):
    fitted.plot_woe_graph(str(tmp_path), group_name="g", _df_for_group=frame,
                          bar_mode="small_multiples", dpi=30)
    fig = figures[0]
    ref, _, _ = recount(fitted, frame, "x", "g")
    bars = [ax for ax in fig.axes if ax.get_title()]
    woe_axes = [ax for ax in fig.axes if not ax.get_title() and ax.get_ylabel() == "WOE"]
    assert [ax.get_title() for ax in bars] == [
        f"{v}   N={r['n']:,}  TR={r['tr']:.1%}  IV={r['iv']:.3f}" for v, r in ref.items()]
    points = []
    for ax, r in zip(woe_axes, ref.values()):
        np.testing.assert_allclose(np.asarray(ax.get_lines()[0].get_ydata(), dtype=float), r["woe"],
                                   rtol=1e-12)
        points += [w for w in r["woe"] if not math.isnan(w)]
    lo, hi = min(points), max(points)
    pad = max(max(hi - lo, 0.2) * 0.15, 0.1)
    expected = (min(lo - pad, -0.5), max(hi + pad, 0.5))
    assert all(ax.get_ylim() == pytest.approx(expected) for ax in woe_axes)
    # Groups without WOE get no label boxes.
    for ax, r in zip(bars, ref.values()):
        boxes = [t for t in ax.texts if t.get_text().startswith("WOE: ")]
        assert bool(boxes) == (not all(math.isnan(w) for w in r["woe"]))


def test_small_multiples_file_name(tmp_path):
    b = crafted({"a/b\\c": table([0.1])})
    df = pd.DataFrame({"a/b\\c": [1.0] * 6, "month": ["m"] * 6, "y": [0, 1] * 3})
    b.plot_woe_graph(str(tmp_path), group_name="month", _df_for_group=df,
                     bar_mode="small_multiples")
    assert os.listdir(tmp_path) == ["a_b_c_by_month.png"]


NAME = st.text(alphabet=st.characters(blacklist_categories=("Cs",)), max_size=12)


@settings(derandomize=True, max_examples=10, deadline=None)
@given(feat=NAME, group=NAME)
def test_any_names_write_inside_the_folder(tmp_path_factory, feat, group):
    assume(len({feat, group, "y"}) == 3)
    root = tmp_path_factory.mktemp("names")
    out = root / "charts"
    b = crafted({feat: table([0.1, -0.2])})
    df = pd.DataFrame({feat: [1.0] * 6, group: ["g"] * 6, "y": [0, 1] * 3})
    b.plot_woe_graph(str(out), dpi=10, figsize=(2, 2))
    b.plot_woe_graph(str(out), group_name=group, _df_for_group=df, dpi=10, figsize=(2, 2),
                     bar_mode="pooled")
    assert os.listdir(root) == ["charts"]
    files = os.listdir(out)
    assert 1 <= len(files) <= 2 and all(f.endswith(".png") for f in files)
    assert all(os.path.isfile(out / f) for f in files)


# ---- text from data: drawn as written, at a bounded size --------------------------------

HOSTILE = ["cost$ $5", "$x^{2}$", "{" * 100 + "x" + "}" * 100, "收入$", "a\\$b",
           "{" * 400 + "x" + "}" * 400]


def drawn(text):
    """The text matplotlib draws for a Text holding `text` (mathtext off), or None when
    it would read the text as mathtext."""
    t = plt.Text(0, 0, text)
    shown, is_math = t._preprocess_math(t.get_text())
    return None if is_math else shown


@pytest.fixture(scope="module")
def hostile_binner():
    rng = np.random.default_rng(7)
    n = 1200
    df = pd.DataFrame({name: rng.normal(size=n) for name in HOSTILE[:3]})
    df["cat"] = rng.choice(HOSTILE, n)
    df["y"] = (rng.random(n) < 0.3).astype(int)
    logging.getLogger(LOGGER).disabled = True
    try:
        return B(HOSTILE[:3], "y", cate_feats=["cat"]).fit(df)
    finally:
        logging.getLogger(LOGGER).disabled = False


def test_names_and_categories_with_dollars_and_braces_are_drawn_as_written(
        hostile_binner, tmp_path, figures):
    hostile_binner.plot_woe_graph(str(tmp_path))
    assert len(list(tmp_path.iterdir())) == 4
    texts = [t.get_text() for fig in figures for t in fig.findobj(plt.Text) if t.get_text()]
    assert all(drawn(t) is not None for t in texts)
    titles = [drawn(fig.axes[-1].get_title() or fig.axes[0].get_title()) for fig in figures]
    for name in ("cost$ $5", "$x^{2}$"):
        assert any(t.startswith(name + ":  IV=") for t in titles)
    assert any(t.startswith("{" * 20) and "…" in t for t in titles)
    ticks = {drawn(t.get_text()) for fig in figures for t in fig.axes[0].get_xticklabels()}
    assert {"cost$ $5", "收入$", "a\\$b"} <= {t.replace("\n", " ") for t in ticks}


@pytest.mark.drawing  # reads the drawn title back
@settings(max_examples=60, deadline=None)
@given(st.text(max_size=120))
def test_any_variable_name_is_drawn_as_written_in_the_sketch_title(name):
    import Orvane.WOE.odds_sketch as sk
    df = pd.DataFrame({"Var_Name": "v", "Bin_No": [1, 2], "Bin_Value": [name, name[::-1]],
                       "Group_Name": "A", "n": [10, 20], "n1": [1, 4], "p": [0.3, 0.7],
                       "tr": [0.1, 0.2], "lift": [1.0, 1.2], "woe": [-0.1, 0.2],
                       "iv": [0.01, 0.02]})
    # the chart's figure, read as it is made (the chart draws on a figure of its own)
    with figures_made() as seen:
        sk.plot_woe(df, var_rename=name or "v", to_show=False)
    ax1, _, ax2 = seen[0].axes
    title = drawn(ax2.get_title())
    want = name or "v"
    # The title is the name cut to the title length with "…", then ": IV=".
    head = title.rsplit(": IV=", 1)[0]
    assert head == want or (head.endswith("…") and want.startswith(head[:-1]))
    assert len(head) <= 100
    assert [drawn(t.get_text()) is not None for t in ax1.get_xticklabels()] == [True, True]


def test_merged_free_text_categories_keep_the_chart_small(tmp_path):
    from PIL import Image
    rng = np.random.default_rng(11)
    n = 20000
    titles = np.array([f"job title number {i} " + "x" * (i % 40) for i in range(5000)])
    df = pd.DataFrame({"job": rng.choice(titles, n), "y": (rng.random(n) < 0.2).astype(int)})
    logging.getLogger(LOGGER).disabled = True
    try:
        b = B([], "y", cate_feats=["job"]).fit(df).refine_cate(["job"], max_bins=3)
        b.plot_woe_graph(str(tmp_path))
        b.export_woe_report(str(tmp_path / "r.xlsx"))
    finally:
        logging.getLogger(LOGGER).disabled = False
    with Image.open(tmp_path / "job.png") as im:
        assert im.size[0] * im.size[1] < 10_000_000
    labels = b.get_final_bins()["job"]["bin_label"]
    assert labels.str.len().max() > 10_000  # the table keeps every member


def test_a_20000_character_category_value_in_the_report(tmp_path):
    rng = np.random.default_rng(2)
    n = 600
    df = pd.DataFrame({"c": rng.choice(["short", "z" * 20000], n),
                       "y": (rng.random(n) < 0.3).astype(int)})
    logging.getLogger(LOGGER).disabled = True
    try:
        b = B([], "y", cate_feats=["c"]).fit(df)
        b.export_woe_report(str(tmp_path / "r.xlsx"))
        b.plot_woe_graph(str(tmp_path))
    finally:
        logging.getLogger(LOGGER).disabled = False
    from PIL import Image
    with Image.open(tmp_path / "c.png") as im:
        assert im.size[0] * im.size[1] < 10_000_000


@pytest.mark.parametrize("length", [300, 10**6])
def test_a_feature_name_too_long_for_a_file_fails_before_drawing(length, tmp_path):
    name = "f" * length
    rng = np.random.default_rng(1)
    df = pd.DataFrame({name: rng.normal(size=300), "ok": rng.normal(size=300),
                       "y": (rng.random(300) < 0.3).astype(int)})
    logging.getLogger(LOGGER).disabled = True
    try:
        b = B(["ok", name], "y").fit(df)
    finally:
        logging.getLogger(LOGGER).disabled = False
    out = tmp_path / "charts"
    with pytest.raises(ValueError, match=f"'f{{80}}\\.\\.\\.' \\(a name of {length} characters\\)"):
        b.plot_woe_graph(str(out))
    assert not out.exists()
