"""Lists of names at the door (Orvane.Core._door): a bytes value is never names nor one name,
a set or another unordered collection is no list unless the role takes any iterable, and an
empty list is refused unless the role gives it a meaning. Any other ordered collection (a tuple,
an array, a dict's keys or values, a deque, an iterator...) is read once as the list of its
items and checked as that list; a dict or other mapping reads as its keys only where the role
takes any iterable. The entries themselves give the list's result for such a collection."""
import collections
import collections.abc
import re
import types

import numpy as np
import pandas as pd
import pytest
from hypothesis import given, settings, strategies as st

from Orvane.Core._door import apply_role, door
from entries import roles_map, roles_of
from test_role_table import _recipes, assert_same, base_result

_FRAME = pd.DataFrame({"a": [0.0, 1.0], "b": [1.0, 0.0], b"a": [1.0, 1.0]})


def _outcome(role, value, df=_FRAME):
    """What the entry gets for `value`, or (exception type, message)."""
    try:
        return door(["df: frame", "x: " + role], ["df", "x"])(df=df, x=value)[1]["x"]
    except (TypeError, ValueError, KeyError) as e:
        return type(e), e.args[0]


def _type_error(what, value):
    return TypeError, f"Argument 'x' has incorrect type (expected {what}, got {type(value).__name__})"


class _Text(str):
    """A caller's own str subclass, whose str() is not its text."""

    def __str__(self):
        return "not the name"

    __repr__ = __str__


class _Names(collections.abc.Set):
    """A set of our own making: no order the caller chose."""

    def __init__(self, names):
        self._names = frozenset(names)

    def __contains__(self, name):
        return name in self._names

    def __iter__(self):
        return iter(self._names)

    def __len__(self):
        return len(self._names)


@pytest.mark.parametrize("role, value, what", [
    # a bytes value is neither a list nor one name: never read as its small ints
    ("names in df", b"a", "list"), ("names", bytearray(b"ab"), "list"),
    ("names exact in df", b"a", "list"), ("names or name exact in df", b"a", "list"),
    ("names or name in df", b"a", "str"), ("names or name", b"a", "str"),
    # nor is a bytes name in a list, or in place of one column, though the frame holds it
    ("names in df", ["a", b"a"], "str"), ("names", [b"a"], "str"),
    ("names exact repeats empty", [b"a"], "str"), ("name in df", b"a", "str"),
    ("numeric in df", b"a", "str"), ("names or name in df", ("a", bytearray(b"a")), "str"),
])
def test_bytes_are_no_names(role, value, what):
    bad = value if what == "list" or not isinstance(value, (list, tuple)) else value[-1]
    assert _outcome(role, value) == _type_error(what, bad)


def test_a_role_of_any_label_looks_a_bytes_label_up_as_the_frame_does():
    assert _outcome("numeric label in df", b"a") == b"a"
    assert _outcome("numeric label in df", b"z") == (KeyError, "x b'z' is not a column of df")


@pytest.mark.parametrize("value", [{"a", "b"}, frozenset({"a"}), _Names(["a"]),
                                   type("Sub", (set,), {})({"a"})])
@pytest.mark.parametrize("role", ["names in df", "names", "names exact", "names or name in df",
                                  "names repeats empty numeric in df"])
def test_an_unordered_collection_is_no_list(role, value):
    assert _outcome(role, value) == _type_error("list", value)
    # where the entry takes any iterable of names, it passes as it is
    if "exact" not in role and " in df" not in role:
        assert _outcome(role.replace("names", "names iterable", 1), value) is value


# Ordered collections of the names "b", "a", each made afresh (an iterator is spent once read).
_ORDERED = {
    "tuple": lambda: ("b", "a"), "Index": lambda: pd.Index(["b", "a"]),
    "ndarray": lambda: np.array(["b", "a"]), "iterator": lambda: iter(["b", "a"]),
    "reversed": lambda: reversed(["a", "b"]), "keys": lambda: {"b": 1, "a": 2}.keys(),
    "values": lambda: {1: "b", 2: "a"}.values(), "deque": lambda: collections.deque(["b", "a"]),
    "string array": lambda: pd.array(["b", "a"], dtype="string"),
    "Categorical": lambda: pd.Categorical(["b", "a"]),
    "OrderedDict keys": lambda: collections.OrderedDict.fromkeys("ba").keys(),
    "Series": lambda: pd.Series(["b", "a"], index=[5, 3]),
    # names of a str subclass: what list(np.array([...])) gives, or a caller's own subclass
    "numpy.str_ list": lambda: list(np.array(["b", "a"])),
    "str subclass tuple": lambda: (_Text("b"), _Text("a")),
    "object Series of numpy.str_": lambda: pd.Series([np.str_("b"), np.str_("a")], dtype=object),
}


@pytest.mark.parametrize("make", _ORDERED.values(), ids=_ORDERED.keys())
def test_ordered_collections_give_the_list_of_their_items_in_their_order(make):
    assert _outcome("names numeric in df", make()) == ["b", "a"]
    got = _outcome("names", make())
    assert type(got) is list and got == ["b", "a"]
    # each name as the plain str of its text
    assert [type(n) for n in got] == [str, str]


_SUBCLASSES = pytest.mark.parametrize("kind", [np.str_, _Text], ids=["numpy.str_", "subclass"])


def _as(kind, value):
    """`value` with each str in it (alone, items, dict keys) made `kind`."""
    if isinstance(value, str):
        return kind(value)
    if isinstance(value, dict):
        return {_as(kind, k): v for k, v in value.items()}
    if isinstance(value, (list, tuple)):
        return type(value)(_as(kind, v) for v in value)
    return value


def _plain(value):
    """Whether every str in `value` is a plain str."""
    if isinstance(value, str):
        return type(value) is str
    if isinstance(value, dict):
        return all(_plain(k) for k in value)
    return not isinstance(value, (list, tuple)) or all(_plain(v) for v in value)


@_SUBCLASSES
@pytest.mark.parametrize("role, value", [
    ("name in df", "a"), ("numeric in df", "a"), ("names or name in df", "a"),
    ("names in df", ["a", "b"]), ("names exact in df", ["b"]), ("names iterable", ["a"]),
    ("names in df", ("b", "a")), ("text", "a"), ("option 'a'|'b'", "b"), ("path", "a.csv"),
    ("values text", ("a", "b")), ("values", ["a", 1]), ("typed list", ["a"]),
    ("mapping", {"a": 1}), ("typed dict", {"a": 1}), ("text or values", ["a"]),
    ("any (anything)", "a"),
])
def test_a_name_of_a_str_subclass_reaches_the_entry_as_the_plain_str(role, value, kind):
    got = _outcome(role, _as(kind, value))
    listed = role.startswith("names") and not isinstance(value, str)
    assert got == (list(value) if listed else value) and _plain(got)


@_SUBCLASSES
@pytest.mark.parametrize("role, value, refusal", [
    ("names in df", ["a", "zz"], (KeyError, "x 'zz' is not a column of df")),
    ("name in df", "zz", (KeyError, "x 'zz' is not a column of df")),
    ("names or name group in df", "zz", (KeyError, "x 'zz' is not a column of df")),
    ("names in df", ["a", "a"], (ValueError, "x names 'a' more than once")),
    ("option 'a'|'b'", "c", (ValueError, "x must be one of 'a', 'b', got 'c'")),
])
def test_a_refusal_shows_a_subclass_name_as_its_text(role, value, refusal, kind):
    assert _outcome(role, _as(kind, value)) == refusal


@_SUBCLASSES
def test_a_declared_str_type_still_refuses_a_subclass(kind):
    # the modules that declare parameter types take str itself, as their signatures say
    for role in ("name exact in df", "typed str"):
        assert _outcome(role, kind("a")) == _type_error("str", kind("a"))


def test_range_and_items_name_what_their_list_names():
    # no column of the frame: the label rule speaks as it does for the list
    assert _outcome("names in df", range(2)) == _type_error("str", 0)
    assert _outcome("names in df", {"a": 0}.items()) == _type_error("str", ("a", 0))
    assert _outcome("names", range(2)) == [0, 1]
    two_level = pd.DataFrame([[1.0, 2.0]], columns=pd.MultiIndex.from_tuples([("a", 0), ("b", 1)]))
    assert _outcome("names numeric in df", {"a": 0, "b": 1}.items(), two_level) == \
        [("a", 0), ("b", 1)]


class _Mapping(collections.abc.Mapping):
    """A mapping of our own making: iterated, its keys."""

    def __init__(self, d):
        self._d = dict(d)

    def __getitem__(self, k):
        return self._d[k]

    def __iter__(self):
        return iter(self._d)

    def __len__(self):
        return len(self._d)


@pytest.mark.parametrize("value", [
    {"a": 1, "b": 2}, collections.OrderedDict(a=1, b=2), types.MappingProxyType({"a": 1, "b": 2}),
    _Mapping({"a": 1, "b": 2}), collections.Counter(["a", "b"]), pd.DataFrame(columns=["a", "b"]),
])
def test_a_mapping_reads_as_its_keys_only_where_any_iterable_is_taken(value):
    for role in ("names in df", "names", "names or name in df", "names empty numeric in df",
                 "names exact", "names or self.cols"):
        assert _outcome(role, value) == _type_error("list", value), role
    assert _outcome("names iterable", value) == ["a", "b"]
    assert _outcome("names empty iterable numeric in df", value) == ["a", "b"]
    # an empty one is an empty list, refused where no meaning is given
    empty = type(value)() if isinstance(value, dict) else {}
    assert _outcome("names iterable in df", empty) == \
        (ValueError, f"x must name at least one column, got {empty!r}")


def test_an_iterator_is_read_once_and_its_own_errors_pass_unchanged():
    names = iter(["a", "b"])
    assert _outcome("names numeric in df", names) == ["a", "b"]
    assert next(names, None) is None  # the entry gets the list, not the spent iterator

    def failing():
        yield "a"
        raise TypeError("no more names")

    # an error raised while iterating is the caller's own, not a refusal of the type
    assert _outcome("names in df", failing()) == (TypeError, "no more names")
    assert _outcome("names or name in df", failing()) == (TypeError, "no more names")


@pytest.mark.parametrize("role", ["names", "names in df", "names exact numeric in df",
                                  "names or name group in df", "names or self.cols"])
@pytest.mark.parametrize("value", [[], (), pd.Index([], dtype=object), np.array([], dtype=str),
                                   iter([])])
def test_an_empty_list_is_refused_unless_the_entry_gives_it_a_meaning(role, value):
    words = role.split()
    if "exact" in words and not isinstance(value, list):
        return  # the declared list type first
    assert _outcome(role, value) == (ValueError,
                                     f"x must name at least one column, got {value!r}")
    at = 3 if words[1:3] == ["or", "name"] else 2 if "exact" in words else 1
    empty = " ".join(words[:at] + ["empty"] + words[at:])
    assert _outcome(empty, value) == []


def test_a_default_empty_list_is_the_entrys_own():
    probe = door(["df: frame", "x: names in df"], ["df", ("x", [])])
    assert probe(df=_FRAME)[1] == {"df": _FRAME}
    with pytest.raises(ValueError, match=r"^x must name at least one column, got \[\]$"):
        probe(df=_FRAME, x=[])


def test_an_entry_applies_the_same_rule_to_names_it_reads_later():
    frames = [("data", _FRAME)]
    assert apply_role("x: names exact empty in data", [], False, dict(frames)) == []
    for value, expected in [({"a"}, _type_error("list", {"a"})), (("a",), _type_error("list", ("a",))),
                            (["a", b"a"], _type_error("str", b"a")),
                            ([], (ValueError, "x must name at least one column, got []"))]:
        with pytest.raises(expected[0]) as info:
            apply_role("x: names exact in data", value, False, dict(frames))
        assert info.value.args[0] == expected[1]


_text = st.text(max_size=8)


@settings(max_examples=150, deadline=None)
@given(columns=st.lists(_text, min_size=1, max_size=4, unique=True),
       names=st.lists(_text, max_size=4))
def test_any_list_of_text_names_passes_or_is_refused_naming_it(columns, names):
    frame = pd.DataFrame([[0.0] * len(columns)], columns=columns)
    got = _outcome("names in df", names, frame)
    missing = [n for n in names if n not in columns]
    if not names:
        assert got == (ValueError, "x must name at least one column, got []")
    elif missing:
        assert got == (KeyError, f"x {missing[0]!r} is not a column of df")
    elif len(set(names)) < len(names):
        assert got[0] is ValueError and got[1].endswith("more than once")
    else:
        assert got == names
    # any ordered collection of them is that list: the same names passed, the same refusal
    forms = [collections.deque(names), (n for n in names), dict(enumerate(names)).values()]
    if len(set(names)) == len(names):
        forms.append(dict.fromkeys(names).keys())
    for form in forms if names else ():
        assert _outcome("names in df", form, frame) == got, type(form).__name__
    # the same names as numpy.str_ or a subclass of str are the same names: the same result,
    # the same refusal
    for kind in (np.str_, _Text):
        assert _outcome("names in df", [kind(n) for n in names], frame) == got, kind.__name__
        if names:
            one = _outcome("name in df", kind(names[0]), frame)
            assert one == _outcome("name in df", names[0], frame) and _plain(one)
    # the same names as bytes are never names, whatever the frame holds
    encoded = [n.encode() for n in names]
    if encoded:
        assert _outcome("names in df", encoded, frame) == _type_error("str", encoded[0])
    assert _outcome("names or name in df", "".join(names).encode(), frame) == \
        _type_error("str", b"")


# ---- the entries themselves --------------------------------------------------------------

def _named_recipes():
    """Each recipe whose entry declares a list of names that is not "exact", with those
    arguments (drawing entries left out: the door's path is the same)."""
    roles = roles_map()
    out = []
    for recipe in _recipes():
        named = [arg for arg, text in roles.get(recipe.entry, {}).items()
                 if (text or "").split()[:1] == ["names"] and "exact" not in text.split()]
        if named and not recipe.drawing:
            out.append(pytest.param(recipe, named, id=recipe.id or recipe.entry[7:]))
    return out


@pytest.mark.parametrize("recipe, named", _named_recipes())
def test_an_entry_given_dict_keys_or_a_deque_gives_the_lists_result(recipe, named, tmp_path,
                                                                    monkeypatch):
    monkeypatch.chdir(tmp_path)
    made = recipe.make()
    # the arguments the recipe gives a list of distinct names (None and the like stay theirs)
    lists = [a for a in named if isinstance(made.get(a), list) and made[a]
             and len(set(made[a])) == len(made[a])]
    if not lists:
        pytest.skip("the recipe gives no list of names here")
    base = base_result(recipe)
    for arg in lists:
        for form in (lambda v: dict.fromkeys(v).keys(), collections.deque):
            args = recipe.make()
            args[arg] = form(args[arg])
            assert_same(base, recipe.project(recipe.call(args)), f"{arg} as {type(args[arg])}")
        words = roles_of(recipe.entry)[arg].split()
        args = recipe.make()
        args[arg] = collections.deque(args[arg] + args[arg][:1])
        if "repeats" not in words:
            with pytest.raises(ValueError, match=rf"^{arg} names {args[arg][0]!r} more than once$"):
                recipe.call(args)
        if "in" in words:
            args = recipe.make()
            args[arg] = dict.fromkeys(args[arg] + ["nosuch"]).keys()
            with pytest.raises(KeyError, match=rf"^\"?{arg} 'nosuch' is not a column of "):
                recipe.call(args)


def _declared_str(role):
    """Whether a role takes str itself, as a declared type (subclasses refused)."""
    words = (role or "").split()
    return words[:2] == ["typed", "str"] or (
        "exact" in words and words[0] in ("name", "numeric", "target", "group", "variable"))


def _subclass_cases():
    out = []
    for recipe in _recipes():
        if not recipe.drawing:
            out.append(pytest.param(recipe, id=recipe.id or recipe.entry[7:]))
    return out


@pytest.mark.parametrize("recipe", _subclass_cases())
@_SUBCLASSES
def test_an_entry_given_its_names_as_a_str_subclass_gives_the_plain_names_result(
        recipe, kind, tmp_path, monkeypatch):
    # every text argument (a name alone, the names of a list or a tuple, a dict's keys) of a
    # str subclass: the result of the plain text
    monkeypatch.chdir(tmp_path)
    roles = roles_of(recipe.entry) | recipe.roles
    args = recipe.make()
    varied = {a: _as(kind, v) for a, v in args.items()
              if not _declared_str(roles.get(a)) and not _plain(_as(kind, v))}
    if not varied:
        pytest.skip("the recipe gives no text")
    base = base_result(recipe)
    try:
        got = recipe.call(recipe.make() | varied)
    except TypeError as e:
        # a parameter the entry declares str (read past the door) takes str itself: the
        # names inside lists, tuples and dicts are varied alone
        if not re.fullmatch(rf"Argument '\w+' has incorrect type \(expected str, got "
                            rf"{kind.__name__}\)", str(e)):
            raise
        varied = {a: v for a, v in varied.items() if not isinstance(v, str)}
        if not varied:
            return
        got = recipe.call(recipe.make() | varied)
    assert_same(base, recipe.project(got), f"{sorted(varied)}")
