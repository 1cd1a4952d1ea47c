// A chart's PNG from the pixels the Agg canvas drew: the file Pillow writes
// for matplotlib, with one fixed row filter in place of Pillow's search.
#include "bridge/charts/chart_png.hpp"

#include "bridge/runtime/libs.hpp"

#include <cstdint>
#include <cstring>
#include <string>

namespace orvane::bridge::chart {

namespace {

void put_u32(std::string& out, std::uint32_t v) {
  for (int shift = 24; shift >= 0; shift -= 8)
    out.push_back(static_cast<char>((v >> shift) & 0xFF));
}

// length, type, data, CRC-32 of type and data
void put_chunk(std::string& out, const char* type, const std::string& data) {
  put_u32(out, static_cast<std::uint32_t>(data.size()));
  const std::string body = std::string(type, 4) + data;
  out += body;
  py::object crc = lazy_import("zlib").attr("crc32")(py::bytes(body));
  put_u32(out, crc.cast<std::uint32_t>());
}

}  // namespace

py::bytes png_of(py::handle rgba, long width, long height, double dpi, const py::dict& texts) {
  char* pixels = nullptr;
  Py_ssize_t size = 0;
  if (PyBytes_AsStringAndSize(rgba.ptr(), &pixels, &size) != 0) throw py::error_already_set();
  const std::size_t row = static_cast<std::size_t>(width) * 4;
  if (width < 1 || height < 1 ||
      static_cast<std::size_t>(size) != row * static_cast<std::size_t>(height)) {
    throw std::runtime_error("a chart's pixels do not fill its " + std::to_string(width) + " x " +
                             std::to_string(height) + " image");
  }
  // Every row filtered by "Up" (its difference from the row above; the first
  // row as it is): a chart's rows repeat down its areas of one colour, which
  // then compress to almost nothing. Pillow tries all five filters on every
  // row and keeps the smallest sum, which takes longer than the compression
  // and gives files of about the same size.
  const auto filtered_size = static_cast<Py_ssize_t>(static_cast<std::size_t>(height) * (row + 1));
  py::bytes filtered = py::reinterpret_steal<py::bytes>(
      PyBytes_FromStringAndSize(nullptr, filtered_size));
  if (!filtered) throw py::error_already_set();
  const auto* in = reinterpret_cast<const unsigned char*>(pixels);
  auto* out = reinterpret_cast<unsigned char*>(PyBytes_AS_STRING(filtered.ptr()));
  for (long y = 0; y < height; ++y) {
    unsigned char* line = out + static_cast<std::size_t>(y) * (row + 1);
    const unsigned char* now = in + static_cast<std::size_t>(y) * row;
    if (y == 0) {
      line[0] = 0;
      std::memcpy(line + 1, now, row);
      continue;
    }
    line[0] = 2;
    const unsigned char* above = now - row;
    for (std::size_t i = 0; i < row; ++i)
      line[1 + i] = static_cast<unsigned char>(now[i] - above[i]);
  }
  // zlib level 1, as the chart layer asks of Pillow
  const std::string idat = lazy_import("zlib").attr("compress")(filtered, 1).cast<std::string>();

  std::string png("\x89PNG\r\n\x1a\n", 8);
  std::string ihdr;
  put_u32(ihdr, static_cast<std::uint32_t>(width));
  put_u32(ihdr, static_cast<std::uint32_t>(height));
  ihdr += std::string("\x08\x06\x00\x00\x00", 5);  // 8 bits, RGBA, deflate, no interlace
  put_chunk(png, "IHDR", ihdr);
  for (auto [key, value] : texts) {
    // latin-1 texts, as Pillow writes them in tEXt chunks
    py::object data = py::str(key).attr("encode")("latin-1") + py::bytes("\0", 1) +
                      py::str(value).attr("encode")("latin-1");
    put_chunk(png, "tEXt", data.cast<std::string>());
  }
  // pixels per metre, as Pillow rounds them
  const auto per_metre = static_cast<std::uint32_t>(dpi / 0.0254 + 0.5);
  std::string phys;
  put_u32(phys, per_metre);
  put_u32(phys, per_metre);
  phys.push_back('\x01');
  put_chunk(png, "pHYs", phys);
  put_chunk(png, "IDAT", idat);
  put_chunk(png, "IEND", "");
  return py::bytes(png);
}

}  // namespace orvane::bridge::chart
