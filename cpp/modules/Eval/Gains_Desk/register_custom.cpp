// Registration of the custom-metric gains-table functions.
#include "gains_desk.hpp"

namespace orvane::gains_desk {

namespace {

py::list default_metrics() {
  py::list l;
  for (const char* m : {"age", "monthly_income", "education"}) l.append(m);
  return l;
}

void read(const Args& x, GainsArgs& a, bool with_source) {
  for (auto [field, name] : std::initializer_list<std::pair<py::object GainsArgs::*, const char*>>{
           {&GainsArgs::data, "data"}, {&GainsArgs::dep, "dep"}, {&GainsArgs::nbins, "nbins"},
           {&GainsArgs::precision, "precision"}, {&GainsArgs::min_bin_prop, "min_bin_prop"},
           {&GainsArgs::include_missing, "include_missing"}, {&GainsArgs::score, "score"},
           {&GainsArgs::equal_freq, "equal_freq"}, {&GainsArgs::chi2_method, "chi2_method"},
           {&GainsArgs::chi2_p, "chi2_p"}, {&GainsArgs::init_equi_bins, "init_equi_bins"},
           {&GainsArgs::fillna, "fillna"}, {&GainsArgs::spec_values, "spec_values"},
           {&GainsArgs::tree_binning, "tree_binning"}, {&GainsArgs::random_state, "random_state"},
           {&GainsArgs::ascending, "ascending"}, {&GainsArgs::eval_metrics, "eval_metrics"},
           {&GainsArgs::metric_agg_func, "metric_agg_func"},
           {&GainsArgs::withSummary, "withSummary"}}) {
    a.*field = x[name];
  }
  if (with_source) {
    a.model = x["model"];
    a.varlist = x["varlist"];
  }
}

std::vector<Param> tail(long init_equi_bins, bool ascending) {
  return {opt("chi2_p", py::float_(0.95)), opt("init_equi_bins", py::int_(init_equi_bins)),
          opt("fillna", py::int_(-999999)), opt("spec_values", py::list()),
          opt("tree_binning", py::bool_(false)), opt("random_state", py::int_(42)),
          opt("ascending", py::bool_(ascending)), opt("eval_metrics", default_metrics()),
          opt("metric_agg_func", py::str("mean")), opt("withSummary", py::bool_(false))};
}

}  // namespace

void def_custom(py::module_& m) {
  {
    std::vector<Param> p = {req("data"), req("score"), req("dep"), opt("nbins", py::int_(10)),
                            opt("precision", py::int_(5)), opt("min_bin_prop", py::float_(0.05)),
                            opt("include_missing", py::bool_(true)),
                            opt("equal_freq", py::bool_(true)),
                            opt("chi2_method", py::bool_(false)), opt("chi2_p", py::float_(0.95)),
                            opt("init_equi_bins", py::int_(2000)), opt("fillna", py::int_(-999999)),
                            opt("spec_values", py::list()), opt("tree_binning", py::bool_(false)),
                            opt("random_state", py::int_(42)),
                            opt("eval_metrics", default_metrics()),
                            opt("metric_agg_func", py::str("mean")),
                            opt("ascending", py::bool_(false)),
                            opt("withSummary", py::bool_(false))};
    def_bound(
        m, "_get_gains_by_custom_metrics_scr", std::move(p),
        [](const Args& x) {
          GainsArgs a;
          read(x, a, false);
          return cust_table_scr(a);
        },
        "Custom-metric gains table of one score column.");
  }
  const std::vector<Param> head = source_head();
  {
    std::vector<Param> p = head;
    for (Param& q : tail(100, true)) p.push_back(std::move(q));
    def_bound(
        m, "_get_cust_gains_table_single", std::move(p),
        [](const Args& x) {
          GainsArgs a;
          read(x, a, true);
          return cust_table_single(a);
        },
        "Custom-metric gains table of a score column or a model's score; -1, -2 or -3 without "
        "a score source.");
  }
  {
    std::vector<Param> p = head;
    for (Param& q : segment_params()) p.push_back(std::move(q));
    for (Param& q : tail(100, true)) p.push_back(std::move(q));
    def_bound(
        m, "get_gains_table_by_cust_metrics", std::move(p),
        [](const Args& x) {
          GainsArgs a;
          read(x, a, true);
          read_segment_args(x, a);
          return cust_table(a);
        },
        "Per bin of a score: score and target statistics and one aggregate per metric column, "
        "of the whole frame or per segment on the first segment's boundaries.");
  }
}

}  // namespace orvane::gains_desk
