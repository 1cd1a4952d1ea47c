"""The door's refusals, generated from the declared roles of every public entry.

For every parameter, the bad values its role refuses are fed to the entry one at a time, with
no other argument (a method gets a bare object as its instance): the door checks the given
arguments before the entry binds the rest, so each call ends at the door, before any work.
A column role "in F" is called with F, a two-column frame, and a name F lacks, then with a
frame holding the used label twice. A list of names that is not "exact" must pass the door as a
tuple, an Index or an array; an "exact" one refuses the tuple with the declared-type TypeError.
A value that holds no names (an int, a NaN, an object) is no list, unless the role takes one name
("names or name"), which is then a label; a list naming a column twice is refused unless the
role says the entry gives a repeat a meaning ("repeats"). A bytes value is neither a list nor one
name, and a bytes name in a list or in place of one column name is the wrong type, even where the
frame holds such a label; a set is no list unless the role takes any iterable ("iterable"); an
empty list is refused unless the role gives it a meaning ("empty"), and then passes the door.
Every other ordered collection (a dict's keys, values or items, a deque, a range, an array, a
generator) gets the outcome of the list of its items, at every list of names that is not
"exact"; a dict is refused unless the role takes any iterable.
"""
import collections
import datetime
import importlib
import inspect

import numpy as np
import pandas as pd
import pytest

from Orvane.Core import _door
from entries import entries

_VALUE_KINDS = ("number", "int", "float", "count", "flag", "option", "text", "path", "seed",
                "callable", "model", "object", "mapping", "values", "typed")
_DATA_IN = ("numeric", "target", "group", "variable")
_MISSING = "__no_such_column__"

# What each value kind names in its TypeError ("expected ...").
_EXPECTED = {"number": "number", "int": "int", "float": "float", "count": "int",
             "flag": "truth value", "text": "str",
             "path": "str or os.PathLike", "seed": "int, RandomState or Generator",
             "callable": "callable", "model": "model", "mapping": "dict", "values": "list"}

# Entries whose door a call with one argument cannot reach, with the reason.
_UNREACHABLE = {}


class _NoType:
    """A value of no kind's type: no number, text, sequence, mapping or callable; no truth
    value either (so a flag refuses it too)."""

    def __bool__(self):
        raise TypeError("no truth value")

    def __repr__(self):
        return "<no type>"


def _members(text):
    """The members of a value role, split at " or " outside quotes."""
    parts, cur, quote = [], "", None
    i = 0
    while i < len(text):
        c = text[i]
        if quote:
            cur += c
            if c == "\\":
                cur += text[i + 1]
                i += 1
            elif c == quote:
                quote = None
        elif c in "'\"":
            quote = c
            cur += c
        elif text.startswith(" or ", i):
            parts.append(cur.strip())
            cur = ""
            i += 3
        else:
            cur += c
        i += 1
    parts.append(cur.strip())
    return parts


def _interval(word):
    lo, hi = word[1:-1].split(",")
    return word[0] == "[", float(lo), float(hi), word[-1] == "]"


def _outside(word):
    """Numbers just outside an interval, with the interval as messages show it."""
    lo_closed, lo, hi, hi_closed = _interval(word)
    shown = f"{word[0]}{word[1:-1].split(',')[0]}, {word[1:-1].split(',')[1]}{word[-1]}"
    out = []
    if np.isfinite(lo):
        out.append(lo - 1 if lo_closed else lo)
    if np.isfinite(hi):
        out.append(hi + 1 if hi_closed else hi)
    return [int(x) if float(x).is_integer() else x for x in out], shown


def _literals(word):
    """The option's literals as Python objects (the test reads them with Python's parser)."""
    import ast
    parts, cur, quote = [], "", None
    i = 0
    while i < len(word):
        c = word[i]
        if quote:
            cur += c
            if c == "\\":
                cur += word[i + 1]
                i += 1
            elif c == quote:
                quote = None
        elif c in "'\"":
            quote, cur = c, cur + c
        elif c == "|":
            parts.append(cur)
            cur = ""
        else:
            cur += c
        i += 1
    parts.append(cur)
    return [float(p) if p in ("inf", "-inf") else ast.literal_eval(p) for p in parts]


def _category(v):
    if isinstance(v, (bool, np.bool_)):
        return "bool"
    if isinstance(v, str):
        return "str"
    if isinstance(v, (int, float, np.number)):
        return "number"
    if isinstance(v, (list, tuple, np.ndarray)):
        return "sequence"
    return "other"


def _member_types(member):
    """The value categories a member takes, so a union's bad value is left out when another
    member would take its category."""
    w = member.split()
    kind = w[0]
    if kind == "option":
        return {_category(v) for v in _literals(w[1])}
    return {"number": {"number", "bool"}, "int": {"number", "bool"},
            "float": {"number", "bool"}, "count": {"number", "bool"}, "seed": {"number"},
            "text": {"str"}, "path": {"str"}, "values": {"sequence"},
            "flag": {"number", "bool", "str", "sequence", "other"},
            "typed": {"sequence" if w[-1] in ("list", "tuple") else w[-1]}}.get(kind, set())


def _expected(member):
    w = member.split()
    if w[0] == "option":
        names = []
        for v in _literals(w[1]):
            n = {bool: "bool", str: "str", int: "int", float: "float"}.get(type(v), "None")
            if n not in names:
                names.append(n)
        return " or ".join(names)
    if w[0] == "object":
        attrs = w[1].split("|")
        return "object with " + (", ".join(attrs[:-1]) + " or " + attrs[-1]
                                 if len(attrs) > 1 else attrs[0])
    if w[0] == "typed":
        return w[1]
    return _EXPECTED[w[0]]


def _type_error(param, what, value):
    return TypeError, (f"Argument '{param}' has incorrect type (expected {what}, "
                       f"got {type(value).__name__})")


def _member_bad(param, member, alone):
    """(value, exception type, message) the member refuses for its own reason: a value of its
    type outside its range or set, or (alone) a value of another type."""
    w = member.split()
    kind, out = w[0], []
    type_bad = {"number": ["text", datetime.date(2024, 1, 1), [1]],
                "int": ["text", datetime.date(2024, 1, 1), [1]],
                "float": ["text", datetime.date(2024, 1, 1), [1]],
                "flag": [pd.Series([1, 2]), np.array([1, 2])],
                "text": [1, ["a"]], "path": [1, ["a"]], "seed": ["text", 1.5],
                "callable": [1, "text"], "model": [1, "text", pd.DataFrame({"a": [1]})],
                "object": [1, "text"], "mapping": [["a"], "text"], "values": ["text", 1],
                "typed": [{"list": ("a",), "tuple": ["a"], "dict": [("a", 1)],
                           "str": 1}.get(w[-1], 1)]}
    if alone:
        for v in type_bad.get(kind, []):
            out.append((v, *_type_error(param, _expected(member), v)))
    if kind in ("number", "int", "float") and len(w) > 1:
        values, shown = _outside(w[1])
        out += [(v, ValueError, f"{param} must be in {shown}, got {v!r}") for v in values]
    elif kind == "count":
        out.append((0, ValueError, f"{param} must be a bin count of at least 1, got 0"))
        if "max" in w:
            out.append((100001, ValueError,
                        f"{param} must be a bin count of at most 100000, got 100001"))
    elif kind == "seed":
        out.append((-1, ValueError, f"{param} must be in [0, 4294967295], got -1"))
    elif kind == "option":
        lits = _literals(w[1])
        shown = ", ".join(repr(v) for v in lits)
        cats = {_category(v) for v in lits}
        for bad in ("<not an option>", -987654321):
            if alone or _category(bad) in cats:
                out.append((bad, ValueError, f"{param} must be one of {shown}, got {bad!r}"))
    elif kind == "values" and len(w) > 1:
        if w[1] == "number":
            out.append((["text"], ValueError,
                        f"{param} must hold numbers"
                        + (f" in {_outside(w[2])[1]}" if len(w) > 2 else "") + ", got 'text'"))
            if len(w) > 2:
                values, shown = _outside(w[2])
                out += [([v], ValueError, f"{param} must hold numbers in {shown}, got {v!r}")
                        for v in values]
        else:
            out.append(([1], ValueError, f"{param} must hold str, got 1"))
    return out


def _bad_values(param, text):
    """Every (value, exception type, message) the value role `text` refuses."""
    members = _members(text)
    if len(members) == 1:
        return _member_bad(param, members[0], alone=True)
    out = []
    for i, m in enumerate(members):
        others = set().union(*(_member_types(o) for j, o in enumerate(members) if j != i))
        out += [b for b in _member_bad(param, m, alone=False)
                if _category(b[0]) not in others]
    names = []
    for m in members:
        if _expected(m) not in names:
            names.append(_expected(m))
    if not any(m.split()[0] == "flag" for m in members):
        v = _NoType()
        out.append((v, *_type_error(param, " or ".join(names), v)))
    return out


def _call(fn, kwargs):
    """Calls an entry with these arguments alone; an instance method gets a bare instance."""
    params = list(inspect.signature(fn).parameters)
    if params and params[0] == "self":
        return fn(object(), **kwargs)
    return fn(**kwargs)


def _frame_args(words):
    return words[words.index("in") + 1].split(",") if "in" in words else []


def _cases():
    out = []
    for qualname, fn, params, roles in entries():
        module = qualname.split(".")[2] if qualname.startswith("Orvane.") else "SheetForge"
        for param, text in sorted((roles or {}).items()):
            if text is None or qualname in _UNREACHABLE:
                continue
            words = text.split()
            kind = words[0]
            check = None
            if kind in _VALUE_KINDS:
                check = "value"
            elif kind == "name" or (kind in _DATA_IN and "in" in words) or \
                    (kind == "names" and "in" in words):
                check = "column"
            if kind == "names":
                out.append(pytest.param(fn, param, text, "names",
                                        id=f"{module}-{qualname}({param})-names"))
            if check:
                out.append(pytest.param(fn, param, text, check,
                                        id=f"{module}-{qualname}({param})-{check}"))
    return out


def _small_frame(columns=("a", "b")):
    return pd.DataFrame([[0.0, 1.0], [1.0, 0.0]], columns=list(columns))


@pytest.mark.parametrize("fn, param, text, check", _cases())
def test_the_door_refuses_each_role_s_bad_values(fn, param, text, check):
    words = text.split()
    if check == "value":
        bad = _bad_values(param, text)
        assert bad, f"no bad value for {text!r}"
        for value, exc, message in bad:
            with pytest.raises(exc) as info:
                _call(fn, {param: value})
            assert str(info.value.args[0]) == message, f"{param}={value!r} ({text})"
    elif check == "column":
        listed = words[0] == "names"
        if "exact" in words and not listed:  # the declared str type comes first
            with pytest.raises(TypeError) as info:
                _call(fn, {param: 1})
            assert info.value.args[0] == _type_error(param, "str", 1)[1]
        default = inspect.signature(fn).parameters[param].default
        for frame_arg in _frame_args(words):
            value = [_MISSING] if listed else _MISSING
            with pytest.raises(KeyError) as info:
                _call(fn, {frame_arg: _small_frame(), param: value})
            assert info.value.args[0] == f"{param} {_MISSING!r} is not a column of {frame_arg}"
            value = ["a"] if listed else "a"
            with pytest.raises(ValueError) as info:
                _call(fn, {frame_arg: _small_frame(("a", "a")), param: value})
            assert info.value.args[0] == f"{frame_arg} has more than one column labelled 'a'"
            # a label that is no str and that the frame lacks is the wrong type before it is a
            # missing column (a role of any label: the missing column), each name of a list
            # as one name; a list beside a frame is no label at all. None, where the default
            # is not None, is a label like any other.
            bad = [7, ["a"]] + ([None] if default is not None and "None" not in words else [])
            for label in bad:
                value = ["a", label] if listed else label
                exc, message = ((KeyError, f"{param} {label!r} is not a column of {frame_arg}")
                                if "label" in words
                                else _type_error(param, "str", label))
                with pytest.raises(exc) as info:
                    _call(fn, {frame_arg: _small_frame(), param: value})
                assert info.value.args[0] == message, f"{param}={value!r}"
            if "label" not in words:  # bytes name no column, held by the frame or not
                value = ["a", b"a"] if listed else b"a"
                with pytest.raises(TypeError) as info:
                    _call(fn, {frame_arg: _small_frame(("a", b"a")), param: value})
                assert info.value.args[0] == _type_error(param, "str", b"a")[1], f"{param}"
    else:  # a list of names
        exact = "exact" in words
        _refuses_scalars_and_repeats(fn, param, words)
        _refuses_bytes_sets_and_empty_lists(fn, param, words)
        if inspect.signature(fn).parameters[param].default is not None and "None" not in words \
                and not any(w.startswith("self.") for w in words):
            with pytest.raises(TypeError) as info:  # None is no list
                _call(fn, {param: None})
            assert info.value.args[0] == _type_error(param, "list", None)[1]
        for value in (("a", "b"), pd.Index(["a", "b"]), np.array(["a", "b"])):
            refusal = f"Argument '{param}' has incorrect type (expected list, got "
            try:
                _call(fn, {param: value})
            except TypeError as e:
                if not exact:
                    assert not str(e).startswith(refusal), f"{param}={value!r}: {e}"
                    continue
                assert str(e) == refusal + type(value).__name__ + ")"
            except Exception:  # the entry's own failure, past the door
                assert not exact, f"{param}={value!r} passed an exact list's door"
            else:
                assert not exact, f"{param}={value!r} passed an exact list's door"


def _refuses_scalars_and_repeats(fn, param, words):
    frames = _frame_args(words)
    one_name = words[1:3] == ["or", "name"]
    for scalar in (7, float("nan"), _NoType()):
        if one_name and not frames:
            continue  # one name of any label, with no frame to check it against
        given = {frames[0]: _small_frame(), param: scalar} if one_name else {param: scalar}
        with pytest.raises(TypeError) as info:
            _call(fn, given)
        # (one name in place of the list is a label; a declared list type is named as such)
        label = one_name and "exact" not in words
        expected = _type_error(param, "str" if label else "list", scalar)[1]
        assert info.value.args[0] == expected, f"{param}={scalar!r}"
    twice = ["a", "b", "a"]
    if "repeats" not in words:
        with pytest.raises(ValueError) as info:
            _call(fn, {param: twice})
        assert info.value.args[0] == f"{param} names 'a' more than once"
        return
    try:  # the entry gives a repeated name a meaning: it passes the door
        _call(fn, {param: twice})
    except Exception as e:  # noqa: BLE001 (the entry's own failure, past the door)
        assert "more than once" not in str(e), f"{param}: {e}"


def _passes_the_door(fn, given, refusal):
    """Calls the entry: whatever it then says of the call, it is not the door's `refusal`."""
    try:
        _call(fn, given)
    except Exception as e:  # noqa: BLE001 (the entry's own failure, past the door)
        assert refusal not in str(e), f"{given}: {e}"


def _refuses_bytes_sets_and_empty_lists(fn, param, words):
    frames = _frame_args(words)
    # (a frame holding a bytes label changes nothing: bytes are never a name)
    held = {frames[0]: _small_frame(("a", b"a"))} if frames else {}
    one_name = words[1:3] == ["or", "name"] and "exact" not in words
    for value in (b"a", bytearray(b"a"), ["a", b"a"]):
        with pytest.raises(TypeError) as info:
            _call(fn, {**held, param: value})
        got = value[1] if isinstance(value, list) else value
        expected = _type_error(param, "str" if one_name or got is not value else "list", got)
        assert info.value.args[0] == expected[1], f"{param}={value!r}"
    for value in ({"a", "b"}, frozenset({"a"})):
        refusal = _type_error(param, "list", value)[1]
        if "iterable" in words:  # documented as any iterable of names
            _passes_the_door(fn, {param: value}, refusal)
            continue
        with pytest.raises(TypeError) as info:
            _call(fn, {param: value})
        assert info.value.args[0] == refusal, f"{param}={value!r}"
    for value in ([],) + (() if "exact" in words else ((), pd.Index([], dtype=object))):
        refusal = f"{param} must name at least one column, got {value!r}"
        if "empty" in words:  # the entry gives an empty list a meaning
            _passes_the_door(fn, {param: value}, "must name at least one column")
            continue
        with pytest.raises(ValueError) as info:
            _call(fn, {param: value})
        assert info.value.args[0] == refusal


# ---- every ordered collection of names, read as the list of its items ------------------------

# Contents a list of names may hold: good names, a missing one, a repeat, a bytes name, none at
# all, an item that is no name; and the collections that keep an order, each made afresh from
# the contents (None where the form cannot hold them: a dict's keys hold no repeat).
_CONTENTS = (["a", "b"], ["a", "zz"], ["a", "b", "a"], ["a", b"a"], [], ["a", 7])
_FORMS = {
    "keys": lambda c: dict.fromkeys(c).keys() if len(set(c)) == len(c) else None,
    "values": lambda c: dict(enumerate(c)).values(),
    "items": lambda c: dict.fromkeys(c, 0).items() if len(set(c)) == len(c) else None,
    "dict": lambda c: dict.fromkeys(c) if len(set(c)) == len(c) else None,
    "deque": collections.deque,
    "range": lambda c: range(len(c)),
    "ndarray": lambda c: np.array(c, dtype=object),
    "pandas array": lambda c: pd.array(c, dtype="string" if all(isinstance(v, str) for v in c)
                                       else object),
    "generator": lambda c: (v for v in c),
}


def _owner(qualname):
    """(module or class, entry name) by which the door of `qualname` is kept."""
    parts = qualname.split(".")
    mod = importlib.import_module(".".join(parts[:3]))
    return (getattr(mod, parts[3]), parts[4]) if len(parts) == 5 else (mod, parts[3])


def _probe(owner, entry, given, param):
    """What the entry would get for `param` from this partial call, or (type, message)."""
    try:
        return "passes", _door.check(owner, entry, **given)[1][param]
    except (TypeError, ValueError, KeyError) as e:
        return type(e), str(e.args[0])


@pytest.mark.parametrize("qualname, param, text", [
    pytest.param(q, p, t, id=f"{q.split('.', 2)[2]}({p})")
    for q, _, _, roles in entries() for p, t in sorted((roles or {}).items())
    if t and t.split()[0] == "names"])
def test_an_ordered_collection_of_names_is_read_as_its_list(qualname, param, text):
    words = text.split()
    owner, entry = _owner(qualname)
    frames = {f: _small_frame() for f in _frame_args(words)}
    for content in _CONTENTS:
        for form, make in _FORMS.items():
            if make(content) is None:
                continue
            x, ref = make(content), make(content)
            ref = ref.tolist() if hasattr(ref, "tolist") else list(ref)
            got = _probe(owner, entry, {**frames, param: x}, param)
            if "exact" in words:  # the declared list type, whatever the collection holds
                assert got == _type_error(param, "list", x), f"{form} {content}"
                continue
            if form == "dict" and "iterable" not in words:  # keys only where documented
                assert got == _type_error(param, "list", x), f"{form} {content}"
                continue
            want = _probe(owner, entry, {**frames, param: ref}, param)
            if want[0] != "passes":  # the list's refusal, in the same words
                want = want[0], want[1].replace(repr(ref), repr(x))
            assert got == want, f"{form} {content}"
            if got[0] == "passes":
                assert type(got[1]) is list
            elif content == ["a", "b"] and form in ("keys", "deque", "ndarray"):
                raise AssertionError(f"{form} of valid names refused: {got}")
