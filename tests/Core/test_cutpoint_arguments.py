"""Cutpoint_Kit arguments: the forms each entry takes as its documentation gives them, and the
words in which it refuses the others (the type its parameter is named by, a share's range,
scikit-learn's own errors for what is handed to the tree)."""
import decimal
import logging

import numpy as np
import pandas as pd
import pytest
from hypothesis import given, settings
from hypothesis import strategies as st

import Orvane.Core.Cutpoint_Kit as ck


@pytest.fixture(autouse=True)
def _quiet(caplog):
    caplog.set_level(logging.CRITICAL)


def _scored():
    rng = np.random.default_rng(5)
    x = np.round(rng.normal(size=300), 3)
    y = (rng.random(300) < 1 / (1 + np.exp(2 * x))).astype(int)
    return pd.DataFrame({"x": x, "y": y})


def _bins(out):
    frame = out[0] if isinstance(out, tuple) else out
    frame = frame.result if isinstance(frame, ck.Binning) else frame
    if isinstance(frame, pd.Series):  # a binned column
        return frame.astype(str).tolist()
    return frame.iloc[:, -1].tolist()


# The chi-square merging entries: each takes a keyword and its value.
CHI2_ENTRIES = {
    "super_binning": lambda **kw: ck.super_binning(_scored(), "x", "y", nbins=5, chi2_method=True,
                                                   init_equi_bins=20, **kw),
    "chi2_binning": lambda **kw: ck.chi2_binning(_scored(), "x", tgt_name="y", nbins=5,
                                                 init_equi_bins=20, **kw),
    "Binning": lambda **kw: ck.Binning(_scored(), "x", "y", nbins=5, chi2_method=True,
                                       init_equi_bins=20, **kw).run(),
    "auto_binning": lambda chi2_p=0.95, min_bin_prop=0.05: ck.NumVarBinning("x").auto_binning(
        _scored(), "y", max_bins=5, equi_bins=20, chi2_p=chi2_p, min_prop_in_bin=min_bin_prop),
}


@pytest.mark.parametrize("value", [5, 1.5, -0.1, float("nan")])
@pytest.mark.parametrize("entry", list(CHI2_ENTRIES))
def test_the_chi2_level_is_a_share(entry, value):
    # a level above 1 used to give a threshold that is not a number: no chi-square merge at all
    with pytest.raises(ValueError) as err:
        CHI2_ENTRIES[entry](chi2_p=value)
    assert str(err.value) == f"chi2_p must be in [0, 1], got {value!r}"


@pytest.mark.parametrize("entry", list(CHI2_ENTRIES))
def test_the_chi2_level_and_the_least_share_are_floats(entry):
    call = CHI2_ENTRIES[entry]
    shown = "min_prop_in_bin" if entry == "auto_binning" else "min_bin_prop"
    for kw, name in ((dict(chi2_p="0.9"), "chi2_p"), (dict(min_bin_prop="0.05"), shown)):
        with pytest.raises(TypeError) as err:
            call(**kw)
        assert str(err.value) == f"Argument '{name}' has incorrect type (expected float, got str)"
    # an object that converts to a float is read as that float
    want = _bins(call(chi2_p=0.9, min_bin_prop=0.1))
    assert _bins(call(chi2_p=decimal.Decimal("0.9"), min_bin_prop=decimal.Decimal("0.1"))) == want


QUICK_ENTRIES = {
    "quick_binning": lambda **kw: ck.quick_binning(_scored(), "x", nbins=4, **kw),
    "run_binning": lambda **kw: ck.run_binning(_scored(), "x", nbins=4, **kw),
    "super_binning": lambda **kw: ck.super_binning(_scored(), "x", "y", nbins=4, **kw),
    "Binning": lambda **kw: ck.Binning(_scored(), "x", "y", nbins=4, **kw).run(),
    "get_max_nbins": lambda **kw: ck.get_max_nbins(_scored(), 30, **kw),
}


@pytest.mark.parametrize("entry", list(QUICK_ENTRIES))
def test_the_least_share_of_the_quick_entries_is_a_float(entry):
    call = QUICK_ENTRIES[entry]
    for value, got in (("0.1", "str"), (None, "NoneType")):
        with pytest.raises(TypeError) as err:
            call(min_bin_prop=value)
        assert str(err.value) == (f"Argument 'min_bin_prop' has incorrect type "
                                  f"(expected float, got {got})")
    out = call(min_bin_prop=decimal.Decimal("0.1"))
    want = call(min_bin_prop=0.1)
    if entry == "get_max_nbins":
        assert out == want
    else:
        assert _bins(out) == _bins(want)


# ---- labels from any iterable of edges -----------------------------------------------------

EDGES = [float("-inf"), 25.75, 50.5, float("inf")]


@pytest.mark.parametrize("make", [
    lambda: (e for e in EDGES),
    lambda: iter(EDGES),
    lambda: map(float, EDGES),
    lambda: reversed(EDGES),
    lambda: {e: None for e in EDGES}.keys(),
    lambda: frozenset(EDGES),
], ids=["generator", "iterator", "map", "reversed", "dict-keys", "frozenset"])
def test_labels_from_any_iterable_of_edges(make):
    assert ck.get_bin_range(make(), ascending=True) == [
        "(-inf, 25.75]", "(25.75, 50.5]", "(50.5, inf]"]


def test_labels_refuse_what_is_no_iterable_of_numbers():
    with pytest.raises(TypeError, match=r"^edges must hold numbers, got 'a'$"):
        ck.get_bin_range(x for x in [1.0, "a"])
    with pytest.raises(TypeError, match=r"^edges must hold numbers, got None$"):
        ck.get_bin_range([0.0, None, 1.0])
    with pytest.raises(TypeError, match="not iterable"):
        ck.get_bin_range(5)
    with pytest.raises(TypeError, match=r"^Argument 'precision' has incorrect type "
                                        r"\(expected int, got str\)$"):
        ck.get_bin_range(EDGES, precision="2")


TEXT_EDGES = r"^Argument 'edges' has incorrect type \(expected list, got {}\)$"


@pytest.mark.parametrize("text, kind", [
    ("(((,]]", "str"), ("abc", "str"), ("", "str"), ("1.5", "str"), (b"12", "bytes"),
    (bytearray(b"1"), "bytearray")])
def test_labels_refuse_text_in_place_of_edges_in_one_line(text, kind):
    with pytest.raises(TypeError, match=TEXT_EDGES.format(kind)):
        ck.get_bin_range(text)


@settings(max_examples=200, deadline=None)
@given(st.text())
def test_labels_refuse_any_text_naming_the_argument(text):
    with pytest.raises(TypeError) as err:
        ck.get_bin_range(text)
    assert str(err.value) == "Argument 'edges' has incorrect type (expected list, got str)"


@settings(max_examples=200, deadline=None)
@given(st.lists(st.one_of(st.floats(allow_nan=False), st.text()), min_size=2, max_size=6))
def test_labels_refuse_a_text_edge_in_one_line(edges):
    texts = [e for e in edges if isinstance(e, str)]
    if not texts:
        assert len(ck.get_bin_range(edges)) == len(edges) - 1
        return
    with pytest.raises(TypeError) as err:
        ck.get_bin_range(edges)
    message = str(err.value)
    assert message.startswith("edges must hold numbers, got ")
    assert len(message.splitlines()) == 1


# ---- the decision tree's settings ---------------------------------------------------------

def _feature():
    d = _scored()
    return d["x"], d["y"]


@pytest.mark.parametrize("marker", [None, 0, 0.0, "", False, []])
def test_a_missing_marker_that_is_not_truthy_changes_nothing(marker):
    x, y = _feature()
    assert ck.get_decision_tree_binning_edges(x, y, missing_ref_value=marker) == \
        ck.get_decision_tree_binning_edges(x, y)


@pytest.mark.parametrize("kw", [dict(max_leaf_nodes=1), dict(max_leaf_nodes="5"),
                                dict(min_samples_leaf=0), dict(min_samples_leaf=1.5),
                                dict(min_samples_leaf="0.05"), dict(random_state=-1),
                                dict(random_state="42")])
def test_tree_settings_are_refused_by_the_tree_itself(kw):
    from sklearn.utils._param_validation import InvalidParameterError

    x, y = _feature()
    with pytest.raises(InvalidParameterError, match=f"'{next(iter(kw))}' parameter"):
        ck.get_decision_tree_binning_edges(x, y, **kw)


def test_tree_settings_take_what_the_tree_takes():
    x, y = _feature()
    assert len(ck.get_decision_tree_binning_edges(x, y, max_leaf_nodes=np.int64(3))) <= 2
    # an integer least count and a float least share
    assert ck.get_decision_tree_binning_edges(x, y, min_samples_leaf=15) == \
        ck.get_decision_tree_binning_edges(x, y, min_samples_leaf=0.05)


# ---- the edges of interval categories ------------------------------------------------------

@pytest.mark.parametrize("value", [5, None, [1, 2], pd.Series([1.0, 2.0]),
                                   pd.Series(["a", "b"], dtype="category")],
                         ids=["int", "None", "list", "numbers", "text-categories"])
def test_cat_2_list_needs_a_categorical_of_intervals(value):
    with pytest.raises(AttributeError):
        ck.cat_2_list(value)


# ---- the Binning object reads its column names when a run starts ------------------------------

def test_binning_reads_its_names_when_a_run_starts():
    data = _scored()
    # a target the quick run does not read is not looked up
    quick = ck.Binning(data, "x", "not a column", nbins=4).run()
    assert _bins(quick) == _bins(ck.Binning(data, "x", "y", nbins=4).run())
    # a name set right between construction and the run is the one used
    b = ck.Binning(data, "scroe", nbins=4)
    b.column = "x"
    assert _bins(b.run()) == _bins(quick)


@pytest.mark.parametrize("kw, message", [
    (dict(column="scroe"), "column 'scroe' is not a column of data"),
    (dict(column="scroe", chi2_method=True), "column 'scroe' is not a column of data"),
    (dict(tgt_name="bad", tree_binning=True), "tgt_name 'bad' is not a column of data"),
    (dict(tgt_name="bad", chi2_method=True), "tgt_name 'bad' is not a column of data"),
    (dict(tgt_name=None, chi2_method=True), "tgt_name None is not a column of data"),
])
def test_binning_names_a_missing_column_when_a_run_reads_it(kw, message):
    b = ck.Binning(_scored(), **({"column": "x", "tgt_name": "y", "nbins": 4} | kw))
    with pytest.raises(KeyError) as err:
        b.run()
    assert err.value.args == (message,)
