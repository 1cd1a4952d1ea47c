"""Odds_Keeper.load_mapping_table on damaged files: refused at load with an error naming
the file, the variable and the fault, the object left as it was; a file cut exactly at a
line boundary still loads and transform warns about the rows it cannot map."""
import logging
import math
import re

import numpy as np
import pandas as pd
import pytest
from hypothesis import given, settings, strategies as st

import Orvane.WOE.Odds_Keeper as kp
from Orvane.WOE.Odds_Keeper import Odds_Keeper


def make_frame(seed=1, n=2000):
    rng = np.random.default_rng(seed)
    age = rng.normal(40, 10, n)
    df = pd.DataFrame({"age": age, "income": rng.lognormal(8, 1, n),
                       "bad": (rng.random(n) < 1 / (1 + np.exp((age - 30) / 5))).astype(int)})
    df.loc[::13, "income"] = np.nan
    return df


@pytest.fixture(scope="module")
def fitted():
    k = Odds_Keeper(make_frame(), ["age", "income"], "bad")
    k.fit(nbins=5)
    return k


@pytest.fixture
def saved(fitted, tmp_path):
    """The fitted keeper's file: 'age' on lines 2-6, 'income' on lines 7-11."""
    path = tmp_path / "map.csv"
    fitted.save_mapping_table(str(path))
    return path


def read(path):
    return pd.read_csv(path, converters={"VAR": str})


def rewrite(path, table):
    table.to_csv(path, index=False)


def set_cell(row, col, value):
    def damage(path):
        t = read(path)
        if not isinstance(value, float):
            t[col] = t[col].astype(object)
        t.loc[row, col] = value
        rewrite(path, t)
    return damage


def repeat_row(row, woe=None):
    """Row `row` again at the end, with another WOE when `woe` is given."""
    def damage(path):
        t = read(path)
        extra = t.loc[[row]] if woe is None else t.loc[[row]].assign(WOE=woe)
        rewrite(path, pd.concat([t, extra], ignore_index=True))
    return damage


def cut_text(chars):
    def damage(path):
        text = path.read_text(encoding="utf-8")
        path.write_text(text[:-chars], encoding="utf-8")
    return damage


def keep_lines(n):
    def damage(path):
        lines = path.read_text(encoding="utf-8").splitlines(keepends=True)
        path.write_text("".join(lines[:n]), encoding="utf-8")
    return damage


def add_field(path):
    lines = path.read_text(encoding="utf-8").splitlines(keepends=True)
    lines[3] = lines[3].rstrip("\n") + ",extra\n"
    path.write_text("".join(lines), encoding="utf-8")


DAMAGED = [
    ("cut inside a row", cut_text(30),
     r"line 11 is cut short: \d+ of 16 fields \(the line before is of variable 'income'\)$"),
    ("cut after the first field", lambda p: p.write_text(
        p.read_text(encoding="utf-8").rsplit("\n", 2)[0] + "\n1,", encoding="utf-8"),
     r"line 11 is cut short: 2 of 16 fields \(the line before is of variable 'income'\)$"),
    ("cut inside a quoted label", lambda p: p.write_text(
        p.read_text(encoding="utf-8").rsplit("\n", 2)[0] + '\n5,"(6401', encoding="utf-8"),
     r"the file does not read as a CSV table \(.*\): a row is cut short"),
    ("a row with an extra field", add_field,
     r"the file does not read as a CSV table \(Expected 16 fields in line 4, saw 17\)"),
    ("label not an interval", set_cell(1, "BIN_RANGE", "(31.2; 37.1]"),
     r"line 3 \(variable 'age'\): BIN_RANGE '\(31.2; 37.1\]' does not read as an interval"),
    ("label with a NaN edge", set_cell(1, "BIN_RANGE", "(nan, 37.1]"),
     r"line 3 \(variable 'age'\): BIN_RANGE '\(nan, 37.1\]' does not read"),
    ("label with edges reversed", set_cell(1, "BIN_RANGE", "(40.0, 37.1]"),
     r"line 3 \(variable 'age'\): BIN_RANGE '\(40.0, 37.1\]' does not read"),
    ("empty label", set_cell(7, "BIN_RANGE", np.nan),
     r"line 9 \(variable 'income'\): BIN_RANGE is empty$"),
    ("empty WOE", set_cell(2, "WOE", np.nan), r"line 4 \(variable 'age'\): the WOE is empty$"),
    ("WOE not a number", set_cell(8, "WOE", "high"),
     r"line 10 \(variable 'income'\): the WOE 'high' is not a number$"),
    ("same bin, another WOE", repeat_row(2, 9.5),
     r"variable 'age': the bin '\(.*\]' \(line 4\) appears again as '\(.*\]' \(line 12\) "
     r"with another WOE \(.* and 9.5\)$"),
    ("overlapping intervals", set_cell(1, "BIN_RANGE", "(20.0, 37.5]"),
     r"variable 'age': the bins '\(-inf, .*\]' \(line 2\) and '\(20.0, 37.5\]' \(line 3\) "
     r"overlap$"),
    ("only the header", keep_lines(1), r"the file holds no rows, only its header$"),
    ("an empty file", keep_lines(0), r"the file is empty$"),
]


@pytest.mark.parametrize("damage, fault", [c[1:] for c in DAMAGED],
                         ids=[c[0] for c in DAMAGED])
def test_a_damaged_file_is_refused_and_the_object_kept(saved, fitted, damage, fault):
    damage(saved)
    expected = "^" + re.escape(f"cannot load the mapping table {str(saved)!r}: ") + fault
    with pytest.raises(ValueError, match=expected):
        kp.load_mapping_table(str(saved))
    k = Odds_Keeper(pd.DataFrame(), ["mine"], "bad")
    k.woe_dict = {"mine": fitted.woe_dict["age"]}
    before_dict, before_list = k.woe_dict, k.varlist
    with pytest.raises(ValueError, match=expected):
        k.load_mapping_table(str(saved))
    assert k.woe_dict is before_dict and k.varlist is before_list
    assert list(k.woe_dict) == ["mine"] and k.varlist == ["mine"]


@pytest.mark.parametrize("column", ["VAR", "BIN_NUM", "BIN_RANGE", "WOE", "N"])
def test_a_missing_column_is_a_key_error_naming_file_and_column(saved, column):
    rewrite(saved, read(saved).drop(columns=[column]))
    text = f"cannot load the mapping table {str(saved)!r}: the file has no column '{column}'"
    with pytest.raises(KeyError) as e:
        kp.load_mapping_table(str(saved))
    assert e.value.args == (text,)
    k = Odds_Keeper(pd.DataFrame(), ["mine"], "bad")
    with pytest.raises(KeyError):
        k.load_mapping_table(str(saved))
    assert k.woe_dict == {} and k.varlist == ["mine"]


@pytest.mark.parametrize("damage, shape", [
    # a repeated row with the same WOE maps as before
    (repeat_row(2), [6, 5]),
    # a plain label the binning writes (for a variable without values)
    (set_cell(0, "BIN_RANGE", "Missing"), [5, 5]),
    # an infinite WOE (a bin with no bads) is a number
    (set_cell(3, "WOE", -np.inf), [5, 5]),
    # intervals that touch at an edge, written in another float form
    (set_cell(0, "BIN_RANGE", "(-inf, 3.1259e+01]"), [5, 5]),
], ids=["repeated row, same WOE", "Missing label", "infinite WOE", "exponent form"])
def test_files_that_map_correctly_still_load(saved, damage, shape):
    damage(saved)
    varlist, woe_dict = kp.load_mapping_table(str(saved))
    assert varlist == ["age", "income"] and [len(woe_dict[v]) for v in varlist] == shape


def test_a_file_cut_at_a_line_boundary_loads_and_transform_warns(saved, fitted, caplog):
    keep_lines(10)(saved)  # the two upper bins of 'income' are gone
    k = Odds_Keeper(pd.DataFrame(), [], "bad")
    k.load_mapping_table(str(saved))
    assert [len(k.woe_dict[v]) for v in k.varlist] == [5, 4]
    new = make_frame(seed=2)
    lost = new["income"] > float(k.woe_dict["income"]["BIN_RANGE"].iloc[-1][1:-1].split(",")[1])
    assert lost.sum() > 0
    with caplog.at_level(logging.WARNING):
        out = k.transform(new)
    assert f"WARNING: Failed to Map WOE values for {lost.sum()} Records!" in caplog.text
    assert out.loc[lost, "income_woe"].isna().all()
    assert out.loc[~lost, "income_woe"].notna().all()
    pd.testing.assert_series_equal(out["age_woe"], fitted.transform(new)["age_woe"])


def test_a_frame_is_taken_as_it_is(fitted):
    """The checks are those of a file: a stacked table in memory is split as given."""
    table = fitted.get_mapping_table()
    table.loc[1, "WOE"] = np.nan
    varlist, woe_dict = kp.load_mapping_table(table)
    assert varlist == ["age", "income"] and np.isnan(woe_dict["age"]["WOE"].iloc[1])


# ---- BIN_RANGE text: a label loads or is refused with a ValueError, never anything else ----

@pytest.fixture(scope="module")
def label_dir(tmp_path_factory):
    return tmp_path_factory.mktemp("label")


def one_bin_file(folder, label):
    """A one-bin file whose label is `label`, written by pandas as save_mapping_table does."""
    path = folder / "one.csv"
    pd.DataFrame({"BIN_NUM": [0], "BIN_RANGE": [label], "N": [10], "WOE": [0.25],
                  "VAR": ["x"]}).to_csv(path, index=False)
    return str(path)


def load_one(path):
    """The loaded label, or None when the file is refused (with our message)."""
    try:
        _, woe_dict = kp.load_mapping_table(path)
    except ValueError as e:
        assert str(e).startswith(f"cannot load the mapping table {path!r}: "), str(e)
        return None
    return woe_dict["x"]["BIN_RANGE"].iloc[0]


def reads_as_interval(label):
    """What transform needs of a label: brackets at both ends, two edges that Python's
    float() reads, the lower not above the upper."""
    if label[:1] not in "([" or label[-1:] not in ")]":
        return False
    pieces = label[1:-1].split(",")
    if len(pieces) != 2:
        return False
    try:
        lo, hi = (float(p.strip()) for p in pieces)
    except ValueError:
        return False
    return not (math.isnan(lo) or math.isnan(hi)) and lo <= hi


edge_text = st.one_of(
    st.floats(allow_nan=False).map(repr),
    st.from_regex(r"[-+]?(inf|[0-9]{0,3}(\.[0-9]{0,3})?([eE][-+]?[0-9]{0,3})?)", fullmatch=True),
    st.sampled_from(["nan", "NaN", "Infinity", "1_0", "0x10", "", " ", "1 2", "--1", "e5"]),
)
label_like = st.builds(lambda o, a, s1, s2, b, c: f"{o}{a}{s1},{s2}{b}{c}",
                       st.sampled_from("([{ "), edge_text, st.sampled_from(["", " ", "  "]),
                       st.sampled_from(["", " ", "\t"]), edge_text, st.sampled_from(")]} "))


@settings(max_examples=300, deadline=None)
@given(label=st.one_of(label_like, st.text(max_size=30),
                       st.sampled_from(["Missing", "All", "missing", "(1, 2, 3]", "(1, 2"])))
def test_any_label_text_loads_or_is_refused(label_dir, label):
    loaded = load_one(one_bin_file(label_dir, label))
    if loaded is not None:
        assert loaded in ("Missing", "All") or reads_as_interval(loaded), loaded


@settings(max_examples=200, deadline=None)
@given(lo=st.floats(allow_nan=False), hi=st.floats(allow_nan=False),
       brackets=st.sampled_from(["(]", "[)", "[]", "()"]))
def test_every_interval_a_float_can_write_loads(label_dir, lo, hi, brackets):
    label = f"{brackets[0]}{lo!r}, {hi!r}{brackets[1]}"
    loaded = load_one(one_bin_file(label_dir, label))
    assert (loaded == label) == (lo <= hi)


# ---- numbers: every float a saved table holds reads back as the same double ----

numbers = st.one_of(
    st.floats(allow_nan=False),
    st.floats(min_value=0.999, max_value=1.001),  # 17 significant digits near 1
    st.floats(min_value=-2.3e-308, max_value=2.3e-308),  # subnormals and their neighbours
    st.sampled_from([-0.0, 5e-324, 0.30000000000000004, 0.9999999999999999, 1e23]),
)


def bits(values):
    return np.asarray(values, dtype=np.float64).view(np.int64).tolist()


@settings(max_examples=300, deadline=None)
@given(woe=st.lists(numbers, min_size=1, max_size=6), lift=st.lists(numbers, min_size=6,
                                                                  max_size=6))
def test_every_float_reads_back_as_written(label_dir, woe, lift):
    n = len(woe)
    table = pd.DataFrame({"BIN_NUM": range(n),
                          "BIN_RANGE": [f"({i}.0, {i + 1}.0]" for i in range(n)],
                          "N": [10] * n, "WOE": woe, "LIFT": lift[:n], "VAR": ["x"] * n})
    path = str(label_dir / "numbers.csv")
    kp.save_mapping_table({"x": table}, path)
    _, woe_dict = kp.load_mapping_table(path)
    for column in ("WOE", "LIFT"):  # bit patterns: -0.0 stays negative
        assert bits(woe_dict["x"][column]) == bits(table[column]), column
