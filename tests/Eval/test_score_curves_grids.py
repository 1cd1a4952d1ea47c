"""The grids: evaluate_performance (with and without the gains path),
evaluate_distribution and comparison_performance."""
import matplotlib

matplotlib.use("Agg")

import math  # noqa: E402
import sys  # noqa: E402

import matplotlib.pyplot as plt  # noqa: E402
import numpy as np  # noqa: E402
import pandas as pd  # noqa: E402
import pytest  # noqa: E402
from PIL import Image  # noqa: E402

from Orvane.Eval import score_curves as sc  # noqa: E402
from Orvane.Eval import Gains_Desk  # noqa: E402

PERF_COLS = ["index", "N", "avgTrue", "avgScore", "KS", "AUC", "Btm10%_TargetRate",
             "Top10%_TargetRate"]


pytestmark = pytest.mark.usefixtures("no_open_figures")


@pytest.fixture
def shown(show_recorder, tmp_path):
    """plt.show replaced: records what the figure on screen holds."""
    return show_recorder(lambda fig: {
        "size": fig.get_size_inches().tolist(), "title": fig._suptitle.get_text(),
        "title_size": fig._suptitle.get_fontsize(), "top": fig.subplotpars.top,
        "axes": [(ax.get_title(), ax.get_xlabel()) for ax in fig.axes],
        "file_before_show": (tmp_path / "g.png").exists(),
    })


def dataset(n=1000, seed=0, shift=1.5):
    rng = np.random.default_rng(seed)
    y = (rng.random(n) < 0.2).astype(int)
    s = 1 / (1 + np.exp(-(rng.normal(size=n) + shift * y - 1.5)))
    return {"y_true": y, "y_score": s}


def three():
    return {"ins": dataset(seed=1), "oos": dataset(seed=2), "oot": dataset(seed=3, shift=1.0)}


def test_three_datasets_grid_and_table(shown, tmp_path):
    data = three()
    table = sc.evaluate_performance(data, gains_table=False, save_path=str(tmp_path / "g.png"))
    (fig,) = shown
    assert fig["size"] == [24, 18] and fig["top"] == pytest.approx(1 - 1 / 18)
    assert fig["title"] == "Model Evaluation (Row Dataset: ins, oos, oot)" and fig["title_size"] == 16
    assert len(fig["axes"]) == 12 and fig["file_before_show"]
    assert [x for _, x in fig["axes"][:4]] == ["False Positive Rate", "Score", "Percentile %",
                                               "Percentile % (Score Descending)"]
    assert list(table.columns) == PERF_COLS and list(table["index"]) == ["ins", "oos", "oot"]
    for i, name in enumerate(data):
        y, s = data[name]["y_true"], data[name]["y_score"]
        roc = sc.summarize_roc(sc.calc_roc(y, s))
        pct = sc.calc_equid_pct(y, s)
        row = table.iloc[i]
        assert (row["N"], row["avgTrue"], row["avgScore"]) == (1000, y.mean(), s.mean())
        assert (row["KS"], row["AUC"]) == (roc["ks"], roc["auc"])
        assert row["Btm10%_TargetRate"] == pct["avg_true"].iloc[0]
        assert row["Top10%_TargetRate"] == pct["avg_true"].iloc[-1]
        assert fig["axes"][4 * i][0] == "KS={:.3f}  AUC={:.3f}".format(roc["ks"], roc["auc"])


def test_one_dataset_and_caller_figures_closed(shown):
    plt.figure()
    table = sc.evaluate_performance({"only": dataset()}, gains_table=False, to_show=True)
    assert shown[0]["title"] == "Model Evaluation" and shown[0]["size"] == [24, 6]
    assert len(table) == 1
    assert plt.get_fignums() == []  # the caller's figure went too


def test_a_one_row_dataset_empties_the_result_without_a_figure(shown, tmp_path):
    data = {"a": dataset(), "b": {"y_true": np.array([1]), "y_score": np.array([0.5])}}
    table = sc.evaluate_performance(data, save_path=str(tmp_path / "g.png"))
    assert table.shape == (0, 0) and shown == [] and not (tmp_path / "g.png").exists()
    assert sc.evaluate_performance({}).shape == (0, 0)


def test_dataset_without_finite_pairs_and_one_class_dataset_give_nan_rows(shown):
    bad = dataset(seed=4)
    bad = {"y_true": bad["y_true"], "y_score": np.full(1000, np.nan)}
    # a dataset without pairs names its rate columns after its missing interval, so each row
    # is NaN in the pair that is not its own; a target missing on every row does the same
    all_missing = {"y_true": np.full(1000, np.nan), "y_score": dataset(seed=5)["y_score"]}
    for gone in (bad, all_missing):
        table = sc.evaluate_performance({"a": dataset(), "b": gone}, gains_table=False,
                                        to_show=False)
        assert list(table.columns) == PERF_COLS + ["Btmnan%_TargetRate", "Topnan%_TargetRate"]
        assert table.iloc[1, 1:].isna().all() and table["N"].dtype == np.float64
        assert table.iloc[0][["Btmnan%_TargetRate", "Topnan%_TargetRate"]].isna().all()
    one_class = {"y_true": np.zeros(500, dtype=int), "y_score": np.linspace(0, 1, 500)}
    for gains in (False, True):
        t = sc.evaluate_performance({"a": dataset(), "b": one_class}, gains_table=gains,
                                    to_show=False)
        assert t.iloc[1, 1:6].isna().all() and not t.iloc[0, 1:6].isna().any()


def test_non_finite_rows_are_dropped_from_every_metric():
    d = dataset()
    y = d["y_true"].astype(float)
    s = d["y_score"].copy()
    s[:10] = np.inf
    y[10:15] = np.nan
    table = sc.evaluate_performance({"a": {"y_true": pd.Series(y), "y_score": pd.Series(s)}},
                                    gains_table=False, to_show=False)
    keep = np.isfinite(y) & np.isfinite(s)
    assert table["N"].item() == 985 and table["avgScore"].item() == s[keep].mean()


@pytest.mark.drawing  # compares the pixels of two drawings
@pytest.mark.parametrize("gains", [True, False])
def test_grid_equals_its_rows_drawn_one_by_one(tmp_path, gains):
    """The grid draws each panel when its results arrive (a large first dataset is finished
    last); the picture is the one the rows drawn one after another in order give."""
    data = {"big": dataset(n=300000, seed=1), "small": dataset(n=2000, seed=2),
            "tiny": {"y_true": np.zeros(50), "y_score": np.linspace(0, 1, 50)},
            "last": dataset(n=3000, seed=3)}
    sc.evaluate_performance(data, gains_table=gains, to_show=False,
                            save_path=str(tmp_path / "grid.png"))
    fig = plt.figure(figsize=(24, 24))
    fig.subplots_adjust(top=1 - 1 / 24, wspace=0.2, hspace=0.2)
    fig.suptitle("Model Evaluation (Row Dataset: big, small, tiny, last)", fontsize=16,
                 fontweight="bold")
    for i, d in enumerate(data.values()):
        getattr(sc, "__evaluate_performance")(d["y_true"], d["y_score"], 4, 4, i, 20, 10,
                                              sc.fontdicts["sub"], gains)
    fig.savefig(tmp_path / "rows.png", bbox_inches="tight")
    plt.close(fig)
    with Image.open(tmp_path / "grid.png") as a, Image.open(tmp_path / "rows.png") as b:
        assert a.size == b.size
        assert np.array_equal(np.asarray(a), np.asarray(b))


def rows_one_by_one(data, gains):
    """The summary table of the rows computed one after another through the row function."""
    fig = plt.figure()
    rows = {name: getattr(sc, "__evaluate_performance")(d["y_true"], d["y_score"], len(data), 4,
                                                        i, 20, 10, sc.fontdicts["sub"], gains)
            for i, (name, d) in enumerate(data.items())}
    plt.close(fig)
    return pd.DataFrame.from_dict(rows, orient="index").reset_index()


@pytest.mark.parametrize("target", ["int64", "bool", "float64"])
def test_grid_table_equals_its_rows_computed_one_by_one(target):
    """The grid takes its ROC tables and summaries and the row means beside the drawing, without
    Python; the table equals the one of the rows computed one by one, to the last bit: scores of
    wide magnitudes (where the order of addition shows) across numpy's summation buffers, ties,
    a class of two rows and scores of -0.0 (left to numpy's sort)."""
    rng = np.random.default_rng(3)
    data = {}
    for name, n in (("a", 8193), ("b", 100003)):
        y = rng.random(n) < 0.3
        y[:2] = [True, False]
        data[name] = {"y_true": y.astype(target),
                      "y_score": rng.random(n) * 10.0 ** rng.uniform(-3, 3, n)}
    y = rng.random(5000) < 0.2
    data["ties"] = {"y_true": y.astype(target), "y_score": np.round(rng.random(5000), 2)}
    zeros = np.where(rng.random(5000) < 0.3, -0.0, np.round(rng.normal(size=5000), 1))
    data["signed zeros"] = {"y_true": y.astype(target), "y_score": zeros}
    # one class of two rows: the percentile slices' edges come from the sorted classes
    for name, cls in (("two positives", True), ("two negatives", False)):
        few = np.full(3000, not cls)
        few[[7, 2500]] = cls
        data[name] = {"y_true": few.astype(target), "y_score": rng.normal(size=3000)}
    for gains in (False, True):
        table = sc.evaluate_performance(data, gains_table=gains, to_show=False)
        pd.testing.assert_frame_equal(table, rows_one_by_one(data, gains), check_exact=True)


def test_the_grid_leaves_the_switch_interval_alone():
    """No interpreter-wide setting changes for the grid's threads: the switch interval during
    the call (read by the gains table, which runs on a pool thread) and after it, also when
    the call fails, is the caller's."""
    seen = []
    real = Gains_Desk.get_gains_table

    def spy(**kw):
        seen.append(sys.getswitchinterval())
        return real(**kw)

    before = sys.getswitchinterval()
    with pytest.MonkeyPatch.context() as mp:
        mp.setattr(Gains_Desk, "get_gains_table", spy)
        sc.evaluate_performance({"a": dataset(), "b": dataset()}, to_show=False)
        assert seen == [before, before] and sys.getswitchinterval() == before
        with pytest.raises(ValueError):
            sc.evaluate_performance(
                {"a": dataset(), "b": {"y_true": np.zeros(5), "y_score": np.zeros(4)}},
                to_show=False)
        assert sys.getswitchinterval() == before


def test_the_callers_arrays_are_left_as_they_were():
    """The gains table reads the caller's own arrays when every pair is finite; nothing of
    them changes, whatever the target's type."""
    data = {"a": dataset(), "b": {"y_true": pd.Series(dataset(seed=2)["y_true"].astype(bool)),
                                  "y_score": pd.Series(dataset(seed=2)["y_score"])}}
    before = {k: (np.array(v["y_true"], copy=True), np.array(v["y_score"], copy=True))
              for k, v in data.items()}
    sc.evaluate_performance(data, to_show=False)
    for k, v in data.items():
        np.testing.assert_array_equal(np.asarray(v["y_true"]), before[k][0])
        np.testing.assert_array_equal(np.asarray(v["y_score"]), before[k][1])
    assert list(data["b"]["y_true"].index) == list(range(1000))


def test_gains_path_calls_gains_table_with_the_fixed_keywords(monkeypatch, shown):
    calls = []
    real = Gains_Desk.get_gains_table

    def spy(**kwargs):
        calls.append(kwargs)
        return real(**kwargs)

    monkeypatch.setattr(Gains_Desk, "get_gains_table", spy)
    rng = np.random.default_rng(6)
    s = rng.integers(0, 6, 2000) / 10  # six distinct scores
    y = (rng.random(2000) < 0.1 + s / 2).astype(int)
    table = sc.evaluate_performance({"a": {"y_true": y, "y_score": s}}, pct_bins=10)
    (kw,) = calls
    data = kw.pop("data")
    assert kw == {"dep": "y_true", "nbins": 10, "precision": 5, "min_bin_prop": 0.05,
                  "include_missing": False, "score": "y_score", "equal_freq": True,
                  "ascending": True, "withSummary": False}
    assert list(data.columns) == ["y_true", "y_score"] and len(data) == 2000
    gains = real(data=data, **kw)
    nb = len(gains)
    assert nb <= 6
    btm, top = "Btm{:.0f}%_TargetRate".format(100 / nb), "Top{:.0f}%_TargetRate".format(100 / nb)
    assert list(table.columns) == ["index", "N", "avgTrue", "avgScore", "KS", "AUC", btm, top]
    assert table[btm].item() == gains["AVG_BAD"].iloc[0]
    assert table[top].item() == gains["AVG_BAD"].iloc[-1]
    assert shown[0]["axes"][2][0].startswith("Bins={}  ".format(nb))


@pytest.mark.parametrize("failing", [None, 0, 2])
def test_gains_tables_are_called_in_dataset_order_and_their_errors_raised(monkeypatch, failing):
    """The gains tables are computed beside the drawing: still one call per dataset, in the
    datasets' order, and an error of any of them is raised with no figure left open."""
    calls = []
    real = Gains_Desk.get_gains_table

    def spy(**kwargs):
        calls.append(len(kwargs["data"]))
        if len(calls) - 1 == failing:
            raise ValueError("no gains table")
        return real(**kwargs)

    monkeypatch.setattr(Gains_Desk, "get_gains_table", spy)
    data = {name: dataset(n=n, seed=n) for name, n in (("a", 300), ("b", 400), ("c", 500))}
    if failing is None:
        table = sc.evaluate_performance(data, to_show=False)
        assert list(table["N"]) == [300, 400, 500]
    else:
        with pytest.raises(ValueError, match="no gains table"):
            sc.evaluate_performance(data, to_show=False)
    assert calls == [300, 400, 500][:3 if failing is None else failing + 1]


@pytest.mark.parametrize("name", ["calc_roc", "calc_equid_pct"])
@pytest.mark.parametrize("failing", [0, 2])
@pytest.mark.parametrize("gains", [False, True])
def test_metric_errors_are_raised_with_no_figure_open(monkeypatch, name, failing, gains):
    """The ROC and percentile tables of every dataset are computed beside the drawing, several
    at once: an error of any dataset's table is raised by the call, with no figure left open."""
    real = getattr(sc, name)

    def spy(y_true, *args, **kwargs):
        if len(y_true) == 300 + 100 * failing:
            raise ValueError("no table")
        return real(y_true, *args, **kwargs)

    monkeypatch.setattr(sc, name, spy)
    data = {name: dataset(n=n, seed=n) for name, n in (("a", 300), ("b", 400), ("c", 500))}
    with pytest.raises(ValueError, match="no table"):
        sc.evaluate_performance(data, gains_table=gains, to_show=False)


def test_fixed_edges_feed_percentile_tables_and_gains_table(monkeypatch):
    calls = []
    real = Gains_Desk.get_gains_table
    monkeypatch.setattr(Gains_Desk, "get_gains_table",
                        lambda **kw: calls.append(kw["nbins"]) or real(**kw))
    edges = (-np.inf, 0.2, 0.4, 0.6, np.inf)
    t = sc.evaluate_performance({"a": dataset()}, pct_bin_edges=edges, to_show=False)
    assert calls == [list(edges)]
    t2 = sc.evaluate_performance({"a": dataset()}, pct_bin_edges=edges, gains_table=False,
                                 to_show=False)
    d = dataset()
    fixed = sc.calc_fixed_pct(d["y_true"], d["y_score"], bin_edges=list(edges))
    assert t2["Btm25%_TargetRate"].item() == fixed["avg_true"].iloc[0]
    assert "Btm25%_TargetRate" in t.columns


def test_resturct_gains():
    d = dataset()
    gains = Gains_Desk.get_gains_table(
        data=pd.DataFrame({"y_true": d["y_true"], "y_score": d["y_score"]}), dep="y_true",
        nbins=5, score="y_score", ascending=True)
    before = gains.copy()
    out = sc.resturct_gains(gains)
    pd.testing.assert_frame_equal(gains, before)
    assert list(out.columns) == ["thresholds", "min_score", "max_score", "n", "proportion",
                                 "avg_score", "avg_true", "sum_true", "lift", "capture_rate",
                                 "cumsum_true", "gain", "cumavg_true"]
    assert list(out["thresholds"]) == list(gains.index.get_level_values("_bin_num"))
    assert list(out.index) == list(range(len(out)))
    assert out["cumavg_true"].iloc[-1] == pytest.approx(d["y_true"].mean())


GAINS_NAMES = {"_bin_num": "thresholds", "MIN": "min_score", "MAX": "max_score", "N": "n",
               "PROP": "proportion", "N_BAD": "sum_true", "AVG_BAD": "avg_true",
               "AVG_SCORE": "avg_score", "BAD_PCT_IN_EACH_BIN": "capture_rate",
               "N_CUM_BAD": "cumsum_true", "LIFT": "lift", "CUM_BAD_PCT": "gain"}


def restructured_by_pandas(gains):
    """The restructuring spelled out in pandas: index levels to columns, the mapped columns
    renamed and kept in the table's order, then the running target rate."""
    df = gains.reset_index().rename(columns=GAINS_NAMES)
    df = df[[c for c in df.columns if c in GAINS_NAMES.values()]].copy()
    df["cumavg_true"] = df["cumsum_true"] / df["n"].cumsum()
    return df


def gains_forms():
    d = dataset()
    frame = pd.DataFrame({"y_true": d["y_true"], "y_score": d["y_score"]})
    plain = Gains_Desk.get_gains_table(data=frame, dep="y_true", nbins=5, score="y_score")
    with_nan = plain.copy()
    with_nan.loc[with_nan.index[1], "N"] = np.nan
    with_nan.loc[with_nan.index[2], "N_CUM_BAD"] = np.nan
    ints = plain.astype({"N": "int64", "N_CUM_BAD": "int64"})
    reordered = plain[list(reversed(plain.columns))]
    extra = plain.assign(note="x", other=1.5)
    summary = Gains_Desk.get_gains_table(data=frame, dep="y_true", nbins=5, score="y_score",
                                         withSummary=True)
    colliding = plain.assign(n=1.0)
    nullable = plain.astype({"N": "Int64"})
    one_level = plain.reset_index(level=1, drop=True)
    empty = plain.iloc[:0]
    return [plain, with_nan, ints, reordered, extra, summary, colliding, nullable, one_level,
            empty]


@pytest.mark.parametrize("i", range(10))
def test_resturct_gains_equals_the_pandas_steps(i):
    gains = gains_forms()[i]
    before = gains.copy()
    try:
        expected = restructured_by_pandas(gains)
    except Exception as e:  # noqa: BLE001 - the same error either way
        with pytest.raises(type(e)):
            sc.resturct_gains(gains)
        return
    pd.testing.assert_frame_equal(sc.resturct_gains(gains), expected, check_exact=True)
    pd.testing.assert_frame_equal(gains, before)


def test_preset_objects_are_the_defaults(shown):
    sub = sc.fontdicts["sub"]
    try:
        sub["suptitle"]["size"] = 30
        sc.evaluate_performance({"a": dataset()}, gains_table=False)
        sc.fontdicts["sub"] = {"suptitle": {"size": 5, "weight": "bold"}}
        sc.evaluate_performance({"a": dataset()}, gains_table=False)
    finally:
        sc.fontdicts["sub"] = sub
        sub["suptitle"]["size"] = 16
    assert [s["title_size"] for s in shown] == [30, 30]


@pytest.mark.parametrize("data, error", [
    ({"a": {"y_true": np.array([0, 1, 0])}}, KeyError),
    ({1: dataset(), 2: dataset()}, TypeError),
    # a later dataset fails while the earlier ones' metrics are being computed
    ({"a": dataset(), "b": dataset(seed=2), "c": {"y_true": np.array([0, 1, 0])}}, KeyError),
    ({"a": dataset(), "b": {"y_true": np.zeros(5), "y_score": np.zeros(4)}}, ValueError),
])
@pytest.mark.parametrize("gains", [False, True])
def test_a_failing_grid_closes_its_figure(data, error, gains):
    with pytest.raises(error):
        sc.evaluate_performance(data, gains_table=gains, to_show=False)
    assert plt.get_fignums() == []


def test_distribution_grid(shown, tmp_path):
    d = dataset()
    groups = np.where(np.arange(1000) % 2, "x", "y")
    data = {"train": {**d, "y_group": None}, "test": {**dataset(seed=2), "y_group": groups},
            "oot": {**dataset(seed=3), "y_group": None}}
    assert sc.evaluate_distribution(data, save_path=str(tmp_path / "g.png")) is None
    (fig,) = shown
    assert fig["title"] == "Distribution (Row Dataset: train, test, oot)"
    assert fig["size"] == [12, 18] and fig["file_before_show"]
    assert len(fig["axes"]) == 12  # two panels and their twins per row
    with Image.open(tmp_path / "g.png") as im:
        assert im.size == (1200, 1800)  # saved without a tight bounding box
    sc.evaluate_distribution({"only": {**d, "y_group": None}}, toplot=True)
    assert shown[1]["title"] == "Distribution" and shown[1]["size"] == [12, 6]
    sc.evaluate_distribution({"only": {**d, "y_group": None}}, toplot=False)
    assert len(shown) == 2


def test_comparison_grid_and_table(shown, tmp_path):
    a, b = dataset(seed=1), dataset(seed=2)
    data = {"train": {"y_true": a["y_true"], "y_score_dict": {"A": a["y_score"], "B": a["y_score"] ** 2}},
            "test": {"y_true": b["y_true"], "y_score_dict": {"A": b["y_score"], "B": b["y_score"] ** 2}}}
    table = sc.comparison_performance(data, save_path=str(tmp_path / "g.png"))
    (fig,) = shown
    assert fig["title"] == "A vs B Comparison (Row Dataset: train, test)"
    assert fig["size"] == [18, 12] and fig["top"] == pytest.approx(1 - 1 / 12)
    assert fig["file_before_show"] and len(fig["axes"]) == 6
    assert list(table.columns) == ["model", "KS", "AUC", "Btm10%_TargetRate",
                                   "Top10%_TargetRate", "N", "avgTrue", "dataset"]
    assert list(table.index) == [0, 1, 0, 1]
    assert list(table["dataset"]) == ["train", "train", "test", "test"]
    assert list(table["model"]) == ["A", "B", "A", "B"]
    assert list(table["N"]) == [1000] * 4
    roc = sc.summarize_roc(sc.calc_roc(b["y_true"], b["y_score"] ** 2))
    assert table.iloc[3]["AUC"] == roc["auc"]
    sc.comparison_performance({"one": data["train"]}, to_show=True)
    assert shown[1]["title"] == "A vs B Comparison"


def test_comparison_drops_missing_scores_before_binning(shown):
    d = dataset()
    s = d["y_score"].copy()
    s[:100] = np.nan
    table = sc.comparison_performance(
        {"a": {"y_true": d["y_true"], "y_score_dict": {"A": s}}}, to_show=False)
    keep = ~np.isnan(s)
    pct = sc.calc_equid_pct(d["y_true"][keep], s[keep])
    assert table["Top10%_TargetRate"].item() == pct["avg_true"].iloc[-1]
    assert table["N"].item() == 1000 and table["avgTrue"].item() == d["y_true"].mean()


def test_gains_panel_is_drawn_at_the_cumulative_share_of_each_gains_row():
    d = dataset(2000, seed=9)
    fig = plt.figure()
    row = getattr(sc, "__evaluate_performance")(d["y_true"], d["y_score"], 1, 4, 0, 20, 10,
                                                 sc.fontdicts["sub"])
    gains = Gains_Desk.get_gains_table(
        data=pd.DataFrame(d), dep="y_true", nbins=10, precision=5, min_bin_prop=0.05,
        include_missing=False, score="y_score", equal_freq=True, ascending=True)
    edges = 100 * gains["PROP"].cumsum().to_numpy()
    middles = (np.concatenate([[0], edges[:-1]]) + edges) / 2
    score_line = fig.axes[2].get_lines()[0]
    np.testing.assert_allclose(score_line.get_xdata(), middles)
    np.testing.assert_array_equal(score_line.get_ydata(), gains["AVG_SCORE"].to_numpy())
    assert row["Btm10%_TargetRate"] == gains["AVG_BAD"].iloc[0]
    plt.close(fig)
