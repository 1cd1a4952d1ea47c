"""The README's code blocks run as written.

The python blocks outside "In a notebook" run in order, as one script, in a fresh
interpreter whose working folder is an empty temporary folder, against the package under
test; what the README says they do is then checked in that interpreter. The "In a
notebook" blocks are notebook cells (one is a `%matplotlib` magic): test_notebook.py runs
them in an IPython shell. The bash blocks install the package or run CI, so they are not
run here: each module, file and extra they name is checked to exist. Every relative link
of the README and of docs/ leads to a file, and to a heading of it where it names one.
"""
import importlib.util
import json
import os
import re
import shlex
import subprocess
import sys
import tomllib
from pathlib import Path

import pytest

import Orvane

pytestmark = pytest.mark.drawing  # the quick start draws and saves a performance grid

ROOT = Path(__file__).resolve().parents[1]
README = ROOT / "README.md"
NOTEBOOK = "In a notebook"


def blocks():
    """(section heading, language, code, line number) of every fenced block."""
    out, section = [], ""
    lines = README.read_text(encoding="utf-8").splitlines()
    i = 0
    while i < len(lines):
        line = lines[i]
        if line.startswith("## "):
            section = line[3:].strip()
        fence = re.match(r"^```(\w*)\s*$", line)
        if fence:
            end = lines.index("```", i + 1)
            out.append((section, fence.group(1), "\n".join(lines[i + 1:end]) + "\n", i + 1))
            i = end
        i += 1
    return out


def script_blocks():
    return [b for b in blocks() if b[1] == "python" and b[0] != NOTEBOOK]


# What the quick start says it does, read back in its own interpreter.
PROBE = """
import json, os
print("README-PROBE " + json.dumps({
    "binned_is_df": binned is df,
    "df_columns": [str(c) for c in df.columns],
    "scored_columns": [str(c) for c in scored.columns],
    "auc": [float(a) for a in summary["AUC"]],
    "ks": [float(k) for k in summary["KS"]],
    "wald": {str(k): float(v) for k, v in lr.get_statsmodel_summary()["coef"].items()},
    "psi": float(Drift_Kit.calculate_psi(first, second, "score")),
    "files": sorted(os.listdir(".")),
}))
"""


@pytest.fixture(scope="module")
def quick_start(tmp_path_factory):
    cwd = tmp_path_factory.mktemp("readme")
    script = "".join(code for _, _, code, _ in script_blocks()) + PROBE
    env = {k: v for k, v in os.environ.items() if k != "MPLBACKEND"}
    # The package under test (installed, or a staged tree) comes first, whatever the folder.
    package_root = os.path.dirname(os.path.dirname(os.path.abspath(Orvane.__file__)))
    env["PYTHONPATH"] = os.pathsep.join(filter(None, [package_root, env.get("PYTHONPATH")]))
    run = subprocess.run([sys.executable, "-c", script], cwd=cwd, env=env, capture_output=True,
                         text=True, timeout=300)
    assert run.returncode == 0, run.stderr
    probe = [ln for ln in run.stdout.splitlines() if ln.startswith("README-PROBE ")]
    return {"cwd": cwd, "output": run.stdout + run.stderr,
            "probe": json.loads(probe[-1].removeprefix("README-PROBE "))}


def test_quick_start_runs_and_does_what_it_says(quick_start):
    got = quick_start["probe"]
    # super_binning (and the gains table) write their bin columns into df and return it.
    assert got["binned_is_df"]
    assert {"_bin_num", "_bin_range"} <= set(got["df_columns"])
    # apply_woe returns a copy with one WOE column per feature; df does not gain them.
    woe = ["income_woe", "utilisation_woe", "region_woe"]
    assert set(woe) <= set(got["scored_columns"])
    assert not set(woe) & set(got["df_columns"])
    # A score where higher is riskier ranks the bads first in both halves; the halves are
    # drawn alike, so the score is stable between them.
    assert all(auc > 0.6 for auc in got["auc"])
    assert 0 <= got["psi"] < 0.1
    # The figures the outputs paragraph quotes: KS near 0.3, AUC near 0.7, PSI about
    # 0.005, and the Wald table's WOE coefficients between 0.5 and 1.1.
    assert all(0.25 < ks < 0.35 for ks in got["ks"])
    assert all(0.65 < auc < 0.75 for auc in got["auc"])
    assert round(got["psi"], 3) == 0.005
    assert list(got["wald"]) == ["Intercept", "income_woe", "utilisation_woe", "region_woe"]
    assert all(0.5 < c < 1.1 for name, c in got["wald"].items() if name != "Intercept")
    # One chart, written into the working folder.
    assert got["files"] == ["performance.png"]
    assert (quick_start["cwd"] / "performance.png").read_bytes()[:8] == b"\x89PNG\r\n\x1a\n"
    # fit prints one progress line per feature.
    for feature in ("income", "utilisation", "region"):
        assert re.search(rf"✓ {feature}\s", quick_start["output"]), feature


def test_every_block_is_run_somewhere_and_the_quick_start_comes_early():
    langs = {lang for _, lang, _, _ in blocks()}
    assert langs <= {"python", "bash"}, langs  # no block of another kind escapes the checks
    notebook = [b for b in blocks() if b[0] == NOTEBOOK]
    assert notebook and all(lang == "python" for _, lang, _, _ in notebook)
    first = next(b for b in script_blocks() if b[0] == "Quick start")
    assert first[3] <= 80, f"the quick start begins at line {first[3]}"


def _extras():
    with open(ROOT / "pyproject.toml", "rb") as f:
        return set(tomllib.load(f)["project"]["optional-dependencies"])


def test_bash_blocks_name_what_exists():
    commands = [cmd.strip() for _, lang, code, _ in blocks() if lang == "bash"
                for line in code.splitlines() for cmd in line.split("&&") if cmd.strip()]
    assert commands
    for command in commands:
        words = shlex.split(command)
        if words[:4] == ["python", "-m", "pip", "install"]:
            for target in words[4:]:
                match = re.fullmatch(r"\.(?:\[([\w,]+)\])?", target)
                assert match, command
                assert set(filter(None, (match.group(1) or "").split(","))) <= _extras(), command
        elif words[:2] == ["python", "-m"]:
            assert importlib.util.find_spec(words[2] + ".__main__"), command
        elif words[0] in ("bash", "python"):
            assert (ROOT / words[1]).is_file(), command
        else:
            pytest.fail(f"a command this test does not know how to check: {command}")


def _anchors(path):
    """GitHub's anchors of a Markdown file's headings."""
    heads = re.findall(r"^#+ (.+)$", path.read_text(encoding="utf-8"), flags=re.M)
    return {re.sub(r"[^\w\- ]", "", h.strip().lower()).replace(" ", "-") for h in heads}


def test_links_of_the_readme_and_docs_lead_somewhere():
    pages = [README, *sorted((ROOT / "docs").glob("*.md"))]
    assert len(pages) > 1
    for page in pages:
        text = page.read_text(encoding="utf-8")
        for target in re.findall(r"\]\(([^)\s]+)\)", text):
            if re.match(r"\w+://", target):
                continue
            file, _, anchor = target.partition("#")
            dest = (page.parent / file).resolve() if file else page
            assert dest.is_file(), f"{page.name}: {target}"
            if anchor:
                assert anchor in _anchors(dest), f"{page.name}: {target}"
