// Text columns taken from a small array of labels by integer codes.
#include "bridge/frames/label_column.hpp"

#include "bridge/runtime/errors.hpp"
#include "bridge/frames/frame.hpp"
#include "bridge/frames/frame_columns.hpp"
#include "bridge/runtime/gil.hpp"
#include "bridge/runtime/libs.hpp"
#include "bridge/frames/object_rows.hpp"
#include "core/row_buffer.hpp"
#include "core/thread_pool.hpp"

#include <algorithm>
#include <cstring>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#if defined(__linux__)
#include <sys/mman.h>
#endif

namespace orvane::bridge {

namespace {

constexpr std::size_t kShortColumn = 512;

// How many rows of each row chunk take each slot of [labels..., missing]
// (a negative code is a missing row), counted on several threads; a code at
// or past k is refused. The chunks are those of every later pass over the
// same rows (run_row_chunks cuts n rows the same way each time).
struct SlotCounts {
  std::vector<std::vector<std::size_t>> per_chunk;  // [chunk][slot], k + 1 slots
  std::vector<std::size_t> total;                   // [slot]
  bool missing() const { return total.back() > 0; }
};

template <class Code>
SlotCounts count_slots(const Code* codes, std::size_t n, std::size_t k) {
  SlotCounts out;
  out.per_chunk.resize(core::chunk_count(n));
  std::vector<std::uint8_t> past(out.per_chunk.size(), 0);
  std::size_t used = 0;
  {
    ReleaseGil nogil;
    used = core::run_row_chunks(n, [&](std::size_t b, std::size_t e, std::size_t c) {
      // One slot more than the labels and the missing value, for codes past k.
      std::vector<std::size_t> count(k + 2, 0);
      for (std::size_t i = b; i < e; ++i) {
        const auto code = static_cast<std::int64_t>(codes[i]);
        const auto u = static_cast<std::uint64_t>(code);
        ++count[u < k ? u : (code < 0 ? k : k + 1)];
      }
      past[c] = count[k + 1] > 0;
      count.pop_back();
      out.per_chunk[c] = std::move(count);
    });
  }
  out.per_chunk.resize(used);
  for (std::size_t c = 0; c < used; ++c) {
    if (past[c]) raise_value_error("label code out of range: " + std::to_string(k) + " labels");
  }
  out.total.assign(k + 1, 0);
  for (const auto& count : out.per_chunk) {
    for (std::size_t j = 0; j <= k; ++j) out.total[j] += count[j];
  }
  return out;
}

// Position of a row's value among [labels..., missing].
template <class Code>
inline std::size_t slot_of(Code c, std::size_t k) {
  return c < 0 ? k : static_cast<std::size_t>(c);
}

template <class Code>
py::array_t<std::int64_t> take_positions(const Code* codes, std::size_t n, std::size_t k) {
  py::array_t<std::int64_t> pos(static_cast<py::ssize_t>(n));
  std::int64_t* p = pos.mutable_data();
  for (std::size_t i = 0; i < n; ++i) p[i] = static_cast<std::int64_t>(slot_of(codes[i], k));
  return pos;
}

// small[slot] for every row as an object array, the rows written on several
// threads without touching a reference count; the references are then taken
// once per label, `counts` saying how many rows took each.
template <class Code>
py::object shared_objects(const Code* codes, std::size_t n, const py::array& small,
                          std::size_t k_labels, const SlotCounts& counts) {
  const std::size_t k = static_cast<std::size_t>(small.size());
  // Borrowed from `small`, which holds every label (and the missing value
  // after them, when a row is missing).
  auto* const* objs = static_cast<PyObject* const*>(small.data());
  auto buf = object_rows(n);
  {
    ReleaseGil nogil;
    core::run_row_chunks(n, [&](std::size_t b, std::size_t e, std::size_t) {
      PyObject** rows = buf->rows;
      for (std::size_t i = b; i < e; ++i) rows[i] = objs[slot_of(codes[i], k_labels)];
    });
  }
  for (std::size_t j = 0; j < k; ++j) {
    const std::size_t total = counts.total[j];
    // One update per label (an immortal object ignores it).
    if (total) Py_SET_REFCNT(objs[j], Py_REFCNT(objs[j]) + static_cast<Py_ssize_t>(total));
  }
  buf->n = n;
  return object_array(std::move(buf));
}

// A fresh buffer of `bytes` from Arrow's memory pool and where its bytes
// start. The pool keeps the pages of the columns let go for the next ones;
// the first time, its pages come from the system. The pool asks for huge
// pages, and on virtual machines a fresh huge page can cost several times
// the 512 small pages it stands for (the host backs it anew), so the pages
// this column is the first to touch are asked for as small ones.
template <class T>
std::pair<py::object, T*> pool_buffer(py::handle pa, std::size_t bytes) {
  py::object buf = pa.attr("allocate_buffer")(bytes);
  auto* const at = reinterpret_cast<T*>(buf.attr("address").cast<std::uintptr_t>());
#if defined(__linux__) && defined(MADV_NOHUGEPAGE)
  constexpr std::uintptr_t kPage = 4096;
  const auto b = (reinterpret_cast<std::uintptr_t>(at) + kPage - 1) & ~(kPage - 1);
  const auto e = (reinterpret_cast<std::uintptr_t>(at) + bytes) & ~(kPage - 1);
  // Advice only: a failure leaves the pages as the pool asked for them.
  if (e > b) madvise(reinterpret_cast<void*>(b), e - b, MADV_NOHUGEPAGE);
#endif
  return {std::move(buf), at};
}

// The str column of `dtype` (pandas' Arrow-backed text) for the rows: a
// large_string Arrow array whose offsets and bytes are written here on several
// threads from the labels' UTF-8 text, handed to pandas without a copy.
// `texts[slot]`; `null[slot]` marks the missing slot.
template <class Code>
py::object arrow_column(const Code* codes, std::size_t n,
                        const std::vector<std::string_view>& texts,
                        const std::vector<std::uint8_t>& null, py::handle dtype,
                        const SlotCounts& counts) {
  const std::size_t k = texts.size();
  const bool any_null = std::find(null.begin(), null.end(), 1) != null.end();
  // Each label's bytes sit in a slot of kWide bytes (zero padded), so a row
  // whose label fits is written with one fixed-size copy: the bytes past its
  // label land where the next rows' labels go and are written over by them.
  // Near the end of a chunk's bytes, where the copy would run into the next
  // chunk's (written by another thread), rows are copied exactly.
  constexpr std::size_t kWide = 32;
  std::vector<std::int64_t> size(k);
  bool all_fit = true;
  for (std::size_t j = 0; j < k; ++j) {
    size[j] = static_cast<std::int64_t>(texts[j].size());
    all_fit = all_fit && texts[j].size() <= kWide;
  }
  std::vector<char> wide(all_fit ? k * kWide : 0, 0);
  // An empty text (a missing value's slot) may have no bytes at all: memcpy
  // is never handed its null pointer.
  for (std::size_t j = 0; all_fit && j < k; ++j) {
    if (!texts[j].empty()) std::memcpy(wide.data() + j * kWide, texts[j].data(), texts[j].size());
  }
  // Where each chunk's bytes start: the bytes of the rows before it.
  const std::size_t used = counts.per_chunk.size();
  std::vector<std::int64_t> bytes_in(used + 1, 0);
  for (std::size_t c = 0; c < used; ++c) {
    std::int64_t sum = 0;
    for (std::size_t j = 0; j < k; ++j) {
      sum += static_cast<std::int64_t>(counts.per_chunk[c][j]) * size[j];
    }
    bytes_in[c + 1] = bytes_in[c] + sum;
  }
  // The offsets and the bytes live in buffers of Arrow's own memory pool, as
  // every Arrow array pandas makes does: the pool keeps the pages of the
  // columns let go for the next ones, where fresh pages from the system cost
  // a fault each (most of this column's time on 10^6 rows and more). Written
  // whole below, on several threads.
  py::handle pa = lazy_import("pyarrow");
  auto offsets_pool = pool_buffer<std::int64_t>(pa, (n + 1) * sizeof(std::int64_t));
  auto data_pool = pool_buffer<std::uint8_t>(pa, static_cast<std::size_t>(bytes_in[used]));
  std::int64_t* const offsets = offsets_pool.second;
  std::uint8_t* const data = data_pool.second;
  core::RowVec<std::uint8_t> valid(any_null ? n : 0);
  {
    ReleaseGil nogil;
    core::run_row_chunks(n, [&](std::size_t b, std::size_t e, std::size_t c) {
      // Locals, not the captured references: a byte store may alias anything,
      // so through a reference each row would reload every pointer.
      const Code* const code = codes;
      const std::int64_t* const len = size.data();
      const char* const label = wide.data();
      const std::uint8_t* const is_null = null.data();
      std::int64_t* const off = offsets;
      std::uint8_t* const ok = valid.data();
      std::uint8_t* const out = data;
      const bool nulls = any_null;
      const std::size_t missing_slot = k - 1;
      auto at_slot = [missing_slot](Code x) {
        return x < 0 ? missing_slot : static_cast<std::size_t>(x);
      };
      std::int64_t at = bytes_in[c];
      const std::int64_t wide_end = bytes_in[c + 1] - static_cast<std::int64_t>(kWide);
      std::size_t i = b;
      if (all_fit) {
        for (; i < e && at <= wide_end; ++i) {
          const std::size_t j = at_slot(code[i]);
          off[i] = at;
          std::memcpy(out + at, label + j * kWide, kWide);
          at += len[j];
          if (nulls) ok[i] = is_null[j] ? 0 : 1;
        }
      }
      for (; i < e; ++i) {
        const std::size_t j = at_slot(code[i]);
        off[i] = at;
        if (!texts[j].empty()) std::memcpy(out + at, texts[j].data(), texts[j].size());
        at += len[j];
        if (nulls) ok[i] = is_null[j] ? 0 : 1;
      }
      if (e == n) off[n] = at;
    });
  }
  if (n == 0) offsets[0] = 0;
  py::object validity = py::none();
  if (any_null) {
    validity = pa.attr("py_buffer")(
        numpy().attr("packbits")(to_numpy(std::move(valid)), py::arg("bitorder") = "little"));
  }
  py::list buffers;
  buffers.append(validity);
  buffers.append(offsets_pool.first);
  buffers.append(data_pool.first);
  py::object arr = pa.attr("Array").attr("from_buffers")(pa.attr("large_string")(), n, buffers);
  return pandas().attr("array")(arr, py::arg("dtype") = dtype);
}

template <class Code>
py::object take_labels(const Code* codes, std::size_t n, py::handle labels, py::handle missing) {
  py::handle np = numpy();
  py::list lab(py::reinterpret_borrow<py::object>(labels));
  const std::size_t k = py::len(lab);
  const SlotCounts counts = count_slots(codes, n, k);
  const bool any_missing = counts.missing();
  // The missing slot joins the labels only when a row uses it, so that the
  // labels pandas looks at are exactly the values the column holds.
  py::array small = np.attr("empty")(k + (any_missing ? 1 : 0), py::arg("dtype") = "object");
  for (std::size_t j = 0; j < k; ++j) small[py::int_(j)] = lab[j];
  if (any_missing) {
    small[py::int_(k)] = missing ? py::reinterpret_borrow<py::object>(missing)
                                 : py::object(np.attr("nan"));
  }
  // A short column (a result table's) goes as its row objects: pandas'
  // inference over them costs less than asking it about the labels first,
  // and stores them the same way.
  if (n <= kShortColumn) return small.attr("take")(take_positions(codes, n, k));
  // How pandas stores these values as a column: the same inference a frame
  // or Series constructor applies to an object array of the rows.
  py::object stored = pandas().attr("Series")(small, py::arg("copy") = false);
  py::object dtype = stored.attr("dtype");
  if (dtype.equal(np.attr("dtype")("O"))) return shared_objects(codes, n, small, k, counts);
  // The str dtype kept in Python objects (pandas 3 without pyarrow): the rows
  // share the label objects pandas made of the labels, in one array of that
  // dtype made around them (pandas' take would go through its row checks).
  py::object held = stored.attr("array");
  if (py::object cells = text_objects(held)) {
    return text_array_like(
        held, shared_objects(codes, n, py::reinterpret_borrow<py::array>(cells), k, counts));
  }
  const bool arrow_text = py::isinstance(dtype, pandas().attr("StringDtype")) &&
                          py::str(dtype.attr("storage")).cast<std::string>() == "pyarrow";
  if (!arrow_text) return held.attr("take")(take_positions(codes, n, k));
  // Every value pandas took for text is a str or missing.
  const std::size_t slots = py::len(small);
  std::vector<std::string_view> texts(slots);
  std::vector<std::uint8_t> null(slots, 0);
  py::object isna = pandas().attr("isna");
  for (std::size_t j = 0; j < slots; ++j) {
    py::object v = small[py::int_(j)];
    if (PyUnicode_Check(v.ptr())) {
      Py_ssize_t len = 0;
      const char* utf8 = PyUnicode_AsUTF8AndSize(v.ptr(), &len);
      if (!utf8) throw py::error_already_set();
      texts[j] = std::string_view(utf8, static_cast<std::size_t>(len));
    } else if (isna(v).cast<bool>()) {
      null[j] = 1;
    } else {
      return held.attr("take")(take_positions(codes, n, k));
    }
  }
  if (!any_missing) {  // a missing slot no row uses, so every slot is texts' own
    texts.emplace_back();
    null.push_back(0);
  }
  return arrow_column(codes, n, texts, null, dtype, counts);
}

}  // namespace

py::object label_column(const std::int32_t* codes, std::size_t n, py::handle labels,
                        py::handle missing) {
  return take_labels(codes, n, labels, missing);
}

py::object label_column(const std::int64_t* codes, std::size_t n, py::handle labels,
                        py::handle missing) {
  return take_labels(codes, n, labels, missing);
}

std::optional<ArrowText> arrow_text(py::handle series) {
  py::object dtype = series.attr("dtype");
  if (!py::isinstance(dtype, pandas().attr("StringDtype")) ||
      py::str(dtype.attr("storage")).cast<std::string>() != "pyarrow") {
    return std::nullopt;
  }
  py::object chunked = series.attr("array").attr("__arrow_array__")();
  py::object arr = chunked.attr("combine_chunks")();
  const std::string type = py::str(arr.attr("type")).cast<std::string>();
  if (type != "string" && type != "large_string") return std::nullopt;
  py::list bufs = arr.attr("buffers")();
  if (py::len(bufs) != 3 || bufs[1].is_none()) return std::nullopt;
  auto address = [](py::handle buf) {
    return reinterpret_cast<const void*>(buf.attr("address").cast<std::uintptr_t>());
  };
  ArrowText t;
  t.keep = arr;
  t.size = py::len(arr);
  t.offset = arr.attr("offset").cast<std::int64_t>();
  if (!bufs[0].is_none()) t.valid = static_cast<const std::uint8_t*>(address(bufs[0]));
  if (type == "large_string") {
    t.off64 = static_cast<const std::int64_t*>(address(bufs[1]));
  } else {
    t.off32 = static_cast<const std::int32_t*>(address(bufs[1]));
  }
  static const char kEmpty = 0;
  t.data = bufs[2].is_none() ? &kEmpty : static_cast<const char*>(address(bufs[2]));
  return t;
}

py::object label_column(py::handle codes, py::handle labels, py::handle missing) {
  auto arr = py::array_t<std::int64_t, py::array::c_style | py::array::forcecast>::ensure(codes);
  if (!arr) throw py::error_already_set();
  return take_labels(arr.data(), static_cast<std::size_t>(arr.size()), labels, missing);
}

}  // namespace orvane::bridge
