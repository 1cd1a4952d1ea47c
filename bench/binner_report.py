"""export_woe_report of MonotoneWOEBinner: time per feature, and where it goes.

    python bench/binner_report.py --rows 100000 --features 200

Synthetic numeric features (5 % missing, special values -999 and -1) and a 0/1 target; the
binner is fitted untimed. Timed, in one run:
- export_woe_report: the whole call; the time inside _render_woe_chart (drawing the charts
  into PNG buffers) is measured in the same call, the rest is the tables, the workbook cells
  and writing the file;
- floor: what a short script would do for the same workbook: the final tables with
  DataFrame.to_excel (xlsxwriter engine) and one bare matplotlib chart per feature (bars and a
  line, no label boxes), saved to PNG at the same size and dpi and inserted with insert_image.
"""

from __future__ import annotations

import io
import os
import sys
import tempfile
import time

import matplotlib

matplotlib.use("Agg")
import matplotlib.pyplot as plt  # noqa: E402
import numpy as np  # noqa: E402
import pandas as pd  # noqa: E402

from Orvane.WOE.Ordered_Bucketer import MonotoneWOEBinner  # noqa: E402

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import common  # noqa: E402


def ours(b: MonotoneWOEBinner, path: str) -> tuple[float, float]:
    drawing = 0.0
    render = MonotoneWOEBinner._render_woe_chart

    def timed(*args, **kwargs):
        nonlocal drawing
        t0 = time.perf_counter()
        out = render(b, *args, **kwargs)
        drawing += time.perf_counter() - t0
        return out

    b._render_woe_chart = timed
    t0 = time.perf_counter()
    b.export_woe_report(path)
    total = time.perf_counter() - t0
    del b._render_woe_chart
    return total, drawing


def floor(b: MonotoneWOEBinner, path: str) -> float:
    t0 = time.perf_counter()
    bins = b.get_final_bins()
    with pd.ExcelWriter(path, engine="xlsxwriter") as xw:
        row = 0
        for t in bins.values():
            t.to_excel(xw, sheet_name="tables", startrow=row, index=False)
            row += len(t) + 2
        ws = xw.book.add_worksheet("charts")
        for i, t in enumerate(bins.values()):
            fig, ax = plt.subplots(figsize=(9, 4.5))
            x = np.arange(len(t))
            ax.bar(x, t["pct_good"], width=0.6)
            ax.bar(x, t["pct_bad"], bottom=t["pct_good"], width=0.6)
            ax.twinx().plot(x, t["woe"], marker="o")
            buf = io.BytesIO()
            fig.savefig(buf, format="png", dpi=120, bbox_inches="tight")
            plt.close(fig)
            ws.insert_image(i * 16, 0, f"{i}.png", {"image_data": buf, "x_scale": 0.62,
                                                    "y_scale": 0.62})
    return time.perf_counter() - t0


def main() -> None:
    p = common.quick_parser(__doc__.splitlines()[0], repeat=1, features=True)
    p.set_defaults(rows=100_000, features=200)
    a = p.parse_args()
    df, names = common.make_numeric_frame(a.rows, a.features)
    b = MonotoneWOEBinner(names, "target", special_values=list(common.SPECIAL_VALUES) + [None])
    b.fit(df, n_jobs=-1)
    with tempfile.TemporaryDirectory() as tmp:
        runs = [ours(b, os.path.join(tmp, "ours.xlsx")) for _ in range(a.repeat)]
        total, drawing = sorted(runs)[len(runs) // 2]
        t_floor = sorted(floor(b, os.path.join(tmp, "floor.xlsx")) for _ in range(a.repeat))[
            len(runs) // 2]
    n = len(b._results)
    bins = sum(len(t) for t in b.get_final_bins().values()) / n
    print(f"export_woe_report, {n} features ({bins:.1f} bins each), fitted on {a.rows:,} rows "
          f"(median of {a.repeat})")
    print(f"{'':<40}{'total s':>10}{'ms/feature':>12}")
    print(f"{'export_woe_report':<40}{total:>10.3f}{1000 * total / n:>12.1f}")
    print(f"{'  drawing (_render_woe_chart)':<40}{drawing:>10.3f}{1000 * drawing / n:>12.1f}")
    rest = total - drawing
    print(f"{'  tables, cells, file':<40}{rest:>10.3f}{1000 * rest / n:>12.1f}")
    print(f"{'floor: to_excel + bare charts':<40}{t_floor:>10.3f}{1000 * t_floor / n:>12.1f}")
    print(f"ours / floor: {total / t_floor:.2f}x")


if __name__ == "__main__":
    main()
