// The chart turn: a re-entrant, process-wide turn at pyplot (see chart_turn.hpp).
#include "bridge/chart_turn.hpp"

#include "bridge/gil.hpp"
#include "bridge/lib_threads.hpp"
#include "bridge/libs.hpp"
#include "core/thread_pool.hpp"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace orvane::bridge::chart {

namespace detail {

// A record logged under the turn, emitted once its thread lets the turn go.
struct HeldRecord {
  py::object emit;  // the logger's bound method
  std::string msg;
};

struct TurnState {
  std::mutex mu;
  std::condition_variable freed;
  std::thread::id owner;          // default id: nobody
  unsigned long owner_ident = 0;  // the holder's Python thread ident
  long depth = 0;
  std::uint64_t hold = 0;  // numbers the holds: a waiter tells one hold from the next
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

// How often a waiting thread comes back with the GIL to look at the holder,
// how long one hold must have lasted before it looks, and how far apart two
// sightings of the holder waiting for a thread must be.
constexpr auto kLookEvery = std::chrono::milliseconds(250);
constexpr auto kLongHold = std::chrono::seconds(1);
constexpr auto kStillWaiting = std::chrono::milliseconds(500);

bool holds(const TurnState& s, std::thread::id me) { return s.depth != 0 && s.owner == me; }

// (mu held)
void take(TurnState& s, std::thread::id me) {
  s.owner = me;
  s.depth = 1;
  s.owner_ident = PyThread_get_thread_ident();
  ++s.hold;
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

// "threading.<function>" when the thread `ident` is waiting in threading for
// another thread (a join, or a condition: Future.result, Queue.get and
// Event.wait all wait on one), else empty. GIL held.
std::string waiting_in_threading(unsigned long ident) {
  try {
    py::dict frames = lazy_import("sys").attr("_current_frames")();
    py::int_ key(ident);
    if (!frames.contains(key)) return {};
    py::object code = frames[key].attr("f_code");
    if (!code.attr("co_filename").equal(lazy_import("threading").attr("__file__"))) return {};
    const std::string name = py::str(code.attr("co_qualname"));
    for (const char* w : {"Condition.wait", "Thread.join", "Thread._wait_for_tstate_lock"})
      if (name == w) return "threading." + name;
  } catch (py::error_already_set&) {
    // nothing to tell: the thread keeps waiting
  }
  return {};
}

// What a waiting thread has seen of the holder (see chart_turn.hpp, Callbacks).
struct HolderWatch {
  std::uint64_t hold = 0;
  Clock::time_point since;       // when this hold was first seen
  Clock::time_point waiting_at;  // when the holder was first seen waiting for a thread
  bool waiting = false;

  // The threading function the holder has been seen waiting in long enough
  // that this wait could never end, else empty. GIL held.
  std::string stuck(std::uint64_t now_hold, unsigned long ident) {
    const auto now = Clock::now();
    if (now_hold != hold) {
      *this = HolderWatch{now_hold, now, {}, false};
      return {};
    }
    if (now - since < kLongHold) return {};
    std::string where = waiting_in_threading(ident);
    if (where.empty()) {
      waiting = false;
    } else if (!waiting) {
      waiting = true;
      waiting_at = now;
    } else if (now - waiting_at >= kStillWaiting) {
      return where;
    }
    return {};
  }
};

std::string stuck_text(const std::string& where) {
  return "a chart cannot be drawn: the thread drawing one now waits in " + where +
         " for another thread from inside its own chart (code run by matplotlib while it "
         "draws, such as a draw-event callback); if it waits for this thread, neither could "
         "go on. Draw this chart in that thread itself, or after its chart has returned.";
}

void acquire() {
  TurnState& s = state();
  const auto me = std::this_thread::get_id();
  std::uint64_t ticket = 0;
  bool refused = false;
  {
    std::lock_guard<std::mutex> lock(s.mu);
    if (holds(s, me)) {
      ++s.depth;
      return;
    }
    // At the closed exit gate only the thread that ends the interpreter
    // starts a chart.
    refused = core::exit_gate::closed_to_this_thread();
    if (!refused) {
      if (s.depth == 0 && s.queue.empty()) {
        take(s, me);
        return;
      }
      ticket = s.next_ticket++;
      s.queue.push_back({ticket, me});
    }
  }
  if (refused) refuse_at_gate();
  HolderWatch watch;
  for (;;) {
    bool at_gate = false, taken = false;
    std::uint64_t hold = 0;
    unsigned long ident = 0;
    {
      // The thread keeps its place while it waits without the GIL: one that
      // has a place is not stopped at the exit gate (Turn::engaged), so the
      // place is never left behind blocking the queue; it gives the place up
      // itself below.
      ReleaseGil nogil;
      std::unique_lock<std::mutex> lock(s.mu);
      const auto until = Clock::now() + kLookEvery;
      auto mine = [&] { return s.depth == 0 && s.queue.front().ticket == ticket; };
      for (;;) {
        at_gate = core::exit_gate::closed_to_this_thread();
        if (at_gate || mine() || Clock::now() >= until) break;
        // short waits: the gate is looked at now and then
        s.freed.wait_for(lock, std::chrono::milliseconds(50));
      }
      if (at_gate) {
        leave_queue(s, ticket);
      } else if (mine()) {
        s.queue.pop_front();
        take(s, me);  // a holder is never stopped at the gate, so taking it here is safe
        taken = true;
      } else {
        hold = s.hold;
        ident = s.owner_ident;
      }
    }
    if (taken) return;
    if (at_gate) refuse_at_gate();
    if (ident == 0) continue;  // let go meanwhile: the queue decides
    const std::string where = watch.stuck(hold, ident);
    if (!where.empty()) {
      {
        std::lock_guard<std::mutex> lock(s.mu);
        leave_queue(s, ticket);
      }
      throw std::runtime_error(stuck_text(where));
    }
  }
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
      e.discard_as_unraisable("logging a chart's record");
    } catch (const std::exception&) {
    }
  }
}

void release() {
  TurnState& s = state();
  std::vector<HeldRecord> records;
  {
    std::lock_guard<std::mutex> lock(s.mu);
    if (--s.depth != 0) return;
    s.owner = std::thread::id();
    s.owner_ident = 0;
    records.swap(s.records);
    s.freed.notify_all();
  }
  emit_records(records);
}

// ---- fork ------------------------------------------------------------------
// The hooks below are registered once for the process, so these are the
// functions of one module's copy of the bridge, and this flag is theirs: the
// forking thread took the turn for the fork under way (per thread: two
// threads may fork at once, each taking the turn in turn).
thread_local bool t_fork_holds = false;

PyObject* before_fork(PyObject*, PyObject*) {
  try {
    acquire();
    t_fork_holds = true;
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
    fresh->owner_ident = PyThread_get_thread_ident();
    fresh->hold = old.hold;
    fresh->records = std::move(old.records);
  }
  fresh->fork_hooks.store(true);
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

}  // namespace

Turn::Turn() { acquire(); }

Turn::~Turn() { release(); }

bool Turn::held() {
  TurnState& s = state();
  std::lock_guard<std::mutex> lock(s.mu);
  return holds(s, std::this_thread::get_id());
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
    s.owner_ident = 0;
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

}  // namespace orvane::bridge::chart
