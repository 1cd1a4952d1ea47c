"""TextEncryptor: the masked-text byte format, its failures, and the DataFrame forms."""
import base64
import binascii
import random

import numpy as np
import pandas as pd
import pytest

from Orvane.Core.Text_Masker import TextEncryptor

DECRYPT_FAILED = "Decrypt Failed! Data Might be Destroyed or Incorrect Key!"


def masked_block(text: str, key: str) -> bytes:
    """The bytes that are Base64-encoded, built by hand from the format."""
    t = text.encode("utf-8")
    k = key.encode("utf-8")
    payload = bytes(b ^ k[i % len(k)] for i, b in enumerate(t))
    return len(t).to_bytes(2, "big") + payload


def expected_mask(text: str, key: str) -> str:
    return base64.urlsafe_b64encode(masked_block(text, key)).decode("ascii")


def reference_decrypt(masked, key):
    """The unmasking steps written out with the standard library; returns the
    text or the (type, message) of the first error."""
    try:
        b = base64.urlsafe_b64decode(masked.encode("utf-8"))
        stored = int.from_bytes(b[:2], "big")
        c = b[2:]
        n = len(c)
        stream = (key * (n // len(key) + 1)).encode("utf-8")[:n]
        p = bytes(x ^ y for x, y in zip(c, stream))
        if len(p) != stored:
            raise ValueError("Text Length Does Not Match!")
        return p.decode("utf-8")
    except Exception as exc:  # noqa: BLE001 - the reference mirrors the guard
        return (type(exc), str(exc))


def outcome_of_decrypt(enc, masked):
    try:
        return enc.decrypt(masked)
    except ValueError as exc:
        assert str(exc) == DECRYPT_FAILED
        inner = exc.__context__
        return (type(inner), str(inner))


@pytest.mark.parametrize(
    "text, key",
    [
        ("hello", "k"),
        ("Credit score 720, bad=0", "key123"),
        ("张三 李四", "k"),
        ("mixed ü ß 中文 text", "密钥"),
        ("a", "a longer key than the text"),
        ("\x00\xff~?>", "~"),  # bytes that give "-" and "_" in the Base64 text
        ("", "k"),
    ],
)
def test_encrypt_matches_the_byte_format(text, key):
    enc = TextEncryptor(key)
    masked = enc.encrypt(text)
    assert masked == expected_mask(text, key)
    n = len(text.encode("utf-8"))
    assert len(masked) == 4 * -(-(n + 2) // 3)
    assert enc.decrypt(masked) == text


def test_urlsafe_alphabet_is_used():
    masked = TextEncryptor("\x01").encrypt("\xff\xfe\xfb\xef" * 3)
    assert "-" in masked or "_" in masked
    assert "+" not in masked and "/" not in masked


def test_single_char_key_xors_every_payload_byte_and_leaves_length_clear():
    text = "abcdefgh" * 40  # 320 bytes: the length field is 0x01 0x40
    block = base64.urlsafe_b64decode(TextEncryptor("K").encrypt(text))
    assert block[:2] == b"\x01\x40"
    assert block[2:] == bytes(b ^ ord("K") for b in text.encode())


def test_empty_text_and_empty_masked_text():
    enc = TextEncryptor("key")
    assert enc.encrypt("") == "AAA="
    assert enc.decrypt("AAA=") == ""
    assert enc.decrypt("") == ""


@pytest.mark.parametrize("k", [1, 7, 1000])
def test_chinese_round_trip_length_field(k):
    rng = random.Random(k)
    text = "".join(chr(rng.randint(0x4E00, 0x9FA5)) for _ in range(k))
    enc = TextEncryptor("测试key")
    masked = enc.encrypt(text)
    assert int.from_bytes(base64.urlsafe_b64decode(masked)[:2], "big") == 3 * k
    assert enc.decrypt(masked) == text


@pytest.mark.parametrize(
    "text, ok",
    [("a" * 65535, True), ("a" * 65536, False), ("中" * 21845, True), ("中" * 21845 + "a", False)],
)
def test_length_limit(text, ok):
    enc = TextEncryptor("k")
    if ok:
        assert enc.decrypt(enc.encrypt(text)) == text
    else:
        with pytest.raises(OverflowError):
            enc.encrypt(text)


@pytest.mark.parametrize(
    "key, text, exc, message",
    [
        (None, "abc", TypeError, "object of type 'NoneType' has no len()"),
        (None, "", TypeError, "object of type 'NoneType' has no len()"),
        ("", "abc", ZeroDivisionError, "integer division or modulo by zero"),
        ("", "", ZeroDivisionError, "integer division or modulo by zero"),
        # the text is looked at first (a non-str has no UTF-8 encoding), the key next, the
        # length last
        (None, 5, AttributeError, "'int' object has no attribute 'encode'"),
        ("k", None, AttributeError, "'NoneType' object has no attribute 'encode'"),
        ("", b"abc", AttributeError, "'bytes' object has no attribute 'encode'"),
        (None, "a" * 70000, TypeError, "object of type 'NoneType' has no len()"),
        ("k", "bad \ud800", UnicodeEncodeError, None),
        ("k\udc80", "abc", UnicodeEncodeError, None),
    ],
)
def test_encrypt_failures(key, text, exc, message):
    with pytest.raises(exc) as info:
        TextEncryptor(key).encrypt(text)
    if message is not None:
        assert str(info.value) == message


@pytest.mark.parametrize("key, suffix, param, got", [(b"k", "_e", "key", "bytes"),
                                                     (5, "_e", "key", "int"),
                                                     ("k", ["_e"], "suffix", "list")])
def test_key_and_suffix_of_another_type_are_refused_when_made(key, suffix, param, got):
    with pytest.raises(TypeError) as info:
        TextEncryptor(key, suffix)
    assert str(info.value) == f"Argument '{param}' has incorrect type (expected str, got {got})"


def test_a_key_assigned_later_is_read_as_it_is():
    enc = TextEncryptor("k")
    enc.key = b"k"  # the object reads its attribute as it stands
    with pytest.raises(AttributeError, match="'bytes' object has no attribute 'encode'"):
        enc.encrypt("abc")


def test_key_assigned_later():
    enc = TextEncryptor()
    with pytest.raises(TypeError):
        enc.encrypt("x")
    with pytest.raises(ValueError, match="Decrypt Failed"):
        enc.decrypt("AAA=")
    enc.key = "later"
    assert enc.decrypt(enc.encrypt("x")) == "x"


def _drop_last_payload_byte():
    block = masked_block("hello", "k")
    return base64.urlsafe_b64encode(block[:-1]).decode()


@pytest.mark.parametrize(
    "masked, key, inner_type, inner_text",
    [
        (expected_mask("hello", "k").rstrip("="), "k", binascii.Error, "Incorrect padding"),
        (_drop_last_payload_byte(), "k", ValueError, "Text Length Does Not Match!"),
        ("A", "k", binascii.Error, None),
        (expected_mask("\u4e2d", "k"), "K", UnicodeDecodeError, None),  # wrong key, bad UTF-8
        (5, "k", AttributeError, None),
        ("AAA=", None, TypeError, None),
        ("AAA=", "", ZeroDivisionError, None),
    ],
)
def test_decrypt_failure_keeps_inner_error_as_context(masked, key, inner_type, inner_text):
    with pytest.raises(ValueError) as info:
        TextEncryptor(key).decrypt(masked)
    err = info.value
    assert type(err) is ValueError and str(err) == DECRYPT_FAILED
    assert err.__cause__ is None and not err.__suppress_context__
    assert type(err.__context__) is inner_type
    if inner_text is not None:
        assert str(err.__context__) == inner_text


class _EncodeRaises:
    def __init__(self, exc):
        self.exc = exc

    def encode(self, encoding):
        raise self.exc


@pytest.mark.parametrize("exc, ends_with", [
    (RuntimeError("broken"), ValueError),  # a failure of the text: the fixed ValueError
    (KeyboardInterrupt(), KeyboardInterrupt),  # Ctrl-C met in the caller's encode: not a bad text
])
def test_decrypt_turns_failures_into_its_error_but_lets_ctrl_c_through(exc, ends_with):
    with pytest.raises(ends_with) as info:
        TextEncryptor("k").decrypt(_EncodeRaises(exc))
    assert type(info.value) is ends_with
    if ends_with is ValueError:
        assert str(info.value) == DECRYPT_FAILED and info.value.__context__ is exc
    with pytest.raises(ends_with):
        TextEncryptor("k").decrypt_dataframe(pd.DataFrame({"a_encrypted": [_EncodeRaises(exc)]}))


def test_decrypt_inside_an_except_block_keeps_its_own_context():
    try:
        raise KeyError("outer")
    except KeyError:
        with pytest.raises(ValueError, match="Decrypt Failed") as info:
            TextEncryptor("k").decrypt("AAA")
    inner = info.value.__context__
    assert type(inner) is binascii.Error and str(inner) == "Incorrect padding"
    assert isinstance(inner.__context__, KeyError)


def test_wrong_key_with_valid_utf8_gives_other_text():
    masked = TextEncryptor("a").encrypt("hello")
    assert TextEncryptor("b").decrypt(masked) == "".join(chr(ord(c) ^ 3) for c in "hello")


def test_decrypt_decodes_like_the_standard_library():
    """Mangled masked texts (skipped characters, both alphabets, stray padding,
    cut or extended input) give the reference result or the reference error."""
    rng = random.Random(7)
    enc = TextEncryptor("kéy")
    alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_+/=*\n é中"
    cases = ["", "=", "====", "AA==", "AAA=garbage", "AB=C=", "AAAAAA=*=", "A", "AAAAA"]
    for n in range(300):
        text = "".join(rng.choice("ab中é ") for _ in range(rng.randint(0, 12)))
        masked = enc.encrypt(text)
        cases.append(masked.replace("-", "+").replace("_", "/"))
        cases.append(" \n".join(masked[i : i + 3] for i in range(0, len(masked), 3)))
        chars = list(masked)
        for _ in range(rng.randint(1, 3)):
            op = rng.randint(0, 2)
            pos = rng.randint(0, len(chars))
            if op == 0 and chars:
                del chars[min(pos, len(chars) - 1)]
            elif op == 1:
                chars.insert(pos, rng.choice(alphabet))
            elif chars:
                chars[min(pos, len(chars) - 1)] = rng.choice(alphabet)
        cases.append("".join(chars))
    for masked in cases:
        assert outcome_of_decrypt(enc, masked) == reference_decrypt(masked, enc.key), masked


# ---- DataFrame forms ------------------------------------------------------------


@pytest.fixture
def people():
    # an object column keeps None as it is on every pandas (pandas 3 would infer
    # its str dtype and hold NaN instead)
    return pd.DataFrame(
        {"name": pd.Series(["张三", "Bob", None], dtype=object, index=[10, 5, 7]),
         "age": [30.0, 41.5, np.nan], "n": [1, 2, 3]},
        index=[10, 5, 7],
    )


# The text each cell is masked from: a missing value reads as pandas 2's astype(str)
# wrote it, on every pandas.
PEOPLE_TEXT = {
    "name": ["张三", "Bob", "None"],
    "age": ["30.0", "41.5", "nan"],
    "n": ["1", "2", "3"],
}


def test_encrypt_dataframe(people):
    before = people.copy()
    enc = TextEncryptor("k")
    out = enc.encrypt_dataframe(people)
    assert list(out.columns) == ["name_encrypted", "age_encrypted", "n_encrypted"]
    assert list(out.index) == [10, 5, 7]
    for col in people.columns:
        expected = [expected_mask(v, "k") for v in PEOPLE_TEXT[col]]
        assert list(out[col + "_encrypted"]) == expected
        assert all(type(v) is str for v in out[col + "_encrypted"])
    pd.testing.assert_frame_equal(people, before)

    back = enc.decrypt_dataframe(out)
    assert list(back.columns) == ["name", "age", "n"]
    assert back.to_dict("list") == PEOPLE_TEXT
    assert list(back.index) == [10, 5, 7]


@pytest.mark.parametrize(
    "column, text",
    [
        (pd.Series([1.5, np.nan]), ["1.5", "nan"]),
        (pd.Series(["a", None], dtype=object), ["a", "None"]),
        (pd.Series(["a", np.nan], dtype=object), ["a", "nan"]),
        (pd.Series(["a", pd.NA], dtype=object), ["a", "<NA>"]),
        (pd.Series(["a", None], dtype="string"), ["a", "<NA>"]),
        (pd.Series([1.5, None], dtype="Float64"), ["1.5", "<NA>"]),
        (pd.Series([1, None], dtype="Int64"), ["1", "<NA>"]),
        (pd.Series(pd.to_datetime(["2020-01-01", None])), ["2020-01-01", "NaT"]),
        (pd.Series(["a", None], dtype="category"), ["a", "nan"]),
    ],
    ids=["float", "object None", "object NaN", "object NA", "string", "Float64", "Int64",
         "dates", "category"],
)
def test_encrypt_dataframe_masks_missing_values_as_their_text(column, text):
    # every missing value is masked as a text, whatever dtype holds it and whether or
    # not pandas' own conversion to str keeps it missing
    enc = TextEncryptor("k")
    out = enc.encrypt_dataframe(pd.DataFrame({"c": column}))
    assert list(out["c_encrypted"]) == [expected_mask(t, "k") for t in text]
    assert list(enc.decrypt_dataframe(out)["c"]) == text


def test_dataframe_custom_suffix_removed_everywhere():
    enc = TextEncryptor("k", suffix="_x")
    frame = pd.DataFrame({"a_x": ["1"], "b": ["2"]})
    masked = enc.encrypt_dataframe(frame)
    assert list(masked.columns) == ["a_x_x", "b_x"]
    masked.columns = ["a_x_x", "plain"]
    assert list(enc.decrypt_dataframe(masked).columns) == ["a", "plain"]


def test_dataframe_without_rows_does_not_use_the_key():
    frame = pd.DataFrame({"a": pd.Series([], dtype=float), "b": pd.Series([], dtype=object)})
    out = TextEncryptor().encrypt_dataframe(frame)
    assert list(out.columns) == ["a_encrypted", "b_encrypted"]
    assert len(out) == 0


def test_dataframe_failures_leave_input_unchanged(people):
    before = people.copy()
    with pytest.raises(TypeError):
        TextEncryptor().encrypt_dataframe(people)
    with pytest.raises(ValueError, match="Decrypt Failed") as info:
        TextEncryptor("k").decrypt_dataframe(people[["n", "name"]])
    assert type(info.value.__context__) is AttributeError  # the first cell is not text
    pd.testing.assert_frame_equal(people, before)


def test_dataframe_non_text_labels():
    frame = pd.DataFrame({0: ["a"], 1: ["b"]})
    enc = TextEncryptor("k")
    with pytest.raises(TypeError):
        enc.encrypt_dataframe(frame)
    masked = pd.DataFrame({0: [enc.encrypt("a")]})
    with pytest.raises(AttributeError):
        enc.decrypt_dataframe(masked)


def test_dataframe_duplicate_labels_mask_every_column():
    frame = pd.DataFrame([["a", "b"]], columns=["c", "c"])
    enc = TextEncryptor("k")
    out = enc.encrypt_dataframe(frame)
    assert list(out.columns) == ["c_encrypted", "c_encrypted"]
    assert list(out.iloc[0]) == [enc.encrypt("a"), enc.encrypt("b")]
    assert list(enc.decrypt_dataframe(out).iloc[0]) == ["a", "b"]


def test_class_shape_and_key_not_in_repr():
    enc = TextEncryptor("s3cret-key")
    assert vars(enc) == {"key": "s3cret-key", "suffix": "_encrypted"}
    assert "s3cret" not in repr(enc) and "s3cret" not in str(enc)
    members = [k for k in vars(TextEncryptor) if not k.startswith("__") or k == "__init__"]
    assert members == ["__init__", "encrypt", "decrypt", "encrypt_dataframe", "decrypt_dataframe"]
    assert enc.encrypt(text="a") == TextEncryptor(key="s3cret-key").encrypt("a")
    assert enc.decrypt(encrypted_text=enc.encrypt("a")) == "a"
