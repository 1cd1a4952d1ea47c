"""Which sanitizer tests run with every Python allocation through ASan: every native source
that reads the characters of a str (or the bytes of a bytes) object in place, rather than
copying them, is named in IN_PLACE_TEXT (tests/conftest.py) with test files that exist, and
those tests carry the `text_in_place` marker."""
import pathlib
import re

TESTS = pathlib.Path(__file__).resolve().parents[1]
CPP = TESTS.parent / "cpp"
# The C API calls that hand out a pointer into an object's own text.
IN_PLACE = re.compile(r"\b(PyUnicode_DATA|PyUnicode_[124]BYTE_DATA|PyUnicode_READ(_CHAR)?"
                      r"|PyUnicode_AsUTF8(AndSize)?|PyBytes_AS_STRING|PyBytes_AsString(AndSize)?"
                      r"|PyByteArray_AS_STRING|PyByteArray_AsString)\s*\(")


def _sources_reading_text_in_place():
    found = set()
    for path in sorted(CPP.rglob("*")):
        if path.suffix in (".cpp", ".hpp", ".h", ".cc") and IN_PLACE.search(path.read_text()):
            found.add(path.relative_to(TESTS.parent).as_posix())
    return found


def test_the_scan_finds_the_known_readers():
    # A pattern that matched nothing would pass the check below for any tree.
    found = _sources_reading_text_in_place()
    assert {"cpp/modules/Core/Text_Masker.cpp", "cpp/bridge/frames/label_column.cpp"} <= found
    assert IN_PLACE.search("const void* data = PyUnicode_DATA(text);")
    assert not IN_PLACE.search("PyUnicode_FromKindAndData(PyUnicode_4BYTE_KIND, p, n)")


def test_every_source_reading_text_in_place_is_named_with_its_tests(in_place_text):
    unnamed = sorted(_sources_reading_text_in_place() - set(in_place_text))
    assert not unnamed, ("sources reading str or bytes objects in place, not in IN_PLACE_TEXT "
                         f"(tests/conftest.py): {unnamed}")
    stale = sorted(s for s in in_place_text if not (TESTS.parent / s).is_file())
    assert not stale, f"IN_PLACE_TEXT names sources that do not exist: {stale}"
    missing = sorted({t for tests in in_place_text.values() for t in tests
                      if not (TESTS / t.split("::", 1)[0]).is_file()})
    assert not missing, f"IN_PLACE_TEXT names test files that do not exist: {missing}"


def test_each_named_test_is_collected_with_the_marker(in_place_text, in_place_files,
                                                     sanitizer_split):
    named = {t for tests in in_place_text.values() for t in tests}
    ids = {item.nodeid.removeprefix("tests/"): item.get_closest_marker("text_in_place") is not None
           for item, _ in sanitizer_split}
    files = {nodeid.split("::", 1)[0] for nodeid in ids}
    # .ci/run's first sanitizer run collects only these files: a marked test outside them
    # would run in neither sanitizer run.
    named_files = set(in_place_files)
    assert named_files == {entry.split("::", 1)[0] for entry in named}
    stray = sorted(n for n, marked in ids.items()
                   if marked and n.split("::", 1)[0] not in named_files)
    assert not stray, f"marked text_in_place but not named in IN_PLACE_TEXT: {stray[:5]}"
    for entry in named:
        if entry.split("::", 1)[0] not in files:
            continue  # a session that collected other files
        # As tests/conftest.py reads an entry: a file, a test with its rows, or rows by prefix.
        cut = "" if "[" in entry else "[" if "::" in entry else "::"
        hits = [n for n in ids if n == entry or n.startswith(entry + cut)]
        assert hits, f"IN_PLACE_TEXT names {entry!r}, which no collected test is"
        assert all(ids[n] for n in hits), f"{entry!r} is named but not marked text_in_place"
