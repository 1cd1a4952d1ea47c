"""Shared test set-up: charts draw off-screen; the `drawing` and `bench` markers; long tests
dealt first."""
import matplotlib
import pytest

matplotlib.use("Agg")

# CI's sanitizer phase leaves out tests marked `drawing`: their time goes to matplotlib,
# Pillow or the xlsx writer on figures and tables our code has already handed over (the
# same entries meet the sanitizer through the bad-input sweeps, the argument-role table and
# the exit forms). A test is marked when it asks for one of the shared fixtures that keep
# or inspect drawn figures, or when its module or class carries the marker itself.
DRAWING_FIXTURES = frozenset({"figures", "saved_figure", "show_recorder", "made_figures"})
# The bench scripts' smoke tests (every test under bench/) carry the `bench` marker: they
# time things, which tells nothing under the sanitizer.
BENCH_DIR = "bench"


def pytest_configure(config):
    config.addinivalue_line(
        "markers", "drawing: the test's time goes to drawing or reading back charts, pictures "
        "or workbooks (left out of CI's sanitizer phase)")
    config.addinivalue_line(
        "markers", "bench: a bench script's smoke test (left out of CI's sanitizer phase)")


def _path(item):
    return item.nodeid.split("::", 1)[0].replace("\\", "/")


# Files whose tests run for tens of seconds each (interpreters started and
# stopped at exit, boosting rounds over every representation of a column).
# Under pytest-xdist's default scheduling each worker first gets a run of
# (tests / workers / 4) consecutive tests, then more as it finishes: the
# tests of these files are dealt out one to each worker's first run, so no
# worker ends the suite with a long test started last, and no worker gets
# them all. The order is computed the same way in every worker.
LONG_FIRST = ("reliability/test_exit_busy_thread.py", "reliability/test_exit_locks.py",
              "roles/test_role_table.py", "bench/test_bench_smoke.py")


@pytest.fixture
def made_figures(monkeypatch):
    """Every matplotlib Figure made while the test runs, in the order made (and kept alive).
    The charts draw on figures of their own, which pyplot holds only where a chart leaves its
    figure with pyplot, so a test reads a chart's figure here."""
    import matplotlib.figure

    made, init = [], matplotlib.figure.Figure.__init__

    def recording(fig, *args, **kwargs):
        init(fig, *args, **kwargs)
        made.append(fig)
    monkeypatch.setattr(matplotlib.figure.Figure, "__init__", recording)
    return made


@pytest.hookimpl(tryfirst=True)  # marked before `-m` deselects
def pytest_collection_modifyitems(config, items):
    for item in items:
        if DRAWING_FIXTURES.intersection(getattr(item, "fixturenames", ())):
            item.add_marker(pytest.mark.drawing)
        path = _path(item)
        if path.startswith(BENCH_DIR + "/") or f"/{BENCH_DIR}/" in path:
            item.add_marker(pytest.mark.bench)
    workers = getattr(config, "workerinput", {}).get("workercount", 0)
    if workers < 2:
        return

    def long_test(item):
        path = _path(item)
        return any(path == name or path.endswith("/" + name) for name in LONG_FIRST)

    long = [i for i in items if long_test(i)]
    rest = [i for i in items if not long_test(i)]
    first_run = max(2, len(items) // workers // 4)
    order = []
    for w in range(workers):
        dealt = long[w::workers]
        fill = max(0, first_run - len(dealt))
        order += dealt + rest[:fill]
        rest = rest[fill:]
    items[:] = order + rest
