// The module's names for Python-style argument binding (bridge/binding.hpp):
// functions and methods whose parameters are all positional-or-keyword.
#pragma once

#include "bridge/binding.hpp"
#include "bridge/bridge.hpp"

#include <initializer_list>
#include <utility>

namespace orvane::gains_desk {

namespace py = pybind11;

using Param = bridge::BoundParam;
using Args = bridge::BoundArgs;
using Impl = bridge::BoundImpl;
using bridge::def_bound;
using bridge::method_bound;

inline Param req(const char* name) { return Param{name, py::object()}; }
inline Param opt(const char* name, py::object value) { return Param{name, std::move(value)}; }

// The roles of the parameters both gains-table entries share (the frame, the
// score, the binning settings and the segments); each adds its own.
inline bridge::Roles gains_table_roles(std::initializer_list<const char*> more) {
  static const bridge::Roles shared{"data: frame inout",      "dep: other",
                                    "nbins: count",           "precision: other",
                                    "min_bin_prop: other",    "include_missing: other",
                                    "score: numeric in data", "model: other",
                                    "varlist: names or name", "equal_freq: other",
                                    "chi2_method: other",     "chi2_p: other",
                                    "init_equi_bins: count",  "fillna: other",
                                    "spec_values: other",     "tree_binning: other",
                                    "random_state: other",    "ascending: other",
                                    "withSummary: other",     "grp_name: group in data",
                                    "min_data_size: other",   "grp_colname: other",
                                    "sync_range: other"};
  return bridge::Roles(shared, more);
}

}  // namespace orvane::gains_desk
