// A chart renderer's draw_text: plain texts drawn glyph by glyph as the Agg
// renderer draws them, with the work that is the same for every glyph of a
// text done once per text (chart_text_draw.cpp). Internal to the chart
// layer; needs the GIL.
#pragma once

#include <pybind11/pybind11.h>

namespace orvane::bridge::chart {

namespace py = pybind11;

// Whether this matplotlib's Agg renderer draws a text as draw_text_for's
// function does: a probe text drawn both ways, upright, rotated and without
// antialiasing, gives the same pixels. Decided once, on the first figure.
bool text_draw_matches();

// RendererAgg.draw_text for `renderer` (held weakly), to be set on the
// renderer itself. Math and TeX texts go to the class' method.
py::cpp_function text_draw_for(py::handle renderer);

// Gives `renderer`, an Agg renderer whose class measures text as
// RendererAgg does, a get_text_width_height_descent that keeps each plain
// text's size for the process: matplotlib keeps sizes per renderer, and each
// chart makes its renderers anew, so the tick labels, axis labels and legend
// texts that every chart of a kind shares were laid out again, glyph by
// glyph, on every chart and at each dpi. A size is kept with all that it is
// made of (the text, the font files the text's properties find, the size in
// points, the renderer's dpi, the hinting and the kerning factor), so a text
// measured anew gets the same size. Math and TeX texts go to the class'
// method; a renderer that holds its own method, or a matplotlib whose method
// is not the one this knows, is left alone.
void share_text_sizes(py::handle renderer);

}  // namespace orvane::bridge::chart
