"""Fixtures the WOE tests share."""
import logging

import matplotlib.pyplot as plt
import pytest


@pytest.fixture
def figures(monkeypatch):
    """Figures the code closes are kept open and collected instead."""
    kept, real_close = [], plt.close

    def close(fig=None):
        if isinstance(fig, plt.Figure):
            kept.append(fig)
        else:
            real_close(fig)

    monkeypatch.setattr(plt, "close", close)
    yield kept
    for f in kept:
        real_close(f)


@pytest.fixture
def saved_figure(monkeypatch):
    """Keeps the figure a chart saves, for reading its artists: {"fig": the first figure closed}."""
    seen = {}
    real_close = plt.close

    def keep(fig=None):
        seen.setdefault("fig", fig)
        real_close(fig)
    monkeypatch.setattr(plt, "close", keep)
    return seen


@pytest.fixture
def no_open_figures():
    """The test starts without figures and leaves none open."""
    plt.close("all")
    yield
    assert plt.get_fignums() == []


@pytest.fixture
def quiet_binner_log():
    """The binner's log switched off for the test (its failure lines and tracebacks
    are expected there)."""
    log = logging.getLogger("Orvane.WOE.Ordered_Bucketer")
    log.disabled = True
    yield
    log.disabled = False
