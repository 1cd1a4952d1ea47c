// MonotoneWOEBinner settings: the constructor with its declared-type checks,
// the fitted-state guard, the special-value label, and the registration of
// the fitting side's members.
#include "fitting.hpp"

#include <cmath>

namespace orvane::woe {
namespace fitting {

namespace br = orvane::bridge;

namespace {

// Turns the constructor's arguments into checked attributes on the Python object, and reads them
// back as a Settings value for the fitting code. The attributes are the shared state: init writes
// them, and read_settings and _check_fitted read them on each call. Special values are split once,
// in init, into a flag for missing and a list of the rest, which split_special later uses. The
// registrars at the end offer a member name from one group of the fitting side to the next.
constexpr const char* kNotFitted = "请先调用 fit() 或 load_woe_bins() 进行初始化";

// None, or a float (subclasses included) that is NaN.
bool is_missing_marker(py::handle v) {
  // The type check has to come first, because PyFloat_AS_DOUBLE reads the object's memory without
  // checking what it is.
  if (v.is_none()) return true;
  return PyFloat_Check(v.ptr()) && std::isnan(PyFloat_AS_DOUBLE(v.ptr()));
}

// None and an empty list both give a new empty list, so the attributes set from it are lists in
// either case and are not shared with the caller.
py::list copy_or_empty(const std::optional<py::list>& l) {
  py::list out;
  if (l && py::len(*l) > 0) {
    for (py::handle v : *l) out.append(v);
  }
  return out;
}

void init(py::object self, py::object feature_cols, py::object target_col, py::object n_init_bins,
          py::object min_bin_size, py::object min_n_bins, py::object eps, py::object missing_woe,
          py::object special_values, py::object cate_feats, py::object bin_label_decimals) {
  // Every argument is checked before any attribute is set.
  py::list fc = br::arg_list("feature_cols", feature_cols);
  py::str tc = br::arg_str("target_col", target_col);
  py::int_ nib = br::arg_pyint("n_init_bins", n_init_bins);
  double mbs = br::arg_float("min_bin_size", min_bin_size);
  py::int_ mnb = br::arg_pyint("min_n_bins", min_n_bins);
  double e = br::arg_float("eps", eps);
  double mw = br::arg_float("missing_woe", missing_woe);
  auto sv = br::arg_list_or_none("special_values", special_values);
  auto cf = br::arg_list_or_none("cate_feats", cate_feats);
  py::object bld = py::none();
  // None stays None and skips the integer check; other values have to pass it.
  if (!bin_label_decimals.is_none()) bld = br::arg_pyint("bin_label_decimals", bin_label_decimals);

  // The attribute gets its own list, so later edits to the caller's list do not change the binner.
  py::list fc_copy;
  for (py::handle v : fc) fc_copy.append(v);
  self.attr("feature_cols") = fc_copy;
  self.attr("target_col") = tc;
  self.attr("n_init_bins") = nib;
  self.attr("min_bin_size") = py::float_(mbs);
  self.attr("min_n_bins") = mnb;
  self.attr("eps") = py::float_(e);
  self.attr("missing_woe") = py::float_(mw);
  py::list svl = copy_or_empty(sv);
  py::list cfl = copy_or_empty(cf);
  self.attr("special_values") = svl;
  self.attr("cate_feats") = cfl;
  // Built from cate_feats once, here. Code that changes cate_feats later has to rebuild the set as
  // well, or the two disagree.
  self.attr("_cate_feats_set") = py::set(cfl);
  self.attr("bin_label_decimals") = bld;
  // None and NaN become the flag, everything else goes to the list in its given order: [None,
  // -999, NaN] gives true and [-999]. Comparing with NaN by equality would match no row, so it
  // cannot stay in the list.
  bool has_nan = false;
  py::list numeric;
  for (py::handle v : svl) {
    if (is_missing_marker(v)) {
      has_nan = true;
    } else {
      numeric.append(v);
    }
  }
  self.attr("_sv_has_nan") = py::bool_(has_nan);
  self.attr("_sv_numeric") = numeric;
  // Calling __init__ again therefore drops an earlier fit.
  self.attr("_results") = py::dict();
  self.attr("_is_fitted") = py::bool_(false);
}

}  // namespace

// None and NaN share "[Missing]"; other values show their plain format text, so -999 gives
// "[sv=-999]" and -999.0 gives "[sv=-999.0]".
std::string sv_label(py::handle sv) {
  if (is_missing_marker(sv)) return "[Missing]";
  return "[sv=" + br::py_format(sv, "") + "]";
}

// Attributes can be reassigned from Python after construction, so the numbers are checked again
// here. sv_numeric refers to the attribute's own list, not to a copy, and must not be changed
// through the Settings.
Settings read_settings(py::handle self) {
  Settings s;
  s.target_col = self.attr("target_col");
  s.eps = br::arg_float("eps", self.attr("eps"));
  s.n_init_bins = br::arg_int("n_init_bins", self.attr("n_init_bins"));
  s.min_n_bins = br::arg_int("min_n_bins", self.attr("min_n_bins"));
  s.sv_has_nan = br::arg_bool(self.attr("_sv_has_nan"));
  s.sv_numeric = py::list(self.attr("_sv_numeric"));
  return s;
}

bool add_settings_member(bridge::ClassBuilder& cb, std::string_view name) {
  if (name == "__init__") {
    // The defaults exist only in this binding; init itself takes all ten values. The Roles texts
    // follow the order of the arguments, without self.
    cb.method(
        "__init__", &init, py::doc(member_doc("__init__")), py::arg("self"),
        py::arg("feature_cols"), py::arg("target_col"), py::arg("n_init_bins") = 20,
        py::arg("min_bin_size") = 0.03, py::arg("min_n_bins") = 2, py::arg("eps") = 1e-6,
        py::arg("missing_woe") = 0.0, py::arg("special_values") = py::none(),
        py::arg("cate_feats") = py::none(), py::arg("bin_label_decimals") = py::none(),
        br::Roles{"feature_cols: names exact repeats empty", "target_col: typed str",
                  "n_init_bins: count max", "min_bin_size: float", "min_n_bins: count",
                  "eps: float [0,inf)", "missing_woe: float", "special_values: typed list",
                  "cate_feats: names exact repeats empty", "bin_label_decimals: int [0,inf)"});
    return true;
  }
  if (name == "_check_fitted") {
    cb.method(
        "_check_fitted",
        [](py::object self) {
          // Only the flag decides, not whether _results holds records, so code that fills _results
          // has to set the flag too.
          if (!br::arg_bool(self.attr("_is_fitted"))) br::raise_runtime_error(kNotFitted);
        },
        py::doc(member_doc("_check_fitted")), py::arg("self"));
    return true;
  }
  return false;
}

}  // namespace fitting

bool add_fitting_member(bridge::ClassBuilder& cb, std::string_view name) {
  using namespace fitting;
  // Evaluation stops at the first group that registers the name, so a name claimed by two groups
  // would go to the earlier one.
  return add_settings_member(cb, name) || add_statistics_member(cb, name) ||
         add_chi2_member(cb, name) || add_categorical_member(cb, name) ||
         add_greedy_member(cb, name) || add_driver_member(cb, name);
}

void add_fitting_module_functions(py::module_& m) {
  orvane::bridge::def_function(
      m, "_sv_label", [](py::object sv) { return fitting::sv_label(sv); }, py::arg("sv"));
  fitting::add_driver_module_functions(m);
}

}  // namespace orvane::woe
