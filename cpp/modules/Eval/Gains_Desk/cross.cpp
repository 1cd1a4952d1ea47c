// cross_risk: both scores binned (or taken as they are), then cross-tabulated
// with margins. The common aggregations (mean, sum, count, min, max of a
// numeric column without missing values) are counted natively in one pass
// over the bin codes and laid out as pandas' crosstab lays them out, dtypes
// included; every other aggregation is pandas' crosstab itself.
//
// Which path builds the tables is decided before any table is built, from
// what the tables will read (the aggregated columns, their dtypes and
// values, the aggregations): never by trying one path and catching its
// failure.
//
// Where missing scores are dropped, both scores are binned by the engine and
// every table can be counted natively, the binned frames are never seen by
// the caller: the bins then come from the engine as codes (the second score
// cut on the rows the first one keeps, as its binning of the first binned
// frame would), the value columns are read from the caller's frame, and no
// frame is made.
#include "cross.hpp"

#include "core/cross_table.hpp"

#include <cmath>
#include <memory>
#include <optional>

namespace orvane::gains_desk {

namespace cx = orvane::core::cross;

namespace {

constexpr const char* kNum1 = "_bin_num1";
constexpr const char* kRange1 = "_bin_range1";
constexpr const char* kNum2 = "_bin_num2";
constexpr const char* kRange2 = "_bin_range2";

struct CrossArgs {
  py::object data, score_list, dep, nbins, agg_col, precision, min_bin_prop, include_missing,
      equal_freq, binning_numeric, agg_func, chi2_method, chi2_p, init_equi_bins, fillna,
      spec_values, tree_binning, random_state;
};

// The bin codes of both scores from the engine, and the frame whose columns
// are aggregated (the caller's).
struct CodedPair {
  py::object source;
  py::object rc_owner, cc_owner;
  const std::int32_t *rc = nullptr, *cc = nullptr;  // per row of source; -1: left out
  std::size_t n = 0;
  BinKeys rows, cols;  // numbers and labels per code
};

// What the tables are built from: the working frame, or the coded pair with
// the first score's codes of the rows a ratio's valid_only keeps (-1 for the
// others). `native`: every table is counted natively (decided up front).
struct Work {
  py::object frame;
  std::shared_ptr<const CodedPair> coded;
  std::shared_ptr<const std::vector<std::int32_t>> kept_rc;  // null: every row, coded->rc
  bool native = false;
};

bool is_bin_column(py::handle name) {
  for (const char* b : {kNum1, kRange1, kNum2, kRange2}) {
    if (py::str(b).equal(name)) return true;
  }
  return false;
}

py::object element(py::handle v, int i) {
  if (py::isinstance<py::list>(v)) return v[py::int_(i)];
  return py::reinterpret_borrow<py::object>(v);
}

// Bins score `which` (0 or 1) of the working frame, or copies its values into
// the pair of bin columns; returns the working frame.
py::dict binning_kwargs(const CrossArgs& a, py::handle work, int which) {
  py::dict kw;
  kw["data"] = work;
  kw["score"] = a.score_list[py::int_(which)];
  kw["dep"] = a.dep;
  kw["nbins"] = element(a.nbins, which);
  kw["precision"] = element(a.precision, which);
  kw["min_bin_prop"] = element(a.min_bin_prop, which);
  put_binning_options(kw, a);
  kw["bin_colnames"] = which == 0 ? py::make_tuple(kNum1, kRange1) : py::make_tuple(kNum2, kRange2);
  kw["ascending"] = true;
  return kw;
}

// Whether score `which` of `work` is binned (numeric and binning asked for).
bool binned_score(const CrossArgs& a, py::handle work, int which) {
  py::object col = work[a.score_list[py::int_(which)]];
  return bridge::is_numeric_series(col) && bridge::arg_bool(a.binning_numeric[py::int_(which)]);
}

// `binned` tells whether the engine binned it.
py::object bin_one(const CrossArgs& a, py::object work, int which, bool& binned) {
  py::object score = a.score_list[py::int_(which)];
  const char* num = which == 0 ? kNum1 : kNum2;
  const char* lab = which == 0 ? kRange1 : kRange2;
  py::object col = work[score];
  binned = binned_score(a, work, which);
  if (binned) {
    check_binnable_score(work, score, a.chi2_method);
    return module_attr("super_binning")(**binning_kwargs(a, work, which))[py::int_(0)];
  }
  bridge::set_column(work, py::str(num), col);
  bridge::set_column(work, py::str(lab), work[score]);
  return work;
}

py::list names_twice(py::handle name) {
  py::list l;
  l.append(name);
  l.append(name);
  return l;
}

py::object pandas_crosstab(py::handle work, py::handle s1, py::handle s2, py::handle values,
                           py::handle func, py::handle margins_name) {
  py::list index, columns;
  index.append(work[py::str(kNum1)]);
  index.append(work[py::str(kRange1)]);
  columns.append(work[py::str(kNum2)]);
  columns.append(work[py::str(kRange2)]);
  return bridge::pandas().attr("crosstab")(
      py::arg("index") = index, py::arg("columns") = columns, py::arg("values") = work[values],
      py::arg("rownames") = names_twice(s1), py::arg("colnames") = names_twice(s2),
      py::arg("aggfunc") = func, py::arg("margins") = true,
      py::arg("margins_name") = margins_name);
}

// ---- what the tables read, and whether they are counted natively ----------------

// The aggregations of `func` when every one is counted natively: a name, or a
// list of distinct names; nothing otherwise.
std::optional<std::vector<cx::Agg>> native_aggs(py::handle func) {
  if (auto one = native_agg(func)) return std::vector<cx::Agg>{*one};
  if (!py::isinstance<py::list>(func) || py::len(func) == 0) return std::nullopt;
  std::vector<cx::Agg> out;
  py::list seen;
  for (py::handle f : func) {
    auto a = native_agg(f);
    if (!a || seen.contains(f)) return std::nullopt;
    seen.append(f);
    out.push_back(*a);
  }
  return out;
}

// One cross-tabulation the result needs: a column aggregated by `func`.
// `nan_dropped`: the ratio's valid_only leaves out the rows where the column
// is missing.
struct Need {
  py::object column, func;
  bool nan_dropped = false;
};

std::vector<Need> needs_of(const CrossArgs& a, py::handle ratio_cfg, py::handle regular_cfg) {
  std::vector<Need> out;
  if (!ratio_cfg.is_none()) {
    py::dict cfg = py::reinterpret_borrow<py::dict>(ratio_cfg);
    const bool valid = bridge::arg_bool(cfg["valid_only"]);
    py::object num = cfg["numerator"], den = cfg["denominator"];
    out.push_back({num, cfg["numerator_agg"], valid});
    out.push_back({den, cfg["denominator_agg"], valid});
    if (bridge::arg_bool(cfg["return_count"]) || bridge::arg_bool(cfg["return_count_pct"])) {
      py::object count_col = cfg.contains("count_col") ? py::object(cfg["count_col"]) : num;
      out.push_back({count_col, py::str("count"),
                     valid && (count_col.equal(num) || count_col.equal(den))});
    }
    return out;
  }
  const bool dict_form = !regular_cfg.is_none();
  py::object func = dict_form ? py::object(regular_cfg["func"])
                              : py::reinterpret_borrow<py::object>(a.agg_func);
  out.push_back({a.agg_col, func, false});
  if (dict_form && bridge::arg_bool(regular_cfg["return_count_pct"])) {
    // A list holding the counting function gives the counts itself.
    bool has_count = false;
    if (py::isinstance<py::list>(func)) {
      for (py::handle f : func) has_count = has_count || f.equal(regular_cfg["count_func_name"]);
    }
    if (!has_count) out.push_back({a.agg_col, py::str("count"), false});
  }
  return out;
}

// Whether column `name` of `frame` is counted natively by `aggs` with
// pandas' dtypes: a float64 column without infinities (and without missing
// values, unless valid_only drops them), an int64 column, or another integer
// column for mean and count (whose result dtypes do not depend on the
// column's). Text, booleans, float32 and names that are not plain text or
// integers go to pandas.
bool native_column(py::handle frame, py::handle name, const std::vector<cx::Agg>& aggs,
                   bool nan_dropped) {
  if (!PyUnicode_Check(name.ptr()) && !(PyLong_Check(name.ptr()) && !PyBool_Check(name.ptr())))
    return false;
  if (!frame.attr("columns").attr("__contains__")(name).cast<bool>()) return false;
  py::object col = frame[name];
  if (!py::isinstance(col, bridge::pandas().attr("Series"))) return false;  // repeated name
  py::object dtype = col.attr("dtype");
  if (!py::isinstance(dtype, bridge::numpy().attr("dtype"))) return false;
  const char kind = py::str(dtype.attr("kind")).cast<std::string>()[0];
  const int size = dtype.attr("itemsize").cast<int>();
  if (kind == 'f' && size == 8) {
    bridge::DoubleColumn v = bridge::as_double_column(col);
    for (std::size_t i = 0; i < v.size; ++i) {
      const double x = v.data[i];
      if (std::isinf(x) || (std::isnan(x) && !nan_dropped)) return false;
    }
    return true;
  }
  if (kind == 'i' && size == 8) return true;
  if (kind == 'i' || kind == 'u') {
    for (cx::Agg g : aggs) {
      if (g != cx::Agg::Mean && g != cx::Agg::Count) return false;
    }
    return true;
  }
  return false;
}

// Whether every table of `needs` is counted natively from the columns of
// `frame` (on the coded path: the caller's frame, which has no bin columns).
bool native_needs(py::handle frame, const std::vector<Need>& needs, bool coded) {
  for (const Need& nd : needs) {
    auto aggs = native_aggs(nd.func);
    if (!aggs) return false;
    if (coded && is_bin_column(nd.column)) return false;
    if (!native_column(frame, nd.column, *aggs, nd.nan_dropped)) return false;
  }
  return true;
}

// Whether the bin columns of a directly used score sort natively as a
// group-by sorts them: numbers or booleans, or text throughout (a mix of
// text and numbers is pandas' to order).
bool sortable_keys(py::handle work, const char* num) {
  py::object col = work[py::str(num)];
  py::object dtype = col.attr("dtype");
  if (py::isinstance(dtype, bridge::numpy().attr("dtype"))) {
    const char kind = py::str(dtype.attr("kind")).cast<std::string>()[0];
    if (kind == 'i' || kind == 'u' || kind == 'f' || kind == 'b') return true;
  }
  py::object kind = bridge::pandas().attr("api").attr("types").attr("infer_dtype")(
      col, py::arg("skipna") = true);
  for (const char* k : {"string", "integer", "floating", "mixed-integer-float", "boolean"}) {
    if (py::str(kind).equal(py::str(k))) return true;
  }
  return false;
}

// ---- native tables ----------------------------------------------------------------

// Labels of the kept keys plus the margin, as a two-level index.
py::object margin_index(const BinKeys& keys, const std::vector<std::size_t>& kept,
                        py::handle name, py::handle margins_name) {
  py::list tuples;
  for (std::size_t j : kept) tuples.append(py::make_tuple(keys.nums[j], keys.labels[j]));
  tuples.append(py::make_tuple(margins_name, ""));
  return bridge::pandas().attr("MultiIndex").attr("from_tuples")(
      tuples, py::arg("names") = names_twice(name));
}

// The crosstab of `vcol` (one value per code row) with one of the common
// aggregations, counted natively from the row and column codes (-1: row left
// out); at least one row is tabulated. Dtypes as pandas gives them: a mean
// is float64; a count, and the sum, min or max of an int64 column, is int64
// in the total column, and in the columns of the second score unless a pair
// of bins holds no row, which makes every one of those columns float64; the
// rest is float64.
py::object native_crosstab_codes(const std::int32_t* rc, const std::int32_t* cc,
                                 const BinKeys& rows, const BinKeys& cols, py::handle vcol,
                                 py::handle s1, py::handle s2, cx::Agg agg,
                                 py::handle margins_name, bool chunk_kept = false) {
  py::object dtype = vcol.attr("dtype");
  const bool int_values = py::str(dtype.attr("kind")).cast<std::string>()[0] != 'f';
  bridge::DoubleColumn v = bridge::as_double_column(vcol);
  const std::size_t n = v.size, nr = rows.nums.size(), nc = cols.nums.size();
  cx::Table t;
  {
    py::gil_scoped_release nogil;  // buffers only
    t = cx::cross_cells(rc, cc, v.data, n, nr, nc, chunk_kept);
  }
  std::vector<std::size_t> kr, kc;
  for (std::size_t r = 0; r < nr; ++r) {
    if (t.row_margin[r].rows > 0) kr.push_back(r);
  }
  for (std::size_t c = 0; c < nc; ++c) {
    if (t.col_margin[c].rows > 0) kc.push_back(c);
  }
  bool empty_pair = false;
  for (std::size_t r : kr) {
    for (std::size_t c : kc) empty_pair = empty_pair || t.cells[r * nc + c].rows == 0;
  }
  const bool int_agg = agg == cx::Agg::Count || (int_values && agg != cx::Agg::Mean);
  py::dict data;
  for (std::size_t j = 0; j <= kc.size(); ++j) {
    const bool margin = j == kc.size();
    std::vector<double> vals;
    vals.reserve(kr.size() + 1);
    for (std::size_t r : kr) {
      const cx::Cell& x = margin ? t.row_margin[r] : t.cells[r * nc + kc[j]];
      vals.push_back(x.rows > 0 ? x.value(agg) : std::nan(""));
    }
    vals.push_back(margin ? t.all.value(agg) : t.col_margin[kc[j]].value(agg));
    py::object arr = bridge::to_numpy(std::move(vals));
    const bool as_int = int_agg && (margin || !empty_pair);
    data[py::int_(j)] = as_int ? arr.attr("astype")("int64") : arr;
  }
  py::object out = bridge::pandas().attr("DataFrame")(
      data, py::arg("index") = margin_index(rows, kr, s1, margins_name));
  out.attr("columns") = margin_index(cols, kc, s2, margins_name);
  return out;
}

// The bin columns of a working frame read into codes (rows with a missing
// key left out), and whether any row has both keys.
struct FrameKeys {
  BinKeys rows, cols;
  bool any = false;
};

FrameKeys frame_keys(py::handle work) {
  FrameKeys k;
  k.rows = read_bin_keys(work, py::str(kNum1), py::str(kRange1));
  k.cols = read_bin_keys(work, py::str(kNum2), py::str(kRange2));
  std::vector<std::int32_t>& rc = k.rows.codes;
  std::vector<std::int32_t>& cc = k.cols.codes;
  for (std::size_t i = 0; i < rc.size(); ++i) {
    if (k.rows.missing[static_cast<std::size_t>(rc[i])]) rc[i] = -1;
    if (k.cols.missing[static_cast<std::size_t>(cc[i])]) cc[i] = -1;
    k.any = k.any || (rc[i] >= 0 && cc[i] >= 0);
  }
  return k;
}

// The same on the coded path: the value column of the caller's frame, the
// rows of valid_only only (the rows the binned frames would hold are chunked
// as those frames' rows).
py::object native_crosstab_coded(const Work& w, py::handle s1, py::handle s2, py::handle values,
                                 cx::Agg agg, py::handle margins_name) {
  const CodedPair& p = *w.coded;
  const std::int32_t* rc = w.kept_rc ? w.kept_rc->data() : p.rc;
  return native_crosstab_codes(rc, p.cc, p.rows, p.cols, p.source[values], s1, s2, agg,
                               margins_name, true);
}

// One cross-tabulation of `values` by `func` (a name, a callable or a list).
// Natively where the work says so, except that a working frame in which no
// row has both keys gives pandas' own empty table.
py::object crosstab(const Work& w, py::handle s1, py::handle s2, py::handle values,
                    py::handle func, py::handle margins_name) {
  if (!w.native) return pandas_crosstab(w.frame, s1, s2, values, func, margins_name);
  std::optional<FrameKeys> keys;
  if (!w.coded) {
    keys = frame_keys(w.frame);
    if (!keys->any) return pandas_crosstab(w.frame, s1, s2, values, func, margins_name);
  }
  auto one = [&](cx::Agg agg) {
    if (w.coded) return native_crosstab_coded(w, s1, s2, values, agg, margins_name);
    return native_crosstab_codes(keys->rows.codes.data(), keys->cols.codes.data(), keys->rows,
                                 keys->cols, w.frame[values], s1, s2, agg, margins_name);
  };
  if (auto agg = native_agg(func)) return one(*agg);
  py::dict blocks;
  for (py::handle f : func) blocks[f] = one(*native_agg(f));
  return bridge::pandas().attr("concat")(blocks, py::arg("axis") = 1);
}

// Each count's share of the bottom-right count (all NaN when that is 0 or missing).
py::object share_table(py::handle counts) {
  py::tuple shape = counts.attr("shape");
  py::object total = py::int_(0);
  if (shape[0].cast<long>() > 0 && shape[1].cast<long>() > 0) {
    total = counts.attr("iloc")[py::make_tuple(-1, -1)];
  }
  const bool missing = bridge::pandas().attr("isna")(total).cast<bool>();
  if (missing || py::float_(total).cast<double>() == 0.0) {
    return counts.attr("mul")(std::nan(""));
  }
  return counts.attr("__truediv__")(total);
}

py::object side_by_side(py::dict blocks) {
  return bridge::pandas().attr("concat")(blocks, py::arg("axis") = 1);
}

// The rows valid_only keeps: numerator and denominator present, denominator
// not 0 (a boolean Series over the frame's rows).
py::object valid_rows(py::handle frame, py::handle num, py::handle den) {
  py::object n = frame[num], d = frame[den];
  return n.attr("notna")().attr("__and__")(d.attr("notna")()).attr("__and__")(d.attr("__ne__")(0));
}

py::object ratio_form(const Work& work, py::handle s1, py::handle s2, py::dict cfg) {
  py::object num = cfg["numerator"], den = cfg["denominator"];
  py::object margins = cfg.contains("margins_name") ? py::object(cfg["margins_name"])
                                                    : py::object(py::str(kTotalAvgRisk));
  // The working frame holds the caller's columns and the four bin columns
  // (on the coded path every column read is one of the caller's).
  py::object frame = work.coded ? work.coded->source : work.frame;
  py::list missing;
  for (py::handle c : {num, den}) {
    if (!frame.attr("columns").attr("__contains__")(c).cast<bool>()) missing.append(c);
  }
  if (py::len(missing) > 0) {
    bridge::raise_value_error("Columns not found in data for ratio aggregation: " +
                              bridge::py_str(missing));
  }
  Work agg_data = work;
  // On the coded path the rows valid_only keeps are already in kept_rc.
  if (!work.coded && bridge::arg_bool(cfg["valid_only"])) {
    agg_data.frame = work.frame[valid_rows(work.frame, num, den)];
  }
  py::object num_res = crosstab(agg_data, s1, s2, num, cfg["numerator_agg"], margins);
  py::object den_res = crosstab(agg_data, s1, s2, den, cfg["denominator_agg"], margins);
  py::object ratio = num_res.attr("__truediv__")(
      den_res.attr("replace")(0, bridge::numpy().attr("nan")));
  py::object zero_division = cfg["zero_division"];
  if (!bridge::pandas().attr("isna")(zero_division).cast<bool>()) {
    ratio = ratio.attr("fillna")(zero_division);
  }
  const bool with_count = bridge::arg_bool(cfg["return_count"]);
  const bool with_pct = bridge::arg_bool(cfg["return_count_pct"]);
  if (!with_count && !with_pct) return ratio;
  py::object count_col = cfg.contains("count_col") ? py::object(cfg["count_col"]) : num;
  py::object counts = crosstab(agg_data, s1, s2, count_col, py::str("count"), margins);
  py::dict blocks;
  blocks[cfg["ratio_name"]] = ratio;
  if (with_count) blocks[cfg["count_name"]] = counts;
  if (with_pct) blocks[cfg["count_pct_name"]] = share_table(counts);
  return side_by_side(blocks);
}

std::string func_text(py::handle func) {
  if (!py::isinstance<py::str>(func) && py::hasattr(func, "__name__")) {
    return py::str(func.attr("__name__"));
  }
  return bridge::py_str(func);
}

py::object regular_form(const Work& work, py::handle s1, py::handle s2, py::handle agg_col,
                        py::handle agg_func, py::object cfg) {
  py::object func = cfg.is_none() ? py::reinterpret_borrow<py::object>(agg_func)
                                  : py::object(cfg["func"]);
  py::object margins = cfg.is_none() ? py::object(py::str(kTotalAvgRisk))
                                     : py::object(cfg["margins_name"]);
  py::object res = crosstab(work, s1, s2, agg_col, func, margins);
  if (cfg.is_none() || !bridge::arg_bool(cfg["return_count_pct"])) return res;
  py::object count_name = cfg["count_func_name"], pct_name = cfg["count_pct_name"];
  const bool is_list = py::isinstance<py::list>(func);
  py::object counts;
  if (is_list && res.attr("columns").attr("get_level_values")(0).attr("__contains__")(count_name)
                     .cast<bool>()) {
    counts = res[count_name];
  } else {
    counts = crosstab(work, s1, s2, agg_col, py::str("count"), margins);
  }
  py::dict share;
  share[pct_name] = share_table(counts);
  if (is_list) {
    py::list parts;
    parts.append(res);
    parts.append(side_by_side(share));
    return bridge::pandas().attr("concat")(parts, py::arg("axis") = 1);
  }
  py::dict blocks;
  py::dict c = cfg;
  blocks[c.contains("func_name") ? py::object(c["func_name"]) : py::object(py::str(func_text(func)))] =
      res;
  blocks[pct_name] = share[pct_name];
  return side_by_side(blocks);
}

// Score `which` cut by the engine without a frame, on the rows `rows` keeps
// (None: all); false where the coded cut does not apply.
bool coded_score(const CrossArgs& a, int which, py::handle rows, py::object& owner,
                 const std::int32_t*& codes, std::size_t& n, BinKeys& keys) {
  py::object r = coded_binning(binning_kwargs(a, a.data, which), false, rows);
  if (r.is_none() || py::tuple(r)[2].is_none()) return false;
  CodedBins cb = coded_bins(r);
  if (n && cb.n != n) return false;
  codes = cb.codes;
  n = cb.n;
  owner = std::move(cb.owner);
  keys.nums = std::move(cb.nums);
  keys.labels = std::move(cb.labels);
  keys.missing.assign(keys.nums.size(), false);
  return true;
}

// Both scores binned as codes where the binned frames would stay unseen:
// missing scores dropped and both scores numeric and binned. Null otherwise.
std::shared_ptr<CodedPair> coded_pair(const CrossArgs& a) {
  if (bridge::arg_bool(a.include_missing)) return nullptr;
  if (!binned_score(a, a.data, 0) || !binned_score(a, a.data, 1)) return nullptr;
  check_binnable_score(a.data, a.score_list[py::int_(0)], a.chi2_method);
  auto p = std::make_shared<CodedPair>();
  p->source = a.data;
  if (!coded_score(a, 0, py::none(), p->rc_owner, p->rc, p->n, p->rows)) return nullptr;
  // The second score is binned on the first binned frame: the rows the
  // first cut keeps, with the same columns and dtypes.
  py::array_t<bool> kept(static_cast<py::ssize_t>(p->n));
  bool* kp = kept.mutable_data();
  for (std::size_t i = 0; i < p->n; ++i) kp[i] = p->rc[i] >= 0;
  check_binnable_score(a.data, a.score_list[py::int_(1)], a.chi2_method, kept);
  if (!coded_score(a, 1, kept, p->cc_owner, p->cc, p->n, p->cols)) return nullptr;
  return p;
}

// The coded work when every table is counted natively from the caller's
// frame and at least one row enters it; empty otherwise (the frames serve).
std::optional<Work> coded_work(const CrossArgs& a, py::handle ratio_cfg,
                               const std::vector<Need>& needs) {
  if (bridge::arg_bool(a.include_missing) || !native_needs(a.data, needs, true)) return {};
  std::shared_ptr<CodedPair> p = coded_pair(a);
  if (!p) return {};
  Work w;
  w.native = true;
  const std::int32_t* rc = p->rc;
  if (!ratio_cfg.is_none() && bridge::arg_bool(ratio_cfg["valid_only"])) {
    auto mask = py::array_t<bool, py::array::c_style | py::array::forcecast>::ensure(
        valid_rows(a.data, ratio_cfg["numerator"], ratio_cfg["denominator"]).attr("to_numpy")());
    if (!mask) throw py::error_already_set();
    auto kept = std::make_shared<std::vector<std::int32_t>>(p->n);
    for (std::size_t i = 0; i < p->n; ++i) (*kept)[i] = mask.data()[i] ? p->rc[i] : -1;
    rc = kept->data();
    w.kept_rc = std::move(kept);
  }
  bool any = false;
  for (std::size_t i = 0; i < p->n && !any; ++i) any = rc[i] >= 0 && p->cc[i] >= 0;
  if (!any) return {};  // pandas' empty table, from the frames
  w.coded = std::move(p);
  return w;
}

py::object cross_tables(const CrossArgs& a, const Work& work, py::handle ratio_cfg,
                        py::handle regular_cfg) {
  py::object s1 = a.score_list[py::int_(0)], s2 = a.score_list[py::int_(1)];
  if (!ratio_cfg.is_none()) {
    return ratio_form(work, s1, s2, py::reinterpret_borrow<py::dict>(ratio_cfg));
  }
  return regular_form(work, s1, s2, a.agg_col, a.agg_func,
                      py::reinterpret_borrow<py::object>(regular_cfg));
}

py::object cross_risk(const CrossArgs& in) {
  CrossArgs a = in;
  if (a.agg_col.is_none()) a.agg_col = a.dep;
  py::object ratio_cfg = parse_ratio_agg(a.agg_col, a.agg_func);
  py::object regular_cfg = ratio_cfg.is_none() ? parse_regular_agg(a.agg_func) : py::none();
  const std::vector<Need> needs = needs_of(a, ratio_cfg, regular_cfg);
  const bool two_scores =
      py::isinstance<py::list>(a.score_list) || py::isinstance<py::tuple>(a.score_list)
          ? py::len(a.score_list) >= 2
          : false;
  if (two_scores) {
    if (std::optional<Work> coded = coded_work(a, ratio_cfg, needs)) {
      return cross_tables(a, *coded, ratio_cfg, regular_cfg);
    }
  }
  Work work;
  bool binned1 = false, binned2 = false;
  work.frame = bin_one(a, a.data, 0, binned1);
  work.frame = bin_one(a, work.frame, 1, binned2);
  // The engine's bin columns hold whole numbers and text; a directly used
  // score's are its own values.
  work.native = native_needs(work.frame, needs, false) &&
                (binned1 || sortable_keys(work.frame, kNum1)) &&
                (binned2 || sortable_keys(work.frame, kNum2));
  return cross_tables(a, work, ratio_cfg, regular_cfg);
}

}  // namespace

void def_cross(py::module_& m) {
  py::list numeric_default;
  numeric_default.append(true);
  numeric_default.append(true);
  std::vector<Param> p = {
      req("data"), req("score_list"), req("dep"), req("nbins"), opt("agg_col", py::none()),
      opt("precision", py::int_(5)), opt("min_bin_prop", py::float_(0.05)),
      opt("include_missing", py::bool_(false)), opt("equal_freq", py::bool_(true)),
      opt("binning_numeric", numeric_default), opt("agg_func", py::str("mean")),
      opt("chi2_method", py::bool_(false)), opt("chi2_p", py::float_(0.95)),
      opt("init_equi_bins", py::int_(100)), opt("fillna", py::int_(-999999)),
      opt("spec_values", py::list()), opt("tree_binning", py::bool_(false)),
      opt("random_state", py::int_(42))};
  def_bound(
      m, "cross_risk", std::move(p),
      [](const Args& x) {
        CrossArgs a;
        for (auto [field, name] : std::initializer_list<std::pair<py::object CrossArgs::*, const char*>>{
                 {&CrossArgs::data, "data"}, {&CrossArgs::score_list, "score_list"},
                 {&CrossArgs::dep, "dep"}, {&CrossArgs::nbins, "nbins"},
                 {&CrossArgs::agg_col, "agg_col"}, {&CrossArgs::precision, "precision"},
                 {&CrossArgs::min_bin_prop, "min_bin_prop"},
                 {&CrossArgs::include_missing, "include_missing"},
                 {&CrossArgs::equal_freq, "equal_freq"},
                 {&CrossArgs::binning_numeric, "binning_numeric"},
                 {&CrossArgs::agg_func, "agg_func"}, {&CrossArgs::chi2_method, "chi2_method"},
                 {&CrossArgs::chi2_p, "chi2_p"}, {&CrossArgs::init_equi_bins, "init_equi_bins"},
                 {&CrossArgs::fillna, "fillna"}, {&CrossArgs::spec_values, "spec_values"},
                 {&CrossArgs::tree_binning, "tree_binning"},
                 {&CrossArgs::random_state, "random_state"}}) {
          a.*field = x[name];
        }
        return cross_risk(a);
      },
      R"doc(Cross-risk table of two scores: an aggregate of one column per pair of score bins, with totals.

Each score is cut into bins by the binning engine's `super_binning`, or
used as it is when it is not numeric or its `binning_numeric` flag is
False. Rows are the bins of the first score, columns those of the second;
each cell aggregates `agg_col` (by default the target `dep`, averaged:
the bad rate of the pair of bins). A total row and a total column
labelled "Total_Avg_Risk" hold the aggregate over each row's or
column's rows, and the bottom-right cell the aggregate over all rows.

Parameters
----------
data : pandas.DataFrame
    Frame holding both scores, the target and the aggregated columns.
score_list : list of str
    The two score columns: element 0 down the side, element 1 across
    (further elements are ignored).
dep : str
    The 0/1 target column; also the aggregated column when `agg_col`
    is None.
nbins : int or list
    Number of bins for both scores, or a list whose elements 0 and 1
    are the counts (or edge lists) of the first and second score.
agg_col : str, list, tuple or None, default None
    Column aggregated per cell (None means `dep`); with
    ``agg_func="ratio"`` a pair (numerator column, denominator column).
precision : int or list of int, default 5
    Decimal places of the interval labels; a list gives one per score.
min_bin_prop : float or list of float, default 0.05
    Smallest share of rows (0 to 1) in one bin; a list gives one per
    score.
include_missing : bool, default False
    Passed to the binning; when False, rows whose binned score is
    missing are left out of the table.
equal_freq : bool, default True
    Equal-frequency (True) or equal-width (False) cut points.
binning_numeric : list of bool, default [True, True]
    Per score: bin it when it is numeric (True) or use its values as
    the row or column labels (False).
agg_func : str, callable, list or dict, default 'mean'
    The cell aggregation: a function name ("mean", "sum", "count", ...),
    a callable or a list of these (one column block per function); the
    word "ratio" (or "rate", "divide") with a pair `agg_col`; or a dict,
    either a ratio configuration (keys "func": "ratio", "numerator",
    "denominator", and optionally "numerator_agg", "denominator_agg",
    "return_count", "return_count_pct", "count_name", "count_pct_name",
    "ratio_name", "valid_only", "zero_division", "count_col",
    "margins_name") or a regular one (keys "func", "return_count_pct",
    "count_func_name", "count_pct_name", "margins_name"). The caller's
    dict is not changed.
chi2_method : bool, default False
    Merge adjacent bins by chi-square tests after the first cut.
chi2_p : float, default 0.95
    Significance level of the chi-square merging.
init_equi_bins : int, default 100
    Number of starting equal-frequency bins of the chi-square merging.
fillna : float, default -999999
    Value the binning gives missing scores.
spec_values : list, default []
    Special score values that get bins of their own.
tree_binning : bool, default False
    Take the cut points from a decision tree fitted on the target.
random_state : int, default 42
    Seed of the decision tree.

Returns
-------
pandas.DataFrame
    The cross-risk table. Row labels: pairs (bin number, interval label)
    of the first score in ascending order (both levels named after it),
    then the total row ("Total_Avg_Risk", ""). Column labels: the same
    pairs of the second score, then ("Total_Avg_Risk", ""); with a list
    of functions, or a ratio with counts, a top level names each block
    (the function's name; or the ratio, "N" and "N_Pct" blocks). A pair
    of bins without rows holds NaN. A score used as it is labels its
    rows or columns by pairs (value, value).

Raises
------
ValueError
    When a score column holds -inf (or +inf with `chi2_method`); when
    the ratio form lacks its two columns ("When agg_func='ratio',
    `agg_col` must be a two-element list/tuple: ..." or "Ratio
    aggregation requires both numerator and denominator columns. ...")
    or names columns `data` does not hold ("Columns not found in data
    for ratio aggregation: [...]"); and the binning engine's errors.
KeyError
    When a score, target or aggregated column is not a column of `data`.
TypeError
    On an unknown keyword or a missing required argument.

Notes
-----
Side effects: the bin columns of each score (``_bin_num1``/``_bin_range1`` for the
first, ``_bin_num2``/``_bin_range2`` for the second) are written into
the frame being worked on, overwriting columns of those names. That
frame is the caller's `data` while no binning step has returned a new
frame, so `data` gains them:

- with `include_missing` True, both pairs (the binning works on `data`
  itself);
- with `include_missing` False (the default), only the pair of a score
  used as it is (not numeric, or `binning_numeric` False): the first
  score's always, the second's when the first was not binned either.

A call with both scores binned and `include_missing` False leaves `data`
unchanged.
)doc");
  def_bound(
      m, "_parse_ratio_agg", {req("agg_col"), req("agg_func")},
      [](const Args& x) { return parse_ratio_agg(x["agg_col"], x["agg_func"]); },
      "The ratio configuration of a cross-risk aggregation, or None.");
  def_bound(
      m, "_parse_regular_agg", {req("agg_func")},
      [](const Args& x) { return parse_regular_agg(x["agg_func"]); },
      "The configuration of a dict-form regular aggregation, or None.");
}

}  // namespace orvane::gains_desk
