// One turn at a time at drawing, and the same lock as matplotlib's own. Our
// charts draw on figures of their own, never through pyplot's current figure,
// but matplotlib keeps process-wide state a draw reads and writes (the font
// cache, the canvas a text is measured on, pyplot's figure list when a figure
// is handed over), so two threads drawing at once can still fail part-way or
// write different pixels. Every package entry that draws holds the turn from
// the moment it makes or selects a figure until its file is written, or until
// it hands the figure back to the caller; the chart layer's pyplot functions
// refuse to run without it (std::logic_error), so a drawing path that forgot
// to take it fails its tests instead of mixing files under load.
//
// matplotlib draws every figure of the process under one re-entrant lock of
// its own (the class attribute Figure._render_lock), and runs a figure's
// draw-event callbacks while it holds it. Two locks taken in opposite orders
// (ours around a chart, then matplotlib's inside it; matplotlib's around a
// caller's figure, then ours inside its draw callback) would deadlock, so
// there is one lock: the first chart of the process puts the turn in place of
// Figure._render_lock (a small lock object whose acquire/release/with are the
// turn's; it takes the old lock for the swap, so a draw in progress under it
// ends first), so every figure's draw, ours and the caller's, takes the turn, and
// a thread inside a caller's draw (or its callback) already holds it when it
// asks for one of our charts. A matplotlib whose Figure has no _render_lock
// keeps none to order against: the turn is then the package's lock alone and
// the caller's own figures draw outside it.
//
// The turn is re-entrant: an entry that draws through another (a report
// drawing each feature's chart, a facade drawing a grid) takes it once more
// and lets it go as often. Tables are computed before the turn is taken, so
// only drawing and saving wait.
//
// A thread that waits lets the GIL go (through ReleaseGil: the holder needs
// the GIL to draw) and waits on a condition, in the order threads came (a
// thread drawing chart after chart cannot keep the others out); it takes the
// turn only with the GIL held. Nothing here looks at what another thread is
// doing: a wait ends when the turn is let go, at the exit gate, or (in the
// main thread, as a wait for an RLock) when a signal's handler raises: the
// exception (KeyboardInterrupt on Ctrl-C) is raised where the thread waited
// and its place in the queue is given up. A handler that returns leaves the
// wait, and its deadline, as they were.
//
// The lock object has everything threading.Condition uses of an RLock: a
// Condition's wait lets the turn go at every depth and takes it back at the
// same depth.
//
// The turn is a lock like any other, so:
//  - Exit: the exit gate does not stop a thread that holds the turn (gil.cpp,
//    lib_threads.cpp) while it waits for threads to settle; the chart in
//    progress is finished and the thread stops at its next wait. Once that
//    wait has run out (the gate sealed) it stops at its next boundary anyway,
//    letting the turn go as it stops. A thread other than the one ending the
//    interpreter takes no new turn once the gate is closed: at our boundary it
//    stops for good, elsewhere it raises RuntimeError so that its Python
//    frames return.
//  - Fork: before os.fork the forking thread takes the turn (waiting as any
//    waiter), so the child starts with no figure half drawn, no import of
//    ours half done (ImportTurn) and matplotlib's lock free; the parent lets
//    it go after the fork and the child gets a fresh turn. A thread that
//    holds the turn forks at once. A thread that forks from inside an import
//    (a module's body) waits the same way, unless the turn's holder waits for
//    that import's module lock: it cannot go on before the fork returns, so
//    the fork goes ahead without the turn. The fork handlers of a lock a
//    draw may ask for must run after ours (handlers run newest first), or the
//    fork would hold that lock while it waits for the draw: logging's, the one
//    matplotlib asks for while it draws, is registered before ours.
//  - Logging: a record that package code logs while its thread holds the turn
//    is kept and emitted, in order, once the thread lets the turn go, so a
//    logging handler may itself draw. matplotlib's own records and the
//    callbacks it runs are called under the turn, as they are under its lock.
// All functions need the GIL unless they say otherwise.
#pragma once

#include <pybind11/pybind11.h>

#include <string>

namespace orvane::bridge {

namespace py = pybind11;

class Turn {
 public:
  // Puts the turn in place of matplotlib's render lock first, once per
  // process (importing matplotlib.figure), then takes the turn.
  Turn();
  ~Turn();
  Turn(const Turn&) = delete;
  Turn& operator=(const Turn&) = delete;

  // Whether the calling thread holds the turn. Callable without the GIL.
  static bool held();
  // Whether the calling thread holds the turn or has a place in its queue:
  // the exit gate must not stop it there (the turn would stay taken, or the
  // queue blocked behind its place). Callable without the GIL.
  static bool engaged();
  // For a thread that stops for good at the exit gate, just before it stops:
  // lets the turn go if it holds it and gives up its place in the queue, so
  // that the thread ending the interpreter (an atexit handler's chart) is
  // never kept waiting for it. The records it kept are dropped. Called
  // without the GIL.
  static void let_go_for_good();
  // For the thread that ends the interpreter, once the exit gate is closed
  // and the threads inside our calls have settled: takes the turn, waiting at
  // most `seconds` for a figure in progress (a caller's own, drawn under the
  // turn as matplotlib's lock) to end, and keeps it, so that no other thread
  // draws once the interpreter shuts down (their next draw is refused at the
  // gate). Returns whether it took it. Never raises.
  static bool hold_for_exit(double seconds);
  // Throws std::logic_error naming `what` unless the calling thread holds it.
  static void require(const char* what);
};

// The turn held around an import that one of our calls makes (libs.hpp):
// a fork waits for the import to end as it waits for a draw, so a child never
// starts with a module half imported whose import lock belongs to a thread
// the child does not have (its first use of that module would wait for
// good). Unlike Turn it leaves matplotlib's render lock alone: it is taken
// before any chart exists, and only for the import.
class ImportTurn {
 public:
  ImportTurn();
  ~ImportTurn();
  ImportTurn(const ImportTurn&) = delete;
  ImportTurn& operator=(const ImportTurn&) = delete;
};

// When the calling thread holds the turn, keeps `emit(msg)` (a logger's bound
// info or warning method) to be called once the thread lets the turn go, and
// returns true; otherwise returns false and the caller logs at once.
bool defer_record(py::handle emit, const std::string& msg);

// Registers the turn's fork handlers with os.register_at_fork, once per
// process (a module's load; GIL held). Never raises.
void install_fork_hooks();

}  // namespace orvane::bridge
