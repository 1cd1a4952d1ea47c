// The later segments of a grouped gains table on shared edges, tabulated
// together: their rows gathered segment after segment, binned once (a row's
// bin on given edges does not depend on the other rows), each segment's
// figures taken by the same per-bin pass a single table runs over its rows,
// and one frame built for all of them.
#include "bridge/runtime/gil.hpp"
#include "gains_desk.hpp"

#include "core/gains.hpp"

#include <cmath>
#include <stdexcept>

namespace orvane::gains_desk {

namespace gc = orvane::core::gains;

namespace {

// Whether the package's own function `name` of `module_name` is the one the
// module holds under that name (not replaced by the caller).
bool own_function(const char* module_name, const char* name) {
  return module_attr(name).is(orvane::bridge::import_module(module_name).attr(name));
}

void append(gc::Columns& all, gc::Columns&& c) {
  auto add = [](auto& to, auto& from) { to.insert(to.end(), from.begin(), from.end()); };
  add(all.min, c.min), add(all.max, c.max), add(all.n, c.n), add(all.prop, c.prop);
  add(all.perf_cnt, c.perf_cnt), add(all.avg_score, c.avg_score), add(all.unique, c.unique);
  add(all.avg_bad, c.avg_bad), add(all.avg_good, c.avg_good), add(all.n_bad, c.n_bad);
  add(all.n_good, c.n_good), add(all.lift, c.lift), add(all.bad_pct, c.bad_pct);
  add(all.good_pct, c.good_pct), add(all.n_cum_bad, c.n_cum_bad);
  add(all.n_cum_good, c.n_cum_good), add(all.cum_bad_pct, c.cum_bad_pct);
  add(all.cum_good_pct, c.cum_good_pct), add(all.ks, c.ks), add(all.shift, c.shift);
  add(all.bump, c.bump);
}

// Positions of the rows of kept segments from..end, segment after segment,
// and where each segment starts among them (one more entry: the end).
std::vector<std::int64_t> segment_order(const SegmentSplit& split, std::size_t from,
                                        std::vector<std::size_t>& starts) {
  std::vector<std::int64_t> at(split.sizes.size(), -1);
  std::size_t total = 0;
  starts.assign(1, 0);
  for (std::size_t t = from; t < split.kept.size(); ++t) {
    at[split.kept[t]] = static_cast<std::int64_t>(total);
    total += split.sizes[split.kept[t]];
    starts.push_back(total);
  }
  std::vector<std::int64_t> order(total);
  for (std::size_t i = 0; i < split.codes.size(); ++i) {
    std::int64_t& p = at[static_cast<std::size_t>(split.codes[i])];
    if (p >= 0) order[static_cast<std::size_t>(p++)] = static_cast<std::int64_t>(i);
  }
  return order;
}

}  // namespace

bool synced_serves(const GainsArgs& a, const SegmentSplit& split, std::size_t from) {
  if (split.kept.size() <= from || !bridge::arg_bool(a.sync_range) ||
      bridge::arg_bool(a.retSummary) || !a.add_func.is_none() || a.score.is_none() ||
      bridge::arg_bool(a.tree_binning) || !py::isinstance<py::list>(a.spec_values) ||
      py::len(a.spec_values) != 0) {
    return false;
  }
  if (!own_function("Orvane.Core.Cutpoint_Kit", "super_binning") ||
      !own_function("Orvane.Core.utils", "calc_woe") ||
      !own_function("Orvane.Core.utils", "calc_iv")) {
    return false;
  }
  py::object col = a.data[a.score];
  py::object dtype = col.attr("dtype");
  if (!dtype.equal(bridge::numpy().attr("dtype")("float64"))) return false;
  // A segment without any score is binned as one bin of its own.
  bridge::DoubleColumn x = bridge::as_double_column(col);
  std::vector<std::uint8_t> scored(split.sizes.size(), 0);
  for (std::size_t i = 0; i < x.size; ++i) {
    if (!std::isnan(x.data[i])) scored[static_cast<std::size_t>(split.codes[i])] = 1;
  }
  for (std::size_t t = from; t < split.kept.size(); ++t) {
    if (!scored[split.kept[t]]) return false;
  }
  return true;
}

py::object synced_tables(const GainsArgs& a, const SegmentSplit& split, std::size_t from,
                         py::handle grp_col) {
  py::handle pd = bridge::pandas();
  std::vector<std::size_t> starts;
  py::object take = bridge::to_numpy(segment_order(split, from, starts));
  py::dict cols;
  cols[a.score] = a.data[a.score].attr("to_numpy")().attr("take")(take);
  cols[a.dep] = a.data[a.dep].attr("to_numpy")().attr("take")(take);
  GainsArgs later = a;
  later.data = pd.attr("DataFrame")(cols, py::arg("copy") = false);
  check_binnable_score(later.data, a.score, a.chi2_method);
  py::object r = coded_binning(score_binning_kwargs(later), false, py::none());
  if (r.is_none()) throw std::logic_error("the shared edges were not cut natively");
  const CodedBins bins = coded_bins(bridge::bin_codes_from_python(r));
  const std::size_t k = bins.nums.size(), segments = starts.size() - 1;
  bridge::DoubleColumn s = bridge::column_as_double(later.data, a.score);
  std::vector<gc::BinPass> passes = with_target(later.data[a.dep], [&](const auto* y, std::size_t) {
    orvane::bridge::ReleaseGil nogil;  // buffers only
    std::vector<gc::BinPass> out;
    for (std::size_t t = 0; t < segments; ++t) {
      const std::size_t b = starts[t];
      out.push_back(gc::bin_pass(bins.codes + b, s.data + b, y + b, starts[t + 1] - b, k, false));
    }
    return out;
  });

  const bool ascending = bridge::arg_bool(a.ascending);
  gc::Columns all;
  BinKeys keys;
  py::list values;  // the segment value of every row
  std::vector<double> woe, iv;
  for (std::size_t t = 0; t < segments; ++t) {
    std::vector<gc::BinStats> held;
    for (std::size_t j = 0; j < k; ++j) {
      if (passes[t].bins[j].n <= 0) continue;
      held.push_back(passes[t].bins[j]);
      keys.nums.push_back(bins.nums[j]);
      keys.labels.push_back(bins.labels[j]);
      values.append(split.values[from + t]);
    }
    gc::Columns c = gc::table_columns(held, passes[t].total.n, passes[t].total.mean_y(), ascending);
    std::vector<double> w = bridge::woe_of(c.bad_pct.data(), c.good_pct.data(), held.size());
    for (std::size_t j = 0; j < held.size(); ++j) {
      woe.push_back(w[j]);
      iv.push_back(w[j] * (c.bad_pct[j] - c.good_pct[j]));
    }
    append(all, std::move(c));
  }

  bridge::FrameBuilder fb;
  fb.add("MIN", std::move(all.min)).add("MAX", std::move(all.max)).add("N", std::move(all.n));
  fb.add("PROP", std::move(all.prop)).add("PERF_CNT", std::move(all.perf_cnt));
  fb.add("AVG_SCORE", std::move(all.avg_score)).add("UNIQUE_SCORE", std::move(all.unique));
  fb.add("AVG_BAD", std::move(all.avg_bad)).add("AVG_GOOD", std::move(all.avg_good));
  fb.add("N_BAD", std::move(all.n_bad)).add("N_GOOD", std::move(all.n_good));
  fb.add("LIFT", std::move(all.lift)).add("BAD_PCT_IN_EACH_BIN", std::move(all.bad_pct));
  fb.add("GOOD_PCT_IN_EACH_BIN", std::move(all.good_pct));
  fb.add("N_CUM_BAD", std::move(all.n_cum_bad)).add("N_CUM_GOOD", std::move(all.n_cum_good));
  fb.add("CUM_BAD_PCT", std::move(all.cum_bad_pct));
  fb.add("CUM_GOOD_PCT", std::move(all.cum_good_pct));
  fb.add("KS_PER_BIN", std::move(all.ks)).add("TRUE_BAD_SHIFT", std::move(all.shift));
  fb.add("RANK_ORDER_BUMP", std::move(all.bump));
  fb.add("WOE", std::move(woe)).add("IV", std::move(iv));
  py::object table = fb.build(bin_index(keys, py::str(kBinNum), py::str(kBinRange)), false);
  // A list of the values infers the column's dtype as the stacked
  // one-value columns of separate tables would.
  bridge::set_column(table, grp_col, pd.attr("Series")(values).attr("array"));
  return table;
}

}  // namespace orvane::gains_desk
