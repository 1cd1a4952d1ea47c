"""The rule of each role kind on its own, through a door with declared roles (Orvane.Core._door):
interval edges, unions, option literals, the order of the checks, and column names against
their frames."""
import ast
import datetime
import fractions
import decimal
import pathlib
import types

import numpy as np
import pandas as pd
import pytest
from hypothesis import given, settings, strategies as st

from Orvane.Core._door import apply_role, door, literal

_OK = "ok"


def _run(role, value, default=None, params=None):
    """What a one-parameter door does with `value`: _OK, or (exception type, message)."""
    params = params or [("x", default) if default is not None else "x"]
    try:
        door(["x: " + role], params)(x=value)
    except (TypeError, ValueError, KeyError) as e:
        return type(e), e.args[0]
    return _OK


def _type_error(what, value):
    return TypeError, (f"Argument 'x' has incorrect type (expected {what}, "
                       f"got {type(value).__name__})")


@pytest.mark.parametrize("role, value, shown", [
    ("number [0,1]", 0, None), ("number [0,1]", 1, None), ("number [0,1]", -0.0, None),
    ("number [0,1]", True, None), ("number [0,1]", np.float32(0.5), None),
    ("number [0,1]", fractions.Fraction(1, 3), None),
    ("number [0,1]", 1.0000000001, "[0, 1]"), ("number [0,1]", -1e-300, "[0, 1]"),
    ("number [0,1]", float("nan"), "[0, 1]"),
    ("number (0,1]", 0, "(0, 1]"), ("number (0,1]", 5e-324, None),
    ("number [0,1)", 1, "[0, 1)"), ("number [0,1)", np.nextafter(1, 0), None),
    ("number [0,inf)", float("inf"), "[0, inf)"), ("number [0,inf)", 10 ** 400, None),
    ("number [0,inf]", float("inf"), None), ("number (-inf,0]", float("-inf"), "(-inf, 0]"),
    ("number [-inf,inf]", float("-inf"), None), ("number [-inf,inf]", float("nan"), "[-inf, inf]"),
    # a bound compares exactly with a large int, never through a rounded double
    ("number [0,4294967295]", 4294967296, "[0, 4294967295]"),
    ("number [1e-9,0.5]", 1e-10, "[1e-9, 0.5]"),
])
def test_number_interval_edges(role, value, shown):
    expected = _OK if shown is None else (ValueError, f"x must be in {shown}, got {value!r}")
    assert _run(role, value) == expected


@pytest.mark.parametrize("value", ["0.5", datetime.date(2024, 1, 1), [0.5], decimal.Decimal(1),
                                   1j, np.array([0.5]), pd.Series([0.5])])
def test_a_number_refuses_what_is_not_a_real_number(value):
    assert _run("number [0,1]", value) == _type_error("number", value)


@pytest.mark.parametrize("role, value, expected", [
    ("number [0,1] or option 'auto'", "auto", _OK),
    ("number [0,1] or option 'auto'", 0.5, _OK),
    ("number [0,1] or option 'auto'", 2, (ValueError, "x must be in [0, 1], got 2")),
    ("number [0,1] or option 'auto'", "x", (ValueError, "x must be one of 'auto', got 'x'")),
    ("number [0,1] or option 'auto'", [1], _type_error("number or str", [1])),
    ("callable or text", len, _OK),
    ("callable or text", "name", _OK),
    ("callable or text", 1, _type_error("callable or str", 1)),
    ("count or values number", 3, _OK),
    ("count or values number", [0.5, 1.5], _OK),
    ("count or values number", np.array([1, 2]), _OK),
    ("count or values number", 0,
     (ValueError, "x must be a bin count of at least 1, got 0")),
    ("count or values number", ["a"], (ValueError, "x must hold numbers, got 'a'")),
    # in a union a count is an int: a float is no count there
    ("count or values number", 2.5, _type_error("int or list", 2.5)),
    # the first member of the value's type words the refusal
    ("number [0,1] or number [5,9]", 3, (ValueError, "x must be in [0, 1], got 3")),
    ("number [0,1] or number [5,9]", 6, _OK),
    ("option 1|2 or text", [1], _type_error("int or str", [1])),
    ("option 1|2 or text", 3, (ValueError, "x must be one of 1, 2, got 3")),
])
def test_unions(role, value, expected):
    assert _run(role, value) == expected


@pytest.mark.parametrize("role, value, expected", [
    # a bool is never taken for 1 or 0, nor a number for True
    ("option 1|2", True, (ValueError, "x must be one of 1, 2, got True")),
    ("option True|False", 1, (ValueError, "x must be one of True, False, got 1")),
    ("option 0|1", np.int64(1), _OK),
    ("option 1", 1.0, _OK),
    ("option 'a'|'b'", np.str_("a"), _OK),
    ("option 'a'|'b'", b"a", (ValueError, "x must be one of 'a', 'b', got b'a'")),
    ("option 'a'|'b'", ["a"], (ValueError, "x must be one of 'a', 'b', got ['a']")),
    ("option 'a b'|\"c|d\"|'e\\'f'", "c|d", _OK),
    ("option 'a b'|\"c|d\"|'e\\'f'", "e'f", _OK),
    ("option 'a b'|\"c|d\"|'e\\'f'", "a b", _OK),
    ("option 'a'|\"b\"|1|-2.5|True|None", "z",
     (ValueError, "x must be one of 'a', 'b', 1, -2.5, True, None, got 'z'")),
    ("option '正'|'负'", "正", _OK),
    # an array compared with a literal gives no single truth value: refused, not raised
    ("option 1|2", np.array([1, 2]), (ValueError, "x must be one of 1, 2, got array([1, 2])")),
])
def test_option_literals(role, value, expected):
    assert _run(role, value) == expected


class _Model:
    def predict(self, X):
        return X


class _Sheet:
    write = None


@pytest.mark.parametrize("role, good, bad, what", [
    ("flag", [0, "", [], np.bool_(True)],
     [pd.Series([1, 2]), np.array([1, 2])], "truth value"),
    ("text", ["", type("S", (str,), {})("s")], [1, ["a"], b"a"], "str"),
    ("path", ["a.csv", pathlib.Path("a.csv")], [1, ["a"], b"a.csv"], "str or os.PathLike"),
    ("seed", [0, 4294967295, np.int64(7), np.random.RandomState(0), np.random.default_rng(0)],
     ["1", 1.0, True], "int, RandomState or Generator"),
    ("callable", [len, _Model, lambda: 1], [1, "len"], "callable"),
    ("model", [_Model()], [1, "m", pd.DataFrame({"fit": [1]}), pd.Series([1])], "model"),
    ("object write|add_worksheet", [_Sheet()], [1, "ws"], "object with write or add_worksheet"),
    ("object a|b|c", [types.SimpleNamespace(c=1)], [1], "object with a, b or c"),
    ("mapping", [{}, types.MappingProxyType({"a": 1})], [[("a", 1)], "a", {"a"}], "dict"),
    ("values", [[], (1,), range(3), np.arange(3), pd.Index([1]), pd.Series([1]),
                pd.array([1, None], dtype="Int64")],
     ["abc", 1, {"a": 1}, {1}, pd.DataFrame({"a": [1]}), np.zeros((2, 2))], "list"),
    ("typed list", [[]], [("a",), type("L", (list,), {})(), pd.Index(["a"])], "list"),
    ("typed dict", [{}], [types.MappingProxyType({}), [("a", 1)]], "dict"),
    ("typed tuple", [()], [["a"]], "tuple"),
    ("typed str", ["a"], [type("S", (str,), {})("s"), 1], "str"),
])
def test_value_kinds(role, good, bad, what):
    for value in good:
        assert _run(role, value) == _OK, f"{role} refused {value!r}"
    for value in bad:
        assert _run(role, value) == _type_error(what, value), f"{role} took {value!r}"


@pytest.mark.parametrize("role, value, message", [
    ("seed", -1, "x must be in [0, 4294967295], got -1"),
    ("seed", 4294967296, "x must be in [0, 4294967295], got 4294967296"),
    ("count", 0, "x must be a bin count of at least 1, got 0"),
    ("count", False, "x must be a bin count of at least 1, got False"),
    ("count max", 100001, "x must be a bin count of at most 100000, got 100001"),
    ("values number [0,1]", np.array([0, 0.5, 2.0]), "x must hold numbers in [0, 1], got 2.0"),
    ("values number [0,1]", [0, float("nan")], "x must hold numbers in [0, 1], got nan"),
    ("values number [0,1]", pd.Series([0.5, -1]), "x must hold numbers in [0, 1], got -1.0"),
    ("values number (0,inf)", range(0, 3), "x must hold numbers in (0, inf), got 0"),
    ("values number", ["1", 2], "x must hold numbers, got '1'"),
    ("values number", np.array(["2024-01-01"], dtype="datetime64[D]"),
     "x must hold numbers, got datetime.date(2024, 1, 1)"),
    ("values text", ["a", 1], "x must hold str, got 1"),
])
def test_range_and_item_refusals(role, value, message):
    assert _run(role, value) == (ValueError, message)


def test_count_alone_leaves_floats_and_lists_to_the_entry():
    for value in (2.5, [0, 1, 2], "10"):
        assert _run("count", value) == _OK


@pytest.mark.parametrize("role, refusal", [
    ("number [0,1]", _type_error("number", None)),
    ("int [0,9]", _type_error("int", None)),
    ("float", _type_error("float", None)),
    ("text", _type_error("str", None)),
    ("path", _type_error("str or os.PathLike", None)),
    ("callable", _type_error("callable", None)),
    ("model", _type_error("model", None)),
    ("object write", _type_error("object with write", None)),
    ("mapping", _type_error("dict", None)),
    ("values", _type_error("list", None)),
    ("count", _type_error("int", None)),
    ("number or text", _type_error("number or str", None)),
    # an option refuses whatever is none of its literals in its own words
    ("option 'a'", (ValueError, "x must be one of 'a', got None")),
])
def test_none_passes_a_value_kind_only_where_the_default_is_none(role, refusal):
    assert _run(role, None) == refusal                      # required
    assert _run(role, None, params=[("x", 0.5)]) == refusal  # another default
    assert _run(role, None, params=[("x", None)]) == _OK


@pytest.mark.parametrize("role", ["flag", "seed", "number [0,1] or option None",
                                  "option 'a'|None", "text or option None"])
def test_none_passes_where_the_role_gives_it_a_meaning(role):
    assert _run(role, None) == _OK
    assert _run(role, None, params=[("x", 1)]) == _OK


def test_typed_takes_none_only_where_the_default_is_none():
    assert _run("typed list", None) == _type_error("list", None)
    assert _run("typed list", None, params=[("x", [])]) == _type_error("list", None)
    assert _run("typed list", None, params=[("x", None)]) == _OK


def test_messages_cut_a_long_repr():
    kind, message = _run("number [0,1]", 10 ** 500)
    assert kind is ValueError
    assert message == "x must be in [0, 1], got " + repr(10 ** 500)[:200] + "..."


# ---- the order of the checks ---------------------------------------------------------------

_FRAME = pd.DataFrame({"a": [0.0, 1.0], "b": [1, 0]})


def test_value_checks_run_in_parameter_order_before_a_missing_argument():
    probe = door(["a: number [0,1]", "b: text", "c: count"], ["a", "b", "c", "required"])
    with pytest.raises(ValueError, match=r"^a must be in \[0, 1\], got 5$"):
        probe(b=1, a=5)  # keyword order does not matter
    with pytest.raises(TypeError, match=r"^Argument 'b' has incorrect type"):
        probe(1, 2)  # positional, with 'required' missing
    # a default is not the caller's value: it is not checked
    probe2 = door(["a: number [0,1]"], [("a", 7)])
    assert probe2() == ((), {})


def test_column_checks_come_after_value_checks_and_before_the_data_roles():
    probe = door(["df: frame", "col: numeric in df", "n: count"], ["df", "col", "n", "other"])
    with pytest.raises(ValueError, match="bin count"):
        probe(df=_FRAME, col="zz", n=0)
    with pytest.raises(KeyError) as info:
        probe(df=_FRAME, col="zz")  # 'n' and 'other' missing
    assert info.value.args[0] == "col 'zz' is not a column of df"


def test_surplus_positional_values_and_a_value_given_twice_come_before_any_value_check():
    # Python binds the call first: too many positional values, or one argument given both by
    # position and by keyword, is its TypeError before any value is looked at (keywords read
    # in the caller's order). A keyword no parameter names is still refused after the values.
    probe = door(["a: text"], ["a", ("b", None)])
    cases = [
        (lambda: probe(1, 2, 3), "probe() takes from 1 to 2 positional arguments but 3 were given"),
        (lambda: probe(1, a="x"), "probe() got multiple values for argument 'a'"),
        (lambda: probe(1, 2, b=3), "probe() got multiple values for argument 'b'"),
        (lambda: probe(1, 2, 3, a=4), "probe() got multiple values for argument 'a'"),
        (lambda: probe(1, z=2, a=3), "probe() got an unexpected keyword argument 'z'"),
        (lambda: probe(1, z=2), "Argument 'a' has incorrect type (expected str, got int)"),
    ]
    for call, expected in cases:
        with pytest.raises(TypeError) as info:
            call()
        assert str(info.value) == expected


# ---- calls the parameters cannot take: Python's own words -----------------------------------

def probe(a, b, c=1):  # the Python function the door must answer like
    pass


def _python_error(call):
    try:
        call(probe)
    except TypeError as e:
        return str(e)
    return None


@pytest.mark.parametrize("call", [
    lambda f: f(), lambda f: f(1), lambda f: f(b=1), lambda f: f(c=1),
    lambda f: f(1, 2, 3, 4), lambda f: f(1, 2, 3, 4, 5), lambda f: f(1, a=2),
    lambda f: f(1, 2, z=3), lambda f: f(1, 2, 3, 4, z=1), lambda f: f(1, 2, 3, 4, a=1),
    lambda f: f(1, a=1, z=2), lambda f: f(z=1, a=1, b=2), lambda f: f(1, 2),
])
def test_a_call_the_parameters_cannot_take_gets_pythons_words(call):
    door_probe = door([], ["a", "b", ("c", 1)])
    expected = _python_error(call)
    if expected is None:
        call(door_probe)
        return
    with pytest.raises(TypeError) as info:
        call(door_probe)
    assert str(info.value) == expected


@settings(max_examples=200, deadline=None)
@given(n_pos=st.integers(0, 5),
       keys=st.lists(st.sampled_from(["a", "b", "c", "d", "z"]), unique=True, max_size=4),
       defaults=st.integers(0, 4))
def test_any_call_is_bound_as_python_binds_it(n_pos, keys, defaults):
    names = ["a", "b", "c", "d"]
    params = [n if i < 4 - defaults else (n, 0) for i, n in enumerate(names)]

    def probe(a, b, c, d):
        pass

    probe.__defaults__ = (0,) * defaults or None
    probe.__qualname__ = "probe"  # what the messages show
    args, kwargs = tuple(range(n_pos)), {k: 9 for k in keys}
    try:
        probe(*args, **kwargs)
        expected = None
    except TypeError as e:
        expected = str(e)
    door_probe = door([], params)
    if expected is None:
        door_probe(*args, **kwargs)
    else:
        with pytest.raises(TypeError) as info:
            door_probe(*args, **kwargs)
        assert str(info.value) == expected


def test_checks_of_the_given_values_still_come_before_the_binding_error():
    with pytest.raises(ValueError, match="x must be in"):
        door(["x: number [0,1]"], ["x", "y"])(x=5)
    with pytest.raises(TypeError) as info:
        door(["x: number [0,1]"], ["x", "y"])(x=0.5)
    assert str(info.value) == "probe() missing 1 required positional argument: 'y'"


# ---- a role the entry applies itself ------------------------------------------------------

def test_a_late_role_is_left_to_the_entry_and_shown_without_the_word():
    late = door(["x: number [0,1] late", "df: frame", "c: name in df late"], ["x", "df", "c"])
    assert late(x="text", df=_FRAME, c=1) == ((), {"x": "text", "df": _FRAME, "c": 1})


_IN_DF = {"df": _FRAME}


@pytest.mark.parametrize("role, value, default_none, expected, frames", [
    ("x: float [0,1]", decimal.Decimal("0.5"), False, 0.5, None),
    ("x: float [0,1]", 2, False, (ValueError, "x must be in [0, 1], got 2"), None),
    ("x: int", "2", False, _type_error("int", "2"), None),
    ("x: model", None, False, _type_error("model", None), None),
    ("x: model", None, True, None, None),
    ("x: count", 0, False, (ValueError, "x must be a bin count of at least 1, got 0"), None),
    # column roles, against the frames the entry reads them in
    ("x: name in df", "a", False, "a", _IN_DF),
    ("x: name in df", "zz", False, (KeyError, "x 'zz' is not a column of df"), _IN_DF),
    ("x: name in df", 7, False, _type_error("str", 7), _IN_DF),
    ("x: name in df", [7], False, _type_error("str", [7]), _IN_DF),
    ("x: name in df", None, False, _type_error("str", None), _IN_DF),
    ("x: name in df", None, True, None, _IN_DF),
    ("x: target in df", ["b"], False, _type_error("str", ["b"]), _IN_DF),
    ("x: names in df", ("a", "b"), False, ["a", "b"], _IN_DF),
    ("x: names in df", ["a", 7], False, _type_error("str", 7), _IN_DF),
    ("x: names in df", ["a", "zz"], False, (KeyError, "x 'zz' is not a column of df"), _IN_DF),
    ("x: names group in df", [object], False, _type_error("str", object), _IN_DF),
    # a frame that is no DataFrame is the entry's to report
    ("x: names in df", [7], False, [7], {"df": None}),
])
def test_the_entry_applies_a_late_role_with_the_doors_rule_and_words(role, value, default_none,
                                                                    expected, frames):
    try:
        got = apply_role(role, value, default_none, frames)
    except (TypeError, ValueError, KeyError) as e:
        got = (type(e), e.args[0])
    assert got == expected and type(got) is type(expected)


# ---- column names against their frames -----------------------------------------------------

@pytest.mark.parametrize("role, value, frame_arg, label", [
    ("name in df", "zz", "df", "'zz'"),
    ("numeric in df", "zz", "df", "'zz'"),
    ("target in df", "3", "df", "'3'"),
    ("names numeric in df", ["a", "zz", "yy"], "df", "'zz'"),  # the first one missing
    ("names in df", ("a", "zz"), "df", "'zz'"),
    ("names or name group in df", "zz", "df", "'zz'"),
    ("name in df,valid", "b", "valid", "'b'"),     # a column of each frame
    ("numeric in df,valid", "b", "valid", "'b'"),
])
def test_a_missing_column_is_named_with_its_argument_and_frame(role, value, frame_arg, label):
    probe = door(["df: frame", "valid: frame", "x: " + role], ["df", ("valid", None), "x"])
    with pytest.raises(KeyError) as info:
        probe(df=_FRAME, valid=_FRAME[["a"]], x=value)
    assert info.value.args[0] == f"x {label} is not a column of {frame_arg}"


@pytest.mark.parametrize("role", ["name in df", "numeric in df", "target in df",
                                  "name in df,valid", "group in df", "names in df",
                                  "names numeric in df", "names or name group in df"])
@pytest.mark.parametrize("value", [3, 2.5, True, ["a"], b"a", ("zz",), None, object()])
def test_a_label_that_is_no_str_is_refused_for_its_type_before_its_column(role, value):
    # the type rule before the column rule: "expected str", not "not a column"; a list or a
    # tuple beside a frame is read as a label, and each name of a list as one name
    params = ["df", ("valid", None), "x"]
    probe = door(["df: frame", "valid: frame", "x: " + role], params)
    given = ["a", value] if role.startswith("names") else value
    with pytest.raises(TypeError) as info:
        probe(df=_FRAME, valid=_FRAME, x=given)
    assert info.value.args[0] == _type_error("str", value)[1]
    if value is None and not role.startswith("names"):
        # None given where the default is None is the entry's "none given", and so is None
        # where the role gives it a meaning
        with_default = door(["df: frame", "valid: frame", "x: " + role],
                            ["df", ("valid", None), ("x", None)])
        assert with_default(df=_FRAME, valid=_FRAME, x=None)[1]["x"] is None
        meaning = door(["df: frame", "valid: frame", "x: " + role + " or None"], params)
        assert meaning(df=_FRAME, valid=_FRAME, x=None)[1]["x"] is None


@pytest.mark.parametrize("role", ["names in df", "names numeric in df", "names or name in df",
                                  "names exact in df", "names"])
def test_a_list_of_names_refuses_none_unless_its_default_is_none(role):
    assert _run(role, None, params=["x", ("df", None)]) == _type_error("list", None)
    assert _run(role, None, params=[("x", ["a"]), ("df", None)]) == _type_error("list", None)
    assert _run(role, None, params=[("x", None), ("df", None)]) == _OK
    # None standing for the names the object holds, or given a meaning by the entry
    assert _run(role + " or self.cols", None, params=["x", ("df", None)]) == _OK
    assert _run(role + " or None", None, params=["x", ("df", None)]) == _OK


@pytest.mark.parametrize("role", ["name in df", "numeric in df", "target in df"])
def test_a_label_that_is_no_str_passes_where_the_frame_holds_it(role):
    frame = pd.DataFrame({0: [0.0, 1.0], 1.5: [1.0, 0.0], ("a", "b"): [1.0, 1.0]})
    probe = door(["df: frame", "x: " + role], ["df", "x"])
    for label in (0, np.int64(0), 1.5, ("a", "b")):
        probe(df=frame, x=label)
    # an int label the frame lacks, beside int labels it holds: the wrong type still
    with pytest.raises(TypeError, match=r"\(expected str, got int\)"):
        probe(df=frame, x=7)
    # a str subclass is a str: looked up, and named as missing
    with pytest.raises(KeyError, match="is not a column of df"):
        probe(df=frame, x=np.str_("zz"))


def test_values_given_beside_a_frame_are_no_column_name():
    probe = door(["df: frame", "x: numeric in df"], ["df", "x"])
    _, kw = probe(df=_FRAME, x=pd.Series([1, 2], dtype="Int64"))
    assert kw["x"].dtype == np.float64
    # a tuple that labels a column of two-level columns is that column
    two = pd.DataFrame({("a", "x"): [1.0], ("b", "y"): [2.0]})
    probe(df=two, x=("a", "x"))
    # one it lacks is no column name at all: the wrong type for one
    with pytest.raises(TypeError, match=r"\(expected str, got tuple\)"):
        door(["df: frame", "x: name in df"], ["df", "x"])(df=two, x=("a", "y"))
    # a list beside a frame is no column of values either, but where that frame argument is
    # no frame the list is the entry's to read
    with pytest.raises(TypeError, match=r"\(expected str, got list\)"):
        probe(df=_FRAME, x=[1.0, 2.0])
    assert probe(df=None, x=[1.0, 2.0])[1]["x"] == [1.0, 2.0]


def test_a_default_name_is_left_to_the_entry():
    # the caller did not give it, and the entry may fail first for another reason
    probe = door(["df: frame", "x: name in df"], ["df", ("x", "zz")])
    assert probe(df=_FRAME) == ((), {"df": _FRAME})


def test_a_frame_that_is_no_frame_is_left_to_the_entry():
    probe = door(["df: frame", "x: name in df"], ["df", "x"])
    assert probe(df=None, x="zz") == ((), {"df": None, "x": "zz"})
    assert probe(df={"a": [1]}, x="zz")[1]["x"] == "zz"


@pytest.mark.parametrize("role", ["name in df", "numeric in df", "names numeric in df",
                                  "names in df"])
def test_a_used_label_held_twice_is_refused(role):
    dup = pd.DataFrame([[1.0, 2.0, 3.0]], columns=["a", "a", "b"])
    value = ["a"] if role.startswith("names") else "a"
    probe = door(["df: frame", "x: " + role], ["df", "x"])
    with pytest.raises(ValueError) as info:
        probe(df=dup, x=value)
    assert info.value.args[0] == "df has more than one column labelled 'a'"
    # another label repeating does not matter
    probe(df=dup, x=["b"] if role.startswith("names") else "b")


def test_a_label_an_instance_holds_twice_is_left_to_the_entry():
    # (an entry that fits column by column fails that column alone, as it says)
    dup = pd.DataFrame([[1, 2]], columns=["a", "a"], dtype="Int64")
    owner = types.SimpleNamespace(cols=["a"])
    probe = door(["df: frame numeric=self.cols"], ["self", "df"])
    assert probe(owner, df=dup)[1]["df"] is dup


@pytest.mark.parametrize("role", ["name exact in df", "target exact in df",
                                  "numeric narrow exact in df"])
def test_an_exact_column_name_is_a_str_before_it_is_looked_up(role):
    probe = door(["df: frame", "x: " + role], ["df", "x", "other"])
    for value in (1, ("a",), type("S", (str,), {})("a"), pd.Series([1.0])):
        with pytest.raises(TypeError) as info:
            probe(df=_FRAME, x=value)
        assert info.value.args[0] == _type_error("str", value)[1]
    with pytest.raises(KeyError, match="x 'zz' is not a column of df"):
        probe(df=_FRAME, x="zz")
    assert probe(df=None, x=None, other=1)[1]["x"] is None


def test_names_exact_takes_a_list_only():
    probe = door(["x: names exact numeric in df"], [("df", None), "x"])
    for value in (("a",), pd.Index(["a"]), np.array(["a"])):
        with pytest.raises(TypeError) as info:
            probe(x=value)
        assert info.value.args[0] == _type_error("list", value)[1]
    assert probe(x=["a"])[1]["x"] == ["a"]
    # other lists of names become a list
    assert door(["x: names"], ["x"])(x=("a", "b"))[1]["x"] == ["a", "b"]


# ---- values meant as one column --------------------------------------------------------------

_COLUMN = np.array([0.0, 1.0, 1.0, 0.0])


def _one_column_refusal(shown):
    return ValueError, f"x must be one column of values, got {shown}"


@pytest.mark.filterwarnings("ignore::PendingDeprecationWarning")  # np.matrix
@pytest.mark.parametrize("role", ["numeric", "target", "group", "variable", "numeric narrow"])
def test_values_meant_as_one_column_are_read_as_that_column(role):
    # as scikit-learn's column_or_1d reads them: the door hands on the column, 1-d
    probe = door(["x: " + role], ["x"])
    for form in (_COLUMN.reshape(-1, 1), pd.DataFrame({"c": _COLUMN}), np.asmatrix(_COLUMN).T):
        got = probe(x=form)[1]["x"]
        assert np.ndim(got) == 1 and len(got) == len(_COLUMN), f"{role}: {form!r}"
        np.testing.assert_array_equal(np.asarray(got, dtype=float), _COLUMN)
    # the (n, 1) array's column is a view of it, not a copy
    arr = _COLUMN.reshape(-1, 1)
    assert np.shares_memory(probe(x=arr)[1]["x"], arr)
    assert probe(x=pd.DataFrame({"c": _COLUMN}, index=[5, 6, 7, 8]))[1]["x"].index[0] == 5


@pytest.mark.parametrize("role", ["numeric", "target", "group", "variable"])
@pytest.mark.parametrize("value, shown", [
    (np.zeros((4, 2)), "shape (4, 2)"),
    (pd.DataFrame({"a": _COLUMN, "b": _COLUMN}), "shape (4, 2)"),
    (pd.DataFrame(index=range(4)), "shape (4, 0)"),
    (np.zeros((1, 4)), "shape (1, 4)"),
    (np.zeros((4, 1, 1)), "shape (4, 1, 1)"),
    (np.array(1.0), "shape ()"), (np.float64(1.0), "shape ()"), (1, "shape ()"),
    (float("nan"), "shape ()"), (True, "shape ()"),
    ([[0.0], [1.0]], "a nested list of shape (2, 1)"),
    (([0.0, 1.0], [1.0, 0.0]), "a nested list of shape (2, 2)"),
    ([[0.0], [1.0, 2.0]], "a ragged nested list"),
])
def test_values_wider_than_one_column_are_refused_with_their_shape(role, value, shown):
    assert _run(role, value) == _one_column_refusal(shown)


def test_one_column_beside_a_frame():
    probe = door(["df: frame", "x: numeric in df"], ["df", "x"])
    got = probe(df=_FRAME, x=_COLUMN[:2].reshape(-1, 1))[1]["x"]
    assert got.ndim == 1 and got.tolist() == [0.0, 1.0]
    assert probe(df=_FRAME, x=_FRAME[["a"]])[1]["x"].tolist() == [0.0, 1.0]
    with pytest.raises(ValueError) as info:
        probe(df=_FRAME, x=_FRAME)
    assert info.value.args[0] == "x must be one column of values, got shape (2, 2)"
    # a scalar or a list beside a frame is still a label, under the label rule
    for label in (7, [[0.0], [1.0]]):
        with pytest.raises(TypeError, match=r"\(expected str, got"):
            probe(df=_FRAME, x=label)


def test_an_entry_that_flattens_values_itself_gets_them_as_given():
    wide = np.zeros((1, 4))
    assert door(["x: numeric narrow flattened"], ["x"])(x=wide)[1]["x"] is wide


# ---- lists of names: what is no list, and a name given twice ---------------------------------

@pytest.mark.parametrize("role", ["names", "names in df", "names numeric in df", "names exact",
                                  "names exact numeric in df", "names or self.cols"])
@pytest.mark.parametrize("value", [7, float("nan"), np.float64(1.5), object(), np.array("a")])
def test_a_list_of_names_refuses_a_value_that_holds_no_names(role, value):
    assert _run(role, value, params=["x", ("df", None)]) == _type_error("list", value)
    probe = door(["df: frame", "x: " + role], ["df", "x"])
    with pytest.raises(TypeError) as info:  # before its frame is looked at
        probe(df=_FRAME, x=value)
    assert info.value.args[0] == _type_error("list", value)[1]


@pytest.mark.parametrize("value", [7, float("nan"), object()])
def test_one_name_in_place_of_a_list_is_a_label(value):
    probe = door(["df: frame", "x: names or name in df"], ["df", "x"])
    with pytest.raises(TypeError) as info:
        probe(df=_FRAME, x=value)
    assert info.value.args[0] == _type_error("str", value)[1]
    # an int label the frame holds is a name
    assert probe(df=pd.DataFrame({7: [1.0]}), x=7)[1]["x"] == 7


@pytest.mark.parametrize("role", ["names", "names in df", "names exact numeric in df",
                                  "names or name group in df", "names or self.cols"])
@pytest.mark.parametrize("value, shown", [
    (["a", "b", "a"], "'a'"), (("b", "b"), "'b'"), (pd.Index(["a", "a"]), "'a'"),
    ([0, "a", 0], "0"),
])
def test_a_list_naming_a_column_twice_is_refused(role, value, shown):
    if "exact" in role and not isinstance(value, list):
        return  # the declared list type first
    frame = pd.DataFrame([[0.0, 1.0, 2.0]], columns=["a", "b", 0])
    probe = door(["df: frame", "x: " + role], ["df", "x"])
    for df in (frame, None):
        with pytest.raises(ValueError) as info:
            probe(df=df, x=value)
        assert info.value.args[0] == f"x names {shown} more than once"
    # where the entry gives a repeated name a meaning, it passes
    words = role.split()
    at = 3 if words[1:3] == ["or", "name"] else 1
    repeats = " ".join(words[:at] + ["repeats"] + words[at:]).replace("names repeats exact",
                                                                     "names exact repeats")
    assert door(["df: frame", "x: " + repeats], ["df", "x"])(df=frame, x=value)[1]["x"] == \
        list(value)


def test_each_name_s_type_and_column_come_before_its_repeat():
    probe = door(["df: frame", "x: names in df"], ["df", "x"])
    with pytest.raises(TypeError, match=r"\(expected str, got int\)"):
        probe(df=_FRAME, x=["a", 7, "a"])
    with pytest.raises(KeyError, match="x 'zz' is not a column of df"):
        probe(df=_FRAME, x=["a", "a", "zz"])
    # two NaNs are one name given twice, though NaN never equals itself
    assert _run("names", [float("nan"), float("nan")]) == (ValueError,
                                                            "x names nan more than once")


# ---- text inputs: labels and option literals (property-based) ------------------------------

_labels = st.text(max_size=12)


@settings(max_examples=150, deadline=None)
@given(columns=st.lists(_labels, min_size=1, max_size=4, unique=True), label=_labels)
def test_any_text_label_passes_or_is_named_exactly(columns, label):
    frame = pd.DataFrame([[0.0] * len(columns)], columns=columns)
    probe = door(["df: frame", "x: name in df"], ["df", "x"])
    if label in columns:
        assert probe(df=frame, x=label)[1]["x"] == label
    else:
        with pytest.raises(KeyError) as info:
            probe(df=frame, x=label)
        assert info.value.args[0] == f"x {label!r} is not a column of df"


@settings(max_examples=300, deadline=None)
@given(value=st.one_of(st.text(), st.integers(),
                       st.floats(allow_nan=False, allow_infinity=False)))
def test_the_literal_parser_reads_back_repr(value):
    got = literal(repr(value))
    assert type(got) is type(value) and (got == value)
    if isinstance(value, float):
        assert repr(got) == repr(value)  # -0.0 stays -0.0


@settings(max_examples=300, deadline=None)
@given(text=st.one_of(st.text(max_size=20),
                      st.text(alphabet="'\"\\()+-*_.0123456789eExjabNTruF ", max_size=12)))
def test_the_literal_parser_never_evaluates(text):
    # Whatever it reads is what Python's literal reader gives (or inf); all else is refused.
    try:
        got = literal(text)
    except ValueError:
        return
    if text.strip("+-") == "inf":
        assert got == float(text)
        return
    expected = ast.literal_eval(text)
    assert not isinstance(expected, (tuple, list, dict, set, complex))
    assert type(got) is type(expected) and got == expected


@pytest.mark.parametrize("text", ["__import__('os').system('true')", "1+1", "'a' 'b'", "'a'+'b'",
                                  "b'a'", "r'a'", "f'{1}'", "007", "1_000", "0x10", "[1]", "(1)",
                                  "'''a'''", "'\\N{BULLET}'", "'a\nb'", "x", ""])
def test_the_literal_parser_refuses_what_is_not_one_plain_literal(text):
    with pytest.raises(ValueError, match="bad option literal"):
        literal(text)


@settings(max_examples=100, deadline=None)
@given(options=st.lists(st.text(max_size=8), min_size=1, max_size=4, unique=True),
       value=st.text(max_size=8))
def test_a_text_option_takes_exactly_its_literals(options, value):
    role = "option " + "|".join(repr(o) for o in options)
    if value in options:
        assert _run(role, value) == _OK
    else:
        shown = ", ".join(repr(o) for o in options)
        assert _run(role, value) == (ValueError, f"x must be one of {shown}, got {value!r}")


@pytest.mark.parametrize("role", ["number [1,0]", "number [0, 1]", "number [0,x]", "option",
                                  "option 'a", "option 'a'|", "option os.system", "any", "any ()",
                                  "any reason", "typed set", "name", "name df", "text extra",
                                  "numeric or text", "text or", "object 1a", "values number [0]",
                                  "names or self.", "frame numeric=self.", "target exact",
                                  "name in df or none", "numeric or None", "text or None",
                                  "numeric repeats", "names flattened", "names repeats exact",
                                  "writes", "writes df", "writes self.", "frame writes"])
def test_a_role_the_grammar_does_not_read_fails_at_declaration(role):
    with pytest.raises(RuntimeError, match="bad role declaration"):
        door(["x: " + role], ["x", "df"])


def test_frames_an_instance_holds_are_declared_written_on_self_only():
    door(["self: writes self.data self.other"], ["self", "x"])  # read
    with pytest.raises(RuntimeError, match="declared on self only"):
        door(["x: writes self.data"], ["self", "x"])
