// The chart turn: a re-entrant, process-wide turn at pyplot (see chart_turn.hpp).
#include "bridge/chart_turn.hpp"

#include "bridge/gil.hpp"
#include "core/thread_pool.hpp"

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <deque>
#include <condition_variable>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>

namespace orvane::bridge::chart {

namespace detail {

struct TurnState {
  std::mutex mu;
  std::condition_variable freed;
  std::thread::id owner;  // default id: nobody
  long depth = 0;
  // Threads waiting for the turn, by ticket, first come first served: a
  // thread that lets the turn go and asks again at once (a loop of charts)
  // would otherwise take it back before a waiter has the GIL to take it.
  std::deque<std::uint64_t> queue;
  std::uint64_t next_ticket = 0;
};

// Every extension module links its own copy of the bridge, but pyplot is one
// for the process, so the turn must be too: a static of an inline function
// with default visibility, which GCC emits as a unique symbol that the dynamic
// linker binds to one object across all modules (as the exit gate's state).
// Never destroyed: a thread may still hold or wait for the turn while the
// process ends.
[[gnu::visibility("default")]] inline TurnState& chart_turn_state() {
  static TurnState* s = new TurnState();
  return *s;
}

}  // namespace detail

namespace {

using detail::TurnState;

TurnState& state() { return detail::chart_turn_state(); }

}  // namespace

Turn::Turn() {
  TurnState& s = state();
  const auto me = std::this_thread::get_id();
  std::uint64_t ticket;
  {
    std::lock_guard<std::mutex> lock(s.mu);
    if (s.depth != 0 && s.owner == me) {
      ++s.depth;
      return;
    }
    if (s.depth == 0 && s.queue.empty()) {
      s.owner = me;
      s.depth = 1;
      return;
    }
    ticket = s.next_ticket++;
    s.queue.push_back(ticket);
  }
  auto mine = [&] { return s.depth == 0 && s.queue.front() == ticket; };
  for (;;) {
    {
      ReleaseGil nogil;
      std::unique_lock<std::mutex> lock(s.mu);
      // The wait wakes now and then to look at the exit gate: a thread held
      // here at exit must not keep the gate waiting for a holder that was
      // stopped for good.
      while (!mine() && !core::exit_gate::closed_to_this_thread())
        s.freed.wait_for(lock, std::chrono::milliseconds(50));
    }
    // Back with the GIL (a thread at our boundary has stopped for good inside
    // ReleaseGil already once the gate closed).
    std::lock_guard<std::mutex> lock(s.mu);
    if (core::exit_gate::closed_to_this_thread()) {
      s.queue.erase(std::find(s.queue.begin(), s.queue.end(), ticket));
      s.freed.notify_all();
      throw std::runtime_error("the interpreter is shutting down");
    }
    if (mine()) {
      s.queue.pop_front();
      s.owner = me;
      s.depth = 1;
      return;
    }
  }
}

Turn::~Turn() {
  TurnState& s = state();
  std::lock_guard<std::mutex> lock(s.mu);
  if (--s.depth == 0) {
    s.owner = std::thread::id();
    s.freed.notify_all();
  }
}

bool Turn::held() {
  TurnState& s = state();
  std::lock_guard<std::mutex> lock(s.mu);
  return s.depth != 0 && s.owner == std::this_thread::get_id();
}

void Turn::require(const char* what) {
  if (!held()) throw std::logic_error(std::string(what) + " outside the chart turn (chart::Turn)");
}

}  // namespace orvane::bridge::chart
