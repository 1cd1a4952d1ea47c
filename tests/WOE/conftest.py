"""Fixtures the WOE tests share."""
import logging

import matplotlib.pyplot as plt
import pytest


@pytest.fixture
def figures(made_figures):
    """The figures the charts draw, in order, kept for reading their artists."""
    return made_figures


class _FirstFigure:
    def __init__(self, made):
        self._made = made

    def __getitem__(self, key):
        assert key == "fig"
        return self._made[0]


@pytest.fixture
def saved_figure(made_figures):
    """The figure a chart draws, for reading its artists: {"fig": the first figure made}."""
    return _FirstFigure(made_figures)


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
