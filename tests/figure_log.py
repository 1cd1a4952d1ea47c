"""The figures matplotlib makes inside a block, in the order made: the charts draw on figures
of their own, which pyplot holds only where a chart leaves its figure with pyplot, so a test
reads a chart's figure here."""
from contextlib import contextmanager

import matplotlib.figure


@contextmanager
def figures_made():
    made, init = [], matplotlib.figure.Figure.__init__

    def recording(fig, *args, **kwargs):
        init(fig, *args, **kwargs)
        made.append(fig)
    matplotlib.figure.Figure.__init__ = recording
    try:
        yield made
    finally:
        matplotlib.figure.Figure.__init__ = init
