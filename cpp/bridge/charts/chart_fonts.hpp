// The Agg canvas of the chart layer's figures, whose text is laid out and
// drawn with fonts read from memory (chart_fonts.cpp). Internal to the chart
// layer; needs the GIL.
#pragma once

#include <pybind11/pybind11.h>

namespace orvane::bridge::chart {

namespace py = pybind11;

// Gives `fig` the Agg canvas, as FigureCanvasAgg(fig) does. Where this
// matplotlib builds its fonts as the chart layer knows (checked once, on the
// first figure), every renderer the canvas makes takes its fonts from the
// process' store: the same font files with the same fallbacks, each font file
// mapped into memory once per process and each font built once per thread. matplotlib's own fonts
// read their file through Python file calls, a seek and a read for each
// glyph table FreeType asks for: tens of thousands of system calls a chart,
// each a point where another thread can take the GIL. The pixels and the
// metrics are the same (the check compares a text's glyphs, positions and
// bitmap both ways). Anything else keeps matplotlib's fonts.
void agg_canvas(py::handle fig);

// Whether the environment variable ORVANE_PLAIN_CHARTS is "1": charts are then
// laid out and saved by matplotlib's own public calls (tight_layout, savefig)
// and keep matplotlib's fonts and text drawing, with none of the chart
// layer's faster paths that mirror matplotlib's internals. For comparing a
// chart with the picture plain matplotlib draws of it, and to step around a
// fault in those paths. Read at each figure and each save. Callable without
// the GIL.
bool plain_charts();

}  // namespace orvane::bridge::chart
