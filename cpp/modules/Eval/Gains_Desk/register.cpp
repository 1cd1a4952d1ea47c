// Registration of the gains-table functions with their parameters, in the
// order and with the defaults analysts call them with.
#include "gains_desk.hpp"

namespace orvane::gains_desk {

namespace {

py::object i(long v) { return py::int_(v); }
py::object f(double v) { return py::float_(v); }
py::object b(bool v) { return py::bool_(v); }
py::object none() { return py::none(); }

// Binning settings shared by the three functions, after `nbins`.
std::vector<Param> binning_tail(long init_equi_bins) {
  return {opt("chi2_p", f(0.95)), opt("init_equi_bins", i(init_equi_bins)),
          opt("fillna", i(-999999)), opt("spec_values", py::list()),
          opt("retSummary", b(false)), opt("tree_binning", b(false)),
          opt("random_state", i(42)), opt("ascending", b(false)), opt("withSummary", b(false))};
}

void read_common(const Args& x, GainsArgs& a) {
  a.data = x["data"];
  a.dep = x["dep"];
  a.score = x["score"];
  a.nbins = x["nbins"];
  a.precision = x["precision"];
  a.min_bin_prop = x["min_bin_prop"];
  a.include_missing = x["include_missing"];
  a.equal_freq = x["equal_freq"];
  a.chi2_method = x["chi2_method"];
  a.chi2_p = x["chi2_p"];
  a.init_equi_bins = x["init_equi_bins"];
  a.fillna = x["fillna"];
  a.spec_values = x["spec_values"];
  a.retSummary = x["retSummary"];
  a.tree_binning = x["tree_binning"];
  a.random_state = x["random_state"];
  a.ascending = x["ascending"];
  a.withSummary = x["withSummary"];
  a.add_func = x["add_func"];
}

}  // namespace

std::vector<Param> source_head() {
  return {req("data"), req("dep"), opt("nbins", i(10)), opt("precision", i(5)),
          opt("min_bin_prop", f(0.05)), opt("include_missing", b(true)),
          opt("score", none()), opt("model", none()), opt("varlist", none()),
          opt("equal_freq", b(true)), opt("chi2_method", b(false))};
}

std::vector<Param> segment_params() {
  return {opt("grp_name", none()), opt("min_data_size", i(100)), opt("grp_colname", none()),
          opt("sync_range", b(true))};
}

void read_segment_args(const Args& x, GainsArgs& a) {
  a.grp_name = x["grp_name"];
  a.min_data_size = x["min_data_size"];
  a.grp_colname = x["grp_colname"];
  a.sync_range = x["sync_range"];
}

void def_tables(py::module_& m) {
  {
    std::vector<Param> p = {req("data"), req("score"), req("dep"), opt("nbins", i(10)),
                            opt("precision", i(5)), opt("min_bin_prop", f(0.05)),
                            opt("include_missing", b(true)), opt("equal_freq", b(true)),
                            opt("chi2_method", b(false))};
    for (Param& q : binning_tail(2000)) p.push_back(std::move(q));
    p.push_back(opt("add_func", none()));
    def_bound(
        m, "_get_gains_table_scr", std::move(p),
        [](const Args& x) {
          GainsArgs a;
          read_common(x, a);
          return gains_table_scr(a);
        },
        "Gains table of one score column (or its one-row summary).");
  }
  {
    std::vector<Param> p = source_head();
    for (Param& q : binning_tail(100)) p.push_back(std::move(q));
    p.push_back(opt("add_func", none()));
    def_bound(
        m, "_get_gains_table_single", std::move(p),
        [](const Args& x) {
          GainsArgs a;
          read_common(x, a);
          a.model = x["model"];
          a.varlist = x["varlist"];
          return gains_table_single(a);
        },
        "Gains table of a score column or of a model's score; -1, -2 or -3 without a score "
        "source.");
  }
  {
    std::vector<Param> p = source_head();
    for (Param& q : segment_params()) p.push_back(std::move(q));
    for (Param& q : binning_tail(100)) p.push_back(std::move(q));
    p.push_back(opt("wholeGroup", b(false)));
    p.push_back(opt("add_func", none()));
    def_bound(
        m, "get_gains_table", std::move(p),
        [](const Args& x) {
          GainsArgs a;
          read_common(x, a);
          a.model = x["model"];
          a.varlist = x["varlist"];
          read_segment_args(x, a);
          a.wholeGroup = x["wholeGroup"];
          return gains_table(a);
        },
        "Gains table of a score column or a model's score, of the whole frame or stacked per "
        "segment on shared bin edges; -1, -2 or -3 without a score source.");
  }
}

}  // namespace orvane::gains_desk
