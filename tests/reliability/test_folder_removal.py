"""Folder removal deletes only the folder it was given: Odds_Keeper.remove_folder, the
Odds_Keeper constructor with remove_exist_dir, and VarExtractionInsights.remove_folder.

Every test runs inside tmp_path: the working directory and the home folder are moved
there, and shutil.rmtree is wrapped so that a removal outside tmp_path fails the test
instead of deleting anything."""
import os
import pathlib
import shutil

import pytest

from Orvane.Feature.Var_Lens import VarExtractionInsights
from Orvane.WOE.Odds_Keeper import Odds_Keeper


def keeper_remove(path):
    return Odds_Keeper.remove_folder(path)


def keeper_init(path):
    return Odds_Keeper(None, ["x"], "bad", graph_save_dir=path, remove_exist_dir=True)


def lens_remove(path):
    return VarExtractionInsights.remove_folder(path)


REMOVERS = [keeper_remove, keeper_init, lens_remove]
PARAM = {keeper_remove: "file_path", keeper_init: "graph_save_dir", lens_remove: "file_path"}


def tree(folder):
    """Every path below folder, relative, so a partial deletion shows."""
    return sorted(str(p.relative_to(folder)) for p in folder.rglob("*"))


@pytest.fixture
def box(tmp_path, monkeypatch):
    """tmp_path/work is the working directory and tmp_path/home the home folder;
    tmp_path/target holds files and tmp_path/link points to it."""
    real_rmtree = shutil.rmtree
    removed = []
    base = os.path.realpath(tmp_path)

    def guarded(path, *args, **kwargs):
        real = os.path.realpath(path)
        inside = os.path.commonpath([real, base]) == base
        assert inside and real != base, f"rmtree outside the sandbox: {path}"
        removed.append(real)
        return real_rmtree(path, *args, **kwargs)

    monkeypatch.setattr(shutil, "rmtree", guarded)
    for name in ("work", "home", "target/sub", "deep/target", "deep/x", "x"):
        (tmp_path / name).mkdir(parents=True)
    for name in ("work/keep.txt", "home/keep.txt", "target/a.txt", "target/sub/b.txt",
                 "deep/x/keep.txt", "x/keep.txt"):
        (tmp_path / name).write_text("x")
    (tmp_path / "link").symlink_to(tmp_path / "target", target_is_directory=True)
    # jump/../x is deep/x on disk but x once ".." is taken away as text.
    (tmp_path / "jump").symlink_to(tmp_path / "deep" / "target")
    (tmp_path / "dangling").symlink_to(tmp_path / "nowhere")
    monkeypatch.chdir(tmp_path / "work")
    monkeypatch.setenv("HOME", str(tmp_path / "home"))
    return tmp_path, removed


REFUSED = [
    # (path relative to tmp_path or absolute marker, words of the reason)
    ("link/", "it is a symbolic link"),
    ("link", "it is a symbolic link"),
    ("link//", "it is a symbolic link"),
    ("link/.", "it is a symbolic link"),
    ("dangling/", "it is a symbolic link"),
    ("jump/../x", "its '..' segments pass through a symbolic link"),
    ("work", "it is the working directory"),
    ("work/", "it is the working directory"),
    ("work/./sub/..", "it is the working directory"),
    ("home", "it is the home folder"),
    ("home/../home/", "it is the home folder"),
    ("", "it holds the home folder"),  # tmp_path itself holds home and work
    ("/", "it is the filesystem root"),
]


@pytest.mark.parametrize("remove", REMOVERS, ids=lambda f: f.__name__)
@pytest.mark.parametrize("rel, why", REFUSED)
def test_refused_before_anything_is_deleted(box, remove, rel, why):
    root, removed = box
    path = rel if rel.startswith("/") else str(root / rel) + ("/" if rel.endswith("/") else "")
    before = tree(root)
    with pytest.raises(ValueError) as e:
        remove(path)
    msg = str(e.value)
    assert msg.startswith(f"refusing to remove {PARAM[remove]}={path!r} (") and why in msg
    assert tree(root) == before and removed == []


@pytest.mark.parametrize("remove", REMOVERS, ids=lambda f: f.__name__)
@pytest.mark.parametrize("rel", [".", "./", "..", "../work", "../../"])
def test_relative_paths_are_normalised_first(box, remove, rel):
    # ".", ".." and "../work" name the working directory or a folder holding it.
    root, removed = box
    before = tree(root)
    with pytest.raises(ValueError, match="working directory|home folder|filesystem root"):
        remove(rel)
    assert tree(root) == before and removed == []


@pytest.mark.parametrize("remove", REMOVERS, ids=lambda f: f.__name__)
@pytest.mark.parametrize("form", [str, lambda p: str(p) + "/", pathlib.Path, os.fsencode])
def test_a_plain_folder_is_removed(box, remove, form):
    root, removed = box
    target = root / "x"
    remove(form(target))
    expected = [] if remove is keeper_init else None
    if expected is None:
        assert not target.exists()
    else:  # the constructor makes the chart root again, empty
        assert target.is_dir() and tree(target) == []
    assert removed == [os.path.realpath(target)]
    assert (root / "target" / "a.txt").exists() and (root / "work" / "keep.txt").exists()


def test_a_folder_reached_through_a_linked_parent_is_removed(box):
    # Only the last step must not be a link: link/sub is the folder target/sub.
    root, removed = box
    Odds_Keeper.remove_folder(str(root / "link" / "sub") + "/")
    assert not (root / "target" / "sub").exists() and (root / "target" / "a.txt").exists()


@pytest.mark.parametrize("remove", REMOVERS, ids=lambda f: f.__name__)
def test_nothing_to_remove(box, remove):
    root, removed = box
    remove(str(root / "absent"))
    assert not (root / "absent").exists() or remove is keeper_init
    if remove is not keeper_init:
        remove("")  # names no folder (the constructor skips a falsy folder by itself)
    assert removed == []


def test_errors_of_the_removal_itself(box):
    root, _ = box
    afile = root / "file.txt"
    afile.write_text("x")
    with pytest.raises(NotADirectoryError):
        Odds_Keeper.remove_folder(str(afile))
    assert VarExtractionInsights.remove_folder(str(afile)) is None  # ignored there
    assert afile.exists()
    with pytest.raises(ValueError, match="NUL"):
        Odds_Keeper.remove_folder("a\0b")
    assert VarExtractionInsights.remove_folder("a\0b") is None
    with pytest.raises(TypeError, match="^file_path must be a folder path"):
        Odds_Keeper.remove_folder(3)
    assert VarExtractionInsights.remove_folder(None) is None
