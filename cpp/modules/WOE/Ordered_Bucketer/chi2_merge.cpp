// Chi-square post-merge of one numeric feature's cut points. The stratified
// sample is drawn as pandas' sample(random_state=42) draws it and the p-values
// come from scipy.stats.chi2; counting and merging run natively on counts per
// interval.
#include "fitting.hpp"

#include <cmath>
#include <limits>

namespace orvane::woe::fitting {

namespace br = orvane::bridge;

// Draws k distinct positions from 0 to n - 1. A new generator is built on each call, so equal
// arguments give the same positions in the same order, whatever was drawn before.
std::vector<std::int64_t> seeded_sample(std::int64_t n, std::int64_t k) {
  // pandas' sample(n=k, random_state=42) is RandomState(42).choice(n, k, replace=False).
  py::object rs = br::numpy().attr("random").attr("RandomState")(42);
  py::object pick = rs.attr("choice")(n, py::arg("size") = k, py::arg("replace") = false);
  return pick.attr("astype")("int64").cast<std::vector<std::int64_t>>();
}

// Upper-tail probabilities for one degree of freedom, as 1 - cdf: a statistic of about 3.84 gives
// about 0.05, and larger statistics give smaller values. The whole vector goes to SciPy in one
// call.
std::vector<double> chi2_pvalues(const std::vector<double>& x) {
  py::object dist = br::lazy_import("scipy.stats").attr("chi2");
  py::object cdf = dist.attr("cdf")(br::numpy().attr("array")(py::cast(x)), py::arg("df") = 1);
  std::vector<double> c = cdf.cast<std::vector<double>>();
  for (double& v : c) v = 1.0 - v;
  return c;
}

py::list chi2_merge_one(py::handle, const Settings& st, py::handle df_normal, py::handle feat,
                        const py::list& edges, double chi2_p, long long chi2_init_size) {
  // The result is dropped; the lookup makes a failing SciPy import surface before any counting.
  br::lazy_import("scipy.stats").attr("chi2");
  // A chi2_p of 0.95 gives a significance level of 0.05.
  const double alpha = 1.0 - chi2_p;
  std::vector<double> cuts;
  for (py::handle e : edges) cuts.push_back(py::float_(py::reinterpret_borrow<py::object>(e)));
  bool increasing = true;
  for (std::size_t i = 1; i < cuts.size(); ++i) increasing = increasing && cuts[i - 1] < cuts[i];
  // The pair loop compares nothing when there is a single cut, so a lone NaN is caught here.
  for (double v : cuts) increasing = increasing && !std::isnan(v);
  if (!increasing && static_cast<long long>(cuts.size()) + 1 > st.min_n_bins) {
    // Let pandas reject the cut points in its own words.
    py::list b;
    // The infinite outer edges turn n cuts into n + 1 intervals: cuts 5, 3 become -inf, 5, 3, inf,
    // which pandas refuses as not increasing.
    b.append(-std::numeric_limits<double>::infinity());
    for (py::handle e : edges) b.append(e);
    b.append(std::numeric_limits<double>::infinity());
    br::pandas().attr("cut")(df_normal[feat], py::arg("bins") = b, py::arg("labels") = false,
                             py::arg("right") = true);
  }
  br::DoubleColumn x = br::as_double_column(df_normal[feat]);
  br::DoubleColumn y = br::as_double_column(df_normal[st.target_col]);
  std::vector<double> xs, ys;
  double tb = 0.0, tg = 0.0;
  // Rows with a missing feature value are dropped from xs and ys together, so one index serves
  // both. A NaN target adds to neither total.
  for (std::size_t i = 0; i < x.size; ++i) {
    if (std::isnan(x.data[i])) continue;
    xs.push_back(x.data[i]);
    ys.push_back(y.data[i]);
    if (!std::isnan(y.data[i])) tb += y.data[i];
    if (y.data[i] == 0.0) tg += 1.0;
  }
  std::vector<std::int64_t> pick = mono::chi2_sample(ys, chi2_init_size, &seeded_sample);
  mono::Intervals iv;
  iv.cuts = cuts;
  iv.full.assign(cuts.size() + 1, mono::Counts());
  iv.sample.assign(cuts.size() + 1, mono::Counts());
  const double ninf = -std::numeric_limits<double>::infinity();
  // Unordered cuts that got past the check above leave the interval counts at zero. Minus infinity
  // lies outside a right-closed first interval, so it is skipped once there is a cut, though tb
  // and tg still include its row.
  if (increasing) {
    for (std::size_t i = 0; i < xs.size(); ++i)
      if (!(xs[i] == ninf && !cuts.empty())) iv.full[mono::interval_of(cuts, xs[i])].add(ys[i]);
    for (std::int64_t p : pick)
      if (!(xs[p] == ninf && !cuts.empty())) iv.sample[mono::interval_of(cuts, xs[p])].add(ys[p]);
  }
  try {
    // Merging works on iv in place; the local cuts stay as they were for the matching below.
    mono::chi2_merge(iv, tb, tg, st.eps, static_cast<long>(st.min_n_bins), alpha, &chi2_pvalues);
  } catch (const mono::MathDomainError&) {
    br::raise_value_error("math domain error");
  } catch (const mono::ZeroDivision& e) {
    br::raise(PyExc_ZeroDivisionError, e.what());
  }
  // The kept cut points, as the objects the caller gave.
  py::list out;
  // Walks both ordered lists once. With cuts 10, 20, 30 and kept cuts 10, 30, it appends edges[0]
  // and edges[2].
  std::size_t j = 0;
  for (std::size_t i = 0; i < cuts.size() && j < iv.cuts.size(); ++i) {
    if (cuts[i] == iv.cuts[j]) {
      out.append(edges[i]);
      ++j;
    }
  }
  return out;
}

// Returns false for a name it does not bind, leaving cb untouched.
bool add_chi2_member(bridge::ClassBuilder& cb, std::string_view name) {
  if (name != "_chi2_merge_one") return false;
  cb.method(
      "_chi2_merge_one",
      [](py::object self, py::object df_normal, py::object feat, py::object edges,
         py::object chi2_p, py::object chi2_init_size) {
        // The arguments are checked before the settings are read or the frame is touched.
        br::arg_str("feat", feat);
        py::list e = br::arg_list("edges", edges);
        double p = br::arg_float("chi2_p", chi2_p);
        long long size = br::arg_int("chi2_init_size", chi2_init_size);
        Settings st = read_settings(self);
        return chi2_merge_one(self, st, columns_nan_as_missing(df_normal, {feat, st.target_col}),
                              feat, e, p, size);
      },
      py::doc(member_doc("_chi2_merge_one")), py::arg("self"), py::arg("df_normal"),
      py::arg("feat"), py::arg("edges"), py::arg("chi2_p"), py::arg("chi2_init_size"));
  return true;
}

}  // namespace orvane::woe::fitting
