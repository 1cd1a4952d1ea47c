"""Every public name of every module carries a numpydoc docstring.

Every module is checked, so a new public name fails here until it is
documented.

What is checked, for each public name a module defines (module functions,
classes, and the public methods, static and class methods and properties a
class defines; names starting with "_" and objects re-exported from other
modules, such as pandas, numpy or a sibling module's function, are left out):

- The docstring exists and has more than one non-empty line.
- Functions, methods and classes whose signature has parameters have a
  "Parameters" section naming every parameter of inspect.signature, except
  self/cls. *args and **kwargs are named too ("*args", "**kwargs", or the
  bare names). A class documents its constructor's parameters in the class
  docstring (numpydoc's convention); __init__ itself starts with "_" and is
  not looked at.
- Functions and methods have a "Returns" (or "Yields") section. The simple
  rule: compiled callables carry no return annotation, so the test cannot
  tell a method that returns None from one whose Returns section was
  forgotten; one that returns None says so with a Returns section holding
  "None". Classes (constructors) need no Returns section.
- Properties need a docstring of more than one line (what the value is and
  its type); no sections are required of them.

The Examples sections of the checked modules run as doctests, so an example
that no longer holds fails here. An Examples section that needs an extra of
pyproject.toml says so in a line "These examples need the ``boost`` extra
(...)"; without that extra's packages its examples are skipped, naming them.
"""
import doctest
import importlib
import importlib.util
import inspect
import pkgutil
import re
import tomllib
from pathlib import Path

import pytest

import Orvane

# Modules whose docstrings have not landed yet: skipped, with a reason.
EXTRA_MODULES = ("SheetForge.SheetForge",)


def module_names():
    names = []
    for info in pkgutil.walk_packages(Orvane.__path__, "Orvane."):
        # __main__ entries run a program when imported; they define no API.
        if not info.ispkg and not info.name.endswith(".__main__"):
            names.append(info.name)
    return sorted(names) + list(EXTRA_MODULES)


MODULES = module_names()


# ---- the public names ------------------------------------------------------------

def defined_here(obj, module_name):
    return getattr(obj, "__module__", None) == module_name


def public_names(module_name):
    """(dotted name, kind, object) for each public name the module defines;
    kind is "function", "class", "method" or "property"."""
    mod = importlib.import_module(module_name)
    out = []
    for name, obj in vars(mod).items():
        if name.startswith("_") or not defined_here(obj, module_name):
            continue
        if isinstance(obj, type):
            out.append((f"{module_name}.{name}", "class", obj))
            for attr, raw in vars(obj).items():
                if attr.startswith("_"):
                    continue
                ident = f"{module_name}.{name}.{attr}"
                if isinstance(raw, property):
                    out.append((ident, "property", raw))
                elif isinstance(raw, (staticmethod, classmethod)) or callable(raw):
                    out.append((ident, "method", getattr(obj, attr)))
        elif inspect.isroutine(obj):
            out.append((f"{module_name}.{name}", "function", obj))
    return out


# ---- the numpydoc check ------------------------------------------------------------

_UNDERLINE = re.compile(r"^\s*-{3,}\s*$")


def sections(doc):
    """{heading: [lines]} of a numpydoc docstring (headings underlined with dashes)."""
    lines = inspect.cleandoc(doc).splitlines()
    out, current = {}, None
    i = 0
    while i < len(lines):
        if i + 1 < len(lines) and lines[i].strip() and _UNDERLINE.match(lines[i + 1]):
            current = lines[i].strip()
            out[current] = []
            i += 2
            continue
        if current is not None:
            out[current].append(lines[i])
        i += 1
    return out


def documented_parameters(doc):
    """The names the Parameters section defines: its unindented lines, each
    "name : type", "name" or "a, b : type"; stars of *args/**kwargs dropped."""
    names = set()
    for line in sections(doc).get("Parameters", []):
        if not line.strip() or line[:1].isspace():
            continue
        head = line.split(" : ", 1)[0].strip().rstrip(":")
        for part in head.split(","):
            names.add(part.strip().lstrip("*"))
    return names


def signature_parameters(obj, kind):
    """The parameters a docstring must name: the signature's, less self/cls."""
    try:
        params = list(inspect.signature(obj).parameters.values())
    except (TypeError, ValueError):  # no readable signature: nothing to name
        return []
    if kind == "method" and params and params[0].name in ("self", "cls"):
        params = params[1:]
    return [p.name for p in params]


def docstring_problems(doc, kind, params):
    """What the docstring lacks, as a list of texts (empty: it is fine)."""
    if not doc or not doc.strip():
        return ["no docstring"]
    body = [ln for ln in inspect.cleandoc(doc).splitlines() if ln.strip()]
    if len(body) < 2:
        return ["a one-line docstring"]
    if kind == "property":
        return []
    problems = []
    found = sections(doc)
    if params:
        if "Parameters" not in found:
            problems.append("no Parameters section")
        else:
            missing = [p for p in params if p not in documented_parameters(doc)]
            if missing:
                problems.append(f"parameters not documented: {missing}")
    if kind in ("function", "method") and not ({"Returns", "Yields"} & found.keys()):
        problems.append("no Returns section (write 'None' in it when nothing is returned)")
    return problems


# ---- the checker on small docstrings ---------------------------------------------

GOOD = """Summary line.

Parameters
----------
data : pandas.DataFrame
    The frame.
a, b : int, default 1
    Two numbers.
**kwargs
    Passed on.

Returns
-------
int
    A number.
"""


@pytest.mark.parametrize(
    "doc, kind, params, expected",
    [
        (GOOD, "function", ["data", "a", "b", "kwargs"], []),
        (None, "function", [], ["no docstring"]),
        ("Only a summary.", "function", [], ["a one-line docstring"]),
        ("Only a summary.\n\n", "property", [], ["a one-line docstring"]),
        ("Summary.\n\nThe value, a float.", "property", [], []),
        (GOOD, "function", ["data", "c"], ["parameters not documented: ['c']"]),
        # A description line mentioning a name does not document it.
        (GOOD, "function", ["frame"], ["parameters not documented: ['frame']"]),
        ("Summary.\n\nReturns\n-------\nint\n    One.", "function", ["x"],
         ["no Parameters section"]),
        ("Summary.\n\nParameters\n----------\nx : int\n    One.", "method", ["x"],
         ["no Returns section (write 'None' in it when nothing is returned)"]),
        ("Summary.\n\nReturns\n-------\nNone", "method", [], []),
        ("Summary.\n\nYields\n------\nint\n    Numbers.", "function", [], []),
        # A constructor documents its parameters and returns nothing.
        ("Summary.\n\nParameters\n----------\nx : int\n    One.", "class", ["x"], []),
    ],
)
def test_checker(doc, kind, params, expected):
    assert docstring_problems(doc, kind, params) == expected


def test_signature_parameters_leave_out_self():
    class Probe:
        def method(self, a, *args, b=1, **kwargs):
            """Doc."""

    assert signature_parameters(Probe.method, "method") == ["a", "args", "b", "kwargs"]
    assert signature_parameters(Probe, "class") == []


# ---- the modules -------------------------------------------------------------------

def _cases():
    cases = []
    for module_name in MODULES:
        for ident, kind, obj in public_names(module_name):
            cases.append(pytest.param(kind, obj, ident, id=ident))
    return cases


@pytest.mark.parametrize("kind, obj, ident", _cases())
def test_public_name_has_numpydoc_docstring(kind, obj, ident):
    doc = obj.__doc__
    params = [] if kind == "property" else signature_parameters(obj, kind)
    problems = docstring_problems(doc, kind, params)
    assert not problems, f"{ident}: " + "; ".join(problems)


def test_documented_modules_have_public_names():
    """The walk finds names in every module (a name filter that matched nothing
    would pass every module silently)."""
    for module_name in MODULES:
        assert public_names(module_name), module_name


def _example_cases():
    cases = []
    for module_name in MODULES:
        for ident, kind, obj in public_names(module_name):
            if kind != "property" and ">>>" in (obj.__doc__ or ""):
                cases.append(pytest.param(obj, ident, id=ident))
    return cases


# ---- examples that need an extra ----------------------------------------------------

_EXTRA_NOTE = re.compile(r"These examples need the ``([\w-]+)`` extra")
PYPROJECT = Path(__file__).resolve().parents[1] / "pyproject.toml"


def needed_extra(doc):
    """The extra of pyproject.toml the docstring's examples say they need, or None."""
    found = _EXTRA_NOTE.search(doc or "")
    return found.group(1) if found else None


def extra_requirements(extra):
    """The module names of the packages an extra of pyproject.toml lists."""
    with open(PYPROJECT, "rb") as f:
        extras = tomllib.load(f)["project"]["optional-dependencies"]
    return [re.match(r"[A-Za-z0-9_.-]+", req).group(0).replace("-", "_").lower()
            for req in extras[extra]]


def missing_for(doc):
    """The packages the docstring's examples need that cannot be imported."""
    extra = needed_extra(doc)
    if extra is None:
        return []
    return [name for name in extra_requirements(extra) if importlib.util.find_spec(name) is None]


@pytest.mark.parametrize(
    "doc, extra",
    [
        ("Examples\n--------\nThese examples need the ``boost`` extra (``pip install .[boost]``)"
         ": they train XGBoost.\n\n>>> 1\n1", "boost"),
        ("Examples\n--------\n>>> 1\n1", None),
        (None, None),
    ],
)
def test_needed_extra_is_read_from_the_examples_note(doc, extra):
    assert needed_extra(doc) == extra


def test_a_missing_package_of_the_extra_is_named(monkeypatch):
    doc = "These examples need the ``boost`` extra."
    assert extra_requirements("boost") == ["lightgbm", "xgboost"]
    # Whatever is installed here: lightgbm present, xgboost not.
    monkeypatch.setattr(importlib.util, "find_spec",
                        lambda name, *a: None if name == "xgboost" else object())
    assert missing_for(doc) == ["xgboost"]
    assert missing_for("No note.") == []


def test_examples_that_train_boosters_say_they_need_the_boost_extra():
    """Without the note, a machine without LightGBM or XGBoost would fail these examples
    instead of skipping them."""
    docs = {ident: obj.__doc__ for module_name in MODULES
            for ident, kind, obj in public_names(module_name)
            if kind != "property" and ">>>" in (obj.__doc__ or "")}
    boosters = [ident for ident, doc in docs.items()
                if re.search(r">>> .*(Boost_Kit|Prune_Kit) import", doc)]
    assert boosters  # the Boost_Kit examples exist
    for ident in boosters:
        assert needed_extra(docs[ident]) == "boost", ident
    for ident, doc in docs.items():
        extra = needed_extra(doc)
        assert extra is None or extra_requirements(extra), ident


@pytest.mark.parametrize("obj, ident", _example_cases())
def test_examples_run(obj, ident):
    missing = missing_for(obj.__doc__)
    if missing:
        pytest.skip(f"{ident}: the examples need {', '.join(missing)} "
                    f"(the {needed_extra(obj.__doc__)} extra)")
    tests = doctest.DocTestFinder(recurse=False).find(obj, ident, globs={})
    runner = doctest.DocTestRunner(optionflags=doctest.ELLIPSIS | doctest.NORMALIZE_WHITESPACE)
    report = []
    for test in tests:
        runner.run(test, out=report.append)
    result = runner.summarize(verbose=False)
    assert result.attempted > 0
    assert result.failed == 0, "".join(report)
