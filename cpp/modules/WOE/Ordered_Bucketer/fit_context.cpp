// What the native fit of one call shares, read once with the GIL held: the
// target (as bytes for a 0/1 target, as float64 otherwise, with its totals),
// the starting quantile levels and the special values as doubles. Each piece
// is taken only where an explicit check shows the native path reads it
// exactly; otherwise the context says so and the features take the pandas
// path, which reads the frame (and raises) as it always has.
#include "bridge/runtime/gil.hpp"
#include "fitting.hpp"
#include "greedy.hpp"
#include "core/thread_pool.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

namespace orvane::woe::fitting {

namespace br = orvane::bridge;

char numpy_kind(py::handle series, int* itemsize) {
  py::object dt = series.attr("dtype");
  if (!py::isinstance(dt, br::numpy().attr("dtype"))) return '?';
  if (itemsize) *itemsize = dt.attr("itemsize").cast<int>();
  return dt.attr("kind").cast<std::string>()[0];
}

namespace {

bool is_real_number(py::handle v) {
  if (PyFloat_Check(v.ptr()) || PyLong_Check(v.ptr())) return true;
  return py::isinstance(v, br::numpy().attr("number")) &&
         !py::isinstance(v, br::numpy().attr("complexfloating"));
}

// A 0/1 target read from integers: the bytes and the number of ones; false
// when some value is neither 0 nor 1. A loop without branches (compilers
// vectorize it) over row chunks, at most `threads` of them, on the pool.
template <class T>
bool read_binary(const T* p, std::size_t n, std::uint8_t* y01, std::size_t& ones,
                 std::size_t threads) {
  const std::size_t chunks = std::clamp<std::size_t>(n >> 20, 1, threads);
  std::vector<std::size_t> ones_of(chunks, 0);
  std::vector<char> other_of(chunks, 0);
  auto chunk = [&](std::size_t ch) {
    const std::size_t b = n * ch / chunks, e = n * (ch + 1) / chunks;
    // Local pointers: a byte store may alias anything the lambda refers to.
    const T* const src = p;
    std::uint8_t* const dst = y01;
    std::uint64_t count = 0, other = 0;
    // Only shifts, ors, adds and narrowing stores, which vectorize even on
    // the baseline instruction set; the bytes and the count are right
    // whenever no value is above 1 (else they are not used).
    for (std::size_t i = b; i < e; ++i) {
      const auto u = static_cast<std::uint64_t>(src[i]);
      other |= u >> 1;
      dst[i] = static_cast<std::uint8_t>(u);
      count += u;
    }
    ones_of[ch] = count;
    other_of[ch] = other != 0;
  };
  core::run_chunks(chunks, chunk);
  bool ok = true;
  for (std::size_t ch = 0; ch < chunks; ++ch) {
    ones += ones_of[ch];
    ok &= !other_of[ch];
  }
  return ok;
}

// df[key] when key names exactly one column of df (a Series); None otherwise
// (not a column, or a repeated label), which leaves the column to the pandas
// path and its own error.
py::object one_column(py::handle df, py::handle key) {
  if (!df.attr("columns").attr("__contains__")(key).cast<bool>()) return py::none();
  py::object col = df[key];
  if (!py::isinstance(col, br::pandas().attr("Series"))) return py::none();
  return col;
}

}  // namespace

TargetBytes read_target_bytes(py::handle df, py::handle target, std::size_t threads) {
  TargetBytes out;
  py::object t = one_column(df, target);
  if (t.is_none()) return out;
  int size = 0;
  const char k = numpy_kind(t, &size);
  if (!((k == 'i' && size == 8) || k == 'b')) return out;
  py::array a = t.attr("to_numpy")();
  if ((a.flags() & py::array::c_style) == 0 || a.ndim() != 1) return out;
  const auto n = static_cast<std::size_t>(a.size());
  out.y01.resize(n);
  std::size_t ones = 0;
  bool binary = false;
  {
    orvane::bridge::ReleaseGil nogil;  // the array stays referenced by `a`
    binary = k == 'i' ? read_binary(static_cast<const std::int64_t*>(a.data()), n, out.y01.data(),
                                    ones, threads)
                      : read_binary(static_cast<const std::uint8_t*>(a.data()), n, out.y01.data(),
                                    ones, threads);
  }
  if (!binary) return TargetBytes{};
  out.ok = true;
  out.ones = ones;
  out.n = n;
  return out;
}

namespace {

// The target as the native path reads it: bytes for a 0/1 target, float64
// otherwise, with the totals of bad and good rows. False for a target that
// is not one numeric column (the pandas path then reads it, or raises).
bool read_native_target(py::handle df, const FitArgs& args, TargetBytes* bytes, FitContext& c) {
  py::object t = one_column(df, c.st.target_col);
  if (t.is_none()) return false;
  int size = 0;
  const char k = numpy_kind(t, &size);
  if (!(k == 'i' || k == 'u' || k == 'f' || k == 'b')) return false;
  // A 0/1 target of int64 or bool is read from its own buffer: the bytes
  // and the counts without a float64 copy (which only the chi-square
  // sample would read).
  if (!args.chi2_binning && ((k == 'i' && size == 8) || k == 'b')) {
    TargetBytes own;
    if (!bytes) {
      own = read_target_bytes(df, c.st.target_col, 1);
      bytes = &own;
    }
    if (bytes->ok) {
      c.y01 = std::move(bytes->y01);
      c.binary_target = c.integral_target = true;
      c.tb_all = static_cast<double>(bytes->ones);
      c.tg_all = static_cast<double>(bytes->n - bytes->ones);
      c.y_rows = bytes->n;
      *bytes = TargetBytes{};
      return true;
    }
  }
  c.y = br::as_double_column(t);
  c.y_rows = c.y.size;
  std::size_t ones = 0, zeros = 0;
  c.y01.resize(c.y.size);
  for (std::size_t i = 0; i < c.y.size; ++i) {
    ones += c.y.data[i] == 1.0;
    zeros += c.y.data[i] == 0.0;
    c.y01[i] = c.y.data[i] == 1.0;
  }
  c.binary_target = ones + zeros == c.y.size;
  if (!c.binary_target) c.y01 = std::vector<std::uint8_t>();
  // Whole-number targets (missing ones aside) whose absolute sum stays
  // below 2^53 sum exactly in any order.
  double abs_sum = 0.0;
  bool whole = true;
  for (std::size_t i = 0; i < c.y.size && whole && !c.binary_target; ++i) {
    const double v = c.y.data[i];
    if (std::isnan(v)) continue;
    whole = std::isfinite(v) && std::floor(v) == v;
    abs_sum += std::fabs(v);
  }
  c.integral_target = whole && abs_sum < 9007199254740992.0;
  if (c.binary_target) {
    // Integer counts are exact whatever the order of summation.
    c.tb_all = static_cast<double>(ones);
    c.tg_all = static_cast<double>(zeros);
  } else {
    c.tb_all = py::float_(t.attr("sum")()).cast<double>();
    c.tg_all = py::float_(t.attr("__eq__")(0).attr("sum")()).cast<double>();
  }
  return true;
}

// A special value the native path compares as a double: a real number that
// a double holds (NaN matches nothing), or text, which equals no number.
// Any other object (Decimal, Fraction, complex, numpy bool ...) may equal a
// value by its own ==, and an int beyond a double's range does not convert:
// pandas decides those.
bool native_special(py::handle v, double& out) {
  out = std::numeric_limits<double>::quiet_NaN();
  if (PyUnicode_Check(v.ptr()) || PyBytes_Check(v.ptr())) return true;
  if (!is_real_number(v)) return false;
  if (PyLong_Check(v.ptr()) &&
      py::int_(py::reinterpret_borrow<py::object>(v)).attr("bit_length")().cast<long long>() >=
          1024)
    return false;
  out = PyFloat_AsDouble(v.ptr());
  if (out == -1.0 && PyErr_Occurred()) throw py::error_already_set();
  return true;
}

}  // namespace

FitContext make_context(py::handle self, py::handle df, const FitArgs& args, TargetBytes* bytes) {
  FitContext c;
  c.st = read_settings(self);
  c.args = args;
  c.native_ok = read_native_target(df, args, bytes, c);
  // np.linspace refuses a negative count: the pandas path raises its error.
  if (c.st.n_init_bins < -1) {
    c.native_ok = false;
  } else {
    py::handle np = br::numpy();
    py::object pct = np.attr("linspace")(0, 100,
                                         py::object(self.attr("n_init_bins")) + py::int_(1));
    pct = pct[py::slice(1, -1, 1)];
    c.qs = np.attr("true_divide")(pct, 100).cast<std::vector<double>>();
  }
  std::vector<double> vals(py::len(c.st.sv_numeric));
  bool plain = true;
  for (std::size_t i = 0; i < vals.size() && plain; ++i)
    plain = native_special(c.st.sv_numeric[i], vals[i]);
  if (!plain) {
    c.native_ok = false;
    return c;
  }
  // Distinct special values in order of first occurrence, as a dict keeps them.
  py::dict keys;
  for (std::size_t i = 0; i < vals.size(); ++i) {
    py::handle v = c.st.sv_numeric[i];
    if (keys.contains(v)) continue;
    keys[v] = py::none();
    c.sv_keys.append(v);
    c.sv_vals.push_back(vals[i]);
  }
  return c;
}

bool native_eligible(const FitContext& c, py::handle series) {
  if (!c.native_ok) return false;
  int size = 0;
  char k = numpy_kind(series, &size);
  if (k == '?') return static_cast<bool>(masked_buffers(series).values);
  return k == 'i' || k == 'u' || (k == 'f' && size == 8);
}

}  // namespace orvane::woe::fitting
