// Loggers and the shared pandas/logging load-time effects.
#include "bridge/runtime/log.hpp"

#include "bridge/runtime/package_turn.hpp"
#include "bridge/runtime/gil.hpp"
#include "bridge/runtime/libs.hpp"
#include "bridge/runtime/pandas_version.hpp"

namespace orvane::bridge {

py::object get_logger(const std::string& name) {
  if (name.empty()) return logging().attr("getLogger")();
  return logging().attr("getLogger")(name);
}

namespace {

// Every record goes through exit_checkpoint first: once the exit gate is
// closed, a thread of ours stops before it hands a record to logging, never
// inside a handler (which holds its lock while it formats, writes and flushes
// the record; logging.shutdown takes every handler's lock at exit). A record
// already inside a handler when the gate closes is finished first.
// A record logged while the thread holds the package turn is kept and emitted
// once it lets the turn go (package_turn.hpp): a handler may draw a chart
// itself, or wait for a thread that does.
void emit(py::handle logger, const char* level, const std::string& msg) {
  py::object method = logger.attr(level);
  if (defer_record(method, msg)) return;
  exit_checkpoint();
  method(py::str(msg));
}

}  // namespace

void log_info(py::handle logger, const std::string& msg) { emit(logger, "info", msg); }

void log_warning(py::handle logger, const std::string& msg) { emit(logger, "warning", msg); }

void root_info(const std::string& msg) { emit(logging(), "info", msg); }

void root_warning(const std::string& msg) { emit(logging(), "warning", msg); }

void apply_pandas_load_effects() {
  py::handle pd = pandas();
  // pandas 3 behaves as both settings ask already (no silent downcasting, no
  // chained assignment under copy-on-write) and warns when either option is
  // set, so they are set on pandas 2 only.
  if (pandas_major() < 3) {
    try {
      pd.attr("set_option")("future.no_silent_downcasting", true);
    } catch (py::error_already_set& e) {
      // pandas versions without the option raise one of these; nothing to set then.
      if (!e.matches(PyExc_KeyError) && !e.matches(PyExc_ValueError)) throw;
    }
    pd.attr("options").attr("mode").attr("chained_assignment") = py::none();
  }
  logging().attr("basicConfig")(py::arg("level") = logging().attr("INFO"),
                                py::arg("format") = "%(message)s");
}

}  // namespace orvane::bridge
