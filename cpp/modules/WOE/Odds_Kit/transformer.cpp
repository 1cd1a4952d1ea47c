// WOETransformer: bins one variable with super_binning, builds its per-bin
// WOE table, gives every training row its bin's WOE and maps an out-of-time
// frame through the new table; transform repeats it over a variable list and
// stacks the tables (without an out-of-time frame, binning each variable on
// its own column and the target: narrow_transform.cpp). woe_transform and
// woe_transformation build a fresh transformer per call.
#include "checks.hpp"
#include "transformer.hpp"

#include "bridge/door/binding.hpp"
#include "bridge/frames/frame_columns.hpp"
#include "transform_docs.hpp"

#include <cmath>
#include <vector>

namespace orvane::odds {

namespace {
py::object* g_transformer_class = nullptr;
}  // namespace

py::handle transformer_class() { return *g_transformer_class; }

py::str bin_num_name(py::handle var) { return py::str("_bin_num_" + name_text(var)); }
py::str bin_range_name(py::handle var) { return py::str("_bin_range_" + name_text(var)); }

namespace {

const char* const kSettings[] = {
    "nbins",       "precision",         "min_bin_prop", "include_missing", "equal_freq",   "fillna",
    "chi2_config", "tree_binning_seed", "spec_values",  "drop_bin_info",   "ret_woe_table"};

void transformer_init(py::object self, py::object nbins, py::object precision,
                      py::object min_bin_prop, py::object include_missing, py::object equal_freq,
                      py::object fillna, py::object chi2_config, py::object tree_binning_seed,
                      py::object spec_values, py::object drop_bin_info, py::object ret_woe_table) {
  if (spec_values.is_none()) spec_values = py::list();
  const py::object values[] = {nbins,       precision,     min_bin_prop, include_missing,
                               equal_freq,  fillna,        chi2_config,  tree_binning_seed,
                               spec_values, drop_bin_info, ret_woe_table};
  for (std::size_t i = 0; i < std::size(kSettings); ++i) py::setattr(self, kSettings[i], values[i]);
}

py::object get_woe_table_method(py::object, py::object binning_res, py::object var,
                                py::object dep) {
  const Peers& p = peers();
  BinTable bt = build_bin_table(binning_res, var, dep, p.calc_woe, p.calc_iv);
  return py::make_tuple(bt.table, bt.mapping);
}

// Bins whose MIN differs from MAX (two missing values differ) carry the trend.
bool table_woe_monotonic(py::handle table) {
  br::DoubleColumn mn = br::as_double_column(table["MIN"]);
  br::DoubleColumn mx = br::as_double_column(table["MAX"]);
  br::DoubleColumn w = br::as_double_column(table["WOE"]);
  std::vector<double> kept;
  for (std::size_t j = 0; j < w.size; ++j) {
    if (mn.data[j] != mx.data[j]) kept.push_back(w.data[j]);
  }
  return is_monotonic_values(kept);
}

}  // namespace

void warn_if_not_monotonic(const BinTable& bt, py::handle var, bool check_monotonicity) {
  if (check_monotonicity && !table_woe_monotonic(bt.table)) {
    br::root_warning("WARNING: " + name_text(var) +
                     " WOE values are NOT monotonic in Train Dataset!");
  }
}

BinTable train_table(py::object binned, py::object var, py::object dep, bool check_monotonicity) {
  const Peers& p = peers();
  BinTable bt = build_bin_table(binned, var, dep, p.calc_woe, p.calc_iv);
  warn_if_not_monotonic(bt, var, check_monotonicity);
  return bt;
}

py::object bin_with_settings(py::handle self, py::object data, py::handle var, py::handle dep) {
  py::object chi2_config = self.attr("chi2_config");
  const bool chi2 = checks::chi2_on(chi2_config);
  py::object init_equi_bins = chi2 ? py::object(chi2_config[py::int_(0)]) : py::int_(100);
  py::object chi2_p = chi2 ? py::object(chi2_config[py::int_(1)]) : py::float_(0.99);
  py::object seed = self.attr("tree_binning_seed");
  py::tuple binned_pair = peers().super_binning(
      py::arg("data") = data, py::arg("score") = var, py::arg("dep") = dep,
      py::arg("nbins") = self.attr("nbins"), py::arg("precision") = self.attr("precision"),
      py::arg("min_bin_prop") = self.attr("min_bin_prop"),
      py::arg("include_missing") = self.attr("include_missing"),
      py::arg("equal_freq") = self.attr("equal_freq"), py::arg("fillna") = self.attr("fillna"),
      py::arg("spec_values") = self.attr("spec_values"), py::arg("chi2_method") = chi2,
      py::arg("chi2_p") = chi2_p, py::arg("init_equi_bins") = init_equi_bins,
      py::arg("tree_binning") = br::arg_bool(seed), py::arg("random_state") = seed,
      py::arg("return_edges") = true,
      py::arg("bin_colnames") = py::make_tuple(bin_num_name(var), bin_range_name(var)),
      py::arg("ascending") = true);
  return binned_pair[0];
}

py::object mapping_piece(py::object woe_table, py::handle var) {
  py::dict names;
  names[bin_num_name(var)] = "BIN_NUM";
  names[bin_range_name(var)] = "BIN_RANGE";
  py::object piece = woe_table.attr("rename")(py::arg("columns") = names);
  br::set_column(piece, py::str("VAR"), br::every_row(piece, var));
  return piece;
}

namespace {

// Before any binning: a bin count below 1, a variable that is not numbers or
// holds -inf (open lowest bin: it falls in none), and an out-of-time frame
// that could not be mapped because the training frame gives the variable no
// interval (no rows, or no value: the binning's one whole-column bin "All" /
// "Missing" has no edges).
void check_single(py::handle train_df, py::handle var, py::handle oot_df) {
  checks::check_numeric(train_df, var);
  py::object col = checks::single_column(train_df, var);
  if (!col.is_none() && checks::infinities(col).low) checks::refuse_infinite(var, "-inf");
  if (oot_df.is_none()) return;
  // The out-of-time frame is mapped through the same bins: its column must
  // hold numbers too (dates, spans and text named with their dtype before any
  // binning).
  py::object oot_col = checks::single_column(oot_df, var);
  if (!oot_col.is_none()) br::canonical_numeric(oot_col, var);
  if (col.is_none() || br::arg_bool(br::notna(col).attr("any")())) return;
  if (py::len(col) == 0) {
    br::raise_value_error("train_df has no rows, so " + br::py_repr(var) +
                          " has no bins to map oot_df through");
  }
  br::raise_value_error("variable " + br::py_repr(var) +
                        " has no value in train_df: its one bin is no interval, so oot_df "
                        "cannot be mapped through it");
}

// The training frame the binning reads: the caller's own, or, when a
// variable's nullable float column holds NaN values outside its mask, a
// shallow copy with those columns read under the missing rule (results equal
// those of the float64 copy of the data).
py::object missing_rule_frame(py::object train_df, const py::list& vars) {
  py::object out = train_df;
  for (py::handle var : vars) {
    py::object col = checks::single_column(train_df, var);
    if (col.is_none()) continue;
    py::object fixed = br::nan_as_missing(col);
    if (fixed.is(col)) continue;
    if (out.is(train_df)) out = train_df.attr("copy")(py::arg("deep") = false);
    br::set_column(out, var, fixed);
  }
  return out;
}

// When the binning read a copy made by missing_rule_frame, the columns it
// wrote into that copy in place (new ones, and the bin and WOE columns of
// `vars`) go to the caller's frame, as they would have without the copy; the
// caller keeps its own values of `vars`. `before`: the caller's column labels
// at the start of the call.
void write_back(py::handle caller, py::handle work, const py::list& vars, const py::set& before) {
  py::set written;
  for (py::handle var : vars) {
    written.add(bin_num_name(var));
    written.add(bin_range_name(var));
    written.add(py::str(name_text(var) + "_woe"));
  }
  py::set own(vars);
  std::vector<py::object> names, values;
  for (py::handle col : work.attr("columns")) {
    if (own.contains(col)) continue;
    if (before.contains(col) && !written.contains(col)) continue;
    names.emplace_back(py::reinterpret_borrow<py::object>(col));
    values.emplace_back(work[col]);
  }
  br::set_columns(caller, names, values);  // in one step
}

py::object transformer_single(py::object self, py::object train_df, py::object var, py::object dep,
                              py::object oot_df, py::object check_monotonicity_flag) {
  br::arg_frame("train_df", train_df);
  br::arg_frame_or_none("oot_df", oot_df);
  checks::check_nbins(self.attr("nbins"));
  checks::check_chi2_config(self.attr("chi2_config"));
  check_single(train_df, var, oot_df);
  py::object caller = train_df;
  py::list one;
  one.append(var);
  train_df = missing_rule_frame(train_df, one);
  py::str num_col = bin_num_name(var), lab_col = bin_range_name(var);
  py::object binned = bin_with_settings(self, train_df, var, dep);
  BinTable bt = train_table(binned, var, dep, br::arg_bool(check_monotonicity_flag));

  // Each row takes the WOE of its own bin (number and label), so two bins
  // that share a label at the chosen precision keep their own WOE.
  std::vector<double> row_woe(bt.ids.size());
  for (std::size_t i = 0; i < row_woe.size(); ++i) {
    const std::int64_t id = bt.ids[i];
    row_woe[i] = id < 0 ? std::nan("") : bt.group_woe[static_cast<std::size_t>(id)];
  }
  br::join_if_fragmented(binned, 1);  // a frame in pieces: pandas' insert would warn
  br::set_column(binned, py::str(name_text(var) + "_woe"), br::to_numpy(std::move(row_woe)));
  if (!train_df.is(caller) && binned.is(train_df)) {
    write_back(caller, train_df, one, py::set(caller.attr("columns")));
    binned = train_df = caller;
  }

  py::object train_res = binned;
  if (br::arg_bool(self.attr("drop_bin_info"))) {
    if (binned.is(train_df)) {
      // The caller's own frame keeps its bin columns; the result is a new frame.
      py::list cols;
      cols.append(num_col);
      cols.append(lab_col);
      train_res = binned.attr("drop")(py::arg("columns") = cols);
    } else {
      // A frame the binning made for this call: its bin columns go in place,
      // without copying the rest.
      binned.attr("__delitem__")(num_col);
      binned.attr("__delitem__")(lab_col);
    }
  }

  const bool ret_table = br::arg_bool(self.attr("ret_woe_table"));
  if (oot_df.is_none()) {
    if (ret_table) return py::make_tuple(train_res, bt.table);
    return train_res;
  }
  py::object ref = bt.table.attr("copy")();
  br::set_column(ref, py::str("BIN_RANGE"), ref[lab_col]);
  br::set_column(ref, py::str("BIN_NUM"), ref[num_col]);
  br::set_column(ref, py::str("VAR"), br::every_row(ref, var));
  py::object oot_res = mapping_woe_single(oot_df, var, ref, py::str("_woe"), true);
  if (ret_table) return py::make_tuple(train_res, oot_res, bt.table);
  return py::make_tuple(train_res, oot_res);
}

py::object empty_mapping_table() {
  py::list cols;
  for (const char* c :
       {"BIN_NUM", "BIN_RANGE", "MIN", "MAX", "N", "AVG_SCORE", "AVG_BAD", "AVG_GOOD", "N_BAD",
        "N_GOOD", "BAD_PCT_PER_BIN", "GOOD_PCT_PER_BIN", "LIFT", "WOE", "IV", "VAR"}) {
    cols.append(c);
  }
  return br::pandas().attr("DataFrame")(py::arg("columns") = cols);
}

py::object transformer_list(py::object self, py::object train_df, py::object varlist,
                            py::object dep, py::object oot_df, py::object check_monotonicity_flag) {
  br::arg_frame("train_df", train_df);
  br::arg_frame_or_none("oot_df", oot_df);
  py::list vars(br::arg_name_list("varlist", varlist));  // read once: checked here, then binned
  varlist = vars;
  checks::check_nbins(self.attr("nbins"));
  checks::check_chi2_config(self.attr("chi2_config"));
  // Every variable is checked before the first is binned, so a mistake in the
  // last one does not come after the work on the others.
  for (py::handle var : vars) check_single(train_df, var, oot_df);
  py::object caller = train_df;
  py::set before(caller.attr("columns"));
  train_df = missing_rule_frame(train_df, vars);
  if (oot_df.is_none() && narrow_applies(self, train_df, vars, dep)) {
    return transform_narrow(self, train_df, caller, vars, dep, check_monotonicity_flag);
  }
  const bool ret_table = br::arg_bool(self.attr("ret_woe_table"));
  const bool has_oot = !oot_df.is_none();
  py::object train = train_df, oot = oot_df;
  py::list pieces;
  py::object single = self.attr("transform_single");
  // Each variable's columns are written one by one, into the caller's frame
  // for as long as no row is dropped: a failure part way puts it back as it
  // was (all the call's columns or none), and a frame about to pass pandas'
  // fragmentation threshold is joined before the next variable's columns.
  br::FrameRestore caller_before(caller);
  const br::FrameBlocks caller_blocks(caller);
  try {
    for (py::handle var : varlist) {
      for (py::handle f : {train, oot}) {
        if (py::isinstance(f, br::pandas().attr("DataFrame"))) br::join_if_fragmented(f, 3);
      }
      py::object r = single(py::arg("train_df") = train, py::arg("var") = var, py::arg("dep") = dep,
                            py::arg("oot_df") = oot,
                            py::arg("check_monotonicity_flag") = check_monotonicity_flag);
      py::object table;
      if (!has_oot) {
        if (ret_table) {
          train = r[py::int_(0)];
          table = r[py::int_(1)];
        } else {
          train = r;
        }
      } else {
        train = r[py::int_(0)];
        oot = r[py::int_(1)];
        if (ret_table) table = r[py::int_(2)];
      }
      if (ret_table) pieces.append(mapping_piece(table, var));
    }
    if (!train_df.is(caller)) {
      write_back(caller, train_df, vars, before);
      if (train.is(train_df)) train = caller;
    }
    // The frames handed back hold the caller's blocks and one per dtype.
    if (py::isinstance(train, br::pandas().attr("DataFrame")))
      br::consolidate(train, &caller_blocks);
    if (has_oot && py::isinstance(oot, br::pandas().attr("DataFrame"))) br::consolidate(oot);
  } catch (...) {
    caller_before.restore_after_failure();
    throw;
  }
  py::dict fnl_res;
  fnl_res["TRAIN"] = train;
  if (has_oot) fnl_res["OOT"] = oot;
  if (!ret_table) return fnl_res;
  // An empty list stacks nothing: the table is empty, with its sixteen columns.
  py::object stacked = pieces.empty() ? empty_mapping_table() : br::pandas().attr("concat")(pieces);
  return py::make_tuple(fnl_res, stacked);
}

py::object new_transformer(py::object nbins, py::object precision, py::object min_bin_prop,
                           py::object include_missing, py::object equal_freq, py::object fillna,
                           py::object chi2_config, py::object tree_binning_seed,
                           py::object spec_values, py::object drop_bin_info,
                           py::object ret_woe_table) {
  if (spec_values.is_none()) spec_values = py::list();
  return (*g_transformer_class)(nbins, precision, min_bin_prop, include_missing, equal_freq, fillna,
                                chi2_config, tree_binning_seed, spec_values, drop_bin_info,
                                ret_woe_table);
}

py::object transformer_of(const br::BoundArgs& a) {
  return new_transformer(a["nbins"], a["precision"], a["min_bin_prop"], a["include_missing"],
                         a["equal_freq"], a["fillna"], a["chi2_config"], a["tree_binning_seed"],
                         a["spec_values"], a["drop_bin_info"], a["ret_woe_table"]);
}

// `ascending` is accepted and read by nothing.
py::object woe_transform(const br::BoundArgs& a) {
  return transformer_of(a).attr("transform_single")(
      a["train_df"], a["var"], a["dep"], a["oot_df"],
      py::arg("check_monotonicity_flag") = a["check_monotonicity"]);
}

py::object woe_transformation(const br::BoundArgs& a) {
  return transformer_of(a).attr("transform")(a["train_df"], a["varlist"], a["dep"], a["oot_df"]);
}

}  // namespace

namespace {

constexpr const char* kTransformerDoc =
    R"doc(Binning and output settings for the WOE transform of one variable or a list.

The transformer holds settings only (no fitted state): every call bins the
training frame again with ``super_binning``, builds the per-bin WOE table and
gives each training row its bin's WOE; an out-of-time frame is mapped
through that table.

Parameters
----------
nbins : int or list of float, default 10
    Number of bins, or the list of cut points to use.
precision : int, default 5
    Decimals of the cut points in the interval labels.
min_bin_prop : float, default 0.05
    Smallest share of rows a bin may hold (0 to 1).
include_missing : bool, default False
    When true, missing values are binned as ``fillna`` and every row
    stays; when false, rows where the variable is missing are left out of
    the training result.
equal_freq : bool, default True
    Equal-frequency cut points when true, equal-width otherwise.
fillna : float, default -999999
    Value that stands for a missing value.
chi2_config : tuple of (int, float), default None
    ``(init_equi_bins, chi2_p)``: merge adjacent bins by chi-square test
    starting from that many equal-frequency bins; None: no merging.
tree_binning_seed : int, default None
    When given, cut points come from a decision tree seeded with it.
spec_values : list of float, default None
    Special values that each get a bin of their own; None: none.
drop_bin_info : bool, default True
    Whether the bin columns ``_bin_num_<var>`` and ``_bin_range_<var>``
    are removed from the training result.
ret_woe_table : bool, default True
    Whether the WOE table is returned with the frames.

Attributes
----------
nbins, precision, min_bin_prop, include_missing, equal_freq, fillna, chi2_config, tree_binning_seed, spec_values, drop_bin_info, ret_woe_table
    The settings, as given (``spec_values`` None becomes []).
)doc";

constexpr const char* kTransformSingleDoc =
    R"doc(Bin one variable on the training frame and add its WOE column.

Parameters
----------
train_df : pandas.DataFrame
    Training frame holding ``var`` (numbers) and ``dep``.
var : str
    Variable to bin.
dep : str
    Name of the 0/1 target column (1 = bad).
oot_df : pandas.DataFrame, default None
    Out-of-time frame to map through the training table.
check_monotonicity_flag : bool, default False
    When true, logs "WARNING: <var> WOE values are NOT monotonic in Train
    Dataset!" (root logger) when the WOE of the bins is not monotonic.

Returns
-------
pandas.DataFrame or tuple
    ``train_res``, the binned training frame with ``<var>_woe`` (float)
    added (and the bin columns unless ``drop_bin_info``), followed by
    ``oot_res`` when ``oot_df`` is given (a frame with ``<var>_woe``,
    without bin columns) and by ``woe_table`` when ``ret_woe_table``:
    ``train_res``, ``(train_res, woe_table)``, ``(train_res, oot_res)`` or
    ``(train_res, oot_res, woe_table)``. ``woe_table`` has one row per bin,
    columns ``_bin_num_<var>``, ``_bin_range_<var>``, ``MIN``, ``MAX``,
    ``N``, ``AVG_SCORE``, ``AVG_BAD``, ``AVG_GOOD``, ``N_BAD``, ``N_GOOD``,
    ``BAD_PCT_PER_BIN``, ``GOOD_PCT_PER_BIN``, ``LIFT``, ``WOE``, ``IV``.

Raises
------
TypeError
    When ``train_df`` is not a DataFrame, or ``oot_df`` neither a DataFrame nor None.
TypeError
    When ``var`` is a column of text, or ``precision`` is not an integer.
ValueError
    With ``oot_df``, when ``train_df`` has no rows or no value of ``var``
    (no interval to map through); when
    ``chi2_config[0]`` (the initial bin count of chi-square merging) is an
    int below 1 (before any binning).
KeyError
    When a frame lacks ``var`` or ``dep``.

Side effects
------------
With ``include_missing`` true and no chi-square merging, the binning
writes ``_bin_num_<var>``, ``_bin_range_<var>`` and ``<var>_woe`` into
``train_df`` itself (with chi-square merging only the two bin columns);
with ``drop_bin_info`` false ``train_res`` is then ``train_df`` itself.
``oot_df`` itself receives ``_BIN_NUM_``, ``_BIN_RANGE_`` and
``<var>_woe``. Columns of those names are overwritten.
)doc";

constexpr const char* kTransformListDoc =
    R"doc(Bin every variable of a list and add their WOE columns.

Variables are transformed one after another with ``transform_single``,
each on the result of the one before.

Parameters
----------
train_df : pandas.DataFrame
    Training frame holding the variables (numbers) and ``dep``.
varlist : list of str
    Variables to transform (every one checked before the first is binned).
dep : str
    Name of the 0/1 target column (1 = bad).
oot_df : pandas.DataFrame, default None
    Out-of-time frame to map through the training tables.
check_monotonicity_flag : bool, default False
    When true, logs a warning for each variable whose training WOE is not
    monotonic.

Returns
-------
dict or tuple of (dict, pandas.DataFrame)
    ``fnl_res``: ``{'TRAIN': frame}`` (and ``'OOT': frame`` with
    ``oot_df``), the frames with ``<var>_woe`` for every variable; with
    ``ret_woe_table``, ``(fnl_res, mapping_table)`` where
    ``mapping_table`` stacks the variables' tables with ``BIN_NUM``,
    ``BIN_RANGE``, ``MIN`` ... ``IV`` and ``VAR`` last (sixteen columns;
    empty for an empty ``varlist``).

Raises
------
TypeError
    When ``train_df`` is not a DataFrame, or ``oot_df`` neither a DataFrame nor None.
TypeError
    When a variable is a column of text, or ``precision`` is not an
    integer.
ValueError
    With ``oot_df``, when ``train_df`` gives a variable no interval; when
    ``chi2_config[0]`` (the initial bin count of chi-square merging) is an
    int below 1 (before any binning).
KeyError
    When a frame lacks a variable or ``dep``.

Side effects
------------
As ``transform_single``: with ``include_missing`` true and no chi-square
merging, the first variable's bin and WOE columns are written into
``train_df`` (every variable's when ``drop_bin_info`` is false, and
``TRAIN`` is then ``train_df`` itself); ``oot_df`` receives the first
variable's ``_BIN_NUM_``, ``_BIN_RANGE_`` and ``<var>_woe``. Columns of
those names are overwritten.
)doc";

}  // namespace

void def_transformer(py::module_& m) {
  br::ClassBuilder cb("WOETransformer", kModuleName, py::tuple(), kTransformerDoc);
  cb.method("__init__", &transformer_init, py::arg("self"), py::arg("nbins") = 10,
            py::arg("precision") = 5, py::arg("min_bin_prop") = 0.05,
            py::arg("include_missing") = false, py::arg("equal_freq") = true,
            py::arg("fillna") = -999999, py::arg("chi2_config") = py::none(),
            py::arg("tree_binning_seed") = py::none(), py::arg("spec_values") = py::none(),
            py::arg("drop_bin_info") = true, py::arg("ret_woe_table") = true,
            br::Roles{"nbins: count", "precision: number [0,inf)", "min_bin_prop: number [0,1]",
                      "include_missing: flag", "equal_freq: flag", "fillna: number",
                      "chi2_config: values number", "tree_binning_seed: seed",
                      "spec_values: values number", "drop_bin_info: flag", "ret_woe_table: flag"});
  cb.method("_get_woe_table", &get_woe_table_method, py::arg("self"), py::arg("binning_res"),
            py::arg("var"), py::arg("dep"),
            "(woe_table, woe_mapping_dict) of a frame binned into _bin_num_<var> and "
            "_bin_range_<var>.");
  br::method_bound(
      cb, "WOETransformer", "transform_single",
      {{"train_df", py::object()},
       {"var", py::object()},
       {"dep", py::object()},
       {"oot_df", py::none()},
       {"check_monotonicity_flag", py::bool_(false)}},
      [](const br::BoundArgs& a) {
        return transformer_single(a["self"], a["train_df"], a["var"], a["dep"], a["oot_df"],
                                  a["check_monotonicity_flag"]);
      },
      kTransformSingleDoc,
      br::Roles{"train_df: frame inout", "var: numeric in train_df,oot_df",
                "dep: target in train_df", "oot_df: frame inout", "check_monotonicity_flag: flag"});
  // Bound as Python methods are: a call without a required argument gets
  // Python's own missing-argument TypeError rather than pybind11's listing.
  br::method_bound(
      cb, "WOETransformer", "transform",
      {{"train_df", py::object()},
       {"varlist", py::object()},
       {"dep", py::object()},
       {"oot_df", py::none()},
       {"check_monotonicity_flag", py::bool_(false)}},
      [](const br::BoundArgs& a) {
        return transformer_list(a["self"], a["train_df"], a["varlist"], a["dep"], a["oot_df"],
                                a["check_monotonicity_flag"]);
      },
      kTransformListDoc,
      br::Roles{"train_df: frame inout", "varlist: names repeats empty numeric in train_df,oot_df",
                "dep: target in train_df", "oot_df: frame inout", "check_monotonicity_flag: flag"});
  g_transformer_class = new py::object(cb.build_into(m));

  // Bound as Python functions are: a call without nbins (or another required
  // argument) gets Python's own missing-argument TypeError.
  br::def_bound(m, "woe_transform",
                {{"train_df", py::object()},
                 {"var", py::object()},
                 {"dep", py::object()},
                 {"nbins", py::object()},
                 {"oot_df", py::none()},
                 {"chi2_config", py::none()},
                 {"tree_binning_seed", py::none()},
                 {"precision", py::int_(5)},
                 {"min_bin_prop", py::float_(0.05)},
                 {"include_missing", py::bool_(false)},
                 {"equal_freq", py::bool_(true)},
                 {"ascending", py::bool_(true)},
                 {"fillna", py::int_(-999999)},
                 {"spec_values", py::none()},
                 {"drop_bin_info", py::bool_(true)},
                 {"ret_woe_table", py::bool_(true)},
                 {"check_monotonicity", py::bool_(false)}},
                &woe_transform, docs::kWoeTransformDoc,
                br::Roles{"train_df: frame inout", "var: numeric in train_df,oot_df",
                          "dep: target in train_df", "nbins: count", "oot_df: frame inout",
                          "chi2_config: values number", "tree_binning_seed: seed",
                          "precision: number [0,inf)", "min_bin_prop: number [0,1]",
                          "include_missing: flag", "equal_freq: flag",
                          "ascending: any (accepted and ignored: the binning always numbers the "
                          "bins in ascending order)",
                          "fillna: number", "spec_values: values number", "drop_bin_info: flag",
                          "ret_woe_table: flag", "check_monotonicity: flag"});
  br::def_bound(
      m, "woe_transformation",
      {{"train_df", py::object()},
       {"varlist", py::object()},
       {"dep", py::object()},
       {"oot_df", py::none()},
       {"nbins", py::int_(10)},
       {"chi2_config", py::none()},
       {"tree_binning_seed", py::none()},
       {"precision", py::int_(5)},
       {"min_bin_prop", py::float_(0.05)},
       {"include_missing", py::bool_(false)},
       {"equal_freq", py::bool_(true)},
       {"fillna", py::int_(-999999)},
       {"spec_values", py::none()},
       {"drop_bin_info", py::bool_(true)},
       {"ret_woe_table", py::bool_(true)}},
      &woe_transformation, docs::kWoeTransformationDoc,
      br::Roles{"train_df: frame inout", "varlist: names repeats empty numeric in train_df,oot_df",
                "dep: target in train_df", "oot_df: frame inout", "nbins: count",
                "chi2_config: values number", "tree_binning_seed: seed",
                "precision: number [0,inf)", "min_bin_prop: number [0,1]", "include_missing: flag",
                "equal_freq: flag", "fillna: number", "spec_values: values number",
                "drop_bin_info: flag", "ret_woe_table: flag"});
}

}  // namespace orvane::odds
