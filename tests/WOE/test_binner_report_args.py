"""Plain errors of the binner's report and charts, raised before any folder or file is made,
and the fit's skip of features that hold no numbers."""
import logging
import os

import numpy as np
import pandas as pd
import pytest

from Orvane.WOE.Ordered_Bucketer import MonotoneWOEBinner as B


@pytest.fixture(scope="module")
def data():
    rng = np.random.default_rng(2)
    x = rng.normal(size=300)
    return pd.DataFrame({"x": x, 7: rng.normal(size=300),
                         "y": (rng.random(300) < 1 / (1 + np.exp(-x))).astype(int)})


@pytest.fixture
def fitted(data, quiet_binner_log):
    return B(["x"], "y").fit(data)


@pytest.mark.parametrize("kw, match", [
    ({"figsize": (0, 0)}, r"figsize must be two finite numbers above 0 .*got \(0, 0\)"),
    ({"figsize": (9, -6)}, r"figsize .*got \(9, -6\)"),
    ({"figsize": (float("nan"), 6)}, r"figsize .*got \(nan, 6\)"),
    ({"figsize": (9, float("inf"))}, r"figsize .*got \(9, inf\)"),
    ({"figsize": (9,)}, r"figsize .*got \(9,\)"),
    ({"figsize": ("9", 6)}, r"figsize .*got \('9', 6\)"),
    # dpi below 1 is refused by the argument door, a number that would truncate to 0 included
    ({"dpi": 0}, r"^dpi must be in \[1, inf\), got 0$"),
    ({"dpi": -30}, r"^dpi must be in \[1, inf\), got -30$"),
    ({"dpi": 0.5}, r"^dpi must be in \[1, inf\), got 0.5$"),
])
def test_chart_sizes_are_refused_before_the_folder_exists(fitted, tmp_path, kw, match):
    folder = tmp_path / "charts"
    with pytest.raises(ValueError, match=match):
        fitted.plot_woe_graph(str(folder), **kw)
    assert not folder.exists()


def test_report_refuses_a_feature_name_that_is_not_text(data, tmp_path, quiet_binner_log):
    b = B(["x", 7], "y").fit(data)
    path = tmp_path / "out" / "r.xlsx"
    with pytest.raises(TypeError, match=r"feature name 7 \(int\) must be text \(str\)"):
        b.export_woe_report(str(path))
    assert not (tmp_path / "out").exists()


def test_date_and_text_features_are_skipped_naming_their_dtype(data, caplog):
    d = data.assign(t=pd.date_range("2024-01-01", periods=len(data)).as_unit("ns"),
                    s=np.where(np.arange(len(data)) % 2, "a", "b"))
    with caplog.at_level(logging.INFO, logger="Orvane.WOE.Ordered_Bucketer"):
        b = B(["t", "x", "s"], "y").fit(d)
    assert list(b._results) == ["x"]
    assert "  ✗ t: 拟合失败 — variable 't' is not numeric (dtype datetime64[ns])" in caplog.messages
    # the text column named by its own dtype (object on pandas 2, str on pandas 3)
    assert f"  ✗ s: 拟合失败 — variable 's' is not numeric (dtype {d['s'].dtype})" in caplog.messages


def _alternating(n):
    return np.where(np.arange(n) % 2, "a", "b")


# Columns that hold no numbers to place between cut points, as a numeric feature's column.
NOT_NUMBERS = {
    "datetime": lambda n: pd.date_range("2024-01-01", periods=n).as_unit("ns"),
    "timedelta": lambda n: pd.to_timedelta(np.arange(n), unit="D"),
    "period": lambda n: pd.period_range("2024-01", periods=n, freq="M"),
    "text": lambda n: _alternating(n).astype(object),
    "string": lambda n: pd.array(_alternating(n), dtype="string"),
    "category-text": lambda n: pd.Categorical(_alternating(n)),
    "numbers-and-text": lambda n: np.array([0.5] * (n - 1) + ["a"], dtype=object),
}


@pytest.mark.parametrize("kind", list(NOT_NUMBERS))
def test_numeric_feature_of_dates_or_text_is_named_by_its_dtype(data, caplog, kind):
    """apply_woe, refine_chi2 and refine_dtree refuse such a column in the words of fit."""
    fitted = B(["x"], "y").fit(data)
    d = data.assign(x=NOT_NUMBERS[kind](len(data)))
    shown = f"variable 'x' is not numeric (dtype {d['x'].dtype})"
    for inplace in (False, True):
        with pytest.raises(TypeError) as err:
            fitted.apply_woe(d, inplace=inplace)
        assert str(err.value) == shown
    assert "x_woe" not in d
    edges = list(fitted._results["x"]["edges"])
    for method, what in (("refine_chi2", "chi2 合并失败"), ("refine_dtree", "dtree 重分箱失败")):
        caplog.clear()
        with caplog.at_level(logging.INFO, logger="Orvane.WOE.Ordered_Bucketer"):
            getattr(fitted, method)(d)
        assert f"  ✗ x: {what} — {shown}" in caplog.messages
        assert fitted._results["x"]["edges"] == edges


def test_failed_picture_write_names_the_report(tmp_path):
    """Under a file-size limit the first write to fail is a chart picture of the private
    temporary folder: the error names the report the caller asked for."""
    import subprocess
    import sys
    import textwrap
    path = tmp_path / "r.xlsx"
    script = textwrap.dedent(f"""
        import resource, signal, sys
        import numpy as np, pandas as pd
        from Orvane.WOE.Ordered_Bucketer import MonotoneWOEBinner as B
        rng = np.random.default_rng(0)
        b = B(["x"], "y").fit(pd.DataFrame({{"x": rng.random(300), "y": rng.integers(0, 2, 300)}}))
        signal.signal(signal.SIGXFSZ, signal.SIG_IGN)
        resource.setrlimit(resource.RLIMIT_FSIZE, (2000, resource.RLIM_INFINITY))
        try:
            b.export_woe_report({str(path)!r})
        except OSError as e:
            print(str(e))
    """)
    run = subprocess.run([sys.executable, "-c", script], capture_output=True, text=True,
                         timeout=120, env=dict(os.environ, MPLBACKEND="Agg"))
    assert run.stdout.strip().splitlines()[-1] == f"[Errno 27] File too large: {str(path)!r}"
    assert not path.exists()
