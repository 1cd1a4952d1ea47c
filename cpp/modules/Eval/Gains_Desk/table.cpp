// The gains table of one score (_get_gains_table_scr): the score is binned by
// super_binning, the bin columns are read into codes, one native pass gives
// the per-bin figures, and the table, its totals row or its one-row summary
// is built from them in one frame constructor call.
#include "bridge/runtime/gil.hpp"
#include "gains_desk.hpp"

#include "core/gains.hpp"

#include <cmath>
#include <string>
#include <type_traits>

namespace orvane::gains_desk {

namespace gc = orvane::core::gains;

namespace {

py::object* g_calc_woe = nullptr;
py::object* g_calc_iv = nullptr;

// Whether calc_woe and calc_iv are still the functions bound at load.
bool own_woe_functions() {
  return g_calc_woe && g_calc_iv && module_attr("calc_woe").is(*g_calc_woe) &&
         module_attr("calc_iv").is(*g_calc_iv);
}

std::vector<double> column_values(py::handle frame, const char* column) {
  bridge::DoubleColumn c = bridge::column_as_double(frame, py::str(column));
  return std::vector<double>(c.data, c.data + c.size);
}

py::object summary_frame(py::handle table, const gc::Columns& c) {
  std::vector<double> iv = column_values(table, "IV");
  std::int64_t bumps = 0;
  for (std::int64_t b : c.bump) bumps += b;
  py::dict cols;
  auto one = [](py::object v) {
    py::list l;
    l.append(std::move(v));
    return l;
  };
  cols["N_BUMP"] = one(py::int_(bumps));
  cols["MIN_RISK_DEP"] = one(py::float_(gc::rounded_extreme(c.shift, false)));
  cols["MAX_RISK_DEP"] = one(py::float_(gc::rounded_extreme(c.shift, true)));
  cols["KS_IN_GAINS"] = one(py::float_(gc::rounded_extreme(c.ks, true)));
  cols["LIFT_IN_GAINS"] = one(py::float_(gc::rounded_extreme(c.lift, true)));
  cols["IV"] = one(py::float_(gc::nansum(iv, true)));
  cols["N_BINS"] = one(py::int_(static_cast<std::int64_t>(py::len(table))));
  return bridge::pandas().attr("DataFrame")(cols);
}

// The "Grand Summary" row appended below the bins.
py::object with_totals(py::object table, const gc::Columns& c, const gc::BinStats& all) {
  std::vector<double> woe = column_values(table, "WOE"), iv = column_values(table, "IV");
  std::int64_t bumps = 0;
  for (std::int64_t b : c.bump) bumps += b;
  const double nan = std::nan("");
  const double mean_y = all.mean_y();
  py::dict v;
  v["MIN"] = all.min();
  v["MAX"] = all.max();
  v["N"] = all.n;
  v["PROP"] = all.n / all.n;
  v["PERF_CNT"] = gc::nansum(c.perf_cnt);
  v["AVG_SCORE"] = all.avg_score();
  v["UNIQUE_SCORE"] = all.unique;
  v["AVG_BAD"] = mean_y;
  v["AVG_GOOD"] = 1.0 - mean_y;
  v["N_BAD"] = all.sum_y;
  v["N_GOOD"] = all.n_good;
  v["LIFT"] = 1.0;
  v["BAD_PCT_IN_EACH_BIN"] = gc::nansum(c.bad_pct);
  v["GOOD_PCT_IN_EACH_BIN"] = gc::nansum(c.good_pct);
  v["N_CUM_BAD"] = all.sum_y;
  v["N_CUM_GOOD"] = all.n_good;
  v["CUM_BAD_PCT"] = 1.0;
  v["CUM_GOOD_PCT"] = 1.0;
  v["KS_PER_BIN"] = gc::nanmax(c.ks);
  v["TRUE_BAD_SHIFT"] = 1.0;
  v["RANK_ORDER_BUMP"] = py::int_(bumps);
  v["WOE"] = gc::nanmean(woe);
  v["IV"] = gc::nansum(iv);
  py::dict row;
  for (py::handle col : table.attr("columns")) {
    py::list cell;
    cell.append(v.contains(col) ? py::reinterpret_borrow<py::object>(v[col]) : py::float_(nan));
    row[col] = cell;
  }
  return with_grand_summary(table, row);
}

// add_func applied to every bin's rows, joined onto the table.
py::object join_added(py::object table, py::handle binned, const BinKeys& keys,
                      py::handle add_func) {
  auto rows = rows_by_code(keys.codes, keys.nums.size());
  py::list results;
  for (auto& r : rows) {
    py::object pos = bridge::to_numpy(std::move(r));
    results.append(add_func(binned.attr("take")(pos)));
  }
  py::handle pd = bridge::pandas();
  py::object extra = results.empty() ? pd.attr("DataFrame")() : pd.attr("DataFrame")(results);
  extra.attr("index") = table.attr("index");
  return table.attr("join")(extra, py::arg("how") = "left");
}

}  // namespace

void remember_woe_functions(py::handle calc_woe, py::handle calc_iv) {
  g_calc_woe = new py::object(py::reinterpret_borrow<py::object>(calc_woe));
  g_calc_iv = new py::object(py::reinterpret_borrow<py::object>(calc_iv));
}

py::object with_grand_summary(py::handle table, py::handle row) {
  py::handle pd = bridge::pandas();
  py::list key;
  key.append(py::make_tuple(kGrandSummary, ""));
  py::object idx = pd.attr("MultiIndex").attr("from_tuples")(key);
  py::object last = pd.attr("DataFrame")(row, py::arg("index") = idx);
  py::list parts;
  parts.append(table);
  parts.append(last);
  py::object out = pd.attr("concat")(parts);
  py::list names;
  names.append(kBinNum);
  names.append(kBinRange);
  out.attr("index").attr("names") = names;
  return out;
}

const std::vector<std::string>& summary_columns() {
  static const std::vector<std::string> cols = {
      "N_BUMP", "MIN_RISK_DEP", "MAX_RISK_DEP", "KS_IN_GAINS", "LIFT_IN_GAINS", "IV", "N_BINS"};
  return cols;
}

py::dict score_binning_kwargs(const GainsArgs& a) {
  return score_cut_kwargs(a, a.data, a.score, a.nbins, a.precision, a.min_bin_prop,
                          py::make_tuple(kBinNum, kBinRange), a.ascending);
}

py::object bin_score(const GainsArgs& a) {
  return module_attr("super_binning")(**score_binning_kwargs(a))[py::int_(0)];
}

namespace {

// The first value of y[0, n) that is neither 0, 1 nor missing, as Python
// writes it; empty when there is none.
template <class T>
std::string first_non_binary(const T* y, std::size_t n) {
  for (std::size_t i = 0; i < n; ++i) {
    const T v = y[i];
    if constexpr (std::is_floating_point_v<T>) {
      if (std::isnan(v) || v == T(0) || v == T(1)) continue;
      return bridge::py_repr(py::float_(static_cast<double>(v)));
    } else {
      if (v == T(0) || v == T(1)) continue;
      return bridge::py_repr(py::int_(v));
    }
  }
  return {};
}

}  // namespace

void check_binary_target(py::handle data, py::handle dep) {
  if (!data.attr("columns").attr("__contains__")(dep).cast<bool>()) return;
  py::object col = data[dep];
  if (!py::isinstance(col, bridge::pandas().attr("Series"))) return;
  // Text ("yes"/"no") is named with the values found, not met as a failed float conversion.
  bridge::require_numeric_target(data, dep);
  const std::string bad = with_target(
      col, [](const auto* y, std::size_t n) { return first_non_binary(y, n); });
  if (bad.empty()) return;
  bridge::raise_value_error("Target column " + bridge::py_repr(dep) +
                            " (`dep`) must hold only 0 and 1 (1 = bad, 0 = good; missing values "
                            "are allowed), found " +
                            bad + ".");
}

py::object gains_table_scr(const GainsArgs& a) {
  if (!a.target_checked) check_binary_target(a.data, a.dep);
  check_binnable_score(a.data, a.score, a.chi2_method);
  // The binned frame is seen by the caller only when missing scores are
  // binned (it is the caller's frame, which gains the bin columns) and by
  // add_func; otherwise only the codes are needed.
  const bool need_frame = (bridge::arg_bool(a.include_missing) && !a.private_data) ||
                          !a.add_func.is_none();
  BinnedScore bs = bin_for_table(score_binning_kwargs(a), need_frame);

  const bool ret_summary = bridge::arg_bool(a.retSummary);
  const bool with_summary = !ret_summary && bridge::arg_bool(a.withSummary);
  const bool ascending = bridge::arg_bool(a.ascending);
  bridge::DoubleColumn s = bridge::column_as_double(bs.source, a.score);
  const std::size_t n = bs.n, positions = bs.nums.size();
  gc::BinPass pass = with_target(bs.source[a.dep], [&](const auto* y, std::size_t) {
    // Every input is a buffer owned above; nothing touches Python objects.
    orvane::bridge::ReleaseGil nogil;
    return gc::bin_pass(bs.codes, s.data, y, n, positions, with_summary);
  });
  // The bins that hold rows, in position order (= ascending bin number).
  BinKeys keys;
  std::vector<gc::BinStats> held;
  std::vector<std::int32_t> remap(positions, -1);
  for (std::size_t j = 0; j < positions; ++j) {
    if (pass.bins[j].n <= 0) continue;
    remap[j] = static_cast<std::int32_t>(held.size());
    held.push_back(pass.bins[j]);
    keys.nums.push_back(bs.nums[j]);
    keys.labels.push_back(bs.labels[j]);
  }
  gc::Columns c = gc::table_columns(held, pass.total.n, pass.total.mean_y(), ascending);
  if (!a.add_func.is_none()) {
    keys.codes.resize(n);
    for (std::size_t i = 0; i < n; ++i) keys.codes[i] = bs.codes[i] < 0 ? -1 : remap[bs.codes[i]];
  }

  bridge::FrameBuilder fb;
  fb.add("MIN", std::move(c.min)).add("MAX", std::move(c.max)).add("N", std::move(c.n));
  fb.add("PROP", std::move(c.prop)).add("PERF_CNT", std::vector<double>(c.perf_cnt));
  fb.add("AVG_SCORE", std::move(c.avg_score)).add("UNIQUE_SCORE", std::move(c.unique));
  fb.add("AVG_BAD", std::move(c.avg_bad)).add("AVG_GOOD", std::move(c.avg_good));
  fb.add("N_BAD", std::move(c.n_bad)).add("N_GOOD", std::move(c.n_good));
  fb.add("LIFT", std::vector<double>(c.lift));
  fb.add("BAD_PCT_IN_EACH_BIN", std::vector<double>(c.bad_pct));
  fb.add("GOOD_PCT_IN_EACH_BIN", std::vector<double>(c.good_pct));
  fb.add("N_CUM_BAD", std::move(c.n_cum_bad)).add("N_CUM_GOOD", std::move(c.n_cum_good));
  fb.add("CUM_BAD_PCT", std::move(c.cum_bad_pct)).add("CUM_GOOD_PCT", std::move(c.cum_good_pct));
  fb.add("KS_PER_BIN", std::vector<double>(c.ks));
  fb.add("TRUE_BAD_SHIFT", std::vector<double>(c.shift));
  fb.add("RANK_ORDER_BUMP", std::vector<std::int64_t>(c.bump));
  // utils' calc_woe and calc_iv of the two share columns are these values
  // (the columns hold exactly c.bad_pct and c.good_pct); a replacement of
  // either is called on the table instead.
  const bool own_woe = own_woe_functions();
  if (own_woe) {
    std::vector<double> woe = bridge::woe_of(c.bad_pct.data(), c.good_pct.data(), c.bad_pct.size());
    std::vector<double> iv(woe);
    for (std::size_t j = 0; j < iv.size(); ++j) iv[j] *= c.bad_pct[j] - c.good_pct[j];
    fb.add("WOE", std::move(woe)).add("IV", std::move(iv));
  }
  // (the columns are arrays of their own, kept as they are)
  py::object table = fb.build(bin_index(keys, py::str(kBinNum), py::str(kBinRange)), false);

  if (!own_woe) {
    py::dict wkw;
    wkw["data"] = table;
    wkw["bad_pct"] = "BAD_PCT_IN_EACH_BIN";
    wkw["good_pct"] = "GOOD_PCT_IN_EACH_BIN";
    py::object woe = module_attr("calc_woe")(**wkw);
    bridge::set_column(table, py::str("WOE"), woe);
    py::object iv = module_attr("calc_iv")(**wkw);
    bridge::set_column(table, py::str("IV"), iv);
  }

  if (!a.add_func.is_none()) table = join_added(table, bs.frame, keys, a.add_func);
  if (ret_summary) return summary_frame(table, c);
  if (with_summary) return with_totals(table, c, pass.total);
  return table;
}

}  // namespace orvane::gains_desk
