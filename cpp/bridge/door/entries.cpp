// Module functions behind the door.
#include "bridge/door/entries.hpp"

namespace orvane::bridge {

// The returned function accepts any arguments; its closure owns `door` and `inner`, keeping both
// alive as long as it lives.
py::object through_door(std::shared_ptr<Door> door, py::object inner, const char* name,
                        const std::string& doc, py::handle scope) {
  if (!door->variadic_set()) {
    // surplus values go on where the inner function takes *args / **kwargs
    const py::detail::function_record* rec = PyCFunction_Check(inner.ptr())
                                                 ? py::detail::function_record_ptr_from_PyObject(
                                                       PyCFunction_GET_SELF(inner.ptr()))
                                                 : nullptr;
    // Must run before `door` is moved into the closure below. With no record to read, both flags
    // are set false.
    door->set_variadic(rec && rec->has_args, rec && rec->has_kwargs);
  }
  // Stays in scope until the function is built: its destructor restores the signature setting, and
  // pybind11 would otherwise put a generic (*args, **kwargs) signature into the docstring.
  py::options opts;
  opts.disable_function_signatures();
  return py::cpp_function(
      [door = std::move(door), inner = std::move(inner)](py::args args, py::kwargs kwargs)
          -> py::object { return door->call(inner, args, kwargs); },
      py::name(name), py::scope(scope), py::doc(doc.c_str()), py::call_guard<NativeCall>());
}

}  // namespace orvane::bridge
