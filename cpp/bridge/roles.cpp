// The door: declared argument roles and their canonical forms.
#include "bridge/roles.hpp"

#include "bridge/args.hpp"
#include "bridge/errors.hpp"
#include "bridge/gil.hpp"
#include "bridge/libs.hpp"
#include "bridge/masked.hpp"
#include "bridge/role_spec.hpp"
#include "bridge/rules.hpp"

#include <pybind11/numpy.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <sstream>
#include <stdexcept>
#include <utility>

namespace orvane::bridge {

namespace {

py::handle pd_attr(const char* name) { return pandas().attr(name); }

bool is_series(py::handle v) { return py::isinstance(v, pd_attr("Series")); }

// Values given as data (a Series, an Index, an array, a list or a tuple)
// rather than as the name of a column.
bool is_extension_array(py::handle v) {
  return py::isinstance(v, pd_attr("api").attr("extensions").attr("ExtensionArray"));
}

bool is_values(py::handle v) {
  return is_series(v) || py::isinstance(v, pd_attr("Index")) || is_extension_array(v) ||
         py::isinstance<py::array>(v) || py::isinstance<py::list>(v) ||
         py::isinstance<py::tuple>(v);
}

// One-dimensional values the door reads; anything else (a matrix, a nested
// list) is left to the entry, which names its own shape error.
bool is_flat_values(py::handle v) {
  if (!is_values(v)) return false;
  if (py::isinstance<py::array>(v)) return v.attr("ndim").cast<int>() == 1;
  if (py::isinstance<py::list>(v) || py::isinstance<py::tuple>(v)) {
    for (py::handle item : v)
      if (py::isinstance<py::list>(item) || py::isinstance<py::tuple>(item) ||
          py::isinstance<py::array>(item))
        return false;
  }
  return true;
}

// `values` as a Series (a view where pandas allows one), so every form is
// read by one path; `back` turns a canonical Series into the caller's form.
py::object as_series(py::handle values) {
  if (is_series(values)) return py::reinterpret_borrow<py::object>(values);
  if (py::isinstance(values, pd_attr("Index")) || py::isinstance<py::array>(values) ||
      is_extension_array(values))
    return pd_attr("Series")(values, py::arg("copy") = false);
  py::object arr = numpy().attr("asarray")(values, py::arg("dtype") = "object");
  return pd_attr("Series")(arr.attr("ravel")());
}

// A float64 ndarray in the form the caller gave: a Series keeps its index and
// name, anything else becomes the array.
py::object give_back(py::handle original, py::handle series, py::object float_values) {
  if (is_series(original))
    return pd_attr("Series")(float_values, py::arg("index") = series.attr("index"),
                             py::arg("name") = series.attr("name"), py::arg("copy") = false);
  return float_values;
}

bool dtype_is(py::handle dtype, const char* type_name) {
  return py::isinstance(dtype, pd_attr(type_name));
}

py::object nan() { return numpy().attr("nan"); }

// A Series of pandas' nullable numbers (Int*, UInt*, Float32/64, boolean) as
// float64, missing as NaN, read from the array's own buffers in one pass
// without the GIL. None for any other object, or buffers that are not plain.
py::object masked_to_float(py::handle obj) {
  if (!is_series(obj)) return py::none();
  const MaskedBuffers mb = masked_buffers(obj, /*float32_ok=*/true);
  if (!mb) return py::none();
  py::array_t<double> out(static_cast<py::ssize_t>(mb.n));
  double* dst = out.mutable_data();
  {
    ReleaseGil nogil;  // the arrays stay referenced by `mb` and `out`
    masked_to_double(mb, dst);
  }
  return out;
}

py::object to_float(py::handle obj) {
  py::object fast = masked_to_float(obj);
  if (!fast.is_none()) return fast;
  return obj.attr("to_numpy")(py::arg("dtype") = "float64", py::arg("na_value") = nan());
}

// The float64 values of `series` when its dtype holds numbers, else None.
// Plain float64 comes back as the series itself (no copy); numpy integers
// too, when `keep_int`.
py::object numbers_of(py::handle series, bool keep_int, bool narrow = false) {
  py::object dtype = series.attr("dtype");
  py::handle np = numpy();
  if (narrow && dtype.attr("kind").cast<std::string>() == "f" &&
      !dtype_is(dtype, "CategoricalDtype")) {
    // kept in its own precision: numpy float32/float16 as they are, a
    // nullable, sparse or Arrow one as the numpy array of its width
    if (py::isinstance(dtype, np.attr("dtype"))) {
      if (dtype.attr("itemsize").cast<int>() < 8) return py::reinterpret_borrow<py::object>(series);
    } else {
      py::object base = py::getattr(dtype, "numpy_dtype",
                                    py::getattr(dtype, "subtype", py::none()));
      if (py::isinstance(base, np.attr("dtype")) && base.attr("itemsize").cast<int>() < 8)
        return series.attr("to_numpy")(py::arg("dtype") = base, py::arg("na_value") = nan());
    }
  }
  if (py::isinstance(dtype, np.attr("dtype"))) {
    const auto kind = dtype.attr("kind").cast<std::string>();
    if (kind == "f") {
      if (dtype.attr("itemsize").cast<int>() == 8)
        return py::reinterpret_borrow<py::object>(series);
      return series.attr("to_numpy")(py::arg("dtype") = "float64");
    }
    if (kind == "i" || kind == "u") {
      if (keep_int) return py::reinterpret_borrow<py::object>(series);
      return series.attr("to_numpy")(py::arg("dtype") = "float64");
    }
    if (kind == "b") return series.attr("to_numpy")(py::arg("dtype") = "float64");
    if (kind == "O") {
      const auto inferred = pd_attr("api")
                                .attr("types")
                                .attr("infer_dtype")(series, py::arg("skipna") = true)
                                .cast<std::string>();
      if (inferred == "integer" || inferred == "floating" || inferred == "mixed-integer-float" ||
          inferred == "boolean" || inferred == "decimal" || inferred == "empty") {
        // Every present value is a number: missing ones (None, NaN, pd.NA) become NaN.
        py::object mask = pd_attr("isna")(series).attr("to_numpy")();
        py::object out = series.attr("to_numpy")(py::arg("dtype") = "object").attr("copy")();
        out.attr("__setitem__")(mask, nan());
        return out.attr("astype")("float64");
      }
    }
    return py::none();
  }
  // Extension dtypes: masked numbers, categoricals, Arrow.
  if (dtype_is(dtype, "CategoricalDtype")) {
    py::object cats = dtype.attr("categories");
    py::object cat_values = numbers_of(pd_attr("Series")(cats), false);
    if (cat_values.is_none()) return py::none();
    py::object floats = is_series(cat_values) ? to_float(cat_values) : cat_values;
    py::object codes = series.attr("cat").attr("codes").attr("to_numpy")();
    py::object padded = np.attr("append")(floats, nan());
    return padded.attr("take")(codes);  // code -1 takes the NaN at the end
  }
  py::object types = pd_attr("api").attr("types");
  const bool number = types.attr("is_numeric_dtype")(dtype).cast<bool>() ||
                      types.attr("is_bool_dtype")(dtype).cast<bool>();
  if (!number) return py::none();
  const auto kind = dtype.attr("kind").cast<std::string>();
  if (kind != "f" && kind != "i" && kind != "u" && kind != "b") return py::none();
  return to_float(series);
}

}  // namespace

py::object canonical_numeric(py::handle values, py::handle name, bool narrow) {
  py::object series = as_series(values);
  py::object nums = numbers_of(series, true, narrow);
  if (nums.is_none())
    raise_type_error("variable " + py::repr(name).cast<std::string>() + " is not numeric (dtype " +
                     dtype_text(series) + ")");
  if (nums.is(series)) return py::reinterpret_borrow<py::object>(values);
  return give_back(values, series, nums);
}

py::object canonical_feature(py::handle values, py::handle name) {
  py::object series = as_series(values);
  py::object nums = numbers_of(series, true);
  if (nums.is(series)) return py::reinterpret_borrow<py::object>(values);
  if (nums.is_none()) {
    // text and categories stay (a model may take them as categorical);
    // dates, time spans, periods and intervals are no feature values
    py::object dtype = series.attr("dtype");
    const auto kind = dtype.attr("kind").cast<std::string>();
    if (kind == "M" || kind == "m" || dtype_is(dtype, "PeriodDtype") ||
        dtype_is(dtype, "IntervalDtype") || dtype_is(dtype, "DatetimeTZDtype"))
      raise_type_error("variable " + py::repr(name).cast<std::string>() +
                       " is not numeric (dtype " + dtype_text(series) + ")");
    return py::reinterpret_borrow<py::object>(values);
  }
  return give_back(values, series, nums);
}

py::object canonical_variable(py::handle values) {
  py::object series = as_series(values);
  py::object nums = numbers_of(series, true);
  if (nums.is_none() || nums.is(series)) return py::reinterpret_borrow<py::object>(values);
  return give_back(values, series, nums);
}

namespace {

// Whether every value of a float64 array is 0, 1 or NaN; the classes seen.
bool zero_one(const py::array_t<double, py::array::c_style | py::array::forcecast>& a, bool* has0,
              bool* has1) {
  const double* p = a.data();
  const auto n = a.size();
  for (py::ssize_t i = 0; i < n; ++i) {
    const double v = p[i];
    if (v == 0.0) *has0 = true;
    else if (v == 1.0) *has1 = true;
    else if (!std::isnan(v)) return false;
  }
  return true;
}

bool zero_one_int(const py::array_t<std::int64_t>& a, bool* has0, bool* has1) {
  const std::int64_t* p = a.data();
  const auto n = a.size();
  for (py::ssize_t i = 0; i < n; ++i) {
    if (p[i] == 0) *has0 = true;
    else if (p[i] == 1) *has1 = true;
    else return false;
  }
  return true;
}

// Up to five of the distinct present values of `series`, as the message shows them.
std::string shown_values(py::handle series) {
  std::string text = first_values_text(series.attr("dropna")());
  return text.empty() ? "no values" : text;
}

[[noreturn]] void refuse_target(py::handle series, py::handle name) {
  raise_value_error("Target column " + py::repr(name).cast<std::string>() +
                    " must hold 0/1 numbers; found " + shown_values(series));
}

}  // namespace

py::object canonical_target(py::handle values, py::handle name, bool both) {
  py::object series = as_series(values);
  py::object dtype = series.attr("dtype");
  bool has0 = false, has1 = false;
  py::object out;
  const bool numpy_int = py::isinstance(dtype, numpy().attr("dtype")) &&
                         (dtype.attr("kind").cast<std::string>() == "i" ||
                          dtype.attr("kind").cast<std::string>() == "u");
  if (numpy_int) {
    py::array_t<std::int64_t> ints =
        series.attr("to_numpy")(py::arg("dtype") = "int64").cast<py::array_t<std::int64_t>>();
    if (!zero_one_int(ints, &has0, &has1)) refuse_target(series, name);
    out = py::reinterpret_borrow<py::object>(values);  // an int 0/1 target is canonical
  } else {
    py::object nums = numbers_of(series, false);
    if (nums.is_none()) {
      // Text that reads as numbers ("0", "1"), also inside a categorical.
      py::object kind = dtype.attr("kind");
      const bool text_like = dtype_is(dtype, "CategoricalDtype") ||
                             dtype_is(dtype, "StringDtype") || kind.cast<std::string>() == "O" ||
                             kind.cast<std::string>() == "U" || kind.cast<std::string>() == "S" ||
                             dtype_is(dtype, "ArrowDtype");
      if (!text_like) refuse_target(series, name);
      py::object obj = series.attr("astype")("object");
      py::object present = pd_attr("notna")(obj);
      py::object as_num = pd_attr("to_numeric")(obj, py::arg("errors") = "coerce");
      py::object bad = present.attr("__and__")(as_num.attr("isna")());
      if (bad.attr("any")().cast<bool>()) refuse_target(series, name);
      nums = to_float(as_num.attr("astype")("Float64"));
    }
    py::array_t<double, py::array::c_style | py::array::forcecast> arr = is_series(nums)
                                                                             ? to_float(nums)
                                                                             : nums;
    if (!zero_one(arr, &has0, &has1)) refuse_target(series, name);
    out = is_series(nums) ? py::reinterpret_borrow<py::object>(values)
                          : give_back(values, series, nums);
  }
  if (both && !(has0 && has1))
    raise_value_error("Target " + py::repr(name).cast<std::string>() +
                      " must hold both classes 0 and 1; found " + shown_values(series));
  return out;
}

py::object canonical_group(py::handle values) {
  py::object series = as_series(values);
  py::object dtype = series.attr("dtype");
  if (py::isinstance(dtype, numpy().attr("dtype"))) {
    const auto kind = dtype.attr("kind").cast<std::string>();
    if (kind != "O") return py::reinterpret_borrow<py::object>(values);  // NaN/NaT: one missing
    // Object: None, pd.NA, NaT and NaN become NaN, but only when more than
    // one of them (or a non-NaN one) is present.
    py::object mask = pd_attr("isna")(series);
    if (!mask.attr("any")().cast<bool>()) return py::reinterpret_borrow<py::object>(values);
    py::object out = series.attr("copy")();
    out.attr("__setitem__")(mask, nan());
    return is_series(values) ? out : out.attr("to_numpy")();
  }
  // Nullable, categorical, string and Arrow groups: their object copy, the
  // missing ones as NaN.
  py::object obj = series.attr("astype")("object");
  py::object mask = pd_attr("isna")(obj);
  // A NaN value inside a nullable float column is missing too.
  if (dtype_is(dtype, "Float64Dtype") || dtype_is(dtype, "Float32Dtype"))
    mask = pd_attr("isna")(to_float(series));
  if (mask.attr("any")().cast<bool>()) obj.attr("__setitem__")(mask, nan());
  return is_series(values) ? obj : obj.attr("to_numpy")();
}

py::object canonical_names(const char* arg, py::handle value, bool one_name_ok) {
  if (py::isinstance<py::str>(value) || py::isinstance<py::bytes>(value)) {
    if (one_name_ok) return py::reinterpret_borrow<py::object>(value);
    raise_arg_type(arg, "list", value);
  }
  if (py::isinstance<py::list>(value)) return py::reinterpret_borrow<py::object>(value);
  if (py::isinstance<py::tuple>(value)) return py::list(py::reinterpret_borrow<py::tuple>(value));
  if (is_series(value) || py::isinstance(value, pd_attr("Index")) ||
      py::isinstance<py::array>(value))
    return value.attr("tolist")();
  // An iterator or generator of names is read once here, so that the door and
  // the entry see the same names.
  if (py::hasattr(value, "__next__") && py::hasattr(value, "__iter__"))
    return builtins().attr("list")(value);
  return py::reinterpret_borrow<py::object>(value);
}

void require_count(const char* arg, py::handle value, bool bounded) {
  if (py::isinstance<py::bool_>(value) || !py::isinstance(value, numpy().attr("integer"))) {
    if (!PyLong_Check(value.ptr())) return;  // floats, lists of cut points: their own checks
  }
  // A bool is refused as the caller wrote it ("got False"), not as its int.
  if (py::isinstance<py::bool_>(value)) require_bin_count(arg, value);
  py::int_ n = py::reinterpret_steal<py::int_>(PyNumber_Index(value.ptr()));
  require_bin_count(arg, n);
  if (bounded && n.attr("__gt__")(py::int_(kMaxCount)).cast<bool>())
    raise_value_error(std::string(arg) + " must be a bin count of at most " +
                      std::to_string(kMaxCount) + ", got " + py::repr(n).cast<std::string>());
}

// ---- the door ---------------------------------------------------------------

namespace {

py::object canonical_of(RoleKind kind, py::handle values, py::handle name, bool both, bool narrow) {
  switch (kind) {
    case RoleKind::kNumeric:
      return canonical_numeric(values, name, narrow);
    case RoleKind::kTarget:
      return canonical_target(values, name, both);
    case RoleKind::kGroup:
      return canonical_group(values);
    case RoleKind::kVariable:
      return canonical_variable(values);
    case RoleKind::kMatrix:
      return canonical_feature(values, name);
    default:
      return py::reinterpret_borrow<py::object>(values);
  }
}

struct ColumnRule {
  py::object column;
  RoleKind kind;
  bool both = false;
  bool narrow = false;
  std::ptrdiff_t list = -1;  // the names argument that listed it (-1: none)
};

// The key under which a column's stored values are known: the identity of an
// extension array, the data address of a numpy column.
// Whether `value` is the label of a column of `frame` (a DataFrame).
bool labels_column(py::handle frame, py::handle value) {
  if (!frame || !py::isinstance<py::tuple>(value) || !py::isinstance(frame, pd_attr("DataFrame")))
    return false;
  if (PyObject_Hash(value.ptr()) == -1) {
    PyErr_Clear();
    return false;
  }
  return frame.attr("columns").attr("__contains__")(value).cast<bool>();
}

py::object column_key(py::handle frame, std::size_t j) {
  py::object arr = frame.attr("_get_column_array")(j);
  if (py::isinstance<py::array>(arr))
    return py::make_tuple(arr.attr("__array_interface__")["data"].attr("__getitem__")(0),
                          arr.attr("strides"));
  return py::int_(reinterpret_cast<std::uintptr_t>(arr.ptr()));
}

// Whether column j of `frame` is stored in the rule's canonical form already
// (float64 or numpy integer numbers; an integer 0/1 target), read from the
// stored array without making a Series: the common case costs a dtype check.
bool already_canonical(py::handle frame, std::size_t j, const ColumnRule& rule) {
  if (rule.kind != RoleKind::kNumeric && rule.kind != RoleKind::kVariable &&
      rule.kind != RoleKind::kMatrix && rule.kind != RoleKind::kTarget)
    return false;
  py::object arr = frame.attr("_get_column_array")(j);
  if (!py::isinstance<py::array>(arr)) return false;
  auto a = py::reinterpret_borrow<py::array>(arr);
  const char kind = a.dtype().kind();
  if (rule.kind == RoleKind::kTarget) {
    if ((kind != 'i' && kind != 'u') || rule.both) return false;
    py::array_t<std::int64_t> ints = a.attr("astype")("int64", py::arg("copy") = false);
    bool has0 = false, has1 = false;
    return zero_one_int(ints, &has0, &has1);
  }
  if (kind == 'f') return a.dtype().itemsize() == 8 || rule.narrow;
  return kind == 'i' || kind == 'u';
}

// Whether column j of `frame` is held as pandas' nullable numbers (Int*,
// UInt*, Float32/64, boolean: values and missing flags), read from the stored
// array.
bool masked_numbers(py::handle frame, std::size_t j) {
  return is_masked_numbers(frame.attr("_get_column_array")(j));
}

}  // namespace

namespace {

// `result` with the door's copy of a frame replaced by the caller's frame,
// also inside the tuples, lists and dicts an entry returns (up to `depth`
// levels: e.g. a tuple holding a dict of frames).
py::object swap_back(py::object result, py::handle copy, py::handle original, int depth) {
  if (result.is(copy)) return py::reinterpret_borrow<py::object>(original);
  if (depth == 0) return result;
  if (py::isinstance<py::tuple>(result) && Py_TYPE(result.ptr()) == &PyTuple_Type) {
    py::tuple t = py::reinterpret_borrow<py::tuple>(result);
    py::tuple out(py::len(t));
    bool changed = false;
    for (std::size_t i = 0; i < py::len(t); ++i) {
      py::object item = t[i];
      py::object back = swap_back(item, copy, original, depth - 1);
      changed = changed || !back.is(item);
      out[i] = back;
    }
    return changed ? py::object(out) : result;
  }
  if (py::isinstance<py::list>(result)) {
    py::list l = py::reinterpret_borrow<py::list>(result);
    for (std::size_t i = 0; i < py::len(l); ++i) {
      py::object item = l[i];
      py::object back = swap_back(item, copy, original, depth - 1);
      if (!back.is(item)) l[i] = back;
    }
    return result;
  }
  if (py::isinstance<py::dict>(result)) {
    py::dict d = py::reinterpret_borrow<py::dict>(result);
    for (auto item : py::list(d.attr("items")())) {
      py::tuple kv = py::reinterpret_borrow<py::tuple>(item);
      py::object value = kv[1];
      py::object back = swap_back(value, copy, original, depth - 1);
      if (!back.is(value)) d[kv[0]] = back;
    }
  }
  return result;
}

}  // namespace

Door::Door(std::string qualname, std::vector<std::string> names, std::vector<py::object> defaults,
           const Roles& roles)
    : qualname_(std::move(qualname)), names_(std::move(names)), defaults_(std::move(defaults)) {
  roles_.resize(names_.size());
  texts_.resize(names_.size());
  for (std::size_t k = 0; k < roles.specs().size(); ++k) {
    const auto& spec = roles.specs()[k];
    std::size_t i = 0;
    while (i < names_.size() && names_[i] != spec->param) ++i;
    if (i == names_.size())
      throw std::logic_error(qualname_ + ": role for unknown parameter '" + spec->param + "'");
    roles_[i] = spec;
    const std::string& t = roles.texts()[k];
    auto pos = t.find(':') + 1;
    while (pos < t.size() && t[pos] == ' ') ++pos;
    texts_[i] = t.substr(pos);
  }
  for (const auto& spec : roles_) {
    if (!spec || spec->frame.empty()) continue;
    for (const std::string& frame : split_frames(spec->frame)) {
      std::size_t i = 0;
      while (i < names_.size() && names_[i] != frame) ++i;
      if (i == names_.size())
        throw std::logic_error(qualname_ + ": role names unknown frame '" + frame + "'");
    }
  }
  // A door that applies roles reads pandas and numpy on every call. They are
  // imported here, while the module loads, and never by a call: an import is
  // Python code that holds the import locks, so a thread whose first call
  // imports pandas cannot be stopped at the exit gate until the import ends,
  // which can take longer than the gate waits (seconds on a slow or busy
  // machine); the interpreter would then end that thread inside our frames.
  if (active()) {
    pandas();
    numpy();
  }
}

py::dict Door::role_table() const {
  py::dict out;
  for (std::size_t i = 0; i < names_.size(); ++i) {
    if (names_[i] == "self" || names_[i] == "cls") continue;
    out[py::str(names_[i])] = roles_[i] ? py::object(py::str(texts_[i])) : py::object(py::none());
  }
  return out;
}

std::unique_ptr<Door::Applied> Door::apply(std::vector<py::object>& values) const {
  auto applied = std::make_unique<Applied>();
  std::vector<std::vector<ColumnRule>> columns(names_.size());
  auto frame_indexes = [&](const std::string& text) {
    std::vector<std::size_t> out;
    for (const std::string& name : split_frames(text)) {
      std::size_t i = 0;
      while (names_[i] != name) ++i;
      out.push_back(i);
    }
    return out;
  };
  auto labels_any = [&](const std::string& text, py::handle v) {
    for (const std::size_t f : frame_indexes(text))
      if (labels_column(values[f], v)) return true;
    return false;
  };

  // The columns a list of names names, in each frame it refers to.
  auto add_named = [&](std::size_t i, const RoleSpec& spec, py::handle v) {
    if (spec.frame.empty() || spec.data == RoleKind::kOther) return;
    for (const std::size_t f : frame_indexes(spec.frame)) {
      if (py::isinstance<py::str>(v)) {
        columns[f].push_back({py::reinterpret_borrow<py::object>(v), spec.data});
      } else if (py::isinstance<py::list>(v)) {
        for (py::handle c : v)
          columns[f].push_back({py::reinterpret_borrow<py::object>(c), spec.data, false, false,
                                static_cast<std::ptrdiff_t>(i)});
      }
    }
  };

  py::handle frame_type = pd_attr("DataFrame");
  for (std::size_t i = 0; i < names_.size(); ++i) {
    const auto& spec = roles_[i];
    if (!spec) continue;
    py::object& v = values[i];
    if (v && v.is_none() && !spec->fallback.empty() && !values.empty() && values[0]) {
      // None stands for the names the object holds: their columns are read
      // under the same rule as a list given here (the entry still gets None).
      // A text or other value there is left for the entry's own check.
      py::object held = py::getattr(values[0], spec->fallback.c_str(), py::none());
      if (!held.is_none() && !py::isinstance<py::str>(held) && !py::isinstance<py::bytes>(held) &&
          py::hasattr(held, "__iter__") && !py::hasattr(held, "__next__"))
        add_named(i, *spec, canonical_names(names_[i].c_str(), held));
      continue;
    }
    if (!v || v.is_none()) continue;
    const char* arg = names_[i].c_str();
    switch (spec->kind) {
      case RoleKind::kFrame:
        // Anything but a frame goes to the entry, whose own check gives the
        // message its contract fixes.
        if (!py::isinstance(v, frame_type)) break;
        for (const auto& [kind, attr] : spec->self_columns) {
          py::object named = py::getattr(values[0], attr.c_str(), py::none());
          if (named.is_none()) continue;
          if (py::isinstance<py::str>(named) || !py::hasattr(named, "__iter__")) {
            columns[i].push_back({named, kind, false});
          } else {
            for (py::handle c : named)
              columns[i].push_back({py::reinterpret_borrow<py::object>(c), kind, false});
          }
        }
        break;
      case RoleKind::kNames: {
        if (!spec->exact) v = canonical_names(arg, v, spec->one_name_ok);
        add_named(i, *spec, v);
        break;
      }
      case RoleKind::kValue:
        if (spec->members.size() == 1 && spec->members[0].kind == ValueKind::kCount)
          require_count(arg, v, spec->members[0].bounded);
        break;
      case RoleKind::kName:
      case RoleKind::kAny:
      case RoleKind::kMatrix:
        // a frame of features: every column is one (an array passes as it is)
        if (py::isinstance(v, frame_type)) {
          for (py::handle c : v.attr("columns"))
            columns[i].push_back({py::reinterpret_borrow<py::object>(c), spec->data});
        } else if (is_series(v)) {
          v = spec->data == RoleKind::kNumeric ? canonical_numeric(v, py::str(arg))
                                               : canonical_feature(v, py::str(arg));
        }
        break;
      case RoleKind::kOther:
        break;
      default:
        // A tuple that labels a column of the frame (a two-level column) is
        // that column's name, not values.
        if (!spec->frame.empty() && (!is_values(v) || labels_any(spec->frame, v))) {
          for (const std::size_t f : frame_indexes(spec->frame))
            columns[f].push_back({v, spec->kind, spec->both, spec->narrow});
        } else if (is_flat_values(v) && (spec->frame.empty() || !(py::isinstance<py::list>(v) ||
                                                                  py::isinstance<py::tuple>(v)))) {
          // (beside a frame, a list is no column of values: the entry names its type)
          v = canonical_of(spec->kind, v, py::str(arg), spec->both, spec->narrow);
        }
        break;
    }
  }
  for (std::size_t f = 0; f < names_.size(); ++f) {
    if (columns[f].empty()) continue;
    py::object frame = values[f];
    if (!frame || !py::isinstance(frame, frame_type)) continue;
    py::object labels = frame.attr("columns");
    std::vector<std::pair<py::ssize_t, py::object>> replaced;
    // A list of names is read in its order up to its first name the frame
    // lacks: the entry meets that name first and raises its own KeyError, so
    // a later column's refusal must not come before it.
    std::vector<std::ptrdiff_t> cut_lists;
    for (const ColumnRule& rule : columns[f]) {
      if (rule.list >= 0 &&
          std::find(cut_lists.begin(), cut_lists.end(), rule.list) != cut_lists.end())
        continue;
      if (PyObject_Hash(rule.column.ptr()) == -1) {
        PyErr_Clear();
        continue;
      }
      if (!labels.attr("__contains__")(rule.column).cast<bool>()) {
        if (rule.list >= 0) cut_lists.push_back(rule.list);
        continue;
      }
      py::object loc = labels.attr("get_loc")(rule.column);
      if (!py::isinstance<py::int_>(loc)) continue;  // a repeated label: the entry reports it
      const auto j = loc.cast<py::ssize_t>();
      bool seen = false;
      for (auto& r : replaced) seen = seen || r.first == j;
      if (seen) continue;
      if (already_canonical(frame, static_cast<std::size_t>(j), rule)) continue;
      // "nullable": the entry reads such a variable column from its own
      // buffers when it fits it (a variable is never refused, so there is
      // nothing to check), and converts it as this door does otherwise.
      if (rule.kind == RoleKind::kVariable && roles_[f] && roles_[f]->nullable &&
          masked_numbers(frame, static_cast<std::size_t>(j)))
        continue;
      py::object col = frame.attr("iloc").attr("__getitem__")(
          py::make_tuple(py::slice(py::none(), py::none(), py::none()), j));
      py::object canon = canonical_of(rule.kind, col, rule.column, rule.both, rule.narrow);
      if (!canon.is(col)) replaced.emplace_back(j, canon);
    }
    // "keep": the columns are checked (a refused one has raised) but the
    // entry stores the caller's frame itself and reads them canonically later
    if (replaced.empty() || (roles_[f] && roles_[f]->keep)) continue;
    Applied::Swap swap{f,
                       frame,
                       frame.attr("copy")(py::arg("deep") = false),
                       roles_[f] && roles_[f]->inout,
                       py::list(),
                       py::list(),
                       py::list()};
    for (auto& [j, canon] : replaced) {
      swap.copy.attr("isetitem")(j, canon);
      swap.replaced.append(py::make_tuple(swap.copy.attr("columns")[py::int_(j)], j,
                                          column_key(swap.copy, static_cast<std::size_t>(j))));
    }
    if (swap.inout) {
      swap.labels = swap.copy.attr("columns").attr("tolist")();
      const std::size_t n = py::len(swap.labels);
      // Each key is kept with its array: while the call runs, a replaced
      // column's memory cannot be reused by a new column at the same address.
      for (std::size_t j = 0; j < n; ++j)
        swap.keys.append(
            py::make_tuple(column_key(swap.copy, j), swap.copy.attr("_get_column_array")(j)));
    }
    values[f] = swap.copy;
    applied->swaps.push_back(std::move(swap));
  }
  return applied;
}

namespace {

// A frame the entry returns that passes on a column the door replaced (the
// same stored values, all rows) holds the caller's column instead: what the
// entry hands back keeps the caller's data as it was given.
void restore_columns(py::handle result, const Door::Applied::Swap& swap) {
  if (!py::isinstance(result, pd_attr("DataFrame")) || result.is(swap.copy)) return;
  if (py::len(result) != py::len(swap.original)) return;
  py::object labels = result.attr("columns");
  for (py::handle item : swap.replaced) {
    py::tuple t = py::reinterpret_borrow<py::tuple>(item);
    if (!labels.attr("__contains__")(t[0]).cast<bool>()) continue;
    py::object loc = labels.attr("get_loc")(t[0]);
    if (!py::isinstance<py::int_>(loc)) continue;
    const auto k = loc.cast<std::size_t>();
    if (!column_key(result, k).equal(t[2])) continue;
    result.attr("isetitem")(k, swap.original.attr("_get_column_array")(t[1]));
  }
}

}  // namespace

py::object Door::finish(std::unique_ptr<Applied> applied, py::object result) const {
  for (auto& swap : applied->swaps) {
    if (!swap.replaced.empty()) {
      restore_columns(result, swap);
      if (py::isinstance<py::tuple>(result) || py::isinstance<py::list>(result))
        for (py::handle item : result) restore_columns(item, swap);
    }
    if (swap.inout) {
      // Columns the entry added to the copy, or whose values it replaced,
      // go to the caller's frame, in the copy's order.
      py::list now = swap.copy.attr("columns").attr("tolist")();
      const std::size_t n = py::len(now);
      py::list written;
      for (std::size_t j = 0; j < n; ++j) {
        py::object label = now[j];
        bool unchanged = false;
        if (j < py::len(swap.labels) && py::object(swap.labels[j]).equal(label))
          unchanged = py::object(swap.keys[j][py::int_(0)]).equal(column_key(swap.copy, j));
        if (!unchanged) written.append(py::make_tuple(j, label));
      }
      for (py::handle item : written) {
        py::tuple t = py::reinterpret_borrow<py::tuple>(item);
        py::object col = swap.copy.attr("iloc").attr("__getitem__")(
            py::make_tuple(py::slice(py::none(), py::none(), py::none()), t[0]));
        swap.original.attr("__setitem__")(t[1], col);
      }
    }
    result = swap_back(result, swap.copy, swap.original, 2);
  }
  return result;
}

py::object Door::call(py::handle inner, const py::args& args, const py::kwargs& kwargs) const {
  // Bind by name; a call the signature cannot take goes to the inner function
  // unchanged, which raises its own error.
  const std::size_t n = names_.size();
  if (args.size() > n) return inner(*args, **kwargs);
  std::vector<py::object> values(n);
  std::vector<bool> given_kw(n, false);
  for (std::size_t i = 0; i < args.size(); ++i)
    values[i] = py::reinterpret_borrow<py::object>(args[i]);
  py::dict passed;  // keywords of no named parameter: the entry's **kwargs
  for (auto item : kwargs) {
    const std::string key = py::str(item.first);
    std::size_t i = 0;
    while (i < n && names_[i] != key) ++i;
    if (i == n) {
      passed[item.first] = item.second;
      continue;
    }
    if (values[i]) return inner(*args, **kwargs);
    values[i] = py::reinterpret_borrow<py::object>(item.second);
    given_kw[i] = true;
  }
  std::vector<bool> given(n);
  for (std::size_t i = 0; i < n; ++i) {
    given[i] = bool(values[i]);
    if (!values[i]) {
      if (!defaults_[i]) return inner(*args, **kwargs);  // missing: the inner error
      values[i] = defaults_[i];
    }
  }
  std::vector<py::object> before = values;
  auto applied = apply(values);
  py::list pos;
  py::dict kw = passed;
  for (std::size_t i = 0; i < n; ++i) {
    if (i < args.size()) pos.append(values[i]);
    else if (given_kw[i] || !values[i].is(before[i])) kw[py::str(names_[i])] = values[i];
  }
  py::object result = inner(*py::tuple(pos), **kw);
  return finish(std::move(applied), std::move(result));
}

void record_roles(py::dict registry, const std::string& qualname, const Door& door) {
  registry[py::str(qualname)] = door.role_table();
}

py::dict module_roles(py::module_& m) {
  if (!py::hasattr(m, "__orvane_roles__")) m.attr("__orvane_roles__") = py::dict();
  return m.attr("__orvane_roles__");
}

}  // namespace orvane::bridge
