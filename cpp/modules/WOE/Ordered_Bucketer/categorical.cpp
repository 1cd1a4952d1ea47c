// Categorical fit: one bin per distinct non-missing value (in sorted order),
// missing values in a "[Missing]" bin. Distinct values and row codes come from
// one factorize of the whole column (code -1: missing, as isna says).
// Rows are counted per code natively, without the GIL. Frames outside that
// form (duplicate or multi-level labels, ...) take the step-by-step pandas
// form, which gives the same result.
#include "bridge/runtime/gil.hpp"
#include "bridge/frames/frame_columns.hpp"
#include "fitting.hpp"

#include "bridge/frames/factorize.hpp"

#include <cmath>
#include <cstdint>
#include <limits>
#include <optional>

namespace orvane::woe::fitting {

namespace br = orvane::bridge;

namespace {

py::list sort_categories(py::handle cats) {
  py::handle sorted = br::builtins().attr("sorted");
  try {
    return sorted(cats);
  } catch (py::error_already_set& e) {
    if (!e.matches(PyExc_TypeError)) throw;
  }
  return sorted(cats, py::arg("key") = br::builtins().attr("str"));
}

std::pair<double, double> totals(py::handle t) {
  return {py::float_(t.attr("sum")()).cast<double>(),
          py::float_(t.attr("__eq__")(0).attr("sum")()).cast<double>()};
}

// Position of each distinct value in factorize's order, looked up by value
// (Python's hash and ==, which pandas' hash table uses for objects too).
py::dict code_dict(py::handle uniques) {
  py::dict code_of;
  Py_ssize_t i = 0;
  for (py::handle u : uniques) code_of[u] = py::int_(i++);
  return code_of;
}

// The FeatureFit from the sorted values, the counts per factorize code and the
// totals; the [Missing] group when `missing_rows` is not None.
py::dict assemble_fit(py::handle self, const Settings& st, const py::list& cats,
                      const py::dict& code_of, const std::vector<mono::Counts>& counts, double ntb,
                      double ntg, py::handle missing_rows, double ftb, double ftg) {
  py::list records;
  std::vector<double> woes;
  long bin = 0;
  for (py::handle cat : cats) {
    const mono::Counts& c = counts[code_of[cat].cast<std::size_t>()];
    mono::BinStats s = bin_stats_py(c.n, c.bad, c.good, ntb, ntg, st.eps);
    py::dict d = stats_dict(s);
    d["bin"] = py::int_(bin++);
    d["cat_value"] = cat;
    d["bin_label"] = py::str(cat);
    records.append(d);
    woes.push_back(s.woe);
  }
  py::object wt = records_frame(records, categorical_table_columns());
  py::dict groups;
  if (!missing_rows.is_none()) {
    groups[py::float_(std::numeric_limits<double>::quiet_NaN())] = missing_rows;
  }
  py::object svt = compute_sv_table(self, st, groups, ftb, ftg);
  py::dict out;
  out["edges"] = py::list();
  out["woe_table"] = wt;
  out["sv_table"] = svt;
  out["iv"] = py::float_(round6(table_iv(wt) + table_iv(svt)));
  out["is_monotonic"] = py::bool_(mono::is_monotone(woes));
  out["n_bins"] = py::int_(py::len(wt));
  out["is_categorical"] = py::bool_(true);
  out["categories"] = py::list(cats);
  return out;
}

// The step-by-step pandas form: isna, the non-missing rows, their distinct
// values by unique, codes by factorize. Taken for any frame the native form
// does not cover, and to raise pandas' own errors.
py::dict categorical_fit_pandas(py::handle self, const Settings& st, py::handle df,
                                py::handle feat) {
  py::list two;
  two.append(feat);
  two.append(st.target_col);
  py::object sub = df[two];
  py::object nan_mask = sub[feat].attr("isna")();
  py::object normal = sub[nan_mask.attr("__invert__")()];
  py::object col = normal[feat];
  auto [ntb, ntg] = totals(normal[st.target_col]);
  auto [ftb, ftg] = totals(sub[st.target_col]);
  py::list cats = sort_categories(py::list(col.attr("dropna")().attr("unique")()));

  br::Factorized fz = br::factorize(col);
  py::dict code_of = code_dict(fz.uniques);
  br::DoubleColumn y = br::as_double_column(normal[st.target_col]);
  std::vector<mono::Counts> counts(fz.count);
  for (std::size_t i = 0; i < fz.codes.size(); ++i)
    if (fz.codes[i] >= 0) counts[static_cast<std::size_t>(fz.codes[i])].add(y.data[i]);
  py::object missing = py::none();
  if (nan_mask.attr("any")().cast<bool>()) missing = sub[nan_mask];
  return assemble_fit(self, st, cats, code_of, counts, ntb, ntg, missing, ftb, ftg);
}

// What one pass over factorize's codes gives.
struct CodeScan {
  std::vector<mono::Counts> counts;        // per code, rows in row order
  std::vector<std::int64_t> missing_rows;  // positions of code -1
  double normal_bad = 0.0;                 // target sum over the rows with a value
  std::int64_t normal_good = 0;            // rows with a value and target 0
  // Every target of those rows is a whole number and their magnitudes add up
  // to less than 2^53: every partial sum is exact, so normal_bad equals the
  // sum in any order (pandas' pairwise one included).
  bool exact = true;
  bool bad_code = false;  // a code outside -1 .. k-1 (not expected from pandas)
};

CodeScan scan_codes(const std::int32_t* codes, const double* y, std::size_t n, std::size_t k) {
  constexpr double kExactLimit = 9007199254740992.0;  // 2^53
  CodeScan s;
  s.counts.resize(k);
  double magnitude = 0.0;
  for (std::size_t i = 0; i < n; ++i) {
    const std::int32_t c = codes[i];
    if (c < 0) {
      if (c != -1) {
        s.bad_code = true;
        return s;
      }
      s.missing_rows.push_back(static_cast<std::int64_t>(i));
      continue;
    }
    if (static_cast<std::uint64_t>(c) >= k) {
      s.bad_code = true;
      return s;
    }
    const double v = y[i];
    s.counts[static_cast<std::size_t>(c)].add(v);
    if (!std::isnan(v)) {
      s.normal_bad += v;
      magnitude += std::fabs(v);
      if (v != std::floor(v)) s.exact = false;
    }
    s.normal_good += v == 0.0;
  }
  if (!(magnitude < kExactLimit)) s.exact = false;
  return s;
}

// pandas' deprecated option mode.use_inf_as_na makes isna call infinities
// missing, which factorize does not follow. Asked of isna itself (reading the
// option would warn).
bool inf_as_missing() {
  return br::pandas()
      .attr("isna")(py::float_(std::numeric_limits<double>::infinity()))
      .cast<bool>();
}

// Everything the fit needs, read natively.
struct NativeInput {
  py::list uniques;
  std::vector<mono::Counts> counts;
  double ntb = 0.0, ntg = 0.0, ftb = 0.0, ftg = 0.0;
  py::object missing_rows = py::none();
};

// A plain DataFrame with single-level unique column labels, feature and target
// two different columns: factorize the feature once, count natively. Returns
// nothing for any other frame (the pandas form then runs and raises pandas'
// errors).
std::optional<NativeInput> read_native(const Settings& st, py::handle df, py::handle feat) {
  py::handle pd = br::pandas();
  py::handle np = br::numpy();
  if (!py::isinstance(df, pd.attr("DataFrame")) || inf_as_missing()) return std::nullopt;
  py::object columns = df.attr("columns");
  if (py::int_(columns.attr("nlevels")).cast<long>() != 1 ||
      !columns.attr("is_unique").cast<bool>())
    return std::nullopt;
  if (!columns.contains(feat) || !columns.contains(st.target_col)) return std::nullopt;
  py::object fi = columns.attr("get_loc")(feat);
  py::object ti = columns.attr("get_loc")(st.target_col);
  if (!PyLong_Check(fi.ptr()) || !PyLong_Check(ti.ptr()) || fi.equal(ti)) return std::nullopt;
  py::object xs = df[feat];
  py::object ys = df[st.target_col];
  py::handle series = pd.attr("Series");
  if (!py::isinstance(xs, series) || !py::isinstance(ys, series)) return std::nullopt;

  // factorize of the backing array, as Series.unique works on it: the same
  // distinct values (same objects, same types), in order of first occurrence;
  // missing values (isna) get code -1.
  br::Factorized fz = br::factorize(br::held_values(xs));
  NativeInput in;
  in.uniques = py::list(fz.uniques);
  std::tie(in.ftb, in.ftg) = totals(ys);
  br::DoubleColumn y = br::as_double_column(ys);
  if (fz.codes.size() != y.size) return std::nullopt;

  CodeScan s;
  {
    orvane::bridge::ReleaseGil nogil;
    s = scan_codes(fz.codes.data(), y.data, y.size, fz.count);
  }
  if (s.bad_code) return std::nullopt;
  in.counts = std::move(s.counts);
  if (s.missing_rows.empty()) {
    // No row is missing: the non-missing rows are all rows.
    in.ntb = in.ftb;
    in.ntg = in.ftg;
    return in;
  }
  py::object dtype = ys.attr("dtype");
  bool native_totals = false;
  // An exact sum of zero may be -0.0 in pandas' hands: pandas says which.
  if (s.exact && s.normal_bad != 0.0 && py::isinstance(dtype, np.attr("dtype"))) {
    const char kind = dtype.attr("kind").cast<std::string>()[0];
    native_totals = kind == 'i' || kind == 'u' || kind == 'b' ||
                    (kind == 'f' && dtype.attr("itemsize").cast<long>() == 8);
  }
  py::array_t<std::int64_t> pos = br::to_numpy(std::move(s.missing_rows));
  if (native_totals) {
    in.ntb = s.normal_bad;
    in.ntg = static_cast<double>(s.normal_good);
  } else {
    py::object keep = np.attr("ones")(y.size, py::arg("dtype") = "bool");
    keep[pos] = py::bool_(false);
    std::tie(in.ntb, in.ntg) = totals(ys[keep]);
  }
  // The [Missing] group is read for its length and its target column only:
  // the target rows alone, as a frame under the target's label. When that
  // frame does not give the target back under `target_col` (a label None, a
  // tuple), both columns are taken through iloc, which copies them whole.
  py::object frame = ys.attr("take")(pos).attr("to_frame")();
  bool usable = false;
  try {
    py::object t = frame[st.target_col];
    usable = py::isinstance(t, series) && py::len(t) == py::len(pos);
  } catch (py::error_already_set& e) {
    if (!e.matches(PyExc_Exception)) throw;
  }
  if (usable) {
    in.missing_rows = frame;
  } else {
    py::list two;
    two.append(fi);
    two.append(ti);
    in.missing_rows = df.attr("iloc")[py::make_tuple(pos, two)];
  }
  return in;
}

}  // namespace

py::dict categorical_fit_one(py::handle self, const Settings& st, py::handle df, py::handle feat) {
  std::optional<NativeInput> in;
  try {
    in = read_native(st, df, feat);
  } catch (py::error_already_set& e) {
    // Whatever the native reading trips on, the pandas form meets too and
    // raises as pandas does; interrupts pass at once.
    if (!e.matches(PyExc_Exception)) throw;
  }
  if (!in) return categorical_fit_pandas(self, st, df, feat);
  py::list cats = sort_categories(in->uniques);
  return assemble_fit(self, st, cats, code_dict(in->uniques), in->counts, in->ntb, in->ntg,
                      in->missing_rows, in->ftb, in->ftg);
}

bool add_categorical_member(bridge::ClassBuilder& cb, std::string_view name) {
  if (name == "_sort_categories") {
    cb.static_method(
        "_sort_categories",
        [](py::object cats) { return sort_categories(br::arg_list("cats", cats)); },
        py::doc(member_doc("_sort_categories")), py::arg("cats"));
  } else if (name == "_categorical_fit_one") {
    cb.method(
        "_categorical_fit_one",
        [](py::object self, py::object df, py::object feat) {
          br::arg_str("feat", feat);
          Settings st = read_settings(self);
          return categorical_fit_one(self, st, columns_nan_as_missing(df, {feat, st.target_col}),
                                     feat);
        },
        py::doc(member_doc("_categorical_fit_one")), py::arg("self"), py::arg("df"),
        py::arg("feat"));
  } else {
    return false;
  }
  return true;
}

}  // namespace orvane::woe::fitting
