"""Text sizes and glyph layouts that the chart layer keeps for the process serve only a text of
the same font files, size, dpi, hinting, kerning and features: a chart drawn after the caller
changed matplotlib's settings is, byte for byte, the chart a fresh process draws with those
settings, and the charts drawn before it change nothing."""
import os
import subprocess
import sys
import textwrap

import pytest

pytestmark = pytest.mark.drawing

# "warm": the charts drawn first with matplotlib's defaults, then with the settings given;
# "fresh": with the settings only. Prints a digest of every file drawn with the settings.
CHILD = textwrap.dedent("""
    import hashlib, json, os, sys, tempfile
    import matplotlib
    matplotlib.use("Agg")
    import numpy as np, pandas as pd
    from Orvane.WOE.Ordered_Bucketer import MonotoneWOEBinner
    from Orvane.Eval import score_curves as sc

    def charts(out):
        rng = np.random.default_rng(5)
        n = 3000
        df = pd.DataFrame({"age": rng.normal(40, 9, n), "income": rng.lognormal(8, 1, n)})
        df.loc[:150, "income"] = -999
        df["target"] = (rng.random(n) < 1 / (1 + np.exp((df["age"] - 40) / 9 + 2))).astype(int)
        b = MonotoneWOEBinner(["age", "income"], "target", special_values=[-999])
        b.fit(df)
        b.plot_woe_graph(out)
        y = df["target"].to_numpy()
        s = 1 / (1 + np.exp((df["age"].to_numpy() - 40) / 9))
        sc.evaluate_performance({"train": {"y_true": y, "y_score": s}}, to_show=False,
                                save_path=os.path.join(out, "perf.png"))

    if sys.argv[1] == "warm":
        with tempfile.TemporaryDirectory() as before:
            charts(before)
    out = sys.argv[2]
    with matplotlib.rc_context(json.loads(sys.argv[3])):
        charts(out)
    for f in sorted(os.listdir(out)):
        print(f, hashlib.sha256(open(os.path.join(out, f), "rb").read()).hexdigest())
""")


def digests(tmp_path, form, settings):
    out = tmp_path / form
    out.mkdir()
    proc = subprocess.run([sys.executable, "-c", CHILD, form, str(out), settings],
                          capture_output=True, text=True, timeout=300,
                          env={**os.environ, "MPLBACKEND": "Agg"})
    assert proc.returncode == 0, proc.stderr[-3000:]
    return dict(line.rsplit(" ", 1) for line in proc.stdout.strip().splitlines())


@pytest.mark.parametrize("settings", [
    "{}",
    '{"text.hinting": "no_hinting"}',
    '{"text.kerning_factor": 6}',
    '{"font.family": "serif"}',
    '{"font.size": 11, "figure.dpi": 80}',
])
def test_a_chart_after_changed_settings_is_the_fresh_processs_chart(tmp_path, settings):
    warm, fresh = digests(tmp_path, "warm", settings), digests(tmp_path, "fresh", settings)
    assert len(warm) == 3 and warm == fresh

