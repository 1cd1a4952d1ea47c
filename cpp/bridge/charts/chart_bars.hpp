// Vertical bars on an Axes, the artists `Axes.bar` makes, with the Axes' data
// limits updated once for all of them (chart_bars.cpp). Needs the GIL.
#pragma once

#include <pybind11/pybind11.h>

#include <vector>

namespace orvane::bridge::chart {

namespace py = pybind11;

// ax.bar(x, height, width, bottom, align=align, **kwargs) with every bar's
// Rectangle, properties, sticky bottom edge, BarContainer, tick labels and
// data limits as matplotlib sets them, and the same autoscale request.
// matplotlib finds each bar's limits from its outline and updates the limits
// once per bar; here the corners of all bars go into one update, which gives
// the same limits (the bars' corners computed as the Rectangle's transform
// computes them). `bottom` empty: every bar stands on 0. Axes with units on
// an axis, other projections and the keywords for error bars, log scale or
// orientation, or per-bar labels, go to ax.bar itself, as every bar does on a
// matplotlib without the non-public methods these use.
py::object bars(py::handle ax, const std::vector<double>& x, const std::vector<double>& height,
                double width, const std::vector<double>& bottom, const char* align,
                const py::dict& kwargs);

// The same from array-likes (numpy arrays, Series, lists; `bottom` None for
// 0): numbers in one dimension of one length are drawn as above, anything
// else goes to ax.bar as given.
py::object bars(py::handle ax, py::handle x, py::handle height, double width, py::handle bottom,
                const char* align, const py::dict& kwargs);

}  // namespace orvane::bridge::chart
