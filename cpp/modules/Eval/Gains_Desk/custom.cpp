// Custom-metric gains tables: per bin of a score, MIN..N_GOOD and one
// aggregate per metric column. The score statistics and the common metric
// aggregations (mean, sum, count, min, max of numeric columns) come from one
// native pass over the bin codes; any other aggregation is pandas' group-by.
#include "bridge/runtime/gil.hpp"
#include "cross.hpp"

#include "core/gains.hpp"

#include <optional>

namespace orvane::gains_desk {

namespace gc = orvane::core::gains;
namespace cx = orvane::core::cross;

namespace {

char dtype_kind(py::handle series) {
  return py::str(series.attr("dtype").attr("kind")).cast<std::string>()[0];
}

// Values as numpy gives them for the column's type: whole numbers as int64
// where the column holds integers (or for counts), floats otherwise.
py::object typed(std::vector<double>&& v, bool as_int) {
  py::object arr = bridge::to_numpy(std::move(v));
  return as_int ? arr.attr("astype")("int64") : arr;
}

// A metric's column in the table bears the text of the metric's name, in
// the bin rows and in the "Grand Summary" row alike: a tuple naming a column
// of two-level columns gives one column "('k', 'flow_id')", as columns named
// from a variable carry its text.
py::str metric_label(py::handle m) { return py::str(m); }

py::list unique_names(py::handle names) {
  py::list out;
  py::set seen;
  for (py::handle n : names) {
    if (seen.contains(n)) continue;
    seen.add(n);
    out.append(n);
  }
  return out;
}

py::object one(py::object v) {
  py::list l;
  l.append(std::move(v));
  return l;
}

}  // namespace

py::object cust_table_scr(const GainsArgs& a) {
  // The metrics are read from the binned frame, so it is always made; the
  // bins come as codes where the engine gives them.
  bridge::require_numeric_target(a.data, a.dep);
  bridge::arg_name_list("eval_metrics", a.eval_metrics);
  check_binnable_score(a.data, a.score, a.chi2_method);
  BinnedScore bs = bin_for_table(score_binning_kwargs(a), true);
  py::object binned = bs.frame;
  const py::list metrics = unique_names(a.eval_metrics);
  const std::optional<cx::Agg> agg = native_agg(a.metric_agg_func);
  bool native = agg.has_value();
  std::vector<char> kinds;
  for (py::handle m : metrics) {
    kinds.push_back(dtype_kind(binned[m]));
    native = native && (kinds.back() == 'i' || kinds.back() == 'u' || kinds.back() == 'f');
  }
  py::object score_col = binned[a.score], dep_col = binned[a.dep];
  bridge::DoubleColumn s = bridge::as_double_column(score_col);
  bridge::DoubleColumn y = bridge::as_double_column(dep_col);
  std::vector<bridge::DoubleColumn> mcols;
  if (native) {
    for (py::handle m : metrics) mcols.push_back(bridge::column_as_double(binned, m));
  }
  const std::size_t n = bs.n, positions = bs.nums.size();
  gc::BinPass pass;
  std::vector<std::vector<cx::Cell>> mcells;
  {
    orvane::bridge::ReleaseGil nogil;  // buffers only
    pass = gc::bin_pass(bs.codes, s.data, y.data, n, positions, false, false);
    for (const auto& c : mcols) mcells.push_back(cx::cells_by_code(bs.codes, c.data, n, positions));
  }
  // The bins that hold rows, in position order (= ascending bin number).
  BinKeys keys;
  {
    std::vector<gc::BinStats> held;
    std::vector<std::vector<cx::Cell>> held_cells(mcells.size());
    for (std::size_t j = 0; j < positions; ++j) {
      if (pass.bins[j].n <= 0) continue;
      held.push_back(pass.bins[j]);
      for (std::size_t m = 0; m < mcells.size(); ++m) held_cells[m].push_back(mcells[m][j]);
      keys.nums.push_back(bs.nums[j]);
      keys.labels.push_back(bs.labels[j]);
    }
    pass.bins = std::move(held);
    mcells = std::move(held_cells);
  }
  const std::size_t k = keys.nums.size();
  const char sk = dtype_kind(score_col), yk = dtype_kind(dep_col);
  const bool score_int = sk == 'i' || sk == 'u', dep_int = yk == 'i' || yk == 'u' || yk == 'b';
  std::vector<double> mn(k), mx(k), cnt(k), avg_s(k), avg_y(k), nbad(k), ngood(k);
  for (std::size_t j = 0; j < k; ++j) {
    const gc::BinStats& b = pass.bins[j];
    mn[j] = b.min();
    mx[j] = b.max();
    cnt[j] = b.n;
    avg_s[j] = b.avg_score();
    avg_y[j] = b.mean_y();
    nbad[j] = b.sum_y;
    ngood[j] = b.n_good;
  }
  bridge::FrameBuilder fb;
  fb.add("MIN", typed(std::move(mn), score_int)).add("MAX", typed(std::move(mx), score_int));
  fb.add("N", typed(std::move(cnt), true)).add("AVG_SCORE", std::move(avg_s));
  fb.add("AVG_BAD", std::move(avg_y)).add("N_BAD", typed(std::move(nbad), dep_int));
  fb.add("N_GOOD", typed(std::move(ngood), true));
  for (std::size_t m = 0; m < mcells.size(); ++m) {
    std::vector<double> v(k);
    for (std::size_t j = 0; j < k; ++j) v[j] = mcells[m][j].value(*agg);
    const bool int_col = kinds[m] == 'i' || kinds[m] == 'u';
    const bool as_int = *agg == cx::Agg::Count || (int_col && *agg != cx::Agg::Mean);
    fb.add(metric_label(metrics[m]).cast<std::string>(), typed(std::move(v), as_int));
  }
  py::object table = fb.build(bin_index(keys, py::str(kBinNum), py::str(kBinRange)));
  if (!native && py::len(metrics) > 0) {
    py::list by;
    by.append(kBinNum);
    by.append(kBinRange);
    // The bin columns and the metrics under their labels, in one flat frame
    // (the binned frame may have two-level columns).
    py::dict cols;
    cols[py::str(kBinNum)] = binned[py::str(kBinNum)];
    cols[py::str(kBinRange)] = binned[py::str(kBinRange)];
    py::list labels;
    for (py::handle m : metrics) {
      labels.append(metric_label(m));
      cols[labels[py::len(labels) - 1]] = binned[m];
    }
    py::object flat = bridge::pandas().attr("DataFrame")(cols);
    py::object per = flat.attr("groupby")(by, py::arg("dropna") = false, py::arg("sort") = true)
                         .attr("__getitem__")(labels)
                         .attr("agg")(a.metric_agg_func);
    table = table.attr("join")(per, py::arg("how") = "inner");
  }
  if (!bridge::arg_bool(a.withSummary)) return table;

  const gc::BinStats& all = pass.total;
  py::dict row;
  auto num = [](double v, bool as_int) -> py::object {
    if (as_int && std::isfinite(v)) return py::int_(static_cast<long long>(v));
    return py::float_(v);
  };
  row["MIN"] = one(num(all.min(), score_int));
  row["MAX"] = one(num(all.max(), score_int));
  row["N"] = one(py::int_(static_cast<long long>(n)));
  row["AVG_SCORE"] = one(py::float_(all.avg_score()));
  row["AVG_BAD"] = one(py::float_(all.mean_y()));
  row["N_BAD"] = one(num(all.sum_y, dep_int));
  row["N_GOOD"] = one(py::int_(static_cast<long long>(all.n_good)));
  for (py::handle m : metrics) row[metric_label(m)] = one(binned[m].attr("mean")());
  return with_grand_summary(table, row);
}

py::object cust_table_single(const GainsArgs& a) { return on_score_source(a, &cust_table_scr); }

py::object cust_table(const GainsArgs& in) {
  bridge::arg_frame("data", in.data);
  // A text target is refused before anything is binned.
  if (in.data.attr("columns").attr("__contains__")(in.dep).cast<bool>()) {
    bridge::require_numeric_target(in.data, in.dep);
  }
  check_score_args(in);
  bridge::arg_name_list("eval_metrics", in.eval_metrics);
  if (in.grp_name.is_none()) return cust_table_single(in);
  const py::object grp_col = in.grp_colname.is_none() ? in.grp_name : in.grp_colname;
  require_score_source(in);
  GainsArgs a = in;
  std::vector<Segment> segs = segments_of(a.data, a.grp_name, a.min_data_size);
  if (segs.empty()) {
    py::list cols;
    for (const char* c : {"MIN", "MAX", "N", "AVG_SCORE", "AVG_BAD", "N_BAD", "N_GOOD"}) {
      cols.append(c);
    }
    for (py::handle m : unique_names(a.eval_metrics)) cols.append(metric_label(m));
    cols.append(grp_col);
    return empty_table(cols);
  }
  py::list parts;
  for (std::size_t i = 0; i < segs.size(); ++i) {
    GainsArgs seg = a;
    seg.data = take_rows(a.data, segs[i].rows);
    py::object t = cust_table_single(seg);
    if (i == 0 && bridge::arg_bool(a.sync_range)) {
      // The first segment's boundaries, read from its bin labels (its
      // "Grand Summary" row, always last, carries no interval).
      py::object bins = bridge::arg_bool(a.withSummary)
                            ? t.attr("iloc")[py::slice(py::none(), py::int_(-1), py::none())]
                            : t;
      a.nbins = module_attr("get_bin_range_list")(bins.attr("reset_index")());
      a.equal_freq = py::bool_(false);
      a.chi2_method = py::bool_(false);
    }
    bridge::set_column(t, grp_col, segs[i].value);
    parts.append(t);
  }
  return bridge::pandas().attr("concat")(parts);
}

}  // namespace orvane::gains_desk
