// Docstrings of the module functions woe_transform and woe_transformation,
// which build a WOETransformer from their arguments (transformer.cpp).
#pragma once

namespace orvane::odds::docs {

// Supplies the help text that def_transformer passes to br::def_bound beside a separate table of
// argument names and defaults. The text sets no default itself, so a change to an argument, its
// order or its default has to be made in both places. Here nbins has no default in that table,
// which makes it required, while `ascending` is bound but woe_transform never reads it:
// bin_with_settings passes true whatever the caller gives. The result's shape follows two
// settings: with oot_df and ret_woe_table it is (train_res, oot_res, woe_table), with neither the
// bare frame. The raw string ends only at its `doc` delimiter, so quotes and parentheses need no
// escaping.
inline constexpr const char* kWoeTransformDoc =
    R"doc(Bin one variable and add its WOE column: ``WOETransformer(...).transform_single`` in one call.

Parameters
----------
train_df : pandas.DataFrame
    Training frame holding ``var`` (numbers) and ``dep``.
var : str
    Variable to bin.
dep : str
    Name of the 0/1 target column (1 = bad).
nbins : int or list of float
    Number of bins, or the list of cut points (required).
oot_df : pandas.DataFrame, default None
    Out-of-time frame to map through the training table.
chi2_config : tuple of (int, float), default None
    ``(init_equi_bins, chi2_p)`` for chi-square merging; None: none.
tree_binning_seed : int, default None
    When given, cut points come from a decision tree seeded with it.
precision : int, default 5
    Decimals of the cut points in the interval labels.
min_bin_prop : float, default 0.05
    Smallest share of rows a bin may hold (0 to 1).
include_missing : bool, default False
    Whether missing values are binned (as ``fillna``) instead of dropped.
equal_freq : bool, default True
    Equal-frequency cut points when true, equal-width otherwise.
ascending : bool, default True
    Accepted and ignored: bins are always numbered in ascending order.
fillna : float, default -999999
    Value that stands for a missing value.
spec_values : list of float, default None
    Special values that each get a bin of their own; None: none.
drop_bin_info : bool, default True
    Whether the bin columns are removed from the training result.
ret_woe_table : bool, default True
    Whether the WOE table is returned with the frames.
check_monotonicity : bool, default False
    When true, warns when the training WOE is not monotonic.

Returns
-------
pandas.DataFrame or tuple
    As ``WOETransformer.transform_single``: ``train_res``, then
    ``oot_res`` with ``oot_df``, then ``woe_table`` with ``ret_woe_table``.

Raises
------
TypeError
    When ``train_df`` is not a DataFrame, or ``oot_df`` neither a DataFrame nor None.
TypeError
    When ``var`` is a column of text, or ``precision`` is not an integer.
ValueError
    With ``oot_df``, when ``train_df`` gives ``var`` no interval; when
    ``chi2_config[0]`` (the initial bin count of chi-square merging) is an
    int below 1 (before any binning).

Side effects
------------
As ``WOETransformer.transform_single``: with ``include_missing`` true and
no chi-square merging, ``train_df`` itself receives ``_bin_num_<var>``,
``_bin_range_<var>`` and ``<var>_woe``; ``oot_df`` receives
``_BIN_NUM_``, ``_BIN_RANGE_`` and ``<var>_woe``.
)doc";

// Differs from the text above where the binding does: nbins defaults to 10, and there is no
// monotonicity argument, because woe_transformation calls transform without the flag and so leaves
// it false. By default rows drop out variable by variable: of 10 rows, if the first variable is
// missing in 2 and the second in 3 others, TRAIN keeps 5; a variable with no value among the rows
// still kept drops none. The side effects stop at the first variable when drop_bin_info is true
// because transform_single then returns a new frame, and the next variable is binned on that one.
// An empty varlist gives an empty table with its sixteen columns.
inline constexpr const char* kWoeTransformationDoc =
    R"doc(Bin a list of variables and add their WOE columns: ``WOETransformer(...).transform`` in one call.

Parameters
----------
train_df : pandas.DataFrame
    Training frame holding the variables (numbers) and ``dep``.
varlist : list of str
    Variables to transform.
dep : str
    Name of the 0/1 target column (1 = bad).
oot_df : pandas.DataFrame, default None
    Out-of-time frame to map through the training tables.
nbins : int or list of float, default 10
    Number of bins, or the list of cut points.
chi2_config : tuple of (int, float), default None
    ``(init_equi_bins, chi2_p)`` for chi-square merging; None: none.
tree_binning_seed : int, default None
    When given, cut points come from a decision tree seeded with it.
precision : int, default 5
    Decimals of the cut points in the interval labels.
min_bin_prop : float, default 0.05
    Smallest share of rows a bin may hold (0 to 1).
include_missing : bool, default False
    Whether missing values are binned (as ``fillna``) instead of dropped.
equal_freq : bool, default True
    Equal-frequency cut points when true, equal-width otherwise.
fillna : float, default -999999
    Value that stands for a missing value.
spec_values : list of float, default None
    Special values that each get a bin of their own; None: none.
drop_bin_info : bool, default True
    Whether the bin columns are removed from the training result.
ret_woe_table : bool, default True
    Whether the stacked mapping table is returned.

Returns
-------
dict or tuple of (dict, pandas.DataFrame)
    As ``WOETransformer.transform``: ``{'TRAIN': frame[, 'OOT': frame]}``,
    with the stacked mapping table when ``ret_woe_table``.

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

Side effects
------------
As ``WOETransformer.transform``: with ``include_missing`` true and no
chi-square merging, ``train_df`` receives the first variable's bin and WOE
columns (every variable's when ``drop_bin_info`` is false); ``oot_df``
receives the first variable's ``_BIN_NUM_``, ``_BIN_RANGE_`` and
``<var>_woe``.
)doc";

}  // namespace orvane::odds::docs
