"""The scorecard walkthrough (examples/scorecard_walkthrough.py) run end to end at a
small size: every file it lists exists and opens, it writes nothing outside its
folder, deletes nothing there, and prints the key figures."""
import contextlib
import importlib.util
import io
import math
import os
from pathlib import Path

import pandas as pd
import pytest
from openpyxl import load_workbook
from PIL import Image

SCRIPT = Path(__file__).resolve().parents[1] / "examples" / "scorecard_walkthrough.py"


def _load_script():
    spec = importlib.util.spec_from_file_location("scorecard_walkthrough", SCRIPT)
    module = importlib.util.module_from_spec(spec)
    spec.loader.exec_module(module)
    return module


@pytest.fixture(scope="module")
def run(tmp_path_factory):
    """One small run: the working folder and the output folder are two separate
    folders, the output folder does not exist yet (a nested path) except for a file
    placed there beforehand by the 'analyst'."""
    root = tmp_path_factory.mktemp("walk")
    cwd = root / "cwd"
    cwd.mkdir()
    out = root / "reports" / "scorecard"
    kept = root / "reports" / "keep_me.txt"
    kept.parent.mkdir()
    kept.write_text("analyst's own file")
    stdout = io.StringIO()
    with pytest.MonkeyPatch.context() as mp:
        mp.chdir(cwd)
        mp.setenv("MPLBACKEND", "Agg")
        walk = _load_script()
        with contextlib.redirect_stdout(stdout):
            result = walk.main(str(out), n_rows=1500)
    return {"root": root, "cwd": cwd, "out": out, "kept": kept,
            "result": result, "stdout": stdout.getvalue()}


def test_files_listed_are_exactly_the_files_written(run):
    out = run["out"]
    listed = {Path(p).resolve() for p in run["result"]["files"]}
    on_disk = {p.resolve() for p in out.rglob("*") if p.is_file()}
    assert listed == on_disk
    assert all(p.stat().st_size > 0 for p in on_disk)
    # Nothing written outside the output folder: the working folder stays empty and
    # the parent holds only the output folder and the file that was there before.
    assert list(run["cwd"].iterdir()) == []
    assert sorted(p.name for p in run["kept"].parent.iterdir()) == ["keep_me.txt", "scorecard"]
    assert run["kept"].read_text() == "analyst's own file"
    # Each file is printed on a line of its own.
    lines = {line.strip() for line in run["stdout"].splitlines()}
    assert all(p in lines for p in run["result"]["files"])


def test_pictures_open(run):
    pngs = [Path(p) for p in run["result"]["files"] if p.endswith(".png")]
    names = {p.name for p in pngs}
    assert "performance_grid.png" in names
    assert {"age.png", "region.png", "age_sample.png"} <= names
    for path in pngs:
        with Image.open(path) as im:
            im.verify()
        with Image.open(path) as im:
            assert im.format == "PNG" and min(im.size) >= 200, path


def test_workbooks_have_their_sheets(run):
    out = run["out"]
    wb = load_workbook(out / "binner_woe_report.xlsx")
    assert wb.sheetnames == ["WOE分箱明细", "WOE分箱图"]
    # the chart sheet holds one WOE chart per binned feature (12 numeric + 2 categorical)
    assert len(wb["WOE分箱图"]._images) == 14
    cells = [c for row in wb["WOE分箱明细"].iter_rows(values_only=True) for c in row]
    assert "bureau_score" in cells and "region" in cells

    wb = load_workbook(out / "woe_workbook.xlsx")
    assert wb.sheetnames == ["Bivar_sample"]
    ws = wb["Bivar_sample"]
    numeric_chosen = [c[:-4] for c in run["result"]["selected"]
                      if c[:-4] not in ("region", "housing")]
    # two charts (overall, by sample) per chosen numeric feature
    assert len(ws._images) == 2 * len(numeric_chosen) > 0
    cells = {c for row in ws.iter_rows(values_only=True) for c in row}
    assert "Bivar Table" in cells and set(numeric_chosen) <= cells


def test_key_figures_and_tables(run):
    res, out, text = run["result"], run["out"], run["stdout"]
    assert "KS" in text and "AUC" in text and "PSI" in text
    assert 0 < res["test_ks"] < 1 and 0.5 < res["test_auc"] <= 1
    assert f"KS {res['test_ks']:.3f}, AUC {res['test_auc']:.3f}" in text
    assert math.isfinite(res["score_psi"]) and res["score_psi"] >= 0
    assert res["selected"] and all(c.endswith("_woe") for c in res["selected"])
    wald = pd.read_csv(out / "wald_table.csv", index_col=0)
    assert list(wald.index) == ["Intercept", *res["selected"]]
    assert {"coef", "std_err", "z", "p_value"} <= set(wald.columns)
    perf = pd.read_csv(out / "performance_summary.csv")
    assert list(perf["index"]) == ["train", "test", "oot"]
    psi = pd.read_csv(out / "feature_psi_train_vs_oot.csv")
    assert len(psi) == 12 and (psi["psi"] >= 0).all()
    scored = pd.read_csv(out / "scored_applications.csv")
    assert len(scored) == 1500 and scored["prob_bad"].between(0, 1).all()
