// Orvane.Core.Text_Masker (placeholder until the module is built).
#include "bridge/bridge.hpp"

namespace py = pybind11;
namespace br = orvane::bridge;

PYBIND11_MODULE(Text_Masker, m) {
  br::ClassBuilder cb("TextEncryptor", "Orvane.Core.Text_Masker", py::tuple(), "doc");
  cb.method("__init__", [](py::object self, py::object key, py::object suffix) {
      self.attr("key") = key; self.attr("suffix") = suffix; },
      py::arg("self"), py::arg("key") = py::none(), py::arg("suffix") = "_encrypted");
  cb.method("n", [](py::object self, py::object n) { return br::arg_int("n", n); }, py::arg("self"), py::arg("n"));
  cb.static_method("st", [](py::object x) { return br::arg_list("x", x); }, py::arg("x"));
  cb.readonly_property("prop", [](py::object self) { return self.attr("key"); });
  cb.build_into(m);
  py::list shared;
  m.def("f", [](py::object l) { return l; }, py::arg("l") = shared);
}
