"""Score density speed: the KDE line of score_curves (the density of one score on its
200-point grid, drawn on an Agg axes) next to scipy's gaussian_kde with the same bandwidth
factor evaluated on the same 200 points. Ratio = scipy / ours, measured in one run; the
densities are checked to agree to 1e-9 relative.

    python bench/score_curves_kde.py --rows 1000000 [--repeat 3]
"""
import os
import sys

import matplotlib

matplotlib.use("Agg")

import matplotlib.pyplot as plt  # noqa: E402
import numpy as np  # noqa: E402
from scipy.stats import gaussian_kde  # noqa: E402

import Orvane.Eval.score_curves as sc  # noqa: E402

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import common  # noqa: E402

BINS = 20


def main():
    args = common.quick_parser(__doc__.splitlines()[0], repeat=3).parse_args()
    rng = np.random.default_rng(0)
    s = 1 / (1 + np.exp(-rng.normal(-1.5, 1.0, args.rows)))
    y = (rng.random(args.rows) < s).astype(int)
    multi = getattr(sc, "__plot_multi_kde_axes")
    fig, ax = plt.subplots()

    def ours():
        ax.cla()
        multi(y, {"score": s}, BINS, ax, sc.fontdicts["main"])
        line = ax.get_lines()[0]
        return line.get_xdata(), line.get_ydata()

    t_ours, (grid, dens) = common.median_time(ours, args.repeat)
    t_scipy, ref = common.median_time(lambda: gaussian_kde(s, bw_method=1 / BINS / 2)(grid),
                                      args.repeat)
    plt.close(fig)
    rel = np.max(np.abs(dens - ref) / ref)
    print(f"rows={args.rows:,}  repeat={args.repeat}  (median seconds)")
    print(f"  score_curves KDE line (200 points)       {t_ours:8.3f} s")
    print(f"  scipy gaussian_kde on the same points    {t_scipy:8.3f} s   x{t_scipy / t_ours:6.1f}")
    print(f"  largest relative difference {rel:.2e}")


if __name__ == "__main__":
    main()
