"""The door keeps its records to itself: every module and class of the package holds what it
binds and Python's own names, and nothing of the door's (its registry is read through the
private door module, Orvane.Core._door). Where a module's frame is fixed name by name, it is
exactly that list, in the order the module binds it, before and after the module is used.
What a module keeps for the package's own use is read through Orvane.Core._kept. Every
callable type of ours answers its module as text, and no instance lists native state."""
import copy
import importlib
import inspect
import pickle
import pkgutil
import types

import numpy as np
import pandas as pd
import pytest

import Orvane
import SheetForge
from Orvane.Core import Cutpoint_Kit as ck
from Orvane.Core import FramePlus as fp
from Orvane.Core import Text_Masker as tm
from Orvane.Core import Trend_Gauge as tg
from Orvane.Core import _door, _kept
from Orvane.Eval import Gains_Desk as gd
from Orvane.Eval import Review_Suite as rs
from Orvane.Feature import Drift_Kit as dk
from Orvane.Feature import Spread_Kit as sk
from Orvane.Feature import Var_Lens as vl
from Orvane.Model import Boost_Kit as bk
from Orvane.Model import Logit_Kit as lk
from Orvane.Model import Prune_Kit as pk
from Orvane.Sample import Cohort_Divide as cd
from Orvane.Sample import Declined_Fill as df_
from Orvane.WOE import Odds_Chart_Kit as ock
from Orvane.WOE import Odds_Keeper as okp
from Orvane.WOE import Odds_Kit as ok
from Orvane.WOE import Odds_Workbook as owb
from Orvane.WOE import Ordered_Bucketer as ob

# Module frames fixed name by name (dunders aside), in the order each module binds them.
_FRAMES = {
    "Orvane.Feature.Var_Lens":
        ["pd", "tqdm", "proc_means_by_grp", "logging", "logger", "VarExtractionInsights",
         "var_corr_filter", "CorrelationFilter"],
    "Orvane.Core.Cutpoint_Kit":
        ["logger", "pd", "np", "chi2_contingency", "chi2", "get_max_nbins",
         "get_decision_tree_binning_edges", "NumVarBinning", "cre_pvt", "merge_bins",
         "observed_laplace", "cat_2_list", "get_bin_range", "get_bin_range_list",
         "chi2_auto_binning", "quick_binning", "Binning", "chi2_binning", "run_binning",
         "super_binning"],
    "Orvane.Sample.Cohort_Divide":
        ["pd", "np", "Union", "Optional", "List", "Dict", "Any", "Tuple", "train_test_split",
         "PerformanceEvaluator", "get_feature_names", "select_sample_seed", "CohortDivider",
         "StratifiedSampler", "SampleBalancer"],
    "Orvane.WOE.Odds_Workbook": ["os", "logging", "pd", "get_woe_plot_report_new", "OddsWorkbook"],
    "Orvane.WOE.Ordered_Bucketer":
        ["logging", "io", "os", "math", "warnings", "textwrap", "tempfile", "List", "Optional",
         "Dict", "Any", "Union", "copy", "ProcessPoolExecutor", "as_completed", "logger", "np",
         "pd", "matplotlib", "plt", "mticker", "_CATE_GROUP_SEP", "_sv_label",
         "_chunk_fit_worker", "_chunk_chi2_worker", "MonotoneWOEBinner"],
}
# Plain classes whose namespace is their methods and documentation texts alone.
_PLAIN_CLASSES = {
    "Orvane.Feature.Var_Lens.VarExtractionInsights":
        ["__init__", "remove_folder", "get_var_analysis_report", "plot_woe"],
    "Orvane.Feature.Var_Lens.CorrelationFilter":
        ["__init__", "filter_single_iteration", "remove_highly_correlated", "calculate_vif"],
}
# What Python puts in a plain class's namespace itself.
_CLASS_OWN = {"__module__", "__qualname__", "__doc__", "__dict__", "__weakref__"}


def _dunder(name):
    return name.startswith("__") and name.endswith("__")


def _modules():
    out = []
    for pkg in (Orvane, SheetForge):
        out.append(pkg)
        for info in pkgutil.walk_packages(pkg.__path__, pkg.__name__ + "."):
            if info.name.rsplit(".", 1)[-1] == "__main__":
                continue  # a program, run rather than imported
            out.append(importlib.import_module(info.name))
    return out


def _classes(owner, module_name, seen):
    for value in list(vars(owner).values()):
        if (inspect.isclass(value) and value.__module__ == module_name
                and id(value) not in seen):
            seen.add(id(value))
            yield value
            yield from _classes(value, module_name, seen)


def _namespaces():
    """(where, namespace) of every module of the package and every class defined in one."""
    out = []
    for mod in _modules():
        out.append((mod.__name__, mod, vars(mod)))
        for cls in _classes(mod, mod.__name__, set()):
            out.append((f"{mod.__name__}.{cls.__qualname__}", cls, vars(cls)))
    return out


_WALK = _namespaces()


def test_no_module_or_class_holds_a_name_of_the_doors():
    assert len(_WALK) > 60
    capsule = type(importlib.import_module("datetime").datetime_CAPI)
    found = []
    for where, owner, ns in _WALK:
        if owner is _door:
            continue  # the door's own private module
        for name, value in ns.items():
            submodule = (isinstance(owner, types.ModuleType)
                         and isinstance(value, types.ModuleType)
                         and value.__name__ == f"{owner.__name__}.{name}")
            if submodule:
                continue  # a package holds its loaded submodules (Orvane.Core._door)
            if "orvane" in name.lower() or "door" in name.lower() or isinstance(value, capsule):
                found.append(f"{where}: {name}")
    assert not found, "\n".join(found)
    # the registry is the door's: every entry of the package is in it, by module and name
    registry = _door.roles()
    assert ("Orvane.Feature.Var_Lens", "var_corr_filter") in registry
    assert ("Orvane.Feature.Var_Lens", "CorrelationFilter.remove_highly_correlated") in registry
    assert ("SheetForge.SheetForge", "SheetForge.__init__") in registry


def _use_the_binners():
    """The engine's and the binner's work, which reach the engine's coded first pass (kept
    out of its namespace), lazily loaded libraries and worker functions."""
    rng = np.random.default_rng(3)
    x = rng.normal(size=300)
    d = pd.DataFrame({"x": x, "c": rng.choice(["a", "b"], 300),
                      "y": (rng.random(300) < 1 / (1 + np.exp(-x))).astype(int)})
    ck.super_binning(d, "x", "y", nbins=5)
    ck.super_binning(d, "x", "y", nbins=5, chi2_method=True)
    gd.get_gains_table(d, "y", score="x")
    ob.MonotoneWOEBinner(["x"], "y", n_init_bins=8, cate_feats=["c"]).fit(d).refine_chi2(d)


@pytest.mark.parametrize("module", sorted(_FRAMES))
def test_a_module_frame_fixed_name_by_name_is_exactly_that(module):
    def frame():
        return [k for k in vars(importlib.import_module(module)) if not _dunder(k)]

    assert frame() == _FRAMES[module]
    _use_the_binners()
    assert frame() == _FRAMES[module]


def test_what_a_module_keeps_for_the_package_is_read_by_name():
    codes = _kept.entry("Orvane.Core.Cutpoint_Kit", "_bin_codes")
    assert codes.__module__ == "Orvane.Core.Cutpoint_Kit" and callable(codes)
    assert callable(_kept.entry("Orvane.WOE.Ordered_Bucketer", "_self_check_demo"))
    with pytest.raises(KeyError, match="keeps no function _bin_codes"):
        _kept.entry("Orvane.WOE.Ordered_Bucketer", "_bin_codes")
    with pytest.raises(ModuleNotFoundError):
        _kept.entry("Orvane.Core.nosuch", "_bin_codes")


@pytest.mark.parametrize("qualname", sorted(_PLAIN_CLASSES))
def test_a_plain_class_holds_its_methods_and_documentation_alone(qualname):
    module, name = qualname.rsplit(".", 1)
    cls = getattr(importlib.import_module(module), name)
    members = [k for k in vars(cls) if k not in _CLASS_OWN]
    assert members == _PLAIN_CLASSES[qualname]


def _callables(ns):
    for value in ns.values():
        if isinstance(value, (staticmethod, classmethod)):
            value = value.__func__
        if isinstance(value, property):
            yield from (f for f in (value.fget, value.fset, value.fdel) if f is not None)
        elif callable(value):
            yield value


def test_every_callable_type_of_ours_names_its_module_as_text():
    kinds = {}
    for where, owner, ns in _WALK:
        for value in _callables(ns):
            kinds.setdefault(type(value), where)
    wrong = [f"{kind!r} (first seen in {where}): {kind.__module__!r}"
             for kind, where in kinds.items() if not isinstance(kind.__module__, str)]
    assert not wrong, "\n".join(wrong)
    # the package's own function type among them, which still names each function's module
    assert isinstance(type(ck.super_binning).__doc__, str)
    assert ck.super_binning.__module__ == "Orvane.Core.Cutpoint_Kit"
    assert ob.MonotoneWOEBinner.fit.__module__ == "Orvane.WOE.Ordered_Bucketer"
    assert vars(ck.super_binning) == {}


def _frame(n=60):
    rng = np.random.default_rng(8)
    x = rng.normal(size=n)
    return pd.DataFrame({"x": x, "x2": rng.normal(size=n), "g": rng.choice(["a", "b"], n),
                         "y": (rng.random(n) < 1 / (1 + np.exp(-2 * x))).astype(int)})


def _writer(tmp_path):
    em = SheetForge.SheetForge.SheetForge(str(tmp_path / "w.xlsx"))
    ws = em.add_worksheet("s")
    em.write_dataframe(ws, _frame(3), title="t")
    return em


def _fitted(obj):
    obj.fit()
    return obj


def _binner(tmp_path):
    return ob.MonotoneWOEBinner(["x"], "y", n_init_bins=5, cate_feats=["g"]).fit(_frame())


def _suite(tmp_path):
    return rs.Model_Review_Suite(_frame(), "y", ["x2"], base_score="x")


# One instance of every class the walk finds (in use where its state grows with use).
_INSTANCES = {
    "Orvane.Core.FramePlus.FramePlus": lambda p: fp.FramePlus(_frame()),
    "Orvane.Core.FramePlus.SeriesPlus": lambda p: fp.SeriesPlus([1.0, 2.0]),
    "Orvane.Core.Text_Masker.TextEncryptor": lambda p: tm.TextEncryptor(),
    "Orvane.Core.Trend_Gauge.SlopeCalculator": lambda p: tg.SlopeCalculator(_frame(), "x"),
    "Orvane.Core.Cutpoint_Kit.NumVarBinning": lambda p: ck.NumVarBinning("x"),
    "Orvane.Core.Cutpoint_Kit.Binning": lambda p: ck.Binning(_frame(), "x", "y"),
    "Orvane.Eval.Gains_Desk.GainsTableCalculator":
        lambda p: gd.GainsTableCalculator(_frame(), "y", score="x"),
    "Orvane.Eval.Gains_Desk.PerformanceEvaluator": lambda p: gd.PerformanceEvaluator("y", "x"),
    "Orvane.Eval.Review_Suite.Model_Review_Suite": _suite,
    "Orvane.Eval.Review_Suite.EvaluationPipeline": lambda p: rs.EvaluationPipeline(_suite(p)),
    "Orvane.Eval.Review_Suite.Utility_Functions": lambda p: rs.Utility_Functions(),
    "Orvane.Feature.Drift_Kit.PSICalculator": lambda p: dk.PSICalculator(),
    "Orvane.Feature.Spread_Kit.proc_means": lambda p: sk.proc_means(_frame(), ["x"], ["g"]),
    "Orvane.Feature.Spread_Kit.DistributionShiftAnalyzer":
        lambda p: sk.DistributionShiftAnalyzer(_frame(), "g", "a"),
    "Orvane.Feature.Spread_Kit.DistributionPlotter":
        lambda p: sk.DistributionPlotter(_frame(), "x"),
    "Orvane.Feature.Var_Lens.VarExtractionInsights":
        lambda p: vl.VarExtractionInsights(_frame(), "y", str(p)),
    "Orvane.Feature.Var_Lens.CorrelationFilter": lambda p: vl.CorrelationFilter(_frame(), "y"),
    "Orvane.Model.Boost_Kit.LightGBMModel": lambda p: bk.LightGBMModel({}),
    "Orvane.Model.Boost_Kit.XGBoostModel": lambda p: bk.XGBoostModel({}),
    "Orvane.Model.Boost_Kit.GradientBoostingModel": lambda p: bk.GradientBoostingModel("lgb", {}),
    "Orvane.Model.Logit_Kit.FeatureSelectionAnalyzer": lambda p: lk.FeatureSelectionAnalyzer(),
    "Orvane.Model.Logit_Kit.LRMaster": lambda p: lk.LRMaster().fit(_frame(), ["x"], "y"),
    "Orvane.Model.Prune_Kit.BackwardVariableEliminator":
        lambda p: pk.BackwardVariableEliminator(_frame(), ["x"], "y"),
    "Orvane.Model.Prune_Kit.BackwardEliminationAnalyzer":
        lambda p: pk.BackwardEliminationAnalyzer([]),
    "Orvane.Sample.Cohort_Divide.CohortDivider": lambda p: cd.CohortDivider(),
    "Orvane.Sample.Cohort_Divide.StratifiedSampler": lambda p: cd.StratifiedSampler(),
    "Orvane.Sample.Cohort_Divide.SampleBalancer": lambda p: cd.SampleBalancer(),
    **{f"Orvane.Sample.Declined_Fill.{name}": (lambda p, name=name: getattr(df_, name)())
       for name in ("SimpleAugmentInferrer", "HardCutoffInferrer", "FuzzyAugmentInferrer",
                    "ParcelingInferrer", "DeclinedFillFactory")},
    "Orvane.WOE.Odds_Chart_Kit.WOEPlotter": lambda p: ock.WOEPlotter(),
    "Orvane.WOE.Odds_Chart_Kit.WOEAnalyzer": lambda p: ock.WOEAnalyzer(),
    "Orvane.WOE.Odds_Keeper.Odds_Keeper":
        lambda p: _fitted(okp.Odds_Keeper(_frame(), ["x"], "y", str(p))),
    "Orvane.WOE.Odds_Kit.WOETransformer": lambda p: ok.WOETransformer(),
    "Orvane.WOE.Odds_Kit.WOEMappingTransformer":
        lambda p: ok.WOEMappingTransformer(pd.DataFrame()),
    "Orvane.WOE.Odds_Workbook.OddsWorkbook":
        lambda p: owb.OddsWorkbook(_writer(p), _frame(), ["x"]),
    "Orvane.WOE.Ordered_Bucketer.MonotoneWOEBinner": _binner,
    "SheetForge.SheetForge.SheetForge": _writer,
}
# An exception type (its instances hold what the exception carries) and an abstract base.
_NOT_MADE = {"Orvane.Core.FramePlus._UnknownCaseError",
             "Orvane.Sample.Declined_Fill.DeclinedFiller"}


def test_no_instance_of_ours_lists_native_state(tmp_path):
    capsule = type(importlib.import_module("datetime").datetime_CAPI)
    classes = {where for where, owner, _ in _WALK if inspect.isclass(owner)}
    assert classes - _NOT_MADE == set(_INSTANCES)
    found = []
    for where in sorted(_INSTANCES):
        obj = _INSTANCES[where](tmp_path)
        found += [f"{where}: {k}" for k, v in vars(obj).items() if isinstance(v, capsule)]
    assert not found, "\n".join(found)


def test_a_workbook_writer_is_not_copied(tmp_path):
    """Its native state is no attribute: vars() lists what a Python writer would, and a copy
    (which would write the same file as the original) is refused as Python refuses an object
    holding an open file."""
    em = _writer(tmp_path)
    assert sorted(vars(em)) == ["filepath", "gap_number", "verbose", "workbook"]
    for make_copy in (copy.copy, copy.deepcopy, pickle.dumps):
        with pytest.raises(TypeError, match="cannot pickle 'SheetForge' object"):
            make_copy(em)
    em.close_workbook()
    assert (tmp_path / "w.xlsx").stat().st_size > 0
    # the native state is made by __init__: a writer made without it is refused in words
    bare = SheetForge.SheetForge.SheetForge.__new__(SheetForge.SheetForge.SheetForge)
    with pytest.raises(RuntimeError, match="the writer was not initialised"):
        bare.get_curr_loc()
