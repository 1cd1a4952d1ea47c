"""inspect.signature reads the functions, methods and classes of every built module
like those of plain Python code: names, kinds and default values."""
import copy
import importlib
import inspect
import pickle
import pkgutil
import pydoc

import pytest

import Orvane


def built_modules():
    mods = []
    for info in pkgutil.walk_packages(Orvane.__path__, "Orvane."):
        # __main__ entries run a program when imported; they define no API.
        if not info.ispkg and not info.name.endswith(".__main__"):
            mods.append(importlib.import_module(info.name))
    return mods


def public_callables():
    """(id, callable) for every public module function, class, and class member
    (public names plus __init__) defined by the modules."""
    out = []
    for mod in built_modules():
        for name, obj in vars(mod).items():
            if name.startswith("_") or getattr(obj, "__module__", None) != mod.__name__:
                continue
            if not callable(obj):
                continue
            out.append((f"{mod.__name__}.{name}", obj))
            if isinstance(obj, type):
                for attr, raw in vars(obj).items():
                    if attr.startswith("_") and attr != "__init__":
                        continue
                    member = getattr(obj, attr)
                    if callable(member) and not isinstance(raw, property):
                        out.append((f"{mod.__name__}.{name}.{attr}", member))
    return out


CALLABLES = public_callables()


def test_every_module_is_covered():
    names = {ident.rsplit(".", 1)[0] for ident, _ in CALLABLES}
    for expected in ("Orvane.Core.Cutpoint_Kit", "Orvane.Core.FramePlus.FramePlus",
                     "Orvane.WOE.Ordered_Bucketer.MonotoneWOEBinner"):
        assert expected in names


@pytest.mark.parametrize("obj", [c for _, c in CALLABLES], ids=[i for i, _ in CALLABLES])
def test_signature_is_readable(obj):
    sig = inspect.signature(obj)
    # The text header is not left in the docstring.
    assert "\n--\n" not in (obj.__doc__ or "")
    for p in sig.parameters.values():
        assert p.name.isidentifier()


def _mod(name):
    return importlib.import_module(name)


@pytest.mark.parametrize(
    "path, expected",
    [
        ("Orvane.WOE.Ordered_Bucketer:MonotoneWOEBinner.__init__",
         "(self, feature_cols, target_col, n_init_bins=20, min_bin_size=0.03, min_n_bins=2, "
         "eps=1e-06, missing_woe=0.0, special_values=None, cate_feats=None, "
         "bin_label_decimals=None)"),
        ("Orvane.WOE.Ordered_Bucketer:MonotoneWOEBinner",
         "(feature_cols, target_col, n_init_bins=20, min_bin_size=0.03, min_n_bins=2, "
         "eps=1e-06, missing_woe=0.0, special_values=None, cate_feats=None, "
         "bin_label_decimals=None)"),
        ("Orvane.WOE.Ordered_Bucketer:MonotoneWOEBinner.fit",
         "(self, df, chi2_binning=False, chi2_p=0.99, chi2_init_size=1000, n_jobs=1)"),
        ("Orvane.Core.Cutpoint_Kit:super_binning",
         "(data, score, dep, nbins=10, precision=5, min_bin_prop=0.05, include_missing=True, "
         "equal_freq=True, chi2_method=False, chi2_p=0.95, init_equi_bins=2000, fillna=-999999, "
         "spec_values=[], tree_binning=False, random_state=42, return_edges=False, "
         "ascending=True, bin_colnames=('_bin_num', '_bin_range'))"),
        ("Orvane.Core.Text_Masker:TextEncryptor.__init__",
         "(self, key=None, suffix='_encrypted')"),
        # a static method: no self
        ("Orvane.Core.Trend_Gauge:SlopeCalculator.calculate", "(data, column, method='sklearn')"),
        # parameters bound by the method itself from *args/**kwargs
        ("Orvane.Core.FramePlus:FramePlus.convert_to_vintage",
         "(self, vintage_colname='VINTAGE', by='TRAN_TMS', inplace=False)"),
        ("Orvane.Core.FramePlus:FramePlus.__init__", "(self, data, *args, **kwargs)"),
        ("Orvane.WOE.Ordered_Bucketer:MonotoneWOEBinner.plot_woe_graph",
         "(self, graph_path, group_name=None, _df_for_group=None, dpi=150, figsize=(9, 6), "
         "bar_mode='clustered')"),
    ],
)
def test_exact_signature(path, expected):
    mod, _, attr = path.partition(":")
    obj = _mod(mod)
    for part in attr.split("."):
        obj = getattr(obj, part)
    assert str(inspect.signature(obj)) == expected


def test_defaults_are_values_and_bound_methods_drop_self():
    from Orvane.WOE.Ordered_Bucketer import MonotoneWOEBinner

    params = inspect.signature(MonotoneWOEBinner.fit).parameters
    assert params["chi2_binning"].default is False
    assert params["chi2_p"].default == 0.99
    assert params["df"].default is inspect.Parameter.empty
    assert params["df"].kind is inspect.Parameter.POSITIONAL_OR_KEYWORD
    binner = MonotoneWOEBinner(["x"], "y")
    assert str(inspect.signature(binner.fit)).startswith("(df, chi2_binning=False")
    # the body of the docstring stays readable
    assert MonotoneWOEBinner.fit.__doc__.startswith("拟合全部特征并返回分箱器本身。")
    sig = inspect.signature(MonotoneWOEBinner.fit)
    sig.bind(binner, "df", chi2_p=0.5)  # binds as a call would
    with pytest.raises(TypeError):
        sig.bind(binner, "df", unknown=1)


def test_shared_list_default_shows_as_its_repr():
    import Orvane.Core.Cutpoint_Kit as ck

    default = inspect.signature(ck.quick_binning).parameters["spec_values"].default
    assert default == []


def _expected_names(ident):
    """(module, qualname) a Python definition at `ident` would carry."""
    parts = ident.split(".")
    for cut in range(len(parts) - 1, 0, -1):
        module = ".".join(parts[:cut])
        if module in {m.__name__ for m in MODULES}:
            return module, ".".join(parts[cut:])
    raise AssertionError(ident)


MODULES = built_modules()


@pytest.mark.parametrize("ident, obj", CALLABLES, ids=[i for i, _ in CALLABLES])
def test_names_are_the_packages_own(ident, obj):
    module, qualname = _expected_names(ident)
    assert (obj.__module__, obj.__qualname__) == (module, qualname)
    assert obj.__name__ == qualname.rsplit(".", 1)[-1]


@pytest.mark.parametrize("mod", MODULES, ids=[m.__name__ for m in MODULES])
def test_help_shows_only_the_packages_names(mod):
    shown = [pydoc.render_doc(mod, renderer=pydoc.plaintext)]
    for name, obj in vars(mod).items():
        if isinstance(obj, type) and obj.__module__ == mod.__name__ and not name.startswith("_"):
            shown.append(pydoc.render_doc(obj, renderer=pydoc.plaintext))
    text = "\n".join(shown)
    # (the door's and the roles' records are the package's own, but no API either)
    for internal in ("pybind11", "__init_instance__", "__set_state__", "orvane_roles",
                     "orvane_doors"):
        assert internal not in text, f"{mod.__name__}: help() shows {internal!r}"


def test_a_method_reads_and_binds_as_a_python_method():
    from Orvane.WOE.Ordered_Bucketer import MonotoneWOEBinner

    binner = MonotoneWOEBinner(["x"], "y")
    assert binner.fit.__self__ is binner
    assert binner.fit.__func__ is MonotoneWOEBinner.fit
    assert str(inspect.signature(binner.fit)) == str(inspect.signature(MonotoneWOEBinner.fit)
                                                      ).replace("(self, ", "(")
    # the class attribute, its own help line: no note of another owner
    shown = pydoc.render_doc(MonotoneWOEBinner.fit, renderer=pydoc.plaintext).splitlines()
    head = [line for line in shown if line.startswith("fit(")]
    assert head and head[0].startswith("fit(self, df") and head[0].endswith(")"), shown[:4]
    assert pickle.loads(pickle.dumps(MonotoneWOEBinner.fit)) is MonotoneWOEBinner.fit
    assert copy.deepcopy(MonotoneWOEBinner.fit) is MonotoneWOEBinner.fit
