"""Lists of names at the door (Orvane.Core._door): a bytes value is never names nor one name,
a set or another unordered collection is no list unless the role takes any iterable, and an
empty list is refused unless the role gives it a meaning. Ordered sequences stay as they are."""
import collections.abc

import numpy as np
import pandas as pd
import pytest
from hypothesis import given, settings, strategies as st

from Orvane.Core._door import apply_role, door

_FRAME = pd.DataFrame({"a": [0.0, 1.0], "b": [1.0, 0.0], b"a": [1.0, 1.0]})


def _outcome(role, value, df=_FRAME):
    """What the entry gets for `value`, or (exception type, message)."""
    try:
        return door(["df: frame", "x: " + role], ["df", "x"])(df=df, x=value)[1]["x"]
    except (TypeError, ValueError, KeyError) as e:
        return type(e), e.args[0]


def _type_error(what, value):
    return TypeError, f"Argument 'x' has incorrect type (expected {what}, got {type(value).__name__})"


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


@pytest.mark.parametrize("value, got", [
    (("a", "b"), ["a", "b"]), (pd.Index(["b", "a"]), ["b", "a"]), (np.array(["a"]), ["a"]),
    (iter(["b", "a"]), ["b", "a"]),
])
def test_ordered_sequences_stay_lists_in_their_order(value, got):
    assert _outcome("names numeric in df", value) == got


def test_a_dicts_keys_keep_their_dicts_order():
    keys = {"b": 1, "a": 2}.keys()
    assert _outcome("names", keys) is keys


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
    # the same names as bytes are never names, whatever the frame holds
    encoded = [n.encode() for n in names]
    if encoded:
        assert _outcome("names in df", encoded, frame) == _type_error("str", encoded[0])
    assert _outcome("names or name in df", "".join(names).encode(), frame) == \
        _type_error("str", b"")
