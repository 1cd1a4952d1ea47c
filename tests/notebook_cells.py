"""The README's "In a notebook" cells run one by one in an IPython shell, as a kernel runs
them, in a notebook that began with `%matplotlib inline`; prints the process state after the
imports and, per cell, the size of each PNG it displayed."""
import json
import pathlib
import re
import sys

from IPython.core.interactiveshell import InteractiveShell

README = pathlib.Path(__file__).resolve().parents[1] / "README.md"


def readme_cells():
    text = README.read_text(encoding="utf-8")
    section = text.split("\n## In a notebook\n", 1)[1].split("\n## ", 1)[0]
    return re.findall(r"```python\n(.*?)```", section, flags=re.S)


class NotebookShell(InteractiveShell):
    """A kernel's shell as far as inline charts go: no GUI event loop to start."""

    def enable_gui(self, gui=None):
        pass


shell = NotebookShell.instance(colors="nocolor")
shown = []
shell.display_pub.publish = lambda data, *a, **k: shown.append(len(data.get("image/png", b"")))
imports, inline, chart = readme_cells()
CELLS = [
    "%matplotlib inline",  # the notebook's first cell
    imports,
    # the backend, and the first filter for every warning (SciPy, which score_curves loads
    # through scikit-learn and seaborn, puts one of its own for its special functions first)
    "import matplotlib, warnings\nstate = (matplotlib.get_backend(), next(\n"
    "    f[0] for f in warnings.filters if f[1:4] == (None, Warning, None)))",
    "import numpy as np\ny = np.arange(200) % 2\ns = np.linspace(0, 1, 200) * 0.5 + y * 0.3\n"
    "sc.plot_roc_curve({'a': sc.calc_roc(y, s)}, to_show=True)",  # before inline is back
    inline,
    chart,
    "sc.evaluate_performance({'a': {'y_true': y, 'y_score': s}}, to_show=True);",
    "import matplotlib.pyplot as plt\nplt.plot([1, 2]);",  # the analyst's own figure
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
