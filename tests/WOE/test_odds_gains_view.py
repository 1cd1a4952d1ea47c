"""Odds_Kit.get_woe_table: the WOE view of the gains table of Gains_Desk."""
import numpy as np
import pandas as pd
import pytest

import Orvane.WOE.Odds_Kit as ok

gd = pytest.importorskip("Orvane.Eval.Gains_Desk")


def gains(avg_bad, groups=None):
    k = len(avg_bad)
    frame = pd.DataFrame({
        "_bin_num": list(range(k)), "_bin_range": [f"b{i}" for i in range(k)],
        "MIN": np.arange(k, dtype=float), "MAX": np.arange(k, dtype=float) + 0.5,
        "N": 100, "RANK_ORDER_BUMP": 0, "WOE": np.linspace(-1, 1, k), "IV": 0.01,
        "AVG_BAD": avg_bad, "KS_PER_BIN": np.arange(k) / 10, "LIFT": np.array(avg_bad) * 5})
    if groups is not None:
        frame["g"] = groups
    return frame.set_index(["_bin_num", "_bin_range"])


@pytest.fixture
def fake_gains(monkeypatch):
    calls = []

    def install(table):
        def fake(**kwargs):
            calls.append(kwargs)
            return table
        monkeypatch.setattr(gd, "get_gains_table", fake)
        return calls
    return install


def test_arguments_passed_to_the_gains_table(fake_gains):
    calls = fake_gains(gains([0.1, 0.2]))
    data = pd.DataFrame({"x": [1.0], "bad": [0]})
    ok.get_woe_table(data, "x", "bad", tree_binning_seed=0)
    ok.get_woe_table(data, "x", "bad", chi2_config=(50, 0.95), tree_binning_seed=7)
    first, second = calls
    assert (first["chi2_method"], first["init_equi_bins"], first["chi2_p"]) == (False, 100, 0.99)
    assert (first["tree_binning"], first["random_state"]) == (False, 0)
    assert (second["chi2_method"], second["init_equi_bins"], second["chi2_p"]) == (True, 50, 0.95)
    assert (second["tree_binning"], second["random_state"]) == (True, 7)
    assert first["data"] is data and first["spec_values"] == [] and first["sync_range"] is True
    assert (first["retSummary"], first["withSummary"], first["ascending"]) == (False, False, True)


@pytest.mark.parametrize("avg_bad, include_missing, missing, flag, direction, slope", [
    # the first (missing-value) bin is left out only when the variable has missing values
    ([0.30, 0.05, 0.07, 0.09], True, True, True, -1, -0.061),
    ([0.30, 0.05, 0.07, 0.09], True, False, False, -1, -0.061),
    ([0.10, 0.08, 0.12], False, False, False, 1, 0.01),
    ([0.2], False, False, True, 0, np.nan),
])
def test_trend_of_the_bad_rate(fake_gains, avg_bad, include_missing, missing, flag, direction,
                               slope):
    fake_gains(gains(avg_bad))
    data = pd.DataFrame({"x": [np.nan if missing else 1.0, 2.0], "bad": [0, 1]})
    table, f, d, s = ok.get_woe_table(data, "x", "bad", include_missing=include_missing)
    assert table.columns.tolist() == ["BIN_NUM", "BIN_RANGE", "MIN", "MAX", "N",
                                      "RANK_ORDER_BUMP", "WOE", "IV", "AVG_BAD"]
    assert (bool(f), d) == (flag, direction)
    np.testing.assert_allclose(s, slope, atol=1e-12)


def test_grouped_form(fake_gains):
    fake_gains(pd.concat([gains([0.1, 0.2, 0.3], ["a"] * 3), gains([0.05, 0.05], ["b"] * 2)]))
    data = pd.DataFrame({"x": [1.0], "bad": [0], "g": ["a"]})  # the group is a column of data
    table, summary, pivot = ok.get_woe_table(data, "x", "bad", grp_name="g")
    assert table.columns.tolist()[-1] == "g" and len(table.columns) == 10
    assert summary.columns.tolist() == ["N", "IV", "KS", "BTM_LIFT", "TOP_LIFT", "SLOPE",
                                        "direction"]
    assert summary.index.name == "g" and summary.index.tolist() == ["a", "b"]
    assert summary["direction"].tolist() == [1, 0] and summary["SLOPE"].tolist()[1] == 0
    assert summary["KS"].tolist() == [0.2, 0.1] and summary["TOP_LIFT"].tolist()[0] == 1.5
    assert pivot.columns.tolist() == [("AVG_BAD", "a"), ("AVG_BAD", "b"), ("WOE", "a"),
                                      ("WOE", "b")]
    assert np.isnan(pivot.loc[(2, "b2"), ("AVG_BAD", "b")])


def test_real_gains_table():
    rng = np.random.default_rng(3)
    x = rng.normal(size=2000)
    data = pd.DataFrame({"x": x, "bad": (rng.random(2000) < 0.1 + 0.1 * (x > 0)).astype(int)})
    table, flag, direction, slope = ok.get_woe_table(data, "x", "bad", nbins=5,
                                                     include_missing=False)
    assert table["N"].sum() == 2000 and direction == 1 and slope > 0
