"""Categorical fit against a step-by-step pandas version on columns with awkward values."""
from decimal import Decimal

import numpy as np
import pandas as pd
import pytest

from Orvane.WOE.Ordered_Bucketer import MonotoneWOEBinner

COLS = ["bin", "cat_value", "bin_label", "n", "bad", "good", "bad_rate", "pct_bad", "pct_good",
        "woe", "iv"]


def stepwise_fit(b, df, feat, target):
    """The categorical fit written out with pandas, one row selection per value."""
    sub = df[[feat, target]]
    nan_mask = sub[feat].isna()
    normal = sub[~nan_mask]
    ntb, ntg = float(normal[target].sum()), float((normal[target] == 0).sum())
    ftb, ftg = float(sub[target].sum()), float((sub[target] == 0).sum())
    cats = b._sort_categories(list(normal[feat].dropna().unique()))
    records = []
    for i, cat in enumerate(cats):
        stats = b._compute_woe_single_bin(normal[normal[feat] == cat], ntb, ntg)
        stats.update(bin=i, cat_value=cat, bin_label=str(cat))
        records.append(stats)
    wt = pd.DataFrame(records, columns=COLS) if records else pd.DataFrame(columns=COLS)
    groups = {float("nan"): sub[nan_mask]} if nan_mask.any() else {}
    svt = b._compute_sv_table(groups, ftb, ftg)
    iv = sum(float(t["iv"].sum()) if len(t) else 0.0 for t in (wt, svt))
    woes = wt.sort_values("bin")["woe"].values if len(wt) else np.array([])
    return {"edges": [], "woe_table": wt, "sv_table": svt, "iv": round(iv, 6),
            "is_monotonic": b._is_monotone(woes), "n_bins": len(wt), "is_categorical": True,
            "categories": list(cats)}


def assert_same_fit(got, want):
    assert list(got) == list(want)
    for key in ("edges", "iv", "is_monotonic", "n_bins", "is_categorical"):
        assert got[key] == want[key] and type(got[key]) is type(want[key]), key
    # the values themselves, with their types (1 and True and 1.0 compare equal)
    assert [(type(v), v) for v in got["categories"]] == [(type(v), v) for v in want["categories"]]
    wt, want_wt = got["woe_table"], want["woe_table"]
    assert [type(v) for v in wt["cat_value"]] == [type(v) for v in want_wt["cat_value"]]
    pd.testing.assert_frame_equal(wt, want_wt, check_exact=True)
    pd.testing.assert_frame_equal(got["sv_table"], want["sv_table"], check_exact=True)


MIXED = [1, True, 1.0, "1", None, pd.NA, pd.NaT, np.nan, 2, np.int64(2), False, 0, -0.0, "b",
         Decimal("1.5"), Decimal("NaN"), np.datetime64("NaT"), b"x", np.str_("b"), 2.5]

COLUMNS = {
    # 1, True and 1.0 are one value for pandas (the first one found is kept); None, pd.NA,
    # NaT, NaN and Decimal NaN are missing; str and bytes do not compare, so sorted by text
    "mixed objects": pd.Series(MIXED, dtype=object),
    "strings with NaN": pd.Series(["b", np.nan, "a", "c", "a", None, "b"] * 3, dtype=object),
    # equal texts held by different objects, pd.NA as the missing value
    "strings as new objects": pd.Series(["".join(["x", str(i % 3)]) for i in range(12)]
                                        + [pd.NA, "x1", np.nan], dtype=object),
    "strings and a str subclass": pd.Series(["b", np.str_("a"), None, "a", "b"], dtype=object),
    "plain numbers and texts": pd.Series([2, "2", 1.0, True, None, -0.0, 0, False, np.nan, 7,
                                          1, pd.NA, 2.0, float("inf"), 10**30], dtype=object),
    "category with unused": pd.Series(pd.Categorical(["m", None, "k", "m", "k", "m"],
                                                     categories=["z", "m", "k"])),
    "string dtype": pd.Series(["b", pd.NA, "a", "b", "a", "c"], dtype="string"),
    "nullable Int64": pd.Series([3, None, 1, 3, 2, 1, -1], dtype="Int64"),
    "signed zeros": pd.Series([-0.0, 0.0, np.nan, 1.5, 0.0, -1.0]),
    "bools and None": pd.Series([True, None, False, True, False], dtype=object),
    "datetimes": pd.to_datetime(pd.Series(["2021-03-01", None, "2020-01-01", "2021-03-01"])),
    "all missing": pd.Series([None, np.nan, pd.NA], dtype=object),
    "no missing": pd.Series([3, 1, 2, 3, 1, 2, 2]),
}

TARGETS = {
    "0/1 with missing target": lambda n: pd.Series(([1, 0, np.nan, 0, 1, 0, 0] * n)[:n]),
    "bool": lambda n: pd.Series(([True, False, False, True] * n)[:n]),
    "fractions": lambda n: pd.Series(([0.1, 0.0, 0.7, 1.0, 0.3] * n)[:n]),
    "object ints": lambda n: pd.Series(([0, 1, 1, 0, 0] * n)[:n], dtype=object),
}


@pytest.mark.parametrize("target", list(TARGETS))
@pytest.mark.parametrize("column", list(COLUMNS))
def test_categorical_fit_matches_stepwise_pandas(column, target):
    x = COLUMNS[column]
    df = pd.DataFrame({"other": np.arange(len(x)), "c": x, "y": TARGETS[target](len(x))})
    df.index = df.index * 3 + 5  # not a RangeIndex from 0
    b = MonotoneWOEBinner([], "y", cate_feats=["c"])
    assert_same_fit(b._categorical_fit_one(df, "c"), stepwise_fit(b, df, "c", "y"))


@pytest.mark.parametrize("frame", ["duplicate other column", "target first",
                                   "all-negative-zero target"])
def test_categorical_fit_other_frame_layouts(frame):
    x = COLUMNS["mixed objects"]
    y = TARGETS["0/1 with missing target"](len(x))
    if frame == "duplicate other column":
        df = pd.concat([pd.DataFrame({"c": x, "y": y}), pd.DataFrame({"o": 1, "p": 2},
                                                                     index=range(len(x)))], axis=1)
        df.columns = ["c", "y", "o", "o"]
    elif frame == "target first":
        df = pd.DataFrame({"y": y, "c": x})
    else:
        df = pd.DataFrame({"c": x, "y": -0.0})
    b = MonotoneWOEBinner([], "y", cate_feats=["c"])
    assert_same_fit(b._categorical_fit_one(df, "c"), stepwise_fit(b, df, "c", "y"))


def test_categorical_fit_many_rows():
    rng = np.random.default_rng(3)
    n = 20000
    x = pd.Series(rng.choice(np.array(["a", "b", "c", 7, 8.5, None], dtype=object), n))
    y = pd.Series((rng.random(n) < 0.2).astype(float))
    y[rng.random(n) < 0.01] = np.nan
    df = pd.DataFrame({"c": x, "y": y})
    b = MonotoneWOEBinner([], "y", cate_feats=["c"])
    got = b._categorical_fit_one(df, "c")
    assert_same_fit(got, stepwise_fit(b, df, "c", "y"))
    assert got["categories"] == [7, 8.5, "a", "b", "c"]


def test_categorical_fit_many_distinct_texts():
    rng = np.random.default_rng(5)
    texts = [f"v{i}" for i in rng.permutation(300)]
    x = pd.Series([texts[i % 300][:1] + texts[i % 300][1:] for i in rng.permutation(1500)]
                  + [None] * 20, dtype=object)
    df = pd.DataFrame({"c": x, "y": (rng.random(len(x)) < 0.3).astype(np.int64)})
    b = MonotoneWOEBinner([], "y", cate_feats=["c"])
    got = b._categorical_fit_one(df, "c")
    assert_same_fit(got, stepwise_fit(b, df, "c", "y"))
    assert got["n_bins"] == 300


@pytest.mark.skipif(int(pd.__version__.split(".")[0]) >= 3,
                    reason="pandas 3 removed mode.use_inf_as_na")
def test_categorical_fit_follows_use_inf_as_na():
    # the deprecated option makes isna call infinities missing; factorize does not follow it
    df = pd.DataFrame({"c": pd.Series(["a", np.inf, None, "a", -np.inf], dtype=object),
                       "f": [1.0, np.inf, 2.0, np.nan, 1.0], "y": [1, 0, 0, 1, 0]})
    b = MonotoneWOEBinner([], "y", cate_feats=["c", "f"])
    with pytest.warns(FutureWarning), pd.option_context("mode.use_inf_as_na", True):
        for feat, cats in (("c", ["a"]), ("f", [1.0, 2.0])):
            got = b._categorical_fit_one(df, feat)
            assert_same_fit(got, stepwise_fit(b, df, feat, "y"))
            assert got["categories"] == cats and len(got["sv_table"]) == 1


def test_categorical_fit_errors_as_pandas():
    df = pd.DataFrame({"c": [[1], [2]], "y": [0, 1]})  # unhashable values
    b = MonotoneWOEBinner([], "y", cate_feats=["c"])
    with pytest.raises(TypeError, match="unhashable"):
        b._categorical_fit_one(df, "c")
    with pytest.raises(KeyError, match="not in index"):
        b._categorical_fit_one(df, "absent")
