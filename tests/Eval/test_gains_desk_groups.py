"""get_gains_table(grp_name=...): segments on shared edges give the tables of their own rows
cut on the first segment's edges, stacked; tuple segment values; the entry checks."""

import math

import numpy as np
import pandas as pd
import pytest
from pandas.testing import assert_frame_equal

from Orvane.Eval import Gains_Desk as gd


def frame(n=2400, seed=3):
    rng = np.random.default_rng(seed)
    score = rng.random(n).round(3)
    score[rng.random(n) < 0.04] = np.nan
    d = pd.DataFrame({"score": score,
                      "bad": (rng.random(n) < 0.1 + 0.3 * np.nan_to_num(score)).astype(np.int64),
                      "seg": rng.integers(0, 5, n)})
    return d


def by_hand(d, grp, values, **kw):
    """The grouped table built from ungrouped calls: the first segment's table, its edges,
    every later segment cut on them, the segment value set and the tables stacked."""
    def rows(v):
        return d[d[grp].isna()] if pd.isna(v) is True else d[d[grp].map(lambda x: x == v)]
    first = gd.get_gains_table(rows(values[0]).copy(), "bad", score="score", **kw)
    edges = sorted(set(gd.get_bin_range_list(first.reset_index()) + [-math.inf, math.inf]))
    tables = [first]
    for v in values[1:]:
        tables.append(gd.get_gains_table(rows(v).copy(), "bad", score="score",
                                         **{**kw, "nbins": edges, "equal_freq": False}))
    for t, v in zip(tables, values):
        t[grp] = [v] * len(t)
    return pd.concat(tables)


SEGMENTS = {
    "int": (lambda s: s, [0, 1, 2, 3, 4]),
    "text": (lambda s: s.map(dict(enumerate("edcba"))), list("abcde")),
    "float NaN": (lambda s: s.where(s != 2).astype(float), [0.0, 1.0, 3.0, 4.0, np.nan]),
}


@pytest.mark.parametrize("kind", list(SEGMENTS))
@pytest.mark.parametrize("kw", [{}, {"include_missing": False}, {"ascending": True, "nbins": 4}],
                         ids=["default", "no-missing", "ascending"])
def test_segments_on_shared_edges_are_their_own_tables(kind, kw):
    d = frame()
    make, values = SEGMENTS[kind]
    d["seg"] = make(d["seg"])
    got = gd.get_gains_table(d, "bad", score="score", grp_name="seg", **kw)
    assert_frame_equal(got, by_hand(d, "seg", values, **kw), check_exact=True)


def test_a_later_segment_without_scores_keeps_its_one_bin():
    d = frame()
    d.loc[d.seg == 3, "score"] = np.nan
    got = gd.get_gains_table(d, "bad", score="score", grp_name="seg")
    assert_frame_equal(got, by_hand(d, "seg", [0, 1, 2, 3, 4]), check_exact=True)


def test_float_target_with_missing_values_and_many_segments():
    d = frame(6000)
    d["seg"] = np.random.default_rng(5).integers(0, 40, len(d))
    d["bad"] = d["bad"].astype(float).where(np.arange(len(d)) % 17 != 0)
    got = gd.get_gains_table(d, "bad", score="score", grp_name="seg", min_data_size=1)
    assert_frame_equal(got, by_hand(d, "seg", list(range(40))), check_exact=True)


def test_tuple_segment_values():
    d = frame()
    pairs = {0: (0, 0), 1: (0, 1), 2: (1, 0), 3: (1, 1), 4: (2, 0)}
    d["pair"] = d["seg"].map(pairs)
    got = gd.get_gains_table(d, "bad", score="score", grp_name="pair")
    want = gd.get_gains_table(d, "bad", score="score", grp_name="seg")
    assert got["pair"].tolist() == [pairs[s] for s in want["seg"]]
    assert_frame_equal(got.drop(columns="pair"), want.drop(columns="seg"), check_exact=True)
    # the first segment's table (built alone) holds the tuple on every row too
    first = got[got["pair"].map(lambda v: v == (0, 0))]
    assert len(first) == (want["seg"] == 0).sum() > 1


@pytest.mark.parametrize("data", [[1, 2], None, pd.Series([1.0])])
def test_data_must_be_a_frame(data):
    with pytest.raises(TypeError, match=r"^Argument 'data' has incorrect type \(expected "
                                        r"pandas.DataFrame, got "):
        gd.get_gains_table(data, "bad", score="score", grp_name="seg")


@pytest.mark.parametrize("grp", ["seg", None])
def test_text_target_is_refused(grp):
    d = frame()
    d["bad"] = np.where(d["bad"] == 1, "yes", "no")
    with pytest.raises(ValueError, match=r"^Target column 'bad' must hold 0/1 numbers; "
                                         r"found 'no', 'yes'$"):
        gd.get_gains_table(d, "bad", score="score", grp_name=grp)
