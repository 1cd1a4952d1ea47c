// Classes that behave as plain Python classes: made with
// type(name, bases, namespace), whose methods are C++ functions. Instances get
// an ordinary __dict__, copy.copy and pickle work by qualified name, members
// keep their definition order, and bases may be pandas DataFrame or Series.
// ClassBuilder (door/class_builder.hpp) fills such a class with members
// behind the door; the class itself is made here.
#pragma once

#include <pybind11/pybind11.h>

#include <string>

namespace orvane::bridge {

namespace py = pybind11;

// type(name, bases or (object,), ns). With `init_params` (the parameters of its
// __init__ without self, as ParamList::text writes them: "(a, b=1)"), the class
// gets that signature, so inspect.signature(cls) reads it; empty: none.
py::object make_class(const std::string& name, py::tuple bases, const py::dict& ns,
                      const std::string& init_params);

// Sets the attributes `state` (name -> value) of a fitted object in one step:
// one after the other with the GIL held, the values they replace kept alive
// until all are set, so no deallocation (a model's __del__, a weakref
// callback: Python code, where another thread may take the GIL) runs between
// two of them. A method that reads the state once when it starts (another
// thread's predict or transform) sees the whole old state or the whole new
// one. `state` is built aside while the fit runs; nothing of it is set before.
void set_state(py::handle obj, const py::dict& state);

}  // namespace orvane::bridge
