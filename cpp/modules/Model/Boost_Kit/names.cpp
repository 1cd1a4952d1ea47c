// Boost_Kit: the library loaders, imported only when a caller needs them so
// the module loads without either boosting library, and the helpers that find
// a fitted estimator's input-feature names and attach them as
// feature_names_in_ (the scikit-learn convention).
#include "modules/Model/Boost_Kit/boost.hpp"

namespace orvane::boost_kit {

namespace br = orvane::bridge;

namespace {
constexpr const char* kNeedLightgbm =
    "lightgbm is required. Install with: pip install lightgbm>=3.3.0";
constexpr const char* kNeedXgboost =
    "xgboost is required. Install with: pip install xgboost>=1.7.0";

py::module_* g_module = nullptr;

// import `name`; an ImportError becomes ImportError(hint) with the original as its context.
py::object import_or_hint(const char* name, const char* hint) {
  try {
    return orvane::bridge::import_module(name);
  } catch (py::error_already_set& e) {
    if (!e.matches(PyExc_ImportError)) throw;
    br::raise_with_context(e, PyExc_ImportError, hint);
  }
}
}  // namespace

py::module_& module() { return *g_module; }
void set_module(py::module_ m) { g_module = new py::module_(std::move(m)); }

bool truth(py::handle obj) {
  const int r = PyObject_IsTrue(obj.ptr());
  if (r < 0) throw py::error_already_set();
  return r == 1;
}

py::object attr_or_none(py::handle obj, const char* name) {
  return br::getattr_or(obj, name, py::none());
}

py::object get_lgb() { return import_or_hint("lightgbm", kNeedLightgbm); }
py::object get_xgb() { return import_or_hint("xgboost", kNeedXgboost); }

py::object coerce_feature_names(py::handle feature_names) {
  if (feature_names.is_none()) return py::none();
  py::object names;
  try {
    names = br::builtins().attr("list")(feature_names);
  } catch (py::error_already_set& e) {
    if (!e.matches(PyExc_TypeError)) throw;
    return py::none();
  }
  if (py::len(names) == 0) return py::none();
  return names;
}

namespace {

// The first source that yields names, in the documented order.
py::object names_from_sources(py::handle estimator) {
  for (const char* attr : {"feature_names_in_", "feature_name_", "feature_names_"}) {
    py::object names = coerce_feature_names(attr_or_none(estimator, attr));
    if (!names.is_none()) return names;
  }
  py::object booster = attr_or_none(estimator, "booster_");
  py::object feature_name = booster.is_none() ? py::none() : attr_or_none(booster, "feature_name");
  if (PyCallable_Check(feature_name.ptr())) {
    py::object names = coerce_feature_names(feature_name());
    if (!names.is_none()) return names;
  }
  py::object get_booster = attr_or_none(estimator, "get_booster");
  if (PyCallable_Check(get_booster.ptr())) {
    py::object xgb_booster;
    try {
      xgb_booster = get_booster();
    } catch (py::error_already_set& e) {
      if (!e.matches(PyExc_Exception)) throw;
      xgb_booster = py::none();
    }
    py::object raw = xgb_booster.is_none() ? py::none()
                                           : attr_or_none(xgb_booster, "feature_names");
    py::object names = coerce_feature_names(raw);
    if (!names.is_none()) return names;
  }
  return py::none();
}

}  // namespace

py::object extract_estimator_feature_names(py::handle estimator) {
  py::object names = names_from_sources(estimator);
  if (names.is_none()) return names;
  // A classifier trained here names its columns as the caller did (LightGBM
  // reads "a b" as "a_b"), matched by position.
  return caller_names(estimator, names, py::none());
}

void ensure_feature_names_in(py::handle estimator, py::handle feature_names) {
  if (feature_names.is_none()) return;
  if (br::has_attr(estimator, "feature_names_in_")) return;
  try {
    py::object object_type = br::builtins().attr("object");
    py::object arr = br::numpy().attr("asarray")(feature_names, py::arg("dtype") = object_type);
    py::setattr(estimator, "feature_names_in_", arr);
  } catch (py::error_already_set& e) {
    if (!e.matches(PyExc_Exception)) throw;
  }
}

}  // namespace orvane::boost_kit
