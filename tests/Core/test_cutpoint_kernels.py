"""Cutpoint_Kit native kernels checked against numpy and pandas on random data:
np.round, np.percentile (linear), np.linspace and pandas.cut's bin assignment."""
import numpy as np
import pandas as pd
import pytest

import Orvane.Core.Cutpoint_Kit as ck

INF = np.inf


def reference_equal_freq_edges(x, k, precision, spec=()):
    x = pd.Series(x).round(precision).dropna()
    core = x[~x.isin(list(spec))]
    cuts = list(np.percentile(core, [100 / k * i for i in range(1, k)])) + list(spec)
    cuts = np.sort(np.unique([-INF] + list(np.round(cuts, precision)) + [INF]))
    if spec:
        cuts = sorted(set(cuts) | set(spec))
    return np.asarray(cuts, dtype=float)


@pytest.mark.parametrize("seed", range(6))
def test_equal_frequency_edges_bit_for_bit(seed):
    rng = np.random.default_rng(seed)
    n = int(rng.integers(2, 5000))
    k = int(rng.integers(2, 25))
    # Magnitudes above 2**53 make np.round(., 0) the identity, so the raw
    # percentile bits are compared; the second column exercises rounding.
    big = rng.normal(0, 1e18, n)
    small = rng.choice(rng.normal(0, 3, 40), n)  # many ties
    for x, precision in ((big, 0), (small, 5), (small, 2)):
        df = pd.DataFrame({"x": x})
        ref = reference_equal_freq_edges(x, k, precision)
        _, edges = ck.quick_binning(df, "x", nbins=k, precision=precision, min_bin_prop=0.0001)
        np.testing.assert_array_equal(edges, ref)
        assert edges.tobytes() == ref.tobytes()


@pytest.mark.parametrize("kind", ["normal", "ties", "sorted", "periodic"])
def test_equal_frequency_edges_on_large_columns(kind):
    # Large columns take the one-pass bracketing selection.
    rng = np.random.default_rng(21)
    n = 300_001
    x = {
        "normal": rng.normal(0, 1e18, n),
        "ties": rng.choice(rng.normal(0, 1e18, 7), n),
        "sorted": np.sort(rng.normal(0, 1e18, n)),
        "periodic": np.where(np.arange(n) % 20 == 0, -1e24, rng.lognormal(50, 1, n)),
    }[kind]
    df = pd.DataFrame({"x": x})
    for k in (10, 37):
        _, edges = ck.quick_binning(df, "x", nbins=k, precision=0, min_bin_prop=0.0001)
        assert edges.tobytes() == reference_equal_freq_edges(x, k, 0).tobytes()


def test_equal_frequency_with_special_values():
    rng = np.random.default_rng(11)
    x = np.concatenate([rng.normal(size=500), [-1.0] * 50, [9.5] * 20])
    _, edges = ck.quick_binning(pd.DataFrame({"x": x}), "x", nbins=7, spec_values=[-1, 9.5])
    np.testing.assert_array_equal(edges, reference_equal_freq_edges(x, 7, 5, spec=(-1, 9.5)))


@pytest.mark.parametrize("seed", range(4))
def test_equal_width_edges(seed):
    rng = np.random.default_rng(100 + seed)
    x = rng.uniform(-50, 50, 1000) * 10.0 ** rng.integers(-3, 4)
    df = pd.DataFrame({"x": x})
    k = int(rng.integers(2, 15))
    _, edges = ck.quick_binning(df, "x", nbins=k, equal_freq=False)
    w = pd.Series(x).round(5)
    inner = np.linspace(w.min(), w.max(), k + 1)[1:-1]
    ref = np.sort(np.unique([-INF] + list(np.round(inner, 5)) + [INF]))
    assert edges.tobytes() == ref.tobytes()


AWKWARD = [0.285, 2.675, 1.005, 0.125, 0.375, -2.5, 2.5, 1e-7, 123456.7890123, 0.1 + 0.2, -0.0, 1e15 + 0.3]


@pytest.mark.parametrize("precision", [0, 2, 3, 5, 10])
def test_rounding_matches_numpy(precision):
    # Edges sit exactly on rounded values, so a value is binned below or above
    # an edge only if its rounded form matches numpy's to the bit.
    rng = np.random.default_rng(precision)
    base = np.round(rng.normal(0, 10, 300), precision)
    half = 0.5 * 10.0 ** -precision
    x = np.concatenate([base + half, base - half, base + half * (1 + 1e-12), AWKWARD])
    edges = [-INF] + sorted(set(np.round(np.concatenate([base, AWKWARD]), precision))) + [INF]
    df = pd.DataFrame({"x": x})
    for right in (True, False):
        s, _ = ck.quick_binning(df, "x", nbins=edges, precision=precision, right=right)
        ref = pd.cut(pd.Series(x).round(precision), edges, right=right)
        assert (s.cat.codes.values == ref.cat.codes.values).all()
    labels = ck.get_bin_range(np.array(AWKWARD), precision=precision, ascending=True)
    expected = sorted(np.round(np.array(AWKWARD), precision))
    assert [lab.split(", ")[0][1:] for lab in labels] == [str(v) for v in expected[:-1]]


@pytest.mark.parametrize("right", [True, False])
@pytest.mark.parametrize("include_lowest", [True, False])
def test_codes_match_pandas_cut(right, include_lowest):
    rng = np.random.default_rng(42)
    x = rng.choice(np.arange(-5.0, 6.0), 20000) + rng.choice([0.0, 0.5], 20000)
    x[rng.random(20000) < 0.05] = np.nan
    x[:4] = [-INF, INF, -5.0, 5.0]
    edges = [-5.0, -2.5, 0.0, 0.5, 3.0, 5.0]
    df = pd.DataFrame({"x": x})
    for ascending in (True, False):
        s, got_edges = ck.quick_binning(df, "x", nbins=edges, right=right,
                                        include_lowest=include_lowest, include_missing=False,
                                        ascending=ascending)
        ref, ref_edges = pd.cut(pd.Series(x).dropna(), edges, right=right,
                                include_lowest=include_lowest, retbins=True)
        if not ascending:
            ref = ref.cat.reorder_categories(ref.cat.categories[::-1], ordered=True)
        pd.testing.assert_series_equal(s, ref.rename("x"))
        np.testing.assert_array_equal(got_edges, ref_edges)


@pytest.mark.parametrize("rows", [50_000, 600_000])  # the larger one is cut on several threads
def test_run_binning_matches_pandas_on_random_column(rows):
    rng = np.random.default_rng(9)
    x = rng.lognormal(size=rows)
    x[rng.random(rows) < 0.1] = np.nan
    df = pd.DataFrame({"x": x})
    out, edges = ck.run_binning(df.copy(), "x", nbins=10, ascending=True)
    ref = pd.cut(df["x"].round(5).fillna(-999999), edges)
    assert (out["bin_num"].astype(int).values == ref.cat.codes.values).all()
    labels = ck.get_bin_range(edges, ascending=True)
    assert (out["bin_range"].values == np.array(labels, dtype=object)[ref.cat.codes.values]).all()
    down, _ = ck.run_binning(df.copy(), "x", nbins=10)
    k = len(edges) - 1
    assert (down["bin_num"].astype(int).values == k - 1 - ref.cat.codes.values).all()
    assert (down["bin_range"].values == np.array(ck.get_bin_range(edges), dtype=object)[k - 1 - ref.cat.codes.values]).all()
