"""Var_Lens: the module frame, the variable analysis report, WOE charts through the
workflow class, correlated pairs, the correlation filter and variance inflation factors."""
import inspect
import logging
import subprocess
import sys
import types
import warnings

import numpy as np
import pandas as pd
import pytest

from Orvane.Eval.Gains_Desk import get_gains_table
from Orvane.Feature import Spread_Kit
from Orvane.Feature import Var_Lens as vl


@pytest.fixture(scope="module")
def credit():
    """x drives the target; x2 is x with noise, xneg its mirror; noise is unrelated."""
    rng = np.random.default_rng(0)
    n = 3000
    x = rng.normal(size=n)
    y = (rng.random(n) < 1 / (1 + np.exp(-(1.5 * x - 2)))).astype(int)
    df = pd.DataFrame({"x": x, "x2": 2 * x + rng.normal(scale=0.3, size=n),
                       "xneg": -x + rng.normal(scale=0.5, size=n), "noise": rng.normal(size=n),
                       "const": 1.0, "empty": np.nan, "text": rng.choice(["a", "b"], n), "y": y,
                       "y2": 1 - y})
    df.loc[::9, "x2"] = -999999
    return df


# ---- module frame ---------------------------------------------------------------------------


def test_module_frame():
    assert vl.__doc__.splitlines()[0] == "变量提取与相关性分析工具包"
    public = [k for k in vars(vl) if not k.startswith("__")]
    assert public == ["pd", "tqdm", "proc_means_by_grp", "logging", "logger",
                      "VarExtractionInsights", "var_corr_filter", "CorrelationFilter"]
    assert vl.proc_means_by_grp is Spread_Kit.proc_means_by_grp
    assert vl.logger.name == "Orvane.Feature.Var_Lens"


@pytest.mark.parametrize(
    "obj, text",
    [
        (vl.VarExtractionInsights,
         "(data, dep, plot_path, nbins=10, equal_freq=True, min_bin_prop=0.05, precision=5, "
         "chi2_method=False, chi2_p=0.9, init_equi_bins=5000, tree_binning=True, "
         "include_missing=True, seed=3407, missing_rate_ref=-999999, spec_values=None)"),
        (vl.VarExtractionInsights.get_var_analysis_report,
         "(self, data, varlist, dep=None, iv_cut=0.01)"),
        (vl.VarExtractionInsights.plot_woe,
         "(self, data, varlist, plot_group=None, plot_dirname='var_analysis_plot', "
         "plot_path=None)"),
        (vl.VarExtractionInsights.remove_folder, "(file_path)"),
        (vl.var_corr_filter, "(data, varlist, corr_cutpoint=0.8, method='pearson')"),
        (vl.CorrelationFilter,
         "(data, dep, corr_cutpoint=0.8, method='pearson', tree_binning=False, "
         "chi2_method=False, seed=42, chi2_p=0.999, init_equi_bins=1000, "
         "missing_rate_ref=-9999999, spec_values=[], base_metric='iv')"),
        (vl.CorrelationFilter.remove_highly_correlated, "(self, varlist, max_iterations=10)"),
        (vl.CorrelationFilter.calculate_vif, "(df)"),
    ],
)
def test_signatures(obj, text):
    assert str(inspect.signature(obj)) == text


def test_fresh_load_imports_nothing_else():
    code = ("import logging, sys; before = len(logging.getLogger('Orvane.Feature.Var_Lens')"
            ".handlers); import Orvane.Feature.Var_Lens as v; "
            "print(sorted(m for m in sys.modules if m.split('.')[-1] in "
            "('Gains_Desk', 'Odds_Keeper', 'Spread_Kit')), len(v.logger.handlers) - before)")
    out = subprocess.run([sys.executable, "-c", code], capture_output=True, text=True,
                         check=True).stdout
    assert out.strip() == "['Orvane.Feature.Spread_Kit'] 0"


def test_constructors_keep_their_arguments(credit):
    a = vl.VarExtractionInsights(credit, "y", "/tmp/p", nbins=5)
    b = vl.VarExtractionInsights(credit, "y", None)
    assert list(vars(a))[:4] == ["data", "dep", "plot_path", "nbins"] and a.nbins == 5
    assert a.spec_values == [] and a.spec_values is not b.spec_values
    c = vl.CorrelationFilter(credit, "y")
    d = vl.CorrelationFilter(credit, "y", base_metric="ks")
    assert c.spec_values is d.spec_values == []
    assert (c.correlated_dict, c.filtered_varlist, c.missing_rate_ref) == ({}, [], -9999999)
    # kept only (no pass reads them): stored whatever they hold
    assert vl.CorrelationFilter(credit, "y", spec_values=["kept", None]).spec_values == [
        "kept", None]


def test_constructors_keep_the_callers_frame(credit):
    # a nullable target: a form the door reads as a new copy for other entries
    d = credit.astype({"y": "Int64"})
    assert vl.VarExtractionInsights(d, "y", None).data is d
    assert vl.CorrelationFilter(d, "y").data is d


@pytest.mark.parametrize("call, message", [
    (lambda d: vl.var_corr_filter(d, ["x", "scroe"]), "varlist 'scroe' is not a column of data"),
    # the stored target is checked against the frame a report or chart is given
    (lambda d: vl.VarExtractionInsights(d, "bad", None).get_var_analysis_report(d, ["x"]),
     "dep 'bad' is not a column of data"),
    (lambda d: vl.VarExtractionInsights(None, "bad", "p").plot_woe(d, ["x"]),
     "dep 'bad' is not a column of data"),
    (lambda d: vl.VarExtractionInsights(d, "y", None).get_var_analysis_report(d, ["x", "scroe"]),
     "varlist 'scroe' is not a column of data"),
    (lambda d: vl.CorrelationFilter(d, "bad").remove_highly_correlated(["x", "x2"]),
     "dep 'bad' is not a column of data"),
    (lambda d: vl.CorrelationFilter(d, "y").remove_highly_correlated(["x", "scroe"]),
     "varlist 'scroe' is not a column of data"),
])
def test_a_missing_column_is_named_with_its_frame(credit, call, message):
    with pytest.raises(KeyError) as err:
        call(credit)
    assert err.value.args[0] == message


@pytest.mark.parametrize("data, dep", [
    (None, "y"),                        # the frame is only kept
    ("no target", "y"),                 # a frame without the target column
    ("no target", 7),                   # any label: a report's own frame decides
    ("text target", "y"),               # a target the reports are not given
])
def test_constructor_stores_what_the_reports_check(credit, data, dep):
    frames = {None: None, "no target": credit.drop(columns=["y"]),
              "text target": credit.assign(y=np.where(credit["y"] == 1, "yes", "no"))}
    ins = vl.VarExtractionInsights(frames[data], dep, None, nbins=4, tree_binning=False)
    assert ins.dep == dep and ins.data is frames[data] and ins.plot_path is None
    if data is not None:
        # the correlation filter stores its settings alike; its passes read them
        assert vl.CorrelationFilter(frames[data], dep).dep == dep
    # the call names the target the report reads
    rpt = ins.get_var_analysis_report(credit, ["x"], dep="y", iv_cut=0)
    assert rpt["var"].tolist() == ["x"]


def test_plot_woe_without_any_chart_folder(credit, monkeypatch):
    # None in the call and in the instance: refused before the workflow is fitted
    import Orvane.WOE.Odds_Keeper as ok
    monkeypatch.setattr(ok, "Odds_Keeper", None)
    with pytest.raises(TypeError, match="^plot_woe needs a chart folder: plot_path is None"):
        vl.VarExtractionInsights(None, "y", None).plot_woe(credit, ["x"])


def test_the_stored_target_is_read_from_the_reports_frame(credit):
    ins = vl.VarExtractionInsights(None, "y", None, nbins=4, tree_binning=False)
    with pytest.raises(ValueError, match="'y'"):
        ins.get_var_analysis_report(credit.assign(y=np.where(credit["y"] == 1, "yes", "no")),
                                    ["x"])


def test_remove_folder(tmp_path):
    (tmp_path / "a" / "b").mkdir(parents=True)
    (tmp_path / "a" / "b" / "f.txt").write_text("x")
    assert vl.VarExtractionInsights.remove_folder(str(tmp_path / "a")) is None
    assert not (tmp_path / "a").exists()
    vl.VarExtractionInsights.remove_folder(str(tmp_path / "never"))


# ---- variable analysis report ---------------------------------------------------------------

REPORT_COLUMNS = ["var", "n_all", "n", "ks_in_gains", "lift_in_gains", "iv", "n_bump",
                  "missing_rate", "min", "mean", "max", "n_bins"]


def summary_iv(df, var, vi):
    s = get_gains_table(data=df, dep="y", nbins=vi.nbins, precision=vi.precision,
                        min_bin_prop=vi.min_bin_prop, include_missing=vi.include_missing,
                        score=var, equal_freq=vi.equal_freq, chi2_method=vi.chi2_method,
                        chi2_p=vi.chi2_p, init_equi_bins=vi.init_equi_bins,
                        fillna=vi.missing_rate_ref, spec_values=vi.spec_values, retSummary=True,
                        tree_binning=vi.tree_binning, random_state=vi.seed, ascending=True)
    return float(s["IV"].iloc[0])


def test_report(credit):
    vi = vl.VarExtractionInsights(credit, "y", None)
    r = vi.get_var_analysis_report(credit, ["noise", "x", "const", "empty", "text", "x2"])
    assert list(r.columns) == REPORT_COLUMNS and r.index.tolist() == list(range(len(r)))
    # single-valued, all-missing and text (its gains table raises TypeError) are left out
    assert set(r["var"]) == {"x", "x2", "noise"}
    assert r["iv"].is_monotonic_decreasing
    row = r.set_index("var").loc["x2"]
    assert (row["n_all"], row["n"]) == (3000, 3000 - 334)  # -999999 counts as missing
    assert row["iv"] == round(row["iv"], 4)
    assert [str(t) for t in r.dtypes[["n_all", "n", "n_bump", "n_bins"]]] == [
        "int64", "float64", "int64", "int64"]


def test_report_cut_is_inclusive_and_unrounded(credit):
    vi = vl.VarExtractionInsights(credit, "y", None)
    iv = summary_iv(credit, "noise", vi)
    assert vi.get_var_analysis_report(credit, ["noise"], iv_cut=iv)["var"].tolist() == ["noise"]
    above = np.nextafter(iv, np.inf)
    assert vi.get_var_analysis_report(credit, ["noise"], iv_cut=above).empty
    assert vi.get_var_analysis_report(credit, ["noise", "x"], iv_cut=0)["var"].tolist() == [
        "x", "noise"]
    with pytest.raises(TypeError):
        vi.get_var_analysis_report(credit, ["x"], iv_cut=None)
    # the cut is a number: text that would read as one in the filter is refused naming it
    with pytest.raises(TypeError, match=r"^Argument 'iv_cut' has incorrect type \(expected number"):
        vi.get_var_analysis_report(credit, ["x"], iv_cut="0")


def test_report_without_passing_variable(credit, caplog):
    vi = vl.VarExtractionInsights(credit, "y", None)
    with caplog.at_level(logging.INFO, logger="Orvane.Feature.Var_Lens"):
        r = vi.get_var_analysis_report(credit, ["noise"], iv_cut=5)
    assert list(r.columns) == REPORT_COLUMNS and r.empty
    assert [m.getMessage() for m in caplog.records] == ["WARNING: No variable with IV >= 5"]


def test_report_dep_and_failures(credit):
    vi = vl.VarExtractionInsights(credit, "y", None)
    flipped = vi.get_var_analysis_report(credit, ["x"], dep="y2")
    same = vi.get_var_analysis_report(credit, ["x"])
    assert flipped["iv"].tolist() == same["iv"].tolist()
    assert flipped["ks_in_gains"].tolist() == same["ks_in_gains"].tolist()
    for varlist in ([], ["const", "text"]):
        with pytest.raises(ValueError):
            vi.get_var_analysis_report(credit, varlist)
    with pytest.raises(KeyError):
        vi.get_var_analysis_report(credit, ["x", "missing"])


# ---- WOE charts ------------------------------------------------------------------------------


def test_plot_woe_drives_the_workflow(credit, monkeypatch):
    calls = []

    class FakeKeeper:
        def __init__(self, **kw):
            calls.append(("init", kw))

        def fit(self, **kw):
            calls.append(("fit", kw))

        def transform(self, data=None):
            calls.append(("transform", data))
            return "woe frame"

        def plot_bivar_graph(self, data, group=None, dirname=None):
            calls.append(("plot", data, group, dirname))

    fake = types.ModuleType("Orvane.WOE.Odds_Keeper")
    fake.Odds_Keeper = FakeKeeper
    monkeypatch.setitem(sys.modules, "Orvane.WOE.Odds_Keeper", fake)
    data = credit[["x", "empty", "text", "y"]]
    vi = vl.VarExtractionInsights(data, "y", "/root/plots", chi2_method=True, missing_rate_ref=-1)
    assert vi.plot_woe(data, ["x", "empty"], plot_group="text") is None
    init, fit, transform, plot = calls
    assert init[1]["graph_save_dir"] == "/root/plots" and init[1]["missing_ref_value"] == -1
    assert (init[1]["train_data"]["empty"] == -1).all() and data["empty"].isna().all()
    assert fit[1]["chi2_config"] == (5000, 0.9) and fit[1]["tree_binning_seed"] == 3407
    assert transform[1] is init[1]["train_data"]
    assert plot == ("plot", "woe frame", "text", "var_analysis_plot")


# ---- correlated pairs ----------------------------------------------------------------------


def test_pairs_match_pandas():
    rng = np.random.default_rng(2)
    n = 4000
    x = rng.normal(size=n)
    df = pd.DataFrame({"a": x, "b": 2 * x + rng.normal(scale=0.5, size=n),
                       "c": rng.normal(size=n), "d": -x + rng.normal(scale=0.2, size=n),
                       "e": 3 * x + 1})
    df.loc[::9, "b"] = np.nan
    df.loc[::11, "c"] = np.inf
    full = df.corr()
    pairs = vl.var_corr_filter(df, list(df.columns), corr_cutpoint=0)
    assert list(pairs.columns) == ["VAR1", "VAR2", "CORR"] and len(pairs) == 10
    for r in pairs.itertuples():
        assert r.CORR == full.loc[r.VAR1, r.VAR2]  # to the last bit
    strong = vl.var_corr_filter(df, ["d", "a", "c", "b"])
    assert strong[["VAR1", "VAR2"]].values.tolist() == [["d", "a"], ["d", "b"], ["a", "b"]]
    assert (strong["CORR"].iloc[:2] < 0).all()
    spearman = vl.var_corr_filter(df, ["a", "b", "d"], 0.5, method="spearman")
    assert spearman["CORR"].tolist() == [df[["a", "b", "d"]].corr("spearman").loc[v1, v2]
                                         for v1, v2 in zip(spearman.VAR1, spearman.VAR2)]


def test_pair_cut_is_strict_and_empty_table():
    df = pd.DataFrame({"a": [1.0, 2, 3, 4], "b": [1.0, 2, 3, 5], "c": [4.0, 1, 3, 2]})
    c = df.corr().loc["a", "b"]
    assert vl.var_corr_filter(df, ["a", "b"], corr_cutpoint=c).shape == (0, 0)
    assert len(vl.var_corr_filter(df, ["a", "b"], corr_cutpoint=np.nextafter(c, 0))) == 1
    with pytest.raises(KeyError):
        vl.var_corr_filter(df, ["a", "zz"])


# ---- correlation filter --------------------------------------------------------------------


@pytest.fixture(scope="module")
def chain():
    """A-B and B-C correlated (about 0.7), A-C not; the target follows B."""
    rng = np.random.default_rng(4)
    n = 4000
    z1, z2 = rng.normal(size=n), rng.normal(size=n)
    b = z1 + z2
    y = (rng.random(n) < 1 / (1 + np.exp(-(2 * b - 2)))).astype(int)
    return pd.DataFrame({"A": z1, "B": b, "C": z2 + rng.normal(scale=0.1, size=n),
                         "D": rng.normal(size=n), "y": y})


def test_filter_chain(chain):
    cf = vl.CorrelationFilter(chain, "y", corr_cutpoint=0.6)
    assert cf.filter_single_iteration(["A", "B", "C", "D"]) == ["B", "C", "D"]
    assert list(cf.correlated_dict) == ["B"]
    assert cf.correlated_dict["B"]["corr"][["VAR1", "VAR2"]].values.tolist() == [["A", "B"]]
    cf = vl.CorrelationFilter(chain, "y", corr_cutpoint=0.6)
    assert cf.remove_highly_correlated(["A", "B", "C", "D"]) == ["B", "D"]
    assert cf.filtered_varlist == ["A", "C"]
    assert set(cf.correlated_dict["B"]["gains"]["var"]) == {"A", "B", "C"}
    cf = vl.CorrelationFilter(chain, "y", corr_cutpoint=0.6)
    assert cf.remove_highly_correlated(["A", "B", "C", "D"], max_iterations=1) == ["B", "C", "D"]
    assert cf.filtered_varlist == ["A"]


def test_filter_without_pairs_returns_the_list(chain):
    cf = vl.CorrelationFilter(chain, "y", corr_cutpoint=0.6, base_metric="nonsense")
    varlist = ["A", "C", "D"]
    assert cf.filter_single_iteration(varlist) is varlist
    assert cf.remove_highly_correlated(varlist) is varlist and cf.filtered_varlist == []
    with pytest.raises(KeyError):
        cf.filter_single_iteration(["A", "B"])


def test_filter_by_ks_and_quoted_names(chain):
    df = chain.rename(columns={"A": "it's A", "B": "B's"})
    cf = vl.CorrelationFilter(df, "y", corr_cutpoint=0.6, base_metric="KS")
    assert cf.filter_single_iteration(["it's A", "B's"]) == ["B's"]


def test_vif():
    rng = np.random.default_rng(5)
    x = rng.normal(size=200)
    df = pd.DataFrame({"p": x, "q": rng.normal(size=200), "r": x + rng.normal(size=200)})
    t = vl.CorrelationFilter.calculate_vif(df)
    assert list(t.columns) == ["index", "VIF"] and t["index"].tolist() == ["p", "q", "r"]
    assert (t["VIF"] > 1).all()
    with warnings.catch_warnings():
        warnings.simplefilter("ignore")  # statsmodels warns of the rank-deficient design
        dup = vl.CorrelationFilter.calculate_vif(df.assign(s=df["p"]))
    # exact collinearity: statsmodels' factor (infinite, or about 1e15 where the library
    # bounds the R squared below 1)
    assert (dup["VIF"].iloc[[0, 3]] > 1e12).all() and dup["VIF"].iloc[1] < 2


# ---- text variable names -------------------------------------------------------------------

from hypothesis import given, settings, strategies as st  # noqa: E402


@settings(derandomize=True, max_examples=40, deadline=None)
@given(names=st.lists(st.text(min_size=1, max_size=8), min_size=3, max_size=3, unique=True))
def test_pairs_any_variable_names(names):
    rng = np.random.default_rng(1)
    x = rng.normal(size=300)
    df = pd.DataFrame({names[0]: x, names[1]: x + rng.normal(scale=0.1, size=300),
                       names[2]: rng.normal(size=300)})
    pairs = vl.var_corr_filter(df, names, corr_cutpoint=0.9)
    assert pairs[["VAR1", "VAR2"]].values.tolist() == [[names[0], names[1]]]
    assert pairs["CORR"].iloc[0] == df.corr().iloc[0, 1]


def test_plot_woe_writes_chart_files(credit, tmp_path):
    if not hasattr(pytest.importorskip("Orvane.WOE.Odds_Keeper"), "Odds_Keeper"):
        pytest.skip("the WOE workflow class is not built")
    folder = tmp_path / "var_analysis_plot"
    folder.mkdir()
    (folder / "keep.txt").write_text("x")
    data = credit[["x", "noise", "text", "y"]]
    vi = vl.VarExtractionInsights(data, "y", str(tmp_path), tree_binning=False)
    vi.plot_woe(data, ["x", "noise"], plot_group="text")
    vi.plot_woe(data, ["x"])
    assert sorted(p.name for p in folder.iterdir()) == [
        "keep.txt", "noise.png", "noise_text.png", "x.png", "x_text.png"]


@pytest.mark.parametrize("tree_binning", [False, True])
def test_plot_woe_charts_a_variable_without_values(credit, tmp_path, tree_binning):
    """Every value missing: filled with missing_rate_ref, the variable is one bin and is charted
    on the quick and the tree path alike."""
    (tmp_path / "var_analysis_plot").mkdir()
    data = credit[["x", "empty", "y"]]
    vi = vl.VarExtractionInsights(data, "y", str(tmp_path), tree_binning=tree_binning)
    vi.plot_woe(data, ["x", "empty"])
    assert sorted(p.name for p in (tmp_path / "var_analysis_plot").iterdir()) == [
        "empty.png", "x.png"]


NAME_LIST_ENTRIES = {
    "proc_means_by_grp": lambda d, v: Spread_Kit.proc_means_by_grp(d, v),
    "get_distribution_shift": lambda d, v: Spread_Kit.get_distribution_shift(d, v, "g", "a"),
    "var_corr_filter": lambda d, v: vl.var_corr_filter(d, v),
    "get_var_analysis_report": lambda d, v: vl.VarExtractionInsights(
        d, "y", None).get_var_analysis_report(d, v),
}


@pytest.mark.parametrize("entry", list(NAME_LIST_ENTRIES))
@settings(max_examples=25, deadline=None)
@given(text=st.text(max_size=6))
def test_text_for_a_variable_list_is_refused_whatever_it_reads(entry, text):
    """Any str (empty, one letter, letters naming columns) is refused by name, never read
    letter by letter."""
    d = pd.DataFrame({c: np.arange(6.0) for c in set(text) | {"g", "y"}})
    d["y"] = np.arange(6) % 2  # the report's 0/1 target
    with pytest.raises(TypeError, match=r"^Argument 'varlist' has incorrect type "
                                        r"\(expected list, got str\)$"):
        NAME_LIST_ENTRIES[entry](d, text)
