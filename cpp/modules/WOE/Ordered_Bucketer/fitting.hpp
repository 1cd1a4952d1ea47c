// Settings and fitting side of MonotoneWOEBinner: declarations shared by its
// sources (settings, statistics, chi-square post-merge, categorical fit,
// greedy fit, fit driver).
#pragma once

#include "binner.hpp"
#include "core/monotone_kernel.hpp"

#include <string>
#include <vector>

namespace orvane::woe::fitting {

namespace mono = orvane::core::monotone;

// Settings read by the fitting steps, taken from the binner once per call.
struct Settings {
  py::object target_col;
  double eps = 1e-6;
  long long n_init_bins = 20;
  long long min_n_bins = 2;
  bool sv_has_nan = false;
  py::list sv_numeric;
};
Settings read_settings(py::handle self);

// Member registration, one function per source file.
MemberAdder add_settings_member;
MemberAdder add_statistics_member;
MemberAdder add_chi2_member;
MemberAdder add_categorical_member;
MemberAdder add_greedy_member;
MemberAdder add_driver_member;
void add_driver_module_functions(py::module_& m);

// Docstring of a fitting member (member_docs.cpp).
const char* member_doc(std::string_view name);

// _sv_label(sv).
std::string sv_label(py::handle sv);

// Statistics dict of one group (keys n, bad, good, bad_rate, pct_bad,
// pct_good, woe, iv), `bin` first when given.
py::dict stats_dict(const mono::BinStats& s, std::optional<long> bin = std::nullopt);
// mono::bin_stats, with the math-domain failure raised as Python's ValueError.
mono::BinStats bin_stats_py(std::int64_t n, double b, double g, double tb, double tg, double eps);

// The nine NormalBinTable columns and the eleven of its categorical form.
py::list normal_table_columns();
py::list categorical_table_columns();
// pd.DataFrame(records) or, without records, pd.DataFrame(columns=cols).
py::object records_frame(const py::list& records, const py::list& cols);
// Sum of a table's iv column as a float; 0.0 for a table without rows.
double table_iv(py::handle table);
// round(x, 6) as Python rounds.
double round6(double x);

// _split_special, _compute_sv_table and _compute_woe_table as C++ calls.
py::tuple split_special(py::handle self, const Settings& st, py::handle df, py::handle feat);
py::object compute_sv_table(py::handle self, const Settings& st, py::handle groups, double tb,
                            double tg);
py::tuple compute_woe_table(const Settings& st, py::handle df, py::handle feat,
                            const py::list& edges);
// _is_monotone on a Python sequence.
bool is_monotone_py(py::handle seq);

// _chi2_merge_one as a C++ call.
py::list chi2_merge_one(py::handle self, const Settings& st, py::handle df_normal, py::handle feat,
                        const py::list& edges, double chi2_p, long long chi2_init_size);
// 1 - scipy.stats.chi2.cdf(x, df=1) for a batch; needs the GIL.
std::vector<double> chi2_pvalues(const std::vector<double>& x);
// Row positions drawn by pandas' sample(n=k, random_state=42) from n rows.
std::vector<std::int64_t> seeded_sample(std::int64_t n, std::int64_t k);

// _categorical_fit_one as a C++ call.
py::dict categorical_fit_one(py::handle self, const Settings& st, py::handle df, py::handle feat);

// Per-feature fit arguments.
struct FitArgs {
  bool chi2_binning = false;
  double chi2_p = 0.99;
  long long chi2_init_size = 1000;
};

// _greedy_fit_one through its literal pandas path (any column type).
py::dict greedy_fit_slow(py::handle self, const Settings& st, py::handle df, py::handle feat,
                         const FitArgs& a);

}  // namespace orvane::woe::fitting
