// Cross-risk tables counted natively: which tables can be (decided up front
// from the aggregated columns, their dtypes and values, and the
// aggregations), the counting itself in one pass over the bin codes laid
// out as pandas' crosstab lays it out (dtypes included), and pandas'
// crosstab for everything else.
#include "bridge/runtime/gil.hpp"
#include "cross.hpp"

#include <cmath>

namespace orvane::gains_desk {

namespace {

bool is_bin_column(py::handle name) {
  for (const char* b : {kNum1, kRange1, kNum2, kRange2}) {
    if (py::str(b).equal(name)) return true;
  }
  return false;
}

py::list names_twice(py::handle name) {
  py::list l;
  l.append(name);
  l.append(name);
  return l;
}

py::object pandas_crosstab(py::handle frame, py::handle s1, py::handle s2, py::handle values,
                           py::handle func, py::handle margins_name) {
  // Rows with a missing key stay out of every cell and total: pandas leaves
  // them out of the cells itself, but its margins look up a missing date key
  // (NaT) and fail, so they are dropped before.
  py::object work = py::reinterpret_borrow<py::object>(frame);
  py::object present;
  for (const char* key : {kNum1, kRange1, kNum2, kRange2}) {
    py::object p = bridge::notna(work[py::str(key)]);
    present = present ? present.attr("__and__")(p) : p;
  }
  if (!bridge::arg_bool(present.attr("all")())) work = work.attr("loc")[present];
  py::list index, columns;
  index.append(work[py::str(kNum1)]);
  index.append(work[py::str(kRange1)]);
  columns.append(work[py::str(kNum2)]);
  columns.append(work[py::str(kRange2)]);
  return bridge::pandas().attr("crosstab")(
      py::arg("index") = index, py::arg("columns") = columns, py::arg("values") = work[values],
      py::arg("rownames") = names_twice(s1), py::arg("colnames") = names_twice(s2),
      py::arg("aggfunc") = func, py::arg("margins") = true, py::arg("margins_name") = margins_name);
}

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

// ---- native tables ----------------------------------------------------------------

// Labels of the kept keys plus the margin, as a two-level index.
py::object margin_index(const BinKeys& keys, const std::vector<std::size_t>& kept, py::handle name,
                        py::handle margins_name) {
  py::list tuples;
  for (std::size_t j : kept) tuples.append(py::make_tuple(keys.nums[j], keys.labels[j]));
  tuples.append(py::make_tuple(margins_name, ""));
  return bridge::pandas()
      .attr("MultiIndex")
      .attr("from_tuples")(tuples, py::arg("names") = names_twice(name));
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
                                 py::handle s1, py::handle s2, cx::Agg agg, py::handle margins_name,
                                 bool chunk_kept = false) {
  py::object dtype = vcol.attr("dtype");
  const bool int_values = py::str(dtype.attr("kind")).cast<std::string>()[0] != 'f';
  bridge::DoubleColumn v = bridge::as_double_column(vcol);
  const std::size_t n = v.size, nr = rows.nums.size(), nc = cols.nums.size();
  cx::Table t;
  {
    orvane::bridge::ReleaseGil nogil;  // buffers only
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

}  // namespace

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
      out.push_back(
          {count_col, py::str("count"), valid && (count_col.equal(num) || count_col.equal(den))});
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

bool native_needs(py::handle frame, const std::vector<Need>& needs, bool coded) {
  for (const Need& nd : needs) {
    auto aggs = native_aggs(nd.func);
    if (!aggs) return false;
    if (coded && is_bin_column(nd.column)) return false;
    if (!native_column(frame, nd.column, *aggs, nd.nan_dropped)) return false;
  }
  return true;
}

// Numbers or booleans sort natively, and so does text throughout; a mix of
// text and numbers is pandas' to order.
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

// A working frame in which no row has both keys gives pandas' own empty table.
py::object crosstab(const Work& w, py::handle s1, py::handle s2, py::handle values, py::handle func,
                    py::handle margins_name) {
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

}  // namespace orvane::gains_desk
