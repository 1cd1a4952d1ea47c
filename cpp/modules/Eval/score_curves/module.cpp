// Orvane.Eval.score_curves: how well a score separates a 0/1 target. ROC and
// precision-recall tables, equal-width and percentile bin tables, lift
// cut-offs, the charts drawn from them and the per-dataset grids.
//
// This file loads the module: the export list, the presets `palette` and
// `fontdicts`, and `timeit_decorator`, whose wrappers are the module
// attributes of the 21 public functions (so calls between them go through the
// wrappers too). Loading sets no style, backend, font, warning filter or
// logging, and does not load Gains_Desk.
#include "bridge/runtime/gil.hpp"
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

py::dict make_palette() {
  py::dict p;
  p["ClassicBlueRedGrey"] = py::list(py::make_tuple("#0099CC", "#FF6666", "#CCCCCC"));
  p["ClassicGreyRed"] = py::list(py::make_tuple("#333333", "#CC0033"));
  p["Colors"] = py::list(py::make_tuple("#0099CC", "#FF6666", "#99CC99", "#FF9966"));
  p["SorvelDark"] = py::list(py::make_tuple("#965454", "#656565", "#6b5152"));
  return p;
}

py::dict font(int size, const char* weight = nullptr) {
  py::dict d;
  d["size"] = size;
  if (weight) d["weight"] = weight;
  return d;
}

py::dict make_preset(int sup, int sub, int axis, int legend) {
  py::dict d;
  d["suptitle"] = font(sup, "bold");
  d["subtitle"] = font(sub);
  d["axislabel"] = font(axis);
  d["legend"] = font(legend);
  return d;
}

py::object timeit_decorator(py::object func) {
  py::object wrapper = py::handle(g_timed_call_type)(func);
  br::lazy_import("functools").attr("update_wrapper")(wrapper, func);
  return wrapper;
}

}  // namespace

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

py::object py_nan() { return py::float_(kNaN); }

void check_count_arg(const char* name, py::handle value) {
  if (py::isinstance(value, br::lazy_import("numbers").attr("Real"))) return;
  if (py::isinstance<py::array>(value)) {
    auto a = py::reinterpret_borrow<py::array>(value);
    const std::string kind = a.dtype().attr("kind").cast<std::string>();
    if (a.ndim() == 0 && (kind == "b" || kind == "i" || kind == "u" || kind == "f")) return;
  }
  br::raise_arg_type(name, "int", value);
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

Numeric numeric(py::handle obj) {
  Numeric out;
  py::handle np = br::numpy();
  py::object arr;
  py::handle pd_types = br::lazy_import("pandas.api.types");
  if (pd_types.attr("is_extension_array_dtype")(obj).cast<bool>() &&
      br::has_attr(obj, "to_numpy")) {
    // pandas' nullable and other extension columns: missing values as NaN
    py::object dtype = obj.attr("dtype");
    if (!pd_types.attr("is_numeric_dtype")(dtype).cast<bool>()) return out;
    out.is_int = !pd_types.attr("is_float_dtype")(dtype).cast<bool>();
    arr = obj.attr("to_numpy")(py::arg("dtype") = "float64", py::arg("na_value") = kNaN);
    if (out.is_int) {
      // an integer column holding NA is summed as floats, as pandas does
      if (np.attr("isnan")(arr).attr("any")().cast<bool>()) out.is_int = false;
    }
  } else {
    arr = np.attr("asarray")(obj);
    if (arr.attr("ndim").cast<int>() != 1) return out;
    const std::string kind = arr.attr("dtype").attr("kind").cast<std::string>();
    if (kind == "f") {
      out.is_int = false;
    } else if (kind == "i" || kind == "u" || kind == "b") {
      out.is_int = true;
    } else {
      return out;
    }
  }
  arr = np.attr("ascontiguousarray")(arr, py::arg("dtype") = "float64");
  auto buf = py::array_t<double>::ensure(arr);
  out.array = arr;
  out.data = buf.data();
  out.size = static_cast<std::size_t>(buf.size());
  out.native = true;
  return out;
}

py::object np_array_f64(std::vector<double>&& v) { return br::to_numpy<double>(std::move(v)); }
py::object np_array_i64(std::vector<std::int64_t>&& v) {
  return br::to_numpy<std::int64_t>(std::move(v));
}

py::object float_frame(const std::vector<const char*>& names,
                       const std::vector<const std::vector<double>*>& cols) {
  const std::size_t k = cols.size();
  const std::size_t n = k ? cols[0]->size() : 0;
  py::array_t<double> block({static_cast<py::ssize_t>(k), static_cast<py::ssize_t>(n)});
  double* out = block.mutable_data();
  {
    orvane::bridge::ReleaseGil release;  // a new block no one else sees yet
    for (std::size_t c = 0; c < k; ++c) std::copy(cols[c]->begin(), cols[c]->end(), out + c * n);
  }
  py::list columns;
  for (const char* nm : names) columns.append(py::str(nm));
  // the transposed block is column-major, so pandas keeps it as one block
  return br::pandas().attr("DataFrame")(block.attr("T"), py::arg("columns") = columns,
                                        py::arg("copy") = false);
}

}  // namespace orvane::score_curves

namespace sc = orvane::score_curves;
namespace py = pybind11;

PYBIND11_MODULE(score_curves, m) {
  sc::g_module = m.ptr();
  // The libraries the module draws and computes with, imported while it loads
  // (a failing import fails the load), so that no first call imports them in
  // whatever thread makes it. They stay out of the module's namespace.
  orvane::bridge::numpy();
  orvane::bridge::pandas();
  for (const char* name : {"roc_curve", "auc", "precision_recall_curve"})
    orvane::bridge::lazy_import("sklearn.metrics").attr(name);
  orvane::bridge::pyplot();
  orvane::bridge::lazy_import("seaborn");
  m.doc() =
      "Orvane.Eval.score_curves: ROC, KS, precision-recall, bin and percentile tables of a "
      "score against a 0/1 target, their charts and the per-dataset evaluation grids.";

  m.attr("__all__") = py::list(
      py::make_tuple("calc_pr", "summarize_pr", "plot_pr_curve", "calc_roc", "plot_ks_curve",
                     "plot_roc_curve", "calc_equid_dist", "plot_kde_curve", "plot_dist_curve",
                     "calc_equid_pct", "summarize_pct", "plot_pct_curve", "evaluate_performance",
                     "evaluate_distribution", "comparison_performance", "calc_lift_apt"));

  m.attr("palette") = sc::make_palette();
  py::dict fontdicts;
  fontdicts["sub"] = sc::make_preset(16, 14, 12, 10);
  fontdicts["main"] = sc::make_preset(20, 17, 14, 14);
  m.attr("fontdicts") = fontdicts;
  // the defaults are these very preset objects, kept for the module's life
  sc::g_fontdicts_sub = fontdicts["sub"].ptr();
  Py_INCREF(sc::g_fontdicts_sub);
  sc::g_fontdicts_main = fontdicts["main"].ptr();
  Py_INCREF(sc::g_fontdicts_main);

  // The wrapper type lives only through its instances; it is not a module name.
  py::class_<sc::TimedCall> timed(m, "_TimedCall", py::dynamic_attr());
  timed.def(py::init([](py::object f) { return sc::TimedCall{std::move(f)}; }));
  timed.def(
      "__call__",
      [](sc::TimedCall& self, py::args args, py::kwargs kwargs) {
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
  sc::g_timed_call_type = timed.inc_ref().ptr();
  py::delattr(m, "_TimedCall");

  sc::def_plain(m, "timeit_decorator", &sc::timeit_decorator, py::arg("func"),
                orvane::bridge::Roles{"func: callable"},
                R"doc(Wrap a function in the module's call wrapper.

Parameters
----------
func : callable
    The function to wrap.

Returns
-------
callable
    A wrapper that calls `func` with the same arguments and returns its
    result unchanged. It carries `func`'s ``__name__``, ``__qualname__``,
    ``__module__``, ``__doc__`` and attributes, and ``__wrapped__`` leads
    back to `func`. The module's public functions are such wrappers.
)doc");

  sc::register_metrics(m);
  sc::register_bins(m);
  sc::register_percentiles(m);
  sc::register_lift_cutoffs(m);
  sc::register_charts(m);
  sc::register_grids(m);
  sc::note_own_functions(m);
}
