// Orvane.WOE.Odds_Keeper: the WOE workflow. Loading binds os, pandas, numpy,
// get_bivar_graph of Odds_Chart_Kit, mapping_woe and woe_transform of Odds_Kit,
// run_binning and get_bin_range_list of Cutpoint_Kit and calc_woe / calc_iv of
// utils; the Odds_Keeper class fits, stores, reloads, applies and charts one
// mapping table per variable.
#include "keeper.hpp"

#include "bridge/files/paths.hpp"

namespace orvane::keeper {

namespace {

// Filled once by the module's load function and never deleted, so the Python objects it holds are
// not released after the interpreter has shut down. It is null until that assignment, and peers()
// dereferences it without a test.
Peers* g_peers = nullptr;

// Looks the method up on the object at each call, as Python code would, instead of calling the C++
// function directly. A subclass that overrides get_mapping_table is therefore respected by
// transform, save_mapping_table and plot_bivar_graph, which reach it through here.
py::object method(py::handle self, const char* name) { return self.attr(name); }

// Removes a folder tree. A path that does not exist is left alone; a path
// that would delete more than the folder it names (a symbolic link, the
// working directory or a folder above it, the home folder, the root) is
// refused before anything is deleted; any other failure (a file, a permission
// error) reaches the caller instead of being reported as success.
void remove_folder(py::object file_path) {
  br::paths::remove_folder_tree(file_path, "file_path", br::paths::RemovalErrors::kRaise);
}

// Running this again on an existing object resets it: the settings are replaced and the fitted
// tables are dropped. The settings are ordinary attributes that can be reassigned between calls,
// so the checks sit in the held_* readers, which run at each use, and not here.
void init(py::object self, py::object train_data, py::object varlist, py::object dep,
          py::object graph_save_dir, py::object woe_suffix, py::object missing_ref_value,
          py::object remove_exist_dir) {
  // varlist, dep, woe_suffix and missing_ref_value are stored as given (the
  // caller's own objects) and checked where they are read. remove_exist_dir
  // and graph_save_dir keep their checks here: a folder tree is deleted
  // through them, and a value of the wrong kind is refused before that.
  py::setattr(self, "train_data", train_data);
  // Because the same list object is kept, a name the caller appends to it afterwards is part of
  // the next fit. The readers turn it into a list at the start of a call, so they must be called
  // anew for each operation and their result not kept on the object.
  py::setattr(self, "varlist", varlist);
  py::setattr(self, "dep", dep);
  py::setattr(self, "graph_save_dir", graph_save_dir);
  py::setattr(self, "woe_suffix", woe_suffix);
  py::setattr(self, "missing_ref_value", missing_ref_value);
  // A fresh dictionary for each object, so two keepers never share tables. fit and update_woe
  // change this dictionary in place, while load_mapping_table puts another one in its place; a
  // reference taken earlier follows the former but not the latter.
  py::setattr(self, "woe_dict", py::dict());
  // The order of the two tests matters: graph_save_dir is asked for its truth value only when
  // removal was requested, so with the default false it is stored without being looked at. With
  // remove_exist_dir true and the default '' the second test fails, and nothing is deleted or
  // created.
  if (br::arg_bool(remove_exist_dir) && br::arg_bool(graph_save_dir)) {
    // remove_folder's removal, with errors naming this argument.
    br::paths::remove_folder_tree(graph_save_dir, "graph_save_dir",
                                  br::paths::RemovalErrors::kRaise);
    // The chart root is made again, empty, so plot_bivar_graph can write below it.
    br::lazy_import("os").attr("makedirs")(graph_save_dir, py::arg("exist_ok") = true);
  }
}

// One variable's table from woe_transform: bin columns renamed, VAR last.
// Only the table is kept: the binned frame is asked for with its bin columns
// (drop_bin_info off), which spares a copy of the whole training frame per
// variable and leaves the training frame exactly as with them dropped.
// `dep` is the object's, `fillna` the missing-value fill already resolved.
py::object fitted_table(py::object self, py::handle var, py::object dep, py::object nbins,
                        py::object equal_freq, py::object tree_binning_seed, py::object chi2_config,
                        py::object precision, py::object min_bin_prop, py::object include_missing,
                        py::object fillna, py::object spec_values) {
  // train_df is the keeper's own frame and not a copy, so columns written by the binning land in
  // the object the caller passed in; fitted_tables takes its restore point from that same frame.
  // No out-of-time frame is given. The arguments go by name because many of them are plain numbers
  // or flags that could be swapped unnoticed by position.
  py::tuple r = peers().woe_transform(
      py::arg("train_df") = self.attr("train_data"), py::arg("oot_df") = py::none(),
      py::arg("var") = var, py::arg("dep") = dep, py::arg("nbins") = nbins,
      py::arg("chi2_config") = chi2_config, py::arg("tree_binning_seed") = tree_binning_seed,
      py::arg("precision") = precision, py::arg("min_bin_prop") = min_bin_prop,
      py::arg("include_missing") = include_missing, py::arg("equal_freq") = equal_freq,
      py::arg("spec_values") = spec_values, py::arg("ascending") = true, py::arg("fillna") = fillna,
      py::arg("drop_bin_info") = false, py::arg("ret_woe_table") = true);
  // With ret_woe_table on, the table is the last item of the returned tuple. Counting from the end
  // keeps this line independent of how many frames come before it.
  py::object table = r[py::len(r) - 1];
  // Gives each row of the table the variable it belongs to. Once the tables are stacked this
  // column is what tells the rows of one variable from those of another, since BIN_NUM and
  // BIN_RANGE can repeat between variables. The original label is stored, not the text form made
  // on the next line.
  br::set_column(table, py::str("VAR"), br::every_row(table, var));
  // The bin columns carry the variable in their names, so the text form of the label is needed to
  // find them. For "age" the two keys below are "_bin_num_age" and "_bin_range_age"; a numeric
  // label 7 gives "_bin_num_7" and "_bin_range_7".
  const std::string name = py::str(var).cast<std::string>();
  py::dict ren;
  ren[py::str("_bin_num_" + name)] = "BIN_NUM";
  ren[py::str("_bin_range_" + name)] = "BIN_RANGE";
  // Dropping the variable from the column names is what lets tables of different variables stack
  // under the same BIN_NUM and BIN_RANGE columns. rename returns a new frame and by default
  // ignores a key that matches no column, so a changed prefix in the binning would not raise here
  // but leave the old names in the table.
  return table.attr("rename")(py::arg("columns") = ren);
}

// Works in four steps whose order must stay: read the held settings, check them against the frame,
// build the tables aside, then merge them. The first two steps write nothing, the third undoes its
// writes to the frame on failure, and the last is the first to touch woe_dict. An exception at any
// point before the merge therefore leaves the tables of an earlier fit in use.
void fit(py::object self, py::object nbins, py::object equal_freq, py::object tree_binning_seed,
         py::object chi2_config, py::object precision, py::object min_bin_prop,
         py::object include_missing, py::object fillna, py::object spec_values) {
  // A name given twice, such as ["age", "age"], is refused here. Further on it would be binned
  // twice, and its second table would silently replace the first under the same key.
  py::list varlist = held_varlist(self);
  // None passes this reader. It is refused later, in check_fit_inputs, and not at all when the
  // variable list is empty, because no target is needed then.
  py::object dep = held_dep(self);
  // The held value is read only as a fallback. With fillna=-1 the setting missing_ref_value is not
  // looked at, so a value of the wrong kind in it does not stop the fit; with fillna left out, the
  // constructor's default gives -999999.
  if (fillna.is_none()) fillna = held_missing_ref(self);
  // Must come before fitted_tables, which starts writing into the training frame. An empty list
  // still has its nbins and chi2_config checked: varlist [] with nbins=0 is refused, while with
  // nbins=10 the check returns early, no table is built and woe_dict stays as it is.
  check_fit_inputs(self.attr("train_data"), varlist, dep, nbins, chi2_config);
  // Every table is built before any is stored, so a failure part way leaves
  // woe_dict exactly as it was (and transform sees no half-fitted list).
  py::object train = self.attr("train_data");
  // The frame handed over here must be the one fitted_table reads from self, because fitted_tables
  // saves, joins and restores this object while the binning writes through the attribute. If they
  // differed, a failure would restore a frame that had not been written to and leave the other
  // with part of the columns.
  py::dict fresh = fitted_tables(train, varlist, [&](py::handle var) {
    // The lambda captures by reference, which holds because fitted_tables calls it only inside its
    // loop and does not keep it. The fillna it sees is the one already resolved above, so the
    // variables of one call share a single missing-value fill.
    return fitted_table(self, var, dep, nbins, equal_freq, tree_binning_seed, chi2_config,
                        precision, min_bin_prop, include_missing, fillna, spec_values);
  });
  // Merges by key. With tables for age and income stored and a fit of ["income", "score"], age
  // stays, income is replaced in its old position and score is added at the end. That order
  // matters to readers, as get_mapping_table stacks the variables in dictionary order.
  self.attr("woe_dict").attr("update")(fresh);
}

// Differs from fit in where the names come from: they are an argument, and the object's varlist is
// neither read nor changed. A variable added this way gets a table and is part of
// get_mapping_table, but transform without a varlist leaves it out unless the object's list names
// it too.
void update_woe(py::object self, py::object varlist, py::object nbins, py::object equal_freq,
                py::object tree_binning_seed, py::object chi2_config, py::object precision,
                py::object min_bin_prop, py::object include_missing, py::object fillna,
                py::object spec_values) {
  varlist = py::list(br::arg_name_list("varlist", varlist));  // read once: checked, then binned
  // dep comes from the object here as well, since there is no argument for it. A keeper built
  // without dep is refused in check_fit_inputs as soon as the list names a variable.
  py::object dep = held_dep(self);
  if (fillna.is_none()) fillna = held_missing_ref(self);
  // The frame may already hold columns such as _bin_num_age from an earlier fit. They do not get
  // in the way of these checks, which look at the named variables and the target; the binning then
  // overwrites them.
  check_fit_inputs(self.attr("train_data"), varlist, dep, nbins, chi2_config);
  py::object train = self.attr("train_data");
  // Variables are binned through the same helper as in fit, so with equal settings a rebuilt table
  // has the same columns and layout as the ones it joins. That is needed for stacking old and new
  // tables together.
  py::dict fresh = fitted_tables(train, varlist, [&](py::handle var) {
    return fitted_table(self, var, dep, nbins, equal_freq, tree_binning_seed, chi2_config,
                        precision, min_bin_prop, include_missing, fillna, spec_values);
  });
  // Merged only once every variable has its table.
  self.attr("woe_dict").attr("update")(fresh);
}

// Checks run from the frame to the names, the suffix and the tables, and the mapping starts only
// after them. The order decides which error the caller sees when several things are wrong: a bad
// woe_suffix is reported before a variable without a table.
py::object keeper_transform(py::object self, py::object data, py::object varlist) {
  if (data.is_none()) {
    // A frame taken from the object has not passed the argument check of the method, which saw
    // None. It is checked here under the name train_data, so the error points at the attribute and
    // not at an argument the caller left out.
    data = br::arg_frame("train_data", self.attr("train_data"));
  } else {
    br::arg_frame("data", data);
  }
  // read once: checked, then mapped
  varlist = read_varlist(self, varlist);
  // The suffix is read at call time, so changing keeper.woe_suffix from "_woe" to "_w" makes the
  // next transform add age_w instead of age_woe, with no new fit. The stored tables do not contain
  // the suffix.
  py::object woe_suffix = held_woe_suffix(self);
  // The tables first, then (in the mapping) the columns of the frame, as the
  // mapping meets them.
  check_fitted(self.attr("woe_dict"), varlist);
  // The mapping gets the stack of the whole woe_dict, not just the tables of varlist; its VAR
  // column is what ties rows to a variable. The stack is rebuilt at each call, so tables changed
  // by fit, update_woe or a load are picked up at once.
  return transform(data, varlist, method(self, "get_mapping_table")(), woe_suffix);
}

// Replaces the tables and the variable list but leaves train_data, dep, woe_suffix and
// missing_ref_value alone, as the file does not carry them. A keeper made as Odds_Keeper(df, [])
// can load and then transform, because transform does not read dep; a later fit on the loaded
// names is refused until dep is set.
void keeper_load(py::object self, py::object mapping_table_csv) {
  // Reading and checking finish before the object is touched. If this raises, neither the
  // dictionary nor the list has changed.
  py::tuple r = load_mapping_table(mapping_table_csv);
  // the tables and their variables in one step: a transform in another thread
  // reads the old pair or the new one
  py::dict state;
  // The result holds the variable names first and the tables second, so the indexes here look
  // reversed but are not. The two must change together: a list naming a variable without a table
  // makes transform raise in check_fitted.
  state["woe_dict"] = r[1];
  state["varlist"] = r[0];
  br::set_state(self, state);
}

// Reads and checks everything it can before the first chart is drawn, so that bad input does not
// leave a folder with some charts of the list and not the others.
void plot_bivar_graph(py::object self, py::object data, py::object group, py::object dirname,
                      py::object varlist) {
  varlist = read_varlist(self, varlist);
  py::object dep = held_dep(self);
  check_chart_data(data, varlist, dep, group);
  warn_shared_chart_files(varlist, group);
  // The constructor's default for graph_save_dir is '', and joining '' with "dev" gives just
  // "dev", a folder relative to the working directory. With "charts" as the root the result is the
  // sub-folder dev of charts.
  py::object folder = br::lazy_import("os.path").attr("join")(self.attr("graph_save_dir"), dirname);
  // The target column travels under the name sep here, unlike the dep used elsewhere in this
  // class. The arguments are evaluated before the call, so an empty woe_dict raises from
  // get_mapping_table before any chart is written. The reference table is the full stack, even
  // when varlist names a few variables.
  peers().get_bivar_graph(py::arg("data") = data, py::arg("varlist") = varlist,
                          py::arg("sep") = dep,
                          py::arg("ref_woe_table") = method(self, "get_mapping_table")(),
                          py::arg("group") = group, py::arg("save_dir") = folder);
}

// ---- docstrings of the Odds_Keeper class -----------------------------------

constexpr const char* kKeeperDoc =
    R"doc(WOE workflow over a training frame: fits, stores, reloads, applies and charts one WOE mapping table per variable.

Each variable of ``varlist`` is binned on ``train_data`` (equal-frequency or
equal-width cut points, optional chi-square merging or decision-tree cut
points), and its per-bin table (bin number, interval label, counts, bad rate,
WOE, IV) is kept in ``woe_dict``. ``transform`` re-bins any frame on the stored
interval labels and adds one WOE column per variable; the tables can be saved
to and reloaded from a CSV file, and ``plot_bivar_graph`` writes the bivariate
WOE charts.

Parameters
----------
train_data : pandas.DataFrame
    Training sample holding every variable of ``varlist`` (numeric columns)
    and the target column ``dep``. Kept as the same object, not a copy: see
    "Side effects" of ``fit``.
varlist : list of str
    Variables to bin and map. Stored as given (the same object, not
    checked here); ``fit`` and the methods that default to it refuse, when
    they read it, what they refuse in a list given to them.
dep : str, default None
    Name of the 0/1 target column (1 = bad). Needed by ``fit``,
    ``update_woe`` and the charts. Stored as given; the methods that read
    it refuse a value that is neither text nor a number.
graph_save_dir : str, default ''
    Folder below which ``plot_bivar_graph`` writes its chart folders.
woe_suffix : str, default '_woe'
    Suffix of the WOE columns that ``transform`` adds (``<var>_woe``).
    Stored as given; ``transform`` refuses a value that is not text.
missing_ref_value : float, default -999999
    Value that stands for a missing value in the binning: missing values
    form a bin of their own through it (the default ``fillna`` of ``fit``).
    Stored as given; the methods that read it refuse a value that is not
    a number.
remove_exist_dir : bool, default False
    When true and ``graph_save_dir`` is not empty, the folder
    ``graph_save_dir`` is deleted with everything in it and made again,
    empty.

Attributes
----------
woe_dict : dict
    Variable name -> its mapping table (pandas.DataFrame with the columns
    listed under ``get_mapping_table``); empty until ``fit``,
    ``update_woe`` or ``load_mapping_table``.
train_data, varlist, dep, graph_save_dir, woe_suffix, missing_ref_value
    The constructor's arguments, as given.

Raises
------
TypeError
    When ``remove_exist_dir`` has no truth value, or, with it true,
    ``graph_save_dir`` is not a folder path (checked before any removal).
ValueError
    With ``remove_exist_dir``, when ``graph_save_dir`` is a symbolic link,
    the working directory or a folder holding it, the home folder or the
    root (refused before anything is deleted).
OSError
    With ``remove_exist_dir``, when the removal itself fails (a file in
    place of the folder, a permission error).

Side effects
------------
With ``remove_exist_dir`` true and a non-empty ``graph_save_dir``, deletes
that folder tree (if it exists) and creates the folder again, empty.

Examples
--------
>>> import numpy as np
>>> import pandas as pd
>>> from Orvane.WOE.Odds_Keeper import Odds_Keeper
>>> rng = np.random.default_rng(0)
>>> df = pd.DataFrame({"age": rng.integers(18, 70, 1000).astype(float),
...                    "income": rng.normal(5000.0, 1500.0, 1000)})
>>> logit = (df["age"] - 40) / 10 + (df["income"] - 5000) / 1500
>>> df["bad"] = (rng.random(1000) < 1 / (1 + np.exp(logit))).astype(int)
>>> keeper = Odds_Keeper(df, ["age", "income"], dep="bad")
>>> keeper.fit(nbins=5, include_missing=False)
>>> sorted(keeper.woe_dict)
['age', 'income']
>>> table = keeper.get_mapping_table()
>>> list(table.columns[:2]), list(table["VAR"].unique())
(['BIN_NUM', 'BIN_RANGE'], ['age', 'income'])
>>> scored = keeper.transform(df)
>>> [c for c in scored.columns if c.endswith("_woe")]
['age_woe', 'income_woe']
>>> keeper.save_mapping_table("woe_table.csv")  # doctest: +SKIP
>>> Odds_Keeper(df, []).load_mapping_table("woe_table.csv")  # doctest: +SKIP
)doc";

// The promise that refusals come before any deletion rests on remove_folder_tree, which the
// constructor also uses for graph_save_dir. A change to its rules has to be reflected in the
// Raises section of the class docstring as well.
constexpr const char* kRemoveFolderDoc = R"doc(Delete a folder tree.

Parameters
----------
file_path : str, bytes or os.PathLike
    Folder to delete with everything in it. A path that does not exist is
    left alone.

Returns
-------
None

Raises
------
ValueError
    When ``file_path`` is a symbolic link (also written with a trailing
    separator), the working directory or a folder holding it, the home
    folder or the root; raised before anything is deleted.
OSError
    When the removal itself fails (a file in place of a folder, a
    permission error part way through).

Side effects
------------
Deletes the folder ``file_path`` and its content.
)doc";

// The statement that a damaged file leaves woe_dict and varlist as they were depends on
// keeper_load finishing the read before it sets any state.
constexpr const char* kLoadDoc =
    R"doc(Replace ``woe_dict`` and ``varlist`` by those of a stacked mapping table.

Parameters
----------
mapping_table_csv : str or pandas.DataFrame
    Path of a CSV file written by ``save_mapping_table``, or the stacked
    table itself (the columns listed under ``get_mapping_table``; ``VAR``
    is required). From a file, ``VAR`` is read as the text written, so
    names such as "007", "NA" or "True" come back unchanged, and every
    number as the float written, to the last bit, on every pandas: the
    reloaded keeper transforms as the saved one did.

Returns
-------
None

Raises
------
AttributeError
    When ``mapping_table_csv`` is neither text nor a DataFrame ("Please
    give either CSV path or Pandas DataFrame as an input! ").
KeyError
    When the table has no ``VAR`` column; for a file, also when it lacks
    another column ``transform`` reads (``BIN_NUM``, ``BIN_RANGE``, ``WOE``
    or ``N``); the message names the file and the column.
ValueError
    When the file is damaged, naming the file, the variable and the fault:
    empty or without rows, a row cut short (or with more fields than the
    header), a ``BIN_RANGE`` that reads neither as an interval such as
    "(1.5, 3.0]" nor as "Missing" or "All", an empty or non-numeric
    ``WOE``, the same bin twice with different WOE values, or overlapping
    intervals of one variable. ``woe_dict`` and ``varlist`` are then left
    as they were. (A file cut exactly at the end of a line reads as a
    shorter table: ``transform`` then logs the rows it cannot map.)
FileNotFoundError
    When the CSV file does not exist.

Side effects
------------
Sets ``varlist`` to the variables of the table (order of first
appearance) and ``woe_dict`` to one table per variable; the previous
tables are dropped.
)doc";

// The phrase "checked before any binning" holds through the call to check_fit_inputs ahead of
// fitted_tables. The defaults quoted in this text are written again in the registration of fit, so
// the two have to be changed together.
constexpr const char* kFitDoc =
    R"doc(Bin every variable of ``varlist`` on ``train_data`` and store its WOE table in ``woe_dict``.

Parameters
----------
nbins : int or list of float, default 10
    Number of bins, or the list of cut points to use.
equal_freq : bool, default True
    Equal-frequency cut points (percentiles) when true, equal-width
    otherwise.
tree_binning_seed : int, default None
    When given, cut points come from a decision tree seeded with it.
chi2_config : tuple of (int, float), default None
    ``(init_equi_bins, chi2_p)``: start from that many equal-frequency bins
    and merge adjacent bins by chi-square test at confidence ``chi2_p``.
    None: no chi-square merging.
precision : int, default 5
    Decimals of the cut points in the interval labels.
min_bin_prop : float, default 0.05
    Smallest share of rows a bin may hold (0 to 1).
include_missing : bool, default True
    When true, missing values are binned as ``fillna`` and form a bin of
    their own; when false, rows where the variable is missing take no part
    in its binning.
fillna : float, default None
    Value that stands for a missing value; None means ``missing_ref_value``.
spec_values : list of float, default []
    Special values that each get a bin of their own.

Returns
-------
None

Raises
------
KeyError
    When a variable is not a column of ``train_data``, or ``dep`` is None
    or not a column of it (checked before any binning).
TypeError
    When ``varlist`` is text or a value that holds no names ("Argument
    'varlist' has incorrect type (expected list, got int)"), ``dep`` is
    neither text nor a number, ``fillna`` is None and ``missing_ref_value``
    is not a number ("Argument 'missing_ref_value' has incorrect type
    (expected number, got str)"), ``train_data`` is not a DataFrame or a
    variable is a column of text (checked before any binning), or
    ``precision`` is not an integer.
ValueError
    When ``varlist`` names a variable twice ("varlist names 'x' more than
    once"), a variable holds inf or -inf (naming the variable and the value),
    the target column holds values that are not 0/1 numbers, a column
    read is labelled more than once in ``train_data``, or
    ``chi2_config[0]`` (the initial bin count) is an int below 1; checked
    before any binning. Infinite values have no bin that ``transform``
    could map them back to: replace them with NaN (binned as missing) or a
    finite value first.
Exception
    Errors of the binning (for instance a missing target column) pass
    through unchanged; ``woe_dict`` is then left as it was.

Side effects
------------
Tables are built for every variable first and stored together, replacing
the entries of those variables in ``woe_dict`` (entries of other variables
stay). With ``include_missing`` true, the binning writes into
``train_data`` itself (the caller's frame): the columns
``_bin_num_<var>`` and ``_bin_range_<var>`` of every variable and, without
chi-square merging, ``<var>_woe`` (always that suffix); columns of those
names are overwritten. With ``include_missing`` false ``train_data`` is
left as it was.
)doc";

// The ValueError for an empty woe_dict reaches callers of save_mapping_table and plot_bivar_graph
// too, because both obtain their table through this method. The columns BIN_NUM, BIN_RANGE and VAR
// get their names in fitted_table.
constexpr const char* kGetTableDoc =
    R"doc(The tables of ``woe_dict`` stacked into one mapping table.

Returns
-------
pandas.DataFrame
    One row per bin of every variable, variables in ``woe_dict`` order,
    each variable's rows keeping their own index; columns ``BIN_NUM``,
    ``BIN_RANGE`` (interval label), ``MIN``, ``MAX``, ``N``,
    ``AVG_SCORE``, ``AVG_BAD`` (bad rate), ``AVG_GOOD``, ``N_BAD``,
    ``N_GOOD``, ``BAD_PCT_PER_BIN``, ``GOOD_PCT_PER_BIN``, ``LIFT``,
    ``WOE``, ``IV`` and ``VAR`` (the variable name).

Raises
------
ValueError
    When ``woe_dict`` is empty (nothing to stack).
)doc";

// Nothing is written on a refusal because the stacked table is made, and its names are checked,
// before the file is opened for writing.
constexpr const char* kSaveDoc = R"doc(Write the stacked mapping table to a CSV file.

Parameters
----------
save_dir : str or os.PathLike
    Path of the CSV file to write (a file, despite the name), without the
    index; ``load_mapping_table`` reads it back.

Returns
-------
None

Raises
------
ValueError
    When ``woe_dict`` is empty, or a variable name cannot come back from
    the file exactly (not text, holding NUL or a carriage return, or
    longer than the 131072 characters a CSV field may hold);
    raised before anything is written.

Side effects
------------
Creates or overwrites the file ``save_dir``.
)doc";

// The error that names every variable without a table comes from check_fitted, which gathers the
// names before raising. KeyError for a missing column comes later, from the mapping, so a variable
// that has neither a table nor a column is reported as a ValueError.
constexpr const char* kTransformDoc =
    R"doc(Add one WOE column per variable to a copy of a frame, re-binned on the stored intervals.

Every variable's interval labels in ``woe_dict`` are parsed back into cut
points, the column is binned on them (missing values as
``missing_ref_value``) and each row takes the WOE of its bin.

Parameters
----------
data : pandas.DataFrame, default None
    Frame to map; None means ``train_data``.
varlist : list of str, default None
    Variables to map; None means ``varlist``, read under the same rule
    as a list given here (text, a value holding no names or a name twice
    refused).

Returns
-------
pandas.DataFrame
    A copy of ``data`` with the column ``<var><woe_suffix>`` (float) added
    for every variable, in ``varlist`` order; a row whose value falls in no
    stored bin holds NaN. ``data`` itself is not changed.

Raises
------
TypeError
    When ``data`` (or ``train_data``, when ``data`` is None) is not a
    DataFrame, or ``woe_suffix`` is not text ("Argument 'woe_suffix' has
    incorrect type (expected str, got int)").
ValueError
    When a variable has no table in ``woe_dict`` (naming every such
    variable), or a stored interval label cannot be read as numbers.
KeyError
    When ``data`` lacks a variable.

Notes
-----
Warnings go to the root logger: "WARNING: Failed to Map WOE values for N
Records!", followed by the variable, its count and the range of those
values, for rows without a WOE, and "WARNING: <var> WOE values are NOT
monotonic in the given Dataset!" when the WOE of the bins that occur in
``data`` is not monotonic.
)doc";

// Repeats the parameter text of fit because help() shows each method by itself. The checks are
// shared code, so a new refusal in check_fit_inputs belongs in both docstrings.
constexpr const char* kUpdateDoc =
    R"doc(Rebuild the tables of some variables and merge them into ``woe_dict``.

Takes the binning settings of ``fit`` and applies them to ``varlist`` only;
the tables are merged once every variable has one.

Parameters
----------
varlist : list of str
    Variables to (re)bin; they need not be in the object's ``varlist``,
    which is not changed.
nbins : int or list of float, default 10
    Number of bins, or the list of cut points to use.
equal_freq : bool, default True
    Equal-frequency cut points when true, equal-width otherwise.
tree_binning_seed : int, default None
    When given, cut points come from a decision tree seeded with it.
chi2_config : tuple of (int, float), default None
    ``(init_equi_bins, chi2_p)`` for chi-square merging; None: none.
precision : int, default 5
    Decimals of the cut points in the interval labels.
min_bin_prop : float, default 0.05
    Smallest share of rows a bin may hold (0 to 1).
include_missing : bool, default True
    Whether missing values form a bin of their own (as ``fillna``).
fillna : float, default None
    Value that stands for a missing value; None means ``missing_ref_value``.
spec_values : list of float, default []
    Special values that each get a bin of their own.

Returns
-------
None

Raises
------
KeyError
    When a variable is not a column of ``train_data``, or ``dep`` is None
    or not a column of it.
TypeError
    When ``dep`` is neither text nor a number, ``fillna`` is None and
    ``missing_ref_value`` is not a number, ``train_data`` is not a
    DataFrame, a variable is a column of text (checked before any binning,
    as in ``fit``), or ``precision`` is not an integer.
ValueError
    When a variable holds inf or -inf, the target column holds values
    that are not 0/1 numbers, a column read is labelled more than once in
    ``train_data``, or ``chi2_config[0]`` is an int below 1 (checked
    before any binning, as in ``fit``).

Side effects
------------
Replaces or adds the entries of ``varlist`` in ``woe_dict``. Writes into
``train_data`` as ``fit`` does (``_bin_num_<var>``, ``_bin_range_<var>``
and, without chi-square merging, ``<var>_woe``, when ``include_missing``
is true).
)doc";

// The two kinds of chart have different sources: the reference chart needs only the stored table,
// while the group charts need rows of data. This explains why several of the errors below apply
// only with a group.
constexpr const char* kPlotDoc =
    R"doc(Write the bivariate WOE charts of the variables into ``graph_save_dir/dirname``.

For each variable a reference chart drawn from its stored table and, with a
group column, a chart comparing the groups of ``data`` mapped through the
same tables.

Parameters
----------
data : pandas.DataFrame
    Frame to chart, holding the variables, ``dep`` and the ``group`` column.
group : str or None
    Group column of ``data``; None or '' draws only the reference charts.
dirname : str
    Sub-folder of ``graph_save_dir`` that receives the files.
varlist : list of str, default None
    Variables to chart (names may carry the ``_woe`` suffix, which is
    dropped); None means ``varlist``, read under the same rule as a list
    given here (text, a value holding no names or a name twice refused).

Returns
-------
None

Raises
------
TypeError
    When ``data`` is not a DataFrame, ``group`` is not text, or ``dep`` is
    neither text nor a number (with a group: not text).
KeyError
    With a group, when ``data`` lacks a variable, ``dep`` or the group
    column (before any chart).
ValueError
    When ``woe_dict`` is empty, or, with a group, the target column
    ``dep`` of ``data`` holds values that are not 0/1 numbers; when a
    column the charts read (a variable, ``group`` or, with a group,
    ``dep``) is labelled more than once in ``data`` (before any chart).

Side effects
------------
Writes ``<var>.png`` and, with a group, ``<var>_<group>.png`` into the
folder ``graph_save_dir/dirname`` (path separators, ":" and NUL in a name
become "_"), overwriting files of those names. Warns through the root
logger when two variables' charts would share a file name.

Notes
-----
The group charts leave out the rows of ``data`` whose variable is missing
(the root logger gets "WARNING: Found Missing Value in <var>, Missing
Records Had Been Dropped!" at info level), while the reference chart,
drawn from the stored table, counts the training rows with missing values
in the bin of ``missing_ref_value``. Where a variable has missing values,
a group chart of the training rows therefore counts fewer rows than the
reference chart, all of them missing from the bin of ``missing_ref_value``.
To count those rows in that bin as the reference does, fill them first,
for instance
``data.fillna({var: keeper.missing_ref_value for var in keeper.varlist})``.
)doc";

}  // namespace

// Callable only after the load function has assigned g_peers. Code that runs while the module
// loads may use it from def_new_data onwards, but not earlier.
const Peers& peers() { return *g_peers; }

// The same list object becomes the spec_values default of both fit and update_woe. Code that
// receives it must treat it as read-only, since an item appended to a default can show up in later
// calls.
void def_keeper_class(py::module_& m, py::list spec_default) {
  // Must run before fit or update_woe can be called: check_held_columns uses the roles through a
  // pointer that is null until then and does not test it.
  init_fit_roles();
  br::ClassBuilder cb("Odds_Keeper", kModuleName, py::tuple(), kKeeperDoc);
  // The settings marked "any" pass the constructor unchecked, so a wrong one surfaces at first
  // use. Odds_Keeper(df, ["age"]) succeeds with dep None, and the refusal comes from fit. Only
  // train_data and the flag have a checked role here.
  cb.method(
      "__init__", &init, py::arg("self"), py::arg("train_data"), py::arg("varlist"),
      py::arg("dep") = py::none(), py::arg("graph_save_dir") = "", py::arg("woe_suffix") = "_woe",
      py::arg("missing_ref_value") = -999999, py::arg("remove_exist_dir") = false,
      br::Roles{"train_data: frame keep",
                "varlist: any (stored as given, the same object; fit and the methods that "
                "default to it refuse what a list of names refuses when they read it)",
                "dep: any (stored as given, the same object; fit, update_woe, plot_bivar_graph and "
                "the new-data tables refuse what is not text or a number when they read it)",
                "graph_save_dir: any (a folder path as str, bytes or os.PathLike, as the folder "
                "removal takes it; anything else is refused by name)",
                "woe_suffix: any (stored as given, the same object; transform refuses what is "
                "not text when it reads it)",
                "missing_ref_value: any (stored as given, the same object; fit and update_woe "
                "without a fillna and the new-data tables refuse what is not a number when they "
                "read it)",
                "remove_exist_dir: flag"});
  cb.static_method(
      "remove_folder", &remove_folder, py::arg("file_path"), py::doc(kRemoveFolderDoc),
      br::Roles{"file_path: any (a folder path as str, bytes or os.PathLike, as the folder "
                "removal takes it; anything else is refused by name)"});
  // The argument is left open to both a path and a frame, so telling them apart, and the error for
  // anything else, is the work of load_mapping_table.
  cb.method("load_mapping_table", &keeper_load, py::arg("self"), py::arg("mapping_table_csv"),
            py::doc(kLoadDoc),
            br::Roles{"mapping_table_csv: any (a CSV path or a DataFrame; anything else gets the "
                      "AttributeError its contract words)"});
  // The role on self declares that the method writes into the frame the object holds, which is the
  // caller's own. There is no varlist argument: fit works on the object's list, and update_woe is
  // the way to bin other names.
  cb.method("fit", &fit, py::arg("self"), py::arg("nbins") = 10, py::arg("equal_freq") = true,
            py::arg("tree_binning_seed") = py::none(), py::arg("chi2_config") = py::none(),
            py::arg("precision") = 5, py::arg("min_bin_prop") = 0.05,
            py::arg("include_missing") = true, py::arg("fillna") = py::none(),
            py::arg("spec_values") = spec_default, py::doc(kFitDoc),
            br::Roles{"self: writes self.train_data", "nbins: count", "equal_freq: flag",
                      "tree_binning_seed: seed", "chi2_config: values number",
                      "precision: number [0,inf)", "min_bin_prop: number [0,1]",
                      "include_missing: flag", "fillna: number", "spec_values: values number"});
  // The storage function takes the dictionary and not the keeper, so the lambda is the place where
  // the two meet. transform and save_mapping_table call this method by name, which makes it the
  // single source of the stacked table.
  cb.method(
      "get_mapping_table", [](py::object self) { return get_mapping_table(self.attr("woe_dict")); },
      py::arg("self"), py::doc(kGetTableDoc));
  cb.method(
      "save_mapping_table",
      [](py::object self, py::object save_dir) {
        // The table is a finished argument before write_mapping_csv starts, so an empty woe_dict
        // raises while an existing file at save_dir is still intact.
        write_mapping_csv(method(self, "get_mapping_table")(), save_dir);
      },
      py::arg("self"), py::arg("save_dir"), py::doc(kSaveDoc), br::Roles{"save_dir: path"});
  // Both defaults are None and are resolved in keeper_transform, not here: the object's train_data
  // and varlist can change after the class is built, so they cannot be fixed as defaults.
  cb.method("transform", &keeper_transform, py::arg("self"), py::arg("data") = py::none(),
            py::arg("varlist") = py::none(), py::doc(kTransformDoc),
            br::Roles{"data: frame", "varlist: names empty"});
  // The binning defaults repeat those of fit and must stay equal to them. If nbins were 10 in one
  // and 20 in the other, update_woe(["age"]) would rebuild a table with other bins than fit()
  // gives for the same data. varlist has no default, so a call always says which tables it
  // rebuilds.
  cb.method("update_woe", &update_woe, py::arg("self"), py::arg("varlist"), py::arg("nbins") = 10,
            py::arg("equal_freq") = true, py::arg("tree_binning_seed") = py::none(),
            py::arg("chi2_config") = py::none(), py::arg("precision") = 5,
            py::arg("min_bin_prop") = 0.05, py::arg("include_missing") = true,
            py::arg("fillna") = py::none(), py::arg("spec_values") = spec_default,
            py::doc(kUpdateDoc),
            br::Roles{"self: writes self.train_data", "varlist: names empty", "nbins: count",
                      "equal_freq: flag", "tree_binning_seed: seed", "chi2_config: values number",
                      "precision: number [0,inf)", "min_bin_prop: number [0,1]",
                      "include_missing: flag", "fillna: number", "spec_values: values number"});
  // group and dirname have no defaults: a caller who wants the reference charts alone has to pass
  // None for group explicitly.
  cb.method(
      "plot_bivar_graph", &plot_bivar_graph, py::arg("self"), py::arg("data"), py::arg("group"),
      py::arg("dirname"), py::arg("varlist") = py::none(), py::doc(kPlotDoc),
      br::Roles{"data: frame", "group: text or option None", "dirname: path", "varlist: names"});
  // Comes last, once the methods have been registered with the builder; new methods belong above
  // this line.
  cb.build_into(m);
}

}  // namespace orvane::keeper

// Runs when Python imports the module, and an exception in it makes the import fail. The name in
// the macro has to match the name of the extension file, because Python looks for an init function
// derived from it. The order inside is a dependency chain: the peer modules, then g_peers, then
// the definitions that may use it.
PYBIND11_MODULE(Odds_Keeper, m) {
  using namespace orvane::keeper;
  m.doc() = "WOE workflow: Odds_Keeper and the WOE tables of new data on stored bins.";
  m.attr("os") = br::lazy_import("os");
  m.attr("pd") = br::pandas();
  m.attr("np") = br::numpy();
  // The four sibling modules are imported at load and not at first use, so a missing one shows up
  // when Odds_Keeper is imported and not in the middle of a fit.
  py::module_ charts = orvane::bridge::import_module("Orvane.WOE.Odds_Chart_Kit");
  py::module_ odds = orvane::bridge::import_module("Orvane.WOE.Odds_Kit");
  py::module_ cutkit = orvane::bridge::import_module("Orvane.Core.Cutpoint_Kit");
  py::module_ utils = orvane::bridge::import_module("Orvane.Core.utils");
  // The values are matched to the fields of Peers by position. Every field is a py::object, so the
  // compiler accepts them in any order: swapping two entries here, or reordering the struct alone,
  // would make the code call the wrong function.
  g_peers = new Peers{
      charts.attr("get_bivar_graph"), odds.attr("mapping_woe"),          odds.attr("woe_transform"),
      cutkit.attr("run_binning"),     cutkit.attr("get_bin_range_list"), utils.attr("calc_woe"),
      utils.attr("calc_iv")};
  // These attributes are second references to the functions held in g_peers. Rebinding one on the
  // module from Python, for instance woe_transform, does not change what fit calls, because
  // fitted_table goes through peers().
  m.attr("get_bivar_graph") = g_peers->get_bivar_graph;
  m.attr("mapping_woe") = g_peers->mapping_woe;
  m.attr("woe_transform") = g_peers->woe_transform;
  m.attr("run_binning") = g_peers->run_binning;
  m.attr("get_bin_range_list") = g_peers->get_bin_range_list;
  m.attr("calc_woe") = g_peers->calc_woe;
  m.attr("calc_iv") = g_peers->calc_iv;

  // The definitions follow the assignment of g_peers, so nothing registered here can be called
  // while the pointer is still null.
  def_new_data(m);
  def_storage(m);
  def_keeper_class(m, py::list());
}
