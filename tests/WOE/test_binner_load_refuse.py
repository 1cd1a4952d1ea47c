"""load_woe_bins refuses bin tables and payloads that would load into wrong bins, and still
loads what get_final_bins writes: reordered, NaN-edged and overlapping tables, falling
payload edges."""
import logging
import re

import numpy as np
import pandas as pd
import pytest
from hypothesis import given, settings
from hypothesis import strategies as st

from Orvane.WOE.Ordered_Bucketer import MonotoneWOEBinner as B


@pytest.fixture(autouse=True)
def quiet(quiet_binner_log):
    yield


@pytest.fixture(scope="module")
def data():
    rng = np.random.default_rng(3)
    n = 400
    df = pd.DataFrame({"a": rng.normal(size=n), "b": rng.normal(size=n)})
    df["y"] = (rng.random(n) < 1 / (1 + np.exp(-df["a"]))).astype(int)
    df.loc[::17, "a"] = np.nan
    df.loc[::23, "b"] = -1
    return df


@pytest.fixture(scope="module")
def fitted(data):
    log = logging.getLogger("Orvane.WOE.Ordered_Bucketer")
    log.disabled = True
    try:
        return B(["a", "b"], "y", n_init_bins=6, special_values=[-1, None]).fit(data)
    finally:
        log.disabled = False


# A count feature whose interpolated cut points bound intervals no row falls in
# (1 < x <= 2.2 among others): its table's labels leave gaps.
COUNTS = pd.DataFrame({"k": [5, 3, 3, 1, 1, 0, 0, 0, 1, 4, 3, 5, 3, 3, 5],
                       "y": [1, 1, 1, 1, 1, 0, 1, 1, 0, 0, 1, 1, 0, 1, 1]})


def edited(table, how):
    normal, special = table[~table["is_special"]], table[table["is_special"]]
    if how == "reversed":
        normal = normal.iloc[::-1]
    elif how == "shuffled":
        normal = normal.iloc[[0, 2, 1] + list(range(3, len(normal)))]
    elif how == "swapped_labels":
        labels = normal["bin_label"].tolist()
        labels[1], labels[2] = labels[2], labels[1]
        normal = normal.assign(bin_label=labels)
    elif how == "nan_edge":
        labels = normal["bin_label"].tolist()
        upper = labels[1].split(",")[1]
        labels[1] = "(nan," + upper
        normal = normal.assign(bin_label=labels)
    elif how == "nan_upper_edge":
        labels = normal["bin_label"].tolist()
        labels[1] = labels[1].split(",")[0] + ", nan]"
        normal = normal.assign(bin_label=labels)
    elif how == "overlapping":
        labels = normal["bin_label"].tolist()
        lower, upper = labels[2][1:].split(", ")
        labels[2] = "(" + str(float(lower) - 0.5) + ", " + upper
        normal = normal.assign(bin_label=labels)
    return pd.concat([normal, special], ignore_index=True)


@pytest.mark.parametrize("how, fault", [
    ("reversed", "切点不递增"),
    ("shuffled", "切点不递增"),
    ("swapped_labels", "切点不递增"),
    ("nan_edge", "的端点不是数"),
    ("nan_upper_edge", "的端点不是数"),
    ("overlapping", "重叠"),
])
def test_edited_table_is_refused_and_binner_keeps_its_bins(fitted, data, how, fault):
    bins = fitted.get_final_bins()
    assert len(bins["a"]) - bins["a"]["is_special"].sum() >= 4
    b = B([], "y").load_woe_bins({"b": bins["b"]})
    before, before_cols = b._results, list(b.feature_cols)
    want = b.apply_woe(data)["b_woe"]
    bins["a"] = edited(bins["a"], how)
    with pytest.raises(ValueError, match=f"特征 'a' 的分箱表无法载入：.*{fault}"):
        b.load_woe_bins(bins)
    assert b._results is before and b.feature_cols == before_cols
    pd.testing.assert_series_equal(b.apply_woe(data)["b_woe"], want)


def test_refusal_names_the_values_at_fault(fitted):
    table = fitted.get_final_bins()["a"]
    labels = table.loc[~table["is_special"], "bin_label"].tolist()
    # Reversed rows: the second cut point read (the upper edge of the third label from
    # the end) is below the first (that of the second label from the end).
    first, second = (str(float(lbl.split(", ")[1][:-1])) for lbl in (labels[-2], labels[-3]))
    with pytest.raises(ValueError, match=re.escape(f"{second} 排在 {first} 之后")):
        B([], "y").load_woe_bins({"a": edited(table, "reversed")})
    nan_table = edited(table, "nan_edge")
    bad = nan_table["bin_label"][1]
    with pytest.raises(ValueError, match=re.escape(f"区间标签 '{bad}' 的端点不是数")):
        B([], "y").load_woe_bins({"a": {"bin_df": nan_table}})


@pytest.mark.parametrize("saved", ["frame", "csv"])
def test_tables_get_final_bins_writes_still_load(fitted, data, saved, tmp_path):
    counts = B(["k"], "y", n_init_bins=20).fit(COUNTS)
    k = counts._results["k"]
    assert len(k["woe_table"]) < len(k["edges"]) + 1  # labels with gaps
    for b, df in ((fitted, data), (counts, COUNTS)):
        bins = b.get_final_bins()
        if saved == "csv":
            for name, table in bins.items():
                table.to_csv(tmp_path / f"{name}.csv", index=False)
            bins = {name: pd.read_csv(tmp_path / f"{name}.csv") for name in bins}
        want, got = b.apply_woe(df), B([], "y").load_woe_bins(bins).apply_woe(df)
        for f in b._results:
            np.testing.assert_allclose(got[f + "_woe"], want[f + "_woe"], atol=1e-4, err_msg=f)


def test_repeated_cut_points_still_load():
    table = pd.DataFrame({"bin_label": ["(-∞, 1]", "(1, 1]", "(1, +∞)"], "n": [3, 0, 3],
                          "bad": [1, 0, 2], "woe": [-0.5, 0.0, 0.5], "iv": [0.1, 0.0, 0.1]})
    b = B([], "y").load_woe_bins({"x": table, "p": {"edges": [-np.inf, 1, 1, 2, np.inf],
                                                    "woe_map": {0: -1.0, 1: 0.0, 2: 0.5, 3: 1.0}}})
    assert b._results["x"]["edges"] == [1.0, 1.0]
    assert b._results["p"]["edges"] == [1.0, 1.0, 2.0]
    out = b.apply_woe(pd.DataFrame({"x": [0.5, 1.0, 2.0], "p": [1.0, 1.5, 3.0]}))
    assert out["x_woe"].tolist() == [-0.5, -0.5, 0.5]
    assert out["p_woe"].tolist() == [-1.0, 0.5, 1.0]


@pytest.mark.parametrize("edges", [
    [-np.inf, 3.0, 1.5, np.inf],
    [3.0, 1.5],
    [-np.inf, 1.5, np.nan, 3.0, 2.0, np.inf],
])
def test_payload_with_falling_edges_is_refused(edges):
    b = B([], "y").load_woe_bins({"x": {"edges": [1.0], "woe_map": {0: 0.1, 1: 0.2}}})
    before = b._results
    with pytest.raises(ValueError, match=r"特征 'p' 的 edges 无法载入：切点不递增"):
        b.load_woe_bins({"p": {"edges": edges, "woe_map": {0: 0.5, 1: 0.1, 2: -0.4}}})
    assert b._results is before


def test_payload_edges_cleaned_of_nan_still_load_and_a_short_list_names_the_counts():
    short = pd.DataFrame({"b": [0, 1, 2], "n": [10, 10, 10], "nb": [1, 3, 6]})
    ok = {"edges": [-np.inf, 1.5, np.nan, 3.0, np.inf], "woe_map": {0: 0.5, 1: 0.1, 2: -0.4},
          "bin_df": short}
    b = B([], "y").load_woe_bins({"p": ok})
    assert b._results["p"]["edges"] == [1.5, 3.0]
    assert b._results["p"]["woe_table"]["bin_label"].tolist() == ["(-∞, 1.5]", "(1.5, 3]",
                                                                   "(3, +∞)"]
    too_few = dict(ok, edges=[np.nan, 1.5, np.nan])
    with pytest.raises(IndexError, match=r"特征 'p': woe_map 有 3 个箱，而 edges.*只有 1 个切点"):
        B([], "y").load_woe_bins({"p": too_few})


def interval_table(cuts):
    shown = [f"{c:.8g}" for c in cuts]
    lows, highs = ["-∞"] + shown, shown + ["+∞"]
    labels = [f"({lo}, {hi}]" for lo, hi in zip(lows, highs)]
    labels[-1] = labels[-1][:-1] + ")"
    n = len(labels)
    return pd.DataFrame({"bin_label": labels, "n": [1] * n, "bad": [0] * n,
                         "woe": np.linspace(-1, 1, n), "iv": [0.0] * n})


cut_lists = st.lists(st.floats(-1e6, 1e6, allow_nan=False).map(lambda v: float(f"{v:.8g}")),
                     min_size=1, max_size=6, unique=True).map(sorted)


@settings(max_examples=60, deadline=None)
@given(cuts=cut_lists, data=st.data())
def test_any_reordering_of_interval_rows_is_refused(cuts, data):
    table = interval_table(cuts)
    assert B([], "y").load_woe_bins({"x": table})._results["x"]["edges"] == cuts
    order = data.draw(st.permutations(range(len(table))))
    if list(order) == sorted(order):
        return
    with pytest.raises(ValueError, match="特征 'x' 的分箱表无法载入"):
        B([], "y").load_woe_bins({"x": table.iloc[list(order)]})


@settings(max_examples=60, deadline=None)
@given(cuts=cut_lists, which=st.integers(0, 10), side=st.sampled_from([0, 1]),
       nan=st.sampled_from(["nan", "NaN", "-nan", "+nan"]))
def test_a_nan_edge_anywhere_is_refused(cuts, which, side, nan):
    table = interval_table(cuts)
    i = which % len(table)
    lo, hi = table["bin_label"][i][1:-1].split(", ")
    close = table["bin_label"][i][-1]
    table.loc[i, "bin_label"] = f"({nan}, {hi}{close}" if side == 0 else f"({lo}, {nan}{close}"
    with pytest.raises(ValueError, match="的端点不是数"):
        B([], "y").load_woe_bins({"x": table})
