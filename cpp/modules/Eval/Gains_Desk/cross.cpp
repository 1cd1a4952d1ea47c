// cross_risk: both scores binned (or taken as they are), then cross-tabulated
// with margins. The common aggregations (mean, sum, count, min, max of a
// numeric column without missing values) are counted natively in one pass
// over the bin codes and laid out as pandas' crosstab lays them out; every
// other aggregation is pandas' crosstab itself.
//
// Where missing scores are dropped and both scores are binned by the engine,
// the binned frames are never seen by the caller: the bins then come from the
// engine as codes (the second score cut on the rows the first one keeps, as
// its binning of the first binned frame would), the value columns are read
// from the caller's frame, and no frame is made. When a table needs what only
// the frames give (an aggregation pandas must do, missing values in the
// aggregated column, a bin column aggregated), the call starts again on the
// frames.
#include "cross.hpp"

#include "core/cross_table.hpp"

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

// Thrown on the coded path where only the binned frames serve.
struct NeedFrame {};

// What the tables are built from: the working frame, or the coded pair with
// the first score's codes of the rows a ratio's valid_only keeps (-1 for the
// others).
struct Work {
  py::object frame;
  std::shared_ptr<const CodedPair> coded;
  std::shared_ptr<const std::vector<std::int32_t>> kept_rc;  // null: every row, coded->rc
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

py::object bin_one(const CrossArgs& a, py::object work, int which) {
  py::object score = a.score_list[py::int_(which)];
  const char* num = which == 0 ? kNum1 : kNum2;
  const char* lab = which == 0 ? kRange1 : kRange2;
  py::object col = work[score];
  if (binned_score(a, work, which)) {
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
// out); None when the column does not allow it (text, booleans, missing
// values), so the caller takes pandas' form.
py::object native_crosstab_codes(const std::int32_t* rc, const std::int32_t* cc,
                                 const BinKeys& rows, const BinKeys& cols, py::handle vcol,
                                 py::handle s1, py::handle s2, cx::Agg agg,
                                 py::handle margins_name, bool chunk_kept = false) {
  const char kind = py::str(vcol.attr("dtype").attr("kind")).cast<std::string>()[0];
  if (kind != 'i' && kind != 'u' && kind != 'f') return py::none();
  bridge::DoubleColumn v = bridge::as_double_column(vcol);
  const std::size_t n = v.size, nr = rows.nums.size(), nc = cols.nums.size();
  cx::Table t;
  {
    py::gil_scoped_release nogil;  // buffers only
    t = cx::cross_cells(rc, cc, v.data, n, nr, nc, chunk_kept);
  }
  // A missing value among the tabulated rows: pandas' form decides.
  if (t.all.count != t.all.rows) return py::none();
  std::vector<std::size_t> kr, kc;
  for (std::size_t r = 0; r < nr; ++r) {
    if (t.row_margin[r].rows > 0) kr.push_back(r);
  }
  for (std::size_t c = 0; c < nc; ++c) {
    if (t.col_margin[c].rows > 0) kc.push_back(c);
  }
  const bool int_values = kind == 'i' || kind == 'u';
  const bool int_agg = agg == cx::Agg::Count || (int_values && agg != cx::Agg::Mean);
  py::dict data;
  auto add_column = [&](std::size_t pos, std::vector<double>&& vals) {
    bool nan = false;
    for (double x : vals) nan = nan || std::isnan(x);
    py::object arr = bridge::to_numpy(std::move(vals));
    data[py::int_(pos)] = (int_agg && !nan) ? arr.attr("astype")("int64") : arr;
  };
  for (std::size_t j = 0; j <= kc.size(); ++j) {
    std::vector<double> vals;
    vals.reserve(kr.size() + 1);
    for (std::size_t r : kr) {
      const cx::Cell& x = j < kc.size() ? t.cells[r * nc + kc[j]] : t.row_margin[r];
      vals.push_back(x.rows > 0 ? x.value(agg) : std::nan(""));
    }
    vals.push_back(j < kc.size() ? t.col_margin[kc[j]].value(agg) : t.all.value(agg));
    add_column(j, std::move(vals));
  }
  py::object out = bridge::pandas().attr("DataFrame")(
      data, py::arg("index") = margin_index(rows, kr, s1, margins_name));
  out.attr("columns") = margin_index(cols, kc, s2, margins_name);
  return out;
}

// The native crosstab of `values` of the working frame, its bin columns read
// into codes (rows with a missing key left out); None as above, or when the
// keys do not sort.
py::object native_crosstab(py::handle work, py::handle s1, py::handle s2, py::handle values,
                           cx::Agg agg, py::handle margins_name) {
  py::object vcol = work[values];
  const char kind = py::str(vcol.attr("dtype").attr("kind")).cast<std::string>()[0];
  if (kind != 'i' && kind != 'u' && kind != 'f') return py::none();
  BinKeys rows, cols;
  try {
    rows = read_bin_keys(work, py::str(kNum1), py::str(kRange1));
    cols = read_bin_keys(work, py::str(kNum2), py::str(kRange2));
  } catch (py::error_already_set& e) {
    if (e.matches(PyExc_TypeError)) return py::none();
    throw;
  }
  std::vector<std::int32_t>& rc = rows.codes;
  std::vector<std::int32_t>& cc = cols.codes;
  for (std::size_t i = 0; i < rc.size(); ++i) {
    if (rows.missing[static_cast<std::size_t>(rc[i])]) rc[i] = -1;
    if (cols.missing[static_cast<std::size_t>(cc[i])]) cc[i] = -1;
  }
  return native_crosstab_codes(rc.data(), cc.data(), rows, cols, vcol, s1, s2, agg, margins_name);
}

// The same on the coded path: the value column of the caller's frame, the
// rows of valid_only only.
py::object native_crosstab_coded(const Work& w, py::handle s1, py::handle s2, py::handle values,
                                 cx::Agg agg, py::handle margins_name) {
  const CodedPair& p = *w.coded;
  bool present = false;
  try {
    present = !is_bin_column(values) &&
              p.source.attr("columns").attr("__contains__")(values).cast<bool>();
  } catch (py::error_already_set&) {
    present = false;  // the frames' path reports it
  }
  if (!present) throw NeedFrame{};
  py::object vcol = p.source[values];
  if (!py::isinstance(vcol, bridge::pandas().attr("Series"))) throw NeedFrame{};
  const std::int32_t* rc = w.kept_rc ? w.kept_rc->data() : p.rc;
  if (static_cast<std::size_t>(py::len(vcol)) != p.n) throw NeedFrame{};
  // The rows the binned frames would hold are chunked as those frames' rows.
  py::object t =
      native_crosstab_codes(rc, p.cc, p.rows, p.cols, vcol, s1, s2, agg, margins_name, true);
  if (t.is_none()) throw NeedFrame{};
  return t;
}

py::object native_table(const Work& w, py::handle s1, py::handle s2, py::handle values,
                        cx::Agg agg, py::handle margins_name) {
  if (w.coded) return native_crosstab_coded(w, s1, s2, values, agg, margins_name);
  return native_crosstab(w.frame, s1, s2, values, agg, margins_name);
}

// One cross-tabulation of `values` by `func` (a name, a callable or a list).
py::object crosstab(const Work& w, py::handle s1, py::handle s2, py::handle values,
                    py::handle func, py::handle margins_name) {
  if (auto agg = native_agg(func)) {
    py::object t = native_table(w, s1, s2, values, *agg, margins_name);
    if (!t.is_none()) return t;
  } else if (py::isinstance<py::list>(func) && py::len(func) > 0) {
    py::dict blocks;
    bool all_native = true;
    for (py::handle f : func) {
      auto a = native_agg(f);
      py::object t = a ? native_table(w, s1, s2, values, *a, margins_name) : py::object();
      if (!a || t.is_none() || blocks.contains(f)) {
        all_native = false;
        break;
      }
      blocks[f] = t;
    }
    if (all_native) {
      return bridge::pandas().attr("concat")(blocks, py::arg("axis") = 1);
    }
  }
  if (w.coded) throw NeedFrame{};
  return pandas_crosstab(w.frame, s1, s2, values, func, margins_name);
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

py::object ratio_form(const Work& work, py::handle s1, py::handle s2, py::dict cfg) {
  py::object num = cfg["numerator"], den = cfg["denominator"];
  py::object margins = cfg.contains("margins_name") ? py::object(cfg["margins_name"])
                                                    : py::object(py::str(kTotalAvgRisk));
  // The working frame holds the caller's columns and the four bin columns.
  py::object frame = work.coded ? work.coded->source : work.frame;
  py::list missing;
  for (py::handle c : {num, den}) {
    if (work.coded && is_bin_column(c)) throw NeedFrame{};
    if (!frame.attr("columns").attr("__contains__")(c).cast<bool>()) missing.append(c);
  }
  if (py::len(missing) > 0) {
    bridge::raise_value_error("Columns not found in data for ratio aggregation: " +
                              bridge::py_str(missing));
  }
  Work agg_data = work;
  if (bridge::arg_bool(cfg["valid_only"])) {
    py::object n = frame[num], d = frame[den];
    py::object keep = n.attr("notna")().attr("__and__")(d.attr("notna")())
                          .attr("__and__")(d.attr("__ne__")(0));
    if (work.coded) {
      auto mask = py::array_t<bool, py::array::c_style | py::array::forcecast>::ensure(
          keep.attr("to_numpy")());
      if (!mask || static_cast<std::size_t>(mask.size()) != work.coded->n) {
        throw NeedFrame{};
      }
      const CodedPair& p = *work.coded;
      auto rc = std::make_shared<std::vector<std::int32_t>>(p.n);
      for (std::size_t i = 0; i < p.n; ++i) (*rc)[i] = mask.data()[i] ? p.rc[i] : -1;
      agg_data.kept_rc = std::move(rc);
    } else {
      agg_data.frame = work.frame[keep];
    }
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
  if (r.is_none()) return false;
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
  if (!binned_score(a, a.data, 0)) return nullptr;
  auto p = std::make_shared<CodedPair>();
  p->source = a.data;
  if (!coded_score(a, 0, py::none(), p->rc_owner, p->rc, p->n, p->rows)) return nullptr;
  // The second score is binned on the first binned frame: the rows the
  // first cut keeps, with the same columns and dtypes.
  if (!binned_score(a, a.data, 1)) return nullptr;
  py::array_t<bool> kept(static_cast<py::ssize_t>(p->n));
  bool* kp = kept.mutable_data();
  for (std::size_t i = 0; i < p->n; ++i) kp[i] = p->rc[i] >= 0;
  if (!coded_score(a, 1, kept, p->cc_owner, p->cc, p->n, p->cols)) return nullptr;
  return p;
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
  const Py_ssize_t scores = PyObject_Length(a.score_list.ptr());
  if (scores < 0) PyErr_Clear();  // the frames' path reports it
  if (scores >= 2) {
    if (std::shared_ptr<CodedPair> p = coded_pair(a)) {
      Work coded;
      coded.coded = p;
      try {
        return cross_tables(a, coded, ratio_cfg, regular_cfg);
      } catch (NeedFrame&) {
        // Nothing was written: the tables are built again on the frames.
      }
    }
  }
  Work work;
  work.frame = bin_one(a, a.data, 0);
  work.frame = bin_one(a, work.frame, 1);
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
      "Two scores binned and cross-tabulated: an aggregate of one column per pair of bins, with "
      "Total_Avg_Risk margins.");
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
