"""Every argument of every public entry declares its role where the entry is bound, so the
bridge applies the input rule of that role before the entry runs (see bridge/door/roles.hpp)."""
import re

from entries import entries

# The closed set of head words; "other" (not touched by the door) is not among them.
_ROLE_WORDS = {"frame", "matrix", "names", "numeric", "target", "group", "variable", "count",
               "name", "number", "flag", "option", "text", "path", "seed", "callable", "model",
               "object", "mapping", "values", "typed", "any", "int", "float"}
# Arguments that take anything are few, each with its reason in the source: those whose entry
# stores them unchecked, hands them to another library or refuses them in its own words.
_MOST_ANY = 120


def _declared():
    for qualname, _, params, roles in entries():
        roles = roles or {}
        for p in params:
            yield qualname, p, roles.get(p)


def test_the_walk_finds_the_package():
    found = {q for q, *_ in entries()}
    assert len(found) > 150
    for q in ("Orvane.Core.Trend_Gauge.calculate_slope_numpy",
              "Orvane.WOE.Ordered_Bucketer.MonotoneWOEBinner.fit",
              "Orvane.Eval.score_curves.calc_roc"):
        assert q in found


def test_every_argument_declares_a_role_of_the_closed_set():
    undeclared = [f"{q}({p})" for q, p, text in _declared() if text is None]
    assert not undeclared, (f"{len(undeclared)} arguments without a role:\n"
                            + "\n".join(undeclared))
    outside = [f"{q}({p}): {text}" for q, p, text in _declared()
               if text.split()[0] not in _ROLE_WORDS]
    assert not outside, (f"{len(outside)} arguments whose role is outside the closed set "
                         "('other' included):\n" + "\n".join(outside))


def test_roles_name_only_parameters_of_their_entry():
    for qualname, _, params, roles in entries():
        for p in roles or {}:
            assert p in params, f"{qualname}: role for unknown parameter {p}"


def test_arguments_that_take_anything_are_few_and_say_why():
    listed = [(q, p, text) for q, p, text in _declared()
              if text is not None and text.split()[0] == "any"]
    report = "\n".join(f"{q}({p}): {text[3:].strip()}" for q, p, text in listed)
    print(f"\n{len(listed)} arguments take anything:\n{report}")
    for q, p, text in listed:
        assert re.fullmatch(r"any (as given )?\(\S.*\)", text), f"{q}({p}): {text!r} gives no reason"
    assert len(listed) < _MOST_ANY, f"{len(listed)} arguments take anything:\n{report}"
