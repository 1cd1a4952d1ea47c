// Orvane.Core.Text_Masker: TextEncryptor hides text and whole DataFrames from
// casual view with a key: the text's UTF-8 bytes XOR-ed with the repeated key,
// prefixed with their two-byte count and written as URL-safe Base64. The
// XOR/Base64 work is core/mask.hpp; this file maps Python objects onto it and
// reproduces the Python-level failures of each step.
//
// The key is never written to a log line or a repr (the class defines no
// __repr__ and the module logs nothing).
#include "bridge/bridge.hpp"
#include "core/mask.hpp"

#include <optional>
#include <string>
#include <string_view>
#include <utility>

namespace py = pybind11;
namespace br = orvane::bridge;

namespace orvane::text_masker {

namespace {

constexpr const char* kModuleName = "Orvane.Core.Text_Masker";
constexpr const char* kDecryptFailed = "Decrypt Failed! Data Might be Destroyed or Incorrect Key!";
constexpr const char* kLengthMismatch = "Text Length Does Not Match!";
constexpr const char* kDefaultSuffix = "_encrypted";

constexpr const char* kClassDoc =
    R"doc(Masks text and whole DataFrames with a key, and restores them.

This is masking, not encryption: it hides text from casual view only.
Anyone with a few masked values and their plain text can recover the key, so
do not use it to protect personal or secret data.

The masked form of a text: its UTF-8 bytes XOR-ed with the key's UTF-8
bytes repeated from the first byte, prefixed with the byte count as a
two-byte big-endian number (not XOR-ed), written as URL-safe Base64 with "="
padding. The result is plain ASCII, 4 * ceil((n + 2) / 3) characters for a
text of n bytes; the empty text masks to "AAA=".

Parameters
----------
key : str or None, default None
    The masking key, stored as the attribute ``key``; masking needs a str of
    at least one character. It may be assigned later; every call reads it.
suffix : str, default "_encrypted"
    Stored as ``suffix``: added to every column label by
    ``encrypt_dataframe`` and removed by ``decrypt_dataframe``.

Raises
------
TypeError
    `key` is neither a str nor None, or `suffix` is not a str
    ("Argument 'key' has incorrect type (expected str, got bytes)").

Examples
--------
>>> from Orvane.Core.Text_Masker import TextEncryptor
>>> masker = TextEncryptor(key="k3y")
>>> masked = masker.encrypt("hello")
>>> masked.isascii(), masker.decrypt(masked)
(True, 'hello')
>>> masker.encrypt("")
'AAA='
)doc";

// UTF-8 bytes of a str (or of bytes) without caching them in the str object:
// ASCII text is read in place, other text is encoded into a temporary bytes.
class Utf8Bytes {
 public:
  Utf8Bytes() = default;
  static Utf8Bytes of_str(py::handle s) {
    Utf8Bytes u;
    PyObject* p = s.ptr();
#if PY_VERSION_HEX < 0x030C0000
    if (PyUnicode_READY(p) < 0) throw py::error_already_set();
#endif
    if (PyUnicode_IS_ASCII(p)) {
      u.view_ = std::string_view(static_cast<const char*>(PyUnicode_DATA(p)),
                                 static_cast<std::size_t>(PyUnicode_GET_LENGTH(p)));
      return u;
    }
    PyObject* b = PyUnicode_AsUTF8String(p);  // UnicodeEncodeError for lone surrogates
    if (!b) throw py::error_already_set();
    return of_bytes(py::reinterpret_steal<py::object>(b));
  }
  static Utf8Bytes of_bytes(py::object b) {
    Utf8Bytes u;
    u.view_ = std::string_view(PyBytes_AS_STRING(b.ptr()),
                               static_cast<std::size_t>(PyBytes_GET_SIZE(b.ptr())));
    u.owner_ = std::move(b);
    return u;
  }
  std::string_view view() const { return view_; }
  std::size_t size() const { return view_.size(); }

 private:
  py::object owner_;
  std::string_view view_;
};

[[noreturn]] void throw_current() { throw py::error_already_set(); }

// Whether a str holds a surrogate code point (which UTF-8 cannot encode).
bool has_surrogate(py::handle s) {
  PyObject* p = s.ptr();
#if PY_VERSION_HEX < 0x030C0000
  if (PyUnicode_READY(p) < 0) throw_current();
#endif
  if (PyUnicode_MAX_CHAR_VALUE(p) < 0xD800) return false;
  const int kind = PyUnicode_KIND(p);
  const void* data = PyUnicode_DATA(p);
  for (Py_ssize_t i = 0, n = PyUnicode_GET_LENGTH(p); i < n; ++i) {
    const Py_UCS4 c = PyUnicode_READ(kind, data, i);
    if (c >= 0xD800 && c <= 0xDFFF) return true;
  }
  return false;
}

// obj.encode("utf-8") as Python would run it: str natively, any other object
// through its own encode method (AttributeError when it has none).
py::object encode_other(py::handle obj) { return obj.attr("encode")("utf-8"); }

Utf8Bytes text_bytes(py::handle text) {
  if (PyUnicode_Check(text.ptr())) return Utf8Bytes::of_str(text);
  py::object encoded = encode_other(text);
  if (!PyBytes_Check(encoded.ptr())) {
    br::raise_type_error("encode() returned " + br::type_name(encoded) + ", not bytes");
  }
  return Utf8Bytes::of_bytes(std::move(encoded));
}

// The key bytes that repeat over a text of n bytes. The system builds its key
// stream as (key * (n // len(key) + 1)).encode("utf-8")[:n]; byte i of that is
// K[i mod len(K)] with K the key's UTF-8, so a str key is encoded once and the
// XOR repeats it. The failures are those of that expression: TypeError for a
// key without a length (None), ZeroDivisionError for an empty key,
// UnicodeEncodeError for a key UTF-8 cannot encode, and for other objects
// whatever their repetition and encode raise.
class KeyStream {
 public:
  explicit KeyStream(py::object key) : key_(std::move(key)) {}

  std::string_view bytes(std::size_t n) {
    if (PyUnicode_Check(key_.ptr())) {
      if (!str_bytes_) str_bytes_ = str_key_bytes(n);
      return str_bytes_->view();
    }
    other_ = other_key_bytes(n);
    return other_.view();
  }

 private:
  [[noreturn]] static void raise_zero_division() {
    PyErr_SetString(PyExc_ZeroDivisionError, "integer division or modulo by zero");
    throw py::error_already_set();
  }

  py::object repeated_encoded(std::size_t n, Py_ssize_t len) const {
    py::int_ r(static_cast<unsigned long long>(n / static_cast<std::size_t>(len) + 1));
    PyObject* rep = PyNumber_Multiply(key_.ptr(), r.ptr());
    if (!rep) throw_current();
    return encode_other(py::reinterpret_steal<py::object>(rep));
  }

  Utf8Bytes str_key_bytes(std::size_t n) const {
    const Py_ssize_t len = PyUnicode_GET_LENGTH(key_.ptr());
    if (len == 0) raise_zero_division();
    // UTF-8 cannot encode a surrogate: the repeated key's encoding raises, so
    // that the error names the positions the system's expression reports.
    if (has_surrogate(key_)) repeated_encoded(n, len);
    return Utf8Bytes::of_str(key_);
  }

  Utf8Bytes other_key_bytes(std::size_t n) const {
    const Py_ssize_t len = PyObject_Length(key_.ptr());
    if (len < 0) throw_current();
    if (len == 0) raise_zero_division();
    py::object encoded = repeated_encoded(n, len);
    if (!PyBytes_Check(encoded.ptr())) {
      br::raise_type_error("encode() returned " + br::type_name(encoded) + ", not bytes");
    }
    if (n > 0 && PyBytes_GET_SIZE(encoded.ptr()) == 0) {
      br::raise_value_error("the key gives no bytes to mask with");
    }
    return Utf8Bytes::of_bytes(std::move(encoded));
  }

  py::object key_;
  std::optional<Utf8Bytes> str_bytes_;
  Utf8Bytes other_;
};

// Masked text of one value. A value that cannot be masked raises at the first
// step that fails, in the order the steps run (text, key stream, length field).
py::object mask_one(py::handle text, KeyStream& key) {
  Utf8Bytes t = text_bytes(text);
  std::string_view k = key.bytes(t.size());
  if (t.size() > core::kMaxMaskedBytes) {
    // The two-byte length field cannot hold the count (int.to_bytes' error).
    PyErr_SetString(PyExc_OverflowError, "int too big to convert");
    throw py::error_already_set();
  }
  const std::size_t len = core::masked_size(t.size());
  PyObject* out = PyUnicode_New(static_cast<Py_ssize_t>(len), 127);
  if (!out) throw_current();
  core::mask_into(t.view(), k, reinterpret_cast<char*>(PyUnicode_1BYTE_DATA(out)));
  return py::reinterpret_steal<py::object>(out);
}

// Decodes with the standard library to obtain its exact error for input the
// native decoder refused (binascii.Error "Incorrect padding", ...).
[[noreturn]] void raise_base64_error(std::string_view bytes) {
  py::handle b64 = br::lazy_import("base64");
  b64.attr("urlsafe_b64decode")(py::bytes(bytes.data(), bytes.size()));
  br::raise(br::lazy_import("binascii").attr("Error").ptr(), "Incorrect padding");
}

// Unmasks one value; raises the Python error of the failing step. `buf` is a
// decoding buffer reused across cells.
py::object unmask_one(py::handle masked, KeyStream& key, std::string& buf) {
  std::string_view decoded;
  py::object decoded_owner;
  if (PyUnicode_Check(masked.ptr())) {
    Utf8Bytes e = Utf8Bytes::of_str(masked);
    if (!core::base64_urlsafe_decode_into(e.view(), buf)) raise_base64_error(e.view());
    decoded = buf;
  } else {
    // Objects other than str go through their own encode method and then
    // base64.urlsafe_b64decode, raising whatever those raise.
    py::object encoded = encode_other(masked);
    decoded_owner = br::lazy_import("base64").attr("urlsafe_b64decode")(encoded);
    buf.assign(PyBytes_AS_STRING(decoded_owner.ptr()),
               static_cast<std::size_t>(PyBytes_GET_SIZE(decoded_owner.ptr())));
    decoded = buf;
  }
  const std::uint32_t stored = core::stored_length(decoded);
  const std::size_t offset = decoded.size() > 2 ? 2 : decoded.size();
  const std::size_t n = decoded.size() - offset;
  std::string_view k = key.bytes(n);
  char* payload = buf.data() + offset;
  core::xor_repeat_inplace(payload, n, k);
  if (n != stored) br::raise_value_error(kLengthMismatch);
  PyObject* text = PyUnicode_DecodeUTF8(payload, static_cast<Py_ssize_t>(n), "strict");
  if (!text) throw_current();
  return py::reinterpret_steal<py::object>(text);
}

// decrypt's guard: any failure of the Exception family becomes the fixed
// ValueError, raised while the first error is handled so that it stays
// attached as __context__; a KeyboardInterrupt or SystemExit goes on as it is.
py::object unmask_guarded(py::handle masked, KeyStream& key, std::string& buf) {
  try {
    return unmask_one(masked, key, buf);
  } catch (py::error_already_set& e) {
    if (!e.matches(PyExc_Exception)) throw;  // KeyboardInterrupt, SystemExit: not a bad text
    br::raise_with_context(e, PyExc_ValueError, kDecryptFailed);
  }
}

// A column's values as a contiguous object array.
py::array object_values(py::handle column) {
  py::handle np = br::numpy();
  py::object arr = column.attr("to_numpy")(py::arg("dtype") = np.attr("object_"));
  return np.attr("ascontiguousarray")(arr, py::arg("dtype") = np.attr("object_"));
}

// Applies `f` to every cell of an object array, in order, into a new object array.
template <class F>
py::array map_cells(const py::array& in, F&& f) {
  const py::ssize_t n = in.shape(0);
  py::array out = br::numpy().attr("empty")(n, py::arg("dtype") = br::numpy().attr("object_"));
  auto* src = static_cast<PyObject* const*>(in.data());
  auto* dst = static_cast<PyObject**>(out.mutable_data());
  for (py::ssize_t i = 0; i < n; ++i) {
    py::object v = f(py::handle(src[i]));
    PyObject* old = dst[i];
    dst[i] = v.release().ptr();
    Py_XDECREF(old);
  }
  return out;
}

// frame.iloc[:, pos]
py::object column_at(py::handle frame, std::size_t pos) {
  py::slice all{py::none(), py::none(), py::none()};
  return frame.attr("iloc")[py::make_tuple(all, py::int_(pos))];
}

// Replaces the frame's column labels by `labels` (res.columns = [...]).
void set_labels(py::handle frame, const py::list& labels) { frame.attr("columns") = labels; }

// ---- TextEncryptor methods --------------------------------------------------

void init(py::object self, py::object key, py::object suffix) {
  self.attr("key") = std::move(key);
  self.attr("suffix") = std::move(suffix);
}

py::object encrypt(py::object self, py::object text) {
  KeyStream key(self.attr("key"));
  return mask_one(text, key);
}

py::object decrypt(py::object self, py::object encrypted_text) {
  std::string buf;
  try {
    KeyStream key(self.attr("key"));
    return unmask_one(encrypted_text, key, buf);
  } catch (py::error_already_set& e) {
    if (!e.matches(PyExc_Exception)) throw;  // KeyboardInterrupt, SystemExit: not a bad text
    br::raise_with_context(e, PyExc_ValueError, kDecryptFailed);
  }
}

py::object encrypt_dataframe(py::object self, py::object data) {
  br::arg_frame("data", data);
  py::object res = data.attr("copy")();
  py::list labels(data.attr("columns"));
  std::optional<KeyStream> key;  // read when the first cell is masked
  for (std::size_t i = 0; i < labels.size(); ++i) {
    // pandas 2's text of every cell, a missing value's included, on every pandas
    py::array values = object_values(br::str_series(column_at(res, i)));
    if (values.shape(0) == 0) {
      res.attr("isetitem")(i, values);
      continue;
    }
    if (!key) key.emplace(self.attr("key"));
    auto mask_cell = [&](py::handle cell) { return mask_one(cell, *key); };
    res.attr("isetitem")(i, map_cells(values, mask_cell));
  }
  py::object suffix = self.attr("suffix");
  py::list renamed;
  for (py::handle label : labels) {
    PyObject* joined = PyNumber_Add(label.ptr(), suffix.ptr());
    if (!joined) throw_current();
    renamed.append(py::reinterpret_steal<py::object>(joined));
  }
  set_labels(res, renamed);
  return res;
}

py::object decrypt_dataframe(py::object self, py::object data) {
  br::arg_frame("data", data);
  py::object res = data.attr("copy")();
  py::list labels(data.attr("columns"));
  std::optional<KeyStream> key;
  std::string buf;
  for (std::size_t i = 0; i < labels.size(); ++i) {
    py::object column = column_at(res, i);
    if (py::len(column) == 0) continue;  // nothing to unmask; the column keeps its dtype
    py::array values = object_values(column);
    if (!key) {
      try {
        key.emplace(self.attr("key"));
      } catch (py::error_already_set& e) {
        if (!e.matches(PyExc_Exception)) throw;
        br::raise_with_context(e, PyExc_ValueError, kDecryptFailed);
      }
    }
    auto unmask_cell = [&](py::handle cell) { return unmask_guarded(cell, *key, buf); };
    res.attr("isetitem")(i, map_cells(values, unmask_cell));
  }
  py::object suffix = self.attr("suffix");
  py::list renamed;
  for (py::handle label : labels) renamed.append(label.attr("replace")(suffix, ""));
  set_labels(res, renamed);
  return res;
}

}  // namespace

}  // namespace orvane::text_masker

PYBIND11_MODULE(Text_Masker, m) {
  using namespace orvane::text_masker;
  br::ClassBuilder cb("TextEncryptor", kModuleName, py::tuple(), kClassDoc);
  cb.method("__init__", &init, py::arg("self"), py::arg("key") = py::none(),
            py::arg("suffix") = kDefaultSuffix, br::Roles{"key: text", "suffix: text"});
  cb.method("encrypt", &encrypt, py::arg("self"), py::arg("text"),
            br::Roles{"text: any (a value that is not a str has no UTF-8 encoding: the "
                      "method's own AttributeError, before the key is read)"},
            R"doc(The masked text of one string (masking, not encryption).

Parameters
----------
text : str
    The text to mask; at most 65535 bytes in UTF-8.

Returns
-------
str
    URL-safe Base64 text of the two-byte length and the XOR-ed bytes.

Raises
------
AttributeError
    `text` is not a str (it has no ``encode``: "'int' object has no
    attribute 'encode'"); raised before the key is read.
UnicodeEncodeError
    `text` (or the key) cannot be encoded as UTF-8 (a lone surrogate).
TypeError
    ``key`` is None (or of a type without a length).
ZeroDivisionError
    ``key`` is the empty str.
OverflowError
    `text` is longer than 65535 UTF-8 bytes; nothing is truncated.
)doc");
  cb.method("decrypt", &decrypt, py::arg("self"), py::arg("encrypted_text"),
            br::Roles{"encrypted_text: any (anything that is not a masked text, a non-str "
                      "included, is refused by the method's own Decrypt Failed message)"},
            R"doc(The text that was masked, from its masked form.

A wrong key is noticed only when its result is not valid UTF-8; otherwise a
different text is returned without error.

Parameters
----------
encrypted_text : str
    A masked text made by ``encrypt``.

Returns
-------
str
    The text that was masked.

Raises
------
ValueError
    "Decrypt Failed! Data Might be Destroyed or Incorrect Key!" for any
    failure (bad Base64 or padding, a length that does not match the stored
    one, bytes that are not UTF-8, a key that is None, empty or not a str,
    input that is not a str); the first error is attached as its context.
)doc");
  cb.method("encrypt_dataframe", &encrypt_dataframe, py::arg("self"), py::arg("data"),
            br::Roles{"data: frame"},
            R"doc(A masked copy of a DataFrame: every cell masked, every label suffixed.

Each column is converted to text first (numbers by their usual text, a
missing float as "nan"), then every cell is masked with ``encrypt``.

Parameters
----------
data : pandas.DataFrame
    The frame to mask; its column labels must be str. It is not changed.

Returns
-------
pandas.DataFrame
    A new frame with the index of `data`, every cell a masked str, and
    every column label followed by ``suffix`` ("name" becomes
    "name_encrypted" by default).

Raises
------
TypeError, ZeroDivisionError, OverflowError, UnicodeEncodeError
    As ``encrypt``, for the first cell that fails (columns in order, then
    rows).
TypeError
    A column label that is not a str cannot take the suffix; `data` is
    not a DataFrame.
)doc");
  cb.method("decrypt_dataframe", &decrypt_dataframe, py::arg("self"), py::arg("data"),
            br::Roles{"data: frame"},
            R"doc(An unmasked copy of a frame made by ``encrypt_dataframe``.

Every cell is unmasked with ``decrypt`` (cells are not converted first), and
every occurrence of ``suffix`` is removed from every column label.

Parameters
----------
data : pandas.DataFrame
    A frame of masked text; its column labels must be str. It is not
    changed.

Returns
-------
pandas.DataFrame
    A new frame of str cells (numbers come back as their text, a masked
    missing value as "nan") with the suffix removed from the labels.

Raises
------
TypeError
    `data` is not a DataFrame.
ValueError
    "Decrypt Failed! Data Might be Destroyed or Incorrect Key!" for the first
    cell that cannot be unmasked.
AttributeError
    A column label that is not a str.
)doc");
  cb.build_into(m);
}
