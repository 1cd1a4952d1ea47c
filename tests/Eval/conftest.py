"""Fixtures the score_curves chart tests share."""
import matplotlib.pyplot as plt
import pytest


@pytest.fixture
def no_open_figures():
    """The test starts without figures and leaves none open."""
    plt.close("all")
    yield
    assert plt.get_fignums() == []


@pytest.fixture
def show_recorder(monkeypatch):
    """Replaces plt.show: `record(describe)` returns the list that gets describe(figure on screen)
    at every show."""
    def record(describe):
        seen = []

        def fake_show(*a, **k):
            seen.append(describe(plt.gcf()))

        monkeypatch.setattr(plt, "show", fake_show)
        return seen
    return record
