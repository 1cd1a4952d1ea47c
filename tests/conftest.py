"""Shared test set-up: charts draw off-screen; the `plain`, `drawing` and `bench` markers (the
split of CI's pandas 3 run, stated here once) and the `text_in_place` marker (which sanitizer
tests see every Python allocation through ASan); long tests dealt first."""
import matplotlib
import pytest

matplotlib.use("Agg")

# ---- which tests run under the sanitizer ---------------------------------------------------
# CI runs the whole suite on pandas 2.3 against the installed wheel, and the whole suite once
# more on pandas 3.1 in two halves: the tests marked `plain` against the installed wheel, every
# other test against the modules built with AddressSanitizer (.ci/run, phases 2 and 3).
#
# The rule: a test runs under the sanitizer when it can find a memory fault in our code, i.e.
# when it calls a native entry with shapes, dtypes or edge values that take a native path no
# other sanitizer test takes: the door and acceptance tables, the fuzzed parsers, the bad-input
# sweeps, each module's tests of its kernels (binning, metrics, tables, model files) and the
# reliability forms that run our native code in threads, across fork (where the sanitizer's own
# allocator allows, _FORK_RACES) and at exit. A test is
# marked `plain` when its time goes to the libraries our code drives (drawing and reading back
# charts or workbooks, training boosters, the walkthrough script, the README's quick start) or
# when it repeats a native path with values that take the same path (large property tests over
# one kernel, whose example-based twins stay in the sanitizer half). `plain` is assigned here and nowhere else:
#   - every test marked `drawing` (it asks for one of DRAWING_FIXTURES, or its module, class or
#     row carries the marker) or `bench` (every test under bench/);
#   - every test PLAIN lists below, each entry with its reason and the sanitizer tests that take
#     the same native paths.
# tests/roles/test_entry_calls.py checks that the walks calling every public native entry stay
# in the sanitizer half.
DRAWING_FIXTURES = frozenset({"figures", "saved_figure", "show_recorder", "made_figures"})
BENCH_DIR = "bench"
# "path" (a whole file), "path::test" (a test with all its rows) or "path::test[row" (the rows
# whose id starts so), paths relative to tests/.
_BOOSTERS = ("booster training (LightGBM, XGBoost) for every form of the data, 3-5 times "
             "slower under the sanitizer's allocator; the door's conversions are the path every "
             "other entry's row takes there, and the entry's refusals (the bad rows, the door "
             "rows) and tests/Model/test_prune_kit.py stay")
_FANOUT = ("Model_Review_Suite's fan-out over subsets, labels and groups, mostly pandas and "
           "scikit-learn time (2.6 times slower under the sanitizer, our kernels 4-7 times); "
           "the door's conversions are the path every other entry's row takes there, and "
           "tests/Eval/test_review_suite*.py and the Eval bad-input sweep stay")
_ROWS = {"roles/test_role_table.py::test_good_representations_give_the_float64_result",
         "roles/test_role_acceptance.py::test_a_documented_form_passes_the_entry",
         "roles/test_role_acceptance.py::test_what_the_door_lets_in_reaches_the_entry_unconverted"}
_GRIDS = ("each call draws a performance grid (a grid per seed in the seed search), most of the "
          "time in matplotlib; the door's conversions are the path every other entry's row takes "
          "there, and the entries' refusals (the bad rows, the door rows), the score_curves and "
          "Gains_Desk tables' tests and the Eval and Sample bad-input sweeps stay")
_GRID_ENTRIES = ("Eval.score_curves.evaluate_performance", "Eval.score_curves.evaluate_distribution",
                 "Eval.score_curves.comparison_performance", "Eval.Gains_Desk.get_perf_summary",
                 "Eval.Gains_Desk.PerformanceEvaluator.",
                 "Eval.Review_Suite.Model_Review_Suite.cross_perf_eval",
                 "Sample.Cohort_Divide.select_sample_seed")
_SWEEP_CHARTS = ("every value these arguments take (a flag reads any value, a rename any mapping "
                 "or None) draws the WOE chart once more, matplotlib's time; the same functions' "
                 "rows for their other arguments, their bad frames and their good-input rows stay")
_EMPTY_GROUP_CHARTS = ("eight charts drawn, matplotlib's time; each of these entries hands the "
                       "group to Odds_Chart_Kit.get_bivar_graph, whose group handling the "
                       "Odds_Keeper.plot_bivar_graph row takes under the sanitizer, and the "
                       "entries' door rows and bad-input sweeps stay")
_GRID_TARGETS = ("two grids drawn; the grid's kernels take the same path after the door has "
                 "converted the target, the float64 row stays, and the door's int64 and bool "
                 "conversions are the role table's rows of every other entry")
_FORK_RACES = ("a fork while another thread runs on (draws, computes or ends): GCC 12's ASan "
               "runtime does not hold its allocator's locks across fork, so a child forked while "
               "that thread is inside malloc or free waits for ever at its first allocation of "
               "the same size class (seen: one run in 50 of the drawing-thread form on crowded "
               "cores, the child blocked in SizeClassAllocator64::GetFromAllocator; never with "
               "glibc's malloc, which fork takes whole). The fork hooks run under the sanitizer "
               "in the forms whose other thread waits at the fork (logging's lock, the fork from "
               "inside an import), in the fork-server tests and in the pool's fork test")
PLAIN = {
    **{f"{test}[{entry}": _BOOSTERS for test in _ROWS
       for entry in ("Prune_Kit.", "Model.Prune_Kit.")},
    **{f"{test}[{entry}": _GRIDS for test in _ROWS for entry in _GRID_ENTRIES},
    **{f"reliability/test_bad_input_sweep_woe.py::test_wrong_kind_of_argument[{fn}-{arg}-":
       _SWEEP_CHARTS
       for fn in ("plot_woe_group", "WOEPlotter.plot", "sketch_plot_woe", "sketch_plot_woe_group")
       for arg in ("to_show", "var_rename")},
    **{f"{test}[Eval.Review_Suite.Model_Review_Suite.__init__": _FANOUT for test in _ROWS},
    "roles/test_all_or_none.py::test_an_entry_that_changes_a_callers_frame_declares_it":
        "each row calls a recipe once, as it is, to compare the frames it was given before and "
        "after: the recipe's good call, which the role table's rows make under the sanitizer",
    "roles/test_all_or_none.py::test_a_failure_at_any_pandas_call_leaves_the_callers_frames_"
    "as_they_were[Eval.Gains_Desk.get_perf_summary":
        "140 calls of the summary, each fitting its binner and grids again (30 s, most of it "
        "pandas and scikit-learn); the restore it takes is the door's one path, which every "
        "other writer's row takes under the sanitizer",
    "Model/test_prune_kit.py::test_round_any_three_names":
        "15 drawn sets of names, each through both boosters' rounds twice; the names are read "
        "back by position as in test_round_reads_names_back_by_position and "
        "test_driver_keeps_odd_names_through_every_round, which stay",
    "Eval/test_gains_desk_crosstab.py::test_any_small_frame_gives_crosstabs_table":
        "230 drawn frames (with the ratio test below) through the one cross_risk path, most of "
        "the time in pandas' crosstab for the expected table; the example tables of the file "
        "(every function, ratio and dict forms, empty pairs, other inputs) stay",
    "Eval/test_gains_desk_crosstab.py::test_any_small_frame_gives_crosstabs_ratio":
        "see test_any_small_frame_gives_crosstabs_table",
    **{f"WOE/test_odds_input_rules.py::test_an_empty_group_draws_the_reference_charts_and_a_"
       f"missing_one_none[{entry}]": _EMPTY_GROUP_CHARTS
       for entry in ("get_bivar_graph", "WOEAnalyzer.get_bivar_graph", "plot_bivar_graph_func")},
    **{f"Eval/test_score_curves_grids.py::test_grid_table_equals_its_rows_computed_one_by_one"
       f"[{target}]": _GRID_TARGETS for target in ("int64", "bool")},
    "reliability/test_exit_busy_thread.py::test_modules_whose_entries_apply_roles_load_pandas_"
    "with_them":
        "each row starts an interpreter that loads one module and reads which libraries came "
        "with it: the time is the interpreter's start and pandas' import; every module's load "
        "runs under the sanitizer in each sanitizer worker and in the exit forms' fresh "
        "interpreters, which stay",
    "roles/test_name_lists.py::test_an_entry_given_dict_keys_or_a_deque_gives_the_lists_result":
        "each row runs an entry three more times on its recipe's data (model fits, WOE tables), "
        "the entries' own paths with the list the door made; the door's reading of every "
        "ordered collection stays (the door rows of test_name_lists.py and test_role_rules.py)",
    "roles/test_name_lists.py::test_an_entry_given_its_names_as_a_str_subclass_gives_the_plain_"
    "names_result":
        "each row runs a recipe's entry twice more with its names as numpy.str_ and as a str "
        "subclass, which the door hands on as the plain str: the entry's own paths with the "
        "values of the plain recipe walks; the door's reading of str-subclass names stays (the "
        "single-name, list and dict-key rows of test_name_lists.py)",
    "WOE/test_frame_blocks.py::test_an_internal_failing_part_way_leaves_the_callers_frame_as_"
    "it_was[between":
        "each call between our second and our last fails in turn, a whole wide fit each (18 s "
        "under the sanitizer): the restore puts back more columns through the same loop; the "
        "first, second and last calls (the `ends` rows) stay",
    **dict.fromkeys((
        "reliability/test_chart_thread_forms.py::test_a_child_forked_while_a_thread_draws_"
        "writes_its_chart",
        "reliability/test_chart_thread_forms.py::test_a_fork_during_another_threads_first_"
        "chart_gives_a_child_that_draws",
        "reliability/test_chart_thread_forms.py::test_a_fork_and_an_import_a_call_of_ours_"
        "makes[in_import"), _FORK_RACES),
    "test_walkthrough.py":
        "one fixture runs the walkthrough script end to end (pandas, scikit-learn, matplotlib, "
        "the xlsx writer); each entry it calls runs under the sanitizer in its module's tests",
}


# ---- which sanitizer tests see Python's small objects through ASan -------------------------
# Under the sanitizer Python keeps its own allocator for blocks of up to 512 bytes, with its
# debug hooks on (PYTHONMALLOC=pymalloc_debug, .ci/run): ASan sees every allocation of our C++
# code, NumPy's data buffers and every larger Python block, and the hooks find a write past
# either end of a small Python block when it is freed, overwrite freed blocks so that a
# dangling object pointer reads a type no process can follow, and stop the process when a
# block is taken or given back without the GIL. A read past the end of a small Python object,
# or of a freed one, only ASan finds, and only with every Python allocation going through it
# (PYTHONMALLOC=malloc: the whole sanitizer half took 1.6 times the CPU time that way). Our
# native code reads Python memory in place where it reads the characters of a str (or the
# bytes of a bytes) object without copying them: IN_PLACE_TEXT names each such source and the
# tests that feed it text, and those tests (marked `text_in_place`) run under the sanitizer
# with every allocation through ASan. tests/roles/test_sanitizer_split.py checks that every
# source under cpp/ reading text in place is named here, and that each named test exists.
# Tests are named as in PLAIN: "path", "path::test" or "path::test[row".
IN_PLACE_TEXT = {
    "cpp/modules/Core/Text_Masker.cpp": ("Core/test_text_masker.py",
                                         "reliability/test_parser_properties.py"),
    "cpp/modules/Core/FramePlus/text_scan.hpp": ("Core/test_frameplus.py",
                                                 "Core/test_frameplus_text.py",
                                                 "reliability/test_parser_properties.py"),
    # Holds views of the label strings while it codes a column.
    "cpp/bridge/frames/label_column.cpp": ("bridge/test_label_columns.py",
                                    "Core/test_cutpoint_columns.py", "Core/test_cutpoint_codes.py",
                                    "WOE/test_odds_mapping.py", "WOE/test_binner_labels.py"),
    # Every file written goes through it; these tests give the folder as str, Path and bytes.
    "cpp/bridge/files/files.cpp": ("reliability/test_folder_removal.py",),
    "cpp/modules/WOE/Odds_Keeper/storage.cpp": (
        "WOE/test_odds_names.py",
        "WOE/test_odds_keeper.py::test_quoted_and_number_like_names_reload"),
    "cpp/modules/Model/Prune_Kit/round.cpp": (
        "Model/test_prune_kit.py::test_round_reads_names_back_by_position",
        "Model/test_prune_kit.py::test_driver_keeps_odd_names_through_every_round"),
    # Falls back to drawing text when a font has no glyph; its tests draw (the plain half).
    "cpp/bridge/charts/chart_fallback.cpp": ("test_chart_glyphs.py",),
    # Filters the rows of a chart's drawn pixels (a bytes object) in place; its tests draw.
    "cpp/bridge/charts/chart_png.cpp": ("test_chart_files.py::test_png_files",),
}
_IN_PLACE_TESTS = frozenset(t for tests in IN_PLACE_TEXT.values() for t in tests)


def in_place_test_files():
    """The test files (relative to tests/) that hold the tests IN_PLACE_TEXT names: .ci/run's
    first sanitizer run collects only these."""
    return sorted({entry.partition("::")[0] for entry in _IN_PLACE_TESTS})


def plain_reason(item):
    """Why the test runs in the plain half rather than under the sanitizer (None: it runs under
    the sanitizer)."""
    if item.get_closest_marker("drawing"):
        return "drawing"
    if item.get_closest_marker("bench"):
        return "bench"
    return next(iter(_named(item, _PLAIN_AT)), None)


def _by_path(entries):
    """{path: [(test part, value)]} of `entries` ("path", "path::test" or "path::test[row",
    each with its value): a test is looked up among the entries of its own file only."""
    out = {}
    for entry, value in entries.items():
        where, _, test = entry.partition("::")
        out.setdefault(where, []).append((test, value))
    return out


def _named(item, at):
    """The values of the entries of `at` (_by_path) that name the test."""
    path, rest = _split(item)
    return [value for test, value in at.get(path, ())
            if not test or rest == test or rest.startswith(test if "[" in test else test + "[")]


_PLAIN_AT = _by_path(PLAIN)
_IN_PLACE_AT = _by_path(dict.fromkeys(_IN_PLACE_TESTS, True))


_SPLIT = pytest.StashKey[list]()


@pytest.fixture
def in_place_text():
    """IN_PLACE_TEXT: each native source that reads str or bytes objects in place, and the tests
    that feed it text."""
    return IN_PLACE_TEXT


@pytest.fixture
def in_place_files():
    """in_place_test_files(): the test files .ci/run's first sanitizer run collects."""
    return in_place_test_files()


@pytest.fixture
def sanitizer_split(request):
    """(item, plain_reason(item)) of every test this session collected, before `-m` or `-k`
    deselected any."""
    return request.config.stash[_SPLIT]


def pytest_configure(config):
    config.addinivalue_line(
        "markers", "plain: runs in CI's plain pandas 3 half, not under the sanitizer (assigned by "
        "tests/conftest.py from its rule; mark `drawing` or list the test in PLAIN instead)")
    config.addinivalue_line(
        "markers", "drawing: the test's time goes to drawing or reading back charts, pictures "
        "or workbooks (left out of CI's sanitizer phase)")
    config.addinivalue_line(
        "markers", "bench: a bench script's smoke test (left out of CI's sanitizer phase)")
    config.addinivalue_line(
        "markers", "text_in_place: the native code under test reads str or bytes objects in "
        "place; under the sanitizer every Python allocation goes through ASan (assigned by "
        "tests/conftest.py from IN_PLACE_TEXT)")


def _path(item):
    return item.nodeid.split("::", 1)[0].replace("\\", "/")


def _split(item):
    """(path relative to tests/, the rest of the node id)."""
    path, _, rest = item.nodeid.partition("::")
    path = path.replace("\\", "/")
    return path.removeprefix("tests/"), rest


# Files whose tests run for tens of seconds each (interpreters started and
# stopped at exit, boosting rounds over every representation of a column,
# threads drawing charts). Under pytest-xdist's default scheduling each worker
# first gets a run of (tests / workers / 4) consecutive tests, then more as it
# finishes: the tests of these files are dealt out one to each worker's first
# run, so no worker ends the suite with a long test started last, and no
# worker gets them all. The order is computed the same way in every worker.
LONG_FIRST = ("reliability/test_exit_busy_thread.py", "reliability/test_exit_locks.py",
              "roles/test_role_table.py", "bench/test_bench_smoke.py",
              "reliability/test_chart_threads.py", "reliability/test_chart_thread_forms.py")
# Files whose tests share a slow module fixture (the walkthrough runs for 16 s before its
# first test): they go whole into the last worker's first run, so the fixture is built
# once, early, instead of last, or once in each worker.
TOGETHER_FIRST = ("test_walkthrough.py",)


@pytest.fixture
def made_figures():
    """Every matplotlib Figure made while the test runs, in the order made (and kept alive).
    The charts draw on figures of their own, which pyplot holds only where a chart leaves its
    figure with pyplot, so a test reads a chart's figure here."""
    from figure_log import figures_made

    with figures_made() as made:
        yield made


@pytest.hookimpl(tryfirst=True)  # marked before `-m` deselects
def pytest_collection_modifyitems(config, items):
    for item in items:
        if DRAWING_FIXTURES.intersection(getattr(item, "fixturenames", ())):
            item.add_marker(pytest.mark.drawing)
        path = _path(item)
        if path.startswith(BENCH_DIR + "/") or f"/{BENCH_DIR}/" in path:
            item.add_marker(pytest.mark.bench)
    split = [(item, plain_reason(item)) for item in items]
    for item, reason in split:
        if reason is not None:
            item.add_marker(pytest.mark.plain)
        if _named(item, _IN_PLACE_AT):
            item.add_marker(pytest.mark.text_in_place)
    config.stash[_SPLIT] = split
    workers = getattr(config, "workerinput", {}).get("workercount", 0)
    if workers < 2:
        return

    def in_files(item, names):
        path = _path(item)
        return any(path == name or path.endswith("/" + name) for name in names)

    long = [i for i in items if in_files(i, LONG_FIRST)]
    together = [i for i in items if in_files(i, TOGETHER_FIRST)]
    rest = [i for i in items if not in_files(i, LONG_FIRST + TOGETHER_FIRST)]
    first_run = max(2, len(items) // workers // 4)
    order = []
    for w in range(workers):
        dealt = long[w::workers] + (together if w == workers - 1 else [])
        fill = max(0, first_run - len(dealt))
        order += dealt + rest[:fill]
        rest = rest[fill:]
    items[:] = order + rest
