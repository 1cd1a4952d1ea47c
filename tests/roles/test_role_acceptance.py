"""The acceptance table: what each parameter's role must let in, generated from the declarations.

Door only: for every parameter of every public entry, its own default and the forms its role
kind accepts pass a door of that role (Orvane.Core._door), e.g. a number as int, float, bool,
numpy scalar (and a Decimal for a float), a text as a str subclass or numpy str, names as a
list, tuple, Index, array or Series, a column label that is no str where the frame holds it.

Real calls: every form a recipe lists in `accepts` (the forms an entry's documentation names)
passes the entry itself (see role_table.Recipe)."""
import decimal
import inspect
import math
import pathlib
import sys
import types

import matplotlib
import numpy as np
import pandas as pd
import pytest

matplotlib.use("Agg")

from Orvane.Core import _door  # noqa: E402
from entries import entries, roles_map  # noqa: E402
from test_role_table import _quiet, _recipes  # noqa: E402,F401  (_quiet: autouse here too)


def _split(text, sep):
    """`text` split at `sep` outside quotes (option literals may hold it)."""
    parts, cur, quote, i = [], "", None, 0
    while i < len(text):
        ch = text[i]
        if quote:
            cur += ch
            if ch == "\\" and i + 1 < len(text):
                cur += text[i + 1]
                i += 1
            elif ch == quote:
                quote = None
        elif ch in "'\"":
            quote, cur = ch, cur + ch
        elif text.startswith(sep, i):
            parts.append(cur)
            cur = ""
            i += len(sep)
            continue
        else:
            cur += ch
        i += 1
    return parts + [cur]


def _interval(words):
    if not words or words[0][0] not in "[(":
        return None
    w = words[0]
    lo, hi = (float(v) for v in w[1:-1].split(","))
    return lo, hi, w[0] == "[", w[-1] == "]"


def _inside(rng, x):
    if rng is None:
        return not (isinstance(x, float) and math.isnan(x))
    lo, hi, lo_in, hi_in = rng
    return (lo < x or (lo_in and lo == x)) and (x < hi or (hi_in and hi == x))


def _point(rng, default):
    if isinstance(default, (int, float)) and not isinstance(default, bool) and _inside(rng, default):
        return default
    for x in (1, 0, 0.5, 2, 10, 0.25, -1):
        if _inside(rng, x):
            return x
    lo, hi = rng[0], rng[1]
    return (lo + hi) / 2 if math.isfinite(lo + hi) else (lo + 1 if math.isfinite(lo) else hi - 1)


class _Model:
    def fit(self, X, y):
        return self

    def predict(self, X):
        return X

    def predict_proba(self, X):
        return X


def _member_forms(member, default):
    words = member.split()
    head, rest = words[0], words[1:]
    if head in ("number", "int", "float"):
        rng = _interval(rest)
        x = _point(rng, default)
        forms = [float(x), np.float64(x)]
        if float(x).is_integer():
            forms += [int(x), np.int64(int(x))]
        forms += [b for b in (True, False) if _inside(rng, int(b))]
        if head == "float":
            forms.append(decimal.Decimal(repr(float(x))))
        return forms
    if head == "count":
        return [3, np.int64(3)]
    if head == "flag":
        return [True, False, np.bool_(True), 0, 1, None]
    if head == "option":
        lits = [_door.literal(t) for t in _split(member[len("option"):].strip(), "|")]
        numpy_too = [np.bool_(v) if isinstance(v, bool) else np.int64(v) if isinstance(v, int)
                     else np.float64(v) if isinstance(v, float) else np.str_(v)
                     for v in lits if v is not None]
        return lits + numpy_too
    if head == "text":
        return ["s", type("S", (str,), {})("s"), np.str_("s")]
    if head == "path":
        return ["a.csv", pathlib.Path("a.csv")]
    if head == "seed":
        return [0, np.int64(1), None, np.random.RandomState(0), np.random.default_rng(0)]
    if head == "callable":
        return [len, lambda *a: 0]
    if head == "model":
        return [_Model()]
    if head == "object":
        return [types.SimpleNamespace(**{a: None}) for a in rest[0].split("|")]
    if head == "mapping":
        return [{"a": 1}, types.MappingProxyType({"a": 1})]
    if head == "values":
        if rest[:1] == ["text"]:
            return [["a"], ("a",), np.array(["a"]), pd.Series(["a"]), pd.Index(["a"])]
        if rest[:1] == ["number"]:
            rng = _interval(rest[1:])
            x = _point(rng, None)
            forms = [[x], (x,), np.array([x]), pd.Series([x]), pd.Index([x])]
            if float(x).is_integer():
                forms.append(range(int(x), int(x) + 1))
            return forms
        return [[1, 2], (1, 2), range(2), np.arange(2), pd.Series([1, 2])]
    if head == "typed":
        return [{"list": [], "dict": {}, "tuple": (), "str": "s"}[rest[0]]]
    if head == "any":
        return [object()]
    raise AssertionError(member)


_VALUE_HEADS = {"number", "int", "float", "count", "flag", "option", "text", "path", "seed",
                "callable", "model", "object", "mapping", "values", "typed"}


def _forms(role, default):
    """What a door of `role` must let in (the parameter's default aside)."""
    head = role.split()[0]
    if head == "any":
        return [object()]
    if head in _VALUE_HEADS:
        return [f for m in _split(role, " or ") for f in _member_forms(m.strip(), default)]
    return []


def _owner_and_name(qualname):
    """(module or class defining the entry, its name there)."""
    parts = qualname.split(".")
    for cut in range(len(parts) - 1, 0, -1):
        module = sys.modules.get(".".join(parts[:cut]))
        if module is not None:
            owner = module
            for p in parts[cut:-1]:
                owner = getattr(owner, p)
            return owner, parts[-1]
    raise AssertionError(qualname)


def _through_door(qualname, **kwargs):
    """What the entry's own door makes of these arguments (the entry is not called)."""
    owner, name = _owner_and_name(qualname)
    raw = vars(owner).get(name)
    first = () if isinstance(owner, types.ModuleType) or isinstance(raw, staticmethod) else (None,)
    return _door.check(owner, name, *first, **kwargs)


def _cases():
    out = []
    for qualname, fn, params, roles in entries():
        for p, role in (roles or {}).items():
            if role is None:
                continue
            default = inspect.signature(fn).parameters[p].default
            out.append(pytest.param(qualname, p, role, default,
                                    id=f"{qualname.replace('Orvane.', '')}({p})"))
    return out


_LABELS = ["a", "b", 0]


@pytest.mark.parametrize("qualname, param, role, default", _cases())
def test_the_default_and_the_kinds_forms_pass_the_door(qualname, param, role, default):
    words = role.split(" or self.")[0].split()
    frames = words[words.index("in") + 1].split(",") if "in" in words else []
    given = {}
    if frames:
        # the frame holds the names the default gives (a name, a list of names)
        named = [default] if isinstance(default, str) else \
            [v for v in default if isinstance(v, str)] if isinstance(default, (list, tuple)) else []
        labels = _LABELS + [v for v in named if v not in _LABELS]
        frame = pd.DataFrame([[0.0] * len(labels)], columns=labels)
        given = {f: frame for f in frames if f != param}
    has_default = default is not inspect.Parameter.empty
    tried = ([default] if has_default else []) + _forms(role, default if has_default else None)
    head = words[0]
    if frames and head in ("name", "numeric", "target", "group", "variable"):
        # ("exact": the declared type is str itself, subclasses refused)
        tried += ["a"] + ([] if "exact" in words else [np.str_("a"), 0])
    if frames and words[-2:] == ["or", "None"]:
        tried.append(None)  # a column role whose entry gives None a meaning
    if frames and head == "names":
        names = ["a", "b"]
        tried += [names] if "exact" in words else \
            [names, tuple(names), pd.Index(names), np.array(names), pd.Series(names)]
        if words[1:3] == ["or", "name"]:
            tried.append("a")
    if head == "names":
        # an empty list where the entry gives it a meaning; a set where it takes any iterable
        tried += ([[]] if "empty" in words else []) + ([{"a", "b"}] if "iterable" in words else [])
    failures = []
    for value in tried:
        try:
            _through_door(qualname, **given, **{param: value})
        except Exception as e:  # noqa: BLE001 (every refusal is a finding)
            failures.append(f"{value!r}: {type(e).__name__}: {e}")
    assert not failures, f"{param}: {role}\n" + "\n".join(failures)


# ---- real calls: the forms each entry's documentation names --------------------------------

def _accept_cases():
    out = []
    for recipe in _recipes():
        for arg, forms in recipe.accepts.items():
            for i, form in enumerate(forms):
                marks = [pytest.mark.drawing] if recipe.drawing else []
                ident = f"{recipe.id or recipe.entry.replace('Orvane.', '')}({arg}#{i})"
                out.append(pytest.param(recipe, arg, form, id=ident, marks=marks))
    return out



@pytest.mark.parametrize("recipe, arg, form", _accept_cases())
def test_a_documented_form_passes_the_entry(recipe, arg, form):
    args = recipe.make()
    args[arg] = form() if _maker(form) else form
    recipe.call(args)


def _maker(form):
    """A zero-argument function that makes the form (a frame, a generator)."""
    if not callable(form) or isinstance(form, type):
        return False
    try:
        params = inspect.signature(form).parameters.values()
    except (TypeError, ValueError):
        return False
    return all(p.default is not p.empty or p.kind in (p.VAR_POSITIONAL, p.VAR_KEYWORD)
               for p in params)


# ---- real calls: no binding conversion after the door ------------------------------------

_NATIVE = ("incompatible function arguments", "Unable to cast", "std::")
_ROLES = roles_map()
_DEFAULTS = {q: {p.name: p.default for p in inspect.signature(fn).parameters.values()
                 if p.default is not p.empty} for q, fn, _, _ in entries()}


def _form_cases():
    out = []
    seen = set()  # an entry's parameter once: its other recipes vary data, not these values
    for recipe in _recipes():
        if recipe.drawing:
            continue
        roles = _ROLES.get(recipe.entry) or {}
        try:
            args = recipe.make()
        except Exception:  # noqa: BLE001 (a recipe that cannot make its call fails in the table)
            continue
        # (an argument the recipe's call does not pass on is harmlessly ignored)
        for arg, role in roles.items():
            if role.split()[0] in _VALUE_HEADS - {"any"} and (recipe.entry, arg) not in seen:
                seen.add((recipe.entry, arg))
                ident = f"{recipe.id or recipe.entry.replace('Orvane.', '')}({arg})"
                out.append(pytest.param(recipe, arg, role, id=ident))
    return out


@pytest.mark.parametrize("recipe, arg, role", _form_cases())
def test_what_the_door_lets_in_reaches_the_entry_unconverted(recipe, arg, role):
    # Each form the door takes reaches the entry's own code: whatever the entry then says of
    # the value, it is never the binding library's conversion error.
    default = _DEFAULTS[recipe.entry].get(arg)
    # (the plain built-in types are what a binding's own conversion takes too)
    forms = [f for f in _forms(role, recipe.make().get(arg, default))
             if type(f) not in (int, float, str, list, dict, type(None))]
    for form in forms:
        args = recipe.make()
        args[arg] = form
        try:
            recipe.call(args)
        except Exception as e:  # noqa: BLE001 (the entry's own refusals are its business)
            text = str(e)
            assert not any(n in text for n in _NATIVE), f"{arg}={form!r}: {text}"
