// The PNG file of a chart drawn on the Agg canvas (chart_png.cpp). Internal
// to the chart layer; needs the GIL.
#pragma once

#include <pybind11/pybind11.h>

namespace orvane::bridge::chart {

namespace py = pybind11;

// The PNG of `width` x `height` pixels of RGBA (bytes, rows from the top),
// with `dpi` as its pixel density and `texts` as tEXt chunks (latin-1 keys
// and values): the chunks Pillow writes for matplotlib's savefig, in its
// order, the pixels compressed at zlib level 1. Raises RuntimeError where the
// bytes are not `width` x `height` pixels.
py::bytes png_of(py::handle rgba, long width, long height, double dpi, const py::dict& texts);

}  // namespace orvane::bridge::chart
