"""How the Eval entries read a 0/1 target, a bin count, a score of a nullable or categorical
dtype and a date score used as its own bins; and that the suite and the performance evaluator
keep the caller's frame."""
import re
import warnings

import matplotlib
import numpy as np
import pandas as pd
import pytest
from hypothesis import given, settings
from hypothesis import strategies as st

matplotlib.use("Agg")
import matplotlib.pyplot as plt  # noqa: E402

from Orvane.Eval import Gains_Desk as gd  # noqa: E402
from Orvane.Eval import Review_Suite as rs  # noqa: E402
from Orvane.Eval import score_curves as sc  # noqa: E402

N = 120


@pytest.fixture(autouse=True)
def _no_figures(tmp_path, monkeypatch):
    monkeypatch.chdir(tmp_path)
    yield
    plt.close("all")


def _scores(n=N, seed=4):
    rng = np.random.default_rng(seed)
    s = np.round(rng.random(n) * 64) / 64
    y = (rng.random(n) < 0.2 + 0.6 * s).astype(float)
    return y, s


def _with_missing(y):
    y = y.copy()
    y[::11] = np.nan
    return y


# ---- a target in other dtypes: the result of its float64 copy --------------------------

def _target_forms():
    """name -> (how to make the form from float64 0/1 values with NaN, whether it may hold NaN)."""
    def text(y):
        return np.array([None if np.isnan(v) else str(int(v)) for v in y], dtype=object)
    return {
        "text 0/1": (text, True),
        "string 0/1": (lambda y: pd.array(text(y), dtype="string"), True),
        "category of text 0/1": (lambda y: pd.Categorical(text(y)), True),
        "category of 0/1": (lambda y: pd.Categorical(
            [None if np.isnan(v) else int(v) for v in y]), True),
        "boolean with NA": (lambda y: pd.array(
            [pd.NA if np.isnan(v) else bool(v) for v in y], dtype="boolean"), True),
        "Int64 with NA": (lambda y: pd.array(
            [pd.NA if np.isnan(v) else int(v) for v in y], dtype="Int64"), True),
        "bool": (lambda y: y.astype(bool), False),
        "int64": (lambda y: y.astype("int64"), False),
        "Series of text 0/1": (lambda y: pd.Series(text(y), index=np.arange(len(y)) * 2), True),
    }


def _roc(y, s):
    return sc.calc_roc(y, s)


def _pr(y, s):
    with warnings.catch_warnings():
        warnings.simplefilter("ignore")
        return sc.calc_pr(y, s)


TARGET_ENTRIES = {
    "calc_roc": _roc,
    "calc_pr": _pr,
    "calc_equid_pct": lambda y, s: sc.calc_equid_pct(y, s, bins=5),
    "calc_equid_dist": lambda y, s: sc.calc_equid_dist(y, s, bins=4),
    "calc_fixed_pct": lambda y, s: sc.calc_fixed_pct(y, s, bin_edges=[-np.inf, 0.3, 0.6, np.inf]),
    "calc_lift_apt": lambda y, s: sc.calc_lift_apt(y, s, 1.0, 2.0, 0.5),
    "evaluate_performance": lambda y, s: sc.evaluate_performance(
        {"t": {"y_true": y, "y_score": s}}, pct_bins=4, dist_bins=5, to_show=False,
        gains_table=False),
    "cross_risk": lambda y, s: gd.cross_risk(
        pd.DataFrame({"s": np.asarray(s), "c": np.asarray(s)[::-1].copy(), "y": y}), ["s", "c"], "y", 3),
}


def _same(a, b):
    if isinstance(a, pd.DataFrame):
        pd.testing.assert_frame_equal(a, b, check_dtype=False, rtol=1e-12)
    else:
        assert a == b


@pytest.mark.parametrize("form", list(_target_forms()))
@pytest.mark.parametrize("entry", list(TARGET_ENTRIES))
def test_a_target_in_another_form_gives_the_float64_result(entry, form):
    make, nan_ok = _target_forms()[form]
    y, s = _scores()
    if nan_ok and entry not in ("cross_risk", "calc_lift_apt", "calc_pr"):
        y = _with_missing(y)
    call = TARGET_ENTRIES[entry]
    want = call(y, s)
    given_y = make(y)
    if isinstance(given_y, pd.Series):
        s = pd.Series(s, index=given_y.index)
    _same(call(given_y, s), want)


@pytest.mark.parametrize("entry", list(TARGET_ENTRIES))
def test_a_yes_no_target_is_refused_in_one_short_message_naming_it(entry):
    y, s = _scores()
    yes_no = np.where(y == 1, "yes", "no").astype(object)
    name = "y" if entry == "cross_risk" else "y_true"
    with pytest.raises(ValueError) as err:
        TARGET_ENTRIES[entry](yes_no, s)
    assert str(err.value) == f"Target column '{name}' must hold 0/1 numbers; found 'no', 'yes'"
    assert not plt.get_fignums()


@pytest.mark.parametrize("y_true", [
    pd.date_range("2020-01-01", periods=N).values,
    pd.to_timedelta(np.arange(N), unit="D").values,
], ids=["dates", "time spans"])
@pytest.mark.parametrize("entry", ["calc_roc", "calc_pr", "calc_equid_pct"])
def test_a_date_target_is_refused_naming_it(entry, y_true):
    with pytest.raises(ValueError, match=r"^Target column 'y_true' must hold 0/1 numbers"):
        TARGET_ENTRIES[entry](y_true, _scores()[1])


def test_the_density_chart_refuses_a_yes_no_target_before_drawing():
    y, s = _scores()
    with pytest.raises(TypeError, match=r"^variable 'y_true' is not numeric \(dtype (object|str)\)$"):
        sc.plot_kde_curve(np.where(y == 1, "yes", "no"), {"m": s}, to_show=False)
    assert not plt.get_fignums()


def test_a_reversed_int_target_is_read_as_its_values():
    """A target held as a view with strides (a reversed column) is read value by value."""
    y, s = _scores()
    rev = pd.Series(np.asarray(y, dtype="int64"))[::-1].reset_index(drop=True)
    want = pd.Series(rev.to_numpy().copy())
    _same(TARGET_ENTRIES["calc_equid_pct"](rev, s), TARGET_ENTRIES["calc_equid_pct"](want, s))


def test_the_density_chart_counts_other_target_values_in_n_and_the_rate(made_figures):
    """Rows whose target is neither 0 nor 1 belong to no class but count in N and the rate."""
    y, s = _scores()
    y = np.where(np.arange(len(y)) % 10 == 0, 2.0, y)
    sc.plot_kde_curve(y, {"m": s}, to_show=False)
    titles = [ax.get_title() for fig in made_figures for ax in fig.axes]
    assert any(f"N={len(y):,}" in t and f"True={y.mean():.2%}" in t for t in titles), titles


@pytest.mark.parametrize("form", [
    lambda y: 2 * y - 1,
    lambda y: (2 * y - 1).astype(int).astype(str).astype(object),
    lambda y: pd.array((2 * y - 1).astype(int), dtype="Int64"),
], ids=["float -1/1", "text -1/1", "Int64 -1/1"])
@pytest.mark.parametrize("entry", ["calc_roc", "calc_pr"])
def test_curves_keep_taking_a_minus_one_plus_one_target(entry, form):
    y, s = _scores()
    _same(TARGET_ENTRIES[entry](form(y), s), TARGET_ENTRIES[entry](y, s))


@pytest.mark.parametrize("form", [
    lambda y: np.where(y == 1, 2, 0),
    lambda y: pd.array(np.where(y == 1, 2, 0), dtype="Int64"),
    lambda y: np.where(y == 1, "2", "0").astype(object),
], ids=["int", "Int64", "text"])
@pytest.mark.parametrize("entry", ["calc_equid_pct", "calc_equid_dist", "calc_fixed_pct"])
def test_tables_keep_naming_a_target_of_two(entry, form):
    y, s = _scores()
    with pytest.raises(ValueError, match=r"^Target column 'y_true' must hold 0/1 numbers; "
                                         r"found .*'2(\.0)?'$"):
        TARGET_ENTRIES[entry](form(y), s)


@settings(max_examples=40, deadline=None)
@given(st.lists(st.sampled_from(["0", "1", None, " 1", "1.0", "0.0"]), min_size=4, max_size=30))
def test_text_targets_that_read_as_0_1_give_the_numbers_result(texts):
    y = np.array(texts, dtype=object)
    nums = np.array([np.nan if t is None else float(t) for t in texts])
    s = np.linspace(0, 1, len(texts))
    pd.testing.assert_frame_equal(sc.calc_equid_pct(y, s, bins=3),
                                  sc.calc_equid_pct(nums, s, bins=3), check_dtype=False)


@settings(max_examples=40, deadline=None)
@given(st.lists(st.text(min_size=1, max_size=4), min_size=2, max_size=20))
def test_other_text_targets_are_refused_naming_the_target(texts):
    y = np.array(texts, dtype=object)
    readable = pd.to_numeric(pd.Series(y), errors="coerce")
    if readable.notna().all():
        return  # every text reads as a number: the 0/1 rule decides
    with pytest.raises(ValueError, match=r"^Target column 'y_true' must hold 0/1 numbers; found "):
        sc.calc_roc(y, np.linspace(0, 1, len(texts)))


# ---- bin counts -------------------------------------------------------------------------

@pytest.mark.parametrize("bins", [0, -3, False])
@pytest.mark.parametrize("entry", [
    lambda y, s, b: sc.calc_equid_pct(y, s, bins=b),
    lambda y, s, b: sc.calc_equid_dist(y, s, bins=b),
    lambda y, s, b: sc.plot_kde_curve(y, {"m": s}, bins=b, to_show=False),
], ids=["calc_equid_pct", "calc_equid_dist", "plot_kde_curve"])
def test_a_bin_count_below_one_is_refused_naming_bins(entry, bins):
    y, s = _scores()
    # the count is shown as given (False, as Python's repr writes it)
    with pytest.raises(ValueError, match=rf"^bins must be a bin count of at least 1, got "
                                         rf"{bins!r}$"):
        entry(y, s, bins)
    assert not plt.get_fignums()


@pytest.mark.parametrize("entry", [
    lambda b: sc.calc_equid_dist(*_scores(), bins=b),
    lambda b: sc.plot_kde_curve(_scores()[0], {"m": _scores()[1]}, bins=b, to_show=False),
    lambda b: sc.evaluate_performance({"t": dict(zip(("y_true", "y_score"), _scores()))},
                                      dist_bins=b, to_show=False),
], ids=["calc_equid_dist", "plot_kde_curve", "evaluate_performance dist_bins"])
def test_a_count_that_sizes_bins_before_the_data_is_refused_above_the_cap(entry):
    with pytest.raises(ValueError, match=r"bins must be a bin count of at most 100000, got "
                                         r"1000000000$"):
        entry(10**9)
    assert not plt.get_fignums()


def test_equal_count_bins_beyond_the_rows_are_still_capped():
    y, s = _scores()
    pd.testing.assert_frame_equal(sc.calc_equid_pct(y, s, bins=10**9),
                                  sc.calc_equid_pct(y, s, bins=N + 1))


def _perf_frame():
    y, s = _scores()
    return pd.DataFrame({"s": s, "y": y.astype(int)})


@pytest.mark.parametrize("name", ["dist_bins", "pct_bins"])
@pytest.mark.parametrize("how", ["get_perf_summary", "PerformanceEvaluator"])
def test_perf_summaries_refuse_a_count_of_a_billion_bins(how, name, tmp_path):
    fig = tmp_path / "perf.png"
    with pytest.raises(ValueError, match=rf"^{name} must be a bin count of at most 100000, got "
                                         r"1000000000$"):
        if how == "get_perf_summary":
            gd.get_perf_summary(_perf_frame(), None, None, "y", "s", display=False,
                                fig_save_path=str(fig), **{name: 10**9})
        else:
            gd.PerformanceEvaluator("y", "s", **{name: 10**9}).add_dataset(
                "t", _perf_frame()).evaluate(display=False, fig_save_path=str(fig))
    assert not fig.exists()


# ---- a date score used as its own bins --------------------------------------------------

def test_cross_risk_on_a_date_score_leaves_missing_dates_out():
    y, s = _scores()
    d = pd.DataFrame({"d": pd.to_datetime(np.where(np.arange(N) % 4 == 0, "2021-01-01",
                                                   "2021-06-01")), "s": s, "y": y})
    d.loc[::9, "d"] = pd.NaT
    got = gd.cross_risk(d.copy(), ["d", "s"], "y", 3)
    want = gd.cross_risk(d[d["d"].notna()].copy(), ["d", "s"], "y", 3)
    pd.testing.assert_frame_equal(got, want)
    # the date is its own bin: one row per date and the total row
    assert len(got) == 3 and got.index[-1] == ("Total_Avg_Risk", "")
    assert got.iloc[-1, -1] == pytest.approx(y[d["d"].notna().to_numpy()].mean())


# ---- scores of other dtypes: the float64 copy's result ----------------------------------

def _score_forms(s):
    """Scores holding only 0 and 1 as their float copy, in the forms the curves must read."""
    flags = s > 0.5
    boolean = pd.array(flags, dtype="boolean")
    boolean[::13] = pd.NA
    return {
        "boolean with NA": (boolean, boolean.to_numpy(dtype="float64", na_value=np.nan)),
        "bool": (flags, flags.astype(float)),
        "category of numbers": (pd.Categorical(np.round(s * 8)), np.round(s * 8)),
    }


SCORE_ENTRIES = {
    "calc_roc": lambda y, s: sc.calc_roc(y, s),
    "calc_equid_pct": lambda y, s: sc.calc_equid_pct(y, s, bins=4),
    "evaluate_performance": lambda y, s: sc.evaluate_performance(
        {"t": {"y_true": y, "y_score": s}}, pct_bins=4, dist_bins=5, to_show=False),
}


@pytest.mark.parametrize("form", ["boolean with NA", "bool", "category of numbers"])
@pytest.mark.parametrize("entry", list(SCORE_ENTRIES))
def test_a_score_of_another_dtype_gives_the_float64_result(entry, form):
    y, s = _scores()
    given_s, floats = _score_forms(s)[form]
    _same(SCORE_ENTRIES[entry](y, given_s), SCORE_ENTRIES[entry](y, floats))


def _perf_call(how, frame_of):
    def call(score):
        frames = {k: frame_of(score) if k in how else None for k in ("train", "validation", "oot")}
        if how == "evaluator":
            return gd.PerformanceEvaluator("y", "s", pct_bins=4, dist_bins=5).add_dataset(
                "t", frame_of(score)).add_dataset("o", frame_of(score)).evaluate(display=False)
        return gd.get_perf_summary(frames["train"], frames["validation"], frames["oot"], "y",
                                   "s", display=False, pct_bins=4, dist_bins=5)
    return call


@pytest.mark.parametrize("form", ["boolean with NA", "category of numbers"])
@pytest.mark.parametrize("how", ["train", "validation", "train validation oot", "evaluator"])
def test_perf_summaries_of_a_score_of_another_dtype_give_the_float64_result(how, form):
    y, s = _scores()
    given_s, floats = _score_forms(s)[form]

    def frame_of(score):
        return pd.DataFrame({"s": score, "y": y.astype(int)})
    call = _perf_call(how, frame_of)
    pd.testing.assert_frame_equal(call(given_s), call(floats), check_dtype=False, rtol=1e-12)


def _suite_frame(base, y):
    rng = np.random.default_rng(2)
    return pd.DataFrame({"b": base, "c": rng.random(len(y)) + 0.01, "y": y})


@pytest.mark.parametrize("form", ["boolean with NA", "bool", "category of numbers"])
def test_model_perf_compare_of_a_base_score_of_another_dtype(form):
    y, s = _scores()
    given_s, floats = _score_forms(s)[form]

    def compare(base):
        suite = rs.Model_Review_Suite(_suite_frame(base, y.astype(int)), "y", ["c"],
                                      base_score="b", min_data_size=10)
        return suite.model_perf_compare(min_data_size=10)
    got, want = compare(given_s), compare(floats)
    pd.testing.assert_frame_equal(got, want, check_dtype=False, rtol=1e-12)
    rates = [c for c in want.columns if c.startswith(("Top", "Btm"))]
    assert rates and want[rates].notna().all().all()


# ---- the caller's frame is the one kept -------------------------------------------------

def _converted_frame():
    """A frame whose target and score columns the door reads in another form."""
    y, s = _scores()
    return pd.DataFrame({"s": pd.Categorical(np.round(s * 8)), "c": s + 0.01,
                         "y": pd.array(y.astype(int), dtype="Int64")})


def test_the_suite_keeps_the_very_frame_passed():
    d = _converted_frame()
    suite = rs.Model_Review_Suite(d, "y", ["c"], base_score="s", min_data_size=10)
    assert suite.data is d
    suite.model_perf_compare(min_data_size=10)
    assert suite.data is d and list(d.columns) == ["s", "c", "y"]


def test_the_suite_refuses_a_bad_column_when_a_method_reads_it():
    """The constructor checks nothing of the frame: the method that reads the score names it."""
    d = _converted_frame().assign(s=pd.date_range("2020-01-01", periods=N))
    suite = rs.Model_Review_Suite(d, "y", ["c"], base_score="s")
    with pytest.raises(TypeError, match=r"^variable 's' is not numeric \(dtype datetime64"):
        suite.model_perf_compare(min_data_size=10)


def test_the_evaluator_stores_the_caller_frame_and_its_bin_columns_land_there():
    d = _converted_frame()
    plain = d.astype({"s": "float64", "y": "float64"})
    ev = gd.PerformanceEvaluator("y", "s", pct_bins=4, include_missing=True)
    ev.add_dataset("t", d)
    assert ev.datasets["t"] is d
    got = ev.evaluate(display=False)
    want = gd.PerformanceEvaluator("y", "s", pct_bins=4, include_missing=True).add_dataset(
        "t", plain).evaluate(display=False)
    pd.testing.assert_frame_equal(got, want, check_dtype=False)
    # the gains summaries bin the stored frame: its bin columns are the caller's now
    assert "_bin_num" in d.columns
    pd.testing.assert_series_equal(d["_bin_num"], plain["_bin_num"], check_dtype=False)
    assert isinstance(d["s"].dtype, pd.CategoricalDtype)  # the caller's column kept as given


def test_the_calculator_holds_the_caller_frame_and_its_bin_columns_land_there():
    """The calculator holds its frame by reference: its columns are checked when it is built
    and read in their canonical form by each calculate."""
    d = _converted_frame()
    plain = d.astype({"s": "float64", "y": "float64"})
    calc = gd.GainsTableCalculator(d, "y", score="s", nbins=4)
    assert calc.data is d
    pd.testing.assert_frame_equal(calc.calculate(),
                                  gd.GainsTableCalculator(plain, "y", score="s", nbins=4)
                                  .calculate(), check_dtype=False)
    assert calc.data is d and "_bin_num" in d.columns
    assert isinstance(d["s"].dtype, pd.CategoricalDtype)


def test_the_evaluator_refuses_a_date_score_when_the_dataset_is_added():
    d = _converted_frame().assign(s=pd.date_range("2020-01-01", periods=N))
    with pytest.raises(TypeError, match=r"^variable 's' is not numeric \(dtype datetime64"):
        gd.PerformanceEvaluator("y", "s").add_dataset("t", d)


def test_perf_summary_bin_columns_land_in_the_caller_frames():
    d = _converted_frame()
    plain = d.astype({"s": "float64", "y": "float64"})
    gd.get_perf_summary(d, None, None, "y", "s", display=False, include_missing=True, pct_bins=4)
    gd.get_perf_summary(plain, None, None, "y", "s", display=False, include_missing=True,
                        pct_bins=4)
    pd.testing.assert_series_equal(d["_bin_num"], plain["_bin_num"], check_dtype=False)
    assert isinstance(d["s"].dtype, pd.CategoricalDtype)


@pytest.mark.parametrize("method", [
    lambda suite: suite.model_perf_compare(min_data_size=10),
    lambda suite: suite.get_gains_summary(disp=False),
    lambda suite: suite.get_cust_metric_summary(eval_metrics=["c"]),
    lambda suite: suite.get_cross_risk_summary(cross_agg_dict={"y": ["mean"]}, nbins=3,
                                               disp=False),
    lambda suite: suite.cross_perf_eval(["y"], ["s", "c"]),
], ids=["model_perf_compare", "get_gains_summary", "get_cust_metric_summary",
        "get_cross_risk_summary", "cross_perf_eval"])
def test_suite_methods_on_its_kept_frame_give_the_float64_results(method):
    """The suite keeps the caller's frame as given; each method reads its target and scores
    canonically, so a categorical score and an Int64 target give the float64 copy's tables."""
    d = _converted_frame()
    d["flow_id"] = np.arange(N)
    plain = d.astype({"s": "float64", "y": "float64"})

    def run(frame):
        suite = rs.Model_Review_Suite(frame, "y", ["c"], base_score="s", min_data_size=10)
        with warnings.catch_warnings():
            warnings.simplefilter("ignore")
            return method(suite)
    before = d.copy()
    got, want = run(d), run(plain)
    pd.testing.assert_frame_equal(got, want, check_dtype=False, rtol=1e-12)
    pd.testing.assert_frame_equal(d, before)  # the caller's frame is only read
