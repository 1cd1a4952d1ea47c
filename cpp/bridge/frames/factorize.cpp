// pandas.factorize without pandas for the columns that need no pandas rules:
// numbers (first-seen order, NaN missing, -0.0 and 0.0 one value) and object
// columns of plain values (Python's hash and ==, as pandas' object table
// groups them: 1, 1.0 and True are one value, "1" another).
#include "bridge/frames/factorize.hpp"

#include "bridge/runtime/gil.hpp"

#include "bridge/frames/frame.hpp"
#include "bridge/runtime/libs.hpp"
#include "bridge/frames/missing.hpp"

#include <pybind11/numpy.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <numeric>
#include <type_traits>
#include <unordered_map>

namespace orvane::bridge {

namespace {

enum class Route { pandas, numbers, objects };

// The column to code: the numpy array behind a Series or an ndarray.
struct Source {
  py::object array;     // one-dimensional, C-contiguous (null: pandas route)
  bool series = false;  // uniques become an Index, as pandas gives them
};

Source numpy_source(py::handle values) {
  py::handle np = numpy();
  Source src;
  py::object arr;
  if (py::isinstance(values, pandas().attr("Series"))) {
    if (!py::isinstance(values.attr("dtype"), np.attr("dtype"))) return src;
    arr = values.attr("to_numpy")();
    src.series = true;
  } else if (py::isinstance<py::array>(values)) {
    arr = py::reinterpret_borrow<py::object>(values);
  } else {
    return src;
  }
  auto a = py::reinterpret_borrow<py::array>(arr);
  if (a.ndim() != 1 || !a.dtype().attr("isnative").cast<bool>()) return src;
  src.array = np.attr("ascontiguousarray")(arr);
  return src;
}

// Numeric kinds pandas keeps as they are (float16 uniques come back as
// float32 from a Series, uint64 values may not fit the int64 range used here).
bool native_number(const py::array& a, const FactorizeOptions& opt) {
  const char kind = a.dtype().kind();
  const auto size = a.itemsize();
  if (kind == 'i') return true;
  if (kind == 'u') return size <= 4;
  // Sorted uniques with NaN among them follow pandas' own placement of NaN.
  if (kind == 'f') return (size == 4 || size == 8) && !(opt.sort && !opt.na_sentinel);
  return false;
}

bool is_missing_object(PyObject* v, PyObject* na) {
  return v == Py_None || v == na || (PyFloat_CheckExact(v) && std::isnan(PyFloat_AS_DOUBLE(v)));
}

// An exact str, int, bool or float: a value pandas' object table groups by
// Python's hash and ==, as the native pass does.
bool is_plain_object(PyObject* v) {
  PyTypeObject* t = Py_TYPE(v);
  return t == &PyUnicode_Type || t == &PyLong_Type || t == &PyBool_Type || t == &PyFloat_Type;
}

Route route_of(const Source& src, const FactorizeOptions& opt) {
  if (!src.array) return Route::pandas;
  auto a = py::reinterpret_borrow<py::array>(src.array);
  if (native_number(a, opt)) return Route::numbers;
  // pandas sorts mixed objects by its own rules
  if (a.dtype().kind() == 'O' && !opt.sort) return Route::objects;
  return Route::pandas;
}

// Codes by first occurrence: a value table over a narrow range, a hash map
// otherwise.
template <class T>
void code_integers(const T* v, std::size_t n, std::vector<std::int32_t>& codes,
                   std::vector<T>& uniques) {
  codes.resize(n);
  std::int64_t lo = 0, hi = 0;
  if (n) {
    const auto [mn, mx] = std::minmax_element(v, v + n);
    lo = static_cast<std::int64_t>(*mn);
    hi = static_cast<std::int64_t>(*mx);
  }
  // The span in unsigned arithmetic: hi - lo may not fit an int64.
  const std::uint64_t span = static_cast<std::uint64_t>(hi) - static_cast<std::uint64_t>(lo);
  const bool narrow = n && span < (1u << 22);
  std::vector<std::int32_t> table(narrow ? static_cast<std::size_t>(span) + 1 : 0, -1);
  std::unordered_map<std::int64_t, std::int32_t> map;
  for (std::size_t i = 0; i < n; ++i) {
    const auto x = static_cast<std::int64_t>(v[i]);
    std::int32_t* slot;
    if (narrow) {
      slot = &table[static_cast<std::size_t>(static_cast<std::uint64_t>(x) -
                                             static_cast<std::uint64_t>(lo))];
    } else {
      slot = &map.try_emplace(x, -1).first->second;
    }
    if (*slot < 0) {
      *slot = static_cast<std::int32_t>(uniques.size());
      uniques.push_back(v[i]);
    }
    codes[i] = *slot;
  }
}

// Codes by first occurrence, keyed by the bits of the value (0.0 for -0.0);
// NaN is missing: -1, or one code of its own at its first row.
template <class T>
void code_floats(const T* v, std::size_t n, bool na_sentinel, std::vector<std::int32_t>& codes,
                 std::vector<T>& uniques) {
  codes.resize(n);
  std::unordered_map<std::uint64_t, std::int32_t> map;
  std::int32_t nan_code = -1;
  for (std::size_t i = 0; i < n; ++i) {
    double x = static_cast<double>(v[i]);
    if (std::isnan(x)) {
      if (nan_code < 0 && !na_sentinel) {
        nan_code = static_cast<std::int32_t>(uniques.size());
        uniques.push_back(std::numeric_limits<T>::quiet_NaN());
      }
      codes[i] = nan_code;
      continue;
    }
    if (x == 0.0) x = 0.0;
    std::uint64_t bits;
    std::memcpy(&bits, &x, sizeof bits);
    auto [it, fresh] = map.try_emplace(bits, static_cast<std::int32_t>(uniques.size()));
    if (fresh) uniques.push_back(v[i]);
    codes[i] = it->second;
  }
}

// Ascending uniques (none of them NaN), codes renumbered to match.
template <class T>
void sort_uniques(std::vector<T>& uniques, std::vector<std::int32_t>& codes) {
  std::vector<std::int32_t> order(uniques.size());
  std::iota(order.begin(), order.end(), 0);
  std::sort(order.begin(), order.end(),
            [&](std::int32_t a, std::int32_t b) { return uniques[a] < uniques[b]; });
  std::vector<std::int32_t> rank(order.size());
  std::vector<T> sorted(order.size());
  for (std::size_t r = 0; r < order.size(); ++r) {
    rank[static_cast<std::size_t>(order[r])] = static_cast<std::int32_t>(r);
    sorted[r] = uniques[static_cast<std::size_t>(order[r])];
  }
  for (std::int32_t& c : codes)
    if (c >= 0) c = rank[static_cast<std::size_t>(c)];
  uniques.swap(sorted);
}

template <class T>
py::object code_numbers_as(const py::array& a, const FactorizeOptions& opt, Factorized& out) {
  const T* v = static_cast<const T*>(a.data());
  const std::size_t n = static_cast<std::size_t>(a.shape(0));
  std::vector<T> uniques;
  {
    orvane::bridge::ReleaseGil nogil;  // `a` keeps the values alive
    if constexpr (std::is_floating_point_v<T>) {
      code_floats(v, n, opt.na_sentinel, out.codes, uniques);
    } else {
      code_integers(v, n, out.codes, uniques);
    }
    if (opt.sort) sort_uniques(uniques, out.codes);
  }
  return to_numpy(std::move(uniques));
}

py::object code_numbers(const py::array& a, const FactorizeOptions& opt, Factorized& out) {
  const char kind = a.dtype().kind();
  const auto size = a.itemsize();
  if (kind == 'f') {
    return size == 8 ? code_numbers_as<double>(a, opt, out) : code_numbers_as<float>(a, opt, out);
  }
  if (kind == 'u') {
    if (size == 4) return code_numbers_as<std::uint32_t>(a, opt, out);
    if (size == 2) return code_numbers_as<std::uint16_t>(a, opt, out);
    return code_numbers_as<std::uint8_t>(a, opt, out);
  }
  if (size == 8) return code_numbers_as<std::int64_t>(a, opt, out);
  if (size == 4) return code_numbers_as<std::int32_t>(a, opt, out);
  if (size == 2) return code_numbers_as<std::int16_t>(a, opt, out);
  return code_numbers_as<std::int8_t>(a, opt, out);
}

// Plain objects by Python's hash and == (open addressing, slots hold code
// + 1), the first object of each value kept. Recently seen objects are
// looked up by address first: parsers and fancy indexing repeat one object
// per value, so most rows end there, and only an object not seen lately is
// checked to be plain (a separate pass over every row would cost as much as
// the coding). Null, with nothing coded, at the first object that is not:
// pandas codes that column.
py::object code_objects(const py::array& a, PyObject* na, bool na_sentinel, Factorized& out) {
  const auto* v = static_cast<PyObject* const*>(a.data());
  const std::size_t n = static_cast<std::size_t>(a.shape(0));
  std::vector<std::int32_t>& codes = out.codes;
  codes.resize(n);
  std::vector<PyObject*> found;  // first object of each value, by code (null: missing)
  std::vector<std::int32_t> slots(64, 0);
  std::size_t mask = slots.size() - 1;
  constexpr std::size_t kCache = 1024;
  std::vector<std::pair<PyObject*, std::int32_t>> cache(kCache, {nullptr, 0});
  std::int32_t missing_code = -1;
  for (std::size_t i = 0; i < n; ++i) {
    PyObject* x = v[i];
    auto& hit = cache[(reinterpret_cast<std::uintptr_t>(x) >> 4) % kCache];
    if (hit.first == x) {
      codes[i] = hit.second;
      continue;
    }
    std::int32_t code = -1;
    if (is_missing_object(x, na)) {
      if (missing_code < 0 && !na_sentinel) {
        missing_code = static_cast<std::int32_t>(found.size());
        found.push_back(nullptr);
      }
      code = missing_code;
    } else if (!is_plain_object(x)) {
      out.codes.clear();
      return py::object();
    } else {
      const Py_hash_t h = PyObject_Hash(x);
      if (h == -1) throw py::error_already_set();
      for (std::size_t j = static_cast<std::size_t>(h) & mask;; j = (j + 1) & mask) {
        const std::int32_t s = slots[j];
        if (s == 0) {
          code = static_cast<std::int32_t>(found.size());
          found.push_back(x);
          slots[j] = code + 1;
          break;
        }
        PyObject* u = found[static_cast<std::size_t>(s - 1)];
        const int eq = u == x ? 1 : PyObject_RichCompareBool(u, x, Py_EQ);
        if (eq < 0) throw py::error_already_set();
        if (eq == 1) {
          code = s - 1;
          break;
        }
      }
      if (found.size() * 2 > slots.size()) {  // grow, keeping the load below one half
        std::vector<std::int32_t> grown(slots.size() * 2, 0);
        const std::size_t gmask = grown.size() - 1;
        for (std::size_t c = 0; c < found.size(); ++c) {
          if (!found[c]) continue;
          const Py_hash_t hc = PyObject_Hash(found[c]);
          if (hc == -1) throw py::error_already_set();
          std::size_t k = static_cast<std::size_t>(hc) & gmask;
          while (grown[k] != 0) k = (k + 1) & gmask;
          grown[k] = static_cast<std::int32_t>(c) + 1;
        }
        slots.swap(grown);
        mask = gmask;
      }
    }
    hit = {x, code};
    codes[i] = code;
  }
  py::list uniques(found.size());
  for (std::size_t c = 0; c < found.size(); ++c) {
    // pandas codes every missing value of an object column as NaN
    uniques[c] = found[c] ? py::reinterpret_borrow<py::object>(found[c])
                          : py::object(py::float_(std::numeric_limits<double>::quiet_NaN()));
  }
  return numpy().attr("array")(uniques, py::arg("dtype") = "object");
}

Factorized factorize_with_pandas(py::handle values, const FactorizeOptions& opt) {
  py::tuple r = pandas().attr("factorize")(values, py::arg("sort") = opt.sort,
                                           py::arg("use_na_sentinel") = opt.na_sentinel);
  using Codes = py::array_t<std::int32_t, py::array::c_style | py::array::forcecast>;
  Codes codes = Codes::ensure(numpy().attr("asarray")(r[0], py::arg("dtype") = "int32"));
  if (!codes) throw py::error_already_set();
  Factorized out;
  out.codes.assign(codes.data(), codes.data() + codes.size());
  out.uniques = r[1];
  out.count = py::len(out.uniques);
  return out;
}

}  // namespace

Factorized factorize(py::handle values_in, const FactorizeOptions& opt) {
  // a NaN value in a nullable float column is missing, as pd.NA is
  py::object values = nan_as_missing(values_in);
  PyObject* na = pandas().attr("NA").ptr();
  const Source src = numpy_source(values);
  const Route route = route_of(src, opt);
  if (route == Route::pandas) return factorize_with_pandas(values, opt);
  auto a = py::reinterpret_borrow<py::array>(src.array);
  Factorized out;
  py::object uniques = route == Route::numbers ? code_numbers(a, opt, out)
                                               : code_objects(a, na, opt.na_sentinel, out);
  if (!uniques) return factorize_with_pandas(values, opt);  // an object only pandas codes
  out.count = py::len(uniques);
  out.uniques = src.series ? pandas().attr("Index")(uniques) : uniques;
  return out;
}

}  // namespace orvane::bridge
