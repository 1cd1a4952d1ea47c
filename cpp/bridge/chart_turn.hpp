// One turn at a time at pyplot. matplotlib's pyplot keeps one process-wide
// state (the current figure, the figure manager, the canvas a text is
// measured on), so two threads drawing at once mix their panels or fail
// part-way. Every package entry that draws holds the turn from the moment it
// makes or selects a figure until its file is written, or until it hands the
// figure back to the caller; the chart layer's pyplot functions refuse to run
// without it (std::logic_error), so a drawing path that forgot to take it
// fails its tests instead of mixing files under load.
//
// The turn is re-entrant: an entry that draws through another (a report
// drawing each feature's chart, a facade drawing a grid) takes it once more
// and lets it go as often. Tables are computed before the turn is taken, so
// only drawing and saving wait.
//
// A thread that waits lets the GIL go (through ReleaseGil: the holder needs
// the GIL to draw) and waits on a condition, in the order threads came (a
// thread drawing chart after chart cannot keep the others out); it takes the
// turn only with the GIL held, so the turn is never taken by a thread that the exit gate stops
// on its way back to the interpreter. Once the exit gate is closed to a
// waiting thread it stops waiting: at our boundary it stops for good inside
// ReleaseGil as any thread there does, elsewhere it raises RuntimeError so
// that its Python frames return. All functions need the GIL.
#pragma once

namespace orvane::bridge::chart {

class Turn {
 public:
  Turn();
  ~Turn();
  Turn(const Turn&) = delete;
  Turn& operator=(const Turn&) = delete;

  // Whether the calling thread holds the turn.
  static bool held();
  // Throws std::logic_error naming `what` unless the calling thread holds it.
  static void require(const char* what);
};

}  // namespace orvane::bridge::chart
