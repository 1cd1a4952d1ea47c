// The package turn: a re-entrant, process-wide turn at pyplot (see package_turn.hpp).
#include "bridge/runtime/package_turn.hpp"

#include "bridge/runtime/errors.hpp"
#include "bridge/runtime/gil.hpp"
#include "bridge/runtime/lib_threads.hpp"
#include "bridge/runtime/libs.hpp"
#include "core/thread_pool.hpp"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace orvane::bridge {

namespace detail {

// A record logged under the turn, emitted once its thread lets the turn go.
struct HeldRecord {
  py::object emit;  // the logger's bound method
  std::string msg;
};

struct TurnState {
  std::mutex mu;
  std::condition_variable freed;
  std::thread::id owner;  // default id: nobody
  long depth = 0;
  // Threads waiting for the turn, by ticket, first come first served: a
  // thread that lets the turn go and asks again at once (a loop of charts)
  // would otherwise take it back before a waiter has the GIL to take it.
  struct Place {
    std::uint64_t ticket;
    std::thread::id thread;
  };
  std::deque<Place> queue;
  std::uint64_t next_ticket = 0;
  // The holder's records (defer_record); only the holder adds to them.
  std::vector<HeldRecord> records;
  std::atomic<bool> fork_hooks{false};  // os.register_at_fork done for the process
  // matplotlib's render lock looked at (and, where it has one, replaced by
  // the turn's lock object) for the process; set and read with the GIL held.
  bool render_lock_done = false;
};

// Every extension module links its own copy of the bridge, but pyplot is one
// for the process, so the turn must be too: a static of an inline function
// with default visibility, which GCC emits as a unique symbol that the dynamic
// linker binds to one object across all modules (as the exit gate's state).
// Never destroyed: a thread may still hold or wait for the turn while the
// process ends. Replaced only in a forked child, by its one thread, before it
// runs anything else (after_fork_in_child).
[[gnu::visibility("default")]] inline TurnState*& chart_turn_slot() {
  static TurnState* s = new TurnState();
  return s;
}

}  // namespace detail

namespace {

using detail::HeldRecord;
using detail::TurnState;
using Clock = std::chrono::steady_clock;

TurnState& state() { return *detail::chart_turn_slot(); }

bool holds(const TurnState& s, std::thread::id me) { return s.depth != 0 && s.owner == me; }

// (mu held)
void take(TurnState& s, std::thread::id me) {
  s.owner = me;
  s.depth = 1;
}

// (mu held)
void leave_queue(TurnState& s, std::uint64_t ticket) {
  s.queue.erase(std::find_if(s.queue.begin(), s.queue.end(),
                             [&](const TurnState::Place& p) { return p.ticket == ticket; }));
  s.freed.notify_all();
}

[[noreturn]] void refuse_at_gate() {
  // at our boundary the thread stops here for good; elsewhere its Python frames return
  exit_checkpoint();
  throw std::runtime_error("the interpreter is shutting down");
}

// Whether the calling thread is the one Python runs signal handlers in (the
// main thread; after a fork, the thread that forked). A thread that cannot
// tell is taken for another.
// Asked of the interpreter's own record, with no Python code run: a Python
// call here could run a signal handler, and its KeyboardInterrupt would have
// to be dropped (the wait would then never look at signals again).
bool handles_signals() { return _PyOS_IsMainThread() != 0; }

// How a wait for the turn treats a signal that arrives meanwhile.
enum class Signals {
  // as a wait for threading.RLock: in the main thread, the signal's handler
  // runs during the wait; if it raises, the wait ends with its exception
  kHandle,
  // left pending for the caller's next bytecode (a fork's wait, whose
  // exception would be lost; Condition's restore, which must not fail)
  kLeavePending,
};

// How long the main thread waits without the GIL before it takes it to run
// the handlers of signals that arrived meanwhile: Python runs them only in
// the main thread with the GIL held, and a wait on a condition variable does
// not end on a signal. Other threads wait in slices only to look at the exit
// gate now and then.
constexpr auto kSignalSlice = std::chrono::milliseconds(20);
constexpr auto kGateSlice = std::chrono::milliseconds(50);

// Takes the turn, waiting for it until `deadline` (none: as long as it takes;
// a time already past: only a free turn is taken). Returns whether it was
// taken. Throws std::runtime_error at the closed exit gate, and
// py::error_already_set where a signal handler raised during the wait (the
// place in the queue given up: the turn is as it would be had the thread
// never asked).
bool acquire(std::optional<Clock::time_point> deadline = std::nullopt,
             Signals signals = Signals::kHandle) {
  TurnState& s = state();
  const auto me = std::this_thread::get_id();
  std::uint64_t ticket = 0;
  bool refused = false;
  {
    std::lock_guard<std::mutex> lock(s.mu);
    if (holds(s, me)) {
      ++s.depth;
      return true;
    }
    // At the closed exit gate only the thread that ends the interpreter
    // starts a chart.
    refused = core::exit_gate::closed_to_this_thread();
    if (!refused) {
      if (s.depth == 0 && s.queue.empty()) {
        take(s, me);
        return true;
      }
      if (deadline && *deadline <= Clock::now()) return false;
      ticket = s.next_ticket++;
      // A thread that has a place already is the main thread running a
      // signal handler during its wait, and the handler asks for the turn:
      // it asks in that place (its own wait resumes only once the handler
      // returns, so a place behind it would never come).
      auto own = std::find_if(s.queue.begin(), s.queue.end(),
                              [&](const TurnState::Place& p) { return p.thread == me; });
      s.queue.insert(own, {ticket, me});
    }
  }
  if (refused) refuse_at_gate();
  const bool polls = signals == Signals::kHandle && handles_signals();
  bool at_gate = false, taken = false;
  for (;;) {
    bool run_handlers = false;
    {
      // The thread keeps its place while it waits without the GIL: one that
      // has a place is not stopped at the exit gate (Turn::engaged), so the
      // place is never left behind blocking the queue; it gives the place up
      // itself below.
      ReleaseGil nogil;
      std::unique_lock<std::mutex> lock(s.mu);
      auto mine = [&] { return s.depth == 0 && s.queue.front().ticket == ticket; };
      const auto slice_end = Clock::now() + (polls ? kSignalSlice : kGateSlice);
      for (;;) {
        at_gate = core::exit_gate::closed_to_this_thread();
        if (at_gate || mine() || (deadline && Clock::now() >= *deadline)) break;
        if (polls && Clock::now() >= slice_end) {
          run_handlers = true;
          break;
        }
        // short waits: the gate is looked at now and then
        auto until = polls ? slice_end : Clock::now() + kGateSlice;
        if (deadline && *deadline < until) until = *deadline;
        s.freed.wait_until(lock, until);
      }
      if (!run_handlers) {
        if (!at_gate && mine()) {
          s.queue.pop_front();
          take(s, me);  // a holder is never stopped at the gate, so taking it here is safe
          taken = true;
        } else {
          leave_queue(s, ticket);
        }
      }
    }
    if (!run_handlers) break;
    // Nothing to do unless a signal arrived (PyErr_CheckSignals looks at
    // one flag first). A handler that returns leaves the wait and its
    // deadline as they were.
    if (PyErr_CheckSignals() != 0) {
      {
        std::lock_guard<std::mutex> lock(s.mu);
        leave_queue(s, ticket);
      }
      throw py::error_already_set();
    }
  }
  if (at_gate) refuse_at_gate();
  return taken;
}

// Emits the records a thread kept while it held the turn. GIL held; never
// throws (a handler's error is reported as unraisable, as logging itself
// would print it).
void emit_records(std::vector<HeldRecord>& records) noexcept {
  if (records.empty()) return;
  if (gil_closed_to_this_thread()) {
    // the interpreter shuts down around this thread: no Python now
    for (HeldRecord& r : records) r.emit.release();
    return;
  }
  for (HeldRecord& r : records) {
    try {
      exit_checkpoint();
      r.emit(py::str(r.msg));
    } catch (py::error_already_set& e) {
      drop_error(e, "logging a chart's record");
    } catch (core::ForcedUnwind&) {
      // ended by the interpreter inside the handler: the unwind cannot leave
      // this function, the thread stops here instead
      core::stop_thread_for_good();
    } catch (const std::exception&) {
    }
  }
}

// Lets the turn go once, or at every depth (`all`, for a Condition's wait).
// Returns the depth it held. The caller holds the turn.
long release(bool all = false) {
  TurnState& s = state();
  std::vector<HeldRecord> records;
  long held = 0;
  {
    std::lock_guard<std::mutex> lock(s.mu);
    held = s.depth;
    s.depth = all ? 0 : s.depth - 1;
    if (s.depth != 0) return held;
    s.owner = std::thread::id();
    records.swap(s.records);
    s.freed.notify_all();
  }
  emit_records(records);
  return held;
}

// ---- fork ------------------------------------------------------------------
// The hooks below are registered once for the process, so these are the
// functions of one module's copy of the bridge, and this flag is theirs: the
// forking thread took the turn for the fork under way (per thread: two
// threads may fork at once, each taking the turn in turn).
thread_local bool t_fork_holds = false;

// How often a fork from inside an import looks whether another thread waits
// for that import while the fork waits for the turn.
constexpr auto kForkImportSlice = std::chrono::milliseconds(50);

// Takes the turn for a fork; returns whether it was taken.
bool take_for_fork() {
  if (!importing_in_this_thread()) {
    acquire(std::nullopt, Signals::kLeavePending);
    return true;
  }
  // This thread holds the module lock of an import under way (a module's body
  // forks). Should another thread wait for that lock (the turn's holder may be
  // one, an import of ours needing the module), waiting for the turn could
  // never end: the fork then goes ahead without the turn, as it would without
  // us. Only this thread's own locks are looked at.
  for (;;) {
    if (acquire(Clock::now() + kForkImportSlice, Signals::kLeavePending)) return true;
    if (an_import_of_this_thread_is_waited_for()) return false;
  }
}

PyObject* before_fork(PyObject*, PyObject*) {
  try {
    t_fork_holds = take_for_fork();
  } catch (py::error_already_set& e) {
    e.restore();
    return nullptr;
  } catch (const std::exception& e) {
    // the fork goes ahead without the turn (os.fork reports this as unraisable)
    PyErr_SetString(PyExc_RuntimeError, e.what());
    return nullptr;
  }
  Py_RETURN_NONE;
}

PyObject* after_fork_in_parent(PyObject*, PyObject*) {
  if (t_fork_holds) {
    t_fork_holds = false;
    release();
  }
  Py_RETURN_NONE;
}

// The child's only thread is the one that forked: a fresh turn, held only as
// far as this thread held it before the fork. The old state is left as it is
// (its mutex may have been taken by a thread the child does not have).
PyObject* after_fork_in_child(PyObject*, PyObject*) {
  TurnState& old = state();
  auto* fresh = new TurnState();
  const auto me = std::this_thread::get_id();
  const long own = old.depth - (t_fork_holds ? 1 : 0);
  if (old.owner == me && own > 0) {
    fresh->owner = me;
    fresh->depth = own;
    fresh->records = std::move(old.records);
  }
  fresh->fork_hooks.store(true);
  fresh->render_lock_done = old.render_lock_done;
  detail::chart_turn_slot() = fresh;
  t_fork_holds = false;
  Py_RETURN_NONE;
}

PyMethodDef g_fork_hooks[] = {
    {"_chart_turn_before_fork", before_fork, METH_NOARGS, "Takes the chart turn for a fork."},
    {"_chart_turn_after_fork_in_parent", after_fork_in_parent, METH_NOARGS,
     "Lets the chart turn go after a fork."},
    {"_chart_turn_after_fork_in_child", after_fork_in_child, METH_NOARGS,
     "Gives a forked child a fresh chart turn."},
};

// ---- the lock matplotlib draws under ---------------------------------------
// The object put in place of Figure._render_lock: what matplotlib's
// `with self._render_lock:` and the RLock methods do, on the turn. A caller's
// figure drawn in any thread takes the turn for its draw as it took
// matplotlib's lock; its draw-event callbacks run under it.

template <class F>
PyObject* on_turn(F&& f) {
  try {
    return f();
  } catch (py::error_already_set& e) {
    e.restore();
  } catch (const std::exception& e) {
    PyErr_SetString(PyExc_RuntimeError, e.what());
  }
  return nullptr;
}

PyObject* lock_acquire(PyObject*, PyObject* args, PyObject* kwargs) {
  static const char* names[] = {"blocking", "timeout", nullptr};
  int blocking = 1;
  double timeout = -1;
  if (!PyArg_ParseTupleAndKeywords(args, kwargs, "|pd:acquire", const_cast<char**>(names),
                                   &blocking, &timeout))
    return nullptr;
  // the checks and texts of threading.RLock.acquire
  if (!blocking && timeout != -1) {
    PyErr_SetString(PyExc_ValueError, "can't specify a timeout for a non-blocking call");
    return nullptr;
  }
  if (timeout < 0 && timeout != -1) {
    PyErr_SetString(PyExc_ValueError, "timeout value must be a non-negative number");
    return nullptr;
  }
  std::optional<Clock::time_point> deadline;
  if (!blocking) {
    deadline = Clock::now();
  } else if (timeout >= 0 && timeout < 1e9) {  // longer: as long as it takes
    deadline = Clock::now() +
               std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(timeout));
  }
  return on_turn([&] { return PyBool_FromLong(acquire(deadline)); });
}

PyObject* lock_enter(PyObject*, PyObject*) {
  return on_turn([] {
    acquire();
    Py_RETURN_TRUE;
  });
}

PyObject* lock_release(PyObject*, PyObject*) {
  if (!Turn::held()) {
    PyErr_SetString(PyExc_RuntimeError, "cannot release un-acquired lock");
    return nullptr;
  }
  release();
  Py_RETURN_NONE;
}

PyObject* lock_exit(PyObject* self, PyObject*) { return lock_release(self, nullptr); }

PyObject* lock_is_owned(PyObject*, PyObject*) { return PyBool_FromLong(Turn::held()); }

PyObject* lock_recursion_count(PyObject*, PyObject*) {
  TurnState& s = state();
  std::lock_guard<std::mutex> lock(s.mu);
  return PyLong_FromLong(holds(s, std::this_thread::get_id()) ? s.depth : 0);
}

// What threading.Condition uses of an RLock, as RLock does it: a wait lets
// the turn go at every depth (_release_save, returning the state to restore)
// and takes it back at the same depth (_acquire_restore), waiting for it as
// long as it takes with signals left for later, so that the wait's `finally`
// always finds the turn held.
PyObject* lock_release_save(PyObject*, PyObject*) {
  if (!Turn::held()) {
    PyErr_SetString(PyExc_RuntimeError, "cannot release un-acquired lock");
    return nullptr;
  }
  const long depth = release(true);
  return Py_BuildValue("(lk)", depth, PyThread_get_thread_ident());
}

PyObject* lock_acquire_restore(PyObject*, PyObject* saved) {
  long depth = 0;
  unsigned long owner = 0;
  if (!PyArg_ParseTuple(saved, "(lk):_acquire_restore", &depth, &owner)) return nullptr;
  if (depth < 1) {
    PyErr_SetString(PyExc_ValueError, "a saved depth is at least 1");
    return nullptr;
  }
  return on_turn([&] {
    acquire(std::nullopt, Signals::kLeavePending);
    TurnState& s = state();
    std::lock_guard<std::mutex> lock(s.mu);
    s.depth = depth;
    Py_RETURN_NONE;
  });
}

PyMethodDef g_lock_methods[] = {
    {"acquire", reinterpret_cast<PyCFunction>(reinterpret_cast<void (*)()>(lock_acquire)),
     METH_VARARGS | METH_KEYWORDS, "Takes the chart turn, as threading.RLock.acquire."},
    {"release", lock_release, METH_NOARGS, "Lets the chart turn go once."},
    {"__enter__", lock_enter, METH_NOARGS, "Takes the chart turn."},
    {"__exit__", lock_exit, METH_VARARGS, "Lets the chart turn go once."},
    {"_is_owned", lock_is_owned, METH_NOARGS, "Whether the calling thread holds the turn."},
    {"_recursion_count", lock_recursion_count, METH_NOARGS,
     "How many times the calling thread holds the turn."},
    {"_release_save", lock_release_save, METH_NOARGS,
     "Lets the chart turn go at every depth; returns the state to restore."},
    {"_acquire_restore", lock_acquire_restore, METH_VARARGS,
     "Takes the chart turn back at the depth _release_save saved."},
    {nullptr, nullptr, 0, nullptr},
};

PyType_Slot g_lock_slots[] = {
    {Py_tp_methods, g_lock_methods},
    {Py_tp_doc, const_cast<char*>("The chart turn, as matplotlib's figure render lock: "
                                  "re-entrant, first come first served.")},
    {0, nullptr},
};

PyType_Spec g_lock_spec = {"Orvane.ChartTurn", sizeof(PyObject), 0, Py_TPFLAGS_DEFAULT,
                           g_lock_slots};

// Puts the turn in place of matplotlib's render lock, once per process. It
// takes that lock first, so a draw in progress under it (a caller's figure in
// another thread) ends before any chart takes the turn; a thread inside a
// draw of its own (a draw-event callback) takes it once more, as an RLock
// lets it. A thread that already waits for the old lock at that moment draws
// under it once it is let go, beside the turn's holder: the old lock stays
// the lock of the draws that asked for it before the swap.
void adopt_render_lock() {
  if (state().render_lock_done) return;
  py::object figure = py::reinterpret_borrow<py::object>(lazy_import("matplotlib.figure"));
  py::object cls = figure.attr("Figure");
  // (the import, and the wait for the old lock, may let another thread do it
  // meanwhile; nothing else below lets the GIL go)
  if (state().render_lock_done) return;
  if (!has_attr(cls, "_render_lock")) {
    state().render_lock_done = true;
    return;
  }
  py::object old = cls.attr("_render_lock");
  old.attr("acquire")();
  try {
    if (!state().render_lock_done) {
      // made once for the process (render_lock_done); the lock keeps its type alive
      auto type = py::reinterpret_steal<py::object>(PyType_FromSpec(&g_lock_spec));
      if (!type) throw py::error_already_set();
      cls.attr("_render_lock") = type();
      state().render_lock_done = true;
    }
  } catch (...) {
    old.attr("release")();
    throw;
  }
  old.attr("release")();
}

}  // namespace

Turn::Turn() {
  adopt_render_lock();
  acquire();
}

Turn::~Turn() { release(); }

ImportTurn::ImportTurn() { acquire(); }

ImportTurn::~ImportTurn() { release(); }

bool Turn::held() {
  TurnState& s = state();
  std::lock_guard<std::mutex> lock(s.mu);
  return holds(s, std::this_thread::get_id());
}

bool Turn::hold_for_exit(double seconds) {
  const auto deadline = Clock::now() + std::chrono::duration_cast<Clock::duration>(
                                           std::chrono::duration<double>(seconds));
  try {
    return acquire(deadline, Signals::kLeavePending);
  } catch (py::error_already_set& e) {
    drop_error(e, "waiting for a chart at exit");
  } catch (const std::exception&) {
  }
  return false;
}

bool Turn::engaged() {
  TurnState& s = state();
  const auto me = std::this_thread::get_id();
  std::lock_guard<std::mutex> lock(s.mu);
  if (holds(s, me)) return true;
  for (const TurnState::Place& p : s.queue)
    if (p.thread == me) return true;
  return false;
}

void Turn::let_go_for_good() {
  TurnState& s = state();
  const auto me = std::this_thread::get_id();
  std::lock_guard<std::mutex> lock(s.mu);
  bool changed = false;
  if (holds(s, me)) {
    s.depth = 0;
    s.owner = std::thread::id();
    // no GIL here: the records' references are left as they are
    for (HeldRecord& r : s.records) r.emit.release();
    s.records.clear();
    changed = true;
  }
  const auto before = s.queue.size();
  std::erase_if(s.queue, [&](const TurnState::Place& p) { return p.thread == me; });
  if (changed || s.queue.size() != before) s.freed.notify_all();
}

void Turn::require(const char* what) {
  if (!held()) throw std::logic_error(std::string(what) + " outside the chart turn (chart::Turn)");
}

bool defer_record(py::handle emit, const std::string& msg) {
  TurnState& s = state();
  py::object kept = py::reinterpret_borrow<py::object>(emit);
  std::lock_guard<std::mutex> lock(s.mu);
  if (!holds(s, std::this_thread::get_id())) return false;
  s.records.push_back({std::move(kept), msg});
  return true;
}

void install_fork_hooks() {
  if (state().fork_hooks.exchange(true)) return;
  PyObject *type, *value, *traceback;
  PyErr_Fetch(&type, &value, &traceback);
  // Fork handlers run newest first. logging's takes its module lock, which a
  // draw under the turn may ask for (a logger's first record at a level, a new
  // logger): imported first, its handler is the older one and runs after ours,
  // once the draw in progress has ended and let both go.
  PyObject* logging = PyImport_ImportModule("logging");
  Py_XDECREF(logging);
  PyErr_Clear();
  PyObject* os = PyImport_ImportModule("os");
  PyObject* reg = os ? PyObject_GetAttrString(os, "register_at_fork") : nullptr;
  PyObject* kwargs = reg ? PyDict_New() : nullptr;
  bool ok = kwargs != nullptr;
  const char* keys[] = {"before", "after_in_parent", "after_in_child"};
  for (int i = 0; ok && i < 3; ++i) {
    PyObject* f = PyCFunction_New(&g_fork_hooks[i], nullptr);
    ok = f && PyDict_SetItemString(kwargs, keys[i], f) == 0;
    Py_XDECREF(f);
  }
  PyObject* args = ok ? PyTuple_New(0) : nullptr;
  PyObject* done = args ? PyObject_Call(reg, args, kwargs) : nullptr;
  Py_XDECREF(done);
  Py_XDECREF(args);
  Py_XDECREF(kwargs);
  Py_XDECREF(reg);
  Py_XDECREF(os);
  PyErr_Clear();
  PyErr_Restore(type, value, traceback);
}

}  // namespace orvane::bridge
