// Odds_Keeper: the checks fit and update_woe make before the first variable is
// binned, the reading of the variable list and settings the object holds,
// transform's check that every variable has a table, and the loop of fit and
// update_woe over the variables.
#include "keeper.hpp"

#include "../Odds_Kit/checks.hpp"
#include "bridge/frames/frame_columns.hpp"

#include <optional>

namespace orvane::keeper {

namespace {

// The columns fit and update_woe read from the frame the object holds, under
// the roles woe_transform gives them there: every variable numbers, the
// target 0/1. The bridge's door applies them to train_data before the first
// variable is binned, so a column it refuses, or a label the frame repeats,
// is named before anything is written into the training frame.
const odds::checks::HeldRoles* g_fit_roles = nullptr;

void check_held_columns(py::handle train_data, py::handle varlist, py::handle dep) {
  // Refusals raise; the canonical copies are the binning's own door's to make.
  g_fit_roles->apply({py::reinterpret_borrow<py::object>(train_data),
                      py::reinterpret_borrow<py::object>(varlist),
                      py::reinterpret_borrow<py::object>(dep)});
}

// +inf and -inf have no bin that transform could give them back (the lowest
// label is open at -inf, and equal-width cut points from an infinite maximum
// collapse into one bin), so a variable holding them is refused by name.
// The values are read as the binning reads them (numbers held as objects
// included).
void check_finite(py::handle train_data, py::handle var) {
  py::object col = odds::checks::single_column(train_data, var);
  if (col.is_none()) return;
  const auto [low, high] = odds::checks::infinities(br::canonical_numeric(col, var));
  if (!low && !high) return;
  br::raise_value_error("variable " + br::py_repr(var) + " holds " +
                        (low && high ? "-inf and inf" : (low ? "-inf" : "inf")) +
                        ": infinite values cannot be binned; replace them with NaN (binned as "
                        "missing) or a finite value first");
}

// The mistakes a fit would otherwise meet part way, after the variables
// before had written their bin columns into the training frame: a training
// frame that is not a DataFrame, a bin count below 1 (also as the chi-square
// setting's initial count), a variable the frame lacks, repeats or holds as
// text, an infinite value, a target missing or not of 0/1 numbers.
// (A precision of the wrong kind is refused by the binning's own argument
// check before the first variable.)
}  // namespace

void check_fit_inputs(py::handle train_data, py::handle varlist, py::handle dep, py::handle nbins,
                      py::handle chi2_config) {
  br::arg_frame("train_data", train_data);
  odds::checks::check_nbins(nbins);
  odds::checks::check_chi2_config(chi2_config);
  if (py::len(varlist) == 0) return;  // nothing to bin: no column is read
  check_held_columns(train_data, varlist, dep);
  py::object columns = train_data.attr("columns");
  for (py::handle var : varlist) {
    if (!columns.attr("__contains__")(var).cast<bool>()) br::raise_key_error(var);
    check_finite(train_data, var);
  }
  if (dep.is_none()) {
    br::raise_key_error(py::str("dep is None: fitting needs the name of the 0/1 target column"));
  }
  if (!columns.attr("__contains__")(dep).cast<bool>()) {
    br::raise_key_error(py::str("dep " + br::py_repr(dep) + " is not a column of train_data"));
  }
}

py::list held_varlist(py::handle keeper) {
  return br::name_list("varlist", keeper.attr("varlist"));
}

py::list read_varlist(py::handle keeper, py::handle varlist) {
  return varlist.is_none() ? held_varlist(keeper) : py::list(br::arg_name_list("varlist", varlist));
}

py::object held_dep(py::handle keeper) {
  return br::apply_role("dep: text or number", keeper.attr("dep"), /*default_none=*/true);
}

py::object held_woe_suffix(py::handle keeper) {
  return br::apply_role("woe_suffix: text", keeper.attr("woe_suffix"));
}

py::object held_missing_ref(py::handle keeper) {
  return br::apply_role("missing_ref_value: number", keeper.attr("missing_ref_value"));
}

// Every variable to map has a table: a plain error naming those without one,
// where the mapping would fail on an empty row selection.
void check_fitted(py::handle woe_dict, py::handle varlist) {
  std::string missing;
  for (py::handle var : varlist) {
    if (!woe_dict.attr("__contains__")(var).cast<bool>()) {
      missing += (missing.empty() ? "" : ", ") + br::py_repr(var);
    }
  }
  if (!missing.empty()) {
    br::raise_value_error("no WOE table for " + missing +
                          ": fit, update_woe or load_mapping_table first");
  }
}

void init_fit_roles() {
  g_fit_roles = new odds::checks::HeldRoles(
      "Odds_Keeper.fit", {"train_data", "varlist", "dep"},
      br::Roles{"train_data: frame keep", "varlist: names empty numeric in train_data",
                "dep: target in train_data"});
}

// Every variable's table, in order. Each variable's transform writes its bin
// and WOE columns into the training frame, one by one: a frame about to pass
// pandas' fragmentation threshold is joined before each, and the frame ends
// as its blocks before plus one per dtype. A failure part way puts the frame back as it was,
// so it holds all the call's columns or none.
py::dict fitted_tables(py::object train, py::handle varlist,
                       const std::function<py::object(py::handle)>& table_of) {
  const bool frame = py::isinstance(train, br::pandas().attr("DataFrame"));
  std::optional<br::FrameRestore> before;
  std::optional<br::FrameBlocks> own;
  if (frame) {
    before.emplace(train);
    own.emplace(train);
  }
  py::dict fresh;
  try {
    for (py::handle var : varlist) {
      if (frame) br::join_if_fragmented(train, 3);
      fresh[var] = table_of(var);
    }
    if (frame) br::consolidate(train, &*own);
  } catch (...) {
    if (before) before->restore_after_failure();
    throw;
  }
  return fresh;
}

}  // namespace orvane::keeper
