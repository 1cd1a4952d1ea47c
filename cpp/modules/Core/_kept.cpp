// Orvane.Core._kept: the functions the package's modules keep for its own use
// (bridge keep_entry), read by name: the binning engine's coded first pass,
// which the gains and cross-risk tables call, and the binner's self-check
// demonstration, which `python -m Orvane.WOE` runs. They stay out of their
// modules' namespaces, which hold what each module is meant to bind. Not part
// of the public package: nothing in it is documented for analysts.
#include "bridge/bridge.hpp"
#include "bridge/door/entries.hpp"

#include <string>

namespace py = pybind11;
namespace br = orvane::bridge;

namespace {

constexpr const char* kEntryDoc =
    R"(A function a module of the package keeps for the package's own use.

Parameters
----------
module : str
    The keeping module's name ("Orvane.Core.Cutpoint_Kit"); it is imported
    first, as its load keeps the function.
name : str
    The function's name there ("_bin_codes").

Returns
-------
callable
    The kept function.

Raises
------
KeyError
    The module keeps no function of that name.
)";

}  // namespace

PYBIND11_MODULE(_kept, m) {
  m.doc() = "Functions the package's modules keep for its own use.";
  br::def_function(
      m, "entry",
      [](const std::string& module, const std::string& name) {
        return br::kept_entry(module, name);
      },
      py::arg("module"), py::arg("name"), kEntryDoc);
}
