"""The input rules every module shares, one table across the modules: text where a list of
names is expected, dates or text binned as numbers, a 0/1 target that is not one, a NaN value
inside a nullable float column (missing, as in the float64 copy), and arguments an entry lets
be None or reads only under a condition.

The cases live beside this file, one module of cases per area (input_rules_<area>.py), each
with two lists:
  REFUSED  = [(case id, call, exception type, regex the message must match), ...]
  ACCEPTED = [(case id, call), ...]   # call() returns normally (it may check its own result)
Case ids start with the rule: "names:", "numeric:", "target:", "missing:", "none-ok:",
"errors:"."""
import importlib
import pathlib

import matplotlib
import pytest

matplotlib.use("Agg")
import matplotlib.pyplot as plt  # noqa: E402

_HERE = pathlib.Path(__file__).parent
_AREAS = sorted(p.stem for p in _HERE.glob("input_rules_*.py"))


def _cases(kind):
    out = []
    for area in _AREAS:
        mod = importlib.import_module(area)
        for case in getattr(mod, kind, []):
            out.append(pytest.param(*case[1:], id=f"{area[len('input_rules_'):]}:{case[0]}"))
    return out


@pytest.fixture(autouse=True)
def _no_figures_left():
    """Charts an accepted call draws and leaves open (as some entries do) are closed, so no
    case leaves figures to the tests that run after it in this process."""
    yield
    plt.close("all")


@pytest.mark.parametrize(("call", "exc", "match"), _cases("REFUSED"))
def test_refused(call, exc, match, tmp_path, monkeypatch):
    monkeypatch.chdir(tmp_path)
    before = plt.get_fignums()
    with pytest.raises(exc, match=match):
        call()
    # a refused call closes whatever figure it opened
    assert plt.get_fignums() == before


@pytest.mark.parametrize("call", _cases("ACCEPTED"))
def test_accepted(call, tmp_path, monkeypatch):
    monkeypatch.chdir(tmp_path)
    call()
