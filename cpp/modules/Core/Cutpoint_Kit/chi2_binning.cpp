// Chi-square binning of one column (chi2_binning) and the Binning class, the
// object form of column binning and chi-square binning. Both number the bins
// in label order and label each row with its own interval.
#include "bridge/door/roles.hpp"
#include "cutkit.hpp"

namespace orvane::cutkit {

namespace {
using bridge::pandas;

// Rows holding a value but no target would be left without a bin; say so
// before anything is written.
void check_targets_present(py::handle values, py::handle targets, py::handle column,
                           py::handle tgt_name) {
  // Both masks come from columns with the same row labels, so the element-wise "and" lines up row
  // by row. A row counts when its value is present and its target missing. With values 1, NaN, 3
  // and targets 0, NaN, NaN the count is 1 (the third row); the second row does not count, because
  // a row without a value is left out anyway.
  py::object value_present = values.attr("notna")();
  py::object target_missing = bridge::isna(targets);
  py::object bad = value_present.attr("__and__")(target_missing);
  const long long count = bad.attr("sum")().cast<long long>();
  // The count goes into the message, so the user learns how many rows to drop or fill. With a
  // count of 0 the function returns silently and the caller may drop incomplete rows.
  if (count > 0) {
    bridge::raise_value_error(std::to_string(count) + " rows of " + bridge::py_repr(column) +
                              " hold a value but no target " + bridge::py_repr(tgt_name) +
                              "; drop them or fill the target before chi-square binning");
  }
}

// What chi2_core hands back. Callers must go on with `frame` from here and not with the frame they
// passed in: when missing values are left out, the filter makes a new, shorter frame, and the
// passed one never gets the bin columns.
struct Chi2Outcome {
  py::object frame;
  py::object edges;  // sorted list
};

// Steps shared by chi2_binning and Binning.run_chi2_binning: `result` is the
// working frame (index 0..n-1), binned by a NumVarBinning on its pair frame.
Chi2Outcome chi2_core(py::object result, py::object column, py::object nbins, int precision,
                      py::object min_bin_prop, py::object tgt_name, bool include_missing,
                      bool equal_freq, py::object bin_colnames, bool ascending, py::object chi2_p,
                      py::object init_equi_bins, py::object fillna, py::object spec_values,
                      py::object init_points) {
  // The counts are checked before any column is read. init_equi_bins is checked just when there
  // are no starting points, because given points take the place of the initial equal bins and the
  // count then has no say.
  check_bin_count(nbins, "nbins");
  if (init_points.is_none()) check_bin_count(init_equi_bins, "init_equi_bins");
  // The names are read up front, so a bad argument fails before the costly merge. Element 0 later
  // names the bin-number column and element 1 the label column.
  bin_colnames = bridge::arg_name_list("bin_colnames", bin_colnames);
  // The two columns copied into a frame of their own (taking them as
  // result[[column, tgt_name]] would first consolidate every block of the
  // frame, object columns included); the value column as binning_values
  // reads it, the target as the 0/1 float64 copy the target role reads
  // (every missing value NaN; text, or numbers other than 0 and 1, refused).
  py::object value_col = result[column];
  // The target is looked up as a plain column label, so a name the frame lacks ends in a KeyError
  // here at the latest, before the binner starts.
  py::object target_col = result[tgt_name];
  py::object read = binning_values(value_col, column);
  // When binning_values returns the very object it was given, nothing was converted and the column
  // still belongs to `result`, so it is copied. Any other object is a converted column and a
  // second copy would be wasted. The target is treated the same way two lines below.
  value_col = read.is(value_col) ? value_col.attr("copy")() : read;
  py::object own_target = bridge::canonical_target(target_col, tgt_name);
  target_col = own_target.is(target_col) ? target_col.attr("copy")() : own_target;
  py::dict pair_cols;
  pair_cols[column] = value_col;
  pair_cols[tgt_name] = target_col;
  // Both columns carry the row labels of `result`, so building the frame from a dict keeps the
  // rows in their order. Row i of the pair is row i of `result`, which the codes depend on when
  // they are written back by position.
  py::object pair = bridge::pandas().attr("DataFrame")(pair_cols);
  const char* method = equal_freq ? "equif" : "equid";
  py::object specials;
  // The two branches must leave `pair` and `result` with the same rows in the same order. Here no
  // row goes: missing values become `fillna` in the pair alone, so the frame handed back still
  // shows them as missing.
  if (include_missing) {
    bridge::set_column(pair, column, pair[column].attr("fillna")(fillna));
    // A fresh list is built so that neither the caller's spec_values nor the shared default list
    // grows by one entry per call. With fillna -999999 and spec_values [-1] the binner gets
    // [-999999, -1], which makes the filled-in value a special value with its own bin.
    py::list sv;
    sv.append(fillna);
    for (py::handle v : spec_values) sv.append(v);
    specials = sv;
  } else {
    // This check has to come before dropna. The pair loses rows lacking a value or a target, while
    // `result` below loses only those lacking a value, so a row with a value and no target would
    // leave the two with different lengths.
    check_targets_present(value_col, target_col, column, tgt_name);
    pair = pair.attr("dropna")();
    // With values 1, NaN, 3 and targets 0, 1, 1, both frames keep rows 0 and 2. The mask keeps the
    // row labels, so the index of the returned frame has gaps where rows were left out.
    result = result[value_col.attr("notna")()];
    specials = spec_values;
  }
  // The label precision is passed on as spec_digit, so the decimals of the labels and those of the
  // special-value bins change together.
  py::object nvb = numvar_class()(py::arg("var_name") = column, py::arg("spec_values") = specials,
                                  py::arg("spec_digit") = precision);
  // `nbins` is passed as the upper limit of the merge, not as the number of starting bins; that
  // number is init_equi_bins, unless init_points is given. The result is a categorical column with
  // one entry per row of `pair`. The binner keeps its cut points as an attribute, so this call
  // must come before they are read below.
  py::object binned = nvb.attr("auto_binning")(
      py::arg("df") = pair, py::arg("tgt_name") = tgt_name, py::arg("max_bins") = nbins,
      py::arg("min_prop_in_bin") = min_bin_prop, py::arg("equi_method") = method,
      py::arg("equi_bins") = init_equi_bins, py::arg("binning_criteria") = "chi2",
      py::arg("chi2_p") = chi2_p, py::arg("init_points") = init_points);
  // Edges and labels come from the exact cut points the binner kept, not from
  // the display-rounded bounds of pandas' Interval categories.
  py::object cut_points = nvb.attr("cut_points");
  // The bins are closed on the left, and the brackets have to say so in both directions: edges 1
  // and 5 read "[1, 5)" in ascending order and "(5, 1]" in descending order. The square bracket
  // stays with the lower edge.
  py::list labels = get_bin_range(cut_points, py::int_(precision), py::bool_(ascending),
                                  py::str(ascending ? "[" : "("), py::str(ascending ? ")" : "]"));
  const std::size_t k = py::len(labels);
  // pandas numbers the categories from 0 and gives -1 to a row that falls in none. It stores the
  // codes in a small integer type, hence the conversion to 64 bits before they are read through a
  // typed pointer.
  py::object codes_obj = bridge::numpy().attr("asarray")(binned.attr("cat").attr("codes"),
                                                         py::arg("dtype") = "int64");
  auto codes_arr = py::array_t<std::int64_t>::ensure(codes_obj);
  // The codes are copied into a vector of our own, so the flip below changes neither the array nor
  // the binned column behind it.
  std::vector<std::int64_t> codes(codes_arr.data(), codes_arr.data() + codes_arr.size());
  // The categories count upwards while descending labels start with the highest bin, so the codes
  // are mirrored to point at the right label. With k = 4, code 0 becomes 3 and code 3 becomes 0. A
  // code of -1 means no bin and must stay as it is, since mirroring would turn it into 4, one past
  // the last label. The cast makes the subtraction signed.
  if (!ascending) {
    for (auto& c : codes) {
      if (c >= 0) c = static_cast<std::int64_t>(k) - 1 - c;
    }
  }
  // The merged bins run from -inf to inf: a value in none is named as the
  // column's infinity at an open end.
  QuickCut named;
  named.name = column;
  // The last-but-one argument is the number of the first bin: 0 when missing values are binned, 1
  // when they are left out. The row with code 2 is thus numbered 2 or 3, while its label is the
  // same entry of the list in both cases.
  auto [nums, labs] = number_and_label_columns(codes.data(), codes.size(), labels,
                                               include_missing ? 0 : 1, &named);
  // The columns are written into `result` itself. When no row was left out this is the object the
  // caller passed in, so callers must hand over a frame they are willing to see changed.
  install_object_column(result, bin_colnames[py::int_(0)], nums);
  install_object_column(result, bin_colnames[py::int_(1)], labs);
  // The edges come from the exact cut points and are sorted in ascending order whatever
  // `ascending` says; that flag affects just the numbers and labels.
  return {result, sorted_edge_list(cut_points.attr("tolist")())};
}
}  // namespace

py::tuple chi2_binning(py::object data, py::object column, py::object nbins, Precision precision,
                       py::object min_bin_prop, py::object tgt_name, Truthy include_missing,
                       Truthy equal_freq, py::object bin_colnames, Truthy ascending,
                       py::object chi2_p, py::object init_equi_bins, py::object fillna,
                       py::object spec_values, py::object init_points) {
  // The type is checked first, so a wrong argument gets a clear TypeError and not a failure inside
  // reset_index.
  bridge::arg_frame("data", data);
  // reset_index returns a new frame, which chi2_core may then extend without touching the caller's
  // data. The fresh labels 0..n-1 also matter: repeated labels in `data` could otherwise upset the
  // steps that line columns up by label.
  py::object result = data.attr("reset_index")(py::arg("drop") = true);
  Chi2Outcome o = chi2_core(result, column, nbins, precision, min_bin_prop, tgt_name,
                            include_missing, equal_freq, bin_colnames, ascending, chi2_p,
                            init_equi_bins, fillna, spec_values, init_points);
  return py::make_tuple(o.frame, o.edges);
}

void def_chi2_binning(py::module_& m, py::list spec_default) {
  // The default of init_equi_bins is 100 here and 200 in the Binning class, so the two forms can
  // give different bins for the same data unless the count is passed. Each role string starts with
  // the name of the argument it describes, so renaming an argument means changing both.
  orvane::bridge::def_function(
      m, "chi2_binning", &chi2_binning, py::arg("data"), py::arg("column"), py::arg("nbins") = 10,
      py::arg("precision") = 5, py::arg("min_bin_prop") = 0.05, py::arg("tgt_name") = py::none(),
      py::arg("include_missing") = true, py::arg("equal_freq") = true,
      py::arg("bin_colnames") = py::make_tuple("_bin_num", "_bin_range"),
      py::arg("ascending") = true, py::arg("chi2_p") = 0.95, py::arg("init_equi_bins") = 100,
      py::arg("fillna") = -999999, py::arg("spec_values") = spec_default,
      py::arg("init_points") = py::none(),
      orvane::bridge::Roles{"ascending: flag", "bin_colnames: values", "chi2_p: float [0,1]",
                            "column: numeric in data", "data: frame keep", "equal_freq: flag",
                            "fillna: number", "include_missing: flag", "init_equi_bins: count",
                            "init_points: values number", "min_bin_prop: float [0,1]",
                            "nbins: count", "precision: int", "spec_values: values number",
                            "tgt_name: target in data"},
      R"doc(Bin one numeric column by chi-square merging against a 0/1 target.

A ``NumVarBinning`` makes initial equal-frequency or equal-width bins (or
bins at `init_points`), gives each special value a bin of its own, merges
neighbouring bins by chi-square (``chi2_auto_binning``) and cuts the column
at the final edges (bins closed on the left); the bins are then numbered
and labelled. A column of pandas' nullable numbers or a categorical of
numbers is binned as its float64 copy (pd.NA and a NaN value alike are
missing); the frame returned keeps the column as it was.

Parameters
----------
data : pandas.DataFrame
    The frame; it is not changed.
column : hashable
    Name of the numeric column to bin.
nbins : int, default 10
    Most bins, special-value bins included (a number, not an edge list).
precision : int, default 5
    Decimal places of the labels and of the special-value bins.
min_bin_prop : float, default 0.05
    Least share of rows per bin.
tgt_name : hashable, default None
    Name of the 0/1 target column; it must be given.
include_missing : bool, default True
    True: missing values are binned as `fillna` in a bin of their own and
    bins are numbered from 0; False: rows with a missing value are left out
    and bins are numbered from 1.
equal_freq : bool, default True
    Initial bins by equal frequency (True) or equal width (False).
bin_colnames : tuple of 2 str, default ("_bin_num", "_bin_range")
    Names of the bin-number and interval-label columns.
ascending : bool, default True
    Order of numbering and labels; True writes "[a, b)" labels lowest
    first, False "(b, a]" labels highest first.
chi2_p : float, default 0.95
    Probability level of the merge threshold.
init_equi_bins : int, default 100
    Number of initial equal bins.
fillna : number, default -999999
    Value that stands for a missing value when `include_missing` is True.
spec_values : list, default []
    Special values, each binned on its own.
init_points : list of float, default None
    Starting cut points; when given they replace the initial equal bins.

Returns
-------
tuple (pandas.DataFrame, list of float)
    ``(frame, edges)``: a new frame with the rows of `data` (index reset to
    0..n-1; rows with a missing value left out when `include_missing` is
    False), all its columns, then the bin-number column (whole numbers,
    dtype object) and the label column; and the distinct final edges in
    ascending order, ending with +inf.

Raises
------
KeyError
    `tgt_name` is None or not a column, or `column` is not a column.
ValueError
    Rows hold a value but no target; no value is left to bin; `nbins` (or
    `init_equi_bins` without `init_points`) is a count below 1; the target
    holds values that are not numbers ("yes"/"no").
TypeError
    `data` is not a pandas DataFrame, `nbins` is not a number, `column` is
    not numeric (dates, text), or `bin_colnames` is a str.
)doc");
}

// ---- Binning class ---------------------------------------------------------------

namespace {
// The order must match the `values` array in `__init__`, which pairs names and values by position.
// A new setting needs an entry at the same place in both: a swap would store values under the
// wrong names, and a missing value would make the loop read past the end of the array.
constexpr const char* kSettings[] = {
    "column",          "tgt_name",     "nbins",        "precision", "min_bin_prop",
    "include_missing", "equal_freq",   "bin_colnames", "ascending", "right",
    "include_lowest",  "tree_binning", "chi2_method",  "chi2_p",    "init_equi_bins",
    "fillna",          "spec_values",  "random_state"};

// The object stores its settings as given and reads them when a run starts
// (an analyst may change them between runs): the run names a column the
// frame lacks, and the target only when the run reads it.
constexpr const char* kBinningColumnRole =
    "column: any (stored; each run reads it from the working frame as numbers and names it "
    "when the frame lacks it)";
// The role is "any" because the default None is a valid setting for a quick run without tree
// binning. The real check is made by require_setting_column when a run needs the target.
constexpr const char* kBinningTargetRole =
    "tgt_name: any (stored; read as the 0/1 target by tree binning and the chi-square run, "
    "which name it when the frame lacks it)";

// `label`, the setting `what`, must name a column of the frame the run reads.
void require_setting_column(py::handle frame, py::handle label, const char* what) {
  // An unhashable label, such as a list, makes PyObject_Hash return -1 with a TypeError pending.
  // The error is cleared and the label treated as not found, so the user gets the same KeyError as
  // for any other wrong name. The short-circuit below keeps such a label away from `__contains__`,
  // which would raise again.
  bool found = PyObject_Hash(label.ptr()) != -1;
  if (!found) bridge::clear_failure();
  found = found && frame.attr("columns").attr("__contains__")(label).cast<bool>();
  if (!found) {
    // The message starts with the name of the setting, for example "tgt_name 'bad' is not a column
    // of data", because two settings go through this function. The throw that follows carries the
    // pending Python error through the C++ code.
    PyErr_SetString(
        PyExc_KeyError,
        (std::string(what) + " " + bridge::py_repr(label) + " is not a column of data").c_str());
    throw py::error_already_set();
  }
}

// Settings are plain attributes that may be reassigned between runs, so flags are converted at the
// time of use and not once in the constructor.
bool truth(py::handle self, const char* name) { return bridge::arg_bool(self.attr(name)); }

// Runs on the working frame as the previous step left it, not on original_data. Rows dropped by an
// earlier run with include_missing False therefore stay dropped, even if the setting is switched
// back. Attributes are updated along the way, so a failure late in the run leaves the earlier
// updates in place.
py::object run_quick(py::object self) {
  py::object column = self.attr("column");
  require_setting_column(self.attr("data"), column, "column");
  // The target is demanded only when the tree reads it; otherwise tgt_name may be None or name an
  // absent column.
  if (truth(self, "tree_binning")) {
    require_setting_column(self.attr("data"), self.attr("tgt_name"), "tgt_name");
  }
  py::object nbins = self.attr("nbins");
  check_bin_count(nbins, "nbins");
  py::object names = bridge::arg_name_list("bin_colnames", self.attr("bin_colnames"));
  // `t` carries two frames: `work` is the one the cut reads, `out` the one that gets the bin
  // columns and becomes the result.
  BinTarget t = bin_target(self.attr("data"), column);
  // Only a count is capped; an edge list goes to the cut unchanged. The capped count replaces the
  // setting, so a later run starts from it. In particular the chi-square step of `run` reads this
  // reduced number as its largest number of bins.
  if (is_py_int(nbins)) {
    self.attr("nbins") = py::int_(get_max_nbins(t.work, nbins, self.attr("min_bin_prop")));
    nbins = self.attr("nbins");
  }
  const bool include_missing = truth(self, "include_missing");
  // Dropping comes after the cap, so the cap was worked out on the frame that still had its rows
  // with a missing value. The shortened frame is stored at once, which keeps `data` in step with
  // what is being cut.
  if (!include_missing) {
    drop_missing(t, column, true);
    self.attr("data") = t.out;
  }
  py::object data = t.out;
  // The settings are gathered once, so that the cut and the labels below work with the same
  // values. The designated initialisers must stay in the order in which CutSettings declares its
  // fields, or the code will not compile.
  const CutSettings b{.data = t.work,
                      .column = column,
                      .nbins = nbins,
                      .precision = precision_digits(self.attr("precision"), "precision"),
                      .equal_freq = truth(self, "equal_freq"),
                      .right = truth(self, "right"),
                      .include_lowest = truth(self, "include_lowest"),
                      .ascending = truth(self, "ascending"),
                      .include_missing = include_missing,
                      .tree_binning = truth(self, "tree_binning"),
                      .target = self.attr("tgt_name"),
                      .random_state = self.attr("random_state"),
                      .spec_values = self.attr("spec_values")};
  QuickCut qc = quick_cut(QuickArgs(b));
  // This path ends before `result` is assigned, so after the error `result` still holds what it
  // held before the run, while `bin_edges` is empty.
  if (qc.empty) {
    // Quick binning handed back no edges: the object keeps that empty edge
    // list, as it keeps the capped count and the reduced frame.
    self.attr("bin_edges") = py::list();
    raise_only_special_values(column);
  }
  self.attr("bin_edges") = qc.edges;
  // The two brackets follow two separate flags here, unlike in chi2_core, where `ascending` picks
  // both. The defaults (include_lowest False, right True) give "(" and "]".
  py::list labels = get_bin_range(qc.edges, py::int_(b.precision), py::bool_(b.ascending),
                                  py::str(b.include_lowest ? "[" : "("),
                                  py::str(b.right ? "]" : ")"));
  // The codes are used as the cut returned them, with no mirroring as in chi2_core; the direction
  // was already passed in with the settings. Numbering again starts at 0 or 1 depending on
  // include_missing.
  auto [nums, labs] = number_and_label_columns(qc.codes, labels, include_missing ? 0 : 1, &qc);
  install_object_column(data, names[py::int_(0)], nums);
  install_object_column(data, names[py::int_(1)], labs);
  // No copy is made: `result` is the frame that has just been given the bin columns, so a later
  // change to that frame shows in `result` too.
  self.attr("result") = data;
  return self;
}

// Starts again from original_data, so neither rows dropped nor columns added by a quick run are
// carried over. What does carry over are the settings, including an `nbins` that a quick run has
// capped.
py::object run_chi2(py::object self, py::object init_points) {
  require_setting_column(self.attr("original_data"), self.attr("column"), "column");
  // Unlike the quick run, this one always needs the target, because chi-square compares the target
  // counts of neighbouring bins.
  require_setting_column(self.attr("original_data"), self.attr("tgt_name"), "tgt_name");
  py::object data =
      self.attr("original_data").attr("copy")().attr("reset_index")(py::arg("drop") = true);
  // The rebuilt frame is stored before the binning, so if chi2_core fails, `data` is already the
  // fresh frame while `result` and `bin_edges` keep the values of the run before.
  self.attr("data") = data;
  Chi2Outcome o = chi2_core(
      data, self.attr("column"), self.attr("nbins"),
      precision_digits(self.attr("precision"), "precision"), self.attr("min_bin_prop"),
      self.attr("tgt_name"), truth(self, "include_missing"), truth(self, "equal_freq"),
      self.attr("bin_colnames"), truth(self, "ascending"), self.attr("chi2_p"),
      self.attr("init_equi_bins"), self.attr("fillna"), self.attr("spec_values"), init_points);
  // Stored a second time because chi2_core returns a new frame when it leaves rows out. `data` and
  // `result` then refer to the same frame.
  self.attr("data") = o.frame;
  self.attr("bin_edges") = o.edges;
  self.attr("result") = o.frame;
  return self;
}

py::object run(py::object self) {
  if (truth(self, "chi2_method")) {
    // The steps are called through the Python object and not as C++ functions, so a subclass that
    // overrides one of them has its version used. An error in the quick run stops here and the
    // chi-square step is not reached.
    self.attr("run_quick_binning")();
    // The starting points are a copy because the next step replaces `bin_edges`, and the binner
    // should not work on the attribute's own object. Both forms the edges may take, numpy array
    // and list, have a copy method.
    py::object init_points = self.attr("bin_edges").attr("copy")();
    self.attr("run_chi2_binning")(py::arg("init_points") = init_points);
  } else {
    self.attr("run_quick_binning")();
  }
  return self;
}

// Starts no run and makes no copy: the caller receives the object's own frame and edges, so
// changing them changes the object.
py::object get_result(py::object self, Truthy return_edges) {
  if (return_edges) return py::make_tuple(self.attr("result"), self.attr("bin_edges"));
  return self.attr("result");
}
}  // namespace

void def_binning_class(py::module_& m, py::list spec_default) {
  bridge::ClassBuilder cb("Binning", kModuleName, py::tuple(),
                          R"doc(Settings and outcome of one binning of one numeric column.

The object form of ``run_binning`` (the quick run) and ``chi2_binning``
(the chi-square run), working on its own copy of the data. ``run()`` runs
the quick binning, followed by chi-square merging from its edges when
`chi2_method` is True; ``get_result()`` hands back the binned frame and
edges. Every setting is stored as an attribute of the same name and read
when a method runs, so it may be changed between runs.

Parameters
----------
data : pandas.DataFrame
    The frame; copied twice (``data``, the working frame, and
    ``original_data``) and never changed by the object.
column : hashable
    Name of the numeric column to bin.
tgt_name : hashable, default None
    Name of the 0/1 target column: needed by tree binning and by the
    chi-square run.
nbins : int or list or tuple, default 10
    Quick run: the bin count (capped; the capped count is stored back in
    ``nbins``) or an edge list used as given; chi-square run: most bins.
precision : int, default 5
    Decimal places of the cut points and labels.
min_bin_prop : float, default 0.05
    Least share of rows per bin.
include_missing : bool, default True
    True: missing values are binned and bins are numbered from 0; False:
    rows with a missing value are dropped and bins are numbered from 1.
equal_freq : bool, default True
    Equal-frequency (True) or equal-width (False) cut points / initial bins.
bin_colnames : tuple of 2 str, default ("_bin_num", "_bin_range")
    Names of the bin-number and interval-label columns.
ascending : bool, default True
    Order of numbering and labels (and, in the chi-square run, the label
    signs).
right : bool, default True
    Quick run: bins closed on the right; labels close with "]" (else ")").
include_lowest : bool, default False
    Quick run: passed to the cut; labels open with "[" (else "(").
tree_binning : bool, default False
    Quick run: cut points from a decision tree on `tgt_name`.
chi2_method : bool, default False
    True: ``run()`` adds the chi-square run.
chi2_p : float, default 0.95
    Significance level of the chi-square merging.
init_equi_bins : int, default 200
    Starting equal bins of the chi-square run without starting points.
fillna : number, default -999999
    Chi-square run only: the value that replaces missing values.
spec_values : list, default []
    Special values.
random_state : int, default 42
    Quick run: seed of the decision tree.

Raises
------
TypeError
    `data` is not a pandas DataFrame.

Attributes
----------
result : pandas.DataFrame or None
    The working frame with the two bin columns after a run; None before.
bin_edges : numpy.ndarray or list or None
    The edges of the last run (ascending); None before any run.
)doc");
  cb.method(
      "__init__",
      [](py::object self, py::object data, py::object column, py::object tgt_name, py::object nbins,
         py::object precision, py::object min_bin_prop, py::object include_missing,
         py::object equal_freq, py::object bin_colnames, py::object ascending, py::object right,
         py::object include_lowest, py::object tree_binning, py::object chi2_method,
         py::object chi2_p, py::object init_equi_bins, py::object fillna, py::object spec_values,
         py::object random_state) {
        // The check comes before the copies, so a wrong argument leaves the object without any of
        // its attributes.
        bridge::arg_frame("data", data);
        // Two separate copies are needed: quick binning adds columns to the first and may drop
        // rows from it, while the chi-square run has to start from the untouched second one.
        self.attr("data") = data.attr("copy")();
        self.attr("original_data") = data.attr("copy")();
        const py::object values[] = {
            column,      tgt_name,     nbins,          precision, min_bin_prop,   include_missing,
            equal_freq,  bin_colnames, ascending,      right,     include_lowest, tree_binning,
            chi2_method, chi2_p,       init_equi_bins, fillna,    spec_values,    random_state};
        // The loop length is taken from the names, so `values` must hold at least as many entries.
        // The settings are stored as given, and column names and counts are checked when a run
        // starts.
        for (std::size_t i = 0; i < std::size(kSettings); ++i) {
          self.attr(kSettings[i]) = values[i];
        }
        self.attr("result") = py::none();
        self.attr("bin_edges") = py::none();
        // Python raises a TypeError if `__init__` returns anything but None.
        return py::none();
      },
      py::arg("self"), py::arg("data"), py::arg("column"), py::arg("tgt_name") = py::none(),
      py::arg("nbins") = 10, py::arg("precision") = 5, py::arg("min_bin_prop") = 0.05,
      py::arg("include_missing") = true, py::arg("equal_freq") = true,
      py::arg("bin_colnames") = py::make_tuple("_bin_num", "_bin_range"),
      py::arg("ascending") = true, py::arg("right") = true, py::arg("include_lowest") = false,
      py::arg("tree_binning") = false, py::arg("chi2_method") = false, py::arg("chi2_p") = 0.95,
      py::arg("init_equi_bins") = 200, py::arg("fillna") = -999999,
      py::arg("spec_values") = spec_default, py::arg("random_state") = 42,
      orvane::bridge::Roles{
          "ascending: flag", "bin_colnames: values", "chi2_method: flag", "chi2_p: float [0,1]",
          kBinningColumnRole, "data: frame keep", "equal_freq: flag", "fillna: number",
          "include_lowest: flag", "include_missing: flag", "init_equi_bins: count",
          "min_bin_prop: float [0,1]", "nbins: count or values number", "precision: int",
          "random_state: seed", "right: flag", "spec_values: values number", kBinningTargetRole,
          "tree_binning: flag"});
  cb.method("run_quick_binning", &run_quick, py::arg("self"),
            R"doc(Bin the working frame by quick binning, as ``run_binning`` does.

Returns
-------
Binning
    The object itself (for chaining); ``result`` is the working frame with
    the two bin columns and ``bin_edges`` the edges of the cut.

Raises
------
KeyError
    `column` is not a column of the working frame, or `tgt_name` is not
    one when tree binning reads it ("tgt_name 'bad' is not a column of
    data").
ValueError
    Every kept value is a special value (``bin_edges`` is then ``[]``);
    ``nbins`` is a count below 1; the target of tree binning holds values
    that are not numbers.
TypeError
    `column` is not numeric (dates, text), or ``bin_colnames`` is a str.

Notes
-----
Side effects: ``nbins`` holds the capped bin count; with
`include_missing` False the working frame ``data`` loses the rows with a
missing value; ``data`` gets the two bin columns.
)doc");
  // Called directly, the method starts from init_equi_bins equal bins; `run` passes the quick
  // run's edges instead.
  cb.method("run_chi2_binning", &run_chi2, py::arg("self"), py::arg("init_points") = py::none(),
            orvane::bridge::Roles{"init_points: values number"},
            R"doc(Bin the data by chi-square merging, as ``chi2_binning`` does.

The working frame is rebuilt from ``original_data`` (index reset to
0..n-1) before binning.

Parameters
----------
init_points : list of float, default None
    Starting cut points of the merging; None lets the binner start from
    ``init_equi_bins`` equal bins.

Returns
-------
Binning
    The object itself; ``result`` is the rebuilt working frame with the two
    bin columns and ``bin_edges`` the list of final edges.

Raises
------
KeyError
    `tgt_name` is None or not a column, or `column` is not a column.
ValueError
    Rows hold a value but no target; no value is left to bin; ``nbins`` is a
    count below 1; the target holds values that are not numbers.
TypeError
    `column` is not numeric (dates, text), or ``bin_colnames`` is a str.
)doc");
  cb.method("run", &run, py::arg("self"),
            R"doc(Run the binning the settings ask for.

Runs ``run_quick_binning()``; when `chi2_method` is True, then
``run_chi2_binning`` with a copy of the quick run's edges as starting
points (the quick run's columns do not survive).

Returns
-------
Binning
    The object itself.

Raises
------
KeyError, ValueError, TypeError
    As ``run_quick_binning`` and ``run_chi2_binning``.
)doc");
  cb.method("get_result", &get_result, py::arg("self"), py::arg("return_edges") = true,
            orvane::bridge::Roles{"return_edges: flag"},
            R"doc(The binned frame, with or without the edges.

Parameters
----------
return_edges : bool, default True
    True: return the edges too.

Returns
-------
tuple (pandas.DataFrame, numpy.ndarray or list) or pandas.DataFrame
    ``(result, bin_edges)`` when `return_edges` is True, else ``result``;
    before any run ``(None, None)`` or None.
)doc");
  // Must stay the last step, since it creates the class in the module from the methods registered
  // above.
  cb.build_into(m);
}

}  // namespace orvane::cutkit
