"""Every argument of every public entry declares its role where the entry is bound, so the
bridge applies the input rule of that role before the entry runs (see bridge/roles.hpp)."""
import pytest

from entries import entries

_ROLE_WORDS = {"frame", "matrix", "names", "numeric", "target", "group", "variable",
               "count", "name", "number", "flag", "option", "text", "path", "seed", "callable",
               "model", "object", "mapping", "values", "typed", "any", "other"}


def test_the_walk_finds_the_package():
    found = {q for q, *_ in entries()}
    assert len(found) > 150
    for q in ("Orvane.Core.Trend_Gauge.calculate_slope_numpy",
              "Orvane.WOE.Ordered_Bucketer.MonotoneWOEBinner.fit",
              "Orvane.Eval.score_curves.calc_roc"):
        assert q in found


def test_every_argument_has_a_declared_role():
    missing = []
    for qualname, _, params, roles in entries():
        roles = roles or {}
        for p in params:
            if roles.get(p) is None:
                missing.append(f"{qualname}({p})")
    assert not missing, f"{len(missing)} arguments without a role:\n" + "\n".join(missing)


def test_declared_roles_use_the_known_words():
    for qualname, _, params, roles in entries():
        for p, text in (roles or {}).items():
            if text is None:
                continue
            assert p in params, f"{qualname}: role for unknown parameter {p}"
            assert text.split()[0] in _ROLE_WORDS, f"{qualname}({p}): {text}"
