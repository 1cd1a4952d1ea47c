"""dev/check-layers: an #include under cpp/ that runs against the order of the layers
(core <- runtime <- frames, files (apart) <- door <- charts <- modules) fails the check,
naming the file, the line and the two libraries; the real tree passes."""
import pathlib
import shutil
import subprocess
import sys

import pytest

ROOT = pathlib.Path(__file__).resolve().parents[2]
CHECK = ROOT / "dev" / "check-layers"

pytestmark = pytest.mark.skipif(not (CHECK.is_file() and (ROOT / "cpp" / "bridge").is_dir()),
                                reason="needs the source tree (dev/ and cpp/)")


def run_check(root):
    return subprocess.run([sys.executable, str(CHECK), str(root)], capture_output=True,
                          text=True, timeout=60)


@pytest.fixture
def tree(tmp_path):
    """A copy of cpp/ to plant includes in."""
    shutil.copytree(ROOT / "cpp", tmp_path / "cpp")
    return tmp_path


def plant(root, rel, text):
    """Adds `text` as the last line of cpp/<rel> and returns that line's number."""
    path = root / "cpp" / rel
    lines = path.read_text().splitlines()
    lines.append(text)
    path.write_text("\n".join(lines) + "\n")
    return len(lines)


def test_the_tree_as_it_is_passes():
    result = run_check(ROOT)
    assert result.returncode == 0, result.stderr
    assert "every include under cpp/ runs down the order" in result.stdout


@pytest.mark.parametrize("rel, include, libs, rule", [
    # up the order, one step and several
    ("bridge/runtime/gil.cpp", '#include "bridge/charts/chart.hpp"', "runtime includes charts",
     "runs up the order"),
    ("bridge/frames/factorize.cpp", '#include "bridge/door/rules.hpp"', "frames includes door",
     "runs up the order"),
    ("bridge/door/roles.hpp", '#include "bridge/charts/chart_text.hpp"', "door includes charts",
     "runs up the order"),
    ("bridge/charts/chart.cpp", '#include "bridge/bridge.hpp"', "charts includes modules",
     "runs up the order"),
    ("bridge/runtime/libs.hpp", "#include <bridge/frames/frame.hpp>", "runtime includes frames",
     "runs up the order"),
    # a path relative to the including file is the file it names
    ("bridge/runtime/log.cpp", '#include "../door/names.hpp"', "runtime includes door",
     "runs up the order"),
    # the two libraries beside each other, both ways
    ("bridge/files/paths.cpp", '#include "bridge/frames/frame.hpp"', "files includes frames",
     "frames and files do not include each other"),
    ("bridge/frames/frame.cpp", '#include "bridge/files/files.hpp"', "frames includes files",
     "frames and files do not include each other"),
    # the kernels include nothing of the bridge, the lowest library included
    ("core/quantile.hpp", '#include "bridge/runtime/gil.hpp"', "core includes runtime",
     "cpp/core includes nothing of the bridge"),
    ("core/quantile.hpp", '#include "bridge/bridge.hpp"', "core includes modules",
     "cpp/core includes nothing of the bridge"),
])
def test_a_planted_include_fails_naming_file_line_and_libraries(tree, rel, include, libs, rule):
    line = plant(tree, rel, include)
    result = run_check(tree)
    assert result.returncode == 1
    faults = [f for f in result.stderr.splitlines() if f.startswith("cpp/")]
    assert len(faults) == 1, result.stderr
    assert faults[0].startswith(f"cpp/{rel}:{line}: {libs} (")
    assert rule in faults[0]


@pytest.mark.parametrize("rel, include", [
    ("bridge/charts/chart.cpp", '#include "bridge/runtime/gil.hpp"'),  # down the order
    ("bridge/door/door.cpp", '#include "bridge/frames/frame.hpp"'),
    ("bridge/door/door.cpp", '#include "bridge/files/paths.hpp"'),
    ("modules/Core/Trend_Gauge.cpp", '#include "bridge/charts/chart.hpp"'),
    ("bridge/frames/frame.cpp", "#include <vector>"),  # outside the layers
    ("bridge/runtime/gil.cpp", '// #include "bridge/charts/chart.hpp"'),  # a comment
])
def test_an_include_down_the_order_or_outside_it_passes(tree, rel, include):
    plant(tree, rel, include)
    result = run_check(tree)
    assert result.returncode == 0, result.stderr


def test_a_source_loose_in_the_bridge_fails(tree):
    (tree / "cpp" / "bridge" / "helper.hpp").write_text("#pragma once\n")
    result = run_check(tree)
    assert result.returncode == 1
    assert "cpp/bridge/helper.hpp: a source loose in cpp/bridge" in result.stderr


def test_every_fault_is_listed(tree):
    plant(tree, "bridge/runtime/gil.cpp", '#include "bridge/door/roles.hpp"')
    plant(tree, "bridge/files/files.cpp", '#include "bridge/frames/masked.hpp"')
    result = run_check(tree)
    assert result.returncode == 1
    faults = [f for f in result.stderr.splitlines() if f.startswith("cpp/")]
    assert [f.split(":")[0] for f in faults] == ["cpp/bridge/files/files.cpp",
                                                 "cpp/bridge/runtime/gil.cpp"]
