"""Every file the package writes is replaced in one step: a write that fails part-way (a
file-size limit, a full device) leaves the file that was there byte for byte, leaves no
temporary file behind, and raises an OSError naming the file. A normal write gives the
same file as a plain write would, with the permission bits a plain write gives.

The failing writes run in a process of their own: the file-size limit (RLIMIT_FSIZE, with
SIGXFSZ ignored so that writes fail with EFBIG) holds for the whole process."""
import gzip
import hashlib
import io
import json
import os
import stat
import textwrap
import zipfile

import numpy as np
import pandas as pd
import pytest
from fork_server import ForkServer
from hypothesis import example, given, settings
from hypothesis import strategies as st

import Orvane.WOE.Odds_Keeper as kp
from Orvane.Core import utils
from Orvane.Eval import score_curves as sc
from SheetForge.SheetForge import SheetForge

# Code shared by the writers below: small data sets.
COMMON = """
import matplotlib
matplotlib.use("Agg")
import numpy as np
import pandas as pd

def credit(n=2000, seed=5):
    rng = np.random.default_rng(seed)
    x = rng.normal(40, 10, n)
    y = (rng.random(n) < 1 / (1 + np.exp((x - 35) / 6))).astype(int)
    return pd.DataFrame({"x": x, "score": x + rng.normal(0, 5, n), "y": y,
                         "c": rng.choice(["a", "b"], n)})

def binner(features=("x",)):
    from Orvane.WOE.Ordered_Bucketer import MonotoneWOEBinner
    return MonotoneWOEBinner(list(features), "y").fit(credit())
"""

# Each writer: the file name it writes and code defining write(path), which writes the
# file `path` through the writer. The binner's chart folder refuses a chart file that is
# a link leading out of it (ValueError) before anything is written.
LINK_REFUSED = {"plot_woe_graph"}
WRITERS = {
    "save_model": ("m.skops", """
        from sklearn.linear_model import LogisticRegression
        from Orvane.Core import utils
        X = np.random.default_rng(0).normal(size=(200, 3))
        model = LogisticRegression().fit(X, (X[:, 0] > 0).astype(int))
        def write(path):
            utils.save_model(model, path)
    """),
    "Odds_Keeper.save_mapping_table": ("map.csv", """
        from Orvane.WOE.Odds_Keeper import Odds_Keeper
        keeper = Odds_Keeper(credit(), ["x", "score"], "y")
        keeper.fit(nbins=5)
        def write(path):
            keeper.save_mapping_table(path)
    """),
    "Odds_Keeper module save_mapping_table": ("map.csv", """
        import Orvane.WOE.Odds_Keeper as kp
        keeper = kp.Odds_Keeper(credit(), ["x"], "y")
        keeper.fit(nbins=5)
        def write(path):
            kp.save_mapping_table(keeper.woe_dict, path)
    """),
    "SheetForge.close_workbook": ("book.xlsx", """
        from SheetForge.SheetForge import SheetForge
        def write(path):
            em = SheetForge(path)
            ws = em.add_worksheet("s")
            em.write_dataframe(ws, credit(50), title="t")
            em.close_workbook()
    """),
    "OddsWorkbook.close": ("book.xlsx", """
        from SheetForge.SheetForge import SheetForge
        from Orvane.WOE.Odds_Workbook import OddsWorkbook
        def write(path):
            OddsWorkbook(SheetForge(path), credit(50), ["x"], proc_means_func=len).close()
    """),
    "plot_woe_graph": ("x.png", """
        import os
        fitted = binner()
        def write(path):
            fitted.plot_woe_graph(os.path.dirname(path), dpi=30)
    """),
    "export_woe_report": ("report.xlsx", """
        # two charts: each chart file the workbook is built from stays under the limit,
        # so only the workbook fails
        fitted = binner(["x", "score"])
        def write(path):
            fitted.export_woe_report(path)
    """),
    "get_perf_summary": ("perf.csv", """
        import Orvane.Eval.Gains_Desk as gd
        frames = [credit(400, seed) for seed in (1, 2, 3)]
        def write(path):
            gd.get_perf_summary(*frames, "y", scr_name="score", display=False,
                                rpt_save_path=path)
    """),
    "score_curves chart": ("roc.png", """
        from Orvane.Eval import score_curves as sc
        data = credit()
        roc = sc.calc_roc(data["y"], data["score"])
        def write(path):
            sc.plot_roc_curve({"A": roc}, to_show=False, save_path=path)
    """),
}

# Writes the good file, then again under a file-size limit a quarter below its size (a
# workbook's size may change by a byte from one write to the next: its creation time is
# compressed into it), then to the target that is a symbolic link to /dev/full; prints
# what each failed write raised.
DRIVER = """
import json, os, resource, signal, sys

def attempt(path):
    try:
        write(path)
    except Exception as e:
        return {"type": type(e).__name__, "is_oserror": isinstance(e, OSError),
                "message": str(e)}
    return None

limited, full = sys.argv[1], sys.argv[2]
write(limited)
with open(limited, "rb") as f:
    good = f.read()
signal.signal(signal.SIGXFSZ, signal.SIG_IGN)
resource.setrlimit(resource.RLIMIT_FSIZE, (len(good) * 3 // 4, resource.RLIM_INFINITY))
under_limit = attempt(limited)
resource.setrlimit(resource.RLIMIT_FSIZE, (resource.RLIM_INFINITY, resource.RLIM_INFINITY))
print(json.dumps({"good_sha": __import__("hashlib").sha256(good).hexdigest(),
                  "under_limit": under_limit, "full": attempt(full)}))
"""


def sha(path):
    return hashlib.sha256(path.read_bytes()).hexdigest()


def names_the_file(error, path):
    """An OSError naming the file as given."""
    return error["is_oserror"] and error["message"].endswith(f": {str(path)!r}")


@pytest.fixture(scope="module")
def limited_process():
    """A process for each writer (the limit holds for the whole process), forked from one that
    has imported what the writers use."""
    server = ForkServer(["matplotlib", "numpy", "pandas", "sklearn.linear_model",
                         "Orvane.Core.utils", "Orvane.WOE.Odds_Keeper", "Orvane.WOE.Odds_Workbook",
                         "Orvane.WOE.Ordered_Bucketer", "Orvane.Eval.Gains_Desk",
                         "Orvane.Eval.score_curves", "SheetForge.SheetForge"],
                        env={"MPLBACKEND": "Agg"})
    yield server
    server.close()


@pytest.mark.parametrize("writer", list(WRITERS))
def test_failed_write_keeps_the_old_file_and_leaves_nothing(writer, limited_process, tmp_path):
    name, code = WRITERS[writer]
    (tmp_path / "limited").mkdir()
    (tmp_path / "full").mkdir()
    limited, full = tmp_path / "limited" / name, tmp_path / "full" / name
    full.symlink_to("/dev/full")
    script = COMMON + textwrap.dedent(code) + DRIVER
    run = limited_process.run(script, [limited, full])
    assert run.returncode == 0, run.stderr
    report = json.loads(run.stdout.strip().splitlines()[-1])

    # File-size limit: the old file byte for byte, nothing else in the folder.
    assert report["under_limit"] is not None, "the write under the limit did not fail"
    assert report["under_limit"]["type"] == "OSError"
    assert "File too large" in report["under_limit"]["message"]
    assert names_the_file(report["under_limit"], limited), report["under_limit"]
    assert sha(limited) == report["good_sha"]
    assert sorted(os.listdir(limited.parent)) == [name]

    # A link to /dev/full: the error names the file; the link stays, nothing is added.
    assert report["full"] is not None
    if writer in LINK_REFUSED:
        assert report["full"]["message"] == (
            f"refusing to write outside the folder {full.parent}: {name}")
    else:
        assert "No space left on device" in report["full"]["message"]
        assert names_the_file(report["full"], full), report["full"]
    assert os.listdir(full.parent) == [name] and os.readlink(full) == "/dev/full"


# ---- normal writes ------------------------------------------------------------------


def credit(n=2000, seed=5):
    rng = np.random.default_rng(seed)
    x = rng.normal(40, 10, n)
    y = (rng.random(n) < 1 / (1 + np.exp((x - 35) / 6))).astype(int)
    return pd.DataFrame({"x": x, "score": x + rng.normal(0, 5, n), "y": y})


@pytest.fixture(scope="module")
def woe_dict():
    keeper = kp.Odds_Keeper(credit(), ["x", "score"], "y")
    keeper.fit(nbins=5)
    return keeper.woe_dict


@pytest.fixture(scope="module")
def model():
    from sklearn.linear_model import LogisticRegression
    X = np.random.default_rng(0).normal(size=(200, 3))
    return LogisticRegression().fit(X, (X[:, 0] > 0).astype(int)), X


@pytest.fixture
def umask():
    """Sets the process umask for one test and puts the old one back."""
    old = os.umask(0o022)
    yield os.umask
    os.umask(old)


def test_normal_writes_give_the_same_contents(tmp_path, woe_dict, model):
    path = tmp_path / "map.csv"
    kp.save_mapping_table(woe_dict, str(path))
    assert path.read_text(encoding="utf-8") == kp.get_mapping_table(woe_dict).to_csv(index=False)
    estimator, X = model
    utils.save_model(estimator, tmp_path / "m.skops")  # a path-like is accepted as before
    np.testing.assert_array_equal(utils.load_model(str(tmp_path / "m.skops")).predict_proba(X),
                                  estimator.predict_proba(X))
    assert sorted(os.listdir(tmp_path)) == ["m.skops", "map.csv"]


@pytest.mark.parametrize("mask, new_mode", [(0o022, 0o644), (0o077, 0o600), (0o002, 0o664)])
def test_modes_follow_the_umask_and_a_replaced_file_keeps_its_own(tmp_path, woe_dict, umask,
                                                                   mask, new_mode):
    umask(mask)
    path = tmp_path / "map.csv"
    kp.save_mapping_table(woe_dict, str(path))
    assert stat.S_IMODE(path.stat().st_mode) == new_mode
    path.chmod(0o640)  # a plain write into an existing file keeps its mode
    kp.save_mapping_table(woe_dict, str(path))
    assert stat.S_IMODE(path.stat().st_mode) == 0o640


def test_a_link_to_a_file_updates_the_file_and_stays(tmp_path, woe_dict):
    (tmp_path / "real").mkdir()
    target = tmp_path / "real" / "map.csv"
    target.write_text("old")
    link = tmp_path / "map.csv"
    link.symlink_to(target)
    kp.save_mapping_table(woe_dict, str(link))
    assert link.is_symlink() and os.readlink(link) == str(target)
    assert target.read_text(encoding="utf-8").startswith("BIN_NUM,")
    assert os.listdir(tmp_path / "real") == ["map.csv"]


def test_names_keep_what_libraries_read_from_them(tmp_path, woe_dict):
    """The format, compression and archive member name the libraries take from the file
    name are those of the final name."""
    kp.save_mapping_table(woe_dict, str(tmp_path / "t.csv.gz"))
    kp.save_mapping_table(woe_dict, str(tmp_path / "t.csv.zip"))
    text = kp.get_mapping_table(woe_dict).to_csv(index=False)
    assert gzip.decompress((tmp_path / "t.csv.gz").read_bytes()).decode() == text
    with zipfile.ZipFile(tmp_path / "t.csv.zip") as z:
        assert z.namelist() == ["t.csv"] and z.read("t.csv").decode() == text
    roc = sc.calc_roc([0, 0, 1, 1], [0.1, 0.4, 0.35, 0.8])
    # matplotlib saves a name without extension as PNG under the name with ".png" added
    sc.plot_roc_curve({"A": roc}, to_show=False, save_path=str(tmp_path / "c"))
    sc.plot_roc_curve({"A": roc}, to_show=False, save_path=str(tmp_path / "c.pdf"))
    assert (tmp_path / "c.png").read_bytes()[:8] == b"\x89PNG\r\n\x1a\n"
    assert (tmp_path / "c.pdf").read_bytes()[:5] == b"%PDF-"
    assert sorted(os.listdir(tmp_path)) == ["c.pdf", "c.png", "t.csv.gz", "t.csv.zip"]


COMPRESSED = (".gz", ".bz2", ".zip", ".xz", ".zst", ".tar")
FILE_NAMES = st.text(st.characters(blacklist_characters="/\0", blacklist_categories=["Cs"]),
                     min_size=1, max_size=40).filter(
    lambda s: s not in (".", "..") and not s.lower().endswith(COMPRESSED))


@settings(max_examples=60, deadline=None)
@given(name=FILE_NAMES)
@example(name=".orvane-x.csv")
def test_any_file_name_gets_exactly_the_plain_write(tmp_path_factory, woe_dict, name):
    """Whatever the name (leading dots, spaces, line breaks, non-ASCII, a name like the
    writer's own temporary folders), the file lands under it with the bytes a plain
    to_csv gives, and nothing else is left."""
    ours, plain = tmp_path_factory.mktemp("ours"), tmp_path_factory.mktemp("plain")
    kp.save_mapping_table(woe_dict, str(ours / name))
    kp.get_mapping_table(woe_dict).to_csv(plain / name, index=False)
    assert os.listdir(ours) == [name]
    assert (ours / name).read_bytes() == (plain / name).read_bytes()


def test_file_objects_are_written_directly(woe_dict):
    buf = io.BytesIO()
    em = SheetForge(buf)
    em.add_worksheet("s")
    em.close_workbook()
    assert zipfile.is_zipfile(io.BytesIO(buf.getvalue()))
    png = io.BytesIO()
    sc.plot_roc_curve({"A": sc.calc_roc([0, 1], [0.2, 0.7])}, to_show=False, save_path=png)
    assert png.getvalue()[:4] == b"\x89PNG"


@pytest.mark.parametrize("target", ["missing/x.csv", "folder", "x.csv/"])
def test_errors_name_the_path(tmp_path, woe_dict, target):
    (tmp_path / "folder").mkdir()
    path = f"{tmp_path}/{target}"  # as written: pathlib would drop the trailing "/"
    with pytest.raises(OSError) as err:
        kp.save_mapping_table(woe_dict, path)
    assert str(err.value).endswith(f": {path!r}")
    assert sorted(os.listdir(tmp_path)) == ["folder"] and os.listdir(tmp_path / "folder") == []


def test_a_failed_workbook_write_can_be_retried(tmp_path):
    """close_workbook keeps the workbook when its file cannot be written; closing again
    once the folder exists writes it."""
    path = tmp_path / "later" / "book.xlsx"
    em = SheetForge(str(path))
    em.add_worksheet("s")
    with pytest.raises(FileNotFoundError):
        em.close_workbook()
    path.parent.mkdir()
    em.close_workbook()
    assert zipfile.is_zipfile(path)
