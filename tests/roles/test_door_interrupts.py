"""Ctrl-C met inside a caller's own method while the door checks an argument: the call ends
with the KeyboardInterrupt, never with a refusal or a name read as unhashable."""
import pandas as pd
import pytest

from Orvane.Core._door import door

_FRAME = pd.DataFrame({"a": [0.0, 1.0], "b": [1, 0]})


def _interrupt(*_):
    raise KeyboardInterrupt


@pytest.mark.parametrize("role, value", [
    ("flag", type("B", (), {"__bool__": _interrupt})()),
    ("float", type("F", (), {"__float__": _interrupt})()),
    ("float [0,1]", type("F", (), {"__float__": _interrupt})()),
    ("number [0,1]", type("R", (float,), {"__ge__": _interrupt, "__lt__": _interrupt})(0.5)),
    ("number (0,inf)", type("R", (int,), {"__gt__": _interrupt})(3)),
])
def test_ctrl_c_inside_a_callers_method_ends_the_call_as_keyboard_interrupt(role, value):
    # A check that runs the caller's __bool__, __float__ or comparison meets Ctrl-C there when
    # the signal's handler runs inside it: the call ends with it, never with a refusal
    with pytest.raises(KeyboardInterrupt):
        door(["x: " + role], ["x"])(x=value)


class _HashInterrupt:
    def __hash__(self):
        raise KeyboardInterrupt


@pytest.mark.parametrize("role, value", [
    ("name in df", ("a", _HashInterrupt())),
    ("names in df", [("a", _HashInterrupt())]),
    ("names in df", ["a", ("a", _HashInterrupt())]),
    ("names group in df", [("a", _HashInterrupt())]),
])
def test_ctrl_c_inside_a_names_hash_ends_the_call_as_keyboard_interrupt(role, value):
    # A tuple name is hashed to look it up among the frame's labels; Ctrl-C met in an item's
    # __hash__ ends the call, never reads as a name that does not hash
    with pytest.raises(KeyboardInterrupt):
        door(["df: frame", "x: " + role], ["df", "x"])(df=_FRAME, x=value)


class _LookupInterrupt:
    def __getattr__(self, name):
        raise KeyboardInterrupt


class _LookupAbsent:
    def __getattr__(self, name):
        raise AttributeError(name)


def test_ctrl_c_inside_an_attribute_lookup_ends_the_call_as_keyboard_interrupt():
    # Whether a value iterates is asked of the value itself, which may run its own __getattr__:
    # Ctrl-C met there ends the call, never reads as "no such attribute" (one name that is no
    # str), which the same value with an AttributeError there does
    check = door(["df: frame", "x: names or name in df"], ["df", "x"])
    with pytest.raises(KeyboardInterrupt):
        check(df=_FRAME, x=_LookupInterrupt())
    with pytest.raises(TypeError, match=r"^Argument 'x' has incorrect type \(expected str, got "
                       r"_LookupAbsent\)$"):
        check(df=_FRAME, x=_LookupAbsent())
