"""Bin label text of MonotoneWOEBinner: writing interval labels and reading labels back."""
import math

import pytest

from Orvane.WOE.Ordered_Bucketer import MonotoneWOEBinner as B


@pytest.mark.parametrize(
    "edges, bin_idx, n_bins, decimals, expected",
    [
        ([], 0, 1, None, "(-∞, +∞)"),
        ([1.5, 3.0], 0, 3, None, "(-∞, 1.5]"),
        ([1.5, 3.0], 1, 3, None, "(1.5, 3]"),
        ([1.5, 3.0], 2, 3, None, "(3, +∞)"),
        ([1.5, 3.0], 0, 3, 2, "(-∞, 1.50]"),
        ([1.5, 3.0], 1, 3, 2, "(1.50, 3.00]"),
        ([1.5, 3.0], 2, 3, 2, "(3.00, +∞)"),
        ([1.5], 0, 1, None, "(-∞, 1.5]"),  # first-bin form wins over last-bin form
        ([1, 2, 3], 1, 2, None, "(3, +∞)"),  # last bin takes the last cut point
        ([123456789.0], 0, 2, None, "(-∞, 1.2345679e+08]"),
        ([123456785.0], 0, 2, None, "(-∞, 1.2345678e+08]"),  # exact tie to even
        ([12345678.0], 0, 2, None, "(-∞, 12345678]"),
        ([1e-05], 0, 2, None, "(-∞, 1e-05]"),
        ([-0.0], 0, 2, None, "(-∞, -0]"),
        ([0.1 + 0.2], 0, 2, None, "(-∞, 0.3]"),
        ([100], 0, 2, None, "(-∞, 100]"),
        ([1234.5678], 0, 2, 2, "(-∞, 1234.57]"),
        ([0.125], 0, 2, 2, "(-∞, 0.12]"),
        ([2.675], 0, 2, 2, "(-∞, 2.67]"),
        ([3.7], 0, 2, 0, "(-∞, 4]"),
        ([1.5, 3.0], 1.9, 3.2, 2.8, "(1.50, 3.00]"),  # ints truncate
    ],
)
def test_bin_label(edges, bin_idx, n_bins, decimals, expected):
    assert B._bin_label(edges, bin_idx, n_bins, decimals) == expected


def test_bin_label_failures():
    with pytest.raises(TypeError, match=r"Argument 'edges' has incorrect type \(expected list, got tuple\)"):
        B._bin_label((1.5,), 0, 2)
    with pytest.raises(IndexError):
        B._bin_label([1.5, 3.0], 5, 9)
    with pytest.raises(TypeError):
        B._bin_label(["1.5"], 0, 2)
    with pytest.raises(ValueError):
        B._bin_label([1.5], 0, 2, -1)


def test_make_bin_labels():
    assert B._make_bin_labels([], 1) == ["(-∞, +∞)"]
    labels = B._make_bin_labels([1.5, 3.0], 3)
    assert labels == [B._bin_label([1.5, 3.0], i, 3) for i in range(3)]
    assert labels == ["(-∞, 1.5]", "(1.5, 3]", "(3, +∞)"]
    assert B._make_bin_labels([1, 2, 3], 2) == ["(-∞, 1]", "(1, +∞)"]
    assert B._make_bin_labels([1.5], 0) == []
    assert B._make_bin_labels([1.5, 3.0], 3, 2) == ["(-∞, 1.50]", "(1.50, 3.00]", "(3.00, +∞)"]
    with pytest.raises(IndexError):
        B._make_bin_labels([1.5], 3)


@pytest.mark.parametrize(
    "labels, expected",
    [
        (["(-∞, 1.5]", "(1.5, 3]", "(3, +∞)"], [1.5, 3.0]),
        (["(-∞, +∞)"], []),
        ([], []),
        (["(-∞, 1]", "A", "(2, 3]", "(3, +∞)"], [1.0, 3.0]),
        (["(-∞, 1.2345679e+08]", "(1.2345679e+08, +∞)"], [123456790.0]),
        (["(-∞, -2.5 ]", "(-2.5,+∞)"], [-2.5]),
        (["(-∞, 1)", "(1, +∞)"], []),  # closed by a parenthesis: not read
    ],
)
def test_reconstruct_edges(labels, expected):
    assert B._reconstruct_edges(labels) == expected


def test_reconstruct_edges_needs_text():
    with pytest.raises(TypeError):
        B._reconstruct_edges([1, "(1, +∞)"])
    with pytest.raises(TypeError, match="bin_labels"):
        B._reconstruct_edges(("(-∞, 1]",))


@pytest.mark.parametrize(
    "label",
    ["(1.5, 3]", "(-∞, 1.5]", "(3, +∞)", "(-∞, +∞)", "  (1, 2]  ", "(1 , 2 )", "(-inf, 2]",
     "(1e5, 2E-3]", "(.5, 1.]", "(+∞, -∞]"],
)
def test_looks_like_interval_true(label):
    assert B._looks_like_interval(label) is True


@pytest.mark.parametrize(
    "label", ["[1, 2]", "(1, 2", "(Inf, 1]", "(nan, 1]", "[Missing]", "[sv=-1]", "A", "A | B", ""]
)
def test_looks_like_interval_false(label):
    assert B._looks_like_interval(label) is False


def test_looks_like_interval_needs_str():
    with pytest.raises(TypeError, match=r"Argument 'label' has incorrect type \(expected str, got int\)"):
        B._looks_like_interval(3)


@pytest.mark.parametrize(
    "label, expected",
    [
        (3, 3), ("3", 3), ("3.0", 3), ("1e3", 1000), ("2.5", 2.5), (" 7 ", 7), ("-0", 0),
        ("1_000", 1000), ("A", "A"), ("True", "True"), ("nan", "nan"), ("inf", "inf"),
        ("infinity", "infinity"), ("12345678901234567890", 12345678901234567168),
    ],
)
def test_infer_cat_value(label, expected):
    got = B._infer_cat_value(label)
    assert got == expected and type(got) is type(expected)


def test_label_round_trip_of_wide_edges():
    edges = [-123456.789, 0.000123456789, 3.0, 98765432.1]
    labels = B._make_bin_labels(edges, len(edges) + 1)
    back = B._reconstruct_edges(labels)
    assert all(math.isclose(a, b, rel_tol=1e-7) for a, b in zip(edges, back))
