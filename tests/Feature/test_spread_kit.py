"""Spread_Kit: grouped descriptive statistics (MeansReport), distribution shift against a
benchmark group, distribution plots. The statistics are checked bit for bit against
means_reference (pandas' melt + grouped describe)."""
import math

import matplotlib.pyplot as plt
import numpy as np
import pandas as pd
import pytest
from hypothesis import given, settings, strategies as st

import means_reference as ref
from Orvane.Feature import Spread_Kit as sk


@pytest.fixture(scope="module")
def frame():
    rng = np.random.default_rng(0)
    n = 30_000
    df = pd.DataFrame({
        "g": rng.choice(["b", "a", "c"], n),
        "h": rng.integers(0, 3, n),
        "score": rng.normal(size=n) * 100,
        "age": rng.integers(18, 80, n).astype(float),
        "k": rng.integers(-10**6, 10**6, n) * 10**9,
    })
    df.loc[::7, "score"] = np.nan
    df.loc[::13, "g"] = None
    df.loc[::5, "age"] = -999999
    return df


@pytest.mark.parametrize(
    "varlist, kw",
    [
        (["score", "age"], dict(groupby=["g"])),
        (["score", "age"], dict(groupby=["g", "h"], spec_missing_value=-999999)),
        (["score", "age"], dict()),
        (["age", "score"], dict(groupby=["h"], q=[0.29, 0.57, 0.58, 0.995])),
        (["k"], dict(groupby=["g"])),
        (["k", "age"], dict(groupby=["g"], spec_missing_value=[-999999, 18.0])),
    ],
    ids=["one group column", "two columns, special value", "no groups", "odd quantiles",
         "integers", "mixed dtypes, value list"],
)
def test_means_match_pandas(frame, varlist, kw):
    before = frame.copy()
    ours = sk.proc_means_by_grp(frame, varlist, **kw)
    pd.testing.assert_frame_equal(ours, ref.means(frame, varlist, **kw), check_exact=True)
    pd.testing.assert_frame_equal(frame, before)


def test_report_columns_and_counts():
    df = pd.DataFrame({"gender": ["m"] * 10 + ["f"] * 2,
                       "score": [1.0, np.nan, np.nan, -1, 5, 6, 7, 8, 9, 10, np.nan, np.nan],
                       "age": [30.0] * 11 + [np.nan]})
    out = sk.proc_means_by_grp(df, ["score", "age"], ["gender"], spec_missing_value=-1)
    assert list(out.columns) == ["gender", "attribute", "N_ALL", "N", "MEAN", "STD", "MIN", "Q5",
                                 "Q15", "Q25", "Q50", "Q75", "Q95", "Q99", "MAX", "MISSING_RATE"]
    assert out[["gender", "attribute"]].values.tolist() == [
        ["f", "age"], ["f", "score"], ["m", "age"], ["m", "score"]]
    m_score = out.iloc[3]
    assert (m_score["N_ALL"], m_score["N"], m_score["MISSING_RATE"]) == (10, 7.0, 1 - 7 / 10)
    assert out["N_ALL"].dtype == np.int64 and out["N"].dtype == np.float64
    f_score = out.iloc[1]
    assert f_score["N"] == 0.0 and f_score["MISSING_RATE"] == 1.0
    assert f_score[["MEAN", "STD", "MIN", "Q50", "MAX"]].isna().all()
    f_age = out.iloc[0]  # one value: no deviation, every quantile equals it
    assert f_age[["MIN", "Q5", "Q99", "MAX"]].tolist() == [30.0] * 4 and math.isnan(f_age["STD"])


@pytest.mark.parametrize(
    "q, names",
    [
        ([0.1, 0.9], ["Q10", "50%", "Q90"]),
        ([0.9, 0.1], ["Q10", "50%", "Q90"]),
        ([0.995], ["50%", "99.5%"]),
        ([0.025, 0.5], ["2.5%", "Q50"]),
        ([0.99, 0.995], ["50%", "Q99", "99.5%"]),
        ([0.29], ["29%", "50%"]),
        ([0.57], ["50%", "57%"]),
        ([0.58], ["50%", "58%"]),
        # 0.58 * 100 truncates to 57: its key renames the label of 0.57
        ([0.57, 0.58], ["50%", "Q57", "58%"]),
    ],
)
def test_quantile_column_names(q, names):
    df = pd.DataFrame({"x": np.arange(20.0)})
    cols = list(sk.proc_means_by_grp(df, ["x"], q=q).columns)
    assert cols[cols.index("MIN") + 1:cols.index("MAX")] == names


def test_groups_and_special_values():
    df = pd.DataFrame({"g": [1, 1, 2, 2, np.nan], "x": [1.0, 2, 3, 4, 5]})
    out = sk.proc_means_by_grp(df, ["x"], ["g"], spec_missing_value=2)
    # the special value 2 also removes group 2; the row without a group counts nowhere
    assert out["g"].tolist() == [1.0] and out["N_ALL"].tolist() == [2]
    assert out["N"].tolist() == [1.0]


TEXT_DTYPES = {
    "object": object,
    # the text dtype pandas 3 infers, and the one asked for by name (pd.NA missing)
    "str": pd.StringDtype(na_value=np.nan),
    "string": "string",
    "category": "category",
}


@pytest.mark.parametrize("varlist", [["t"], ["n", "t"]], ids=["text", "text and numbers"])
@pytest.mark.parametrize("dtype", list(TEXT_DTYPES.values()), ids=list(TEXT_DTYPES))
def test_a_text_variable_is_described_as_categories(dtype, varlist):
    # one variable that is not numbers turns the long form's values into categories: every
    # variable gets its distinct count, most frequent value and that value's count
    df = pd.DataFrame({"g": ["a", "a", "b", "b", "b", None],
                       "t": pd.Series(["x", "y", "x", None, "x", "z"], dtype=dtype),
                       "n": [1.0, 2.0, 3.0, 4.0, np.nan, 6.0]})
    before = df.copy()
    out = sk.proc_means_by_grp(df, varlist, ["g"])
    assert list(out.columns) == ["g", "attribute", "N_ALL", "N", "UNIQUE", "TOP", "FREQ",
                                 "MISSING_RATE"]
    b_t = out[(out["g"] == "b") & (out["attribute"] == "t")].iloc[0]
    assert b_t[["N_ALL", "N", "UNIQUE", "TOP", "FREQ"]].tolist() == [3, 2, 1, "x", 2]
    assert b_t["MISSING_RATE"] == 1 - 2 / 3
    pd.testing.assert_frame_equal(out, ref.means(df, varlist, ["g"]))
    pd.testing.assert_frame_equal(df, before)


@settings(derandomize=True, max_examples=40, deadline=None)
@given(values=st.lists(st.one_of(st.none(), st.text(max_size=4)), min_size=1, max_size=12)
       .filter(lambda v: any(x is not None for x in v)))
def test_any_text_values_are_counted_as_categories(values):
    # (a column of None alone holds no text: it is read as numbers, all missing)
    df = pd.DataFrame({"g": [i % 2 for i in range(len(values))],
                       "t": pd.Series(values, dtype=object)})
    out = sk.proc_means_by_grp(df, ["t"], ["g"])
    pd.testing.assert_frame_equal(out, ref.means(df, ["t"], ["g"]))
    for _, row in out.iterrows():
        present = [v for i, v in enumerate(values) if i % 2 == row["g"] and v is not None]
        assert row["N"] == len(present) and row["UNIQUE"] == len(set(present))


@pytest.mark.parametrize(
    "args, error",
    [
        ((["x"], ("g",)), TypeError),
        ((("x",), []), TypeError),
        ((["nope"], []), KeyError),
        ((["x"], [], None, [1.5]), ValueError),
        ((["x"], [], None, [0.2, 0.2]), ValueError),
    ],
)
def test_means_errors(args, error):
    with pytest.raises(error):
        sk.proc_means_by_grp(pd.DataFrame({"x": [1.0], "g": [1]}), *args)


@pytest.mark.parametrize("call, message", [
    (lambda d: sk.proc_means_by_grp(d, ["x"], ["gg"]), "groupby 'gg' is not a column of data"),
    (lambda d: sk.proc_means_by_grp(d, ["x", "scroe"]), "varlist 'scroe' is not a column of data"),
    (lambda d: sk.get_distribution_shift_single_var(d, "scroe", "g", 1),
     "var 'scroe' is not a column of data"),
    (lambda d: sk.get_distribution_shift(d, ["x"], "gg", 1), "grp_name 'gg' is not a column of data"),
    (lambda d: sk.DistributionShiftAnalyzer(d, "g", 1).analyze_single_var("scroe"),
     "var 'scroe' is not a column of data"),
    # the analyser stores its group column's name; each analysis asks the frame for it
    (lambda d: sk.DistributionShiftAnalyzer(d, "gg", 1).analyze(["x"]),
     "grp_name 'gg' is not a column of data"),
    (lambda d: sk.plot_distribution(d, "scroe"), "score 'scroe' is not a column of data"),
])
def test_a_missing_column_is_named_with_its_frame(call, message):
    d = pd.DataFrame({"x": [1.0, 2.0, 3.0], "g": [1, 1, 2]})
    with pytest.raises(KeyError) as err:
        call(d)
    assert err.value.args[0] == message
    assert plt.get_fignums() == []


def test_proc_means_object():
    df = pd.DataFrame({"g": ["a", "a", "b"], "x": [1.0, -9.0, 3.0]})
    pm = sk.proc_means(df, ["x"], ["g"], spec_missing_value=-9)
    assert vars(pm) == {"data": df, "varlist": ["x"], "groupby": ["g"], "spec_missing_value": -9}
    # before any call the special value is an ordinary value
    assert pm.group_means(q=[0.5])["mean"].tolist() == [-4.0, 3.0]
    assert pm.group_sum()["sum_all"].tolist() == [2, 1]
    out = pm()
    assert out.index.names == ["g", "attribute"] and out["N"].tolist() == [1.0, 1.0]
    assert pm.data is not df and math.isnan(pm.data["x"].iloc[1]) and df["x"].iloc[1] == -9.0


def test_proc_means_object_reads_its_names_when_called():
    # the constructor stores its lists: a column the caller adds later is read by the call
    df = pd.DataFrame({"g": ["a", "a", "b"]})
    pm = sk.proc_means(df, ["x"], ["g"])
    df["x"] = [1.0, 2.0, 3.0]
    assert pm(q=[0.5])["MEAN"].tolist() == [1.5, 3.0]
    # an empty list means no grouping, or no variable (a table without rows)
    assert sk.proc_means(df, ["x"], [])(q=[0.5])["N"].tolist() == [3]
    assert len(sk.proc_means(df, [], ["g"]).group_sum()) == 0


def _type_refusal(arg, value):
    return TypeError, f"Argument '{arg}' has incorrect type (expected list, got {value})"


_STATISTICS = {"call": lambda pm: pm(q=[0.5]), "group_means": lambda pm: pm.group_means(q=[0.5]),
               "group_sum": lambda pm: pm.group_sum()}


@pytest.mark.parametrize("method", list(_STATISTICS))
@pytest.mark.parametrize("lists, error", [
    (lambda: (["nope"], ["g"]), (KeyError, "varlist 'nope' is not a column of data")),
    (lambda: (("x",), ["g"]), _type_refusal("varlist", "tuple")),
    (lambda: (["x"], "g"), _type_refusal("groupby", "str")),
    (lambda: (5, ["g"]), _type_refusal("varlist", "int")),
    (lambda: (float("nan"), ["g"]), _type_refusal("varlist", "float")),
    (lambda: (None, ["g"]), _type_refusal("varlist", "NoneType")),
    (lambda: (b"x", ["g"]), _type_refusal("varlist", "bytes")),
    (lambda: (["x"], {"g"}), _type_refusal("groupby", "set")),
    (lambda: (["x"], (g for g in ["g"])), _type_refusal("groupby", "generator")),
    # a name that is no text and no column: the wrong type for one (not a bare KeyError: 1)
    (lambda: (["x"], [1]), (TypeError,
                            "Argument 'groupby' has incorrect type (expected str, got int)")),
    (lambda: (["x", "x"], ["g"]), (ValueError, "varlist names 'x' more than once")),
])
def test_proc_means_statistics_check_the_stored_lists_as_proc_means_by_grp(method, lists, error):
    # every statistics method reads the stored lists under the rule proc_means_by_grp's door
    # applies, in its words (not the interpreter's words for a failed list concatenation)
    df = pd.DataFrame({"g": ["a", "a", "b"], "x": [1.0, 2.0, 3.0]})
    varlist, groupby = lists()
    pm = sk.proc_means(df, varlist, groupby)
    assert pm.varlist is varlist and pm.groupby is groupby
    with pytest.raises(error[0]) as info:
        _STATISTICS[method](pm)
    assert info.value.args[0] == error[1]
    if not isinstance(lists()[1], str):  # (one group name alone is taken by the function)
        with pytest.raises(error[0]) as info:
            sk.proc_means_by_grp(df, *lists(), q=[0.5])
        assert info.value.args[0] == error[1]


@pytest.mark.parametrize("group", ["object with None", "str", "Float64"])
def test_proc_means_stores_the_frame_itself_and_reads_it_as_its_plain_copy(group):
    # the group column in a form the statistics read as another one (one missing value of
    # its own kind, text in pandas' str dtype), the variable nullable: the object keeps the
    # caller's frame, and its tables are those of the plain copy
    g = ["a", "a", None, "b", "b", None]
    x = pd.array([1.0, -9.0, 3.0, None, 5.0, 6.0], dtype="Float64")
    plain = pd.DataFrame({"g": pd.Series(g, dtype=object).fillna(np.nan),
                          "x": x.to_numpy(dtype=float, na_value=np.nan)})
    if group == "Float64":
        plain["g"] = [1.0, 1.0, np.nan, 2.0, 2.0, np.nan]
        g = pd.array([1.0, 1.0, None, 2.0, 2.0, None], dtype="Float64")
    elif group == "str":
        g = pd.array(g, dtype=pd.StringDtype(na_value=np.nan))
    df = pd.DataFrame({"g": pd.Series(g, dtype=object) if group == "object with None" else g,
                       "x": x})
    pm = sk.proc_means(df, ["x"], ["g"], spec_missing_value=-9)
    assert pm.data is df
    ref = sk.proc_means(plain.copy(), ["x"], ["g"], spec_missing_value=-9)
    pd.testing.assert_frame_equal(pm.group_sum(), ref.group_sum(), check_index_type=False)
    pd.testing.assert_frame_equal(pm(), ref(), check_index_type=False)
    assert df["x"].isna().sum() == 1  # the caller's frame kept its special value


# ---- distribution shift -------------------------------------------------------------------


@pytest.fixture
def shift_frame():
    # benchmark group "base": 100 values 1..100 -> Q99 = 99.01; group "new": 200 rows, 20
    # missing, 3 above the threshold, one exactly at a value below it
    base = pd.DataFrame({"grp": "base", "v": np.arange(1.0, 101.0)})
    new_v = np.r_[np.full(20, np.nan), np.full(176, 50.0), [99.0, 100.0, 150.0, 99.5]]
    new = pd.DataFrame({"grp": "new", "v": new_v})
    return pd.concat([base, new], ignore_index=True)


def test_shift_shares(shift_frame):
    shares = sk.get_distribution_shift_single_var(shift_frame, "v", "grp", "base")
    assert shares == {"base": 0.01, "new": 0.015}


@pytest.mark.parametrize(
    "above, total, share",
    [(1, 3, 0.3333), (2, 3, 0.6667), (1, 32, 0.0312), (3, 32, 0.0938)],
)
def test_shift_rounding(above, total, share):
    df = pd.DataFrame({"grp": [0] * 2 + [1] * total,
                       "v": [0.0, 0.0] + [1.0] * above + [0.0] * (total - above)})
    assert sk.get_distribution_shift_single_var(df, "v", "grp", 0, outlier_value=0.5)[1] == share


@pytest.mark.parametrize("q", [0.995, 0.29, 0.57, 0.025, 0.5])
def test_shift_any_quantile(shift_frame, q):
    threshold = np.percentile(np.arange(1.0, 101.0), q * 100)
    v = shift_frame["v"]
    expected = round(float((v[100:] > threshold).sum() / 200), 4)
    shares = sk.get_distribution_shift_single_var(shift_frame, "v", "grp", "base", q)
    assert shares["new"] == expected


def test_shift_table_and_errors(shift_frame):
    df = shift_frame.assign(w=shift_frame["v"] * 2,
                            grp=shift_frame["grp"].map({"base": 1, "new": 2}))
    table = sk.get_distribution_shift(df, ["w", "v", "w"], "grp", 1)
    assert table.index.tolist() == ["w", "v"] and table.columns.tolist() == [1, 2]
    assert sk.get_distribution_shift(df, [], "grp", 1).empty
    with pytest.raises(IndexError):
        sk.get_distribution_shift_single_var(df, "v", "grp", 3)
    with pytest.raises(ValueError):
        sk.get_distribution_shift_single_var(df, "v", "grp", 1, outlier_value=1.5)
    a = sk.DistributionShiftAnalyzer(df, "grp", 1)
    assert vars(a) == {"data": df, "grp_name": "grp", "benchmark_value": 1}
    # the group column's name is stored: a column the caller adds later is read by the analysis
    later = sk.DistributionShiftAnalyzer(df, "later", 1)
    df["later"] = df["grp"]
    assert later.analyze_single_var("v") == a.analyze_single_var("v")


def test_analyzer_and_plotter_keep_the_callers_frame():
    # a text group column with None and a nullable variable: forms the door reads as a new
    # copy for other entries; these objects store the caller's frame itself and compute as
    # on its plain copy
    df = pd.DataFrame({"grp": pd.Series(["a", None, "b"] * 40, dtype=object),
                       "v": pd.array(list(range(119)) + [None], dtype="Int64")})
    plain = pd.DataFrame({"grp": df["grp"].fillna(np.nan),
                          "v": df["v"].to_numpy(dtype=float, na_value=np.nan)})
    a = sk.DistributionShiftAnalyzer(df, "grp", "a")
    assert a.data is df
    assert a.analyze_single_var("v", 0.5) == sk.DistributionShiftAnalyzer(
        plain, "grp", "a").analyze_single_var("v", 0.5)
    p = sk.DistributionPlotter(df, "v")
    assert p.data is df
    pd.testing.assert_series_equal(p.plot_series, plain["v"])


# ---- plots ----------------------------------------------------------------------------------


@pytest.fixture
def ages():
    plt.close("all")
    yield pd.DataFrame({"age": np.r_[np.random.default_rng(1).normal(40, 9, 500), [np.nan]]})
    plt.close("all")


def test_default_plot_is_a_histogram(ages):
    assert sk.plot_distribution(ages, "age") is None
    fig = plt.gcf()
    assert plt.get_fignums() == [fig.number] and tuple(fig.get_size_inches()) == (15, 15)
    ax = fig.axes[0]
    assert (ax.get_title(), ax.get_xlabel(), ax.get_ylabel()) == (
        "Distribution Plot", "age", "Density")
    assert len(ax.patches) == 10 and sum(p.get_height() for p in ax.patches) == 500
    assert len(ax.lines) == 1  # the density curve


def test_density_plots(ages):
    p = sk.DistributionPlotter(ages, "age")
    p.plot(method="kdeplot", nbins=30, title="t")
    ax = plt.gca()
    assert len(ax.collections) == 1 and ax.get_title() == "t" and ax.get_ylabel() == "Density"
    p.plot_rugplot(figsize=(4, 3))
    ax = plt.gca()
    assert len(ax.lines) == 1 and len(ax.collections) == 1  # curve and rug
    assert len(plt.get_fignums()) == 2


@pytest.mark.parametrize("method", ["Displot", None])
def test_unknown_plot_method(ages, method):
    with pytest.raises(ValueError) as err:
        sk.plot_distribution(ages, "age", method=method)
    assert str(err.value) == (f"Unsupported method: {method}. "
                              "Choose from 'rugplot', 'kdeplot', 'displot'.")
    assert plt.get_fignums() == []


def test_plotter_needs_the_column(ages):
    with pytest.raises(KeyError):
        sk.DistributionPlotter(ages, "income")
