// The module's state, set once while it loads and read by every part of it:
// the module object, the font presets that are the functions' defaults, the
// call wrapper (timeit_decorator) the public functions are bound as, and the
// functions the module bound itself.
#include "sc.hpp"

namespace orvane::score_curves {

namespace {

PyObject* g_module = nullptr;
PyObject* g_fontdicts_main = nullptr;
PyObject* g_fontdicts_sub = nullptr;

// The callable a wrapper is: it calls the function it was made for with the
// same arguments and returns its result. Its attributes (__name__, __doc__,
// __wrapped__, ...) are set by functools.update_wrapper into its __dict__.
struct TimedCall {
  py::object func;
};

PyObject* g_timed_call_type = nullptr;

}  // namespace

void keep_module(py::module_& m) { g_module = m.ptr(); }

void keep_presets(py::handle main, py::handle sub) {
  // the defaults are these very preset objects, kept for the module's life
  g_fontdicts_sub = sub.ptr();
  Py_INCREF(g_fontdicts_sub);
  g_fontdicts_main = main.ptr();
  Py_INCREF(g_fontdicts_main);
}

void make_timed_call_type(py::module_& m) {
  // The wrapper type lives only through its instances; it is not a module name.
  py::class_<TimedCall> timed(m, "_TimedCall", py::dynamic_attr());
  timed.def(py::init([](py::object f) { return TimedCall{std::move(f)}; }));
  timed.def(
      "__call__",
      [](TimedCall& self, py::args args, py::kwargs kwargs) {
        return self.func(*args, **py::dict(kwargs));
      },
      py::call_guard<orvane::bridge::NativeCall>());
  timed.def("__repr__", [](py::object self) {
    py::object q = orvane::bridge::getattr_or(self, "__qualname__", py::str("wrapper"));
    return "<function " + py::str(q).cast<std::string>() + " at " +
           py::str(orvane::bridge::import_module("builtins")
                       .attr("hex")(orvane::bridge::import_module("builtins").attr("id")(self)))
               .cast<std::string>() +
           ">";
  });
  // bound as a method when placed in a class, as a Python function is (and so
  // seen as a routine by inspect and pydoc)
  timed.def(
      "__get__",
      [](py::object self, py::object obj, py::object) -> py::object {
        if (obj.is_none()) return self;
        return orvane::bridge::lazy_import("types").attr("MethodType")(self, obj);
      },
      py::arg("obj"), py::arg("objtype") = py::none());
  // pickle and copy treat the wrapper as the module attribute it is bound to
  timed.def("__reduce__", [](py::object self) -> py::object { return self.attr("__qualname__"); });
  g_timed_call_type = timed.inc_ref().ptr();
  py::delattr(m, "_TimedCall");
}

py::object timeit_decorator(py::object func) {
  py::object wrapper = py::handle(g_timed_call_type)(func);
  br::lazy_import("functools").attr("update_wrapper")(wrapper, func);
  return wrapper;
}

py::handle module() { return g_module; }

py::object preset(const char* key) {
  return py::reinterpret_borrow<py::object>(std::string(key) == "main" ? g_fontdicts_main
                                                                       : g_fontdicts_sub);
}

py::object timeit_wrap(py::handle func) {
  py::object w = timeit_decorator(py::reinterpret_borrow<py::object>(func));
  // a native function's __qualname__ names pybind11's internals; the module
  // function's qualified name is its plain name
  w.attr("__qualname__") = func.attr("__name__");
  return w;
}

void keep_object_default(py::handle wrapper, const char* name, py::handle value) {
  py::object sig = br::lazy_import("inspect").attr("signature")(wrapper);
  py::list params;
  for (py::handle p : sig.attr("parameters").attr("values")()) {
    if (py::str(p.attr("name")).equal(py::str(name))) {
      params.append(p.attr("replace")(py::arg("default") = value));
    } else {
      params.append(p);
    }
  }
  py::setattr(wrapper, "__signature__", sig.attr("replace")(py::arg("parameters") = params));
}

namespace {
PyObject* g_own_functions = nullptr;  // dict of name to the bound function
}  // namespace

void note_own_functions(py::module_& m) {
  py::dict own;
  for (const char* name : {"calc_roc", "summarize_roc", "calc_equid_pct", "resturct_gains"})
    own[name] = m.attr(name);
  g_own_functions = own.release().ptr();  // kept for the module's life
}

bool is_own(const char* name) {
  py::object own = py::reinterpret_borrow<py::dict>(g_own_functions)[py::str(name)];
  // (a function a caller took away is not the module's: its call raises where it is made)
  return br::getattr_or(module(), name, py::none()).is(own);
}

}  // namespace orvane::score_curves
