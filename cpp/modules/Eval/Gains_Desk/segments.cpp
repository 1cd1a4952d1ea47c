// Splitting a frame by a segment column: one factorize of the column, the
// distinct values ordered as a sort of the column orders them (missing value
// last), and the rows of every value gathered in one pass, or a column's
// values gathered segment by segment.
#include "bridge/runtime/gil.hpp"
#include "gains_desk.hpp"

#include "bridge/frames/factorize.hpp"
#include "core/thread_pool.hpp"

#include <algorithm>
#include <cmath>

namespace orvane::gains_desk {

SegmentSplit split_segments(py::handle data, py::handle column, py::handle min_size) {
  py::handle pd = bridge::pandas();
  // A NaN value of a nullable float column is missing (one segment with
  // pd.NA), and that segment is named NaN, as in the column's float64 copy:
  // the stacked table's segment column then reads alike for both.
  py::object col = bridge::nan_as_missing(data[column]);
  const bool nullable_floats = py::isinstance(bridge::getattr_or(col, "array", py::none()),
                                              pd.attr("arrays").attr("FloatingArray"));
  SegmentSplit out;
  bridge::Factorized f = bridge::factorize(col, {.na_sentinel = false});
  out.codes = std::move(f.codes);
  py::object uniques = std::move(f.uniques);
  const std::size_t k = f.count;
  out.sizes.assign(k, 0);
  for (std::int32_t c : out.codes) ++out.sizes[static_cast<std::size_t>(c)];
  // Ascending order of the values, a missing value after the others.
  py::object order = pd.attr("Series")(uniques)
                         .attr("sort_values")(py::arg("kind") = "mergesort")
                         .attr("index")
                         .attr("to_numpy")();
  for (py::handle o : order) {
    const std::size_t u = o.cast<std::size_t>();
    const int ok = PyObject_RichCompareBool(py::int_(out.sizes[u]).ptr(), min_size.ptr(), Py_GE);
    if (ok < 0) throw py::error_already_set();
    if (!ok) continue;
    out.kept.push_back(u);
    py::object value = uniques[py::int_(u)];
    if (nullable_floats && value.is(pd.attr("NA"))) value = py::float_(std::nan(""));
    out.values.push_back(value);
  }
  return out;
}

std::vector<Segment> segments_of(py::handle data, py::handle column, py::handle min_size) {
  SegmentSplit split = split_segments(data, column, min_size);
  auto rows = rows_by_code(split.codes, split.sizes.size());
  std::vector<Segment> out;
  for (std::size_t t = 0; t < split.kept.size(); ++t) {
    out.push_back(Segment{split.values[t], std::move(rows[split.kept[t]])});
  }
  return out;
}

std::vector<py::object> gather_segments(const SegmentSplit& split, py::handle values) {
  py::handle np = bridge::numpy();
  auto arr = py::reinterpret_borrow<py::array>(np.attr("ascontiguousarray")(values));
  const std::size_t n = split.codes.size();
  if (arr.ndim() != 1 || static_cast<std::size_t>(arr.shape(0)) != n) {
    throw py::value_error("a segment column and its values differ in length");
  }
  const std::size_t k = split.sizes.size(), width = static_cast<std::size_t>(arr.itemsize());
  // Where each kept segment starts in the gathered buffer (others: dropped).
  std::vector<std::int64_t> start(k, -1);
  std::size_t total = 0;
  for (std::size_t u : split.kept) {
    start[u] = static_cast<std::int64_t>(total);
    total += split.sizes[u];
  }
  py::array out = np.attr("empty")(total, py::arg("dtype") = arr.attr("dtype"));
  const auto* src = static_cast<const char*>(arr.data());
  auto* dst = static_cast<char*>(out.mutable_data());
  const std::int32_t* codes = split.codes.data();
  {
    orvane::bridge::ReleaseGil nogil;  // buffers only
    // Rows keep their order within a segment: each chunk writes after the
    // rows of the chunks before it.
    std::vector<std::vector<std::int64_t>> at(core::chunk_count(n));
    const std::size_t used = core::run_row_chunks(n,
                                                  [&](std::size_t b, std::size_t e, std::size_t c) {
                                                    std::vector<std::int64_t> count(k, 0);
                                                    for (std::size_t i = b; i < e; ++i)
                                                      ++count[static_cast<std::size_t>(codes[i])];
                                                    at[c] = std::move(count);
                                                  });
    for (std::size_t u = 0; u < k; ++u) {
      std::int64_t p = start[u];
      for (std::size_t c = 0; c < used; ++c) {
        const std::int64_t cnt = at[c][u];
        at[c][u] = p;
        if (p >= 0) p += cnt;
      }
    }
    auto scatter = [&](auto tag) {
      using T = decltype(tag);
      const T* s = reinterpret_cast<const T*>(src);
      T* d = reinterpret_cast<T*>(dst);
      core::run_row_chunks(n, [&](std::size_t b, std::size_t e, std::size_t c) {
        std::vector<std::int64_t>& pos = at[c];
        for (std::size_t i = b; i < e; ++i) {
          std::int64_t& p = pos[static_cast<std::size_t>(codes[i])];
          if (p >= 0) d[p++] = s[i];
        }
      });
    };
    if (width == 8) {
      scatter(std::uint64_t{});
    } else if (width == 4) {
      scatter(std::uint32_t{});
    } else if (width == 2) {
      scatter(std::uint16_t{});
    } else {
      scatter(std::uint8_t{});
    }
  }
  std::vector<py::object> parts;
  for (std::size_t u : split.kept) {
    const auto b = static_cast<py::ssize_t>(start[u]);
    parts.push_back(out[py::slice(b, b + static_cast<py::ssize_t>(split.sizes[u]), 1)]);
  }
  return parts;
}

py::object take_rows(py::handle data, const std::vector<std::int64_t>& rows) {
  return data.attr("take")(bridge::to_numpy(std::vector<std::int64_t>(rows)));
}

}  // namespace orvane::gains_desk
