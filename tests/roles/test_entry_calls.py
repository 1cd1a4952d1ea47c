"""Every public entry, called as a newcomer might call it wrongly, answers in Python's words or
the door's: a missing argument gets the interpreter's own TypeError naming it, and a value of
the wrong type for any value-kind parameter gets the door's TypeError or ValueError naming the
parameter, never the binding library's "incompatible function arguments"."""
import inspect
import sys

import numpy as np
import pytest

from entries import entries

_ENTRIES = entries()
_VALUE_WORDS = {"number", "int", "float", "count", "flag", "option", "text", "path", "seed",
                "callable", "model", "object", "mapping", "values", "typed"}


def _call(fn, qualname, **kwargs):
    """Calls the entry as an analyst would reach it; a method gets a stand-in instance (the
    door checks the given values before anything else runs)."""
    params = list(inspect.signature(fn).parameters)
    return fn(None, **kwargs) if params[:1] == ["self"] else fn(**kwargs)


def _local_name(qualname):
    """The entry's name inside its module ("Class.method"), as Python's messages show it."""
    parts = qualname.split(".")
    for cut in range(len(parts) - 1, 0, -1):
        if ".".join(parts[:cut]) in sys.modules:
            return ".".join(parts[cut:])
    raise AssertionError(qualname)


def _python_missing_text(qualname, fn):
    missing = [p.name for p in inspect.signature(fn).parameters.values()
               if p.default is inspect.Parameter.empty and p.name != "self"
               and p.kind in (p.POSITIONAL_ONLY, p.POSITIONAL_OR_KEYWORD)]
    if not missing:
        return None
    listed = [repr(n) for n in missing]
    if len(listed) == 1:
        names = listed[0]
    elif len(listed) == 2:
        names = " and ".join(listed)
    else:
        names = ", ".join(listed[:-1]) + ", and " + listed[-1]
    plural = "s" if len(missing) > 1 else ""
    return (f"{_local_name(qualname)}() missing {len(missing)} required positional "
            f"argument{plural}: {names}")


def _missing_cases():
    out = []
    for qualname, fn, params, roles in _ENTRIES:
        text = _python_missing_text(qualname, fn)
        if text is not None:
            out.append(pytest.param(qualname, fn, text, id=qualname.replace("Orvane.", "")))
    return out


@pytest.mark.parametrize("qualname, fn, expected", _missing_cases())
def test_a_missing_argument_gets_pythons_own_words(qualname, fn, expected):
    with pytest.raises(TypeError) as info:
        _call(fn, qualname)
    assert str(info.value) == expected


def _python_surplus_text(qualname, fn):
    """What Python says when a function of `fn`'s parameters gets three positional values too
    many (None when it takes *args)."""
    params = list(inspect.signature(fn).parameters.values())
    if any(p.kind == p.VAR_POSITIONAL for p in params):
        return None
    positional = [p for p in params if p.kind in (p.POSITIONAL_ONLY, p.POSITIONAL_OR_KEYWORD)]
    names = [p.name if p.default is p.empty else f"{p.name}=None" for p in positional]
    bound = inspect.ismethod(fn)  # a class method: Python counts the class too
    scope = {}
    exec(f"def probe({', '.join(['cls'] * bound + names)}): pass", scope)
    probe = scope["probe"]
    probe.__qualname__ = _local_name(qualname)
    count = len(positional) + 3
    try:
        probe(*range(count + bound))
    except TypeError as e:
        return count, str(e)
    raise AssertionError(qualname)


def _surplus_cases():
    out = []
    for qualname, fn, params, roles in _ENTRIES:
        surplus = _python_surplus_text(qualname, fn)
        if surplus is not None:
            out.append(pytest.param(qualname, fn, *surplus, id=qualname.replace("Orvane.", "")))
    return out


@pytest.mark.parametrize("qualname, fn, count, expected", _surplus_cases())
def test_surplus_positional_values_are_counted_before_their_types(qualname, fn, count, expected):
    # values of no role's type: Python counts them before anything looks at one
    with pytest.raises(TypeError) as info:
        fn(*[object()] * count)
    assert str(info.value) == expected


def _python_twice_text(qualname, fn):
    """What Python says when a function of `fn`'s parameters gets its first argument (after
    self) both by position and by keyword, with the positional values before it: (positional
    count, keyword, text), or None when it takes no such argument."""
    params = list(inspect.signature(fn).parameters.values())
    positional = [p for p in params if p.kind in (p.POSITIONAL_ONLY, p.POSITIONAL_OR_KEYWORD)]
    k = 1 if positional[:1] and positional[0].name in ("self", "cls") else 0
    if len(positional) <= k or positional[k].kind == positional[k].POSITIONAL_ONLY:
        return None
    names = [p.name if p.default is p.empty else f"{p.name}=None" for p in positional]
    if any(p.kind == p.VAR_POSITIONAL for p in params):
        names.append("*args")
    bound = inspect.ismethod(fn)  # a class method: Python counts the class too
    scope = {}
    exec(f"def probe({', '.join(['cls'] * bound + names)}): pass", scope)
    probe = scope["probe"]
    probe.__qualname__ = _local_name(qualname)
    try:
        probe(*range(k + 1 + bound), **{positional[k].name: 0})
    except TypeError as e:
        return k + 1, positional[k].name, str(e)
    raise AssertionError(qualname)


def _twice_cases():
    out = []
    for qualname, fn, params, roles in _ENTRIES:
        twice = _python_twice_text(qualname, fn)
        if twice is not None:
            out.append(pytest.param(fn, *twice, id=qualname.replace("Orvane.", "")))
    return out


@pytest.mark.parametrize("fn, count, name, expected", _twice_cases())
def test_an_argument_given_twice_is_found_before_its_type(fn, count, name, expected):
    # values of no role's type: Python binds the call before anything looks at one
    with pytest.raises(TypeError) as info:
        fn(*[object()] * count, **{name: object()})
    assert str(info.value) == expected


def _wrong_value(role):
    """A value the role refuses for its type (or range, for a count)."""
    head = role.split()[0]
    if head == "flag":
        return np.array([1, 2])  # no single truth value
    if head == "count" and " or " not in role:
        return 0  # alone, a count leaves other types to the entry; 0 is below its range
    return object()


def _wrong_cases():
    out = []
    for qualname, fn, params, roles in _ENTRIES:
        for p, role in (roles or {}).items():
            if role and role.split()[0] in _VALUE_WORDS:
                out.append(pytest.param(qualname, fn, p, role,
                                        id=f"{qualname.replace('Orvane.', '')}({p})"))
    return out


@pytest.mark.parametrize("qualname, fn, param, role", _wrong_cases())
def test_a_wrong_value_is_the_doors_refusal_naming_the_parameter(qualname, fn, param, role):
    with pytest.raises((TypeError, ValueError)) as info:
        _call(fn, qualname, **{param: _wrong_value(role)})
    text = str(info.value)
    assert "incompatible function arguments" not in text
    assert text.startswith((f"Argument '{param}' has incorrect type", f"{param} must ")), text


def test_a_constructor_answers_in_pythons_words_not_the_bindings():
    from Orvane.WOE.Ordered_Bucketer import MonotoneWOEBinner

    cases = [
        (lambda: MonotoneWOEBinner(["a"], "y", n_jobs="2"),
         "MonotoneWOEBinner.__init__() got an unexpected keyword argument 'n_jobs'"),
        (lambda: MonotoneWOEBinner(["a"]),
         "MonotoneWOEBinner.__init__() missing 1 required positional argument: 'target_col'"),
        (lambda: MonotoneWOEBinner(["a"], "y", 5, 0.1, 2, 1e-6, 0.0, None, None, None, 7),
         "MonotoneWOEBinner.__init__() takes from 3 to 11 positional arguments but 12 were given"),
        (lambda: MonotoneWOEBinner(["a"], "y").fit(),
         "MonotoneWOEBinner.fit() missing 1 required positional argument: 'df'"),
        # the value checks still come first
        (lambda: MonotoneWOEBinner(["a"], target_col=1, zz=1),
         "Argument 'target_col' has incorrect type (expected str, got int)"),
    ]
    for call, expected in cases:
        with pytest.raises(TypeError) as info:
            call()
        assert str(info.value) == expected


# Between them the two walks above call every public entry of every native module (the first
# each entry with a required argument, the second each entry without *args): CI's sanitizer
# half calls every entry at least once as long as both walks stay in that half and no entry
# falls outside both. The check reads what this session collected, before `-m` deselected.
WALKS = ("test_a_missing_argument_gets_pythons_own_words",
         "test_surplus_positional_values_are_counted_before_their_types")


def test_every_native_entry_is_called_in_the_sanitizer_half(sanitizer_split):
    walked = set()
    for item, plain in sanitizer_split:
        if item.path.name != "test_entry_calls.py" or item.originalname not in WALKS:
            continue
        assert plain is None, f"{item.nodeid} left the sanitizer half ({plain}): see tests/conftest.py"
        walked.add(item.callspec.params["qualname"])
    assert walked, "the walks were not collected"
    missed = [q for q, *_ in entries() if q not in walked]
    assert not missed, f"{len(missed)} public native entries no walk calls:\n" + "\n".join(missed)
