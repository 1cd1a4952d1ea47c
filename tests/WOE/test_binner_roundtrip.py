"""Final bins of a fitted MonotoneWOEBinner reloaded into a fresh binner give the same WOE."""
import logging

import numpy as np
import pandas as pd
import pytest
from hypothesis import HealthCheck, given, settings
from hypothesis import strategies as st

from Orvane.WOE.Ordered_Bucketer import MonotoneWOEBinner as B


def between_cut_and_label(values, fitted_edges, loaded_edges):
    """Rows whose value lies between a cut point and the number printed for it."""
    mask = np.zeros(len(values), dtype=bool)
    for c, p in zip(fitted_edges[1:-1], loaded_edges[1:-1]):
        lo, hi = min(c, p), max(c, p)
        mask |= (values > lo) & (values <= hi)
    return mask


@pytest.mark.parametrize("decimals", [None, 3])
def test_round_trip_gives_same_woe(decimals):
    rng = np.random.default_rng(5)
    n = 8000
    df = pd.DataFrame({
        "a": rng.normal(100, 30, n).round(1),
        "b": rng.lognormal(2, 1, n),
        "k": rng.choice([1, 2, 3, 7], n),
        "s": rng.choice(["low", "mid", "high", "x"], n),
    })
    logit = -2 + 0.02 * (df["a"] - 100) + 0.3 * np.log(df["b"]) + (df["s"] == "high")
    df["y"] = (rng.random(n) < 1 / (1 + np.exp(-logit))).astype(int)
    df.loc[rng.random(n) < 0.05, "a"] = np.nan
    df.loc[rng.random(n) < 0.03, "b"] = -1
    df.loc[rng.random(n) < 0.02, "s"] = None
    logging.getLogger("Orvane.WOE.Ordered_Bucketer").disabled = True
    try:
        fitted = B(["a", "b"], "y", special_values=[-1, None], cate_feats=["k", "s"],
                   bin_label_decimals=decimals).fit(df)
        fitted.refine_cate(["s"], max_bins=2)
        loaded = B([], "y", bin_label_decimals=decimals).load_woe_bins(fitted.get_final_bins())
    finally:
        logging.getLogger("Orvane.WOE.Ordered_Bucketer").disabled = False
    assert loaded.feature_cols == ["a", "b", "k", "s"]
    want, got = fitted.apply_woe(df), loaded.apply_woe(df)
    fe, le = fitted.get_bin_edges(), loaded.get_bin_edges()
    for f in ["a", "b", "k", "s"]:
        keep = ~between_cut_and_label(df[f].to_numpy(dtype=float), fe[f], le[f]) \
            if f in fe else np.ones(n, dtype=bool)
        diff = np.abs(want[f + "_woe"].to_numpy() - got[f + "_woe"].to_numpy())[keep]
        assert diff.max() < 1e-4, f
        assert keep.mean() > 0.9
    # The reloaded tables read back as the same final tables.
    for f, t in fitted.get_final_bins().items():
        again = loaded.get_final_bins()[f]
        assert again["bin_label"].tolist() == t["bin_label"].tolist()
        assert again["woe"].tolist() == t["woe"].tolist()


# ---- empty intervals: a value no training row came near scores the same after a reload ----

def saved_and_read(bins, route, folder):
    """The final tables as a binner would get them back: as returned, from CSV, from xlsx."""
    if route == "memory":
        return bins
    out = {}
    for i, (name, table) in enumerate(bins.items()):
        path = folder / f"t{i}.{route}"
        if route == "csv":
            table.to_csv(path, index=False)
            out[name] = pd.read_csv(path)
        else:
            table.to_excel(path, index=False)
            out[name] = pd.read_excel(path)
    return out


def quiet_fit(*args, **kwargs):
    log = logging.getLogger("Orvane.WOE.Ordered_Bucketer")
    log.disabled = True
    try:
        return B(*args, **kwargs)
    finally:
        log.disabled = False


@pytest.fixture(scope="module")
def term_binner():
    # Three training values: the cut points are interpolated between them, so the
    # intervals (12, 36] and (36, 60] hold one value each, and the last interval,
    # above 60, none.
    rng = np.random.default_rng(0)
    term = rng.choice([12, 36, 60], 3000)
    y = (rng.random(3000) < np.select([term == 12, term == 36], [0.1, 0.2], 0.35)).astype(int)
    return quiet_fit(["term"], "y", n_init_bins=4).fit(pd.DataFrame({"term": term, "y": y}))


@pytest.mark.parametrize("route", ["memory", "csv", "xlsx"])
def test_empty_top_bin_and_gaps_score_missing_woe_after_reload(term_binner, counts_binner,
                                                              route, tmp_path):
    probe = pd.DataFrame({"term": [11, 12, 24, 36, 48, 60, 72, 1e9],
                          "k": [-1, 0, 1, 1.5, 2.2, 3, 5, 99]})
    for fitted, col in ((term_binner, "term"), (counts_binner, "k")):
        loaded = quiet_fit([], "y").load_woe_bins(
            saved_and_read(fitted.get_final_bins(), route, tmp_path))
        want = fitted.apply_woe(probe[[col]])[col + "_woe"]
        got = loaded.apply_woe(probe[[col]])[col + "_woe"]
        np.testing.assert_allclose(got, want, atol=1e-9, err_msg=col)
        assert loaded._results[col]["edges"] == pytest.approx(fitted._results[col]["edges"])
    # Values above the training maximum fall in the empty top bin: the missing WOE.
    term = quiet_fit([], "y").load_woe_bins(
        saved_and_read(term_binner.get_final_bins(), route, tmp_path))
    assert term.apply_woe(probe[["term"]])["term_woe"].tolist()[-2:] == [0.0, 0.0]


@pytest.fixture(scope="module")
def counts_binner():
    # Interpolated cut points bound intervals no row falls in (1 < x <= 2.2 among others).
    df = pd.DataFrame({"k": [5, 3, 3, 1, 1, 0, 0, 0, 1, 4, 3, 5, 3, 3, 5],
                       "y": [1, 1, 1, 1, 1, 0, 1, 1, 0, 0, 1, 1, 0, 1, 1]})
    fitted = quiet_fit(["k"], "y", n_init_bins=20).fit(df)
    rec = fitted._results["k"]
    assert len(rec["woe_table"]) < len(rec["edges"]) + 1
    return fitted


def test_reload_rebuilds_the_same_final_tables(term_binner, counts_binner):
    for fitted in (term_binner, counts_binner):
        bins = fitted.get_final_bins()
        again = quiet_fit([], "y").load_woe_bins(bins).get_final_bins()
        for f, t in bins.items():
            pd.testing.assert_frame_equal(again[f][["bin_no", "bin_label", "woe"]],
                                          t[["bin_no", "bin_label", "woe"]])


@settings(max_examples=40, deadline=None,
          suppress_health_check=[HealthCheck.function_scoped_fixture, HealthCheck.too_slow])
@given(
    support=st.lists(st.integers(-50, 50), min_size=1, max_size=8, unique=True),
    seed=st.integers(0, 2**32 - 1),
    n_init_bins=st.integers(2, 12),
    probes=st.lists(st.floats(-1e3, 1e3) | st.sampled_from([np.inf, -np.inf, np.nan]), max_size=30),
)
def test_reloaded_binner_scores_every_value_as_the_fitted_one(support, seed, n_init_bins, probes,
                                                              tmp_path_factory):
    rng = np.random.default_rng(seed)
    n = 300
    x = rng.choice(np.array(support, dtype=float), n)
    y = rng.integers(0, 2, n)
    y[:2] = [0, 1]
    x[rng.random(n) < 0.05] = np.nan
    fitted = quiet_fit(["x"], "y", n_init_bins=n_init_bins, min_bin_size=0.01).fit(
        pd.DataFrame({"x": x, "y": y}))
    if "x" not in fitted._results:
        return
    values = np.concatenate([np.asarray(probes, dtype=float), np.array(support) + 0.5,
                             np.array(support, dtype=float), [np.nan]])
    edges = fitted._results["x"]["edges"]
    # A value between a cut point and the number its label prints falls into the
    # neighbouring bin by design; those values are left out.
    printed = [float(format(e, ".8g")) for e in edges]
    keep = np.ones(len(values), dtype=bool)
    for e, p in zip(edges, printed):
        keep &= ~((values > min(e, p)) & (values <= max(e, p)))
    probe = pd.DataFrame({"x": values[keep]})
    want = fitted.apply_woe(probe)["x_woe"].to_numpy()
    folder = tmp_path_factory.mktemp("saved")
    for route in ("memory", "csv", "xlsx"):
        loaded = quiet_fit([], "y").load_woe_bins(
            saved_and_read(fitted.get_final_bins(), route, folder))
        got = loaded.apply_woe(probe)["x_woe"].to_numpy()
        np.testing.assert_allclose(got, want, atol=1e-6, err_msg=route)
