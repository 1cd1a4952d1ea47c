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

}  // namespace orvane::bridge::chart
