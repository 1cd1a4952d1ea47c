// Text columns taken from a small array of labels by integer codes.
#include "bridge/label_column.hpp"

#include "bridge/errors.hpp"
#include "bridge/libs.hpp"

#include <string>
#include <vector>

namespace orvane::bridge {

namespace {

constexpr std::size_t kShortColumn = 512;

// Row positions into [labels..., missing]: a negative code becomes k, the
// missing slot. Reports whether any row is missing.
template <class Code>
py::array_t<std::int64_t> take_positions(const Code* codes, std::size_t n, std::size_t k,
                                         bool& any_missing) {
  py::array_t<std::int64_t> pos(static_cast<py::ssize_t>(n));
  std::int64_t* p = pos.mutable_data();
  const auto top = static_cast<std::int64_t>(k);
  bool missing = false, past = false;
  for (std::size_t i = 0; i < n; ++i) {
    const auto c = static_cast<std::int64_t>(codes[i]);
    missing |= c < 0;
    past |= c >= top;
    p[i] = c < 0 ? top : c;
  }
  if (past) raise_value_error("label code out of range: " + std::to_string(k) + " labels");
  any_missing = missing;
  return pos;
}

template <class Code>
py::object take_labels(const Code* codes, std::size_t n, py::handle labels, py::handle missing) {
  py::handle np = numpy();
  py::list lab(py::reinterpret_borrow<py::object>(labels));
  const std::size_t k = py::len(lab);
  bool any_missing = false;
  py::array_t<std::int64_t> pos = take_positions(codes, n, k, any_missing);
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
  if (n <= kShortColumn) return small.attr("take")(pos);
  // How pandas stores these values as a column: the same inference a frame
  // or Series constructor applies to an object array of the rows.
  py::object stored = pandas().attr("Series")(small, py::arg("copy") = false);
  py::object dtype = stored.attr("dtype");
  if (dtype.equal(np.attr("dtype")("O"))) return small.attr("take")(pos);
  return stored.attr("array").attr("take")(pos);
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
