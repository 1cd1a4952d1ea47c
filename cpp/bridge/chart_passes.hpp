// What one pass over a chart (its layout, or its save: the tight box and the
// draw into the file) asks of matplotlib more than once, worked out once in
// that pass. Internal to the chart layer; all calls need the GIL.
#pragma once

#include "bridge/gil.hpp"
#include "core/thread_pool.hpp"

#include <pybind11/pybind11.h>

#include <memory>
#include <utility>
#include <vector>

namespace orvane::bridge::chart {

namespace py = pybind11;

// Runs a step of a destructor; an error there is reported as unraisable and
// does not stop the next step.
template <class Step>
void quietly(const char* what, Step step) {
  try {
    step();
  } catch (py::error_already_set& e) {
    drop_error(e, what);
  } catch (core::ForcedUnwind&) {
    core::stop_thread_for_good();  // an unwind cannot leave a destructor
  } catch (...) {
  }
}

// Every Axis (x, y, and any other an Axes keeps) of the figure's Axes.
py::list axes_axes(py::handle fig);

// For the length of a pass in which nothing a tick depends on moves (the
// view limits and the length of each axis: the axes' positions change only
// between passes, and a save's tight box keeps them where they are), and
// within which the figure's texts change none of what lays them out:
//
// - each Axis of the figure works out its ticks once. matplotlib updates an
//   axis' ticks (locator, formatter, every tick's position and label text)
//   twice for each measure of the axis and twice for each draw; the ticks the
//   first update gives are the ticks of the pass, so later updates hand them
//   back as they are;
// - each text of the figure (tick labels included, those the pass makes too,
//   and the texts of table cells)
//   lays itself out once per renderer and state. matplotlib lays a text out
//   anew for each measure and draw (font lookup, font tables, rcParams reads;
//   the text metrics alone are cached), four times or more per pass for most
//   texts. The layout depends on the text, its font, alignment, rotation,
//   line spacing, the figure's dpi and the renderer's metrics, and is kept
//   with those; any change of them lays the text out again. A wrapping text
//   (its layout depends on where it stands) and a text class with a layout of
//   its own are left to matplotlib.
//
// Both are functions set on the artist itself, which shadow the methods and
// are taken off again when this goes; an artist that already holds an
// attribute of that name is left alone.
class MeasuredOnce {
 public:
  explicit MeasuredOnce(py::handle fig);
  MeasuredOnce(const MeasuredOnce&) = delete;
  MeasuredOnce& operator=(const MeasuredOnce&) = delete;
  ~MeasuredOnce();

  // Layouts measured on `measured` serve `drawn` too: the two renderers give
  // the same text metrics (the save's draw borrows the tight box's metrics).
  void share(py::handle drawn, py::handle measured);

  struct State;

 private:
  void take_off();
  std::shared_ptr<State> state_;
};

}  // namespace orvane::bridge::chart
