"""Odds_Kit: monotonicity tests and the monotonicity chart."""
import matplotlib.pyplot as plt
import numpy as np
import pandas as pd
import pytest

import Orvane.WOE.Odds_Kit as ok

NAN = np.nan


@pytest.mark.parametrize("values, kwargs, expected", [
    ([1, 2, 2, 3], {}, (True, 1)),
    ([1, 2, 2, 3], {"strict": True}, (False, 0)),
    ([1, 2, 2, 3], {"direction": "increasing"}, (True, 1)),
    ([1, 2, 2, 3], {"direction": "decreasing"}, (False, 0)),
    ([3, 3, 3], {}, (True, 1)),
    ([3, 3, 3], {"strict": True}, (False, 0)),
    ([3, 3, 3], {"direction": "decreasing"}, (True, -1)),
    ([5, 4, 1], {}, (True, -1)),
    ([5, 4, 1], {"strict": True}, (True, -1)),
    ([5, 4, 1], {"direction": "increasing"}, (False, 0)),
    ([NAN, 1, 2], {"handle_nan": "forward"}, (False, 0)),
    ([NAN, 1, 2], {}, (True, 1)),
    ([NAN, 1, 2], {"handle_nan": "backward"}, (True, 1)),
    ([1, NAN, 3], {"handle_nan": "forward"}, (True, 1)),
    ([1, 2, 3], {"handle_nan": "whatever"}, (True, 1)),
    ([4], {"direction": "sideways"}, (True, 0)),
    ([NAN, NAN], {"direction": "sideways"}, (True, 0)),
])
def test_is_monotonic(values, kwargs, expected):
    r = ok.is_monotonic(pd.DataFrame({"v": values}), "v", **kwargs)
    assert r == expected and isinstance(r, tuple)


@pytest.mark.parametrize("values, kwargs, message", [
    ([1, NAN, 3], {"handle_nan": "error"}, "序列包含NaN值"),
    ([1, NAN, 3], {"handle_nan": "zero"},
     "handle_nan参数必须是'drop'、'forward'、'backward'或'error'"),
    ([1, 2], {"direction": "up"}, "direction参数必须是'auto'、'increasing'或'decreasing'"),
])
def test_is_monotonic_errors(values, kwargs, message):
    with pytest.raises(ValueError) as e:
        ok.is_monotonic(pd.DataFrame({"v": values}), "v", **kwargs)
    assert str(e.value) == message


def test_is_monotonic_reads_two_level_columns():
    df = pd.DataFrame({("w", "min"): [3, 2, 1]})
    assert ok.is_monotonic(df, ("w", "min")) == (True, -1)


def binned(woes, raw):
    rows = [(b, r, w) for b, (w, rs) in enumerate(zip(woes, raw)) for r in rs]
    return pd.DataFrame(rows, columns=["_bin_num_x", "x", "x_woe"])


def test_check_monotonicity():
    df = binned([0.8, 0.2, -0.5], [[1, 2], [3, 4], [5, 6]])
    assert ok.check_monotonicity(df, "x") == (True, -1)
    # a last bin of one raw value does not count
    assert ok.check_monotonicity(binned([0.8, 0.2, -0.5, 1.5], [[1, 2], [3, 4], [5, 6], [9]]),
                                 "x") == (True, -1)
    df.loc[0, "x_woe"] = 0.7
    with pytest.raises(AssertionError) as e:
        ok.check_monotonicity(df, "x")
    assert str(e.value) == ""
    with pytest.raises(KeyError):
        ok.check_monotonicity(df.drop(columns="x_woe"), "x")


@pytest.mark.parametrize("table, include_missing, title, box", [
    ({"AVG_BAD": [0.02, 0.02, 0.03]}, False, "Monotonicity Check: Not Monotonic ",
     "Strict Monotonic: False\n Direction: 0"),
    ({"AVG_BAD": [0.9, 0.1, 0.2, 0.3]}, True, "Monotonicity Check: Strict Monotonic 1",
     "Strict Monotonic: True\n Direction: 1"),
    ({"AVG_BAD": [0.9, 0.1]}, True, "Monotonicity Check: Strict Monotonic 0",
     "Strict Monotonic: True\n Direction: 0"),
    # a first bin that holds values (its MIN is present) stays in the verdict
    ({"AVG_BAD": [0.30, 0.05, 0.07, 0.09], "MIN": [1.0, 2.0, 3.0, 4.0]}, True,
     "Monotonicity Check: Not Monotonic ", "Strict Monotonic: False\n Direction: 0"),
    ({"AVG_BAD": [0.30, 0.05, 0.07, 0.09], "MIN": [NAN, 2.0, 3.0, 4.0]}, True,
     "Monotonicity Check: Strict Monotonic 1", "Strict Monotonic: True\n Direction: 1"),
])
def test_monotonicity_chart(table, include_missing, title, box):
    plt.close("all")
    df = pd.DataFrame(table)
    assert ok.plot_monotonicity_check(df, "AVG_BAD", include_missing=include_missing) is None
    fig = plt.gcf()
    ax = fig.axes[0]
    assert ax.get_title() == title
    assert [t.get_text() for t in ax.texts] == [box]
    assert len(ax.lines[0].get_xdata()) == len(df)
    assert tuple(fig.get_size_inches()) == (10, 6)
    assert plt.get_fignums() == [fig.number]  # left open
    plt.close("all")


def test_monotonicity_chart_with_a_title_and_a_missing_column():
    plt.close("all")
    ok.plot_monotonicity_check(pd.DataFrame({"AVG_BAD": [1, 2], "WOE": [0, 1]}), "WOE", "mine")
    assert plt.gca().get_title() == "mine" and len(plt.gca().texts) == 1
    plt.close("all")
    with pytest.raises(KeyError):
        ok.plot_monotonicity_check(pd.DataFrame({"WOE": [0, 1]}), "WOE")
    assert plt.get_fignums() == []
