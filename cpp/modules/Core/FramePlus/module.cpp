// Orvane.Core.FramePlus: module set-up. Loading imports logging, pandas and
// numpy, applies the shared pandas/logging load effects, then creates the two
// classes. The module keeps no mutable state and logs nothing.
#include "frameplus.hpp"

namespace orvane::frameplus {

namespace {
ModuleState* g_state = nullptr;

// A subclass of both UnboundLocalError (what callers of this method have
// always been able to catch) and ValueError (what a bad option is).
py::object make_unknown_case_error() {
  py::dict ns;
  ns["__module__"] = kModuleName;
  ns["__qualname__"] = "_UnknownCaseError";
  ns["__doc__"] = "An unknown `how` option of FramePlus.unify_table_col_names.";
  py::handle b = bridge::builtins();
  return b.attr("type")("_UnknownCaseError",
                        py::make_tuple(b.attr("UnboundLocalError"), b.attr("ValueError")), ns);
}
}  // namespace

ModuleState& state() { return *g_state; }

py::object module_class(const char* name) {
  PyObject* cls = PyDict_GetItemWithError(state().globals.ptr(), py::str(name).ptr());
  if (!cls) {
    if (PyErr_Occurred()) throw py::error_already_set();
    PyErr_Format(PyExc_NameError, "name '%s' is not defined", name);
    throw py::error_already_set();
  }
  return py::reinterpret_borrow<py::object>(cls);
}

[[noreturn]] void missing_column(py::handle label, const char* arg) {
  bridge::raise(PyExc_KeyError,
                std::string(arg) + " " + bridge::py_repr(label) + " is not a column of self");
}

bool all_columns(py::handle frame, py::handle labels) {
  if (!py::isinstance<py::list>(labels)) return false;
  py::object columns = frame.attr("columns");
  for (py::handle l : labels) {
    if (PyObject_Hash(l.ptr()) == -1) {
      bridge::clear_failure();
      return false;
    }
    if (!columns.attr("__contains__")(l).cast<bool>()) return false;
  }
  return true;
}

py::object single_column(py::handle frame, py::handle label, const char* arg) {
  if (!frame.attr("columns").attr("__contains__")(label).cast<bool>()) missing_column(label, arg);
  py::object column = frame[label];
  if (py::isinstance(column, bridge::pandas().attr("DataFrame"))) {
    bridge::raise_value_error("column label " + bridge::py_repr(label) + " selects a frame of " +
                              std::to_string(py::len(column.attr("columns"))) +
                              " column(s), not a single column");
  }
  return column;
}

bool is_categorical(py::handle series) {
  return py::isinstance(series.attr("dtype"), state().categorical_dtype);
}

py::object init_instance(const char* cls, py::handle base_init, py::args args, py::kwargs kwargs) {
  const std::string where = std::string(cls) + ".__init__() ";
  if (args.size() == 0) {
    bridge::raise_type_error(where + "missing 2 required positional arguments: 'self' and 'data'");
  }
  py::dict kw = py::reinterpret_steal<py::dict>(PyDict_Copy(kwargs.ptr()));
  py::object data;
  if (args.size() >= 2) {
    if (kw.contains("data"))
      bridge::raise_type_error(where + "got multiple values for argument 'data'");
    data = args[1];
  } else if (kw.contains("data")) {
    data = kw.attr("pop")("data");
  } else {
    bridge::raise_type_error(where + "missing 1 required positional argument: 'data'");
  }
  py::tuple rest(args.size() > 2 ? args.size() - 2 : 0);
  for (std::size_t i = 2; i < args.size(); ++i) rest[i - 2] = args[i];
  base_init(args[0], data, *rest, **kw);
  return py::none();
}

}  // namespace orvane::frameplus

PYBIND11_MODULE(FramePlus, m) {
  using namespace orvane;
  using namespace orvane::frameplus;
  m.doc() = "pandas DataFrame and Series subclasses with scorecard utility methods.";
  bridge::logging();
  py::handle pd = bridge::pandas();
  bridge::numpy();
  bridge::apply_pandas_load_effects();

  g_state = new ModuleState{
      m.attr("__dict__"),
      pd.attr("Series").attr("__init__"),
      pd.attr("DataFrame").attr("__init__"),
      pd.attr("CategoricalDtype"),
      make_unknown_case_error(),
  };
  m.attr("_UnknownCaseError") = g_state->unknown_case_error;
  m.attr("SeriesPlus") = build_series_plus();
  m.attr("FramePlus") = build_frame_plus();
}
