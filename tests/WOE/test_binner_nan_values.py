"""A NaN value held by a nullable Float64 column (0/0 on Float64 data, which pandas keeps
apart from pd.NA) is missing on every path of the binner: the results equal those of the
float64 copy of the data."""
import numpy as np
import pandas as pd
import pandas.testing as pdt
import pytest

from Orvane.WOE.Ordered_Bucketer import MonotoneWOEBinner as B

N = 1000


@pytest.fixture(autouse=True)
def quiet(quiet_binner_log):
    yield


def with_nan(values, nan_at, na_at=None):
    """A Float64 series holding NaN values (not missing to pandas) and pd.NA."""
    data = np.array(values, dtype=np.float64)
    data[nan_at] = np.nan
    mask = np.zeros(len(data), dtype=bool) if na_at is None else np.asarray(na_at, dtype=bool)
    return pd.Series(pd.arrays.FloatingArray(data, mask))


@pytest.fixture(scope="module")
def frames():
    """(data with Float64 NaN values and pd.NA, its float64 copy)."""
    rng = np.random.default_rng(4)
    x = rng.normal(size=N)
    y = (rng.random(N) < 1 / (1 + np.exp(-1.5 * x))).astype(int)
    i = np.arange(N)
    # Built from values and mask: 0/0 on Float64 gives such a NaN on pandas 2 only
    # (pandas 3 masks it), the array constructor keeps it on both.
    num = with_nan(x, i % 10 == 3, i % 20 == 7)           # 100 NaN values and 50 pd.NA
    cat = with_nan(rng.integers(0, 4, N).astype(float), i % 10 == 3)
    d = pd.DataFrame({"x": num, "k": cat, "y": y, "g": np.where(np.arange(N) % 2, "p", "q")})
    assert d["x"].isna().sum() == 50  # pandas alone does not count the NaN values
    return d, d.astype({"x": "float64", "k": "float64"})


def binner():
    return B(["x"], "y", special_values=[None], cate_feats=["k"], n_init_bins=8)


def bins(b):
    return b.get_final_bins()


STEPS = {
    "fit": lambda b, d: b,
    "refine_chi2": lambda b, d: b.refine_chi2(d, chi2_init_size=200),
    "refine_dtree": lambda b, d: b.refine_dtree(d, max_bins=4),
    "refine_cate": lambda b, d: b.refine_cate(max_bins=2),
}


@pytest.mark.parametrize("step", list(STEPS))
def test_tables_equal_the_float64_copys(frames, step):
    d, plain = frames
    got = bins(STEPS[step](binner().fit(d), d))
    want = bins(STEPS[step](binner().fit(plain), plain))
    assert list(got) == ["x", "k"]
    for f in want:
        pdt.assert_frame_equal(got[f].drop(columns="bin_label"),
                               want[f].drop(columns="bin_label"), check_dtype=False)
        assert got[f]["n"].sum() == N
    # One missing bin: the NaN values and pd.NA together.
    assert got["x"]["bin_label"].iloc[-1] == "[Missing]"
    assert got["x"].loc[got["x"]["bin_label"] == "[Missing]", "n"].item() == 150
    assert "nan" not in got["k"]["bin_label"].tolist()


def test_apply_gives_nan_values_their_missing_bins_woe(frames):
    d, plain = frames
    b = binner().fit(plain)
    got = b.apply_woe(d)
    pdt.assert_frame_equal(got[["x_woe", "k_woe"]], b.apply_woe(plain)[["x_woe", "k_woe"]])
    pdt.assert_series_equal(got["x"], d["x"])  # the caller's column is read, not changed


@pytest.mark.parametrize("bar_mode", ["pooled", "clustered", "small_multiples"])
def test_group_charts_count_nan_values_as_missing(frames, bar_mode, tmp_path, figures):
    d, plain = frames
    lines = []
    for data in (d, plain):
        start = len(figures)  # the fixture closes every kept figure at the end
        b = binner().fit(plain)
        b.plot_woe_graph(str(tmp_path), group_name="g", _df_for_group=data, dpi=20,
                         figsize=(3, 2), bar_mode=bar_mode)
        lines.append([np.asarray(ln.get_ydata(), dtype=float).tolist()
                      for fig in figures[start:] for ax in fig.axes for ln in ax.get_lines()])
    assert lines[0] and lines[0] == lines[1]


def test_members_taking_a_frame_apply_the_same_rule(frames):
    d, plain = frames
    b = binner()
    normal, groups = b._split_special(d, "x")
    assert len(normal) == N - 150 and len(next(iter(groups.values()))) == 150
    edges = [-0.5, 0.5]
    pdt.assert_frame_equal(b._compute_woe_table(d, "x", edges)[0],
                           b._compute_woe_table(plain, "x", edges)[0])
    got, want = b._categorical_fit_one(d, "k"), b._categorical_fit_one(plain, "k")
    pdt.assert_frame_equal(got["sv_table"], want["sv_table"])
    pdt.assert_frame_equal(got["woe_table"].drop(columns=["cat_value", "bin_label"]),
                           want["woe_table"].drop(columns=["cat_value", "bin_label"]))
