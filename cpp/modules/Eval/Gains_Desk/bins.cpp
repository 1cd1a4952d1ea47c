// Bin columns of a binned frame read into dense codes: one factorize of each
// column (a missing value coded as a value of its own), then pairs ordered as
// a sorted group-by orders its keys.
#include "gains_desk.hpp"

#include "bridge/frames/factorize.hpp"

#include <algorithm>
#include <numeric>
#include <unordered_map>

namespace orvane::gains_desk {

namespace {

// Turns the two bin columns of a frame into one dense code per row plus the sorted distinct
// (number, label) keys, and builds a pandas index from such keys. read_bin_keys factorizes each
// column, numbers the pairs as they are first seen, then sorts them and renumbers the rows, so a
// row's code is the position of its key in nums, labels and missing. bin_index turns those keys
// into a MultiIndex in the same order, and rows_by_code lists the row positions under each code.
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
  // isna answers an array for a list-like value, so only a real True counts as missing.
  return PyBool_Check(r.ptr()) && r.ptr() == Py_True;
}

ColCodes factorize_column(py::handle series) {
  bridge::Factorized f = bridge::factorize(series, {.na_sentinel = false});
  ColCodes c;
  c.codes = std::move(f.codes);
  // tolist gives plain Python objects, so ints, floats and strings are settled by the type checks
  // of is_missing_value without a pandas call per value.
  py::list uniq(f.uniques.attr("tolist")());
  for (py::handle u : uniq) {
    c.uniques.push_back(py::reinterpret_borrow<py::object>(u));
    c.missing.push_back(is_missing_value(u));
  }
  return c;
}

bool less_than(py::handle a, py::handle b) {
  const int r = PyObject_RichCompareBool(a.ptr(), b.ptr(), Py_LT);
  // Values without an order between them, such as a str and an int, raise here, and the Python
  // error leaves through the sort.
  if (r < 0) throw py::error_already_set();
  return r != 0;
}

}  // namespace

BinKeys read_bin_keys(py::handle frame, py::handle num_col, py::handle lab_col) {
  ColCodes a = factorize_column(frame[num_col]);
  ColCodes b = factorize_column(frame[lab_col]);
  const std::size_t n = a.codes.size(), kb = b.uniques.size();
  // Pair ids in first-seen order.
  std::unordered_map<std::int64_t, std::int32_t> pair_id;
  std::vector<std::pair<std::int32_t, std::int32_t>> pairs;
  // Up to 1048576 possible pairs get a flat table, -1 marking a pair not seen yet; 12 numbers by
  // 12 labels take 144 slots. Above that the table stays empty, which sends the loop to the hash
  // map.
  std::vector<std::int32_t> dense(kb * a.uniques.size() <= (1u << 20) ? kb * a.uniques.size() : 0,
                                  -1);
  // Pair ids are written over the first column's codes (no second buffer).
  std::vector<std::int32_t>& codes = a.codes;
  for (std::size_t i = 0; i < n; ++i) {
    // The second code is below kb, so each pair has its own key: with kb = 4, pair (2, 3) gives
    // 11. Widening before the product keeps it from overflowing 32 bits.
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
    // This overwrites a.codes[i], so it must follow the reads above; from here on only `pairs`
    // knows the column codes behind an id.
    codes[i] = id;
  }
  // Ascending by number, then label; missing keys after the others.
  std::vector<std::int32_t> order(pairs.size());
  std::iota(order.begin(), order.end(), 0);
  // Three-way comparison of two unique positions in one column. Equal positions return before any
  // Python comparison, and two different missing values, such as None and NaN, tie.
  auto cmp_part = [](const ColCodes& c, std::int32_t x, std::int32_t y) -> int {
    if (x == y) return 0;
    const bool mx = c.missing[x], my = c.missing[y];
    if (mx || my) return mx == my ? 0 : (mx ? 1 : -1);
    if (less_than(c.uniques[x], c.uniques[y])) return -1;
    if (less_than(c.uniques[y], c.uniques[x])) return 1;
    return 0;
  };
  // Stable, so pairs that compare equal keep their first-seen order.
  std::stable_sort(order.begin(), order.end(), [&](std::int32_t p, std::int32_t q) {
    const int r = cmp_part(a, pairs[p].first, pairs[q].first);
    if (r != 0) return r < 0;
    return cmp_part(b, pairs[p].second, pairs[q].second) < 0;
  });
  std::vector<std::int32_t> rank(pairs.size());
  BinKeys out;
  for (std::size_t r = 0; r < order.size(); ++r) {
    // rank inverts order: order {2, 0, 1} gives rank[2] = 0, rank[0] = 1, rank[1] = 2, so rows
    // holding id 2 end with code 0.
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
    // A key past the end of keys.missing counts as present, so the flags may be left unfilled.
    const bool missing = j < keys.missing.size() && keys.missing[j];
    // The exact type test turns away bool, a subclass of int, which would otherwise become 0 or 1
    // in the level.
    if (missing || !PyUnicode_CheckExact(keys.labels[j].ptr()) ||
        !(PyLong_CheckExact(v.ptr()) || py::isinstance(v, np_int64)))
      return py::object();
    int overflow = 0;
    const long long x = PyLong_AsLongLongAndOverflow(py::int_(v).ptr(), &overflow);
    // -1 is also a valid number, so it means failure only with an error pending. That error is
    // cleared because the caller goes on to from_tuples.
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
  // Numbers {2, 0, 2} give level0 {0, 2} and codes0 {1, 0, 1}. This must run before level0 is
  // moved into its array below.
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
  // The integrity check can be skipped because every code was looked up in its own level.
  return pd.attr("MultiIndex")(py::arg("levels") = levels, py::arg("codes") = codes,
                               py::arg("names") = names, py::arg("verify_integrity") = false);
}

}  // namespace

py::object bin_index(const BinKeys& keys, py::handle num_name, py::handle lab_name) {
  py::handle pd = bridge::pandas();
  py::list names;
  names.append(num_name);
  names.append(lab_name);
  // Without keys the result still has two named levels, both empty.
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
  // Counting first lets each list be reserved at its final size.
  std::vector<std::size_t> count(k, 0);
  for (std::int32_t c : codes) {
    // Negative codes mark rows outside every bin and are dropped; the others must be below k, as
    // they index unchecked. Codes {1, -1, 0, 1} with k = 2 give {{2}, {0, 3}}, rows ascending.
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
