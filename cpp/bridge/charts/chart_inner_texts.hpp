// Texts a chart's measures need not lay out (chart_inner_texts.cpp).
// Internal to the chart layer; needs the GIL.
#pragma once

#include <pybind11/pybind11.h>

#include <vector>

namespace orvane::bridge::chart {

namespace py = pybind11;

// For the length of a measure of `fig`'s boxes (a tight layout, or the
// tight box a save cuts the figure to): each text of an Axes (a plain text or
// an annotation) that is shown to lie inside the box of the rest of its
// subplot's Axes is left out of the measure (its in_layout off, and back on
// when this goes). The layout unions each subplot's boxes, the tight box
// every Axes' box; a box inside the union of the others leaves the union as
// it is, and the text need not be laid out for the measure at all (a save's
// draw lays it out once, as it would anyway).
//
// "Shown": an upper bound of the text's box, worked out from the font's
// advances of its characters without laying it out, lies inside. Only texts
// whose bound is sure are taken: plain printable ASCII in the font's own
// glyphs, upright, not wrapped, no math; an annotation's connecting line is
// straight, without heads. Any other text is measured as before.
class InnerTextsOut {
 public:
  explicit InnerTextsOut(py::handle fig);
  InnerTextsOut(const InnerTextsOut&) = delete;
  InnerTextsOut& operator=(const InnerTextsOut&) = delete;
  ~InnerTextsOut();

 private:
  void put_back();
  std::vector<py::object> out_;
};

}  // namespace orvane::bridge::chart
