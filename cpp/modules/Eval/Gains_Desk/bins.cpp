// Bin columns of a binned frame read into dense codes. The binning engine
// writes the same Python int and str objects into every row of a bin, so an
// object column is factorized by object identity first (a pointer compare
// per row) and by value only for a new object; other columns go through
// pandas.factorize. Pairs are ordered as a sorted group-by orders its keys.
#include "gains_desk.hpp"

#include <algorithm>
#include <array>
#include <cstring>
#include <numeric>
#include <unordered_map>

namespace orvane::gains_desk {

namespace {

struct ColCodes {
  std::vector<std::int32_t> codes;
  std::vector<py::object> uniques;
  std::vector<bool> missing;  // per unique
};

bool is_missing_value(py::handle v) {
  if (v.is_none()) return true;
  if (PyFloat_Check(v.ptr())) return std::isnan(PyFloat_AS_DOUBLE(v.ptr()));
  if (PyUnicode_Check(v.ptr()) || PyLong_Check(v.ptr())) return false;
  py::object r = bridge::pandas().attr("isna")(v);
  return PyBool_Check(r.ptr()) && r.ptr() == Py_True;
}

// Index of a unique equal to `v` (missing values are equal to each other).
std::int32_t find_equal(const ColCodes& c, py::handle v, bool missing) {
  for (std::size_t u = 0; u < c.uniques.size(); ++u) {
    if (c.missing[u] != missing) continue;
    if (missing) return static_cast<std::int32_t>(u);
    const int eq = PyObject_RichCompareBool(c.uniques[u].ptr(), v.ptr(), Py_EQ);
    if (eq < 0) throw py::error_already_set();
    if (eq) return static_cast<std::int32_t>(u);
  }
  return -1;
}

ColCodes factorize_pandas(py::handle series) {
  py::tuple r = bridge::pandas().attr("factorize")(series, py::arg("use_na_sentinel") = false);
  auto codes = py::array_t<std::int64_t, py::array::c_style | py::array::forcecast>::ensure(r[0]);
  if (!codes) throw py::error_already_set();
  ColCodes c;
  c.codes.assign(codes.data(), codes.data() + codes.size());
  py::list uniq(r[1].attr("tolist")());
  for (py::handle u : uniq) {
    c.uniques.push_back(py::reinterpret_borrow<py::object>(u));
    c.missing.push_back(is_missing_value(u));
  }
  return c;
}

// Integer and float columns: distinct values found natively (a value table
// for a narrow integer range, a hash map otherwise), in first-seen order.
ColCodes factorize_numeric(py::handle series, char kind) {
  ColCodes c;
  py::handle np = bridge::numpy();
  if (kind == 'i' || kind == 'u') {
    auto arr = py::array_t<std::int64_t, py::array::c_style | py::array::forcecast>::ensure(
        np.attr("asarray")(series.attr("to_numpy")(), py::arg("dtype") = "int64"));
    if (!arr) throw py::error_already_set();
    const std::int64_t* v = arr.data();
    const std::size_t n = static_cast<std::size_t>(arr.size());
    c.codes.resize(n);
    std::int64_t lo = 0, hi = 0;
    if (n) {
      lo = hi = v[0];
      for (std::size_t i = 1; i < n; ++i) {
        lo = std::min(lo, v[i]);
        hi = std::max(hi, v[i]);
      }
    }
    std::vector<std::int64_t> order;
    // The span in unsigned arithmetic: hi - lo may not fit an int64.
    const std::uint64_t span = static_cast<std::uint64_t>(hi) - static_cast<std::uint64_t>(lo);
    const bool narrow = n && span < (1u << 22);
    std::vector<std::int32_t> table(narrow ? static_cast<std::size_t>(span) + 1 : 0, -1);
    std::unordered_map<std::int64_t, std::int32_t> map;
    for (std::size_t i = 0; i < n; ++i) {
      std::int32_t* slot;
      if (narrow) {
        slot = &table[static_cast<std::size_t>(static_cast<std::uint64_t>(v[i]) -
                                                static_cast<std::uint64_t>(lo))];
      } else {
        slot = &map.try_emplace(v[i], -1).first->second;
      }
      if (*slot < 0) {
        *slot = static_cast<std::int32_t>(order.size());
        order.push_back(v[i]);
      }
      c.codes[i] = *slot;
    }
    for (std::int64_t u : order) {
      c.uniques.push_back(py::int_(u));
      c.missing.push_back(false);
    }
    return c;
  }
  bridge::DoubleColumn col = bridge::as_double_column(series);
  const std::size_t n = col.size;
  c.codes.resize(n);
  std::unordered_map<std::uint64_t, std::int32_t> map;
  std::int32_t nan_code = -1;
  std::vector<double> order;
  for (std::size_t i = 0; i < n; ++i) {
    double x = col.data[i];
    if (std::isnan(x)) {
      if (nan_code < 0) {
        nan_code = static_cast<std::int32_t>(order.size());
        order.push_back(x);
      }
      c.codes[i] = nan_code;
      continue;
    }
    if (x == 0.0) x = 0.0;  // -0.0 and 0.0 are one value
    std::uint64_t bits;
    std::memcpy(&bits, &x, sizeof bits);
    auto [it, fresh] = map.try_emplace(bits, static_cast<std::int32_t>(order.size()));
    if (fresh) order.push_back(col.data[i]);
    c.codes[i] = it->second;
  }
  for (double u : order) {
    c.uniques.push_back(py::float_(u));
    c.missing.push_back(std::isnan(u));
  }
  return c;
}

ColCodes factorize_column(py::handle series) {
  py::handle np = bridge::numpy();
  const char kind = py::str(series.attr("dtype").attr("kind")).cast<std::string>()[0];
  const bool plain = py::isinstance(series.attr("dtype"), np.attr("dtype"));
  if (plain && (kind == 'i' || kind == 'u' || kind == 'f')) return factorize_numeric(series, kind);
  py::object arr = np.attr("ascontiguousarray")(series.attr("to_numpy")());
  if (!py::str(arr.attr("dtype").attr("kind")).equal(py::str("O"))) return factorize_pandas(series);
  py::array objs = py::reinterpret_borrow<py::array>(arr);
  auto* base = static_cast<PyObject* const*>(objs.data());
  const std::size_t n = static_cast<std::size_t>(py::len(arr));
  ColCodes c;
  c.codes.resize(n);
  // Objects seen so far, with a direct-mapped cache in front: a bin's rows
  // share one object, so nearly every row is one compare.
  struct Slot {
    PyObject* obj = nullptr;
    std::int32_t code = -1;
  };
  std::array<Slot, 256> cache{};
  std::vector<Slot> seen;
  constexpr std::size_t kMaxObjects = 1024;
  for (std::size_t i = 0; i < n; ++i) {
    PyObject* v = base[i];
    Slot& hit = cache[(reinterpret_cast<std::uintptr_t>(v) >> 4) & 255];
    if (hit.obj == v) {
      c.codes[i] = hit.code;
      continue;
    }
    std::int32_t code = -1;
    for (const Slot& sl : seen) {
      if (sl.obj == v) {
        code = sl.code;
        break;
      }
    }
    if (code < 0) {
      // Every row holding its own object (a frame read back from a file):
      // hash by value instead.
      if (seen.size() >= kMaxObjects) return factorize_pandas(series);
      py::handle h(v);
      const bool miss = is_missing_value(h);
      code = find_equal(c, h, miss);
      if (code < 0) {
        code = static_cast<std::int32_t>(c.uniques.size());
        c.uniques.push_back(py::reinterpret_borrow<py::object>(h));
        c.missing.push_back(miss);
      }
      seen.push_back(Slot{v, code});
    }
    hit = Slot{v, code};
    c.codes[i] = code;
  }
  return c;
}

bool less_than(py::handle a, py::handle b) {
  const int r = PyObject_RichCompareBool(a.ptr(), b.ptr(), Py_LT);
  if (r < 0) throw py::error_already_set();
  return r != 0;
}

}  // namespace

bool factorize_int_column(py::handle series, std::vector<std::int32_t>& codes,
                          py::object& uniques) {
  py::handle np = bridge::numpy();
  py::object dtype = series.attr("dtype");
  if (!py::isinstance(dtype, np.attr("dtype"))) return false;
  const char kind = py::str(dtype.attr("kind")).cast<std::string>()[0];
  if (kind != 'i' || dtype.attr("itemsize").cast<int>() != 8) return false;
  ColCodes c = factorize_numeric(series, kind);
  codes = std::move(c.codes);
  py::list values;
  for (const py::object& u : c.uniques) values.append(u);
  uniques = np.attr("array")(values, py::arg("dtype") = dtype);
  return true;
}

BinKeys read_bin_keys(py::handle frame, py::handle num_col, py::handle lab_col) {
  ColCodes a = factorize_column(frame[num_col]);
  ColCodes b = factorize_column(frame[lab_col]);
  const std::size_t n = a.codes.size(), kb = b.uniques.size();
  // Pair ids in first-seen order.
  std::unordered_map<std::int64_t, std::int32_t> pair_id;
  std::vector<std::pair<std::int32_t, std::int32_t>> pairs;
  std::vector<std::int32_t> dense(kb * a.uniques.size() <= (1u << 20) ? kb * a.uniques.size() : 0,
                                  -1);
  // Pair ids are written over the first column's codes (no second buffer).
  std::vector<std::int32_t>& codes = a.codes;
  for (std::size_t i = 0; i < n; ++i) {
    const std::int64_t key = static_cast<std::int64_t>(a.codes[i]) * static_cast<std::int64_t>(kb) +
                             b.codes[i];
    std::int32_t id;
    if (!dense.empty()) {
      id = dense[static_cast<std::size_t>(key)];
      if (id < 0) {
        id = dense[static_cast<std::size_t>(key)] = static_cast<std::int32_t>(pairs.size());
        pairs.emplace_back(a.codes[i], b.codes[i]);
      }
    } else {
      auto it = pair_id.find(key);
      if (it == pair_id.end()) {
        id = static_cast<std::int32_t>(pairs.size());
        pair_id.emplace(key, id);
        pairs.emplace_back(a.codes[i], b.codes[i]);
      } else {
        id = it->second;
      }
    }
    codes[i] = id;
  }
  // Ascending by number, then label; missing keys after the others.
  std::vector<std::int32_t> order(pairs.size());
  std::iota(order.begin(), order.end(), 0);
  auto cmp_part = [](const ColCodes& c, std::int32_t x, std::int32_t y) -> int {
    if (x == y) return 0;
    const bool mx = c.missing[x], my = c.missing[y];
    if (mx || my) return mx == my ? 0 : (mx ? 1 : -1);
    if (less_than(c.uniques[x], c.uniques[y])) return -1;
    if (less_than(c.uniques[y], c.uniques[x])) return 1;
    return 0;
  };
  std::stable_sort(order.begin(), order.end(), [&](std::int32_t p, std::int32_t q) {
    const int r = cmp_part(a, pairs[p].first, pairs[q].first);
    if (r != 0) return r < 0;
    return cmp_part(b, pairs[p].second, pairs[q].second) < 0;
  });
  std::vector<std::int32_t> rank(pairs.size());
  BinKeys out;
  for (std::size_t r = 0; r < order.size(); ++r) {
    rank[order[r]] = static_cast<std::int32_t>(r);
    out.nums.push_back(a.uniques[pairs[order[r]].first]);
    out.labels.push_back(b.uniques[pairs[order[r]].second]);
    out.missing.push_back(a.missing[pairs[order[r]].first] || b.missing[pairs[order[r]].second]);
  }
  for (std::size_t i = 0; i < n; ++i) codes[i] = rank[codes[i]];
  out.codes = std::move(codes);
  return out;
}

namespace {

// MultiIndex.from_tuples of (number, label) pairs whose numbers are all
// Python or numpy int64 integers and labels all str, none missing, made from
// its levels and codes directly: each level is the sorted distinct values as
// from_tuples' factorizing gives them (pandas.Index of them), each code a
// position in its level. Null for any other keys.
py::object plain_bin_index(const BinKeys& keys, py::handle names) {
  const std::size_t k = keys.nums.size();
  py::handle np_int64 = bridge::numpy().attr("int64");
  std::vector<std::int64_t> nums(k);
  for (std::size_t j = 0; j < k; ++j) {
    const py::object& v = keys.nums[j];
    const bool missing = j < keys.missing.size() && keys.missing[j];
    if (missing || !PyUnicode_CheckExact(keys.labels[j].ptr()) ||
        !(PyLong_CheckExact(v.ptr()) || py::isinstance(v, np_int64)))
      return py::object();
    int overflow = 0;
    const long long x = PyLong_AsLongLongAndOverflow(py::int_(v).ptr(), &overflow);
    if (overflow || (x == -1 && PyErr_Occurred())) {
      PyErr_Clear();
      return py::object();
    }
    nums[j] = x;
  }
  std::vector<std::int64_t> level0(nums);
  std::sort(level0.begin(), level0.end());
  level0.erase(std::unique(level0.begin(), level0.end()), level0.end());
  std::vector<std::int64_t> codes0(k), codes1(k);
  for (std::size_t j = 0; j < k; ++j)
    codes0[j] = std::lower_bound(level0.begin(), level0.end(), nums[j]) - level0.begin();
  py::list labels;
  for (const py::object& l : keys.labels) labels.append(l);
  // Python's own order of the distinct labels
  py::list level1 = bridge::builtins().attr("sorted")(bridge::builtins().attr("set")(labels));
  py::dict pos;
  for (std::size_t i = 0; i < level1.size(); ++i) pos[level1[i]] = py::int_(i);
  for (std::size_t j = 0; j < k; ++j) codes1[j] = pos[keys.labels[j]].cast<std::int64_t>();
  py::handle pd = bridge::pandas();
  py::list levels, codes;
  levels.append(pd.attr("Index")(bridge::to_numpy<std::int64_t>(std::move(level0))));
  levels.append(pd.attr("Index")(level1));
  codes.append(bridge::to_numpy<std::int64_t>(std::move(codes0)));
  codes.append(bridge::to_numpy<std::int64_t>(std::move(codes1)));
  return pd.attr("MultiIndex")(py::arg("levels") = levels, py::arg("codes") = codes,
                               py::arg("names") = names, py::arg("verify_integrity") = false);
}

}  // namespace

py::object bin_index(const BinKeys& keys, py::handle num_name, py::handle lab_name) {
  py::handle pd = bridge::pandas();
  py::list names;
  names.append(num_name);
  names.append(lab_name);
  if (keys.nums.empty()) {
    py::list arrays;
    arrays.append(py::list());
    arrays.append(py::list());
    return pd.attr("MultiIndex").attr("from_arrays")(arrays, py::arg("names") = names);
  }
  if (py::object fast = plain_bin_index(keys, names)) return fast;
  py::list tuples;
  for (std::size_t j = 0; j < keys.nums.size(); ++j) {
    tuples.append(py::make_tuple(keys.nums[j], keys.labels[j]));
  }
  return pd.attr("MultiIndex").attr("from_tuples")(tuples, py::arg("names") = names);
}

std::vector<std::vector<std::int64_t>> rows_by_code(const std::vector<std::int32_t>& codes,
                                                    std::size_t k) {
  std::vector<std::size_t> count(k, 0);
  for (std::int32_t c : codes) {
    if (c >= 0) ++count[static_cast<std::size_t>(c)];
  }
  std::vector<std::vector<std::int64_t>> out(k);
  for (std::size_t j = 0; j < k; ++j) out[j].reserve(count[j]);
  for (std::size_t i = 0; i < codes.size(); ++i) {
    if (codes[i] < 0) continue;
    out[static_cast<std::size_t>(codes[i])].push_back(static_cast<std::int64_t>(i));
  }
  return out;
}

}  // namespace orvane::gains_desk
