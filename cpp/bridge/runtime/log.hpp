// Python logging from C++: loggers by name, message text built in C++.
#pragma once

#include <pybind11/pybind11.h>

#include <string>

namespace orvane::bridge {

namespace py = pybind11;

// logging.getLogger(name); an empty name gives the root logger.
py::object get_logger(const std::string& name);
// logger.info(msg) / logger.warning(msg): the text is passed as-is, never %-formatted.
void log_info(py::handle logger, const std::string& msg);
void log_warning(py::handle logger, const std::string& msg);
// logging.info(msg) etc. on the root logger, as module-level logging calls do.
void root_info(const std::string& msg);
void root_warning(const std::string& msg);

// Load-time effects shared by Cutpoint_Kit, FramePlus and Trend_Gauge:
// pandas "future.no_silent_downcasting" = True where the option exists,
// pandas chained-assignment warning off, root logging at INFO with "%(message)s".
void apply_pandas_load_effects();

}  // namespace orvane::bridge
