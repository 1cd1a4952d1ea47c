// The value-only kinds' rules: number, count, flag, option, text, path, seed,
// callable, model, object, mapping, values and typed (roles.hpp), alone or
// joined by "or". Each kind refuses in one form: the TypeError of
// raise_arg_type naming what it expects, or one ValueError text for a value
// of its type outside its range or set.
#include "bridge/door/args.hpp"
#include "bridge/runtime/errors.hpp"
#include "bridge/runtime/libs.hpp"
#include "bridge/door/role_spec.hpp"
#include "bridge/door/roles.hpp"

#include <pybind11/numpy.h>

#include <string>
#include <vector>

namespace orvane::bridge {

namespace {

enum class Fit { kTakes, kRefuses, kOtherType };

// What a value is, as option literals are matched: a bool is never taken for
// 1 or 0, nor a number for a bool.
enum class Category { kStr, kNumber, kBool, kNone, kOther };

bool is_bool_value(py::handle v) {
  return PyBool_Check(v.ptr()) || py::isinstance(v, numpy().attr("bool_"));
}

// A real number: int, float, bool, numpy numbers and other numbers.Real.
bool is_real(py::handle v) {
  PyObject* p = v.ptr();
  if (PyFloat_Check(p) || PyLong_Check(p)) return true;
  if (PyUnicode_Check(p) || PyList_Check(p) || PyTuple_Check(p) || PyDict_Check(p)) return false;
  return is_bool_value(v) || py::isinstance(v, lazy_import("numbers").attr("Real"));
}

// An int (bool included, as Python's int takes it) or a numpy integer.
bool is_int(py::handle v) {
  return PyLong_Check(v.ptr()) || py::isinstance(v, numpy().attr("integer"));
}

Category category(py::handle v) {
  if (v.is_none()) return Category::kNone;
  if (is_bool_value(v)) return Category::kBool;
  if (PyUnicode_Check(v.ptr())) return Category::kStr;
  if (is_real(v)) return Category::kNumber;
  return Category::kOther;
}

Category literal_category(const Literal& lit) {
  switch (lit.type) {
    case Literal::Type::kStr:
      return Category::kStr;
    case Literal::Type::kInt:
    case Literal::Type::kFloat:
      return Category::kNumber;
    case Literal::Type::kBool:
      return Category::kBool;
    case Literal::Type::kNone:
      break;
  }
  return Category::kNone;
}

// repr(v), cut at 200 characters as the TypeError texts cut names.
// The repr of `v` for a message, cut at 200 characters (not bytes: a cut
// inside a UTF-8 sequence would make text Python cannot decode).
std::string shown(py::handle v) {
  py::str text = py::repr(v);
  if (py::len(text) <= 200) return text.cast<std::string>();
  return py::str(text[py::slice(0, 200, 1)]).cast<std::string>() + "...";
}

bool compares(py::handle a, py::handle b, int op) {
  const int r = PyObject_RichCompareBool(a.ptr(), b.ptr(), op);
  if (r < 0) {
    clear_failure();
    return false;
  }
  return r == 1;
}

bool in_range(const Interval& r, py::handle v) {
  if (!r.set) return true;
  return compares(v, py::float_(r.lo), r.lo_closed ? Py_GE : Py_GT) &&
         compares(v, py::float_(r.hi), r.hi_closed ? Py_LE : Py_LT);
}

bool option_matches(const ValueRule& r, py::handle v) {
  const Category c = category(v);
  for (const Literal& lit : r.options)
    if (literal_category(lit) == c && compares(v, literal_object(lit), Py_EQ)) return true;
  return false;
}

bool option_has_type(const ValueRule& r, py::handle v) {
  const Category c = category(v);
  for (const Literal& lit : r.options)
    if (literal_category(lit) == c) return true;
  return false;
}

// A flat sequence of values (not text, a mapping, a set or a frame).
bool is_value_sequence(py::handle v) {
  PyObject* p = v.ptr();
  if (PyList_Check(p) || PyTuple_Check(p) || PyRange_Check(p)) return true;
  if (py::isinstance<py::array>(v)) return py::reinterpret_borrow<py::array>(v).ndim() == 1;
  return is_series(v) || py::isinstance(v, pd_attr("Index")) || is_extension_array(v);
}

bool item_fits(const ValueRule& r, py::handle item) {
  if (r.items == ValueRule::Items::kTexts) return PyUnicode_Check(item.ptr());
  return is_real(item) && in_range(r.range, item);
}

// The first item of the sequence `v` the rule refuses, or a null object.
py::object refused_item(const ValueRule& r, py::handle v) {
  if (r.items == ValueRule::Items::kAny) return py::object();
  const bool stored = !PyList_Check(v.ptr()) && !PyTuple_Check(v.ptr()) && !PyRange_Check(v.ptr());
  if (stored) {
    // numbers held by numpy: the range checked on the whole array at once
    py::array arr = numpy().attr("asarray")(v);
    const char kind = arr.dtype().kind();
    if (r.items == ValueRule::Items::kTexts && kind == 'U') return py::object();
    if (r.items == ValueRule::Items::kNumbers &&
        (kind == 'b' || kind == 'i' || kind == 'u' || kind == 'f')) {
      if (!r.range.set) return py::object();
      py::object lo = py::float_(r.range.lo), hi = py::float_(r.range.hi);
      py::object above = arr.attr(r.range.lo_closed ? "__ge__" : "__gt__")(lo);
      py::object below = arr.attr(r.range.hi_closed ? "__le__" : "__lt__")(hi);
      py::object outside = above.attr("__and__")(below).attr("__invert__")();
      py::array_t<py::ssize_t> where = numpy().attr("flatnonzero")(outside);
      if (where.size() == 0) return py::object();
      return arr.attr("__getitem__")(where.at(0)).attr("item")();
    }
    for (py::handle item : arr.attr("tolist")())
      if (!item_fits(r, item)) return py::reinterpret_borrow<py::object>(item);
    return py::object();
  }
  for (py::handle item : v)
    if (!item_fits(r, item)) return py::reinterpret_borrow<py::object>(item);
  return py::object();
}

bool has_any_attr(py::handle v, const std::vector<std::string>& attrs) {
  for (const std::string& a : attrs)
    if (has_attr(v, a.c_str())) return true;
  return false;
}

constexpr long long kMaxSeed = 4294967295LL;

// A float parameter takes any object that converts to a float (a Decimal),
// as a C double parameter does; text never counts, though float() reads it.
py::object as_float(py::handle v) {
  PyNumberMethods* nb = Py_TYPE(v.ptr())->tp_as_number;
  if (!nb || !nb->nb_float || PyUnicode_Check(v.ptr()) || PyBytes_Check(v.ptr()))
    return py::object();
  PyObject* f = PyNumber_Float(v.ptr());
  if (!f) {
    clear_failure();
    return py::object();
  }
  return py::reinterpret_steal<py::object>(f);
}

Fit fit(const ValueRule& r, py::handle v, bool alone, py::object* item) {
  auto takes = [](bool ok) { return ok ? Fit::kTakes : Fit::kOtherType; };
  switch (r.kind) {
    case ValueKind::kNumber:
      if (!is_real(v)) {
        if (r.word != "float") return Fit::kOtherType;
        py::object f = as_float(v);
        if (!f) return Fit::kOtherType;
        *item = f;  // the entry gets the float
        return in_range(r.range, f) ? Fit::kTakes : Fit::kRefuses;
      }
      return in_range(r.range, v) ? Fit::kTakes : Fit::kRefuses;
    case ValueKind::kCount: {
      // alone, a float or a list of cut points goes on to the entry's own check
      if (v.is_none()) return Fit::kOtherType;
      if (!is_int(v)) return alone ? Fit::kTakes : Fit::kOtherType;
      py::int_ n = py::reinterpret_steal<py::int_>(PyNumber_Index(v.ptr()));
      if (compares(n, py::int_(1), Py_LT)) return Fit::kRefuses;
      if (r.bounded && compares(n, py::int_(kMaxCount), Py_GT)) return Fit::kRefuses;
      return Fit::kTakes;
    }
    case ValueKind::kFlag: {
      const int truth = PyObject_IsTrue(v.ptr());
      if (truth < 0) clear_failure();
      return takes(truth >= 0);
    }
    case ValueKind::kOption:
      if (!alone && !option_has_type(r, v)) return Fit::kOtherType;
      return option_matches(r, v) ? Fit::kTakes : Fit::kRefuses;
    case ValueKind::kText:
      return takes(PyUnicode_Check(v.ptr()));
    case ValueKind::kPath:
      return takes(
          PyUnicode_Check(v.ptr()) ||
          has_attr(py::handle(reinterpret_cast<PyObject*>(Py_TYPE(v.ptr()))), "__fspath__"));
    case ValueKind::kSeed: {
      py::handle random = numpy().attr("random");
      if (py::isinstance(v, random.attr("RandomState")) ||
          py::isinstance(v, random.attr("Generator")))
        return Fit::kTakes;
      if (!is_int(v) || is_bool_value(v)) return Fit::kOtherType;
      py::int_ n = py::reinterpret_steal<py::int_>(PyNumber_Index(v.ptr()));
      return compares(n, py::int_(0), Py_GE) && compares(n, py::int_(kMaxSeed), Py_LE)
                 ? Fit::kTakes
                 : Fit::kRefuses;
    }
    case ValueKind::kCallable:
      return takes(PyCallable_Check(v.ptr()));
    case ValueKind::kModel:
      // a frame's columns read as attributes: a column named "fit" makes no model
      if (py::isinstance(v, pd_attr("DataFrame")) || is_series(v)) return Fit::kOtherType;
      return takes(has_any_attr(v, {"fit", "predict", "predict_proba"}));
    case ValueKind::kObject:
      return takes(has_any_attr(v, r.attrs));
    case ValueKind::kMapping:
      return takes(PyDict_Check(v.ptr()) ||
                   py::isinstance(v, lazy_import("collections.abc").attr("Mapping")));
    case ValueKind::kValues: {
      if (!is_value_sequence(v)) return Fit::kOtherType;
      *item = refused_item(r, v);
      return *item ? Fit::kRefuses : Fit::kTakes;
    }
    case ValueKind::kTyped: {
      PyTypeObject* t = r.typed == "list"    ? &PyList_Type
                        : r.typed == "dict"  ? &PyDict_Type
                        : r.typed == "tuple" ? &PyTuple_Type
                                             : &PyUnicode_Type;
      return takes(Py_TYPE(v.ptr()) == t);
    }
  }
  return Fit::kOtherType;
}

// What a member expects, as the TypeError names it.
std::string expected(const ValueRule& r) {
  switch (r.kind) {
    case ValueKind::kNumber:
      return r.word;
    case ValueKind::kCount:
      return "int";
    case ValueKind::kFlag:
      return "truth value";
    case ValueKind::kOption: {
      std::vector<std::string> names;
      for (const Literal& lit : r.options) {
        const char* n = lit.type == Literal::Type::kStr     ? "str"
                        : lit.type == Literal::Type::kInt   ? "int"
                        : lit.type == Literal::Type::kFloat ? "float"
                        : lit.type == Literal::Type::kBool  ? "bool"
                                                            : "None";
        bool seen = false;
        for (const auto& s : names) seen = seen || s == n;
        if (!seen) names.emplace_back(n);
      }
      std::string out;
      for (const auto& s : names) out += (out.empty() ? "" : " or ") + s;
      return out;
    }
    case ValueKind::kText:
      return "str";
    case ValueKind::kPath:
      return "str or os.PathLike";
    case ValueKind::kSeed:
      return "int, RandomState or Generator";
    case ValueKind::kCallable:
      return "callable";
    case ValueKind::kModel:
      return "model";
    case ValueKind::kObject: {
      std::string out = "object with ";
      for (std::size_t i = 0; i < r.attrs.size(); ++i)
        out += (i == 0 ? "" : i + 1 == r.attrs.size() ? " or " : ", ") + r.attrs[i];
      return out;
    }
    case ValueKind::kMapping:
      return "dict";
    case ValueKind::kValues:
      return "list";
    case ValueKind::kTyped:
      return r.typed;
  }
  return "value";
}

// The ValueError of a member whose type the value has, outside its range or set.
[[noreturn]] void refuse(const ValueRule& r, const char* arg, py::handle v, py::handle item) {
  const std::string a(arg);
  switch (r.kind) {
    case ValueKind::kCount:
      require_count(arg, v, r.bounded);
      break;
    case ValueKind::kOption: {
      std::string set;
      for (const Literal& lit : r.options)
        set += (set.empty() ? "" : ", ") + shown(literal_object(lit));
      raise_value_error(a + " must be one of " + set + ", got " + shown(v));
    }
    case ValueKind::kSeed:
      raise_value_error(a + " must be in [0, " + std::to_string(kMaxSeed) + "], got " + shown(v));
    case ValueKind::kValues:
      if (r.items == ValueRule::Items::kTexts)
        raise_value_error(a + " must hold str, got " + shown(item));
      raise_value_error(a + " must hold numbers" + (r.range.set ? " in " + r.range.text : "") +
                        ", got " + shown(item));
    default:
      break;
  }
  raise_value_error(a + " must be in " + r.range.text + ", got " + shown(v));
}

}  // namespace

py::object check_value(const RoleSpec& spec, const char* arg, py::handle given) {
  // A name is its text: a str subclass (alone, or an item of a list or a
  // tuple, a key of a dict) is read, refused and handed on as the plain str;
  // a declared type is checked on the caller's own value first.
  bool declared = false;
  for (const ValueRule& m : spec.members) declared = declared || m.kind == ValueKind::kTyped;
  const py::object v = declared ? py::reinterpret_borrow<py::object>(given) : plain_names(given);
  const bool alone = spec.members.size() == 1;
  const ValueRule* refusing = nullptr;
  py::object refused;
  for (const ValueRule& m : spec.members) {
    py::object item;
    const Fit f = fit(m, v, alone, &item);
    if (f == Fit::kTakes) {
      if (m.kind == ValueKind::kNumber && item) return item;
      return declared ? plain_names(v) : v;
    }
    if (f == Fit::kRefuses && !refusing) {
      refusing = &m;
      refused = item;
    }
  }
  if (refusing) refuse(*refusing, arg, v, refused);
  std::vector<std::string> names;
  for (const ValueRule& m : spec.members) {
    std::string e = expected(m);
    bool seen = false;
    for (const auto& s : names) seen = seen || s == e;
    if (!seen) names.push_back(std::move(e));
  }
  std::string what;
  for (const auto& s : names) what += (what.empty() ? "" : " or ") + s;
  raise_arg_type(arg, what.c_str(), given);  // the type the caller gave
}

bool value_takes_none(const RoleSpec& spec, bool default_none) {
  if (default_none) return true;
  for (const ValueRule& m : spec.members) {
    // a flag reads None as false, as `if flag:` does; a seed of None asks
    // for fresh randomness, as scikit-learn and numpy read it
    if (m.kind == ValueKind::kFlag || m.kind == ValueKind::kSeed) return true;
    if (m.kind == ValueKind::kOption)
      for (const Literal& lit : m.options)
        if (lit.type == Literal::Type::kNone) return true;
  }
  return false;
}

std::string message_repr(py::handle v) { return shown(v); }

}  // namespace orvane::bridge
