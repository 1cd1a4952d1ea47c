"""score_curves as loaded: export list, presets, the timing wrapper around the public
functions, and a load that changes nothing process-wide."""
import copy
import functools
import inspect
import json
import pickle
import pydoc
import subprocess
import sys

import pytest

from Orvane.Eval import score_curves as sc

WRAPPED = [
    "calc_pr", "summarize_pr", "plot_pr_curve", "calc_roc", "summarize_roc", "plot_ks_curve",
    "plot_roc_curve", "plot_kde_curve", "calc_equid_dist", "calc_equid_pct", "calc_fixed_pct",
    "summarize_pct", "plot_dist_curve", "plot_cumdist_curve", "plot_pct_curve",
    "plot_cumpct_curve", "plot_gain_curve", "evaluate_performance", "evaluate_distribution",
    "comparison_performance", "calc_lift_apt",
]
PRIVATE = [
    "__agg", "__calc_digit_max", "__calc_digit_min",
    "__plot_roc_axes_base", "__plot_single_roc_axes", "__plot_multi_roc_axes", "__plot_ks_axes",
    "__plot_kde_axes_base", "__plot_single_kde_axes", "__plot_multi_kde_axes",
    "__plot_pct_axes_base", "__plot_single_pct_axes", "__plot_multi_pct_axes",
    "__plot_gain_axes_base", "__plot_single_gain_axes", "__plot_multi_gain_axes",
    "__plot_dist_axes_base", "__plot_single_dist_axes", "__plot_single_stack_dist_axes",
    "__plot_multi_dist_axes", "__plot_cumdist_axes_base", "__plot_single_cumdist_axes",
    "__plot_single_stack_cumdist_axes", "__plot_multi_cumdist_axes",
    "__plot_cumpct_axes_base", "__plot_single_cumpct_axes", "__plot_multi_cumpct_axes",
    "__plot_single_pr_axes", "__plot_multi_pr_axes",
    "__evaluate_performance", "__evaluate_distribution", "__comparison_performance",
]


def run_fresh(code):
    """Runs `code` in a new interpreter and returns what it prints as JSON."""
    out = subprocess.run([sys.executable, "-c", code], capture_output=True, text=True, check=True)
    return json.loads(out.stdout.strip().splitlines()[-1])


def test_export_list_and_wildcard_import_in_a_fresh_interpreter():
    got = run_fresh(
        "import json\n"
        "ns = {}\n"
        "exec('from Orvane.Eval.score_curves import *', ns)\n"
        "import inspect\n"
        "import Orvane.Eval.score_curves as m\n"
        "f = m.calc_roc\n"
        "wrap = [f.__name__, f.__qualname__, f.__wrapped__.__name__, f is not f.__wrapped__,\n"
        "        str(inspect.signature(m.calc_fixed_pct))]\n"
        "print(json.dumps([m.__all__, sorted(k for k in ns if k != '__builtins__'), wrap]))\n"
    )
    all_, bound, wrap = got
    assert wrap == ["calc_roc", "calc_roc", "calc_roc", True,
                    "(y_true, y_score, y_group=None, bin_edges=None, ascending=True)"]
    assert all_ == [
        "calc_pr", "summarize_pr", "plot_pr_curve", "calc_roc", "plot_ks_curve",
        "plot_roc_curve", "calc_equid_dist", "plot_kde_curve", "plot_dist_curve",
        "calc_equid_pct", "summarize_pct", "plot_pct_curve", "evaluate_performance",
        "evaluate_distribution", "comparison_performance", "calc_lift_apt",
    ]
    assert bound == sorted(all_)
    for name in ("summarize_roc", "plot_gain_curve", "palette", "fontdicts", "resturct_gains"):
        assert hasattr(sc, name)


LIBRARIES = ["numpy", "pandas", "sklearn.metrics", "matplotlib.pyplot", "seaborn"]


def test_loading_binds_its_libraries_and_changes_nothing_process_wide():
    # in a fresh interpreter: the load imports the libraries its charts and metrics use (so
    # no first call imports them in whatever thread makes it), and not Gains_Desk
    loaded = run_fresh(
        "import json, sys\n"
        "import Orvane.Eval.score_curves\n"
        f"print(json.dumps([m in sys.modules for m in {LIBRARIES!r} + "
        "['Orvane.Eval.Gains_Desk']]))\n"
    )
    assert loaded == [True] * len(LIBRARIES) + [False]
    # with those libraries loaded first (what they do at import is theirs), the module's own
    # load sets no warning filter, logging, backend or chart style
    got = run_fresh(
        "import json, logging, warnings\n"
        f"for m in {LIBRARIES!r}: __import__(m)\n"
        "import matplotlib\n"
        "def state():\n"
        "    return (list(warnings.filters), logging.getLogger().level,\n"
        "            len(logging.getLogger().handlers), matplotlib.get_backend(),\n"
        "            dict(matplotlib.rcParams))\n"
        "before = state()\n"
        "import Orvane.Eval.score_curves\n"
        "print(json.dumps([before == state()]))\n"
    )
    assert got == [True]


def test_presets():
    assert list(sc.palette) == ["ClassicBlueRedGrey", "ClassicGreyRed", "Colors", "SorvelDark"]
    assert sc.palette["SorvelDark"] == ["#965454", "#656565", "#6b5152"]
    assert sc.palette["ClassicGreyRed"] == ["#333333", "#CC0033"]
    assert len(sc.palette["Colors"]) == 4
    assert list(sc.fontdicts) == ["sub", "main"]
    assert sc.fontdicts["sub"] == {
        "suptitle": {"size": 16, "weight": "bold"}, "subtitle": {"size": 14},
        "axislabel": {"size": 12}, "legend": {"size": 10},
    }
    assert sc.fontdicts["main"] == {
        "suptitle": {"size": 20, "weight": "bold"}, "subtitle": {"size": 17},
        "axislabel": {"size": 14}, "legend": {"size": 14},
    }


@pytest.mark.parametrize("name", WRAPPED)
def test_public_functions_are_transparent_wrappers(name):
    f = getattr(sc, name)
    inner = f.__wrapped__
    assert f is not inner and callable(f)
    assert f.__name__ == name and f.__qualname__ == name
    assert f.__module__ == "Orvane.Eval.score_curves"
    assert f.__doc__ == inner.__doc__ and f.__doc__
    assert inspect.signature(f) == inspect.signature(inner)
    assert pickle.loads(pickle.dumps(f)) is f
    assert copy.copy(f) is f
    assert repr(f) == "<function {} at {}>".format(name, hex(id(f)))
    assert inspect.isroutine(f) and name + "(" in pydoc.render_doc(f, renderer=pydoc.plaintext)


@pytest.mark.parametrize("name", PRIVATE + ["resturct_gains", "timeit_decorator"])
def test_unwrapped_functions_keep_their_exact_names(name):
    f = getattr(sc, name)
    assert not hasattr(f, "__wrapped__")
    assert f.__name__ == name


@pytest.mark.parametrize("name", [
    "plot_roc_curve", "plot_kde_curve", "plot_dist_curve", "plot_cumdist_curve", "plot_pct_curve",
    "plot_cumpct_curve", "plot_gain_curve",
])
def test_main_preset_is_the_default_in_signatures(name):
    # the preset object itself, as the calls receive it, not an equal copy
    assert inspect.signature(getattr(sc, name)).parameters["fontdicts"].default is sc.fontdicts["main"]


@pytest.mark.parametrize("name", ["evaluate_performance", "evaluate_distribution",
                                  "comparison_performance"])
def test_sub_preset_is_the_default_of_the_grids(name):
    assert inspect.signature(getattr(sc, name)).parameters["fontdicts"].default is sc.fontdicts["sub"]


def test_signatures_show_defaults():
    assert str(inspect.signature(sc.calc_equid_pct)) == (
        "(y_true, y_score, y_group=None, bins=10, ascending=True)")
    assert str(inspect.signature(sc.calc_lift_apt)) == (
        "(y_true, y_score, start, stop, step, score_ascending=True)")
    assert str(inspect.signature(sc.timeit_decorator)) == "(func)"
    assert str(inspect.signature(sc.evaluate_performance)).startswith(
        "(datasets, dist_bins=20, pct_bins=10, square_figsize=5, fontdicts={'suptitle': ")
    assert str(inspect.signature(sc.evaluate_performance)).endswith(
        "to_show=True, save_path=None, gains_table=True, equal_freq=True, pct_bin_edges=None)")
    assert str(inspect.signature(getattr(sc, "__evaluate_distribution"))) == (
        "(y_true, y_score, y_group, nrow, ncol, i, dist_bins, fontdicts)")
    assert str(inspect.signature(sc.plot_ks_curve)) == (
        "(roc_df, square_figsize=8, to_show=True, save_path=None)")
    assert str(inspect.signature(getattr(sc, "__plot_single_kde_axes"))) == (
        "(y_true, y_score, bins, ax, fontdicts)")


def test_timeit_decorator_behaves_as_functools_wraps():
    def f(a, b=2, *, c=3):
        """doc of f"""
        return (a, b, c)

    f.tag = "kept"
    w = sc.timeit_decorator(f)
    ref = functools.wraps(f)(lambda *a, **k: f(*a, **k))
    for attr in ("__name__", "__qualname__", "__module__", "__doc__", "__wrapped__", "tag"):
        assert getattr(w, attr) == getattr(ref, attr)
    assert w(1, c=5) == (1, 2, 5)
    assert str(inspect.signature(w)) == "(a, b=2, *, c=3)"
    assert sc.timeit_decorator(func=f)(0) == (0, 2, 3)

    class Holder:
        method = sc.timeit_decorator(f)

    h = Holder()
    assert h.method(b=1) == (h, 1, 3)
    assert Holder.method is Holder.__dict__["method"]

    def boom():
        raise KeyError("same")

    with pytest.raises(KeyError, match="same"):
        sc.timeit_decorator(boom)()


def test_errors_pass_through_the_wrapper_unchanged():
    with pytest.raises(ValueError, match=r"^bin_edges cannot be None when using fixed pct bins\.$"):
        sc.calc_fixed_pct([0, 1], [0.1, 0.2])


def test_calls_between_functions_go_through_module_attributes(monkeypatch):
    seen = []
    original = sc.calc_equid_pct

    def spy(*args, **kwargs):
        seen.append(kwargs)
        return original(*args, **kwargs)

    monkeypatch.setattr(sc, "calc_equid_pct", spy)
    sc.calc_lift_apt([0, 1, 0, 1], [0.1, 0.9, 0.2, 0.8], 1, 2, 0.5)
    assert seen and seen[0]["bins"] == 200 and seen[0]["y_group"] is None
