"""The door keeps its records to itself: every module and class of the package holds what it
binds and Python's own names, and nothing of the door's (its registry is read through the
private door module, Orvane.Core._door). Where a module's frame is fixed name by name, it is
exactly that list, in the order the module binds it."""
import importlib
import inspect
import pkgutil
import types

import pytest

import Orvane
import SheetForge
from Orvane.Core import _door

# Module frames fixed name by name (dunders aside), in the order each module binds them, and
# the internal names a module holds beside them for the package's own use.
_FRAMES = {
    "Orvane.Feature.Var_Lens": (
        ["pd", "tqdm", "proc_means_by_grp", "logging", "logger", "VarExtractionInsights",
         "var_corr_filter", "CorrelationFilter"], ()),
    "Orvane.Core.Cutpoint_Kit": (
        ["logger", "pd", "np", "chi2_contingency", "chi2", "get_max_nbins",
         "get_decision_tree_binning_edges", "NumVarBinning", "cre_pvt", "merge_bins",
         "observed_laplace", "cat_2_list", "get_bin_range", "get_bin_range_list",
         "chi2_auto_binning", "quick_binning", "Binning", "chi2_binning", "run_binning",
         "super_binning"],
        ("_bin_codes",)),  # the engine's bin codes, which Gains_Desk and Odds_Kit call by name
    "Orvane.Sample.Cohort_Divide": (
        ["pd", "np", "Union", "Optional", "List", "Dict", "Any", "Tuple", "train_test_split",
         "PerformanceEvaluator", "get_feature_names", "select_sample_seed", "CohortDivider",
         "StratifiedSampler", "SampleBalancer"], ()),
    "Orvane.WOE.Odds_Workbook": (["os", "logging", "pd", "get_woe_plot_report_new",
                                  "OddsWorkbook"], ()),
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


@pytest.mark.parametrize("module", sorted(_FRAMES))
def test_a_module_frame_fixed_name_by_name_is_exactly_that(module):
    names, internal = _FRAMES[module]
    frame = [k for k in vars(importlib.import_module(module)) if not _dunder(k)]
    assert [k for k in frame if k not in internal] == names
    assert set(frame) - set(names) == set(internal)


@pytest.mark.parametrize("qualname", sorted(_PLAIN_CLASSES))
def test_a_plain_class_holds_its_methods_and_documentation_alone(qualname):
    module, name = qualname.rsplit(".", 1)
    cls = getattr(importlib.import_module(module), name)
    members = [k for k in vars(cls) if k not in _CLASS_OWN]
    assert members == _PLAIN_CLASSES[qualname]
