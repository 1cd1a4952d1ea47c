// Orvane.Model.Prune_Kit: declarations shared by the module's sources.
#pragma once

#include "bridge/bridge.hpp"

#include <string>

namespace orvane::prune_kit {

namespace py = pybind11;

inline constexpr const char* kModuleName = "Orvane.Model.Prune_Kit";

// The module object: the eliminator looks its round functions up by name there.
py::module_& module();
void set_module(py::module_ m);

// The docstring of a round function: its summary, the parameters both round
// functions share followed by `extra_params`, then their results.
std::string round_doc(const char* summary, const char* extra_params);

// backward_lgbm / backward_xgbm, defined into `m`.
void add_round_functions(py::module_& m);
// BackwardVariableEliminator and BackwardEliminationAnalyzer, built into `m`.
void add_eliminator(py::module_& m);
void add_analyzer(py::module_& m);

}  // namespace orvane::prune_kit
