// Orvane.Core.utils: model files, shared by the module's sources.
#pragma once

#include "bridge/bridge.hpp"

#include <string>

namespace orvane::utils {

namespace py = pybind11;

// Writes `obj` to `path` as a skops file, refusing objects load_model would refuse.
void save_model(py::object obj, py::object path);
// Reads a model written by save_model, refusing foreign files, types outside
// the allowed estimator types and structurally inconsistent models.
py::object load_model(py::object path);

// Raises ValueError "Refusing to load <path>: <what>".
[[noreturn]] void refuse_file(py::handle path, const std::string& what);
// Checks the trees of a rebuilt scikit-learn estimator (and the estimators it
// holds); throws core::model_check::ModelRefused naming the first one that is
// inconsistent (load_model refuses the file with it).
void check_built_model(py::handle model);

}  // namespace orvane::utils
