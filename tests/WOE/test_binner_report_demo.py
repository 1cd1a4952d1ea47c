"""`python -m Orvane.WOE`: the binner's self-check demonstration, run as a user runs it."""
import os
import re
import subprocess
import sys

import openpyxl

import Orvane

FEATURES = ["score", "income", "tenure", "age", "city_grade"]


def test_demonstration_runs_and_writes_into_its_own_folder(tmp_path):
    # The package this test imports, also when the tests run from a build folder.
    root = os.path.dirname(os.path.dirname(os.path.abspath(Orvane.__file__)))
    path = os.pathsep.join(p for p in (root, os.environ.get("PYTHONPATH")) if p)
    env = dict(os.environ, TMPDIR=str(tmp_path), MPLBACKEND="Agg", PYTHONPATH=path)
    run = subprocess.run([sys.executable, "-m", "Orvane.WOE"], capture_output=True, text=True,
                         env=env, cwd=tmp_path, timeout=300)
    assert run.returncode == 0, run.stderr
    lines = run.stdout.splitlines()
    (folder_line,) = [ln for ln in lines if ln.startswith("演示输出目录: ")]
    out = folder_line.split(": ", 1)[1]
    assert os.path.dirname(out) == str(tmp_path) and os.path.basename(out).startswith("orvane_")
    checks = [ln for ln in lines if re.fullmatch(r"  \w+_woe: max_diff=.*", ln)]
    assert [c.split(":")[0].strip() for c in checks] == [f + "_woe" for f in FEATURES]
    assert all(re.fullmatch(r"  \w+: max_diff=\d+\.\d{6} ✓", c) for c in checks)
    assert lines[-2:] == ["", "✓ 全部测试完成"]
    for heading in ("=== iv_summary ===", "=== apply_woe() — first 5 rows ===",
                    "=== refine_cate(max_bins=2) — city_grade 聚类后 ===",
                    "=== load_woe_bins + apply_woe() — first 5 rows ==="):
        assert heading in lines
    report = os.path.join(out, "demo_woe_report_v2.xlsx")
    assert f"报告已生成: {report}" in lines
    assert openpyxl.load_workbook(report).sheetnames == ["WOE分箱明细", "WOE分箱图"]
    assert sorted(os.listdir(os.path.join(out, "demo_woe_charts_v2"))) == \
        sorted(f + ".png" for f in FEATURES)
    assert sorted(os.listdir(os.path.join(out, "demo_woe_charts_v2_bymonth"))) == \
        sorted(f + "_by_month.png" for f in FEATURES)
    assert sorted(os.listdir(tmp_path)) == [os.path.basename(out)]
