"""evaluate_performance honours a caller's own replacement of the module functions it has
native paths for: with calc_roc, summarize_roc, calc_equid_pct or resturct_gains replaced,
the grid's table reports what the replacement returned, for every dataset, on the grid and on
a row drawn alone (__evaluate_performance)."""
import matplotlib

matplotlib.use("Agg")

import matplotlib.pyplot as plt  # noqa: E402
import numpy as np  # noqa: E402
import pytest  # noqa: E402

from Orvane.Eval import score_curves as sc  # noqa: E402

pytestmark = pytest.mark.usefixtures("no_open_figures")


def datasets():
    out = {}
    for k, name in enumerate(("ins", "oos")):
        rng = np.random.default_rng(k)
        y = (rng.random(800) < 0.2).astype(np.int64)
        out[name] = {"y_true": y, "y_score": 1 / (1 + np.exp(-(rng.normal(size=800) + 1.5 * y)))}
    return out


def reversed_roc(real):
    # the ROC table of the reversed score: the same KS, the area 1 - AUC
    return lambda y_true, y_score, *a, **k: real(y_true, 1 - np.asarray(y_score), *a, **k)


def ks_marked(real):
    return lambda roc_df, *a, **k: dict(real(roc_df, *a, **k), ks=-1.0)


def rates_marked(real):
    def replaced(*a, **k):
        table = real(*a, **k)
        table["avg_true"] = 0.77
        return table
    return replaced


def expected(name):
    """What the table shows of each replacement (taken before it is in place)."""
    if name == "calc_roc":
        return {"AUC": [sc.summarize_roc(sc.calc_roc(d["y_true"], 1 - d["y_score"]))["auc"]
                        for d in datasets().values()]}
    if name == "summarize_roc":
        return {"KS": [-1.0, -1.0]}
    return {"Btm10%_TargetRate": [0.77, 0.77], "Top10%_TargetRate": [0.77, 0.77]}


# (replaced function, its replacement, gains path on)
CASES = [
    ("calc_roc", reversed_roc, True),
    ("summarize_roc", ks_marked, True),
    ("calc_equid_pct", rates_marked, False),
    ("resturct_gains", rates_marked, True),
]


@pytest.mark.parametrize("name, make, gains", CASES, ids=[c[0] for c in CASES])
def test_a_replaced_function_gives_the_grids_figures(monkeypatch, name, make, gains):
    want = expected(name)
    monkeypatch.setattr(sc, name, make(getattr(sc, name)))
    data = datasets()
    table = sc.evaluate_performance(data, gains_table=gains, to_show=False)
    rows = []
    for i, d in enumerate(data.values()):
        rows.append(getattr(sc, "__evaluate_performance")(d["y_true"], d["y_score"], 2, 4, i, 20,
                                                          10, sc.fontdicts["sub"], gains))
    plt.close("all")
    for column, values in want.items():
        assert table[column].tolist() == values
        assert [r[column] for r in rows] == values
