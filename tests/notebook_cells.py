"""The README's notebook cells run one by one in an IPython shell, as a kernel runs them; prints
the process state after the imports and, per cell, the size of each PNG it displayed."""
import json
import sys

from IPython.core.interactiveshell import InteractiveShell

class NotebookShell(InteractiveShell):
    """A kernel's shell as far as inline charts go: no GUI event loop to start."""

    def enable_gui(self, gui=None):
        pass


shell = NotebookShell.instance(colors="nocolor")
shown = []


def record(data, *args, **kwargs):
    shown.append(len(data.get("image/png", b"")))


shell.display_pub.publish = record
CELLS = [
    "%matplotlib inline",
    "import numpy as np\n"
    "import matplotlib, matplotlib.pyplot as plt, warnings\n"
    "from Orvane.WOE.Ordered_Bucketer import MonotoneWOEBinner\n"
    "import Orvane.Eval.score_curves as sc\n"
    "y = np.arange(200) % 2; s = np.linspace(0, 1, 200) * 0.5 + y * 0.3\n"
    "state = (matplotlib.get_backend(), warnings.filters[0][0])",
    "sc.plot_roc_curve({'a': sc.calc_roc(y, s)}, to_show=True)",
    "%matplotlib inline",
    "sc.plot_roc_curve({'a': sc.calc_roc(y, s)}, to_show=True)",
    "sc.evaluate_performance({'a': {'y_true': y, 'y_score': s}}, to_show=True)",
    "plt.plot([1, 2]);",
]
out = []
for cell in CELLS:
    shown.clear()
    r = shell.run_cell(cell)
    if not r.success:
        print(r.error_in_exec or r.error_before_exec, file=sys.stderr)
        sys.exit(1)
    out.append(list(shown))
print(json.dumps({"state": shell.user_ns["state"], "shown": out}))
