"""Per-row label columns and final bin tables as every pandas line stores them.

Each label column is compared, value for value and dtype for dtype, with the column
pandas makes when it is handed one Python string per row (the way these columns were
built before they were taken from their few labels by the bin codes): object on
pandas 2, the str dtype on pandas 3.
"""
import contextlib
import importlib.util
import logging

import numpy as np
import pandas as pd
import pytest
from hypothesis import given, settings
from hypothesis import strategies as st

import Orvane.Core.Cutpoint_Kit as ck
import Orvane.Eval.Gains_Desk as gd
import Orvane.WOE.Odds_Kit as ok
from Orvane.WOE.Ordered_Bucketer import MonotoneWOEBinner

ROWS = 100_000
PANDAS_3 = int(pd.__version__.split(".")[0]) >= 3
# pandas 3 stores text in its str dtype, in Arrow where pyarrow is installed and in Python
# objects where it is not (a user's stack without pyarrow): the label columns are checked in
# each storage this stack offers (mode.string_storage picks it). pandas 2 keeps objects.
STORAGES = (["python"] + (["pyarrow"] if importlib.util.find_spec("pyarrow") else [])
            if PANDAS_3 else [None])


def storage_context(storage):
    return (pd.option_context("mode.string_storage", storage) if storage
            else contextlib.nullcontext())


@pytest.fixture(autouse=True)
def quiet_logs():
    logging.disable(logging.CRITICAL)
    yield
    logging.disable(logging.NOTSET)


def score_frame(rows, seed=7, missing=0.05):
    rng = np.random.default_rng(seed)
    x = np.round(rng.normal(600, 60, rows), 2)
    x[rng.random(rows) < missing] = np.nan
    y = (rng.random(rows) < 0.1).astype(np.int64)
    return pd.DataFrame({"score": x, "y": y})


def per_row_objects(col: pd.Series, labels_by_number: dict, numbers: pd.Series) -> pd.Series:
    """The column made from one Python string per row, looked up by each row's number."""
    rows = np.array([labels_by_number[k] for k in numbers.tolist()], dtype=object)
    return pd.DataFrame({col.name: rows}, index=col.index)[col.name]


def assert_column_as_before(col, numbers, labels_in_order, first_number):
    """col holds labels_in_order[number - first_number] on every row, stored as pandas
    stores that text given row by row."""
    by_number = {first_number + j: lab for j, lab in enumerate(labels_in_order)}
    assert set(numbers.unique().tolist()) <= set(by_number)
    expected = per_row_objects(col, by_number, numbers)
    assert col.dtype == expected.dtype
    pd.testing.assert_series_equal(col, expected)


def run_binning_path(frame):
    out, edges = ck.run_binning(frame.copy(), "score", nbins=10, bin_colnames=("b", "r"),
                                include_missing=True, ascending=True)
    labels = ck.get_bin_range(edges, 5, True, "(", "]")
    return out["r"], out["b"], labels, 0


def run_binning_dropped_path(frame):
    out, edges = ck.run_binning(frame.copy(), "score", nbins=7, bin_colnames=("b", "r"),
                                include_missing=False, ascending=False)
    labels = ck.get_bin_range(edges, 5, False, "(", "]")
    return out["r"], out["b"], labels, 1


def super_binning_path(frame):
    out, edges = ck.super_binning(frame.copy(), "score", "y", nbins=5, return_edges=True,
                                  bin_colnames=("b", "r"), ascending=True)
    labels = ck.get_bin_range(edges, 5, True, "(", "]")
    return out["r"], out["b"], labels, 0


def chi2_path(frame):
    out, edges = ck.super_binning(frame.copy(), "score", "y", nbins=5, return_edges=True,
                                  chi2_method=True, bin_colnames=("b", "r"))
    numbers = out["b"]
    # chi-square labels are closed on the left; read them in bin order from the column
    order = out.drop_duplicates("b").sort_values("b")
    return out["r"], numbers, order["r"].tolist(), int(order["b"].iloc[0])


def mapping_path(frame):
    _, table = ok.woe_transformation(frame.iloc[:20_000], ["score"], "y", nbins=6)
    out = ok.mapping_woe(frame.copy(), ["score"], table, drop_bin_info=False)
    rows = table[table["VAR"] == "score"]
    labels = [lab for lab in rows["BIN_RANGE"].tolist() if isinstance(lab, str)]
    return out["_BIN_RANGE_"], out["_BIN_NUM_"], labels, 0


PATHS = [run_binning_path, run_binning_dropped_path, super_binning_path, chi2_path,
         mapping_path]


@pytest.mark.parametrize("storage", STORAGES)
@pytest.mark.parametrize("path", PATHS, ids=lambda p: p.__name__)
def test_label_column_as_built_row_by_row(path, storage):
    frame = score_frame(ROWS)
    with storage_context(storage):
        col, numbers, labels, first = path(frame)
        assert len(col) > 0.9 * ROWS
        assert_column_as_before(col, numbers, labels, first)
        if storage:
            assert col.dtype.storage == storage


@pytest.mark.parametrize("make", [
    lambda f: gd.get_gains_table(f.copy(), "y", score="score", nbins=10).reset_index(),
    lambda f: ok.woe_transformation(f, ["score"], "y", nbins=8)[1],
    lambda f: MonotoneWOEBinner(["score"], "y", special_values=[None]).fit(f)
    .get_final_bins()["score"],
], ids=["gains", "woe_table", "final_bins"])
def test_result_table_text_columns_as_pandas_infers(make):
    """The text columns of the small result tables hold what pandas infers from their
    values given as Python objects."""
    table = make(score_frame(20_000))
    text = [c for c in table.columns if table[c].dtype == object or
            isinstance(table[c].dtype, pd.StringDtype)]
    assert text
    for c in text:
        again = pd.DataFrame({c: np.array(table[c].tolist(), dtype=object)})[c]
        assert table[c].dtype == again.dtype, c


# ---- final bin tables: the one-step table against the step-by-step one -----------------

class Frame(pd.DataFrame):
    """A DataFrame subclass: its tables are built step by step."""

    @property
    def _constructor(self):
        return Frame


def fitted(values, target, specials, decimals=None):
    df = pd.DataFrame({"x": values, "y": target})
    b = MonotoneWOEBinner(["x"], "y", special_values=specials, bin_label_decimals=decimals)
    b.fit(df)
    return b


def step_by_step(b):
    """get_final_bins of the same records with their tables as a DataFrame subclass."""
    saved = b._results
    try:
        b._results = {
            f: {**rec, "woe_table": Frame(rec["woe_table"]),
                "sv_table": None if rec.get("sv_table") is None else Frame(rec["sv_table"])}
            for f, rec in saved.items()}
        return {f: pd.DataFrame(t) for f, t in b.get_final_bins().items()}
    finally:
        b._results = saved


def assert_same_tables(b):
    one = b.get_final_bins()
    steps = step_by_step(b)
    assert list(one) == list(steps)
    for f in one:
        assert type(one[f]) is pd.DataFrame
        pd.testing.assert_frame_equal(one[f], steps[f], check_exact=True)


def wavy(n, seed):
    rng = np.random.default_rng(seed)
    x = rng.normal(50, 15, n)
    y = (rng.random(n) < 1 / (1 + np.exp(-(x - 50) / 10 - 2))).astype(int)
    return x, y, rng


@pytest.mark.parametrize("specials, decimals, extra", [
    ([], None, "none"),                 # no special rows
    ([None], None, "nan"),              # a missing bin only
    ([-999, -1, None], 2, "both"),      # int special values and missing
    ([-9.5, None], None, "float"),      # a float special value
    ([-999, None], None, "absent"),     # listed specials that never occur
], ids=["plain", "missing", "int_specials", "float_special", "absent_specials"])
def test_one_step_final_table_equals_step_by_step(specials, decimals, extra):
    x, y, rng = wavy(4000, 3)
    if extra in ("nan", "both", "float"):
        x[rng.random(x.size) < 0.05] = np.nan
    if extra == "both":
        x[rng.random(x.size) < 0.03] = -999
        x[rng.random(x.size) < 0.02] = -1
    if extra == "float":
        x[rng.random(x.size) < 0.03] = -9.5
    assert_same_tables(fitted(x, y, specials, decimals))


def test_one_step_final_table_with_empty_intervals_and_nan_iv():
    """An interval without rows keeps its label apart from its number, and a NaN IV is
    passed over by the running sum as pandas' cumsum passes it."""
    x, y, _ = wavy(3000, 5)
    b = fitted(x, y, [None])
    rec = b._results["x"]
    wt = rec["woe_table"]
    wt = wt[wt["bin"] != wt["bin"].min() + 1].reset_index(drop=True)  # drop one interval
    wt.loc[0, "iv"] = np.nan
    rec["woe_table"] = wt
    assert_same_tables(b)
    t = b.get_final_bins()["x"]
    assert np.isnan(t["cumiv"].iloc[0])


@pytest.mark.parametrize("stored", ["reversed_view", "nullable_counts", "repeated_column",
                                    "one_block_per_column"])
def test_one_step_final_table_reads_any_storage_of_its_tables(stored):
    """Tables written back in another layout (rows as a strided view, one block per
    column) are read as they are; other dtypes or a repeated name
    take the step-by-step path. Either way the table is the same."""
    x, y, rng = wavy(3000, 8)
    x[rng.random(x.size) < 0.05] = np.nan
    x[rng.random(x.size) < 0.03] = -999
    b = fitted(x, y, [-999, None], 3)
    rec = b._results["x"]
    wt, sv = rec["woe_table"], rec["sv_table"]
    if stored == "reversed_view":
        wt = wt.iloc[::-1]
        sv = sv.iloc[::-1]
    elif stored == "nullable_counts":
        wt = wt.astype({"n": "Int64"})
    elif stored == "repeated_column":
        sv = pd.concat([sv, sv[["bin_label"]]], axis=1)
    else:
        wt = pd.DataFrame({c: wt[c].to_numpy() for c in wt.columns}, copy=False)
    rec["woe_table"], rec["sv_table"] = wt, sv
    assert_same_tables(b)


def test_one_step_final_table_for_many_features():
    rng = np.random.default_rng(11)
    cols = {f"f{i}": rng.normal(size=3000) for i in range(12)}
    y = (rng.random(3000) < 0.15).astype(int)
    df = pd.DataFrame({**cols, "y": y})
    df.loc[rng.random(3000) < 0.05, "f3"] = np.nan
    b = MonotoneWOEBinner(list(cols), "y", special_values=[None]).fit(df)
    assert_same_tables(b)
    # A feature whose table takes the steps keeps its place among the one-step ones.
    rec = b._results["f5"]
    b._results["f5"] = {**rec, "woe_table": Frame(rec["woe_table"])}
    mixed, steps = b.get_final_bins(), step_by_step(b)
    assert list(mixed) == list(steps) == list(cols)
    for f in mixed:
        pd.testing.assert_frame_equal(pd.DataFrame(mixed[f]), steps[f], check_exact=True)
    b._results["f5"] = rec
    # The tables of one call are separate frames, their labels included (they share one
    # column, of which each holds its own rows): naming one's column index, or writing
    # into one, leaves the others as they were.
    tables = b.get_final_bins()
    tables["f0"].columns.name = "renamed"
    tables["f0"].loc[0, "woe"] = 99.0
    for f in ("f0", "f2"):
        tables[f].loc[:, "bin_label"] = "written"
        assert (tables[f]["bin_label"] == "written").all()
    assert tables["f1"].columns.name is None
    assert (tables["f1"]["woe"] != 99.0).all()
    again = b.get_final_bins()
    for f in ("f1", "f3", "f11"):
        pd.testing.assert_frame_equal(tables[f], again[f])


@pytest.mark.skipif(pd.__version__ >= "3", reason="pandas 3 infers str by default")
def test_one_step_final_table_under_string_inference():
    """pandas 2 told to infer its str dtype stores the labels as it, in every table."""
    x, y, rng = wavy(3000, 5)
    x[rng.random(x.size) < 0.05] = np.nan
    with pd.option_context("future.infer_string", True):
        b = fitted(x, y, [-999, None])
        tables = b.get_final_bins()
        # the str dtype this pandas infers ("str" from 2.3, "string" in 2.2)
        assert tables["x"]["bin_label"].dtype == pd.Series(["a"]).dtype != object
        assert_same_tables(b)


@settings(max_examples=25, deadline=None)
@given(special=st.one_of(st.integers(-10_000, -1), st.floats(-1e6, -0.001, allow_nan=False)),
       decimals=st.one_of(st.none(), st.integers(0, 6)), seed=st.integers(0, 2**16))
def test_special_value_labels_agree(special, decimals, seed):
    """Labels written for any special value and number format agree between the two
    ways of building the table."""
    x, y, rng = wavy(800, seed)
    x[rng.random(x.size) < 0.1] = special
    assert_same_tables(fitted(x, y, [special, None], decimals))


@settings(max_examples=20, deadline=None)
@given(values=st.lists(st.one_of(st.floats(-1e4, 1e4, allow_nan=False), st.just(np.nan)),
                       min_size=30, max_size=300),
       nbins=st.integers(2, 8), ascending=st.booleans(), storage=st.sampled_from(STORAGES),
       repeat=st.sampled_from([1, 20]))
def test_run_binning_labels_on_any_column(values, nbins, ascending, storage, repeat):
    # (repeated: past the few hundred rows pandas is handed as row objects)
    x = np.tile(np.array(values, dtype=float), repeat)
    if np.isnan(x).all() or len(np.unique(x[~np.isnan(x)])) < 2:
        return
    frame = pd.DataFrame({"score": x})
    with storage_context(storage):
        out, edges = ck.run_binning(frame, "score", nbins=nbins, bin_colnames=("b", "r"),
                                    include_missing=True, ascending=ascending)
        labels = ck.get_bin_range(edges, 5, ascending, "(", "]")
        assert_column_as_before(out["r"], out["b"], labels, 0)


@pytest.mark.parametrize("chi2", [False, True])
def test_bin_columns_written_over_shared_data_leave_the_sharer_alone(chi2):
    """The number column goes into the frame without pandas' copy: writing it over an
    existing column of a frame whose data another frame shares must replace that
    column, not write into the shared block."""
    frame = score_frame(5_000).assign(b=np.arange(5_000), r="old")
    sharer = frame.copy(deep=False)
    before = sharer.copy()
    if chi2:
        out, _ = ck.chi2_binning(frame, "score", nbins=5, tgt_name="y", bin_colnames=("b", "r"))
    else:
        out, _ = ck.run_binning(frame, "score", nbins=5, bin_colnames=("b", "r"))
    pd.testing.assert_frame_equal(sharer, before)
    assert out["b"].dtype == object and {type(v) for v in out["b"]} == {int}
    assert list(out.columns) == ["score", "y", "b", "r"]


@pytest.mark.parametrize("precision, scale", [(2, 1.0), (5, 1e-3), (12, 1e6), (15, 1e9)])
def test_labels_of_any_length_as_built_row_by_row(precision, scale):
    """Labels are copied whole whatever their length: short ones in fixed-size pieces, long
    ones (past 32 bytes) exactly, and every row on either side of a chunk's end (the rows
    are written in chunks of at least 2**17 rows, one per thread)."""
    frame = score_frame(3 * 2**17 + 17, seed=3)
    frame["score"] = frame["score"] * scale + np.pi
    out, edges = ck.run_binning(frame.copy(), "score", nbins=10, precision=precision,
                                bin_colnames=("b", "r"), ascending=True)
    labels = ck.get_bin_range(edges, precision, True, "(", "]")
    lengths = {len(lab.encode()) for lab in labels}
    assert (max(lengths) > 32) == (precision >= 12)
    assert_column_as_before(out["r"], out["b"], labels, 0)


def test_label_column_keeps_its_text_when_later_columns_are_made():
    """A label column owns its text: after its frame and every other result are let go,
    the columns made next (whose memory may be the memory just freed) leave it as it was."""
    first = score_frame(2**18, seed=1)
    out, edges = ck.run_binning(first, "score", nbins=10, bin_colnames=("b", "r"),
                                include_missing=True, ascending=True)
    kept, numbers = out["r"].copy(deep=False), out["b"]
    expected = per_row_objects(kept, dict(enumerate(ck.get_bin_range(edges, 5, True, "(", "]"))),
                               numbers)
    del out, numbers
    for seed in (2, 3):
        frame = score_frame(2**18, seed=seed)
        frame["score"] = frame["score"] * 1e3 + seed  # other labels, of other lengths
        ck.run_binning(frame, "score", nbins=10, bin_colnames=("b", "r"))
    pd.testing.assert_series_equal(kept, expected)
