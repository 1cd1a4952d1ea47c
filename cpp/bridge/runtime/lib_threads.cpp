// The library thread limit: a per-thread OpenMP limit in every scope, and the
// process-wide BLAS limit in the one scope that owns it.
#include "bridge/runtime/lib_threads.hpp"

#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <string_view>
#include <unordered_map>

#include "bridge/runtime/package_turn.hpp"
#include "bridge/runtime/gil.hpp"
#include "bridge/runtime/libs.hpp"
#include "core/thread_pool.hpp"

namespace orvane::bridge {

namespace {

// Clears a Python error of the gate's own bookkeeping, except that a
// KeyboardInterrupt among them is raised again at the next signal check (the
// caller's own error, fetched before, is put back after). GIL held.
void keep_interrupt() {
  if (!PyErr_Occurred()) return;
  if (PyErr_ExceptionMatches(PyExc_KeyboardInterrupt)) PyErr_SetInterruptEx(SIGINT);
  PyErr_Clear();
}

// ---- the pool's exit gate ----------------------------------------------------

// Longest wait at exit for pooled work under way to end (after it, the
// interpreter shuts down as it would without the gate), and how long no
// thread must have started or ended pooled work before the wait ends (a
// thread between two pooled calls comes back to the pool and stops there).
constexpr std::chrono::milliseconds kExitSettleLimit{3000};
constexpr std::chrono::milliseconds kExitQuiet{50};
// Longest wait, once the gate is sealed, for the chart step under way (one
// matplotlib call of a chart still drawing at the limit above) to end. The
// thread stops as the step returns; stopped inside it, matplotlib's native
// code could be ended by the interpreter (a font read or a file write takes
// the GIL back once finalization has begun: pthread_exit through frames that
// cannot be unwound, and the process aborts).
constexpr std::chrono::seconds kExitStepLimit{30};

// A thread may stop for good at the closed gate when it does not hold the
// GIL and let it go at our boundary (gil.hpp): pool workers, and Python
// threads waiting for pooled work with no Python frame of their own above
// their outermost call. One with such frames waits on; its work ends, and it
// stops once those frames have returned.
// A thread that holds the package turn (or waits in its queue) goes on too
// until the gate is sealed: it finishes its chart and stops at its next wait.
bool thread_may_stop() {
  return !this_thread_holds_gil() && !core::exit_gate::in_unsafe_release() &&
         (core::exit_gate::sealed() || !Turn::engaged());
}

// Whether a thread other than the calling one has a Python thread state
// (called with the GIL).
bool other_python_threads() {
  PyThreadState* self = PyThreadState_Get();
  PyThreadState* t = PyInterpreterState_ThreadHead(PyThreadState_GetInterpreter(self));
  for (; t; t = PyThreadState_Next(t))
    if (t != self) return true;
  return false;
}

// ---- threads running Python code inside our calls ----------------------------
// A thread inside one of our calls may be running Python code when the gate
// closes (a model fit through statsmodels, a chart through matplotlib, a log
// record through a handler): it meets none of the GIL guards until it comes
// back to our code. So the gate gives every other thread a profile function
// (a C-level hook CPython calls at each Python call and return), and a thread
// inside our calls stops at the start of a Python function that our own code
// calls (its caller is the thread's base frame, gil.hpp): before any of that
// function runs, with every Python frame it entered inside our call returned,
// so with no Python lock of those frames held. Anywhere else, in the middle
// of Python code, it may be inside a `with lock:` block or between a
// handler's acquire() and release(), and stopping it there would leave the
// lock taken for the interpreter's own shutdown to wait on for ever: there
// the event is passed on and the thread goes on. A generator resumed by our
// code is not such a start (it may be suspended inside a `with` block). Pool
// workers are never stopped here (their pieces end by themselves), nor is a
// thread that holds the package turn before the gate is sealed (it finishes
// its chart first). A thread
// outside our calls gets its own profile function (mostly none) back at its
// first event, and that event is passed on to it: such threads go on as
// before.

struct SavedProfile {
  Py_tracefunc func = nullptr;
  PyObject* obj = nullptr;  // owned
};

// The threads' own profile functions, by thread state; used with the GIL
// held only, made when the gate closes and never freed.
std::unordered_map<PyThreadState*, SavedProfile>* g_saved_profiles = nullptr;

// Whether `frame`, at its call event, is a Python function called by our own
// code with no Python frame of the thread between (GIL held).
bool called_from_our_frames(PyFrameObject* frame) {
  PyObject* generator = PyFrame_GetGenerator(frame);
  if (generator) {
    Py_DECREF(generator);
    return false;
  }
  PyFrameObject* back = PyFrame_GetBack(frame);
  const void* token = frame_token(back);
  Py_XDECREF(back);
  return token != nullptr && token == core::exit_gate::base_frame();
}

int stop_inside_calls(PyObject*, PyFrameObject* frame, int what, PyObject* arg) {
  PyThreadState* self = PyThreadState_Get();
  if (core::exit_gate::inside_call()) {
    if (!core::exit_gate::this_thread_is_worker() && what == PyTrace_CALL &&
        called_from_our_frames(frame) && (core::exit_gate::sealed() || !Turn::engaged())) {
      stop_without_gil();
    }
    // the hook stays until the thread leaves our calls; its own function sees the event
    if (g_saved_profiles) {
      auto it = g_saved_profiles->find(self);
      if (it != g_saved_profiles->end() && it->second.func)
        return it->second.func(it->second.obj, frame, what, arg);
    }
    return 0;
  }
  SavedProfile own;
  if (g_saved_profiles) {
    auto it = g_saved_profiles->find(self);
    if (it != g_saved_profiles->end()) {
      own = it->second;
      g_saved_profiles->erase(it);
    }
  }
  PyEval_SetProfile(own.func, own.obj);
  const int result = own.func ? own.func(own.obj, frame, what, arg) : 0;
  Py_XDECREF(own.obj);
  return result;
}

// Gives every thread but the calling one the hook above (GIL held).
void hook_other_threads() {
  g_saved_profiles = new std::unordered_map<PyThreadState*, SavedProfile>();
  PyThreadState* self = PyThreadState_Get();
  for (PyThreadState* t = PyInterpreterState_ThreadHead(PyThreadState_GetInterpreter(self)); t;
       t = PyThreadState_Next(t)) {
    Py_XINCREF(t->c_profileobj);
    (*g_saved_profiles)[t] = SavedProfile{t->c_profilefunc, t->c_profileobj};
  }
#if PY_VERSION_HEX >= 0x030C0000
  PyEval_SetProfileAllThreads(&stop_inside_calls, nullptr);
  SavedProfile own = (*g_saved_profiles)[self];
  g_saved_profiles->erase(self);
  PyEval_SetProfile(own.func, own.obj);  // this thread keeps its own
  Py_XDECREF(own.obj);
#else
  SavedProfile own = (*g_saved_profiles)[self];
  g_saved_profiles->erase(self);
  Py_XDECREF(own.obj);
  for (PyThreadState* t = PyInterpreterState_ThreadHead(PyThreadState_GetInterpreter(self)); t;
       t = PyThreadState_Next(t)) {
    if (t != self && _PyEval_SetProfile(t, &stop_inside_calls, nullptr) < 0) PyErr_Clear();
  }
#endif
}

// With ORVANE_EXIT_GATE_REPORT set (not "0"), the gate writes one line to
// stderr when it seals: whether it waited, and for how long.
bool report_wanted() {
  const char* v = std::getenv("ORVANE_EXIT_GATE_REPORT");
  return v && *v && std::string_view(v) != "0";
}

// ---- when the gate closes ------------------------------------------------------
// CPython runs the atexit callbacks last-registered first, and ends (3.11 to
// 3.13) or parks (3.14) the other threads only once every one of them has
// returned; until then a handler may start threads, hand work to workers and
// join them. The gate keeps that order. When threading's shutdown begins
// (threading._register_atexit: after the main module has ended, before any
// atexit callback runs) the gate's callback is moved after every callback
// registered so far, so it runs first; it then runs all the others itself,
// in the interpreter's order (atexit._run_exitfuncs, which clears them so
// each runs once), and closes the gate only when they have all returned, just
// before finalization begins. Where a callback was registered after that move
// (a non-daemon thread's, while threading's shutdown joins it) the others
// cannot be run there without running that one twice: the gate then closes
// when its callback runs, as the interpreter reaches it. CPython 3.14 runs the
// callbacks from a copy of their list (run there, they would run twice): the
// gate closes when its callback runs there too.

// Runs the other callbacks before the gate closes (its callback, met again
// by that run, returns at once). GIL held.
bool g_running_callbacks = false;

// The interpreter's count of exit callbacks (-1 where it cannot say). GIL
// held; an error is dropped, a KeyboardInterrupt kept (keep_interrupt).
long exit_callback_count(PyObject* atexit) {
  PyObject* count = PyObject_CallMethod(atexit, "_ncallbacks", nullptr);
  const long n = count ? PyLong_AsLong(count) : -1;
  Py_XDECREF(count);
  if (PyErr_Occurred()) {
    keep_interrupt();
    return -1;
  }
  return n;
}

// Moves the gate's callback after every callback registered so far (it runs
// first) and notes the count then: the callback is still the last one while
// the count is the same. GIL held; never raises.
void move_gate_callback_last() {
  auto* callback = static_cast<PyObject*>(core::exit_gate::hook_token());
  if (!callback || !Py_IsInitialized()) return;
  PyObject *type, *value, *traceback;
  PyErr_Fetch(&type, &value, &traceback);
  PyObject* atexit = PyImport_ImportModule("atexit");
  PyObject* gone = atexit ? PyObject_CallMethod(atexit, "unregister", "O", callback) : nullptr;
  PyObject* done = gone ? PyObject_CallMethod(atexit, "register", "O", callback) : nullptr;
  core::exit_gate::set_hook_place(done ? exit_callback_count(atexit) : -1);
  Py_XDECREF(done);
  Py_XDECREF(gone);
  Py_XDECREF(atexit);
  keep_interrupt();
  PyErr_Restore(type, value, traceback);
}

PyObject* gate_callback_last(PyObject*, PyObject*) {
  move_gate_callback_last();
  Py_RETURN_NONE;
}

PyMethodDef g_gate_callback_last = {"_gate_callback_last", gate_callback_last, METH_NOARGS,
                                    "Moves the exit gate's callback to run first at exit."};

// Runs every other exit callback now, in the interpreter's order, where the
// gate's callback is the last one registered. Returns whether it ran them.
bool run_other_callbacks() {
#if PY_VERSION_HEX >= 0x030E0000
  return false;
#else
  const long place = core::exit_gate::hook_place();
  if (place < 0) return false;
  PyObject* atexit = PyImport_ImportModule("atexit");
  if (!atexit) {
    keep_interrupt();
    return false;
  }
  bool ran = false;
  if (exit_callback_count(atexit) == place) {
    g_running_callbacks = true;
    // a callback's error is printed by atexit itself, as for any callback
    PyObject* r = PyObject_CallMethod(atexit, "_run_exitfuncs", nullptr);
    g_running_callbacks = false;
    Py_XDECREF(r);
    if (!r) PyErr_WriteUnraisable(atexit);
    ran = true;
  }
  Py_DECREF(atexit);
  return ran;
#endif
}

// The gate's atexit callback: runs in the thread that ends the interpreter,
// with the GIL, once every other atexit callback has returned (see above),
// before the interpreter starts to shut down. With no other Python thread
// left, no thread is inside our calls or waits for pooled work: the gate is
// sealed at once. Otherwise the threads inside our calls get the GIL while
// the gate settles, and each stops at the first guard or Python call it
// meets; the gate seals once none has been busy for the quiet time (or at
// the limit).
PyObject* close_pool_gate(PyObject*, PyObject*) {
  if (g_running_callbacks) Py_RETURN_NONE;
  run_other_callbacks();
  const auto start = std::chrono::steady_clock::now();
  core::exit_gate::close();
  const bool others = other_python_threads();
  bool settled = true;
  bool turn_taken = false;
  if (others) {
    hook_other_threads();
    Py_BEGIN_ALLOW_THREADS;
    settled = core::exit_gate::settle(kExitQuiet, kExitSettleLimit);
    Py_END_ALLOW_THREADS;
    // A figure another thread draws outside our calls (under the turn, as
    // matplotlib's lock) ends before the interpreter shuts down; that
    // thread's next draw is refused at the gate.
    const double left = std::chrono::duration<double>(kExitSettleLimit -
                                                      (std::chrono::steady_clock::now() - start))
                            .count();
    turn_taken = left > 0 && Turn::hold_for_exit(left);
    if (left > 0 && !turn_taken) settled = false;
  }
  core::exit_gate::seal();
  // Sealed, a chart still drawing stops at its next step, letting the turn go
  // (set_on_stop below): the turn is taken once the step under way has ended.
  const bool step_waited = others && !turn_taken;
  if (step_waited) Turn::hold_for_exit(std::chrono::duration<double>(kExitStepLimit).count());
  if (report_wanted()) {
    const long long ms = std::chrono::duration_cast<std::chrono::milliseconds>(
                             std::chrono::steady_clock::now() - start)
                             .count();
    if (!others) {
      std::fprintf(stderr, "orvane exit gate: sealed at once\n");
    } else {
      std::fprintf(stderr, "orvane exit gate: sealed after %lld ms (%s)%s\n", ms,
                   settled ? "settled" : "at the limit",
                   step_waited ? ", then the chart step under way waited for" : "");
    }
  }
  Py_RETURN_NONE;
}

PyMethodDef g_close_pool_gate = {"_close_pool_gate", close_pool_gate, METH_NOARGS,
                                 "Closes the native thread pool's exit gate."};

// Hooks the gate to the interpreter when the module is loaded (its import
// holds the GIL); once per process, or per module where modules do not
// share the gate. Never raises: without the hook, exit is as before.
bool install_pool_gate() {
  if (!Py_IsInitialized() || !PyGILState_Check()) return false;
  // Without a confirmed frame layout (an interpreter not yet known), threads
  // running Python code inside our calls are stopped only at the GIL guards
  // and native-call boundaries, never at a Python call.
  check_frame_layout();
  install_fork_hooks();
  core::exit_gate::set_on_stop(&Turn::let_go_for_good);
  core::exit_gate::set_stop_check(&thread_may_stop);
  if (!core::exit_gate::claim_hook()) return true;
  PyObject *type, *value, *traceback;
  PyErr_Fetch(&type, &value, &traceback);
  PyObject* callback = PyCFunction_New(&g_close_pool_gate, nullptr);
  PyObject* atexit = callback ? PyImport_ImportModule("atexit") : nullptr;
  PyObject* done = atexit ? PyObject_CallMethod(atexit, "register", "O", callback) : nullptr;
  // the callback stays referenced by the gate: move_gate_callback_last registers it again
  if (done) core::exit_gate::set_hook_token(callback);
  // Once threading's shutdown begins, the callback is moved to run first
  // (see above). A module loaded while it is under way cannot ask for that
  // (threading refuses): its callback stays where it is.
  PyObject* threading = done ? PyImport_ImportModule("threading") : nullptr;
  PyObject* mover = threading ? PyCFunction_New(&g_gate_callback_last, nullptr) : nullptr;
  PyObject* moved = mover ? PyObject_CallMethod(threading, "_register_atexit", "O", mover)
                          : nullptr;
  Py_XDECREF(moved);
  Py_XDECREF(mover);
  Py_XDECREF(threading);
  Py_XDECREF(done);
  Py_XDECREF(atexit);
  if (!done) Py_XDECREF(callback);
  keep_interrupt();
  PyErr_Restore(type, value, traceback);
  return done != nullptr;
}

const bool g_pool_gate_installed = install_pool_gate();

}  // namespace

void run_exit_gate_before_matplotlib() { move_gate_callback_last(); }

namespace {

// ---- library thread limits -----------------------------------------------------

// Whether a scope owns the BLAS limit now. Shared through pybind11's internals
// so that every extension module of the package sees the same flag; read and
// written only with the GIL held, with no Python call between the test and the
// write, so two threads can never both take it.
struct BlasOwner {
  bool taken = false;
};

bool& blas_taken() {
  return py::get_or_create_shared_data<BlasOwner>("orvane.bridge.lib_threads.v1").taken;
}

// threadpoolctl's threadpool_limits at one thread for `user_api` (None: every
// pool), entered as a context manager.
py::object entered_limit(py::handle user_api) {
  py::object limiter = lazy_import("threadpoolctl")
                           .attr("threadpool_limits")(py::arg("limits") = 1,
                                                      py::arg("user_api") = user_api);
  limiter.attr("__enter__")();
  return limiter;
}

}  // namespace

// Named by every module's link line (CMakeLists.txt), so this file, and with it
// the hook installed above at load, is part of every module whatever else the
// module uses of it.
extern "C" const bool orvane_pool_gate_hook = g_pool_gate_installed;

LibraryThreadLimit::LibraryThreadLimit() {
  bool& taken = blas_taken();
  owns_blas_ = !taken;
  taken = true;
  try {
    limiter_ = owns_blas_ ? entered_limit(py::none()) : entered_limit(py::str("openmp"));
  } catch (core::ForcedUnwind&) {
    throw;  // the thread is being ended without the GIL: nothing to put back
  } catch (...) {
    if (owns_blas_) blas_taken() = false;
    throw;
  }
  open_ = true;
}

void LibraryThreadLimit::close() {
  if (!open_) return;
  open_ = false;
  // The owner flag is given up only once the settings are back (or failed to
  // come back), so no other scope records them half restored.
  try {
    limiter_.attr("__exit__")(py::none(), py::none(), py::none());
  } catch (core::ForcedUnwind&) {
    throw;  // the thread is being ended without the GIL: nothing to put back
  } catch (...) {
    if (owns_blas_) blas_taken() = false;
    throw;
  }
  if (owns_blas_) blas_taken() = false;
}

LibraryThreadLimit::~LibraryThreadLimit() {
  if (!open_) return;
  try {
    close();
  } catch (py::error_already_set& e) {
    drop_error(e, "restoring the libraries' thread limits");
  } catch (core::ForcedUnwind&) {
    core::stop_thread_for_good();  // an unwind cannot leave a destructor
  } catch (...) {
  }
}

bool gil_closed_to_this_thread() {
#if PY_VERSION_HEX >= 0x030D0000
  const bool finalizing = Py_IsFinalizing() != 0;
#else
  const bool finalizing = _Py_IsFinalizing() != 0;
#endif
  // the gate is closed by the thread that runs the atexit callbacks, which
  // goes on to shut the interpreter down
  return finalizing && !core::exit_gate::closed_by_this_thread();
}

}  // namespace orvane::bridge
