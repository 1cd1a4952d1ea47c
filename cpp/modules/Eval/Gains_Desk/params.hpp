// The module's names for Python-style argument binding (bridge/door/binding.hpp):
// functions and methods whose parameters are all positional-or-keyword.
#pragma once

#include "bridge/door/binding.hpp"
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
// score, the binning settings and the segments); each adds its own, the
// target among them (the gains table takes 0/1, the custom-metric table sums
// whatever numbers the target holds).
inline bridge::Roles gains_table_roles(std::initializer_list<const char*> more) {
  static const bridge::Roles shared{
      "data: frame inout", "nbins: count or values number", "precision: number [0,inf)",
      "min_bin_prop: number [0,1]", "include_missing: flag", "score: numeric in data",
      // read only without a score, after the
      // return codes
      "model: any (read only without a score; -3 without varlist)",
      "varlist: any (read only without a score; -2 without a model)", "equal_freq: flag",
      "chi2_method: flag", "chi2_p: number [0,1]", "init_equi_bins: count", "fillna: number",
      "spec_values: values number", "tree_binning: flag", "random_state: seed", "ascending: flag",
      "withSummary: flag", "grp_name: group in data", "min_data_size: number [0,inf)",
      "grp_colname: text or number", "sync_range: flag"};
  return bridge::Roles(shared, more);
}

}  // namespace orvane::gains_desk
