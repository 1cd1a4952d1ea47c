// PSI of one variable (_calculate_single_psi) and between two sets, overall or
// per group (calculate_psi). The grouped form stacks the two sets, splits them
// by the group columns and bins each group's expected rows on their own; a
// group without rows on one side gets the marker 999999.
#include "drift.hpp"

namespace orvane::drift {

namespace {
using bridge::pandas;

// frame[cols] raises pandas' own KeyError when a column is missing; the check
// avoids copying the columns when they are all there.
void require_columns(py::handle frame, py::handle cols) {
  py::object have = frame.attr("columns");
  for (py::handle c : cols) {
    if (!have.contains(c)) {
      frame[cols];  // raises
      return;
    }
  }
}

// Row numbers of each key, shifted by `offset` (stacked actual rows).
std::vector<std::int64_t> shifted(const std::vector<std::int64_t>& rows, std::int64_t offset) {
  // Works on a copy, so the caller's list keeps its own numbering. With 100 expected rows, the
  // actual rows 0 and 3 become 100 and 103 in the stacked column.
  std::vector<std::int64_t> out(rows);
  for (std::int64_t& r : out) r += offset;
  return out;
}
}  // namespace

// Runs the whole sequence for one pair of series: keep both columns, bin the expected one, count
// the actual one, finish the batch, then read the result. The multi-variable functions follow the
// same steps with more comparisons in one batch.
py::object single_psi(py::object expected, py::object actual, const Settings& s, bool details) {
  Batch b(s);
  // Set inside the lambda and dereferenced after b.finish(), once the step has run. The comparison
  // is reached through the batch, so b has to stay in scope until the result is built.
  Comparison* cp = nullptr;
  in_order(b, [&] {
    VarColumn& e = b.keep(var_column(expected));
    VarColumn& a = b.keep(var_column(actual));
    // The text comes from the name of the expected series, while the actual name is passed to
    // add() separately, because the two series may be named differently.
    const std::string ctx = bridge::py_repr(e.name);
    const ExpectedBins& bins = b.bin_expected(clean_series(e, nullptr), ctx);
    make_ready(a, s);
    cp = &b.add(bins, a.name, ctx);
    b.count_rows(a, nullptr, *cp);
  });
  b.finish();
  const Comparison& c = *cp;
  // Worked example from the calculate_psi doc: expected shares are 0.2 in five bins and actual
  // counts 0, 0, 10, 20, 70 of 100. The empty bins are floored at 1e-6 and give about 2.4412 each,
  // the others 0.0693, 0 and 0.6264, which sums to 5.5781. The floor thus drives most of this PSI.
  if (!details) return psi_value(c);
  return py::make_tuple(psi_value(c), detail_table(c));
}

// Brings a single column name into list form. Selecting with a list gives a DataFrame even for one
// column, and grouping by a list gives tuple keys, so later code handles one form. Anything that
// is not a str is returned as it is, without a check.
py::object group_list(py::object group_by) {
  if (PyUnicode_Check(group_by.ptr())) {
    py::list one;
    one.append(group_by);
    return one;
  }
  return group_by;
}

// Adds the comparisons of all variables and groups to the caller's batch and returns the keys with
// a [variable][group] table of pointers. It does not finish the batch, so a caller can add several
// sets first; the results are ready to read after the caller's own b.finish().
GroupedVars add_grouped(Batch& b, py::object expected, py::object actual, py::list vars,
                        py::object group_by, Progress* bar) {
  GroupedVars out;
  // Leaves before the group columns are touched, since vars[0] is needed below. The caller
  // receives no keys and no comparisons.
  if (py::len(vars) == 0) return out;
  // [target_col] + group_by: a group_by that is not a list fails here, as the
  // list concatenation fails.
  auto columns_of = [&](py::handle var) {
    py::list head;
    head.append(var);
    // The C call returns a new reference, or null with a Python error set. Hence the explicit
    // throw, and the steal, which takes over the reference without raising its count again.
    PyObject* cols = PyNumber_Add(head.ptr(), group_by.ptr());
    if (!cols) throw py::error_already_set();
    return py::reinterpret_steal<py::object>(cols);
  };
  py::object cols0 = columns_of(vars[0]);
  require_columns(expected, cols0);
  require_columns(actual, cols0);

  // The groups of the stacked group columns, once for every variable.
  py::handle pd = pandas();
  // The length of the expected frame is the border in the stacked data: rows 0 to n_e - 1 are
  // expected, the following n_a rows are actual. The row ranges and the shift below rely on it.
  const std::size_t n_e = py::len(expected), n_a = py::len(actual);
  py::list pair;
  // Expected goes first, here and in the stacked variable column further down. Both stacks must
  // keep the same order, or the group rows would point at values of the wrong set.
  pair.append(expected[group_by]);
  pair.append(actual[group_by]);
  // Grouping the stacked columns gives both sets one shared list of keys, including groups that
  // occur on one side. ignore_index numbers the rows anew, so overlapping indexes of the two
  // frames do no harm.
  py::object stacked = bridge::frame_nan_as_missing(
      pd.attr("concat")(pair, py::arg("ignore_index") = true));
  Grouping g = group_rows(stacked, group_by);
  out.keys = g.keys;
  const std::size_t n_keys = g.n_groups();
  // The same grouping is read twice over different row ranges. With 4 expected and 3 actual rows
  // the ranges are 0 to 4 and 4 to 7, the end being exclusive; the actual lists count from the
  // start of their range.
  std::vector<std::vector<std::int64_t>> exp_rows = rows_of_groups(g, 0, n_e);
  std::vector<std::vector<std::int64_t>> act_rows = rows_of_groups(g, n_e, n_e + n_a);

  for (std::size_t v = 0; v < py::len(vars); ++v)
    in_order(b, [&] {
      if (bar) bar->step();
      py::object var = vars[v];
      // The columns of the first variable were looked up before the grouping, so the lookup is
      // repeated only from the second one on.
      if (v > 0) {
        py::object cols = columns_of(var);
        require_columns(expected, cols);
        require_columns(actual, cols);
      }
      // The variable's column of the stacked frame (the common dtype of both).
      py::list two;
      // Stacking gives both sides one dtype before binning and counting: an int64 expected column
      // and a float64 actual column become float64. The bins and the counts then work on the same
      // kind of values.
      two.append(expected[var]);
      two.append(actual[var]);
      VarColumn& col = b.keep(var_column(pd.attr("concat")(two, py::arg("ignore_index") = true)));
      // Starts as all null, and a group that is skipped stays null. The readers turn such an entry
      // into the marker, so position j must keep matching key j.
      std::vector<Comparison*> row(n_keys, nullptr);
      for (std::size_t j = 0; j < n_keys; ++j) {
        // The test is on rows, not on values. A group whose rows are all missing values on one
        // side still gets a comparison, and not the marker.
        if (exp_rows[j].empty() || act_rows[j].empty()) continue;
        const std::string ctx = bridge::py_repr(var) + " for group " + bridge::py_repr(g.keys[j]);
        // Each group is binned on its own expected rows, so bin edges differ between groups and
        // their bin tables are not comparable row by row. These row numbers need no shift, because
        // the expected rows lie at the top of the stack.
        const ExpectedBins& bins = b.bin_expected(clean_series(col, &exp_rows[j]), ctx);
        make_ready(col, b.settings());
        Comparison& c = b.add(bins, col.name, ctx);
        // shifted() returns a temporary, while count_rows receives a pointer to the list. Storing
        // the list in the batch keeps that pointer from referring to a vector that is gone at the
        // end of the statement.
        const auto& rows = b.keep_rows(shifted(act_rows[j], static_cast<std::int64_t>(n_e)));
        b.count_rows(col, &rows, c);
        row[j] = &c;
      }
      // Added once per variable, also when all its groups were skipped, so out.cmp[v] matches
      // vars[v].
      out.cmp.push_back(std::move(row));
    });
  return out;
}

// Without group_by the two columns are compared directly as series. With it, the target is passed
// as a list of one variable to the routine that also serves the variable lists, and its results
// are reshaped into dicts or a table.
py::object calculate_psi(py::object expected, py::object actual, py::object target_col,
                         const Settings& s, py::object group_by, bool details) {
  if (group_by.is_none()) return single_psi(expected[target_col], actual[target_col], s, details);
  py::list vars;
  vars.append(target_col);
  Batch b(s);
  GroupedVars gv = add_grouped(b, expected, actual, vars, group_list(group_by), nullptr);
  b.finish();
  py::dict psi, detail;
  for (std::size_t j = 0; j < py::len(gv.keys); ++j) {
    py::handle key = gv.keys[j];
    // Index 0 is the one variable of the list; j runs along the keys.
    const Comparison* c = gv.cmp[0][j];
    if (!c) {
      // The group gets its marker in the PSI dict but no entry in the detail dict, so code that
      // walks the PSI keys must not expect a detail table for each of them.
      psi[key] = py::int_(kMarker);
      continue;
    }
    psi[key] = psi_value(*c);
    if (details) detail[key] = detail_table(*c);
  }
  if (details) return py::make_tuple(psi, detail);
  py::list row;
  row.append("psi");
  // The dict becomes one row labelled "psi" with a column per group, and the transpose makes the
  // groups the index. For a: 5.5781 and b: 999999 the result has two rows, and the integer marker
  // is widened to float beside the real value.
  return pandas().attr("DataFrame")(psi, py::arg("index") = row).attr("T");
}

void def_single(py::module_& m) {
  bridge::def_function(
      m, "_calculate_single_psi",
      [](py::object expected_series, py::object actual_series, py::object buckets,
         py::object equal_freq, py::object return_details, py::object min_bin_prop,
         py::object content, py::object precision) {
        Settings s;
        // Conversion order fixes which error comes first when several settings are bad. The two
        // series are not checked at this point; they are first examined when single_psi turns them
        // into columns.
        s.buckets = bridge::arg_int("buckets", buckets);
        s.equal_freq = bridge::arg_bool(equal_freq);
        const bool details = bridge::arg_bool(return_details);
        read_bin_settings(s, min_bin_prop, content, precision);
        return single_psi(expected_series, actual_series, s, details);
      },
      py::arg("expected_series"), py::arg("actual_series"), py::arg("buckets") = 10,
      py::arg("equal_freq") = true, py::arg("return_details") = false,
      py::arg("min_bin_prop") = 0.05, py::arg("content") = 1e-6, py::arg("precision") = 5,
      R"doc(PSI of one variable from two named Series.

The expected series is binned by quick_binning (edges from its own
values, right-closed bins, outer edges minus and plus infinity); the
actual series is cut at exactly those edges. Missing values are dropped
from both first. Internal by name; analysts normally call calculate_psi.

Parameters
----------
expected_series : pandas.Series
    Baseline values (numbers); they decide the bins. Must carry a name.
actual_series : pandas.Series
    Comparison values (numbers). Must carry a name (it may differ).
buckets : int, default 10
    Wanted number of bins of the expected values (a float is truncated).
    quick_binning may cut fewer: the count is capped by `min_bin_prop`
    and cut points that coincide after rounding merge.
equal_freq : bool, default True
    Equal-frequency cut points (percentiles of the expected values);
    False cuts equal-width bins between their smallest and largest value.
return_details : bool, default False
    Also return the per-bin table.
min_bin_prop : float, default 0.05
    Smallest share of the expected values a bin should hold (0 to 1);
    caps the number of bins.
content : float, default 1e-6
    Floor of every bin share, so that an empty bin gives a finite PSI
    term.
precision : int, default 5
    Decimals to which values and cut points are rounded before binning.

Returns
-------
float or tuple of (float, pandas.DataFrame)
    The PSI, sum over bins of (actual - expected) * ln(actual / expected)
    of the floored shares, not rounded. With ``return_details`` true the
    pair (PSI, table): one row per bin in ascending order, indexed by the
    bin interval, columns ``expected_count``, ``actual_count`` (raw
    counts), ``expected_percent``, ``actual_percent`` (shares 0 to 1
    after the floor at `content`) and ``psi_component``.

Raises
------
TypeError
    A `buckets` or `precision` that is not a number, a `min_bin_prop`
    or `content` that is not a real number, or a series that is not
    numeric (dates, text; the message names the series and its dtype).
KeyError
    The expected series has no name (it is binned as the column of that
    name).

Notes
-----
A PSI of 0 only because one side has no non-missing value is logged as
a warning. The series are not changed.)doc");

  bridge::def_function(
      m, "calculate_psi",
      [](py::object expected, py::object actual, py::object target_col, py::object buckets,
         py::object equal_freq, py::object group_by, py::object return_details,
         py::object min_bin_prop, py::object content, py::object precision) {
        // The column name is checked ahead of the settings and the settings ahead of the frames,
        // so a call with several wrong arguments reports the name first.
        bridge::arg_str("target_col", target_col);
        Settings s;
        s.buckets = bridge::arg_int("buckets", buckets);
        s.equal_freq = bridge::arg_bool(equal_freq);
        const bool details = bridge::arg_bool(return_details);
        read_bin_settings(s, min_bin_prop, content, precision);
        // After the declared types, before any work.
        bridge::arg_frame("expected", expected);
        bridge::arg_frame("actual", actual);
        // From here on the settings travel as one struct and target_col as a plain label. group_by
        // is passed on untouched, and calculate_psi decides by None whether the result is per
        // group.
        return calculate_psi(expected, actual, target_col, s, group_by, details);
      },
      py::arg("expected"), py::arg("actual"), py::arg("target_col"), py::arg("buckets") = 10,
      py::arg("equal_freq") = true, py::arg("group_by") = py::none(),
      py::arg("return_details") = false, py::arg("min_bin_prop") = 0.05, py::arg("content") = 1e-6,
      py::arg("precision") = 5,
      orvane::bridge::Roles{"actual: frame", "buckets: count or int (0,inf)", "content: float",
                            "equal_freq: flag", "expected: frame",
                            "group_by: names or name exact group in expected,actual",
                            "min_bin_prop: float", "precision: int", "return_details: flag",
                            "target_col: numeric exact in expected,actual"},
      R"doc(Population stability index (PSI) of one variable between two datasets.

The expected (baseline) values of `target_col` are binned by
quick_binning; the actual values are counted in the same bins, and the
PSI compares the two sets of bin shares. Missing values take no part.
With `group_by` both datasets are split by the group columns and every
group gets its own bins and PSI.

Parameters
----------
expected : pandas.DataFrame
    Baseline dataset; its values decide the bins.
actual : pandas.DataFrame
    Comparison dataset.
target_col : str
    Name of the numeric column to compare (present in both frames).
buckets : int, default 10
    Wanted number of bins of the expected values (a float is truncated).
    quick_binning may cut fewer: the count is capped by `min_bin_prop`
    and cut points that coincide after rounding merge.
equal_freq : bool, default True
    Equal-frequency cut points (percentiles of the expected values);
    False cuts equal-width bins between their smallest and largest value.
group_by : str or list of str, optional
    Group column or columns (present in both frames). None (default)
    computes one PSI over all rows.
return_details : bool, default False
    Also return the per-bin tables.
min_bin_prop : float, default 0.05
    Smallest share of the expected values a bin should hold (0 to 1);
    caps the number of bins.
content : float, default 1e-6
    Floor of every bin share, so that an empty bin gives a finite PSI
    term.
precision : int, default 5
    Decimals to which values and cut points are rounded before binning.

Returns
-------
float
    Without `group_by` and `return_details` false: the PSI (a
    numpy.float64, a float subclass; not rounded), the sum of
    ``psi_component`` below.
tuple of (float, pandas.DataFrame)
    Without `group_by` and `return_details` true: the pair (PSI, detail
    table). The detail table has one row per bin in ascending order,
    indexed by the bin interval, with columns ``expected_count``,
    ``actual_count`` (raw counts of non-missing values),
    ``expected_percent``, ``actual_percent`` (shares 0 to 1, floored at
    `content`) and ``psi_component``
    ((actual - expected) * ln(actual / expected)).
pandas.DataFrame
    With `group_by` and `return_details` false: one row per group
    (sorted group key as index), column ``psi``; a group with rows in
    only one of the two datasets gets the marker 999999.
tuple of (dict, dict)
    With `group_by` and `return_details` true: {group key: PSI} and
    {group key: detail table}; a group missing on one side has PSI
    999999 and no detail table.

Raises
------
TypeError
    `expected` or `actual` is not a DataFrame (naming it), `target_col`
    is not a str, or `buckets` / `precision` is not a
    number, or `min_bin_prop` / `content` is not a real number, or
    `target_col` is not numeric (dates, text; the message names it and
    its dtype).
KeyError
    `target_col` or a group column is missing from a frame.

Notes
-----
The frames are not changed. A PSI of 0 only because one side has no
non-missing value is logged as a warning.

Examples
--------
>>> import pandas as pd
>>> from Orvane.Feature.Drift_Kit import calculate_psi
>>> dev = pd.DataFrame({"score": range(100)})
>>> print(calculate_psi(dev, dev, "score"))
0.0
>>> new = pd.DataFrame({"score": range(50, 150)})
>>> print(round(calculate_psi(dev, new, "score", buckets=5), 4))
5.5781

With ``return_details`` the per-bin table comes too (bins cut on ``dev``):

>>> psi, table = calculate_psi(dev, new, "score", buckets=5, return_details=True)
>>> table[["expected_count", "actual_count"]]
              expected_count  actual_count
score
(-inf, 19.8]              20             0
(19.8, 39.6]              20             0
(39.6, 59.4]              20            10
(59.4, 79.2]              20            20
(79.2, inf]               20            70

With ``group_by`` one PSI per group; "b" and "c" each lack one side:

>>> dev_m = pd.concat([dev.assign(m="a"), dev.assign(m="b")])
>>> new_m = pd.concat([new.assign(m="a"), new.assign(m="c")])
>>> calculate_psi(dev_m, new_m, "score", buckets=5, group_by="m").round(4)
        psi
a    5.5781
b  999999.0000
c  999999.0000
)doc");
}

}  // namespace orvane::drift
