// The chi-square merge engine as module functions: the count pivot
// (cre_pvt), merging rows of a pivot (merge_bins), the smoothed contingency
// table (observed_laplace) and the whole merge schedule (chi2_auto_binning).
// The schedule itself runs natively (core/chi_merge.hpp) on the pivot's
// columns; the frame is rebuilt once at the end.
#include "bridge/runtime/gil.hpp"
#include "core/chi_merge.hpp"

#include "chi_merge_frame.hpp"
#include "cutkit.hpp"

#include <cmath>

namespace orvane::cutkit {

namespace {
using bridge::numpy;
using bridge::pandas;

// The pivot mixes label types: the counts sit under the integers 0 and 1, the other columns under
// strings. A string "0" would not find the count column, so this helper serves just the named
// columns.
py::object col_key(const char* name) { return py::str(name); }

bool has_column(py::handle df, const char* name) {
  return df.attr("columns").attr("__contains__")(py::str(name)).cast<bool>();
}

// Returns a copy, because the merge changes these numbers and runs with the GIL released, when
// memory owned by Python objects should not be touched.
std::vector<double> column_doubles(py::handle df, py::handle key) {
  bridge::DoubleColumn c = bridge::as_double_column(df[key]);
  return std::vector<double>(c.data, c.data + c.size);
}
}  // namespace

// The quantile of the chi-square distribution with one degree of freedom, the right number for two
// neighbouring rows by two target classes. For p = 0.95 it is about 3.841; a pair with a smaller
// statistic counts as similar enough to merge.
double chi2_threshold(py::handle p) {
  py::object chi2 = orvane::bridge::import_module("scipy.stats").attr("chi2");
  return py::float_(chi2.attr("ppf")(p, 1));
}

core::ChiPivot read_pivot(py::handle df) {
  core::ChiPivot p;
  // About 0.000001, the same constant observed_laplace adds by default. The two are set
  // separately, so changing one does not change the other.
  p.eps = std::pow(0.1, 6);
  p.c0 = column_doubles(df, py::int_(0));
  p.c1 = column_doubles(df, py::int_(1));
  p.n = column_doubles(df, col_key("n"));
  p.tr = column_doubles(df, col_key("tr"));
  // The pair columns are optional: a pivot fresh from cre_pvt has neither. The flags record which
  // were present, and build_pivot writes back only those that are flagged.
  if (has_column(df, "chisq")) {
    p.has_chisq = true;
    p.chisq = column_doubles(df, col_key("chisq"));
  }
  if (has_column(df, "tr_diff")) {
    p.has_tr_diff = true;
    p.tr_diff = column_doubles(df, col_key("tr_diff"));
  }
  // Each row remembers its position in the source frame. After merges the surviving entries tell
  // build_pivot which source rows, and so which index labels, to keep.
  p.label.resize(p.n.size());
  for (std::size_t i = 0; i < p.label.size(); ++i) p.label[i] = i;
  return p;
}

// Turns the native columns back into a frame shaped like `base`. If rows 1 and 2 of a four-row
// pivot were merged, `label` is 0, 1, 3: take picks those rows with their index labels, and the
// merged numbers then overwrite their old counts. `base` must be the frame the pivot was read
// from, or the positions mean nothing.
py::object build_pivot(py::handle base, const core::ChiPivot& p) {
  std::vector<std::int64_t> pos(p.label.begin(), p.label.end());
  py::object out = base.attr("take")(bridge::to_numpy<std::int64_t>(std::move(pos)));
  // The writes below go to a frame of its own, so `base` keeps its values.
  out = out.attr("copy")();
  auto put = [&](py::object key, std::vector<double> v, bool keep_int) {
    py::object arr = bridge::to_numpy<double>(std::move(v));
    // The engine computes in doubles, so counts come back as 3.0. They are returned to the source
    // column's integer type only if that type was an integer one and the whole column is finite
    // and without fractions; otherwise the column stays float, since a cast would cut values off.
    if (keep_int) {
      py::object dt = base[key].attr("dtype");
      const std::string kind = py::str(dt.attr("kind"));
      bool whole = true;
      auto a = py::array_t<double>::ensure(arr);
      for (py::ssize_t i = 0; i < a.size(); ++i) {
        const double x = a.data()[i];
        whole = whole && std::isfinite(x) && x == std::floor(x);
      }
      if ((kind == "i" || kind == "u") && whole) arr = arr.attr("astype")(dt);
    }
    bridge::set_column(out, key, arr);
  };
  put(py::int_(0), p.c0, true);
  put(py::int_(1), p.c1, true);
  put(col_key("n"), p.n, true);
  put(col_key("tr"), p.tr, false);
  if (p.has_chisq) put(col_key("chisq"), p.chisq, false);
  if (p.has_tr_diff) put(col_key("tr_diff"), p.tr_diff, false);
  return out;
}

void log_schedule(const core::ChiMergeReport& r) {
  auto s = [](auto v) { return std::to_string(v); };
  // When everything was merged into one row, the later stages have nothing to report.
  if (r.merged_all) {
    bridge::root_info("Merge ilocs: all");
    return;
  }
  // A negative position means that the stage did not take place, so its line is left out. Merging
  // positions 0 to 2 of 10 rows would read "ilocs=[0, 2], bins=10 -> 8". The loop and chi-square
  // lines further down are logged even for 0 rounds.
  if (r.head_to >= 0) {
    bridge::root_info("HeadMerge: ilocs=[0, " + s(r.head_to) + "], bins=" + s(r.head_from_rows) +
                      " -> " + s(r.head_to_rows));
  }
  if (r.tail_from >= 0) {
    bridge::root_info("TailMerge: ilocs=[" + s(r.tail_from) + ", " + s(r.tail_from_rows) +
                      "], bins=" + s(r.tail_from_rows) + " -> " + s(r.tail_to_rows));
  }
  bridge::root_info("LoopMerge: round=" + s(r.loop_rounds) + ", bins=" + s(r.loop_from) + " -> " +
                    s(r.loop_to));
  bridge::root_info("Chi2Merge: round=" + s(r.chi_rounds) + ", bins=" + s(r.chi_from) + " -> " +
                    s(r.chi_to));
}

core::ChiMergeReport run_schedule(core::ChiPivot& p, py::handle max_bins, double min_cnt,
                                  py::handle chi2_p) {
  // Both limits are turned into plain doubles here, because Python objects may not be used once
  // the GIL is released.
  const double thr = chi2_threshold(chi2_p);
  const double mb = py::float_(py::reinterpret_borrow<py::object>(max_bins));
  core::ChiMergeReport rep;
  {
    // The block ends the release before log_schedule runs, which calls back into Python logging.
    // The merge itself touches nothing but C++ data, so other Python threads can work meanwhile.
    orvane::bridge::ReleaseGil nogil;
    rep = core::chi2_auto_merge(p, mb, min_cnt, thr);
  }
  log_schedule(rep);
  return rep;
}

py::object chi2_auto_binning(py::object df_pvt, py::object max_bins, py::object min_cnt_in_bin,
                             py::object p) {
  bridge::arg_frame("df_pvt", df_pvt);
  core::ChiPivot piv = read_pivot(df_pvt);
  // Checked before the schedule starts, so the engine can count on at least one row.
  if (piv.rows() == 0) bridge::raise_value_error("chi2_auto_binning: the count pivot has no row");
  const double min_cnt = py::float_(min_cnt_in_bin);
  core::ChiMergeReport rep = run_schedule(piv, max_bins, min_cnt, p);
  // Returns before the block that writes to the caller's pivot, so `df_pvt` stays unchanged in
  // this case.
  if (rep.merged_all) return build_pivot(df_pvt, piv);
  const bool head_tail = rep.head_to >= 0 || rep.tail_from >= 0;
  if (!head_tail) {
    // Without head or tail merges the pair columns are set on the caller's
    // pivot itself, which is handed back when nothing else merges.
    std::vector<double> cs = rep.initial_chisq, td = rep.initial_tr_diff;
    // The statistics written here are those from before the loop merges. The caller's pivot still
    // has all its rows, so the final, possibly shorter columns would not fit it.
    bridge::set_column(df_pvt, col_key("chisq"), bridge::to_numpy<double>(std::move(cs)));
    bridge::set_column(df_pvt, col_key("tr_diff"), bridge::to_numpy<double>(std::move(td)));
    if (rep.loop_rounds == 0 && rep.chi_rounds == 0) return df_pvt;
  }
  return build_pivot(df_pvt, piv);
}

py::object merge_bins(py::object df_pvt, py::object ilocs) {
  bridge::arg_frame("df_pvt", df_pvt);  // before `ilocs` is sorted in place
  // Sorts the caller's own list. The order is needed twice below: the first position is the row
  // that survives, and repeats can be found by looking at the previous entry alone.
  ilocs.attr("sort")();
  const std::size_t k = py::len(ilocs);
  if (k == 0) bridge::raise(PyExc_IndexError, "list index out of range");
  core::ChiPivot piv = read_pivot(df_pvt);
  std::vector<std::size_t> pos;
  for (py::handle h : ilocs) {
    // A position must be a whole number (ints, numpy ints); one beyond 64 bits
    // is out of bounds like any other too large position.
    PyObject* index = PyNumber_Index(h.ptr());
    if (!index) throw py::error_already_set();
    int overflow = 0;
    // For a number beyond 64 bits this call sets `overflow` and raises nothing, which is why the
    // flag is tested together with the range.
    const long long v = PyLong_AsLongLongAndOverflow(index, &overflow);
    Py_DECREF(index);
    // The test for negative numbers must come before the cast, which would turn -1 into a huge
    // unsigned value. Negative positions are refused and not counted from the end, as Python lists
    // would do.
    if (overflow != 0 || v < 0 || static_cast<std::size_t>(v) >= piv.rows()) {
      bridge::raise(PyExc_IndexError, "positional indexers are out-of-bounds");
    }
    // Repeated positions are skipped, so a row's counts are not added twice: [3, 2, 3] is sorted
    // to 2, 3, 3 and merges rows 2 and 3.
    if (pos.empty() || pos.back() != static_cast<std::size_t>(v)) pos.push_back(v);
  }
  piv.merge(pos);
  return build_pivot(df_pvt, piv);
}

py::object observed_laplace(py::object observed, py::object digit) {
  py::object arr = numpy().attr("asarray")(observed);
  // The raw C calls return new references: `inc` is released by hand after the addition, and `r`
  // is handed over to the returned object. With digit 6 a cell of 0 becomes about 0.000001. The
  // addition creates a new array, so `observed` is not changed.
  PyObject* inc = PyNumber_Power(py::float_(0.1).ptr(), digit.ptr(), Py_None);
  if (!inc) throw py::error_already_set();
  PyObject* r = PyNumber_Add(arr.ptr(), inc);
  Py_DECREF(inc);
  if (!r) throw py::error_already_set();
  return py::reinterpret_steal<py::object>(r);
}

py::object cre_pvt(py::object df, py::object var_name, py::object tgt_name) {
  bridge::arg_frame("df", df);
  bridge::require_numeric_target(df, tgt_name);
  // A NaN value of a nullable float column is missing: no key, no count.
  df = bridge::frame_nan_as_missing(df);
  // (the target column grouped by the variable's column: a frame's group-by
  // would read a tuple label of two-level columns as several columns)
  py::object grouped = df[tgt_name].attr("groupby")(df[var_name], py::arg("observed") = false);
  // Counts each target class per value, spreads the classes over columns and puts 0 where a
  // combination never occurs. Targets 0, 0, 1 for value A and 0 for value B give the rows (2, 1)
  // and (1, 0). Rows without a value or a target are not counted, as pandas skips missing keys and
  // missing values here.
  py::object pvt = grouped.attr("value_counts")().attr("unstack")().attr("fillna")(0);
  // The count columns are labelled by the integers 0 and 1 whatever the
  // target's dtype: a float, bool or nullable target labels its classes 0.0
  // and 1.0 (or False and True) when pandas spreads them.
  py::list cols;
  bool has0 = false, has1 = false;
  for (py::handle c : pvt.attr("columns")) {
    if (c.equal(py::int_(0))) {
      has0 = true;
      cols.append(py::int_(0));
    } else if (c.equal(py::int_(1))) {
      has1 = true;
      cols.append(py::int_(1));
    } else {
      // Any other class keeps its own label and column, but does not enter `n` or `tr`.
      cols.append(c);
    }
  }
  pvt.attr("columns") = pandas().attr("Index")(cols,
                                               py::arg("name") = pvt.attr("columns").attr("name"));
  if (!has0 || !has1) {
    // A segment without bads (or goods) still gets both count columns.
    if (!has0) cols.append(py::int_(0));
    if (!has1) cols.append(py::int_(1));
    py::object ordered = bridge::builtins().attr("sorted")(cols);
    // With a target that is 0 throughout, the columns grow from [0] to [0, 1] and the new one is
    // filled with 0, so the sums and shares below work without a special case.
    pvt = pvt.attr("reindex")(py::arg("columns") = ordered, py::arg("fill_value") = 0);
  }
  // Has to follow the relabelling and filling above, since both integer columns are read here. The
  // row (2, 1) gets n = 3 and then tr = 1/3.
  bridge::set_column(pvt, col_key("n"), pvt[py::int_(0)] + pvt[py::int_(1)]);
  bridge::set_column(pvt, col_key("tr"), pvt[py::int_(1)] / pvt[col_key("n")]);
  return pvt;
}

void def_cre_pvt(py::module_& m) {
  orvane::bridge::def_function(
      m, "cre_pvt", &cre_pvt, py::arg("df"), py::arg("var_name"), py::arg("tgt_name"),
      orvane::bridge::Roles{"df: frame", "tgt_name: target in df", "var_name: variable in df"},
      R"doc(Count pivot of a binned column against a 0/1 target.

Parameters
----------
df : pandas.DataFrame
    The frame holding both columns.
var_name : hashable
    Name of the binned column (the pivot's rows, in ascending order of its
    values).
tgt_name : hashable
    Name of the 0/1 target column.

Returns
-------
pandas.DataFrame
    A new pivot, one row per value of `var_name`, with the columns ``0``
    and ``1`` (row counts of target 0 and 1), ``n`` (their sum) and ``tr``
    (share of target 1: column ``1`` divided by ``n``).

Raises
------
KeyError
    A column is missing, or the target never takes the value 0 or 1.
TypeError
    `df` is not a pandas DataFrame.
ValueError
    The target holds values that are not numbers ("yes"/"no").
)doc");
}

void def_merge_bins(py::module_& m) {
  // `ilocs` must be something with a sort method, so a list works and a tuple does not. Callers
  // who still need their original order should pass a copy.
  orvane::bridge::def_function(
      m, "merge_bins", &merge_bins, py::arg("df_pvt"), py::arg("ilocs"),
      orvane::bridge::Roles{"df_pvt: frame", "ilocs: values number"},
      R"doc(A copy of a count pivot with the rows at the given positions merged into one.

The counts of the merged rows are added up in the row of the first position
(which keeps its label) and the others are dropped; the merged row's ``n``
and ``tr`` and, where present, its ``chisq`` and ``tr_diff`` against the
next row are recomputed.

Parameters
----------
df_pvt : pandas.DataFrame
    A count pivot (columns ``0``, ``1``, ``n``, ``tr``, as ``cre_pvt``
    makes).
ilocs : list of int
    Row positions (from 0) to merge, usually neighbours. The list is sorted
    in place.

Returns
-------
pandas.DataFrame
    The merged pivot; `df_pvt` is unchanged.

Raises
------
IndexError
    `ilocs` is empty or holds a position outside the pivot.
AttributeError
    `ilocs` cannot be sorted in place (a tuple, a range).
TypeError
    `df_pvt` is not a pandas DataFrame (checked before `ilocs` is sorted).
)doc");
}

void def_observed_laplace(py::module_& m) {
  orvane::bridge::def_function(m, "observed_laplace", &observed_laplace, py::arg("observed"),
                               py::arg("digit") = 6,
                               orvane::bridge::Roles{"digit: number", "observed: matrix numeric"},
                               R"doc(A table of counts with a small constant added to every cell.

Keeps a chi-square statistic defined where a count is 0.

Parameters
----------
observed : array-like
    A table of numbers (nested lists, array or DataFrame).
digit : int, default 6
    Exponent of the constant: ``0.1 ** digit`` is added.

Returns
-------
numpy.ndarray
    ``numpy.asarray(observed) + 0.1 ** digit``, of floats.
)doc");
}

void def_chi2_auto_binning(py::module_& m) {
  // Callers who need their pivot unchanged should pass a copy, because the pair columns may be
  // written into it and the same object may come back as the result.
  orvane::bridge::def_function(
      m, "chi2_auto_binning", &chi2_auto_binning, py::arg("df_pvt"), py::arg("max_bins"),
      py::arg("min_cnt_in_bin"), py::arg("p") = 0.95,
      orvane::bridge::Roles{"df_pvt: frame", "max_bins: count", "min_cnt_in_bin: number",
                            "p: float"},
      R"doc(Merge the rows of a count pivot by chi-square until the limits hold.

Merges too-small head and tail rows into their neighbours, then repeatedly
merges the neighbouring pair with the smallest chi-square statistic while
there are more than `max_bins` rows, a row holds fewer than
`min_cnt_in_bin` rows, or a pair's statistic is below the chi-square
threshold at level `p`.

Parameters
----------
df_pvt : pandas.DataFrame
    A count pivot with the columns ``0``, ``1``, ``n``, ``tr`` (``cre_pvt``).
max_bins : int
    Most rows (bins) of the result.
min_cnt_in_bin : int or float
    Least count ``n`` per row.
p : float, default 0.95
    Probability level of the merge threshold (chi-square with one degree of
    freedom).

Returns
-------
pandas.DataFrame
    The merged pivot, with the columns ``chisq`` (statistic of each row and
    the next; +inf on the last row) and ``tr_diff`` (``tr`` of the next row
    minus ``tr`` of this row; 0 on the last row) added. It is `df_pvt`
    itself when nothing had to be merged.

Raises
------
ValueError
    The pivot has no row.
TypeError
    `df_pvt` is not a pandas DataFrame, or `max_bins` or `min_cnt_in_bin`
    is not a number.

Notes
-----
Side effects: when no head or tail merge was needed, the columns ``chisq``
and ``tr_diff`` are written into `df_pvt` itself (overwriting columns of
those names). Logs "HeadMerge: ...", "TailMerge: ...", "LoopMerge: ..." and
"Chi2Merge: ..." lines at INFO level on the root logger.
)doc");
}

}  // namespace orvane::cutkit
