// What one pass over a chart (its layout, or its save: the tight box and the
// draw into the file) asks of matplotlib more than once, worked out once in
// that pass. Internal to the chart layer; all calls need the GIL.
#pragma once

#include "bridge/runtime/errors.hpp"
#include "bridge/runtime/gil.hpp"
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

// For the length of one pass over a figure: its layout, or its save (the
// tight box and the draw into the file). Within a pass nothing a tick or a
// table's cells depend on moves: the view limits, the dpi and each Axes'
// size in pixels (the layout moves the Axes after its measures, a save's
// tight box keeps them where they are). Then:
//
// - each Axis works out its ticks once. matplotlib updates an axis' ticks
//   (locator, formatter, every tick's position and label text) twice for
//   each measure of the axis and twice for each draw; the ticks the first
//   update gives are the ticks of the pass, later updates hand them back, and
//   their labels' boxes are measured once per renderer and Axes position;
// - each text (titles, axis and tick labels, legends, annotations, free
//   texts, table cells) lays itself out once per renderer and state.
//   matplotlib lays a text out anew for each measure and draw (font lookup,
//   font tables, rcParams reads; only the text metrics are cached), four
//   times or more per pass. A layout depends on the text, its font,
//   alignment, rotation, line spacing, the figure's dpi and the renderer's
//   metrics, and is kept with them: a text whose state changes is laid out
//   again. A wrapping text (laid out where it stands) and a text class with a
//   layout of its own are left to matplotlib;
// - each table places its cells (widths, font size, position) once, where
//   matplotlib places them on every measure and draw.
//
// Each is a function set on the artist itself, which shadows the method and
// is taken off again when this goes; an artist that already holds an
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
