"""Every parser and its printer, over generated text: printed values read back as
they were written, and any text gives a value or the documented error, never a
crash. Each reader is compared with a few lines of Python that follow its
documented rules (str.replace/split, float(), re, base64)."""
import base64
import math
import re

import pandas as pd
import pytest
from hypothesis import HealthCheck, assume, given, settings
from hypothesis import strategies as st

from Orvane.Core.Cutpoint_Kit import get_bin_range, get_bin_range_list
from Orvane.Core.FramePlus import FramePlus
from Orvane.Core.Text_Masker import TextEncryptor
from Orvane.WOE.Ordered_Bucketer import MonotoneWOEBinner as B

# Fixed budget, same examples on every run.
PROPS = settings(derandomize=True, max_examples=150, deadline=None,
                 suppress_health_check=[HealthCheck.too_slow])
FAILED = "Decrypt Failed! Data Might be Destroyed or Incorrect Key!"

finite = st.floats(allow_nan=False, allow_infinity=False)
# Text that looks like labels: brackets, signs, digits, exponents, infinities, blanks.
label_chars = st.sampled_from(list("()[],. -+0123456789eEinfa∞_|\t\n") + ["nan", "inf", "٣"])
label_text = st.lists(label_chars, max_size=24).map("".join)
any_text = st.one_of(label_text, st.text(max_size=30))


def outcome(fn, *args):
    """(kind, value): the result, or the exception type and message."""
    try:
        return "ok", fn(*args)
    except Exception as e:  # noqa: BLE001 - the type is what is compared
        return type(e), str(e)


def same_floats(a, b):
    key = lambda v: "nan" if isinstance(v, float) and math.isnan(v) else v  # noqa: E731
    return [key(v) for v in a] == [key(v) for v in b] and all(
        type(x) is type(y) for x, y in zip(a, b))


# ---- Cutpoint_Kit interval labels -------------------------------------------

def read_labels(labels):
    """Edges of a label column: brackets dropped, split at commas, pieces read as floats."""
    values = []
    for label in labels:
        text = label
        for c in "[]()":
            text = text.replace(c, "")
        for piece in text.split(","):
            v = float(piece.strip())
            if v not in values:
                values.append(v)
    return sorted(values)


@PROPS
@given(edges=st.lists(st.one_of(finite, st.sampled_from([-math.inf, math.inf]),
                                st.integers(-10**18, 10**18)), max_size=8),
       precision=st.integers(0, 10), ascending=st.booleans(),
       signs=st.sampled_from([("(", "]"), ("[", ")"), ("[", "]"), ("(", ")")]))
def test_cutpoint_labels_read_back_as_the_rounded_edges(edges, precision, ascending, signs):
    labels = get_bin_range(edges, precision=precision, ascending=ascending,
                           left_sign=signs[0], right_sign=signs[1])
    assert len(labels) == max(len(edges) - 1, 0)
    for label in labels:
        assert label[0] == signs[0] and label[-1] == signs[1] and label.count(", ") == 1
    frame = pd.DataFrame({"_bin_range": labels * 2})
    parsed = get_bin_range_list(frame)
    expected = sorted({float(round(e, precision)) for e in edges}) if len(edges) > 1 else []
    assert parsed == expected
    assert all(isinstance(v, float) for v in parsed)


@PROPS
@given(labels=st.lists(any_text, max_size=6))
def test_cutpoint_label_column_any_text(labels):
    frame = pd.DataFrame({"lab": labels}, dtype=object)
    got = outcome(get_bin_range_list, frame, "lab")
    want = outcome(read_labels, labels)
    if want[0] == "ok":
        assert got[0] == "ok" and same_floats(got[1], want[1])
    else:
        assert got[0] is ValueError
    # The pieces are written to the frame before any piece is read.
    assert "bin_value_list" in frame
    assert frame["bin_value_list"].tolist() == [
        re.sub(r"[\[\]()]", "", t).split(",") for t in labels]


# ---- stored WOE mapping labels (Odds_Kit) --------------------------------------

@PROPS
@given(labels=st.lists(any_text, min_size=1, max_size=4),
       values=st.lists(st.one_of(finite, st.just(math.nan)), min_size=1, max_size=6))
def test_stored_mapping_labels_any_text(labels, values):
    from Orvane.WOE.Odds_Kit import mapping_woe

    woes = [0.5 * i for i in range(len(labels))]
    table = pd.DataFrame({"BIN_NUM": range(len(labels)), "BIN_RANGE": labels, "N": 1,
                          "WOE": woes, "VAR": "a"})
    before = table.copy()
    data = pd.DataFrame({"a": values})
    got = outcome(mapping_woe, data, ["a"], table)
    pd.testing.assert_frame_equal(table, before)
    assert list(data.columns) == ["a"]
    if labels[0] == "":
        assert got[0] is IndexError  # the bracket style is read from the first character
        return
    if outcome(read_labels, labels)[0] != "ok":
        assert got[0] is ValueError  # a label piece that is not a number
        return
    # Labels that parse re-bin the data; a cut that cannot be made is a ValueError.
    assert got[0] in ("ok", ValueError), got
    if got[0] == "ok":
        out = got[1]["a_woe"]
        assert len(out) == len(values)
        assert all(math.isnan(w) or w in woes for w in out)


# ---- binner bin labels ---------------------------------------------------------

UPPER = re.compile(r",\s*([+-]?(?:\d+\.?\d*|\.\d+)(?:[eE][+-]?\d+)?)\s*\]")
NUM = r"(?:[+-]?∞|[+-]?inf|[+-]?(?:\d+\.?\d*|\.\d+)(?:[eE][+-]?\d+)?)"
INTERVAL = re.compile(r"^\(\s*" + NUM + r"\s*,\s*" + NUM + r"\s*[\]\)]$")


def reconstruct(labels):
    out = []
    for label in labels[:-1]:
        m = UPPER.search(label)
        if m:
            out.append(float(m.group(1)))
    return out


def looks_like_interval(label):
    return INTERVAL.match(label.strip()) is not None


def infer(label):
    s = label if isinstance(label, str) else str(label)
    try:
        v = float(s)
    except ValueError:
        return s
    if math.isinf(v) or math.isnan(v):
        return s
    return int(v) if v.is_integer() else v


def edge_text(x, decimals):
    return format(float(x), ".8g" if decimals is None else f".{decimals}f")


@PROPS
@given(edges=st.lists(finite, max_size=6, unique=True).map(sorted),
       decimals=st.one_of(st.none(), st.integers(0, 12)))
def test_binner_labels_read_back_as_the_printed_cut_points(edges, decimals):
    n = len(edges) + 1
    labels = B._make_bin_labels(edges, n, decimals)
    assert labels == [B._bin_label(edges, i, n, decimals) for i in range(n)]
    assert all(B._looks_like_interval(lab) for lab in labels)
    assert B._reconstruct_edges(labels) == [float(edge_text(e, decimals)) for e in edges]
    if decimals is None:
        # the default format keeps 8 significant digits
        for e, back in zip(edges, B._reconstruct_edges(labels)):
            assert back == e or abs(back - e) <= 5e-8 * abs(e)


@PROPS
@given(labels=st.lists(any_text, max_size=5))
def test_binner_label_readers_any_text(labels):
    assert B._reconstruct_edges(labels) == reconstruct(labels)
    for label in labels:
        assert B._looks_like_interval(label) is looks_like_interval(label)
        got, want = B._infer_cat_value(label), infer(label)
        assert type(got) is type(want) and got == want


@PROPS
@given(value=st.one_of(st.integers(), finite, st.booleans(), st.none(),
                       st.floats(allow_nan=True, allow_infinity=True)))
def test_infer_cat_value_of_non_text(value):
    got, want = B._infer_cat_value(value), infer(value)
    assert type(got) is type(want) and got == want


label_or_interval = st.one_of(
    any_text,
    st.lists(any_text, min_size=2, max_size=3).map(" | ".join),
    st.lists(finite, min_size=1, max_size=3, unique=True).map(
        lambda e: B._make_bin_labels(sorted(e), len(e) + 1)[0]))


EDGES = re.compile(r"^\(\s*([^,\s]+)\s*,\s*([^,\s]+)\s*[\]\)]$")


def label_edges(label):
    """(lower, upper) of an interval-shaped label whose edges read as numbers, else None."""
    m = EDGES.match(label.strip())
    if not m:
        return None

    def edge(t):
        if t in ("∞", "+∞"):
            return math.inf
        if t == "-∞":
            return -math.inf
        try:
            return float(t)
        except ValueError:
            return None
    lo, hi = edge(m.group(1)), edge(m.group(2))
    return None if lo is None or hi is None else (lo, hi)


def interval_edges(normal):
    """The cut points a table of interval labels loads with: both finite edges of every
    label, in order, a lower edge equal to the cut point before it read once."""
    cuts = []
    for lab in normal:
        lo, hi = label_edges(lab)
        if math.isfinite(lo) and (not cuts or lo != cuts[-1]):
            cuts.append(lo)
        if math.isfinite(hi):
            cuts.append(hi)
    return cuts


def refused(normal):
    """Whether loading refuses these normal labels: an edge that reads as NaN; interval
    labels mixed with labels that are not intervals; for a table of intervals, a cut point
    below the one before it, a bin beginning below the end of the bin before it, or the
    edges of the intervals (interval_edges) falling."""
    pairs = [label_edges(lab) for lab in normal]
    if any(p and (math.isnan(p[0]) or math.isnan(p[1])) for p in pairs):
        return True
    intervals = [looks_like_interval(lab) for lab in normal]
    if any(intervals) and not all(intervals):
        return True
    if not all(intervals):
        return False
    cuts, edges = reconstruct(normal), interval_edges(normal)
    return (any(b < a for a, b in zip(cuts, cuts[1:]))
            or any(cur[0] < prev[1] for prev, cur in zip(pairs, pairs[1:]))
            or any(b < a for a, b in zip(edges, edges[1:])))


@PROPS
@given(labels=st.lists(label_or_interval, min_size=1, max_size=5),
       special=st.lists(st.booleans(), min_size=5, max_size=5))
def test_load_woe_bins_any_label_text(labels, special):
    flags = special[:len(labels)]
    table = pd.DataFrame({"bin_label": labels, "n": 1, "bad": 0, "woe": 0.0, "iv": 0.0,
                          "is_special": flags})
    before = table.copy()
    normal = [lab for lab, s in zip(labels, flags) if not s]
    b = B([], "y")
    if refused(normal):
        with pytest.raises(ValueError, match="特征 'f' 的分箱表无法载入"):
            b.load_woe_bins({"f": table})
        pd.testing.assert_frame_equal(table, before)
        assert b._results == {}
        return
    b.load_woe_bins({"f": table})
    pd.testing.assert_frame_equal(table, before)
    rec = b._results["f"]
    assert rec["n_bins"] == len(normal)
    assert len(rec["sv_table"]) == len(labels) - len(normal)
    if normal and not all(looks_like_interval(lab) for lab in normal):
        assert rec["is_categorical"] is True and rec["edges"] == []
        members = [[infer(p) for p in lab.split(" | ")] for lab in normal]
        got = rec["woe_table"]["cat_members"].tolist()
        assert [[(type(v), v) for v in m] for m in got] == [
            [(type(v), v) for v in m] for m in members]
    else:
        assert "is_categorical" not in rec
        assert rec["edges"] == interval_edges(normal)


# ---- Text_Masker -------------------------------------------------------------

def py_key_stream(key, n):
    return (key * (n // len(key) + 1)).encode("utf-8")[:n]


def py_encrypt(text, key):
    t = text.encode("utf-8")
    body = bytes(a ^ b for a, b in zip(t, py_key_stream(key, len(t))))
    return base64.urlsafe_b64encode(len(t).to_bytes(2, "big") + body).decode()


def py_decrypt(masked, key):
    try:
        raw = base64.urlsafe_b64decode(masked.encode("utf-8"))
        stored = int.from_bytes(raw[:2], "big")
        body = raw[2:]
        plain = bytes(a ^ b for a, b in zip(body, py_key_stream(key, len(body))))
        if len(plain) != stored:
            raise ValueError("Text Length Does Not Match!")
        return plain.decode("utf-8")
    except Exception as e:  # noqa: BLE001
        raise ValueError(FAILED) from e


keys = st.text(min_size=1, max_size=6)


@PROPS
@given(text=st.text(max_size=60), key=keys)
def test_mask_round_trip_any_unicode(text, key):
    enc = TextEncryptor(key)
    masked = enc.encrypt(text)
    assert masked == py_encrypt(text, key)
    assert enc.decrypt(masked) == text


base64ish = st.lists(st.sampled_from(list("AQgw-_+/=aZ09 \n.") + ["QUFB", "AAA=", "==", "é"]),
                     max_size=16).map("".join)


@PROPS
@given(masked=st.one_of(base64ish, st.text(max_size=20),
                        st.binary(max_size=24).map(lambda b: base64.urlsafe_b64encode(b).decode())),
       key=keys)
def test_decrypt_any_text_gives_text_or_the_documented_error(masked, key):
    got = outcome(TextEncryptor(key).decrypt, masked)
    want = outcome(py_decrypt, masked, key)
    assert got == want


@PROPS
@given(raw=st.binary(max_size=24), key=keys)
def test_decrypt_bytes_and_crafted_payloads(raw, key):
    enc = TextEncryptor(key)
    with pytest.raises(ValueError, match=f"^{re.escape(FAILED)}$"):
        enc.decrypt(raw)  # bytes are not masked text
    masked = base64.urlsafe_b64encode(raw).decode()
    assert outcome(enc.decrypt, masked) == outcome(py_decrypt, masked, key)


@PROPS
@given(cells=st.lists(st.text(max_size=12), min_size=1, max_size=4), key=keys)
def test_mask_frame_round_trip(cells, key):
    frame = pd.DataFrame({"a": cells, "b_encrypted": cells[::-1]})
    enc = TextEncryptor(key)
    back = enc.decrypt_dataframe(enc.encrypt_dataframe(frame))
    assert list(back.columns) == ["a", "b"]
    assert back["a"].tolist() == cells and back["b"].tolist() == cells[::-1]


# ---- FramePlus list text ---------------------------------------------------------

list_text = st.one_of(
    st.lists(st.one_of(st.text(max_size=6), st.integers(), finite), max_size=4).map(str),
    st.text(max_size=30))


@PROPS
@given(values=st.lists(st.one_of(list_text, st.integers(), finite, st.none()), min_size=1,
                       max_size=5))
def test_list_text_gives_word_runs(values):
    index = range(10, 10 + len(values))
    frame = FramePlus({"col": pd.Series(values, index=index, dtype=object)})
    out = frame.convert_strlist_to_list("col")
    assert out.index.tolist() == list(range(len(values)))
    assert out.tolist() == [re.findall(r"\w+", v if isinstance(v, str) else str(v))
                            for v in values]
